/* The WAD parse of each freedoom2 map (no GPU) against two peers, in the same run:
 * - the floor: reading the map lumps the parse reads (THINGS, LINEDEFS, SIDEDEFS, VERTEXES, SEGS, SSECTORS, NODES,
 *   SECTORS) and composing the same number of RGBA pixels as the parse does, by a plain palette lookup of lump bytes
 *   (what any importer of the map must at least do);
 * - glbsp rebuilding the map's nodes, as a child process, from the map's PWAD that deutex extracts (made once in a
 *   temporary directory).
 * The parse runs with the tracer off (its messages would time the console). Every case runs 3 repetitions in random
 * interleaving unless the command line says otherwise; at the end, per map, the ratio of the medians to the floor's
 * (goal: at most 3) and to glbsp's (for reference). */

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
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

	/** @brief The freedoom2 IWAD, its maps' PWADs as deutex writes them, and what each map's parse composes. */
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

	const Corpus &
	corpus ()
	{
		static const auto data = [] {
			Corpus result;
			std::ifstream stream{FreedoomTwo, std::ios::binary};
			const std::string text{std::istreambuf_iterator< char >{stream}, {}};
			result.iwad.resize(text.size());
			std::memcpy(result.iwad.data(), text.data(), text.size());

			/* deutex lower-cases the paths it is given: a directory without capital letters. */
			result.directory = std::filesystem::temp_directory_path() / ("ovalis-wad-import-bench-" + std::to_string(::getpid()));
			std::filesystem::create_directories(result.directory);
			std::filesystem::create_symlink(FreedoomTwo, result.directory / "doom2.wad");

			if ( Ovl::Tests::runTool({"/usr/games/deutex", "-doom2", result.directory.string(), "-dir", result.directory.string(), "-levels", "-xtract", (result.directory / "doom2.wad").string()}, result.directory / "deutex.log") != 0 )
			{
				std::fprintf(stderr, "deutex could not extract the maps of %s\n", FreedoomTwo.c_str());
			}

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
		const auto name = mapName(map);
		auto lower = name;
		std::transform(lower.begin(), lower.end(), lower.begin(), [] (unsigned char character) { return static_cast< char >(std::tolower(character)); });
		const auto input = data.directory / "levels" / (lower + ".wad");
		const auto output = data.directory / (lower + "-nodes.wad");

		for ( auto _ : state )
		{
			if ( Ovl::Tests::runTool({"glbsp", "-q", "-noprog", "-normal", input.string(), "-o", output.string()}, data.directory / "glbsp.log") != 0 )
			{
				state.SkipWithError("glbsp failed");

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

		benchmark::RegisterBenchmark(parse.c_str(), Parse, map)->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true);
		benchmark::RegisterBenchmark(floor.c_str(), Floor, map)->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true);
		benchmark::RegisterBenchmark(glbsp.c_str(), GLBSP, map)->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true);
	}

	/* A goal of 0: a reference without a goal. */
	for ( const auto & [parse, floor, glbsp] : names )
	{
		goals.push_back({parse.c_str(), floor.c_str(), 3.0});
		goals.push_back({parse.c_str(), glbsp.c_str(), 0.0});
	}

	MedianRatioReporter reporter{std::move(goals)};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
