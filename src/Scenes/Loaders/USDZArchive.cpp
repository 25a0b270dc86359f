/*
 * Holds a USDZ archive in one block of bytes and answers a USD reader's asset requests from its
 * entries. Opening maps or reads the bytes, then reads the entry table and picks the root layer.
 * Equipping comes after that, because it hands the root directory to the resolver along with three
 * static callbacks whose user data is the archive. The resolve callback turns a loose asset path
 * into an exact entry name; the size and read callbacks look that name up as it stands.
 */
#include "USDZArchive.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Base/IO.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders
{
	using USD::TracerTag;

	bool
	USDZArchive::open (const std::filesystem::path & path)
	{
		if ( !Base::IO::isReadableRegularFile(path) || !Base::IO::readable(path) )
		{
			TraceError{TracerTag} << "The archive '" << path.string() << "' is not a readable file !";

			return false;
		}

		std::string reason;

		// Both branches end with the same data pointer and size, so the later steps need not know
		// whether the mapping or the owned vector holds the bytes.
		if ( m_mappedFile.map(path, reason) )
		{
			m_mapped = true;
			m_archiveData = m_mappedFile.bytes().data();
			m_archiveSize = m_mappedFile.bytes().size();
		}
		else
		{
			TraceWarning{TracerTag} << "Unable to map the archive '" << path.string() << "' (" << (reason.empty() ? "no reason given" : reason) << "), reading it into memory.";

			m_ownedBytes.clear();

			// A file that reads as zero bytes is refused here, as openMemory() refuses an empty
			// vector.
			if ( !Base::IO::fileGetContents(path, m_ownedBytes) || m_ownedBytes.empty() )
			{
				TraceError{TracerTag} << "Unable to read the archive '" << path.string() << "' !";

				return false;
			}

			m_archiveData = m_ownedBytes.data();
			m_archiveSize = m_ownedBytes.size();
		}

		// entryRange() answers only when this path is set, since its offsets are meant for reading
		// the file itself.
		m_archivePath = path;

		return this->readTable(path.filename().string());
	}

	bool
	USDZArchive::openMemory (std::vector< std::byte > bytes, const std::string & name)
	{
		if ( bytes.empty() )
		{
			TraceError{TracerTag} << "The archive '" << name << "' is empty !";

			return false;
		}

		m_ownedBytes = std::move(bytes);
		// Taken after the move, so the pointer refers to the member's storage rather than to the
		// parameter's.
		m_archiveData = m_ownedBytes.data();
		m_archiveSize = m_ownedBytes.size();

		return this->readTable(name);
	}

	bool
	USDZArchive::readTable (const std::string & name)
	{
		std::string warnings;
		std::string errors;

		if ( !USD::Reader::readUSDZAssetInfoFromMemory({m_archiveData, static_cast< size_t >(m_archiveSize)}, m_assetTable, warnings, errors) )
		{
			TraceError{TracerTag} << "Unable to read the asset table of '" << name << "' : " << errors;

			return false;
		}

		if ( !warnings.empty() )
		{
			TraceWarning{TracerTag} << "While reading the asset table of '" << name << "' : " << warnings;
		}

		// The root is chosen by lowest begin offset, whatever order the table iterates in: with
		// "a.usdc" at 4096 and "b.usda" at 64, "b.usda" wins. Images and other entries are passed
		// over even when stored earlier.
		const std::string * root = nullptr;
		size_t rootBegin = 0;

		for ( const auto & [entryName, range] : m_assetTable.entries )
		{
			if ( isUSDName(entryName) && (root == nullptr || range.first < rootBegin) )
			{
				root = &entryName;
				rootBegin = range.first;
			}
		}

		if ( root == nullptr )
		{
			TraceError{TracerTag} << "'" << name << "' holds no USD layer at all.";

			return false;
		}

		m_rootLayer = *root;
		const auto slash = m_rootLayer.rfind('/');
		// "scenes/main.usda" gives "scenes"; "main.usda" gives an empty directory, which resolve()
		// skips as a prefix.
		m_rootDirectory = slash == std::string::npos ? std::string{} : m_rootLayer.substr(0, slash);

		TraceInfo{TracerTag} << "Archive '" << name << "' " << (m_mapped ? "mapped" : "read into memory") << ": " << m_assetTable.entries.size() << " entries, root layer '" << m_rootLayer << "'.";

		return true;
	}

	void
	USDZArchive::equip (USD::Reader::AssetResolver & resolver)
	{
		// Kept because resolve() asks for the current working path at each call, so the resolver
		// has to outlive those calls.
		m_equippedResolver = &resolver;

		for ( const auto extension : HandledExtensions )
		{
			// The handler carries a raw pointer to this archive, which must therefore stay alive
			// while the resolver can call it.
			resolver.registerHandler(std::string{extension}, {&USDZArchive::resolveHandler, &USDZArchive::sizeHandler, &USDZArchive::readHandler, this});
		}

		resolver.setCurrentWorkingPath(m_rootDirectory);
		resolver.setSearchPaths({m_rootDirectory});
	}

	std::string
	USDZArchive::normalize (std::string_view path)
	{
		std::vector< std::string_view > segments;

		while ( !path.empty() )
		{
			const auto separator = path.find_first_of("/\\");
			const auto segment = path.substr(0, separator);
			// The last segment has to empty the path explicitly: npos + 1 wraps to 0, and the loop
			// would start over on the same text for ever.
			path = separator == std::string_view::npos ? std::string_view{} : path.substr(separator + 1);

			if ( segment.empty() || segment == "." )
			{
				continue;
			}

			if ( segment == ".." )
			{
				// A ".." with nothing left to remove is dropped, so the result cannot climb above
				// the archive root: "../../a.png" becomes "a.png", and "x/./../maps//a.png"
				// becomes "maps/a.png".
				if ( !segments.empty() )
				{
					segments.pop_back();
				}

				continue;
			}

			segments.push_back(segment);
		}

		std::string normal;

		for ( const auto segment : segments )
		{
			if ( !normal.empty() )
			{
				normal += '/';
			}

			normal += segment;
		}

		return normal;
	}

	// Tries the strictest reading first and stops at the first hit; entryName is written only on
	// success.
	bool
	USDZArchive::resolve (const std::string & assetPath, const std::vector< std::string > & searchPaths, std::string & entryName) const
	{
		const auto & entries = m_assetTable.entries;

		if ( entries.contains(assetPath) )
		{
			entryName = assetPath;

			return true;
		}

		const auto normal = normalize(assetPath);

		if ( entries.contains(normal) )
		{
			entryName = normal;

			return true;
		}

		std::vector< std::string > prefixes;

		if ( m_equippedResolver != nullptr && !m_equippedResolver->currentWorkingPath().empty() )
		{
			prefixes.push_back(m_equippedResolver->currentWorkingPath());
		}

		// Order decides between candidates: the resolver's working path, then the caller's search
		// paths, then the root directory.
		prefixes.insert(prefixes.end(), searchPaths.begin(), searchPaths.end());
		prefixes.push_back(m_rootDirectory);

		for ( const auto & prefix : prefixes )
		{
			if ( prefix.empty() )
			{
				continue;
			}

			// Joining before normalising lets ".." consume part of the prefix: "scenes/sub" with
			// "../tex/a.png" gives "scenes/tex/a.png".
			if ( auto candidate = normalize(prefix + "/" + assetPath); entries.contains(candidate) )
			{
				entryName = std::move(candidate);

				return true;
			}
		}

		const std::string * match = nullptr;

		if ( !normal.empty() )
		{
			for ( const auto & [key, range] : entries )
			{
				// The suffix must start at a segment boundary. For "0/wood.png", the entry
				// "textures/0/wood.png" has "/" at index 19 - 10 - 1 = 8 and matches, while
				// "10/wood.png" has "1" at index 0 and does not. The size comparison comes first
				// because equal lengths would wrap the index.
				if ( !key.ends_with(normal) || (key.size() != normal.size() && key[key.size() - normal.size() - 1] != '/') )
				{
					continue;
				}

				if ( match != nullptr )
				{
					TraceWarning{TracerTag} << "Asset '" << assetPath << "' matches SEVERAL archive entries by suffix; refusing to guess. The asset is dropped rather than replaced by the wrong one.";

					return false;
				}

				match = &key;
			}
		}

		if ( match == nullptr )
		{
			return false;
		}

		entryName = *match;

		return true;
	}

	const std::pair< size_t, size_t > *
	USDZArchive::entry (std::string_view entryName) const noexcept
	{
		const auto found = m_assetTable.entries.find(entryName);

		// An empty or inverted range counts as missing, which keeps every "end minus begin"
		// computed from the result above zero.
		if ( found == m_assetTable.entries.end() || found->second.first >= found->second.second )
		{
			return nullptr;
		}

		return &found->second;
	}

	const std::byte *
	USDZArchive::bytes (const std::string & entryName, size_t & size) const noexcept
	{
		const auto * range = this->entry(entryName);

		if ( range == nullptr || m_assetTable.base == nullptr )
		{
			size = 0;

			return nullptr;
		}

		size = range->second - range->first;

		return m_assetTable.base + range->first;
	}

	std::optional< std::pair< uint64_t, uint64_t > >
	USDZArchive::entryRange (const std::string & entryName) const noexcept
	{
		const auto * range = this->entry(entryName);

		// Offsets count from the table's base, so they are file offsets only if that base is the
		// start of the archive bytes. A (64, 1064) range is returned as offset 64, length 1000.
		if ( range == nullptr || m_assetTable.base != m_archiveData || m_archivePath.empty() )
		{
			return std::nullopt;
		}

		return std::pair< uint64_t, uint64_t >{range->first, range->second - range->first};
	}

	bool
	USDZArchive::isUSDName (std::string_view entryName) noexcept
	{
		const auto dot = entryName.rfind('.');

		if ( dot == std::string_view::npos )
		{
			return false;
		}

		std::string extension{entryName.substr(dot + 1)};
		// The unsigned char parameter matters: std::tolower is undefined for negative values other
		// than EOF, which a plain char can hold.
		std::transform(extension.begin(), extension.end(), extension.begin(), [] (unsigned char character) { return static_cast< char >(std::tolower(character)); });

		return extension == "usd" || extension == "usda" || extension == "usdc";
	}

	namespace
	{
		// Adds to the text already in the error string; assetPath must not be null, which the
		// handlers check beforehand.
		void
		appendLine (std::string * error, std::string_view what, const char * assetPath)
		{
			if ( error != nullptr )
			{
				*error += std::string{what} + assetPath + "\n";
			}
		}
	}

	int
	USDZArchive::resolveHandler (const char * assetPath, const std::vector< std::string > & searchPaths, std::string * resolvedPath, std::string * error, void * userData)
	{
		if ( resolvedPath == nullptr || assetPath == nullptr || userData == nullptr )
		{
			return -2;
		}

		// The path handed back is an exact table key, the form sizeHandler() and readHandler()
		// need because they neither normalise nor search.
		if ( static_cast< const USDZArchive * >(userData)->resolve(assetPath, searchPaths, *resolvedPath) )
		{
			return 0;
		}

		appendLine(error, "not in archive: ", assetPath);

		return -1;
	}

	int
	USDZArchive::sizeHandler (const char * assetPath, uint64_t * size, std::string * error, void * userData)
	{
		if ( size == nullptr || assetPath == nullptr || userData == nullptr )
		{
			return -2;
		}

		const auto * archive = static_cast< const USDZArchive * >(userData);
		const auto * range = archive->entry(assetPath);

		if ( range == nullptr || archive->m_assetTable.base == nullptr )
		{
			appendLine(error, "not in archive: ", assetPath);

			return -1;
		}

		*size = range->second - range->first;

		return 0;
	}

	int
	USDZArchive::readHandler (const char * assetPath, uint64_t requestedSize, uint8_t * buffer, uint64_t * readSize, std::string * error, void * userData)
	{
		if ( readSize == nullptr || buffer == nullptr || assetPath == nullptr || userData == nullptr )
		{
			return -2;
		}

		const auto * archive = static_cast< const USDZArchive * >(userData);
		size_t size = 0;
		const auto * data = archive->bytes(assetPath, size);

		if ( data == nullptr )
		{
			appendLine(error, "not in archive: ", assetPath);

			return -1;
		}

		// Checked before the copy, so a short buffer is left untouched rather than partly filled.
		// A larger buffer is accepted, and readSize then tells how many bytes are valid.
		if ( size > requestedSize )
		{
			appendLine(error, "entry larger than the requested read: ", assetPath);

			return -2;
		}

		std::memcpy(buffer, data, size);
		*readSize = size;

		return 0;
	}
}
