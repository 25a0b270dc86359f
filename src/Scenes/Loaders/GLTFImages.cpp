#include "GLTFImages.hpp"

#include <cstring>

#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::GLTF
{
	namespace
	{
		using Format = Base::PixelFactory::Pixmap< uint8_t >::Format;

		/** @brief The media type of a data URI: the text between "data:" and the first ";" or ",". */
		[[nodiscard]]
		std::string
		dataURIMediaType (std::string_view uri)
		{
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

				if ( const auto path = confinedURI(buffer.uri, directory); path.has_value() )
				{
					locations[index] = BufferLocation{*path, 0};
				}
			}
			else if ( index == 0 && document.binaryChunkOffset.has_value() )
			{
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

		return Format::None;
	}

	ImageSource
	resolveImageSource (Asset & asset, uint64_t imageIndex, const std::vector< std::optional< BufferLocation > > & locations, const std::filesystem::path & directory)
	{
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
			const auto decoded = dataURIBytes(image.uri);

			if ( !decoded.has_value() || decoded->empty() )
			{
				return source;
			}

			source.kind = ImageSource::Kind::Bytes;
			source.bytes.resize(decoded->size());
			std::memcpy(source.bytes.data(), decoded->data(), decoded->size());
			source.mimeType = dataURIMediaType(image.uri);

			return source;
		}

		const auto path = confinedURI(image.uri, directory);

		if ( !path.has_value() )
		{
			return source;
		}

		const auto relative = path->lexically_relative(directory);

		/* A KTX2 payload is read now: the resource decides by its content whether it stays block-compressed. */
		if ( path->extension() == ".ktx2" )
		{
			if ( !readConfinedFile(directory, relative, MaxKTX2FileBytes, source.bytes) )
			{
				TraceError{TracerTag} << "Unable to read the KTX2 file '" << path->string() << "' !";
				source.bytes.clear();

				return source;
			}

			source.kind = ImageSource::Kind::Bytes;
			source.mimeType = "image/ktx2";

			return source;
		}

		source.kind = ImageSource::Kind::File;
		source.relativePath = relative;
		source.mimeType = image.mimeType;

		return source;
	}
}
