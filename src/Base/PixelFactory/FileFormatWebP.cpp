/*
 * Decodes WebP bitstreams into 8-bit pixmaps and encodes RGB or RGBA pixmaps losslessly through
 * libwebp. Reading goes from cheap to costly: a stream that is not memory-backed has its
 * dimensions judged from a short head, then the whole bitstream is loaded, checked again and
 * decoded into the pixmap's own storage. Writing gathers the encoded bytes in a libwebp memory
 * writer and passes them to the stream once encoding has succeeded, so a failed encode writes
 * nothing to it.
 */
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

		int width = 0;
		int height = 0;

		/* The codec reads the bitstream whole: the header's dimensions are judged before the rest of a file is read. */
		if ( const auto start = stream.tell(); !stream.isMemoryBacked() && start >= 0 )
		{
			// A 640-byte file gives a 640-byte head; a 5 MB file gives 4096 bytes.
			std::vector< uint8_t > head(static_cast< size_t >(std::min< uint64_t >(size, 4096)), 0);

			// A failed read or an unparsed header is not an error at this point: the full checks
			// below decide. Only dimensions that were read and not admitted end the call.
			if ( stream.read(head.data(), head.size()) && WebPGetInfo(head.data(), head.size(), &width, &height) != 0 && !this->admits(TracerTag, static_cast< uint64_t >(width), static_cast< uint64_t >(height)) )
			{
				return false;
			}

			// The full read below must start where the probe did, otherwise the bitstream would
			// lack its header.
			if ( stream.seek(start, IO::ByteStream::FromStart) != start )
			{
				return fail("PixelFactory::FileFormatWebP::readStream(), unable to read the stream !");
			}
		}

		std::vector< uint8_t > bytes(size, 0);

		if ( !stream.read(bytes.data(), bytes.size()) )
		{
			return false;
		}

		// Asked again on the full bytes, because memory-backed streams skip the probe and the
		// probe may have failed.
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
		// This choice and the decoder picked below must agree, since both fix the bytes per pixel.
		const auto channelMode = alpha ? ChannelMode::RGBA : ChannelMode::RGB;

		// The signs are tested first: a negative int cast to uint64_t would become a huge
		// dimension.
		if ( width > 0 && height > 0 && !this->admits(TracerTag, static_cast< uint64_t >(width), static_cast< uint64_t >(height)) )
		{
			pixmap.clear();

			return false;
		}

		/* Decoded straight into the pixmap: no second copy of the pixels. */
		if ( width <= 0 || height <= 0 || !pixmap.initialize(static_cast< dimension_t >(width), static_cast< dimension_t >(height), channelMode) )
		{
			pixmap.clear();

			return fail("PixelFactory::FileFormatWebP::readStream(), unable to allocate the pixmap !");
		}

		auto & elements = pixmap.data();
		// Elements are single bytes here, so the element count of a row is the byte stride libwebp
		// expects.
		const auto stride = static_cast< int >(pixmap.rowElementCount());
		const auto * decoded = alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), elements.data(), elements.size(), stride) : WebPDecodeRGBInto(bytes.data(), bytes.size(), elements.data(), elements.size(), stride);

		if ( decoded == nullptr )
		{
			// The decoder may have filled some rows before it gave up; clearing keeps a partial
			// picture from the caller.
			pixmap.clear();

			return fail("PixelFactory::FileFormatWebP::readStream(), the WebP decoder rejected the bitstream !");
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
		// Must be set before the import, which fills either the ARGB or the YUV planes according
		// to this flag. Lossless coding works on ARGB.
		picture.use_argb = 1;
		picture.width = static_cast< int >(pixmap.width());
		picture.height = static_cast< int >(pixmap.height());

		const auto stride = static_cast< int >(pixmap.rowElementCount());
		// The import allocates the picture's own planes from the width and height set above and
		// copies the pixels into them.
		const auto imported = pixmap.channelCount() == 4 ? WebPPictureImportRGBA(&picture, pixmap.data().data(), stride) : WebPPictureImportRGB(&picture, pixmap.data().data(), stride);

		WebPMemoryWriter writer;
		WebPMemoryWriterInit(&writer);
		picture.writer = WebPMemoryWrite;
		picture.custom_ptr = &writer;

		// A failed import skips the encoder, and both failures meet in the single exit below.
		const auto encoded = imported != 0 && WebPEncode(&config, &picture) != 0;

		// Releases the picture's planes only; the encoded bytes belong to the writer and stay
		// valid.
		WebPPictureFree(&picture);

		auto * output = writer.mem;
		const auto size = writer.size;

		if ( !encoded || size == 0 || output == nullptr )
		{
			// A failed encode may already have produced some output, so the buffer is released
			// here too.
			WebPMemoryWriterClear(&writer);

			return fail("PixelFactory::FileFormatWebP::writeStream(), the WebP encoder failed !");
		}

		// The result is kept rather than returned at once, so that the buffer is released whether
		// or not the stream took the bytes.
		const bool written = stream.write(output, size);

		WebPMemoryWriterClear(&writer);

		return written;
	}

	// The method bodies live in this source file and the header declares this instance extern, so
	// another dimension type needs its own instantiation here to link.
	template class FileFormatWebP< uint8_t, uint32_t >;
}
