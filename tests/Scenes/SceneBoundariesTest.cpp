#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Physics/BoxCollisionModel.hpp"
#include "Physics/MovableTrait.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Scenes::Node;
using Base::Math::TransformSpace;
using Box = Base::Math::Space3D::AACuboid< float >;
using Frame = Node::Frame;
using Vector3 = Node::Vector3;

namespace
{
	constexpr float Boundary{100.0F};
	constexpr float Tolerance{1e-4F};

	/** @brief The collision shape a case gives its node. */
	enum class Shape
	{
		None,
		/** A cube of half-size 1 about the origin. */
		UnitBox,
		/** A box from (−1, −1, −1) to (3, 1, 1): off-centre on X. */
		OffCentreBox,
		/** A cube of half-size 150, larger than the scene. */
		HugeBox,
		/** A sphere of radius 2. */
		Sphere
	};

	std::unique_ptr< Physics::CollisionModelInterface >
	makeModel (Shape shape)
	{
		switch ( shape )
		{
			case Shape::UnitBox :
				return std::make_unique< Physics::BoxCollisionModel >(Box{Vector3::fill(1.0F), Vector3::fill(-1.0F)}, true);

			case Shape::OffCentreBox :
				return std::make_unique< Physics::BoxCollisionModel >(Box{Vector3{3, 1, 1}, Vector3::fill(-1.0F)}, true);

			case Shape::HugeBox :
				return std::make_unique< Physics::BoxCollisionModel >(Box{Vector3::fill(150.0F), Vector3::fill(-150.0F)}, true);

			case Shape::Sphere :
				return std::make_unique< Physics::SphereCollisionModel >(2.0F, true);

			default :
				return {};
		}
	}

	void
	expectNear (const Vector3 & actual, const Vector3 & expected)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual[axis], expected[axis], Tolerance) << "axis " << axis << " of (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ")";
		}
	}

	class SceneBoundariesTest : public testing::Test
	{
		protected:

			/** @brief A root-level node at a world position with a shape and, for the bodies, a mass and a bounciness. */
			std::shared_ptr< Node >
			makeNode (const std::string & name, const Vector3 & position, Shape shape, float bounciness = 0.0F)
			{
				auto node = m_scene.root()->createChild(name, Frame{position}, 0);

				auto component = std::make_shared< Tests::ComponentDouble >("Body", *node);
				component->bodyPhysicalProperties().setProperties(1.0F, 1.0F, 0.0F, 0.0F, bounciness, 0.0F);
				node->linkComponent(component);
				node->setCollisionModel(makeModel(shape));

				return node;
			}

			Scenes::Scene m_scene{Tests::makeScene("Boundaries", Boundary)};
	};
}

TEST_F(SceneBoundariesTest, InsideBoundariesShiftsTheWorldBoxToTheProposedPosition)
{
	struct Case
	{
		const char * label;
		Shape shape;
		Vector3 current;
		Vector3 proposed;
		Vector3 expected;
	};

	const std::vector< Case > cases{
		{"box through +X", Shape::UnitBox, {}, {150, 0, 0}, {99, 0, 0}},
		{"box through -Y", Shape::UnitBox, {}, {0, -150, 0}, {0, -99, 0}},
		{"box just touching a face stays", Shape::UnitBox, {}, {99, -99, 0}, {99, -99, 0}},
		{"box inside stays", Shape::UnitBox, {}, {10, 20, -30}, {10, 20, -30}},
		/* The box is taken where the entity stands and moved by (proposed − current), not rebuilt at the proposal. */
		{"box of an entity standing elsewhere", Shape::UnitBox, {-60, 40, 0}, {150, 0, 0}, {99, 0, 0}},
		{"off-centre box", Shape::OffCentreBox, {}, {150, 0, 0}, {97, 0, 0}},
		{"off-centre box on its short side", Shape::OffCentreBox, {}, {-150, 0, 0}, {-99, 0, 0}},
		{"out on three axes", Shape::UnitBox, {}, {101, -101, 200}, {99, -99, 99}},
		/* The type is not looked at: a sphere is its world box. */
		{"sphere", Shape::Sphere, {}, {0, 0, 150}, {0, 0, 98}},
		{"no model is a point", Shape::None, {5, 5, 5}, {150, -150, 5}, {100, -100, 5}},
		/* Larger than the cube: only the positive face is honoured. */
		{"larger than the cube", Shape::HugeBox, {}, {0, 0, 0}, {-50, -50, -50}},
	};

	for ( const auto & [label, shape, current, proposed, expected] : cases )
	{
		SCOPED_TRACE(label);

		const auto node = this->makeNode(label, current, shape);

		expectNear(m_scene.insideBoundaries(*node, proposed), expected);

		/* An answer only: the entity stays where it was. */
		expectNear(node->getWorldCoordinates().position(), current);
	}
}

TEST_F(SceneBoundariesTest, ClipInsideBoundariesMovesTheEntityBackInWorldSpace)
{
	struct Case
	{
		const char * label;
		Shape shape;
		Vector3 position;
		Vector3 expected;
	};

	const std::vector< Case > cases{
		{"no model clamps to the faces", Shape::None, {120, 5, -130}, {100, 5, -100}},
		{"sphere clamped to the faces less its radius", Shape::Sphere, {99, 0, 0}, {98, 0, 0}},
		{"sphere out on two axes", Shape::Sphere, {-99.5F, 0, 120}, {-98, 0, 98}},
		{"sphere inside stays", Shape::Sphere, {97, -97, 0}, {97, -97, 0}},
		{"box moved by what sticks out", Shape::UnitBox, {150, 0, 0}, {99, 0, 0}},
		{"box below the floor", Shape::UnitBox, {0, -100.5F, 3}, {0, -99, 3}},
		{"off-centre box", Shape::OffCentreBox, {99, 0, 0}, {97, 0, 0}},
		{"larger than the cube", Shape::HugeBox, {0, 0, 0}, {-50, -50, -50}},
	};

	for ( const auto & [label, shape, position, expected] : cases )
	{
		SCOPED_TRACE(label);

		const auto node = this->makeNode(label, position, shape);

		m_scene.clipInsideBoundaries(node);

		expectNear(node->getWorldCoordinates().position(), expected);
	}
}

TEST_F(SceneBoundariesTest, ClipInsideBoundariesOfACarriedNodeWorksOnItsWorldPosition)
{
	/* A parent a quarter turn about Y: the child's local Z is the world's X, so a local-space move would go astray. */
	const auto parent = m_scene.root()->createChild("carrier", Frame{Vector3{60, 0, 0}}, 0);
	parent->yaw(std::numbers::pi_v< float > * 0.5F, TransformSpace::Local);

	const auto child = parent->createChild("cargo", Frame{Vector3{0, 150, 50}}, 0);
	const auto before = child->getWorldCoordinates().position();
	ASSERT_GT(std::abs(before[0]), Boundary);
	ASSERT_GT(before[1], Boundary);

	m_scene.clipInsideBoundaries(child);

	const auto after = child->getWorldCoordinates().position();
	expectNear(after, {std::copysign(Boundary, before[0]), Boundary, before[2]});

	/* The parent does not move. */
	expectNear(parent->getWorldCoordinates().position(), {60, 0, 0});
}

TEST_F(SceneBoundariesTest, AccumulateBoundaryCorrectionAddsEveryAxisAndKeepsTheDeepestNormal)
{
	struct Case
	{
		const char * label;
		Shape shape;
		Vector3 position;
		/* What the caller passes in. */
		Vector3 correction;
		Vector3 normal;
		float depth;
		/* What it gets back. */
		Vector3 expectedCorrection;
		Vector3 expectedNormal;
		float expectedDepth;
	};

	const std::vector< Case > cases{
		{"inside adds nothing", Shape::UnitBox, {0, 0, 0}, {}, {}, 0, {}, {}, 0},
		{"one face", Shape::UnitBox, {101, 0, 0}, {}, {}, 0, {-2, 0, 0}, {1, 0, 0}, 2},
		{"two axes, the deeper one names the normal", Shape::UnitBox, {101, -102, 0}, {}, {}, 0, {-2, 3, 0}, {0, -1, 0}, 3},
		{"equal depths keep the axis tested first", Shape::UnitBox, {-101.5F, 0, 101.5F}, {}, {}, 0, {2.5F, 0, -2.5F}, {-1, 0, 0}, 2.5F},
		{"adds to what was accumulated", Shape::UnitBox, {0, 0, -101}, {1, 1, 1}, {}, 0, {1, 1, 3}, {0, 0, -1}, 2},
		{"a deeper earlier depth keeps its normal", Shape::UnitBox, {101, 0, 0}, {}, {0, 1, 0}, 5, {-2, 0, 0}, {0, 1, 0}, 5},
		/* A sphere is its centre ± half its box's X extent. */
		{"sphere", Shape::Sphere, {0, 99.5F, 0}, {}, {}, 0, {0, -1.5F, 0}, {0, 1, 0}, 1.5F},
		{"larger than the cube: the positive faces only", Shape::HugeBox, {}, {}, {}, 0, {-50, -50, -50}, {1, 0, 0}, 50},
		{"no model is ignored", Shape::None, {150, 150, 150}, {}, {}, 0, {}, {}, 0},
	};

	for ( const auto & [label, shape, position, correction, normal, depth, expectedCorrection, expectedNormal, expectedDepth] : cases )
	{
		SCOPED_TRACE(label);

		const auto node = this->makeNode(label, position, shape);

		auto actualCorrection = correction;
		auto actualNormal = normal;
		auto actualDepth = depth;

		m_scene.accumulateBoundaryCorrection(node, actualCorrection, actualNormal, actualDepth);

		expectNear(actualCorrection, expectedCorrection);
		expectNear(actualNormal, expectedNormal);
		EXPECT_NEAR(actualDepth, expectedDepth, Tolerance);

		/* A measure only. */
		expectNear(node->getWorldCoordinates().position(), position);
	}
}

TEST_F(SceneBoundariesTest, TheBoundaryStepPushesBackReflectsAndGroundsOnTheFloor)
{
	struct Case
	{
		const char * label;
		Vector3 position;
		Vector3 velocity;
		float bounciness;
		Vector3 expectedPosition;
		Vector3 expectedVelocity;
		Physics::GroundedSource expectedSource;
	};

	/* A unit box: its floor penetration at y = −100.5 is 1.5. */
	const std::vector< Case > cases{
		/* −3 reflected with 1.5 gives +1.5: rising, not grounded. */
		{"sinking, bouncy", {0, -100.5F, 0}, {1, -3, 0}, 0.5F, {0, -99, 0}, {1, 1.5F, 0}, Physics::GroundedSource::None},
		/* Reflected with 1 gives 0: rests on the floor. */
		{"sinking, dead", {0, -100.5F, 0}, {1, -3, 0}, 0.0F, {0, -99, 0}, {1, 0, 0}, Physics::GroundedSource::Boundary},
		/* −3 reflected with 1.02 gives 0.06, at most 0.1: zeroed and grounded. */
		{"sinking, barely bouncy", {0, -100.5F, 0}, {0, -3, 0}, 0.02F, {0, -99, 0}, {0, 0, 0}, Physics::GroundedSource::Boundary},
		/* Already rising faster than 0.1 m/s: kept. */
		{"rising out of the floor", {0, -100.5F, 0}, {0, 2, 0}, 0.0F, {0, -99, 0}, {0, 2, 0}, Physics::GroundedSource::None},
		/* Leaving through +X while moving back in: the velocity stays, only the position is corrected. */
		{"+X face, moving inward", {100.5F, 0, 0}, {-4, 1, 0}, 0.5F, {99, 0, 0}, {-4, 1, 0}, Physics::GroundedSource::None},
		{"+X face, moving out", {100.5F, 0, 0}, {4, 1, 0}, 0.5F, {99, 0, 0}, {-2, 1, 0}, Physics::GroundedSource::None},
		/* The ceiling never grounds. */
		{"ceiling", {0, 100.5F, 0}, {0, 3, 0}, 0.0F, {0, 99, 0}, {0, 0, 0}, Physics::GroundedSource::None},
	};

	for ( const auto & [label, position, velocity, bounciness, expectedPosition, expectedVelocity, expectedSource] : cases )
	{
		SCOPED_TRACE(label);

		const auto node = this->makeNode(label, position, Shape::UnitBox, bounciness);
		ASSERT_FLOAT_EQ(node->bodyPhysicalProperties().bounciness(), bounciness);
		node->setLinearVelocity(velocity);

		std::vector< std::shared_ptr< AbstractEntity > > moved;

		EXPECT_TRUE(m_scene.keepBodyInsideBoundaries(node, *node, moved));

		expectNear(node->getWorldCoordinates().position(), expectedPosition);
		expectNear(node->linearVelocity(), expectedVelocity);
		EXPECT_NEAR(node->linearSpeed(), expectedVelocity.length(), Tolerance);
		EXPECT_EQ(node->groundedSource(), expectedSource);
		ASSERT_EQ(moved.size(), 1U);
		EXPECT_EQ(moved[0], node);
	}
}

TEST_F(SceneBoundariesTest, TheBoundaryStepListsAMovedBodyOnceAndLeavesABodyInside)
{
	const auto inside = this->makeNode("inside", {0, -99, 0}, Shape::UnitBox);
	inside->setLinearVelocity({0, -3, 0});
	const auto out = this->makeNode("out", {0, -100.5F, 0}, Shape::UnitBox);
	const auto pointless = this->makeNode("pointless", {0, -150, 0}, Shape::None);

	/* The pass may have listed the body already (moved by the solver's write-back). */
	std::vector< std::shared_ptr< AbstractEntity > > moved{out};

	EXPECT_FALSE(m_scene.keepBodyInsideBoundaries(inside, *inside, moved));
	EXPECT_FALSE(m_scene.keepBodyInsideBoundaries(pointless, *pointless, moved));
	EXPECT_TRUE(m_scene.keepBodyInsideBoundaries(out, *out, moved));

	ASSERT_EQ(moved.size(), 1U);
	EXPECT_EQ(moved[0], out);

	/* Touching the floor is not crossing it: no grounding, the velocity stays. */
	expectNear(inside->linearVelocity(), {0, -3, 0});
	EXPECT_FALSE(inside->isGrounded());
	/* An entity without a model is not kept inside by the pass. */
	expectNear(pointless->getWorldCoordinates().position(), {0, -150, 0});
}
