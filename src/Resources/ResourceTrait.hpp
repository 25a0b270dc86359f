#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <json/value.h>

#include "Base/FlagTrait.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/ObservableTrait.hpp"
#include "BaseInformation.hpp"
#include "LocalDataReleaseSchedule.hpp"
#include "Types.hpp"

namespace Ovl::Resources
{
	class AbstractServiceProvider;

	/**
	 * @brief The base of every loadable resource: its name, flags and load state, the resources it waits for
	 * (dependencies), the resources waiting for it (parents) and its CPU copy (local data) with its leases.
	 * @note A load reads the data and declares dependencies (initializeEnqueuing(), addDependency(), setLoadSuccess()),
	 * then waits: the completion step onDependenciesLoaded() runs exactly once, on the thread that finished the last
	 * outstanding piece. A failure reaches every parent. Resources are always owned by shared pointers. Every member
	 * may be called from any thread. Observers receive LoadFinished or LoadFailed with the resource name (std::string).
	 * Messages go under "ResourceChain".
	 */
	class ResourceTrait : public std::enable_shared_from_this< ResourceTrait >, public Base::NameableTrait, public Base::FlagTrait< uint32_t >, public Base::ObservableTrait
	{
		public:

			static constexpr auto TracerTag{"ResourceChain"};

			/** @brief Set by a container on a resource it loads on the caller's thread. */
			static constexpr uint32_t LoadedSynchronously{1U << 31};

			enum NotificationCode : int32_t
			{
				/** @brief The resource became Loaded. */
				LoadFinished = 0,
				/** @brief The resource became Failed. */
				LoadFailed = 1
			};

			/**
			 * @brief A hold on a resident CPU copy: while it lives the copy is not released.
			 * @note Empty means no data now. Movable, not copyable.
			 */
			class LocalDataLease final
			{
				public:

					LocalDataLease () noexcept = default;

					LocalDataLease (const LocalDataLease & copy) = delete;
					LocalDataLease & operator= (const LocalDataLease & copy) = delete;

					LocalDataLease (LocalDataLease && other) noexcept = default;

					LocalDataLease &
					operator= (LocalDataLease && other) noexcept
					{
						if ( this != &other )
						{
							this->drop();
							m_resource = std::move(other.m_resource);
						}

						return *this;
					}

					~LocalDataLease () { this->drop(); }

					/** @brief True when the lease holds the copy. */
					[[nodiscard]]
					explicit operator bool () const noexcept { return m_resource != nullptr; }

					/** @brief The leased resource, or null. */
					[[nodiscard]]
					const ResourceTrait * get () const noexcept { return m_resource.get(); }

					/** @brief Gives the lease back now. */
					void drop () noexcept;

				private:

					friend class ResourceTrait;

					explicit LocalDataLease (std::shared_ptr< const ResourceTrait > resource) noexcept : m_resource{std::move(resource)} { }

					std::shared_ptr< const ResourceTrait > m_resource;
			};

			/** @brief Binds a stop token as the resource's current one while it lives (the token of a load). */
			class LoadStopScope final
			{
				public:

					LoadStopScope (ResourceTrait & resource, const std::stop_token & stopToken) noexcept;

					LoadStopScope (const LoadStopScope & copy) = delete;
					LoadStopScope (LoadStopScope && other) = delete;
					LoadStopScope & operator= (const LoadStopScope & copy) = delete;
					LoadStopScope & operator= (LoadStopScope && other) = delete;

					~LoadStopScope ();

				private:

					ResourceTrait & m_resource;
			};

			ResourceTrait (const ResourceTrait & copy) = delete;
			ResourceTrait (ResourceTrait && other) = delete;
			ResourceTrait & operator= (const ResourceTrait & copy) = delete;
			ResourceTrait & operator= (ResourceTrait && other) = delete;

			/** @brief Reports a resource destroyed in the middle of its load. */
			~ResourceTrait () override;

			/** @brief The resource class in messages. */
			[[nodiscard]]
			virtual const char * classLabel () const noexcept = 0;

			/** @brief Builds the class's built-in content (the "Default" resource). */
			virtual bool load () = 0;

			/**
			 * @brief Loads from a file; by default a JSON object handed to load(const Json::Value &).
			 * @return false, the resource Failed, when the file holds no JSON object.
			 */
			virtual bool load (const std::filesystem::path & filepath);

			/** @brief Loads from JSON data. */
			virtual bool load (const Json::Value & data) = 0;

			/** @brief The CPU memory the resource holds, in bytes. */
			[[nodiscard]]
			virtual size_t memoryOccupied () const noexcept { return 512; }

			/** @brief Whether the CPU copy may be dropped at all. */
			[[nodiscard]]
			virtual bool releasesLocalData () const noexcept { return false; }

			/** @brief Whether the class can bring a dropped CPU copy back (one of the reload operations is built). */
			[[nodiscard]]
			virtual bool canReloadLocalData () const noexcept { return false; }

			/** @brief Frees the CPU copy (called with the local-data lock held). */
			virtual void onReleaseLocalData () { }

			/** @brief Rebuilds the CPU copy from the resource's definition. */
			virtual bool reloadLocalDataFromSource (const BaseInformation & source);

			/** @brief Rebuilds the CPU copy from a source the class keeps itself. */
			virtual bool reloadLocalDataFromOwnSource () { return false; }

			/** @brief Rebuilds the CPU copy by reading the GPU copy back. */
			virtual bool reloadLocalDataFromGPU () { return false; }

			/** @brief The end of the declaration phase, while dependencies may still be added. */
			virtual bool onLoadFinishing () { return true; }

			/** @brief The completion step, run once when nothing is left to wait for. */
			virtual bool onDependenciesLoaded (const std::stop_token & stopToken);

			/** @brief Asked when a dependency fails; true goes on without it. */
			virtual bool onDependencyFailed (const ResourceTrait & dependency);

			/** @brief Opens the declaration phase; false (traced) when the resource is loading, loaded or failed. */
			bool initializeEnqueuing (bool manual);

			/**
			 * @brief Declares a resource to wait for.
			 * @return false when refused: a null pointer, the resource itself or a cycle fail this resource (LoadFailed);
			 * a failed dependency answers what onDependencyFailed() decides.
			 */
			bool addDependency (const std::shared_ptr< ResourceTrait > & dependency);

			/** @brief Closes the declaration phase with the outcome of the reading; a failure fails the resource. */
			bool setLoadSuccess (bool success);

			/** @brief setLoadSuccess() for a code-built resource; refused unless the status is ManualEnqueuing. */
			bool setManualLoadSuccess (bool success);

			/** @brief initializeEnqueuing(false) and, when it succeeds, setLoadSuccess(false). Answers the first result. */
			bool failLoading ();

			/** @brief Fails, quietly, a resource whose load will never run; false for a loading, loaded or failed one. */
			bool abandonLoading ();

			/** @brief Called on a parent by its dependency once the dependency is Loaded. */
			void dependencyLoaded (const std::shared_ptr< ResourceTrait > & dependency, const std::stop_token & stopToken);

			/** @brief Called on a parent by its dependency once the dependency Failed. */
			void dependencyFailed (const std::shared_ptr< ResourceTrait > & dependency, const std::stop_token & stopToken);

			/** @brief Claims the completion step and runs it when nothing is left to wait for. */
			void checkDependencies (const std::stop_token & stopToken);

			/** @brief A copy of the current stop token (empty outside a load). */
			[[nodiscard]]
			std::stop_token loadStopToken () const;

			[[nodiscard]]
			Status status () const noexcept { return m_status.load(std::memory_order_acquire); }

			[[nodiscard]]
			bool isLoaded () const noexcept { return this->status() == Status::Loaded; }

			/** @brief Whether the failure came from a stop or an abandoned load (its messages are skipped). */
			[[nodiscard]]
			bool isFailureQuiet () const noexcept { return m_quietFailure.load(std::memory_order_acquire); }

			/** @brief The number of dependencies still waited for. */
			[[nodiscard]]
			size_t pendingDependencyCount () const;

			/** @brief The provider given at construction. */
			[[nodiscard]]
			AbstractServiceProvider & serviceProvider () const noexcept { return m_serviceProvider; }

			/** @brief Marks the data as coming from a download: its file never merges stores. */
			void markSourceDownloaded () noexcept { m_sourceDownloaded.store(true, std::memory_order_release); }

			/**
			 * @brief The resource name of a file inside a store: the text after the first "<store>/", without its last extension.
			 * @return An empty string when the path does not contain "<store>/".
			 */
			[[nodiscard]]
			static std::string getResourceNameFromFilepath (const std::filesystem::path & filepath, const std::string & storeName);

			/* Local data. */

			/** @brief A lease on a resident copy; never reloads, never waits. */
			[[nodiscard]]
			LocalDataLease leaseLocalData () const;

			/** @brief A lease, reloading a released copy on this thread (refused on threads that forbid it). */
			[[nodiscard]]
			LocalDataLease acquireLocalData ();

			/** @brief A lease on a resident copy; otherwise schedules a background reload and answers an empty lease. */
			[[nodiscard]]
			LocalDataLease requestLocalData ();

			/** @brief Keeps the copy for ever. */
			void retainLocalData ();

			[[nodiscard]]
			bool localDataRetained () const;

			/** @brief True while the copy has not been released. */
			[[nodiscard]]
			bool isLocalDataResident () const;

			/** @brief Starts the idle clock once the data is on the GPU (only for classes that release their copy). */
			void markLocalDataReleasable () const;

			/** @brief Drops the copy when it has been releasable for at least the delay and no lease holds it. */
			bool releaseLocalDataIfIdle (std::chrono::steady_clock::time_point now, std::chrono::nanoseconds delay);

			/** @brief What a release pass did with a scheduled copy. */
			enum class ScheduledRelease : uint8_t
			{
				/** @brief The copy was released. */
				Released,
				/** @brief The copy is due but in use, reloading or not loaded yet: the entry stays scheduled. */
				Waiting,
				/** @brief The entry is stale (the copy is released, retained, never released, or scheduled again later). */
				Dropped
			};

			/**
			 * @brief Releases the copy of a schedule entry taken at scheduledIdleSince when it is still the current one,
			 * idle for at least the delay, unleased and (with reloadableOnly) reloadable. Any thread.
			 */
			ScheduledRelease releaseScheduledLocalData (std::chrono::steady_clock::time_point scheduledIdleSince, std::chrono::steady_clock::time_point now, std::chrono::nanoseconds delay, bool reloadableOnly);

			/**
			 * @brief Makes the schedule of the resource's container the one its releasable copies enter (a copy already
			 * releasable enters it now). Called by the container that adopts the resource; any thread.
			 */
			void attachReleaseSchedule (std::shared_ptr< LocalDataReleaseSchedule > schedule);

			/** @brief Counts a use without a lease object. */
			void raiseLocalDataLeases () const;

			/** @brief Ends a use counted by raiseLocalDataLeases(); never below zero. */
			void lowerLocalDataLeases () const;

			/** @brief The current lease count. */
			[[nodiscard]]
			uint32_t localDataLeaseCount () const;

			/** @brief Records the definition the resource is loaded from. */
			void setLocalDataSource (const BaseInformation & source) const;

			[[nodiscard]]
			bool hasLocalDataSource () const;

			/** @brief Forbids blocking reloads on the calling thread (the rendering thread). */
			static void forbidBlockingLocalDataReload () noexcept;

			/** @brief Allows them again on the calling thread. */
			static void allowBlockingLocalDataReload () noexcept;

			/** @brief Verbose tracing of the load chain. */
			static std::atomic_bool s_showInformation;

			/** @brief Resource classes skip their warnings about converted data while set. */
			static std::atomic_bool s_quietConversion;

		protected:

			ResourceTrait (AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept;

		private:

			class LocalDataReloadJob;

			[[nodiscard]]
			static std::mutex & dependencyGraphAccess () noexcept;

			[[nodiscard]]
			bool wouldCreateCycle (const std::shared_ptr< ResourceTrait > & candidate) const;

			bool claimDependenciesFinalization ();

			void finalizeDependencies (const std::stop_token & stopToken);

			bool goOnAfterDependencyFailure (const ResourceTrait & dependency, const std::stop_token & stopToken);

			void releaseLinksAfterFailure (const std::stop_token & stopToken);

			/** @brief Sets Failed, notifies LoadFailed and passes the failure to the parents. */
			void fail (const std::stop_token & stopToken);

			/** @brief fail() for a refused declaration: only a resource still declaring fails. */
			void failWhileDeclaring ();

			/**
			 * @brief The reload of a released copy; the caller set the reload flag. With leased, a successful reload
			 * returns a lease taken together with the residency (a blocking reader's); without, it takes none (a
			 * background reload), so that the copy is never seen resident with a lease nobody holds.
			 */
			LocalDataLease completeLocalDataReload (bool leased);

			/** @brief Enters the copy into the release schedule at its idle moment (local-data lock held). */
			void scheduleLocalDataRelease () const;

			/** @brief The shared owner as a const pointer, or null. */
			[[nodiscard]]
			std::shared_ptr< const ResourceTrait > owner () const noexcept { return this->weak_from_this().lock(); }

			AbstractServiceProvider & m_serviceProvider;
			std::vector< std::shared_ptr< ResourceTrait > > m_parents;
			std::vector< std::shared_ptr< ResourceTrait > > m_dependencies;
			std::atomic< Status > m_status{Status::Unloaded};
			mutable std::mutex m_stateMutex;
			mutable std::mutex m_localDataMutex;
			mutable std::condition_variable m_localDataCondition;
			mutable std::optional< BaseInformation > m_localDataSource;
			std::shared_ptr< LocalDataReleaseSchedule > m_releaseSchedule;
			mutable std::chrono::steady_clock::time_point m_idleSince;
			mutable uint32_t m_leaseCount{0};
			mutable bool m_releasable{false};
			bool m_retained{false};
			bool m_released{false};
			bool m_reloadInProgress{false};
			std::stop_token m_stopToken;
			bool m_finalizationClaimed{false};
			std::atomic_bool m_quietFailure{false};
			std::atomic_bool m_sourceDownloaded{false};
	};
}
