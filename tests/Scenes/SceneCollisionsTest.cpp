#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/CollisionPass.hpp"
#include "Scenes/Component/CharacterController.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/GroundDouble.hpp"
#include "Support/SolverPass.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Scenes::Node;
using Base::Math::TransformSpace;
using Frame = Base::Math::CartesianFrame< float >;
using Vector3 = Base::Math::Vector< 3, float >;
using Tests::GroundDouble;

namespace
{
	constexpr float Gravity{9.807F};
	constexpr float Step{1.0F / 60.0F};

	class SceneCollisionsTest : public testing::Test
	{
		protected:

			/** @brief Runs logic cycles with the simulation on (or off), numbering the engine cycles from 1. */
			void
			runCycles (uint64_t count, bool simulation = true)
			{
				this->runCyclesOf(m_scene, count, simulation);
			}

			/** @brief The same on another scene of the test. */
			void
			runCyclesOf (Scenes::Scene & scene, uint64_t count, bool simulation = true)
			{
				for ( uint64_t index = 0; index < count; ++index )
				{
					scene.processLogics(++m_engineCycle, simulation);
				}
			}

			/** @brief One pass on its own, its lists kept for the test. */
			void
			runPass ()
			{
				m_scene.resolveCollisions(m_moved, m_impacts);
			}

			[[nodiscard]]
			bool
			wasMoved (const std::shared_ptr< AbstractEntity > & entity) const
			{
				return std::find(m_moved.begin(), m_moved.end(), entity) != m_moved.end();
			}

			/** @brief The sum of the impacts the pass reported for an entity. */
			[[nodiscard]]
			std::vector< float >
			impactsOf (const std::shared_ptr< AbstractEntity > & entity) const
			{
				std::vector< float > impulses;

				for ( const auto & [hit, impulse] : m_impacts )
				{
					if ( hit == entity )
					{
						impulses.push_back(impulse);
					}
				}

				return impulses;
			}

			/** @brief The body of the last pass at the slot of an entity (its place among the pass's entities by creation). */
			[[nodiscard]]
			const Physics::SoftStepSolver::Body &
			bodyAt (size_t slot) const
			{
				return m_scene.physicsBodies().at(slot);
			}

			std::shared_ptr< GroundDouble > m_ground{GroundDouble::flat(0.0F)};
			Scenes::Scene m_scene{Tests::makeGroundedScene("Collisions", m_ground)};
			std::vector< std::shared_ptr< AbstractEntity > > m_moved;
			std::vector< Scenes::Scene::PhysicsImpact > m_impacts;
			uint64_t m_engineCycle{0};
	};

	/** @brief Kinetic plus potential energy of nodes over a ground at 0 (J). */
	[[nodiscard]]
	double
	mechanicalEnergy (const std::vector< std::shared_ptr< Node > > & nodes)
	{
		double total = 0.0;

		for ( const auto & node : nodes )
		{
			const double mass = node->bodyPhysicalProperties().mass();
			const double speed = node->linearVelocity().length();
			total += 0.5 * mass * speed * speed + mass * Gravity * node->getWorldPosition()[1];
			/* The spin of a unit cube of this mass: I = m / 6 about every axis. */
			const double spin = node->angularVelocity().length();
			total += 0.5 * (mass / 6.0) * spin * spin;
		}

		return total;
	}
}

TEST_F(SceneCollisionsTest, ASceneOfStaticEntitiesOnlyBuildsEmptyBodiesAndReportsNothing)
{
	const auto statue = m_scene.createStaticEntity("statue", Frame{Vector3{0, 5, 0}});
	Tests::makeBody(*statue, std::make_unique< Physics::BoxCollisionModel >(Tests::CollisionBox3{Vector3::fill(1), Vector3::fill(-1)}, true), {});
	const auto other = m_scene.createStaticEntity("other", Frame{Vector3{0.5F, 5, 0}});
	Tests::makeBody(*other, std::make_unique< Physics::BoxCollisionModel >(Tests::CollisionBox3{Vector3::fill(1), Vector3::fill(-1)}, true), {});

	this->runPass();

	/* The world body, then one empty placeholder per entity. */
	ASSERT_EQ(m_scene.physicsBodies().size(), 3U);

	for ( const auto & body : m_scene.physicsBodies() )
	{
		EXPECT_EQ(body.movable, nullptr);
		EXPECT_EQ(body.inverseMass, 0.0F);
		EXPECT_EQ(body.position, Vector3{});
	}

	EXPECT_TRUE(m_scene.physicsManifolds().empty());
	EXPECT_TRUE(m_moved.empty());
	EXPECT_TRUE(m_impacts.empty());
}

TEST_F(SceneCollisionsTest, WithoutAPhysicsOctreeThePassOnlyEmptiesItsLists)
{
	Scenes::Scene empty{Tests::makeGroundedScene("NoOctree", m_ground, 0.0F)};
	m_moved.push_back(m_scene.root());
	m_impacts.push_back({m_scene.root(), 1.0F});

	empty.resolveCollisions(m_moved, m_impacts);

	EXPECT_TRUE(m_moved.empty());
	EXPECT_TRUE(m_impacts.empty());
	EXPECT_TRUE(empty.physicsBodies().empty());
}

/* Dropped from several heights (a single one passed by chance once): the box lands in the cycle of its first contact,
 * the first whose fall is slowed rather than sped up, as Bullet's does; its impact comes with that contact. */
TEST_F(SceneCollisionsTest, ADroppedBoxLandsInFreeFallTimeAlongsideBulletReportsItsImpactAndRestsGrounded)
{
	constexpr float Mass{2.0F};

	for ( const float height : {4.0F, 5.0F, 2.3F} )
	{
		SCOPED_TRACE("dropped from " + std::to_string(height) + " m");
		Scenes::Scene scene{Tests::makeGroundedScene("Drop", m_ground, 100.0F)};

		/* A 1 m box of 2 kg whose bottom is that high above the ground. */
		const auto box = Tests::addBox(scene, "box", {0, height + 0.5F, 0}, Vector3::fill(0.5F), {Mass});
		Tests::ImpactRecorder recorder;
		recorder.observe(box.get());

		/* Bullet: the same box over a static ground box, 4 sub-steps of 1/240 s per cycle. */
		Tests::SolverPass scenario;
		scenario.addBox({0, -1, 0}, {50, 1, 50}, 0.0F);
		scenario.addBox({0, height + 0.5F, 0}, Vector3::fill(0.5F), Mass);
		Tests::BulletWorld bullet{scenario};

		int landing = -1;
		int bulletLanding = -1;
		int impactCycle = -1;
		float speedAtImpact = -1.0F;

		for ( int cycle = 1; cycle <= 120 && (landing < 0 || bulletLanding < 0 || impactCycle < 0); ++cycle )
		{
			const auto before = box->linearVelocity()[1];
			const auto bulletBefore = bullet.velocity(1)[1];
			const auto speedBefore = box->linearSpeed();
			this->runCyclesOf(scene, 1);
			bullet.cycle();

			/* Free fall only ever speeds the fall up: the first slowed cycle is the contact's. */
			if ( landing < 0 && box->linearVelocity()[1] > before )
			{
				landing = cycle;
			}

			if ( bulletLanding < 0 && bullet.velocity(1)[1] > bulletBefore )
			{
				bulletLanding = cycle;
			}

			if ( impactCycle < 0 && !recorder.impulses.empty() )
			{
				impactCycle = cycle;
				speedAtImpact = speedBefore;
			}
		}

		/* The bottom reaches the ground during the cycle after the free-fall time; the contact that stops it comes in
		 * that cycle or, found at its end, in the next one. */
		const auto fallTime = std::sqrt(2.0F * height / Gravity) / Step;
		const auto reached = static_cast< int >(std::ceil(fallTime));
		ASSERT_GT(landing, 0);
		EXPECT_GE(landing, reached) << "free fall " << fallTime;
		EXPECT_LE(landing, reached + 1) << "free fall " << fallTime;
		EXPECT_LE(std::abs(landing - bulletLanding), 1) << "Bullet landed at cycle " << bulletLanding;
		EXPECT_EQ(impactCycle, landing);
		ASSERT_EQ(recorder.impulses.size(), 1U);

		/* mass × approach speed ÷ the step. */
		const auto expected = Mass * std::sqrt(2.0F * Gravity * height) / Step;
		EXPECT_NEAR(recorder.impulses.front(), expected, expected * 0.03F);
		EXPECT_NEAR(recorder.impulses.front(), Mass * speedAtImpact / Step, expected * 0.03F);

		this->runCyclesOf(scene, 60);
		EXPECT_EQ(box->groundedSource(), Physics::GroundedSource::Ground);
		EXPECT_NEAR(box->getWorldPosition()[1], 0.5F, 0.02F);

		const auto rest = box->getWorldPosition();
		this->runCyclesOf(scene, 600);
		EXPECT_LT((box->getWorldPosition() - rest).length(), 0.001F);
	}
}

/* A body whose only component gives no bounds used to get a box spanning the inverted empty box and hang in the air:
 * it falls as a point, in free-fall time, through nothing. */
TEST_F(SceneCollisionsTest, ABodyWithoutBoundsFallsAsAPoint)
{
	const auto node = m_scene.root()->createChild("ghost", Base::Math::CartesianFrame< float >{Vector3{0, 10, 0}}, 0);
	auto component = std::make_shared< Tests::ComponentDouble >("Weight", *node);
	component->bodyPhysicalProperties().setMass(2.0F, false);
	ASSERT_TRUE(node->linkComponent(component));
	ASSERT_FALSE(node->hasCollisionModel());

	constexpr int Cycles{30};
	this->runCycles(Cycles);

	/* Velocity first, then the move: n(n + 1)/2 steps of g dt². */
	const auto fallen = 10.0F - node->getWorldPosition()[1];
	const auto expected = Gravity * Step * Step * static_cast< float >(Cycles * (Cycles + 1) / 2);
	EXPECT_NEAR(fallen, expected, expected * 0.05F);
}

TEST_F(SceneCollisionsTest, StacksSettleWhereBulletSettlesThemWithoutGainingEnergyAndTheirNormalsRunFromTheOlderBody)
{
	struct Case
	{
		const char * name;
		/* The boxes of the bottom row; each row above has one fewer, shifted by half a box. */
		int baseCount;
		/* 1: a column of that many boxes. */
		bool column;
	};

	const std::vector< Case > cases{
		{"a column of 10 boxes", 10, true},
		{"a pyramid of 55 boxes", 10, false},
	};

	for ( const auto & [name, baseCount, column] : cases )
	{
		Scenes::Scene scene{Tests::makeGroundedScene(name, m_ground)};
		Tests::SolverPass scenario;
		scenario.addBox({0, -1, 0}, {50, 1, 50}, 0.0F);
		std::vector< std::shared_ptr< Node > > boxes;

		/* A gap of 1 mm between rows, none at the ground. */
		for ( int row = 0; row < baseCount; ++row )
		{
			const int count = column ? 1 : baseCount - row;

			for ( int index = 0; index < count; ++index )
			{
				const Vector3 centre{column ? 0.0F : (static_cast< float >(index) - static_cast< float >(count - 1) * 0.5F) * 1.01F, 0.5F + static_cast< float >(row) * 1.001F, 0.0F};
				boxes.push_back(Tests::addBox(scene, "box" + std::to_string(boxes.size()), centre, Vector3::fill(0.5F)));
				scenario.addBox(centre, Vector3::fill(0.5F), 1.0F);
			}
		}

		Tests::BulletWorld bullet{scenario};
		const auto start = mechanicalEnergy(boxes);
		double highest = start;
		size_t pairs = 0;

		for ( uint64_t cycle = 1; cycle <= 240; ++cycle )
		{
			scene.processLogics(cycle, true);
			bullet.cycle();
			highest = std::max(highest, mechanicalEnergy(boxes));

			/* Between two boxes, A is the older one and the normal runs from it towards the other. */
			for ( const auto & manifold : scene.physicsManifolds() )
			{
				if ( manifold.indexB == 0 )
				{
					continue;
				}

				++pairs;
				const auto & bodies = scene.physicsBodies();
				ASSERT_LT(manifold.key.values[0], manifold.key.values[1]) << name;
				ASSERT_GT(Vector3::dotProduct(manifold.normal, bodies[manifold.indexB].position - bodies[manifold.indexA].position), 0.0F) << name << " at cycle " << cycle;
			}
		}

		EXPECT_GT(pairs, 0U) << name;
		EXPECT_LE(highest, start + 1e-3 * std::abs(start)) << name;

		/* Soft contacts yield under their load where Bullet's rigid ones do not: each box is compared with Bullet's
		 * lowered by that yield (a pyramid's rows carry less than a column's, bounded by it). */
		float worst = 0.0F;

		for ( size_t index = 0; index < boxes.size(); ++index )
		{
			const auto ours = boxes[index]->getWorldPosition();
			const auto theirs = bullet.position(index + 1);
			const auto level = static_cast< size_t >(std::lround(theirs[1] - 0.5F)) + 1;
			const auto yield = Tests::softColumnYield(level, static_cast< size_t >(baseCount));
			const float horizontal = std::hypot(ours[0] - theirs[0], ours[2] - theirs[2]);
			const float below = theirs[1] - ours[1];
			worst = std::max(worst, std::max(horizontal, std::abs(below - (column ? yield : 0.0F))));

			EXPECT_LT(horizontal, 0.01F) << name << ": box " << index << " at " << ours << ", Bullet's at " << theirs;

			if ( column )
			{
				EXPECT_NEAR(below, yield, 0.01F) << name << ": box " << index << " at " << ours << ", Bullet's at " << theirs;
			}
			else
			{
				EXPECT_GT(below, -0.01F) << name << ": box " << index << " at " << ours << ", Bullet's at " << theirs;
				EXPECT_LT(below, yield + 0.01F) << name << ": box " << index << " at " << ours << ", Bullet's at " << theirs;
			}
		}

		std::cout << "[ figures  ] " << name << ": worst distance to Bullet's (less the yield) " << worst * 1000.0F << " mm\n";
	}
}

TEST_F(SceneCollisionsTest, TwoRunsOfOneSceneEndInTheSameState)
{
	const auto run = [this] () {
		Scenes::Scene scene{Tests::makeGroundedScene("Run", m_ground)};
		std::vector< std::shared_ptr< Node > > boxes;

		for ( int index = 0; index < 12; ++index )
		{
			const Vector3 centre{static_cast< float >(index % 3) * 0.7F, 1.0F + static_cast< float >(index) * 1.2F, static_cast< float >(index % 2) * 0.3F};
			boxes.push_back(Tests::addBox(scene, "box" + std::to_string(index), centre, Vector3::fill(0.5F), {1.0F + static_cast< float >(index % 4), 0.2F}));
		}

		for ( uint64_t cycle = 1; cycle <= 180; ++cycle )
		{
			scene.processLogics(cycle, true);
		}

		return Tests::physicsStateHash(boxes);
	};

	EXPECT_EQ(run(), run());
}

/* A 20 × 20 grid of spheres pressed 1 cm into each other and into a static floor holding them all: wherever the grid
 * lies against the octree's planes (some spheres held by the root, others several levels down), one pass finds every
 * touching pair once, the floor's with each sphere and the 760 of the grid's neighbours, and no other (the diagonals are
 * apart). */
TEST(SceneCollisionPairs, OnePassFindsEveryTouchingPairOnceAcrossTheOctreeLevels)
{
	constexpr int Side{20};
	constexpr float Radius{0.25F};
	constexpr float Spacing{0.49F};

	const struct
	{
		const char * name;
		Vector3 offset;
	} cases[]{
		{"across the root's planes", {0.0F, 3.3F, 0.0F}},
		{"off the root's planes", {0.37F, 3.3F, -0.61F}},
		{"across deeper planes", {50.1F, 12.4F, -24.8F}},
		{"in one deep corner", {-71.3F, 61.9F, 83.9F}}
	};

	for ( const auto & [name, offset] : cases )
	{
		SCOPED_TRACE(name);

		Scenes::Scene scene{Tests::makeGroundedScene("Pairs", nullptr)};
		auto floor = Tests::addBox(scene, "floor", {0.0F, offset[1] - 0.5F, 0.0F}, {95.0F, 0.5F, 95.0F});
		floor->setMovable(false);

		for ( int row = 0; row < Side; ++row )
		{
			for ( int column = 0; column < Side; ++column )
			{
				const Vector3 centre{(static_cast< float >(column) - 9.5F) * Spacing, Radius - 0.01F, (static_cast< float >(row) - 9.5F) * Spacing};
				Tests::addSphere(scene, "sphere" + std::to_string(row * Side + column), centre + offset, Radius);
			}
		}

		/* A node made before its model waits at the root until it moves: the first cycle places the spheres again. */
		scene.processLogics(1, true);

		/* The spheres lie in sectors of several levels below the floor's. */
		ASSERT_NE(scene.physicsOctree(), nullptr);
		EXPECT_GE(scene.physicsOctree()->getDepth(), 3U);
		EXPECT_EQ(floor->octreeLinks().sector< true >(), scene.physicsOctree().get());
		size_t deepSpheres = 0;
		scene.physicsOctree()->forEachElement([&deepSpheres] (const std::shared_ptr< AbstractEntity > & element) { deepSpheres += element->octreeLinks().sector< true >()->getDistance() >= 2 ? 1 : 0; });
		EXPECT_GT(deepSpheres, size_t{Side * Side / 2});

		scene.processLogics(2, true);

		/* A manifold's pair by the creation numbers of its entities. */
		std::vector< std::pair< uint64_t, uint64_t > > spherePairs;
		size_t floorContacts = 0;

		for ( const auto & manifold : scene.physicsManifolds() )
		{
			const auto first = manifold.key.values[0];
			const auto second = manifold.key.values[1];

			if ( first == floor->creationNumber() || second == floor->creationNumber() )
			{
				++floorContacts;
			}
			else
			{
				spherePairs.emplace_back(std::min(first, second), std::max(first, second));
			}
		}

		EXPECT_EQ(floorContacts, size_t{Side * Side});
		EXPECT_EQ(spherePairs.size(), size_t{2 * Side * (Side - 1)});

		std::sort(spherePairs.begin(), spherePairs.end());
		EXPECT_EQ(std::adjacent_find(spherePairs.begin(), spherePairs.end()), spherePairs.end()) << "a pair was tested twice";
	}
}

TEST_F(SceneCollisionsTest, AKinematicMeshMovesAtItsDisplacementSinceThePreviousPassAndOnlyFromThatPass)
{
	const auto plate = Tests::addPlate(m_scene, "plate", {0, 10, 0}, 1.0F);

	this->runCycles(1);
	ASSERT_EQ(m_scene.physicsBodies().size(), 2U);
	EXPECT_EQ(this->bodyAt(1).movable, nullptr);
	EXPECT_EQ(this->bodyAt(1).inverseMass, 0.0F);
	EXPECT_EQ(this->bodyAt(1).linearVelocity, Vector3{});

	plate->move({0.1F, 0, 0}, TransformSpace::World);
	this->runCycles(1);
	EXPECT_FLOAT_EQ(this->bodyAt(1).linearVelocity[0], 0.1F * 59.999996F);

	this->runCycles(1);
	EXPECT_EQ(this->bodyAt(1).linearVelocity, Vector3{});

	/* Ten seconds without simulation, then a move: the centre kept from before is stale, not a velocity. */
	this->runCycles(600, false);
	plate->move({0.1F, 0, 0}, TransformSpace::World);
	this->runCycles(1);
	EXPECT_EQ(this->bodyAt(1).linearVelocity, Vector3{});

	plate->move({0, 0.2F, 0}, TransformSpace::World);
	this->runCycles(1);
	EXPECT_NEAR(this->bodyAt(1).linearVelocity[1], 0.2F * 59.999996F, 1e-4F);
}

TEST_F(SceneCollisionsTest, AMovingKinematicMeshPushesABoxAndTwoMeshesNeverCollide)
{
	const auto box = Tests::addBox(m_scene, "box", {0, 0.5F, 0}, Vector3::fill(0.5F));
	/* A wall plate facing +X just behind the box, and a level plate crossing it 0.3 above the box. */
	const auto pusher = Tests::addPlate(m_scene, "pusher", {-0.52F, 0.6F, 0}, 1.0F);
	pusher->yaw(1.5707964F, TransformSpace::Local);
	const auto crossing = Tests::addPlate(m_scene, "crossing", {-0.52F, 1.3F, 0}, 1.0F);
	crossing->pitch(-1.5707964F, TransformSpace::Local);

	this->runCycles(30);
	ASSERT_LT(std::abs(box->getWorldPosition()[0]), 0.01F);

	for ( int cycle = 0; cycle < 20; ++cycle )
	{
		pusher->move({0.02F, 0, 0}, TransformSpace::World);
		crossing->move({0.02F, 0, 0}, TransformSpace::World);
		this->runCycles(1);

		for ( const auto & manifold : m_scene.physicsManifolds() )
		{
			EXPECT_FALSE(manifold.key.values[0] == pusher->creationNumber() && manifold.key.values[1] == crossing->creationNumber()) << "the two meshes collided";
		}
	}

	EXPECT_GT(box->getWorldPosition()[0], 0.2F);
	EXPECT_GT(box->linearVelocity()[0], 0.5F);
}

TEST_F(SceneCollisionsTest, ABodySunkIntoTheGroundIsLiftedToItAndItsFallIsStopped)
{
	const auto box = Tests::addBox(m_scene, "box", {3, -0.1F, 2}, Vector3::fill(0.5F));
	box->setLinearVelocity({0, -2, 0});

	this->runPass();

	EXPECT_TRUE(this->wasMoved(box));
	/* Lifted by 0.6 so that its bottom lies on the ground under its centre, then one step of the solver. */
	EXPECT_NEAR(box->getWorldPosition()[1], 0.5F, 0.01F);
	EXPECT_GT(box->linearVelocity()[1], -0.2F);
	EXPECT_LT(box->linearVelocity()[1], 0.2F);
}

TEST_F(SceneCollisionsTest, ABodyLeavingTheCubeIsPushedBackAndBouncesWithItsBounciness)
{
	/* 6 m/s along +X from 99.45: after the pass's step its face would stand at 100.05, 0.05 past the cube's. */
	const auto box = Tests::addBox(m_scene, "box", {99.45F, 5, 0}, Vector3::fill(0.5F), {.bounciness = 0.5F});
	box->setLinearVelocity({6, 0, 0});

	this->runPass();

	EXPECT_TRUE(this->wasMoved(box));
	EXPECT_NEAR(box->getWorldPosition()[0], 99.5F, 1e-4F);
	/* The outward 6 m/s reflected with (1 + 0.5): 6 - 6 x 1.5. */
	EXPECT_NEAR(box->linearVelocity()[0], -3.0F, 1e-4F);
}

TEST_F(SceneCollisionsTest, AFastSphereStopsBeforeAThinWallAndBouncesWithTheLargerBounciness)
{
	struct Case
	{
		const char * name;
		float sphereBounciness;
		float wallBounciness;
		bool meshWall;
	};

	const std::vector< Case > cases{
		{"a bouncier wall", 0.2F, 0.6F, false},
		{"a bouncier sphere", 0.5F, 0.1F, false},
		{"a mesh wall", 0.3F, 0.0F, true},
	};

	for ( const auto & [name, sphereBounciness, wallBounciness, meshWall] : cases )
	{
		Scenes::Scene scene{Tests::makeGroundedScene(name, nullptr)};
		constexpr float Radius{0.1F};
		constexpr float WallFace{0.3F};
		/* 30 m/s: 0.5 m per step, from 0.2 m before the wall's face to beyond the 1 cm wall. */
		const auto sphere = Tests::addSphere(scene, "sphere", {0, 5, 0}, Radius, {1.5F, sphereBounciness});
		sphere->setFreeFlyMode(true);
		sphere->setLinearVelocity({30, 0, 0});
		std::shared_ptr< AbstractEntity > wall;

		if ( meshWall )
		{
			auto plate = Tests::addPlate(scene, "wall", {WallFace, 5, 0}, 2.0F);
			plate->yaw(-1.5707964F, TransformSpace::Local);
			plate->setMovable(false);
			wall = plate;
		}
		else
		{
			auto statue = scene.createStaticEntity("wall", Frame{Vector3{WallFace + 0.005F, 5, 0}});
			Tests::makeBody(*statue, std::make_unique< Physics::BoxCollisionModel >(Tests::CollisionBox3{{0.005F, 2, 2}, {-0.005F, -2, -2}}, true), {1.0F, wallBounciness});
			wall = statue;
		}

		std::vector< std::shared_ptr< AbstractEntity > > moved;
		std::vector< Scenes::Scene::PhysicsImpact > impacts;
		scene.resolveCollisions(moved, impacts);

		const auto restitution = std::max(sphereBounciness, meshWall ? 0.0F : wallBounciness);
		EXPECT_NEAR(sphere->getWorldPosition()[0], WallFace - Radius - 0.005F, 1e-3F) << name;
		EXPECT_NEAR(sphere->linearVelocity()[0], -30.0F * restitution, 1e-2F) << name;
		ASSERT_FALSE(impacts.empty()) << name;
		EXPECT_EQ(impacts.front().entity, sphere) << name;
		EXPECT_NEAR(impacts.front().impulse, 1.5F * 30.0F / Step, 1.0F) << name;

		if ( meshWall )
		{
			EXPECT_FLOAT_EQ(wall->getWorldCoordinates().position()[0], WallFace) << name;
		}
	}
}

TEST_F(SceneCollisionsTest, AGroundImpactIsReportedOnlyAboveFiveCentimetresPerSecond)
{
	struct Case
	{
		float speed;
		bool reported;
	};

	const std::vector< Case > cases{
		{0.04F, false},
		{0.06F, true},
	};

	for ( const auto & [speed, reported] : cases )
	{
		Scenes::Scene scene{Tests::makeGroundedScene("Touch", m_ground)};
		const auto box = Tests::addBox(scene, "box", {0, 0.5F, 0}, Vector3::fill(0.5F), {2.0F});
		box->setFreeFlyMode(true);
		box->setLinearVelocity({0, -speed, 0});

		std::vector< std::shared_ptr< AbstractEntity > > moved;
		std::vector< Scenes::Scene::PhysicsImpact > impacts;
		scene.resolveCollisions(moved, impacts);

		ASSERT_EQ(impacts.size(), reported ? 1U : 0U) << speed;

		if ( reported )
		{
			EXPECT_EQ(impacts[0].entity, box);
			EXPECT_NEAR(impacts[0].impulse, 2.0F * speed / Step, 2.0F * speed / Step * 0.02F);
		}

		/* The contact pushed, so the box is grounded on the ground either way. */
		EXPECT_EQ(box->groundedSource(), Physics::GroundedSource::Ground) << speed;
	}
}

TEST_F(SceneCollisionsTest, ABoxOnABoxIsGroundedOnItsTraitAndTheLowerOneOnTheGroundOnly)
{
	const auto lower = Tests::addBox(m_scene, "lower", {0, 0.5F, 0}, Vector3::fill(0.5F));
	const auto upper = Tests::addBox(m_scene, "upper", {0, 1.5F, 0}, Vector3::fill(0.5F));

	this->runCycles(5);

	EXPECT_EQ(upper->groundedSource(), Physics::GroundedSource::Entity);
	EXPECT_TRUE(upper->isGroundedOn(lower.get()));
	EXPECT_EQ(lower->groundedSource(), Physics::GroundedSource::Ground);
}

TEST_F(SceneCollisionsTest, ALoneBoxSleepsAtTheEndOfItsThirtiethStillPass)
{
	const auto box = Tests::addBox(m_scene, "box", {0, 0.5F, 0}, Vector3::fill(0.5F));

	int pausedAt = 0;

	for ( int pass = 1; pass <= 60 && pausedAt == 0; ++pass )
	{
		this->runCycles(1);

		if ( box->isFlagEnabled(AbstractEntity::SimulationPaused) )
		{
			pausedAt = pass;
		}
	}

	EXPECT_EQ(pausedAt, 30);
	EXPECT_EQ(box->linearVelocity(), Vector3{});
	EXPECT_EQ(box->islandKey(), box->creationNumber());

	/* Asleep, it stays where it is and is not a body of the solver any more. */
	const auto rest = box->getWorldPosition();
	this->runCycles(30);
	EXPECT_EQ(box->getWorldPosition(), rest);
	EXPECT_EQ(m_scene.physicsBodies().at(1).awake, 0);
}

TEST_F(SceneCollisionsTest, AStackSleepsAsOneIslandAndWakesWholeWhenOneBoxIsMovedOrItsSupportLeaves)
{
	const auto lower = Tests::addBox(m_scene, "lower", {0, 0.5F, 0}, Vector3::fill(0.5F));
	const auto upper = Tests::addBox(m_scene, "upper", {0, 1.5F, 0}, Vector3::fill(0.5F));

	this->runCycles(90);
	ASSERT_TRUE(lower->isFlagEnabled(AbstractEntity::SimulationPaused));
	ASSERT_TRUE(upper->isFlagEnabled(AbstractEntity::SimulationPaused));
	EXPECT_EQ(lower->islandKey(), lower->creationNumber());
	EXPECT_EQ(upper->islandKey(), lower->creationNumber());

	/* Moved by hand, the lower box wakes itself; its island follows at the next pass. */
	lower->move({0, 0.001F, 0}, TransformSpace::World);
	this->runCycles(1);
	EXPECT_FALSE(lower->isFlagEnabled(AbstractEntity::SimulationPaused));
	EXPECT_FALSE(upper->isFlagEnabled(AbstractEntity::SimulationPaused));
	EXPECT_EQ(upper->islandKey(), 0U);

	this->runCycles(90);
	ASSERT_TRUE(upper->isFlagEnabled(AbstractEntity::SimulationPaused));

	/* The support goes: the sleeper above it wakes and falls instead of floating. */
	const auto height = upper->getWorldPosition()[1];
	ASSERT_TRUE(m_scene.root()->destroyChild("lower"));
	this->runCycles(1);
	EXPECT_FALSE(upper->isFlagEnabled(AbstractEntity::SimulationPaused));

	this->runCycles(60);
	EXPECT_LT(upper->getWorldPosition()[1], height - 0.9F);
}

using Tests::addCharacter;

TEST_F(SceneCollisionsTest, ACharacterWalksUpABoxStepAndIsGroundedOnWhatItStandsOn)
{
	/* A still 0.2 m slab from x = 1 to 3 in the way of a character walking along +X (step height 0.3). */
	const auto slab = m_scene.createStaticEntity("slab", Frame{Vector3{2, 0.1F, 0}});
	Tests::makeBody(*slab, std::make_unique< Physics::BoxCollisionModel >(Tests::CollisionBox3{{1, 0.1F, 1}, {-1, -0.1F, -1}}, true), {});
	std::shared_ptr< Node > walker;
	const auto character = addCharacter(m_scene, "walker", {0, 0, 0}, walker);
	ASSERT_TRUE(character->controller().setStepHeight(0.3F));

	this->runCycles(10);
	EXPECT_EQ(walker->groundedSource(), Physics::GroundedSource::Ground);
	ASSERT_EQ(m_scene.steppedCharacterControllers().size(), 1U);
	EXPECT_EQ(m_scene.steppedCharacterControllers()[0], character);
	/* Its shape became its controller's capsule. */
	ASSERT_NE(walker->collisionModel(), nullptr);
	EXPECT_EQ(walker->collisionModel()->modelType(), Physics::CollisionModelType::Capsule);

	/* Standing still, it is not moved. */
	this->runPass();
	EXPECT_FALSE(this->wasMoved(walker));

	ASSERT_TRUE(character->controller().setWantedVelocity({1.5F, 0, 0}));
	this->runCycles(90);

	EXPECT_GT(walker->getWorldPosition()[0], 1.6F);
	EXPECT_NEAR(walker->getWorldPosition()[1], 0.2F, 0.02F);
	EXPECT_EQ(walker->groundedSource(), Physics::GroundedSource::Entity);
	EXPECT_EQ(character->supportKey(), static_cast< int64_t >(slab->creationNumber()));
}

TEST_F(SceneCollisionsTest, ACharacterPushesASolvedBoxAndStaysInsideTheCube)
{
	std::shared_ptr< Node > walker;
	const auto character = addCharacter(m_scene, "walker", {0, 0, 0}, walker);
	ASSERT_TRUE(character->controller().setPushForce(400.0F));
	const auto box = Tests::addBox(m_scene, "box", {1.2F, 0.5F, 0}, Vector3::fill(0.5F), {5.0F});

	this->runCycles(5);
	ASSERT_TRUE(character->controller().setWantedVelocity({2.0F, 0, 0}));
	this->runCycles(60);

	EXPECT_GT(box->getWorldPosition()[0], 1.5F);
	EXPECT_GT(walker->getWorldPosition()[0], 0.3F);

	/* Walked into the cube's +X face (boundary 100), it stops with its capsule touching it. */
	walker->setPosition({99.0F, 0, 30}, TransformSpace::World);
	this->runCycles(60);
	EXPECT_NEAR(walker->getWorldPosition()[0], 100.0F - 0.4F, 1e-3F);
}
