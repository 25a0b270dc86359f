/* The recorder's frame copies: the constant-frame-rate gate, the copies recorded into the renderer's frames, their
 * retirement (directly, or through a second hop on a dedicated transfer queue) and the hand-off of the pixels to the
 * session's frame queue. */

#include "Recorder.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/SynchInfo.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Captures rendered images at a constant frame rate without stalling the renderer.
		// recordFrameCopy() records a copy into the renderer's command buffer, confirmSubmit()
		// reports whether that buffer was submitted, and onFrameSlotRetired() collects the pixels
		// once the frame has completed. A readback slot goes from Free to Recorded to Submitted,
		// with Transferring added when a transfer queue moves the pixels to host memory, and back
		// to Free. The hooks hold m_lock while they change slots, and frames are handed to the
		// session in capture order.
		constexpr VkImageSubresourceRange ColorLevelZero{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		constexpr uint64_t NoTimeout{std::numeric_limits< uint64_t >::max()};
	}

	/* ---- The constant-frame-rate gate. ---- */

	int64_t
	Recorder::cfrSlotAt (Clock::time_point time) const noexcept
	{
		// Number of the frame period that contains the given time. At 60 frames per second, 0.055
		// s after the start gives 3.3, hence slot 3. A time before the start has to give a
		// negative slot: floor turns -0.3 into -1, where a plain cast would give 0.
		const auto elapsed = std::chrono::duration_cast< std::chrono::nanoseconds >(time.time_since_epoch()).count() - m_startTime.load(std::memory_order_relaxed);
		const auto seconds = static_cast< double >(elapsed) / 1'000'000'000.0;

		return static_cast< int64_t >(std::floor(static_cast< double >(m_frameRate.load(std::memory_order_relaxed)) * seconds));
	}

	// A cheap test without the lock, made before any copy is attempted. The recording can stop
	// right after it, so recordFrameCopy() checks m_recording again under the lock.
	bool
	Recorder::shouldCaptureFrame () const noexcept
	{
		if ( !m_recording.load(std::memory_order_acquire) )
		{
			return false;
		}

		/* At most one frame per period: the frames of a faster renderer are ignored, a slower one leaves gaps. */
		return m_lastCapturedSlot.load(std::memory_order_relaxed) < this->cfrSlotAt(this->now());
	}

	/* ---- The hooks. ---- */

	bool
	Recorder::recordFrameCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkImageLayout layout, uint32_t frameSlotIndex)
	{
		// Returns true only when a copy was recorded into the command buffer, and confirmSubmit()
		// then has to follow. Until it does, m_pendingCopy makes further calls return false, so
		// one unconfirmed copy exists at a time.
		const std::lock_guard< std::mutex > lock{m_lock};

		if ( !m_recording.load(std::memory_order_acquire) || m_pendingCopy >= 0 )
		{
			return false;
		}

		// Failures on the encoding side are noticed here, at the next capture, and end the
		// recording from the rendering side. m_lock is already held, hence the Locked variant of
		// the stop.
		if ( this->outputWriteFailed() )
		{
			TraceError{TracerTag} << "Recording stopped: its output file can no longer be written.";

			this->stopRecordingLocked();

			return false;
		}

		if ( m_hardwareSession != nullptr && m_hardwareSession->encodeFailed.load(std::memory_order_acquire) )
		{
			TraceError{TracerTag} << "Recording stopped: the hardware encoding session failed.";

			this->stopRecordingLocked();

			return false;
		}

		// The recording size is even, as I420 halves both dimensions for its chroma planes. A
		// 1921x1081 image therefore matches a 1920x1080 recording, and its last column and row are
		// left out of the copy.
		if ( (image.width() & ~1U) != m_width || (image.height() & ~1U) != m_height )
		{
			/* Capture resumes by itself when the image has the recording size again. */
			if ( !m_sizeWarned )
			{
				m_sizeWarned = true;

				TraceWarning{TracerTag} << "The swap-chain is " << image.width() << "x" << image.height() << " while the rush records " << m_width << "x" << m_height
					<< ": frames are no longer captured until it comes back to that size.";
			}

			return false;
		}

		const auto slotIndex = m_hardwareSession != nullptr ? this->recordHardwareCopy(commandBuffer, image, layout) : this->recordReadbackCopy(commandBuffer, image, layout);

		// Nothing was captured, and m_lastCapturedSlot is left alone: a later frame of the same
		// period can still be taken.
		if ( slotIndex < 0 )
		{
			return false;
		}

		const auto cfrSlot = this->cfrSlotAt(this->now());

		if ( m_hardwareSession != nullptr )
		{
			auto & slot = m_hardwareSlots[static_cast< size_t >(slotIndex)];
			slot.cfrSlot = cfrSlot;
			slot.frameSlotIndex = frameSlotIndex;
			// The state is stored last and with release order, so a thread that reads it with
			// acquire also sees the slot number and frame index written above.
			slot.state.store(HardwareSlotState::Recorded, std::memory_order_release);
		}
		else
		{
			auto & slot = m_readbackSlots[static_cast< size_t >(slotIndex)];
			slot.cfrSlot = cfrSlot;
			slot.frameSlotIndex = frameSlotIndex;
			slot.state = ReadbackState::Recorded;
		}

		// Marks the period as used before the submission is known. If the submission then fails
		// the period stays without a capture, and the encoder fills it with the previous picture.
		m_lastCapturedSlot.store(cfrSlot, std::memory_order_relaxed);
		m_pendingCopy = slotIndex;

		return true;
	}

	// Settles the copy announced by recordFrameCopy(), and does no slot work when none is pending.
	// A submitted copy waits for its frame to retire, while a refused one frees its slot at once,
	// since no GPU work will ever use it.
	void
	Recorder::confirmSubmit (bool submitted)
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		if ( m_pendingCopy >= 0 && m_hardwareSession != nullptr )
		{
			m_hardwareSlots[static_cast< size_t >(m_pendingCopy)].state.store(submitted ? HardwareSlotState::Submitted : HardwareSlotState::Free, std::memory_order_release);
		}
		else if ( m_pendingCopy >= 0 )
		{
			auto & slot = m_readbackSlots[static_cast< size_t >(m_pendingCopy)];

			/* A copy that was never submitted is abandoned: its frame is not captured. */
			slot.state = submitted ? ReadbackState::Submitted : ReadbackState::Free;

			if ( submitted && m_session != nullptr )
			{
				m_session->countSubmittedCapture();
			}
		}

		// Cleared before the stop check, so that closeSessionIfStopPending() sees the final state
		// of the slot and no pending copy.
		m_pendingCopy = -1;

		this->closeSessionIfStopPending();
	}

	// Called when the GPU has finished the given renderer frame. The first test avoids the lock
	// while no recording is active. The second is needed because the recorder can become inactive
	// while this thread waits for the lock.
	void
	Recorder::onFrameSlotRetired (uint32_t frameSlotIndex)
	{
		if ( !m_active.load(std::memory_order_acquire) )
		{
			return;
		}

		const std::lock_guard< std::mutex > lock{m_lock};

		if ( !m_active.load(std::memory_order_acquire) )
		{
			return;
		}

		this->retireCopies(frameSlotIndex, false);
		// Second hops submitted just above are usually still running. Those that are not ready
		// stay in their slots and are looked at again on a later call.
		this->harvestTransfers(false);
		this->closeSessionIfStopPending();
	}

	void
	Recorder::onDeviceIdle ()
	{
		if ( !m_active.load(std::memory_order_acquire) )
		{
			return;
		}

		const std::lock_guard< std::mutex > lock{m_lock};

		/* Everything submitted has completed. */
		this->retireCopies(0, true);
		// Does not wait: a second hop submitted by the line above started after the device went
		// idle and may still be running.
		this->harvestTransfers(false);
		this->closeSessionIfStopPending();
	}

	/* ---- Copies and their retirement. ---- */

	int64_t
	Recorder::recordReadbackCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkImageLayout layout)
	{
		// Records the copy of one image into a free slot and returns the index of that slot, or -1
		// when the frame is skipped. The caller sets the state to Recorded, so until then the slot
		// still counts as free.
		if ( m_session == nullptr )
		{
			return -1;
		}

		/* Back-pressure before anything is recorded: a full queue or four busy slots skip the frame. */
		if ( m_session->isQueueFull() )
		{
			m_session->countSkippedCapture();

			return -1;
		}

		size_t slotIndex = 0;

		while ( slotIndex < m_readbackSlots.size() && m_readbackSlots[slotIndex].state != ReadbackState::Free )
		{
			++slotIndex;
		}

		if ( slotIndex == m_readbackSlots.size() )
		{
			m_session->countSkippedCapture();

			return -1;
		}

		const auto & slot = m_readbackSlots[slotIndex];
		// With a transfer queue the image first goes to the intermediate buffer, and
		// submitSecondHop() later moves it to the staging buffer. Otherwise it goes straight to
		// the mapped staging buffer.
		const auto & destination = m_dmaReadback ? *slot.intermediateBuffer : *slot.stagingBuffer;

		// The copy has to wait until rendering has written the colour attachment, and the image
		// needs the transfer source layout while it is read.
		const Vulkan::Sync::ImageMemoryBarrier toTransfer{image.handle(), VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ColorLevelZero};
		commandBuffer.pipelineBarrier(toTransfer, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

		// Buffer row length and image height stay 0, which Vulkan reads as tightly packed rows.
		// This gives the width x height x 4 bytes that the encoding thread checks for.
		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageExtent = {m_width, m_height, 1};
		commandBuffer.copyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination, region);

		// Gives the image back in the layout it came with, so the renderer's own layout tracking
		// stays correct. No destination access is named: the barrier only orders the layout change
		// after the copy.
		const Vulkan::Sync::ImageMemoryBarrier back{image.handle(), VK_ACCESS_TRANSFER_READ_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, ColorLevelZero};
		commandBuffer.pipelineBarrier(back, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);

		if ( !m_dmaReadback )
		{
			// Makes the copied bytes available to host reads. Completion of the frame alone does
			// not cover this.
			const Vulkan::Sync::BufferMemoryBarrier toHost{slot.stagingBuffer->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
			commandBuffer.pipelineBarrier(toHost, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
		}
		else if ( m_transferFamilyIndex != m_graphicsFamilyIndex )
		{
			/* The intermediate buffer is exclusive to a family: the graphics family releases it to the transfer family. */
			const Vulkan::Sync::BufferMemoryBarrier release{slot.intermediateBuffer->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, 0, m_graphicsFamilyIndex, m_transferFamilyIndex};
			// Half of an ownership transfer: submitSecondHop() records the matching acquire with
			// the same two families. Without the pair the contents of the buffer would be
			// undefined on the transfer queue.
			commandBuffer.pipelineBarrier(release, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
		}

		return static_cast< int64_t >(slotIndex);
	}

	// Slot numbers say nothing about age, because the first free slot is reused. If slot 0 holds
	// period 12 and slot 1 holds period 10, the result is 1, 0. The list is a copy, so callers may
	// change slot states while they walk it.
	std::vector< size_t >
	Recorder::slotsInCaptureOrder (ReadbackState state) const
	{
		std::vector< size_t > indices;

		for ( size_t slotIndex = 0; slotIndex < m_readbackSlots.size(); ++slotIndex )
		{
			if ( m_readbackSlots[slotIndex].state == state )
			{
				indices.push_back(slotIndex);
			}
		}

		std::sort(indices.begin(), indices.end(), [this] (size_t first, size_t second) {
			return m_readbackSlots[first].cfrSlot < m_readbackSlots[second].cfrSlot;
		});

		return indices;
	}

	// Handles the Submitted copies of one renderer frame, or of all frames when the flag is set,
	// in which case the frame index is ignored. A hardware session has its own slots and takes its
	// own path.
	void
	Recorder::retireCopies (uint32_t frameSlotIndex, bool all)
	{
		if ( m_hardwareSession != nullptr )
		{
			this->retireHardwareCopies(frameSlotIndex, all);

			return;
		}

		/* Several copies retire at once after a device-wide wait: they reach the queue in the order they were taken. */
		for ( const auto slotIndex : this->slotsInCaptureOrder(ReadbackState::Submitted) )
		{
			auto & slot = m_readbackSlots[slotIndex];

			if ( !all && slot.frameSlotIndex != frameSlotIndex )
			{
				continue;
			}

			if ( m_dmaReadback )
			{
				/* A second hop that cannot be submitted loses its frame: the encoder repeats the previous picture. */
				slot.state = this->submitSecondHop(slot) ? ReadbackState::Transferring : ReadbackState::Free;
			}
			else
			{
				this->harvestReadback(slotIndex);
			}
		}
	}

	// Copies the intermediate buffer to the staging buffer on the transfer queue. It runs after
	// the graphics copy has completed, so no semaphore is needed between the queues and the
	// submission carries just the fence. Any false return means that nothing was submitted.
	bool
	Recorder::submitSecondHop (AsyncReadbackSlot & slot)
	{
		if ( m_transferQueue == nullptr )
		{
			return false;
		}

		const auto & commandBuffer = *slot.transferCommandBuffer;

		if ( !commandBuffer.reset() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		const auto bytes = slot.stagingBuffer->bytes();

		if ( m_transferFamilyIndex != m_graphicsFamilyIndex )
		{
			// Counterpart of the release recorded by recordReadbackCopy(): same buffer, same
			// source and destination families. It is left out under the same condition, when both
			// queues belong to one family.
			const Vulkan::Sync::BufferMemoryBarrier acquire{slot.intermediateBuffer->handle(), 0, VK_ACCESS_TRANSFER_READ_BIT, m_graphicsFamilyIndex, m_transferFamilyIndex};
			commandBuffer.pipelineBarrier(acquire, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		}

		commandBuffer.copy(*slot.intermediateBuffer, *slot.stagingBuffer, 0, 0, bytes);

		const Vulkan::Sync::BufferMemoryBarrier toHost{slot.stagingBuffer->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
		commandBuffer.pipelineBarrier(toHost, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);

		// The fence still carries the signal of its previous use and has to be reset before it is
		// submitted again. Otherwise harvestTransfers() could take the old signal for the end of
		// this copy.
		if ( !commandBuffer.end() || !slot.fence->reset() )
		{
			return false;
		}

		Vulkan::SynchInfo synchInfo{};
		synchInfo.fence = slot.fence->handle();

		return m_transferQueue->submit(commandBuffer.handle(), synchInfo);
	}

	// Collects finished second hops, oldest first. With wait set it blocks on each fence, so no
	// slot is left in the Transferring state. Without it, the walk stops at the first copy that is
	// not ready.
	void
	Recorder::harvestTransfers (bool wait)
	{
		if ( m_session == nullptr || !m_dmaReadback )
		{
			return;
		}

		for ( const auto slotIndex : this->slotsInCaptureOrder(ReadbackState::Transferring) )
		{
			auto & slot = m_readbackSlots[slotIndex];

			if ( wait )
			{
				if ( slot.fence->wait(NoTimeout) )
				{
					this->harvestReadback(slotIndex);
				}
				else
				{
					/* A failed wait (a lost device) loses the frame rather than blocking the close. */
					slot.state = ReadbackState::Free;
				}
			}
			else if ( slot.fence->getStatus() == Vulkan::Sync::FenceStatus::Ready )
			{
				this->harvestReadback(slotIndex);
			}
			else
			{
				/* A later copy waits for the earlier one: the frames reach the queue in order. */
				break;
			}
		}
	}

	// Moves the pixels of a completed copy from mapped memory into a vector and queues it with its
	// period number. The slot is freed even when there is no session or mapping. The caller has to
	// know that the GPU has finished writing the staging buffer.
	void
	Recorder::harvestReadback (size_t slotIndex)
	{
		auto & slot = m_readbackSlots[slotIndex];

		if ( m_session != nullptr && slot.mappedAddress != nullptr )
		{
			const auto size = static_cast< size_t >(slot.stagingBuffer->bytes());

			/* The byte vectors are recycled between the two sides: a steady recording allocates no pixel memory. */
			auto bytes = m_session->takeRecycledBytes();
			bytes.resize(size);

			// Needed before the read when the mapped memory is not host coherent: the CPU could
			// otherwise see stale cached bytes.
			static_cast< void >(slot.stagingBuffer->invalidateMappedMemory(0, size));
			std::memcpy(bytes.data(), slot.mappedAddress, size);

			m_session->pushFrame({std::move(bytes), slot.cfrSlot});
		}

		// Freed only after the memcpy, because a free slot can be chosen for the next copy, which
		// overwrites the staging buffer.
		slot.state = ReadbackState::Free;
	}

	bool
	Recorder::copiesInFlight () const noexcept
	{
		/* A snapshot handed to the encoding thread is no longer on the GPU. */
		for ( const auto & slot : m_hardwareSlots )
		{
			const auto state = slot.state.load(std::memory_order_acquire);

			if ( state == HardwareSlotState::Recorded || state == HardwareSlotState::Submitted )
			{
				return true;
			}
		}

		for ( const auto & slot : m_readbackSlots )
		{
			// Transferring counts as in flight too: the transfer queue may still be writing the
			// staging buffer of that slot.
			if ( slot.state != ReadbackState::Free )
			{
				return true;
			}
		}

		return false;
	}

	bool
	Recorder::outputWriteFailed () const noexcept
	{
		return (m_session != nullptr && m_session->writeFailed()) || (m_hardwareSession != nullptr && m_hardwareSession->writeFailed.load(std::memory_order_acquire));
	}

	/* ---- The copy slots. ---- */

	bool
	Recorder::createAsyncResources ()
	{
		// Chooses the readback path and creates the buffers of each slot. A false return leaves
		// what was already created in place. destroyAsyncResources() copes with such a partial
		// set, as it skips null fences and buffers that were never mapped.
		const auto & device = m_renderer.device();

		if ( device == nullptr )
		{
			return false;
		}

		m_graphicsFamilyIndex = device->graphicsFamilyIndex().value_or(0);
		m_transferQueue = m_transferQueueOverride;

		// A queue set from outside takes priority. The device's own transfer queue is used only
		// when its family differs from the graphics family. An outside queue may share that
		// family, which is why the ownership barriers test the indices again.
		if ( m_transferQueue == nullptr && device->transferQueues().enabled() && device->transferQueues().familyIndex() != m_graphicsFamilyIndex )
		{
			m_transferQueue = device->transferQueues().queue(Vulkan::QueuePriority::High);
		}

		m_dmaReadback = m_transferQueue != nullptr;

		if ( m_dmaReadback )
		{
			m_transferFamilyIndex = m_transferQueue->familyIndex();

			TraceInfo{TracerTag} << "Dedicated transfer queue detected (family " << m_transferFamilyIndex << "), enabling DMA readback path.";

			m_transferCommandPool = std::make_shared< Vulkan::CommandPool >(device, m_transferFamilyIndex, true, true);

			if ( !m_transferCommandPool->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create transfer readback command pool !";

				return false;
			}
		}

		// The cast widens the product to 64 bits before it can overflow. A 1920x1080 recording
		// needs 8294400 bytes per buffer, and twice that per slot on the transfer path.
		const VkDeviceSize bytes = static_cast< VkDeviceSize >(m_width) * m_height * 4;

		for ( size_t slotIndex = 0; slotIndex < m_readbackSlots.size(); ++slotIndex )
		{
			auto & slot = m_readbackSlots[slotIndex];
			slot.state = ReadbackState::Free;

			slot.stagingBuffer = std::make_unique< Vulkan::Buffer >(device, 0, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
			slot.stagingBuffer->setHostReadable(true);

			if ( !slot.stagingBuffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create async readback staging buffer #" << slotIndex << " !";

				return false;
			}

			// Mapped once for the life of the slot, so each harvest only has to invalidate and
			// copy.
			slot.mappedAddress = static_cast< const uint8_t * >(slot.stagingBuffer->mapMemory(0, bytes));

			if ( slot.mappedAddress == nullptr )
			{
				TraceError{TracerTag} << "Unable to persistently map staging buffer #" << slotIndex << " !";

				return false;
			}

			if ( !m_dmaReadback )
			{
				continue;
			}

			// Needs both usages: it receives the image copy on the graphics queue and is the
			// source of the second hop. The host never maps it.
			slot.intermediateBuffer = std::make_unique< Vulkan::Buffer >(device, 0, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);

			if ( !slot.intermediateBuffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create device-local intermediate buffer #" << slotIndex << " !";

				return false;
			}

			slot.transferCommandBuffer = std::make_unique< Vulkan::CommandBuffer >(m_transferCommandPool, true);

			if ( !slot.transferCommandBuffer->isCreated() )
			{
				TraceError{TracerTag} << "Unable to allocate transfer command buffer #" << slotIndex << " !";

				return false;
			}

			slot.fence = std::make_unique< Vulkan::Sync::Fence >(device, 0);

			if ( !slot.fence->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create transfer readback fence #" << slotIndex << " !";

				return false;
			}
		}

		return true;
	}

	// Waits for running second hops first, then destroys the slots. Copies that are only Recorded
	// or Submitted are not waited for, so the graphics work that uses these buffers has to be
	// finished before the call.
	void
	Recorder::destroyAsyncResources ()
	{
		for ( auto & slot : m_readbackSlots )
		{
			/* Only a fence whose second hop was submitted will ever signal. */
			if ( slot.state == ReadbackState::Transferring && slot.fence != nullptr )
			{
				static_cast< void >(slot.fence->wait(NoTimeout));
			}

			slot.state = ReadbackState::Free;
		}

		for ( auto & slot : m_readbackSlots )
		{
			// The command buffers go before the pool they were allocated from, which is released
			// after the loop.
			slot.transferCommandBuffer.reset();
			slot.fence.reset();
			slot.intermediateBuffer.reset();

			if ( slot.stagingBuffer != nullptr && slot.mappedAddress != nullptr )
			{
				// The unmap needs the buffer to exist still, so it comes before the reset. The
				// null test covers slots whose set-up stopped before the mapping.
				slot.stagingBuffer->unmapMemory(0, slot.stagingBuffer->bytes());
			}

			slot.mappedAddress = nullptr;
			slot.stagingBuffer.reset();
		}

		m_transferCommandPool.reset();
		m_transferQueue = nullptr;
		m_dmaReadback = false;
	}
}
