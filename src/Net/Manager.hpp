#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <tuple>
#include <utility>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/Network/DownloadOutcome.hpp"
#include "Base/Network/URI.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/TaskGroup.hpp"
#include "Console/ControllableTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class FileSystem;
	class Settings;

	namespace Base
	{
		class ThreadPool;
	}
}

namespace Ovl::Net
{
	/** @brief The state of a download ticket. */
	enum class DownloadStatus : uint8_t
	{
		Pending = 0,
		Transferring = 1,
		Error = 2,
		Done = 3
	};

	/** @brief The word printed for a status ("Pending", "Transferring", "Error", "Done"); "Unknown" for any other value. */
	[[nodiscard]]
	const char * to_cstring (DownloadStatus status) noexcept;

	/** @brief The record of one ticket. */
	struct DownloadItem
	{
		Base::Network::URI uri;
		/** @brief The final place of the file: the cache directory / the cache file name. */
		std::filesystem::path filepath;
		/** @brief Bytes received so far; the file size once Done. */
		uint64_t bytesReceived{0};
		/** @brief The announced size, 0 while unknown; the file size once Done. */
		uint64_t bytesTotal{0};
		/** @brief The failure kind of the last transfer; Success until one fails. */
		Base::Network::DownloadOutcome outcome{Base::Network::DownloadOutcome::Success};
		DownloadStatus status{DownloadStatus::Pending};
		/** @brief The HTTP status of the failed transfer, 0 when there was none. */
		uint16_t httpStatus{0};
		/** @brief Progress moved since the last progress notification. */
		bool progressChanged{false};
		/** @brief A Done file that the cache did not keep (larger than the whole budget): delivered, removed at stop. */
		bool notKept{false};
	};

	/**
	 * @brief The engine's download service: fetches files named by URL into a disk cache, one ticket per URL,
	 * each transfer a task on the shared thread pool, and announces progress and completion on the main thread.
	 * @note Only https URLs are downloaded, plus those of registered peers (origins reachable over plain http on
	 * the private network, optionally guarded by a bearer token). The cache ("downloads" under the engine's cache
	 * directory) keeps an index "index.json" and a byte budget enforced by least-recent eviction.
	 * Threads: download(), registerPeer() and the queries from any thread; dispatchCompleted(), clearCache(), the
	 * start, the stop and the console commands on the main thread. Messages go to the tracer under "NetManagerService".
	 */
	class Manager final : public ServiceInterface, public Base::ObservableTrait, public Console::ControllableTrait
	{
		public:

			/** @brief The class identifier, also the trace tag and the console object name. */
			OVL_DECLARE_CLASS_IDENTITY("NetManagerService");

			/** @brief Notification codes; the payload is the ticket as an int, except for DownloadsFinished (empty). */
			enum NotificationCode : int32_t
			{
				/** @brief Nothing was pending and a ticket started the activity. */
				DownloadStarted = 1,
				/** @brief A ticket reached Done or Error, or a Done ticket was requested again. */
				FileDownloaded = 2,
				/** @brief Nothing is pending any more. */
				DownloadsFinished = 3,
				/** @brief A transferring ticket received bytes since the previous dispatch. */
				DownloadProgressed = 4
			};

			/** @brief One entry of the cache index. */
			struct CacheEntry
			{
				/** @brief The file's name inside the cache directory. */
				std::string filename;
				/** @brief The file's size when it was recorded. */
				uint64_t bytes{0};
				/** @brief The use sequence number of the latest use; larger is more recent. */
				uint64_t lastUse{0};
			};

			/** @brief A notification waiting for the main thread. */
			struct Event
			{
				int ticket{0};
				int32_t code{0};
			};

			/**
			 * @brief Keeps the services and the thread-pool handle (which may still be empty); reads and opens nothing.
			 * @param threadPool The primary services' handle: the pool is looked up in it at each submission.
			 */
			Manager (const FileSystem & fileSystem, Settings & settings, const std::shared_ptr< Base::ThreadPool > & threadPool);

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			/** @brief Stops the task group first (awaiting running transfers), then the rest. */
			~Manager () override;

			/**
			 * @brief Refuses new downloads and closes the task group: queued transfers are dropped (their tickets
			 * end as Cancelled at the stop) and running ones are cancelled at once (their sockets closed). Does not wait.
			 * Any thread; called by the owner before it waits for the thread pool, so that queued transfers cannot
			 * delay its shutdown.
			 */
			void requestStop () noexcept;

			/**
			 * @brief The ticket of the URL, starting or reusing a transfer. Any thread.
			 * @return 0 when refused: downloads disabled, service stopping, or a URL neither https nor a registered peer's.
			 */
			int download (const Base::Network::URI & uri);

			/**
			 * @brief Records a peer's origin (scheme, host, port) with its bearer token (empty: none). Any thread.
			 * @return false when the URL has no usable origin or the token cannot be sent as a header value.
			 */
			bool registerPeer (const Base::Network::URI & uri, const std::string & bearerToken);

			/** @brief Publishes the queued notifications and writes a dirty index. Main thread only. */
			void dispatchCompleted ();

			/** @brief The ticket's status; Error for an invalid ticket. Any thread. */
			[[nodiscard]]
			DownloadStatus downloadStatus (int ticket) const;

			/** @brief The file of a Done ticket when something exists there; an empty path otherwise. Any thread. */
			[[nodiscard]]
			std::filesystem::path downloadedFilepath (int ticket) const;

			/** @brief (bytes received, bytes expected or 0); (0, 0) for an invalid ticket. Any thread. */
			[[nodiscard]]
			std::pair< uint64_t, uint64_t > downloadProgress (int ticket) const;

			/** @brief The failure kind and HTTP status of the last transfer; (Success, 0) for an invalid ticket. Any thread. */
			[[nodiscard]]
			std::pair< Base::Network::DownloadOutcome, uint16_t > downloadFailure (int ticket) const;

			/** @brief Whether a Done ticket's file is kept by the cache (false for a file larger than the whole budget, or an invalid ticket). */
			[[nodiscard]]
			bool isKeptInCache (int ticket) const;

			/** @brief The number of tickets issued. Any thread. */
			[[nodiscard]]
			size_t fileCount () const;

			/** @brief The tickets still Pending or Transferring. Any thread. */
			[[nodiscard]]
			size_t fileRemainingCount () const;

			/** @brief (URL text, file path, bytes) per cache index entry, in index order. Any thread. */
			[[nodiscard]]
			std::vector< std::tuple< std::string, std::filesystem::path, uint64_t > > cachedFiles () const;

			/**
			 * @brief Removes every file of the cache directory but the index, and rewrites the index empty. Main thread.
			 * @return false when a file could not be removed, the directory could not be walked, or the index not written.
			 */
			bool clearCache ();

			/** @brief The cache file name of a URL: 16 hexadecimal digits of its FNV-1a hash, then a short plain extension. */
			[[nodiscard]]
			static std::string cacheFilenameFor (const Base::Network::URI & uri);

			/** @brief Whether downloads are enabled (set by the start). */
			[[nodiscard]]
			bool enabled () const noexcept { return m_enabled.load(); }

			/** @brief Why downloads are off; empty before the start and when they are on. */
			[[nodiscard]]
			const std::string & disabledReason () const noexcept { return m_disabledReason; }

			/** @brief The cache's byte budget, 0 meaning no limit. */
			[[nodiscard]]
			uint64_t cacheMaxBytes () const noexcept { return m_cacheMaxBytes; }

			/** @brief The cache directory ("downloads" under the engine's cache directory); empty before the start. */
			[[nodiscard]]
			const std::filesystem::path & cacheDirectory () const noexcept { return m_cacheDirectory; }

		private:

			struct Impl;

			bool onInitialize () override;

			bool onTerminate () override;

			void onRegisterToConsole () override;

			/** @brief The transfer of one ticket, on a pool worker. */
			void performDownload (int ticket, const std::stop_token & stopToken);

			/** @brief Queues the ticket's transfer on the pool; on refusal the ticket fails at once. */
			void submit (int ticket, const Base::Network::URI & uri);

			/** @brief Appends an event for the next dispatch. */
			void queueEvent (int ticket, int32_t code);

			/** @brief Marks a ticket failed and no longer pending (stateMutex held). */
			void failItem (DownloadItem & item, Base::Network::DownloadOutcome outcome, uint16_t httpStatus);

			/** @brief The item of a ticket, or null (stateMutex held). */
			[[nodiscard]]
			const DownloadItem * itemOf (int ticket) const noexcept;

			/** @brief A cache file name that no other URL uses: the hashed name, disambiguated on a collision (stateMutex held). */
			[[nodiscard]]
			std::string unusedCacheFilename (const std::string & urlText, const Base::Network::URI & uri) const;

			/** @brief Whether another URL than this one holds the file name, in the index or through a ticket (stateMutex held). */
			[[nodiscard]]
			bool filenameHeldByOther (const std::string & filename, const std::string & urlText) const;

			/** @brief Removes an entry from the index; its file name stays held while a ticket of its URL exists (stateMutex held). */
			void eraseCacheEntry (std::map< std::string, CacheEntry >::iterator entry);

			/* Cache (stateMutex held where noted). */

			/** @brief Fills the index from "index.json"; false when the file is unreadable (stateMutex held). */
			bool loadCacheIndex ();

			/** @brief Removes the part files left by a previous run. */
			void sweepPartialFiles () const;

			/** @brief Evicts the least recently used entries until the budget holds (stateMutex held). */
			void enforceCacheBudget ();

			/** @brief The text of "index.json" for the current index (stateMutex held). */
			[[nodiscard]]
			std::string serializeCacheIndex () const;

			/** @brief Replaces "index.json" with the text through a temporary file; true when renamed into place. */
			bool writeCacheIndex (const std::string & text) const;

			const FileSystem & m_fileSystem;
			Settings & m_settings;
			const std::shared_ptr< Base::ThreadPool > & m_threadPool;
			std::unique_ptr< Impl > m_impl;
			std::filesystem::path m_cacheDirectory;
			mutable std::mutex m_stateMutex;
			std::vector< DownloadItem > m_items;
			std::map< std::string, CacheEntry > m_cacheIndex;
			std::map< std::string, int > m_tickets;
			/* The URL holding each file name of the index and of the tickets: two URLs never share a file. */
			std::unordered_map< std::string, std::string > m_filenameHolders;
			std::mutex m_eventMutex;
			std::vector< Event > m_events;
			mutable std::mutex m_peerMutex;
			std::map< std::string, std::string > m_peers;
			size_t m_pendingCount{0};
			std::string m_disabledReason;
			uint64_t m_cacheMaxBytes{0};
			uint64_t m_useCounter{0};
			/* Bumped at every change of the index, so a dispatch knows whether its snapshot is still current. */
			uint64_t m_indexRevision{0};
			bool m_wasActive{false};
			bool m_indexDirty{false};
			std::atomic_bool m_enabled{false};
			bool m_stopping{false};
			Base::TaskGroup m_taskGroup;
	};
}
