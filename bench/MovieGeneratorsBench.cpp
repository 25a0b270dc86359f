/*
 * The movie generators: a water-normals loop (512 x 512, 64 frames, 4 octaves) and a caustics cubemap loop (256 x 256
 * faces, 32 frames), each spread over a pool of every core against the same call on the calling thread alone.
 */

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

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

BENCHMARK(BM_WaterNormals)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Caustics)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
