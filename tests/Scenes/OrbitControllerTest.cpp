#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Node.hpp"
#include "Scenes/OrbitController.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"

/* The orbit controller on a node of a plain scene: where it places the camera node, the distance limits, the wheel's
 * gathering into zoom steps and the drag's turn, each checked against the orbit formula computed here in double. */

using namespace Ovl;
using Scenes::Node;
using Scenes::OrbitController;
using Vector3 = OrbitController::Vector3;

namespace
{
	constexpr float Tolerance{1e-4F};
	constexpr double TwoPi{2.0 * std::numbers::pi};
	constexpr int32_t LeftButton{0};
	constexpr int32_t RightButton{1};

	/** @brief target + D · (cos p · sin y, sin p, cos p · cos y). */
	Vector3
	orbitPosition (const Vector3 & target, double yaw, double pitch, double distance)
	{
		return {
			static_cast< float >(target[0] + distance * std::cos(pitch) * std::sin(yaw)),
			static_cast< float >(target[1] + distance * std::sin(pitch)),
			static_cast< float >(target[2] + distance * std::cos(pitch) * std::cos(yaw))
		};
	}

	void
	expectNear (const Vector3 & actual, const Vector3 & expected, const std::string & label, float tolerance = Tolerance)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual[axis], expected[axis], tolerance) << label << ", axis " << axis << ": " << actual << " against " << expected;
		}
	}

	class OrbitControllerTest : public testing::Test
	{
		protected:

			[[nodiscard]] const Vector3 & nodePosition () const { return m_camera->localCoordinates().position(); }

			/** @brief The node sits on the orbit and its backward axis points from the target to it. */
			void
			expectPlaced (const Vector3 & target, double yaw, double pitch, double distance, const std::string & label) const
			{
				const auto expected = orbitPosition(target, yaw, pitch, distance);

				expectNear(this->nodePosition(), expected, label + " position", Tolerance * static_cast< float >(std::max(1.0, distance)));
				expectNear(m_camera->localCoordinates().backwardVector(), (expected - target).normalized(), label + " backward");
			}

			Scenes::Scene m_scene{Tests::makeScene("OrbitControllerTest")};
			std::shared_ptr< Node > m_camera{m_scene.root()->createChild("camera")};
			OrbitController m_orbit;
	};
}

TEST_F(OrbitControllerTest, PlacesTheNodeOnTheOrbitFacingTheTarget)
{
	struct Case
	{
		const char * label;
		Vector3 target;
		float yaw;
		float pitch;
		float distance;
	};

	const Case cases[]{
		{"front", {0, 0, 0}, 0.0F, 0.0F, 10.0F},
		{"quarter turn: +X", {0, 0, 0}, std::numbers::pi_v< float > / 2, 0.0F, 10.0F},
		{"viewer's start", {1, -2, 3}, 0.785F, 0.3F, 7.5F},
		{"below, behind", {0, 5, 0}, -2.5F, -1.0F, 3.0F},
		{"near the pole", {0, 0, 0}, 1.0F, OrbitController::PitchLimit, 20.0F}
	};

	m_orbit.controlNode(m_camera);

	for ( const auto & [label, target, yaw, pitch, distance] : cases )
	{
		m_orbit.setTarget(target);
		m_orbit.setDistance(distance);
		m_orbit.setOrientation(yaw, pitch);

		this->expectPlaced(target, yaw, pitch, distance, label);
	}
}

TEST_F(OrbitControllerTest, PlacesInTheParentSpaceOfAChildNode)
{
	const auto rig = m_scene.root()->createChild("rig", Node::Frame{Vector3{100, 0, 0}}, 0);
	const auto camera = rig->createChild("camera");

	m_orbit.setTarget({0, 1, 0});
	m_orbit.setDistance(4.0F);
	m_orbit.controlNode(camera);

	/* The orbit is the rig's: locally at distance 4 on +Z, in the world beside the rig. */
	expectNear(camera->localCoordinates().position(), {0, 1, 4}, "local");
	expectNear(camera->getWorldCoordinates().position(), {100, 1, 4}, "world");
}

TEST_F(OrbitControllerTest, DistanceLimitsClampTheBaseDistanceOnSetAndTheEffectiveOneOnUse)
{
	m_orbit.setDistanceLimits(0.05F, 50.0F);
	m_orbit.setDistance(1000.0F);
	EXPECT_FLOAT_EQ(m_orbit.baseDistance(), 50.0F);

	/* Widening the limits keeps the clamped base distance. */
	m_orbit.setDistanceLimits(0.05F, 2000.0F);
	EXPECT_FLOAT_EQ(m_orbit.baseDistance(), 50.0F);
	EXPECT_FLOAT_EQ(m_orbit.distance(), 50.0F);

	/* Narrowing them clamps the distance used, not the stored one. */
	m_orbit.setDistanceLimits(1.0F, 20.0F);
	EXPECT_FLOAT_EQ(m_orbit.baseDistance(), 50.0F);
	EXPECT_FLOAT_EQ(m_orbit.distance(), 20.0F);

	m_orbit.controlNode(m_camera);
	this->expectPlaced({0, 0, 0}, 0.0, 0.0, 20.0, "narrowed");

	/* A minimum below 2^-23 (or negative) is raised to it; a maximum below the minimum is raised to the minimum. */
	m_orbit.setDistanceLimits(-3.0F, -5.0F);
	EXPECT_FLOAT_EQ(m_orbit.minimumDistance(), OrbitController::SmallestDistance);
	EXPECT_FLOAT_EQ(m_orbit.maximumDistance(), OrbitController::SmallestDistance);
	EXPECT_GT(m_orbit.distance(), 0.0F);

	m_orbit.setDistanceLimits(8.0F, 2.0F);
	EXPECT_FLOAT_EQ(m_orbit.minimumDistance(), 8.0F);
	EXPECT_FLOAT_EQ(m_orbit.maximumDistance(), 8.0F);
}

TEST_F(OrbitControllerTest, SetOrientationReducesTheYawOnceAndClampsThePitch)
{
	struct Case
	{
		float yaw;
		float pitch;
		double expectedYaw;
		double expectedPitch;
	};

	const Case cases[]{
		{7.0F, 0.0F, 7.0 - TwoPi, 0.0},
		/* Reduced once only: 13 − 2π is still above 2π. */
		{13.0F, 0.0F, 13.0 - TwoPi, 0.0},
		{-7.0F, 0.0F, -7.0 + TwoPi, 0.0},
		{6.0F, 0.2F, 6.0, 0.2},
		{0.0F, 3.0F, 0.0, OrbitController::PitchLimit},
		{0.0F, -3.0F, 0.0, -OrbitController::PitchLimit}
	};

	for ( const auto & [yaw, pitch, expectedYaw, expectedPitch] : cases )
	{
		m_orbit.setOrientation(yaw, pitch);

		EXPECT_NEAR(m_orbit.yaw(), expectedYaw, 1e-5) << "yaw " << yaw;
		EXPECT_NEAR(m_orbit.pitch(), expectedPitch, 1e-6) << "pitch " << pitch;
	}
}

TEST_F(OrbitControllerTest, TheWheelGathersOffsetsIntoStepsWithinTheLimits)
{
	struct Case
	{
		const char * label;
		float baseDistance;
		float minimum;
		float maximum;
		std::vector< float > offsets;
		int32_t expectedSteps;
		float expectedRemainder;
	};

	const Case cases[]{
		/* Two partial notches make no step, the third one step closer, and 0.2 stays. */
		{"0.4 three times", 10.0F, 0.1F, 4096.0F, {0.4F, 0.4F, 0.4F}, -1, 0.2F},
		{"three notches down: farther", 10.0F, 0.1F, 4096.0F, {-3.0F}, 3, 0.0F},
		{"up then down", 10.0F, 0.1F, 4096.0F, {1.0F, -1.0F}, 0, 0.0F},
		{"negative remainder", 10.0F, 0.1F, 4096.0F, {-1.7F}, 1, -0.7F},
		/* 0.15 / 1.2^2 = 0.104 is kept, 0.15 / 1.2^3 = 0.087 would go below 0.1: the walk ends there. */
		{"toward the minimum", 0.15F, 0.1F, 4096.0F, {5.0F}, -2, 0.0F},
		/* 10 · 1.2^3 = 17.3 is kept, 10 · 1.2^4 = 20.7 would pass 20. */
		{"toward the maximum", 10.0F, 0.1F, 20.0F, {-6.0F}, 3, 0.0F},
		/* An absurd offset stops at the limit at once. */
		{"a huge offset", 10.0F, 0.1F, 4096.0F, {-1.0e12F}, 32, 0.0F},
		{"a broken device", 10.0F, 0.1F, 4096.0F, {0.5F, std::nanf(""), std::numeric_limits< float >::infinity()}, 0, 0.5F}
	};

	for ( const auto & [label, baseDistance, minimum, maximum, offsets, expectedSteps, expectedRemainder] : cases )
	{
		OrbitController orbit;
		orbit.setDistanceLimits(minimum, maximum);
		orbit.setDistance(baseDistance);
		orbit.controlNode(m_camera);

		for ( const auto offset : offsets )
		{
			EXPECT_TRUE(orbit.onMouseWheel(0.0F, 0.0F, 0.0F, offset, 0)) << label;
		}

		const auto expectedDistance = baseDistance * std::pow(1.2, expectedSteps);

		EXPECT_EQ(orbit.zoomSteps(), expectedSteps) << label;
		EXPECT_NEAR(orbit.wheelRemainder(), expectedRemainder, 1e-5F) << label;
		EXPECT_NEAR(orbit.distance(), expectedDistance, 1e-4 * expectedDistance) << label;
		EXPECT_GE(orbit.distance(), minimum) << label;
		EXPECT_LE(orbit.distance(), maximum) << label;
		expectNear(this->nodePosition(), orbitPosition({0, 0, 0}, 0.0, 0.0, expectedDistance), label, 1e-4F * static_cast< float >(expectedDistance));
	}
}

TEST_F(OrbitControllerTest, ThreeStepsDownPutTheCameraFartherBy1Point2Cubed)
{
	m_orbit.setOrientation(0.785F, 0.3F);
	m_orbit.setTarget({0, 0, 0});
	m_orbit.setDistance(5.0F);
	m_orbit.controlNode(m_camera);

	const auto before = this->nodePosition().length();

	for ( int notch = 0; notch < 3; ++notch )
	{
		ASSERT_TRUE(m_orbit.onMouseWheel(0.0F, 0.0F, 0.0F, -1.0F, 0));
	}

	/* Seen through the same lens, the object's height shrinks by the same factor. */
	EXPECT_NEAR(this->nodePosition().length() / before, 1.728F, 1e-4F);

	/* A new distance forgets the wheel. */
	m_orbit.setDistance(5.0F);
	EXPECT_EQ(m_orbit.zoomSteps(), 0);
	EXPECT_FLOAT_EQ(m_orbit.wheelRemainder(), 0.0F);
	EXPECT_FLOAT_EQ(m_orbit.distance(), 5.0F);
}

TEST_F(OrbitControllerTest, ALeftDragTurnsTheCameraAroundTheTarget)
{
	const Vector3 target{0, 0.5F, 0};

	m_orbit.setTarget(target);
	m_orbit.setDistance(6.0F);
	m_orbit.setOrientation(0.785F, 0.3F);
	m_orbit.controlNode(m_camera);

	ASSERT_TRUE(m_orbit.onButtonPress(200.0F, 300.0F, LeftButton, 0));
	EXPECT_TRUE(m_orbit.isDragging());

	/* 100 pixels right in two moves: the yaw turns by −0.5 rad, the pitch stays. */
	EXPECT_TRUE(m_orbit.onPointerMove(260.0F, 300.0F));
	EXPECT_TRUE(m_orbit.onPointerMove(300.0F, 300.0F));
	EXPECT_NEAR(m_orbit.yaw(), 0.285F, 1e-5F);
	EXPECT_NEAR(m_orbit.pitch(), 0.3F, 1e-6F);
	this->expectPlaced(target, 0.285, 0.3, 6.0, "100 px right");

	/* Another button pressed and released during the drag changes nothing. */
	EXPECT_FALSE(m_orbit.onButtonPress(300.0F, 300.0F, RightButton, 0));
	EXPECT_FALSE(m_orbit.onButtonRelease(300.0F, 300.0F, RightButton, 0));
	EXPECT_TRUE(m_orbit.isDragging());

	/* Far down stops at the pole. */
	EXPECT_TRUE(m_orbit.onPointerMove(300.0F, 5300.0F));
	EXPECT_FLOAT_EQ(m_orbit.pitch(), OrbitController::PitchLimit);
	this->expectPlaced(target, 0.285, OrbitController::PitchLimit, 6.0, "at the pole");

	/* A non-finite position is swallowed without poisoning the orbit. */
	EXPECT_TRUE(m_orbit.onPointerMove(std::nanf(""), 0.0F));
	EXPECT_TRUE(std::isfinite(m_orbit.yaw()));
	EXPECT_TRUE(std::isfinite(this->nodePosition()[0]));

	ASSERT_TRUE(m_orbit.onButtonRelease(300.0F, 5300.0F, LeftButton, 0));
	EXPECT_FALSE(m_orbit.isDragging());

	/* Moves after the release are the next listeners'. */
	const auto yaw = m_orbit.yaw();
	EXPECT_FALSE(m_orbit.onPointerMove(900.0F, 0.0F));
	EXPECT_FLOAT_EQ(m_orbit.yaw(), yaw);
	EXPECT_FALSE(m_orbit.onButtonRelease(900.0F, 0.0F, LeftButton, 0));
}

TEST_F(OrbitControllerTest, DraggingAroundReducesTheYawIntoOneTurn)
{
	m_orbit.controlNode(m_camera);

	ASSERT_TRUE(m_orbit.onButtonPress(0.0F, 0.0F, LeftButton, 0));

	/* 1,300 px left in 13 moves turns by +6.5 rad: past 2π the yaw comes back by a turn. */
	for ( int move = 1; move <= 13; ++move )
	{
		ASSERT_TRUE(m_orbit.onPointerMove(-100.0F * static_cast< float >(move), 0.0F));
	}

	EXPECT_NEAR(m_orbit.yaw(), 6.5 - TwoPi, 1e-4);
	this->expectPlaced({0, 0, 0}, 6.5, 0.0, 10.0, "a turn and a bit");
}

TEST_F(OrbitControllerTest, WithoutANodeEveryPointerEventIsLeftToOthers)
{
	/* The setters work on the values alone. */
	m_orbit.setDistance(3.0F);
	m_orbit.setOrientation(1.0F, 0.5F);

	EXPECT_FALSE(m_orbit.onButtonPress(0.0F, 0.0F, LeftButton, 0));
	EXPECT_FALSE(m_orbit.isDragging());
	EXPECT_FALSE(m_orbit.onPointerMove(50.0F, 0.0F));
	EXPECT_FALSE(m_orbit.onMouseWheel(0.0F, 0.0F, 0.0F, 1.0F, 0));
	EXPECT_FLOAT_EQ(m_orbit.yaw(), 1.0F);
	EXPECT_EQ(m_orbit.zoomSteps(), 0);

	/* A node given later is placed from the stored values at once. */
	m_orbit.controlNode(m_camera);
	this->expectPlaced({0, 0, 0}, 1.0, 0.5, 3.0, "given later");

	/* Released again (the scene's disable): a drag in progress no longer turns anything. */
	ASSERT_TRUE(m_orbit.onButtonPress(0.0F, 0.0F, LeftButton, 0));
	m_orbit.releaseNode();
	EXPECT_FALSE(m_orbit.onPointerMove(50.0F, 0.0F));
	EXPECT_FALSE(m_orbit.onMouseWheel(0.0F, 0.0F, 0.0F, 1.0F, 0));
}
