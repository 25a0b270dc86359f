#include "FileFormatJpeg.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "Base/Logging.hpp"

namespace Ovl::Base::PixelFactory
{
	namespace
	{
		constexpr auto TracerTag{"PixelFactory::FileFormatJpeg"};

		/** @brief The library's error manager, with the jump back to the codec and the formatted message. */
		struct ErrorManager
		{
			jpeg_error_mgr manager{};
			std::jmp_buf jump{};
			char message[JMSG_LENGTH_MAX]{};
		};

		[[noreturn]]
		void
		errorExit (j_common_ptr info)
		{
			auto * errors = reinterpret_cast< ErrorManager * >(info->err);

			(*info->err->format_message)(info, errors->message);

			std::longjmp(errors->jump, 1);
		}

		void
		outputMessage (j_common_ptr info)
		{
			char message[JMSG_LENGTH_MAX]{};

			(*info->err->format_message)(info, message);

			Logging::log(Severity::Warning, TracerTag, message);
		}

		void
		installErrorManager (ErrorManager & errors)
		{
			jpeg_std_error(&errors.manager);
			errors.manager.error_exit = errorExit;
			errors.manager.output_message = outputMessage;
		}

		/**
		 * @brief Turns one row of CMYK samples into RGB. JPEG files store CMYK inverted as Adobe's programs write it
		 * (255 is no ink), which every decoder assumes: red is C × K / 255, rounded, and so on.
		 */
		void
		convertInvertedCMYKToRGB (const uint8_t * cmyk, uint8_t * rgb, size_t pixelCount) noexcept
		{
			for ( size_t pixel = 0; pixel < pixelCount; ++pixel, cmyk += 4, rgb += 3 )
			{
				const uint32_t key = cmyk[3];

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					rgb[channel] = static_cast< uint8_t >((2U * cmyk[channel] * key + 255U) / 510U);
				}
			}
		}

		bool
		fail (std::string_view message)
		{
			return Internal::codecFailure(TracerTag, message);
		}

		/**
		 * @brief The library's source over a stream that is not in memory, read in pieces of 64 KiB: the header (and so
		 * the budget's verdict) comes before the rest of the file is read, and a file is never held whole.
		 */
		struct StreamSource
		{
			jpeg_source_mgr manager{};
			IO::ByteStream * stream{nullptr};
			std::vector< JOCTET > buffer = std::vector< JOCTET >(65536);
		};

		void
		initSource (j_decompress_ptr /*info*/) noexcept
		{

		}

		boolean
		fillInputBuffer (j_decompress_ptr info)
		{
			auto * source = reinterpret_cast< StreamSource * >(info->src);
			const auto position = static_cast< uint64_t >(std::max< int64_t >(source->stream->tell(), 0));
			const auto size = source->stream->size();
			auto count = std::min< uint64_t >(size > position ? size - position : 0, source->buffer.size());

			if ( count == 0 || !source->stream->read(source->buffer.data(), count) )
			{
				/* As the library's own sources do: the missing end is told, and an end marker given in its place. */
				WARNMS(info, JWRN_JPEG_EOF);
				source->buffer[0] = 0xFF;
				source->buffer[1] = JPEG_EOI;
				count = 2;
			}

			source->manager.next_input_byte = source->buffer.data();
			source->manager.bytes_in_buffer = static_cast< size_t >(count);

			return TRUE;
		}

		void
		skipInputData (j_decompress_ptr info, long count)
		{
			auto * source = reinterpret_cast< StreamSource * >(info->src);

			if ( count <= 0 )
			{
				return;
			}

			while ( static_cast< size_t >(count) > source->manager.bytes_in_buffer )
			{
				count -= static_cast< long >(source->manager.bytes_in_buffer);
				static_cast< void >(fillInputBuffer(info));
			}

			source->manager.next_input_byte += count;
			source->manager.bytes_in_buffer -= static_cast< size_t >(count);
		}

		void
		termSource (j_decompress_ptr /*info*/) noexcept
		{

		}

		void
		installStreamSource (jpeg_decompress_struct & info, StreamSource & source, IO::ByteStream & stream) noexcept
		{
			source.stream = &stream;
			source.manager.init_source = initSource;
			source.manager.fill_input_buffer = fillInputBuffer;
			source.manager.skip_input_data = skipInputData;
			source.manager.resync_to_restart = jpeg_resync_to_restart;
			source.manager.term_source = termSource;
			source.manager.next_input_byte = nullptr;
			source.manager.bytes_in_buffer = 0;
			info.src = &source.manager;
		}
	}

	template< PixelElement data_t, typename dimension_t >
	requires (std::is_same_v< data_t, uint8_t >)
	bool
	FileFormatJpeg< data_t, dimension_t >::readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap)
	{
		pixmap.clear();

		const auto streamSize = stream.size();
		const auto position = static_cast< uint64_t >(std::max< int64_t >(stream.tell(), 0));
		const bool inMemory = stream.isMemoryBacked() && stream.data() != nullptr;
		const uint64_t byteCount = streamSize - std::min(position, streamSize);

		if ( byteCount == 0 )
		{
			return fail("readStream(), empty stream !");
		}

		jpeg_decompress_struct info{};
		ErrorManager errors;
		StreamSource source;

		info.err = &errors.manager;
		installErrorManager(errors);
		jpeg_create_decompress(&info);

		if ( setjmp(errors.jump) )
		{
			jpeg_destroy_decompress(&info);

			return fail(std::string{"readStream(), "} + errors.message);
		}

		if ( inMemory )
		{
			jpeg_mem_src(&info, reinterpret_cast< const uint8_t * >(stream.data()) + std::min(position, streamSize), static_cast< unsigned long >(byteCount));
		}
		else
		{
			installStreamSource(info, source, stream);
		}

		jpeg_read_header(&info, TRUE);

		if ( streamSize * 1024 < static_cast< uint64_t >(info.image_width) * info.image_height )
		{
			jpeg_destroy_decompress(&info);

			return fail("readStream(), declared dimensions exceed the stream payload !");
		}

		/* The decompressor's own buffers (a progressive image's coefficients) are made by jpeg_start_decompress(). */
		if ( !this->admits(TracerTag, info.image_width, info.image_height) )
		{
			jpeg_destroy_decompress(&info);

			return false;
		}

		jpeg_start_decompress(&info);

		/* CMYK (and YCCK, which the library turns into CMYK) becomes RGB; any other count of components is its channel mode. */
		const bool inks = info.out_color_space == JCS_CMYK;
		const auto components = info.output_components;

		if ( components < 1 || components > 4 || (inks && components != 4) || !pixmap.initialize(info.output_width, info.output_height, inks ? ChannelMode::RGB : static_cast< ChannelMode >(components)) )
		{
			jpeg_abort_decompress(&info);
			jpeg_destroy_decompress(&info);

			return false;
		}

		/* The CMYK row belongs to the library's image pool: an error jump cannot leak it. */
		JSAMPARRAY cmykRow = inks ? (*info.mem->alloc_sarray)(reinterpret_cast< j_common_ptr >(&info), JPOOL_IMAGE, info.output_width * 4, 1) : nullptr;

		while ( info.output_scanline < info.output_height )
		{
			if ( this->stopRequested() )
			{
				jpeg_abort_decompress(&info);
				jpeg_destroy_decompress(&info);

				return false;
			}

			const auto rowIndex = info.output_scanline;
			JSAMPROW row = inks ? cmykRow[0] : pixmap.row(rowIndex);

			jpeg_read_scanlines(&info, &row, 1);

			if ( inks )
			{
				convertInvertedCMYKToRGB(cmykRow[0], pixmap.row(rowIndex), info.output_width);
			}
		}

		jpeg_finish_decompress(&info);
		jpeg_destroy_decompress(&info);

		return true;
	}

	template< PixelElement data_t, typename dimension_t >
	requires (std::is_same_v< data_t, uint8_t >)
	bool
	FileFormatJpeg< data_t, dimension_t >::writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const
	{
		if ( !pixmap.isValid() )
		{
			return fail("writeStream(), pixmap parameter is invalid !");
		}

		if ( pixmap.channelMode() != ChannelMode::Grayscale && pixmap.channelMode() != ChannelMode::RGB )
		{
			return fail("writeStream(), only rgb and grayscale format is supported for now !");
		}

		jpeg_compress_struct info{};
		ErrorManager errors;
		/* Owned by the library until it is freed below; kept volatile-safe by living outside the jump's reach. */
		unsigned char * output = nullptr;
		unsigned long outputSize = 0;

		info.err = &errors.manager;
		installErrorManager(errors);
		jpeg_create_compress(&info);

		if ( setjmp(errors.jump) )
		{
			jpeg_destroy_compress(&info);
			std::free(output);

			return fail(std::string{"writeStream(), "} + errors.message);
		}

		jpeg_mem_dest(&info, &output, &outputSize);

		const bool grey = pixmap.channelMode() == ChannelMode::Grayscale;

		info.image_width = pixmap.width();
		info.image_height = pixmap.height();
		info.input_components = grey ? 1 : 3;
		info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;

		jpeg_set_defaults(&info);
		jpeg_set_quality(&info, std::clamp(options.jpegQuality, 0, 100), TRUE);
		info.optimize_coding = options.jpegOptimizeCoding ? TRUE : FALSE;

		if ( options.jpegProgressive )
		{
			jpeg_simple_progression(&info);
		}

		if ( !grey && options.jpegChromaSubsampling != 0 )
		{
			switch ( options.jpegChromaSubsampling )
			{
				case 1 :
					info.comp_info[0].h_samp_factor = 1;
					info.comp_info[0].v_samp_factor = 1;
					break;

				case 2 :
					info.comp_info[0].h_samp_factor = 2;
					info.comp_info[0].v_samp_factor = 1;
					break;

				case 3 :
					info.comp_info[0].h_samp_factor = 2;
					info.comp_info[0].v_samp_factor = 2;
					break;

				default :
					break;
			}

			info.comp_info[1].h_samp_factor = 1;
			info.comp_info[1].v_samp_factor = 1;
			info.comp_info[2].h_samp_factor = 1;
			info.comp_info[2].v_samp_factor = 1;
		}

		jpeg_start_compress(&info, TRUE);

		const auto height = pixmap.height();

		while ( info.next_scanline < height )
		{
			const auto index = info.next_scanline;
			/* The library reads the rows only; the const cast fits its interface. */
			JSAMPROW row = const_cast< JSAMPROW >(pixmap.row(options.flipVertically ? height - 1 - index : index));

			jpeg_write_scanlines(&info, &row, 1);
		}

		jpeg_finish_compress(&info);
		jpeg_destroy_compress(&info);

		const bool written = stream.write(output, outputSize);

		std::free(output);

		return written;
	}

	template class FileFormatJpeg< uint8_t, uint32_t >;
}
