#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Physics/SoftStepSolver.hpp"
#include "Scenes/Component/CharacterController.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/GroundDouble.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Scenes::Node;
using Vector3 = Base::Math::Vector< 3, float >;
using Tests::GroundDouble;

namespace
{
	constexpr float Step{1.0F / 60.0F};
}

TEST(SceneCollisionPassEdges, ASmallCoreIsSweptFromTwoCentimetresPerStepOnly)
{
	struct Case
	{
		const char * name;
		/* The sphere's travel in the step, along +X. */
		float travel;
		bool swept;
	};

	/* A 0.01 m sphere: its core radius gives no more than the floor of 0.02 as its threshold. */
	const std::vector< Case > cases{
		{"0.03 in a step", 0.03F, true},
		{"0.015 in a step", 0.015F, false},
	};

	for ( const auto & [name, travel, swept] : cases )
	{
		Scenes::Scene scene{Tests::makeGroundedScene(name, nullptr)};
		constexpr float Radius{0.01F};
		/* A box coming the other way: 0.025 apart at the start (no contact within the margin), its face 0.002 ahead
		 * of the sphere's at its end of step, so that the sphere's centre ends behind that face. */
		constexpr float StartFace{Radius + 0.025F};
		constexpr float EndFace{Radius + 0.002F};
		constexpr float BoxHalf{0.05F};
		const auto sphere = Tests::addSphere(scene, "sphere", {0, 5, 0}, Radius);
		sphere->setFreeFlyMode(true);
		sphere->setLinearVelocity({travel / Step, 0, 0});
		const auto box = Tests::addBox(scene, "box", {StartFace + BoxHalf, 5, 0}, Vector3::fill(BoxHalf));
		box->setFreeFlyMode(true);
		box->setLinearVelocity({(EndFace - StartFace) / Step, 0, 0});

		std::vector< std::shared_ptr< AbstractEntity > > moved;
		std::vector< Scenes::Scene::PhysicsImpact > impacts;
		scene.resolveCollisions(moved, impacts);

		ASSERT_TRUE(scene.physicsManifolds().empty()) << name;

		if ( swept )
		{
			/* Hit after 0.002 of its travel, it goes back 0.005 less than that: no further than where it started. */
			EXPECT_NEAR(sphere->getWorldPosition()[0], 0.0F, 1e-4F) << name;
			EXPECT_LT(sphere->linearVelocity()[0], travel / Step) << name;
			ASSERT_FALSE(impacts.empty()) << name;
			EXPECT_EQ(impacts.front().entity, sphere) << name;
		}
		else
		{
			EXPECT_NEAR(sphere->getWorldPosition()[0], travel, 1e-4F) << name;
			EXPECT_FLOAT_EQ(sphere->linearVelocity()[0], travel / Step) << name;
		}
	}
}

TEST(SceneCollisionPassEdges, ACharacterIsAKinematicBodyThatASolvedBoxNeverPushes)
{
	Scenes::Scene scene{Tests::makeGroundedScene("Unpushed", GroundDouble::flat(0.0F))};
	std::shared_ptr< Node > walker;
	Tests::addCharacter(scene, "walker", {0, 0, 0}, walker);

	/* A heavy box sliding at 4 m/s on the ground straight into the standing character. */
	const auto box = Tests::addBox(scene, "box", {-3, 0.5F, 0}, Vector3::fill(0.5F), {200.0F, 0.0F, 0.0F});

	for ( uint64_t cycle = 1; cycle <= 10; ++cycle )
	{
		scene.processLogics(cycle, true);
	}

	const auto standing = walker->getWorldPosition();
	box->setLinearVelocity({4, 0, 0});
	bool touched = false;

	for ( uint64_t cycle = 11; cycle <= 70; ++cycle )
	{
		scene.processLogics(cycle, true);

		/* Its body has no trait and infinite mass: the solver never moves it. */
		const auto & bodies = scene.physicsBodies();
		ASSERT_EQ(bodies.size(), 3U);
		EXPECT_EQ(bodies[1].movable, nullptr);
		EXPECT_EQ(bodies[1].inverseMass, 0.0F);

		for ( const auto & manifold : scene.physicsManifolds() )
		{
			touched = touched || (manifold.indexA == 1 && manifold.indexB == 2);
		}
	}

	EXPECT_TRUE(touched) << "the box never reached the character";
	EXPECT_LT((walker->getWorldPosition() - standing).length(), 1e-4F) << "the character was pushed to " << walker->getWorldPosition();
	/* The box stopped at the capsule (radius 0.4) instead of going through it. */
	EXPECT_LT(box->getWorldPosition()[0], -0.85F);
	EXPECT_LT(box->linearVelocity()[0], 0.5F);
}

TEST(SceneCollisionPassEdges, ACharacterStandsOnASolvedCrateGroundedOnIt)
{
	Scenes::Scene scene{Tests::makeGroundedScene("Crate", GroundDouble::flat(0.0F))};
	const auto crate = Tests::addBox(scene, "crate", {0, 0.5F, 0}, Vector3::fill(0.5F), {20.0F});
	std::shared_ptr< Node > walker;
	const auto character = Tests::addCharacter(scene, "walker", {0, 1.05F, 0}, walker);

	for ( uint64_t cycle = 1; cycle <= 90; ++cycle )
	{
		scene.processLogics(cycle, true);
	}

	/* The crate carries it: the character neither sinks into it nor slides off, and the crate stays on the ground. */
	EXPECT_NEAR(walker->getWorldPosition()[1], 1.0F, 0.03F);
	EXPECT_LT(std::hypot(walker->getWorldPosition()[0], walker->getWorldPosition()[2]), 0.01F);
	EXPECT_EQ(walker->groundedSource(), Physics::GroundedSource::Entity);
	EXPECT_EQ(character->supportKey(), static_cast< int64_t >(crate->creationNumber()));
	EXPECT_NEAR(crate->getWorldPosition()[1], 0.5F, 0.02F);
}
