#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace Ovl::Scenes
{
	/**
	 * @brief The scene manager. Today it holds only the locking protocol that the engine's threads share around the
	 * active scene: the logic mutex held for a whole logic cycle, the scene mutex (shared by the logics and rendering
	 * threads, exclusive for a main-thread writer) and the count of announced exclusive accesses.
	 * @note The scene registry, the active scene and the service itself are not built yet: the engine core traces
	 * "SceneManagerService" as missing at start-up and never reports it as running.
	 */
	class Manager final
	{
		public:

			/** @brief The class identifier, also the service name and trace tag. */
			static constexpr auto ClassId{"SceneManagerService"};

			Manager () noexcept = default;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			~Manager () = default;

			/** @brief Held by the logics thread for a whole cycle and by a main-thread writer for its access. */
			[[nodiscard]]
			std::mutex & logicMutex () const noexcept { return m_logicMutex; }

			/** @brief Shared by the logics and rendering threads, exclusive for a main-thread writer. */
			[[nodiscard]]
			std::shared_mutex & sceneMutex () const noexcept { return m_sceneMutex; }

			/** @brief Counts one exclusive access up: the engine threads stand back before their next shared lock. Any thread. */
			void announceExclusiveAccess () const noexcept;

			/** @brief Counts one exclusive access down; at zero the waiting threads go on. Any thread. */
			void withdrawExclusiveAccess () const noexcept;

			/** @brief Blocks while an exclusive access is announced. Any thread. */
			void waitForAnnouncedExclusiveAccesses () const;

			/** @brief The number of announced exclusive accesses. Any thread. */
			[[nodiscard]]
			int32_t announcedExclusiveAccesses () const noexcept { return m_exclusiveAccesses.load(std::memory_order_acquire); }

			/** @brief Records the calling thread as the one running a logic cycle (under the logic mutex). Logics thread. */
			void enterLogicCycle () noexcept { m_logicCycleThread.store(std::this_thread::get_id(), std::memory_order_release); }

			/** @brief Clears the logic-cycle thread (before the logic mutex is released). Logics thread. */
			void leaveLogicCycle () noexcept { m_logicCycleThread.store(std::thread::id{}, std::memory_order_release); }

			/** @brief Whether the calling thread is running a logic cycle. Any thread. */
			[[nodiscard]]
			bool isInsideLogicCycle () const noexcept { return m_logicCycleThread.load(std::memory_order_acquire) == std::this_thread::get_id(); }

			/**
			 * @brief Aborts the program (contract violation) when the calling thread runs a logic cycle: an exclusive access asked
			 * there would wait for the cycle that asks it. Call it first in every exclusive access. Any thread.
			 */
			void refuseExclusiveAccessInsideLogicCycle () const noexcept;

		private:

			mutable std::mutex m_logicMutex;
			mutable std::shared_mutex m_sceneMutex;
			mutable std::atomic_int32_t m_exclusiveAccesses{0};
			mutable std::mutex m_exclusiveAccessLock;
			mutable std::condition_variable m_exclusiveAccessCondition;
			std::atomic< std::thread::id > m_logicCycleThread{};
	};

	/**
	 * @brief One exclusive access of a main-thread writer, for its scope: refuses the logics thread, locks the logic
	 * mutex, announces the access, takes the scene mutex exclusively; the reverse at the end.
	 */
	class ExclusiveAccess final
	{
		public:

			explicit ExclusiveAccess (const Manager & manager);

			ExclusiveAccess (const ExclusiveAccess & copy) = delete;
			ExclusiveAccess (ExclusiveAccess && other) = delete;
			ExclusiveAccess & operator= (const ExclusiveAccess & copy) = delete;
			ExclusiveAccess & operator= (ExclusiveAccess && other) = delete;

			~ExclusiveAccess ();

		private:

			const Manager & m_manager;
			std::unique_lock< std::mutex > m_logicLock;
			std::unique_lock< std::shared_mutex > m_sceneLock;
	};
}
