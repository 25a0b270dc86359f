/*
 * Turns the images of a parsed glTF asset into registered resources. loadImages() first maps
 * buffers to file positions with bufferLocations(), then calls resolveImageSource() for each image
 * and branches on the kind it returns. Bytes are sorted once more by content: KTX2 blocks go to
 * the compressed container, other payloads to the image container. The load functions given to the
 * containers may run after the import has moved on, so they capture copies or shared ownership and
 * never refer to the asset.
 */
#include "GLTFImages.hpp"

#include <cctype>
#include <cstring>
#include <utility>

#include "Base/PixelFactory/FileIO.hpp"
#include "Graphics/KTX2Container.hpp"
#include "Graphics/KTX2Decoder.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Loaders/ImportedResources.hpp"
#include "Scenes/Loaders/ResourceKey.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::GLTF
{
	namespace
	{
		using Format = Base::PixelFactory::Pixmap< uint8_t >::Format;
		using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;
		using Bytes = std::shared_ptr< const std::vector< std::byte > >;

		// Views the same memory without a copy, so the span must not outlive the vector.
		[[nodiscard]]
		std::span< const uint8_t >
		asUnsigned (const std::vector< std::byte > & bytes) noexcept
		{
			return {reinterpret_cast< const uint8_t * >(bytes.data()), bytes.size()};
		}

		/** @brief Whether a KTX2 container holds block-compressed levels (a container that does not parse does not). */
		[[nodiscard]]
		bool
		holdsBlocks (std::span< const uint8_t > bytes) noexcept
		{
			std::string error;
			// The parser's message is not reported here: a false result just sends the container
			// down the pixel decoding path.
			const auto reader = Graphics::KTX2::Reader::parse(bytes, error);

			if ( !reader.has_value() )
			{
				return false;
			}

			// A format that formatInfo() does not know gives no value and counts as not
			// block-compressed.
			const auto format = Graphics::KTX2::formatInfo(reader->description().vkFormat);

			return format.has_value() && format->blockCompressed;
		}

		/** @brief The media type of a data URI: the text between "data:" and the first ";" or ",". */
		[[nodiscard]]
		std::string
		dataURIMediaType (std::string_view uri)
		{
			// The caller must have checked the "data:" prefix, since substr() throws on a text
			// shorter than 5 characters. In "data:image/png;base64,..." the first separator is at
			// 14, so 14 - 5 = 9 characters are kept: "image/png". Without a separator the length
			// is 0 and the type is empty.
			const auto header = uri.substr(5, uri.find_first_of(";,") == std::string_view::npos ? 0 : uri.find_first_of(";,") - 5);

			return std::string{header};
		}

		/** @brief The encoded source of a buffer-view image, when its bytes are exactly the view's range of a file. */
		[[nodiscard]]
		std::optional< Graphics::EncodedSource >
		viewRange (const Document & document, uint64_t viewIndex, size_t byteCount, const std::vector< std::optional< BufferLocation > > & locations, std::string_view mimeType)
		{
			if ( viewIndex >= document.bufferViews.size() )
			{
				return std::nullopt;
			}

			const auto & view = document.bufferViews[viewIndex];

			/* Decoded bytes of a compressed view are nowhere in the file. */
			if ( view.meshopt.has_value() || view.buffer >= locations.size() || !locations[view.buffer].has_value() || byteCount != view.byteLength )
			{
				return std::nullopt;
			}

			const auto & location = *locations[view.buffer];
			Graphics::EncodedSource source;
			source.path = location.file;
			// The two offsets add up to a position in the file: buffer data starting at 1000 and a
			// view at 256 within it give 1256.
			source.offset = location.offset + view.byteOffset;
			source.length = view.byteLength;
			source.format = static_cast< uint8_t >(imageFormatHint(mimeType));
			source.kind = Graphics::EncodedSource::FileRange;

			return source;
		}
	}

	std::vector< std::optional< BufferLocation > >
	bufferLocations (const Document & document, const std::filesystem::path & modelPath, const std::filesystem::path & directory)
	{
		// Entries start empty and a buffer skipped below keeps its empty entry, so an index means
		// the same buffer here and in the document.
		std::vector< std::optional< BufferLocation > > locations(document.buffers.size());

		for ( size_t index = 0; index < document.buffers.size(); ++index )
		{
			const auto & buffer = document.buffers[index];

			if ( buffer.hasURI )
			{
				if ( buffer.uri.starts_with("data:") )
				{
					continue;
				}

				// When confinedURI() gives no path the entry stays empty, and viewRange() then
				// returns nothing for the views of this buffer.
				if ( const auto path = confinedURI(buffer.uri, directory); path.has_value() )
				{
					locations[index] = BufferLocation{*path, 0};
				}
			}
			else if ( index == 0 && document.binaryChunkOffset.has_value() )
			{
				// In a GLB only buffer 0 can stand for the binary chunk, so a later buffer without
				// a URI gets no location.
				locations[index] = BufferLocation{modelPath, *document.binaryChunkOffset};
			}
		}

		return locations;
	}

	Format
	imageFormatHint (std::string_view mimeType) noexcept
	{
		if ( mimeType == "image/png" )
		{
			return Format::PNG;
		}

		if ( mimeType == "image/jpeg" )
		{
			return Format::Jpeg;
		}

		if ( mimeType == "image/webp" )
		{
			return Format::WebP;
		}

		// "image/ktx2" ends here too, which does no harm: loadImages() recognises KTX2 by its
		// bytes before it asks for a hint.
		return Format::None;
	}

	ImageSource
	resolveImageSource (Asset & asset, uint64_t imageIndex, const std::vector< std::optional< BufferLocation > > & locations, const std::filesystem::path & directory)
	{
		// The kind starts as Failed and changes only once bytes or a path are in hand, so a return
		// before that point reports the failure by itself.
		ImageSource source;

		if ( asset.gltf == nullptr || imageIndex >= asset.gltf->images.size() )
		{
			return source;
		}

		const auto & image = asset.gltf->images[imageIndex];

		if ( image.bufferView.has_value() )
		{
			const auto bytes = bufferView(asset, *image.bufferView);

			if ( bytes.empty() )
			{
				return source;
			}

			source.kind = ImageSource::Kind::Bytes;
			// Copied because the decoding may run after GLTFLoader::load() has released the
			// asset's buffers.
			source.bytes.assign(bytes.begin(), bytes.end());
			source.mimeType = image.mimeType;
			source.encodedSource = viewRange(*asset.gltf, *image.bufferView, bytes.size(), locations, image.mimeType);

			return source;
		}

		if ( !image.hasURI )
		{
			return source;
		}

		if ( image.uri.starts_with("data:") )
		{
			/* Decoded into the source's bytes, with no copy aside. */
			if ( !dataURIBytes(image.liftedURI.empty() ? std::string_view{image.uri} : image.liftedURI, source.bytes) || source.bytes.empty() )
			{
				// Drops whatever a failed decode left, so that a Failed source carries no bytes.
				source.bytes.clear();

				return source;
			}

			source.kind = ImageSource::Kind::Bytes;
			// The type is read from image.uri even when the payload came from liftedURI, so
			// image.uri must still hold its header.
			source.mimeType = dataURIMediaType(image.uri);

			return source;
		}

		const auto path = confinedURI(image.uri, directory);

		if ( !path.has_value() )
		{
			return source;
		}

		// Computed from the path texts alone, without touching the disk. Reads take it together
		// with the directory it is relative to.
		const auto relative = path->lexically_relative(directory);

		/* A KTX2 payload is read now: the resource decides by its content whether it stays block-compressed. */
		if ( path->extension() == ".ktx2" )
		{
			if ( !readConfinedFile(directory, relative, MaxImageFileBytes, source.bytes, "glTF image") )
			{
				TraceError{TracerTag} << "Unable to read the KTX2 file '" << path->string() << "' !";
				source.bytes.clear();

				return source;
			}

			source.kind = ImageSource::Kind::Bytes;
			source.mimeType = "image/ktx2";
			// loadImages() tells a container read from a file from an embedded one by whether this
			// path is empty.
			source.relativePath = relative;

			return source;
		}

		source.kind = ImageSource::Kind::File;
		source.relativePath = relative;
		source.mimeType = image.mimeType;

		return source;
	}

	bool
	loadImages (Resources::Manager & resources, Asset & asset, const std::filesystem::path & modelPath, const std::filesystem::path & directory, const ImageLoadOptions & options, LoadedImages & loaded)
	{
		const auto imageCount = asset.gltf != nullptr ? asset.gltf->images.size() : 0;

		// Both lists are refilled with nulls before the early return, so no entry of an earlier
		// load into the same object survives.
		loaded.images.assign(imageCount, nullptr);
		loaded.compressedImages.assign(imageCount, nullptr);

		if ( imageCount == 0 )
		{
			return true;
		}

		auto * images = resources.container< Graphics::ImageResource >();
		auto * compressedImages = resources.container< Graphics::CompressedImageResource >();
		const auto locations = bufferLocations(*asset.gltf, modelPath, directory);
		bool allLoaded = true;
		size_t keptCompressed = 0;

		for ( size_t index = 0; index < imageCount; ++index )
		{
			const auto & image = asset.gltf->images[index];
			const auto name = buildResourceKey(options.resourcePrefix, "Image/", image.name, index);
			auto source = resolveImageSource(asset, index, locations, directory);

			if ( images != nullptr )
			{
				switch ( source.kind )
				{
					case ImageSource::Kind::File :
					{
						/* Read beneath the directory when the resource loads; the whole file is its source afterwards. */
						Graphics::EncodedSource encoded;
						encoded.path = directory / source.relativePath;
						encoded.format = static_cast< uint8_t >(imageFileFormat(source.relativePath));
						encoded.kind = Graphics::EncodedSource::File;

						// The captures are copies, as the directory and the source belong to this
						// call. The file is not opened here, and a failed read skips the decoding.
						loaded.images[index] = images->getOrCreateResource(name, [directory, relative = source.relativePath, encoded, budget = options.budget] (Graphics::ImageResource & resource) {
							std::vector< std::byte > bytes;

							return readConfinedFile(directory, relative, MaxImageFileBytes, bytes, "glTF image") && decodeImageInto(resource, bytes, static_cast< Format >(encoded.format), encoded, budget);
						});
						break;
					}

					case ImageSource::Kind::Bytes :
					{
						// The move empties only source.bytes: the path, media type and encoded
						// source are still read below. Shared ownership keeps one buffer alive
						// however often the load function is copied.
						const Bytes bytes = std::make_shared< const std::vector< std::byte > >(std::move(source.bytes));

						if ( Graphics::KTX2Decoder::isKTX2(asUnsigned(*bytes)) )
						{
							/* Only blocks go to the GPU as they are: 8-bit pixels are decoded like any image. */
							if ( options.blockCompression && compressedImages != nullptr && holdsBlocks(asUnsigned(*bytes)) )
							{
								// Capturing the account itself, not its raw pointer, keeps it
								// alive until the load runs.
								loaded.compressedImages[index] = compressedImages->getOrCreateResource(name, [bytes, account = options.budget.account] (Graphics::CompressedImageResource & resource) {
									return resource.load(asUnsigned(*bytes), account.get());
								});
								keptCompressed += loaded.compressedImages[index] != nullptr ? 1 : 0;
							}
							else
							{
								/* A container read from a file is named by its path. */
								const auto picture = source.relativePath.empty() ? name : (directory / source.relativePath).string();

								loaded.images[index] = images->getOrCreateResource(name, [bytes, picture, maxDimension = options.maxDimension, budget = options.budget] (Graphics::ImageResource & resource) {
									Pixmap pixmap;

									// A picture with no width or no height is refused even when
									// the decoder reports success.
									if ( !Graphics::KTX2Decoder::decodeToPixmap(asUnsigned(*bytes), {maxDimension, budget.maxPixels, budget.account.get()}, picture, pixmap) || pixmap.width() == 0 || pixmap.height() == 0 )
									{
										return false;
									}

									return resource.load(std::move(pixmap));
								});
							}
						}
						else
						{
							// The encoded source is set only for a buffer view found in a file; a
							// data URI passes none.
							loaded.images[index] = images->getOrCreateResource(name, [bytes, format = imageFormatHint(source.mimeType), encoded = source.encodedSource, budget = options.budget] (Graphics::ImageResource & resource) {
								return decodeImageInto(resource, *bytes, format, encoded, budget);
							});
						}
						break;
					}

					case ImageSource::Kind::Failed :
						// Both entries stay null, which leads to the default image below.
						break;
				}
			}

			// A non-null entry only says that a resource was registered: a decode that fails later
			// on a loading task does not change the returned value.
			if ( loaded.images[index] == nullptr && loaded.compressedImages[index] == nullptr )
			{
				TraceWarning{TracerTag} << "Image " << index << " ('" << image.name << "') failed to load, using default.";
				loaded.images[index] = images != nullptr ? images->getResource(Resources::Default, false) : nullptr;
				allLoaded = false;
			}
		}

		if ( keptCompressed > 0 )
		{
			TraceInfo{TracerTag} << keptCompressed << " of " << imageCount << " image(s) kept block-compressed from the KTX2 payload (no decode, no CPU compression pass).";
		}

		return allLoaded;
	}
}
