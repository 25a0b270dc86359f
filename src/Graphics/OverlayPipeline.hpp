#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
}
