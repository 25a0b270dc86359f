/*
 * Sets up, shares out and tears down the objects that transfers use, and reads buffers back to the
 * host. onInitialize() needs a created device and makes the command pools before the one-shot
 * command buffer and fence; onTerminate() waits for the device before releasing them. Transfer
 * slots live in two vectors: reserveFrom() reuses, grows or adds one, and
 * releaseIdleStagingBuffers() removes idle ones. downloadThroughHost() is the blocking path shared
 * by buffer and image downloads. m_transferMutex guards the slots and the one-shot objects.
 */
#include "TransferManager.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Buffer.hpp"
#include "CommandBuffer.hpp"
#include "CommandPool.hpp"
#include "Device.hpp"
#include "Queue.hpp"
#include "Sync/Fence.hpp"
#include "Sync/MemoryBarrier.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		constexpr auto TracerTag{TransferManager::ClassId};

		/* The family of the "specific" pool: graphics, else compute. */
		uint32_t
		renderingFamily (const Device & device) noexcept
		{
			return device.graphicsQueues().enabled() ? device.graphicsQueues().familyIndex() : device.computeQueues().familyIndex();
		}
	}

	TransferManager::TransferManager () noexcept
		: ServiceInterface{ClassId}
	{
	}

	TransferManager::~TransferManager ()
	{
		this->releaseEverything();
	}

	// Command buffers and slots go before the pools that serve them, and this object's hold on the
	// device goes last. A second call finds only null pointers and empty vectors, as when the
	// destructor follows onTerminate().
	void
	TransferManager::releaseEverything () noexcept
	{
		{
			const std::lock_guard< std::mutex > guard{m_transferMutex};

			m_oneShotFence.reset();
			m_oneShotCommandBuffer.reset();
			destroyOperations(m_imageTransferOperations);
			destroyOperations(m_bufferTransferOperations);
		}

		m_graphicsCommandPool.reset();
		m_transferCommandPool.reset();
		m_device.reset();
	}

	bool
	TransferManager::onInitialize ()
	{
		if ( m_device == nullptr || !m_device->isCreated() || m_device->handle() == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "No valid device set at startup !";

			return false;
		}

		const auto families = TransferFamilies::of(*m_device);

		m_transferCommandPool = std::make_shared< CommandPool >(m_device, families.upload.value_or(0), true, true);

		if ( !m_transferCommandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the transfer command pool !";

			m_transferCommandPool.reset();

			return false;
		}

		const std::lock_guard< std::mutex > guard{m_transferMutex};

		// With a single queue family no second pool is made. A null m_graphicsCommandPool stands
		// for that case, and the one-shot and download command buffers then use
		// m_transferCommandPool.
		if ( !m_device->isSingleQueueFamily() )
		{
			m_graphicsCommandPool = std::make_shared< CommandPool >(m_device, renderingFamily(*m_device), true, true);

			if ( !m_graphicsCommandPool->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the specific command pool !";

				m_graphicsCommandPool.reset();

				return false;
			}
		}

		m_oneShotCommandBuffer = std::make_unique< CommandBuffer >(m_graphicsCommandPool != nullptr ? m_graphicsCommandPool : m_transferCommandPool);
		m_oneShotFence = std::make_unique< Sync::Fence >(m_device, VK_FENCE_CREATE_SIGNALED_BIT);

		if ( !m_oneShotFence->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the image layout transition fence !";

			m_oneShotFence.reset();

			return false;
		}

		return m_oneShotCommandBuffer->isCreated();
	}

	bool
	TransferManager::onTerminate ()
	{
		if ( m_device != nullptr && m_device->handle() != VK_NULL_HANDLE )
		{
			// The command buffers, fences and staging buffers released next must no longer be in
			// use by the GPU.
			m_device->waitIdle("TransferManager::onTerminate()");
		}

		this->releaseEverything();

		return true;
	}

	template< typename operation_t >
	void
	TransferManager::destroyOperations (std::vector< operation_t > & operations) noexcept
	{
		while ( !operations.empty() )
		{
			operations.pop_back();
		}
	}

	// Looks for a slot in three steps, from the cheapest to the dearest, and reserves it; null
	// means that creation or reservation failed. The caller must hold m_transferMutex. The pointer
	// leads into the vector, so it is valid only until a slot is added or removed. Example: with
	// idle staging buffers of 1000 and 4000 bytes, a request for 3000 takes the second as it is,
	// while one for 5000 first tries to grow the first.
	template< typename operation_t >
	operation_t *
	TransferManager::reserveFrom (std::vector< operation_t > & operations, uint64_t bytes, const char * kind)
	{
		operation_t * chosen = nullptr;

		/* An idle slot already large enough. */
		for ( auto & operation : operations )
		{
			// A slot without a staging buffer suits only a request for 0 bytes.
			if ( operation.isIdle() && (operation.stagingBuffer() != nullptr ? operation.stagingBytes() >= bytes : bytes == 0) )
			{
				chosen = &operation;

				break;
			}
		}

		/* Else an idle slot grown to the size (a slot whose growth fails stays in the list and is skipped). */
		if ( chosen == nullptr )
		{
			for ( auto & operation : operations )
			{
				if ( !operation.isIdle() )
				{
					continue;
				}

				if ( bytes == 0 )
				{
					chosen = &operation;

					break;
				}

				if ( operation.stagingBuffer() == nullptr )
				{
					continue;
				}

				if ( operation.growStagingBuffer(bytes) )
				{
					chosen = &operation;

					break;
				}
			}
		}

		/* Else a new slot. */
		if ( chosen == nullptr )
		{
			auto & operation = operations.emplace_back();

			if ( !operation.createOnHardware(m_transferCommandPool, m_graphicsCommandPool, bytes) )
			{
				TraceError{TracerTag} << "Unable to create a new staging buffer of " << bytes << " bytes !";

				// The unfinished slot is dropped, so the list keeps only slots whose creation
				// succeeded.
				operations.pop_back();

				return nullptr;
			}

			chosen = &operation;
		}

		if ( !chosen->reserve(this->now()) )
		{
			TraceError{TracerTag} << "Unable to get an available " << kind << " transfer operation !";

			return nullptr;
		}

		return chosen;
	}

	BufferTransferOperation *
	TransferManager::getAndReserveBufferTransferOperation (uint64_t bytes)
	{
		return this->reserveFrom(m_bufferTransferOperations, bytes, "buffer");
	}

	ImageTransferOperation *
	TransferManager::getAndReserveImageTransferOperation (uint64_t bytes)
	{
		return this->reserveFrom(m_imageTransferOperations, bytes, "image");
	}

	// Removes idle slots on two grounds: a staging buffer above LargeStagingBufferBytes goes at
	// any sweep, a smaller one only at a full sweep after at least IdleLifetime without use. A
	// slot that is not idle stays, whatever its size.
	template< typename operation_t >
	void
	TransferManager::sweep (std::vector< operation_t > & operations, Clock::time_point now, bool fullSweep)
	{
		const auto due = [&] (const operation_t & operation) {
			if ( !operation.isIdle() )
			{
				return false;
			}

			return operation.stagingBytes() > LargeStagingBufferBytes || (fullSweep && now - operation.lastUse() >= IdleLifetime);
		};

		/* Stable: the kept operations keep their relative order. */
		const auto firstRemoved = std::stable_partition(operations.begin(), operations.end(), [&] (const operation_t & operation) { return !due(operation); });

		// Unlike std::remove_if, std::stable_partition keeps the rejected slots intact at the end,
		// so their sizes can still be added up before the erase.
		for ( auto operationIt = firstRemoved; operationIt != operations.end(); ++operationIt )
		{
			m_releasedCount++;
			m_releasedBytes += operationIt->stagingBytes();
		}

		operations.erase(firstRemoved, operations.end());
	}

	size_t
	TransferManager::imageTransferOperationCount () const noexcept
	{
		return m_imageTransferOperations.size();
	}

	void
	TransferManager::releaseIdleStagingBuffers ()
	{
		// Does not block: while a transfer holds the mutex this round is skipped, and the slots
		// are looked at on a later call.
		const std::unique_lock< std::mutex > guard{m_transferMutex, std::try_to_lock};

		if ( !guard.owns_lock() )
		{
			return;
		}

		const auto now = this->now();
		const bool fullSweep = now - m_lastFullSweep >= FullSweepInterval;

		this->sweep(m_bufferTransferOperations, now, fullSweep);
		this->sweep(m_imageTransferOperations, now, fullSweep);

		if ( !fullSweep )
		{
			return;
		}

		m_lastFullSweep = now;

		// The totals also gather what the partial sweeps released since the last report. Example:
		// 3 buffers of 6291456 bytes in all are traced as 6 MiB.
		if ( m_releasedCount != 0 )
		{
			TraceInfo{TracerTag} << m_releasedCount << " staging buffer" << (m_releasedCount > 1 ? "s" : "") << " released ("
				<< static_cast< double >(m_releasedBytes) / 1048576.0 << " MiB), " << m_bufferTransferOperations.size() << " buffer and "
				<< this->imageTransferOperationCount() << " image transfer operations kept.";

			m_releasedCount = 0;
			m_releasedBytes = 0;
		}
	}

	// Copies the whole buffer and blocks until it is done. The destination must have exactly the
	// buffer's size, and it is written only after the GPU copy has succeeded.
	bool
	TransferManager::downloadBuffer (const Buffer & buffer, std::span< std::byte > destination)
	{
		const std::lock_guard< std::mutex > guard{m_transferMutex};

		if ( !this->usable() || m_device == nullptr )
		{
			TraceError{TracerTag} << "The transfer manager is not usable !";

			return false;
		}

		if ( (buffer.usageFlags() & VK_BUFFER_USAGE_TRANSFER_SRC_BIT) == 0 )
		{
			TraceError{TracerTag} << "The buffer '' has not been created with VK_BUFFER_USAGE_TRANSFER_SRC_BIT, it cannot be downloaded !";

			return false;
		}

		const auto size = buffer.bytes();

		if ( size == 0 || size != destination.size() )
		{
			TraceError{TracerTag} << "The buffer '' holds " << size << " bytes, the destination " << destination.size() << " !";

			return false;
		}

		/* The copy runs after the submissions that still write the buffer (an upload in flight). */
		static constexpr std::array< const char *, 5 > Messages{
			"Unable to begin the buffer download command buffer !",
			"Unable to end the buffer download command buffer !",
			"Unable to create the buffer download fence !",
			"Unable to download the buffer '' !",
			"Unable to download the buffer '' !"
		};

		return this->downloadThroughHost(size, buffer.pendingSubmissions().points(), Messages, "transfer:buffer-download",
			[&] (const CommandBuffer & commandBuffer, const Buffer & downloadBuffer) {
				commandBuffer.copy(buffer, downloadBuffer, 0, 0, size);
			},
			[&] (const uint8_t * data) {
				std::memcpy(destination.data(), data, size);

				return true;
			});
	}

	// Lets recordCopy fill a temporary host-readable buffer, waits for the GPU, then passes the
	// mapped bytes to read and returns its result. Both callers hold m_transferMutex during the
	// call.
	bool
	TransferManager::downloadThroughHost (VkDeviceSize size, const SubmissionPoints & after, const std::array< const char *, 5 > & messages, const char * checkpoint,
		const std::function< void (const CommandBuffer &, const Buffer &) > & recordCopy, const std::function< bool (const uint8_t *) > & read) const
	{
		Buffer downloadBuffer{m_device, 0, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true};
		downloadBuffer.setHostReadable(true);

		if ( !downloadBuffer.createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create a " << size << " bytes download buffer !";

			return false;
		}

		const CommandBuffer commandBuffer{m_graphicsCommandPool != nullptr ? m_graphicsCommandPool : m_transferCommandPool};

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			TraceError{TracerTag} << messages[0];

			return false;
		}

		commandBuffer.setCheckpoint(checkpoint);
		recordCopy(commandBuffer, downloadBuffer);

		/* The copy must be visible to the host reading the mapping. */
		const Sync::MemoryBarrier hostRead{VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
		// Must follow the copy in the same command buffer: the fence wait tells the host that the
		// copy has finished, but does not by itself make the bytes visible to it.
		commandBuffer.pipelineBarrier(hostRead, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);

		if ( !commandBuffer.end() )
		{
			TraceError{TracerTag} << messages[1];

			return false;
		}

		Sync::Fence fence{m_device};

		if ( !fence.createOnHardware() )
		{
			TraceError{TracerTag} << messages[2];

			return false;
		}

		SynchInfo synchInfo;
		synchInfo.completionPoints = {after.data(), after.size()};
		synchInfo.fence = fence.handle();

		auto * queue = m_device->getPrimaryQueue(QueuePriority::High);

		if ( queue == nullptr || !queue->submit(commandBuffer.handle(), synchInfo) )
		{
			TraceError{TracerTag} << messages[3];

			return false;
		}

		// The download buffer, the command buffer and the fence are locals, so the GPU has to be
		// done with them before this function returns.
		if ( !fence.wait(std::numeric_limits< uint64_t >::max()) )
		{
			TraceError{TracerTag} << messages[4];

			return false;
		}

		const auto * data = static_cast< const uint8_t * >(downloadBuffer.mapMemory(0, size));

		if ( data == nullptr )
		{
			return false;
		}

		// The pointer dies with the unmapping that follows, so read has to copy whatever it wants
		// to keep.
		const bool done = read(data);
		downloadBuffer.unmapMemory(0, size);

		return done;
	}
}
