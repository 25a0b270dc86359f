#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Device;
	class Framebuffer;
	class GraphicsPipeline;
	class PipelineLayout;
	class ShaderModule;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief A pipeline that draws over the colour of a framebuffer's render pass: no vertex input (the vertex stage builds
	 * its vertices), triangle list, dynamic viewport and scissor, no culling, no depth test nor write, one sample; on every
	 * colour attachment of the first subpass (at least one) colour = source × source alpha + destination × (1 − source
	 * alpha), the destination's alpha kept.
	 * @return Null when a stage is missing or the pipeline cannot be built (the caller traces). Any thread.
	 */
	[[nodiscard]]
	std::shared_ptr< Vulkan::GraphicsPipeline > createBlendedOverlayPipeline (const std::shared_ptr< Vulkan::Device > & device, const std::string & name,
		const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::ShaderModule > & fragmentModule,
		const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height, const std::shared_ptr< Vulkan::PipelineLayout > & layout);

	/**
	 * @brief The blended overlay pipeline of one overlay, kept for the render pass it was built for: drawing into a
	 * framebuffer of another render pass builds it again (its stages compiled through the renderer's shader manager)
	 * and retires the former one through the renderer's deferred destructor. Rendering thread only.
	 */
	class OverlayPipelineSlot final
	{
		public:

			/** @brief The shader name and GLSL source of each stage. */
			struct Stages
			{
				std::string vertexName;
				std::string vertexSource;
				std::string fragmentName;
				std::string fragmentSource;
			};

			/**
			 * @param tracerTag The overlay's trace tag.
			 * @param pipelineName The name of the Vulkan pipeline.
			 * @param what What the traces call the overlay's drawing: "Unable to compile the <what> shaders !".
			 * @param stages The stages, compiled when the pipeline is built.
			 */
			OverlayPipelineSlot (const char * tracerTag, std::string pipelineName, std::string what, Stages stages) noexcept;

			/**
			 * @brief The pipeline for the framebuffer's render pass, built first when there is none or the render pass
			 * changed.
			 * @return Null, traced, when a stage does not compile or the pipeline cannot be built (a former pipeline is
			 * kept for its own render pass).
			 */
			[[nodiscard]]
			const Vulkan::GraphicsPipeline * prepare (Renderer & renderer, const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height,
				const std::shared_ptr< Vulkan::PipelineLayout > & layout);

			/** @brief Drops the pipeline at once (the caller knows the device no longer uses it). */
			void reset () noexcept;

		private:

			const char * m_tracerTag;
			std::string m_pipelineName;
			std::string m_what;
			Stages m_stages;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			VkRenderPass m_renderPass{VK_NULL_HANDLE};
	};
}
