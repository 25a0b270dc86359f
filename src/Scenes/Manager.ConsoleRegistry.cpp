#include "Manager.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Component/Camera.hpp"
#include "ConsoleGround.hpp"
#include "Component/Microphone.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/Renderer.hpp"
#include "ComponentBuilder.hpp"
#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "Graphics/Renderable/SkyBoxResource.hpp"
#include "Node.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "ConsoleTexts.hpp"
#include "Scene.hpp"
#include "TraceReasons.hpp"

/* The scene registry's commands: a ready-to-use scene made from nothing, the active scene switched, a scene deleted.
 * They go through the registry operations, which take their own locks. */

namespace Ovl::Scenes
{
	namespace
	{
		using Base::Severity;
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Output;
		using Console::Parameter;

		/** @brief The neutral ambient light of a console scene, in lux. */
		constexpr float ConsoleAmbientIntensity{5000.0F};

		/** @brief The "name" parameter of the commands that take a registered scene. */
		[[nodiscard]]
		Parameter
		sceneNameParameter ()
		{
			return Parameter{"name", "The scene name (listScenes() lists them)."};
		}
	}

	CommandResult
	Manager::answerOncePostProcessConsoleIsUp (const std::shared_ptr< Scene > & scene, std::vector< Output > && outputs, bool success)
	{
		const auto camera = scene->activeCamera();

		/* Without frames coming, or without a camera that asks for it, no chain is on its way. */
		if ( !scene->renderer().isRenderingLoopActive() || camera == nullptr || !camera->requiresPostProcessing() )
		{
			return CommandResult::fromOutputs(std::move(outputs), success);
		}

		/* Watched, not owned: a scene deleted meanwhile is destroyed by its retirement, never by this wait's end. */
		return CommandResult::waitOffMainThread([this, watched = std::weak_ptr< Scene >{scene}, outputs = std::move(outputs), success] () mutable {
			const auto deadline = std::chrono::steady_clock::now() + PostProcessConsoleWait;

			/* The rendering thread files the camera's effects at the scene's first frame; the console's thread hangs the stack
			 * at its next cycle, before it gives this answer. Run on that thread (a synchronous call), it hangs it itself.
			 * Whether the wait is over, the scene held only while it is looked at. */
			const auto over = [this, &watched, &outputs, deadline] () {
				const auto current = watched.lock();

				if ( current == nullptr || this->activeSceneNoWait() != current || !current->renderer().isRenderingLoopActive() )
				{
					return true;
				}

				if ( const auto * stack = current->postProcessStack(); stack != nullptr && stack->holdsChain() )
				{
					if ( std::this_thread::get_id() == m_consoleThread )
					{
						this->syncPostProcessConsole();
					}

					if ( m_attachedStack.load(std::memory_order_acquire) == stack )
					{
						return true;
					}
				}

				if ( std::chrono::steady_clock::now() >= deadline )
				{
					outputs.emplace_back(Severity::Warning, "The post-processing of scene '" + current->name() + "' was not ready within " + std::to_string(PostProcessConsoleWait.count())
						+ " ms: its commands (Core.SceneManagerService.PostProcess) come with its first frames.");

					return true;
				}

				return false;
			};

			while ( !over() )
			{
				std::this_thread::sleep_for(std::chrono::milliseconds{2});
			}

			return CommandResult::fromOutputs(std::move(outputs), success);
		});
	}

	void
	Manager::bindSceneRegistryCommands ()
	{
		this->bindCommand("createScene", "Creates a scene with a camera + microphone node and a neutral ambient light (5000 lx), then enables it.", CommandHint::None,
			[this] (const std::string & name, float boundary, const std::string & cameraNode, float camX, float camY, float camZ, const std::optional< std::string > & backgroundName, const std::optional< std::string > & groundMaterial) {
				/* Step 1: the refusals that leave nothing behind. */
				if ( this->getScene(name) != nullptr )
				{
					return CommandResult::error("Scene '" + name + "' already exists !");
				}

				/* The root node owns that name: the camera node would be refused after the scene is made. */
				if ( cameraNode == Node::RootName )
				{
					return CommandResult::error("The camera node cannot be named '" + cameraNode + "' (the root node of every scene has that name). No scene was created.");
				}

				std::shared_ptr< Graphics::Renderable::AbstractBackground > background;

				if ( backgroundName.has_value() )
				{
					auto * skyBoxes = m_resourceManager.container< Graphics::Renderable::SkyBoxResource >();

					if ( skyBoxes == nullptr || !skyBoxes->isResourceExists(*backgroundName) )
					{
						return CommandResult::error("Unknown skybox '" + *backgroundName + "' (listResources(SkyBoxResource) lists them). No scene was created.");
					}

					background = skyBoxes->getResource(*backgroundName, true);
				}

				/* An unknown name would silently give the default material: it is refused, "default" asks for it. */
				std::shared_ptr< Graphics::Material::Interface > material;

				if ( groundMaterial.has_value() )
				{
					material = findConsoleMaterial(m_resourceManager, *groundMaterial);

					if ( material == nullptr )
					{
						return CommandResult::error("Unknown material '" + *groundMaterial + "' (listResources(MaterialStandardResource) lists them). No scene was created.");
					}
				}

				/* Steps 2 to 4: the ground; a grid that cannot be built is a warning, and leaves the command unfinished. */
				std::vector< Output > outputs;
				bool complete = true;
				std::shared_ptr< Graphics::Renderable::BasicGroundResource > ground;

				if ( material != nullptr )
				{
					ground = makeConsoleGround(m_resourceManager, boundary, material);

					if ( ground == nullptr )
					{
						outputs.emplace_back(Severity::Warning, "Ground geometry failed to load !");
						complete = false;
					}
				}

				/* Step 5: the registration. */
				const auto scene = this->newScene(name, boundary, background, ground);

				if ( scene == nullptr )
				{
					outputs.emplace_back(Severity::Error, "Failed to create scene '" + name + "' !");

					return CommandResult::fromOutputs(std::move(outputs), false);
				}

				/* Step 6: the camera and microphone node (the scene is not active yet: nothing else walks it). */
				const auto node = scene->root()->createChild(cameraNode, {}, 0);

				if ( node != nullptr )
				{
					node->setPosition({camX, camY, camZ}, Base::Math::TransformSpace::World);
					/* Its scene is lit in physical units (the 5000 lx ambient light): the camera exposes and tone-maps it. */
					static_cast< void >(node->componentBuilder< Component::Camera >(cameraNode + "Camera").asPrimaryDevice().setup([] (Component::Camera & camera) {
						camera.enableHDR(true);
					}).build(true));
					static_cast< void >(node->componentBuilder< Component::Microphone >(cameraNode + "Microphone").asPrimaryDevice().build());
				}
				else
				{
					outputs.emplace_back(Severity::Warning, "The camera node '" + cameraNode + "' could not be created: the scene has no camera.");
					complete = false;
				}

				/* Step 7: the neutral ambient light. */
				auto & lights = scene->lightSet();
				lights.enable(true);
				lights.setAmbientLightColor({1.0F, 1.0F, 1.0F, 1.0F});
				lights.setAmbientLightIntensity(ConsoleAmbientIntensity);

				/* Step 8: enabled when no other scene is active; a refusal says why, and fails the command (the scene stays
				 * registered): a client that checks the flag must not drive the old scene as if it were the new one. */
				const TraceReasons reasons;

				if ( !this->enableScene(scene) )
				{
					outputs.emplace_back(Severity::Warning, "Scene '" + name + "' created but failed to enable: " + reasons.joined());

					return CommandResult::fromOutputs(std::move(outputs), false);
				}

				outputs.emplace_back(Severity::Success, "Scene '" + name + "' created and enabled (boundary: " + streamedFloat(boundary) + ", camera: " + (node != nullptr ? cameraNode : std::string{"none"}) + ").");

				/* A client calls the scene's post-processing tools at once: they exist when it reads this answer. */
				return this->answerOncePostProcessConsoleIsUp(scene, std::move(outputs), complete);
			},
			Parameter{"name", "The scene name (must not exist yet)."},
			Parameter{"boundary", "The scene half-size, in metres (the ground, if any, spans twice this)."},
			Parameter{"cameraNode", "The name of the node that carries the primary camera and microphone."},
			Parameter{"camX", "Camera world X, in metres."},
			Parameter{"camY", "Camera world Y, in metres (UP is +Y)."},
			Parameter{"camZ", "Camera world Z, in metres."},
			Parameter{"backgroundName", "A skybox resource name (listResources(SkyBoxResource)); an unknown name is an error; no background when omitted."},
			Parameter{"groundMaterial", "A material resource name, or 'default'; no ground when omitted."});

		this->bindCommand("enableScene", "Enables (activates) a registered scene.", CommandHint::Idempotent,
			[this] (const std::string & name) {
				const auto scene = this->getScene(name);

				if ( scene == nullptr )
				{
					return CommandResult::error("Scene '" + name + "' not found !");
				}

				const TraceReasons reasons;

				if ( !this->enableScene(scene) )
				{
					return CommandResult::error(reasons.after("Failed to enable scene '" + name + "' !"));
				}

				std::vector< Output > outputs;
				outputs.emplace_back(Severity::Success, "Scene '" + name + "' enabled.");

				return this->answerOncePostProcessConsoleIsUp(scene, std::move(outputs), true);
			},
			sceneNameParameter());

		this->bindCommand("deleteScene", "Deletes a registered scene.", CommandHint::Destructive,
			[this] (const std::string & name) {
				const TraceReasons reasons;

				if ( !this->deleteScene(name) )
				{
					return CommandResult::error(reasons.after("Failed to delete scene '" + name + "' !"));
				}

				return CommandResult::success("Scene '" + name + "' deleted.");
			},
			sceneNameParameter());
	}
}
