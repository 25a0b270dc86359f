#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Scenes/Loaders/WADParser.Internal.hpp"
#include "Support/ByteBuilder.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"

/* What the WAD parser tests share: WAD files assembled lump by lump, small maps written record by record, a parse whose
 * errors are collected, and the level's triangles read back per surface. */

namespace Ovl::Tests::WADTesting
{
	using Scenes::Loaders::WAD::Level;

	/** @brief The freedoom IWADs (Debian's freedoom package). */
	inline const std::filesystem::path FreedoomOne{"/usr/share/games/doom/freedoom1.wad"};
	inline const std::filesystem::path FreedoomTwo{"/usr/share/games/doom/freedoom2.wad"};

	/** @brief deutex is installed in /usr/games, which PATH may not hold. */
	inline const std::filesystem::path DeuTeX{"/usr/games/deutex"};

	/** @brief A fresh directory of the temporary directory for deutex's work, removed with its content. */
	class DeuTeXDirectory final
	{
		public:

			explicit DeuTeXDirectory (std::string_view purpose)
				: m_path{std::filesystem::temp_directory_path() / ("ovalis-" + std::string{purpose} + "-" + std::to_string(::getpid()))}
			{
				std::filesystem::remove_all(m_path);
				std::filesystem::create_directories(m_path);
			}

			DeuTeXDirectory (const DeuTeXDirectory &) = delete;
			DeuTeXDirectory & operator= (const DeuTeXDirectory &) = delete;

			~DeuTeXDirectory ()
			{
				std::error_code ignored;
				std::filesystem::remove_all(m_path, ignored);
			}

			[[nodiscard]] const std::filesystem::path & path () const noexcept { return m_path; }

		private:

			std::filesystem::path m_path;
	};

	/**
	 * @brief Runs deutex inside a directory (through env -C, no shell), its arguments relative to that directory:
	 * deutex lower-cases the paths it is given, so that an absolute path with a capital letter (a temporary directory
	 * of the user's) names a directory that does not exist. Returns its exit status.
	 */
	inline
	int
	runDeuTeX (const std::filesystem::path & directory, std::vector< std::string > arguments, const std::filesystem::path & standardOutput = {})
	{
		arguments.insert(arguments.begin(), {"env", "-C", directory.string(), DeuTeX.string()});

		return runTool(arguments, standardOutput);
	}

	/**
	 * @brief Lets deutex write the maps of an IWAD as PWADs into directory / "levels" (the IWAD linked there under the
	 * name deutex wants: "doom.wad" with "-doom", "doom2.wad" with "-doom2"). Returns its exit status.
	 */
	inline
	int
	extractLevels (const std::filesystem::path & iwad, const std::string & iwadOption, const std::string & iwadName, const std::filesystem::path & directory)
	{
		std::filesystem::create_directories(directory);

		if ( !std::filesystem::exists(directory / iwadName) )
		{
			std::filesystem::create_symlink(iwad, directory / iwadName);
		}

		return runDeuTeX(directory, {iwadOption, ".", "-dir", ".", "-levels", "-xtract", iwadName});
	}

	/** @brief Engine units per map unit at scale 1. */
	inline constexpr double MapScale{1.0 / 32.0};

	[[nodiscard]]
	inline
	std::vector< std::byte >
	readBytes (const std::filesystem::path & path)
	{
		std::ifstream stream{path, std::ios::binary};
		const std::string text{std::istreambuf_iterator< char >{stream}, {}};
		std::vector< std::byte > bytes(text.size());
		std::transform(text.begin(), text.end(), bytes.begin(), [] (char value) { return static_cast< std::byte >(value); });

		return bytes;
	}

	inline
	void
	writeBytes (const std::filesystem::path & path, const std::vector< std::byte > & bytes)
	{
		std::ofstream stream{path, std::ios::binary | std::ios::trunc};
		stream.write(reinterpret_cast< const char * >(bytes.data()), static_cast< std::streamsize >(bytes.size()));
	}

	/** @brief The bytes of a named lump of a WAD file (the first entry of that name); a failure when there is none. */
	[[nodiscard]]
	inline
	std::string
	lumpOf (const std::vector< std::byte > & wad, const std::string & name)
	{
		uint32_t count = 0;
		uint32_t directory = 0;
		std::memcpy(&count, wad.data() + 4, 4);
		std::memcpy(&directory, wad.data() + 8, 4);

		for ( uint32_t index = 0; index < count; ++index )
		{
			const auto * entry = wad.data() + directory + 16 * static_cast< size_t >(index);
			uint32_t offset = 0;
			uint32_t size = 0;
			std::memcpy(&offset, entry, 4);
			std::memcpy(&size, entry + 4, 4);
			std::string entryName{reinterpret_cast< const char * >(entry + 8), 8};
			entryName.resize(std::strlen(entryName.c_str()));

			if ( entryName == name )
			{
				return {reinterpret_cast< const char * >(wad.data() + offset), size};
			}
		}

		ADD_FAILURE() << name << " is not in the WAD";

		return {};
	}

	/**
	 * @brief A copy of a WAD whose first map is the one named: the markers of the maps before it are renamed "XXXXXXXX"
	 * in the directory, which makes them plain lumps (a loader takes the file's first map). Empty without that map.
	 */
	[[nodiscard]]
	inline
	std::vector< std::byte >
	withFirstMap (std::vector< std::byte > wad, std::string_view map)
	{
		uint32_t count = 0;
		uint32_t directory = 0;
		std::memcpy(&count, wad.data() + 4, 4);
		std::memcpy(&directory, wad.data() + 8, 4);

		for ( uint32_t index = 0; index < count; ++index )
		{
			auto * name = wad.data() + directory + 16 * static_cast< size_t >(index) + 8;
			const std::string_view entry{reinterpret_cast< const char * >(name), strnlen(reinterpret_cast< const char * >(name), 8)};

			if ( entry == map )
			{
				return wad;
			}

			const bool episodic = entry.size() == 4 && entry[0] == 'E' && entry[2] == 'M';
			const bool numbered = entry.size() == 5 && entry.starts_with("MAP");

			if ( episodic || numbered )
			{
				std::memset(name, 'X', 8);
			}
		}

		return {};
	}

	/** @brief A WAD assembled from named lumps: header, the lumps in order, then the directory. */
	struct WADFile
	{
		std::string magic{"PWAD"};
		std::vector< std::pair< std::string, std::string > > lumps;

		WADFile &
		add (std::string name, std::string content = {})
		{
			lumps.emplace_back(std::move(name), std::move(content));

			return *this;
		}

		[[nodiscard]]
		std::vector< std::byte >
		bytes () const
		{
			ByteBuilder body;
			std::vector< uint32_t > offsets;

			for ( const auto & [name, content] : lumps )
			{
				offsets.push_back(static_cast< uint32_t >(12 + body.size()));
				body.text(content);
			}

			ByteBuilder file;
			file.text(magic, 4).u32(static_cast< uint32_t >(lumps.size())).u32(static_cast< uint32_t >(12 + body.size()));
			file.text(body.bytes());

			for ( size_t index = 0; index < lumps.size(); ++index )
			{
				file.u32(offsets[index]).u32(static_cast< uint32_t >(lumps[index].second.size())).text(lumps[index].first, 8);
			}

			const auto & text = file.bytes();
			std::vector< std::byte > result(text.size());
			std::transform(text.begin(), text.end(), result.begin(), [] (char value) { return static_cast< std::byte >(value); });

			return result;
		}
	};

	/** @brief A picture lump: each column one post of the given rows (an empty column has none). */
	[[nodiscard]]
	inline
	std::string
	picture (uint16_t width, uint16_t height, const std::vector< std::pair< uint8_t, uint8_t > > & columnPosts)
	{
		ByteBuilder header;
		header.u16(width).u16(height).i16(0).i16(0);
		ByteBuilder columns;
		const auto tableEnd = 8 + 4 * static_cast< uint32_t >(width);

		for ( uint16_t column = 0; column < width; ++column )
		{
			header.u32(tableEnd + static_cast< uint32_t >(columns.size()));
			const auto [top, length] = columnPosts[column % columnPosts.size()];

			if ( length > 0 )
			{
				columns.i8(top).i8(length).i8(0);

				for ( uint8_t row = 0; row < length; ++row )
				{
					columns.i8(static_cast< uint8_t >(column + row));
				}

				columns.i8(0);
			}

			columns.i8(255);
		}

		return header.bytes() + columns.bytes();
	}

	/** @brief A PNAMES lump. */
	[[nodiscard]]
	inline
	std::string
	patchNames (const std::vector< std::string > & names)
	{
		ByteBuilder lump;
		lump.u32(static_cast< uint32_t >(names.size()));

		for ( const auto & name : names )
		{
			lump.text(name, 8);
		}

		return lump.bytes();
	}

	/** @brief One entry of a TEXTURE1 table: a name, a size and (origin x, origin y, patch index) per patch. */
	struct TextureEntry
	{
		std::string name;
		uint16_t width;
		uint16_t height;
		std::vector< std::array< int16_t, 3 > > patches;
	};

	[[nodiscard]]
	inline
	std::string
	textureTable (const std::vector< TextureEntry > & entries)
	{
		ByteBuilder table;
		table.i32(static_cast< int32_t >(entries.size()));
		ByteBuilder body;
		const auto bodyStart = 4 + 4 * static_cast< uint32_t >(entries.size());

		for ( const auto & entry : entries )
		{
			table.u32(bodyStart + static_cast< uint32_t >(body.size()));
			body.text(entry.name, 8).u32(0).u16(entry.width).u16(entry.height).u32(0).u16(static_cast< uint16_t >(entry.patches.size()));

			for ( const auto & patch : entry.patches )
			{
				body.i16(patch[0]).i16(patch[1]).u16(static_cast< uint16_t >(patch[2])).u32(0);
			}
		}

		return table.bytes() + body.bytes();
	}

	/** @brief A map written record by record (no SEGS, SSECTORS or NODES unless given: glbsp builds them). */
	struct MapRecords
	{
		struct Side
		{
			int16_t xOffset{0};
			int16_t yOffset{0};
			std::string upper{"-"};
			std::string lower{"-"};
			std::string middle{"-"};
			int16_t sector{0};
		};

		struct Line
		{
			uint16_t start;
			uint16_t end;
			uint16_t flags{0};
			int16_t front;
			int16_t back{-1};
		};

		struct Sector
		{
			int16_t floor{0};
			int16_t ceiling{128};
			std::string floorFlat{"FLOOR"};
			std::string ceilingFlat{"CEIL"};
			int16_t light{160};
		};

		struct Thing
		{
			int16_t x;
			int16_t y;
			int16_t angle;
			int16_t type;
		};

		std::vector< std::array< int16_t, 2 > > vertices;
		std::vector< Line > lines;
		std::vector< Side > sides;
		std::vector< Sector > sectors;
		std::vector< Thing > things;
		std::string segs;
		std::string subsectors;
		std::string nodes;
		bool withNodeLumps{false};

		void
		addTo (WADFile & file, const std::string & marker) const
		{
			ByteBuilder thingBytes;
			for ( const auto & thing : things )
			{
				thingBytes.i16(thing.x).i16(thing.y).i16(thing.angle).i16(thing.type).u16(7);
			}

			ByteBuilder lineBytes;
			for ( const auto & line : lines )
			{
				lineBytes.u16(line.start).u16(line.end).u16(line.flags).u16(0).u16(0).i16(line.front).i16(line.back);
			}

			ByteBuilder sideBytes;
			for ( const auto & side : sides )
			{
				sideBytes.i16(side.xOffset).i16(side.yOffset).text(side.upper, 8).text(side.lower, 8).text(side.middle, 8).i16(side.sector);
			}

			ByteBuilder vertexBytes;
			for ( const auto & vertex : vertices )
			{
				vertexBytes.i16(vertex[0]).i16(vertex[1]);
			}

			ByteBuilder sectorBytes;
			for ( const auto & sector : sectors )
			{
				sectorBytes.i16(sector.floor).i16(sector.ceiling).text(sector.floorFlat, 8).text(sector.ceilingFlat, 8).i16(sector.light).u16(0).u16(0);
			}

			file.add(marker).add("THINGS", thingBytes.bytes()).add("LINEDEFS", lineBytes.bytes()).add("SIDEDEFS", sideBytes.bytes()).add("VERTEXES", vertexBytes.bytes());

			if ( withNodeLumps )
			{
				file.add("SEGS", segs).add("SSECTORS", subsectors).add("NODES", nodes);
			}

			file.add("SECTORS", sectorBytes.bytes());
		}
	};

	/** @brief A parse with the Errors and Warnings it traced under the loader's tag. */
	struct Outcome
	{
		std::optional< Level > level;
		std::vector< std::string > errors;
		std::vector< std::string > warnings;
		Scenes::Loaders::WAD::Internal::RecordCounts counts;
	};

	[[nodiscard]]
	inline
	Outcome
	parseCapturing (std::span< const std::byte > data, const Scenes::Loaders::WAD::Selection & selection = {}, std::string_view fileName = "test.wad", float scale = 1.0F)
	{
		const TraceCapture capture;
		Scenes::Loaders::WAD::Internal::Parser parser{data, fileName, scale};
		Outcome outcome;
		outcome.level = parser.run(selection);
		outcome.counts = parser.counts();

		for ( const auto & entry : capture.entries() )
		{
			if ( entry.tag != Scenes::Loaders::WAD::TracerTag )
			{
				continue;
			}

			if ( entry.severity == Base::Severity::Error )
			{
				outcome.errors.push_back(entry.message);
			}
			else if ( entry.severity == Base::Severity::Warning )
			{
				outcome.warnings.push_back(entry.message);
			}
		}

		return outcome;
	}

	/** @brief One triangle of the level, in engine space, with the normal of its first vertex. */
	struct Triangle
	{
		std::array< std::array< double, 3 >, 3 > corners;
		std::array< std::array< double, 2 >, 3 > uv;
		std::array< double, 3 > normal;
	};

	/** @brief The triangles of one surface of the level (its group of the shape); empty when there is no such surface. */
	[[nodiscard]]
	inline
	std::vector< Triangle >
	surfaceTriangles (const Level & level, std::string_view name, bool masked)
	{
		std::vector< Triangle > triangles;

		for ( size_t surface = 0; surface < level.surfaces.size(); ++surface )
		{
			if ( level.surfaces[surface].textureName != name || level.surfaces[surface].masked != masked )
			{
				continue;
			}

			const auto [first, count] = level.shape->groups().at(surface);

			for ( auto index = first; index < first + count; ++index )
			{
				const auto & triangle = level.shape->triangles().at(index);
				Triangle result{};

				for ( size_t corner = 0; corner < 3; ++corner )
				{
					const auto & vertex = level.shape->vertices().at(triangle.vertexIndices[corner]);
					result.corners[corner] = {vertex.position[0], vertex.position[1], vertex.position[2]};
					result.uv[corner] = {vertex.textureCoordinates[0], vertex.textureCoordinates[1]};
				}

				const auto & normal = level.shape->vertices().at(triangle.vertexIndices[0]).normal;
				result.normal = {normal[0], normal[1], normal[2]};
				triangles.push_back(result);
			}
		}

		return triangles;
	}

	/** @brief The area of a triangle projected on the engine's ground plane (X, Z), in map units². */
	[[nodiscard]]
	inline
	double
	groundArea (const Triangle & triangle)
	{
		const auto & [a, b, c] = triangle.corners;
		const auto cross = (b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2]);

		return std::abs(cross) / 2.0 / (MapScale * MapScale);
	}

	/** @brief The area of every upward-facing (floor) triangle of the level, in map units². */
	[[nodiscard]]
	inline
	double
	floorArea (const Level & level)
	{
		double area = 0.0;

		for ( const auto & surface : level.surfaces )
		{
			for ( const auto & triangle : surfaceTriangles(level, surface.textureName, surface.masked) )
			{
				area += triangle.normal[1] > 0.5 ? groundArea(triangle) : 0.0;
			}
		}

		return area;
	}

	/** @brief The lowest and highest engine Y of a set of triangles. */
	[[nodiscard]]
	inline
	std::pair< double, double >
	heightRange (const std::vector< Triangle > & triangles)
	{
		auto low = std::numeric_limits< double >::infinity();
		auto high = -std::numeric_limits< double >::infinity();

		for ( const auto & triangle : triangles )
		{
			for ( const auto & corner : triangle.corners )
			{
				low = std::min(low, corner[1]);
				high = std::max(high, corner[1]);
			}
		}

		return {low, high};
	}
}
