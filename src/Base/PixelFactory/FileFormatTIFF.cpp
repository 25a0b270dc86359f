/*
 * Lets libtiff decode a TIFF straight from a byte stream and turns the result into an 8-bit RGBA
 * pixmap with straight alpha. The stream's address is the client handle, and the small callbacks
 * cast it back to read, seek and report the size. The read path opens the file, checks its
 * dimensions against the stream and the budget, adjusts the alpha declaration, decodes into a
 * 32-bit raster, closes the handle and only then fills the pixmap. Between a successful open and
 * that close, an early return has to call TIFFClose itself.
 */
#include "FileFormatTIFF.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <tiffio.h>

#include "Base/Logging.hpp"

namespace Ovl::Base::PixelFactory
{
	namespace
	{
		constexpr auto TracerTag{"PixelFactory::FileFormatTIFF"};

		// All or nothing: a request the stream cannot fill counts as zero bytes, so libtiff is not
		// told of a partial read.
		tmsize_t
		readProc (thandle_t handle, void * buffer, tmsize_t size)
		{
			auto * stream = static_cast< IO::ByteStream * >(handle);

			if ( size <= 0 || stream == nullptr )
			{
				return 0;
			}

			return stream->read(buffer, static_cast< uint64_t >(size)) ? size : 0;
		}

		// The file is opened with mode "r", so this only fills the slot libtiff asks for and
		// reports nothing written.
		tmsize_t
		writeProc (thandle_t /*handle*/, void * /*buffer*/, tmsize_t /*size*/)
		{
			return 0;
		}

		// toff_t is unsigned, so the offset is cast to a signed value to restore a backward move.
		// A failed seek returns -1 converted to toff_t, the value libtiff takes for an error.
		toff_t
		seekProc (thandle_t handle, toff_t offset, int whence)
		{
			auto * stream = static_cast< IO::ByteStream * >(handle);

			if ( stream == nullptr )
			{
				return static_cast< toff_t >(-1);
			}

			const auto position = stream->seek(static_cast< int64_t >(offset), whence);

			return position < 0 ? static_cast< toff_t >(-1) : static_cast< toff_t >(position);
		}

		// The stream belongs to the caller of readStream: TIFFClose releases libtiff's own
		// structures and leaves the stream open.
		int
		closeProc (thandle_t /*handle*/)
		{
			return 0;
		}

		toff_t
		sizeProc (thandle_t handle)
		{
			auto * stream = static_cast< IO::ByteStream * >(handle);

			return stream == nullptr ? 0 : static_cast< toff_t >(stream->size());
		}

		void
		report (const char * module, Severity severity, const char * format, va_list arguments)
		{
			char message[512]{};

			// A message longer than 511 characters is cut and still terminated; a negative result
			// is a formatting error, and the text is then emptied.
			if ( std::vsnprintf(message, sizeof(message), format, arguments) < 0 )
			{
				message[0] = '\0';
			}

			Logging::log(severity, TracerTag, std::string{module != nullptr ? module : "libtiff"} + ": " + message);
		}

		int
		errorProc (TIFF * /*tif*/, void * /*userData*/, const char * module, const char * format, va_list arguments)
		{
			report(module, Severity::Error, format, arguments);

			// A non-zero result tells libtiff the message is handled, so its global handler does
			// not print it as well.
			return 1;
		}

		int
		warningProc (TIFF * /*tif*/, void * /*userData*/, const char * module, const char * format, va_list arguments)
		{
			report(module, Severity::Warning, format, arguments);

			return 1;
		}

		/**
		 * @brief Makes libtiff's RGBA interface copy the alpha samples as they are. It premultiplies unassociated
		 * alpha, so the directory in memory declares it associated (the samples stay straight).
		 * @return Whether the file's colours are premultiplied (associated alpha), which the caller undoes.
		 */
		bool
		declareAlphaAssociated (TIFF * tiff)
		{
			uint16_t count = 0;
			uint16_t * kinds = nullptr;

			// An image without extra samples has no alpha to adjust and needs no correction
			// afterwards.
			if ( TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 || kinds == nullptr )
			{
				return false;
			}

			if ( kinds[0] == EXTRASAMPLE_ASSOCALPHA )
			{
				return true;
			}

			if ( kinds[0] == EXTRASAMPLE_UNASSALPHA )
			{
				// kinds points into the directory libtiff owns, which TIFFSetField replaces, so
				// the list is copied before its first entry is changed.
				std::vector< uint16_t > declared{kinds, kinds + count};
				declared[0] = EXTRASAMPLE_ASSOCALPHA;

				if ( TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, count, declared.data()) != 1 )
				{
					Logging::log(Severity::Warning, TracerTag, "readStream(), unable to keep the unassociated alpha straight: colours come out premultiplied.");
				}
			}

			return false;
		}

		/** @brief Divides the colours of RGBA samples by their alpha, rounded; a transparent pixel keeps its colour (black). */
		void
		unpremultiply (std::vector< uint8_t > & elements) noexcept
		{
			// Testing index + 3 keeps the loop inside whole pixels and also covers an empty
			// vector.
			for ( size_t index = 0; index + 3 < elements.size(); index += 4 )
			{
				const uint32_t alpha = elements[index + 3];

				// Zero would be a division by zero, and 255 would leave the colours as they are.
				if ( alpha == 0 || alpha == 255 )
				{
					continue;
				}

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					// Adding half of alpha rounds to nearest: colour 64 at alpha 128 gives (16320
					// + 64) / 128 = 128. A colour above its alpha, such as 200 at 100, gives 510
					// and is clamped to 255.
					const auto straight = (static_cast< uint32_t >(elements[index + channel]) * 255U + alpha / 2) / alpha;
					elements[index + channel] = static_cast< uint8_t >(std::min(straight, 255U));
				}
			}
		}

		bool
		fail (std::string_view message)
		{
			return Internal::codecFailure(TracerTag, message);
		}
	}

	template< PixelElement data_t, typename dimension_t >
	requires (std::is_same_v< data_t, uint8_t >)
	bool
	FileFormatTIFF< data_t, dimension_t >::readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap)
	{
		pixmap.clear();

		auto * openOptions = TIFFOpenOptionsAlloc();

		if ( openOptions == nullptr )
		{
			return fail("readStream(), unable to allocate the libtiff open options !");
		}

		// The handlers are tied to this one open through the options, so libtiff's process-wide
		// handlers stay untouched.
		TIFFOpenOptionsSetErrorHandlerExtR(openOptions, errorProc, nullptr);
		TIFFOpenOptionsSetWarningHandlerExtR(openOptions, warningProc, nullptr);

		/* What the library allocates at once (a directory's arrays, a strip) stays within what a picture of the budget
		 * holds at 16 bits per sample with alpha, and a mebibyte more: a directory cannot make it allocate more. */
		const auto maxPixels = std::min< uint64_t >(this->budget().maxPixels, uint64_t{1} << 40);
		// Eight bytes per pixel are four samples of two bytes: a budget of 1000000 pixels allows
		// 9048576 bytes in one allocation. Limiting maxPixels to 2^40 beforehand keeps the product
		// at 2^43 or less, so it cannot overflow.
		TIFFOpenOptionsSetMaxSingleMemAlloc(openOptions, static_cast< tmsize_t >(maxPixels * 8 + (uint64_t{1} << 20)));

		auto * tiff = TIFFClientOpenExt("ByteStream", "r", &stream, readProc, writeProc, seekProc, closeProc, sizeProc, nullptr, nullptr, openOptions);

		// The options are needed only during the open, so they are freed here for both outcomes.
		TIFFOpenOptionsFree(openOptions);

		if ( tiff == nullptr )
		{
			return fail("readStream(), data is not a TIFF stream !");
		}

		uint32_t width = 0;
		uint32_t height = 0;

		if ( TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0 )
		{
			TIFFClose(tiff);

			return fail("readStream(), unable to read the image dimensions !");
		}

		// Demands one stream byte per 1024 pixels, rounded up, before anything is sized from the
		// header: 100 x 100 pixels need 10 bytes. The cast makes the product 64-bit, so large
		// sides do not wrap.
		if ( stream.size() < static_cast< uint64_t >(width) * height / 1024 + ((static_cast< uint64_t >(width) * height) % 1024 != 0 ? 1 : 0) )
		{
			TIFFClose(tiff);

			return fail("readStream(), declared dimensions exceed the stream payload !");
		}

		if ( !this->admits(TracerTag, width, height) )
		{
			TIFFClose(tiff);

			return false;
		}

		// This has to come before the RGBA calls below, which take the alpha kind from the
		// directory in memory.
		const auto premultiplied = declareAlphaAssociated(tiff);

		char explanation[1024]{};

		if ( TIFFRGBAImageOK(tiff, explanation) != 1 )
		{
			TIFFClose(tiff);

			return fail("readStream(), this TIFF cannot be read as RGBA !");
		}

		/* The pixmap's own limit also bounds the raster. */
		if ( !Pixmap< data_t, dimension_t >::elementCountFits(width, height, ChannelMode::RGBA) )
		{
			TIFFClose(tiff);

			return fail("readStream(), unable to allocate the pixmap !");
		}

		// One 32-bit value per pixel; the size is computed only after the limit check above has
		// passed.
		std::vector< uint32_t > raster(static_cast< size_t >(width) * height, 0U);

		// The top-left orientation makes row 0 of the raster the top row, as the copy below
		// expects. The final 0 lets libtiff carry on after a decoding error and keep what it can
		// read.
		if ( TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1 )
		{
			TIFFClose(tiff);

			return fail("readStream(), unable to decode the image !");
		}

		// The raster holds its own pixels, so the library's memory is released before the pixmap
		// is allocated.
		TIFFClose(tiff);

		if ( !pixmap.initialize(width, height, ChannelMode::RGBA) )
		{
			return fail("readStream(), unable to allocate the pixmap !");
		}

		auto * elements = pixmap.data().data();

		for ( size_t index = 0; index < raster.size(); ++index )
		{
			const auto value = raster[index];

			// The TIFFGet macros extract each sample by shifting, so the result does not depend on
			// the machine's byte order.
			elements[index * 4] = static_cast< uint8_t >(TIFFGetR(value));
			elements[index * 4 + 1] = static_cast< uint8_t >(TIFFGetG(value));
			elements[index * 4 + 2] = static_cast< uint8_t >(TIFFGetB(value));
			elements[index * 4 + 3] = static_cast< uint8_t >(TIFFGetA(value));
		}

		if ( premultiplied )
		{
			unpremultiply(pixmap.data());
		}

		return true;
	}

	template< PixelElement data_t, typename dimension_t >
	requires (std::is_same_v< data_t, uint8_t >)
	bool
	FileFormatTIFF< data_t, dimension_t >::writeStream (IO::ByteStream & /*stream*/, const Pixmap< data_t, dimension_t > & /*pixmap*/, const WriteOptions & /*options*/) const
	{
		return fail("writeStream(), writing TIFF is not supported. Use PNG for lossless output, or HDR for floating point.");
	}

	template class FileFormatTIFF< uint8_t, uint32_t >;
}
