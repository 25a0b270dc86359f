#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "ManagerConsoleTesting.hpp"
#include "Physics/VehicleController.hpp"
#include "Scenes/Component/Vehicle.hpp"
#include "Support/CollisionSceneTesting.hpp"

/* The scene manager's commands on one root-level node: its description, its physical state, the inputs of its
 * character and vehicle controllers, and its placement. */

using namespace Ovl;
using Base::Severity;
using Strings = std::vector< std::string >;
using Vector3 = Base::Math::Vector< 3, float >;

namespace
{
	class SceneManagerNodeStateTest : public Tests::SceneManagerConsoleFixture
	{
		protected:

			/** @brief Runs every exchange and checks its one output. */
			void
			expectExchanges (const std::vector< Tests::SceneExchange > & exchanges)
			{
				for ( const auto & exchange : exchanges )
				{
					const auto reply = this->run(exchange.line);
					Tests::expectExchange(exchange, reply.success, reply.messages, reply.severities);
				}
			}

			/** @brief The one JSON answer of a line, parsed; its text in text. */
			Json::Value
			jsonOf (const std::string & line, std::string * text = nullptr)
			{
				const auto reply = this->run(line);
				EXPECT_TRUE(reply.success) << line;
				EXPECT_EQ(reply.messages.size(), 1U) << line;

				Json::Value value;

				if ( !reply.messages.empty() )
				{
					std::istringstream stream{reply.messages.front()};
					EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder{}, stream, &value, nullptr)) << reply.messages.front();

					if ( text != nullptr )
					{
						*text = reply.messages.front();
					}
				}

				return value;
			}

			/** @brief A vehicle component of two wheels set up on a node. */
			static std::shared_ptr< Scenes::Component::Vehicle >
			addVehicle (Scenes::Node & node, size_t wheelCount)
			{
				auto vehicle = std::make_shared< Scenes::Component::Vehicle >("Drive", node);
				EXPECT_TRUE(node.linkComponent(vehicle));

				if ( wheelCount > 0 )
				{
					Physics::VehicleSettings settings;

					for ( size_t index = 0; index < wheelCount; ++index )
					{
						Physics::WheelSettings wheel;
						wheel.position = {index % 2 == 0 ? -0.8F : 0.8F, -0.3F, 1.2F};
						settings.wheels.push_back(wheel);
					}

					settings.useDefaultCurvesAndRatios();
					EXPECT_TRUE(vehicle->controller().setup(settings));
				}

				return vehicle;
			}
	};
}

/* Only a root-level node of the exact name is found; the description is written in a fixed member order. */
TEST_F(SceneManagerNodeStateTest, NodeCommandsFindOnlyARootLevelNodeOfTheExactName)
{
	for ( const auto * line : {"getNode(Box)", "getNodePhysics(Box)", "setCharacterVelocity(Box, 1, 0, 0)", "setVehicleInput(Box, 1, 0, 0, 0)", "characterJump(Box, 2)", "setNodePosition(Box, 1, 2, 3)", "setNodeLookAt(Box, 1, 2, 3)", "enableTBN(0)"} )
	{
		EXPECT_EQ(this->run(line).messages, Strings{"No active scene !"}) << line;
	}

	const auto scene = this->activeScene("Main", true);
	const auto box = scene->root()->createChild("Box", Base::Math::CartesianFrame< float >{{1.5F, 2.0F, -3.0F}}, 0);
	ASSERT_NE(box->createChild("Lid", {}, 0), nullptr);
	ASSERT_NE(box->createChild("Side", {}, 0), nullptr);

	std::ostringstream address;
	address << static_cast< const void * >(box.get());
	this->expectExchanges({
		{"getNode(Box)", true, Severity::Info, R"({"name":"Box","address":")" + address.str() + R"(","position":[1.5,2,-3],"childCount":2})"},
		{"getNode(box)", false, Severity::Error, "Node 'box' not found !"},
		{"getNode(Lid)", false, Severity::Error, "Node 'Lid' not found !"},
		{"getNodePhysics(\"Box/Lid\")", false, Severity::Error, "Node 'Box/Lid' not found !"},
		{"setNodePosition(Lid, 0, 0, 0)", false, Severity::Error, "Node 'Lid' not found !"},
		{"setCharacterVelocity(Side, 0, 0, 0)", false, Severity::Error, "Node 'Side' not found !"},
		{"getNode()", false, Severity::Error, "Missing argument 'name' (string: The node name.)"},
	});
	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);
}

/* A plain node's state ends at the scene cycle; a character and a vehicle follow it in that order, a value that is not
 * finite is written as null and the answer stays JSON. */
TEST_F(SceneManagerNodeStateTest, NodePhysicsDescribesTheNodeThenItsControllers)
{
	const auto scene = this->activeScene("Main", true);
	const auto ball = Tests::addSphere(*scene, "Ball", {0, 5, 0}, 0.5F);
	ball->setLinearVelocity({1, -2, 0.5F});

	std::string text;
	auto state = this->jsonOf("getNodePhysics(Ball)", &text);
	EXPECT_EQ(state.getMemberNames().size(), 13U) << text;
	EXPECT_TRUE(text.ends_with(R"("grounded":false,"groundedSource":"None","sceneCycle":)" + std::to_string(scene->cycle()) + "}")) << text;
	EXPECT_TRUE(text.starts_with(R"({"name":"Ball","worldPosition":[0,5,0],"localPosition":[0,5,0],"worldUpward":[0,1,0],"worldBackward":[0,0,1],"linearVelocity":[1,-2,0.5],"angularVelocity":[0,0,0],"worldCenterOfMass":[0,5,0],"movable":true,"simulationPaused":false,"grounded":false,)")) << text;
	/* No cycle between two calls: the same cycle. */
	EXPECT_EQ(this->jsonOf("getNodePhysics(Ball)")["sceneCycle"], state["sceneCycle"]);

	std::shared_ptr< Scenes::Node > walker;
	static_cast< void >(Tests::addCharacter(*scene, "Walker", {2, 0, 0}, walker));
	const auto vehicle = addVehicle(*walker, 2);
	vehicle->controller().wheelStates()[1].load = std::numeric_limits< float >::quiet_NaN();

	state = this->jsonOf("getNodePhysics(Walker)", &text);
	ASSERT_TRUE(state.isMember("character")) << text;
	ASSERT_TRUE(state.isMember("vehicle")) << text;
	EXPECT_LT(text.find(R"("character":)"), text.find(R"("vehicle":)"));
	EXPECT_NE(text.find(R"(,"character":{"grounded":false,"flying":false,"velocity":[0,0,0],"groundNormal":[0,1,0],"supportKey":0},"vehicle":{"engineRPM":)"), std::string::npos) << text;
	ASSERT_EQ(state["vehicle"]["wheels"].size(), 2U);
	EXPECT_EQ(state["vehicle"]["wheels"][0].getMemberNames().size(), 15U);
	EXPECT_TRUE(state["vehicle"]["wheels"][0]["contact"].isBool());
	EXPECT_TRUE(state["vehicle"]["wheels"][1]["load"].isNull()) << text;
	EXPECT_TRUE(state["vehicle"]["wheels"][0]["load"].isNumeric()) << text;
	EXPECT_EQ(state["vehicle"]["gear"].asInt(), vehicle->controller().gear());
	EXPECT_TRUE(text.ends_with("}]}}")) << text;

	/* A vehicle that was never set up has no wheel. */
	const auto cart = scene->root()->createChild("Cart", {}, 0);
	static_cast< void >(addVehicle(*cart, 0));
	state = this->jsonOf("getNodePhysics(Cart)", &text);
	EXPECT_FALSE(state.isMember("character"));
	EXPECT_NE(text.find(R"("wheels":[]})"), std::string::npos) << text;
}

/* The controllers take what is finite (the vehicle's inputs clamped) and keep their previous values on a refusal. */
TEST_F(SceneManagerNodeStateTest, ControllerCommandsHandTheirInputsOrKeepThePreviousOnes)
{
	const auto scene = this->activeScene("Main", true);
	std::shared_ptr< Scenes::Node > walker;
	const auto character = Tests::addCharacter(*scene, "Walker", {0, 0, 0}, walker);
	const auto car = scene->root()->createChild("Car", {}, 0);
	const auto vehicle = addVehicle(*car, 2);
	static_cast< void >(scene->root()->createChild("Rock", {}, 0));

	this->expectExchanges({
		{"setCharacterVelocity(Walker, 1.5, 3, -2)", true, Severity::Success, "Character 'Walker' wants to move."},
		/* A value that is not finite is stopped by the argument conversion, before the controller. */
		{"setCharacterVelocity(Walker, nan, 0, 0)", false, Severity::Error, "Argument 'x' expects a float, got 'nan'."},
		{"setCharacterVelocity(Walker, 0, 0, inf)", false, Severity::Error, "Argument 'z' expects a float, got 'inf'."},
		{"setCharacterVelocity(Rock, 1, 0, 0)", false, Severity::Error, "Node 'Rock' has no character controller !"},
		{"setCharacterVelocity(Car, 1, 0, 0)", false, Severity::Error, "Node 'Car' has no character controller !"},
		{"characterJump(Walker, 0)", false, Severity::Error, "The speed must be finite and > 0 !"},
		{"characterJump(Walker, -3)", false, Severity::Error, "The speed must be finite and > 0 !"},
		{"characterJump(Walker, nan)", false, Severity::Error, "Argument 'speed' expects a float, got 'nan'."},
		{"characterJump(Rock, 3)", false, Severity::Error, "Node 'Rock' has no character controller !"},
		{"characterJump(Walker, 1e-30)", true, Severity::Success, "Character 'Walker' jumps."},
		{"setVehicleInput(Car, 2, -0.25, -0.5, 0.75)", true, Severity::Success, "Vehicle 'Car' driven."},
		{"setVehicleInput(Car, 0, nan, 0, 0)", false, Severity::Error, "Argument 'right' expects a float, got 'nan'."},
		{"setVehicleInput(Walker, 1, 0, 0, 0)", false, Severity::Error, "Node 'Walker' has no vehicle !"},
		{"setVehicleInput(Car, 1, 0, 0)", false, Severity::Error, "Missing argument 'handBrake' (float: The hand brake, 0 to 1; clamped.)"},
	});

	/* The vertical part is kept as given; the refusals changed nothing. */
	EXPECT_EQ(character->controller().wantedVelocity(), (Vector3{1.5F, 3.0F, -2.0F}));
	EXPECT_TRUE(character->controller().isJumpRequested());
	EXPECT_FLOAT_EQ(vehicle->controller().throttle(), 1.0F);
	EXPECT_FLOAT_EQ(vehicle->controller().steering(), -0.25F);
	EXPECT_FLOAT_EQ(vehicle->controller().brake(), 0.0F);
	EXPECT_FLOAT_EQ(vehicle->controller().handBrake(), 0.75F);
	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);
}

/* A node moves to a world point, echoed as a stream writes floats, and turns toward another; its own point gives no
 * direction and is refused rather than leaving it a degenerate frame. */
TEST_F(SceneManagerNodeStateTest, PlacementMovesAndTurnsARootLevelNode)
{
	const auto scene = this->activeScene("Main", true);
	const auto probe = scene->root()->createChild("Probe", {}, 0);

	this->expectExchanges({
		{"setNodePosition(Probe, 0.1, 1234567, -2)", true, Severity::Success, "Node 'Probe' moved to (0.1, 1.23457e+06, -2)."},
		{"setNodePosition(Probe, 1, 2, 3)", true, Severity::Success, "Node 'Probe' moved to (1, 2, 3)."},
		{"setNodeLookAt(Probe, 1, 7, 3)", true, Severity::Success, "Node 'Probe' looking at (1, 7, 3)."},
		{"setNodeLookAt(Probe, 1, 2, 3)", false, Severity::Error, "Node 'Probe' is at (1, 2, 3): there is no direction to look at !"},
		{"setNodePosition(Probe, 1, 2)", false, Severity::Error, "Missing argument 'z' (float: World Z, in metres.)"},
	});

	const auto frame = probe->getWorldCoordinates();
	EXPECT_EQ(frame.position(), (Vector3{1, 2, 3}));
	/* Straight above: the backward axis points down, the upward one toward -Z. */
	EXPECT_NEAR(frame.backwardVector()[1], -1.0F, 1e-6F);
	EXPECT_NEAR(frame.upwardVector()[2], -1.0F, 1e-6F);

	EXPECT_TRUE(this->run("setNodeLookAt(Probe, 1, -8, 3)").success);
	EXPECT_NEAR(probe->getWorldCoordinates().backwardVector()[1], 1.0F, 1e-6F);
	EXPECT_NEAR(probe->getWorldCoordinates().upwardVector()[2], 1.0F, 1e-6F);

	/* Toward a point on the horizon: the backward axis is the way back from it. */
	EXPECT_TRUE(this->run("setNodeLookAt(Probe, 1, 2, -7)").success);
	EXPECT_NEAR(probe->getWorldCoordinates().backwardVector()[2], 1.0F, 1e-6F);
	EXPECT_EQ(probe->getWorldCoordinates().position(), (Vector3{1, 2, 3}));
}

/* Without a started device there is no geometry shader stage: enabling is refused and nothing changes, disabling
 * always answers. */
TEST_F(SceneManagerNodeStateTest, TBNDisplayIsRefusedWithoutTheGeometryStage)
{
	static_cast< void >(this->activeScene("Main", true));
	ASSERT_FALSE(m_harness.renderer().isTBNSpaceRenderingAvailable());

	this->expectExchanges({
		{"enableTBN()", false, Severity::Error, "The TBN space rendering is unavailable: the device has no geometry shader stage !"},
		{"enableTBN(1)", false, Severity::Error, "The TBN space rendering is unavailable: the device has no geometry shader stage !"},
		{"enableTBN(0)", true, Severity::Success, "TBN space rendering disabled on 0 renderable instance(s) of scene 'Main'."},
	});
	EXPECT_FALSE(m_harness.renderer().isTBNSpaceRenderingEnabled());
}
