#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "Base/ThreadPool.hpp"

namespace
{
	constexpr uint32_t LoopSize{10000000};

	/* A cheap per-index body: a few arithmetic operations and one store. */
	inline void
	body (std::vector< float > & output, uint32_t index) noexcept
	{
		const auto x = static_cast< float >(index) * 0.001F;

		output[index] = std::sqrt(x) * 1.5F + x * x * 0.25F;
	}

	Ovl::Base::ThreadPool &
	sharedPool ()
	{
		static Ovl::Base::ThreadPool s_pool{std::thread::hardware_concurrency()};

		return s_pool;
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

	void
	ParallelFor (benchmark::State & state)
	{
		auto & pool = sharedPool();
		std::vector< float > output(LoopSize);

		for ( auto _ : state )
		{
			pool.parallelFor(uint32_t{0}, LoopSize, [&output] (uint32_t index) {
				body(output, index);
			});

			benchmark::DoNotOptimize(output.data());
			benchmark::ClobberMemory();
		}

		state.counters["workers"] = static_cast< double >(pool.workerCount());
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * LoopSize);
	}

	/* The cost of one detached job through the queue: submit a batch, wait for the pool to drain. Arguments: workers, batch. */
	void
	DetachedJobOverhead (benchmark::State & state)
	{
		Ovl::Base::ThreadPool pool{static_cast< size_t >(state.range(0))};
		const auto batch = static_cast< int >(state.range(1));

		for ( auto _ : state )
		{
			for ( int job = 0; job < batch; ++job )
			{
				pool.submitDetached([] () {
					benchmark::ClobberMemory();
				});
			}

			pool.wait();
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()) * batch);
	}
}

BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParallelFor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DetachedJobOverhead)->Args({1, 10000})->Args({4, 10000})->Args({16, 10000})->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
