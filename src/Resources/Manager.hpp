#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <json/value.h>

#include "AbstractServiceProvider.hpp"
#include "Base/FastJSON.hpp"
#include "Base/TaskGroup.hpp"
#include "Console/ControllableTrait.hpp"
#include "Container.hpp"
#include "LocalStore.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class FileSystem;
	class PrimaryServices;
}

namespace Ovl::Resources
{
	class PeerStore;
	class SharingServer;

	/** @brief The default of "Core/Resources/Sharing/Enabled". */
	static constexpr auto DefaultResourcesSharingEnabled{false};
	/** @brief The default of "Core/Resources/Sharing/Port". */
	static constexpr uint16_t DefaultResourcesSharingPort{17790};
	/** @brief The default of "Core/Resources/LocalDataReleaseDelay", in seconds. */
	static constexpr float DefaultLocalDataReleaseDelay{5.0F};
	/** @brief The largest valid "Core/Resources/LocalDataReleaseDelay", in seconds. */
	static constexpr float MaximumLocalDataReleaseDelay{3600.0F};

	/**
	 * @brief The resource service: the stores (what named resources exist and where their data comes from, filled by
	 * the index files or the directory scan, then by a peer's index) and one typed container per resource class. It
	 * releases idle CPU copies, unloads what nobody holds, serves its stores to peers and answers console commands.
	 * @note Start, stop, update() and the console run on the main thread; releaseIdleLocalData() on the logics thread;
	 * containers and resources call getContainerInternal() and primaryServices() from any thread (the container
	 * table changes only during the start and the stop). Messages go under "ResourcesManagerService".
	 * The owner's sequence: declareContainer() for each resource class, initialize() (never fails the start-up),
	 * registerToObject() under its console object, releaseIdleLocalData() once per logic cycle; at the stop
	 * stopBackgroundWork() and unloadUnusedResources() (after each service whose resources it holds), then terminate().
	 */
	class Manager final : public ServiceInterface, public Console::ControllableTrait, public AbstractServiceProvider
	{
		public:

			static constexpr auto ClassId{"ResourcesManagerService"};

			/** @brief Builds the bases and leaves every table empty; reads and starts nothing. */
			explicit Manager (PrimaryServices & primaryServices) noexcept;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			/** @brief Destroys the sharing server, the peer store, stops the release pass, then the containers and the stores. */
			~Manager () override;

			/**
			 * @brief Adds a container for a resource class to the table the start creates, reading the named store.
			 * @note Before initialize() only (main thread). A class declared twice keeps its first declaration.
			 */
			template< typename resource_t >
			void
			declareContainer (const char * containerName, std::string storeName)
			{
				/* A class that names the keys of its direct data lets a document's stores be checked. */
				DataKeyCheck checkDataKeys;

				if constexpr ( requires (const Json::Value & data, std::vector< Base::FastJSON::UnknownMember > & found) { resource_t::appendUnknownKeys(data, std::string_view{}, found); } )
				{
					checkDataKeys = &resource_t::appendUnknownKeys;
				}
				else if constexpr ( requires { std::span< const std::string_view >{resource_t::DescriptionKeys}; } )
				{
					checkDataKeys = [] (const Json::Value & data, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found) {
						Base::FastJSON::appendUnknownMembers(data, resource_t::DescriptionKeys, path, found);
					};
				}

				m_declarations.push_back({containerName, std::move(storeName), std::type_index{typeid(resource_t)},
					[containerName] (Manager & manager, std::shared_ptr< LocalStore > store) -> std::unique_ptr< ContainerInterface > {
						return std::make_unique< Container< resource_t > >(containerName, manager.primaryServices(), manager, std::move(store));
					}, std::move(checkDataKeys)});
			}

			/**
			 * @brief Attaches the renderer that GPU resources reach through graphicsRenderer(); null detaches it. The renderer
			 * attaches itself at its construction and detaches at its destruction. Main thread.
			 */
			void setGraphicsRenderer (Graphics::Renderer * renderer) noexcept { m_graphicsRenderer.store(renderer, std::memory_order_release); }

			/* AbstractServiceProvider */

			[[nodiscard]]
			Graphics::Renderer * graphicsRenderer () const noexcept override { return m_graphicsRenderer.load(std::memory_order_acquire); }

			bool update (const Json::Value & root) override;

			/**
			 * @brief A store is checked by the classes declared for it: its definitions' keys always, the keys of their
			 * direct data when every class reading the store names its own (a key is unknown when none knows it). A
			 * store name no class reads is unknown. Any thread after the declarations.
			 */
			void appendUnknownStoreKeys (const Json::Value & stores, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found) const override;

			[[nodiscard]]
			ContainerInterface * getContainerInternal (const std::type_index & type) override;

			[[nodiscard]]
			const ContainerInterface * getContainerInternal (const std::type_index & type) const override;

			/** @brief Verbose tracing of the resource system, the resources and every container. */
			void setVerbosity (bool state) noexcept;

			/** @brief Bytes of the Loaded resources of every container. */
			[[nodiscard]]
			uint64_t memoryOccupied () const;

			/** @brief Bytes of the Loaded resources only their containers hold. */
			[[nodiscard]]
			uint64_t unusedMemoryOccupied () const;

			/* Stores. */

			/** @brief The store of that name, created empty when missing. The caller holds the stores lock. */
			std::shared_ptr< LocalStore > getLocalStore (const std::string & storeName);

			/** @brief The store of that name, or null. Takes the stores lock. Any thread. */
			[[nodiscard]]
			std::shared_ptr< LocalStore > findLocalStore (const std::string & storeName) const;

			/** @brief The store names. Takes the stores lock. Any thread. */
			[[nodiscard]]
			std::vector< std::string > storeNames () const;

			/**
			 * @brief Adds the definitions of every store of a "Stores" object; true when one was added.
			 * @note The caller holds the stores lock. Reserved "+" names, duplicates and bad definitions are skipped.
			 */
			bool parseStores (const FileSystem & fileSystem, const Json::Value & stores, bool verbose);

			/** @brief Reads every resource index file into the stores; true when one was found. Stores lock held. */
			bool readResourceIndexes ();

			/** @brief The "ResourcesIndex.NNN.json" files of the data directories' "data-stores", in the order found. */
			[[nodiscard]]
			static std::vector< std::string > getResourcesIndexFiles (const FileSystem & fileSystem);

			/** @brief Fills the stores from the data directories' "data-stores" trees; true when a resource was registered. Stores lock held. */
			bool scanResourceDirectories ();

			/** @brief The store of a file by its extension, else by the directory below the root that holds it; empty when unknown. */
			[[nodiscard]]
			static std::string determineStoreForFile (const std::filesystem::path & filepath, const std::filesystem::path & root);

			/** @brief True when the text is not empty and holds a "{". */
			[[nodiscard]]
			static bool isJSONData (const std::string & text) noexcept;

			/* Release pass and unloading. */

			/**
			 * @brief Schedules a release pass on the pool when one is due (at most once a second); the pass also gives back
			 * the large mappings kept for reuse longer than Base::LargePageRetentionTime. Logics thread.
			 */
			void releaseIdleLocalData ();

			/**
			 * @brief Releases now, on this thread, the idle CPU copies no lease holds, whatever the release setting says.
			 * @param immediately A grace delay of 0 instead of the configured one.
			 * @param reloadableOnly Only the copies whose class can reload them.
			 * @return The number of copies released.
			 */
			uint64_t releaseLocalData (bool immediately, bool reloadableOnly = false);

			/**
			 * @brief Unloads what only the containers hold, most complex first, until a sweep unloads nothing; when
			 * something went, the large mappings kept for reuse go back to the system (Base::trimLargePages()).
			 */
			uint64_t unloadUnusedResources ();

			/** @brief Nothing to do on this platform. */
			void returnFreedMemoryToSystem () noexcept { }

			/** @brief Stops and waits for every background task of the resource system, for good. Main thread. */
			void stopBackgroundWork ();

			/* Sharing. */

			/** @brief The sharing index: every shareable definition of every store, as compact JSON text. Any thread. */
			[[nodiscard]]
			std::string buildSharingIndex () const;

			/** @brief The paths (relative to "data-stores") of the local files the sharing index names. Any thread. */
			[[nodiscard]]
			std::shared_ptr< const std::unordered_set< std::string > > sharedPaths () const;

			/**
			 * @brief Merges a peer's index: each of its file entries becomes a definition downloaded from the peer on first
			 * use; names defined locally stay local. Entries of other kinds (URLs, inline data) are refused.
			 * @return The number of definitions offered to the stores. Takes the stores lock.
			 */
			std::size_t mergePeerIndex (const Json::Value & peerIndex);

			/** @brief The sharing server, or null. */
			[[nodiscard]]
			const SharingServer * sharingServer () const noexcept { return m_sharingServer.get(); }

			/** @brief The peer store, or null. */
			[[nodiscard]]
			PeerStore * peerStore () noexcept { return m_peerStore.get(); }

			/** @brief Whether the peer's index has been read and merged (false without a peer). Any thread. */
			[[nodiscard]]
			bool peerIndexMerged () const noexcept { return m_peerIndexMerged.load(); }

			/* Settings read by the start. */

			[[nodiscard]]
			bool showInformation () const noexcept { return m_showInformation.load(); }

			[[nodiscard]]
			bool quietConversion () const noexcept { return m_quietConversion; }

			[[nodiscard]]
			bool useDynamicScan () const noexcept { return m_useDynamicScan; }

			[[nodiscard]]
			bool releasesLocalData () const noexcept { return m_releaseLocalData.load(); }

			[[nodiscard]]
			std::chrono::nanoseconds localDataReleaseDelay () const noexcept { return m_localDataReleaseDelay; }

			/** @brief The number of containers in the table. */
			[[nodiscard]]
			size_t containerCount () const noexcept { return m_containers.size(); }

			/** @brief The containers, in the table's order. */
			[[nodiscard]]
			std::vector< ContainerInterface * > containers () const;

			friend std::ostream & operator<< (std::ostream & out, const Manager & obj);

		private:

			/** @brief The unknown keys of a resource's direct data, under the data's JSON Pointer. */
			using DataKeyCheck = std::function< void (const Json::Value &, std::string_view, std::vector< Base::FastJSON::UnknownMember > &) >;

			/** @brief A container the start creates: its name, its store, how to make it and the check of its data's keys (empty: none). */
			struct ContainerDeclaration
			{
				const char * name;
				std::string storeName;
				std::type_index type;
				std::function< std::unique_ptr< ContainerInterface > (Manager &, std::shared_ptr< LocalStore >) > make;
				DataKeyCheck checkDataKeys;
			};

			bool onInitialize () override;

			bool onTerminate () override;

			void onRegisterToConsole () override;

			/** @brief Reads the resource settings (first step of the start). */
			void readSettings ();

			/** @brief Creates the declared containers (stores lock held). */
			void createContainers ();

			/** @brief Sets the verbosity of and initialises every container. */
			void initializeContainers ();

			/** @brief Reads the peer settings, registers the peer and reads its index in the background. */
			void connectPeer ();

			/** @brief Reads the sharing settings and starts the sharing server when enabled. */
			void startSharingServer ();

			/** @brief Stops the background read of the peer's index and waits for it. */
			void stopPeerIndexJob ();

			/** @brief The body of a release pass (a pool worker). */
			void runLocalDataReleasePass (std::chrono::steady_clock::time_point now, const std::stop_token & stopToken);

			/** @brief The path of a file relative to the first "data-stores" directory holding it; empty when none does. */
			[[nodiscard]]
			std::string sharedPathOf (const std::filesystem::path & filepath) const;

			/** @brief Marks the stores changed (the cached shared paths are rebuilt on demand). Stores lock held. */
			void storesChanged () noexcept { ++m_storesRevision; }

			/** @brief Reads "Core/Resources/ShowInformation" and the switches. */
			[[nodiscard]]
			bool readShowInformation ();

			PrimaryServices & m_primaryServices;
			std::unordered_map< std::string, std::shared_ptr< LocalStore > > m_stores;
			std::unordered_map< std::type_index, std::unique_ptr< ContainerInterface > > m_containers;
			std::vector< std::type_index > m_containerOrder;
			std::vector< ContainerDeclaration > m_declarations;
			std::atomic< Graphics::Renderer * > m_graphicsRenderer{nullptr};
			mutable std::mutex m_storesMutex;
			uint64_t m_storesRevision{0};
			mutable uint64_t m_sharedPathsRevision{UINT64_MAX};
			mutable std::shared_ptr< const std::unordered_set< std::string > > m_sharedPaths;
			std::unique_ptr< PeerStore > m_peerStore;
			std::unique_ptr< SharingServer > m_sharingServer;
			std::atomic_bool m_peerIndexMerged{false};
			Base::TaskHandle m_peerIndexJob;
			std::atomic_bool m_showInformation{false};
			bool m_quietConversion{false};
			std::chrono::nanoseconds m_localDataReleaseDelay{std::chrono::seconds{5}};
			std::chrono::steady_clock::time_point m_lastReleasePass{};
			bool m_useDynamicScan{false};
			std::atomic_bool m_releaseLocalData{false};
			Base::TaskHandle m_releasePass;
	};

	/** @brief The text of operator<<. */
	[[nodiscard]]
	std::string to_string (const Manager & obj);
}
