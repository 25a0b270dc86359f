#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Scenes/Loaders/GLTFParser.hpp"
#include "Scenes/Loaders/ImportedResources.hpp"

/**
 * @brief Where the bytes of each image of a parsed glTF asset come from, decided before any resource is made: a file
 * beneath the model's directory, or bytes (a buffer view, a data URI, a KTX2 file read at once) with their media type
 * and, for a view of a buffer that lives in a file, the byte range an image resource can decode again later.
 * @note Plain values and functions of the importing thread. Messages go under "GLTFLoader".
 */
namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Scenes::Loaders::GLTF
{
	/** @brief The largest image file read whole (a KTX2 file at once, another file when its resource loads): 512 MiB. */
	inline constexpr uint64_t MaxImageFileBytes{512ULL << 20};

	/** @brief The file holding a buffer's bytes and the offset they start at. */
	struct BufferLocation
	{
		std::filesystem::path file;
		uint64_t offset{0};
	};

	/**
	 * @brief One entry per buffer of the document: a file URI gives that file (offset 0); the first buffer without a
	 * URI in a GLB file gives the model file at its BIN chunk's data; data URIs and the rest have none.
	 */
	[[nodiscard]]
	std::vector< std::optional< BufferLocation > > bufferLocations (const Document & document, const std::filesystem::path & modelPath, const std::filesystem::path & directory);

	/** @brief The pixel factory's decoder hint of an image media type: PNG, JPEG, WebP; None for anything else. */
	[[nodiscard]]
	Base::PixelFactory::Pixmap< uint8_t >::Format imageFormatHint (std::string_view mimeType) noexcept;

	/** @brief Where one image's bytes come from. */
	struct ImageSource
	{
		enum class Kind : uint8_t
		{
			/** @brief No usable source: the image takes the default. */
			Failed,
			/** @brief A file beneath the model's directory, read by its extension when the resource loads. */
			File,
			/** @brief Bytes held here, decoded by their content (KTX2) or by the media type's hint. */
			Bytes
		};

		Kind kind{Kind::Failed};
		/** @brief File, or Bytes read from a KTX2 file: the path relative to the model's directory. */
		std::filesystem::path relativePath;
		/** @brief Bytes: a copy the load function owns. */
		std::vector< std::byte > bytes;
		std::string mimeType;
		/** @brief Bytes of a buffer view held in a file: where the image resource reads them again. */
		std::optional< Graphics::EncodedSource > encodedSource;
	};

	/**
	 * @brief Resolves the source of an image: a URI beneath the directory (a ".ktx2" one read now, confined), a buffer
	 * view (through the meshopt cache) or a data URI. Failed for a URI out of the directory or of another scheme, an
	 * empty or unreadable view, an unreadable KTX2 file (an error) and an image without a source.
	 */
	[[nodiscard]]
	ImageSource resolveImageSource (Asset & asset, uint64_t imageIndex, const std::vector< std::optional< BufferLocation > > & locations, const std::filesystem::path & directory);

	/** @brief How the images of one load become resources. */
	struct ImageLoadOptions
	{
		/** @brief The model's resource prefix (buildResourceKey()). */
		std::string resourcePrefix;
		/** @brief The device samples block-compressed textures: KTX2 payloads stay as they are. */
		bool blockCompression{false};
		/** @brief The largest first level decoded from a KTX2 payload. */
		uint32_t maxDimension{4096};
		/** @brief Each picture's pixel budget and the account of the model's pictures (none: the default budget alone). */
		ModelPictureBudget budget{};
	};

	/** @brief One entry per image of the asset, in order: an image resource, or a compressed one for a kept KTX2 payload. */
	struct LoadedImages
	{
		std::vector< std::shared_ptr< Graphics::ImageResource > > images;
		std::vector< std::shared_ptr< Graphics::CompressedImageResource > > compressedImages;
	};

	/**
	 * @brief Registers a resource for every image of the asset (named "Image/" keys of the prefix); the decoding runs
	 * later on the containers' loading tasks, over copies of the bytes. An image without a usable source takes the
	 * default image with the warning "Image i ('name') failed to load, using default.".
	 * @return False when at least one image took the default. On the importing thread.
	 */
	bool loadImages (Resources::Manager & resources, Asset & asset, const std::filesystem::path & modelPath, const std::filesystem::path & directory, const ImageLoadOptions & options, LoadedImages & loaded);
}
