/*
 * Throughput of the CPU conversion of 1920 × 1080 BGRA frames to I420 (BT.709 studio range) in each form, against
 * libyuv's ARGBToI420 (BT.601, the same work: libyuv's "ARGB" lies in memory as blue, green, red, alpha) on the same
 * bytes. Frames per second and megapixels per second.
 */

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <libyuv/convert.h>

#include "Graphics/I420Conversion.hpp"

using namespace Ovl::Graphics;

namespace
{
	// Both dimensions are even, so the halved chroma planes cover the picture exactly: 960 × 540
	// samples each.
	constexpr uint32_t Width{1920};
	constexpr uint32_t Height{1080};

	/* A presented-frame-like picture: gradients with fine texture. */
	const std::vector< uint8_t > &
	frame ()
	{
		static const std::vector< uint8_t > bytes = [] {
			std::vector< uint8_t > pixels(static_cast< size_t >(Width) * Height * 4);
			uint32_t noise = 12345;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					// The seed is fixed and unsigned arithmetic wraps by definition, so each run
					// converts the same picture.
					noise = noise * 1664525U + 1013904223U;
					auto * pixel = pixels.data() + (static_cast< size_t >(y) * Width + x) * 4;
					// The top four bits add 0 to 15 to a gradient of 0 to 254. A sum such as 254 +
					// 15 = 269 wraps to 13 through the mask, which leaves a few hard edges near
					// the right border.
					pixel[0] = static_cast< uint8_t >((x * 255 / Width + (noise >> 28)) & 0xFF);
					pixel[1] = static_cast< uint8_t >((y * 255 / Height + (noise >> 29)) & 0xFF);
					pixel[2] = static_cast< uint8_t >(((x + y) * 128 / (Width + Height) + 64 + (noise >> 30)) & 0xFF);
					pixel[3] = 255;
				}
			}

			return pixels;
		}();

		return bytes;
	}

	// The output of one conversion, allocated before the timed loop and overwritten by each
	// iteration, so that allocation is not measured.
	struct Planes
	{
		std::vector< uint8_t > y = std::vector< uint8_t >(static_cast< size_t >(Width) * Height);
		std::vector< uint8_t > u = std::vector< uint8_t >(static_cast< size_t >(Width / 2) * (Height / 2));
		std::vector< uint8_t > v = std::vector< uint8_t >(static_cast< size_t >(Width / 2) * (Height / 2));
	};

	void
	setRates (benchmark::State & state)
	{
		state.counters["frames/s"] = benchmark::Counter(static_cast< double >(state.iterations()), benchmark::Counter::kIsRate);
		// A frame is 2.0736 megapixels, and kIsRate divides the total by the elapsed time: 100
		// frames in one second give 207.36.
		state.counters["MPix/s"] = benchmark::Counter(static_cast< double >(Width) * Height * static_cast< double >(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
	}

	void
	BM_BGRAToI420 (benchmark::State & state)
	{
		const auto path = static_cast< I420ConversionPath >(state.range(0));

		// This check comes before the function is fetched and run, so a form the processor lacks
		// is reported as skipped while the others still run.
		if ( !supportsI420ConversionPath(path) )
		{
			state.SkipWithError("The processor does not run this form.");

			return;
		}

		const auto convert = i420ConversionFunction(path, false);
		const auto & source = frame();
		Planes planes;

		for ( auto _ : state )
		{
			convert(source.data(), Width, Height, planes.y.data(), planes.u.data(), planes.v.data());
			benchmark::DoNotOptimize(planes.y.data());
			// Makes the compiler treat the written planes as observed, so that the stores cannot
			// be dropped as unused.
			benchmark::ClobberMemory();
		}

		state.SetLabel(std::string{i420ConversionPathName(path)});
		setRates(state);
	}

	void
	BM_libyuv_ARGBToI420 (benchmark::State & state)
	{
		const auto & source = frame();
		Planes planes;

		for ( auto _ : state )
		{
			// Strides are in bytes: 7680 for the four-byte source pixels, 1920 for luma and 960
			// for each chroma plane, with no padding between rows.
			libyuv::ARGBToI420(source.data(), static_cast< int >(Width * 4), planes.y.data(), static_cast< int >(Width), planes.u.data(), static_cast< int >(Width / 2),
				planes.v.data(), static_cast< int >(Width / 2), static_cast< int >(Width), static_cast< int >(Height));
			benchmark::DoNotOptimize(planes.y.data());
			benchmark::ClobberMemory();
		}

		setRates(state);
	}
}

// The range 0 to 2 is cast to the conversion path, one case per value, so it must follow the
// enumeration when forms are added or removed.
BENCHMARK(BM_BGRAToI420)->ArgName("path")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libyuv_ARGBToI420)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
