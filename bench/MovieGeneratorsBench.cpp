/*
 * The movie generators: a water-normals loop (512 x 512, 64 frames, 4 octaves) and a caustics cubemap loop (256 x 256
 * faces, 32 frames), each spread over a pool of every core against the same call on the calling thread alone. Their CPU
 * column is the whole process's: on a busy machine the wall-clock ratio understates the scaling, while pooled CPU time
 * over the calling thread's tells what the pool costs beside the work itself.
 * BM_VoronoiScaling is the ceiling the machine sets: the caustics' own noise evaluation, the same amount per thread on
 * 1 to N plain threads with no shared memory; items per second over the one-thread figure is how far the cores scale.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Algorithms/VoronoiNoise.hpp"

#include "Base/ThreadPool.hpp"
#include "Graphics/CubemapMovieResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Resources/ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;

namespace
{
	struct Fixture
	{
		Tests::ResourcesEnvironment environment;
		Resources::Manager & manager{environment.start()};
		Base::ThreadPool pool{std::thread::hardware_concurrency()};
	};

	Fixture &
	fixture ()
	{
		static Fixture instance;

		return instance;
	}

	Base::ThreadPool *
	poolOf (const benchmark::State & state)
	{
		return state.range(0) != 0 ? &fixture().pool : nullptr;
	}

	void
	BM_WaterNormals (benchmark::State & state)
	{
		for ( auto _ : state )
		{
			MovieResource movie{fixture().manager, "Water"};

			if ( !movie.loadWaterNormals(512, 64, 33, 4.0F, 1, 4, 0.5F, 2.0F, poolOf(state)) )
			{
				state.SkipWithError("the water normals did not generate");

				break;
			}

			benchmark::DoNotOptimize(movie.data(63).data().data());
		}

		state.SetLabel(state.range(0) != 0 ? "thread pool" : "calling thread");
	}

	void
	BM_Caustics (benchmark::State & state)
	{
		for ( auto _ : state )
		{
			CubemapMovieResource movie{fixture().manager, "Caustics"};

			if ( !movie.loadCaustics(256, 32, 40, 3.0F, 1, 0.2F, 1.0F, poolOf(state)) )
			{
				state.SkipWithError("the caustics did not generate");

				break;
			}

			benchmark::DoNotOptimize(movie.data(31, 5).data().data());
		}

		state.SetLabel(state.range(0) != 0 ? "thread pool" : "calling thread");
	}
}

namespace
{
	void
	BM_VoronoiScaling (benchmark::State & state)
	{
		constexpr uint32_t PointsPerThread{400000};
		const auto threads = static_cast< uint32_t >(state.range(0));
		const Base::Algorithms::VoronoiNoise< float > noise{40};
		std::vector< float > sums(static_cast< size_t >(threads) * 16, 0.0F);

		for ( auto _ : state )
		{
			std::vector< std::jthread > workers;

			for ( uint32_t thread = 0; thread < threads; ++thread )
			{
				workers.emplace_back([&noise, &sums, thread] {
					float sum = 0.0F;

					for ( uint32_t point = 0; point < PointsPerThread; ++point )
					{
						const auto t = static_cast< float >(point) * 0.001F;
						const auto [nearest, second] = noise.evaluate(t, 0.37F * t + static_cast< float >(thread), 0.11F * t);
						sum += second - nearest;
					}

					/* One cache line per thread. */
					sums[static_cast< size_t >(thread) * 16] = sum;
				});
			}
		}

		benchmark::DoNotOptimize(sums.data());
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * threads * PointsPerThread);
		state.SetLabel(std::to_string(threads) + " thread(s)");
	}
}

BENCHMARK(BM_VoronoiScaling)->DenseRange(1, 2, 1)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WaterNormals)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);
BENCHMARK(BM_Caustics)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);

BENCHMARK_MAIN();
