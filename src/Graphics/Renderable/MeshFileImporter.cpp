/*
 * Holds the one glTF import function of the process and runs it for mesh resources. A missing
 * importer, an empty result and a standard exception all end the same way: one traced error and an
 * empty mesh, so callers test only the optional.
 */
#include "MeshFileImporter.hpp"

#include <utility>

#include "Abstract.hpp"
#include "SkeletalDataTrait.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		/* Set once, when the library loads, before any resource loads: read without a lock afterwards. */
		MeshFileImporter &
		gltfImporter () noexcept
		{
			// Built on first use, so an installation made during static initialisation finds it
			// already constructed.
			static MeshFileImporter importer;

			return importer;
		}
	}

	void
	installGLTFMeshImporter (MeshFileImporter importer) noexcept
	{
		gltfImporter() = std::move(importer);
	}

	std::optional< ImportedMesh >
	importGLTFMesh (const char * tag, Resources::AbstractServiceProvider & provider, const std::filesystem::path & filepath) noexcept
	{
		std::string error;
		std::optional< ImportedMesh > mesh;

		try
		{
			// Calling an empty std::function would throw; skipping it leaves the mesh empty and
			// the general message is traced below.
			if ( const auto & importer = gltfImporter(); importer )
			{
				mesh = importer(provider, filepath, error);
			}
		}
		catch ( const std::exception & exception )
		{
			error = "Failed to load glTF asset: " + filepath.string() + " (" + exception.what() + ").";
		}

		if ( !mesh.has_value() )
		{
			TraceError{tag} << (error.empty() ? "Failed to load glTF asset: " + filepath.string() : error);
		}

		return mesh;
	}

	void
	copySkeletalData (const Abstract * from, SkeletalDataTrait & to) noexcept
	{
		if ( const auto * skeletal = dynamic_cast< const SkeletalDataTrait * >(from); skeletal != nullptr && skeletal->skeleton() != nullptr )
		{
			to.setSkeletalData(skeletal->skeleton(), skeletal->skin(), skeletal->animationClips());
		}
	}
}
