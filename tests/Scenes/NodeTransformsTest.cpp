/*
 * Checks what placing, turning, scaling and aiming a node do to its local frame, and what world
 * frame follows from its ancestors. Small cases use quarter turns, whose results can be worked out
 * by hand, in the local, parent and world spaces. Further tests reach the same operations through
 * animation identifiers and logic steps, and compare random chains of nodes with matrix products
 * computed by GLM.
 */
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/MathReference.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Scenes::Node;
using Frame = Node::Frame;
using Vector3 = Node::Vector3;
using Space = Base::Math::TransformSpace;

namespace
{
	// Used as an absolute bound by expectNear() and as a relative one, for values beyond 1, by
	// close().
	constexpr float Tolerance{1e-5F};
	// In float, the cosine of this angle is a tiny non-zero number, so turned positions are
	// compared within a tolerance and not exactly.
	constexpr float QuarterTurn{std::numbers::pi_v< float > / 2};

	void
	expectNear (const Vector3 & actual, const Vector3 & expected, float tolerance = Tolerance)
	{
		// Each axis has its own non-fatal check, so one failure does not hide the others.
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual[axis], expected[axis], tolerance) << "axis " << axis << " of " << actual;
		}
	}

	class NodeTransformsTest : public testing::Test
	{
		protected:

			[[nodiscard]] Node & root () const { return *m_scene.root(); }

			/** @brief A direct child of the root at a position. */
			[[nodiscard]]
			std::shared_ptr< Node >
			childAt (const std::string & name, const Vector3 & position) const
			{
				// The name must be new under the root: a taken one is refused with null, which
				// callers dereference without checking.
				return root().createChild(name, Frame{position}, 0);
			}

			Scenes::Scene m_scene{Tests::makeScene("NodeTransformsTest")};
	};
}

TEST_F(NodeTransformsTest, PositionsOfADirectChildOfTheRootByTransformSpace)
{
	struct Case
	{
		const char * label;
		std::function< void (Node &) > operation;
		// For the turned node, Local (1, 2, 3) is 1 * (0, 0, -1) + 2 * (0, 1, 0) + 3 * (1, 0, 0) =
		// (3, 2, -1). A local move adds such a sum to the present position: one unit along right
		// takes (1, 2, 3) to (1, 2, 2).
		Vector3 expected;
	};

	/* The nodes start at (1, 2, 3) turned a quarter about Y, so that Local differs from the other spaces. */
	const Case cases[]{
		{"setPosition Parent", [] (Node & node) { node.setPosition({4, 5, 6}, Space::Parent); }, {4, 5, 6}},
		{"setPosition World", [] (Node & node) { node.setPosition({4, 5, 6}, Space::World); }, {4, 5, 6}},
		/* Own axes after the quarter turn: right (0, 0, -1), up (0, 1, 0), backward (1, 0, 0). */
		{"setPosition Local", [] (Node & node) { node.setPosition({1, 2, 3}, Space::Local); }, {3, 2, -1}},
		{"setXPosition Local", [] (Node & node) { node.setXPosition(5, Space::Local); }, {0, 0, -5}},
		{"setXPosition Parent", [] (Node & node) { node.setXPosition(5, Space::Parent); }, {5, 2, 3}},
		{"setZPosition World", [] (Node & node) { node.setZPosition(-7, Space::World); }, {1, 2, -7}},
		{"move Local", [] (Node & node) { node.move({1, 0, 0}, Space::Local); }, {1, 2, 2}},
		{"moveY World", [] (Node & node) { node.moveY(3, Space::World); }, {1, 5, 3}},
		{"moveZ Local", [] (Node & node) { node.moveZ(2, Space::Local); }, {3, 2, 3}}
	};

	for ( const auto & [label, operation, expected] : cases )
	{
		SCOPED_TRACE(label);

		// The label serves as the node's name, so labels must differ from each other.
		const auto node = childAt(label, {1, 2, 3});
		// A local yaw turns in place, so the node is still at (1, 2, 3) when the operation runs.
		node->yaw(QuarterTurn, Space::Local);

		operation(*node);

		expectNear(node->localCoordinates().position(), expected);
		/* Under the root the world frame is the local one. */
		expectNear(node->getWorldCoordinates().position(), expected);
	}
}

TEST_F(NodeTransformsTest, LocalSetXPositionDropsTheOtherCoordinates)
{
	const auto node = childAt("node", {1, 2, 3});

	// The node is not turned, so its right axis is X and the result is 5 * (1, 0, 0). The former 2
	// and 3 are lost, whereas Parent space under the root keeps them.
	node->setXPosition(5, Space::Local);

	expectNear(node->localCoordinates().position(), {5, 0, 0});
}

TEST_F(NodeTransformsTest, WorldOperationsUnderANonRootParentGoThroughTheParentsWorldFrame)
{
	const auto grandparent = root().createChild("grandparent");
	const auto parent = grandparent->createChild("parent", Frame{Vector3{10, 0, 0}}, 0);
	const auto node = parent->createChild("node", Frame{Vector3{1, 1, 1}}, 0);

	// The parent's world position is the point asked for, so the node's local position has to
	// become zero.
	node->setPosition({10, 0, 0}, Space::World);
	expectNear(node->localCoordinates().position(), {0, 0, 0});

	/* A turned and scaled parent: the world position lands where asked all the same. */
	grandparent->setPosition({0, 5, 0}, Space::Parent);
	parent->yaw(QuarterTurn, Space::Local);
	parent->setScalingFactor({2, 2, 2});

	// The parent is now at (10, 5, 0) in the world, so the offset is (-7, -1, 5). Along the
	// parent's turned axes, and halved for its scale, that is (-2.5, -0.5, -3.5): the local
	// position which lands on the target.
	node->setPosition({3, 4, 5}, Space::World);
	expectNear(node->getWorldPosition(), {3, 4, 5});

	node->moveX(1, Space::World);
	expectNear(node->getWorldPosition(), {4, 4, 5});

	// Only the world Y changes. X and Z keep their world values even though the parent's axes are
	// turned.
	node->setYPosition(-1, Space::World);
	expectNear(node->getWorldPosition(), {4, -1, 5});

	/* In Parent space under a non-root parent, the parent's own axes: backward is (1, 0, 0) after its turn. */
	node->setZPosition(2, Space::Parent);
	// The result is 2 * (1, 0, 0), and the other coordinates are dropped. Directly under the root,
	// setting one coordinate in Parent space keeps them instead.
	expectNear(node->localCoordinates().position(), {2, 0, 0});
}

TEST_F(NodeTransformsTest, RotationsByTransformSpace)
{
	/* yaw in World about the parent space's origin, in Parent about the parent's position, in Local in place. */
	const auto world = childAt("world", {1, 0, 0});
	// The position is carried around the origin along with the orientation: (1, 0, 0) goes to (0,
	// 0, -1).
	world->yaw(QuarterTurn, Space::World);
	expectNear(world->localCoordinates().position(), {0, 0, -1});
	expectNear(world->localCoordinates().backwardVector(), {1, 0, 0});

	const auto local = childAt("local", {1, 0, 0});
	local->yaw(QuarterTurn, Space::Local);
	expectNear(local->localCoordinates().position(), {1, 0, 0});
	expectNear(local->localCoordinates().backwardVector(), {1, 0, 0});

	const auto parent = root().createChild("parent", Frame{Vector3{5, 0, 0}}, 0);
	const auto pivoted = parent->createChild("pivoted", Frame{Vector3{6, 0, 0}}, 0);
	// The pivot is the parent's position (5, 0, 0). The node's offset from it, (1, 0, 0), turns
	// into (0, 0, -1), which gives (5, 0, -1).
	pivoted->yaw(QuarterTurn, Space::Parent);
	expectNear(pivoted->localCoordinates().position(), {5, 0, -1});
}

TEST_F(NodeTransformsTest, ScaleChangesOnlyInLocalSpaceButAlwaysMovesComponentsAndSubTree)
{
	const auto node = childAt("node", {1, 2, 3});
	const auto child = node->createChild("child", Frame{Vector3{1, 0, 0}}, 0);
	const auto onNode = Tests::linkRecorder(*node, "onNode");
	const auto onChild = Tests::linkRecorder(*child, "onChild");
	// Set beforehand to show that the call lifts the pause even when the scale stays as it was.
	node->enableFlag(Node::SimulationPaused);

	// In Parent space the factors are left alone, yet the node's component and the one in its
	// sub-tree each receive one move.
	node->scale(2.0F, Space::Parent);

	expectNear(node->localCoordinates().scalingFactor(), {1, 1, 1});
	EXPECT_EQ(onNode->moves().size(), 1U);
	EXPECT_EQ(onChild->moves().size(), 1U);
	EXPECT_FALSE(node->isFlagEnabled(Node::SimulationPaused));

	// The child sits one unit along X, so doubling its parent's scale puts it at 1 + 2 * 1 = 3 in
	// the world.
	node->scale(2.0F, Space::Local);
	expectNear(node->localCoordinates().scalingFactor(), {2, 2, 2});
	/* The child's component follows into the scaled space. */
	expectNear(onChild->moves().back().position(), {3, 2, 3});

	// Y goes from 2 to 5, not to 10: the call replaces that axis's factor and does not multiply
	// it.
	node->scaleY(5.0F, Space::Local);
	expectNear(node->localCoordinates().scalingFactor(), {2, 5, 2});
}

TEST_F(NodeTransformsTest, LookAtFacesTheTargetUnlessFlipped)
{
	const auto facing = childAt("facing", {0, 0, 0});
	// The target lies straight along -Z, so facing it keeps the initial orientation, with the
	// backward vector pointing away from the target.
	facing->lookAt({0, 0, -5}, false);
	expectNear(facing->localCoordinates().backwardVector(), {0, 0, 1});
	expectNear(facing->localCoordinates().forwardVector(), {0, 0, -1});

	const auto flipped = childAt("flipped", {0, 0, 0});
	// Flipped, the backward vector points at the target: (3, 0, 0) normalised is (1, 0, 0).
	flipped->lookAt({3, 0, 0}, true);
	expectNear(flipped->localCoordinates().backwardVector(), {1, 0, 0});
}

TEST_F(NodeTransformsTest, TheRootIgnoresEveryOperationSilentlyButLookAtWarns)
{
	// Created inside the test, once the fixture's scene exists, so the capture starts after the
	// scene was built.
	Tests::TraceCapture traces;
	const std::function< void (Node &) > operations[]{
		[] (Node & node) { node.setPosition({1, 2, 3}, Space::World); },
		[] (Node & node) { node.setXPosition(1, Space::Local); },
		[] (Node & node) { node.move({1, 0, 0}, Space::Parent); },
		[] (Node & node) { node.moveZ(1, Space::World); },
		[] (Node & node) { node.rotate(1, {0, 1, 0}, Space::Parent); },
		[] (Node & node) { node.pitch(1, Space::Local); },
		[] (Node & node) { node.roll(1, Space::World); },
		[] (Node & node) { node.setScalingFactor({2, 2, 2}); },
		[] (Node & node) { node.scale(3.0F, Space::Local); },
		[] (Node & node) { node.scaleX(3.0F, Space::Local); }
	};

	for ( const auto & operation : operations )
	{
		// All operations act on the same root with no reset in between; its frame is checked once,
		// after the last.
		operation(root());
	}

	expectNear(root().localCoordinates().position(), {0, 0, 0});
	expectNear(root().localCoordinates().backwardVector(), {0, 0, 1});
	expectNear(root().localCoordinates().scalingFactor(), {1, 1, 1});
	// Has to be checked before lookAt(), which is refused too but leaves a warning.
	EXPECT_TRUE(traces.entries().empty());

	root().lookAt({0, 0, -5}, false);
	EXPECT_EQ(traces.count(Base::Severity::Warning, "Node", "The root node cannot changes its location !"), 1U);
}

TEST_F(NodeTransformsTest, AnimationIdentifiersMapOntoTheOperations)
{
	struct Case
	{
		// Most rows give plain numbers instead of enumerators, which ties the test to the numeric
		// values: renumbering the identifiers would make it fail.
		uint8_t identifier;
		Base::Variant value;
		bool accepted;
		// Only the position is compared. With 35 and a quarter turn, (1, 2, 3) swings about the Y
		// axis through the origin to (3, 2, -1); the refused 37 leaves it unchanged.
		Vector3 expected;
	};

	const Case cases[]{
		{Node::LocalCoordinates, Base::Variant{Frame{Vector3{7, 7, 7}}}, true, {7, 7, 7}},
		{1, Base::Variant{Vector3{0, 1, 0}}, true, {0, 1, 0}},
		{2, Base::Variant{4.0F}, true, {4, 0, 0}},
		{9, Base::Variant{1.0F}, true, {1, 2, 3}},
		{14, Base::Variant{-2.0F}, true, {-2, 2, 3}},
		{17, Base::Variant{Vector3{1, 1, 1}}, true, {2, 3, 4}},
		{25, Base::Variant{Vector3{9, 8, 7}}, true, {9, 8, 7}},
		{32, Base::Variant{1.0F}, true, {1, 2, 4}},
		{35, Base::Variant{QuarterTurn}, true, {3, 2, -1}},
		{37, Base::Variant{1.0F}, false, {1, 2, 3}}
	};

	for ( const auto & [identifier, value, accepted, expected] : cases )
	{
		SCOPED_TRACE(static_cast< int >(identifier));

		const auto node = childAt("node" + std::to_string(identifier), {1, 2, 3});
		const auto component = Tests::linkRecorder(*node, "component");
		// Taken as a baseline, so that any move recorded while linking is not counted as an effect
		// of the animation.
		const auto movesBefore = component->moves().size();

		EXPECT_EQ(node->playAnimation(identifier, value, 0), accepted);
		expectNear(node->localCoordinates().position(), expected);

		/* Replacing the whole frame, a rotation without an axis and a refused value move no component. */
		const bool moves = accepted && identifier != Node::LocalCoordinates && identifier != Node::LocalRotation;
		EXPECT_EQ(component->moves().size() - movesBefore, moves ? 1U : 0U);
	}
}

TEST_F(NodeTransformsTest, AnimationsPlayAtTheNodesLogicStep)
{
	const auto node = childAt("node", {0, 0, 0});
	// The animation yields 0.5 at each step and the translation adds up, so two steps bring X to
	// 1.
	node->addAnimation(Node::LocalXTranslation, std::make_shared< Tests::ConstantAnimation >(Base::Variant{0.5F}));

	EXPECT_FALSE(node->processLogics(m_scene, 1));
	EXPECT_FALSE(node->processLogics(m_scene, 2));

	expectNear(node->localCoordinates().position(), {1, 0, 0});
	EXPECT_EQ(node->lifeCycles(), 2U);
	// The total is odd, so it cannot come from adding the same whole number of microseconds twice.
	EXPECT_EQ(node->lifetimeUS(), 33333U);
}

namespace
{
	/** @brief One level of a random chain: the local transform as GLM builds it, and the same frame for the engine. */
	struct Level
	{
		// Translation * rotation * scaling, so a point is scaled first, then turned, then moved.
		glm::mat4 reference;
		// Built from the same draws as the matrix, so the two differ only in how each side
		// combines them.
		Frame frame;
	};

	/**
	 * @brief A random level: position in [-5, 5], a rotation (any, or a quarter turn about a principal axis) and a
	 * scaling (uniform, or per axis in [0.5, 2]).
	 */
	[[nodiscard]]
	Level
	randomLevel (std::mt19937 & random, bool anyRotation, bool uniformScale)
	{
		std::uniform_real_distribution< float > position{-5.0F, 5.0F};
		std::uniform_real_distribution< float > unit{-1.0F, 1.0F};
		std::uniform_real_distribution< float > factor{0.5F, 2.0F};
		std::uniform_int_distribution< int > pick{0, 2};
		std::uniform_int_distribution< int > turns{0, 3};

		// Values in braces are evaluated from left to right, so X, Y and Z take their draws in a
		// fixed order and a given seed repeats the same chain.
		const glm::vec3 translation{position(random), position(random), position(random)};
		glm::quat rotation;

		if ( anyRotation )
		{
			glm::vec3 axis{unit(random), unit(random), unit(random)};
			// A nearly null axis cannot be normalised reliably, so the Y axis replaces it.
			axis = glm::length(axis) < 1e-3F ? glm::vec3{0, 1, 0} : glm::normalize(axis);
			rotation = glm::angleAxis(unit(random) * std::numbers::pi_v< float >, axis);
		}
		else
		{
			glm::vec3 axis{0, 0, 0};
			// The pick, 0 to 2, chooses the axis set to one. Zero to three quarter turns about it
			// then cover 0 to 270 degrees.
			axis[pick(random)] = 1.0F;
			rotation = glm::angleAxis(static_cast< float >(turns(random)) * QuarterTurn, axis);
		}

		// Drawn even when the scaling is per axis, which then takes three more draws. Changing
		// this shifts every later value of the sequence.
		const float uniform = factor(random);
		const glm::vec3 scaling = uniformScale ? glm::vec3{uniform} : glm::vec3{factor(random), factor(random), factor(random)};

		// The frame takes its orientation as up and backward vectors, so these are the unit axes
		// after rotation. They stay unscaled because the scaling is passed separately.
		const glm::vec3 up = rotation * glm::vec3{0, 1, 0};
		const glm::vec3 back = rotation * glm::vec3{0, 0, 1};

		return {
			glm::translate(glm::mat4{1.0F}, translation) * glm::mat4_cast(rotation) * glm::scale(glm::mat4{1.0F}, scaling),
			Frame{{translation.x, translation.y, translation.z}, {up.x, up.y, up.z}, {back.x, back.y, back.z}, {scaling.x, scaling.y, scaling.z}}
		};
	}

	/** @brief |a - b| within the tolerance, relative to the size of the expected value beyond 1. */
	[[nodiscard]]
	bool
	close (float actual, float expected)
	{
		// An expected 200 allows a difference of 0.002, while an expected 0.1 allows 0.00001. Long
		// chains multiply scalings and positions, so an absolute bound would be too tight for
		// their large values.
		return std::abs(actual - expected) <= Tolerance * std::max(1.0F, std::abs(expected));
	}
}

TEST_F(NodeTransformsTest, WorldFramesOfRandomChainsEqualGLMsMatrixProducts)
{
	// The fixed seed makes a failing chain reproducible with the same standard library; the
	// distributions may give other values with another one.
	std::mt19937 random{0x5eed42};
	std::uniform_int_distribution< int > depths{1, 6};
	// Bounds the run time on a slow machine. Stopping early is not a pass, as the chain count is
	// checked after the loop.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};

	int chain = 0;

	for ( ; chain < 1000 && std::chrono::steady_clock::now() < deadline; ++chain )
	{
		const int depth = depths(random);
		/*
		 * A frame can hold no shear: above a non-uniformly scaled level the rotations are free and the scalings uniform;
		 * from it down the rotations are quarter turns, which only exchange the stretched axes.
		 */
		const int stretched = std::uniform_int_distribution< int >{1, depth}(random);

		// The root is fetched again for each chain because the tree is reset at the end of the
		// previous one.
		auto parent = m_scene.root();
		glm::mat4 product{1.0F};
		std::shared_ptr< Node > node;

		for ( int level = 1; level <= depth; ++level )
		{
			// With depth 4 and level 2 stretched, level 1 has a free rotation and uniform scaling,
			// level 2 a free rotation and scaling per axis, and levels 3 and 4 quarter turns and
			// scaling per axis.
			const auto [reference, frame] = randomLevel(random, level <= stretched, level < stretched);

			node = parent->createChild("level" + std::to_string(level) + "of" + std::to_string(chain), frame, 0);
			ASSERT_NE(node, nullptr);
			// Each level multiplies on the right, because a child's transform applies before its
			// parent's.
			product = product * reference;
			parent = node;
		}

		// The depth is at least 1, so the inner loop has run and the node, the deepest of the
		// chain, is set.
		const auto world = Tests::toGlm(node->getWorldCoordinates().getModelMatrix());

		for ( int column = 0; column < 4; ++column )
		{
			for ( int row = 0; row < 4; ++row )
			{
				// Both matrices are indexed by column first, the GLM convention, and the first
				// mismatch ends the test with its chain and cell.
				ASSERT_TRUE(close(world[column][row], product[column][row]))
					<< "chain " << chain << " of depth " << depth << ", column " << column << " row " << row << ": " << world[column][row] << " against " << product[column][row];
			}
		}

		m_scene.resetNodeTree();
	}

	EXPECT_EQ(chain, 1000) << "the chains took longer than the time bound";
}

TEST_F(NodeTransformsTest, AStretchedParentStretchesAQuarterTurnedChildAlongTheParentsAxis)
{
	/* Stretched along X, then turned a quarter about Z: the child's own Y axis lies along the stretch. */
	const auto grandparent = root().createChild("grandparent");
	const auto parent = grandparent->createChild("parent", Frame{Vector3{}, Vector3{2, 1, 1}}, 0);
	Frame turned;
	turned.roll(QuarterTurn, true);
	const auto child = parent->createChild("child", turned, 0);

	// The turn about Z lays the child's Y axis along the parent's X, so the factor 2 shows up on
	// Y. Multiplying the factors axis by axis would give (2, 1, 1) instead.
	expectNear(child->getWorldCoordinates().scalingFactor(), {1, 2, 1});
}
