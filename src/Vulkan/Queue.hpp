#pragma once

#include <atomic>
#include <cstdint>

#include <volk.h>

#include "AbstractObject.hpp"
#include "SwapChainStatus.hpp"
#include "SynchInfo.hpp"

namespace Ovl::Vulkan
{
	class Device;

	/**
	 * @brief One device queue with its timeline semaphore: tracked submissions signal the values 1, 2, 3, ... so that
	 * their completion can be asked, waited for or waited on by other submissions.
	 * @note Owned by its device. Submissions, presentation and idle waits of every queue of a device are serialised by
	 * the device's queue lock; isReached() and waitUntilReached() take no lock.
	 */
	class Queue final : public AbstractObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanQueue"};

			/** @brief Caller semaphores a tracked submission may signal (the timeline takes the last place). */
			static constexpr size_t MaxTrackedSignals{7};

			/** @brief Semaphores a submission may wait for, completion points included. */
			static constexpr size_t MaxWaits{48};

			/** @brief Every queue ever constructed. */
			static std::atomic< uint64_t > s_queueInstanceCounter;

			/**
			 * @param device The owning device (outlives the queue).
			 * @param handle The device queue.
			 * @param familyIndex Its family.
			 */
			Queue (const Device & device, VkQueue handle, uint32_t familyIndex) noexcept;

			Queue (const Queue & copy) = delete;
			Queue (Queue && other) = delete;
			Queue & operator= (const Queue & copy) = delete;
			Queue & operator= (Queue && other) = delete;

			/** @brief Destroys the timeline semaphore. */
			~Queue () override;

			/** @brief One command buffer, no synchronisation, not tracked. @return false, with an Error, on failure. */
			bool submit (VkCommandBuffer commandBuffer) const;

			/** @brief One command buffer with full synchronisation and optional tracking. @return false, with an Error, on failure or refusal. */
			bool submit (VkCommandBuffer commandBuffer, const SynchInfo & synchInfo) const;

			/** @brief Semaphores and fence only: no completion point, no tracking. */
			bool submit (const SynchInfo & synchInfo) const;

			/**
			 * @brief One command buffer, tracked, waited for by its timeline value: no lock is held while it runs, so other
			 * threads submit meanwhile (a queue idle would hold them). @return false, with an Error, on failure or a lost device.
			 */
			bool submitAndWait (VkCommandBuffer commandBuffer) const;

			/**
			 * @brief Presents; the status becomes Degraded when the swap chain is to be recreated (suboptimal, out of date),
			 * Failed on any other error or a lost device. @return true for a success or a suboptimal presentation.
			 */
			bool present (const VkPresentInfoKHR & presentInfo, std::atomic< SwapChainStatus > & swapChainStatus) const;

			/** @brief Waits until the queue is idle; false when the device is lost or the wait fails. */
			bool waitIdle () const;

			/** @brief Creates the timeline semaphore (true at once when it exists). */
			bool createTimeline ();

			/** @brief Destroys the timeline semaphore when present. */
			void destroyTimeline () noexcept;

			/** @brief Whether the timeline reached the value; true for 0 and after a device loss, false without timeline. */
			[[nodiscard]]
			bool isReached (uint64_t value) const noexcept;

			/** @brief Waits for the value; true for 0, false when the device is lost, without timeline, on time-out or failure. */
			bool waitUntilReached (uint64_t value, uint64_t timeoutNanoseconds) const noexcept;

			[[nodiscard]]
			VkQueue handle () const noexcept { return m_handle; }

			[[nodiscard]]
			VkSemaphore timeline () const noexcept { return m_timeline; }

			[[nodiscard]]
			uint32_t familyIndex () const noexcept { return m_familyIndex; }

			[[nodiscard]]
			const Device & device () const noexcept { return m_device; }

			/** @brief The value of the last tracked submission (0 before any). */
			[[nodiscard]]
			uint64_t lastSubmittedValue () const noexcept { return m_lastSubmittedValue.load(std::memory_order_acquire); }

		private:

			bool submitLocked (const VkSubmitInfo & submitInfo, VkFence fence, const char * failure) const;

			const Device & m_device;
			VkQueue m_handle;
			uint32_t m_familyIndex;
			VkSemaphore m_timeline{VK_NULL_HANDLE};
			mutable std::atomic< uint64_t > m_lastSubmittedValue{0};
	};
}
