/*
 * Manages the life of one command buffer and records its general commands: buffer transfers,
 * barriers, events, plain draws, dispatches and mesh draws. The constructor allocates from the
 * pool and the destructor gives the buffer back to it; in between, the expected order is begin,
 * recording calls, end, then submission elsewhere. Begin, end and reset check that the allocation
 * succeeded and return false on failure, whereas the recording calls return nothing and use the
 * handle unchecked. The mesh draws go through the pool to its device for their entry points.
 */
#include "CommandBuffer.hpp"

#include "Buffer.hpp"
#include "CommandPool.hpp"
#include "Device.hpp"
#include "Diagnostics.hpp"
#include "IndexBufferObject.hpp"
#include "Sync/BufferMemoryBarrier.hpp"
#include "Sync/Event.hpp"
#include "Sync/ImageMemoryBarrier.hpp"
#include "Sync/MemoryBarrier.hpp"
#include "Tracer.hpp"
#include "VertexBufferObject.hpp"

namespace Ovl::Vulkan
{
	// The constructor throws nothing and returns nothing, so a missing pool or failed allocation
	// shows only as a null handle and an object that is not created. The parameter has been moved
	// from by the time the body runs, hence the use of the member.
	CommandBuffer::CommandBuffer (std::shared_ptr< CommandPool > commandPool, bool primaryLevel) noexcept
		: m_commandPool{std::move(commandPool)}, m_primaryLevel{primaryLevel}
	{
		if ( m_commandPool != nullptr )
		{
			m_handle = m_commandPool->allocateCommandBuffer(primaryLevel);
		}
		else
		{
			TraceError{TracerTag} << "No command pool to allocate this command buffer !";
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			this->setCreated();
		}
	}

	CommandBuffer::~CommandBuffer ()
	{
		if ( m_handle != VK_NULL_HANDLE )
		{
			// A buffer can be freed only through a live pool. Otherwise the handle is left as it
			// is and the object is not marked destroyed.
			if ( m_commandPool == nullptr || !m_commandPool->isCreated() )
			{
				TraceError{TracerTag} << "No or uninitialized command pool to destroy this command buffer !";
			}
			else
			{
				// Vulkan forbids freeing a buffer that is still pending on a queue, so the owner
				// must wait for its last submission before destroying this object.
				m_commandPool->freeCommandBuffer(m_handle);
				m_handle = VK_NULL_HANDLE;

				this->setDestroyed();
			}
		}

		// The pool is released after the free, because this may be the last reference and letting
		// go of it earlier could destroy the pool first.
		m_commandPool.reset();
	}

	bool
	CommandBuffer::begin (VkCommandBufferUsageFlags usage) const
	{
		if ( !this->isCreated() )
		{
			TraceError{TracerTag} << "The command buffer is not created !";

			return false;
		}

		VkCommandBufferBeginInfo beginInfo{};
		beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		beginInfo.flags = usage;

		// Beginning a buffer that was recorded before resets it implicitly, which Vulkan allows
		// only if the pool was made with individual reset. The buffer must not be pending.
		if ( const auto result = vkBeginCommandBuffer(m_handle, &beginInfo); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to begin record to the command buffer " << static_cast< const void * >(m_handle) << " : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	bool
	CommandBuffer::end () const
	{
		if ( !this->isCreated() )
		{
			TraceError{TracerTag} << "The command buffer is not created !";

			return false;
		}

		// Recording commands return no result, so an error met while recording, such as running
		// out of memory, surfaces here. After a failure the buffer must not be submitted.
		if ( const auto result = vkEndCommandBuffer(m_handle); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to end record to the command buffer " << static_cast< const void * >(m_handle) << " : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	bool
	CommandBuffer::reset (VkCommandBufferResetFlags flags) const
	{
		if ( !this->isCreated() )
		{
			TraceError{TracerTag} << "The command buffer is not created !";

			return false;
		}

		// The buffer must not be pending on a queue. Its recorded commands are lost, and it needs
		// a new begin before further recording.
		if ( const auto result = vkResetCommandBuffer(m_handle, flags); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to reset the command buffer " << static_cast< const void * >(m_handle) << " : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	void
	CommandBuffer::setCheckpoint (const char * label) const noexcept
	{
		// A checkpoint is only a debugging aid, so a missing pool or device is skipped without a
		// message.
		if ( m_commandPool != nullptr )
		{
			if ( const auto device = m_commandPool->device(); device != nullptr )
			{
				device->setCheckpoint(m_handle, label);
			}
		}
	}

	void
	CommandBuffer::update (const Buffer & buffer, VkDeviceSize offset, VkDeviceSize size, const void * data) const noexcept
	{
		// The bytes are copied into the command buffer during this call, so the caller may release
		// data at once. The offset must be a multiple of 4, and the call must stay outside a
		// render pass.
		vkCmdUpdateBuffer(m_handle, buffer.handle(), offset, size, data);
	}

	void
	CommandBuffer::fill (const Buffer & buffer, VkDeviceSize offset, VkDeviceSize size, uint32_t value) const noexcept
	{
		// The offset must be a multiple of 4, and so must the size unless it is VK_WHOLE_SIZE.
		vkCmdFillBuffer(m_handle, buffer.handle(), offset, size, value);
	}

	void
	CommandBuffer::copy (const Buffer & source, const Buffer & destination, VkDeviceSize sourceOffset, VkDeviceSize destinationOffset, VkDeviceSize size) const noexcept
	{
		// The fields are filled by position: source offset, destination offset, size. All three
		// have the same type, so a swap would still compile.
		const VkBufferCopy region{sourceOffset, destinationOffset, size};

		vkCmdCopyBuffer(m_handle, source.handle(), destination.handle(), 1, &region);
	}

	// The other pipelineBarrier overloads all end here. An empty span gives a count of 0, and
	// Vulkan then ignores its pointer.
	void
	CommandBuffer::pipelineBarrier (std::span< const VkMemoryBarrier > memoryBarriers, std::span< const VkBufferMemoryBarrier > bufferBarriers, std::span< const VkImageMemoryBarrier > imageBarriers, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags) const noexcept
	{
		vkCmdPipelineBarrier(m_handle, srcStageMask, dstStageMask, dependencyFlags,
			static_cast< uint32_t >(memoryBarriers.size()), memoryBarriers.data(),
			static_cast< uint32_t >(bufferBarriers.size()), bufferBarriers.data(),
			static_cast< uint32_t >(imageBarriers.size()), imageBarriers.data());
	}

	void
	CommandBuffer::pipelineBarrier (std::span< const VkMemoryBarrier > memoryBarriers, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags) const noexcept
	{
		// The two empty lists select the three-list overload, so this does not call itself.
		this->pipelineBarrier(memoryBarriers, {}, {}, srcStageMask, dstStageMask, dependencyFlags);
	}

	void
	CommandBuffer::pipelineBarrier (std::span< const VkBufferMemoryBarrier > bufferBarriers, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags) const noexcept
	{
		this->pipelineBarrier({}, bufferBarriers, {}, srcStageMask, dstStageMask, dependencyFlags);
	}

	void
	CommandBuffer::pipelineBarrier (std::span< const VkImageMemoryBarrier > imageBarriers, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags) const noexcept
	{
		this->pipelineBarrier({}, {}, imageBarriers, srcStageMask, dstStageMask, dependencyFlags);
	}

	void
	CommandBuffer::pipelineBarrier (const Sync::MemoryBarrier & barrier, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags) const noexcept
	{
		// The wrapper's Vulkan structure is viewed as a span of one element. Nothing is copied,
		// and the barrier object need only live until the call returns.
		this->pipelineBarrier({&barrier.get(), 1}, {}, {}, srcStageMask, dstStageMask, dependencyFlags);
	}

	void
	CommandBuffer::pipelineBarrier (const Sync::BufferMemoryBarrier & barrier, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags) const noexcept
	{
		this->pipelineBarrier({}, {&barrier.get(), 1}, {}, srcStageMask, dstStageMask, dependencyFlags);
	}

	void
	CommandBuffer::pipelineBarrier (const Sync::ImageMemoryBarrier & barrier, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, VkDependencyFlags dependencyFlags) const noexcept
	{
		this->pipelineBarrier({}, {}, {&barrier.get(), 1}, srcStageMask, dstStageMask, dependencyFlags);
	}

	void
	CommandBuffer::setEvent (const Sync::Event & event, VkPipelineStageFlags stageMask) const noexcept
	{
		// The event is signalled once earlier commands have passed the given stages. The same
		// stages must appear in the source mask of the waitEvents that waits for it.
		vkCmdSetEvent(m_handle, event.handle(), stageMask);
	}

	void
	CommandBuffer::resetEvent (const Sync::Event & event, VkPipelineStageFlags stageMask) const noexcept
	{
		vkCmdResetEvent(m_handle, event.handle(), stageMask);
	}

	void
	CommandBuffer::waitEvents (std::span< const VkEvent > events, VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask, std::span< const VkMemoryBarrier > memoryBarriers, std::span< const VkBufferMemoryBarrier > bufferBarriers, std::span< const VkImageMemoryBarrier > imageBarriers) const noexcept
	{
		// At least one event is required, and srcStageMask must combine the stage masks the events
		// were set with. The barrier lists behave as in pipelineBarrier and may be empty.
		vkCmdWaitEvents(m_handle, static_cast< uint32_t >(events.size()), events.data(), srcStageMask, dstStageMask,
			static_cast< uint32_t >(memoryBarriers.size()), memoryBarriers.data(),
			static_cast< uint32_t >(bufferBarriers.size()), bufferBarriers.data(),
			static_cast< uint32_t >(imageBarriers.size()), imageBarriers.data());
	}

	void
	CommandBuffer::bind (const VertexBufferObject & vertexBuffer, VkDeviceSize offset) const noexcept
	{
		const auto handle = vertexBuffer.handle();

		// Vulkan expects arrays of handles and offsets, so the addresses of two single values
		// stand for arrays of one.
		vkCmdBindVertexBuffers(m_handle, 0, 1, &handle, &offset);
	}

	void
	CommandBuffer::bind (const IndexBufferObject & indexBuffer, VkDeviceSize offset, VkIndexType indexType) const noexcept
	{
		vkCmdBindIndexBuffer(m_handle, indexBuffer.handle(), offset, indexType);
	}

	void
	CommandBuffer::draw (uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance) const noexcept
	{
		vkCmdDraw(m_handle, vertexCount, instanceCount, firstVertex, firstInstance);
	}

	void
	CommandBuffer::drawIndexed (uint32_t firstIndex, uint32_t indexCount, uint32_t instanceCount, uint32_t firstInstance) const noexcept
	{
		// The first two parameters change places on the way to Vulkan: drawIndexed(6, 3, 1, 0)
		// draws one instance from indices 6, 7 and 8.
		vkCmdDrawIndexed(m_handle, indexCount, instanceCount, firstIndex, 0, firstInstance);
	}

	void
	CommandBuffer::drawIndexedIndirect (VkBuffer buffer, VkDeviceSize offset, uint32_t drawCount, uint32_t stride) const noexcept
	{
		// Draw i reads its parameters at offset + i × stride: with an offset of 40 and a stride of
		// 20, draw 2 reads at byte 80. More than one draw needs the device's multi-draw-indirect
		// feature.
		vkCmdDrawIndexedIndirect(m_handle, buffer, offset, drawCount, stride);
	}

	void
	CommandBuffer::dispatch (uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) const noexcept
	{
		// The counts are workgroups, not invocations: covering 1920 pixels with a local size of 8
		// takes 240 groups.
		vkCmdDispatch(m_handle, groupCountX, groupCountY, groupCountZ);
	}

	namespace
	{
		/* The device of a command buffer's pool, or null. */
		const Device *
		poolDevice (const std::shared_ptr< CommandPool > & commandPool) noexcept
		{
			// The result is a plain pointer that owns nothing; it stays valid because the command
			// buffer holds the pool, which in turn holds the device.
			return commandPool != nullptr ? commandPool->device().get() : nullptr;
		}
	}

	void
	CommandBuffer::drawMeshTasks (uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) const noexcept
	{
		const auto * device = poolDevice(m_commandPool);

		// Mesh draws come from an extension, so their functions are fetched from the device and
		// may be null. The device is tested first because the second test dereferences it.
		if ( device == nullptr || device->cmdDrawMeshTasks() == nullptr )
		{
			TraceError{TracerTag} << "drawMeshTasks() called while mesh shaders are not enabled on this device !";

			return;
		}

		// The first pair of parentheses gets the function pointer, the second calls it.
		device->cmdDrawMeshTasks()(m_handle, groupCountX, groupCountY, groupCountZ);
	}

	void
	CommandBuffer::drawMeshTasksIndirect (VkBuffer buffer, VkDeviceSize offset, uint32_t drawCount, uint32_t stride) const noexcept
	{
		const auto * device = poolDevice(m_commandPool);

		// Each mesh draw tests its own entry point, since a non-null pointer for one does not
		// prove the others were loaded.
		if ( device == nullptr || device->cmdDrawMeshTasksIndirect() == nullptr )
		{
			TraceError{TracerTag} << "drawMeshTasksIndirect() called while mesh shaders are not enabled on this device !";

			return;
		}

		device->cmdDrawMeshTasksIndirect()(m_handle, buffer, offset, drawCount, stride);
	}

	void
	CommandBuffer::drawMeshTasksIndirectCount (VkBuffer buffer, VkDeviceSize offset, VkBuffer countBuffer, VkDeviceSize countOffset, uint32_t maxDrawCount, uint32_t stride) const noexcept
	{
		const auto * device = poolDevice(m_commandPool);

		if ( device == nullptr || device->cmdDrawMeshTasksIndirectCount() == nullptr )
		{
			TraceError{TracerTag} << "drawMeshTasksIndirectCount() called while mesh shaders are not enabled on this device !";

			return;
		}

		// The GPU reads the real draw count from countBuffer at countOffset when the command
		// executes, capped by maxDrawCount: a stored 500 with a maximum of 256 gives 256 draws.
		// The parameter buffer must therefore have room for maxDrawCount entries.
		device->cmdDrawMeshTasksIndirectCount()(m_handle, buffer, offset, countBuffer, countOffset, maxDrawCount, stride);
	}
}
