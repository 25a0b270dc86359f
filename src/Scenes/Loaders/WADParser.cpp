/*
 * Turns the bytes of a WAD archive into one Level, through a Parser that lives for a single parse
 * call. Control runs straight down Parser::run: the directory is read and indexed, a map marker is
 * chosen, the map's records are decoded, and then textures, walls, floors and the mesh are built.
 * The steps share state through the parser's members, so each relies on those before it, and a
 * failing one ends the run with an empty optional. Lumps are found in two ways: by binary search
 * over the whole directory, or by a short scan after the chosen marker.
 */
#include "WADParser.Internal.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <type_traits>

#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::WAD
{
	namespace Internal
	{
		std::string
		readName (std::span< const std::byte > bytes, size_t offset)
		{
			std::array< char, 8 > characters{};
			const auto length = readName(bytes, offset, characters);

			return {characters.data(), length};
		}

		namespace
		{
			// A plain range test: unlike std::isdigit it depends on no locale and accepts a
			// negative char without undefined behaviour.
			[[nodiscard]]
			bool
			isDigit (char character) noexcept
			{
				return character >= '0' && character <= '9';
			}

			/** @brief An integer that orders names as their characters compare: the first character most significant, a signed character made unsigned by its sign bit flipped. */
			[[nodiscard]]
			uint64_t
			nameOrder (const std::array< char, 8 > & characters) noexcept
			{
				constexpr uint8_t SignFlip{std::is_signed_v< char > ? 0x80 : 0x00};
				uint64_t order = 0;

				for ( const auto character : characters )
				{
					// Where char is signed, "AB" becomes 0xC1C2808080808080 and "A" becomes
					// 0xC180808080808080, so a shorter name sorts before a longer one that it
					// begins. The outer cast trims the XOR, which is computed as int, back to 8
					// bits.
					order = (order << 8) | static_cast< uint8_t >(static_cast< uint8_t >(character) ^ SignFlip);
				}

				return order;
			}

			/** @brief E#M# or MAP##. */
			[[nodiscard]]
			bool
			isMarkerName (std::string_view name) noexcept
			{
				// The length is tested first, so the fixed positions read below exist. E1M10 has
				// five characters and does not start with MAP, so it is no marker.
				if ( name.size() == 4 )
				{
					return name[0] == 'E' && isDigit(name[1]) && name[2] == 'M' && isDigit(name[3]);
				}

				return name.size() == 5 && name.starts_with("MAP") && isDigit(name[3]) && isDigit(name[4]);
			}
		}

		Parser::Parser (std::span< const std::byte > data, std::string_view fileName, float scale)
			: m_data{data}, m_fileName{fileName}, m_scale{scale}
		{
		}

		// Returns a view into the file's bytes, not a copy. The index must be valid; the extent
		// needs no check here because readDirectory refuses a file with a lump that reaches past
		// its end.
		std::span< const std::byte >
		Parser::lumpBytes (size_t index) const noexcept
		{
			const auto & lump = m_lumps[index];

			return m_data.subspan(lump.offset, lump.size);
		}

		bool
		Parser::readDirectory ()
		{
			const auto notAWAD = [this] {
				TraceError{TracerTag} << "The file " << m_fileName << " is not a WAD !";

				return false;
			};

			// Must come before the magic and the two header fields are read, as they take up all
			// 12 bytes.
			if ( m_data.size() < HeaderBytes )
			{
				return notAWAD();
			}

			const std::string_view magic{reinterpret_cast< const char * >(m_data.data()), 4};

			if ( magic != "IWAD" && magic != "PWAD" )
			{
				return notAWAD();
			}

			const uint64_t count = readLE< uint32_t >(m_data, 4);
			const uint64_t directory = readLE< uint32_t >(m_data, 8);

			/* Both are 32-bit: the sum cannot overflow 64 bits, and the count is bounded by the bytes before anything is sized on it. */
			if ( m_data.size() < directory + DirectoryEntryBytes * count )
			{
				TraceError{TracerTag} << "Corrupted WAD directory in " << m_fileName << " !";

				return false;
			}

			m_lumps.reserve(count);

			for ( uint64_t index = 0; index < count; ++index )
			{
				const auto entry = directory + DirectoryEntryBytes * index;
				auto & lump = m_lumps.emplace_back();
				readName(m_data, entry + 8, lump.characters);
				lump.offset = readLE< uint32_t >(m_data, entry);
				lump.size = readLE< uint32_t >(m_data, entry + 4);

				// The cast widens the sum to 64 bits, so a large offset plus a large size cannot
				// wrap round and pass. An empty lump is held to the same rule: its offset may
				// equal the file size but not exceed it.
				if ( m_data.size() < static_cast< uint64_t >(lump.offset) + lump.size )
				{
					TraceError{TracerTag} << "Corrupted WAD " << m_fileName << " : lump '" << lump.name() << "' lies outside the file !";

					return false;
				}
			}

			/* The count is below 2^32: positions fit 32 bits. Ordered as the names' characters compare (signed),
			 * through one integer per name, then by position. */
			std::vector< std::pair< uint64_t, uint32_t > > order;
			order.reserve(m_lumps.size());

			for ( size_t index = 0; index < m_lumps.size(); ++index )
			{
				order.emplace_back(nameOrder(m_lumps[index].characters), static_cast< uint32_t >(index));
			}

			// Pairs compare by name first and position second, so lumps of the same name stay in
			// directory order and findLump returns the earliest.
			std::ranges::sort(order);
			m_lumpsByName.resize(m_lumps.size());
			std::ranges::transform(order, m_lumpsByName.begin(), [] (const auto & entry) {
				return entry.second;
			});

			return true;
		}

		// The name alone is not enough: the next entry must be THINGS, so a lump that merely looks
		// like a marker is not taken for a map.
		bool
		Parser::isMarkerAt (size_t index) const
		{
			return index + 1 < m_lumps.size() && isMarkerName(m_lumps[index].name()) && m_lumps[index + 1].name() == "THINGS";
		}

		bool
		Parser::selectMap (const Selection & selection)
		{
			uint64_t ordinal = 0;

			for ( size_t index = 0; index + 1 < m_lumps.size(); ++index )
			{
				if ( !this->isMarkerAt(index) )
				{
					continue;
				}

				++ordinal;

				// With markers at entries 0 and 11, index 2 selects entry 11. Index 0 matches
				// nothing, because the ordinal is already 1 at the first marker. By name, the
				// first matching marker wins.
				if ( selection.name.empty() ? ordinal == selection.index : m_lumps[index].name() == selection.name )
				{
					m_marker = index;
					m_mapName = m_lumps[index].name();

					return true;
				}
			}

			if ( selection.name.empty() )
			{
				TraceError{TracerTag} << "Map " << selection.index << " not found in " << m_fileName << " !";
			}
			else
			{
				TraceError{TracerTag} << "Map " << selection.name << " not found in " << m_fileName << " !";
			}

			return false;
		}

		std::optional< size_t >
		Parser::findLump (std::string_view name) const
		{
			// A longer name cannot be in the directory, and copying it would overrun the
			// 8-character key.
			if ( name.size() > 8 )
			{
				return std::nullopt;
			}

			std::array< char, 8 > key{};
			std::copy(name.begin(), name.end(), key.begin());

			// The search compares the character arrays themselves, so it works only while
			// nameOrder sorts exactly as they do; change both together.
			const auto found = std::ranges::lower_bound(m_lumpsByName, key, std::less{}, [this] (uint32_t index) {
				return m_lumps[index].characters;
			});

			// lower_bound gives the first name not below the key, which may be a different one.
			if ( found == m_lumpsByName.end() || m_lumps[*found].characters != key )
			{
				return std::nullopt;
			}

			return *found;
		}

		// Needs the marker set by selectMap, which also guarantees that the directory is not
		// empty. With the marker at entry 5 of 20, entries 6 to 15 are searched.
		std::optional< size_t >
		Parser::findMapLump (std::string_view name) const
		{
			/* The window ends at the next marker: a map that lacks a lump must not take the next map's. */
			const auto last = std::min(m_marker + MapLumpWindow, m_lumps.size() - 1);

			for ( auto index = m_marker + 1; index <= last; ++index )
			{
				if ( this->isMarkerAt(index) )
				{
					break;
				}

				if ( m_lumps[index].name() == name )
				{
					return index;
				}
			}

			return std::nullopt;
		}

		bool
		Parser::countRecords (std::string_view name, size_t lumpIndex, size_t recordBytes, size_t & count) const
		{
			// The division drops a trailing partial record: 30 bytes of 4-byte records count as 7.
			// Exactly 65536 records pass, since 16-bit indices run from 0 to 65535.
			count = m_lumps[lumpIndex].size / recordBytes;

			if ( count > MaxMapRecords )
			{
				TraceError{TracerTag} << "Map " << m_mapName << " has more " << name << " than its 16-bit indices address !";

				return false;
			}

			return true;
		}

		bool
		Parser::readMapRecords ()
		{
			const auto vertexes = this->findMapLump("VERTEXES");
			const auto linedefs = this->findMapLump("LINEDEFS");
			const auto sidedefs = this->findMapLump("SIDEDEFS");
			const auto sectors = this->findMapLump("SECTORS");
			const auto segs = this->findMapLump("SEGS");
			const auto subsectors = this->findMapLump("SSECTORS");

			if ( !vertexes || !linedefs || !sidedefs || !sectors || !segs || !subsectors )
			{
				TraceError{TracerTag} << "Map " << m_mapName << " is missing geometry lumps !";

				return false;
			}

			if ( const auto things = this->findMapLump("THINGS") )
			{
				m_thingCount = m_lumps[*things].size / ThingBytes;
			}

			using Bytes = std::span< const std::byte >;

			// The chain stops at the first lump that fails, leaving the later record arrays
			// unread.
			return this->readRecords("VERTEXES", *vertexes, VertexBytes, m_vertices, [] (Bytes bytes, size_t at) {
				return Point{static_cast< float >(readLE< int16_t >(bytes, at)), static_cast< float >(readLE< int16_t >(bytes, at + 2))};
			}) && this->readRecords("LINEDEFS", *linedefs, LinedefBytes, m_linedefs, [] (Bytes bytes, size_t at) {
				// The side indices at 10 and 12 are read as signed, so 0xFFFF, the format's mark
				// for an absent side, arrives as -1.
				return Linedef{readLE< uint16_t >(bytes, at), readLE< uint16_t >(bytes, at + 2), readLE< uint16_t >(bytes, at + 4), readLE< int16_t >(bytes, at + 10), readLE< int16_t >(bytes, at + 12)};
			}) && this->readRecords("SIDEDEFS", *sidedefs, SidedefBytes, m_sidedefs, [] (Bytes bytes, size_t at) {
				return Sidedef{
					static_cast< float >(readLE< int16_t >(bytes, at)), static_cast< float >(readLE< int16_t >(bytes, at + 2)),
					Name::read(bytes, at + 4), Name::read(bytes, at + 12), Name::read(bytes, at + 20), readLE< int16_t >(bytes, at + 28)
				};
			}) && this->readRecords("SECTORS", *sectors, SectorBytes, m_sectors, [] (Bytes bytes, size_t at) {
				// Light is clamped before scaling to 0..1: 300 gives 1.0, -5 gives 0.0 and 51
				// gives 0.2.
				const auto level = std::clamp< int32_t >(readLE< int16_t >(bytes, at + 20), 0, 255);

				return Sector{
					static_cast< float >(readLE< int16_t >(bytes, at)), static_cast< float >(readLE< int16_t >(bytes, at + 2)),
					Name::read(bytes, at + 4), Name::read(bytes, at + 12), static_cast< float >(level) / 255.0F
				};
			}) && this->readRecords("SEGS", *segs, SegBytes, m_segs, [] (Bytes bytes, size_t at) {
				return Seg{readLE< uint16_t >(bytes, at), readLE< uint16_t >(bytes, at + 2), readLE< uint16_t >(bytes, at + 6), readLE< uint16_t >(bytes, at + 8)};
			}) && this->readRecords("SSECTORS", *subsectors, SubsectorBytes, m_subsectors, [] (Bytes bytes, size_t at) {
				return Subsector{readLE< uint16_t >(bytes, at), readLE< uint16_t >(bytes, at + 2)};
			});
		}

		std::optional< Level >
		Parser::run (const Selection & selection)
		{
			// The order matters: selectMap searches the lumps readDirectory stored, and
			// readMapRecords looks behind the marker selectMap chose.
			if ( !this->readDirectory() || !this->selectMap(selection) || !this->readMapRecords() )
			{
				return std::nullopt;
			}

			m_level.name = m_mapName;

			this->readPalette();
			if ( !this->readPatchNames() || !this->readDefinitions() )
			{
				return std::nullopt;
			}

			this->buildAnimatedRanges();
			this->buildWalls();
			this->assignSubsectorSectors();

			if ( !this->walkBSP() )
			{
				return std::nullopt;
			}

			this->buildFlats();

			// Tested only after both walls and flats, so a map is refused only when neither left a
			// surface.
			if ( m_surfaces.empty() )
			{
				TraceError{TracerTag} << "Map " << m_mapName << " produced no geometry !";

				return std::nullopt;
			}

			this->findPlayerStart(m_level);

			if ( !this->buildShape(m_level) )
			{
				return std::nullopt;
			}

			// A member is not moved implicitly on return; without std::move the whole level would
			// be copied. The parser's level is spent afterwards, so run is meant for one call.
			return std::move(m_level);
		}
	}

	std::optional< Level >
	parse (std::span< const std::byte > data, const Selection & selection, std::string_view fileName, float scale)
	{
		Internal::Parser parser{data, fileName, scale};

		return parser.run(selection);
	}
}
