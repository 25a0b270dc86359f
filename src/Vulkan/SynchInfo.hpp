#pragma once

#include <cstdint>
#include <span>

#include <volk.h>

#include "SubmissionPoint.hpp"

namespace Ovl::Vulkan
{
	/** @brief The synchronisation of one submission; every member is a view the caller keeps alive during the call. */
	struct SynchInfo
	{
		/** @brief Binary semaphores to wait for, with one stage mask each (equal counts). */
		std::span< const VkSemaphore > waitSemaphores;
		std::span< const VkPipelineStageFlags > waitStages;
		/** @brief Binary semaphores to signal. */
		std::span< const VkSemaphore > signalSemaphores;
		/** @brief Tracked submissions of any queue that must have completed before this one runs. */
		std::span< const SubmissionPoint > completionPoints;
		/** @brief Signalled when the submission completes; may be null. */
		VkFence fence{VK_NULL_HANDLE};
		/** @brief When set, the submission is tracked and its timeline value is written there. */
		uint64_t * trackedValue{nullptr};
	};
}
