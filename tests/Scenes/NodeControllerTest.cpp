#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Input/GamepadController.hpp"
#include "Input/Types.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/NodeController.hpp"
#include "Scenes/OrbitController.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

/* The node controller on a node of a plain scene: which keypad key or held gamepad button does what, in which space,
 * with which step. Each action is compared with a twin node given the expected operation directly, both starting
 * from a turned frame so that the spaces differ. */

using namespace Ovl;
using Base::Severity;
using Scenes::Node;
using Scenes::NodeController;
using Space = Base::Math::TransformSpace;
using Vector3 = Node::Vector3;

namespace
{
	constexpr float Tolerance{1e-5F};
	constexpr float Degree{std::numbers::pi_v< float > / 180.0F};

	using Operation = std::function< void (Node &) >;

	void
	expectSameFrame (const Node & actual, const Node & expected, const std::string & label)
	{
		const auto & a = actual.localCoordinates();
		const auto & b = expected.localCoordinates();

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(a.position()[axis], b.position()[axis], Tolerance) << label << " position " << a.position() << " against " << b.position();
			EXPECT_NEAR(a.backwardVector()[axis], b.backwardVector()[axis], Tolerance) << label << " backward " << a.backwardVector() << " against " << b.backwardVector();
			EXPECT_NEAR(a.upwardVector()[axis], b.upwardVector()[axis], Tolerance) << label << " upward " << a.upwardVector() << " against " << b.upwardVector();
		}
	}

	class NodeControllerTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				/* Both under a turned parent, themselves turned: Local, Parent and World all differ. */
				m_parent = m_scene.root()->createChild("parent", Node::Frame{Vector3{5, 0, 0}}, 0);
				m_parent->roll(0.4F, Space::Local);
				m_node = m_parent->createChild("controlled", Node::Frame{Vector3{1, 2, 3}}, 0);
				m_twin = m_parent->createChild("twin", Node::Frame{Vector3{1, 2, 3}}, 0);

				for ( const auto & node : {m_node, m_twin} )
				{
					node->yaw(0.7F, Space::Local);
					node->pitch(0.2F, Space::Local);
				}

				m_controller.controlNode(m_node);
			}

			void
			TearDown () override
			{
				Input::GamepadController::clearDeviceState(GamepadSlot);
			}

			/** @brief Both nodes back at the frame each case starts from. */
			void
			resetNodes ()
			{
				m_node->setLocalCoordinates(m_frame);
				m_twin->setLocalCoordinates(m_frame);
			}

			/** @brief Holds exactly these buttons on the test's gamepad slot. */
			static void
			holdButtons (const std::vector< Input::GamepadButton > & buttons)
			{
				GLFWgamepadstate state{};

				for ( const auto button : buttons )
				{
					state.buttons[button] = GLFW_PRESS;
				}

				Input::GamepadController::storeDeviceState(GamepadSlot, state);
			}

			static constexpr int32_t GamepadSlot{3};

			Tests::TraceCapture m_traces;
			Scenes::Scene m_scene{Tests::makeScene("NodeControllerTest")};
			std::shared_ptr< Node > m_parent;
			std::shared_ptr< Node > m_node;
			std::shared_ptr< Node > m_twin;
			Node::Frame m_frame;
			NodeController m_controller;
	};
}

TEST_F(NodeControllerTest, KeypadKeysMoveInParentSpaceThenTurnInLocalSpace)
{
	struct Case
	{
		Input::Key key;
		Operation translation;
		Operation rotation;
	};

	constexpr float Step{6.0F};
	constexpr float Angle{1.0F * Degree};

	const Case cases[]{
		{Input::KeyPad4, [] (Node & node) { node.move({Step, 0, 0}, Space::Parent); }, [] (Node & node) { node.yaw(Angle, Space::Local); }},
		{Input::KeyPad5, [] (Node & node) { node.move({0, Step, 0}, Space::Parent); }, [] (Node & node) { node.pitch(Angle, Space::Local); }},
		{Input::KeyPad6, [] (Node & node) { node.move({0, 0, Step}, Space::Parent); }, [] (Node & node) { node.roll(Angle, Space::Local); }},
		{Input::KeyPad7, [] (Node & node) { node.move({-Step, 0, 0}, Space::Parent); }, [] (Node & node) { node.yaw(-Angle, Space::Local); }},
		{Input::KeyPad8, [] (Node & node) { node.move({0, -Step, 0}, Space::Parent); }, [] (Node & node) { node.pitch(-Angle, Space::Local); }},
		{Input::KeyPad9, [] (Node & node) { node.move({0, 0, -Step}, Space::Parent); }, [] (Node & node) { node.roll(-Angle, Space::Local); }}
	};

	m_frame = m_node->localCoordinates();

	ASSERT_FALSE(m_controller.isRotationMode());
	ASSERT_EQ(m_controller.transformSpace(), Space::Parent);

	for ( const auto & [key, translation, rotation] : cases )
	{
		this->resetNodes();
		EXPECT_TRUE(m_controller.onKeyRelease(key, 0, 0)) << Input::to_cstring(key);
		translation(*m_twin);
		expectSameFrame(*m_node, *m_twin, std::string{"move "} + Input::to_cstring(key));
	}

	m_controller.switchControlMode();
	ASSERT_TRUE(m_controller.isRotationMode());
	ASSERT_EQ(m_controller.transformSpace(), Space::Local);

	for ( const auto & [key, translation, rotation] : cases )
	{
		this->resetNodes();
		EXPECT_TRUE(m_controller.onKeyRelease(key, 0, 0)) << Input::to_cstring(key);
		rotation(*m_twin);
		expectSameFrame(*m_node, *m_twin, std::string{"turn "} + Input::to_cstring(key));
	}
}

TEST_F(NodeControllerTest, StepsAndTheChosenSpaceApplyToTheKeypad)
{
	m_frame = m_node->localCoordinates();
	this->resetNodes();

	m_controller.setTranslationStep(0.5F);
	m_controller.switchTransformSpace();
	ASSERT_EQ(m_controller.transformSpace(), Space::World);

	ASSERT_TRUE(m_controller.onKeyRelease(Input::KeyPad5, 0, 0));
	m_twin->move({0, 0.5F, 0}, Space::World);
	expectSameFrame(*m_node, *m_twin, "world move of 0.5");

	/* Rotation mode: 30 degrees about the local Y axis. */
	m_controller.switchControlMode();
	m_controller.setRotationStep(30.0F);
	ASSERT_TRUE(m_controller.onKeyRelease(Input::KeyPad7, 0, 0));
	m_twin->yaw(-30.0F * Degree, Space::Local);
	expectSameFrame(*m_node, *m_twin, "local turn of -30 degrees");
}

TEST_F(NodeControllerTest, OtherKeysAndKeysWithoutANodeAreLeftToOthers)
{
	m_frame = m_node->localCoordinates();

	for ( const auto key : {Input::KeyPad1, Input::KeyPad2, Input::KeyPad3, Input::KeyPadAdd, Input::KeyA, Input::KeyUnknown} )
	{
		EXPECT_FALSE(m_controller.onKeyRelease(key, 0, 0)) << key;
	}

	expectSameFrame(*m_node, *m_twin, "other keys");

	m_controller.releaseNode();

	for ( const auto key : {Input::KeyPad0, Input::KeyPad4, Input::KeyPad9, Input::KeyPadDecimal} )
	{
		EXPECT_FALSE(m_controller.onKeyRelease(key, 0, 0)) << key;
	}

	/* Not even the mode keys act without a node. */
	EXPECT_EQ(m_controller.transformSpace(), Space::Parent);
	EXPECT_FALSE(m_controller.isRotationMode());
	expectSameFrame(*m_node, *m_twin, "no node");
}

TEST_F(NodeControllerTest, KeypadZeroCyclesTheSpaceAndDecimalSwitchesTheMode)
{
	const std::vector< std::pair< Space, const char * > > cycle{
		{Space::World, "Transform space : World."},
		{Space::Local, "Transform space : Local."},
		{Space::Parent, "Transform space : Parent."}
	};

	for ( const auto & [space, message] : cycle )
	{
		ASSERT_TRUE(m_controller.onKeyRelease(Input::KeyPad0, 0, 0));
		EXPECT_EQ(m_controller.transformSpace(), space);
		EXPECT_EQ(m_traces.count(Severity::Info, "NodeController", message), 1U) << message;
	}

	/* Leaving the space at World first: the mode switch imposes its own space. */
	m_controller.switchTransformSpace();
	ASSERT_TRUE(m_controller.onKeyRelease(Input::KeyPadDecimal, 0, 0));
	EXPECT_TRUE(m_controller.isRotationMode());
	EXPECT_EQ(m_controller.transformSpace(), Space::Local);
	EXPECT_EQ(m_traces.count(Severity::Info, "NodeController", "Rotation mode (Local transform space)."), 1U);

	m_controller.switchTransformSpace();
	ASSERT_TRUE(m_controller.onKeyRelease(Input::KeyPadDecimal, 0, 0));
	EXPECT_FALSE(m_controller.isRotationMode());
	EXPECT_EQ(m_controller.transformSpace(), Space::Parent);
	EXPECT_EQ(m_traces.count(Severity::Info, "NodeController", "Translation mode (Parent transform space)."), 1U);
}

TEST_F(NodeControllerTest, HeldGamepadButtonsActOncePerUpdate)
{
	using namespace Input;

	struct Case
	{
		const char * label;
		std::vector< GamepadButton > held;
		Operation expected;
	};

	constexpr float Step{6.0F};
	constexpr float Angle{1.0F * Degree};

	const Case cases[]{
		/* X held: the pad moves on the local X and Y axes, the bumpers roll. */
		{"X + up", {ButtonX, ButtonDPadUp}, [] (Node & node) { node.moveY(Step, Space::Local); }},
		{"X + down", {ButtonX, ButtonDPadDown}, [] (Node & node) { node.moveY(-Step, Space::Local); }},
		{"X + left", {ButtonX, ButtonDPadLeft}, [] (Node & node) { node.moveX(-Step, Space::Local); }},
		{"X + right", {ButtonX, ButtonDPadRight}, [] (Node & node) { node.moveX(Step, Space::Local); }},
		{"X + left bumper", {ButtonX, ButtonLeftBumper}, [] (Node & node) { node.roll(Angle, Space::Local); }},
		{"X + right bumper", {ButtonX, ButtonRightBumper}, [] (Node & node) { node.roll(-Angle, Space::Local); }},
		/* X wins over Y. */
		{"X + Y + up", {ButtonX, ButtonY, ButtonDPadUp}, [] (Node & node) { node.moveY(Step, Space::Local); }},
		/* Y held: the pad moves on the local X and Z axes, the bumpers on Y. */
		{"Y + up", {ButtonY, ButtonDPadUp}, [] (Node & node) { node.moveZ(-Step, Space::Local); }},
		{"Y + down", {ButtonY, ButtonDPadDown}, [] (Node & node) { node.moveZ(Step, Space::Local); }},
		{"Y + left", {ButtonY, ButtonDPadLeft}, [] (Node & node) { node.moveX(-Step, Space::Local); }},
		{"Y + right", {ButtonY, ButtonDPadRight}, [] (Node & node) { node.moveX(Step, Space::Local); }},
		{"Y + left bumper", {ButtonY, ButtonLeftBumper}, [] (Node & node) { node.moveY(Step, Space::Local); }},
		{"Y + right bumper", {ButtonY, ButtonRightBumper}, [] (Node & node) { node.moveY(-Step, Space::Local); }},
		/* Neither: forward and back, a turn about the world's vertical, a local pitch. */
		{"up", {ButtonDPadUp}, [] (Node & node) { node.moveZ(-Step, Space::Local); }},
		{"down", {ButtonDPadDown}, [] (Node & node) { node.moveZ(Step, Space::Local); }},
		{"left", {ButtonDPadLeft}, [] (Node & node) { node.yaw(Angle, Space::World); }},
		{"right", {ButtonDPadRight}, [] (Node & node) { node.yaw(-Angle, Space::World); }},
		{"left bumper", {ButtonLeftBumper}, [] (Node & node) { node.pitch(-Angle, Space::Local); }},
		{"right bumper", {ButtonRightBumper}, [] (Node & node) { node.pitch(Angle, Space::Local); }},
		/* Two at once both act, in the order listed. */
		{"up + left", {ButtonDPadUp, ButtonDPadLeft}, [] (Node & node) { node.moveZ(-Step, Space::Local); node.yaw(Angle, Space::World); }},
		/* Buttons of no role. */
		{"A + B + start", {ButtonA, ButtonB, ButtonStart}, [] (Node & /*node*/) { }}
	};

	m_frame = m_node->localCoordinates();
	m_controller.attachGamepad(GamepadSlot);

	for ( const auto & [label, held, expected] : cases )
	{
		this->resetNodes();
		holdButtons(held);

		m_controller.update();
		expected(*m_twin);
		expectSameFrame(*m_node, *m_twin, std::string{label} + ", one cycle");

		/* A second cycle with the buttons still held acts again. */
		m_controller.update();
		expected(*m_twin);
		expectSameFrame(*m_node, *m_twin, std::string{label} + ", two cycles");
	}
}

TEST_F(NodeControllerTest, TheGamepadIsIgnoredWithoutANodeASlotOrWhenDisabled)
{
	m_frame = m_node->localCoordinates();
	holdButtons({Input::ButtonDPadUp});

	struct Case
	{
		const char * label;
		std::function< void (NodeController &) > setup;
	};

	const Case cases[]{
		{"no slot", [] (NodeController & controller) { controller.detachGamepad(); }},
		{"another slot", [] (NodeController & controller) { controller.attachGamepad(GamepadSlot + 1); }},
		{"slot 16 refused", [] (NodeController & controller) { controller.attachGamepad(16); }},
		{"no node", [] (NodeController & controller) { controller.attachGamepad(GamepadSlot); controller.releaseNode(); }}
	};

	for ( const auto & [label, setup] : cases )
	{
		NodeController controller;
		controller.controlNode(m_node);
		setup(controller);

		this->resetNodes();
		controller.update();
		expectSameFrame(*m_node, *m_twin, label);
	}

	EXPECT_EQ(m_traces.count(Severity::Error, "GamepadController", "Unable to attach a device ID higher than 16"), 1U);
}

TEST_F(NodeControllerTest, TheSceneReleasesTheControlledNodeLeavingItsTreeButTheOrbitKeepsItsCamera)
{
	auto & nodeController = m_scene.nodeController();
	auto & orbit = m_scene.orbitController();
	const auto camera = m_scene.root()->createChild("camera");
	const auto grandchild = m_node->createChild("grandchild");

	/* A node of another branch leaving changes nothing. */
	nodeController.controlNode(m_node);
	ASSERT_TRUE(m_parent->destroyChild("twin"));
	EXPECT_EQ(nodeController.node(), m_node);

	/* The controlled node leaves with its parent's branch. */
	nodeController.controlNode(grandchild);
	ASSERT_TRUE(m_scene.root()->destroyChild("parent"));
	EXPECT_EQ(nodeController.node(), nullptr);
	EXPECT_FALSE(nodeController.onKeyRelease(Input::KeyPad4, 0, 0));

	/* The orbit's camera is still placed after leaving the tree. */
	orbit.controlNode(camera);
	ASSERT_TRUE(m_scene.root()->destroyChild("camera"));
	EXPECT_EQ(orbit.node(), camera);
	orbit.setDistance(2.0F);
	EXPECT_NEAR(camera->localCoordinates().position()[2], 2.0F, Tolerance);
}
