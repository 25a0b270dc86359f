/*
 * Runs the resource service from start to stop: it fills the named stores, builds one container
 * per declared class, and later stops and clears them in a fixed order. m_containers owns the
 * containers while m_containerOrder keeps their declaration sequence, so both change together and
 * loops go through containers(). The start sets up stores and containers under m_storesMutex, then
 * initialises the containers without it. In between, idle CPU copies are released by at most one
 * pool task at a time, and unused resources are unloaded in repeated sweeps. The stop ends
 * background work before the containers are terminated and destroyed.
 */
#include "Manager.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Arguments.hpp"
#include "Base/LargePages.hpp"
#include "Base/ThreadPool.hpp"
#include "PeerStore.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "SharingServer.hpp"
#include "Tracer.hpp"

namespace Ovl::Resources
{
	namespace
	{
		constexpr auto ShowInformationKey{"Core/Resources/ShowInformation"};
		constexpr auto QuietConversionKey{"Core/Resources/QuietConversion"};
		constexpr auto UseDynamicScanKey{"Core/Resources/UseDynamicScan"};
		constexpr auto ReleaseLocalDataKey{"Core/Resources/ReleaseLocalData"};
		constexpr auto LocalDataReleaseDelayKey{"Core/Resources/LocalDataReleaseDelay"};

		/** @brief Whole milliseconds of a duration, truncated. */
		[[nodiscard]]
		int64_t
		milliseconds (std::chrono::steady_clock::duration duration) noexcept
		{
			// Integer division drops the remainder: 12,999,999 ns gives 12, and 999,999 ns gives
			// 0.
			return std::chrono::duration_cast< std::chrono::nanoseconds >(duration).count() / 1'000'000;
		}
	}

	Manager::Manager (PrimaryServices & primaryServices) noexcept
		: ServiceInterface{ClassId}, ControllableTrait{ClassId}, AbstractServiceProvider{primaryServices}, m_primaryServices{primaryServices}
	{

	}

	// After onTerminate() both tables are empty, so the loop does nothing. Without it, the
	// containers are still alive here and each gets its stop request before the wait for the
	// resource jobs.
	Manager::~Manager ()
	{
		m_sharingServer.reset();
		this->stopPeerIndexJob();
		m_peerStore.reset();
		m_releasePass.reset();

		for ( const auto & type : m_containerOrder )
		{
			m_containers.at(type)->requestBackgroundWorkStop();
		}

		/* Reload jobs use the resources and, through them, this provider: they end before anything goes. */
		this->stopResourceJobs();

		// Cleared by hand because the containers were built with a reference to this manager: left
		// to member destruction, they would outlive the members declared after the table.
		m_containers.clear();
	}

	// A class that was not declared, or a call before the start or after the stop, finds no entry
	// and ends in null, so a caller has to handle it.
	ContainerInterface *
	Manager::getContainerInternal (const std::type_index & type)
	{
		if ( const auto found = m_containers.find(type); found != m_containers.end() )
		{
			return found->second.get();
		}

		TraceFatal{ClassId} << "No resource container for the type '" << type.name() << "' !";

		return nullptr;
	}

	const ContainerInterface *
	Manager::getContainerInternal (const std::type_index & type) const
	{
		if ( const auto found = m_containers.find(type); found != m_containers.end() )
		{
			return found->second.get();
		}

		TraceFatal{ClassId} << "No resource container for the type '" << type.name() << "' !";

		return nullptr;
	}

	std::vector< ContainerInterface * >
	Manager::containers () const
	{
		// The pointers are borrowed from m_containers and dangle once the table is cleared. at()
		// throws for a type that has no container, hence the rule that both tables are filled and
		// emptied together.
		std::vector< ContainerInterface * > result;
		result.reserve(m_containerOrder.size());

		for ( const auto & type : m_containerOrder )
		{
			result.push_back(m_containers.at(type).get());
		}

		return result;
	}

	void
	Manager::setVerbosity (bool state) noexcept
	{
		// The flag is kept here, in the ResourceTrait static and in each container; changing only
		// one would leave the others tracing at the old level.
		m_showInformation = state;
		ResourceTrait::s_showInformation.store(state);

		for ( auto * container : this->containers() )
		{
			container->setVerbosity(state);
		}
	}

	uint64_t
	Manager::memoryOccupied () const
	{
		uint64_t total = 0;

		for ( const auto * container : this->containers() )
		{
			total += container->memoryOccupied();
		}

		return total;
	}

	uint64_t
	Manager::unusedMemoryOccupied () const
	{
		uint64_t total = 0;

		for ( const auto * container : this->containers() )
		{
			total += container->unusedMemoryOccupied();
		}

		return total;
	}

	bool
	Manager::readShowInformation ()
	{
		// The setting wins when true. The switches can only add verbosity: false plus one switch
		// gives true, but no switch turns a true setting off.
		if ( m_primaryServices.settings().getOrSetDefault(ShowInformationKey, false) )
		{
			return true;
		}

		const auto & arguments = m_primaryServices.arguments();

		return arguments.isSwitchPresent("--show-all-infos") || arguments.isSwitchPresent("--show-resources-infos");
	}

	void
	Manager::readSettings ()
	{
		auto & settings = m_primaryServices.settings();

		m_showInformation = this->readShowInformation();
		m_quietConversion = settings.getOrSetDefault(QuietConversionKey, true);
		m_useDynamicScan = settings.getOrSetDefault(UseDynamicScanKey, true);
		m_releaseLocalData.store(settings.getOrSetDefault(ReleaseLocalDataKey, true));

		auto seconds = settings.getOrSetDefault(LocalDataReleaseDelayKey, DefaultLocalDataReleaseDelay);

		// NaN compares false with both bounds, so it needs the finite test. The bounds themselves
		// are valid: 0 and 3600 pass, while -1 or 3601 is replaced by 5 for this run, giving
		// 5,000,000,000 ns below.
		if ( !std::isfinite(seconds) || seconds < 0.0F || seconds > MaximumLocalDataReleaseDelay )
		{
			TraceWarning{ClassId} << "The setting '" << LocalDataReleaseDelayKey << "' must be a number of seconds in [0, " << MaximumLocalDataReleaseDelay << "], " << DefaultLocalDataReleaseDelay << " is used.";

			seconds = DefaultLocalDataReleaseDelay;
		}

		/* In double precision: 3600 s in single precision would be 40 µs short. */
		m_localDataReleaseDelay = std::chrono::nanoseconds{static_cast< int64_t >(static_cast< double >(seconds) * 1.0e9)};
	}

	bool
	Manager::onInitialize ()
	{
		this->readSettings();

		{
			// The store functions called here expect this lock to be held. It ends before the
			// containers initialise, since the mutex is not recursive and findLocalStore() called
			// from there would block forever. A peer merge on another thread also has to wait
			// until the containers exist.
			const std::lock_guard< std::mutex > lock{m_storesMutex};

			if ( m_useDynamicScan )
			{
				if ( !this->scanResourceDirectories() )
				{
					TraceWarning{ClassId} << "No local resources available from dynamic scan !";
				}
			}
			else if ( !this->readResourceIndexes() )
			{
				TraceWarning{ClassId} << "No local resources available from indexes !";
			}

			this->connectPeer();
			this->createContainers();
		}

		ResourceTrait::s_showInformation.store(m_showInformation);
		ResourceTrait::s_quietConversion.store(m_quietConversion);

		this->initializeContainers();
		this->startSharingServer();

		return true;
	}

	void
	Manager::createContainers ()
	{
		for ( const auto & declaration : m_declarations )
		{
			if ( m_containers.contains(declaration.type) )
			{
				continue;
			}

			// getLocalStore() creates a missing store empty, so a container gets a store even when
			// neither the scan nor the indexes filled it. The type is then appended to the order,
			// which the unordered map cannot keep.
			m_containers.emplace(declaration.type, declaration.make(*this, this->getLocalStore(declaration.storeName)));
			m_containerOrder.push_back(declaration.type);
		}
	}

	void
	Manager::initializeContainers ()
	{
		for ( auto * container : this->containers() )
		{
			container->setVerbosity(m_showInformation);

			// A failed container is reported but stays in the table, and the remaining ones are
			// still initialised.
			if ( container->initialize() )
			{
				TraceSuccess{ClassId} << container->name() << " service up !";
			}
			else
			{
				TraceError{ClassId} << container->name() << " service failed to execute !";
			}
		}
	}

	bool
	Manager::onTerminate ()
	{
		m_sharingServer.reset();
		this->stopPeerIndexJob();
		m_peerStore.reset();

		// Must come before the loop below: tasks still running could otherwise use containers that
		// are already terminated.
		this->stopBackgroundWork();

		for ( auto * container : this->containers() )
		{
			if ( container->terminate() )
			{
				TraceSuccess{ClassId} << container->name() << " primary service terminated gracefully!";
			}
			else
			{
				TraceError{ClassId} << container->name() << " primary service failed to terminate properly!";
			}
		}

		m_containers.clear();
		m_containerOrder.clear();

		return true;
	}

	void
	Manager::releaseIdleLocalData ()
	{
		if ( !m_releaseLocalData.load() )
		{
			return;
		}

		const auto now = std::chrono::steady_clock::now();

		// The logics thread calls this once per cycle, so this test turns most calls into a cheap
		// return.
		if ( now - m_lastReleasePass < std::chrono::seconds{1} )
		{
			return;
		}

		if ( !m_releasePass.finished() )
		{
			return;
		}

		// Recorded before the pool is looked up, so a missing pool is tried again after a second,
		// not at the next cycle. The returns above leave it untouched.
		m_lastReleasePass = now;

		const auto pool = m_primaryServices.threadPool();

		if ( pool == nullptr )
		{
			return;
		}

		// The time is captured at scheduling, so every container judges idleness against the same
		// instant even if the worker starts late.
		m_releasePass = pool->submitWithHandle([this, now] (const std::stop_token & stopToken) {
			this->runLocalDataReleasePass(now, stopToken);
		});
	}

	void
	Manager::runLocalDataReleasePass (std::chrono::steady_clock::time_point now, const std::stop_token & stopToken)
	{
		uint64_t total = 0;

		for ( auto * container : this->containers() )
		{
			if ( stopToken.stop_requested() )
			{
				return;
			}

			total += container->releaseIdleLocalData(now, m_localDataReleaseDelay, false);
		}

		/* The released copies' large arrays, kept mapped for a next large job, are given back once that job did not
		 * come in time: without a later large allocation nothing else would look at them. */
		static_cast< void >(Base::trimLargePages(Base::LargePageRetentionTime));

		if ( total > 0 && m_showInformation )
		{
			TraceInfo{ClassId} << total << " CPU cop" << (total == 1 ? "y" : "ies") << " of uploaded resources released.";
		}
	}

	uint64_t
	Manager::releaseLocalData (bool immediately, bool reloadableOnly)
	{
		const auto now = std::chrono::steady_clock::now();
		const auto delay = immediately ? std::chrono::nanoseconds{0} : m_localDataReleaseDelay;

		uint64_t total = 0;

		for ( auto * container : this->containers() )
		{
			total += container->releaseIdleLocalData(now, delay, reloadableOnly);
		}

		return total;
	}

	uint64_t
	Manager::unloadUnusedResources ()
	{
		auto ordered = this->containers();

		// Complex resources may hold simpler ones, so unloading them first lets the simpler ones
		// become unused within the same sweep. Equal complexities keep their declaration order.
		std::stable_sort(ordered.begin(), ordered.end(), [] (const ContainerInterface * left, const ContainerInterface * right) {
			return left->complexity() > right->complexity();
		});

		uint64_t total = 0;

		// Ends only on an empty sweep, because one sweep can free what the next one unloads.
		// Sweeps of 3, 1 and 0 return 4, with a single trim at the end.
		for ( ;; )
		{
			uint64_t sweep = 0;

			for ( auto * container : ordered )
			{
				sweep += container->unloadUnusedResources();
			}

			total += sweep;

			if ( sweep == 0 )
			{
				/* The large arrays of what went (a model's shape of millions of vertices) were kept mapped for reuse:
				 * they go back to the system now, not when a later large allocation happens to look at them. */
				if ( total > 0 )
				{
					static_cast< void >(Base::trimLargePages());
				}

				return total;
			}
		}
	}

	void
	Manager::stopBackgroundWork ()
	{
		const auto start = std::chrono::steady_clock::now();

		// Cleared first so that releaseIdleLocalData() schedules no new pass once the current one
		// is stopped. Nothing here sets it back.
		m_releaseLocalData.store(false);
		m_releasePass.reset();
		this->stopPeerIndexJob();

		const auto all = this->containers();

		// All containers are asked before the first wait, so their tasks wind down in parallel and
		// the total wait is nearer the slowest one than the sum.
		for ( auto * container : all )
		{
			container->requestBackgroundWorkStop();
		}

		for ( auto * container : all )
		{
			const auto containerStart = std::chrono::steady_clock::now();

			container->stopBackgroundWork();

			if ( const auto elapsed = std::chrono::steady_clock::now() - containerStart; elapsed > std::chrono::milliseconds{10} )
			{
				TraceInfo{ClassId} << "stopBackgroundWork(): the '" << container->name() << "' tasks took " << milliseconds(elapsed) << " ms to stop.";
			}
		}

		const auto jobsStart = std::chrono::steady_clock::now();

		this->stopResourceJobs();

		if ( const auto elapsed = std::chrono::steady_clock::now() - jobsStart; elapsed > std::chrono::milliseconds{10} )
		{
			TraceInfo{ClassId} << "stopBackgroundWork(): the resource jobs took " << milliseconds(elapsed) << " ms to stop.";
		}

		TraceInfo{ClassId} << "stopBackgroundWork(): every resource job stopped in " << milliseconds(std::chrono::steady_clock::now() - start) << " ms.";
	}

	std::ostream &
	operator<< (std::ostream & out, const Manager & obj)
	{
		out << "Resources stores :\n";

		// Taken here, so neither this operator nor to_string() may be called by a thread already
		// holding the stores lock.
		const std::lock_guard< std::mutex > lock{obj.m_storesMutex};

		for ( const auto & [name, store] : obj.m_stores )
		{
			out << " - " << name << " (" << store->size() << " resources)" << "\n";
		}

		return out;
	}

	std::string
	to_string (const Manager & obj)
	{
		std::stringstream output;

		output << obj;

		return output.str();
	}
}
