/*
 * Binds the console commands that create and destroy nodes under the scene root and that attach a
 * camera or a microphone to one. Each callback works inside onExclusiveActiveScene(), and the two
 * attaching commands then go through onRootLevelNode(), which turns an unknown name into an error.
 * The active camera is switched, and the default microphone node removed, only after the new
 * component has been built.
 */
#include "Manager.hpp"

#include <optional>
#include <string>

#include "Component/Camera.hpp"
#include "Component/Microphone.hpp"
#include "ComponentBuilder.hpp"
#include "ConsoleTexts.hpp"
#include "Node.hpp"
#include "Scene.hpp"

/* The root-level node commands. They change the node tree that the logics and rendering threads walk, so each one
 * works under the exclusive access (a node destroyed under a frame would free what it draws). */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/** @brief "(x, y, z)", each as the standard stream writes a float. */
		[[nodiscard]]
		std::string
		streamedPosition (float x, float y, float z)
		{
			// For example, 1, 2.5 and -3 give "(1, 2.5, -3)".
			return "(" + streamedFloat(x) + ", " + streamedFloat(y) + ", " + streamedFloat(z) + ")";
		}

		/** @brief The root-level node of that name, or the "not found" error. */
		template< typename work_t >
		[[nodiscard]]
		CommandResult
		onRootLevelNode (const Scene & scene, const std::string & nodeName, work_t && work)
		{
			const auto node = scene.root()->findChild(nodeName);

			if ( node == nullptr )
			{
				return CommandResult::error("Node '" + nodeName + "' not found !");
			}

			// The work receives a node that is not null, and its result is returned as it is, so
			// it reports its own success or failure.
			return work(node);
		}
	}

	void
	Manager::bindRootNodeCommands ()
	{
		this->bindCommand("createNode", "Creates a root-level node in the active scene, at the origin or at a world position (give all three coordinates or none).", CommandHint::None,
			[this] (const std::string & name, std::optional< float > x, std::optional< float > y, std::optional< float > z) {
				const int given = static_cast< int >(x.has_value()) + static_cast< int >(y.has_value()) + static_cast< int >(z.has_value());

				// x and z without y count 2 and are refused, rather than a value being assumed for
				// the missing one. The check comes before the scene is entered, so nothing has
				// been created yet.
				if ( given != 0 && given != 3 )
				{
					return CommandResult::error("createNode(): give all three coordinates (x, y, z) or none.");
				}

				return this->onExclusiveActiveScene([&] (Scene & scene) {
					const auto node = scene.root()->createChild(name, {}, scene.lifetimeMS());

					if ( node == nullptr )
					{
						return CommandResult::error("Failed to create node '" + name + "' !");
					}

					// With no coordinates the optionals are empty. Returning here keeps them from
					// being dereferenced below, where given is sure to be 3.
					if ( given == 0 )
					{
						return CommandResult::success("Node '" + name + "' created at origin.");
					}

					// The creation and this move share one exclusive access, so no frame shows the
					// node at the origin in between.
					node->setPosition({*x, *y, *z}, Base::Math::TransformSpace::World);

					return CommandResult::success("Node '" + name + "' created at " + streamedPosition(*x, *y, *z) + ".");
				});
			},
			Parameter{"name", "The node name."},
			Parameter{"x", "World X, in metres."},
			Parameter{"y", "World Y, in metres (UP is +Y)."},
			Parameter{"z", "World Z, in metres."});

		this->bindCommand("destroyNode", "Destroys a root-level node of the active scene.", CommandHint::Destructive,
			[this] (const std::string & name) {
				return this->onExclusiveActiveScene([&name] (Scene & scene) {
					// destroyChild() tells by its result whether it removed a node, so no lookup
					// is needed first.
					if ( !scene.root()->destroyChild(name) )
					{
						return CommandResult::error("Node '" + name + "' not found !");
					}

					return CommandResult::success("Node '" + name + "' destroyed.");
				});
			},
			Parameter{"name", "The node name."});

		this->bindCommand("attachCamera", "Attaches a primary camera to a node of the active scene and sets it as the active camera.", CommandHint::None,
			[this] (const std::string & nodeName, const std::string & cameraName) {
				return this->onExclusiveActiveScene([&] (Scene & scene) {
					return onRootLevelNode(scene, nodeName, [&] (const std::shared_ptr< Node > & node) {
						const auto camera = node->componentBuilder< Component::Camera >(cameraName).asPrimaryDevice().build(true);

						if ( camera == nullptr )
						{
							return CommandResult::error("Failed to attach camera '" + cameraName + "' !");
						}

						// Reached only with a camera that was built, so that a failure never makes
						// a null camera the active one.
						scene.setActiveCamera(camera);

						return CommandResult::success("Camera '" + cameraName + "' attached to node '" + nodeName + "' and set as active.");
					});
				});
			},
			Parameter{"nodeName", "The node that will carry the camera."},
			Parameter{"cameraName", "The name of the new camera component."});

		this->bindCommand("attachMicrophone", "Attaches a primary microphone to a node of the active scene (the default microphone node is removed).", CommandHint::None,
			[this] (const std::string & nodeName, const std::string & microphoneName) {
				return this->onExclusiveActiveScene([&] (Scene & scene) {
					return onRootLevelNode(scene, nodeName, [&] (const std::shared_ptr< Node > & node) {
						/* Built first: a refused microphone leaves the default one listening. */
						if ( node->componentBuilder< Component::Microphone >(microphoneName).asPrimaryDevice().build() == nullptr )
						{
							return CommandResult::error("Failed to attach microphone '" + microphoneName + "' !");
						}

						// The new microphone may sit on the default node itself: removing that
						// node would then destroy what was just built.
						if ( nodeName != Scene::DefaultMicrophoneNodeName )
						{
							// The result is dropped because the default node may already be gone,
							// for instance after an earlier attachMicrophone, and that is no
							// error.
							static_cast< void >(scene.root()->destroyChild(Scene::DefaultMicrophoneNodeName));
						}

						return CommandResult::success("Microphone '" + microphoneName + "' attached to node '" + nodeName + "'.");
					});
				});
			},
			Parameter{"nodeName", "The node that will carry the microphone."},
			Parameter{"microphoneName", "The name of the new microphone component."});
	}
}
