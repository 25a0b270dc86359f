#include <benchmark/benchmark.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "Base/ThreadPool.hpp"

/* The engine's pool against oneTBB in the same run: the per-job cost of tiny detached jobs and a
 * parallel loop over cheap elements, each for 1, 4, 8 and 16 workers. oneTBB's arena of N threads
 * counts the calling thread among them; our pool of N workers has N threads besides the caller. */
namespace
{
	constexpr uint32_t LoopSize{10000000};
	constexpr int JobBatch{10000};

	/* A cheap per-index body: a few arithmetic operations and one store. */
	inline void
	body (std::vector< float > & output, uint32_t index) noexcept
	{
		const auto x = static_cast< float >(index) * 0.001F;

		output[index] = std::sqrt(x) * 1.5F + x * x * 0.25F;
	}

	void
	PlainLoop (benchmark::State & state)
	{
		std::vector< float > output(LoopSize);

		for ( auto _ : state )
		{
			for ( uint32_t index = 0; index < LoopSize; ++index )
			{
				body(output, index);
			}

			benchmark::DoNotOptimize(output.data());
			benchmark::ClobberMemory();
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * LoopSize);
	}

	/* Argument: workers. */
	void
	ParallelFor (benchmark::State & state)
	{
		Ovl::Base::ThreadPool pool{static_cast< size_t >(state.range(0))};
		std::vector< float > output(LoopSize);

		for ( auto _ : state )
		{
			pool.parallelFor(uint32_t{0}, LoopSize, [&output] (uint32_t index) {
				body(output, index);
			});

			benchmark::DoNotOptimize(output.data());
			benchmark::ClobberMemory();
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * LoopSize);
	}

	/* Argument: threads of the arena. */
	void
	TBBParallelFor (benchmark::State & state)
	{
		oneapi::tbb::task_arena arena{static_cast< int >(state.range(0))};
		std::vector< float > output(LoopSize);

		for ( auto _ : state )
		{
			arena.execute([&output] () {
				oneapi::tbb::parallel_for(oneapi::tbb::blocked_range< uint32_t >{0, LoopSize}, [&output] (const oneapi::tbb::blocked_range< uint32_t > & range) {
					for ( auto index = range.begin(); index != range.end(); ++index )
					{
						body(output, index);
					}
				});
			});

			benchmark::DoNotOptimize(output.data());
			benchmark::ClobberMemory();
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * LoopSize);
	}

	/* The cost of one detached job: submit a batch, wait for the pool to drain. Argument: workers. */
	void
	DetachedJobOverhead (benchmark::State & state)
	{
		Ovl::Base::ThreadPool pool{static_cast< size_t >(state.range(0))};

		for ( auto _ : state )
		{
			for ( int job = 0; job < JobBatch; ++job )
			{
				pool.submitDetached([] () {
					benchmark::ClobberMemory();
				});
			}

			pool.wait();
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * JobBatch);
	}

	/* The same batch through a oneTBB task group. Argument: threads of the arena. */
	void
	TBBTaskGroupOverhead (benchmark::State & state)
	{
		oneapi::tbb::task_arena arena{static_cast< int >(state.range(0))};

		for ( auto _ : state )
		{
			arena.execute([] () {
				oneapi::tbb::task_group group;

				for ( int job = 0; job < JobBatch; ++job )
				{
					group.run([] () {
						benchmark::ClobberMemory();
					});
				}

				group.wait();
			});
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * JobBatch);
	}
}

BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParallelFor)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TBBParallelFor)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DetachedJobOverhead)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TBBTaskGroupOverhead)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
