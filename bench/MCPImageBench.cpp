/*
 * The image item of an MCP tool answer: a 3840 × 2160 PNG screenshot read, reduced to 1568 px on its long edge and
 * encoded again (Console::MCP::reducedPNG, what a Renderer_screenshot answer costs the server), against ImageMagick's
 * `convert <png> -resize 1568x1568 <png>` on the same file in the same run (the whole program: it reads, resizes and
 * writes too). The goal is a ratio of at most 1.0; main prints it after the runs.
 */

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileIO.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl;

namespace
{
	constexpr uint32_t Width{3840};
	constexpr uint32_t Height{2160};

	double g_ovalisSeconds{0.0};
	double g_convertSeconds{0.0};

	Tests::ScratchDirectory &
	scratch ()
	{
		static Tests::ScratchDirectory directory;

		return directory;
	}

	/* A frame-like picture: smooth gradients with a hard-edged grid, so that neither the filter nor the PNG coder has it easy. */
	const std::filesystem::path &
	screenshot ()
	{
		static const std::filesystem::path path = [] {
			Base::PixelFactory::Pixmap< uint8_t > pixmap{Width, Height, Base::PixelFactory::ChannelMode::RGB};

			for ( uint32_t y = 0; y < Height; ++y )
			{
				auto * row = pixmap.row(y);

				for ( uint32_t x = 0; x < Width; ++x )
				{
					const bool line = (x % 97) < 2 || (y % 61) < 2;
					row[x * 3 + 0] = line ? 255 : static_cast< uint8_t >(x * 255 / Width);
					row[x * 3 + 1] = line ? 255 : static_cast< uint8_t >(y * 255 / Height);
					row[x * 3 + 2] = static_cast< uint8_t >((x ^ y) & 0x3F);
				}
			}

			auto file = scratch() / "screenshot.png";

			return Base::PixelFactory::FileIO::write(pixmap, file, true) ? file : std::filesystem::path{};
		}();

		return path;
	}

	void
	ovalisImageItem (benchmark::State & state)
	{
		std::vector< uint8_t > bytes;
		std::string error;
		double total = 0.0;

		for ( auto _ : state )
		{
			const auto start = std::chrono::steady_clock::now();

			if ( !Console::MCP::reducedPNG(screenshot(), Console::MCP::ImageLongEdgeLimit, bytes, error) )
			{
				state.SkipWithError(("reducedPNG failed: " + error).c_str());

				return;
			}

			const std::chrono::duration< double > elapsed = std::chrono::steady_clock::now() - start;
			state.SetIterationTime(elapsed.count());
			total += elapsed.count();
		}

		g_ovalisSeconds = total / static_cast< double >(state.iterations());
		state.counters["PNG_bytes"] = static_cast< double >(bytes.size());
	}

	void
	imageMagickConvert (benchmark::State & state)
	{
		const auto output = scratch() / "convert.png";
		double total = 0.0;

		for ( auto _ : state )
		{
			const auto start = std::chrono::steady_clock::now();

			if ( Tests::runTool({"convert", screenshot().string(), "-resize", "1568x1568", output.string()}) != 0 )
			{
				state.SkipWithError("convert failed");

				return;
			}

			const std::chrono::duration< double > elapsed = std::chrono::steady_clock::now() - start;
			state.SetIterationTime(elapsed.count());
			total += elapsed.count();
		}

		g_convertSeconds = total / static_cast< double >(state.iterations());
	}
}

int
main (int argc, char ** argv)
{
	benchmark::Initialize(&argc, argv);

	if ( screenshot().empty() )
	{
		std::fprintf(stderr, "Unable to write the 3840x2160 picture.\n");

		return 1;
	}

	benchmark::RegisterBenchmark("MCPImageItem/3840x2160/Ovalis", ovalisImageItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
	benchmark::RegisterBenchmark("MCPImageItem/3840x2160/convert_resize_1568", imageMagickConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	if ( g_ovalisSeconds > 0.0 && g_convertSeconds > 0.0 )
	{
		std::printf("Ovalis / convert: %.3f (goal <= 1.0)\n", g_ovalisSeconds / g_convertSeconds);
	}

	return 0;
}
