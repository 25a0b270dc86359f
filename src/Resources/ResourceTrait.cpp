/*
 * Drives a resource from declaring its dependencies to Loaded or Failed, and passes that result on
 * to the resources waiting for it. initializeEnqueuing() opens the declarations, addDependency()
 * links what is still pending, and setLoadSuccess() closes them. Whichever thread then finds
 * nothing left to wait for claims the finalization, runs onDependenciesLoaded() and tells the
 * parents, which may finish in turn. Each resource guards its links, stop token and claim with
 * m_stateMutex, and one mutex shared by all resources covers the adding of links. Hooks,
 * notifications and calls to parents are made with no state mutex held, because they may lock it
 * again.
 */
#include "ResourceTrait.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "AbstractServiceProvider.hpp"
#include "Base/Any.hpp"
#include "Base/FastJSON.hpp"
#include "Base/String.hpp"
#include "Tracer.hpp"

namespace Ovl::Resources
{
	std::atomic_bool ResourceTrait::s_showInformation{false};
	std::atomic_bool ResourceTrait::s_quietConversion{true};

	namespace
	{
		[[nodiscard]]
		bool
		verbose () noexcept
		{
			// Relaxed is enough: the flag only chooses whether to trace and orders no other data.
			return ResourceTrait::s_showInformation.load(std::memory_order_relaxed);
		}

		// Unloaded counts as well, since such a resource can still be opened or given up.
		[[nodiscard]]
		bool
		isDeclaring (Status status) noexcept
		{
			return status == Status::Unloaded || status == Status::Enqueuing || status == Status::ManualEnqueuing;
		}
	}

	// Publishes the stop token of the current load, so that methods without a token parameter can
	// reach it through loadStopToken().
	ResourceTrait::LoadStopScope::LoadStopScope (ResourceTrait & resource, const std::stop_token & stopToken) noexcept
		: m_resource{resource}
	{
		const std::lock_guard< std::mutex > lock{m_resource.m_stateMutex};

		if ( m_resource.m_stopToken != stopToken )
		{
			m_resource.m_stopToken = stopToken;
		}
	}

	ResourceTrait::LoadStopScope::~LoadStopScope ()
	{
		const std::lock_guard< std::mutex > lock{m_resource.m_stateMutex};

		// An empty token never reports a stop, so a failure after this scope is not taken for an
		// engine stop.
		m_resource.m_stopToken = {};
	}

	ResourceTrait::ResourceTrait (AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: NameableTrait{std::move(name)}, FlagTrait{flags}, m_serviceProvider{serviceProvider}
	{

	}

	// Only reports. A Failed resource is passed over in silence, and an Unloaded one is named only
	// in verbose mode.
	ResourceTrait::~ResourceTrait ()
	{
		const void * address = this;

		switch ( this->status() )
		{
			case Status::Unloaded :
				if ( verbose() )
				{
					TraceInfo{TracerTag} << "The resource '" << this->name() << "' (" << address << ") is destroyed with status 'Unloaded' !";
				}
				break;

			case Status::Enqueuing :
				TraceWarning{TracerTag} << "The resource '" << this->name() << "' (" << address << ") is destroyed while still enqueueing dependencies (Automatic mode) !";
				break;

			case Status::ManualEnqueuing :
				TraceWarning{TracerTag} << "The resource '" << this->name() << "' (" << address << ") is destroyed while still enqueueing dependencies (Manual mode) !";
				break;

			case Status::Loading :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << address << ") is destroyed while still loading !";
				break;

			case Status::Loaded :
				// claimDependenciesFinalization() empties the dependencies and
				// finalizeDependencies() the parents before a resource is seen as Loaded, so any
				// entry left here breaks that rule.
				if ( !m_parents.empty() )
				{
					TraceError{TracerTag} << "The resource '" << this->name() << "' (" << address << ") is destroyed while still having " << m_parents.size() << " parent pointer(s) !";
				}

				if ( !m_dependencies.empty() )
				{
					TraceError{TracerTag} << "The resource '" << this->name() << "' (" << address << ") is destroyed while still having " << m_dependencies.size() << " dependency pointer(s) !";
				}
				break;

			case Status::Failed :
				break;
		}
	}

	// One mutex for all resources, created on first use. Links are added while it is held, which
	// keeps a cycle check valid until its link is made.
	std::mutex &
	ResourceTrait::dependencyGraphAccess () noexcept
	{
		static std::mutex mutex;

		return mutex;
	}

	// By default there is no reload from a store, and completeLocalDataReload() goes on to the
	// next source.
	bool
	ResourceTrait::reloadLocalDataFromSource (const BaseInformation & /*source*/)
	{
		return false;
	}

	// By default nothing remains to be done once the dependencies are there, and the resource
	// becomes Loaded.
	bool
	ResourceTrait::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		return true;
	}

	// By default a resource cannot do without a dependency: false makes it fail too. An override
	// returns true to go on.
	bool
	ResourceTrait::onDependencyFailed (const ResourceTrait & /*dependency*/)
	{
		return false;
	}

	// Opens the declarations. A resource already open is accepted in the mode it has: calling this
	// with false on one in ManualEnqueuing leaves it manual.
	bool
	ResourceTrait::initializeEnqueuing (bool manual)
	{
		if ( verbose() )
		{
			TraceInfo{TracerTag} << "Beginning the creation of resource '" << this->name() << "' (" << this->classLabel() << ") ...";
		}

		/* The move out of Unloaded is one exchange, so two loads racing for one resource cannot both open it. */
		auto expected = Status::Unloaded;

		// When the exchange fails, it writes the status it found into expected, and the switch
		// below judges that value.
		if ( m_status.compare_exchange_strong(expected, manual ? Status::ManualEnqueuing : Status::Enqueuing, std::memory_order_acq_rel) )
		{
			return true;
		}

		switch ( expected )
		{
			case Status::Enqueuing :
			case Status::ManualEnqueuing :
				return true;

			case Status::Loading :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") is already loading !";

				return false;

			case Status::Loaded :
				TraceWarning{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") is already loaded !";

				return false;

			case Status::Failed :
			case Status::Unloaded :
			default :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") has previously tried to be loaded, but failed !";

				return false;
		}
	}

	// Walks depth-first from the candidate along its dependencies, looking for this resource. If A
	// waits for B and B for C, then C adding A visits A, B and C, finds itself and returns true.
	// The caller holds the graph lock, so no link appears during the walk, and holds no state
	// mutex, since each visited resource is locked in turn.
	bool
	ResourceTrait::wouldCreateCycle (const std::shared_ptr< ResourceTrait > & candidate) const
	{
		std::vector< std::shared_ptr< ResourceTrait > > stack{candidate};
		std::unordered_set< const ResourceTrait * > visited;

		while ( !stack.empty() )
		{
			// The shared pointer keeps the resource alive even if another thread clears the list
			// it came from.
			const auto current = std::move(stack.back());
			stack.pop_back();

			if ( current.get() == this )
			{
				return true;
			}

			// A dependency reached by several paths is expanded once.
			if ( visited.insert(current.get()).second )
			{
				const std::lock_guard< std::mutex > lock{current->m_stateMutex};

				stack.insert(stack.end(), current->m_dependencies.begin(), current->m_dependencies.end());
			}
		}

		return false;
	}

	// The atomic exchange picks one caller among rivals to announce the failure and release the
	// links. Must be called without m_stateMutex, which releaseLinksAfterFailure() locks.
	void
	ResourceTrait::fail (const std::stop_token & stopToken)
	{
		/* Failed is final and announced once. */
		if ( m_status.exchange(Status::Failed, std::memory_order_acq_rel) == Status::Failed )
		{
			return;
		}

		this->notify(LoadFailed, Base::Any{this->name()});

		this->releaseLinksAfterFailure(stopToken);
	}

	// A wrong dependency fails the resource only while it is open; in any other state the call is
	// refused and the status stays as it is.
	void
	ResourceTrait::failWhileDeclaring ()
	{
		const auto current = this->status();

		if ( current == Status::Enqueuing || current == Status::ManualEnqueuing )
		{
			this->fail(this->loadStopToken());
		}
	}

	// Returns true when the load can go on: the dependency is loaded, linked now or earlier, or
	// has failed in a way onDependencyFailed() accepts. Only a pending dependency is linked. False
	// means the call was refused or the resource has failed.
	bool
	ResourceTrait::addDependency (const std::shared_ptr< ResourceTrait > & dependency)
	{
		if ( dependency == nullptr )
		{
			TraceError{TracerTag} << "The dependency pointer is null !";

			this->failWhileDeclaring();

			return false;
		}

		if ( dependency.get() == this )
		{
			TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") cannot depend on itself !";

			this->failWhileDeclaring();

			return false;
		}

		/* Loaded is final and links nothing: such a dependency needs neither the graph lock nor a cycle check. */
		if ( const auto own = this->status(); (own == Status::Enqueuing || own == Status::ManualEnqueuing) && dependency->status() == Status::Loaded )
		{
			if ( verbose() )
			{
				TraceInfo{TracerTag} << "Resource dependency '" << dependency->name() << "' (" << dependency->classLabel() << ") is already loaded.";
			}

			return true;
		}

		// Held from the cycle check to the new link. Otherwise one thread linking A to B and
		// another linking B to A could both find no cycle.
		std::unique_lock< std::mutex > graphLock{dependencyGraphAccess()};

		/* Links are only added under the graph lock, so while it is held a resource without parents stays
		 * unreachable from any other: it cannot close a cycle. A loaded dependency is not linked at all. */
		const bool hasParents = [this] {
			// Locked only for this look: the cycle walk may lock the same mutex, which is not
			// recursive.
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			return !m_parents.empty();
		}();

		// Worked out before the two state locks below, because the walk locks the state mutex of
		// each resource it visits.
		const bool cycle = hasParents && dependency->status() != Status::Loaded && this->wouldCreateCycle(dependency);

		/* Both state locks are taken in address order, one order for every pair of resources. */
		std::unique_lock< std::mutex > ownLock{m_stateMutex, std::defer_lock};
		std::unique_lock< std::mutex > dependencyLock{dependency->m_stateMutex, std::defer_lock};

		// std::less gives a total order even for unrelated pointers, which the plain operator does
		// not promise. Without one order, two threads handling the same pair from opposite ends
		// could block each other.
		if ( std::less< const std::mutex * >{}(&m_stateMutex, &dependency->m_stateMutex) )
		{
			ownLock.lock();
			dependencyLock.lock();
		}
		else
		{
			dependencyLock.lock();
			ownLock.lock();
		}

		// Read again under the locks, as the status may have changed since the first look.
		switch ( this->status() )
		{
			case Status::Unloaded :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") is not in loading stage ! You should call ResourceTrait::beginLoading() first.";

				return false;

			case Status::Loading :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") is loading ! No more dependency can be added : '" << dependency->name() << "' refused.";

				return false;

			case Status::Loaded :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") is loaded ! No more dependency can be added : '" << dependency->name() << "' refused.";

				return false;

			case Status::Failed :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") is failed !This resource should be removed.";

				return false;

			case Status::Enqueuing :
			case Status::ManualEnqueuing :
				break;
		}

		// Read with the dependency's mutex held. Its parents are taken under that mutex, so either
		// its end is seen here or the parent entry added below is there when it tells its parents.
		const auto dependencyStatus = dependency->status();

		if ( dependencyStatus == Status::Failed )
		{
			// Copied directly, since loadStopToken() would lock the mutex already held here.
			const auto stopToken = m_stopToken;

			// All locks go first: the failure path locks this resource again and may climb to its
			// parents.
			dependencyLock.unlock();
			ownLock.unlock();
			graphLock.unlock();

			return this->goOnAfterDependencyFailure(*dependency, stopToken);
		}

		if ( dependencyStatus == Status::Loaded )
		{
			if ( verbose() )
			{
				TraceInfo{TracerTag} << "Resource dependency '" << dependency->name() << "' (" << dependency->classLabel() << ") is already loaded.";
			}

			return true;
		}

		// A dependency named twice is linked once, so it tells this resource of its end once.
		if ( std::find(m_dependencies.begin(), m_dependencies.end(), dependency) != m_dependencies.end() )
		{
			if ( verbose() )
			{
				TraceInfo{TracerTag} << "Resource dependency '" << dependency->name() << "' (" << dependency->classLabel() << ") is already in the queue.";
			}

			return true;
		}

		if ( cycle )
		{
			TraceError{TracerTag} << "Circular dependency detected ! Adding '" << dependency->name() << "' (" << dependency->classLabel() << ") as a dependency of '" << this->name() << "' (" << this->classLabel() << ") would create a cycle !";

			const auto stopToken = m_stopToken;

			dependencyLock.unlock();
			ownLock.unlock();
			graphLock.unlock();

			this->fail(stopToken);

			return false;
		}

		// The two links belong together: m_dependencies holds what is waited for, m_parents who is
		// to be told. Both are owning pointers, so the pair keeps each other alive until
		// finalization or failure clears the lists.
		m_dependencies.push_back(dependency);
		dependency->m_parents.push_back(this->shared_from_this());

		if ( verbose() )
		{
			TraceInfo{TracerTag} << "Resource dependency '" << dependency->name() << "' (" << dependency->classLabel() << ") added to resource '" << this->name() << "' (" << this->classLabel() << "). Dependency count : " << m_dependencies.size() << '.';
		}

		return true;
	}

	// Cuts the links of a failed resource and tells its parents. The list is moved out under the
	// lock and walked without it, because a parent may fail in turn and lock its own state.
	void
	ResourceTrait::releaseLinksAfterFailure (const std::stop_token & stopToken)
	{
		std::vector< std::shared_ptr< ResourceTrait > > parents;

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			parents = std::move(m_parents);
			m_parents.clear();
			// The dependencies may still name this resource as a parent; their later calls return
			// early on its Failed status.
			m_dependencies.clear();
		}

		if ( parents.empty() )
		{
			return;
		}

		// Asked for only when there are parents, so a resource without them can fail without being
		// owned by a shared pointer. It also keeps this resource alive through the loop.
		const auto self = this->shared_from_this();

		for ( const auto & parent : parents )
		{
			parent->dependencyFailed(self, stopToken);
		}
	}

	// Closes the declarations. True means they were accepted, not that the resource is Loaded:
	// with dependencies pending it stays in Loading until the last of them reports.
	bool
	ResourceTrait::setLoadSuccess (bool success)
	{
		if ( verbose() )
		{
			TraceInfo{TracerTag} << "Ending the creation of resource '" << this->name() << "' (" << this->classLabel() << ") ...";
		}

		switch ( this->status() )
		{
			case Status::Failed :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") has previously failed to load !";

				return false;

			case Status::Loaded :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") is already loaded !";

				return false;

			case Status::Unloaded :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") is not in a building stage ! You must call call ResourceTrait::beginLoading() before.";

				return false;

			case Status::Enqueuing :
			case Status::ManualEnqueuing :
			case Status::Loading :
				break;
		}

		if ( success )
		{
			if ( this->onLoadFinishing() )
			{
				/* A dependency that failed during the declarations has already failed this resource. */
				auto expected = this->status();

				// The weak exchange may fail without cause and refreshes expected each time, so it
				// is retried until the status is Loading or found to be Failed. A plain store
				// could overwrite a failure set by another thread.
				while ( expected != Status::Failed && !m_status.compare_exchange_weak(expected, Status::Loading, std::memory_order_acq_rel) )
				{
				}

				if ( expected == Status::Failed )
				{
					return false;
				}

				const auto stopToken = this->loadStopToken();

				// With no dependency, or with all of them loaded, the resource is finished here on
				// the calling thread; otherwise the last dependency to report does it.
				if ( this->claimDependenciesFinalization() )
				{
					this->finalizeDependencies(stopToken);
				}

				return true;
			}

			TraceError{TracerTag} << "Resource '" << this->name() << "' (" << this->classLabel() << ") could not finish its declarations !";
		}

		// Reached both when the caller reports a failure and when onLoadFinishing() refuses.
		const auto stopToken = this->loadStopToken();

		/* A load given up because the engine stops is not a fault of the resource: nothing is told of it, nor of the
		 * resources waiting for it. */
		if ( stopToken.stop_requested() )
		{
			// Set before fail(), because the parents it tells read this flag to decide whether to
			// trace.
			m_quietFailure.store(true, std::memory_order_release);
		}

		if ( !this->isFailureQuiet() )
		{
			/* Named by its class, as the other lines of a resource are: an address tells a user nothing. */
			TraceError{TracerTag} << "Resource '" << this->name() << "' (" << this->classLabel() << ") failed to load ...";
		}

		this->fail(stopToken);

		return false;
	}

	// Decides who finishes the resource. The check and the claim share one lock, so of several
	// threads arriving together only one gets true, and that one must call finalizeDependencies().
	bool
	ResourceTrait::claimDependenciesFinalization ()
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		switch ( this->status() )
		{
			case Status::Unloaded :
			case Status::Enqueuing :
			case Status::ManualEnqueuing :
				if ( verbose() )
				{
					TraceInfo{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") still enqueuing dependencies !";
				}

				return false;

			case Status::Loading :
				// Another thread has the claim and is running the finalization.
				if ( m_finalizationClaimed )
				{
					return false;
				}

				// The status is tested, not the length of the list: with A loaded and B still
				// loading the answer is false, and once B is loaded it is true even if neither has
				// been erased yet. An empty list passes. A failed dependency still listed holds
				// the claim back, which dependencyFailed() relies on.
				if ( std::any_of(m_dependencies.begin(), m_dependencies.end(), [] (const auto & dependency) { return dependency->status() != Status::Loaded; }) )
				{
					return false;
				}

				if ( verbose() )
				{
					TraceInfo{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") has no more dependency to wait for loading !";
				}

				m_dependencies.clear();
				m_finalizationClaimed = true;

				return true;

			case Status::Loaded :
				if ( !m_dependencies.empty() )
				{
					TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") status is loaded, but still have " << m_dependencies.size() << " dependencies.";
				}

				return false;

			case Status::Failed :
			default :
				TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") status is failed ! This resource should be removed !";

				return false;
		}
	}

	// Called by the holder of the claim. The hook runs without a lock and decides between Loaded
	// and Failed.
	void
	ResourceTrait::finalizeDependencies (const std::stop_token & stopToken)
	{
		if ( this->onDependenciesLoaded(stopToken) )
		{
			std::vector< std::shared_ptr< ResourceTrait > > parents;

			{
				const std::lock_guard< std::mutex > lock{m_stateMutex};

				m_finalizationClaimed = false;
				// The status changes under the same lock that takes the parents. A parent being
				// added at that moment is either in the moved list or sees Loaded and does not
				// link.
				m_status.store(Status::Loaded, std::memory_order_release);
				parents = std::move(m_parents);
				m_parents.clear();
			}

			if ( verbose() )
			{
				TraceSuccess{TracerTag} << "Resource '" << this->name() << "' (" << this->classLabel() << ") is successfully loaded !";
			}

			// Observers hear of the load before the parents do, so they are told of a dependency
			// ahead of the resources built on it.
			this->notify(LoadFinished, Base::Any{this->name()});

			if ( !parents.empty() )
			{
				const auto self = this->shared_from_this();

				for ( const auto & parent : parents )
				{
					// A parent with nothing else to wait for is finished inside this call. If A
					// waits for B and B for C, the end of C finishes B and then A on the same
					// thread.
					parent->dependencyLoaded(self, stopToken);
				}
			}

			return;
		}

		// A hook that fails after a stop request counts as a load given up, and the flag must be
		// set before the parents are told.
		if ( stopToken.stop_requested() )
		{
			m_quietFailure.store(true, std::memory_order_release);
		}

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			m_finalizationClaimed = false;
			m_status.store(Status::Failed, std::memory_order_release);
		}

		if ( verbose() && !this->isFailureQuiet() )
		{
			TraceError{TracerTag} << "Resource '" << this->name() << "' (" << this->classLabel() << ") failed to load !";
		}

		this->notify(LoadFailed, Base::Any{this->name()});

		this->releaseLinksAfterFailure(stopToken);
	}

	// Called by a dependency that has become Loaded, on the thread that finished it.
	void
	ResourceTrait::dependencyLoaded (const std::shared_ptr< ResourceTrait > & dependency, const std::stop_token & stopToken)
	{
		if ( verbose() )
		{
			TraceInfo{TracerTag} << "The dependency '" << dependency->name() << "' (" << dependency->classLabel() << ") is loaded from resource '" << this->name() << "' (" << this->classLabel() << ") !";
		}

		// A failed resource has already dropped its links and must not be finished.
		if ( this->status() == Status::Failed )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			std::erase(m_dependencies, dependency);
		}

		// Refused while the declarations are open or something else is pending; setLoadSuccess()
		// or a later dependency then finishes the resource.
		if ( this->claimDependenciesFinalization() )
		{
			this->finalizeDependencies(stopToken);
		}
	}

	void
	ResourceTrait::dependencyFailed (const std::shared_ptr< ResourceTrait > & dependency, const std::stop_token & stopToken)
	{
		if ( this->status() == Status::Failed )
		{
			return;
		}

		/* Judged while the failed dependency still counts as pending: a completion claimed meanwhile on another thread
		 * (the resource closing its own declarations) would find nothing left to wait for, and announce a load that
		 * this failure then turns into a failure. */
		if ( !this->goOnAfterDependencyFailure(*dependency, stopToken) )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			// Erased only once the resource has accepted to go on, since from here the claim no
			// longer waits for it.
			std::erase(m_dependencies, dependency);
		}

		if ( this->claimDependenciesFinalization() )
		{
			this->finalizeDependencies(stopToken);
		}
	}

	// Lets the resource judge the failure of a dependency: true means it goes on, false that it
	// has failed through fail(). Must be called without the state mutex.
	bool
	ResourceTrait::goOnAfterDependencyFailure (const ResourceTrait & dependency, const std::stop_token & stopToken)
	{
		const bool quiet = dependency.isFailureQuiet();

		if ( this->onDependencyFailed(dependency) )
		{
			if ( !quiet )
			{
				TraceWarning{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") goes on without its failed dependency '" << dependency.name() << "' (" << dependency.classLabel() << ").";
			}

			return true;
		}

		if ( quiet )
		{
			// Silence travels upwards: if C is given up quietly, B fails quietly because of it,
			// and so does A waiting for B.
			m_quietFailure.store(true, std::memory_order_release);
		}
		else
		{
			TraceError{TracerTag} << "The resource '" << this->name() << "' (" << this->classLabel() << ") fails: its dependency '" << dependency.name() << "' (" << dependency.classLabel() << ") failed.";
		}

		this->fail(stopToken);

		return false;
	}

	// Accepted only in ManualEnqueuing. A second call is refused, since the first has moved the
	// status on.
	bool
	ResourceTrait::setManualLoadSuccess (bool success)
	{
		if ( this->status() == Status::ManualEnqueuing )
		{
			return this->setLoadSuccess(success);
		}

		const void * address = this;

		TraceError{TracerTag} << "Resource '" << this->name() << "' (" << address << ") is not in manual mode !";

		return false;
	}

	// True means the failure was carried out. An Unloaded resource is opened first, because
	// setLoadSuccess() refuses that status.
	bool
	ResourceTrait::failLoading ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		this->setLoadSuccess(false);

		return true;
	}

	bool
	ResourceTrait::abandonLoading ()
	{
		// The status is tested first so that a resource loading, loaded or failed is left alone
		// without the messages initializeEnqueuing() would trace.
		if ( !isDeclaring(this->status()) || !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Set before fail(), so that the parents stay silent too.
		m_quietFailure.store(true, std::memory_order_release);

		this->fail(this->loadStopToken());

		return true;
	}

	// May be called at any time: without the claim it changes nothing.
	void
	ResourceTrait::checkDependencies (const std::stop_token & stopToken)
	{
		if ( this->claimDependenciesFinalization() )
		{
			this->finalizeDependencies(stopToken);
		}
	}

	// Returns a copy, which stays usable after LoadStopScope has emptied the member.
	std::stop_token
	ResourceTrait::loadStopToken () const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		return m_stopToken;
	}

	// A snapshot: it can include a dependency already Loaded whose report has not arrived yet.
	size_t
	ResourceTrait::pendingDependencyCount () const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		return m_dependencies.size();
	}

	bool
	ResourceTrait::load (const std::filesystem::path & filepath)
	{
		const auto root = Base::FastJSON::getRootFromFile(filepath, 16, false);

		if ( !root.has_value() || !root->isObject() )
		{
			if ( !root.has_value() )
			{
				TraceError{TracerTag} << "Unable to parse the resource file " << filepath << " !" << '\n';
			}
			else
			{
				TraceError{TracerTag} << "The resource file " << filepath << " does not hold a JSON object !";
			}

			// Fails here because the loading from JSON, which would otherwise settle the status,
			// is not reached.
			this->fail(this->loadStopToken());

			return false;
		}

		/* A downloaded file is outside data: it never declares stores. */
		if ( !m_sourceDownloaded.load(std::memory_order_acquire) )
		{
			// Done before the resource reads the same JSON, so the provider already knows what the
			// file declares.
			m_serviceProvider.update(*root);
		}

		return this->load(*root);
	}

	// Keeps what follows the store's directory, without the extension. For
	// "/data/Images/ui/icon.png" and the store "Images", the marker "Images/" is found,
	// "ui/icon.png" remains and the name is "ui/icon". A path without the marker gives an empty
	// name.
	std::string
	ResourceTrait::getResourceNameFromFilepath (const std::filesystem::path & filepath, const std::string & storeName)
	{
		// The generic form uses "/" on every platform, which the marker depends on.
		const auto text = filepath.generic_string();
		const auto marker = storeName + '/';
		const auto position = text.find(marker);

		if ( position == std::string::npos )
		{
			return {};
		}

		auto name = text.substr(position + marker.size());

		// Only the last dot counts: "a.tar.gz" becomes "a.tar".
		if ( const auto dot = name.rfind('.'); dot != std::string::npos )
		{
			name.erase(dot);
		}

		return name;
	}
}
