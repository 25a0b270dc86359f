/*
 * Throughput of the pixel factory's PNG and JPEG codecs against libpng and libjpeg-turbo called
 * directly on the same bytes, and of the resizing and reduction filters (megapixels per second).
 */

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "Base/MemoryStream.hpp"
#include "Base/PixelFactory/FileFormatJpeg.hpp"
#include "Base/PixelFactory/FileFormatPNG.hpp"
#include "Base/PixelFactory/Processor.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::PixelFactory;

namespace
{
	// Both dimensions feed the gradients, the rates and the resize targets; the picture has
	// 786,432 pixels, or 2,359,296 bytes at three channels.
	constexpr uint32_t Width = 1024;
	constexpr uint32_t Height = 768;

	/* A photograph-like picture: smooth gradients with some fine texture, RGB. */
	const Pixmap< uint8_t > &
	picture ()
	{
		// Built on the first call and shared from then on, so both sides of each comparison work
		// on the same pixels.
		static const Pixmap< uint8_t > instance = [] {
			Pixmap< uint8_t > pixmap{Width, Height, ChannelMode::RGB};
			uint32_t noise = 12345;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					// A linear congruential step that relies on unsigned wrap-around modulo 2^32.
					// The fixed seed gives the same texture in each run, and the shifts below take
					// the high bits, which vary better than the low ones in such a generator.
					noise = noise * 1664525U + 1013904223U;
					auto * pixel = pixmap.row(y) + x * 3;
					// The shift by 28 leaves noise of 0 to 15. The mask wraps instead of clamping:
					// at x = 1023 the gradient is 254, so noise of 2 gives 256, stored as 0.
					pixel[0] = static_cast< uint8_t >((x * 255 / Width + (noise >> 28)) & 0xFF);
					pixel[1] = static_cast< uint8_t >((y * 255 / Height + (noise >> 29)) & 0xFF);
					// This channel stays below the wrap: at the last pixel it is 1790 * 128 / 1792
					// = 127, plus 64, plus at most 3, so 194.
					pixel[2] = static_cast< uint8_t >(((x + y) * 128 / (Width + Height) + 64 + (noise >> 30)) & 0xFF);
				}
			}

			return pixmap;
		}();

		return instance;
	}

	template< typename codec_t >
	const std::vector< std::byte > &
	encoded ()
	{
		// One static per codec type, filled on first use. The decoding benchmarks call this before
		// their loop, which keeps the encoding out of the measured time and gives the codec and
		// the direct library the same bytes.
		static const std::vector< std::byte > bytes = [] {
			std::vector< std::byte > output;
			IO::MemoryStream stream{output};
			codec_t{}.writeStream(stream, picture(), WriteOptions{});
			return output;
		}();

		return bytes;
	}

	/* libpng directly: the same transforms as the codec (none for 8-bit RGB), rows straight into one buffer. */
	struct PngSource
	{
		// Borrowed, not owned: the encoded bytes must outlive the decoding. The position is the
		// count of bytes already handed to libpng.
		const std::byte * data;
		size_t size;
		size_t position;
	};

	void
	readFromMemory (png_structp png, png_bytep data, png_size_t length)
	{
		auto * source = static_cast< PngSource * >(png_get_io_ptr(png));

		if ( source->position + length > source->size )
		{
			// png_error does not return; it jumps back to the setjmp of the decoding function, so
			// the copy below runs only when enough bytes are left.
			png_error(png, "short read");
		}

		std::memcpy(data, source->data + source->position, length);
		source->position += length;
	}

	void
	writeToVector (png_structp png, png_bytep data, png_size_t length)
	{
		auto * output = static_cast< std::vector< std::byte > * >(png_get_io_ptr(png));
		const auto * bytes = reinterpret_cast< const std::byte * >(data);
		// Appends, as libpng delivers the file in many pieces; the caller therefore passes an
		// empty vector.
		output->insert(output->end(), bytes, bytes + length);
	}

	bool
	decodePngDirect (const std::vector< std::byte > & bytes, std::vector< uint8_t > & pixels)
	{
		png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		std::vector< png_bytep > rows;

		// setjmp gives 0 when first passed and non-zero when libpng reports an error, which then
		// ends in the clean-up branch. The row vector is declared above it, so a jump back does
		// not skip its destructor.
		if ( setjmp(png_jmpbuf(png)) )
		{
			png_destroy_read_struct(&png, &info, nullptr);
			return false;
		}

		PngSource source{bytes.data(), bytes.size(), 0};
		png_set_read_fn(png, &source, readFromMemory);
		png_read_info(png, info);

		const auto width = png_get_image_width(png, info);
		const auto height = png_get_image_height(png, info);
		// Has to come before the row size is asked for, since it brings the info structure up to
		// date with the output format. For the RGB picture a row is then 1024 * 3 = 3072 bytes.
		png_read_update_info(png, info);
		const auto rowBytes = png_get_rowbytes(png, info);
		// Sized once, before the row pointers are taken: a later resize could move the buffer and
		// leave them dangling.
		pixels.resize(rowBytes * height);
		rows.resize(height);

		for ( uint32_t row = 0; row < height; ++row )
		{
			rows[row] = pixels.data() + row * rowBytes;
		}

		static_cast< void >(width);
		png_read_image(png, rows.data());
		png_read_end(png, nullptr);
		png_destroy_read_struct(&png, &info, nullptr);

		return true;
	}

	bool
	encodePngDirect (const Pixmap< uint8_t > & pixmap, std::vector< std::byte > & output)
	{
		png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		std::vector< png_bytep > rows(pixmap.height());

		if ( setjmp(png_jmpbuf(png)) )
		{
			png_destroy_write_struct(&png, &info);
			return false;
		}

		for ( uint32_t row = 0; row < pixmap.height(); ++row )
		{
			// libpng takes non-const row pointers even for writing, hence the cast. They point
			// straight into the pixmap, which must stay unchanged until the image is written.
			rows[row] = const_cast< png_bytep >(pixmap.row(row));
		}

		png_set_IHDR(png, info, pixmap.width(), pixmap.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_set_compression_level(png, 6);
		// With all filters allowed, libpng chooses one for each row by a heuristic. This and the
		// compression level weigh heavily on both time and size, so changing either changes what
		// the codec is compared with.
		png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
		png_set_write_fn(png, &output, writeToVector, nullptr);
		png_set_rows(png, info, rows.data());
		// Writes header, rows and end in one call, so the header, the settings, the write function
		// and the rows must all be set before it.
		png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
		png_destroy_write_struct(&png, &info);

		return true;
	}

	/* libjpeg-turbo directly, with the library's own error manager. */
	bool
	decodeJpegDirect (const std::vector< std::byte > & bytes, std::vector< uint8_t > & pixels)
	{
		jpeg_decompress_struct info{};
		jpeg_error_mgr errors{};
		// The error manager has to be in place before the structure is created, because creation
		// itself can report an error through it.
		info.err = jpeg_std_error(&errors);
		jpeg_create_decompress(&info);
		jpeg_mem_src(&info, reinterpret_cast< const unsigned char * >(bytes.data()), bytes.size());
		jpeg_read_header(&info, TRUE);
		jpeg_start_decompress(&info);

		// The output dimensions and component count are read after the start of decompression,
		// which settles them.
		const auto rowBytes = static_cast< size_t >(info.output_width) * info.output_components;
		pixels.resize(rowBytes * info.output_height);

		// jpeg_read_scanlines advances output_scanline, which both ends the loop and places the
		// next row.
		while ( info.output_scanline < info.output_height )
		{
			JSAMPROW row = pixels.data() + info.output_scanline * rowBytes;
			jpeg_read_scanlines(&info, &row, 1);
		}

		jpeg_finish_decompress(&info);
		jpeg_destroy_decompress(&info);

		return true;
	}

	bool
	encodeJpegDirect (const Pixmap< uint8_t > & pixmap, std::vector< std::byte > & output)
	{
		jpeg_compress_struct info{};
		jpeg_error_mgr errors{};
		// Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself and enlarge it
		// as needed; it then belongs to this function.
		unsigned char * buffer = nullptr;
		unsigned long size = 0;

		info.err = jpeg_std_error(&errors);
		jpeg_create_compress(&info);
		jpeg_mem_dest(&info, &buffer, &size);
		info.image_width = pixmap.width();
		info.image_height = pixmap.height();
		info.input_components = 3;
		info.in_color_space = JCS_RGB;
		// The defaults depend on the input colour space, so that is set first; quality and Huffman
		// optimisation come after, or the defaults would overwrite them.
		jpeg_set_defaults(&info);
		jpeg_set_quality(&info, 75, TRUE);
		// Huffman tables fitted to the image need an extra pass over the coefficients: a smaller
		// file for more time.
		info.optimize_coding = TRUE;
		jpeg_start_compress(&info, TRUE);

		while ( info.next_scanline < info.image_height )
		{
			JSAMPROW row = const_cast< JSAMPROW >(pixmap.row(info.next_scanline));
			jpeg_write_scanlines(&info, &row, 1);
		}

		jpeg_finish_compress(&info);
		jpeg_destroy_compress(&info);

		const auto * bytes = reinterpret_cast< const std::byte * >(buffer);
		// The pointer and size are final only once compression has finished. Destroying the
		// compressor does not release the buffer, so it is copied, then freed here.
		output.assign(bytes, bytes + size);
		std::free(buffer);

		return true;
	}

	void
	setPixelRate (benchmark::State & state, uint64_t pixelsPerIteration)
	{
		// The counter holds total megapixels and kIsRate divides it by the elapsed time: 100
		// iterations of the full picture give 78.6, which over 2 s reads 39.3. Call it after the
		// loop, when the iteration count is complete.
		state.counters["MPix/s"] = benchmark::Counter(static_cast< double >(pixelsPerIteration) * static_cast< double >(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
	}
}

static void
BM_DecodePNG_Ovalis (benchmark::State & state)
{
	const auto & bytes = encoded< FileFormatPNG< uint8_t > >();

	for ( auto _ : state )
	{
		// A new stream per iteration starts reading at the first byte again; the new pixmap keeps
		// its allocation within the measured work, as the direct variant does with its vector.
		IO::MemoryStream stream{bytes.data(), bytes.size()};
		Pixmap< uint8_t > pixmap;
		benchmark::DoNotOptimize(FileFormatPNG< uint8_t >{}.readStream(stream, pixmap));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

static void
BM_DecodePNG_Direct (benchmark::State & state)
{
	const auto & bytes = encoded< FileFormatPNG< uint8_t > >();

	for ( auto _ : state )
	{
		std::vector< uint8_t > pixels;
		benchmark::DoNotOptimize(decodePngDirect(bytes, pixels));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

static void
BM_EncodePNG_Ovalis (benchmark::State & state)
{
	for ( auto _ : state )
	{
		std::vector< std::byte > output;
		IO::MemoryStream stream{output};
		benchmark::DoNotOptimize(FileFormatPNG< uint8_t >{}.writeStream(stream, picture(), WriteOptions{}));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

static void
BM_EncodePNG_Direct (benchmark::State & state)
{
	for ( auto _ : state )
	{
		std::vector< std::byte > output;
		benchmark::DoNotOptimize(encodePngDirect(picture(), output));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

static void
BM_DecodeJPEG_Ovalis (benchmark::State & state)
{
	const auto & bytes = encoded< FileFormatJpeg< uint8_t > >();

	for ( auto _ : state )
	{
		IO::MemoryStream stream{bytes.data(), bytes.size()};
		Pixmap< uint8_t > pixmap;
		benchmark::DoNotOptimize(FileFormatJpeg< uint8_t >{}.readStream(stream, pixmap));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

static void
BM_DecodeJPEG_Direct (benchmark::State & state)
{
	const auto & bytes = encoded< FileFormatJpeg< uint8_t > >();

	for ( auto _ : state )
	{
		std::vector< uint8_t > pixels;
		benchmark::DoNotOptimize(decodeJpegDirect(bytes, pixels));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

static void
BM_EncodeJPEG_Ovalis (benchmark::State & state)
{
	for ( auto _ : state )
	{
		std::vector< std::byte > output;
		IO::MemoryStream stream{output};
		benchmark::DoNotOptimize(FileFormatJpeg< uint8_t >{}.writeStream(stream, picture(), WriteOptions{}));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

static void
BM_EncodeJPEG_Direct (benchmark::State & state)
{
	for ( auto _ : state )
	{
		std::vector< std::byte > output;
		benchmark::DoNotOptimize(encodeJpegDirect(picture(), output));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

/* Resizing to 1.5 times the size (enlarging) and to 0.6 times (shrinking), per filter. */
static void
BM_Resize (benchmark::State & state)
{
	const auto mode = static_cast< FilteringMode >(state.range(0));
	// The scale is in tenths and the division truncates: 6 gives 614 x 460, 15 gives 1536 x 1152.
	const auto width = static_cast< uint32_t >(Width * state.range(1) / 10);
	const auto height = static_cast< uint32_t >(Height * state.range(1) / 10);

	for ( auto _ : state )
	{
		Pixmap< uint8_t > output;
		benchmark::DoNotOptimize(Processor< uint8_t >::resize(picture(), width, height, output, mode, nullptr));
	}

	// Rated by output pixels, so the figures of the two scales are not per source pixel as in
	// BM_Downsample.
	setPixelRate(state, uint64_t{width} * height);
}

static void
BM_ResampleTexture (benchmark::State & state)
{
	for ( auto _ : state )
	{
		Pixmap< uint8_t > output;
		benchmark::DoNotOptimize(Processor< uint8_t >::resampleTexture(picture(), 700, 500, output, true, nullptr));
	}

	setPixelRate(state, uint64_t{700} * 500);
}

/* One mip level: half the size, per filter, with and without sRGB decoding; rated by source pixels. */
static void
BM_Downsample (benchmark::State & state)
{
	const auto filter = static_cast< ReductionFilter >(state.range(0));
	const bool sRGB = state.range(1) != 0;

	for ( auto _ : state )
	{
		Pixmap< uint8_t > output;
		benchmark::DoNotOptimize(Processor< uint8_t >::downsample(picture(), Width / 2, Height / 2, output, filter, sRGB));
	}

	setPixelRate(state, uint64_t{Width} * Height);
}

BENCHMARK(BM_DecodePNG_Ovalis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePNG_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePNG_Ovalis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePNG_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJPEG_Ovalis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJPEG_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJPEG_Ovalis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJPEG_Direct)->Unit(benchmark::kMillisecond);
// The product makes 3 x 2 = 6 runs. The filter numbers are cast straight to FilteringMode, so they
// must follow its enumerators.
BENCHMARK(BM_Resize)->ArgNames({"filter", "scale10"})->ArgsProduct({{0, 1, 2}, {6, 15}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downsample)->ArgNames({"kaiser", "srgb"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
