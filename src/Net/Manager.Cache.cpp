/*
 * Keeps downloaded files findable by URL through a JSON index stored beside them, and holds their
 * total size under a byte budget. m_cacheIndex leads from a URL to its file, size and last use,
 * while m_filenameHolders leads from a file name back to the one URL that owns it, so the two must
 * change together. Serializing the index and writing it are separate steps. cachedFiles() and
 * clearCache() lock m_stateMutex themselves; the helpers that clearCache() calls must not, because
 * a std::mutex cannot be locked twice by one thread.
 */
#include "Manager.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Tracer.hpp"

/* The download cache: its index file, the naming of cached files, the byte budget and the clearing. */

namespace Ovl::Net
{
	namespace
	{
		constexpr auto IndexFilename{"index.json"};
		constexpr auto IndexTemporaryFilename{"index.json.tmp"};
		constexpr auto PartExtension{".part"};
		/* An index is a few hundred bytes per entry: anything this large is not ours. */
		constexpr uint64_t MaxIndexBytes{64ULL * 1024 * 1024};
		/* Use numbers read from the index are capped, so that counting on from them never wraps around. */
		constexpr uint64_t MaxLastUse{std::numeric_limits< uint64_t >::max() / 2};

		/* A name that the cache may hold: one plain component that is none of the cache's own files. */
		bool
		isCacheFileName (const std::string & name)
		{
			const std::filesystem::path path{name};

			if ( name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." )
			{
				return false;
			}

			// An entry naming the index would let an eviction delete the index itself, and a .part
			// file would be removed by sweepPartialFiles().
			return name != IndexFilename && name != IndexTemporaryFilename && path.extension() != PartExtension;
		}
	}

	// The name is the hash of the whole URL as 16 hexadecimal digits, plus the extension of the
	// URL path when it is short and plain. unusedCacheFilename() cuts the name at character 16, so
	// the digits must keep that width.
	std::string
	Manager::cacheFilenameFor (const Base::Network::URI & uri)
	{
		const auto hash = getClassUID(Base::Network::to_string(uri));

		// Sixteen digits and the terminating zero; the format pads small hashes, so 0xab becomes
		// 00000000000000ab.
		char digits[17];
		std::snprintf(digits, sizeof(digits), "%016llx", static_cast< unsigned long long >(hash));

		std::string name{digits};

		const auto extension = std::filesystem::path{uri.path()}.extension().string();

		// The size includes the dot, so 1 to 15 characters may follow it. A path ending in
		// Photo.PNG gives .png, while .p-g is left out because of the dash.
		if ( extension.size() >= 2 && extension.size() <= 16 )
		{
			const bool plain = std::all_of(extension.begin() + 1, extension.end(), [] (char character) {
				return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
			});

			if ( plain )
			{
				name += Base::Network::URI::toLowerASCII(extension);
			}
		}

		return name;
	}

	// A name that is free and a name already held by this same URL both answer false, so a URL can
	// take its own name again.
	bool
	Manager::filenameHeldByOther (const std::string & filename, const std::string & urlText) const
	{
		const auto holder = m_filenameHolders.find(filename);

		return holder != m_filenameHolders.end() && holder->second != urlText;
	}

	void
	Manager::eraseCacheEntry (std::map< std::string, CacheEntry >::iterator entry)
	{
		// While a ticket for this URL exists the name stays reserved, so no other URL can be given
		// the same file.
		if ( !m_tickets.contains(entry->first) )
		{
			// The holder is compared with the URL so that a name owned by another URL is never
			// freed here.
			if ( const auto holder = m_filenameHolders.find(entry->second.filename); holder != m_filenameHolders.end() && holder->second == entry->first )
			{
				m_filenameHolders.erase(holder);
			}
		}

		m_cacheIndex.erase(entry);
	}

	// Picks a name but does not reserve it: the caller has to record it in m_filenameHolders
	// before another URL asks. If 00000000000000ab.zip is taken, the next candidates are
	// 00000000000000ab-1.zip, then 00000000000000ab-2.zip.
	std::string
	Manager::unusedCacheFilename (const std::string & urlText, const Base::Network::URI & uri) const
	{
		const auto hashed = cacheFilenameFor(uri);

		if ( !this->filenameHeldByOther(hashed, urlText) )
		{
			return hashed;
		}

		/* Two URLs whose hashes collide: the later one gets a numbered name beside the first. */
		const auto digits = hashed.substr(0, 16);
		const auto extension = hashed.substr(16);

		for ( uint64_t number = 1;; ++number )
		{
			auto candidate = digits + "-" + std::to_string(number) + extension;

			if ( !this->filenameHeldByOther(candidate, urlText) )
			{
				TraceWarning{ClassId} << "The cache file name '" << hashed << "' of '" << uri.redacted() << "' is held by another URL, '" << candidate << "' is used instead.";

				return candidate;
			}
		}
	}

	// Fills the index from disk. A missing index file is a normal empty cache and returns true; an
	// unreadable one, or one without a Files array, returns false. A bad entry costs only itself,
	// and the loop goes on with the next.
	bool
	Manager::loadCacheIndex ()
	{
		const auto indexPath = m_cacheDirectory / IndexFilename;

		if ( !Base::IO::fileExists(indexPath) )
		{
			return true;
		}

		/* Read beneath the cache directory, bounded: a link put in the index's place cannot lead the read elsewhere,
		 * and a FIFO or a huge file there is refused before any wait or allocation. */
		std::vector< std::byte > indexBytes;

		if ( !Base::IO::confinedGetContents(m_cacheDirectory, IndexFilename, indexBytes, MaxIndexBytes) )
		{
			TraceError{ClassId} << "Unable to read the download cache index.";

			return false;
		}

		const auto root = Base::FastJSON::getRootFromString(std::string{reinterpret_cast< const char * >(indexBytes.data()), indexBytes.size()}, 16, false);

		if ( !root.has_value() || !root->isObject() || !root->isMember("Files") || !(*root)["Files"].isArray() )
		{
			return false;
		}

		for ( const auto & element : (*root)["Files"] )
		{
			// The object test must come first, since isMember() may not be asked of a string or a
			// number.
			const auto member = [&element] (const char * name) -> const Json::Value * {
				return element.isObject() && element.isMember(name) ? &element[name] : nullptr;
			};

			const auto * url = member("URL");
			const auto * filename = member("Filename");
			const auto * bytes = member("Bytes");
			const auto * lastUseValue = member("LastUse");

			const auto recordedBytes = bytes != nullptr ? Base::FastJSON::asValue< unsigned long long >(*bytes) : std::nullopt;

			if ( url == nullptr || !url->isString() || filename == nullptr || !filename->isString() || !recordedBytes.has_value() )
			{
				TraceWarning{ClassId} << "Malformed entry in the download cache index, skipped.";

				continue;
			}

			// An entry without a usable LastUse counts as 0, which puts it among the first to be
			// evicted.
			auto lastUse = static_cast< uint64_t >(lastUseValue != nullptr ? Base::FastJSON::asValue< unsigned long long >(*lastUseValue).value_or(0) : 0);
			lastUse = std::min(lastUse, MaxLastUse);
			// The counter ends at the highest number read, including those of entries dropped
			// further down.
			m_useCounter = std::max(m_useCounter, lastUse);

			const auto name = filename->asString();

			// The name comes from a file and must be checked before it is joined to the directory:
			// with std::filesystem, joining an absolute path replaces the left side altogether.
			if ( !Base::IO::confinedPath(m_cacheDirectory, name).has_value() )
			{
				TraceWarning{ClassId} << "Cached file name '" << name << "' leaves the cache directory, entry dropped.";
				m_indexDirty = true;

				continue;
			}

			if ( !isCacheFileName(name) )
			{
				TraceWarning{ClassId} << "Cached file name '" << name << "' is not a cache file name, entry dropped.";
				m_indexDirty = true;

				continue;
			}

			const auto path = m_cacheDirectory / name;

			if ( !Base::IO::fileExists(path) )
			{
				TraceWarning{ClassId} << "Cached file '" << name << "' vanished, entry dropped.";
				m_indexDirty = true;

				continue;
			}

			const auto urlText = url->asString();

			// When a URL is listed twice, the first usable entry wins.
			if ( m_cacheIndex.contains(urlText) )
			{
				continue;
			}

			if ( this->filenameHeldByOther(name, urlText) )
			{
				/* Two URLs must never share a file: the first one keeps it. */
				TraceWarning{ClassId} << "Cached file '" << name << "' is already held by another URL, entry dropped.";
				m_indexDirty = true;

				continue;
			}

			/* The budget counts what is on disk, whatever the index claims. */
			const auto actualBytes = Base::IO::filesize(path);

			if ( actualBytes != *recordedBytes )
			{
				m_indexDirty = true;
			}

			m_cacheIndex.emplace(urlText, CacheEntry{name, actualBytes, lastUse});
			m_filenameHolders.try_emplace(name, urlText);
		}

		// One raise covers all the corrections of this load, however many entries were dropped or
		// resized.
		if ( m_indexDirty )
		{
			++m_indexRevision;
		}

		return true;
	}

	// Removes every entry with the .part extension without asking what wrote it, so it must run
	// while no such file is in use.
	void
	Manager::sweepPartialFiles () const
	{
		size_t removed = 0;

		Base::IO::forEachDirectoryEntry(m_cacheDirectory, [&removed] (const std::filesystem::directory_entry & entry) {
			if ( entry.path().extension() != PartExtension )
			{
				return;
			}

			std::error_code errorCode;

			if ( std::filesystem::remove(entry.path(), errorCode) && !errorCode )
			{
				++removed;
			}
		});

		if ( removed != 0 )
		{
			TraceInfo{ClassId} << removed << " partial download file(s) left by a previous run removed.";
		}
	}

	// Evicts the least recently used files until the total fits; a budget of 0 means no limit.
	// With a budget of 100 and files of 60, 50 and 30 bytes from oldest to newest use, the total
	// of 140 drops to 80 after the first eviction and the loop stops. The index is only marked
	// dirty here, not written.
	void
	Manager::enforceCacheBudget ()
	{
		if ( m_cacheMaxBytes == 0 || m_cacheIndex.empty() )
		{
			return;
		}

		uint64_t total = 0;

		for ( const auto & [url, entry] : m_cacheIndex )
		{
			// The sum stops at the largest value instead of wrapping around to a small total that
			// would seem to fit the budget.
			total = entry.bytes > std::numeric_limits< uint64_t >::max() - total ? std::numeric_limits< uint64_t >::max() : total + entry.bytes;
		}

		if ( total <= m_cacheMaxBytes )
		{
			return;
		}

		// The URLs are copied because eraseCacheEntry() removes map nodes during the eviction
		// loop. Equal use numbers are ordered by URL.
		std::vector< std::pair< uint64_t, std::string > > order;
		order.reserve(m_cacheIndex.size());

		for ( const auto & [url, entry] : m_cacheIndex )
		{
			order.emplace_back(entry.lastUse, url);
		}

		std::sort(order.begin(), order.end());

		size_t evicted = 0;

		for ( const auto & [lastUse, url] : order )
		{
			if ( total <= m_cacheMaxBytes )
			{
				break;
			}

			const auto found = m_cacheIndex.find(url);

			std::error_code errorCode;
			std::filesystem::remove(m_cacheDirectory / found->second.filename, errorCode);

			// The minimum keeps the unsigned total from wrapping below zero, which could otherwise
			// happen after a capped sum.
			total -= std::min(total, found->second.bytes);
			this->eraseCacheEntry(found);
			m_indexDirty = true;
			++m_indexRevision;
			++evicted;
		}

		if ( evicted != 0 )
		{
			TraceInfo{ClassId} << evicted << " cached file(s) evicted, the cache is back under " << m_cacheMaxBytes << " bytes.";
		}
	}

	std::string
	Manager::serializeCacheIndex () const
	{
		Json::Value root{Json::objectValue};
		// This is a reference into root, so the entries appended below land in the document
		// directly. The member names must match those loadCacheIndex() looks up.
		auto & files = root["Files"] = Json::Value{Json::arrayValue};

		for ( const auto & [url, entry] : m_cacheIndex )
		{
			Json::Value object{Json::objectValue};
			object["URL"] = url;
			object["Filename"] = entry.filename;
			object["Bytes"] = Json::Value::UInt64{entry.bytes};
			object["LastUse"] = Json::Value::UInt64{entry.lastUse};
			files.append(std::move(object));
		}

		Json::StreamWriterBuilder builder;
		builder["commentStyle"] = "None";
		builder["indentation"] = "\t";

		return Json::writeString(builder, root);
	}

	bool
	Manager::writeCacheIndex (const std::string & text) const
	{
		/* Written beneath the cache directory, through a temporary file of its own renamed over the index. */
		return Base::IO::confinedPutContentsAside(m_cacheDirectory, IndexFilename, std::as_bytes(std::span{text.data(), text.size()}));
	}

	// Returns copies made under the lock, so the list stays valid after later changes, though a
	// listed file may be gone by then.
	std::vector< std::tuple< std::string, std::filesystem::path, uint64_t > >
	Manager::cachedFiles () const
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		std::vector< std::tuple< std::string, std::filesystem::path, uint64_t > > files;
		files.reserve(m_cacheIndex.size());

		for ( const auto & [url, entry] : m_cacheIndex )
		{
			files.emplace_back(url, m_cacheDirectory / entry.filename, entry.bytes);
		}

		return files;
	}

	// Returns true only if every file was removed and the empty index was written.
	bool
	Manager::clearCache ()
	{
		const std::lock_guard< std::mutex > lock{m_stateMutex};

		if ( m_cacheDirectory.empty() )
		{
			return false;
		}

		bool removedAll = true;

		const bool walked = Base::IO::forEachDirectoryEntry(m_cacheDirectory, [&removedAll] (const std::filesystem::directory_entry & entry) {
			if ( entry.path().filename() == IndexFilename )
			{
				return;
			}

			std::error_code errorCode;
			// This removal is not recursive: a subdirectory that still has content gives an error
			// and makes the result false.
			std::filesystem::remove(entry.path(), errorCode);

			if ( errorCode )
			{
				TraceError{ClassId} << "Unable to remove the cached file '" << entry.path().string() << "': " << Base::IO::systemErrorText(errorCode);
				removedAll = false;
			}
		});

		// When the directory cannot be walked, the index is left as it was.
		if ( !walked )
		{
			return false;
		}

		while ( !m_cacheIndex.empty() )
		{
			// Taking begin() afresh each time is needed because the erased iterator is no longer
			// valid. Names with a live ticket stay reserved.
			this->eraseCacheEntry(m_cacheIndex.begin());
		}

		++m_indexRevision;

		/* An index left unwritten would still list the removed files: the next dispatch tries again. */
		const bool written = this->writeCacheIndex(this->serializeCacheIndex());
		m_indexDirty = !written;

		return written && removedAll;
	}
}
