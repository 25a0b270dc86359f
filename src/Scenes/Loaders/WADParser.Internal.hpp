#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Base/FlatHashMap.hpp"
#include "WADParser.hpp"

/* What the steps of the WAD parser share between their files: the records of the map and one parse's state. */

namespace Ovl::Scenes::Loaders::WAD::Internal
{
	/** @brief Record sizes of the map lumps. */
	inline constexpr size_t ThingBytes{10};
	inline constexpr size_t LinedefBytes{14};
	inline constexpr size_t SidedefBytes{30};
	inline constexpr size_t VertexBytes{4};
	inline constexpr size_t SegBytes{12};
	inline constexpr size_t SubsectorBytes{4};
	inline constexpr size_t NodeBytes{28};
	inline constexpr size_t SectorBytes{26};

	/** @brief The node child bit that names a subsector. */
	inline constexpr uint16_t SubsectorChildBit{0x8000};

	/** @brief A vertex within this side value of a line is kept by both sides of a cut. */
	inline constexpr float ClippingTolerance{0.01F};

	/** @brief The root polygon's margin around the map's vertices, in map units. */
	inline constexpr float RootPolygonMargin{64.0F};

	/** @brief The ceiling flat of the sky: no ceiling, and no upper wall between two of them. */
	inline constexpr std::string_view SkyFlatName{"F_SKY1"};

	/** @brief The line flag that hangs a masked middle texture from the bottom of its opening. */
	inline constexpr uint16_t LowerUnpeggedFlag{0x10};

	/** @brief Walls shorter than this (map units) are not drawn. */
	inline constexpr float ShortestWall{0.5F};

	/** @brief Map units to engine units, before the scale. */
	inline constexpr float MapToEngine{0.03125F};

	/** @brief The little-endian integer at offset of bytes that hold it (the caller checked the extent). */
	template< typename value_t >
	[[nodiscard]]
	value_t
	readLE (std::span< const std::byte > bytes, size_t offset) noexcept
	{
		value_t value{};
		std::memcpy(&value, bytes.data() + offset, sizeof(value_t));

		return value;
	}

	/** @brief An 8-byte name field: up to its first zero byte (all 8 without one), ASCII letters upper-cased. */
	[[nodiscard]]
	std::string readName (std::span< const std::byte > bytes, size_t offset);

	/** @brief As readName(), into zero-padded characters; returns the name's length (inline: it runs for every name of every record). */
	inline
	size_t
	readName (std::span< const std::byte > bytes, size_t offset, std::array< char, 8 > & characters) noexcept
	{
		if constexpr ( std::endian::native == std::endian::little )
		{
			/* The eight bytes as one word, the first in its low byte: cut at the first zero, then 'a'..'z' less 0x20. */
			constexpr uint64_t Ones{0x0101010101010101ULL};
			constexpr uint64_t Highs{0x8080808080808080ULL};
			uint64_t word = 0;
			std::memcpy(&word, bytes.data() + offset, sizeof(word));

			/* The lowest flagged byte is the first zero (a borrow only flags bytes above it). */
			const auto zeros = (word - Ones) & ~word & Highs;
			const auto length = zeros == 0 ? size_t{8} : static_cast< size_t >(std::countr_zero(zeros)) / 8;
			word = length == 8 ? word : word & ((uint64_t{1} << (8 * length)) - 1);

			/* On the low seven bits, no carry leaves a byte; a byte with its high bit set is no letter. */
			const auto low = word & ~Highs;
			const auto fromA = low + (0x80 - uint64_t{'a'}) * Ones;
			const auto pastZ = low + (0x80 - uint64_t{'z'} - 1) * Ones;
			const auto lowerCase = fromA & ~pastZ & ~word & Highs;
			word -= lowerCase >> 2;

			std::memcpy(characters.data(), &word, sizeof(word));

			return length;
		}
		else
		{
			characters.fill('\0');
			size_t length = 0;

			for ( ; length < characters.size(); ++length )
			{
				auto character = static_cast< char >(bytes[offset + length]);

				if ( character == '\0' )
				{
					break;
				}

				if ( character >= 'a' && character <= 'z' )
				{
					character = static_cast< char >(character - 'a' + 'A');
				}

				characters[length] = character;
			}

			return length;
		}
	}

	/** @brief A name of a map record as readName() reads it, kept in place (no string per record). */
	struct Name
	{
		std::array< char, 8 > characters{};
		uint8_t length{0};

		[[nodiscard]]
		static Name
		read (std::span< const std::byte > bytes, size_t offset) noexcept
		{
			Name name;
			name.length = static_cast< uint8_t >(readName(bytes, offset, name.characters));

			return name;
		}

		[[nodiscard]] std::string_view view () const noexcept { return {characters.data(), length}; }

		/** @brief nameKey() of view(): the zero-padded characters as they are. */
		[[nodiscard]]
		uint64_t
		key () const noexcept
		{
			uint64_t value = 0;
			std::memcpy(&value, characters.data(), sizeof(value));

			return value;
		}

		[[nodiscard]] bool operator== (const Name &) const noexcept = default;
	};

	/** @brief A name of up to 8 characters as one integer (its bytes, zero-padded): equal names, equal keys. */
	[[nodiscard]]
	inline
	uint64_t
	nameKey (std::string_view name) noexcept
	{
		std::array< char, 8 > characters{};
		std::copy_n(name.begin(), std::min(name.size(), characters.size()), characters.begin());
		uint64_t key = 0;
		std::memcpy(&key, characters.data(), sizeof(key));

		return key;
	}

	/** @brief A directory entry, as compact as the file's own (a directory of millions of entries costs no more). */
	struct Lump
	{
		/** @brief The name by the rule of readName(), zero-padded. */
		std::array< char, 8 > characters{};
		uint32_t offset{0};
		uint32_t size{0};

		[[nodiscard]]
		std::string_view
		name () const noexcept
		{
			size_t length = 0;

			while ( length < characters.size() && characters[length] != '\0' )
			{
				++length;
			}

			return {characters.data(), length};
		}
	};

	struct Point
	{
		float x{0.0F};
		float y{0.0F};
	};

	/** @brief A convex polygon in order (map coordinates); it counts with 3 vertices or more. */
	using Polygon = std::vector< Point >;

	struct Linedef
	{
		uint16_t start{0};
		uint16_t end{0};
		uint16_t flags{0};
		int16_t front{-1};
		int16_t back{-1};
	};

	struct Sidedef
	{
		float xOffset{0.0F};
		float yOffset{0.0F};
		Name upper;
		Name lower;
		Name middle;
		int16_t sector{-1};
	};

	struct Sector
	{
		float floor{0.0F};
		float ceiling{0.0F};
		Name floorFlat;
		Name ceilingFlat;
		/** @brief The light level clamped to 0..255, divided by 255. */
		float light{0.0F};
	};

	struct Seg
	{
		uint16_t start{0};
		uint16_t end{0};
		uint16_t linedef{0};
		uint16_t direction{0};
	};

	struct Subsector
	{
		uint16_t segCount{0};
		uint16_t firstSeg{0};
	};

	struct BspNode
	{
		float x{0.0F};
		float y{0.0F};
		float dx{0.0F};
		float dy{0.0F};
		uint16_t right{0};
		uint16_t left{0};
	};

	/**
	 * @brief A wall quad: two triangles (c, d, b) and (c, b, a) of its corners a (start, bottom), b (end, bottom),
	 * c (start, top) and d (end, top), u running from u0 at the start to u1 at the end.
	 */
	struct WallPiece
	{
		Point start;
		Point end;
		float z0;
		float z1;
		float u0;
		float u1;
		float vTop;
		float vBottom;
		float nx;
		float ny;
		float light;
	};

	/** @brief A floor or ceiling: the fan of triangles over a subsector's polygon, its points stored from first on. */
	struct FlatPiece
	{
		size_t first;
		size_t count;
		float height;
		float light;
		bool isCeiling;
	};

	/** @brief A texture surface: ordered by name (byte-wise), then unmasked first. */
	struct SurfaceKey
	{
		std::string name;
		bool masked{false};

		[[nodiscard]]
		bool
		operator< (const SurfaceKey & other) const noexcept
		{
			const auto order = name.compare(other.name);

			return order != 0 ? order < 0 : (!masked && other.masked);
		}
	};

	/** @brief What one surface draws: its walls, then its flats (buildWalls() runs before buildFlats()). */
	struct SurfacePieces
	{
		SurfaceKey key;
		std::vector< WallPiece > walls;
		std::vector< FlatPiece > flats;
	};

	/** @brief A composite texture as its table entry gives it; its patch list stays in the file (patchCount × 10 bytes). */
	struct TextureDefinition
	{
		uint16_t width{0};
		uint16_t height{0};
		/** @brief Where the patch list begins in the file's bytes. */
		uint64_t patchesOffset{0};
		uint16_t patchCount{0};
	};

	/** @brief What the surfaces know of one texture or flat name. */
	struct TextureState
	{
		/** @brief Its size: its own once composed, else the first frame's of its animated range, else 64 × 64. */
		std::pair< float, float > size{static_cast< float >(FlatSide), static_cast< float >(FlatSide)};
		/** @brief Whether ensureTexture() ran for it, and whether its composition is in the level. */
		bool tried{false};
		bool composed{false};
		/** @brief Whether a pixel of the composition is uncovered (alpha 0); read from the level's pixels when first asked. */
		std::optional< bool > transparent;
	};

	/** @brief How many records each map lump held (THINGS counted, not kept; NODES once the walk read them). */
	struct RecordCounts
	{
		size_t things{0};
		size_t linedefs{0};
		size_t sidedefs{0};
		size_t vertices{0};
		size_t segs{0};
		size_t subsectors{0};
		size_t nodes{0};
		size_t sectors{0};
	};

	/** @brief One call of parse(): every step's state, none kept after it. */
	class Parser final
	{
		public:

			Parser (std::span< const std::byte > data, std::string_view fileName, float scale);

			/** @brief Every step in order; the level, or nothing after one Error. */
			[[nodiscard]]
			std::optional< Level > run (const Selection & selection);

			/** @brief The records read by run(), so far. */
			[[nodiscard]]
			RecordCounts
			counts () const noexcept
			{
				return {m_thingCount, m_linedefs.size(), m_sidedefs.size(), m_vertices.size(), m_segs.size(), m_subsectors.size(), m_nodes.size(), m_sectors.size()};
			}

		private:

			/* Archive and map records (WADParser.cpp). */
			[[nodiscard]] bool readDirectory ();
			[[nodiscard]] bool selectMap (const Selection & selection);
			[[nodiscard]] bool readMapRecords ();
			[[nodiscard]] bool isMarkerAt (size_t index) const;
			[[nodiscard]] std::optional< size_t > findLump (std::string_view name) const;
			[[nodiscard]] std::optional< size_t > findMapLump (std::string_view name) const;
			[[nodiscard]] std::span< const std::byte > lumpBytes (size_t index) const noexcept;
			/** @brief The record count of a map lump, refused past MaxMapRecords; false after the Error. */
			[[nodiscard]] bool countRecords (std::string_view name, size_t lumpIndex, size_t recordBytes, size_t & count) const;

			/** @brief Reads every whole record of a map lump with read(bytes, offset); false after countRecords() refused it. */
			template< typename record_t, typename read_t >
			[[nodiscard]]
			bool
			readRecords (std::string_view name, size_t lumpIndex, size_t recordBytes, std::vector< record_t > & records, read_t && read) const
			{
				size_t count = 0;

				if ( !this->countRecords(name, lumpIndex, recordBytes, count) )
				{
					return false;
				}

				const auto bytes = this->lumpBytes(lumpIndex);
				records.reserve(count);

				for ( size_t index = 0; index < count; ++index )
				{
					records.push_back(read(bytes, index * recordBytes));
				}

				return true;
			}

			/* Textures, flats and animations (WADParser.Textures.cpp). */
			void readPalette ();
			/** @brief The PNAMES list; false after an Error when its count asks for more names than the lump holds. */
			[[nodiscard]] bool readPatchNames ();
			[[nodiscard]] bool readDefinitions ();
			[[nodiscard]] bool readDefinitionTable (std::string_view lumpName);
			void buildAnimatedRanges ();
			[[nodiscard]] bool chargePixelBudget (std::string_view name, uint64_t count);
			/** @brief The RGBA picture of a texture or flat; what no patch covers holds palette entry 0 with alpha 0. */
			[[nodiscard]] std::optional< Texture > composeTexture (std::string_view name);
			/**
			 * @brief As composeTexture(), into pixels (resized to width × height × 4); the width and height. Streamed:
			 * a composite's rows are written past the cache (for a picture the parse does not read again).
			 */
			[[nodiscard]] std::optional< std::pair< uint16_t, uint16_t > > composeInto (std::string_view name, Pixels & pixels, bool streamed);
			/** @brief The lump of patch name #index, resolved once; nothing when it is missing or shorter than a picture header. */
			[[nodiscard]] std::optional< size_t > patchLump (size_t index);
			/** @brief Paints a patch's posts into m_columns, a width × height picture stored column by column. */
			void paintPatch (std::string_view textureName, size_t patchLump, int32_t originX, int32_t originY, uint16_t width, uint16_t height);
			/** @brief Composes a texture or flat into the level once (a warning when it cannot); its state either way. */
			TextureState & ensureTexture (std::string_view name) { return this->ensureTexture(name, nameKey(name)); }
			/** @brief As ensureTexture(name), with the name's nameKey() known. */
			TextureState & ensureTexture (std::string_view name, uint64_t key);
			/** @brief Whether the composed texture of a state has an uncovered pixel. */
			[[nodiscard]] bool isTransparent (std::string_view name, TextureState & state) const;

			/* Floor polygons (WADParser.BSP.cpp). */
			void assignSubsectorSectors ();
			[[nodiscard]] bool walkBSP ();
			/** @brief Writes into clipped the part of a convex polygon on one side of a directed line; its vertices charged to the budget. */
			void clipPolygon (const Polygon & polygon, float x0, float y0, float dx, float dy, bool keepRight, Polygon & clipped);
			/** @brief Both parts of a convex polygon cut by a node's line, each as clipPolygon() gives it, in one pass. */
			void splitPolygon (const Polygon & polygon, const BspNode & node, Polygon & right, Polygon & left);
			/** @brief Charges kept polygon vertices to the budget. */
			void chargePolygonVertices (size_t count) noexcept;
			void clipSubsector (size_t index, Polygon polygon);
			/** @brief A polygon for a cut to write, reusing the storage of one given back (its content left as it was). */
			[[nodiscard]] Polygon takePolygon ();
			void giveBackPolygon (Polygon && polygon);
			[[nodiscard]] Polygon rootPolygon () const;

			/* Walls, flats and the mesh (WADParser.Mesh.cpp). */
			void buildWalls ();
			void buildFlats ();
			/** @brief The pieces of a surface, made on first use. */
			[[nodiscard]] SurfacePieces & surfaceOf (std::string_view name, uint64_t key, bool masked);
			void emitWall (const Name & name, bool masked, Point start, Point end, float textureWidth, float z0, float z1, float uOffset, float vTop, float vBottom, float light);
			void emitMaskedMiddle (const Linedef & line, const Sidedef & side, const Sector & front, const Sector & back, Point start, Point end, float light);
			void emitSpan (const Name & name, const Sidedef & side, Point start, Point end, float z0, float z1, float light);
			/** @brief Adds a flat to its surface, found on first use into surface (NoSurface until then). */
			void emitFlat (const Name & name, size_t first, size_t count, bool isCeiling, float height, float light, size_t & surface);
			void findPlayerStart (Level & level) const;
			[[nodiscard]] bool buildShape (Level & level);

			std::span< const std::byte > m_data;
			std::string m_fileName;
			float m_scale;

			std::vector< Lump > m_lumps;
			/** @brief The directory positions ordered by name, then by position: the first entry of a name is found by a search. */
			std::vector< uint32_t > m_lumpsByName;
			size_t m_marker{0};
			std::string m_mapName;

			size_t m_thingCount{0};
			std::vector< Point > m_vertices;
			std::vector< Linedef > m_linedefs;
			std::vector< Sidedef > m_sidedefs;
			std::vector< Sector > m_sectors;
			std::vector< Seg > m_segs;
			std::vector< Subsector > m_subsectors;
			std::vector< BspNode > m_nodes;

			/** @brief Each palette entry as the 32-bit word of its RGBA bytes, alpha 255. */
			std::array< uint32_t, 256 > m_colours{};
			std::vector< std::string > m_patchNames;
			/** @brief The RGBA bytes of the animation frame being composed. */
			Pixels m_framePixels;
			/** @brief The RGBA words of the texture being composed, column by column: a post's pixels are contiguous. */
			std::vector< uint32_t > m_columns;
			/** @brief Per patch name: its lump plus 1, 0 when it has none, -1 until resolved. */
			std::vector< int64_t > m_patchLumps;
			/** @brief By nameKey(). */
			Base::FlatHashMap< uint64_t, TextureDefinition > m_definitions;
			std::vector< std::string > m_textureNames;
			uint64_t m_composedPixels{0};
			bool m_budgetWarned{false};
			uint64_t m_patchSteps{0};
			bool m_patchStepsWarned{false};
			/** @brief By nameKey(). */
			Base::FlatHashMap< uint64_t, TextureState > m_textureStates;
			/** @brief The state ensureTexture() last answered and its key (walls in a row mostly share a texture); null once the map may have moved it. */
			TextureState * m_lastTextureState{nullptr};
			uint64_t m_lastTextureKey{0};

			/** @brief Per subsector, where its polygon lies in m_flatPoints and its vertex count (0: none). */
			std::vector< std::pair< size_t, size_t > > m_subsectorPolygons;
			std::vector< int16_t > m_subsectorSectors;
			/** @brief Emptied polygons whose storage the walk reuses. */
			std::vector< Polygon > m_sparePolygons;
			uint64_t m_polygonVertices{0};
			bool m_polygonBudgetExceeded{false};

			/** @brief Each surface's pieces in the order of first use (buildShape() orders them by key), and per masked flag its position by nameKey(). */
			std::vector< SurfacePieces > m_surfaces;
			/** @brief The subsectors' polygons, one after the other in the order the walk closes them. */
			std::vector< Point > m_flatPoints;
			std::array< Base::FlatHashMap< uint64_t, size_t >, 2 > m_surfacesByName;
			/** @brief The surface surfaceOf() last answered, its key and masked flag; NoSurface before any. */
			static constexpr size_t NoSurface{static_cast< size_t >(-1)};
			size_t m_lastSurface{NoSurface};
			uint64_t m_lastSurfaceKey{0};
			bool m_lastSurfaceMasked{false};
			Level m_level;
	};
}
