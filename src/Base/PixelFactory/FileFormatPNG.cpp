/*
 * Decodes PNG data into 8-bit pixmaps and encodes such pixmaps through libpng, which pulls and
 * pushes bytes on the caller's ByteStream through two callbacks. A libpng error does not return:
 * the error callback saves its text in an ErrorRecord and long-jumps to the last setjmp() reached,
 * where the libpng structures are destroyed and the text is logged. Reading goes from signature to
 * header, then the size checks, the conversions to one byte per channel, the pixmap's allocation
 * and finally the rows. Writing gathers row pointers first, then sets the header and encoder
 * options, and encodes in one call.
 */
#include "FileFormatPNG.hpp"

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include <png.h>

#include "Base/Logging.hpp"

namespace Ovl::Base::PixelFactory
{
	namespace
	{
		constexpr auto TracerTag{"PixelFactory::FileFormatPNG"};

		/** @brief What libpng reported before long-jumping back. */
		struct ErrorRecord
		{
			bool failed{false};
			std::string text;
		};

		// Runs inside libpng and must not return to it, hence the jump at the end. The text is
		// copied into the record first, since libpng may have built it in a buffer that the jump
		// discards. The record is the pointer given when the libpng structure was created.
		void
		pngErrorCallback (png_structp png, png_const_charp text)
		{
			auto * record = static_cast< ErrorRecord * >(png_get_error_ptr(png));

			if ( record != nullptr )
			{
				record->failed = true;
				record->text = text != nullptr ? text : "";
			}

			png_longjmp(png, 1);
		}

		void
		pngWarningCallback (png_structp /*png*/, png_const_charp text)
		{
			Logging::log(Severity::Warning, TracerTag, text != nullptr ? text : "");
		}

		// libpng expects exactly the requested length or an error. png_error() does not return: it
		// goes through pngErrorCallback() back to readStream().
		void
		customReadFunction (png_structp png, png_bytep data, png_size_t length)
		{
			auto * stream = static_cast< IO::ByteStream * >(png_get_io_ptr(png));

			if ( stream == nullptr || !stream->read(data, length) )
			{
				png_error(png, "the stream ended before the PNG data");
			}
		}

		void
		customWriteFunction (png_structp png, png_bytep data, png_size_t length)
		{
			auto * stream = static_cast< IO::ByteStream * >(png_get_io_ptr(png));

			if ( stream != nullptr )
			{
				/* A failed write is not reported to the library; the caller's stream tells. */
				static_cast< void >(stream->write(data, length));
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
	FileFormatPNG< data_t, dimension_t >::readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap)
	{
		pixmap.clear();

		png_byte signature[8];

		if ( !stream.read(signature, sizeof(signature)) )
		{
			return fail("readStream(), unable to read the PNG signature !");
		}

		if ( png_sig_cmp(signature, 0, sizeof(signature)) != 0 )
		{
			return fail("readStream(), data is not a PNG stream !");
		}

		// libpng keeps the address of this record for its callbacks, so it has to outlive the png
		// structure.
		ErrorRecord record;
		png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &record, pngErrorCallback, pngWarningCallback);

		if ( png == nullptr )
		{
			return false;
		}

		png_infop info = png_create_info_struct(png);

		if ( info == nullptr )
		{
			png_destroy_read_struct(&png, nullptr, nullptr);

			return false;
		}

		// Declared ahead of setjmp(), so that an error jump does not pass over its construction
		// and it is released by the normal return.
		std::vector< png_bytep > rows;

		if ( setjmp(png_jmpbuf(png)) )
		{
			png_destroy_read_struct(&png, &info, nullptr);

			return fail("readStream(), PNG header error: " + record.text);
		}

		png_set_read_fn(png, &stream, customReadFunction);
		// The eight signature bytes were already taken from the stream; without this call libpng
		// would look for them again and reject the file.
		png_set_sig_bytes(png, sizeof(signature));
		png_read_info(png, info);

		const auto width = png_get_image_width(png, info);
		const auto height = png_get_image_height(png, info);
		const auto bitDepth = png_get_bit_depth(png, info);
		// Taken before any conversion is set, so this is the row size as the file packs it. With
		// the filter byte of each row, a 4096x4096 RGB image of 8 bits gives 4096 x (12288 + 1) /
		// 1032 = 48774: a stream shorter than that is refused.
		const auto rowBytes = static_cast< uint64_t >(png_get_rowbytes(png, info));

		/* zlib cannot expand data by more than about 1032 to 1: a larger declared image cannot come from this stream. */
		if ( static_cast< uint64_t >(height) * (rowBytes + 1) / 1032 > stream.size() )
		{
			png_destroy_read_struct(&png, &info, nullptr);

			return fail("readStream(), the declared size exceeds what the stream can hold !");
		}

		if ( !this->admits(TracerTag, width, height) )
		{
			png_destroy_read_struct(&png, &info, nullptr);

			return false;
		}

		const auto colorType = png_get_color_type(png, info);
		// Transparency kept apart from the pixels, as one colour or as alpha values for palette
		// entries, adds a channel to the pixmap. The mode chosen below must match the conversions
		// set after it.
		const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
		ChannelMode channelMode = ChannelMode::RGB;

		switch ( colorType )
		{
			case PNG_COLOR_TYPE_GRAY :
				channelMode = transparentColour ? ChannelMode::GrayscaleAlpha : ChannelMode::Grayscale;
				break;

			case PNG_COLOR_TYPE_RGB :
			case PNG_COLOR_TYPE_PALETTE :
				channelMode = transparentColour ? ChannelMode::RGBA : ChannelMode::RGB;
				break;

			case PNG_COLOR_TYPE_GRAY_ALPHA :
				channelMode = ChannelMode::GrayscaleAlpha;
				break;

			case PNG_COLOR_TYPE_RGB_ALPHA :
				channelMode = ChannelMode::RGBA;
				break;

			default :
				png_destroy_read_struct(&png, &info, nullptr);

				return fail("readStream(), unhandled format !");
		}

		/* One byte per channel: small depths are expanded, palettes looked up, the transparent colour of a grey
		 * or colour image becomes an alpha channel (0 where it matches), and 16-bit samples are rounded. */
		if ( colorType == PNG_COLOR_TYPE_PALETTE )
		{
			png_set_palette_to_rgb(png);
		}
		else if ( colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8 )
		{
			png_set_expand_gray_1_2_4_to_8(png);
		}

		if ( transparentColour )
		{
			png_set_tRNS_to_alpha(png);
		}

		if ( bitDepth == 16 )
		{
			png_set_scale_16(png);
		}

		if ( !pixmap.initialize(width, height, channelMode) )
		{
			png_destroy_read_struct(&png, &info, nullptr);

			return false;
		}

		/* Interlaced images come in passes, each over every row: read row by row, the stop looked at each row. */
		const int passes = png_set_interlace_handling(png);

		// Applies the conversions and the interlace handling set above, so it must follow them;
		// row sizes now describe the output. A 4-bit palette image 5 pixels wide with transparency
		// goes from 3 bytes a row to 20.
		png_read_update_info(png, info);

		/* The transforms must give exactly one byte per channel; anything else would overrun the rows. */
		if ( png_get_rowbytes(png, info) != pixmap.rowElementCount() )
		{
			png_destroy_read_struct(&png, &info, nullptr);

			return fail("readStream(), unhandled format !");
		}

		rows.resize(height);

		for ( dimension_t row = 0; row < height; ++row )
		{
			rows[row] = pixmap.row(row);
		}

		// Replaces the first jump target, so an error in the pixel data is reported apart from a
		// header error. The pixmap is not cleared on this path.
		if ( setjmp(png_jmpbuf(png)) )
		{
			png_destroy_read_struct(&png, &info, nullptr);

			return fail("readStream(), PNG image error: " + record.text);
		}

		// There is one pass for a plain image and seven for Adam7. Each pass adds its own pixels
		// to what the earlier ones left, so the rows must stay untouched in between.
		for ( int pass = 0; pass < passes; ++pass )
		{
			for ( dimension_t row = 0; row < height; ++row )
			{
				if ( this->stopRequested() )
				{
					png_destroy_read_struct(&png, &info, nullptr);

					return false;
				}

				png_read_row(png, rows[row], nullptr);
			}
		}

		// Reads the chunks after the pixels up to the end marker; an error there still fails the
		// read, although the rows are complete.
		png_read_end(png, nullptr);
		png_destroy_read_struct(&png, &info, nullptr);

		return true;
	}

	template< PixelElement data_t, typename dimension_t >
	requires (std::is_same_v< data_t, uint8_t >)
	bool
	FileFormatPNG< data_t, dimension_t >::writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const
	{
		if ( !pixmap.isValid() )
		{
			return fail("writeStream(), pixmap parameter is invalid !");
		}

		int colorType = 0;

		switch ( pixmap.channelCount() )
		{
			case 1 :
				colorType = PNG_COLOR_TYPE_GRAY;
				break;

			case 2 :
				colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
				break;

			case 3 :
				colorType = PNG_COLOR_TYPE_RGB;
				break;

			case 4 :
				colorType = PNG_COLOR_TYPE_RGB_ALPHA;
				break;

			default :
				return fail("writeStream(), invalid color count !");
		}

		ErrorRecord record;
		png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &record, pngErrorCallback, pngWarningCallback);

		if ( png == nullptr )
		{
			return false;
		}

		png_infop info = png_create_info_struct(png);

		if ( info == nullptr )
		{
			png_destroy_write_struct(&png, nullptr);

			return false;
		}

		// Flipping only changes the order of the pointers, no pixel is moved: with 4 rows, the
		// first pointer is row 3 and the last row 0.
		const auto height = pixmap.height();
		std::vector< png_bytep > rows(height);

		for ( dimension_t row = 0; row < height; ++row )
		{
			/* libpng does not write through row pointers; the const cast only fits its interface. */
			rows[row] = const_cast< png_bytep >(pixmap.row(options.flipVertically ? height - 1 - row : row));
		}

		if ( setjmp(png_jmpbuf(png)) )
		{
			png_destroy_write_struct(&png, &info);

			return fail("writeStream(), PNG setup error: " + record.text);
		}

		png_set_IHDR(png, info, pixmap.width(), height, 8, colorType, options.pngInterlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
			PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_set_compression_level(png, std::clamp(options.pngCompressionLevel, 0, 9));

		int filters = PNG_ALL_FILTERS;

		switch ( options.pngFilter )
		{
			case 0 :
				filters = PNG_FILTER_NONE;
				break;

			case 1 :
				filters = PNG_FILTER_SUB;
				break;

			case 2 :
				filters = PNG_FILTER_UP;
				break;

			case 3 :
				filters = PNG_FILTER_AVG;
				break;

			case 4 :
				filters = PNG_FILTER_PAETH;
				break;

			default :
				break;
		}

		png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
		png_set_write_fn(png, &stream, customWriteFunction, nullptr);
		// libpng keeps this pointer array without copying it, so rows and the pixmap must stay
		// alive until the write below is done.
		png_set_rows(png, info, rows.data());

		if ( setjmp(png_jmpbuf(png)) )
		{
			png_destroy_write_struct(&png, &info);

			return fail("writeStream(), PNG write error: " + record.text);
		}

		// Writes header, pixels and end marker, and goes through the Adam7 passes by itself when
		// interlacing was set.
		png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
		png_destroy_write_struct(&png, &info);

		return true;
	}

	template class FileFormatPNG< uint8_t, uint32_t >;
}
