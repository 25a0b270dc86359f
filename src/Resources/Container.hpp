#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AbstractServiceProvider.hpp"
#include "Base/Any.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/Logging.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/TaskGroup.hpp"
#include "ContainerInterface.hpp"
#include "LoadingRequest.hpp"
#include "LocalStore.hpp"
#include "ResourceTrait.hpp"
#include "ServiceAccess.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

namespace Ovl::Resources
{
	/**
	 * @brief A resource class that makes resources of its own under fixed names (its BuiltInNames): a container answers
	 * those names like names of its store, the resource building itself in loadBuiltIn(). A store definition of the same
	 * name comes first.
	 */
	template< typename resource_t >
	concept HasBuiltInResources = requires (resource_t & resource) {
		{ resource_t::BuiltInNames.size() } -> std::convertible_to< size_t >;
		{ resource.loadBuiltIn() } -> std::same_as< bool >;
	};

	/**
	 * @brief The store and loader of one resource class: answers a name with the live resource, or creates it from its
	 * definition in the store and loads it on the thread pool (downloading a URL first), builds code-made resources
	 * through loader functions, makes the class's built-in resources (HasBuiltInResources) when they are first asked for,
	 * answers unknown names with the class's "Default" resource and owns its resources.
	 * @note resource_t derives from ResourceTrait, declares its identity (OVL_DECLARE_RESOURCE_IDENTITY: its ClassId is
	 * also the trace tag, its ClassUID the container's own identity) and provides Complexity (0 to 3) and a constructor
	 * (AbstractServiceProvider &, std::string name, uint32_t flags).
	 * Any thread may call every operation; onNotification() runs on the thread that dispatches downloads (main).
	 * Notifications: LoadingProcessStarted and LoadingProcessFinished (empty), ResourceLoaded (resource_t *).
	 */
	template< typename resource_t >
	class Container final : public ContainerInterface, public Base::ObserverTrait
	{
		public:

			static constexpr auto TracerTag{resource_t::ClassId};

			enum NotificationCode : int32_t
			{
				LoadingProcessStarted = 1,
				ResourceLoaded = 2,
				LoadingProcessFinished = 3
			};

			/** @brief Keeps the arguments and starts observing the download manager; loads nothing. */
			Container (const char * name, PrimaryServices & primaryServices, AbstractServiceProvider & serviceProvider, std::shared_ptr< LocalStore > store)
				: ContainerInterface{name}, m_primaryServices{primaryServices}, m_serviceProvider{serviceProvider}, m_store{std::move(store)}
			{
				this->observe(ServiceAccess::netManagerObservable(m_primaryServices));
			}

			/** @brief Stops the loading tasks and waits for the running ones. Not from a pool worker. */
			~Container () override
			{
				m_taskGroup.requestStop();
				m_taskGroup.waitForAll();
			}

			OVL_DECLARE_IDENTITY_OF(resource_t);

			/**
			 * @brief The resource of that name: "Default", a live one, or one created from the store and loaded
			 * (asynchronously, or on this thread before returning). An unknown name answers the default resource.
			 * @return Null only when the class cannot build its default resource (Fatal trace).
			 */
			std::shared_ptr< resource_t >
			getResource (const std::string & name, bool asynchronous = true)
			{
				Deferred deferred;
				std::shared_ptr< resource_t > result;

				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					result = this->checkLoadedResource(name, asynchronous, deferred);

					if ( result == nullptr )
					{
						if ( m_store == nullptr )
						{
							TraceWarning{TracerTag} << "The store is empty, unable to get '" << name << "' ! Use Resource::create() function instead.";
						}
						else
						{
							/* Each missing name is told, its repeats bounded within a reading. */
							const Base::Logging::Subject about{name};

							TraceWarning{TracerTag} << "The resource named '" << name << "' doesn't exist ! Use Resource::create() function instead.";
						}

						result = this->defaultResource();
					}
				}

				this->runDeferred(deferred);

				return result;
			}

			/**
			 * @brief A code-built resource: created in manual declaration and handed to the loader on the thread pool.
			 * A live or store-defined name is answered without calling the loader.
			 */
			std::shared_ptr< resource_t >
			getOrCreateResource (const std::string & name, const std::function< bool (resource_t &) > & loader, uint32_t flags = 0)
			{
				Deferred deferred;
				std::shared_ptr< resource_t > result;

				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					result = this->checkLoadedResource(name, true, deferred);

					if ( result == nullptr )
					{
						result = this->createResourceUnlocked(name, flags);

						if ( result == nullptr )
						{
							result = this->defaultResource();
						}
						else if ( result->status() == Status::ManualEnqueuing )
						{
							this->submitManualTask(result, loader);
						}
					}
				}

				this->runDeferred(deferred);

				return result;
			}

			/**
			 * @brief getOrCreateResource() with the loader run on this thread, the container lock held (the loader must
			 * not call into this container). A loader that fails or leaves the resource declaring answers the default.
			 */
			std::shared_ptr< resource_t >
			getOrCreateResourceSync (const std::string & name, const std::function< bool (resource_t &) > & loader, uint32_t flags = 0)
			{
				Deferred deferred;
				std::shared_ptr< resource_t > result;

				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					result = this->checkLoadedResource(name, false, deferred);

					if ( result == nullptr )
					{
						result = this->createResourceUnlocked(name, flags);

						if ( result == nullptr )
						{
							result = this->defaultResource();
						}
						else if ( result->status() == Status::ManualEnqueuing )
						{
							result = this->runManualLoaderSync(result, loader);
						}
					}
				}

				this->runDeferred(deferred);

				return result;
			}

			/** @brief Whether the name is a built-in of the class; else false without a store; otherwise whether the name is live or defined in the store. */
			[[nodiscard]]
			bool
			isResourceExists (const std::string & name) const
			{
				if ( isBuiltInName(name) )
				{
					return true;
				}

				if ( m_store == nullptr )
				{
					return false;
				}

				const std::lock_guard< std::mutex > lock{m_mutex};

				return m_resources.contains(name) || m_store->contains(name);
			}

			/** @brief The file of a LocalData definition of the store; nothing otherwise. */
			[[nodiscard]]
			std::optional< std::filesystem::path >
			localFilepath (const std::string & name) const
			{
				if ( m_store == nullptr )
				{
					return std::nullopt;
				}

				const auto definition = m_store->find(name);

				if ( !definition.has_value() || definition->sourceType() != SourceType::LocalData )
				{
					return std::nullopt;
				}

				const auto path = definition->dataString();

				if ( !path.has_value() )
				{
					return std::nullopt;
				}

				return std::filesystem::path{*path};
			}

			/** @brief A copy of the live resources. */
			[[nodiscard]]
			std::vector< std::shared_ptr< resource_t > >
			resourcesSnapshot () const
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				std::vector< std::shared_ptr< resource_t > > result;
				result.reserve(m_resources.size());

				for ( const auto & entry : m_resources )
				{
					result.push_back(entry.second);
				}

				return result;
			}

			/** @brief The names of the live resources. */
			[[nodiscard]]
			std::vector< std::string >
			loadedResourceNames () const
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				std::vector< std::string > result;
				result.reserve(m_resources.size());

				for ( const auto & entry : m_resources )
				{
					result.push_back(entry.first);
				}

				return result;
			}

			/** @brief availableResourceNames(). */
			[[nodiscard]]
			std::vector< std::string > getResourceNames () const { return this->availableResourceNames(); }

			/** @brief Adds a resource built elsewhere under its own name; false (traced) when the name is live. */
			bool
			addResource (const std::shared_ptr< resource_t > & resource)
			{
				if ( resource == nullptr )
				{
					return false;
				}

				const std::lock_guard< std::mutex > lock{m_mutex};

				if ( !m_resources.emplace(resource->name(), resource).second )
				{
					TraceError{TracerTag} << "A resource name '" << resource->name() << "' is already present in the store !";

					return false;
				}

				resource->attachReleaseSchedule(m_releaseSchedule);

				return true;
			}

			/** @brief The shared counter of loads dropped by a stop (read by tests and reports). */
			[[nodiscard]]
			uint64_t cancelledLoadCount () const noexcept { return m_cancelledLoads->load(); }

			/* ContainerInterface */

			[[nodiscard]]
			size_t
			resourceCount () const override
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				return m_resources.size();
			}

			/** @brief The names of the store, then the class's built-in names the store does not define. */
			[[nodiscard]]
			std::vector< std::string >
			availableResourceNames () const override
			{
				auto names = m_store != nullptr ? m_store->names() : std::vector< std::string >{};

				if constexpr ( HasBuiltInResources< resource_t > )
				{
					for ( const auto & builtIn : resource_t::BuiltInNames )
					{
						if ( std::ranges::find(names, builtIn) == names.end() )
						{
							names.emplace_back(builtIn);
						}
					}
				}

				return names;
			}

			[[nodiscard]]
			const char * resourceClassId () const noexcept override { return resource_t::ClassId; }

			void setVerbosity (bool state) noexcept override { m_verbose.store(state, std::memory_order_relaxed); }

			bool
			requestResource (const std::string & name) override
			{
				bool known = false;

				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					known = m_resources.contains(name) || (m_store != nullptr && m_store->contains(name)) || isBuiltInName(name);
				}

				if ( known )
				{
					(void)this->getResource(name, true);
				}

				return known;
			}

			[[nodiscard]]
			std::optional< Status >
			resourceStatus (const std::string & name) const override
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				if ( const auto found = m_resources.find(name); found != m_resources.end() )
				{
					return found->second->status();
				}

				if ( m_store != nullptr && m_store->contains(name) )
				{
					return Status::Unloaded;
				}

				return std::nullopt;
			}

			[[nodiscard]]
			std::shared_ptr< ResourceTrait >
			findResource (const std::string & name) const override
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				if ( const auto found = m_resources.find(name); found != m_resources.end() )
				{
					return found->second;
				}

				return nullptr;
			}

			bool
			initialize () override
			{
				if ( this->verbose() && m_store != nullptr )
				{
					TraceInfo{TracerTag} << "The resource type '" << resource_t::ClassId << "' has " << m_store->size() << " entries in the local store available.";
				}

				return true;
			}

			bool
			terminate () override
			{
				if ( this->verbose() && m_store != nullptr )
				{
					TraceInfo{TracerTag} << "The resource type '" << resource_t::ClassId << "' has " << m_store->size() << " entries in the local store to check for unload.";
				}

				std::vector< LoadingRequest > pending;
				std::unordered_map< std::string, std::shared_ptr< resource_t > > resources;

				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					for ( auto & entry : m_downloads )
					{
						pending.push_back(std::move(entry.second));
					}

					m_downloads.clear();
					resources = std::move(m_resources);
					m_resources.clear();
				}

				/* Failures and destructions notify: no lock is held while they run. */
				for ( const auto & request : pending )
				{
					TraceWarning{TracerTag} << "'" << request.resource()->name() << "' was still downloading at shutdown, failing it.";

					this->failResource(request);
				}

				return true;
			}

			void
			stopBackgroundWork () override
			{
				m_taskGroup.requestStop();
				m_taskGroup.waitForAll();

				if ( const auto cancelled = m_cancelledLoads->exchange(0); cancelled > 0 )
				{
					TraceInfo{TracerTag} << cancelled << " resource load(s) cancelled by the stop.";
				}
			}

			void requestBackgroundWorkStop () override { m_taskGroup.requestStop(); }

			[[nodiscard]]
			size_t
			memoryOccupied () const override
			{
				return this->sumMemory(false);
			}

			[[nodiscard]]
			size_t
			unusedMemoryOccupied () const override
			{
				return this->sumMemory(true);
			}

			size_t
			unloadUnusedResources () override
			{
				std::vector< std::shared_ptr< resource_t > > unloaded;

				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					for ( auto iterator = m_resources.begin(); iterator != m_resources.end(); )
					{
						if ( iterator->second.use_count() == 1 )
						{
							unloaded.push_back(std::move(iterator->second));
							iterator = m_resources.erase(iterator);
						}
						else
						{
							++iterator;
						}
					}
				}

				if ( !unloaded.empty() )
				{
					TraceInfo{TracerTag} << unloaded.size() << " resource(s) unloaded !";
				}

				/* The resources are destroyed here, without the lock: they may release others. */
				return unloaded.size();
			}

			size_t
			releaseIdleLocalData (std::chrono::steady_clock::time_point now, std::chrono::nanoseconds delay, bool reloadableOnly) override
			{
				/* Only the copies idle long enough are looked at: the schedule keeps them in the order they became releasable. */
				auto due = m_releaseSchedule->takeDue(now - delay);
				std::vector< LocalDataReleaseSchedule::Entry > waiting;
				size_t released = 0;

				for ( auto & entry : due )
				{
					const auto resource = entry.resource.lock();

					if ( resource == nullptr )
					{
						continue;
					}

					switch ( resource->releaseScheduledLocalData(entry.idleSince, now, delay, reloadableOnly) )
					{
						case ResourceTrait::ScheduledRelease::Released :
							++released;
							break;

						case ResourceTrait::ScheduledRelease::Waiting :
							waiting.push_back(std::move(entry));
							break;

						case ResourceTrait::ScheduledRelease::Dropped :
							break;
					}
				}

				m_releaseSchedule->putBack(std::move(waiting));

				return released;
			}

			[[nodiscard]]
			uint8_t complexity () const noexcept override { return resource_t::Complexity; }

			/* ObserverTrait */

			bool
			onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override
			{
				if ( !ServiceAccess::isNetManagerObservable(observable) )
				{
					TraceWarning{TracerTag} << "Unknown notification, stop listening to this sender.";

					return false;
				}

				if ( notificationCode != ServiceAccess::fileDownloadedNotificationCode() )
				{
					return true;
				}

				std::vector< LoadingRequest > toLoad;
				std::vector< LoadingRequest > toFail;

				{
					const std::lock_guard< std::mutex > lock{m_mutex};

					const auto * ticket = data.get< int >();

					if ( ticket == nullptr )
					{
						Base::Logging::log(Base::Severity::Error, TracerTag, "A notification payload is not of the expected type (or is empty): the notification is ignored.");

						return true;
					}

					const auto [first, last] = m_downloads.equal_range(*ticket);

					if ( first == last )
					{
						return true;
					}

					const auto status = ServiceAccess::downloadStatus(m_primaryServices, *ticket);

					if ( status < 2 )
					{
						return true;
					}

					const auto filepath = status == 3 ? ServiceAccess::downloadedFilepath(m_primaryServices, *ticket) : std::filesystem::path{};

					for ( auto iterator = first; iterator != last; ++iterator )
					{
						auto request = iterator->second;

						if ( status == 3 )
						{
							request.setDownloadProcessed(filepath);
							toLoad.push_back(std::move(request));
						}
						else
						{
							TraceError{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << request.resource()->name() << "' failed to download.";

							request.setDownloadFailed();
							toFail.push_back(std::move(request));
						}
					}

					m_downloads.erase(first, last);
				}

				for ( auto & request : toLoad )
				{
					if ( this->verbose() )
					{
						TraceSuccess{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << request.resource()->name() << "' is downloaded, loading it ...";
					}

					if ( !this->submitLoadingTask(request) )
					{
						TraceError{TracerTag} << "The thread pool refused to load '" << request.resource()->name() << "' (stopping): it failed.";
					}
				}

				for ( const auto & request : toFail )
				{
					this->failResource(request);
				}

				return true;
			}

		private:

			/** @brief What a call decided under the lock and runs after releasing it: a synchronous load, failures. */
			struct Deferred
			{
				std::optional< LoadingRequest > load;
				std::vector< LoadingRequest > failures;
			};

			[[nodiscard]]
			bool verbose () const noexcept { return m_verbose.load(std::memory_order_relaxed); }

			void
			runDeferred (Deferred & deferred)
			{
				for ( const auto & request : deferred.failures )
				{
					this->failResource(request);
				}

				if ( deferred.load.has_value() )
				{
					const TraceRepetitionLimit limit{TraceRepetitionLimit::current()};
					/* A load on this thread stops with the container's work, as one on the pool does. */
					const ResourceTrait::LoadStopScope scope{*deferred.load->resource(), m_taskGroup.stopToken()};

					this->loadingTask(*deferred.load);
				}
			}

			/** @brief "Default", a live resource or a store definition pushed to loading; null otherwise (lock held). */
			std::shared_ptr< resource_t >
			checkLoadedResource (const std::string & name, bool asynchronous, Deferred & deferred)
			{
				if ( name == Default )
				{
					return this->defaultResource();
				}

				if ( const auto found = m_resources.find(name); found != m_resources.end() )
				{
					return found->second;
				}

				if ( m_store != nullptr )
				{
					if ( auto definition = m_store->find(name); definition.has_value() )
					{
						return this->pushInLoadingQueue(std::move(*definition), asynchronous, deferred);
					}
				}

				if ( isBuiltInName(name) )
				{
					return this->createBuiltIn(name, asynchronous);
				}

				return nullptr;
			}

			/** @brief Whether the class makes a resource of that name itself. */
			[[nodiscard]]
			static bool
			isBuiltInName (const std::string & name) noexcept
			{
				if constexpr ( HasBuiltInResources< resource_t > )
				{
					return std::ranges::find(resource_t::BuiltInNames, std::string_view{name}) != resource_t::BuiltInNames.end();
				}
				else
				{
					return false;
				}
			}

			/** @brief Creates a built-in resource and has it build itself, on the pool or on this thread (lock held). */
			std::shared_ptr< resource_t >
			createBuiltIn (const std::string & name, bool asynchronous)
			{
				if constexpr ( HasBuiltInResources< resource_t > )
				{
					auto resource = this->createResourceUnlocked(name, asynchronous ? 0U : ResourceTrait::LoadedSynchronously);

					if ( resource == nullptr || resource->status() != Status::ManualEnqueuing )
					{
						return resource;
					}

					const std::function< bool (resource_t &) > loader = [] (resource_t & builtIn) { return builtIn.loadBuiltIn(); };

					if ( !asynchronous )
					{
						return this->runManualLoaderSync(resource, loader);
					}

					this->submitManualTask(resource, loader);

					return resource;
				}
				else
				{
					static_cast< void >(name);
					static_cast< void >(asynchronous);

					return nullptr;
				}
			}

			/** @brief The "Default" resource, built once with the class's load() (lock held). */
			std::shared_ptr< resource_t >
			defaultResource ()
			{
				if ( const auto found = m_resources.find(Default); found != m_resources.end() )
				{
					return found->second;
				}

				auto resource = std::make_shared< resource_t >(m_serviceProvider, Default, 0U);

				if ( !resource->load() )
				{
					TraceFatal{TracerTag} << "The default resource '" << resource_t::ClassId << "' can't be loaded !";

					return nullptr;
				}

				m_resources.emplace(Default, resource);
				resource->attachReleaseSchedule(m_releaseSchedule);

				return resource;
			}

			/** @brief Creates the resource of a store definition and starts its load (lock held). */
			std::shared_ptr< resource_t >
			pushInLoadingQueue (BaseInformation definition, bool asynchronous, Deferred & deferred)
			{
				const auto name = definition.name();

				if ( const auto found = m_resources.find(name); found != m_resources.end() )
				{
					if ( this->verbose() )
					{
						TraceInfo{TracerTag} << "Resource (" << resource_t::ClassId << ") '" << name << "' is already in the loading queue.";
					}

					return found->second;
				}

				auto resource = std::make_shared< resource_t >(m_serviceProvider, name, 0U);

				if ( !m_resources.emplace(name, resource).second )
				{
					TraceError{TracerTag} << "Unable to create the resource (" << resource_t::ClassId << ") '" << name << "' !";

					return nullptr;
				}

				resource->attachReleaseSchedule(m_releaseSchedule);

				LoadingRequest request{std::move(definition), resource};
				const bool external = request.definition().sourceType() == SourceType::ExternalData;

				if ( !asynchronous )
				{
					if ( external )
					{
						TraceError{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << name << "' comes from an URL and cannot be loaded synchronously; ask for it asynchronously.";

						deferred.failures.push_back(std::move(request));
					}
					else
					{
						resource->enableFlag(ResourceTrait::LoadedSynchronously);
						deferred.load.emplace(std::move(request));
					}

					return resource;
				}

				if ( !external )
				{
					if ( !this->submitLoadingTask(request) )
					{
						TraceError{TracerTag} << "The thread pool refused to load '" << name << "' (stopping): it failed.";
					}

					return resource;
				}

				if ( const int ticket = ServiceAccess::startDownload(m_primaryServices, request); ticket != -1 )
				{
					m_downloads.emplace(ticket, std::move(request));
				}
				else
				{
					TraceError{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << name << "' cannot be downloaded, it fails.";

					deferred.failures.push_back(std::move(request));
				}

				return resource;
			}

			/** @brief Queues the load of a request in the container's group; a dropped task abandons its resource. */
			bool
			submitLoadingTask (const LoadingRequest & request)
			{
				auto guard = std::make_shared< ServiceAccess::DiscardedTaskGuard >(request.resource(), m_cancelledLoads);

				/* The load belongs to the reading that asked for it (a definition, a model, a command): its repeated
				 * messages count there. */
				return ServiceAccess::submitTask(m_primaryServices, m_taskGroup, [this, request, guard, reading = TraceRepetitionLimit::current()] (const std::stop_token & stopToken) {
					guard->markStarted();

					const TraceRepetitionLimit limit{reading};
					const ResourceTrait::LoadStopScope scope{*request.resource(), stopToken};

					this->loadingTask(request);
				});
			}

			/** @brief Loads a request on this thread. Every branch that loads nothing fails the resource. */
			void
			loadingTask (const LoadingRequest & request)
			{
				this->notify(LoadingProcessStarted);

				const auto & resource = request.resource();
				const auto & definition = request.definition();

				resource->setLocalDataSource(definition);

				if ( request.wasDownloaded() )
				{
					resource->markSourceDownloaded();
				}

				bool loaded = false;

				switch ( definition.sourceType() )
				{
					case SourceType::LocalData :
						if ( const auto path = definition.dataString(); path.has_value() )
						{
							this->traceLoading(resource->name());

							loaded = resource->load(std::filesystem::path{*path});
						}
						else
						{
							TraceError{TracerTag} << "The local resource '" << resource->name() << "' has no file path ! [CONTAINER]";
						}
						break;

					case SourceType::ExternalData :
						TraceError{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << resource->name() << "' should be downloaded first. Unable to load it ! [CONTAINER]";
						break;

					case SourceType::DirectData :
						this->traceLoading(resource->name());

						loaded = resource->load(definition.data());
						break;

					case SourceType::Undefined :
					default :
						TraceError{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << resource->name() << "' information are invalid. Unable to load it ! [CONTAINER]";
						break;
				}

				if ( loaded )
				{
					if ( this->verbose() )
					{
						TraceSuccess{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << resource->name() << "' is loaded. [CONTAINER]";
					}

					this->notify(ResourceLoaded, Base::Any{static_cast< resource_t * >(resource.get())});
				}
				else if ( resource->loadStopToken().stop_requested() )
				{
					TraceInfo{TracerTag} << "The load of the resource (" << resource_t::ClassId << ") '" << resource->name() << "' is cancelled: the loads were asked to stop. [CONTAINER]";

					failIfStillDeclaring(*resource);
				}
				else
				{
					TraceError{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << resource->name() << "' failed to load ! [CONTAINER]";

					/* A load that answered false without failing its resource, or no load at all, must not leave the
					 * resource (and every resource waiting for it) declaring for ever. */
					failIfStillDeclaring(*resource);
				}

				this->notify(LoadingProcessFinished);
			}

			void
			traceLoading (const std::string & name) const
			{
				if ( this->verbose() )
				{
					TraceInfo{TracerTag} << "Loading the resource (" << resource_t::ClassId << ") '" << name << "'... [CONTAINER]";
				}
			}

			/** @brief Fails a resource that is still Unloaded or declaring. */
			static void
			failIfStillDeclaring (ResourceTrait & resource)
			{
				const auto status = resource.status();

				if ( status == Status::Unloaded || status == Status::Enqueuing || status == Status::ManualEnqueuing )
				{
					if ( resource.initializeEnqueuing(false) )
					{
						resource.setLoadSuccess(false);
					}
				}
			}

			/** @brief Puts a request's resource in Failed (LoadFailed) and ends its loading process. No lock held. */
			void
			failResource (const LoadingRequest & request)
			{
				const auto & resource = request.resource();

				if ( resource->initializeEnqueuing(false) )
				{
					resource->setLoadSuccess(false);
				}
				else
				{
					TraceError{TracerTag} << "The resource (" << resource_t::ClassId << ") '" << resource->name() << "' could not be put in the Failed state (already loading or loaded).";
				}

				this->notify(LoadingProcessFinished);
			}

			/** @brief A new code-built resource in manual declaration; a live one unchanged; null when refused (lock held). */
			std::shared_ptr< resource_t >
			createResourceUnlocked (const std::string & name, uint32_t flags)
			{
				if ( name == Default )
				{
					TraceError{TracerTag} << "Default' as resource name is a reserved key !";

					return nullptr;
				}

				if ( m_store != nullptr && m_store->contains(name) )
				{
					TraceWarning{TracerTag} << resource_t::ClassId << " resource named '" << name << "' already exists in local store ! Use get() function instead.";

					return nullptr;
				}

				if ( const auto found = m_resources.find(name); found != m_resources.end() )
				{
					TraceWarning{TracerTag} << resource_t::ClassId << " resource named '" << name << "' already exists in loaded resources ! Use getResource() function instead.";

					return found->second;
				}

				auto resource = std::make_shared< resource_t >(m_serviceProvider, name, flags);

				if ( !m_resources.emplace(name, resource).second )
				{
					TraceFatal{TracerTag} << "Unable to get " << resource_t::ClassId << " resource named '" << name << "' into the map. This should never happens !";

					return nullptr;
				}

				resource->attachReleaseSchedule(m_releaseSchedule);

				if ( !resource->initializeEnqueuing(true) )
				{
					return nullptr;
				}

				return resource;
			}

			/** @brief Runs a loader on the pool; a refused or dropped task abandons the resource (lock held). */
			void
			submitManualTask (const std::shared_ptr< resource_t > & resource, const std::function< bool (resource_t &) > & loader)
			{
				auto guard = std::make_shared< ServiceAccess::DiscardedTaskGuard >(resource, m_cancelledLoads);

				const bool submitted = ServiceAccess::submitTask(m_primaryServices, m_taskGroup, [resource, loader, guard, reading = TraceRepetitionLimit::current()] (const std::stop_token & stopToken) {
					guard->markStarted();

					const TraceRepetitionLimit limit{reading};
					const ResourceTrait::LoadStopScope scope{*resource, stopToken};

					if ( !loader(*resource) )
					{
						if ( stopToken.stop_requested() )
						{
							TraceInfo{TracerTag} << "The manual load of the resource (" << resource_t::ClassId << ") '" << resource->name() << "' is cancelled: the loads were asked to stop.";
						}
						else
						{
							TraceError{TracerTag} << "The manual loading function has return an error !";
						}

						failIfStillDeclaring(*resource);
					}
					else if ( isDeclaringStatus(resource->status()) )
					{
						TraceError{TracerTag} << "The manual resource '" << resource->name() << " is still in creation mode !A manual loading should ends with a call to ResourceTrait::setManualLoadSuccess() or ResourceTrait::load().";

						failIfStillDeclaring(*resource);
					}
				});

				if ( !submitted )
				{
					TraceError{TracerTag} << "The thread pool refused the manual creation of '" << resource->name() << "' (stopping): it failed.";
				}
			}

			/** @brief Runs a loader on this thread (lock held); the resource, or the default one when it did not load. */
			std::shared_ptr< resource_t >
			runManualLoaderSync (const std::shared_ptr< resource_t > & resource, const std::function< bool (resource_t &) > & loader)
			{
				const TraceRepetitionLimit limit{TraceRepetitionLimit::current()};
				const ResourceTrait::LoadStopScope scope{*resource, m_taskGroup.stopToken()};

				if ( !loader(*resource) )
				{
					TraceError{TracerTag} << "The manual loading function for resource '" << resource->name() << "' has returned an error !";

					failIfStillDeclaring(*resource);

					return this->defaultResource();
				}

				switch ( resource->status() )
				{
					case Status::Loading :
					case Status::Loaded :
						return resource;

					case Status::Failed :
						TraceError{TracerTag} << "The manual resource '" << resource->name() << "' has failed to load!";

						return this->defaultResource();

					case Status::Unloaded :
					case Status::Enqueuing :
					case Status::ManualEnqueuing :
					default :
						TraceError{TracerTag} << "The manual resource '" << resource->name() << "' is still in creation mode!A manual loading should ends with a call to ResourceTrait::setManualLoadSuccess() or ResourceTrait::load().";

						failIfStillDeclaring(*resource);

						return this->defaultResource();
				}
			}

			[[nodiscard]]
			static bool
			isDeclaringStatus (Status status) noexcept
			{
				return status == Status::Unloaded || status == Status::Enqueuing || status == Status::ManualEnqueuing;
			}

			[[nodiscard]]
			size_t
			sumMemory (bool unusedOnly) const
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				size_t total = 0;

				for ( const auto & entry : m_resources )
				{
					if ( entry.second->status() == Status::Loaded && (!unusedOnly || entry.second.use_count() == 1) )
					{
						total += entry.second->memoryOccupied();
					}
				}

				return total;
			}

			PrimaryServices & m_primaryServices;
			AbstractServiceProvider & m_serviceProvider;
			std::shared_ptr< LocalStore > m_store;
			std::unordered_map< std::string, std::shared_ptr< resource_t > > m_resources;
			std::unordered_multimap< int, LoadingRequest > m_downloads;
			mutable std::mutex m_mutex;
			std::shared_ptr< std::atomic< uint64_t > > m_cancelledLoads{std::make_shared< std::atomic< uint64_t > >(0)};
			/* Shared with the adopted resources, which may outlive the container. */
			std::shared_ptr< LocalDataReleaseSchedule > m_releaseSchedule{std::make_shared< LocalDataReleaseSchedule >()};
			std::atomic_bool m_verbose{false};
			Base::TaskGroup m_taskGroup;
	};
}
