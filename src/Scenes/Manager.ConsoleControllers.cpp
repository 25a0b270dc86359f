/*
 * Binds the console commands that feed the character and vehicle controllers of a root-level node.
 * Each command nests the same steps: take the active scene exclusively, find the node by name,
 * take its first component of the wanted class, then call one setter on that component's
 * controller. The result of the innermost step travels back out as the command's answer, so a
 * failure at any level ends the command with its own message.
 */
#include "Manager.hpp"

#include <string>

#include "Component/CharacterController.hpp"
#include "Component/Vehicle.hpp"
#include "ConsoleRootNode.hpp"
#include "Physics/CharacterController.hpp"
#include "Physics/VehicleController.hpp"
#include "Scene.hpp"

/* The inputs of a root-level node's physics controllers: a character's wanted velocity and jump, a vehicle's driver.
 * The logics thread reads those inputs while it steps the controllers, so they are written under the exclusive access;
 * a refused value leaves the controller as it was. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/** @brief The work's answer on the node's first component of that class, or the "has no …" error. */
		template< typename component_t, typename work_t >
		[[nodiscard]]
		CommandResult
		onNodeController (const Scene & scene, const std::string & name, const char * missing, work_t && work)
		{
			// The scene is const here, yet the work may change the controller, since the node is
			// reached through a pointer to non-const. Callers must therefore already hold the
			// exclusive access.
			return onNamedRootNode(scene, name, [&] (const std::shared_ptr< Node > & node) {
				// Only the first match is addressed: a second component of the same class on the
				// node cannot be reached by these commands.
				const auto component = firstComponentOf< component_t >(*node);

				if ( component == nullptr )
				{
					// The missing text completes the sentence: for a node "crate" and "vehicle",
					// the answer is "Node 'crate' has no vehicle !".
					return CommandResult::error("Node '" + name + "' has no " + missing + " !");
				}

				return work(component->controller());
			});
		}
	}

	void
	Manager::bindControllerCommands ()
	{
		this->bindCommand("setCharacterVelocity", "Sets the velocity a root-level node's kinematic character controller wants to move at (world, m/s; its vertical part is ignored, except when the character flies).", CommandHint::None,
			[this] (const std::string & name, float x, float y, float z) {
				return this->onExclusiveActiveScene([&] (Scene & scene) {
					return onNodeController< Component::CharacterController >(scene, name, "character controller", [&] (Physics::CharacterController & character) {
						// All three components are handed over unchanged, the vertical one
						// included: with (2, 5, 0) the controller receives the 5 and decides what
						// to do with it.
						if ( !character.setWantedVelocity({x, y, z}) )
						{
							return CommandResult::error("The velocity must be finite !");
						}

						return CommandResult::success("Character '" + name + "' wants to move.");
					});
				});
			},
			Parameter{"name", "The node name."},
			Parameter{"x", "The world X velocity (m/s)."},
			Parameter{"y", "The world Y velocity (ignored: the controller handles gravity and jumps)."},
			Parameter{"z", "The world Z velocity (m/s)."});

		this->bindCommand("setVehicleInput", "Sets the driver's inputs of a root-level node's wheeled vehicle (its input script, if any, overrides them every cycle).", CommandHint::None,
			[this] (const std::string & name, float forward, float right, float brake, float handBrake) {
				return this->onExclusiveActiveScene([&] (Scene & scene) {
					return onNodeController< Component::Vehicle >(scene, name, "vehicle", [&] (Physics::VehicleController & vehicle) {
						// The values go in as typed: a throttle of 3 is not refused by this
						// command, and the clamping is left to the controller.
						if ( !vehicle.setInput(forward, right, brake, handBrake) )
						{
							return CommandResult::error("The inputs must be finite !");
						}

						return CommandResult::success("Vehicle '" + name + "' driven.");
					});
				});
			},
			Parameter{"name", "The node name."},
			Parameter{"forward", "The throttle, -1 to 1 (negative: reverse); clamped."},
			Parameter{"right", "The steering, -1 (left) to 1 (right); clamped."},
			Parameter{"brake", "The brake, 0 to 1; clamped."},
			Parameter{"handBrake", "The hand brake, 0 to 1; clamped."});

		this->bindCommand("characterJump", "Makes a root-level node's kinematic character controller jump (only when it stands on the ground).", CommandHint::None,
			[this] (const std::string & name, float speed) {
				return this->onExclusiveActiveScene([&] (Scene & scene) {
					return onNodeController< Component::CharacterController >(scene, name, "character controller", [&] (Physics::CharacterController & character) {
						// A false return is reported as a bad speed. The condition of standing on
						// the ground has no message of its own here, so the success text confirms
						// the request and not a take-off.
						if ( !character.jump(speed) )
						{
							return CommandResult::error("The speed must be finite and > 0 !");
						}

						return CommandResult::success("Character '" + name + "' jumps.");
					});
				});
			},
			Parameter{"name", "The node name."},
			Parameter{"speed", "The launch speed (m/s), > 0."});
	}
}
