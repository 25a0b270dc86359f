/* The glTF import of the mesh resources: a ".gltf" or ".glb" file named by a mesh resource is read by the scene
 * layer's glTF loader, which installs itself here, below which the renderables cannot look. */

#include <algorithm>
#include <optional>
#include <string>

#include "Graphics/Renderable/MeshFileImporter.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Loaders/GLTFLoader.hpp"

namespace Ovl::Scenes::Loaders
{
	namespace
	{
		/* A mesh resource's file: exactly one node that draws a mesh, whose mesh is usable. */
		std::optional< Graphics::Renderable::ImportedMesh >
		importSingleMesh (Resources::AbstractServiceProvider & provider, const std::filesystem::path & filepath, std::string & error)
		{
			auto * resources = dynamic_cast< Resources::Manager * >(&provider);
			SceneData sceneData;

			if ( resources == nullptr || !GLTFLoader{*resources}.load(filepath, sceneData) )
			{
				error = "Failed to load glTF asset: " + filepath.string();

				return std::nullopt;
			}

			const auto meshNodes = std::ranges::count_if(sceneData.nodes, [] (const NodeDescriptor & node) { return node.meshIndex.has_value(); });

			if ( meshNodes != 1 )
			{
				error = "Asset '" + filepath.string() + "' contains multiple mesh nodes. Use Scene loading for multi-node assets.";

				return std::nullopt;
			}

			const auto & node = *std::ranges::find_if(sceneData.nodes, [] (const NodeDescriptor & candidate) { return candidate.meshIndex.has_value(); });

			if ( *node.meshIndex >= sceneData.meshes.size() || sceneData.meshes[*node.meshIndex].geometry == nullptr )
			{
				error = "Asset '" + filepath.string() + "' has no usable mesh on its mesh node !";

				return std::nullopt;
			}

			auto & mesh = sceneData.meshes[*node.meshIndex];

			return Graphics::Renderable::ImportedMesh{mesh.geometry, mesh.materials, mesh.renderable};
		}

		/* Installed when the library loads, before any resource loads. */
		[[maybe_unused]] const bool s_installed = [] {
			Graphics::Renderable::installGLTFMeshImporter(&importSingleMesh);

			return true;
		}();
	}
}
