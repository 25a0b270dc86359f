/*
 * Drops the CPU copy of a resource's data when it is idle and brings it back on demand. Readers
 * hold leases counted in m_leaseCount, and a release needs that count at zero. leaseLocalData()
 * takes only what is resident, acquireLocalData() may reload on the calling thread, and
 * requestLocalData() hands the reload to a background job; both reloads end in
 * completeLocalDataReload(). All of this state is guarded by m_localDataMutex, while
 * m_reloadInProgress keeps a second reload from starting. Nothing is released before
 * markLocalDataReleasable() or a successful reload has set m_releasable.
 */
#include "ResourceTrait.hpp"

#include "AbstractServiceProvider.hpp"
#include "Tracer.hpp"

/* The CPU copy of a resource: leases, release when idle and reload on demand. */

namespace Ovl::Resources
{
	namespace
	{
		// One flag per thread: forbidding the blocking reload on one thread leaves the others free
		// to reload.
		thread_local bool t_blockingReloadForbidden{false};

		constexpr auto NotOwnedMessage{"' is not owned by a shared pointer: no lease on its local data !"};
	}

	/**
	 * @brief A background reload of a released copy. Keeps the resource alive; a job destroyed unrun
	 * clears the reload flag so that waiting and later readers are not held up.
	 */
	class ResourceTrait::LocalDataReloadJob final
	{
		public:

			// m_resource is declared before m_owner, so the raw pointer is read before the shared
			// pointer is moved away.
			explicit LocalDataReloadJob (std::shared_ptr< ResourceTrait > owner) noexcept : m_resource{owner.get()}, m_owner{std::move(owner)} { }

			LocalDataReloadJob (const LocalDataReloadJob & copy) = delete;
			LocalDataReloadJob & operator= (const LocalDataReloadJob & copy) = delete;
			LocalDataReloadJob & operator= (LocalDataReloadJob && other) = delete;

			// Nulling the source's raw pointer makes its destructor do nothing; otherwise it would
			// clear the flag of a reload that is still to run.
			LocalDataReloadJob (LocalDataReloadJob && other) noexcept
				: m_resource{std::exchange(other.m_resource, nullptr)}, m_owner{std::move(other.m_owner)}, m_done{other.m_done}
			{

			}

			~LocalDataReloadJob ()
			{
				if ( m_resource != nullptr && !m_done )
				{
					{
						const std::lock_guard< std::mutex > lock{m_resource->m_localDataMutex};

						m_resource->m_reloadInProgress = false;
					}

					m_resource->m_localDataCondition.notify_all();
				}
			}

			void
			run ()
			{
				if ( m_resource == nullptr || m_done )
				{
					return;
				}

				// Set first, because completeLocalDataReload() clears the reload flag itself and
				// the destructor must not clear it a second time, perhaps during a newer reload.
				m_done = true;

				/* A background reload leaves the lease count unchanged. */
				(void)m_resource->completeLocalDataReload(false);
			}

		private:

			ResourceTrait * m_resource;
			std::shared_ptr< ResourceTrait > m_owner;
			bool m_done{false};
	};

	// The pointer is reset after the count is lowered, so a second drop() changes nothing.
	void
	ResourceTrait::LocalDataLease::drop () noexcept
	{
		if ( m_resource != nullptr )
		{
			m_resource->lowerLocalDataLeases();
			m_resource.reset();
		}
	}

	// Never waits for a reload nor starts one: a released copy gives an empty lease.
	ResourceTrait::LocalDataLease
	ResourceTrait::leaseLocalData () const
	{
		auto self = this->owner();

		if ( self == nullptr )
		{
			TraceError{TracerTag} << "The resource '" << this->name() << NotOwnedMessage;

			return {};
		}

		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		if ( m_released )
		{
			return {};
		}

		// Counted under the same lock that saw the copy resident, so no release can slip in before
		// the lease exists.
		++m_leaseCount;

		return LocalDataLease{std::move(self)};
	}

	ResourceTrait::LocalDataLease
	ResourceTrait::acquireLocalData ()
	{
		auto self = this->owner();

		if ( self == nullptr )
		{
			TraceError{TracerTag} << "The resource '" << this->name() << NotOwnedMessage;

			return {};
		}

		{
			std::unique_lock< std::mutex > lock{m_localDataMutex};

			// Another thread's reload is awaited rather than doubled; after a failed one
			// m_released is still true and this thread tries in its turn.
			m_localDataCondition.wait(lock, [this] { return !m_reloadInProgress; });

			if ( !m_released )
			{
				++m_leaseCount;

				return LocalDataLease{std::move(self)};
			}

			if ( t_blockingReloadForbidden )
			{
				lock.unlock();

				TraceError{TracerTag} << "The local data of '" << this->name() << "' is released and this thread may not reload it by blocking (requestLocalData() instead) !";

				return {};
			}

			// Claims the reload: from here other acquiring threads wait and requestLocalData()
			// returns empty.
			m_reloadInProgress = true;
		}

		return this->completeLocalDataReload(true);
	}

	// Does not wait for a reload. An empty lease means the copy is not there yet, so the caller
	// asks again later; the job itself takes no lease.
	ResourceTrait::LocalDataLease
	ResourceTrait::requestLocalData ()
	{
		auto self = this->owner();

		if ( self == nullptr )
		{
			TraceError{TracerTag} << "The resource '" << this->name() << NotOwnedMessage;

			return {};
		}

		{
			const std::lock_guard< std::mutex > lock{m_localDataMutex};

			if ( m_reloadInProgress )
			{
				return {};
			}

			if ( !m_released )
			{
				++m_leaseCount;

				return LocalDataLease{std::move(self)};
			}

			m_reloadInProgress = true;
		}

		/* The job shares its state so that it is destroyed once, whichever way the pool treats it. */
		auto job = std::make_shared< LocalDataReloadJob >(std::const_pointer_cast< ResourceTrait >(std::move(self)));

		// The lambda shares the job. If the pool refuses it, the last reference goes when this
		// method returns, and the job's destructor clears m_reloadInProgress.
		const bool submitted = m_serviceProvider.submitResourceJob([job] (const std::stop_token &) {
			job->run();
		});

		if ( !submitted )
		{
			TraceWarning{TracerTag} << "The local data of '" << this->name() << "' cannot be reloaded in the background (the resource jobs are stopped) !";
		}

		return {};
	}

	// The caller must have set m_reloadInProgress. Sources are tried in order, store, own, then
	// GPU, and the first success ends the search; they run without the mutex, so status queries
	// are not held up.
	ResourceTrait::LocalDataLease
	ResourceTrait::completeLocalDataReload (bool leased)
	{
		auto self = this->owner();
		std::optional< BaseInformation > source;

		{
			const std::lock_guard< std::mutex > lock{m_localDataMutex};

			source = m_localDataSource;
		}

		const char * origin = nullptr;

		if ( source.has_value() && this->reloadLocalDataFromSource(*source) )
		{
			origin = "store source";
		}
		else if ( this->reloadLocalDataFromOwnSource() )
		{
			origin = "own source";
		}
		else if ( this->reloadLocalDataFromGPU() )
		{
			origin = "GPU copy";
		}

		LocalDataLease lease;

		{
			const std::lock_guard< std::mutex > lock{m_localDataMutex};

			m_reloadInProgress = false;

			// On failure m_released stays true, so a later call can try again.
			if ( origin != nullptr && self != nullptr )
			{
				m_released = false;
				m_releasable = true;
				m_idleSince = std::chrono::steady_clock::now();
				this->scheduleLocalDataRelease();

				if ( leased )
				{
					// Leased in the same locked step that makes the copy resident, before a
					// release pass can see a count of zero.
					++m_leaseCount;
					lease = LocalDataLease{std::move(self)};
				}
			}
		}

		m_localDataCondition.notify_all();

		if ( origin != nullptr )
		{
			TraceInfo{TracerTag} << "The local data of '" << this->name() << "' was reloaded from its " << origin << '.';
		}
		else
		{
			TraceError{TracerTag} << "The local data of '" << this->name() << "' could not be reloaded (no usable store source, own source or GPU readback) !";
		}

		return lease;
	}

	// Only prevents future releases: a copy already released is not reloaded by this.
	void
	ResourceTrait::retainLocalData ()
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		m_retained = true;
	}

	bool
	ResourceTrait::localDataRetained () const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		return m_retained;
	}

	// The answer can be outdated as soon as the lock is left; only a lease keeps the copy in
	// place.
	bool
	ResourceTrait::isLocalDataResident () const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		return !m_released;
	}

	void
	ResourceTrait::markLocalDataReleasable () const
	{
		if ( !this->releasesLocalData() )
		{
			return;
		}

		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		// Repeated calls neither restart the idle time nor queue a second entry.
		if ( !m_releasable )
		{
			m_releasable = true;
			m_idleSince = std::chrono::steady_clock::now();
			this->scheduleLocalDataRelease();
		}
	}

	// Must be called with m_localDataMutex held, since it reads the guarded fields without
	// locking.
	void
	ResourceTrait::scheduleLocalDataRelease () const
	{
		if ( m_releaseSchedule == nullptr || m_retained || m_released )
		{
			return;
		}

		if ( auto self = std::const_pointer_cast< ResourceTrait >(this->owner()); self != nullptr )
		{
			m_releaseSchedule->enqueue(m_idleSince, self);
		}
	}

	void
	ResourceTrait::attachReleaseSchedule (std::shared_ptr< LocalDataReleaseSchedule > schedule)
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		m_releaseSchedule = std::move(schedule);

		// Catches up for a resource that became releasable before it had a schedule.
		if ( m_releasable )
		{
			this->scheduleLocalDataRelease();
		}
	}

	// Dropped means the entry is of no more use, Waiting that the obstacle may pass and the entry
	// can be tried again.
	ResourceTrait::ScheduledRelease
	ResourceTrait::releaseScheduledLocalData (std::chrono::steady_clock::time_point scheduledIdleSince, std::chrono::steady_clock::time_point now, std::chrono::nanoseconds delay, bool reloadableOnly)
	{
		if ( !this->releasesLocalData() )
		{
			return ScheduledRelease::Dropped;
		}

		/* Asked before the lock, as the unscheduled release does: both may be answered by the class. */
		const bool loaded = this->status() == Status::Loaded;
		const bool excluded = reloadableOnly && !this->canReloadLocalData();

		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		// A differing time marks an outdated entry: queued with idle time 100, then reloaded at
		// 160, the resource has a new entry for 160 and the one for 100 is dropped.
		if ( !m_releasable || m_retained || m_released || m_idleSince != scheduledIdleSince )
		{
			return ScheduledRelease::Dropped;
		}

		// With a delay of 5 s and an idle time of 100 s, a call at 104 s waits and one at 105 s
		// passes this test.
		if ( !loaded || excluded || m_reloadInProgress || m_leaseCount != 0 || now - m_idleSince < delay )
		{
			return ScheduledRelease::Waiting;
		}

		// Runs with m_localDataMutex held, so an override must not call a method that locks it
		// again.
		this->onReleaseLocalData();

		m_released = true;

		return ScheduledRelease::Released;
	}

	// The direct form, without a schedule entry: every obstacle gives false, and whether the copy
	// can be reloaded is not asked.
	bool
	ResourceTrait::releaseLocalDataIfIdle (std::chrono::steady_clock::time_point now, std::chrono::nanoseconds delay)
	{
		if ( !this->releasesLocalData() || this->status() != Status::Loaded )
		{
			return false;
		}

		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		if ( !m_releasable || m_retained || m_released || m_reloadInProgress || m_leaseCount != 0 || now - m_idleSince < delay )
		{
			return false;
		}

		this->onReleaseLocalData();

		m_released = true;

		return true;
	}

	void
	ResourceTrait::raiseLocalDataLeases () const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		++m_leaseCount;
	}

	void
	ResourceTrait::lowerLocalDataLeases () const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		// A count already at zero stays there.
		if ( m_leaseCount > 0 )
		{
			--m_leaseCount;
		}
	}

	uint32_t
	ResourceTrait::localDataLeaseCount () const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		return m_leaseCount;
	}

	// Stores a copy for the next reload; one already running keeps the source it copied at its
	// start.
	void
	ResourceTrait::setLocalDataSource (const BaseInformation & source) const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		m_localDataSource = source;
	}

	bool
	ResourceTrait::hasLocalDataSource () const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		return m_localDataSource.has_value();
	}

	void
	ResourceTrait::forbidBlockingLocalDataReload () noexcept
	{
		t_blockingReloadForbidden = true;
	}

	void
	ResourceTrait::allowBlockingLocalDataReload () noexcept
	{
		t_blockingReloadForbidden = false;
	}
}
