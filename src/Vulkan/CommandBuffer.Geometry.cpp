/*
 * Records the vertex, instance and index buffer binds and the draw calls of a geometry, asking the
 * geometry each time which buffers it has and whether it draws indexed. The draws read only counts
 * and ranges and bind nothing, so a matching bind must come earlier in the same command buffer. A
 * whole-geometry draw takes its count from the index buffer, else from the vertex buffer, and
 * otherwise hands over to the sub-geometry overload with index 0.
 */
#include "CommandBuffer.hpp"

#include "Graphics/Geometry/Interface.hpp"
#include "IndexBufferObject.hpp"
#include "Tracer.hpp"
#include "VertexBufferObject.hpp"

/* The engine-aware part of the command buffer: binds and draws of the engine's geometries. */
namespace Ovl::Vulkan
{
	void
	CommandBuffer::bind (const Graphics::Geometry::Interface & geometry, uint32_t /*subGeometryIndex*/) const noexcept
	{
		if ( const auto * vertexBuffer = geometry.vertexBufferObject(); vertexBuffer != nullptr )
		{
			this->bind(*vertexBuffer, 0);
		}

		// An indexed geometry without an index buffer object is passed over without a message
		// here; the whole-geometry draw reports it.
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
			// One call fills two consecutive bindings: array slot 0 goes to binding 0 from byte 0,
			// slot 1 to binding 1 from instanceOffset.
			const std::array< VkBuffer, 2 > buffers{vertexBuffer->handle(), instanceBuffer.handle()};
			const std::array< VkDeviceSize, 2 > offsets{0, instanceOffset};

			vkCmdBindVertexBuffers(m_handle, 0, 2, buffers.data(), offsets.data());
		}
		else
		{
			/* Vertices generated in the shaders: only the instance binding has a buffer. */
			const auto buffer = instanceBuffer.handle();

			// The first binding is 1, not 0, so instance data keeps the binding number it has in
			// the other branch.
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

				// Leaving here keeps an indexed geometry from being drawn as plain vertices below.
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
		// The range counts indices or vertices depending on the branch below: a first of 36 with a
		// count of 12 covers elements 36 to 47.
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
