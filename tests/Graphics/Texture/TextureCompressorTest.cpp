/*
 * Checks the compressor that turns RGBA or one-channel pixmaps into BC7, BC5 or BC4 mip chains.
 * Most tests build a small synthetic pixmap, compress it and either count levels and bytes or
 * decode the blocks again and compare them with the source. Format selection and the Vulkan
 * mappings are static and need no started service, and the block encoders are called directly;
 * compress() and compressSingle() work only between initialize() and terminate(). Traces are
 * captured around the calls, because refusals, stops and successes are also told apart by what is
 * reported.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Graphics/BlockEncoders.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "Support/BlockDecoding.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TextureImages.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;
using Base::PixelFactory::ChannelMode;
using Pixmap = TextureCompressor::Pixmap;
namespace Decoding = Ovl::Testing::BlockDecoding;

namespace
{
	// Class identifier under which the compressor's traces are counted.
	constexpr auto Tag{TextureCompressor::ClassId};

	/* A started compressor, its blocks spread over a small pool. */
	class TextureCompressorTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_compressor.initialize());
			}

			// Must stay before the compressor, whose initialiser uses it.
			std::shared_ptr< Base::ThreadPool > m_pool{std::make_shared< Base::ThreadPool >(4)};
			TextureCompressor m_compressor{m_pool};
	};

	// Repeatable noise: element 8 is (296 + 11) % 256 = 51. The second term shifts the sequence
	// every seven elements, so it does not simply repeat after 256.
	Pixmap
	pattern (uint32_t width, uint32_t height, ChannelMode mode)
	{
		Pixmap pixmap{width, height, mode};
		auto & data = pixmap.data();

		for ( size_t index = 0; index < data.size(); ++index )
		{
			data[index] = static_cast< uint8_t >((index * 37 + index / 7 * 11) % 256);
		}

		if ( mode == ChannelMode::RGBA )
		{
			// Alpha is overwritten so that the RGBA noise is opaque; the other modes keep noise in
			// every channel.
			for ( size_t texel = 0; texel < pixmap.pixelCount(); ++texel )
			{
				data[texel * 4 + 3] = 255;
			}
		}

		return pixmap;
	}

	// Every texel gets the same colour, which makes the expected blocks and the grey test easy to
	// reason about.
	Pixmap
	flat (uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
	{
		Pixmap pixmap{width, height, ChannelMode::RGBA};

		for ( size_t texel = 0; texel < pixmap.pixelCount(); ++texel )
		{
			auto * element = pixmap.data().data() + texel * 4;
			element[0] = red;
			element[1] = green;
			element[2] = blue;
			element[3] = alpha;
		}

		return pixmap;
	}

	// Brings a source into the four-channel layout of the decoded levels, so that both can be
	// compared directly.
	std::vector< uint8_t >
	rgbaOf (const Pixmap & pixmap)
	{
		std::vector< uint8_t > rgba(pixmap.pixelCount() * 4);

		for ( size_t texel = 0; texel < pixmap.pixelCount(); ++texel )
		{
			for ( size_t channel = 0; channel < 4; ++channel )
			{
				// A one-channel value is copied to red, green and blue, with alpha 255. Every
				// channel count other than 4 is read as one byte per texel, so only RGBA and
				// grey-scale pixmaps may be passed.
				rgba[texel * 4 + channel] = pixmap.channelCount() == 4 ? pixmap.data()[texel * 4 + channel] : (channel == 3 ? 255 : pixmap.data()[texel]);
			}
		}

		return rgba;
	}
}

TEST(TextureCompressorFormats, SelectionVulkanFormatsAndSwizzles)
{
	const auto greyRGBA = flat(8, 8, 90, 90, 90);
	// Differs from grey by one step of green, and the next one from opaque by one step of alpha:
	// neither test has a tolerance.
	const auto colour = flat(8, 8, 90, 91, 90);
	const auto translucentGrey = flat(8, 8, 90, 90, 90, 254);
	const Pixmap grey{8, 8, ChannelMode::Grayscale};

	EXPECT_TRUE(TextureCompressor::isOpaqueGrey(greyRGBA));
	EXPECT_TRUE(TextureCompressor::isOpaqueGrey(grey));
	EXPECT_FALSE(TextureCompressor::isOpaqueGrey(colour));
	EXPECT_FALSE(TextureCompressor::isOpaqueGrey(translucentGrey));
	// An empty pixmap has no texel that contradicts grey, yet it must not count as grey.
	EXPECT_FALSE(TextureCompressor::isOpaqueGrey(Pixmap{}));
	EXPECT_FALSE(TextureCompressor::isOpaqueGrey(Pixmap{8, 8, ChannelMode::RGB}));

	struct Case
	{
		// Points to the pixmaps above, which outlive the loop, so the cases copy no image data.
		const Pixmap * pixmap;
		bool sRGB;
		bool normalMap;
		BlockFormat expected;
		bool error;
	};

	// The normal map flag is decided first, and with sRGB it falls back to BC7 and reports an
	// error. Opaque grey takes BC4 only when it is linear, because BC4 has no sRGB format either;
	// the sRGB grey case goes to BC7 without a message.
	for ( const auto & testCase : {
		Case{&colour, false, true, BlockFormat::BC5, false},
		Case{&colour, true, true, BlockFormat::BC7, true},
		Case{&greyRGBA, false, false, BlockFormat::BC4, false},
		Case{&greyRGBA, true, false, BlockFormat::BC7, false},
		Case{&grey, false, false, BlockFormat::BC4, false},
		Case{&translucentGrey, false, false, BlockFormat::BC7, false},
		Case{&colour, false, false, BlockFormat::BC7, false}} )
	{
		Tests::TraceCapture traces;

		EXPECT_EQ(TextureCompressor::selectFormat(*testCase.pixmap, testCase.sRGB, testCase.normalMap), testCase.expected);
		// The count is checked in every case, so a correct choice must also stay silent.
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "A normal map is declared sRGB: BC5 has no sRGB format, it stays BC7 (the texture's creator must declare it linear) !"), testCase.error ? 1U : 0U);
	}

	EXPECT_EQ(TextureCompressor::vulkanFormat(BlockFormat::BC7, false), VK_FORMAT_BC7_UNORM_BLOCK);
	EXPECT_EQ(TextureCompressor::vulkanFormat(BlockFormat::BC7, true), VK_FORMAT_BC7_SRGB_BLOCK);
	EXPECT_EQ(TextureCompressor::vulkanFormat(BlockFormat::BC5, true), VK_FORMAT_BC5_UNORM_BLOCK);
	EXPECT_EQ(TextureCompressor::vulkanFormat(BlockFormat::BC4, true), VK_FORMAT_BC4_UNORM_BLOCK);
	// A value that is no enumerator must give an undefined format rather than one that looks
	// usable.
	EXPECT_EQ(TextureCompressor::vulkanFormat(static_cast< BlockFormat >(7), false), VK_FORMAT_UNDEFINED);

	EXPECT_STREQ(to_cstring(BlockFormat::BC7), "BC7");
	EXPECT_STREQ(to_cstring(BlockFormat::BC5), "BC5");
	EXPECT_STREQ(to_cstring(BlockFormat::BC4), "BC4");
	EXPECT_STREQ(to_cstring(static_cast< BlockFormat >(3)), "Unknown");

	// These formats store only red. Copying it to green and blue with alpha fixed at one makes a
	// shader read the same opaque grey as from an RGBA image.
	for ( const auto format : {VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SRGB, VK_FORMAT_BC4_UNORM_BLOCK} )
	{
		const auto mapping = TextureCompressor::componentMapping(format);
		EXPECT_EQ(mapping.r, VK_COMPONENT_SWIZZLE_R);
		EXPECT_EQ(mapping.g, VK_COMPONENT_SWIZZLE_R);
		EXPECT_EQ(mapping.b, VK_COMPONENT_SWIZZLE_R);
		EXPECT_EQ(mapping.a, VK_COMPONENT_SWIZZLE_ONE);
	}

	const auto identity = TextureCompressor::componentMapping(VK_FORMAT_R8G8B8A8_UNORM);
	EXPECT_EQ(identity.r, VK_COMPONENT_SWIZZLE_IDENTITY);
	EXPECT_EQ(identity.g, VK_COMPONENT_SWIZZLE_IDENTITY);
	EXPECT_EQ(identity.b, VK_COMPONENT_SWIZZLE_IDENTITY);
	EXPECT_EQ(identity.a, VK_COMPONENT_SWIZZLE_IDENTITY);
}

TEST_F(TextureCompressorTest, ChainsHaveTheRequestedLevelsAndBlockCounts)
{
	struct Case
	{
		uint32_t width;
		uint32_t height;
		// 0 asks for the full chain; a number above the full count is cut down to it.
		uint32_t requested;
		BlockFormat format;
		size_t levels;
	};

	for ( const auto & testCase : {
		// The longer side decides the full count: 256x64 has 9 levels, from 256 down to 1, while
		// the height stays at 1 from the seventh level on. 3x5 gives 3x5, 1x2 and 1x1. The request
		// for 20 levels of 16x16 ends at 5.
		Case{256, 64, 0, BlockFormat::BC7, 9},
		Case{16, 16, 3, BlockFormat::BC7, 3},
		Case{16, 16, 20, BlockFormat::BC5, 5},
		Case{3, 5, 0, BlockFormat::BC4, 3},
		Case{1, 1, 0, BlockFormat::BC7, 1},
		Case{5, 3, 1, BlockFormat::BC7, 1}} )
	{
		const auto chain = m_compressor.compress(pattern(testCase.width, testCase.height, ChannelMode::RGBA), testCase.requested, testCase.format, false, {});
		ASSERT_EQ(chain.size(), testCase.levels) << testCase.width << "x" << testCase.height;

		uint32_t width = testCase.width;
		uint32_t height = testCase.height;

		for ( const auto & level : chain )
		{
			EXPECT_EQ(level.width, width);
			EXPECT_EQ(level.height, height);
			// Partial blocks are rounded up on each side: 3x5 in BC4 is 1 * 2 blocks of 8 bytes,
			// so 16 bytes.
			EXPECT_EQ(level.data.size(), static_cast< size_t >((width + 3) / 4) * ((height + 3) / 4) * (testCase.format == BlockFormat::BC4 ? 8 : 16));

			// Follows the same rule as the chain, halving rounded down and never below 1, so one
			// wrong level shows in the extents or in the size.
			width = std::max(1U, width / 2);
			height = std::max(1U, height / 2);
		}

		// Only a full chain has to end at a width of 1; for the other requests the last width is
		// compared with itself.
		EXPECT_EQ(chain.back().width, testCase.requested == 0 ? 1U : chain.back().width);
	}

	/* A 4 × 4 BC4 level is one 8-byte block; a 1 × 1 BC7 one block of 16. */
	EXPECT_EQ(m_compressor.compress(Pixmap{4, 4, ChannelMode::Grayscale}, 1, BlockFormat::BC4, false, {}).front().data.size(), 8U);
	EXPECT_EQ(m_compressor.compressSingle(flat(1, 1, 1, 2, 3)).data.size(), 16U);
}

TEST_F(TextureCompressorTest, EdgeBlocksRepeatTheLastColumnAndRow)
{
	/* 5 × 3 is two blocks wide and one high; the second block holds column 4 repeated, and row 2 repeated below. */
	Pixmap pixmap{5, 3, ChannelMode::RGBA};

	for ( uint32_t y = 0; y < 3; ++y )
	{
		for ( uint32_t x = 0; x < 5; ++x )
		{
			auto * texel = pixmap.data().data() + (y * 5 + x) * 4;
			// The largest values are 4 * 50 and 2 * 100, both 200, so neither gradient overflows
			// its byte.
			texel[0] = static_cast< uint8_t >(x * 50);
			texel[1] = static_cast< uint8_t >(y * 100);
			texel[2] = 30;
			texel[3] = 255;
		}
	}

	const auto level = m_compressor.compressSingle(pixmap);
	// Two blocks of 16 bytes, although the reported extent stays 5x3.
	ASSERT_EQ(level.data.size(), 32U);
	EXPECT_EQ(level.width, 5U);
	EXPECT_EQ(level.height, 3U);

	// The second block starts at byte 16, since blocks are stored from left to right.
	const auto right = Decoding::decodeBC7(std::span< const uint8_t, 16 >{level.data.data() + 16, 16});

	for ( uint32_t y = 0; y < 4; ++y )
	{
		for ( uint32_t x = 0; x < 4; ++x )
		{
			const auto * texel = right.data() + (y * 4 + x) * 4;
			// All four columns hold column 4, so red is 4 * 50 = 200 everywhere.
			EXPECT_NEAR(texel[0], 200, 2) << x << "," << y;
			// Rows 0 to 3 expect 0, 100, 200 and 200: the fourth repeats the third. A tolerance of
			// 2 allows for the loss of BC7.
			EXPECT_NEAR(texel[1], std::min(y, 2U) * 100, 2) << x << "," << y;
		}
	}

	/* Grey pixmaps become opaque grey tiles. */
	Pixmap grey{3, 5, ChannelMode::Grayscale};
	std::fill(grey.data().begin(), grey.data().end(), uint8_t{77});
	const auto greyLevel = m_compressor.compress(grey, 1, BlockFormat::BC7, false, {});
	ASSERT_EQ(greyLevel.size(), 1U);
	const auto decoded = Decoding::decodeLevel(greyLevel[0].data, 3, 5, Decoding::Encoding::BC7);
	// Exact equality is possible because every block is a single flat colour; the decoded level is
	// cut back to 3x5 texels, 60 bytes.
	EXPECT_EQ(decoded, rgbaOf(grey));
}

TEST_F(TextureCompressorTest, OutputIsTheSameWhateverThePoolAndTheRun)
{
	OVALIS_REQUIRE_TOOL("convert");

	Tests::ScratchDirectory scratch;
	// "rose:" is an image built into ImageMagick, so no picture file is needed.
	const auto photograph = Tests::TextureImages::render({"rose:"}, 96, 80, scratch.path());
	ASSERT_TRUE(photograph.isValid());

	const auto reference = m_compressor.compress(photograph, 0, BlockFormat::BC7, true, {});
	// 96x80 halves to 48x40, 24x20, 12x10, 6x5, 3x2 and 1x1, so 7 levels.
	ASSERT_EQ(reference.size(), 7U);

	// 0 stands for no pool at all. Each count is compared with the fixture's compressor and its
	// four workers, so splitting the blocks in another way must not change a byte.
	for ( const size_t workers : {0, 1, 3, 8} )
	{
		TextureCompressor other{workers == 0 ? nullptr : std::make_shared< Base::ThreadPool >(workers)};
		ASSERT_TRUE(other.initialize());

		for ( const auto format : {BlockFormat::BC7, BlockFormat::BC5, BlockFormat::BC4} )
		{
			const auto chain = other.compress(photograph, 0, format, true, {});
			// Compressed anew in each pass, which also compares separate runs of the same
			// compressor.
			const auto again = m_compressor.compress(photograph, 0, format, true, {});
			ASSERT_EQ(chain.size(), again.size());

			for ( size_t index = 0; index < chain.size(); ++index )
			{
				EXPECT_EQ(chain[index].data, again[index].data) << workers << " workers, " << to_cstring(format) << " level " << index;
			}
		}
	}
}

TEST_F(TextureCompressorTest, EncodedLevelsDecodeCloseToTheirSource)
{
	OVALIS_REQUIRE_TOOL("convert");

	Tests::ScratchDirectory scratch;

	/* Photographs through BC7 (decoded by the reference decoder; the GPU suite decodes on lavapipe). */
	for ( const auto & photograph : Tests::TextureImages::photographs() )
	{
		const auto pixmap = Tests::TextureImages::render(photograph.source, 128, 128, scratch.path());
		ASSERT_TRUE(pixmap.isValid()) << photograph.name;

		const auto level = m_compressor.compressSingle(pixmap);
		const auto decoded = Decoding::decodeLevel(level.data, 128, 128, Decoding::Encoding::BC7);

		// Each photograph brings its own minimum, as some pictures are harder to compress than
		// others; a higher PSNR means closer to the source.
		EXPECT_GE(Decoding::psnr(pixmap.data(), decoded), photograph.minimumPSNR) << photograph.name;
	}

	/* A normal map through BC5 (red and green) at 38 dB or better. */
	const auto normals = Tests::TextureImages::normalMap(128);
	const auto normalChain = m_compressor.compress(normals, 1, BlockFormat::BC5, false, {});
	ASSERT_EQ(normalChain.size(), 1U);
	// The mask 0x3 limits the comparison to the first two channels, the only ones BC5 stores.
	EXPECT_GE(Decoding::psnr(normals.data(), Decoding::decodeLevel(normalChain[0].data, 128, 128, Decoding::Encoding::BC5), 0x3), 38.0);

	/* Grey through BC4. */
	Pixmap grey{64, 64, ChannelMode::Grayscale};

	for ( uint32_t y = 0; y < 64; ++y )
	{
		for ( uint32_t x = 0; x < 64; ++x )
		{
			// The product of sine and cosine stays within -1 and 1, so the values lie between 28
			// and 228 and fit a byte. The slow waves give smooth blocks.
			grey.data()[y * 64 + x] = static_cast< uint8_t >(128 + 100 * std::sin(static_cast< float >(x) / 5.0F) * std::cos(static_cast< float >(y) / 7.0F));
		}
	}

	const auto greyChain = m_compressor.compress(grey, 1, BlockFormat::BC4, false, {});
	ASSERT_EQ(greyChain.size(), 1U);
	// The mask 0x1 compares red alone, the one channel BC4 stores.
	EXPECT_GE(Decoding::psnr(rgbaOf(grey), Decoding::decodeLevel(greyChain[0].data, 64, 64, Decoding::Encoding::BC4), 0x1), 40.0);
}

TEST(BlockEncoders, SimpleTilesStayCloseAndOpaqueStaysOpaque)
{
	// One 4x4 block of RGBA texels, row after row, refilled for each pattern.
	uint8_t tile[64]{};
	uint8_t block[16]{};

	// Captures by reference, so it encodes whatever the tile holds when it is called. A failed
	// ASSERT leaves only this lambda, and the test goes on with the next pattern.
	const auto expectClose = [&] (int tolerance, const char * what) {
		BlockEncoders::encodeBC7(tile, block);
		const auto decoded = Decoding::decodeBC7(block);

		for ( size_t index = 0; index < 64; ++index )
		{
			ASSERT_NEAR(decoded[index], tile[index], tolerance) << what << ", element " << index;
		}
	};

	/* A flat colour is exact. */
	for ( size_t texel = 0; texel < 16; ++texel )
	{
		tile[texel * 4 + 0] = 12;
		tile[texel * 4 + 1] = 200;
		tile[texel * 4 + 2] = 99;
		tile[texel * 4 + 3] = 255;
	}

	expectClose(0, "flat");

	/* Two translucent colours side by side (two subsets with alpha). */
	for ( size_t texel = 0; texel < 16; ++texel )
	{
		// The first two columns of each row are left, the other two right.
		const bool left = texel % 4 < 2;
		tile[texel * 4 + 0] = left ? 255 : 0;
		tile[texel * 4 + 1] = left ? 0 : 255;
		tile[texel * 4 + 2] = left ? 0 : 40;
		tile[texel * 4 + 3] = left ? 255 : 60;
	}

	expectClose(2, "two colours");

	/* A translucent ramp along one line of colour space (one subset, sixteen steps). */
	for ( size_t texel = 0; texel < 16; ++texel )
	{
		// The last texel reaches 240, 15 and 140 in red, green and alpha, so no channel wraps and
		// all sixteen lie on one line.
		tile[texel * 4 + 0] = static_cast< uint8_t >(texel * 16);
		tile[texel * 4 + 1] = static_cast< uint8_t >(255 - texel * 16);
		tile[texel * 4 + 2] = 77;
		tile[texel * 4 + 3] = static_cast< uint8_t >(20 + texel * 8);
	}

	expectClose(3, "ramp");

	/* Opaque noise keeps its alpha at 255 whatever the colour costs. */
	for ( size_t texel = 0; texel < 16; ++texel )
	{
		for ( size_t channel = 0; channel < 3; ++channel )
		{
			// The squared term keeps the texels off a single line, so the colour cannot be matched
			// closely.
			tile[texel * 4 + channel] = static_cast< uint8_t >((texel * 97 + channel * 53 + texel * texel * 7) % 256);
		}

		tile[texel * 4 + 3] = 255;
	}

	// Encoded without expectClose(), because only the alpha has to be exact here.
	BlockEncoders::encodeBC7(tile, block);
	const auto noise = Decoding::decodeBC7(block);

	for ( size_t texel = 0; texel < 16; ++texel )
	{
		EXPECT_EQ(noise[texel * 4 + 3], 255) << texel;
	}

	/* BC4 keeps exact 0 and 255 beside mid values (the six-value order). */
	uint8_t values[16]{0, 255, 100, 110, 120, 130, 0, 255, 100, 110, 120, 130, 0, 255, 105, 125};
	uint8_t bc4[8]{};
	// In the six-value order BC4 has fixed 0 and 255 plus six steps between its endpoints.
	// Endpoints 100 and 130 give 100, 106, 112, 118, 124 and 130, so 110 and 120 miss by 2 and the
	// rest by less. Eight steps spread from 0 to 255 would lie about 36 apart and fail the check
	// below.
	BlockEncoders::encodeBC4(values, 1, bc4);
	const auto decoded = Decoding::decodeBC4(bc4);

	for ( size_t index = 0; index < 16; ++index )
	{
		EXPECT_NEAR(decoded[index], values[index], 2) << index;
	}
}

TEST_F(TextureCompressorTest, ChainReportsItsSizeAndNormalMapsAreRenormalised)
{
	// Opened before the compression so that its success message is caught.
	Tests::TraceCapture traces;

	/* The documented report: a 512 × 512 BC7 chain of 10 levels is 341 KB. */
	const auto chain = m_compressor.compress(flat(512, 512, 10, 20, 30), 0, BlockFormat::BC7, true, {});
	ASSERT_EQ(chain.size(), 10U);
	// Level 0 takes 128 * 128 blocks of 16 bytes, 262144 bytes; with the nine smaller levels the
	// sum is 349552, and divided by 1024 that is 341.
	EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Compressed 512x512 texture to BC7 (10 mip levels, 341 KB)."), 1U);

	/* A colour that is not a unit vector comes back from BC5 renormalised: (255, 255, 128) becomes (218, 218). */
	const auto normals = m_compressor.compress(flat(8, 8, 255, 255, 128), 2, BlockFormat::BC5, false, {});
	ASSERT_EQ(normals.size(), 2U);

	for ( const auto & level : normals )
	{
		// Both levels are checked, so the smaller mip has to be renormalised as well as level 0.
		const auto decoded = Decoding::decodeLevel(level.data, level.width, level.height, Decoding::Encoding::BC5);
		EXPECT_NEAR(decoded[0], 218, 1);
		EXPECT_NEAR(decoded[1], 218, 1);
	}
}

TEST_F(TextureCompressorTest, RefusalsAndStops)
{
	/* A stop ends the chain without a message. */
	{
		Tests::TraceCapture traces;
		std::stop_source stop;
		// Requested before the call, so the compressor finds the stop already set.
		stop.request_stop();

		EXPECT_TRUE(m_compressor.compress(pattern(64, 64, ChannelMode::RGBA), 0, BlockFormat::BC7, false, stop.get_token()).empty());

		for ( const auto & entry : traces.entries() )
		{
			// Relies on the severities being ordered: information may be traced, but a stop is
			// neither a warning nor an error.
			EXPECT_LT(entry.severity, Base::Severity::Warning) << entry.message;
		}
	}

	/* A stop requested from another thread while the chain is being compressed ends it the same way. */
	{
		Tests::TraceCapture traces;
		std::stop_source stop;
		const auto noisy = pattern(256, 256, ChannelMode::RGBA);
		// The async policy forces a separate thread; a deferred call would only begin in get(),
		// after the stop. The pixmap and the stop source are captured by reference and declared
		// first, so they outlive the future.
		auto chain = std::async(std::launch::async, [&] { return m_compressor.compress(noisy, 0, BlockFormat::BC7, false, stop.get_token()); });

		// Gives the compression time to begin. The chain must still be running after this pause
		// for the stop to end it, hence the larger noisy pixmap.
		std::this_thread::sleep_for(std::chrono::milliseconds{5});
		stop.request_stop();

		EXPECT_TRUE(chain.get().empty());
		// A stopped chain must not report success either.
		EXPECT_FALSE(traces.anyContains("Compressed 256x256"));

		for ( const auto & entry : traces.entries() )
		{
			EXPECT_LT(entry.severity, Base::Severity::Warning) << entry.message;
		}
	}

	/* Two- and three-channel pixmaps and empty ones are refused. */
	for ( const auto & pixmap : {Pixmap{4, 4, ChannelMode::RGB}, Pixmap{4, 4, ChannelMode::GrayscaleAlpha}, Pixmap{}} )
	{
		Tests::TraceCapture traces;

		EXPECT_TRUE(m_compressor.compress(pixmap, 0, BlockFormat::BC7, false, {}).empty());
		EXPECT_TRUE(m_compressor.compressSingle(pixmap).data.empty());
		// One error from each of the two calls, so both entry points check their pixmap.
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Invalid pixmap: must be valid RGBA8 or one-channel (grey-scale) data."), 2U);
	}

	/* Nothing is compressed before the service starts or after it stops. */
	TextureCompressor unstarted;
	// This capture stays open to the end of the test, so it also records the restart below.
	Tests::TraceCapture traces;
	EXPECT_TRUE(unstarted.compress(pattern(8, 8, ChannelMode::RGBA), 0, BlockFormat::BC7, false, {}).empty());
	EXPECT_TRUE(unstarted.compressSingle(pattern(8, 8, ChannelMode::RGBA)).data.empty());
	EXPECT_TRUE(traces.anyContains("not initialized"));

	EXPECT_TRUE(m_compressor.terminate());
	// After terminate() the same compressor refuses work just as one that was never started.
	EXPECT_TRUE(m_compressor.compressSingle(pattern(8, 8, ChannelMode::RGBA)).data.empty());
	EXPECT_TRUE(m_compressor.initialize());
	// Exactly one, from the restart: the fixture's own start came before the capture, and the
	// other compressor was never initialised.
	EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "BC7 and BC4 / BC5 encoders initialized."), 1U);
}
