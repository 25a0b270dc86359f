/* The scene's collision pass against Bullet's btDiscreteDynamicsWorld (btDbvtBroadphase, 4 sub-steps of 1/240 s,
 * 2 solver iterations) on the same scenes: 1,000 unit boxes dropped in a 10 × 10 × 10 block piling on a flat ground,
 * and a resting pyramid of 210 boxes (20 rows), kept awake or left to sleep. Each iteration is one pass
 * (resolveCollisions) or one Bullet cycle; the re-homing of what the pass moved is left out of the timing. */

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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

	struct SceneBench
	{
		explicit SceneBench (const std::vector< Vector3 > & centres)
		{
			for ( size_t index = 0; index < centres.size(); ++index )
			{
				boxes.push_back(Ovl::Tests::addBox(scene, "box" + std::to_string(index), centres[index], Vector3::fill(0.5F)));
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
		std::vector< std::shared_ptr< Ovl::Scenes::Node > > boxes;
		std::vector< std::shared_ptr< Ovl::Scenes::AbstractEntity > > moved;
		std::vector< Ovl::Scenes::Scene::PhysicsImpact > impacts;
	};

	void
	BM_PassPile (benchmark::State & state)
	{
		SceneBench bench{pileCentres()};

		for ( auto _ : state )
		{
			bench.pass(&state);
		}
	}

	void
	BM_PassPyramid (benchmark::State & state)
	{
		const bool asleep = state.range(0) != 0;
		SceneBench bench{pyramidCentres()};

		/* Settled first: two seconds, after which the pyramid sleeps. */
		for ( int cycle = 0; cycle < 120; ++cycle )
		{
			bench.pass(nullptr);
		}

		for ( auto _ : state )
		{
			if ( !asleep )
			{
				state.PauseTiming();

				for ( const auto & box : bench.boxes )
				{
					box->setStillCycles(0);
					box->setIslandKey(0);
					box->disableFlag(Ovl::Scenes::AbstractEntity::SimulationPaused);
				}

				state.ResumeTiming();
			}

			bench.pass(&state);
		}
	}

	void
	bulletCycles (benchmark::State & state, const std::vector< Vector3 > & centres, int settleCycles)
	{
		Ovl::Tests::SolverPass scenario;
		scenario.addBox({0, -1, 0}, {200, 1, 200}, 0.0F);

		for ( const auto & centre : centres )
		{
			scenario.addBox(centre, Vector3::fill(0.5F), 1.0F);
		}

		Ovl::Tests::BulletWorld bullet{scenario, 2};

		for ( int cycle = 0; cycle < settleCycles; ++cycle )
		{
			bullet.cycle();
		}

		for ( auto _ : state )
		{
			bullet.cycle();
		}
	}

	void BM_BulletPile (benchmark::State & state) { bulletCycles(state, pileCentres(), 0); }
	void BM_BulletPyramid (benchmark::State & state) { bulletCycles(state, pyramidCentres(), 120); }
}

BENCHMARK(BM_PassPile)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_BulletPile)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_PassPyramid)->Arg(0)->Arg(1)->ArgName("asleep")->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_BulletPyramid)->Unit(benchmark::kMillisecond)->Iterations(300);

BENCHMARK_MAIN();
