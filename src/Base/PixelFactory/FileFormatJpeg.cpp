#include "FileFormatJpeg.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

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
	}

	template< PixelElement data_t, typename dimension_t >
	requires (std::is_same_v< data_t, uint8_t >)
	bool
	FileFormatJpeg< data_t, dimension_t >::readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap)
	{
		pixmap.clear();

		const auto streamSize = stream.size();
		const uint8_t * bytes = nullptr;
		uint64_t byteCount = 0;
		std::vector< uint8_t > buffer;

		if ( stream.isMemoryBacked() && stream.data() != nullptr )
		{
			const auto position = static_cast< uint64_t >(std::max< int64_t >(stream.tell(), 0));

			bytes = reinterpret_cast< const uint8_t * >(stream.data()) + std::min(position, streamSize);
			byteCount = streamSize - std::min(position, streamSize);
		}
		else
		{
			if ( streamSize == 0 )
			{
				return fail("readStream(), empty stream !");
			}

			buffer.resize(streamSize);

			if ( !stream.read(buffer.data(), buffer.size()) )
			{
				return fail("readStream(), failed to read stream data !");
			}

			bytes = buffer.data();
			byteCount = buffer.size();
		}

		if ( byteCount == 0 )
		{
			return fail("readStream(), empty stream !");
		}

		jpeg_decompress_struct info{};
		ErrorManager errors;

		info.err = &errors.manager;
		installErrorManager(errors);
		jpeg_create_decompress(&info);

		if ( setjmp(errors.jump) )
		{
			jpeg_destroy_decompress(&info);

			return fail(std::string{"readStream(), "} + errors.message);
		}

		jpeg_mem_src(&info, bytes, static_cast< unsigned long >(byteCount));
		jpeg_read_header(&info, TRUE);

		if ( streamSize * 1024 < static_cast< uint64_t >(info.image_width) * info.image_height )
		{
			jpeg_destroy_decompress(&info);

			return fail("readStream(), declared dimensions exceed the stream payload !");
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
