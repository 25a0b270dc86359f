#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Base/UninitializedAllocator.hpp"
#include "Base/VertexFactory/Shape.hpp"

/**
 * @brief One map of a WAD lump archive ("IWAD" or "PWAD") read from its bytes: the level mesh with its texture surfaces,
 * the composed textures and flats it uses, its animated ranges and the player start, all on the CPU.
 * @note No file access: the loader reads the file and hands its bytes over. Traces use the tag "WADLoader".
 */
namespace Ovl::Scenes::Loaders::WAD
{
	inline constexpr auto TracerTag{"WADLoader"};

	/**
	 * @brief The largest WAD file the loader reads (256 MiB): a bigger one is refused before it is read, with
	 * "The WAD file " path " is " size " bytes, above the cap of " cap " bytes, refused !".
	 */
	inline constexpr uint64_t MaxFileSize{uint64_t{256} << 20};

	/** @brief The duration of one frame of an animated range, in milliseconds. */
	inline constexpr uint32_t AnimationFrameDurationMS{228};

	/** @brief The header: magic, lump count, directory offset. */
	inline constexpr size_t HeaderBytes{12};

	/** @brief One directory entry: lump offset, lump size, 8-byte name. */
	inline constexpr size_t DirectoryEntryBytes{16};

	/** @brief The entries after a map marker that may hold its lumps (the window also ends at the next marker). */
	inline constexpr size_t MapLumpWindow{10};

	/**
	 * @brief The most records a VERTEXES, LINEDEFS, SIDEDEFS, SECTORS, SEGS, SSECTORS or NODES lump may hold: what their
	 * 16-bit indices address. A bigger one is refused before anything is sized on it.
	 */
	inline constexpr uint64_t MaxMapRecords{65536};

	/** @brief The most entries one TEXTURE1 or TEXTURE2 table may declare (each definition costs a name and a slot). */
	inline constexpr uint64_t MaxTextureDefinitions{65536};

	/** @brief The widest and tallest composite texture composed. */
	inline constexpr uint32_t MaxTextureSide{4096};

	/** @brief The pixels all composed textures, flats and frames of one map may sum to (64 Mi: 256 MiB of RGBA). */
	inline constexpr uint64_t ComposedPixelBudget{uint64_t{64} << 20};

	/**
	 * @brief The patch columns and posts all compositions of one map may walk (64 Mi): a patch lump of long post chains,
	 * referenced by many textures, cannot make the walk last. Past it, the rest of the columns stay uncovered.
	 */
	inline constexpr uint64_t PatchStepBudget{uint64_t{64} << 20};

	/** @brief The polygon vertices the floor walk of one map may keep or push (16 Mi); past it the parse fails. */
	inline constexpr uint64_t FloorPolygonVertexBudget{uint64_t{16} << 20};

	/** @brief The side of a flat. */
	inline constexpr uint16_t FlatSide{64};

	/** @brief Which map to parse. */
	struct Selection
	{
		/** @brief When not empty, the map whose upper-cased marker name is exactly this (so only upper case matches). */
		std::string name;
		/** @brief Otherwise the ordinal of the map among the markers of the directory, counted from 1. */
		uint32_t index{1};
	};

	/** @brief RGBA bytes, left unwritten when sized (the composition writes every one). */
	using Pixels = std::vector< uint8_t, Base::UninitializedAllocator< uint8_t > >;

	/** @brief A composed texture or flat: RGBA, 4 bytes per pixel, row-major from the top row. */
	struct Texture
	{
		Pixels pixels;
		uint16_t width{0};
		uint16_t height{0};
	};

	/** @brief One texture surface of the level: group k of the shape. */
	struct Surface
	{
		std::string textureName;
		bool masked{false};
	};

	/** @brief An animated texture or flat range: "FIRST-LAST", its frame names and their RGBA images. */
	struct AnimatedRange
	{
		std::string name;
		std::vector< std::string > frameNames;
		std::vector< Base::PixelFactory::Pixmap< uint8_t > > frames;
	};

	/** @brief One parsed map, ready to be turned into resources. */
	struct Level
	{
		/** @brief The marker name (E1M1, MAP01, ...). */
		std::string name;
		/** @brief Every texture and flat that a surface uses and that could be composed, by name. */
		std::map< std::string, Texture > textures;
		std::vector< AnimatedRange > animatedRanges;
		/** @brief One group per surface, light levels as vertex colours, three vertices per triangle. */
		std::shared_ptr< Base::VertexFactory::Shape< float, uint32_t > > shape;
		std::vector< Surface > surfaces;
		/** @brief The player-1 start in engine space; (0, 0, 0) when the map has none. */
		Base::Math::Vector< 3, float > startPosition{0.0F, 0.0F, 0.0F};
		/** @brief The player-1 facing in engine space; (0, 0, 1) when the map has none. */
		Base::Math::Vector< 3, float > startDirection{0.0F, 0.0F, 1.0F};
	};

	/**
	 * @brief Reads one map of a WAD file held in memory: directory, map records, textures, floor polygons and mesh, every
	 * extent, count and index checked where it is used.
	 * @param data The whole file, only read.
	 * @param fileName For messages only.
	 * @param scale Engine units per 32 map units; one not above 0 counts as 1.
	 * @return The level, or nothing after one Error saying why. Stateless: separate calls may run on any threads at once.
	 */
	[[nodiscard]]
	std::optional< Level > parse (std::span< const std::byte > data, const Selection & selection, std::string_view fileName, float scale);
}
