/*
 * Frames per second of a software recording session (conversion to I420, VP9 at the Medium preset, IVF writing) on 300
 * frames of 1280 × 720, against vpxenc with the same encoder settings on the same pictures already in I420. The
 * producer keeps the session's queue short, so its speed adaptation never engages and both run at cpu-used 3.
 */

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MedianRatios.hpp"
#include "Graphics/I420Conversion.hpp"
#include "Graphics/Recorder.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Graphics;

namespace
{
	constexpr uint32_t Width{1280};
	constexpr uint32_t Height{720};
	constexpr uint32_t FrameRate{30};
	// Ten seconds of video at FrameRate. The frames/s counters multiply by this constant, so both
	// benchmarks have to encode exactly this many frames.
	constexpr uint32_t FrameCount{300};
	/* Distinct pictures, cycled: the sequence both encoders receive. */
	constexpr uint32_t DistinctPictures{60};
	// The producer waits while this many frames or more are queued, so it adds a frame only when
	// at most 7 are waiting.
	constexpr size_t ShortQueue{8};

	/* A moving gradient with fine texture, BGRA. */
	std::vector< uint8_t >
	picture (uint32_t index)
	{
		std::vector< uint8_t > pixels(static_cast< size_t >(Width) * Height * 4);
		// The seed depends only on the index, so a picture is identical in every run and for both
		// encoders.
		uint32_t noise = 12345 + index;

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				// A linear congruential step that relies on 32-bit wrap-around. Only the top bits
				// are used below, because the low bits of such a generator repeat quickly.
				noise = noise * 1664525U + 1013904223U;
				const auto shifted = x + index * 8;
				auto * pixel = pixels.data() + (static_cast< size_t >(y) * Width + x) * 4;
				// Each picture moves the pattern 8 pixels. The mask wraps values past 255: in
				// picture 59 the last column has shifted = 1279 + 472 = 1751, which gives 348
				// before the noise and 92 after the mask.
				pixel[0] = static_cast< uint8_t >((shifted * 255 / Width + (noise >> 29)) & 0xFF);
				pixel[1] = static_cast< uint8_t >(((y + index * 3) * 255 / Height + (noise >> 30)) & 0xFF);
				// Diagonal bands 16 pixels wide. The noise adds at most 3, so the brighter band
				// peaks at 203 and needs no mask.
				pixel[2] = static_cast< uint8_t >((((shifted + y) / 16) % 2 == 0 ? 200 : 60) + (noise >> 30));
				pixel[3] = 255;
			}
		}

		return pixels;
	}

	const std::vector< std::vector< uint8_t > > &
	pictures ()
	{
		// Built on the first call and kept for the whole program: 60 pictures of 3,686,400 bytes,
		// about 221 MB. Callers fetch it before their timed loop, so generating it is not
		// measured.
		static const auto instance = [] {
			std::vector< std::vector< uint8_t > > frames;

			for ( uint32_t index = 0; index < DistinctPictures; ++index )
			{
				frames.push_back(picture(index));
			}

			return frames;
		}();

		return instance;
	}

	Ovl::Tests::ScratchDirectory &
	scratch ()
	{
		static Ovl::Tests::ScratchDirectory directory;

		return directory;
	}

	/* The same 300 pictures as one raw I420 file for vpxenc. */
	const std::filesystem::path &
	rawI420 ()
	{
		static const auto path = [] {
			const auto file = scratch() / "input.yuv";
			std::ofstream stream{file, std::ios::binary};
			// Full-size luma plus two quarter-size chroma planes: 921,600 + 2 × 230,400 =
			// 1,382,400 bytes, reused for each frame.
			std::vector< uint8_t > planes(static_cast< size_t >(Width) * Height * 3 / 2);
			const auto convert = i420ConversionFunction(bestI420ConversionPath(), false);

			for ( uint32_t frame = 0; frame < FrameCount; ++frame )
			{
				auto * luma = planes.data();
				auto * u = luma + static_cast< size_t >(Width) * Height;
				auto * v = u + static_cast< size_t >(Width / 2) * (Height / 2);
				convert(pictures()[frame % DistinctPictures].data(), Width, Height, luma, u, v);
				stream.write(reinterpret_cast< const char * >(planes.data()), static_cast< std::streamsize >(planes.size()));
			}

			// The stream is closed as the lambda returns, before any caller receives the path.
			return file;
		}();

		return path;
	}

	uint32_t
	encoderThreads ()
	{
		// hardware_concurrency() may return 0 when the count is unknown, which ends as 2 threads.
		// With 8 hardware threads the result is 2, with 16 it is 4.
		const auto quarter = std::thread::hardware_concurrency() / 4;

		return quarter >= 3 ? quarter : 2;
	}

	void
	BM_RecordingSession (benchmark::State & state)
	{
		const auto & frames = pictures();
		int32_t endSpeed = 0;

		for ( auto _ : state )
		{
			// A new session per iteration, so creating and starting it is part of the measured
			// time.
			auto session = std::make_unique< Recorder::EncodingSession >(Width, Height, FrameRate, 90);
			Recorder::EncodingSettings settings;
			settings.path = scratch() / "session.ivf";
			settings.preset = Recorder::QualityPreset::Medium;
			settings.conversion = i420ConversionFunction(bestI420ConversionPath(), false);

			if ( !session->start(settings) )
			{
				state.SkipWithError("The session did not start.");

				return;
			}

			for ( uint32_t frame = 0; frame < FrameCount; ++frame )
			{
				while ( session->queuedFrames() >= ShortQueue )
				{
					std::this_thread::sleep_for(std::chrono::microseconds{500});
				}

				// The picture is copied into a recycled buffer, which avoids a new allocation when
				// its capacity already suffices. The copy itself is timed.
				auto bytes = session->takeRecycledBytes();
				bytes.assign(frames[frame % DistinctPictures].begin(), frames[frame % DistinctPictures].end());
				session->pushFrame({std::move(bytes), frame});
			}

			// Read while the session still exists, and reported as a counter so that a change of
			// speed during the run would show in the results.
			endSpeed = session->cpuUsed();
			session->requestStop();
			session.reset();
		}

		state.counters["frames/s"] = benchmark::Counter(static_cast< double >(FrameCount) * static_cast< double >(state.iterations()), benchmark::Counter::kIsRate);
		state.counters["cpuUsed"] = endSpeed;
	}

	void
	BM_vpxenc (benchmark::State & state)
	{
		if ( !Ovl::Tests::toolAvailable("vpxenc") )
		{
			state.SkipWithError("vpxenc is not installed (scripts/setup.sh installs vpx-tools).");

			return;
		}

		// Conversion and file writing happen here, before the loop, so vpxenc is timed on ready
		// I420 input.
		const auto & input = rawI420();
		const auto output = scratch() / "vpxenc.ivf";

		for ( auto _ : state )
		{
			// The size follows the constants, but the frame rate and time base are literals: a
			// change of FrameRate has to be repeated here.
			const auto status = Ovl::Tests::runTool({"vpxenc", "--codec=vp9", "--good", "--cpu-used=3", "--passes=1", "--end-usage=vbr", "--target-bitrate=5000",
				"--lag-in-frames=16", "--error-resilient=1", "--profile=0", "--threads=" + std::to_string(encoderThreads()), "--aq-mode=0", "--row-mt=1",
				"--tile-columns=2", "--frame-parallel=1", "--color-space=bt709", "--i420", "-w", std::to_string(Width), "-h", std::to_string(Height),
				"--fps=30/1", "--timebase=1/30", "--ivf", "-q", "-o", output.string(), input.string()});

			if ( status != 0 )
			{
				state.SkipWithError("vpxenc failed.");

				return;
			}
		}

		state.counters["frames/s"] = benchmark::Counter(static_cast< double >(FrameCount) * static_cast< double >(state.iterations()), benchmark::Counter::kIsRate);
	}
}

// One iteration is already a whole 300-frame encode. Real time is needed because the encoding runs
// outside the calling thread, whose CPU time would miss it.
BENCHMARK(BM_RecordingSession)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vpxenc)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=3"}) )
	{
		return 1;
	}

	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	return 0;
}
