/*
 * Fills the named stores with resource definitions from three sources: index files, JSON passed in
 * at run time, and the files found in the data directories. Each change follows the same path:
 * copy the definitions of a store, add to the copy, publish it as a whole, then signal that the
 * stores changed. A name already present is kept, so the order in which sources are read decides
 * which definition wins. The store lookups that take m_storesMutex are the public queries; the
 * shared helpers leave locking to their callers.
 */
#include "Manager.hpp"

#include <array>
#include <string_view>
#include <unordered_map>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "BaseInformation.hpp"
#include "FileSystem.hpp"
#include "PrimaryServices.hpp"
#include "Tracer.hpp"

/* The stores: resource index files, run-time merges and the scan of the data directories. */

namespace Ovl::Resources
{
	namespace
	{
		namespace fs = std::filesystem;

		constexpr auto StoresKey{"Stores"};

		/** @brief "ResourcesIndex." then three decimal digits then ".json", exactly. */
		[[nodiscard]]
		bool
		isResourceIndexFilename (std::string_view name) noexcept
		{
			constexpr std::string_view Prefix{"ResourcesIndex."};
			constexpr std::string_view Suffix{".json"};

			// The exact length, 15 + 3 + 5 = 23 characters, is tested first and keeps the digit
			// loop within bounds. 'ResourcesIndex.007.json' passes, 'ResourcesIndex.07.json' is
			// one character short.
			if ( name.size() != Prefix.size() + 3 + Suffix.size() || !name.starts_with(Prefix) || !name.ends_with(Suffix) )
			{
				return false;
			}

			for ( size_t index = Prefix.size(); index < Prefix.size() + 3; ++index )
			{
				// A plain range comparison, unlike isdigit(), depends on no locale and is defined
				// for negative char values.
				if ( name[index] < '0' || name[index] > '9' )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief A file-system entry whose own name begins with ".". */
		[[nodiscard]]
		bool
		isDotEntry (const fs::path & path)
		{
			const auto name = path.filename().string();

			return !name.empty() && name.front() == '.';
		}

		/** @brief Whether the entry is a regular file (links followed), without a message when its status cannot be read. */
		[[nodiscard]]
		bool
		isRegularFile (const fs::directory_entry & entry)
		{
			// The error_code overload does not throw, so one unreadable entry cannot end a
			// directory walk; it simply counts as not being a regular file.
			std::error_code errorCode;

			return entry.is_regular_file(errorCode) && !errorCode;
		}

		// Same handling as isRegularFile(): links are followed, and an entry whose status cannot
		// be read counts as no directory.
		[[nodiscard]]
		bool
		isDirectory (const fs::directory_entry & entry)
		{
			std::error_code errorCode;

			return entry.is_directory(errorCode) && !errorCode;
		}
	}

	// Returns the named store, creating it when needed. It takes no lock: update() and
	// mergePeerIndex() already hold m_storesMutex when they arrive here through parseStores(), and
	// locking a std::mutex twice in one thread is undefined.
	std::shared_ptr< LocalStore >
	Manager::getLocalStore (const std::string & storeName)
	{
		// operator[] inserts a null pointer for a new name, and the reference lets the lines below
		// fill that same slot without a second lookup.
		auto & store = m_stores[storeName];

		if ( store == nullptr )
		{
			store = std::make_shared< LocalStore >();

			this->storesChanged();
		}

		return store;
	}

	// Unlike getLocalStore(), it locks and never creates. The shared pointer stays valid after the
	// lock is released.
	std::shared_ptr< LocalStore >
	Manager::findLocalStore (const std::string & storeName) const
	{
		const std::lock_guard< std::mutex > lock{m_storesMutex};

		if ( const auto found = m_stores.find(storeName); found != m_stores.end() )
		{
			return found->second;
		}

		return nullptr;
	}

	// The names are copied under the lock, so the list is a picture of that moment, in the
	// iteration order of the map.
	std::vector< std::string >
	Manager::storeNames () const
	{
		const std::lock_guard< std::mutex > lock{m_storesMutex};

		std::vector< std::string > names;
		names.reserve(m_stores.size());

		for ( const auto & entry : m_stores )
		{
			names.push_back(entry.first);
		}

		return names;
	}

	// True only when at least one definition was added. A document whose names are all known
	// already therefore gives false, as does one without stores.
	bool
	Manager::update (const Json::Value & root)
	{
		if ( !root.isObject() )
		{
			TraceWarning{ClassId} << "It must be a JSON object to check for additional stores !";

			return false;
		}

		// Having no stores is a normal case and is not traced, whereas a "Stores" member of the
		// wrong type is an error.
		if ( !root.isMember(StoresKey) )
		{
			return false;
		}

		const auto & stores = root[StoresKey];

		if ( !stores.isObject() )
		{
			TraceError{ClassId} << "'" << StoresKey << "' key must be a JSON object !";

			return false;
		}

		const std::lock_guard< std::mutex > lock{m_storesMutex};

		return this->parseStores(m_primaryServices.fileSystem(), stores, m_showInformation);
	}

	// Collects the members no reader would understand, at three levels: store names, entry keys
	// and the keys inside inline data. Findings are appended to the list with their path, and
	// nothing is traced or changed here.
	void
	Manager::appendUnknownStoreKeys (const Json::Value & stores, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found) const
	{
		using Base::FastJSON::pointerTo;

		if ( !stores.isObject() )
		{
			return;
		}

		// Store names are collected from every declaration, so a store read by two classes appears
		// twice, which does no harm to a membership test.
		std::vector< std::string_view > storeNames;

		for ( const auto & declaration : m_declarations )
		{
			storeNames.push_back(declaration.storeName);
		}

		/* A store no class reads holds no resource anyone asks for: its name is what is misspelt. */
		Base::FastJSON::appendUnknownMembers(stores, storeNames, path, found);

		for ( auto store = stores.begin(); store != stores.end(); ++store )
		{
			const auto storeName = store.name();
			const auto storePath = pointerTo(path, storeName);
			std::vector< const DataKeyCheck * > checks;
			// Starts true and stays true when no declaration reads the store; that is why
			// checks.empty() is tested separately further down.
			bool everyReaderChecks = true;

			for ( const auto & declaration : m_declarations )
			{
				if ( declaration.storeName == storeName )
				{
					checks.push_back(&declaration.checkDataKeys);
					// An empty check function marks a class that names no keys, and a single one
					// is enough to turn off the data check for the store.
					everyReaderChecks = everyReaderChecks && static_cast< bool >(declaration.checkDataKeys);
				}
			}

			// Testing isArray() in the condition makes a store of another type run zero times;
			// parseStores() is where that mistake is reported.
			for ( Json::ArrayIndex index = 0; store->isArray() && index < store->size(); ++index )
			{
				const auto & entry = (*store)[index];
				const auto entryPath = pointerTo(storePath, std::to_string(index));

				Base::FastJSON::appendUnknownMembers(entry, BaseInformation::Keys, entryPath, found);

				/* A class that names no keys may read any: the data is checked only when every reader of the store names its own. */
				const auto * data = Base::FastJSON::findMember(entry, BaseInformation::DataKey);

				// The order matters: the checks and the null test protect the calls through checks
				// and data that follow. Only inline data has keys to examine, so entries with
				// another source stop here.
				if ( checks.empty() || !everyReaderChecks || data == nullptr || !data->isObject() || Base::FastJSON::getValue< std::string >(entry, BaseInformation::SourceKey) != DirectDataString )
				{
					continue;
				}

				const auto dataPath = pointerTo(entryPath, BaseInformation::DataKey);
				// One list per reader, so their findings can be compared. If reader A knows 'x'
				// and reader B knows 'y', data with x, y and z gives {y, z} and {x, z}; only z is
				// unknown to both and is reported.
				std::vector< std::vector< Base::FastJSON::UnknownMember > > perReader(checks.size());

				for ( size_t reader = 0; reader < checks.size(); ++reader )
				{
					(*checks[reader])(*data, dataPath, perReader[reader]);
				}

				Base::FastJSON::appendUnknownToAll(perReader, found);
			}
		}
	}

	// Adds the definitions of a "Stores" object and returns whether any was new. Errors are local:
	// a bad store or entry is traced and skipped, and the rest is still read. The caller does the
	// locking, since update() and mergePeerIndex() call this with m_storesMutex held.
	bool
	Manager::parseStores (const FileSystem & fileSystem, const Json::Value & stores, bool verbose)
	{
		size_t added = 0;

		for ( const auto & storeName : stores.getMemberNames() )
		{
			const auto & array = stores[storeName];

			if ( !array.isArray() )
			{
				TraceError{ClassId} << "Store '" << storeName << "' isn't a JSON array !";

				continue;
			}

			// Asked before getLocalStore(), which would create the store and make the answer
			// always true.
			if ( !m_stores.contains(storeName) && verbose )
			{
				TraceInfo{ClassId} << "Initializing '" << storeName << "' store...";
			}

			const auto store = this->getLocalStore(storeName);
			// Work goes on in a private copy, so holders of an earlier snapshot are not disturbed
			// and never see a half-filled store.
			auto definitions = store->copy();
			size_t addedToStore = 0;

			for ( const auto & element : array )
			{
				BaseInformation definition;

				if ( !definition.parse(fileSystem, element) )
				{
					TraceError{ClassId} << "Invalid resource in '" << storeName << "' store ! Skipping ...";

					continue;
				}

				// Taken as a separate copy because the definition is moved into the map below,
				// while the name is still needed for the messages.
				const auto name = definition.name();

				if ( name.starts_with('+') )
				{
					TraceError{ClassId} << "Resource name starting with '+' is reserved by the engine ! Skipping '" << name << "' resource ...";

					continue;
				}

				// emplace() does not overwrite, so the first definition of a name stays. It also
				// catches two entries with the same name within one array.
				if ( !definitions.emplace(name, std::move(definition)).second )
				{
					TraceWarning{ClassId} << "'" << name << "' already exists in '" << storeName << "' store. Skipping ...";

					continue;
				}

				++addedToStore;

				if ( verbose )
				{
					TraceInfo{ClassId} << "Resource '" << name << "' added to store '" << storeName << "'.";
				}
			}

			// Without a new entry the copy is discarded and the published set stays as it was.
			if ( addedToStore > 0 )
			{
				store->publish(std::move(definitions));
				added += addedToStore;
			}
		}

		// One signal for the whole call, however many stores received entries.
		if ( added > 0 )
		{
			this->storesChanged();
		}

		return added > 0;
	}

	// Lists the index files in the order of the data directories, and within one directory in the
	// order the walk delivers them; nothing is sorted here. A directory without stores is passed
	// over silently.
	std::vector< std::string >
	Manager::getResourcesIndexFiles (const FileSystem & fileSystem)
	{
		std::vector< std::string > found;

		for ( const auto & dataDirectory : fileSystem.dataDirectories() )
		{
			const auto dataStores = dataDirectory / DataStoresDirectoryName;

			if ( !Base::IO::directoryExists(dataStores) )
			{
				continue;
			}

			const bool complete = Base::IO::forEachDirectoryEntry(dataStores, [&found] (const fs::directory_entry & entry) {
				// Subdirectories are stores and are expected here, so they are left out without
				// the warning that stray files get.
				if ( !isRegularFile(entry) )
				{
					return;
				}

				if ( isResourceIndexFilename(entry.path().filename().string()) )
				{
					found.push_back(entry.path().string());
				}
				else
				{
					TraceWarning{ClassId} << "The file " << entry.path() << " in a data-stores directory is not a resource index file (ResourcesIndex.NNN.json), ignored.";
				}
			});

			// An interrupted walk is not fatal: the index files found up to that point are still
			// used.
			if ( !complete )
			{
				TraceWarning{ClassId} << "The data-stores directory " << dataStores << " could not be fully scanned (see the IO error above).";
			}
		}

		return found;
	}

	// Reads the index files one after the other and carries on after a bad one. Because existing
	// names are kept, a definition in an earlier file takes precedence over the same name in a
	// later one.
	bool
	Manager::readResourceIndexes ()
	{
		const auto & fileSystem = m_primaryServices.fileSystem();
		const auto indexFiles = getResourcesIndexFiles(fileSystem);

		if ( indexFiles.empty() )
		{
			std::string checked;

			for ( const auto & dataDirectory : fileSystem.dataDirectories() )
			{
				checked += (dataDirectory / DataStoresDirectoryName).string() + "\n";
			}

			TraceWarning{ClassId} << "No resources index available !\nChecked directories :\n" << checked;

			return false;
		}

		for ( const auto & path : indexFiles )
		{
			TraceInfo{ClassId} << "Loading resource index from file '" << path << "' ...";

			const auto root = Base::FastJSON::getRootFromFile(path, 16, false);

			if ( !root.has_value() )
			{
				TraceError{ClassId} << "Unable to parse the index file " << path << " !\n";

				continue;
			}

			if ( !root->isObject() || !root->isMember(StoresKey) )
			{
				TraceError{ClassId} << "'" << StoresKey << "' key doesn't exist !";

				continue;
			}

			const auto & stores = (*root)[StoresKey];

			if ( !stores.isObject() )
			{
				TraceError{ClassId} << "'" << StoresKey << "' key must be a JSON object !";

				continue;
			}

			// The success line appears only if the file contributed something new; a valid file
			// full of known names passes without it.
			if ( this->parseStores(fileSystem, stores, m_showInformation) )
			{
				TraceSuccess{ClassId} << "Resource index '" << path << "' loaded !";
			}
		}

		// True means that index files were found, not that they were readable or added anything.
		return true;
	}

	// Registers the files below each store directory under names derived from their paths. Names
	// already defined, by an index or by an earlier data directory, are left alone, so the scan
	// only fills gaps.
	bool
	Manager::scanResourceDirectories ()
	{
		const auto & fileSystem = m_primaryServices.fileSystem();
		uint64_t registered = 0;

		for ( const auto & dataDirectory : fileSystem.dataDirectories() )
		{
			const auto dataStores = dataDirectory / DataStoresDirectoryName;

			if ( !Base::IO::directoryExists(dataStores) )
			{
				continue;
			}

			if ( m_showInformation )
			{
				TraceInfo{ClassId} << "Scanning directory: " << dataStores;
			}

			/* Each directory directly in "data-stores" is a store; the files beside them (index files) are not read. */
			std::vector< fs::path > storeDirectories;

			// The directories are gathered first and walked afterwards, so a failure in this
			// listing still leaves the ones already seen to be scanned.
			const bool listed = Base::IO::forEachDirectoryEntry(dataStores, [&storeDirectories] (const fs::directory_entry & entry) {
				if ( isDirectory(entry) && !isDotEntry(entry.path()) )
				{
					storeDirectories.push_back(entry.path());
				}
			});

			if ( !listed )
			{
				TraceWarning{ClassId} << "The data-stores directory " << dataStores << " could not be fully scanned (see the IO error above).";
			}

			for ( const auto & storeDirectory : storeDirectories )
			{
				const auto storeName = storeDirectory.filename().string();

				if ( m_showInformation )
				{
					TraceInfo{ClassId} << "Scanning store directory: " << storeName;

					if ( !m_stores.contains(storeName) )
					{
						TraceInfo{ClassId} << "Creating store '" << storeName << "' from dynamic scan";
					}
				}

				const auto store = this->getLocalStore(storeName);
				auto definitions = store->copy();
				// Entries are only ever added to the copy, so the growth in size is the number of
				// files registered.
				const auto sizeBefore = definitions.size();

				// The final true makes the walk descend into subdirectories, which is why names
				// can contain '/'.
				const bool walked = Base::IO::forEachDirectoryEntry(storeDirectory, [&] (const fs::directory_entry & entry) {
					if ( isDotEntry(entry.path()) || !isRegularFile(entry) )
					{
						return;
					}

					// The file 'Images/Sky/day.png' gets the name 'Sky/day' in the store 'Images'.
					// Only the last extension is removed, so 'day.png' and 'day.jpg' in one
					// directory share a name and the first one met is kept.
					const auto name = entry.path().lexically_relative(storeDirectory).replace_extension().generic_string();

					// Silent, unlike the duplicate warning in parseStores(), because files that an
					// index already describes are an ordinary find.
					if ( definitions.contains(name) )
					{
						return;
					}

					// Builds the same JSON an index entry would have, so that both sources go
					// through the same parse(). The data path is relative to the stores directory
					// and thus still starts with the store name: 'Images/Sky/day.png'.
					Json::Value json{Json::objectValue};
					json[BaseInformation::NameKey] = name;
					json[BaseInformation::SourceKey] = LocalDataString;
					json[BaseInformation::DataKey] = entry.path().lexically_relative(dataStores).generic_string();

					BaseInformation definition;

					if ( !definition.parse(fileSystem, json) )
					{
						TraceWarning{ClassId} << "Failed to parse resource information for: " << entry.path();

						return;
					}

					definitions.emplace(name, std::move(definition));

					if ( m_showInformation )
					{
						TraceInfo{ClassId} << "Registered '" << name << "' in '" << storeName << "' store";
					}
				}, true);

				if ( !walked )
				{
					TraceWarning{ClassId} << "The store directory " << storeDirectory << " could not be fully scanned (see the IO error above).";
				}

				// Publishing moves the copy away, so the difference has to be added to the counter
				// first.
				if ( definitions.size() > sizeBefore )
				{
					registered += definitions.size() - sizeBefore;
					store->publish(std::move(definitions));
					this->storesChanged();
				}
			}
		}

		if ( m_showInformation || registered > 0 )
		{
			TraceSuccess{ClassId} << "Dynamic scan found " << registered << " resources across all stores";
		}

		return registered > 0;
	}

	// Chooses a store name from the extension, or failing that from the first directory below the
	// root. The table is tried first, so a '.png' goes to "Images" wherever it lies.
	std::string
	Manager::determineStoreForFile (const fs::path & filepath, const fs::path & root)
	{
		// Built at the first call and then only read; the language guarantees that the
		// initialisation of a static local runs once, even with several threads.
		static const std::unordered_map< std::string, std::string > extensions = [] {
			std::unordered_map< std::string, std::string > table;

			for ( const auto * extension : {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".dds", ".webp", ".gif"} )
			{
				table.emplace(extension, "Images");
			}

			for ( const auto * extension : {".wav", ".ogg", ".mp3"} )
			{
				table.emplace(extension, "Sounds");
			}

			for ( const auto * extension : {".flac", ".opus", ".aiff"} )
			{
				table.emplace(extension, "Musics");
			}

			table.emplace(".sf2", "SoundBanks");

			for ( const auto * extension : {".gltf", ".glb", ".obj", ".fbx", ".dae"} )
			{
				table.emplace(extension, "Meshes");
			}

			for ( const auto * extension : {".ttf", ".otf", ".woff", ".woff2"} )
			{
				table.emplace(extension, "Fonts");
			}

			for ( const auto * extension : {".mp4", ".webm", ".mkv", ".avi", ".mov"} )
			{
				table.emplace(extension, "Movies");
			}

			return table;
		}();

		const auto extension = filepath.extension().string();

		// JSON says nothing about the kind of resource, so such files are placed by their
		// directory. The table lookup is exact and includes the dot.
		if ( extension != ".json" )
		{
			if ( const auto found = extensions.find(extension); found != extensions.end() )
			{
				return found->second;
			}
		}

		std::error_code errorCode;
		// For 'Materials/Wood/oak.json' below the root, the parent gives 'Materials/Wood', and its
		// first component, 'Materials', is the store. With the error_code overload a failure
		// becomes an empty store name instead of an exception.
		const auto relative = fs::relative(filepath.parent_path(), root, errorCode);

		/* A file outside the root belongs to no store. */
		if ( errorCode || relative.empty() || *relative.begin() == ".." )
		{
			return {};
		}

		return relative.begin()->string();
	}

	// A quick guess without parsing: an opening brace anywhere is enough. '{"a":1}' gives true,
	// while '[1,2]' and an empty text give false.
	bool
	Manager::isJSONData (const std::string & text) noexcept
	{
		return !text.empty() && text.find('{') != std::string::npos;
	}
}
