#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/RasterizationOptions.hpp"

/**
 * @brief The resource steps every scene-file loader shares: decoding an image's bytes into its resource, and making
 * the renderable of a mesh from its geometry and layers.
 * @note The decoding runs in an image's loading function (a container's loading task); the renderable is registered
 * on the importing thread.
 */
namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Graphics
{
	namespace Geometry
	{
		class IndexedVertexResource;
	}

	namespace Material
	{
		class Interface;
	}

	namespace Renderable
	{
		class Abstract;
	}
}

namespace Ovl::Scenes::Loaders
{
	/** @brief The decoder hint of a file's extension (letter case ignored): PNG, JPEG, WebP, Targa; None otherwise. */
	[[nodiscard]]
	Base::PixelFactory::Pixmap< uint8_t >::Format imageFileFormat (const std::filesystem::path & path) noexcept;

	/**
	 * @brief What the pictures of one model may take: each one's pixel budget, and the account they are counted on
	 * together (shared by their loading functions, which outlive the loader's call).
	 */
	struct ModelPictureBudget
	{
		uint64_t maxPixels{Base::PixelFactory::DefaultMaxPixels};
		std::shared_ptr< Base::PixelFactory::PictureAccount > account;
	};

	/**
	 * @brief The budget of the pictures of the model at that path, from the settings "Core/Import/ImageMaxPixels" and
	 * "Core/Import/ModelImagesMaxBytes". Any thread.
	 */
	[[nodiscard]]
	ModelPictureBudget modelPictureBudget (Resources::Manager & resources, const std::filesystem::path & modelPath);

	/**
	 * @brief Decodes encoded bytes (RGBA, rows as stored), records the source the image decodes again from, and moves a
	 * non-empty pixmap into the resource. False for the None hint, bytes that do not decode, a picture past the budget
	 * (refused from its header, naming the picture by its source or else by the resource's name) or an empty picture.
	 */
	bool decodeImageInto (Graphics::ImageResource & resource, std::span< const std::byte > bytes, Base::PixelFactory::Pixmap< uint8_t >::Format format, const std::optional< Graphics::EncodedSource > & encodedSource, const ModelPictureBudget & budget = {});

	/** @brief One layer of a mesh renderable. */
	struct MeshLayer
	{
		std::shared_ptr< Graphics::Material::Interface > material;
		Graphics::RasterizationOptions options;
	};

	/**
	 * @brief The renderable of a mesh, registered under key: a single-material one for at most one layer (the default
	 * material without any), a multi-layer one otherwise. Null when the container is missing or refuses.
	 */
	[[nodiscard]]
	std::shared_ptr< Graphics::Renderable::Abstract > createMeshRenderable (Resources::Manager & resources, const std::string & key, const std::shared_ptr< Graphics::Geometry::IndexedVertexResource > & geometry, const std::vector< MeshLayer > & layers, const std::shared_ptr< Graphics::Material::Interface > & defaultMaterial);
}
