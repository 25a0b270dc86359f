#include <benchmark/benchmark.h>

#include <string>

#include "Base/Network/URI.hpp"
#include "Net/Manager.hpp"
#include "Support/NetManagerHarness.hpp"

namespace
{
	/* A download cache of the given number of files with their index, as an earlier run leaves it. */
	void
	writeCache (const Ovl::Tests::NetManagerHarness & harness, int64_t files)
	{
		std::string index{"{\"Files\": ["};

		for ( int64_t number = 0; number < files; ++number )
		{
			const Ovl::Base::Network::URI uri{"https://assets.example.com/textures/stone" + std::to_string(number) + ".png"};
			const auto name = Ovl::Net::Manager::cacheFilenameFor(uri);
			harness.writeCacheFile(name, "x");

			index += (number == 0 ? "" : ",");
			index += "{\"URL\": \"" + Ovl::Base::Network::to_string(uri) + "\", \"Filename\": \"" + name + "\", \"Bytes\": 1, \"LastUse\": " + std::to_string(number + 1) + "}";
		}

		harness.writeCacheFile("index.json", index + "]}");
	}

	/* Starting the download manager over a cache of N files: the index is read and every file name checked
	 * against those already taken. The time per start should grow about linearly with N. */
	void
	BM_StartWithCacheIndex (benchmark::State & state)
	{
		Ovl::Tests::NetManagerHarness harness{0};
		writeCache(harness, state.range(0));

		for ( auto _ : state )
		{
			auto & manager = harness.start();
			benchmark::DoNotOptimize(manager.cachedFiles().size());
			state.PauseTiming();
			harness.stop();
			state.ResumeTiming();
		}

		state.SetComplexityN(state.range(0));
	}
}

BENCHMARK(BM_StartWithCacheIndex)->RangeMultiplier(4)->Range(1'000, 16'000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
