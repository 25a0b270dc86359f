/*
 * Sends work and presentations to one device queue and follows completion through a timeline
 * semaphore. A tracked submission takes the next value under the device's queue lock, signals it
 * on the timeline and publishes it once Vulkan has accepted the work. That value can then be
 * polled, waited for on the CPU, or given to another submission as a completion point.
 * createTimeline() must succeed before any tracked submission, submitAndWait() included.
 * Submissions, presentation and idle waits test for a lost device after taking the lock.
 */
#include "Queue.hpp"

#include <limits>

#include "Base/StaticVector.hpp"
#include "Device.hpp"
#include "Diagnostics.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		PFN_vkWaitSemaphores
		waitSemaphoresFunction (const Device & device) noexcept
		{
			// Timeline semaphores became core in Vulkan 1.2; on an older device only the
			// extension's entry point can be expected to be loaded. Both have the same signature,
			// so callers need not know which one they got.
			return device.apiVersion() >= VK_API_VERSION_1_2 ? vkWaitSemaphores : vkWaitSemaphoresKHR;
		}

		PFN_vkGetSemaphoreCounterValue
		counterValueFunction (const Device & device) noexcept
		{
			return device.apiVersion() >= VK_API_VERSION_1_2 ? vkGetSemaphoreCounterValue : vkGetSemaphoreCounterValueKHR;
		}
	}

	std::atomic< uint64_t > Queue::s_queueInstanceCounter{0};

	Queue::Queue (const Device & device, VkQueue handle, uint32_t familyIndex) noexcept
		: m_device{device}, m_handle{handle}, m_familyIndex{familyIndex}
	{
		++s_queueInstanceCounter;

		this->setCreated();
	}

	Queue::~Queue ()
	{
		// Needs a device handle that is still valid. The VkQueue itself is not destroyed, as it
		// belongs to the VkDevice.
		this->destroyTimeline();
		this->setDestroyed();
	}

	// The caller must hold the device's queue lock, since Vulkan wants access to a queue
	// serialised. The failure text is a prefix that the result name completes.
	bool
	Queue::submitLocked (const VkSubmitInfo & submitInfo, VkFence fence, const char * failure) const
	{
		const auto result = vkQueueSubmit(m_handle, 1, &submitInfo, fence);

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << failure << vkResultToCString(result) << " !";

			if ( result == VK_ERROR_DEVICE_LOST )
			{
				// This runs with the queue lock still held, so the dump must not take that lock
				// again: a std::mutex is not recursive.
				m_device.dumpDeviceLostDiagnostics("Queue::submit");
			}

			return false;
		}

		return true;
	}

	bool
	Queue::submit (VkCommandBuffer commandBuffer) const
	{
		VkSubmitInfo submitInfo{};
		submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
		submitInfo.commandBufferCount = 1;
		submitInfo.pCommandBuffers = &commandBuffer;

		const std::lock_guard< std::mutex > guard{m_device.queueLock()};

		// Tested once the lock is held, because the device may be lost while this thread waits for
		// its turn.
		if ( m_device.isDeviceLost() )
		{
			return false;
		}

		return this->submitLocked(submitInfo, VK_NULL_HANDLE, "Unable to submit work into the queue : ");
	}

	bool
	Queue::submit (VkCommandBuffer commandBuffer, const SynchInfo & synchInfo) const
	{
		// Vulkan reads both arrays with the single count waitSemaphoreCount, so a shorter stage
		// list would be read past its end.
		if ( synchInfo.waitSemaphores.size() != synchInfo.waitStages.size() )
		{
			TraceError{TracerTag} << "Wait semaphore count must equal wait stage count!";

			return false;
		}

		const bool tracked = synchInfo.trackedValue != nullptr;
		// Declared at function scope because submitInfo and timelineInfo point into these arrays
		// until vkQueueSubmit() returns. The extra place is for the timeline.
		Base::StaticVector< VkSemaphore, MaxTrackedSignals + 1 > signals;
		Base::StaticVector< uint64_t, MaxTrackedSignals + 1 > signalValues;

		// From here on, a refused or failed submission leaves the tracked value at 0, which
		// isReached() and waitUntilReached() take as nothing to wait for.
		if ( tracked )
		{
			*synchInfo.trackedValue = 0;

			if ( m_timeline == VK_NULL_HANDLE )
			{
				TraceError{TracerTag} << "The queue '' has no timeline semaphore: a tracked submission is refused !";

				return false;
			}

			if ( synchInfo.signalSemaphores.size() > MaxTrackedSignals )
			{
				TraceError{TracerTag} << "A tracked submission signals at most " << MaxTrackedSignals << " semaphores of its own !";

				return false;
			}

			for ( const auto semaphore : synchInfo.signalSemaphores )
			{
				signals.push_back(semaphore);
				// Vulkan ignores the value of a binary semaphore but needs one value per
				// semaphore; the 0 keeps both arrays aligned.
				signalValues.push_back(0);
			}
		}

		VkTimelineSemaphoreSubmitInfo timelineInfo{};
		timelineInfo.sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO;

		VkSubmitInfo submitInfo{};
		submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
		submitInfo.waitSemaphoreCount = static_cast< uint32_t >(synchInfo.waitSemaphores.size());
		submitInfo.pWaitSemaphores = synchInfo.waitSemaphores.data();
		submitInfo.pWaitDstStageMask = synchInfo.waitStages.data();
		// A null command buffer makes a submission that only waits and signals; the pointer below
		// is then ignored.
		submitInfo.commandBufferCount = commandBuffer != VK_NULL_HANDLE ? 1 : 0;
		submitInfo.pCommandBuffers = &commandBuffer;
		submitInfo.signalSemaphoreCount = static_cast< uint32_t >(synchInfo.signalSemaphores.size());
		submitInfo.pSignalSemaphores = synchInfo.signalSemaphores.data();

		Base::StaticVector< VkSemaphore, MaxWaits > waits;
		Base::StaticVector< VkPipelineStageFlags, MaxWaits > waitStages;
		Base::StaticVector< uint64_t, MaxWaits > waitValues;

		if ( !synchInfo.completionPoints.empty() )
		{
			// Checked before points are skipped or merged, so 40 semaphores and 9 points are
			// refused (49 > 48) even if two points share a queue. In return, no push_back() below
			// can exceed the capacity.
			if ( synchInfo.waitSemaphores.size() + synchInfo.completionPoints.size() > MaxWaits )
			{
				TraceError{TracerTag} << "A submission waits at most " << MaxWaits << " semaphores, completion points included !";

				return false;
			}

			for ( size_t index = 0; index < synchInfo.waitSemaphores.size(); ++index )
			{
				waits.push_back(synchInfo.waitSemaphores[index]);
				waitStages.push_back(synchInfo.waitStages[index]);
				waitValues.push_back(0);
			}

			for ( const auto & point : synchInfo.completionPoints )
			{
				// Value 0 stands for no submission, so there is nothing to wait for and the queue
				// pointer may even be null.
				if ( point.value == 0 )
				{
					continue;
				}

				if ( point.queue == nullptr || point.queue->timeline() == VK_NULL_HANDLE )
				{
					TraceError{TracerTag} << "A completion point names no queue timeline: the submission is refused !";

					return false;
				}

				bool merged = false;

				for ( size_t index = 0; index < waits.size(); ++index )
				{
					if ( waits[index] == point.queue->timeline() )
					{
						// A timeline only moves forward, so the highest value covers the lower
						// ones: points 5 and 8 on the same queue become one wait for 8.
						waitValues[index] = std::max(waitValues[index], point.value);
						merged = true;

						break;
					}
				}

				if ( !merged )
				{
					waits.push_back(point.queue->timeline());
					// No stage is read from a completion point, so the wait holds back all
					// commands of the submission.
					waitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
					waitValues.push_back(point.value);
				}
			}

			submitInfo.waitSemaphoreCount = static_cast< uint32_t >(waits.size());
			submitInfo.pWaitSemaphores = waits.data();
			submitInfo.pWaitDstStageMask = waitStages.data();
			timelineInfo.waitSemaphoreValueCount = static_cast< uint32_t >(waitValues.size());
			timelineInfo.pWaitSemaphoreValues = waitValues.data();
			submitInfo.pNext = &timelineInfo;
		}

		const std::lock_guard< std::mutex > guard{m_device.queueLock()};

		if ( m_device.isDeviceLost() )
		{
			return false;
		}

		uint64_t nextValue = 0;

		if ( tracked )
		{
			// The value is picked and submitted under the same lock, so signals reach the queue in
			// rising order, as a timeline requires. The lock also orders the writers, which makes
			// a relaxed load enough. After 7, this submission signals 8.
			nextValue = m_lastSubmittedValue.load(std::memory_order_relaxed) + 1;
			signals.push_back(m_timeline);
			signalValues.push_back(nextValue);

			timelineInfo.signalSemaphoreValueCount = static_cast< uint32_t >(signalValues.size());
			timelineInfo.pSignalSemaphoreValues = signalValues.data();
			submitInfo.signalSemaphoreCount = static_cast< uint32_t >(signals.size());
			submitInfo.pSignalSemaphores = signals.data();
			// The same structure may already carry the wait values of the completion points;
			// setting the pointer again keeps them and adds the signal values.
			submitInfo.pNext = &timelineInfo;
		}

		if ( !this->submitLocked(submitInfo, synchInfo.fence, "Unable to submit work into the queue : ") )
		{
			return false;
		}

		if ( tracked )
		{
			// Stored only after success: a failed submission never signals its value, and
			// publishing it would leave others waiting for it. The next attempt takes the same
			// number. The release order pairs with the acquire in lastSubmittedValue().
			m_lastSubmittedValue.store(nextValue, std::memory_order_release);
			*synchInfo.trackedValue = nextValue;
		}

		return true;
	}

	bool
	Queue::submit (const SynchInfo & synchInfo) const
	{
		if ( synchInfo.waitSemaphores.size() != synchInfo.waitStages.size() )
		{
			TraceError{TracerTag} << "Wait semaphore count must equal wait stage count!";

			return false;
		}

		// This path chains no timeline values, so it could neither wait for a point nor signal a
		// tracked value. It refuses them rather than dropping them silently.
		if ( !synchInfo.completionPoints.empty() || synchInfo.trackedValue != nullptr )
		{
			TraceError{TracerTag} << "A synchronization-only submission takes no completion point and tracks nothing !";

			return false;
		}

		VkSubmitInfo submitInfo{};
		submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
		submitInfo.waitSemaphoreCount = static_cast< uint32_t >(synchInfo.waitSemaphores.size());
		submitInfo.pWaitSemaphores = synchInfo.waitSemaphores.data();
		submitInfo.pWaitDstStageMask = synchInfo.waitStages.data();
		submitInfo.signalSemaphoreCount = static_cast< uint32_t >(synchInfo.signalSemaphores.size());
		submitInfo.pSignalSemaphores = synchInfo.signalSemaphores.data();

		const std::lock_guard< std::mutex > guard{m_device.queueLock()};

		if ( m_device.isDeviceLost() )
		{
			return false;
		}

		return this->submitLocked(submitInfo, synchInfo.fence, "Unable to submit synchronization into the queue : ");
	}

	bool
	Queue::present (const VkPresentInfoKHR & presentInfo, std::atomic< SwapChainStatus > & swapChainStatus) const
	{
		// Presentation uses the queue too, so it shares the lock with submissions.
		const std::lock_guard< std::mutex > guard{m_device.queueLock()};

		if ( m_device.isDeviceLost() )
		{
			swapChainStatus.exchange(SwapChainStatus::Failed);

			return false;
		}

		const auto result = vkQueuePresentKHR(m_handle, &presentInfo);

		switch ( result )
		{
			case VK_SUCCESS :
				return true;

			// The image was still presented, hence true; only the status tells the caller that the
			// swap chain no longer fits the surface exactly.
			case VK_SUBOPTIMAL_KHR :
				swapChainStatus.exchange(SwapChainStatus::Degraded);

				return true;

			// Nothing was presented, but no Error is traced, as this is an ordinary event, for
			// example after a window resize.
			case VK_ERROR_OUT_OF_DATE_KHR :
				swapChainStatus.exchange(SwapChainStatus::Degraded);

				return false;

			default :
				TraceError{TracerTag} << "Unable to present an image : " << vkResultToCString(result) << " !";

				if ( const auto * hint = vkResultDiagnosticHint(result); hint != nullptr )
				{
					TraceWarning{TracerTag} << hint;
				}

				if ( result == VK_ERROR_DEVICE_LOST )
				{
					m_device.dumpDeviceLostDiagnostics("Queue::present");
				}

				swapChainStatus.exchange(SwapChainStatus::Failed);

				return false;
		}
	}

	bool
	Queue::submitAndWait (VkCommandBuffer commandBuffer) const
	{
		uint64_t value = 0;
		SynchInfo synchInfo;
		synchInfo.trackedValue = &value;

		// The lock is released when submit() returns, before the wait starts. On success the value
		// is at least 1, so the wait cannot return early through the shortcut for 0.
		if ( !this->submit(commandBuffer, synchInfo) )
		{
			return false;
		}

		return this->waitUntilReached(value, std::numeric_limits< uint64_t >::max());
	}

	bool
	Queue::waitIdle () const
	{
		// Held for the whole wait, as vkQueueWaitIdle() needs the queue to itself; submissions to
		// every queue of the device stall meanwhile.
		const std::lock_guard< std::mutex > guard{m_device.queueLock()};

		if ( m_device.isDeviceLost() )
		{
			return false;
		}

		const auto result = vkQueueWaitIdle(m_handle);

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to wait the queue to complete : " << vkResultToCString(result) << " !";

			if ( result == VK_ERROR_DEVICE_LOST )
			{
				m_device.dumpDeviceLostDiagnostics("Queue::waitIdle");
			}

			return false;
		}

		return true;
	}

	// Writes m_timeline without a lock, so call it before other threads use the queue.
	bool
	Queue::createTimeline ()
	{
		if ( m_timeline != VK_NULL_HANDLE )
		{
			return true;
		}

		// Checked up front because isReached() and waitUntilReached() call these pointers without
		// testing them.
		if ( waitSemaphoresFunction(m_device) == nullptr || counterValueFunction(m_device) == nullptr )
		{
			TraceError{TracerTag} << "The timeline semaphore entry points are not loaded for the queue '' !";

			return false;
		}

		VkSemaphoreTypeCreateInfo typeInfo{};
		typeInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
		typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
		// Matches the initial m_lastSubmittedValue, so the first tracked signal, 1, is already a
		// step forward.
		typeInfo.initialValue = 0;

		VkSemaphoreCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
		createInfo.pNext = &typeInfo;

		const auto result = vkCreateSemaphore(m_device.handle(), &createInfo, nullptr, &m_timeline);

		if ( result != VK_SUCCESS )
		{
			m_timeline = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create the timeline semaphore of the queue '' : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	// No pending submission may still use the semaphore. Clearing the handle makes a second call
	// do nothing and lets createTimeline() build a new one.
	void
	Queue::destroyTimeline () noexcept
	{
		if ( m_timeline != VK_NULL_HANDLE )
		{
			vkDestroySemaphore(m_device.handle(), m_timeline, nullptr);
			m_timeline = VK_NULL_HANDLE;
		}
	}

	bool
	Queue::isReached (uint64_t value) const noexcept
	{
		// A lost device may never signal again, so a caller polling for completion would otherwise
		// never finish.
		if ( value == 0 || m_device.isDeviceLost() )
		{
			return true;
		}

		if ( m_timeline == VK_NULL_HANDLE )
		{
			return false;
		}

		uint64_t counter = 0;
		const auto result = counterValueFunction(m_device)(m_device.handle(), m_timeline, &counter);

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to read the timeline of the queue '' : " << vkResultToCString(result) << " !";

			// A failed read counts as not reached, so work is not taken for finished without
			// proof.
			return false;
		}

		// With the counter at 5, the values 4 and 5 are reached and 6 is not.
		return counter >= value;
	}

	bool
	Queue::waitUntilReached (uint64_t value, uint64_t timeoutNanoseconds) const noexcept
	{
		if ( value == 0 )
		{
			return true;
		}

		// Unlike isReached(), a lost device gives false here: the caller learns that the work was
		// not seen to complete. Value 0 has already returned true, even on a lost device.
		if ( m_device.isDeviceLost() || m_timeline == VK_NULL_HANDLE )
		{
			return false;
		}

		VkSemaphoreWaitInfo waitInfo{};
		waitInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
		waitInfo.semaphoreCount = 1;
		waitInfo.pSemaphores = &m_timeline;
		waitInfo.pValues = &value;

		const auto result = waitSemaphoresFunction(m_device)(m_device.handle(), &waitInfo, timeoutNanoseconds);

		// VK_TIMEOUT is not VK_SUCCESS, so an expired timeout also traces an Error and returns
		// false; use isReached() for a quiet check.
		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Waiting the timeline value " << value << " of the queue '' failed : " << vkResultToCString(result) << " !";

			if ( result == VK_ERROR_DEVICE_LOST )
			{
				m_device.dumpDeviceLostDiagnostics("Queue::waitUntilReached");
			}

			return false;
		}

		return true;
	}
}
