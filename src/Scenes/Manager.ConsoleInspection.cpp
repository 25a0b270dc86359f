/*
 * Binds two read-only console commands that describe a node, found by its name, as JSON text. Each
 * one works inside onExclusiveActiveScene(), reaches the node through onNamedRootNode() and
 * returns the string built by nodeDescription() or nodePhysics(). The text is streamed by hand, so
 * the helpers depend on their order: writeCharacter() and writeVehicle() append a member to the
 * object that nodePhysics() has opened and closes at its end.
 */
#include "Manager.hpp"

#include <sstream>
#include <string>

#include <json/json.h>

#include "Component/CharacterController.hpp"
#include "Component/Vehicle.hpp"
#include "Console/JSONVector.hpp"
#include "ConsoleRootNode.hpp"
#include "Node.hpp"
#include "Physics/CharacterController.hpp"
#include "Physics/VehicleController.hpp"
#include "PhysicsRecorder.hpp"
#include "Scene.hpp"

/* The read-only descriptions of a root-level node: its identity and its physical state. The node is read under the
 * exclusive access, so that no logic cycle moves it while its members are written. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Console::writeJSONNumber;
		using Console::writeJSONVector;

		[[nodiscard]]
		const char *
		boolean (bool value) noexcept
		{
			// A stream writes a bool as 1 or 0 by default, which JSON would read as a number.
			return value ? "true" : "false";
		}

		/** @brief ,"character":{…} of a character controller. */
		void
		writeCharacter (std::ostream & out, const Physics::CharacterController & character)
		{
			// Starts with a comma, so the caller must have an open object that already holds a
			// member. The closing brace written here ends only the nested object.
			out << R"(,"character":{"grounded":)" << boolean(character.isGrounded()) << R"(,"flying":)" << boolean(character.isFlying()) << R"(,"velocity":)";
			writeJSONVector(out, character.velocity());
			out << R"(,"groundNormal":)";
			writeJSONVector(out, character.groundNormal());
			out << R"(,"supportKey":)" << character.supportKey() << '}';
		}

		/** @brief One wheel's state, its members in a fixed order. */
		void
		writeWheel (std::ostream & out, const Physics::WheelState & wheel)
		{
			// The keys are written as they stand, without escaping, so they must stay plain text.
			// A further float member needs only one more row.
			const std::pair< const char *, float > values[]{
				{"suspensionLength", wheel.suspensionLength},
				{"angularVelocity", wheel.angularVelocity},
				{"steerAngle", wheel.steerAngle},
				{"slipRatio", wheel.slipRatio},
				{"slipAngle", wheel.slipAngle},
				{"suspensionImpulse", wheel.suspensionImpulse},
				{"longitudinalImpulse", wheel.longitudinalImpulse},
				{"lateralImpulse", wheel.lateralImpulse},
				{"driveTorque", wheel.driveTorque},
				{"brakeTorque", wheel.brakeTorque},
				{"longitudinalSpeed", wheel.longitudinalSpeed},
				{"load", wheel.load},
				{"tractionFactor", wheel.tractionFactor},
				{"brakeFactor", wheel.brakeFactor}
			};

			// Written before the loop, so that each following value can start with its comma
			// unconditionally.
			out << R"({"contact":)" << boolean(wheel.contact);

			for ( const auto & [key, value] : values )
			{
				out << ",\"" << key << "\":";
				writeJSONNumber(out, value);
			}

			out << '}';
		}

		/** @brief ,"vehicle":{…} of a vehicle controller, its wheels in wheel order. */
		void
		writeVehicle (std::ostream & out, const Physics::VehicleController & vehicle)
		{
			out << R"(,"vehicle":{"engineRPM":)";
			writeJSONNumber(out, vehicle.engineRPM());
			out << R"(,"gear":)" << vehicle.gear() << R"(,"clutch":)";
			writeJSONNumber(out, vehicle.clutch());
			out << R"(,"wheels":[)";

			bool first = true;

			for ( const auto & wheel : vehicle.wheelStates() )
			{
				// The comma goes before each wheel but the first: two wheels are separated by one
				// comma, and no wheels at all give an empty array.
				if ( !first )
				{
					out << ',';
				}

				first = false;
				writeWheel(out, wheel);
			}

			out << "]}";
		}

		[[nodiscard]]
		std::string
		nodeDescription (const Node & node)
		{
			std::ostringstream out;
			// valueToQuotedString() escapes the name and adds its own quotes, whereas the address
			// is printed bare and gets its quotes from the surrounding text. It is the address of
			// the live object, so it identifies the node only as long as that node exists.
			out << R"({"name":)" << Json::valueToQuotedString(node.name().c_str()) << R"(,"address":")" << static_cast< const void * >(&node) << R"(","position":)";
			writeJSONVector(out, node.localCoordinates().position());
			out << R"(,"childCount":)" << node.children().size() << '}';

			return out.str();
		}

		[[nodiscard]]
		std::string
		nodePhysics (const Node & node, uint64_t sceneCycle)
		{
			// Taken once, so that the world position and both axes below come from the same frame.
			const auto worldFrame = node.getWorldCoordinates();
			const auto source = node.groundedSource();

			std::ostringstream out;
			out << R"({"name":)" << Json::valueToQuotedString(node.name().c_str());

			const std::pair< const char *, Base::Math::Vector< 3, float > > vectors[]{
				{"worldPosition", worldFrame.position()},
				{"localPosition", node.localCoordinates().position()},
				{"worldUpward", worldFrame.upwardVector()},
				{"worldBackward", worldFrame.backwardVector()},
				{"linearVelocity", node.linearVelocity()},
				{"angularVelocity", node.angularVelocity()},
				{"worldCenterOfMass", node.getWorldCenterOfMass()}
			};

			for ( const auto & [key, vector] : vectors )
			{
				out << ",\"" << key << "\":";
				writeJSONVector(out, vector);
			}

			out << R"(,"movable":)" << boolean(node.isMovable())
				<< R"(,"simulationPaused":)" << boolean(node.isFlagEnabled(AbstractEntity::SimulationPaused))
				<< R"(,"grounded":)" << boolean(node.isGrounded())
				<< R"(,"groundedSource":")" << PhysicsRecorder::groundedSourceName(static_cast< uint8_t >(source)) << '"'
				<< R"(,"sceneCycle":)" << sceneCycle;

			// The character and vehicle members are independent of each other. A node without such
			// a component lacks the key altogether, rather than holding a null, and at most one
			// component of each type is described.
			if ( const auto character = firstComponentOf< Component::CharacterController >(node); character != nullptr )
			{
				writeCharacter(out, character->controller());
			}

			if ( const auto vehicle = firstComponentOf< Component::Vehicle >(node); vehicle != nullptr )
			{
				writeVehicle(out, vehicle->controller());
			}

			out << '}';

			return out.str();
		}
	}

	void
	Manager::bindNodeInspectionCommands ()
	{
		this->bindCommand("getNode", "Returns a root-level node of the active scene as JSON (name, address, local position, child count).", CommandHint::ReadOnly,
			[this] (const std::string & name) {
				return this->onExclusiveActiveScene([&name] (Scene & scene) {
					return onNamedRootNode(scene, name, [] (const std::shared_ptr< Node > & node) {
						return CommandResult::json(nodeDescription(*node));
					});
				});
			},
			Parameter{"name", "The node name."});

		this->bindCommand("getNodePhysics", "Returns the physics state of a root-level node of the active scene as JSON: world/local position, world orientation (upward and backward vectors), linear and angular velocity, the world centre of mass (the point the physics turns it about), movable, simulation paused (asleep), grounded and WHICH surface it rests on (Ground/Boundary/Entity), and the scene's physics cycle the state belongs to.", CommandHint::ReadOnly,
			[this] (const std::string & name) {
				return this->onExclusiveActiveScene([&name] (Scene & scene) {
					// The scene is captured so that its cycle is read under the same exclusive
					// access as the node: the number then belongs to the state it accompanies.
					return onNamedRootNode(scene, name, [&scene] (const std::shared_ptr< Node > & node) {
						return CommandResult::json(nodePhysics(*node, scene.cycle()));
					});
				});
			},
			Parameter{"name", "The node name."});
	}
}
