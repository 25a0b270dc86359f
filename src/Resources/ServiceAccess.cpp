/*
 * Forwards download and task requests to the network manager and thread pool reached through
 * PrimaryServices, handing callers plain integers, paths and callables. The ticket from
 * startDownload() is what the status and file path queries take. A guard abandons the load of a
 * resource whose task never started.
 */
#include "ServiceAccess.hpp"

#include "Base/TaskGroup.hpp"
#include "Base/ThreadPool.hpp"
#include "LoadingRequest.hpp"
#include "Net/Manager.hpp"
#include "PrimaryServices.hpp"
#include "ResourceTrait.hpp"

namespace Ovl::Resources::ServiceAccess
{
	// Members initialize in declaration order, so m_resource must be declared before m_owner:
	// get() answers null once the pointer has been moved.
	DiscardedTaskGuard::DiscardedTaskGuard (std::shared_ptr< ResourceTrait > resource, std::shared_ptr< std::atomic< uint64_t > > cancelledLoads) noexcept
		: m_resource{resource.get()}, m_owner{std::move(resource)}, m_cancelledLoads{std::move(cancelledLoads)}
	{

	}

	DiscardedTaskGuard::~DiscardedTaskGuard ()
	{
		// The order matters: abandonLoading() changes the resource, and its false for one loading,
		// loaded or failed keeps that one uncounted.
		if ( !m_started && m_resource != nullptr && m_resource->abandonLoading() && m_cancelledLoads != nullptr )
		{
			m_cancelledLoads->fetch_add(1, std::memory_order_relaxed);
		}
	}

	Base::ObservableTrait *
	netManagerObservable (PrimaryServices & primaryServices) noexcept
	{
		return &primaryServices.netManager();
	}

	bool
	isNetManagerObservable (const Base::ObservableTrait * observable) noexcept
	{
		return observable != nullptr && observable->is(Net::Manager::ClassUID);
	}

	int
	fileDownloadedNotificationCode () noexcept
	{
		return Net::Manager::FileDownloaded;
	}

	uint8_t
	downloadStatus (const PrimaryServices & primaryServices, int ticket)
	{
		return static_cast< uint8_t >(primaryServices.netManager().downloadStatus(ticket));
	}

	std::filesystem::path
	downloadedFilepath (const PrimaryServices & primaryServices, int ticket)
	{
		return primaryServices.netManager().downloadedFilepath(ticket);
	}

	int
	startDownload (PrimaryServices & primaryServices, LoadingRequest & request)
	{
		if ( !request.isDownloadable() )
		{
			return -1;
		}

		const int ticket = primaryServices.netManager().download(request.url());

		// Ticket 0 becomes -1 for the caller and marks the request failed; a non-downloadable
		// request also gives -1 but stays unchanged.
		if ( ticket == 0 )
		{
			request.setDownloadFailed();

			return -1;
		}

		request.setDownloadTicket(ticket);

		return ticket;
	}

	bool
	submitTask (const PrimaryServices & primaryServices, Base::TaskGroup & group, std::function< void (const std::stop_token &) > task)
	{
		const auto pool = primaryServices.threadPool();

		// Without a pool the task is destroyed unrun, along with its captures.
		if ( pool == nullptr )
		{
			return false;
		}

		return pool->submit(group, [task = std::move(task)] (const std::stop_token & stopToken) {
			task(stopToken);
		});
	}
}
