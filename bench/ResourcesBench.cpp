#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "Base/Hash.hpp"
#include "Base/ThreadPool.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Tracer.hpp"

/*
 * The resource system at scale.
 * - Graph/<workers>/<KiB>: 10,000 resources where resource i waits for 2i+1, 2i+2 and 2i+3 (a graph full of
 *   diamonds), each read and declared by a job of a pool of 1, 4 or 16 workers. With 0 KiB the jobs do nothing but
 *   the dependency machinery (links, cycle checks, claims, completion on the thread that finishes last); with 64 KiB
 *   each job first hashes that much data, standing for the reading a real load does. One worker is the reference.
 * - ContainerGraph: the same graph loaded through the container (store look-ups, loading tasks, inline definitions)
 *   on the engine's own pool.
 * - ReleasePass/<held>: the pass of idle CPU copies over 1,000 to 100,000 held resources, none due yet (what the logics
 *   thread schedules every second), against a bare walk calling isLoaded() over the same resources (vs_walk).
 * - ReleaseOneDue/<held>: passes that each find exactly one copy due among as many held ones, against the same walk.
 */

namespace
{
	using namespace Ovl;
	using Tests::GraphResource;

	constexpr size_t GraphSize{10000};

	/* One engine for the whole run (its services take a moment to start); traces are silenced. */
	Tests::ResourcesEnvironment &
	engine ()
	{
		static auto * s_environment = [] {
			Tracer::getInstance().disableTracer(true);

			auto * environment = new Tests::ResourcesEnvironment{};
			environment->start();

			return environment;
		}();

		return *s_environment;
	}

	[[nodiscard]]
	std::vector< size_t >
	childrenOf (size_t index)
	{
		std::vector< size_t > children;

		for ( size_t child = 2 * index + 1; child <= 2 * index + 3 && child < GraphSize; ++child )
		{
			children.push_back(child);
		}

		return children;
	}

	void
	Graph (benchmark::State & state)
	{
		auto & provider = engine().manager();
		Base::ThreadPool pool{static_cast< size_t >(state.range(0))};
		const std::string data(static_cast< size_t >(state.range(1)) * 1024, 'r');

		for ( auto _ : state )
		{
			state.PauseTiming();

			std::vector< std::shared_ptr< GraphResource > > resources;
			resources.reserve(GraphSize);

			for ( size_t index = 0; index < GraphSize; ++index )
			{
				resources.push_back(std::make_shared< GraphResource >(provider, "n" + std::to_string(index), 0U));
			}

			std::latch done{static_cast< std::ptrdiff_t >(GraphSize)};

			state.ResumeTiming();

			/* Leaves first, as loads would mostly be scheduled; every order is correct. */
			for ( size_t index = GraphSize; index-- > 0; )
			{
				(void)pool.submitDetached([&resources, &done, &data, index] {
					if ( !data.empty() )
					{
						benchmark::DoNotOptimize(Base::Hash::sha256(data));
					}

					auto & resource = *resources[index];
					(void)resource.initializeEnqueuing(false);

					for ( const auto child : childrenOf(index) )
					{
						(void)resource.addDependency(resources[child]);
					}

					(void)resource.setLoadSuccess(true);
					done.count_down();
				});
			}

			done.wait();
			pool.wait();

			if ( !resources.front()->isLoaded() )
			{
				state.SkipWithError("the root did not load");
			}

			state.PauseTiming();
			resources.clear();
			state.ResumeTiming();
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * GraphSize));
	}

	void
	ContainerGraph (benchmark::State & state)
	{
		auto & environment = engine();
		int round = 0;

		for ( auto _ : state )
		{
			state.PauseTiming();

			/* A fresh set of names each round, so every resource is created and loaded again. */
			const auto prefix = "r" + std::to_string(round++) + "n";
			Json::Value graphs{Json::arrayValue};

			for ( size_t index = 0; index < GraphSize; ++index )
			{
				Json::Value definition{Json::objectValue};
				definition["Name"] = prefix + std::to_string(index);
				definition["Source"] = "DirectData";
				definition["Data"]["Dependencies"] = Json::Value{Json::arrayValue};

				for ( const auto child : childrenOf(index) )
				{
					definition["Data"]["Dependencies"].append(prefix + std::to_string(child));
				}

				graphs.append(std::move(definition));
			}

			Json::Value root{Json::objectValue};
			root["Stores"]["Graphs"] = std::move(graphs);
			(void)environment.manager().update(root);

			state.ResumeTiming();

			const auto resource = environment.graphs().getResource(prefix + "0");

			while ( !Tests::settled(*resource) )
			{
				std::this_thread::yield();
			}

			state.PauseTiming();
			(void)environment.manager().unloadUnusedResources();
			state.ResumeTiming();
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * GraphSize));
	}

	/* Resources whose copies are releasable, held by the benchmark, with the moment each was created (its copy became
	 * releasable just before). Asking for another count drops the last set first, so the container holds only these. */
	struct HeldResources
	{
		std::vector< std::shared_ptr< GraphResource > > resources;
		std::vector< std::chrono::steady_clock::time_point > createdAt;
	};

	HeldResources &
	holdResources (size_t count)
	{
		static HeldResources s_held;
		static size_t s_generation = 0;

		if ( s_held.resources.size() == count )
		{
			return s_held;
		}

		s_held = {};
		(void)engine().manager().unloadUnusedResources();

		Json::Value data{Json::objectValue};
		data["Releasable"] = true;
		data["Payload"] = "CPU copy";

		const auto prefix = "held" + std::to_string(s_generation++) + "n";

		for ( size_t index = 0; index < count; ++index )
		{
			s_held.resources.push_back(engine().graphs().getOrCreateResourceSync(prefix + std::to_string(index), [&data] (GraphResource & resource) {
				return resource.load(data);
			}));
			s_held.createdAt.push_back(std::chrono::steady_clock::now());
		}

		return s_held;
	}

	/* The bare walk: isLoaded() on each held resource. */
	[[nodiscard]]
	double
	walkSeconds (const HeldResources & held)
	{
		const auto begin = std::chrono::steady_clock::now();
		size_t loaded = 0;

		for ( const auto & resource : held.resources )
		{
			loaded += resource->isLoaded() ? 1 : 0;
		}

		benchmark::DoNotOptimize(loaded);

		return std::chrono::duration< double >(std::chrono::steady_clock::now() - begin).count();
	}

	/* The configured delay (5 s): the pass finds nothing due among the held copies. Counter vs_walk: the pass's time
	 * over the bare walk's, both measured in every iteration. */
	void
	ReleasePass (benchmark::State & state)
	{
		const auto & held = holdResources(static_cast< size_t >(state.range(0)));
		double passSeconds = 0.0;
		double walkTotal = 0.0;

		for ( auto _ : state )
		{
			const auto begin = std::chrono::steady_clock::now();
			benchmark::DoNotOptimize(engine().manager().releaseLocalData(false));
			passSeconds += std::chrono::duration< double >(std::chrono::steady_clock::now() - begin).count();

			state.PauseTiming();
			walkTotal += walkSeconds(held);
			state.ResumeTiming();
		}

		state.counters["walk_us"] = walkTotal * 1e6 / static_cast< double >(state.iterations());
		state.counters["vs_walk"] = passSeconds / walkTotal;
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * held.resources.size()));
	}

	/* A pass that finds exactly one copy due: pass i runs at the moment resource i became releasable plus the delay, so
	 * it releases resource i alone (the earlier ones went in the earlier passes). Its cost should follow what is due,
	 * not what is held. Counter vs_walk as above. */
	void
	ReleaseOneDue (benchmark::State & state)
	{
		const auto count = static_cast< size_t >(state.range(0));
		const auto & held = holdResources(count);
		auto * container = static_cast< Resources::ContainerInterface * >(&engine().graphs());
		constexpr std::chrono::seconds Delay{5};
		double passSeconds = 0.0;
		double walkTotal = 0.0;
		size_t pass = 0;
		size_t released = 0;

		for ( auto _ : state )
		{
			const auto now = held.createdAt[pass++ % count] + Delay;
			const auto begin = std::chrono::steady_clock::now();
			released += container->releaseIdleLocalData(now, Delay, false);
			passSeconds += std::chrono::duration< double >(std::chrono::steady_clock::now() - begin).count();

			state.PauseTiming();
			walkTotal += walkSeconds(held);
			state.ResumeTiming();
		}

		if ( released != std::min< size_t >(count, static_cast< size_t >(state.iterations())) )
		{
			state.SkipWithError("a pass did not release exactly one copy");
		}

		/* The released copies cannot be reloaded: the next run of this benchmark takes a fresh set. */
		holdResources(0);

		state.counters["walk_us"] = walkTotal * 1e6 / static_cast< double >(state.iterations());
		state.counters["vs_walk"] = passSeconds / walkTotal;
	}
}

BENCHMARK(Graph)->ArgsProduct({{1, 4, 16}, {0, 64}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ContainerGraph)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReleasePass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReleaseOneDue)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(500)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
