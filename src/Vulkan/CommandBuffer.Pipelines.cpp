/*
 * Records the start and end of render passes, pipeline and descriptor-set binds, and push
 * constants. Graphics draws belong between the begin and the end, after their pipeline and sets
 * are bound; compute dispatches belong outside. Sets and constants are recorded against a layout
 * that must be compatible with that of the pipeline in use at the draw or dispatch.
 */
#include "CommandBuffer.hpp"

#include "ComputePipeline.hpp"
#include "DescriptorSet.hpp"
#include "Framebuffer.hpp"
#include "GraphicsPipeline.hpp"
#include "PipelineLayout.hpp"
#include "RenderPass.hpp"
#include "Tracer.hpp"

/* Render passes, pipeline and descriptor-set binds. */

namespace Ovl::Vulkan
{
	void
	CommandBuffer::beginRenderPass (const Framebuffer & framebuffer, const VkRect2D & renderArea, const std::array< VkClearValue, 2 > & clearValues, VkSubpassContents subpassContents) const noexcept
	{
		// The explicit span selects the other overload; passing the array itself would call this
		// same method again without end.
		this->beginRenderPass(framebuffer, renderArea, std::span< const VkClearValue >{clearValues}, subpassContents);
	}

	void
	CommandBuffer::beginRenderPass (const Framebuffer & framebuffer, const VkRect2D & renderArea, std::span< const VkClearValue > clearValues, VkSubpassContents subpassContents) const noexcept
	{
		VkRenderPassBeginInfo beginInfo{};
		beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
		// The test avoids dereferencing a missing pass, but Vulkan needs a valid handle, so the
		// framebuffer must have its pass by now.
		beginInfo.renderPass = framebuffer.renderPass() != nullptr ? framebuffer.renderPass()->handle() : VK_NULL_HANDLE;
		beginInfo.framebuffer = framebuffer.handle();
		beginInfo.renderArea = renderArea;
		// Values are matched by attachment index: value 1 clears attachment 1. The list must reach
		// the highest attachment that is cleared on load.
		beginInfo.clearValueCount = static_cast< uint32_t >(clearValues.size());
		beginInfo.pClearValues = clearValues.data();

		vkCmdBeginRenderPass(m_handle, &beginInfo, subpassContents);
	}

	void
	CommandBuffer::endRenderPass () const noexcept
	{
		vkCmdEndRenderPass(m_handle);
	}

	void
	CommandBuffer::bind (const GraphicsPipeline & pipeline) const noexcept
	{
		vkCmdBindPipeline(m_handle, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.handle());
	}

	void
	CommandBuffer::bind (const ComputePipeline & pipeline) const noexcept
	{
		vkCmdBindPipeline(m_handle, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.handle());
	}

	void
	CommandBuffer::bind (const DescriptorSet & descriptorSet, const PipelineLayout & layout, VkPipelineBindPoint bindPoint, uint32_t setIndex) const noexcept
	{
		// Vulkan takes a pointer to an array of handles, so the handle needs a local variable; it
		// is read during the call only.
		const auto handle = descriptorSet.handle();

		vkCmdBindDescriptorSets(m_handle, bindPoint, layout.handle(), setIndex, 1, &handle, 0, nullptr);
	}

	void
	CommandBuffer::bind (const DescriptorSet & descriptorSet, const PipelineLayout & layout, VkPipelineBindPoint bindPoint, uint32_t setIndex, uint32_t dynamicOffset) const noexcept
	{
		const auto handle = descriptorSet.handle();

		// The single offset means the set must hold exactly one dynamic descriptor. It is added to
		// that descriptor's base offset and must respect the device's alignment limit.
		vkCmdBindDescriptorSets(m_handle, bindPoint, layout.handle(), setIndex, 1, &handle, 1, &dynamicOffset);
	}

	void
	CommandBuffer::pushConstants (const PipelineLayout & layout, VkShaderStageFlags stages, uint32_t offset, uint32_t size, const void * data) const noexcept
	{
		// The bytes are copied while recording, so data may go away afterwards. Vulkan wants
		// offset and size to be multiples of 4.
		vkCmdPushConstants(m_handle, layout.handle(), stages, offset, size, data);
	}
}
