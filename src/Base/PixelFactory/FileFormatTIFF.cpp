#include "FileFormatTIFF.hpp"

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

		tmsize_t
		writeProc (thandle_t /*handle*/, void * /*buffer*/, tmsize_t /*size*/)
		{
			return 0;
		}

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

			return 1;
		}

		int
		warningProc (TIFF * /*tif*/, void * /*userData*/, const char * module, const char * format, va_list arguments)
		{
			report(module, Severity::Warning, format, arguments);

			return 1;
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

		TIFFOpenOptionsSetErrorHandlerExtR(openOptions, errorProc, nullptr);
		TIFFOpenOptionsSetWarningHandlerExtR(openOptions, warningProc, nullptr);

		auto * tiff = TIFFClientOpenExt("ByteStream", "r", &stream, readProc, writeProc, seekProc, closeProc, sizeProc, nullptr, nullptr, openOptions);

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

		if ( stream.size() < static_cast< uint64_t >(width) * height / 1024 + ((static_cast< uint64_t >(width) * height) % 1024 != 0 ? 1 : 0) )
		{
			TIFFClose(tiff);

			return fail("readStream(), declared dimensions exceed the stream payload !");
		}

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

		std::vector< uint32_t > raster(static_cast< size_t >(width) * height, 0U);

		if ( TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1 )
		{
			TIFFClose(tiff);

			return fail("readStream(), unable to decode the image !");
		}

		TIFFClose(tiff);

		if ( !pixmap.initialize(width, height, ChannelMode::RGBA) )
		{
			return fail("readStream(), unable to allocate the pixmap !");
		}

		auto * elements = pixmap.data().data();

		for ( size_t index = 0; index < raster.size(); ++index )
		{
			const auto value = raster[index];

			elements[index * 4] = static_cast< uint8_t >(TIFFGetR(value));
			elements[index * 4 + 1] = static_cast< uint8_t >(TIFFGetG(value));
			elements[index * 4 + 2] = static_cast< uint8_t >(TIFFGetB(value));
			elements[index * 4 + 3] = static_cast< uint8_t >(TIFFGetA(value));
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
