/*
 * Uploads bytes already placed in a staging buffer into a destination buffer, using one queue
 * submission or two when ownership must pass between queue families. The setup decides the path:
 * it creates a second command buffer and a semaphore only for the two-family case, and transfer()
 * later branches on that command buffer. The fence goes with the last submission of either path,
 * so waiting on it covers the whole upload. Each successful submission is recorded on the
 * destination. A flag remembers a semaphore left without a waiter, which abandon() consults when
 * an upload stops halfway.
 */
#include "BufferTransferOperation.hpp"

#include <array>
#include <limits>
#include <utility>

#include "Buffer.hpp"
#include "CommandBuffer.hpp"
#include "CommandPool.hpp"
#include "Device.hpp"
#include "Queue.hpp"
#include "Sync/BufferMemoryBarrier.hpp"
#include "Sync/Fence.hpp"
#include "Sync/Semaphore.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/* The family of a queue configuration that holds queues. */
		std::optional< uint32_t >
		enabledFamily (const DeviceQueueConfiguration & configuration) noexcept
		{
			// A configuration without queues gives an empty optional, so its family index never
			// enters the choice below.
			return configuration.enabled() ? std::optional< uint32_t >{configuration.familyIndex()} : std::nullopt;
		}
	}

	// Uploads prefer the transfer family, then graphics, then compute; rendering prefers graphics,
	// then compute. With transfer 2, graphics 0 and compute 1, the result is upload 2 and
	// rendering 0. With compute 1 alone, both are 1. With no family at all, both stay empty.
	TransferFamilies
	TransferFamilies::choose (std::optional< uint32_t > transfer, std::optional< uint32_t > graphics, std::optional< uint32_t > compute) noexcept
	{
		TransferFamilies families;
		families.upload = transfer.has_value() ? transfer : (graphics.has_value() ? graphics : compute);
		families.rendering = graphics.has_value() ? graphics : compute;

		return families;
	}

	TransferFamilies
	TransferFamilies::of (const Device & device) noexcept
	{
		return choose(enabledFamily(device.transferQueues()), enabledFamily(device.graphicsQueues()), enabledFamily(device.computeQueues()));
	}

	bool
	BufferTransferOperation::createOnHardware (const std::shared_ptr< CommandPool > & transferPool, const std::shared_ptr< CommandPool > & graphicsPool, VkDeviceSize stagingSize)
	{
		const auto device = transferPool != nullptr ? transferPool->device() : nullptr;

		if ( !this->createStagingBuffer(device, stagingSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT) )
		{
			return false;
		}

		m_transferCommandBuffer = std::make_unique< CommandBuffer >(transferPool);

		if ( TransferFamilies::of(*device).needsOwnershipTransfer(graphicsPool != nullptr) )
		{
			m_graphicsCommandBuffer = std::make_unique< CommandBuffer >(graphicsPool);

			if ( !this->createSemaphore(device, "buffer transfer") )
			{
				return false;
			}
		}

		if ( !this->createFence(device) )
		{
			return false;
		}

		// Constructing a command buffer object does not report failure, so the state is checked
		// here. A null graphics command buffer is valid and means the one-step path.
		return m_transferCommandBuffer->isCreated() && (m_graphicsCommandBuffer == nullptr || m_graphicsCommandBuffer->isCreated());
	}

	bool
	BufferTransferOperation::waitForCompletion (uint64_t timeoutNanoseconds) const
	{
		// Gives false without a fence, so a caller cannot take an operation that was never created
		// for a finished one.
		return m_fence != nullptr && m_fence->wait(timeoutNanoseconds);
	}

	bool
	BufferTransferOperation::abandon (const std::shared_ptr< Device > & device) const
	{
		if ( device == nullptr )
		{
			return false;
		}

		/* A signalled semaphore nobody waits for would be signalled again by the slot's next upload. */
		if ( std::exchange(m_semaphorePending, false) )
		{
			return this->submitFenceOnly(device->getPrimaryQueue(QueuePriority::High), true);
		}

		return this->submitFenceOnly(uploadQueue(*device), false);
	}

	bool
	BufferTransferOperation::transfer (const std::shared_ptr< Device > & device, Buffer & destination, VkDeviceSize stagingOffset) const
	{
		// Fills the whole destination from its offset 0. With a staging offset of 256 and a
		// destination of 1024 bytes, the staging buffer needs at least 1280 bytes, which the
		// overload below checks.
		return this->transfer(device, destination, VkBufferCopy{stagingOffset, 0, destination.bytes()});
	}

	bool
	BufferTransferOperation::transfer (const std::shared_ptr< Device > & device, Buffer & destination, const VkBufferCopy & region) const
	{
		if ( device == nullptr || m_stagingBuffer == nullptr || m_transferCommandBuffer == nullptr || m_fence == nullptr )
		{
			TraceError{TracerTag} << "The transfer operation is not created !";

			return false;
		}

		// The zero size needs its own test because regionFits() accepts it, while Vulkan forbids
		// an empty copy. For a 1024-byte staging buffer, 512 bytes at offset 768 are refused,
		// since 768 exceeds 1024 - 512.
		if ( region.size == 0 || !Buffer::regionFits(MemoryRegion{nullptr, region.srcOffset, region.size}, m_stagingBuffer->bytes()) ||
			 !Buffer::regionFits(MemoryRegion{nullptr, region.dstOffset, region.size}, destination.bytes()) )
		{
			TraceError{TracerTag} << "Unable to copy " << region.size << " bytes from the staging offset " << region.srcOffset << " to the offset " << region.dstOffset
				<< " of a " << destination.bytes() << " bytes buffer : the region lies outside one of the buffers !";

			return false;
		}

		if ( !m_transferCommandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		m_transferCommandBuffer->setCheckpoint("buffer-transfer:copy");
		m_transferCommandBuffer->copy(*m_stagingBuffer, destination, region.srcOffset, region.dstOffset, region.size);

		if ( m_graphicsCommandBuffer == nullptr )
		{
			return this->submitOneStep(*device, destination);
		}

		const auto families = TransferFamilies::of(*device);

		return this->submitTwoSteps(*device, destination, families.upload.value_or(0), families.rendering.value_or(0));
	}

	bool
	BufferTransferOperation::submitOneStep (Device & device, Buffer & destination) const
	{
		if ( !m_transferCommandBuffer->end() )
		{
			return false;
		}

		auto * queue = uploadQueue(device);

		if ( queue == nullptr )
		{
			TraceError{TracerTag} << "No queue to upload the buffer !";

			return false;
		}

		// The submit receives a pointer and a length into this list, so the list must stay alive
		// until submit() returns.
		const auto points = destination.pendingSubmissions().points();
		uint64_t value = 0;

		SynchInfo synchInfo;
		synchInfo.completionPoints = {points.data(), points.size()};
		synchInfo.fence = m_fence->handle();
		synchInfo.trackedValue = &value;

		if ( !queue->submit(m_transferCommandBuffer->handle(), synchInfo) )
		{
			return false;
		}

		// The value is meaningful only after a successful submit, hence the recording comes after
		// the check. It keeps the destination from being released while the copy still runs.
		destination.pendingSubmissions().record(*queue, value);
		device.publishUploadPoint(*queue, value);

		return true;
	}

	bool
	BufferTransferOperation::submitTwoSteps (Device & device, Buffer & destination, uint32_t uploadFamily, uint32_t renderingFamily) const
	{
		/* Release from the upload family... */
		const Sync::BufferMemoryBarrier release{destination.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, 0, uploadFamily, renderingFamily};
		// The destination access is 0 because a release makes nothing visible; the acquire does
		// that. Both barriers must name the same buffer and the same pair of families, or the
		// ownership transfer is not valid.
		m_transferCommandBuffer->pipelineBarrier(release, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);

		if ( !m_transferCommandBuffer->end() || !m_graphicsCommandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		/* ... acquired by the rendering family for every read the renderer makes of a buffer. */
		VkAccessFlags readAccesses = VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
		VkPipelineStageFlags readStages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;

		// These flags belong to the acceleration structure extension, so they are added only on a
		// device with ray tracing enabled.
		if ( device.rayTracingEnabled() )
		{
			readAccesses |= VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR;
			readStages |= VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
		}

		m_graphicsCommandBuffer->setCheckpoint("buffer-transfer:graphics-queue");

		const Sync::BufferMemoryBarrier acquire{destination.handle(), 0, readAccesses, uploadFamily, renderingFamily};
		m_graphicsCommandBuffer->pipelineBarrier(acquire, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, readStages);

		if ( !m_graphicsCommandBuffer->end() )
		{
			return false;
		}

		auto * transferQueue = uploadQueue(device);
		auto * renderingQueue = device.getPrimaryQueue(QueuePriority::High);

		if ( transferQueue == nullptr || renderingQueue == nullptr )
		{
			TraceError{TracerTag} << "Unable to transfer a buffer (1/2) !";

			return false;
		}

		const auto points = destination.pendingSubmissions().points();
		const std::array< VkSemaphore, 1 > semaphores{m_semaphore->handle()};
		uint64_t copyValue = 0;

		SynchInfo copySynch;
		copySynch.completionPoints = {points.data(), points.size()};
		copySynch.signalSemaphores = semaphores;
		copySynch.trackedValue = &copyValue;

		if ( !transferQueue->submit(m_transferCommandBuffer->handle(), copySynch) )
		{
			TraceError{TracerTag} << "Unable to transfer a buffer (1/2) !";

			return false;
		}

		// Recorded before the second submission is tried: if that one fails, the copy is still in
		// flight and the destination must still wait for it.
		destination.pendingSubmissions().record(*transferQueue, copyValue);
		// From here the copy will signal the semaphore. If the acquire submission fails, the flag
		// stays set and abandon() takes its semaphore branch.
		m_semaphorePending = true;

		// Same stage as the source stage of the acquire barrier, which chains the barrier behind
		// the semaphore wait and so behind the release.
		const std::array< VkPipelineStageFlags, 1 > waitStages{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT};
		uint64_t acquireValue = 0;

		SynchInfo acquireSynch;
		acquireSynch.waitSemaphores = semaphores;
		acquireSynch.waitStages = waitStages;
		// Only the second submission carries the fence; as it waits for the copy's semaphore, the
		// fence cannot signal before the copy is done.
		acquireSynch.fence = m_fence->handle();
		acquireSynch.trackedValue = &acquireValue;

		if ( !renderingQueue->submit(m_graphicsCommandBuffer->handle(), acquireSynch) )
		{
			TraceError{TracerTag} << "Unable to acquire the buffer ownership on the graphics queue (2/2) !";

			return false;
		}

		// The accepted submission now waits for the semaphore. Only its point is published,
		// because the buffer is usable by the rendering family after the acquire, not after the
		// copy.
		m_semaphorePending = false;
		destination.pendingSubmissions().record(*renderingQueue, acquireValue);
		device.publishUploadPoint(*renderingQueue, acquireValue);

		return true;
	}
}
