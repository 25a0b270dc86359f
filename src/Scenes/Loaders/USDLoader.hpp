#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics/TextureResource/Abstract.hpp"
#include "Scenes/Loaders/ImportedResources.hpp"
#include "Scenes/Loaders/SceneData.hpp"
#include "Scenes/Loaders/USDParser.hpp"
#include "Scenes/Loaders/USDZArchive.hpp"

namespace Ovl::Graphics
{
	class ImageResource;

	namespace TextureResource
	{
		class Texture2D;
	}
}

namespace Ovl::Scenes::Loaders
{
	/**
	 * @brief Reads one USD file (".usda", ".usdc", either under ".usd", or a ".usdz" archive) into the scene data: its
	 * preview-surface materials and their textures, its placed meshes (identical geometry built once, optional
	 * level-of-detail chains), its point instancers as instance sets, and its dome and punctual lights. Every resource
	 * is named under fileResourcePrefix("usd", path).
	 * @note One load at a time, on the calling thread; the resources load later on the containers' loading tasks (an
	 * archived image's task keeps the archive alive). Messages go under "USDLoader".
	 */
	class USDLoader final : public Interface
	{
		public:

			/** @brief The most directories the stage's directory walk lists as search paths. */
			static constexpr size_t MaxSearchDirectories{4096};

			/** @brief The flags of every geometry made here (tangent space, primary texture coordinates). */
			static constexpr uint32_t GeometryFlags{6};

			/** @brief The smallest level of detail kept, in triangles. */
			static constexpr size_t MinimumLevelTriangles{200};

			/** @brief The most coarser levels of one chain. */
			static constexpr size_t MaxCoarserLevels{3};

			/** @brief The prim path of a mesh description, to the index of the first description placed there. */
			using PathTable = std::map< std::string, size_t >;

			explicit USDLoader (Resources::Manager & resources) noexcept : Interface{resources} { }

			USDLoader (const USDLoader &) = delete;
			USDLoader & operator= (const USDLoader &) = delete;
			USDLoader (USDLoader &&) = delete;
			USDLoader & operator= (USDLoader &&) = delete;
			~USDLoader () override = default;

			/**
			 * @brief The whole import, appended to the bundle.
			 * @return False after an error when the file is missing or unreadable, its archive, composition or analysis
			 * fails; false without a message when nothing was built while composition is on. A file whose meshes all lie
			 * behind arcs that composition-off left unresolved answers true with a warning.
			 */
			bool load (const std::filesystem::path & filepath, SceneData & sceneData) override;

			/** @brief Exactly ".usd", ".usda", ".usdc" and ".usdz", byte for byte. */
			[[nodiscard]]
			bool supportsExtension (std::string_view extension) const override;

			/** @brief 0: the loader offers no optional capability. */
			[[nodiscard]]
			uint32_t capabilities () const override { return 0; }

			/** @brief The prefix of every resource this loader names for a file, without its closing "/". Pure. */
			[[nodiscard]]
			static std::string resourcePrefix (const std::filesystem::path & filepath);

			/**
			 * @brief One standard material per USD material, in order (null where the container gave none); textures are
			 * looked up beneath baseDirectory, or in the archive of the current load.
			 */
			[[nodiscard]]
			std::vector< std::shared_ptr< Graphics::Material::Interface > > buildMaterials (const std::vector< USD::Material > & materials, const std::filesystem::path & baseDirectory);

			/**
			 * @brief The texture of an asset path for a usage, from the archive of the current load or from a file beneath
			 * baseDirectory (an absolute path looked up by its file name there; a wrong letter case forgiven with a
			 * warning). Null, after a warning, when missing or of an unreadable format; null silently for an empty path.
			 */
			[[nodiscard]]
			std::shared_ptr< Graphics::TextureResource::Texture2D > resolveTexture (const std::string & assetPath, Graphics::TextureResource::Usage usage, const std::filesystem::path & baseDirectory);

			/** @brief The texture of an archive entry, decoded from the archive's bytes; null after a warning. */
			[[nodiscard]]
			std::shared_ptr< Graphics::TextureResource::Texture2D > archiveTexture (const std::string & assetPath, Graphics::TextureResource::Usage usage);

			/** @brief The entry of the path's directory whose file name equals the path's, letter case ignored; empty when none. */
			[[nodiscard]]
			static std::filesystem::path findCaseInsensitive (const std::filesystem::path & path);

			/**
			 * @brief Appends a mesh description for every baked mesh and a root node for those outside prototypes; fills
			 * the path table. Identical geometry is built once per call, and identical (geometry, material, sidedness)
			 * share one renderable.
			 * @return The number of descriptions appended.
			 */
			size_t buildMeshes (const USD::Asset & asset, const std::vector< std::shared_ptr< Graphics::Material::Interface > > & materials, SceneData & sceneData, PathTable & paths);

			/**
			 * @brief Whether a simplified level is kept: the simplifier gave one (simplifiedTriangles holds its triangles),
			 * it has at least MinimumLevelTriangles, and it drops at least a tenth of the currentTriangles it came from. Pure.
			 */
			[[nodiscard]]
			static bool keepsLevel (size_t currentTriangles, std::optional< size_t > simplifiedTriangles) noexcept;

			/** @brief The coarser levels of a dense shape (coarsest last), each simplified from the one before; empty when none is kept. */
			[[nodiscard]]
			std::vector< std::shared_ptr< Graphics::Geometry::Interface > > buildLevelsOfDetail (const Base::VertexFactory::Shape< float, uint32_t > & shape, const std::string & name) const;

			/**
			 * @brief One instance set per prototype mesh with the frames of the instances that select its prototype.
			 * @return The instances placed, over every set.
			 */
			size_t buildInstanceSets (const std::vector< USD::Instancer > & instancers, const PathTable & paths, SceneData & sceneData) const;

		private:

			/** @brief The search paths of a stage on disk: its directory, then the directories beneath it in walk order. */
			[[nodiscard]]
			static std::vector< std::string > searchDirectories (const std::filesystem::path & stagePath, const std::string & fileName);

			/** @brief The texture of an image for a usage, named after the image's entry or file name. */
			[[nodiscard]]
			std::shared_ptr< Graphics::TextureResource::Texture2D > textureOf (const std::shared_ptr< Graphics::ImageResource > & image, const std::string & name, Graphics::TextureResource::Usage usage);

			std::string m_resourcePrefix;
			/** @brief What the stage's pictures may take, each and together. */
			ModelPictureBudget m_pictureBudget;
			std::shared_ptr< USDZArchive > m_archive;
	};
}
