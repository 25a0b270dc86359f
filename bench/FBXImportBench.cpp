/* The FBX import without a GPU (assimp behind the adapter, in the importer's process as by default, the analysis, the
 * 30 Hz baking) against assimp's bare ReadFile with the same post-processing, in the same run. Goal: at most 1.5 ×
 * assimp's time on each file; the baked keys per second are reported. Files: assimp-testmodels' spider.fbx (123 KB)
 * and huesitos.fbx (112 KB), and an ASCII FBX of a 1M-triangle grid exported by assimp's tool from a PLY written here
 * (made once in a temporary directory).
 * Also the importer's process against assimp in this process, the same work otherwise: on spider.fbx, goal at most
 * 1.3 × (the cost of the isolation); on the grid, a file some hundred times larger, for reference.
 * Every case is timed on the wall clock (the importer's process works while this one waits, which CPU time would leave
 * out), and runs 9 repetitions, those of all cases in random interleaving, unless the command line says otherwise; the
 * ratios compare medians, each goal says met or MISSED, and the program ends with 1 when a goal is missed. */

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "MedianRatios.hpp"
#include "Scenes/Loaders/FBXParser.hpp"

extern char ** environ;

namespace
{
	using namespace Ovl::Scenes::Loaders;

	const std::filesystem::path Samples{"/usr/share/assimp/models/FBX"};

	/** @brief Runs a program found on PATH (no shell); true when it exits with 0. */
	bool
	run (std::vector< std::string > arguments)
	{
		std::vector< char * > argv;

		for ( auto & argument : arguments )
		{
			argv.push_back(argument.data());
		}

		argv.push_back(nullptr);
		pid_t child = 0;

		if ( posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0 )
		{
			return false;
		}

		int status = 0;

		return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}

	/** @brief The ASCII FBX of a grid of 1,000,000 triangles (501 × 1001 vertices), made once. */
	const std::filesystem::path &
	millionTriangles ()
	{
		static const auto path = [] {
			const auto directory = std::filesystem::temp_directory_path() / "ovalis-fbx-import-bench";
			std::filesystem::create_directories(directory);
			const auto fbx = directory / "grid.fbx";

			if ( std::filesystem::exists(fbx) )
			{
				return fbx;
			}

			constexpr int Columns{1001};
			constexpr int Rows{501};
			const auto ply = directory / "grid.ply";
			std::ofstream stream{ply};
			stream << "ply\nformat ascii 1.0\nelement vertex " << Columns * Rows << "\nproperty float x\nproperty float y\nproperty float z\n";
			stream << "element face " << 2 * (Columns - 1) * (Rows - 1) << "\nproperty list uchar int vertex_indices\nend_header\n";

			for ( int row = 0; row < Rows; ++row )
			{
				for ( int column = 0; column < Columns; ++column )
				{
					stream << column * 0.01F << ' ' << row * 0.01F << ' ' << ((row * 7 + column * 3) % 11) * 0.001F << '\n';
				}
			}

			for ( int row = 0; row + 1 < Rows; ++row )
			{
				for ( int column = 0; column + 1 < Columns; ++column )
				{
					const int corner = row * Columns + column;
					stream << "3 " << corner << ' ' << corner + 1 << ' ' << corner + Columns + 1 << '\n';
					stream << "3 " << corner << ' ' << corner + Columns + 1 << ' ' << corner + Columns << '\n';
				}
			}

			stream.close();

			if ( !run({"assimp", "export", ply.string(), fbx.string(), "-ffbxa"}) )
			{
				std::fprintf(stderr, "assimp export failed for %s\n", ply.c_str());
			}

			return fbx;
		}();

		return path;
	}

	const std::filesystem::path &
	fileOf (int64_t index)
	{
		static const std::filesystem::path spider{Samples / "spider.fbx"};
		static const std::filesystem::path huesitos{Samples / "huesitos.fbx"};

		switch ( index )
		{
			case 0 : return spider;
			case 1 : return huesitos;
			default : return millionTriangles();
		}
	}

	/** @brief Our import of a file (range 0: the file; range 1: 1 with assimp in this process, 0 in the importer's). */
	void
	OurImport (benchmark::State & state)
	{
		const auto & path = fileOf(state.range(0));
		uint64_t keys = 0;
		FBX::ReadOptions options;
		options.isolation = state.range(1) != 0 ? FBX::Isolation::InProcess : FBX::Isolation::Process;

		for ( auto _ : state )
		{
			const auto scene = FBX::readScene(path, options);

			if ( !scene )
			{
				state.SkipWithError("the file did not read");

				return;
			}

			const auto asset = FBX::analyse(*scene, "FBX:bench/", path.parent_path(), {});

			for ( const auto & clip : asset.clips )
			{
				for ( const auto & channel : clip.channels )
				{
					keys += channel.vectorKeys.size() + channel.rotationKeys.size();
				}
			}

			benchmark::DoNotOptimize(asset.meshes.data());
		}

		state.SetLabel(path.filename().string());
		state.counters["baked keys/s"] = benchmark::Counter(static_cast< double >(keys), benchmark::Counter::kIsRate);
	}

	void
	AssimpReadFile (benchmark::State & state)
	{
		const auto & path = fileOf(state.range(0));

		for ( auto _ : state )
		{
			Assimp::Importer importer;
			importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
			importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
			importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
			const auto * scene = importer.ReadFile(path.string(), aiProcess_Triangulate | aiProcess_GenSmoothNormals);

			if ( scene == nullptr )
			{
				state.SkipWithError("assimp did not read the file");

				return;
			}

			benchmark::DoNotOptimize(scene);
		}

		state.SetLabel(path.filename().string());
	}
}

BENCHMARK(OurImport)->ArgsProduct({{0, 1, 2}, {0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AssimpReadFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	benchmark::RegisterBenchmark("Isolation/spider.fbx/importer", OurImport)->Args({0, 0})->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
	benchmark::RegisterBenchmark("Isolation/spider.fbx/in-process", OurImport)->Args({0, 1})->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
	benchmark::RegisterBenchmark("Isolation/grid.fbx/in-process", OurImport)->Args({2, 1})->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();

	MedianRatioReporter reporter{{
		{"OurImport/0/0", "AssimpReadFile/0", 1.5, nullptr},
		{"OurImport/1/0", "AssimpReadFile/1", 1.5, nullptr},
		{"OurImport/2/0", "AssimpReadFile/2", 1.5, nullptr},
		{"Isolation/spider.fbx/importer/0/0", "Isolation/spider.fbx/in-process/0/1", 1.3},
		{"OurImport/2/0", "Isolation/grid.fbx/in-process/2/1", 0.0, "the 1M-triangle grid, a much larger file: the process start weighs less"}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	const bool met = reporter.printRatios();
	benchmark::Shutdown();

	return met ? 0 : 1;
}
