#include "CommandBuffer.hpp"

#include "ComputePipeline.hpp"
#include "DescriptorSet.hpp"
#include "Framebuffer.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "GraphicsPipeline.hpp"
#include "IndexBufferObject.hpp"
#include "PipelineLayout.hpp"
#include "RenderPass.hpp"
#include "Tracer.hpp"
#include "VertexBufferObject.hpp"

/* Render passes, pipeline and descriptor-set binds, geometry binds and draws. */

namespace Ovl::Vulkan
{
	void
	CommandBuffer::beginRenderPass (const Framebuffer & framebuffer, const VkRect2D & renderArea, const std::array< VkClearValue, 2 > & clearValues, VkSubpassContents subpassContents) const noexcept
	{
		VkRenderPassBeginInfo beginInfo{};
		beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
		beginInfo.renderPass = framebuffer.renderPass() != nullptr ? framebuffer.renderPass()->handle() : VK_NULL_HANDLE;
		beginInfo.framebuffer = framebuffer.handle();
		beginInfo.renderArea = renderArea;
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
		const auto handle = descriptorSet.handle();

		vkCmdBindDescriptorSets(m_handle, bindPoint, layout.handle(), setIndex, 1, &handle, 0, nullptr);
	}

	void
	CommandBuffer::bind (const DescriptorSet & descriptorSet, const PipelineLayout & layout, VkPipelineBindPoint bindPoint, uint32_t setIndex, uint32_t dynamicOffset) const noexcept
	{
		const auto handle = descriptorSet.handle();

		vkCmdBindDescriptorSets(m_handle, bindPoint, layout.handle(), setIndex, 1, &handle, 1, &dynamicOffset);
	}

	void
	CommandBuffer::bind (const Graphics::Geometry::Interface & geometry, uint32_t /*subGeometryIndex*/) const noexcept
	{
		if ( const auto * vertexBuffer = geometry.vertexBufferObject(); vertexBuffer != nullptr )
		{
			this->bind(*vertexBuffer, 0);
		}

		if ( const auto * indexBuffer = geometry.indexBufferObject(); geometry.useIndexBuffer() && indexBuffer != nullptr )
		{
			this->bind(*indexBuffer, 0, VK_INDEX_TYPE_UINT32);
		}
	}

	void
	CommandBuffer::bind (const Graphics::Geometry::Interface & geometry, const VertexBufferObject & instanceBuffer, uint32_t /*subGeometryIndex*/, VkDeviceSize instanceOffset) const noexcept
	{
		if ( const auto * vertexBuffer = geometry.vertexBufferObject(); vertexBuffer != nullptr )
		{
			const std::array< VkBuffer, 2 > buffers{vertexBuffer->handle(), instanceBuffer.handle()};
			const std::array< VkDeviceSize, 2 > offsets{0, instanceOffset};

			vkCmdBindVertexBuffers(m_handle, 0, 2, buffers.data(), offsets.data());
		}
		else
		{
			/* Vertices generated in the shaders: only the instance binding has a buffer. */
			const auto buffer = instanceBuffer.handle();

			vkCmdBindVertexBuffers(m_handle, 1, 1, &buffer, &instanceOffset);
		}

		if ( const auto * indexBuffer = geometry.indexBufferObject(); geometry.useIndexBuffer() && indexBuffer != nullptr )
		{
			this->bind(*indexBuffer, 0, VK_INDEX_TYPE_UINT32);
		}
	}

	void
	CommandBuffer::drawWithFirstInstance (const Graphics::Geometry::Interface & geometry, uint32_t firstInstance, uint32_t instanceCount) const noexcept
	{
		if ( geometry.useIndexBuffer() )
		{
			const auto * indexBuffer = geometry.indexBufferObject();

			if ( indexBuffer == nullptr )
			{
				TraceError{TracerTag} << "The geometry '" << geometry.name() << "' draws indexed but has no index buffer object !";

				return;
			}

			vkCmdDrawIndexed(m_handle, indexBuffer->indexCount(), instanceCount, 0, 0, firstInstance);

			return;
		}

		if ( const auto * vertexBuffer = geometry.vertexBufferObject(); vertexBuffer != nullptr )
		{
			vkCmdDraw(m_handle, vertexBuffer->vertexCount(), instanceCount, 0, firstInstance);

			return;
		}

		/* Without a vertex buffer the first sub-geometry says what to draw. */
		this->drawWithFirstInstance(geometry, firstInstance, 0, instanceCount);
	}

	void
	CommandBuffer::drawWithFirstInstance (const Graphics::Geometry::Interface & geometry, uint32_t firstInstance, uint32_t subGeometryIndex, uint32_t instanceCount) const noexcept
	{
		const auto [first, count] = geometry.subGeometryRange(subGeometryIndex);

		if ( geometry.useIndexBuffer() )
		{
			vkCmdDrawIndexed(m_handle, count, instanceCount, first, 0, firstInstance);
		}
		else
		{
			vkCmdDraw(m_handle, count, instanceCount, first, firstInstance);
		}
	}
}
