/*
 * Lets engines exchange resources in both directions. Outward, the local stores are turned into a
 * JSON index and a set of permitted paths, which the sharing server obtains through two callbacks.
 * Inward, a background job downloads the index of the configured peer and merges the names missing
 * here as definitions that point to the peer's URLs. Both directions apply the same path check,
 * and both read or change the stores under m_storesMutex. The peer store has to exist before the
 * index job starts, and the job is stopped through its own method.
 */
#include "Manager.hpp"

#include <algorithm>
#include <map>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Base/Network/URI.hpp"
#include "Base/ThreadPool.hpp"
#include "FileSystem.hpp"
#include "Net/Manager.hpp"
#include "PeerStore.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "SharingServer.hpp"
#include "Tracer.hpp"

/* Sharing with peer engines: the sharing index, the sharing server and the peer connection. */

namespace Ovl::Resources
{
	namespace
	{
		namespace fs = std::filesystem;

		constexpr auto FormatVersion{"1.0.0"};
		constexpr auto PeerURLKey{"Core/Resources/Peer/URL"};
		constexpr auto PeerBearerTokenKey{"Core/Resources/Peer/BearerToken"};
		constexpr auto SharingEnabledKey{"Core/Resources/Sharing/Enabled"};
		constexpr auto SharingAddressKey{"Core/Resources/Sharing/Address"};
		constexpr auto SharingPortKey{"Core/Resources/Sharing/Port"};
		constexpr auto SharingBearerTokenKey{"Core/Resources/Sharing/BearerToken"};

		/** @brief A path exchanged between engines: relative, "/" separated, no "..", no backslash, no dot component. */
		[[nodiscard]]
		bool
		isExchangeablePath (const std::string & path)
		{
			// Accepts 'Images/sky.png'; refuses an empty text, '/Images/sky.png',
			// 'Images\\sky.png' and anything with an embedded NUL, which C file functions would
			// take as the end of the name.
			if ( path.empty() || path.front() == '/' || path.find('\\') != std::string::npos || path.find('\0') != std::string::npos )
			{
				return false;
			}

			for ( const auto & component : fs::path{path} )
			{
				const auto text = component.string();

				// One test on the first character refuses '.', '..' and hidden names such as
				// '.git'. The emptiness check is needed because a path ending in '/' yields an
				// empty last component, on which front() would be undefined.
				if ( !text.empty() && text.front() == '.' )
				{
					return false;
				}
			}

			return true;
		}
	}

	// Gives the part of the path below the stores directory of the first data directory that
	// contains it: 'Images/sky.png' for a file of that name in the Images store. The result is
	// empty when no data directory contains the file.
	std::string
	Manager::sharedPathOf (const fs::path & filepath) const
	{
		for ( const auto & dataDirectory : m_primaryServices.fileSystem().dataDirectories() )
		{
			// A purely textual computation: the disk is not read and links are not resolved, so
			// the file need not exist.
			const auto relative = filepath.lexically_relative(dataDirectory / DataStoresDirectoryName);

			// An empty result means the two paths cannot be related, a leading '..' that the file
			// lies outside. The emptiness test comes first because begin() of an empty path must
			// not be dereferenced.
			if ( !relative.empty() && *relative.begin() != ".." )
			{
				return relative.generic_string();
			}
		}

		return {};
	}

	std::string
	Manager::buildSharingIndex () const
	{
		Json::Value stores{Json::objectValue};

		{
			// Held while the stores are walked, so the index describes one state of them. The JSON
			// text is produced after the lock is released.
			const std::lock_guard< std::mutex > lock{m_storesMutex};

			std::map< std::string, std::shared_ptr< LocalStore > > sortedStores{m_stores.begin(), m_stores.end()};

			for ( const auto & [storeName, store] : sortedStores )
			{
				// Must outlive sortedDefinitions, which holds bare pointers into it. The ordered
				// map makes the entries come out by name, so unchanged stores give an unchanged
				// index.
				const auto snapshot = store->snapshot();
				const std::map< std::string, const BaseInformation * > sortedDefinitions = [&snapshot] {
					std::map< std::string, const BaseInformation * > sorted;

					for ( const auto & [name, definition] : *snapshot )
					{
						sorted.emplace(name, &definition);
					}

					return sorted;
				}();

				Json::Value entries{Json::arrayValue};

				for ( const auto & [name, definition] : sortedDefinitions )
				{
					Json::Value entry{Json::objectValue};
					entry[BaseInformation::NameKey] = name;

					// Inside this switch, break leads to the append below, while continue moves on
					// to the next definition and drops the entry.
					switch ( definition->sourceType() )
					{
						case SourceType::LocalData :
						{
							const auto file = definition->dataString();

							if ( !file.has_value() )
							{
								continue;
							}

							const auto path = this->sharedPathOf(*file);

							// sharedPaths() applies the same condition. The two must change
							// together, or the index would list files that are missing from the
							// set of shared paths.
							if ( path.empty() || !isExchangeablePath(path) )
							{
								continue;
							}

							std::error_code errorCode;
							auto size = fs::file_size(*file, errorCode);

							// An unreadable size does not hide the resource: it stays listed with
							// 0. Without this, the error value of file_size(), the largest number
							// of its type, would be published.
							if ( errorCode )
							{
								size = 0;
							}

							entry["Path"] = path;
							entry["Size"] = Json::Value::UInt64{size};
							break;
						}

						// Entries of this kind and of the next carry no "Path", so
						// mergePeerIndex() on a receiving engine counts them as refused.
						case SourceType::ExternalData :
							entry[BaseInformation::SourceKey] = ExternalDataString;
							entry[BaseInformation::DataKey] = definition->data();
							break;

						case SourceType::DirectData :
							entry[BaseInformation::SourceKey] = DirectDataString;
							entry[BaseInformation::DataKey] = definition->data();
							break;

						case SourceType::Undefined :
						default :
							continue;
					}

					entries.append(std::move(entry));
				}

				stores[storeName] = std::move(entries);
			}
		}

		Json::Value root{Json::objectValue};
		root["FormatVersion"] = FormatVersion;
		root["Stores"] = std::move(stores);

		return Base::FastJSON::stringify(root);
	}

	// The set is rebuilt only when the revision of the stores has moved since the last call. A
	// rebuild makes a new set and leaves the old one untouched, so a caller can go on reading its
	// pointer without the lock.
	std::shared_ptr< const std::unordered_set< std::string > >
	Manager::sharedPaths () const
	{
		const std::lock_guard< std::mutex > lock{m_storesMutex};

		if ( m_sharedPaths != nullptr && m_sharedPathsRevision == m_storesRevision )
		{
			return m_sharedPaths;
		}

		auto paths = std::make_shared< std::unordered_set< std::string > >();

		for ( const auto & entry : m_stores )
		{
			for ( const auto & [name, definition] : *entry.second->snapshot() )
			{
				if ( definition.sourceType() != SourceType::LocalData )
				{
					continue;
				}

				if ( const auto file = definition.dataString(); file.has_value() )
				{
					if ( auto path = this->sharedPathOf(*file); !path.empty() && isExchangeablePath(path) )
					{
						paths->insert(std::move(path));
					}
				}
			}
		}

		m_sharedPaths = std::move(paths);
		// Recorded under the same lock as the set, so the two match.
		m_sharedPathsRevision = m_storesRevision;

		return m_sharedPaths;
	}

	// Adds the peer's resources that are missing here and returns how many definitions were handed
	// to parseStores(). An index of the wrong shape, or no peer, gives 0.
	std::size_t
	Manager::mergePeerIndex (const Json::Value & peerIndex)
	{
		if ( m_peerStore == nullptr || !peerIndex.isObject() || !peerIndex.isMember("Stores") || !peerIndex["Stores"].isObject() )
		{
			return 0;
		}

		const auto & peerStores = peerIndex["Stores"];

		// Covers both the lookups and the final parseStores() call, which takes no lock itself. No
		// other holder of the mutex can add a name between the test and the merge.
		const std::lock_guard< std::mutex > lock{m_storesMutex};

		Json::Value merged{Json::objectValue};
		size_t count = 0;
		size_t refused = 0;

		for ( const auto & storeName : peerStores.getMemberNames() )
		{
			const auto & elements = peerStores[storeName];

			if ( !elements.isArray() )
			{
				continue;
			}

			const auto found = m_stores.find(storeName);
			// Null for a store unknown here, in which case none of its names can clash.
			const auto local = found != m_stores.end() ? found->second->snapshot() : nullptr;

			Json::Value definitions{Json::arrayValue};

			for ( const auto & element : elements )
			{
				if ( !element.isObject() || !element[BaseInformation::NameKey].isString() )
				{
					continue;
				}

				const auto name = element[BaseInformation::NameKey].asString();

				// A local definition wins over the peer's. With 'sky' here and 'sky' and 'sea' at
				// the peer, only 'sea' goes on.
				if ( local != nullptr && local->contains(name) )
				{
					continue;
				}

				/* Only the peer's own files are taken: a peer never makes this engine fetch another URL or load
				 * inline data of its choosing. */
				if ( !element["Path"].isString() || !isExchangeablePath(element["Path"].asString()) )
				{
					++refused;

					continue;
				}

				Json::Value definition{Json::objectValue};
				definition[BaseInformation::NameKey] = name;
				definition[BaseInformation::SourceKey] = ExternalDataString;
				// What is a local file for the peer becomes a URL for this engine, so the resource
				// is downloaded when first used.
				definition[BaseInformation::DataKey] = m_peerStore->fileURL(element["Path"].asString());
				definitions.append(std::move(definition));
			}

			// A store left without new entries is not passed on, since parseStores() would create
			// it even for an empty array.
			if ( !definitions.empty() )
			{
				count += definitions.size();
				merged[storeName] = std::move(definitions);
			}
		}

		if ( refused > 0 )
		{
			TraceWarning{ClassId} << refused << " entr" << (refused == 1 ? "y" : "ies") << " of the peer " << m_peerStore->url() << " refused (only the peer's own files are taken).";
		}

		if ( !merged.empty() )
		{
			this->parseStores(m_primaryServices.fileSystem(), merged, m_showInformation);
		}

		return count;
	}

	void
	Manager::connectPeer ()
	{
		auto & settings = m_primaryServices.settings();

		// Both settings are requested before the early return, so the token key is handled even
		// when no peer is configured.
		const auto urlText = settings.getOrSetDefault(PeerURLKey, std::string{});
		auto token = settings.getOrSetDefault(PeerBearerTokenKey, std::string{});

		if ( urlText.empty() )
		{
			return;
		}

		const Base::Network::URI uri{urlText};
		const auto scheme = Base::Network::URI::toLowerASCII(uri.scheme());

		if ( (scheme != "http" && scheme != "https") || !uri.hasHost() )
		{
			TraceError{ClassId} << "The setting '" << PeerURLKey << "' must be an http(s)://host:port URL, '" << uri.redacted() << "' is ignored.";

			return;
		}

		// Must precede the construction below, which moves the token away. On refusal the peer
		// store stays null, and the console commands answer that there is no peer.
		if ( !m_primaryServices.netManager().registerPeer(uri, token) )
		{
			return;
		}

		m_peerStore = std::make_unique< PeerStore >(m_primaryServices.fileSystem(), m_primaryServices.threadPool(), uri, std::move(token));

		const auto pool = m_primaryServices.threadPool();

		// The peer store is kept in this case; only the index is skipped.
		if ( pool == nullptr )
		{
			TraceWarning{ClassId} << "No thread pool: the index of the peer " << m_peerStore->url() << " is not read this run.";

			return;
		}

		/* The index is read in the background: a slow or dead peer never holds the start-up. Its definitions join
		 * the stores when it arrives (the stores are swapped as a whole, so containers never see half a merge). */
		m_peerIndexJob = pool->submitWithHandle([this] (const std::stop_token & stopToken) {
			const auto start = std::chrono::steady_clock::now();
			const auto index = m_peerStore->fetchIndex();

			// Tested once the read has returned: a stopped job neither merges nor warns about a
			// peer it was told to abandon.
			if ( stopToken.stop_requested() )
			{
				return;
			}

			if ( !index.has_value() )
			{
				TraceWarning{ClassId} << "The peer " << m_peerStore->url() << " is not reachable: no resource from it this run (its files can still be fetched later).";

				return;
			}

			const auto count = this->mergePeerIndex(*index);
			const auto elapsed = std::chrono::duration_cast< std::chrono::milliseconds >(std::chrono::steady_clock::now() - start).count();

			// Set after the merge, so whoever sees true can count on the peer's definitions having
			// been processed.
			m_peerIndexMerged.store(true);

			TraceSuccess{ClassId} << count << " resource(s) of the peer " << m_peerStore->url() << " added to the stores (downloaded on first use), index read in " << elapsed << " ms.";
		});
	}

	void
	Manager::stopPeerIndexJob ()
	{
		if ( m_peerIndexJob.empty() )
		{
			return;
		}

		if ( m_peerStore != nullptr )
		{
			// Cancelling comes before the handle is reset, so that a job waiting on the network is
			// told to give up first.
			m_peerStore->cancel();
		}

		m_peerIndexJob.reset();
	}

	void
	Manager::startSharingServer ()
	{
		auto & settings = m_primaryServices.settings();

		const auto enabled = settings.getOrSetDefault(SharingEnabledKey, DefaultResourcesSharingEnabled);
		const auto address = settings.getOrSetDefault(SharingAddressKey, std::string{SharingServer::DefaultAddress});
		const auto port = settings.getOrSetDefault(SharingPortKey, DefaultResourcesSharingPort);
		auto token = settings.getOrSetDefault(SharingBearerTokenKey, std::string{});

		if ( !enabled )
		{
			return;
		}

		// Both callbacks use this manager, so the server must not outlive it. They are called back
		// for current data instead of being given a copy at start.
		auto server = std::make_unique< SharingServer >(m_primaryServices.fileSystem(), m_primaryServices.threadPool(), [this] {
			return this->buildSharingIndex();
		}, [this] {
			return this->sharedPaths();
		});

		// Only a started server is stored. After a failure the local pointer destroys it and the
		// member keeps its former value.
		if ( server->start(address, port, std::move(token)) )
		{
			m_sharingServer = std::move(server);
		}
	}
}
