#include <benchmark/benchmark.h>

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
 * - ReleasePass/ReleaseScan: the pass of idle CPU copies over 100,000 held resources, none due yet (what the logics
 *   thread schedules every second), against a bare walk over the same resources.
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

	constexpr size_t HeldCount{100000};

	/* 100,000 resources whose copies are releasable, held by the benchmark, none idle long enough yet. */
	std::vector< std::shared_ptr< GraphResource > > &
	heldResources ()
	{
		static auto * s_resources = [] {
			auto * resources = new std::vector< std::shared_ptr< GraphResource > >{};
			Json::Value data{Json::objectValue};
			data["Releasable"] = true;
			data["Payload"] = "CPU copy";

			for ( size_t index = 0; index < HeldCount; ++index )
			{
				resources->push_back(engine().graphs().getOrCreateResourceSync("held" + std::to_string(index), [&data] (GraphResource & resource) {
					return resource.load(data);
				}));
			}

			return resources;
		}();

		return *s_resources;
	}

	void
	ReleasePass (benchmark::State & state)
	{
		(void)heldResources();

		for ( auto _ : state )
		{
			/* The configured delay (5 s): every copy is checked, none is due. */
			benchmark::DoNotOptimize(engine().manager().releaseLocalData(false));
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * HeldCount));
	}

	void
	ReleaseScan (benchmark::State & state)
	{
		const auto & resources = heldResources();

		for ( auto _ : state )
		{
			size_t loaded = 0;

			for ( const auto & resource : resources )
			{
				loaded += resource->isLoaded() ? 1 : 0;
			}

			benchmark::DoNotOptimize(loaded);
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * HeldCount));
	}
}

BENCHMARK(Graph)->ArgsProduct({{1, 4, 16}, {0, 64}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ContainerGraph)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReleasePass)->Unit(benchmark::kMillisecond);
BENCHMARK(ReleaseScan)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
