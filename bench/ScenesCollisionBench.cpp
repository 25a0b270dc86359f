/* The scene's collision pass against Bullet's btDiscreteDynamicsWorld (btDbvtBroadphase, 4 sub-steps of 1/240 s,
 * 2 solver iterations) on the same scenes: 1,000 unit boxes dropped in a 10 × 10 × 10 block piling on a flat ground,
 * 10,000 spheres of 0.25 m dropped as a 20 × 25 × 20 lattice heaping on it (its first two seconds, from the drop), and a
 * resting pyramid of 210 boxes (20 rows), kept awake or left to sleep. Each iteration is one pass
 * (resolveCollisions) or one Bullet cycle; the re-homing of what the pass moved is left out of the timing.
 *
 * Both sides do the same work: all awake or all asleep, checked when the timing starts and ends (a side that is not
 * fails its run, so that a figure never compares a sleeping side with a working one; "asleep" counts the sleepers at
 * the end). Awake: our bodies are woken before each pass, untimed, as the pass wakes a sleeper, and Bullet's
 * deactivation is disabled. The pile is timed awake: under one sleeping rule our pile sleeps within the 5 s timed and
 * Bullet's, jittering at 2 iterations, does not, which would time unlike work. The pyramid is timed awake, then asleep
 * by the same rule on both sides, the scene's: a body is still below 0.05 m/s and 0.05 rad/s, and an island whose
 * bodies stayed still for half a second (30 passes; Bullet's deactivation time, counted over its sub-steps) sleeps; both
 * are settled for two seconds first.
 * Every case runs 5 repetitions, those of all cases in random interleaving unless the command line says otherwise; the
 * ratios printed at the end are of the median real times, ours over Bullet's: for reference (no goal), but the spheres'
 * (goal 1.0). */

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "MedianRatios.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/GroundDouble.hpp"
#include "Support/SolverPass.hpp"

namespace
{
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;

	/* The centres of a scene's boxes. */
	std::vector< Vector3 >
	pileCentres ()
	{
		std::vector< Vector3 > centres;

		for ( int y = 0; y < 10; ++y )
		{
			for ( int x = 0; x < 10; ++x )
			{
				for ( int z = 0; z < 10; ++z )
				{
					/* Rows shifted a little so that the pile topples instead of standing. */
					centres.push_back({static_cast< float >(x) * 1.1F + static_cast< float >(y % 2) * 0.3F, 0.6F + static_cast< float >(y) * 1.2F, static_cast< float >(z) * 1.1F});
				}
			}
		}

		return centres;
	}

	/* A lattice of 20 × 20 columns and 25 layers, every other layer shifted so that the lattice collapses into a heap. */
	std::vector< Vector3 >
	sphereLatticeCentres ()
	{
		std::vector< Vector3 > centres;

		for ( int y = 0; y < 25; ++y )
		{
			for ( int x = 0; x < 20; ++x )
			{
				for ( int z = 0; z < 20; ++z )
				{
					const float shift = static_cast< float >(y % 2) * 0.05F;
					centres.push_back({static_cast< float >(x) * 0.55F + shift, 0.3F + static_cast< float >(y) * 0.55F, static_cast< float >(z) * 0.55F + shift});
				}
			}
		}

		return centres;
	}

	constexpr float SphereRadius{0.25F};

	std::vector< Vector3 >
	pyramidCentres ()
	{
		std::vector< Vector3 > centres;

		for ( int row = 0; row < 20; ++row )
		{
			const int count = 20 - row;

			for ( int index = 0; index < count; ++index )
			{
				centres.push_back({(static_cast< float >(index) - static_cast< float >(count - 1) * 0.5F) * 1.01F, 0.5F + static_cast< float >(row) * 1.001F, 0.0F});
			}
		}

		return centres;
	}

	/* The bodies of a scene: unit boxes or spheres of SphereRadius. */
	enum class Bodies
	{
		Boxes,
		Spheres
	};

	struct SceneBench
	{
		SceneBench (const std::vector< Vector3 > & centres, Bodies bodies)
		{
			for ( size_t index = 0; index < centres.size(); ++index )
			{
				const auto name = "body" + std::to_string(index);
				nodes.push_back(bodies == Bodies::Boxes ? Ovl::Tests::addBox(scene, name, centres[index], Vector3::fill(0.5F)) : Ovl::Tests::addSphere(scene, name, centres[index], SphereRadius));
			}
		}

		/* One pass, then what it moved placed again, untimed inside a benchmark's loop (state given). */
		void
		pass (benchmark::State * state)
		{
			scene.resolveCollisions(moved, impacts);

			if ( state != nullptr )
			{
				state->PauseTiming();
			}

			for ( const auto & entity : moved )
			{
				scene.rehomeEntity(entity);
			}

			if ( state != nullptr )
			{
				state->ResumeTiming();
			}
		}

		std::shared_ptr< Ovl::Tests::GroundDouble > ground{Ovl::Tests::GroundDouble::flat(0.0F, 200.0F, 100.0F)};
		Ovl::Scenes::Scene scene{Ovl::Tests::makeGroundedScene("Bench", ground, 500.0F)};
		std::vector< std::shared_ptr< Ovl::Scenes::Node > > nodes;
		std::vector< std::shared_ptr< Ovl::Scenes::AbstractEntity > > moved;
		std::vector< Ovl::Scenes::Scene::PhysicsImpact > impacts;
	};

	/* The scene's sleeping rule, given to Bullet. */
	constexpr float StillSpeed{0.05F};
	constexpr float StillTurnRate{0.05F};
	constexpr float StillTime{30.0F / 60.0F};

	/* Two seconds of settling: a resting pyramid sleeps on both sides after them. */
	constexpr int PyramidSettling{120};

	size_t
	sleepingBoxes (const SceneBench & bench)
	{
		size_t sleeping = 0;

		for ( const auto & box : bench.nodes )
		{
			sleeping += box->isFlagEnabled(Ovl::Scenes::AbstractEntity::SimulationPaused) ? 1 : 0;
		}

		return sleeping;
	}

	/* Woken the way the pass wakes a sleeper: still for no pass, in no island, simulated. */
	void
	wakeAll (const SceneBench & bench)
	{
		for ( const auto & box : bench.nodes )
		{
			box->setStillCycles(0);
			box->setIslandKey(0);
			box->disableFlag(Ovl::Scenes::AbstractEntity::SimulationPaused);
		}
	}

	/* Fails the run unless all the bodies sleep (asleep) or none does; false then. */
	bool
	checkSleep (benchmark::State & state, size_t sleeping, size_t bodies, bool asleep, const char * when)
	{
		if ( sleeping == (asleep ? bodies : 0) )
		{
			return true;
		}

		const auto message = std::to_string(sleeping) + " of " + std::to_string(bodies) + " bodies asleep " + when + ", not " + (asleep ? "all" : "none");
		state.SkipWithError(message.c_str());

		return false;
	}

	void
	passes (benchmark::State & state, const std::vector< Vector3 > & centres, int settleCycles, bool asleep, Bodies bodies = Bodies::Boxes)
	{
		SceneBench bench{centres, bodies};

		for ( int cycle = 0; cycle < settleCycles; ++cycle )
		{
			bench.pass(nullptr);
		}

		if ( !asleep )
		{
			wakeAll(bench);
		}

		if ( !checkSleep(state, sleepingBoxes(bench), bench.nodes.size(), asleep, "at the start") )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !asleep )
			{
				state.PauseTiming();
				wakeAll(bench);
				state.ResumeTiming();
			}

			bench.pass(&state);
		}

		/* Awake: a pass cannot put a body still for no pass before it to sleep. */
		if ( checkSleep(state, sleepingBoxes(bench), bench.nodes.size(), asleep, "at the end") )
		{
			state.counters["asleep"] = static_cast< double >(sleepingBoxes(bench));
		}
	}

	void
	bulletCycles (benchmark::State & state, const std::vector< Vector3 > & centres, int settleCycles, bool asleep, Bodies bodies = Bodies::Boxes)
	{
		Ovl::Tests::SolverPass scenario;
		scenario.addBox({0, -1, 0}, {200, 1, 200}, 0.0F);

		for ( const auto & centre : centres )
		{
			if ( bodies == Bodies::Boxes )
			{
				scenario.addBox(centre, Vector3::fill(0.5F), 1.0F);
			}
			else
			{
				scenario.addSphere(centre, SphereRadius, 1.0F);
			}
		}

		Ovl::Tests::BulletWorld bullet{scenario, 2};

		if ( asleep )
		{
			bullet.allowSleeping(StillSpeed, StillTurnRate, StillTime);
		}

		for ( int cycle = 0; cycle < settleCycles; ++cycle )
		{
			bullet.cycle();
		}

		if ( !checkSleep(state, bullet.sleepingBodies(), centres.size(), asleep, "at the start") )
		{
			return;
		}

		for ( auto _ : state )
		{
			bullet.cycle();
		}

		if ( checkSleep(state, bullet.sleepingBodies(), centres.size(), asleep, "at the end") )
		{
			state.counters["asleep"] = static_cast< double >(bullet.sleepingBodies());
		}
	}

	void BM_PassPile (benchmark::State & state) { passes(state, pileCentres(), 0, false); }
	void BM_BulletPile (benchmark::State & state) { bulletCycles(state, pileCentres(), 0, false); }
	void BM_PassSpheres (benchmark::State & state) { passes(state, sphereLatticeCentres(), 0, false, Bodies::Spheres); }
	void BM_BulletSpheres (benchmark::State & state) { bulletCycles(state, sphereLatticeCentres(), 0, false, Bodies::Spheres); }
	void BM_PassPyramidAsleep (benchmark::State & state) { passes(state, pyramidCentres(), PyramidSettling, true); }
	void BM_BulletPyramidAsleep (benchmark::State & state) { bulletCycles(state, pyramidCentres(), PyramidSettling, true); }
	void BM_PassPyramidAwake (benchmark::State & state) { passes(state, pyramidCentres(), PyramidSettling, false); }
	void BM_BulletPyramidAwake (benchmark::State & state) { bulletCycles(state, pyramidCentres(), PyramidSettling, false); }

}

BENCHMARK(BM_PassPile)->Unit(benchmark::kMillisecond)->Iterations(300)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BulletPile)->Unit(benchmark::kMillisecond)->Iterations(300)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PassSpheres)->Unit(benchmark::kMillisecond)->Iterations(120)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BulletSpheres)->Unit(benchmark::kMillisecond)->Iterations(120)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PassPyramidAsleep)->Unit(benchmark::kMillisecond)->Iterations(300)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BulletPyramidAsleep)->Unit(benchmark::kMillisecond)->Iterations(300)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PassPyramidAwake)->Unit(benchmark::kMillisecond)->Iterations(300)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BulletPyramidAwake)->Unit(benchmark::kMillisecond)->Iterations(300)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_PassPile", "BM_BulletPile", 0.0},
		{"BM_PassSpheres", "BM_BulletSpheres", 1.0},
		{"BM_PassPyramidAsleep", "BM_BulletPyramidAsleep", 0.0},
		{"BM_PassPyramidAwake", "BM_BulletPyramidAwake", 0.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
