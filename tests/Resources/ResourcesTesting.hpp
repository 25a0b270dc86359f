#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "Base/ClassIdentity.hpp"
#include "Base/FastJSON.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/ThreadPool.hpp"
#include "Identification.hpp"
#include "Net/Manager.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/Eventually.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	/* The identities of the two test resource classes. */
	struct GraphTag
	{
		static constexpr auto ClassId{"GraphResource"};
		static constexpr uint8_t Complexity{0};
	};

	struct AssemblyTag
	{
		static constexpr auto ClassId{"AssemblyResource"};
		static constexpr uint8_t Complexity{3};
	};


	/**
	 * @brief A resource of the test graph. Its JSON data: "Dependencies" (names of other graph resources, requested
	 * from the same container), "Payload" (text kept as local data), "Fail" (the reading fails), "FailCompletion"
	 * (the completion step fails), "Releasable" (the copy may be dropped, though nothing can reload it), "Tolerant" (goes on without a failed dependency), "Silent" (answers false without
	 * failing, as a faulty class would). A file that is not JSON becomes
	 * the payload itself; such a copy is released when idle and reloaded from the file. Classes of a higher complexity
	 * also read "Parts" (graph resources they wait for and keep).
	 */
	template< typename tag_t >
	class BasicGraphResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY(tag_t::ClassId);
			static constexpr uint8_t Complexity{tag_t::Complexity};

			BasicGraphResource (Resources::AbstractServiceProvider & provider, std::string name, uint32_t flags) noexcept
				: ResourceTrait{provider, std::move(name), flags}
			{

			}

			bool
			load () override
			{
				if ( !this->initializeEnqueuing(false) )
				{
					return false;
				}

				this->setPayload("default");

				return this->setLoadSuccess(true);
			}

			bool
			load (const std::filesystem::path & filepath) override
			{
				if ( filepath.extension() == ".json" )
				{
					return ResourceTrait::load(filepath);
				}

				if ( !this->initializeEnqueuing(false) )
				{
					return false;
				}

				std::string bytes;

				if ( !readFile(filepath, bytes) )
				{
					return this->setLoadSuccess(false);
				}

				this->setPayload(std::move(bytes));
				m_fromFile = true;

				return this->setLoadSuccess(true);
			}

			bool
			load (const Json::Value & data) override
			{
				if ( !this->initializeEnqueuing(false) )
				{
					return false;
				}

				this->setPayload(data.get("Payload", "").asString());
				m_failCompletion = data.get("FailCompletion", false).asBool();
				m_tolerant = data.get("Tolerant", false).asBool();

				m_releasable = data.get("Releasable", false).asBool();

				auto * container = this->serviceProvider().template container< BasicGraphResource >();
				const bool synchronous = this->isFlagEnabled(LoadedSynchronously);

				for ( const auto & dependency : data["Dependencies"] )
				{
					auto resource = container->getResource(dependency.asString(), !synchronous);
					this->hold(resource);

					if ( !this->addDependency(resource) )
					{
						/* A refused dependency has already settled this resource, which lets its parts go (a refused
						 * cycle would otherwise keep itself alive through them). */
						if ( this->status() == Resources::Status::Failed )
						{
							this->dropHeld();

							return false;
						}
					}
				}

				/* A faulty class: answers false and leaves its resource declaring. */
				if ( data.get("Silent", false).asBool() )
				{
					return false;
				}

				/* An assembly keeps the graph resources it is made of, as a renderable keeps its geometries. */
				if constexpr ( Complexity > 0 )
				{
					auto * parts = this->serviceProvider().template container< BasicGraphResource< GraphTag > >();

					for ( const auto & part : data["Parts"] )
					{
						auto resource = parts->getResource(part.asString(), !synchronous);
						this->hold(resource);

						if ( !this->addDependency(resource) && this->status() == Resources::Status::Failed )
						{
							this->dropHeld();

							return false;
						}
					}
				}

				return this->setLoadSuccess(!data.get("Fail", false).asBool());
			}

			[[nodiscard]]
			size_t
			memoryOccupied () const noexcept override
			{
				const std::lock_guard< std::mutex > lock{m_payloadMutex};

				return m_payload.size();
			}

			[[nodiscard]]
			bool releasesLocalData () const noexcept override { return m_fromFile || m_releasable; }

			[[nodiscard]]
			bool canReloadLocalData () const noexcept override { return m_fromFile; }

			void
			onReleaseLocalData () override
			{
				const std::lock_guard< std::mutex > lock{m_payloadMutex};

				m_payload.clear();
				m_payload.shrink_to_fit();
			}

			bool
			reloadLocalDataFromSource (const Resources::BaseInformation & source) override
			{
				++m_reloads;

				const auto path = source.dataString();
				std::string bytes;

				if ( !path.has_value() || !readFile(*path, bytes) )
				{
					return false;
				}

				this->setPayload(std::move(bytes));

				return true;
			}

			bool
			onDependenciesLoaded (const std::stop_token & /*stopToken*/) override
			{
				++m_completions;
				s_totalCompletions.fetch_add(1);

				/* The data is "on the GPU" now: the CPU copy may go once idle. */
				this->markLocalDataReleasable();

				return !m_failCompletion;
			}

			bool
			onDependencyFailed (const ResourceTrait & /*dependency*/) override
			{
				if ( m_whileJudgingFailure )
				{
					m_whileJudgingFailure();
				}

				return m_tolerant;
			}

			/** @brief Runs while a failed dependency is judged, before the answer (another thread's step at that moment). */
			void whileJudgingFailure (std::function< void () > step) { m_whileJudgingFailure = std::move(step); }

			/** @brief Goes on without failed dependencies (what "Tolerant" sets). */
			void setTolerant (bool tolerant) noexcept { m_tolerant = tolerant; }

			[[nodiscard]]
			std::string
			payload () const
			{
				const std::lock_guard< std::mutex > lock{m_payloadMutex};

				return m_payload;
			}

			[[nodiscard]]
			int completions () const noexcept { return m_completions.load(); }

			[[nodiscard]]
			int reloads () const noexcept { return m_reloads.load(); }

			/** @brief Completion steps run by every resource of this class since the process started. */
			static inline std::atomic< int > s_totalCompletions{0};

		private:

			static bool
			readFile (const std::filesystem::path & path, std::string & bytes)
			{
				std::ifstream stream{path, std::ios::binary};

				if ( !stream )
				{
					return false;
				}

				std::ostringstream content;
				content << stream.rdbuf();
				bytes = content.str();

				return true;
			}

			void
			hold (std::shared_ptr< ResourceTrait > resource)
			{
				const std::lock_guard< std::mutex > lock{m_payloadMutex};

				m_held.push_back(std::move(resource));
			}

			void
			dropHeld ()
			{
				const std::lock_guard< std::mutex > lock{m_payloadMutex};

				m_held.clear();
			}

			void
			setPayload (std::string payload)
			{
				const std::lock_guard< std::mutex > lock{m_payloadMutex};

				m_payload = std::move(payload);
			}

			mutable std::mutex m_payloadMutex;
			std::string m_payload;
			std::atomic< int > m_completions{0};
			std::atomic< int > m_reloads{0};
			std::vector< std::shared_ptr< ResourceTrait > > m_held;
			std::atomic_bool m_fromFile{false};
			std::atomic_bool m_releasable{false};
			std::atomic_bool m_failCompletion{false};
			std::atomic_bool m_tolerant{false};
			std::function< void () > m_whileJudgingFailure;
	};

	/** @brief Plain data (complexity 0) in the store "Graphs". */
	using GraphResource = BasicGraphResource< GraphTag >;

	/** @brief A renderable-like class (complexity 3) in the store "Assemblies". */
	using AssemblyResource = BasicGraphResource< AssemblyTag >;

	/** @brief Counts the LoadFinished and LoadFailed notifications of the resources it observes. */
	class LoadOutcomes final : public Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Base::ObservableTrait *, int32_t code, const Base::Any &) override
			{
				(code == Resources::ResourceTrait::LoadFinished ? finished : failed).fetch_add(1);

				return true;
			}

			std::atomic< int > finished{0};
			std::atomic< int > failed{0};
	};

	/**
	 * @brief The primary services of a test engine over a scratch home with one data directory ("data" in the
	 * scratch directory, holding "data-stores"), and a resource manager with the graph and assembly containers.
	 * @note The manager is built by start(), after the test has laid out its files and settings.
	 */
	class ResourcesEnvironment
	{
		public:

			explicit ResourcesEnvironment (std::vector< std::string > extraArguments = {})
			{
				std::filesystem::create_directories(m_scratch / "home");
				std::filesystem::create_directories(this->dataStores());
				m_environment.set("HOME", (m_scratch / "home").string()).unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME");
				m_environment.unset("https_proxy").unset("HTTPS_PROXY").unset("no_proxy").unset("NO_PROXY");

				std::vector< std::string > items{"--data-directory", (m_scratch / "data").string()};
				items.insert(items.end(), extraArguments.begin(), extraArguments.end());

				m_argv = std::make_unique< Argv >(std::move(items));
				m_services = std::make_unique< PrimaryServices >(m_argv->count(), m_argv->values(), m_identification);
				m_servicesUp = m_services->initialize();
			}

			ResourcesEnvironment (const ResourcesEnvironment &) = delete;
			ResourcesEnvironment & operator= (const ResourcesEnvironment &) = delete;

			~ResourcesEnvironment ()
			{
				this->stop();

				if ( m_services != nullptr )
				{
					m_services->terminate();
				}
			}

			/** @brief Whether the primary services started. */
			[[nodiscard]]
			bool servicesUp () const noexcept { return m_servicesUp; }

			/**
			 * @brief Builds and starts the manager (graph container on "Graphs", assembly container on "Assemblies", then
			 * the containers the test declares).
			 */
			Resources::Manager &
			start (const std::function< void (Resources::Manager &) > & declareMore = {})
			{
				m_manager = std::make_unique< Resources::Manager >(*m_services);
				m_manager->declareContainer< GraphResource >("Graph manager", "Graphs");
				m_manager->declareContainer< AssemblyResource >("Assembly manager", "Assemblies");

				if ( declareMore )
				{
					declareMore(*m_manager);
				}
				(void)m_manager->initialize();

				return *m_manager;
			}

			/** @brief Stops the manager as the core does: background work, unloading, then its own stop. */
			void
			stop ()
			{
				if ( m_manager != nullptr )
				{
					m_manager->stopBackgroundWork();
					(void)m_manager->unloadUnusedResources();
					(void)m_manager->terminate();
					m_manager.reset();
				}
			}

			[[nodiscard]]
			Resources::Manager & manager () const noexcept { return *m_manager; }

			[[nodiscard]]
			Resources::Container< GraphResource > & graphs () const { return *m_manager->container< GraphResource >(); }

			[[nodiscard]]
			Resources::Container< AssemblyResource > & assemblies () const { return *m_manager->container< AssemblyResource >(); }

			[[nodiscard]]
			PrimaryServices & services () const noexcept { return *m_services; }

			[[nodiscard]]
			Settings & settings () const noexcept { return m_services->settings(); }

			/** @brief The "data-stores" directory of the data directory. */
			[[nodiscard]]
			std::filesystem::path dataStores () const { return m_scratch / "data" / "data-stores"; }

			[[nodiscard]]
			const ScratchDirectory & scratch () const noexcept { return m_scratch; }

			/** @brief Writes a file below "data-stores" (parents created) and returns its path. */
			std::filesystem::path
			writeData (const std::filesystem::path & relative, std::string_view content) const
			{
				const auto path = this->dataStores() / relative;
				std::filesystem::create_directories(path.parent_path());
				std::ofstream stream{path, std::ios::binary};
				stream.write(content.data(), static_cast< std::streamsize >(content.size()));

				return path;
			}

			/** @brief Merges a "Stores" document given as JSON text. */
			bool
			merge (const std::string & storesJSON) const
			{
				const auto root = Base::FastJSON::getRootFromString(storesJSON, 64, false);

				return root.has_value() && m_manager->update(*root);
			}

			/** @brief Dispatches finished downloads on this (main) thread until the predicate holds. */
			template< typename predicate_t >
			bool
			dispatchUntil (predicate_t predicate, std::chrono::milliseconds timeout = std::chrono::seconds{30}) const
			{
				return eventually([this, &predicate] {
					m_services->netManager().dispatchCompleted();

					return predicate();
				}, timeout);
			}

		private:

			ScratchDirectory m_scratch;
			ScopedEnvironment m_environment;
			Identification m_identification{"OvalisResourcesTest", Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
			std::unique_ptr< Argv > m_argv;
			std::unique_ptr< PrimaryServices > m_services;
			std::unique_ptr< Resources::Manager > m_manager;
			bool m_servicesUp{false};
	};

	/**
	 * @brief Occupies every worker of a pool until release() (or destruction), so that jobs submitted meanwhile stay
	 * queued. The destructor waits until every blocking job has left.
	 */
	class PoolBlocker final
	{
		public:

			explicit PoolBlocker (Base::ThreadPool & pool)
			{
				for ( size_t index = 0; index < pool.workerCount(); ++index )
				{
					(void)pool.submitDetached([state = m_state] {
						std::unique_lock< std::mutex > lock{state->mutex};
						++state->inside;
						state->condition.notify_all();
						state->condition.wait(lock, [&state] { return state->released; });
						--state->inside;
						state->condition.notify_all();
					});
				}

				std::unique_lock< std::mutex > lock{m_state->mutex};
				m_state->condition.wait(lock, [this, &pool] { return m_state->inside == pool.workerCount(); });
			}

			PoolBlocker (const PoolBlocker &) = delete;
			PoolBlocker & operator= (const PoolBlocker &) = delete;

			~PoolBlocker () { this->release(); }

			/** @brief Lets the workers go and waits until they have. */
			void
			release ()
			{
				std::unique_lock< std::mutex > lock{m_state->mutex};
				m_state->released = true;
				m_state->condition.notify_all();
				m_state->condition.wait(lock, [this] { return m_state->inside == 0; });
			}

		private:

			struct State
			{
				std::mutex mutex;
				std::condition_variable condition;
				size_t inside{0};
				bool released{false};
			};

			std::shared_ptr< State > m_state{std::make_shared< State >()};
	};

	/** @brief True once the resource is Loaded or Failed. */
	[[nodiscard]]
	inline
	bool
	settled (const Resources::ResourceTrait & resource)
	{
		const auto status = resource.status();

		return status == Resources::Status::Loaded || status == Resources::Status::Failed;
	}
}
