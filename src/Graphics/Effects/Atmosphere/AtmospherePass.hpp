#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	/**
	 * @brief The head of every atmosphere stage: GLSL 450, `vUV` in, `outColor` out, and set 0's samplers of the chain
	 * colour, the depth and the material properties at bindings 0 to 2 ("sceneTex", "depthTex", "materialPropsTex").
	 */
	inline constexpr std::string_view SceneInputsGLSL{
		"#version 450\n\n"
		"layout(location = 0) in vec2 vUV;\n"
		"layout(location = 0) out vec4 outColor;\n\n"
		"layout(set = 0, binding = 0) uniform sampler2D sceneTex;\n"
		"layout(set = 0, binding = 1) uniform sampler2D depthTex;\n"
		"layout(set = 0, binding = 2) uniform sampler2D materialPropsTex;\n\n"};

	/**
	 * @brief The one fullscreen pass of an atmosphere effect: its RGBA16F output at the chain's size (readable by a copy),
	 * its pipeline over the effect input layout and one push-constant range, and one descriptor set per frame in flight.
	 * @note Rendering thread only, through the effect that owns it.
	 */
	class AtmospherePass final
	{
		public:

			/** @brief The names of the pass's objects and the errors of its steps, all static text. */
			struct Description
			{
				const char * tracerTag;
				const char * outputName;
				const char * outputFailure;
				const char * fragmentName;
				const char * pipelineName;
				const char * setName;
				uint32_t samplerCount;
				uint32_t uniformBufferCount;
				uint32_t pushConstantBytes;
			};

			explicit AtmospherePass (const Description & description) noexcept : m_description{description} { }

			/**
			 * @brief Makes the output, the layouts, the stage of that source, the pipeline and the sets, in that order.
			 * @return false at the first step that fails: an Error for the output and the stages (naming the program),
			 * nothing more for the layouts and the pipeline (the layer below traces). What was made stays until destroy().
			 */
			bool create (const IndirectPostProcessEffect & effect, const std::string & fragmentSource, uint32_t width, uint32_t height);

			/** @brief Releases the sets, the pipeline, its layout, then the output. */
			void destroy () noexcept;

			/** @brief The set of the current frame slot; null when the pass is not created or the slot has none. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * frameSet (const Renderer & renderer) const noexcept;

			/** @brief Records the pass into the output with the set and the push constants (of the described size). */
			void record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::DescriptorSet & set, const void * pushConstants) const;

			[[nodiscard]]
			const IntermediateRenderTarget & output () const noexcept { return m_output; }

		private:

			Description m_description;
			IntermediateRenderTarget m_output;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
	};
}
