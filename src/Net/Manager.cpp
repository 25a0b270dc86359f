#include "Manager.hpp"

#include <atomic>
#include <optional>
#include <stop_token>
#include <system_error>

#include "Base/IO.hpp"
#include "Base/Network/HTTPSClient.hpp"
#include "Base/Network/TrustStore.hpp"
#include "Base/ThreadPool.hpp"
#include "FileSystem.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Net
{
	using Base::Network::DownloadOutcome;
	using Base::Network::URI;

	namespace
	{
		constexpr auto EnabledKey{"Core/Net/DownloadEnabled"};
		constexpr auto CABundleKey{"Core/Net/CABundleFile"};
		constexpr auto CacheMaxBytesKey{"Core/Net/CacheMaxBytes"};
		constexpr auto TimeoutKey{"Core/Net/DownloadTimeoutSeconds"};
		constexpr auto UserAgent{"OvalisBase/1.6.0 (linux-64bit-x86_64)"};

		/* The origin "scheme://host:port" of an http(s) URL with a host and a usable port; empty otherwise. */
		std::string
		originOf (const URI & uri)
		{
			const auto scheme = URI::toLowerASCII(uri.scheme());

			if ( (scheme != "http" && scheme != "https") || uri.domain().portRejected() )
			{
				return {};
			}

			const auto host = URI::toLowerASCII(uri.domain().hostname().name());

			if ( host.empty() )
			{
				return {};
			}

			auto port = uri.domain().port();

			if ( port == 0 )
			{
				port = scheme == "https" ? 443 : 80;
			}

			return scheme + "://" + host + ":" + std::to_string(port);
		}
	}

	struct Manager::Impl
	{
		asio::ssl::context context{asio::ssl::context::tls_client};
		std::unique_ptr< Base::Network::HTTPSClient > client;
	};

	const char *
	to_cstring (DownloadStatus status) noexcept
	{
		switch ( status )
		{
			case DownloadStatus::Pending :
				return "Pending";

			case DownloadStatus::Transferring :
				return "Transferring";

			case DownloadStatus::Error :
				return "Error";

			case DownloadStatus::Done :
				return "Done";
		}

		return "Unknown";
	}

	Manager::Manager (const FileSystem & fileSystem, Settings & settings, const std::shared_ptr< Base::ThreadPool > & threadPool)
		: ServiceInterface{ClassId},
		  ControllableTrait{ClassId},
		  m_fileSystem{fileSystem},
		  m_settings{settings},
		  m_threadPool{threadPool},
		  m_impl{std::make_unique< Impl >()}
	{
	}

	Manager::~Manager ()
	{
		/* The transfers use every other member: they go first. */
		m_taskGroup.requestStop();
		m_taskGroup.wait();
	}

	bool
	Manager::onInitialize ()
	{
		const auto downloadEnabled = m_settings.getOrSetDefault< bool >(EnabledKey, true);
		const auto caBundle = m_settings.getOrSetDefault< std::string >(CABundleKey, std::string{});

		if ( !m_fileSystem.cacheDirectory().empty() )
		{
			m_cacheDirectory = m_fileSystem.cacheDirectory("downloads");
		}

		if ( !downloadEnabled )
		{
			TraceInfo{ClassId} << "Downloads disabled (" << EnabledKey << " = false).";
			m_disabledReason = "the setting Core/Net/DownloadEnabled is false";

			return true;
		}

		bool directoryUsable = !m_cacheDirectory.empty();

		if ( directoryUsable )
		{
			directoryUsable = Base::IO::directoryExists(m_cacheDirectory) ? Base::IO::writable(m_cacheDirectory) : Base::IO::createDirectory(m_cacheDirectory);
		}

		if ( !directoryUsable )
		{
			TraceError{ClassId} << "The download cache directory '" << m_cacheDirectory.string() << "' is not usable, downloads disabled.";
			m_disabledReason = "the download cache directory is not usable";

			return true;
		}

		/* The bundles are parsed when the first download connects: a run without downloads never pays for it. */
		if ( !Base::Network::TrustStore::systemTrustStoreAvailable() )
		{
			TraceError{ClassId} << "Unable to load the system trust store, downloads disabled.";
			m_disabledReason = "the system trust store could not be loaded";

			return true;
		}

		std::filesystem::path extraBundle;

		if ( !caBundle.empty() )
		{
			if ( Base::IO::fileExists(caBundle) )
			{
				extraBundle = caBundle;
			}
			else
			{
				TraceWarning{ClassId} << "Unable to load the CA bundle '" << caBundle << "' (" << CABundleKey << "), continuing with the system trust store alone.";
			}
		}

		m_cacheMaxBytes = m_settings.getOrSetDefault< uint64_t >(CacheMaxBytesKey, 2147483648ULL);

		Base::Network::HTTPSClientOptions options;
		options.userAgent = UserAgent;
		options.totalTimeoutMs = static_cast< uint64_t >(m_settings.getOrSetDefault< uint32_t >(TimeoutKey, 120)) * 1000;
		options.allowPrivateCleartext = true;
		options.prepareTrust = Base::Network::TrustStore::loaderOnFirstUse(m_impl->context, std::move(extraBundle));
		m_impl->client = std::make_unique< Base::Network::HTTPSClient >(m_impl->context, std::move(options));

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			if ( !this->loadCacheIndex() )
			{
				TraceWarning{ClassId} << "The download cache index could not be read, starting with an empty cache.";
			}
		}

		this->sweepPartialFiles();

		size_t entryCount = 0;

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			this->enforceCacheBudget();
			entryCount = m_cacheIndex.size();
		}

		m_enabled = true;

		TraceSuccess{ClassId} << "Downloads enabled, " << entryCount << " file(s) in cache (trust store loaded on first use).";

		return true;
	}

	void
	Manager::requestStop () noexcept
	{
		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			m_stopping = true;
		}

		m_taskGroup.requestStop();
	}

	bool
	Manager::onTerminate ()
	{
		this->requestStop();
		m_taskGroup.waitForAll();

		std::vector< std::filesystem::path > notKept;
		bool indexWritten = true;

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			/* Transfers dropped from the queue never ran: their tickets end here. */
			for ( auto & item : m_items )
			{
				if ( item.status == DownloadStatus::Pending || item.status == DownloadStatus::Transferring )
				{
					this->failItem(item, DownloadOutcome::Cancelled, 0);
				}
				else if ( item.status == DownloadStatus::Done && item.notKept )
				{
					notKept.push_back(item.filepath);
				}
			}

			if ( m_indexDirty )
			{
				indexWritten = this->writeCacheIndex(this->serializeCacheIndex());

				if ( indexWritten )
				{
					m_indexDirty = false;
				}
				else
				{
					TraceError{ClassId} << "Unable to write the download cache index.";
				}
			}

			/* Kept when the index could not be written, as the stop did not complete. */
			if ( indexWritten )
			{
				m_impl->client.reset();
			}
		}

		/* Files delivered but not kept by the cache go with the run that fetched them. */
		for ( const auto & path : notKept )
		{
			std::error_code errorCode;
			std::filesystem::remove(path, errorCode);
		}

		return indexWritten;
	}

	bool
	Manager::registerPeer (const URI & uri, const std::string & bearerToken)
	{
		const auto origin = originOf(uri);

		if ( origin.empty() )
		{
			TraceError{ClassId} << "The peer URL '" << uri.redacted() << "' has no usable origin (http(s)://host:port).";

			return false;
		}

		if ( !bearerToken.empty() && !Base::Network::HTTPSClient::isRequestHeaderAcceptable("Authorization", "Bearer " + bearerToken) )
		{
			TraceError{ClassId} << "The bearer token of the peer " << origin << " holds a control character, peer refused.";

			return false;
		}

		TraceInfo{ClassId} << "Peer " << origin << " registered (" << (bearerToken.empty() ? "no token" : "bearer token") << ").";

		const std::lock_guard< std::mutex > lock{m_peerMutex};

		m_peers[origin] = bearerToken;

		return true;
	}

	int
	Manager::download (const URI & uri)
	{
		if ( !m_enabled )
		{
			return 0;
		}

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			if ( m_stopping )
			{
				return 0;
			}
		}

		if ( URI::toLowerASCII(uri.scheme()) != "https" )
		{
			bool registered = false;

			{
				const auto origin = originOf(uri);
				const std::lock_guard< std::mutex > lock{m_peerMutex};

				registered = !origin.empty() && m_peers.contains(origin);
			}

			if ( !registered )
			{
				TraceError{ClassId} << "Only https:// URLs (and a registered peer's) are downloadable, '" << uri.redacted() << "' refused.";

				return 0;
			}
		}

		const auto urlText = Base::Network::to_string(uri);
		int ticket = 0;
		bool startsActivity = false;

		{
			std::unique_lock< std::mutex > lock{m_stateMutex};

			/* Checked again under the lock: a stop may have come in between. */
			if ( m_stopping )
			{
				return 0;
			}

			if ( const auto found = m_tickets.find(urlText); found != m_tickets.end() )
			{
				ticket = found->second;
				auto & item = m_items[static_cast< size_t >(ticket - 1)];

				switch ( item.status )
				{
					case DownloadStatus::Pending :
					case DownloadStatus::Transferring :
						return ticket;

					case DownloadStatus::Done :
					{
						std::error_code errorCode;

						if ( std::filesystem::exists(item.filepath, errorCode) )
						{
							if ( const auto entry = m_cacheIndex.find(urlText); entry != m_cacheIndex.end() )
							{
								entry->second.lastUse = ++m_useCounter;
								m_indexDirty = true;
								++m_indexRevision;
							}

							lock.unlock();
							this->queueEvent(ticket, FileDownloaded);

							return ticket;
						}

						/* Evicted or cleared since: announcing a file that is gone would fail the caller's load. */
						TraceInfo{ClassId} << "'" << uri.redacted() << "' left the cache; downloading it again on ticket #" << ticket << ".";
						break;
					}

					case DownloadStatus::Error :
						TraceInfo{ClassId} << "'" << uri.redacted() << "' failed before; retrying on ticket #" << ticket << ".";
						break;
				}

				item.bytesReceived = 0;
				item.bytesTotal = 0;
				item.outcome = DownloadOutcome::Success;
				item.status = DownloadStatus::Pending;
				item.httpStatus = 0;
				item.progressChanged = false;
				item.notKept = false;
			}
			else
			{
				const auto entry = m_cacheIndex.find(urlText);
				const bool cacheHit = entry != m_cacheIndex.end();
				const auto filename = cacheHit ? entry->second.filename : this->unusedCacheFilename(urlText, uri);

				DownloadItem item;
				item.uri = uri;
				item.filepath = m_cacheDirectory / filename;
				m_items.push_back(std::move(item));
				ticket = static_cast< int >(m_items.size());
				m_tickets.emplace(urlText, ticket);
				m_filenameHolders.try_emplace(filename, urlText);

				if ( cacheHit )
				{
					auto & stored = m_items.back();
					stored.bytesReceived = entry->second.bytes;
					stored.bytesTotal = entry->second.bytes;
					stored.status = DownloadStatus::Done;
					entry->second.lastUse = ++m_useCounter;
					m_indexDirty = true;
					++m_indexRevision;

					lock.unlock();
					this->queueEvent(ticket, FileDownloaded);

					return ticket;
				}
			}

			startsActivity = m_pendingCount == 0;
			++m_pendingCount;
		}

		if ( startsActivity )
		{
			this->queueEvent(ticket, DownloadStarted);
		}

		this->submit(ticket, uri);

		return ticket;
	}

	void
	Manager::submit (int ticket, const URI & uri)
	{
		const auto pool = m_threadPool;
		bool queued = false;

		if ( pool == nullptr )
		{
			TraceError{ClassId} << "No thread pool available, '" << uri.redacted() << "' fails.";
		}
		else
		{
			queued = pool->submit(m_taskGroup, [this, ticket] (std::stop_token stopToken) {
				this->performDownload(ticket, stopToken);
			});

			if ( !queued )
			{
				bool stopping = false;

				{
					const std::lock_guard< std::mutex > lock{m_stateMutex};

					stopping = m_stopping;
				}

				/* A stop that came in after the request was accepted closes the group: not a fault. */
				if ( stopping )
				{
					TraceWarning{ClassId} << "Downloads are stopping, '" << uri.redacted() << "' cancelled.";
				}
				else
				{
					TraceError{ClassId} << "The thread pool refused the task, '" << uri.redacted() << "' fails.";
				}
			}
		}

		if ( queued )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			auto & item = m_items[static_cast< size_t >(ticket - 1)];

			/* A stop may already have settled the ticket; one that closed the group in between cancelled it. */
			if ( item.status == DownloadStatus::Pending )
			{
				this->failItem(item, m_stopping ? DownloadOutcome::Cancelled : DownloadOutcome::LocalIO, 0);
				this->queueEvent(ticket, FileDownloaded);
			}
		}
	}

	void
	Manager::performDownload (int ticket, const std::stop_token & stopToken)
	{
		URI uri;
		std::filesystem::path filepath;
		Base::Network::HTTPSClient * client = nullptr;

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			auto & item = m_items[static_cast< size_t >(ticket - 1)];

			if ( item.status != DownloadStatus::Pending )
			{
				return;
			}

			if ( m_stopping || m_impl->client == nullptr )
			{
				this->failItem(item, DownloadOutcome::Cancelled, 0);
				this->queueEvent(ticket, FileDownloaded);

				return;
			}

			uri = item.uri;
			filepath = item.filepath;
			client = m_impl->client.get();
			item.status = DownloadStatus::Transferring;
		}

		TraceInfo{ClassId} << "Downloading '" << uri.redacted() << "' (ticket #" << ticket << ") ...";

		auto partPath = filepath;
		partPath += ".part";

		Base::Network::HTTPRequestOptions options;
		/* The stop ends the transfer at once, also one that waits on a silent server (its socket closed). */
		options.stopToken = stopToken;
		/* The part file is written beneath the cache directory whatever lies in its place. */
		options.destinationRoot = m_cacheDirectory;

		{
			const auto origin = originOf(uri);
			const std::lock_guard< std::mutex > lock{m_peerMutex};

			if ( const auto peer = m_peers.find(origin); peer != m_peers.end() && !peer->second.empty() )
			{
				options.headers.emplace_back("Authorization", "Bearer " + peer->second);
			}
		}

		const auto progress = [this, ticket] (uint64_t received, std::optional< uint64_t > total) {
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			auto & item = m_items[static_cast< size_t >(ticket - 1)];
			item.bytesReceived = received;
			item.bytesTotal = total.value_or(0);
			item.progressChanged = true;
		};

		Base::Network::DownloadReport report;
		bool success = client->download(uri, partPath, std::move(options), progress, &report);
		uint64_t fileSize = 0;

		if ( success )
		{
			std::error_code errorCode;
			fileSize = std::filesystem::file_size(partPath, errorCode);

			if ( !errorCode )
			{
				std::filesystem::rename(partPath, filepath, errorCode);
			}

			if ( errorCode )
			{
				TraceError{ClassId} << "Unable to install '" << partPath.string() << "' as '" << filepath.string() << "': " << Base::IO::systemErrorText(errorCode);

				std::error_code ignored;
				std::filesystem::remove(partPath, ignored);

				/* The response was fine but nothing was delivered: a local failure, not a success. */
				success = false;
				report.outcome = DownloadOutcome::LocalIO;
				report.httpStatus = 0;
			}
		}
		else if ( report.outcome == DownloadOutcome::Cancelled )
		{
			/* The stop ended the transfer: no fault of the download. */
			TraceWarning{ClassId} << "Download of '" << uri.redacted() << "' (ticket #" << ticket << ") failed: " << Base::Network::to_cstring(report.outcome) << " (the downloads stop: the transfer was interrupted).";
		}
		else
		{
			TraceError message{ClassId};
			message << "Download of '" << uri.redacted() << "' (ticket #" << ticket << ") failed: " << Base::Network::to_cstring(report.outcome);

			if ( report.httpStatus != 0 )
			{
				message << " (HTTP " << report.httpStatus << ")";
			}

			message << ".";
		}

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			auto & item = m_items[static_cast< size_t >(ticket - 1)];

			if ( success )
			{
				item.bytesReceived = fileSize;
				item.bytesTotal = fileSize;
				item.progressChanged = false;
				item.status = DownloadStatus::Done;
				--m_pendingCount;

				const auto urlText = Base::Network::to_string(uri);

				if ( m_cacheMaxBytes != 0 && fileSize > m_cacheMaxBytes )
				{
					/* Recording it would evict it at once (with everything else): hand it over without keeping it. */
					item.notKept = true;

					if ( const auto entry = m_cacheIndex.find(urlText); entry != m_cacheIndex.end() )
					{
						this->eraseCacheEntry(entry);
						m_indexDirty = true;
						++m_indexRevision;
					}

					TraceWarning{ClassId} << "'" << uri.redacted() << "' downloaded (" << fileSize << " bytes) into '" << filepath.string() << "', larger than the whole cache budget of " << m_cacheMaxBytes << " bytes: delivered, not kept.";
				}
				else
				{
					m_cacheIndex[urlText] = CacheEntry{filepath.filename().string(), fileSize, ++m_useCounter};
					m_filenameHolders.try_emplace(filepath.filename().string(), urlText);
					m_indexDirty = true;
					++m_indexRevision;
					this->enforceCacheBudget();

					TraceSuccess{ClassId} << "'" << uri.redacted() << "' downloaded (" << fileSize << " bytes) into '" << filepath.string() << "'.";
				}
			}
			else
			{
				this->failItem(item, report.outcome, report.httpStatus);
			}

			/* Queued with the new status, so that whoever sees the ticket settled also gets its announcement. */
			this->queueEvent(ticket, FileDownloaded);
		}
	}

	void
	Manager::failItem (DownloadItem & item, DownloadOutcome outcome, uint16_t httpStatus)
	{
		item.outcome = outcome;
		item.httpStatus = httpStatus;
		item.status = DownloadStatus::Error;
		item.progressChanged = false;
		--m_pendingCount;
	}

	void
	Manager::queueEvent (int ticket, int32_t code)
	{
		const std::lock_guard< std::mutex > lock{m_eventMutex};

		m_events.push_back(Event{ticket, code});
	}

	void
	Manager::dispatchCompleted ()
	{
		std::vector< Event > events;
		size_t pendingAtSwap = 0;

		/* The events and the pending count are read together: a transfer ends by lowering the count and queuing
		 * its event under the state lock, so a count of 0 read later than the events could announce the end of
		 * the activity before the last file's event, still queued for the next dispatch. */
		{
			const std::lock_guard< std::mutex > stateLock{m_stateMutex};
			const std::lock_guard< std::mutex > eventLock{m_eventMutex};

			events.swap(m_events);
			pendingAtSwap = m_pendingCount;
		}

		if ( events.empty() )
		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			if ( pendingAtSwap == 0 )
			{
				return;
			}

			bool progressed = false;

			for ( const auto & item : m_items )
			{
				progressed = progressed || item.progressChanged;
			}

			if ( !progressed )
			{
				return;
			}
		}

		/* An activity that started and ended between two dispatches still ends with DownloadsFinished. */
		bool started = false;

		for ( const auto & event : events )
		{
			started = started || event.code == DownloadStarted;
			this->notify(event.code, Base::Any{event.ticket});
		}

		bool finished = false;
		std::vector< int > progressed;
		std::string snapshot;
		uint64_t snapshotRevision = 0;

		{
			const std::lock_guard< std::mutex > lock{m_stateMutex};

			finished = pendingAtSwap == 0 && (m_wasActive || started);
			m_wasActive = pendingAtSwap != 0;

			for ( size_t index = 0; index < m_items.size(); ++index )
			{
				auto & item = m_items[index];

				if ( item.progressChanged && item.status == DownloadStatus::Transferring )
				{
					item.progressChanged = false;
					progressed.push_back(static_cast< int >(index + 1));
				}
			}

			if ( m_indexDirty )
			{
				snapshot = this->serializeCacheIndex();
				snapshotRevision = m_indexRevision;
			}
		}

		for ( const int ticket : progressed )
		{
			this->notify(DownloadProgressed, Base::Any{ticket});
		}

		if ( !snapshot.empty() )
		{
			if ( this->writeCacheIndex(snapshot) )
			{
				const std::lock_guard< std::mutex > lock{m_stateMutex};

				if ( m_indexRevision == snapshotRevision )
				{
					m_indexDirty = false;
				}
			}
			else
			{
				TraceError{ClassId} << "Unable to write the download cache index.";
			}
		}

		if ( finished )
		{
			this->notify(DownloadsFinished);
		}
	}

	const DownloadItem *
	Manager::itemOf (int ticket) const noexcept
	{
		if ( ticket < 1 || static_cast< size_t >(ticket) > m_items.size() )
		{
			return nullptr;
		}

		return &m_items[static_cast< size_t >(ticket - 1)];
	}

	DownloadStatus
	Manager::downloadStatus (int ticket) const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		const auto * item = this->itemOf(ticket);

		return item != nullptr ? item->status : DownloadStatus::Error;
	}

	std::filesystem::path
	Manager::downloadedFilepath (int ticket) const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		const auto * item = this->itemOf(ticket);

		if ( item == nullptr || item->status != DownloadStatus::Done )
		{
			return {};
		}

		std::error_code errorCode;

		return std::filesystem::exists(item->filepath, errorCode) ? item->filepath : std::filesystem::path{};
	}

	std::pair< uint64_t, uint64_t >
	Manager::downloadProgress (int ticket) const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		const auto * item = this->itemOf(ticket);

		return item != nullptr ? std::pair{item->bytesReceived, item->bytesTotal} : std::pair< uint64_t, uint64_t >{0, 0};
	}

	std::pair< DownloadOutcome, uint16_t >
	Manager::downloadFailure (int ticket) const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		const auto * item = this->itemOf(ticket);

		return item != nullptr ? std::pair{item->outcome, item->httpStatus} : std::pair< DownloadOutcome, uint16_t >{DownloadOutcome::Success, 0};
	}

	bool
	Manager::isKeptInCache (int ticket) const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		const auto * item = this->itemOf(ticket);

		if ( item == nullptr || item->status != DownloadStatus::Done )
		{
			return false;
		}

		return m_cacheIndex.contains(Base::Network::to_string(item->uri));
	}

	size_t
	Manager::fileCount () const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		return m_items.size();
	}

	size_t
	Manager::fileRemainingCount () const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		return m_pendingCount;
	}
}
