/*
 * Builds, reserves, grows and releases the staging buffer, command buffers, fence and semaphore of
 * one upload slot. The fence carries the state of the slot: created signalled, it reads as idle,
 * reserve() unsignals it, and the next submission that carries it signals it again. A successful
 * reserve() therefore has to be followed by a submission with that fence; submitFenceOnly()
 * provides one when there is nothing to copy.
 */
#include "TransferSlot.hpp"

#include <span>

#include "Buffer.hpp"
#include "CommandBuffer.hpp"
#include "Device.hpp"
#include "Queue.hpp"
#include "SynchInfo.hpp"
#include "Sync/Fence.hpp"
#include "Sync/Semaphore.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	TransferSlot::TransferSlot (const char * tracerTag) noexcept
		: m_tracerTag{tracerTag}
	{

	}

	// The pointers start null, so the release inside the assignment finds nothing to free. The tag
	// is set here because the assignment leaves it alone.
	TransferSlot::TransferSlot (TransferSlot && other) noexcept
		: m_tracerTag{other.m_tracerTag}
	{
		*this = std::move(other);
	}

	TransferSlot &
	TransferSlot::operator= (TransferSlot && other) noexcept
	{
		// Without this test a self-move would release the slot's own objects before taking them
		// back.
		if ( this != &other )
		{
			this->destroyFromHardware();

			m_stagingBuffer = std::move(other.m_stagingBuffer);
			m_transferCommandBuffer = std::move(other.m_transferCommandBuffer);
			m_graphicsCommandBuffer = std::move(other.m_graphicsCommandBuffer);
			m_fence = std::move(other.m_fence);
			m_semaphore = std::move(other.m_semaphore);
			m_lastUse = other.m_lastUse;
		}

		return *this;
	}

	TransferSlot::~TransferSlot ()
	{
		this->destroyFromHardware();
	}

	void
	TransferSlot::destroyFromHardware () noexcept
	{
		m_semaphore.reset();
		m_stagingBuffer.reset();
		m_transferCommandBuffer.reset();
		m_graphicsCommandBuffer.reset();
		m_fence.reset();
	}

	bool
	TransferSlot::createStagingBuffer (const std::shared_ptr< Device > & device, VkDeviceSize size, VkBufferUsageFlags usage)
	{
		m_stagingBuffer = std::make_unique< Buffer >(device, 0, size, usage, true);

		if ( device == nullptr || !m_stagingBuffer->createOnHardware() )
		{
			TraceError{m_tracerTag} << "Unable to create the stage buffer!";

			return false;
		}

		return true;
	}

	bool
	TransferSlot::createFence (const std::shared_ptr< Device > & device)
	{
		// Signalled from the start, so that isIdle() accepts a slot that has never been submitted.
		m_fence = std::make_unique< Sync::Fence >(device, VK_FENCE_CREATE_SIGNALED_BIT);

		if ( !m_fence->createOnHardware() )
		{
			TraceError{m_tracerTag} << "Unable to create the transfer operation fence!";

			return false;
		}

		return true;
	}

	bool
	TransferSlot::createSemaphore (const std::shared_ptr< Device > & device, const char * purpose)
	{
		m_semaphore = std::make_unique< Sync::Semaphore >(device);

		if ( !m_semaphore->createOnHardware() )
		{
			TraceError{m_tracerTag} << "Unable to create the " << purpose << " semaphore!";

			return false;
		}

		return true;
	}

	bool
	TransferSlot::isIdle () const
	{
		return m_fence != nullptr && m_fence->getStatus() == Sync::FenceStatus::Ready;
	}

	bool
	TransferSlot::reserve (Clock::time_point now)
	{
		// The chain stops at the first failure and the fence comes last: when a command buffer
		// cannot be reset, the fence stays signalled and the slot still reads as idle. A slot
		// without a graphics command buffer skips that reset.
		const bool ready = m_transferCommandBuffer != nullptr && m_fence != nullptr && m_transferCommandBuffer->reset() &&
			(m_graphicsCommandBuffer == nullptr || m_graphicsCommandBuffer->reset()) && m_fence->reset();

		if ( ready )
		{
			m_lastUse = now;
		}

		return ready;
	}

	bool
	TransferSlot::growStagingBuffer (VkDeviceSize size)
	{
		if ( m_stagingBuffer == nullptr )
		{
			return false;
		}

		// The old storage goes before the new one is made, so its contents are lost and a copy
		// still reading it would break.
		m_stagingBuffer->destroyFromHardware();
		m_stagingBuffer->setSize(size);

		if ( !m_stagingBuffer->createOnHardware() )
		{
			TraceError{m_tracerTag} << "Unable to create the stage buffer!";

			return false;
		}

		return true;
	}

	VkDeviceSize
	TransferSlot::stagingBytes () const noexcept
	{
		return m_stagingBuffer != nullptr ? m_stagingBuffer->bytes() : 0;
	}

	Queue *
	TransferSlot::uploadQueue (const Device & device) noexcept
	{
		// The first enabled family wins: with graphics and compute but no transfer family, the
		// graphics queue is returned.
		for ( const auto * configuration : {&device.transferQueues(), &device.graphicsQueues(), &device.computeQueues()} )
		{
			if ( configuration->enabled() )
			{
				return configuration->queue(QueuePriority::High);
			}
		}

		return nullptr;
	}

	bool
	TransferSlot::submitFenceOnly (const Queue * queue, bool waitForSemaphore) const
	{
		if ( queue == nullptr || m_fence == nullptr || (waitForSemaphore && m_semaphore == nullptr) )
		{
			return false;
		}

		// The spans below point at these two locals, which therefore have to live until submit()
		// returns.
		const VkSemaphore semaphore = waitForSemaphore ? m_semaphore->handle() : VK_NULL_HANDLE;
		const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;

		SynchInfo synchInfo;
		synchInfo.fence = m_fence->handle();

		if ( waitForSemaphore )
		{
			synchInfo.waitSemaphores = std::span< const VkSemaphore >{&semaphore, 1};
			synchInfo.waitStages = std::span< const VkPipelineStageFlags >{&waitStage, 1};
		}

		return queue->submit(synchInfo);
	}
}
