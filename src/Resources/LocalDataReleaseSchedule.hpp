#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Ovl::Resources
{
	class ResourceTrait;

	/**
	 * @brief The releasable CPU copies of one container, ordered by the moment each became releasable, so that a
	 * release pass looks only at the copies idle long enough and a pass with nothing due costs one comparison.
	 * @note Any thread. A resource enqueues itself (under its local-data lock) when its copy becomes releasable; the
	 * release pass takes the due entries and puts back those it could not release yet. An entry whose resource is
	 * gone, whose copy was released, retained or became releasable again later is dropped by the pass.
	 */
	class LocalDataReleaseSchedule final
	{
		public:

			/** @brief One releasable copy: the moment its idle clock started and its resource. */
			struct Entry
			{
				std::chrono::steady_clock::time_point idleSince;
				std::weak_ptr< ResourceTrait > resource;
			};

			/** @brief Adds a copy whose idle clock started at idleSince. */
			void enqueue (std::chrono::steady_clock::time_point idleSince, std::weak_ptr< ResourceTrait > resource);

			/** @brief Removes and returns the entries idle since latest or earlier, the longest idle first. */
			[[nodiscard]]
			std::vector< Entry > takeDue (std::chrono::steady_clock::time_point latest);

			/** @brief Gives back entries a pass took but could not release (leased, reloading, not loaded yet). */
			void putBack (std::vector< Entry > entries);

			/** @brief The number of entries, due or not. */
			[[nodiscard]]
			size_t size () const;

		private:

			/** @brief Orders the heap so that its front is the longest idle entry. */
			[[nodiscard]]
			static bool later (const Entry & left, const Entry & right) noexcept { return left.idleSince > right.idleSince; }

			mutable std::mutex m_mutex;
			std::vector< Entry > m_heap;
	};
}
