#include "Manager.hpp"

#include <cstdint>
#include <string>

#include "ConsoleRootNode.hpp"
#include "ConsoleTexts.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Scene.hpp"

/* Placing a root-level node (position, look-at) and the tangent-space display of the active scene's renderables. The
 * logics thread reads the node's frame and the rendering thread the display flags: both change under the exclusive
 * access. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief "(x, y, z)", each as the standard stream writes a float. */
		[[nodiscard]]
		std::string
		echoedPoint (float x, float y, float z)
		{
			return "(" + streamedFloat(x) + ", " + streamedFloat(y) + ", " + streamedFloat(z) + ")";
		}

		/** @brief The display switched on every instance that has a tangent space, off on all; counts of both kinds. */
		struct TBNSwitchCount
		{
			uint32_t applied{0};
			uint32_t skipped{0};
		};

		[[nodiscard]]
		TBNSwitchCount
		switchTBNDisplay (const Scene & scene, bool enabled)
		{
			using Graphics::RenderableInstance::Abstract;

			TBNSwitchCount count;

			scene.forEachRenderableInstance([enabled, &count] (const std::shared_ptr< Abstract > & instance) {
				if ( instance == nullptr )
				{
					return;
				}

				if ( !enabled )
				{
					instance->disableFlag(Abstract::DisplayTBNSpace);
					++count.applied;

					return;
				}

				if ( instance->geometryLacksTangentSpace() )
				{
					++count.skipped;

					return;
				}

				/* An instance refused earlier tries its programs again. */
				instance->allowTBNSpace();
				instance->enableFlag(Abstract::DisplayTBNSpace);
				++count.applied;
			});

			return count;
		}
	}

	void
	Manager::bindPlacementCommands ()
	{
		this->bindCommand("setNodePosition", "Moves a root-level node of the active scene to world coordinates.", CommandHint::Idempotent,
			[this] (const std::string & nodeName, float x, float y, float z) {
				return this->onExclusiveActiveScene([&] (Scene & scene) {
					return onNamedRootNode(scene, nodeName, [&] (const std::shared_ptr< Node > & node) {
						node->setPosition({x, y, z}, Base::Math::TransformSpace::World);

						return CommandResult::success("Node '" + nodeName + "' moved to " + echoedPoint(x, y, z) + ".");
					});
				});
			},
			Parameter{"nodeName", "The node name."},
			Parameter{"x", "World X, in metres."},
			Parameter{"y", "World Y, in metres (UP is +Y)."},
			Parameter{"z", "World Z, in metres."});

		this->bindCommand("enableTBN", "Enables or disables the TBN space debug rendering on the active scene's renderables.", CommandHint::Idempotent,
			[this] (bool enabled) {
				return this->onExclusiveActiveScene([enabled] (Scene & scene) {
					auto & renderer = scene.renderer();

					if ( enabled && !renderer.isTBNSpaceRenderingAvailable() )
					{
						return CommandResult::error("The TBN space rendering is unavailable: the device has no geometry shader stage !");
					}

					static_cast< void >(renderer.enableTBNSpaceRendering(enabled));

					const auto count = switchTBNDisplay(scene, enabled);
					auto text = std::string{"TBN space rendering "} + (enabled ? "enabled" : "disabled") + " on " + std::to_string(count.applied) + " renderable instance(s) of scene '" + scene.name() + "'";

					if ( count.skipped != 0 )
					{
						text += ", skipped " + std::to_string(count.skipped) + " whose geometry has no tangent space";
					}

					return CommandResult::success(text + ".");
				});
			},
			Parameter{"enabled", "1 (true) draws the tangent/bitangent/normal of every vertex, 0 (false) stops.", true});

		this->bindCommand("setNodeLookAt", "Orients a root-level node of the active scene toward a world point.", CommandHint::Idempotent,
			[this] (const std::string & nodeName, float x, float y, float z) {
				return this->onExclusiveActiveScene([&] (Scene & scene) {
					return onNamedRootNode(scene, nodeName, [&] (const std::shared_ptr< Node > & node) {
						/* A root-level node's local frame is in the root's, which is the world's. */
						const Vector3 backward = node->localCoordinates().position() - Vector3{x, y, z};

						/* The node's own point gives no direction: a zero backward axis would make the frame degenerate. */
						if ( backward.length() <= 0.0F )
						{
							return CommandResult::error("Node '" + nodeName + "' is at " + echoedPoint(x, y, z) + ": there is no direction to look at !");
						}

						node->localCoordinates().setBackwardVector(backward);
						node->onLocationDataUpdate();

						return CommandResult::success("Node '" + nodeName + "' looking at " + echoedPoint(x, y, z) + ".");
					});
				});
			},
			Parameter{"nodeName", "The node name."},
			Parameter{"x", "Target world X, in metres."},
			Parameter{"y", "Target world Y, in metres (UP is +Y)."},
			Parameter{"z", "Target world Z, in metres."});
	}
}
