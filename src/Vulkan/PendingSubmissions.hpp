#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "SubmissionPoint.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief The submissions that still use one resource (a buffer, an image): at most 4 points, one per queue.
	 * @note Every operation may be called from any thread; record() may block up to three wait steps (30 s) under the
	 * record's lock.
	 */
	class PendingSubmissions final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanPendingSubmissions"};

			/** @brief The wait for a point that must make room, in nanoseconds. */
			static constexpr uint64_t ReplacementTimeout{10'000'000'000ULL};

			/** @brief The waits of that length after which a GPU that never reaches the point is taken for lost. */
			static constexpr uint32_t ReplacementAttempts{3};

			PendingSubmissions () noexcept = default;
			PendingSubmissions (const PendingSubmissions & copy) = delete;
			PendingSubmissions & operator= (const PendingSubmissions & copy) = delete;
			PendingSubmissions (PendingSubmissions && other) noexcept { *this = std::move(other); }

			/** @brief Takes the other record's points, leaving it empty; the two locks are never held together. */
			PendingSubmissions & operator= (PendingSubmissions && other) noexcept;

			~PendingSubmissions () = default;

			/**
			 * @brief Remembers a tracked submission (value 0 is ignored). A point of the same queue keeps the larger value;
			 * a full record drops its reached points first, then waits for its oldest one and drops it once reached. After
			 * ReplacementAttempts failed waits the GPU is taken for hung: the device is declared lost (the device-lost
			 * report, which ends the application), and only then is the point dropped.
			 */
			void record (const Queue & queue, uint64_t value);

			/** @brief The length of one wait of record() for the oldest point, in nanoseconds (ReplacementTimeout at start). */
			[[nodiscard]]
			static uint64_t replacementWaitStep () noexcept { return s_replacementWaitStep.load(std::memory_order_relaxed); }

			/** @brief Changes the length of one wait of record() for every record (tests shorten it). Any thread. */
			static void setReplacementWaitStep (uint64_t nanoseconds) noexcept { s_replacementWaitStep.store(nanoseconds, std::memory_order_relaxed); }

			/** @brief The points not yet reached; the record is emptied. */
			[[nodiscard]]
			SubmissionPoints takeUnreached ();

			/** @brief A copy of the kept points. */
			[[nodiscard]]
			SubmissionPoints points () const;

			/** @brief True when every point is reached (an empty list is). */
			[[nodiscard]]
			static bool areReached (const SubmissionPoints & points) noexcept;

			/** @brief Waits for every point in turn, each with the whole timeout; true when every wait succeeded (an empty list at once). */
			static bool waitUntilReached (const SubmissionPoints & points, uint64_t timeoutNanoseconds) noexcept;

		private:

			static inline std::atomic< uint64_t > s_replacementWaitStep{ReplacementTimeout};

			mutable std::mutex m_lock;
			SubmissionPoints m_points;
	};
}
