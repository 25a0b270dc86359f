/* The WAD parse of each freedoom2 map (no GPU) against two peers, in the same run:
 * - the floor: reading the map lumps the parse reads (THINGS, LINEDEFS, SIDEDEFS, VERTEXES, SEGS, SSECTORS, NODES,
 *   SECTORS) and composing the same number of RGBA pixels as the parse does, by a plain palette lookup of lump bytes
 *   (what any importer of the map must at least do);
 * - glbsp rebuilding the map's nodes, as a child process, from the map's PWAD (its marker and map lumps copied out of
 *   the IWAD, written once in a temporary directory; any path will do, capital letters too).
 * The parse runs with the tracer off (its messages would time the console), also while the corpus is made. Every case
 * is timed on the wall clock (glbsp's work is another process's CPU time) and runs 3 repetitions in random
 * interleaving unless the command line says otherwise; at the end, per map, the ratio of the medians to the floor's
 * (goal: at most 3) and to glbsp's (for reference). A case that fails says why on the standard error, and the
 * program ends with 1 when a goal is missed or a case did not run. */

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MedianRatios.hpp"
#include "Scenes/Loaders/WADParser.hpp"
#include "Support/ExternalTool.hpp"
#include "Tracer.hpp"

namespace
{
	namespace WAD = Ovl::Scenes::Loaders::WAD;

	const std::filesystem::path FreedoomTwo{"/usr/share/games/doom/freedoom2.wad"};

	constexpr int64_t MapCount{32};

	/** @brief The map lumps the parse reads (REJECT and BLOCKMAP it leaves). */
	constexpr std::array< std::string_view, 8 > ReadMapLumps{"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES", "SECTORS"};

	/** @brief The freedoom2 IWAD, its maps as PWADs, and what each map's parse composes. */
	struct Corpus
	{
		std::vector< std::byte > iwad;
		std::filesystem::path directory;
		/** @brief Per map (MAP01 first): the RGBA pixels its parse composes. */
		std::vector< uint64_t > composedPixels;
	};

	/** @brief Removes the corpus's directory at exit. */
	struct DirectoryRemoval
	{
		std::filesystem::path path;

		~DirectoryRemoval ()
		{
			std::error_code ignored;
			std::filesystem::remove_all(path, ignored);
		}
	};

	std::string
	mapName (int64_t index)
	{
		std::array< char, 8 > name{};
		std::snprintf(name.data(), name.size(), "MAP%02d", static_cast< int >(index + 1));

		return name.data();
	}

	/** @brief Where a map's PWAD is written. */
	std::filesystem::path
	mapFile (const std::filesystem::path & directory, int64_t index)
	{
		return directory / (mapName(index) + ".wad");
	}

	/** @brief A lump name of the 8-byte field (up to its first zero). */
	std::string_view
	lumpName (const std::byte * field)
	{
		const auto * characters = reinterpret_cast< const char * >(field);

		return {characters, strnlen(characters, 8)};
	}

	/**
	 * @brief Writes the PWAD of one map of an IWAD: its marker, then the map lumps that follow it, copied as they
	 * stand, then the directory. False when the IWAD has no such map or the file cannot be written.
	 */
	bool
	writeMapPWAD (const std::vector< std::byte > & iwad, const std::string & map, const std::filesystem::path & path)
	{
		constexpr std::array< std::string_view, 11 > MapLumps{"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP", "BEHAVIOR"};
		uint32_t count = 0;
		uint32_t directory = 0;

		if ( iwad.size() < 12 )
		{
			return false;
		}

		std::memcpy(&count, iwad.data() + 4, 4);
		std::memcpy(&directory, iwad.data() + 8, 4);

		if ( iwad.size() < uint64_t{directory} + uint64_t{count} * 16 )
		{
			return false;
		}

		const auto * entries = iwad.data() + directory;
		uint32_t marker = 0;

		while ( marker < count && lumpName(entries + 16 * marker + 8) != map )
		{
			++marker;
		}

		if ( marker == count )
		{
			return false;
		}

		/* The marker and its lumps: data first, the directory after it. */
		std::vector< std::byte > lumps;
		std::vector< std::byte > table;
		uint32_t written = 0;

		for ( auto index = marker; index < count && (index == marker || std::ranges::find(MapLumps, lumpName(entries + 16 * index + 8)) != MapLumps.end()); ++index )
		{
			uint32_t offset = 0;
			uint32_t size = 0;
			std::memcpy(&offset, entries + 16 * index, 4);
			std::memcpy(&size, entries + 16 * index + 4, 4);

			if ( iwad.size() < uint64_t{offset} + size )
			{
				return false;
			}

			const uint32_t placed = 12 + static_cast< uint32_t >(lumps.size());
			lumps.insert(lumps.end(), iwad.begin() + offset, iwad.begin() + offset + size);
			table.resize(table.size() + 16);
			std::memcpy(table.data() + table.size() - 16, &placed, 4);
			std::memcpy(table.data() + table.size() - 12, &size, 4);
			std::memcpy(table.data() + table.size() - 8, entries + 16 * index + 8, 8);
			++written;
		}

		const uint32_t tableOffset = 12 + static_cast< uint32_t >(lumps.size());
		std::ofstream stream{path, std::ios::binary | std::ios::trunc};
		stream.write("PWAD", 4);
		stream.write(reinterpret_cast< const char * >(&written), 4);
		stream.write(reinterpret_cast< const char * >(&tableOffset), 4);
		stream.write(reinterpret_cast< const char * >(lumps.data()), static_cast< std::streamsize >(lumps.size()));
		stream.write(reinterpret_cast< const char * >(table.data()), static_cast< std::streamsize >(table.size()));

		return stream.good();
	}

	const Corpus &
	corpus ()
	{
		static const auto data = [] {
			Corpus result;
			std::ifstream stream{FreedoomTwo, std::ios::binary};
			const std::string text{std::istreambuf_iterator< char >{stream}, {}};
			result.iwad.resize(text.size());
			std::memcpy(result.iwad.data(), text.data(), text.size());

			result.directory = std::filesystem::temp_directory_path() / ("ovalis-wad-import-bench-" + std::to_string(::getpid()));
			std::filesystem::create_directories(result.directory);

			for ( int64_t index = 0; index < MapCount; ++index )
			{
				const auto path = mapFile(result.directory, index);

				if ( !writeMapPWAD(result.iwad, mapName(index), path) )
				{
					std::fprintf(stderr, "WADImportBench: the PWAD of %s could not be written to %s: its glbsp case will fail.\n", mapName(index).c_str(), path.c_str());
				}
			}

			Ovl::Tracer::getInstance().disableTracer(true);

			for ( int64_t index = 0; index < MapCount; ++index )
			{
				WAD::Selection selection;
				selection.name = mapName(index);
				const auto level = WAD::parse(result.iwad, selection, "freedoom2.wad", 1.0F);
				uint64_t pixels = 0;

				if ( level )
				{
					for ( const auto & [name, texture] : level->textures )
					{
						pixels += uint64_t{texture.width} * texture.height;
					}

					for ( const auto & range : level->animatedRanges )
					{
						for ( const auto & frame : range.frames )
						{
							pixels += uint64_t{frame.width()} * frame.height();
						}
					}
				}

				result.composedPixels.push_back(pixels);
			}

			Ovl::Tracer::getInstance().disableTracer(false);

			return result;
		}();
		static const DirectoryRemoval removal{data.directory};

		return data;
	}

	/** @brief A directory entry of the IWAD. */
	struct Entry
	{
		uint32_t offset;
		uint32_t size;
		std::array< char, 8 > name;
	};

	void
	Parse (benchmark::State & state, int64_t map)
	{
		const auto & data = corpus();
		WAD::Selection selection;
		selection.name = mapName(map);
		bool parsed = true;

		Ovl::Tracer::getInstance().disableTracer(true);

		for ( auto _ : state )
		{
			auto level = WAD::parse(data.iwad, selection, "freedoom2.wad", 1.0F);

			if ( !level )
			{
				parsed = false;

				break;
			}

			benchmark::DoNotOptimize(level->shape.get());
		}

		Ovl::Tracer::getInstance().disableTracer(false);

		if ( !parsed )
		{
			state.SkipWithError("the map did not parse");
		}
	}

	/** @brief Reads the map's lumps into records and composes the parse's pixel count by palette lookups. */
	void
	Floor (benchmark::State & state, int64_t map)
	{
		const auto & data = corpus();
		const auto name = mapName(map);
		const auto pixels = data.composedPixels.at(static_cast< size_t >(map));
		const auto * bytes = data.iwad.data();

		for ( auto _ : state )
		{
			uint32_t count = 0;
			uint32_t directory = 0;
			std::memcpy(&count, bytes + 4, 4);
			std::memcpy(&directory, bytes + 8, 4);
			std::vector< Entry > entries(count);
			std::memcpy(entries.data(), bytes + directory, sizeof(Entry) * count);

			/* The map's lumps, copied into record arrays; the palette and the flats' bytes found by name. */
			size_t marker = 0;
			size_t palette = 0;
			size_t flats = 0;

			for ( size_t index = 0; index < entries.size(); ++index )
			{
				const std::string_view entry{entries[index].name.data(), strnlen(entries[index].name.data(), 8)};

				if ( entry == name )
				{
					marker = index;
				}
				else if ( entry == "PLAYPAL" )
				{
					palette = index;
				}
				else if ( entry == "F_START" )
				{
					flats = index;
				}
			}

			std::vector< std::vector< std::byte > > records;

			for ( size_t index = marker + 1; index <= marker + 10 && index < entries.size(); ++index )
			{
				const std::string_view entry{entries[index].name.data(), strnlen(entries[index].name.data(), 8)};

				if ( std::ranges::find(ReadMapLumps, entry) != ReadMapLumps.end() )
				{
					records.emplace_back(bytes + entries[index].offset, bytes + entries[index].offset + entries[index].size);
				}
			}

			/* The composed pixels: palette indices read from the flats' bytes onwards, turned to RGBA. */
			const auto * colours = reinterpret_cast< const uint8_t * >(bytes + entries[palette].offset);
			const auto * source = reinterpret_cast< const uint8_t * >(bytes + entries[flats + 1].offset);
			const auto sourceBytes = data.iwad.size() - entries[flats + 1].offset;
			std::vector< uint8_t > rgba(pixels * 4);

			for ( uint64_t first = 0; first < pixels; first += sourceBytes )
			{
				const auto end = std::min< uint64_t >(pixels, first + sourceBytes);

				for ( auto pixel = first; pixel < end; ++pixel )
				{
					const auto * colour = colours + 3 * source[pixel - first];
					rgba[pixel * 4] = colour[0];
					rgba[pixel * 4 + 1] = colour[1];
					rgba[pixel * 4 + 2] = colour[2];
					rgba[pixel * 4 + 3] = 255;
				}
			}

			benchmark::DoNotOptimize(records.data());
			benchmark::DoNotOptimize(rgba.data());
		}

		state.counters["pixels"] = static_cast< double >(pixels);
	}

	/** @brief glbsp rebuilding the map's normal and GL nodes from its PWAD, as a child process. */
	void
	GLBSP (benchmark::State & state, int64_t map)
	{
		const auto & data = corpus();
		const auto input = mapFile(data.directory, map);
		const auto output = data.directory / (mapName(map) + "-nodes.wad");
		const auto log = data.directory / (mapName(map) + "-glbsp.log");

		for ( auto _ : state )
		{
			if ( const auto status = Ovl::Tests::runTool({"glbsp", "-q", "-noprog", "-normal", input.string(), "-o", output.string()}, log); status != 0 )
			{
				std::ifstream stream{log};
				const std::string said{std::istreambuf_iterator< char >{stream}, {}};
				const auto message = "glbsp ended with " + std::to_string(status) + " on " + input.string();
				std::fprintf(stderr, "WADImportBench: %s; it said:\n%s\n", message.c_str(), said.c_str());
				state.SkipWithError(message.c_str());

				return;
			}
		}
	}
}

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	/* Per map: "Parse/MAP01", "Floor/MAP01", "GLBSP/MAP01", ... (the names the ratios look up, kept alive here). */
	std::vector< std::array< std::string, 3 > > names;
	std::vector< RatioGoal > goals;
	names.reserve(MapCount);

	for ( int64_t map = 0; map < MapCount; ++map )
	{
		const auto name = mapName(map);
		names.push_back({"Parse/" + name, "Floor/" + name, "GLBSP/" + name});
		const auto & [parse, floor, glbsp] = names.back();

		/* On the wall clock: glbsp works in its own process, which this one's CPU time leaves out (its iterations were
		 * counted by a CPU time a thousandth of theirs). */
		benchmark::RegisterBenchmark(parse.c_str(), Parse, map)->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true)->UseRealTime();
		benchmark::RegisterBenchmark(floor.c_str(), Floor, map)->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true)->UseRealTime();
		benchmark::RegisterBenchmark(glbsp.c_str(), GLBSP, map)->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true)->UseRealTime();
	}

	/* A goal of 0: a reference without a goal. */
	for ( const auto & [parse, floor, glbsp] : names )
	{
		goals.push_back({parse.c_str(), floor.c_str(), 3.0});
		goals.push_back({parse.c_str(), glbsp.c_str(), 0.0});
	}

	MedianRatioReporter reporter{std::move(goals)};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	const bool met = reporter.printRatios();
	benchmark::Shutdown();

	return met ? 0 : 1;
}
