/* The cost of one 1/60 s logic cycle of physics (pairs, narrow phase and the soft-step solve) against Bullet's
 * btDiscreteDynamicsWorld stepping the same scene in 4 sub-steps of 1/240 s with 2 solver iterations each, in the same
 * run: a 210-box pyramid standing on the ground and 1,000 spheres settled in a bin. Each scene also reports how far its
 * resting bodies crept during the timed cycles ("drift_mm", the largest displacement of any body). Then the capsule
 * character's step through the scene's character world against btKinematicCharacterController in the same boxes.
 * Every case runs 5 repetitions, those of all cases in random interleaving unless the command line says otherwise; the
 * ratios printed at the end are of the median real times, ours over Bullet's (goals: 1.5 for the solver scenes, 2 for
 * the character). */

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include "MedianRatios.hpp"
#include "Scenes/CollisionPass.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/SolverPass.hpp"

namespace
{
	using Ovl::Tests::BulletWorld;
	using Ovl::Tests::SolverPass;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;

	constexpr int BulletIterations{2};

	/* 20 boxes of 1 m on the base row, one fewer on each row above: 210 in all, at rest on a static ground. */
	void
	buildPyramid (SolverPass & pass)
	{
		pass.addBox({0.0F, -0.5F, 0.0F}, {60.0F, 0.5F, 60.0F}, 0.0F);

		constexpr int Base{20};

		for ( int row = 0; row < Base; ++row )
		{
			const int count = Base - row;

			for ( int column = 0; column < count; ++column )
			{
				const float x = (static_cast< float >(column) - static_cast< float >(count - 1) * 0.5F) * 1.0F;
				pass.addBox({x, 0.5F + static_cast< float >(row), 0.0F}, {0.5F, 0.5F, 0.5F}, 1.0F);
			}
		}
	}

	/* A 10 x 10 x 10 lattice of spheres (radius 0.25 m) dropped into a 6 m square bin. */
	void
	buildSphereBin (SolverPass & pass)
	{
		pass.addBox({0.0F, -0.5F, 0.0F}, {4.0F, 0.5F, 4.0F}, 0.0F);
		pass.addBox({-3.5F, 2.5F, 0.0F}, {0.5F, 3.0F, 4.0F}, 0.0F);
		pass.addBox({3.5F, 2.5F, 0.0F}, {0.5F, 3.0F, 4.0F}, 0.0F);
		pass.addBox({0.0F, 2.5F, -3.5F}, {3.0F, 3.0F, 0.5F}, 0.0F);
		pass.addBox({0.0F, 2.5F, 3.5F}, {3.0F, 3.0F, 0.5F}, 0.0F);

		for ( int layer = 0; layer < 10; ++layer )
		{
			for ( int row = 0; row < 10; ++row )
			{
				for ( int column = 0; column < 10; ++column )
				{
					/* Every other layer shifted by a few centimetres, so that the lattice does not stand as a column. */
					const float shift = (layer % 2) * 0.05F;
					pass.addSphere({-2.475F + static_cast< float >(column) * 0.55F + shift, 0.3F + static_cast< float >(layer) * 0.55F, -2.475F + static_cast< float >(row) * 0.55F + shift}, 0.25F, 1.0F);
				}
			}
		}
	}

	/* The largest distance any moving body went between two snapshots, in millimetres. */
	double
	largestDisplacement (const std::vector< Vector3 > & before, const std::vector< Vector3 > & after)
	{
		double largest = 0.0;

		for ( size_t index = 0; index < before.size(); ++index )
		{
			largest = std::max(largest, static_cast< double >((after[index] - before[index]).length()) * 1000.0);
		}

		return largest;
	}

	std::vector< Vector3 >
	positionsOf (const SolverPass & pass)
	{
		std::vector< Vector3 > positions;

		for ( const auto & body : pass.bodies() )
		{
			positions.push_back(body.frame.position());
		}

		return positions;
	}

	std::vector< Vector3 >
	positionsOf (const BulletWorld & world, size_t count)
	{
		std::vector< Vector3 > positions;

		for ( size_t index = 0; index < count; ++index )
		{
			positions.push_back(world.position(index));
		}

		return positions;
	}

	void
	runOurs (benchmark::State & state, void (*build) (SolverPass &), int settlingCycles)
	{
		SolverPass pass;
		build(pass);

		for ( int cycle = 0; cycle < settlingCycles; ++cycle )
		{
			pass.cycle();
		}

		const auto before = positionsOf(pass);
		int64_t cycles = 0;

		for ( auto _ : state )
		{
			pass.cycle();
			++cycles;
		}

		state.counters["drift_mm"] = largestDisplacement(before, positionsOf(pass));
		state.counters["cycles"] = static_cast< double >(cycles);
	}

	void
	runBullet (benchmark::State & state, void (*build) (SolverPass &), int settlingCycles)
	{
		SolverPass pass;
		build(pass);
		BulletWorld world{pass, BulletIterations};

		for ( int cycle = 0; cycle < settlingCycles; ++cycle )
		{
			world.cycle();
		}

		const auto before = positionsOf(world, pass.bodies().size());
		int64_t cycles = 0;

		for ( auto _ : state )
		{
			world.cycle();
			++cycles;
		}

		state.counters["drift_mm"] = largestDisplacement(before, positionsOf(world, pass.bodies().size()));
		state.counters["cycles"] = static_cast< double >(cycles);
	}

	/* The pyramid starts at rest: every cycle is timed. The spheres settle for 5 s first. */
	constexpr int PyramidSettling{0};
	constexpr int SphereSettling{300};

	void OursPyramid (benchmark::State & state) { runOurs(state, buildPyramid, PyramidSettling); }
	void BulletPyramid (benchmark::State & state) { runBullet(state, buildPyramid, PyramidSettling); }
	void OursSphereBin (benchmark::State & state) { runOurs(state, buildSphereBin, SphereSettling); }
	void BulletSphereBin (benchmark::State & state) { runBullet(state, buildSphereBin, SphereSettling); }

	BENCHMARK(OursPyramid)->Unit(benchmark::kMillisecond)->Iterations(300)->ReportAggregatesOnly(true)->UseRealTime();
	BENCHMARK(BulletPyramid)->Unit(benchmark::kMillisecond)->Iterations(300)->ReportAggregatesOnly(true)->UseRealTime();
	BENCHMARK(OursSphereBin)->Unit(benchmark::kMillisecond)->Iterations(120)->ReportAggregatesOnly(true)->UseRealTime();
	BENCHMARK(BulletSphereBin)->Unit(benchmark::kMillisecond)->Iterations(120)->ReportAggregatesOnly(true)->UseRealTime();

	/* The character's course: a floor, a ring of 24 crates and 8 steps of 0.2 m, walked round at 4 m/s. */
	struct Crate
	{
		Vector3 centre;
		Vector3 half;
	};

	std::vector< Crate >
	characterCourse ()
	{
		std::vector< Crate > crates{{{0.0F, -1.0F, 0.0F}, {50.0F, 1.0F, 50.0F}}};

		for ( int index = 0; index < 24; ++index )
		{
			const float angle = static_cast< float >(index) * 0.2618F;
			crates.push_back({{std::cos(angle) * 9.0F, 0.5F, std::sin(angle) * 9.0F}, {0.5F, 0.5F, 0.5F}});
		}

		for ( int index = 0; index < 8; ++index )
		{
			const float angle = static_cast< float >(index) * 0.7854F + 0.1F;
			crates.push_back({{std::cos(angle) * 6.0F, 0.1F, std::sin(angle) * 6.0F}, {0.6F, 0.1F, 0.6F}});
		}

		return crates;
	}

	/* The wanted velocity of a cycle: round a circle of 6 m radius, so that the character meets the steps and the crates. */
	Vector3
	walkVelocity (int64_t cycle)
	{
		const float angle = static_cast< float >(cycle % 600) * (6.2832F / 600.0F);

		return Vector3{-std::sin(angle), 0.0F, std::cos(angle)} * 4.0F + Vector3{std::cos(angle), 0.0F, std::sin(angle)} * 0.5F;
	}

	/*
	 * The character as the scene's collision pass steps it: the scene's character world over the pass's list of
	 * entities (here the course's crates, boxes of the scene whose movable switch is off, the floor one of them), built
	 * afresh for each step as the pass does. Bullet's controller steps its world once per cycle, the pair cache of its
	 * ghost object kept by its broad phase.
	 */
	void
	OursCharacter (benchmark::State & state)
	{
		auto scene = Ovl::Tests::makeGroundedScene("Character", nullptr, 500.0F);
		std::vector< std::shared_ptr< Ovl::Scenes::AbstractEntity > > crates;

		for ( const auto & crate : characterCourse() )
		{
			auto box = Ovl::Tests::addBox(scene, "crate" + std::to_string(crates.size()), crate.centre, crate.half);
			box->setMovable(false);
			crates.push_back(std::move(box));
		}

		const Ovl::Scenes::KinematicCentres noKinematicBodies;
		/* The character is not one of the entities: no index of the list is its own. */
		const auto noSelf = static_cast< uint32_t >(crates.size());
		Ovl::Physics::CharacterController controller;
		Vector3 position{6.0F, 0.0F, 0.0F};
		int64_t cycle = 0;

		for ( auto _ : state )
		{
			Ovl::Scenes::SceneCharacterWorld world{nullptr, crates, noKinematicBodies, static_cast< uint64_t >(cycle), noSelf, SolverPass::CycleDuration};
			controller.setWantedVelocity(walkVelocity(cycle++));
			position = controller.step(world, position, {0.0F, 1.0F, 0.0F}, 9.807F, SolverPass::CycleDuration);
			benchmark::DoNotOptimize(position);
		}

		state.counters["travel_m"] = static_cast< double >(position.length());
	}

	void
	BulletCharacter (benchmark::State & state)
	{
		btDefaultCollisionConfiguration configuration;
		btCollisionDispatcher dispatcher{&configuration};
		btDbvtBroadphase broadphase;
		btGhostPairCallback ghostCallback;
		broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
		btSequentialImpulseConstraintSolver solver;
		btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
		world.setGravity({0.0F, -9.807F, 0.0F});

		std::vector< std::unique_ptr< btBoxShape > > shapes;
		std::vector< std::unique_ptr< btCollisionObject > > objects;

		for ( const auto & crate : characterCourse() )
		{
			auto & shape = shapes.emplace_back(std::make_unique< btBoxShape >(Ovl::Tests::toBullet(crate.half)));
			auto & object = objects.emplace_back(std::make_unique< btCollisionObject >());
			btTransform transform;
			transform.setIdentity();
			transform.setOrigin(Ovl::Tests::toBullet(crate.centre));
			object->setWorldTransform(transform);
			object->setCollisionShape(shape.get());
			world.addCollisionObject(object.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter & ~btBroadphaseProxy::StaticFilter);
		}

		/* The same capsule: radius 0.4 m, 1.8 m tall, its feet at the origin; steps of 0.3 m. */
		btCapsuleShape capsule{0.4F, 1.0F};
		btPairCachingGhostObject ghost;
		btTransform start;
		start.setIdentity();
		start.setOrigin({6.0F, 0.9F, 0.0F});
		ghost.setWorldTransform(start);
		ghost.setCollisionShape(&capsule);
		ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
		btKinematicCharacterController character{&ghost, &capsule, 0.3F};
		character.setGravity({0.0F, -9.807F, 0.0F});
		world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter, btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
		world.addAction(&character);

		int64_t cycle = 0;

		for ( auto _ : state )
		{
			character.setWalkDirection(Ovl::Tests::toBullet(walkVelocity(cycle++) * SolverPass::CycleDuration));
			world.stepSimulation(SolverPass::CycleDuration, 1, SolverPass::CycleDuration);
		}

		state.counters["travel_m"] = static_cast< double >(ghost.getWorldTransform().getOrigin().length());

		world.removeAction(&character);
		world.removeCollisionObject(&ghost);

		for ( auto & object : objects )
		{
			world.removeCollisionObject(object.get());
		}

	}

	BENCHMARK(OursCharacter)->Unit(benchmark::kMicrosecond)->Iterations(3000)->ReportAggregatesOnly(true)->UseRealTime();
	BENCHMARK(BulletCharacter)->Unit(benchmark::kMicrosecond)->Iterations(3000)->ReportAggregatesOnly(true)->UseRealTime();
}

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"OursPyramid", "BulletPyramid", 1.5},
		{"OursSphereBin", "BulletSphereBin", 1.5},
		{"OursCharacter", "BulletCharacter", 2.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
