#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

namespace Ovl
{
	class PrimaryServices;

	namespace Base
	{
		class ObservableTrait;
		class TaskGroup;
	}
}

namespace Ovl::Resources
{
	class LoadingRequest;
	class ResourceTrait;

	/** @brief The narrow bridge from the resource system to the download manager and the thread pool. Any thread. */
	namespace ServiceAccess
	{
		/**
		 * @brief Shared by a container's loading task: when the task is destroyed without having started (refused or
		 * dropped by a stop), its resource is abandoned (Failed, quietly) and counted as a cancelled load.
		 */
		class DiscardedTaskGuard final
		{
			public:

				DiscardedTaskGuard (std::shared_ptr< ResourceTrait > resource, std::shared_ptr< std::atomic< uint64_t > > cancelledLoads) noexcept;

				DiscardedTaskGuard (const DiscardedTaskGuard & copy) = delete;
				DiscardedTaskGuard (DiscardedTaskGuard && other) = delete;
				DiscardedTaskGuard & operator= (const DiscardedTaskGuard & copy) = delete;
				DiscardedTaskGuard & operator= (DiscardedTaskGuard && other) = delete;

				~DiscardedTaskGuard ();

				/** @brief The task body began: the guard no longer abandons the resource. */
				void markStarted () noexcept { m_started = true; }

			private:

				ResourceTrait * m_resource;
				std::shared_ptr< ResourceTrait > m_owner;
				std::shared_ptr< std::atomic< uint64_t > > m_cancelledLoads;
				bool m_started{false};
		};

		/** @brief The download manager as an observable. */
		[[nodiscard]]
		Base::ObservableTrait * netManagerObservable (PrimaryServices & primaryServices) noexcept;

		/** @brief Whether the sender is the download manager. */
		[[nodiscard]]
		bool isNetManagerObservable (const Base::ObservableTrait * observable) noexcept;

		/** @brief The download manager's code of a finished download (successful or not); the payload is the ticket. */
		[[nodiscard]]
		int fileDownloadedNotificationCode () noexcept;

		/** @brief Below 2 while queued or running, 2 failed (also for an unknown ticket), 3 finished. */
		[[nodiscard]]
		uint8_t downloadStatus (const PrimaryServices & primaryServices, int ticket);

		/** @brief The file of a finished ticket; empty otherwise. */
		[[nodiscard]]
		std::filesystem::path downloadedFilepath (const PrimaryServices & primaryServices, int ticket);

		/** @brief Starts the download of a downloadable request and stores its ticket; -1 when refused (the request fails). */
		int startDownload (PrimaryServices & primaryServices, LoadingRequest & request);

		/** @brief Submits a task to the thread pool in the group; false when there is no pool or it refuses. */
		bool submitTask (const PrimaryServices & primaryServices, Base::TaskGroup & group, std::function< void (const std::stop_token &) > task);
	}
}
