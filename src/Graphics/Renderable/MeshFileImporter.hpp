#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ovl::Resources
{
	class AbstractServiceProvider;
}

namespace Ovl::Graphics::Geometry
{
	class Interface;
}

namespace Ovl::Graphics::Material
{
	class Interface;
}

namespace Ovl::Graphics::Renderable
{
	class Abstract;
	class SkeletalDataTrait;

	/**
	 * @brief The one mesh a model file gives a mesh resource: its geometry, its materials in order, and the renderable
	 * the importer built for it (whose skeletal data the resource takes). A plain value.
	 */
	struct ImportedMesh
	{
		std::shared_ptr< Geometry::Interface > geometry;
		std::vector< std::shared_ptr< Material::Interface > > materials;
		std::shared_ptr< const Abstract > renderable;
	};

	/**
	 * @brief Reads a model file into its one mesh; empty, with the message the resource traces in error, when the file
	 * does not load or does not hold exactly one usable mesh node. On the thread loading the resource.
	 */
	using MeshFileImporter = std::function< std::optional< ImportedMesh > (Resources::AbstractServiceProvider & provider, const std::filesystem::path & filepath, std::string & error) >;

	/**
	 * @brief Installs the importer of the mesh resources' ".gltf" and ".glb" files: the scene layer's glTF loader, which
	 * this layer does not see, installs itself when the library loads. Before any resource loads.
	 */
	void installGLTFMeshImporter (MeshFileImporter importer) noexcept;

	/**
	 * @brief The mesh of a glTF file through the installed importer; empty, with an error traced under the tag, when
	 * there is no importer or the import fails. On the thread loading the resource.
	 */
	[[nodiscard]]
	std::optional< ImportedMesh > importGLTFMesh (const char * tag, Resources::AbstractServiceProvider & provider, const std::filesystem::path & filepath) noexcept;

	/** @brief Gives the mesh the skeleton, skin and clips of the renderable the importer built, when it has a skeleton; nothing otherwise. */
	void copySkeletalData (const Abstract * from, SkeletalDataTrait & to) noexcept;
}
