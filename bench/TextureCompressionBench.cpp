/*
 * BC7 encoding of the texture compressor against the bc7enc program (its npm package, bench/bc7enc-peer, installed by
 * scripts/setup.sh) on the same pictures, every core for both: the encoding time of one 512 × 512 level and the PSNR of
 * the decoded RGB against the source (both decoded by the tests' reference decoder).
 * The peer reports its own encoding time (without reading the PNG and writing the DDS): that is the time compared.
 * bc7enc runs in its default configuration (bc7e, quality level 6, the highest), at levels 4 and 2, and with its
 * bc7enc.cpp encoder at level 0 with 16 partitions.
 */

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "Support/BlockDecoding.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TextureImages.hpp"

using namespace Ovl;
namespace Decoding = Ovl::Testing::BlockDecoding;

namespace
{
	constexpr uint32_t Side{512};

	struct Picture
	{
		std::string name;
		std::filesystem::path png;
		Tests::TextureImages::Pixmap pixmap;
	};

	Tests::ScratchDirectory &
	scratch ()
	{
		static Tests::ScratchDirectory directory;

		return directory;
	}

	/* The pictures as RGBA pixmaps and as PNG files with the same pixels. */
	const std::vector< Picture > &
	pictures ()
	{
		static const std::vector< Picture > instance = [] {
			std::vector< Picture > result;

			for ( const auto & photograph : Tests::TextureImages::photographs() )
			{
				Picture picture;
				picture.name = photograph.name;
				picture.pixmap = Tests::TextureImages::render(photograph.source, Side, Side, scratch().path());
				picture.png = scratch().path() / (picture.name + ".png");

				const auto raw = scratch().path() / (picture.name + ".rgba");
				std::ofstream{raw, std::ios::binary}.write(reinterpret_cast< const char * >(picture.pixmap.data().data()), static_cast< std::streamsize >(picture.pixmap.data().size()));

				const auto size = std::to_string(Side) + "x" + std::to_string(Side);

				if ( !picture.pixmap.isValid() || Tests::runTool({"convert", "-size", size, "-depth", "8", "rgba:" + raw.string(), picture.png.string()}) != 0 )
				{
					continue;
				}

				result.push_back(std::move(picture));
			}

			return result;
		}();

		return instance;
	}

	double
	psnrOf (const Picture & picture, std::span< const uint8_t > blocks)
	{
		return Decoding::psnr(picture.pixmap.data(), Decoding::decodeLevel(blocks, Side, Side, Decoding::Encoding::BC7));
	}

	void
	ourEncoder (benchmark::State & state, size_t pictureIndex)
	{
		const auto & picture = pictures().at(pictureIndex);
		static const auto pool = std::make_shared< Base::ThreadPool >(std::thread::hardware_concurrency());
		static Graphics::TextureCompressor compressor{pool};

		if ( !compressor.usable() && !compressor.initialize() )
		{
			state.SkipWithError("the compressor does not start");

			return;
		}

		Graphics::CompressedMipLevel level;

		for ( auto _ : state )
		{
			const auto start = std::chrono::steady_clock::now();
			level = compressor.compressSingle(picture.pixmap);
			state.SetIterationTime(std::chrono::duration< double >(std::chrono::steady_clock::now() - start).count());
		}

		state.counters["PSNR_dB"] = psnrOf(picture, level.data);
		state.counters["Mpix_per_s"] = benchmark::Counter(static_cast< double >(Side) * Side * static_cast< double >(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
	}

	void
	peerEncoder (benchmark::State & state, size_t pictureIndex, std::vector< std::string > options)
	{
		const auto & picture = pictures().at(pictureIndex);
		const std::filesystem::path program{OVALIS_BC7ENC_PEER};

		if ( !std::filesystem::exists(program) )
		{
			state.SkipWithError("bc7enc is not installed: run scripts/setup.sh");

			return;
		}

		const auto dds = scratch().path() / (picture.name + ".dds");
		const auto log = scratch().path() / (picture.name + ".log");
		const std::regex encodingTime{"Total encoding time: ([0-9.]+) secs"};
		std::vector< uint8_t > bytes;

		for ( auto _ : state )
		{
			std::vector< std::string > arguments{program.string(), "-g"};
			arguments.insert(arguments.end(), options.begin(), options.end());
			arguments.insert(arguments.end(), {picture.png.string(), dds.string()});

			if ( Tests::runTool(arguments, log) != 0 )
			{
				state.SkipWithError("bc7enc failed");

				return;
			}

			std::ifstream logFile{log};
			const std::string text{std::istreambuf_iterator< char >{logFile}, std::istreambuf_iterator< char >{}};
			std::smatch match;

			if ( !std::regex_search(text, match, encodingTime) )
			{
				state.SkipWithError("bc7enc reported no encoding time");

				return;
			}

			state.SetIterationTime(std::stod(match[1].str()));
		}

		std::ifstream file{dds, std::ios::binary};
		bytes.assign(std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{});

		/* "DDS " and its 124-byte header, then the 20-byte extension when the pixel format says "DX10". */
		size_t offset = 128;

		if ( bytes.size() >= 88 && std::string(bytes.begin() + 84, bytes.begin() + 88) == "DX10" )
		{
			offset += 20;
		}

		if ( bytes.size() < offset )
		{
			state.SkipWithError("bc7enc wrote no DDS file");

			return;
		}

		state.counters["PSNR_dB"] = psnrOf(picture, std::span< const uint8_t >{bytes.data() + offset, bytes.size() - offset});
		state.counters["Mpix_per_s"] = benchmark::Counter(static_cast< double >(Side) * Side * static_cast< double >(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
	}
}

int
main (int argc, char ** argv)
{
	benchmark::Initialize(&argc, argv);

	if ( pictures().empty() )
	{
		std::fprintf(stderr, "ImageMagick (convert) is needed to make the pictures.\n");

		return 1;
	}

	const std::vector< std::pair< std::string, std::vector< std::string > > > peers{
		{"bc7enc_default_u6", {}},
		{"bc7enc_u4", {"-u4"}},
		{"bc7enc_u2", {"-u2"}},
		{"bc7enc_cpp_u0_p16", {"-C", "-u0", "-p16"}}
	};

	for ( size_t index = 0; index < pictures().size(); ++index )
	{
		const auto & name = pictures()[index].name;

		benchmark::RegisterBenchmark(("BC7/" + name + "/Ovalis").c_str(), ourEncoder, index)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

		for ( const auto & [peerName, options] : peers )
		{
			benchmark::RegisterBenchmark(("BC7/" + name + "/" + peerName).c_str(), peerEncoder, index, options)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
		}
	}

	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	return 0;
}
