#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "Base/StaticVector.hpp"

namespace Ovl::Vulkan
{
	class Queue;

	/** @brief The priority a queue is registered with. */
	enum class QueuePriority : uint8_t
	{
		High = 0,
		Medium = 1,
		Low = 2
	};

	/**
	 * @brief The queues of one role (graphics, compute, transfer, video encode) of a device, by priority, handed out in turn.
	 * @note queue() is lock-free; the buckets are filled before the device is used and never change afterwards.
	 */
	class DeviceQueueConfiguration final
	{
		public:

			/** @brief Queues per priority. */
			static constexpr size_t MaxQueuesPerBucket{16};

			using QueueList = Base::StaticVector< Queue *, MaxQueuesPerBucket >;

			/** @brief Appends a queue to a bucket; a priority outside the three is ignored; a seventeenth queue throws std::length_error. */
			void registerQueue (Queue * queue, QueuePriority priority);

			/** @brief The next queue, round-robin, of the first non-empty bucket in the priority's order; null when all are empty. Any thread. */
			[[nodiscard]]
			Queue * queue (QueuePriority priority) const noexcept;

			/** @brief A bucket's queues (the High bucket for a value outside the three). */
			[[nodiscard]]
			const QueueList & queues (QueuePriority priority) const noexcept;

			/** @brief Whether some bucket holds a queue. */
			[[nodiscard]]
			bool enabled () const noexcept;

			/** @brief Family 0 and every bucket emptied. */
			void clear () noexcept;

			[[nodiscard]]
			uint32_t familyIndex () const noexcept { return m_familyIndex; }

			void setFamilyIndex (uint32_t familyIndex) noexcept { m_familyIndex = familyIndex; }

		private:

			struct Bucket
			{
				mutable std::atomic< uint32_t > counter{0};
				QueueList queues;
			};

			uint32_t m_familyIndex{0};
			std::array< Bucket, 3 > m_buckets;
	};
}
