#include "Manager.hpp"

#include <string>
#include <utility>
#include <vector>

#include "Base/IO.hpp"
#include "Component/Visual.hpp"
#include "ComponentBuilder.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Loaders/GLTFLoader.hpp"
#include "Loaders/SceneData.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "ConsoleTexts.hpp"
#include "Scene.hpp"
#include "SceneDataConsumer.hpp"
#include "Settings.hpp"
#include "StaticEntity.hpp"
#include "TraceReasons.hpp"

/* Content put into the active scene from the console: a glTF file imported whole, a declared mesh placed once. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Vector3 = Base::Math::Vector< 3, float >;
	}

	void
	Manager::bindContentLoadingCommands ()
	{
		/* A console or MCP client names a path on the user's machine: only the files beneath the console's root are read,
		 * and a path outside it gets one answer whether something exists there or not. The file is read and converted
		 * off the main thread, which goes on answering the other clients meanwhile (the caller is answered when the
		 * content is in the scene); only its content's insertion takes the scene to itself. */
		this->bindCommand("loadGLTF", "Loads a glTF file into the active scene, synchronously (AI/bench harness, small assets only).", CommandHint::None,
			[this] (const std::string & filePath, const std::optional< Console::Argument > & /*ignored*/, bool createLights) {
				if ( this->activeScene() == nullptr )
				{
					return CommandResult::error("No active scene !");
				}

				std::string refusal;
				const auto resolved = PrimaryServices::resolveConsoleFilePath(filePath, m_primaryServices.consoleFilesRoot(), refusal);

				if ( resolved.empty() )
				{
					return CommandResult::error(refusal);
				}

				if ( !Base::IO::exists(resolved) )
				{
					return CommandResult::error("File '" + filePath + "' does not exist !");
				}

				/* The cap as set when the call is made. */
				const auto maxFileSize = m_primaryServices.settings().getOrSetDefault< uint64_t >(Loaders::GLTF::MaxFileSizeKey, Loaders::GLTF::DefaultMaxFileSize);

				return CommandResult::offMainThread([this, filePath, resolved, maxFileSize, createLights] {
					Loaders::GLTFLoader loader{m_resourceManager, maxFileSize};
					Loaders::SceneData sceneData;
					const TraceReasons reasons;

					if ( !loader.load(resolved, sceneData) )
					{
						return CommandResult::error(reasons.after("Failed to load glTF file '" + filePath + "' !"));
					}

					return this->onExclusiveActiveScene([&] (Scene & scene) {
						SceneDataConsumer consumer;
						consumer.createLights = createLights;

						if ( !consumer.build(sceneData, scene, nullptr) )
						{
							return CommandResult::error(reasons.after("Failed to build the scene from '" + filePath + "' !"));
						}

						/* What the loading warned of reaches the caller too (an MCP client sees no console). */
						std::vector< Console::Output > outputs;
						outputs.emplace_back(Base::Severity::Success, "glTF file '" + filePath + "' loaded into scene '" + scene.name() + "'.");

						for ( auto & line : reasons.summary() )
						{
							outputs.emplace_back(Base::Severity::Warning, std::move(line));
						}

						return CommandResult::fromOutputs(std::move(outputs), true);
					});
				});
			},
			Parameter{"filePath", std::string{"Absolute path of the .gltf/.glb file, "} + PrimaryServices::ConsoleFilesRootRule + "; a relative path is refused."},
			Parameter{"ignored", "IGNORED — the former swapZ (the deleted per-asset axis flip); kept so existing scripts that pass it still work."},
			Parameter{"createLights", "Whether the file's KHR_lights_punctual lights are created in the scene.", false});

		this->bindCommand("addMesh", "Places a mesh resource in the active scene as a lit static entity.", CommandHint::None,
			[this] (const std::string & meshResource, const std::string & entityName, float x, float y, float z, float scale) {
				if ( !(scale > 0.0F) )
				{
					return CommandResult::error("addMesh(): scale must be greater than 0.");
				}

				return this->onExclusiveActiveScene([&] (Scene & scene) {
					auto * meshes = m_resourceManager.container< Graphics::Renderable::MultiLayerMeshResource >();

					if ( meshes == nullptr )
					{
						return CommandResult::error("MeshResource container not available !");
					}

					/* An unknown name would silently give the default mesh: it is refused, "default" asks for it. */
					if ( meshResource != "default" && !meshes->isResourceExists(meshResource) )
					{
						return CommandResult::error("Mesh '" + meshResource + "' not found !");
					}

					const auto mesh = meshes->getResource(meshResource == "default" ? std::string{Resources::Default} : meshResource, true);

					if ( mesh == nullptr )
					{
						return CommandResult::error("Mesh '" + meshResource + "' not found !");
					}

					const auto entity = scene.createStaticEntity(entityName, Base::Math::CartesianFrame< float >{Vector3{x, y, z}, Vector3::fill(scale)});

					if ( entity == nullptr )
					{
						return CommandResult::error("Failed to create entity '" + entityName + "' !");
					}

					if ( entity->componentBuilder< Component::Visual >(entityName + "Visual").build(mesh, Graphics::RenderableInstance::Lighting::Enabled) == nullptr )
					{
						return CommandResult::error("Failed to create visual component !");
					}

					return CommandResult::success("Mesh '" + meshResource + "' placed at (" + streamedFloat(x) + ", " + streamedFloat(y) + ", " + streamedFloat(z) + ") as '" + entityName + "' (scale: " + streamedFloat(scale) + ").");
				});
			},
			Parameter{"meshResource", "The mesh resource name (listResources(MeshResource))."},
			Parameter{"entityName", "The name of the new static entity."},
			Parameter{"x", "World X, in metres."},
			Parameter{"y", "World Y, in metres (UP is +Y)."},
			Parameter{"z", "World Z, in metres."},
			Parameter{"scale", "Uniform scale factor (greater than 0).", 1.0F});
	}
}
