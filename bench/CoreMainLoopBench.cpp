/*
 * The engine core's loops over 10 s of wall time on lavapipe and a virtual display:
 * - the idle main loop: wake-ups per second and processor time (main thread and whole process), running and paused;
 * - the logics thread: the lateness of its cycles against its 60 Hz timeline (p50, p99) and its mean period, measured
 *   beside cyclictest (rt-tests) waking at the same period on the same machine.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <sys/resource.h>
#include <vector>

#include "CoreTesting.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/Percentile.hpp"

namespace
{
	using namespace std::chrono_literals;
	using Ovl::Tests::percentile;
	using SteadyClock = std::chrono::steady_clock;

	constexpr auto RunTime{10s};

	/* Xvfb and lavapipe, once for the program. */
	void
	ensureEnvironment ()
	{
		static Ovl::Tests::GPUEnvironment environment;
		static const bool ready = (environment.SetUp(), true);

		static_cast< void >(ready);
	}

	double
	threadCPUSeconds ()
	{
		timespec time{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);

		return static_cast< double >(time.tv_sec) + static_cast< double >(time.tv_nsec) * 1e-9;
	}

	double
	processCPUSeconds ()
	{
		rusage usage{};
		getrusage(RUSAGE_SELF, &usage);

		return static_cast< double >(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + static_cast< double >(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
	}

	void
	BM_IdleMainLoop (benchmark::State & state)
	{
		ensureEnvironment();

		const bool paused = state.range(0) != 0;

		for ( auto _ : state )
		{
			Ovl::Tests::CoreHome home;
			const Ovl::Tests::Argv argv{{}};
			Ovl::Tests::TestHost host{argv};

			SteadyClock::time_point start{};
			double mainCPUStart = 0.0;
			double mainCPU = 0.0;
			double processCPUStart = 0.0;
			double processCPU = 0.0;
			int cycles = -1;

			host.mainLoopCycle = [&] (Ovl::Tests::TestHost & self) {
				if ( cycles < 0 )
				{
					if ( paused )
					{
						self.pause();
					}

					start = SteadyClock::now();
					mainCPUStart = threadCPUSeconds();
					processCPUStart = processCPUSeconds();
				}

				++cycles;

				if ( SteadyClock::now() - start >= RunTime )
				{
					mainCPU = threadCPUSeconds() - mainCPUStart;
					processCPU = processCPUSeconds() - processCPUStart;
					self.stop(0);
				}
			};

			const auto exitCode = host.run();

			if ( exitCode != 0 )
			{
				state.SkipWithError("the engine did not run");

				return;
			}

			const auto seconds = std::chrono::duration< double >{RunTime}.count();

			state.counters["wakeups_per_s"] = static_cast< double >(cycles) / seconds;
			state.counters["main_thread_cpu_ms"] = mainCPU * 1000.0;
			state.counters["process_cpu_ms"] = processCPU * 1000.0;
		}
	}

	/* cyclictest's latencies (µs) of the given number of wake-ups at the logics period, from its histogram. */
	std::vector< double >
	cyclictestLatencies (int loops)
	{
		std::vector< double > latencies;
		const auto command = "cyclictest -t1 -i 16667 -l " + std::to_string(loops) + " -q -h 2000 2>/dev/null";

		FILE * pipe = ::popen(command.c_str(), "r");

		if ( pipe == nullptr )
		{
			return latencies;
		}

		char line[256];

		while ( std::fgets(line, sizeof(line), pipe) != nullptr )
		{
			unsigned long latency = 0;
			unsigned long count = 0;

			/* Histogram lines: the latency in µs and the number of wake-ups with it. */
			if ( line[0] != '#' && std::sscanf(line, "%lu %lu", &latency, &count) == 2 )
			{
				latencies.insert(latencies.end(), count, static_cast< double >(latency));
			}
		}

		::pclose(pipe);

		return latencies;
	}

	void
	BM_LogicsLateness (benchmark::State & state)
	{
		ensureEnvironment();

		constexpr size_t Cycles{600};

		for ( auto _ : state )
		{
			Ovl::Tests::CoreHome home;
			const Ovl::Tests::Argv argv{{}};
			Ovl::Tests::TestHost host{argv};

			/* Written by the logics thread, read by the main thread once the count says it is complete. */
			std::vector< SteadyClock::time_point > starts(Cycles + 1);
			std::atomic_size_t filled{0};

			host.processLogics = [&starts, &filled] (Ovl::Tests::TestHost &, size_t) {
				if ( const auto index = filled.load(std::memory_order_relaxed); index <= Cycles )
				{
					starts[index] = SteadyClock::now();
					filled.store(index + 1, std::memory_order_release);
				}
			};

			host.mainLoopCycle = [&filled] (Ovl::Tests::TestHost & self) {
				if ( filled.load(std::memory_order_acquire) > Cycles )
				{
					self.stop(0);
				}
			};

			if ( host.run() != 0 || filled.load(std::memory_order_acquire) <= Cycles )
			{
				state.SkipWithError("the engine did not run");

				return;
			}

			/* Lateness against the timeline started at the first cycle (a restart would show as a large value). */
			std::vector< double > lateness;

			for ( size_t cycle = 1; cycle <= Cycles; ++cycle )
			{
				const auto target = starts.front() + Ovl::LogicsSchedule::cycleOffset(cycle);

				lateness.push_back(std::chrono::duration< double, std::micro >{starts[cycle] - target}.count());
			}

			state.counters["logics_p50_us"] = percentile(lateness, 0.50);
			state.counters["logics_p99_us"] = percentile(lateness, 0.99);
			state.counters["mean_period_ms"] = std::chrono::duration< double, std::milli >{starts.back() - starts.front()}.count() / static_cast< double >(Cycles);

			const auto reference = cyclictestLatencies(static_cast< int >(Cycles));

			if ( reference.empty() )
			{
				state.SetLabel("cyclictest did not run (rt-tests missing?)");
			}
			else
			{
				state.counters["cyclictest_p50_us"] = percentile(reference, 0.50);
				state.counters["cyclictest_p99_us"] = percentile(reference, 0.99);
			}
		}
	}
}

BENCHMARK(BM_IdleMainLoop)->Arg(0)->Arg(1)->ArgName("paused")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogicsLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
