/*
 * Loads small images into GPU textures on a windowless renderer, reads the texels back through the
 * texture's own view and sampler, and compares them with bytes worked out on the CPU. A test
 * writes its settings first, then makes an image resource, then a texture whose identity (colour
 * space, normal map, addressing) is fixed before load(). The fixture's helpers keep that order and
 * share one harness, one painter for reading back and one trace capture. The later tests turn on
 * block compression and upload a ready-made KTX2 chain, while the first one checks level
 * arithmetic and names without a renderer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/KTX2Writer.hpp"
#include "Graphics/MipChain.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Settings.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TexelComparison.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	namespace
	{
		using Base::PixelFactory::ChannelMode;
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;
		using Tests::decodedSRGB;
		using Tests::expectNear;

		/* A size × size pattern of distinct texels (channels 1 or 4); `alpha` fixes every alpha when set. */
		Pixmap8
		pattern (uint32_t size, uint32_t channels, int alpha = -1)
		{
			Pixmap8 pixmap{size, size, channels == 1 ? ChannelMode::Grayscale : ChannelMode::RGBA};
			auto & elements = pixmap.data();

			for ( uint32_t texel = 0; texel < size * size; ++texel )
			{
				const auto x = texel % size;
				const auto y = texel / size;

				if ( channels == 1 )
				{
					// At size 8 the largest value is 7 * 13 + 7 * 7 = 140, so the cast loses
					// nothing and no two texels are equal. Larger sizes wrap modulo 256 once the
					// sum passes 255.
					elements[texel] = static_cast< uint8_t >(x * 13 + y * 7);
					continue;
				}

				// Up to size 16, red and green stay within a byte and encode x and y on their own,
				// so a swapped axis or channel shows in a comparison. Texel 35 at size 16 is x =
				// 3, y = 2: red 45, green 225, blue 30, computed alpha 128 + (3 ^ 2) * 8 = 136.
				elements[texel * 4 + 0] = static_cast< uint8_t >(x * 15);
				elements[texel * 4 + 1] = static_cast< uint8_t >(255 - y * 15);
				elements[texel * 4 + 2] = static_cast< uint8_t >((x * y * 5) % 256);
				// Only a negative `alpha` means unset, so 0 remains usable as a fixed, fully
				// transparent value.
				elements[texel * 4 + 3] = alpha >= 0 ? static_cast< uint8_t >(alpha) : static_cast< uint8_t >(128 + (x ^ y) * 8);
			}

			return pixmap;
		}

		// GoogleTest builds a new fixture object for each test, so the harness, the painter and
		// the captured traces are not carried from one test to the next.
		class Texture2DTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A failure leaves SetUp() at once and GoogleTest then skips the test body, so
					// no test runs on a renderer that did not start. TearDown() still runs, with a
					// null painter, which reset() accepts.
					ASSERT_TRUE(m_harness.start());

					/* The uncompressed path unless a test asks for block compression. */
					this->settings().set("Core/Graphics/Texture/BlockCompression", false);

					m_painter = std::make_unique< Tests::TargetPainter >(this->renderer());
				}

				void
				TearDown () override
				{
					m_painter.reset();
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				Settings & settings () noexcept { return m_harness.platform().settings(); }

				// The pixmap is taken by value, so a test that passes its own pixmap keeps it for
				// later comparison. A failed load is recorded and the resource still returned,
				// because the fatal ASSERT macros cannot be used in a function that returns a
				// value.
				std::shared_ptr< ImageResource >
				image (const std::string & name, Pixmap8 pixmap)
				{
					auto resource = std::make_shared< ImageResource >(m_harness.resources(), name);
					EXPECT_TRUE(resource->load(std::move(pixmap)));

					return resource;
				}

				/* A texture of the image, its identity set first; loaded (created on the GPU) before returning. */
				std::shared_ptr< Texture2D >
				texture (const std::shared_ptr< ImageResource > & source, const std::function< void (Texture2D &) > & identity = {})
				{
					// The texture takes the image's name, so several textures of one image share
					// it and a trace message quotes that name.
					auto resource = std::make_shared< Texture2D >(m_harness.resources(), source->name());

					// Calling an empty std::function throws, so the default argument is tested
					// first and leaves the identity as constructed.
					if ( identity )
					{
						identity(*resource);
					}

					EXPECT_TRUE(resource->load(source));
					// The image has already finished loading here, so the texture is expected to
					// finish inside load() and not to stay waiting for it.
					EXPECT_EQ(resource->status(), Resources::Status::Loaded) << source->name();

					return resource;
				}

				/* The RGBA8 texels of one level as a shader fetches them through the texture's view and sampler. */
				std::vector< uint8_t >
				sampled (const Texture2D & texture, uint32_t level)
				{
					return Tests::fetchTexels2D(this->renderer(), *m_painter, texture, level);
				}

				// Declared before the painter and therefore destroyed after it, since the painter
				// is built on this harness's renderer.
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
				// Constructed with the fixture, before any texture exists, so messages emitted
				// during loading can be looked up afterwards.
				Tests::TraceCapture m_traces;
		};

		/* A grey level as a view with the (R, R, R, 1) mapping samples it. */
		std::vector< uint8_t >
		greyAsRGBA (const std::vector< uint8_t > & grey)
		{
			std::vector< uint8_t > result;

			for ( const auto value : grey )
			{
				// One grey byte becomes four: 13 gives 13, 13, 13, 255.
				result.insert(result.end(), {value, value, value, 255});
			}

			return result;
		}
	}

	TEST(Texture2DLevelsTest, LevelArithmeticAndSamplerNames)
	{
		// `count` includes the skipped levels: the GPU image starts at level `kept` of the source
		// chain and holds count - kept levels.
		struct Case
		{
			uint32_t width;
			uint32_t height;
			uint32_t requested;
			uint32_t skipped;
			uint32_t count;
			uint32_t kept;
		};

		// A 1024 × 512 source asking 4 and skipping 2 needs 4 + 2 = 6 levels. The 4 × 4 source has
		// only three, so skipping 10 is cut to 2, which keeps the last level, and the count stops
		// at 3. A request of 0 stands for the full chain, five levels for 16 × 16, with or without
		// a skip.
		const std::vector< Case > cases{
			{256, 256, 1, 0, 1, 0},
			{1024, 512, 4, 2, 6, 2},
			{16, 16, 2, 3, 5, 3},
			{4, 4, 1, 10, 3, 2},
			{16, 16, 0, 0, 5, 0},
			{16, 16, 0, 2, 5, 2},
		};

		for ( const auto & entry : cases )
		{
			const auto levels = Texture2D::computeMipLevels(entry.width, entry.height, entry.requested, entry.skipped);
			EXPECT_EQ(levels.count, entry.count) << entry.width << "x" << entry.height << " asking " << entry.requested << " skipping " << entry.skipped;
			EXPECT_EQ(levels.skipped, entry.kept) << entry.width << "x" << entry.height << " asking " << entry.requested << " skipping " << entry.skipped;
		}

		// Repeat on both axes gives the bare name. The other pairs add one letter for U and then
		// one for V, so mirrored U with repeated V ends in MR.
		EXPECT_EQ(Texture2D::samplerName(AddressMode::Repeat, AddressMode::Repeat), "Texture2D");
		EXPECT_EQ(Texture2D::samplerName(AddressMode::ClampToEdge, AddressMode::ClampToEdge), "Texture2D-CC");
		EXPECT_EQ(Texture2D::samplerName(AddressMode::MirroredRepeat, AddressMode::Repeat), "Texture2D-MR");
		const Usage albedoFull{true, false, false, true};
		const Usage everything{true, true, true, true};
		// Only the set flags add a suffix, so variants of one image that differ in usage get
		// different names.
		EXPECT_EQ(albedoFull.variantName("wall"), "wall#sRGB#full");
		EXPECT_EQ(everything.variantName("n"), "n#sRGB#flipY#normal#full");
	}

	TEST_F(Texture2DTest, SampledTexelsAreTheSourceAndGeneratedLevelsTheEnginesChain)
	{
		// Zero asks for the whole chain, here 16, 8, 4, 2 and 1 texels wide. It must be written
		// before the texture loads.
		this->settings().set("Core/Graphics/Texture/MipMappingLevels", 0U);

		const auto source = this->image("pattern", pattern(16, 4));
		const auto texture = this->texture(source);
		ASSERT_TRUE(texture->isCreated());

		const auto image = texture->image();
		EXPECT_EQ(image->format(), VK_FORMAT_R8G8B8A8_UNORM);
		EXPECT_EQ(image->width(), 16U);
		ASSERT_EQ(image->mipLevels(), 5U) << "the full chain when the setting asks for 0 levels";
		// The limit lies far above the last level index, 4, so the sampler cuts no level off.
		EXPECT_EQ(texture->sampler()->createInfo().maxLod, 1000.0F);

		/* Level 0 is the source; each lower level is the engine's CPU chain (a Kaiser-windowed reduction), uploaded as made. */
		std::vector< std::vector< uint8_t > > chain;
		// The callback receives the levels from the largest down and copies their bytes, so
		// chain[level] lines up with the same mip level of the image. The reference is built from
		// the same source pixels as the texture.
		ASSERT_TRUE(MipChain::build(source->data(), 0, {false, false, true}, [&chain] (uint32_t, const Pixmap8 & level) {
			chain.push_back(level.data());

			return true;
		}));
		ASSERT_EQ(chain.size(), 5U);
		EXPECT_EQ(chain[0], source->data().data());

		for ( uint32_t level = 0; level < image->mipLevels(); ++level )
		{
			// No tolerance is needed: 8-bit UNORM texels are uploaded and read back without a
			// change of format or colour space.
			expectNear(this->sampled(*texture, level), chain[level], 0, "level " + std::to_string(level));
		}

		// Red and green differ in most texels, which rules out grey, and alpha runs from 128 to
		// 248, never reaching the 0 or 255 of a binary mask.
		EXPECT_FALSE(texture->isGrayScale());
		EXPECT_FALSE(texture->isBinaryAlphaMask());
		EXPECT_NEAR(texture->averageColor().red(), source->averageColor().red(), 1e-6F);
	}

	TEST_F(Texture2DTest, IdentityChoosesFormatsFlipAndSkippedLevels)
	{
		// Two levels asked and three skipped need 2 + 3 = 5, exactly the chain of a 16 × 16
		// source, so a data texture ends up with the last two levels.
		this->settings().set("Core/Graphics/Texture/MipMappingLevels", 2U);
		this->settings().set("Core/Graphics/Texture/DataSkippedMips", 3U);

		const auto colour = this->image("colour", pattern(16, 4, 255));

		/* Data textures skip three levels: 2 × 2 and 1 × 1 are left. */
		const auto data = this->texture(colour);
		EXPECT_EQ(data->image()->width(), 2U);
		EXPECT_EQ(data->image()->mipLevels(), 2U);

		/* Full resolution skips nothing. */
		const auto full = this->texture(colour, [] (Texture2D & texture) { EXPECT_TRUE(texture.enableFullResolution(true)); });
		EXPECT_EQ(full->image()->width(), 16U);
		// With nothing skipped, the two requested levels are 16 × 16 and 8 × 8.
		EXPECT_EQ(full->image()->mipLevels(), 2U);
		expectNear(this->sampled(*full, 0), colour->data().data(), 0, "full resolution");

		/* sRGB colour keeps its bytes in an sRGB format. */
		const auto albedo = this->texture(colour, [] (Texture2D & texture) { EXPECT_TRUE(texture.enableSRGB(true)); });
		EXPECT_EQ(albedo->image()->format(), VK_FORMAT_R8G8B8A8_SRGB);
		EXPECT_EQ(albedo->image()->width(), 16U) << "albedo skips its own setting (0)";
		// The view turns the stored sRGB bytes into linear values, so the reference is decoded the
		// same way. The tolerance of 1 absorbs rounding differences between the GPU and the CPU.
		expectNear(this->sampled(*albedo, 0), decodedSRGB(colour->data().data()), 1, "sRGB decoded by the view");

		/* A flipped normal map inverts green on the GPU copy only. */
		const auto normal = this->texture(colour, [] (Texture2D & texture) {
			EXPECT_TRUE(texture.enableNormalMap(true));
			EXPECT_TRUE(texture.enableFlipNormalMapY(true));
		});
		const auto flipped = this->sampled(*normal, 0);
		// Equal sizes also show that the data skip does not apply to normal maps: a skipped one
		// would return 2 * 2 * 4 = 16 bytes, not 16 * 16 * 4 = 1024.
		ASSERT_EQ(flipped.size(), colour->data().data().size());

		/* The engine's chain renormalises normal maps, level 0 included: compare with the renormalised flipped source. */
		auto flippedSource = colour->data();

		// Starting at byte 1 and stepping by 4 touches green alone: 255 becomes 0 and 30 becomes
		// 225. The flip comes before the renormalisation, as in the reference the sampled texels
		// must match.
		for ( size_t index = 1; index < flippedSource.data().size(); index += 4 )
		{
			flippedSource.data()[index] = static_cast< uint8_t >(255 - flippedSource.data()[index]);
		}

		expectNear(flipped, MipChain::renormalizedNormals(flippedSource).data(), 0, "flipped normal map");

		// pattern() depends only on its arguments, so calling it again gives the original bytes to
		// compare with.
		EXPECT_EQ(colour->data().data(), pattern(16, 4, 255).data()) << "the image resource keeps its pixels";

		/* The identity closes once the loading started. */
		EXPECT_FALSE(data->enableSRGB(true));
		EXPECT_FALSE(data->isSRGB());
		EXPECT_TRUE(m_traces.anyContains("The colour space of texture 'colour' is part of its identity and its loading has already started !"));
	}

	TEST_F(Texture2DTest, OpaqueGreyIsStoredAsOneChannelAndSampledAsGrey)
	{
		Pixmap8 grey{8, 8, ChannelMode::RGBA};
		// This reference stays usable after the upload because image() receives a copy of `grey`.
		auto & elements = grey.data();

		for ( size_t texel = 0; texel < 64; ++texel )
		{
			// Equal red, green and blue with alpha 255 make the four-channel image reducible to
			// one channel. The values step by 4 and end at 63 * 4 = 252, so they fit a byte.
			elements[texel * 4 + 0] = elements[texel * 4 + 1] = elements[texel * 4 + 2] = static_cast< uint8_t >(texel * 4);
			elements[texel * 4 + 3] = 255;
		}

		const auto greyTexture = this->texture(this->image("grey", grey));
		EXPECT_EQ(greyTexture->image()->format(), VK_FORMAT_R8_UNORM);
		expectNear(this->sampled(*greyTexture, 0), elements, 0, "grey sampled as (R, R, R, 1)");

		/* A one-channel file image is grey too. */
		const auto single = this->texture(this->image("single", pattern(8, 1)));
		EXPECT_EQ(single->image()->format(), VK_FORMAT_R8_UNORM);
		EXPECT_TRUE(single->isGrayScale());
		expectNear(this->sampled(*single, 0), greyAsRGBA(pattern(8, 1).data()), 0, "one-channel image");

		/* As sRGB, grey stays one channel only where R8_SRGB is fully usable, else it is expanded. */
		const auto albedo = this->texture(this->image("albedo", pattern(8, 1)), [] (Texture2D & texture) { EXPECT_TRUE(texture.enableSRGB(true)); });
		EXPECT_EQ(albedo->image()->format(), Texture2D::supportsGreyScaleColour(this->renderer()) ? VK_FORMAT_R8_SRGB : VK_FORMAT_R8G8B8A8_SRGB);
	}

	TEST_F(Texture2DTest, SamplersFollowAddressingAndAreShared)
	{
		this->settings().set("Core/Graphics/Texture/MagFilter", std::string{"linear"});
		this->settings().set("Core/Graphics/Texture/AnisotropyLevels", 1.0F);

		const auto source = this->image("tile", pattern(4, 4));
		// U and V get different modes so that exchanging them would be noticed.
		const auto clamp = [] (Texture2D & texture) { texture.setAddressModes(AddressMode::ClampToEdge, AddressMode::MirroredRepeat); };
		const auto first = this->texture(source, clamp);
		const auto second = this->texture(source, clamp);
		const auto repeat = this->texture(source);

		const auto & info = first->sampler()->createInfo();
		EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
		EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
		EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
		EXPECT_EQ(info.magFilter, VK_FILTER_LINEAR);
		EXPECT_EQ(info.minFilter, VK_FILTER_NEAREST);
		EXPECT_EQ(info.anisotropyEnable, VK_FALSE) << "anisotropy only above 1";
		EXPECT_EQ(info.maxLod, 1.0F);
		// This compares the sampler objects, not their settings: equal addressing shares one
		// object. All three textures have the same name, so the different sampler of the third
		// comes from its addressing.
		EXPECT_EQ(first->sampler(), second->sampler());
		EXPECT_NE(first->sampler(), repeat->sampler());
	}

	TEST_F(Texture2DTest, ImagesOfEveryFormatUploadAsTheyWereRead)
	{
		OVALIS_REQUIRE_TOOL("convert");

		this->settings().set("Core/Graphics/Texture/MipMappingLevels", 0U);

		const Tests::ScratchDirectory scratch;
		// The view points into a temporary pixmap, which lives until the end of this full
		// expression, long enough for the write. The 16 * 16 * 4 = 1024 bytes carry no header.
		const auto raw = scratch.write("source.rgba", std::string_view{reinterpret_cast< const char * >(pattern(16, 4).data().data()), 16 * 16 * 4});

		for ( const auto * file : {"a.png", "a.tga", "a.tif", "a.webp", "a.jpg", "a.hdr", "grey.png"} )
		{
			const auto path = scratch / file;
			// Raw RGBA data says nothing about its shape, so size and depth must come before the
			// input. Options added further down apply to the image already read, and the output
			// path has to be last.
			std::vector< std::string > arguments{"convert", "-size", "16x16", "-depth", "8", "rgba:" + raw.string()};

			if ( std::string_view{file} == "grey.png" )
			{
				arguments.insert(arguments.end(), {"-colorspace", "Gray"});
			}

			if ( std::string_view{file} == "a.webp" )
			{
				arguments.insert(arguments.end(), {"-define", "webp:lossless=true"});
			}

			arguments.push_back(path.string());
			ASSERT_EQ(Tests::runTool(arguments), 0) << file;

			auto source = std::make_shared< ImageResource >(m_harness.resources(), file);
			ASSERT_TRUE(source->load(path)) << file;

			const auto texture = this->texture(source);
			ASSERT_TRUE(texture->isCreated()) << file;
			EXPECT_EQ(texture->image()->mipLevels(), 5U) << file << ": the whole chain of 16 × 16";

			// The reference is what the loader decoded, not the original pattern, so a lossy JPEG
			// or a converted HDR file can still be compared exactly.
			const auto & pixels = source->data();

			// The branch follows the channels the loader produced, not the file name. The other
			// branch needs four-channel pixels, since sampled() returns RGBA.
			if ( pixels.channelCount() == 1 )
			{
				EXPECT_EQ(texture->image()->format(), VK_FORMAT_R8_UNORM) << file;
				expectNear(this->sampled(*texture, 0), greyAsRGBA(pixels.data()), 0, file);
			}
			else
			{
				EXPECT_EQ(texture->image()->format(), VK_FORMAT_R8G8B8A8_UNORM) << file;
				expectNear(this->sampled(*texture, 0), pixels.data(), 0, file);
			}
		}
	}
}

namespace Ovl::Graphics::TextureResource
{
	TEST_F(Texture2DTest, PixelsAreBlockCompressedByTheRenderersCompressorWhenAllowed)
	{
		// Replaces the value written by SetUp(), and has to do so before the first texture is
		// loaded.
		this->settings().set("Core/Graphics/Texture/BlockCompression", true);
		this->settings().set("Core/Graphics/Texture/MipMappingLevels", 0U);

		/* A smooth opaque gradient and an opaque grey ramp: BC7, BC7 sRGB, BC4 for linear grey. */
		Pixmap8 colour{16, 16, ChannelMode::RGBA};
		Pixmap8 grey{16, 16, ChannelMode::RGBA};

		for ( uint32_t texel = 0; texel < 256; ++texel )
		{
			// Coordinates scale to 0, 16, ... 240 and fit a byte. Texel 17 is x = 1, y = 1, giving
			// (16, 16, 128, 255) in the gradient and (16, 16, 16, 255) in the ramp.
			const auto x = static_cast< uint8_t >((texel % 16) * 16);
			const auto y = static_cast< uint8_t >((texel / 16) * 16);
			const std::array< uint8_t, 4 > rgba{x, y, 128, 255};
			const std::array< uint8_t, 4 > luma{x, x, x, 255};
			std::copy(rgba.begin(), rgba.end(), colour.data().begin() + texel * 4);
			std::copy(luma.begin(), luma.end(), grey.data().begin() + texel * 4);
		}

		const auto linear = this->texture(this->image("gradient", colour));
		EXPECT_EQ(linear->image()->format(), VK_FORMAT_BC7_UNORM_BLOCK);
		// The 2 × 2 and 1 × 1 levels are smaller than a 4 × 4 block, yet they stay in the chain
		// and take one whole block apiece.
		EXPECT_EQ(linear->image()->mipLevels(), 5U);
		// BC7 is lossy, so a smooth gradient is compared within 8 steps.
		expectNear(this->sampled(*linear, 0), colour.data(), 8, "BC7 level 0");

		const auto albedo = this->texture(this->image("albedo", colour), [] (Texture2D & texture) { EXPECT_TRUE(texture.enableSRGB(true)); });
		EXPECT_EQ(albedo->image()->format(), VK_FORMAT_BC7_SRGB_BLOCK);

		const auto ramp = this->texture(this->image("ramp", grey));
		EXPECT_EQ(ramp->image()->format(), VK_FORMAT_BC4_UNORM_BLOCK);
		// A BC4 block stores two end values and can interpolate six more between them. The first
		// block holds 0, 16, 32 and 48; with 0 and 48 as ends the steps are about 6.9 apart, so 16
		// lands near 13.7, inside the tolerance of 4.
		expectNear(this->sampled(*ramp, 0), grey.data(), 4, "BC4 level 0, sampled as grey");

		/* A picture shown as it is keeps its texels: no compression, level 0 sampled exactly. */
		const auto exact = this->texture(this->image("picture", colour), [] (Texture2D & texture) { EXPECT_TRUE(texture.enableExactPixels(true)); });
		// Block compression is still enabled in the settings here, so the plain format comes from
		// the exact-pixels identity alone.
		EXPECT_EQ(exact->image()->format(), VK_FORMAT_R8G8B8A8_UNORM);
		expectNear(this->sampled(*exact, 0), colour.data(), 0, "exact level 0");
	}

	TEST_F(Texture2DTest, AKTX2ChainIsUploadedAsItIsAndSkipsItsTopLevels)
	{
		/* Two BC4 levels: 8 × 8 of four constant blocks (10, 20, 30, 40), then 4 × 4 of one block (99). */
		const auto block = [] (uint8_t value) { return std::vector< uint8_t >{value, value, 0, 0, 0, 0, 0, 0}; };
		std::vector< CompressedMipLevel > chain(2);
		chain[0].width = chain[0].height = 8;
		chain[1].width = chain[1].height = 4;

		// Blocks are stored row by row: 10 is top left, 20 top right, 30 bottom left and 40 bottom
		// right, 4 * 8 = 32 bytes for the level.
		for ( const uint8_t value : {10, 20, 30, 40} )
		{
			const auto bytes = block(value);
			chain[0].data.insert(chain[0].data.end(), bytes.begin(), bytes.end());
		}

		chain[1].data = block(99);

		const Tests::ScratchDirectory scratch;
		const auto file = scratch / "ramp.Data.ktx2";
		// The chain goes through a real file and is read back as bytes, so writer and loader are
		// exercised together.
		ASSERT_TRUE(KTX2Writer::write(file, VK_FORMAT_BC4_UNORM_BLOCK, chain, 0, {}, false));

		std::vector< uint8_t > bytes;
		ASSERT_TRUE(Base::IO::fileGetContents(file, bytes));

		const auto compressed = std::make_shared< CompressedImageResource >(m_harness.resources(), "ramp.Data", 0U);
		ASSERT_TRUE(compressed->load(std::span< const uint8_t >{bytes}));

		const auto texture = std::make_shared< Texture2D >(m_harness.resources(), "ramp");
		// The request is accepted before loading, since the block-compressed source is not known
		// yet. Loading then succeeds without the flip and only reports it.
		ASSERT_TRUE(texture->enableFlipNormalMapY(true));
		ASSERT_TRUE(texture->load(compressed));
		ASSERT_EQ(texture->status(), Resources::Status::Loaded);
		EXPECT_EQ(texture->image()->format(), VK_FORMAT_BC4_UNORM_BLOCK);
		EXPECT_EQ(texture->image()->mipLevels(), 2U) << "the file's levels, whatever MipMappingLevels says";
		EXPECT_TRUE(m_traces.anyContains("The texture 'ramp' requests a normal map Y flip, which a block-compressed image cannot honor."));
		EXPECT_FALSE(texture->isGrayScale());

		/* Grey blocks sample as (R, R, R, 1). */
		const auto level0 = this->sampled(*texture, 0);
		ASSERT_EQ(level0.size(), 8U * 8U * 4U);
		EXPECT_EQ(level0[0], 10);
		EXPECT_EQ(level0[1], 10);
		EXPECT_EQ(level0[3], 255);
		// Texel (7, 7) is the last of the level and lies in the bottom right block; its red byte
		// is at (7 * 8 + 7) * 4 = 252.
		EXPECT_EQ(level0[(7 * 8 + 7) * 4], 40);
		EXPECT_EQ(this->sampled(*texture, 1)[0], 99);

		/* Skipped levels start the image at a lower level of the chain. */
		this->settings().set("Core/Graphics/Texture/DataSkippedMips", 1U);
		// The same compressed resource feeds a second texture. With the setting written before its
		// load, the 4 × 4 level becomes level 0 and 2 - 1 = 1 level remains, hence the value 99.
		const auto skipped = std::make_shared< Texture2D >(m_harness.resources(), "skipped");
		ASSERT_TRUE(skipped->load(compressed));
		EXPECT_EQ(skipped->image()->width(), 4U);
		EXPECT_EQ(skipped->image()->mipLevels(), 1U);
		EXPECT_EQ(this->sampled(*skipped, 0)[0], 99);
	}
}
