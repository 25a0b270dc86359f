#include "FileFormatWebP.hpp"

#include <span>
#include <vector>

#include <webp/decode.h>
#include <webp/encode.h>

#include "Base/Logging.hpp"

namespace Ovl::Base::PixelFactory
{
	namespace
	{
		constexpr auto TracerTag{"PixelFactory::FileFormatWebP"};

		bool
		fail (std::string_view message)
		{
			return Internal::codecFailure(TracerTag, message);
		}
	}

	template< PixelElement data_t, typename dimension_t >
	requires (std::is_same_v< data_t, uint8_t >)
	bool
	FileFormatWebP< data_t, dimension_t >::readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap)
	{
		const auto size = stream.size();

		if ( size == 0 )
		{
			return fail("PixelFactory::FileFormatWebP, the stream is empty !");
		}

		std::vector< uint8_t > bytes(size, 0);

		if ( !stream.read(bytes.data(), bytes.size()) )
		{
			return false;
		}

		int width = 0;
		int height = 0;

		if ( WebPGetInfo(bytes.data(), bytes.size(), &width, &height) == 0 )
		{
			return fail("PixelFactory::FileFormatWebP::readStream(), not a valid WebP bitstream !");
		}

		WebPBitstreamFeatures features{};

		if ( WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK )
		{
			return fail("PixelFactory::FileFormatWebP::readStream(), unable to read the bitstream features !");
		}

		const bool alpha = features.has_alpha != 0;
		uint8_t * decoded = alpha ? WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height) : WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height);

		if ( decoded == nullptr )
		{
			return fail("PixelFactory::FileFormatWebP::readStream(), the WebP decoder rejected the bitstream !");
		}

		const auto channelMode = alpha ? ChannelMode::RGBA : ChannelMode::RGB;

		if ( width <= 0 || height <= 0 || !Pixmap< data_t, dimension_t >::elementCountFits(static_cast< dimension_t >(width), static_cast< dimension_t >(height), channelMode) )
		{
			WebPFree(decoded);
			pixmap.clear();

			return fail("PixelFactory::FileFormatWebP::readStream(), unable to allocate the pixmap !");
		}

		const auto count = static_cast< size_t >(width) * static_cast< size_t >(height) * static_cast< size_t >(channelMode);
		const bool copied = pixmap.initialize(static_cast< dimension_t >(width), static_cast< dimension_t >(height), channelMode, std::span< const uint8_t >{decoded, count});

		WebPFree(decoded);

		if ( !copied )
		{
			return fail("PixelFactory::FileFormatWebP::readStream(), unable to allocate the pixmap !");
		}

		return true;
	}

	template< PixelElement data_t, typename dimension_t >
	requires (std::is_same_v< data_t, uint8_t >)
	bool
	FileFormatWebP< data_t, dimension_t >::writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & /*options*/) const
	{
		if ( !pixmap.isValid() )
		{
			return fail("PixelFactory::FileFormatWebP::writeStream(), the pixmap is invalid !");
		}

		if ( pixmap.channelCount() < 3 )
		{
			return fail("PixelFactory::FileFormatWebP::writeStream(), WebP handles RGB and RGBA only, this pixmap is grayscale !");
		}

		/* The library takes sides and strides as int: larger images cannot be encoded. */
		if ( pixmap.width() > 16383 || pixmap.height() > 16383 )
		{
			return fail("PixelFactory::FileFormatWebP::writeStream(), the WebP encoder failed !");
		}

		/* Lossless with the exact flag: colours under fully transparent pixels are kept too
		 * (mip chains fill and filter them), which the simple lossless calls do not promise. */
		WebPConfig config;
		WebPPicture picture;

		if ( WebPConfigInit(&config) == 0 || WebPPictureInit(&picture) == 0 )
		{
			return fail("PixelFactory::FileFormatWebP::writeStream(), the WebP encoder failed !");
		}

		config.lossless = 1;
		config.exact = 1;
		picture.use_argb = 1;
		picture.width = static_cast< int >(pixmap.width());
		picture.height = static_cast< int >(pixmap.height());

		const auto stride = static_cast< int >(pixmap.rowElementCount());
		const auto imported = pixmap.channelCount() == 4 ? WebPPictureImportRGBA(&picture, pixmap.data().data(), stride) : WebPPictureImportRGB(&picture, pixmap.data().data(), stride);

		WebPMemoryWriter writer;
		WebPMemoryWriterInit(&writer);
		picture.writer = WebPMemoryWrite;
		picture.custom_ptr = &writer;

		const auto encoded = imported != 0 && WebPEncode(&config, &picture) != 0;

		WebPPictureFree(&picture);

		auto * output = writer.mem;
		const auto size = writer.size;

		if ( !encoded || size == 0 || output == nullptr )
		{
			WebPMemoryWriterClear(&writer);

			return fail("PixelFactory::FileFormatWebP::writeStream(), the WebP encoder failed !");
		}

		const bool written = stream.write(output, size);

		WebPMemoryWriterClear(&writer);

		return written;
	}

	template class FileFormatWebP< uint8_t, uint32_t >;
}
