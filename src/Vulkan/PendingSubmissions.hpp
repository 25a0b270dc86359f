#pragma once

#include <cstdint>
#include <mutex>

#include "SubmissionPoint.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief The submissions that still use one resource (a buffer, an image): at most 4 points, one per queue.
	 * @note Every operation may be called from any thread; record() may block up to 10 s under the record's lock.
	 */
	class PendingSubmissions final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanPendingSubmissions"};

			/** @brief The wait for a point that must make room, in nanoseconds. */
			static constexpr uint64_t ReplacementTimeout{10'000'000'000ULL};

			PendingSubmissions () noexcept = default;
			PendingSubmissions (const PendingSubmissions & copy) = delete;
			PendingSubmissions & operator= (const PendingSubmissions & copy) = delete;
			PendingSubmissions (PendingSubmissions && other) noexcept { *this = std::move(other); }

			/** @brief Takes the other record's points, leaving it empty; the two locks are never held together. */
			PendingSubmissions & operator= (PendingSubmissions && other) noexcept;

			~PendingSubmissions () = default;

			/**
			 * @brief Remembers a tracked submission (value 0 is ignored). A point of the same queue keeps the larger value;
			 * a full record drops its reached points first, then waits for its oldest one (10 s at a time, until it is
			 * reached or the device is lost) and drops it.
			 */
			void record (const Queue & queue, uint64_t value);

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

			mutable std::mutex m_lock;
			SubmissionPoints m_points;
	};
}
