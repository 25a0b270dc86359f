#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "Base/PixelFactory/Processor.hpp"
#include "Graphics/MipChain.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;
using Base::PixelFactory::ChannelMode;
using Base::PixelFactory::Processor;
using Base::PixelFactory::ReductionFilter;
using Pixmap = MipChain::Pixmap;

namespace
{
	/* Every level the chain hands out, copied. */
	struct Recorder
	{
		std::vector< std::pair< uint32_t, Pixmap > > levels;
		uint32_t refuseAt{UINT32_MAX};

		[[nodiscard]]
		MipChain::LevelCallback
		callback ()
		{
			return [this] (uint32_t index, const Pixmap & level) {
				levels.emplace_back(index, level);

				return index != refuseAt;
			};
		}
	};

	Pixmap
	filled (uint32_t width, uint32_t height, ChannelMode mode, const std::function< void (uint32_t, uint32_t, uint8_t *) > & texel)
	{
		Pixmap pixmap{width, height, mode};
		const auto channels = pixmap.channelCount();

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				texel(x, y, pixmap.data().data() + (static_cast< size_t >(y) * width + x) * channels);
			}
		}

		return pixmap;
	}

	/* The fraction of texels whose alpha reaches 127.5. */
	float
	coverageOf (const Pixmap & pixmap)
	{
		return AlphaCoverage::coverage(pixmap, 1.0F, 0.5F);
	}

	/* A binary mask: alpha 255 on a random share of the texels, 0 elsewhere, over a colour gradient. */
	Pixmap
	randomMask (uint32_t size, float share, uint32_t seed)
	{
		std::mt19937 random{seed};
		std::uniform_real_distribution< float > uniform{0.0F, 1.0F};

		return filled(size, size, ChannelMode::RGBA, [&] (uint32_t x, uint32_t y, uint8_t * texel) {
			texel[0] = static_cast< uint8_t >(x * 4);
			texel[1] = static_cast< uint8_t >(y * 4);
			texel[2] = 90;
			texel[3] = uniform(random) < share ? 255 : 0;
		});
	}
}

TEST(MipChain, LevelSizesHalveDownToOneTexel)
{
	struct Case
	{
		uint32_t width;
		uint32_t height;
		uint32_t requested;
		std::vector< std::pair< uint32_t, uint32_t > > sizes;
	};

	const std::vector< Case > cases{
		{1, 1, 5, {{1, 1}}},
		{7, 3, 0, {{7, 3}, {3, 1}, {1, 1}}},
		{16, 16, 3, {{16, 16}, {8, 8}, {4, 4}}},
		{16, 16, 20, {{16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
		{3, 5, 0, {{3, 5}, {1, 2}, {1, 1}}},
		{1024, 16, 0, {{1024, 16}, {512, 8}, {256, 4}, {128, 2}, {64, 1}, {32, 1}, {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}}
	};

	for ( const auto & testCase : cases )
	{
		for ( const auto mode : {ChannelMode::Grayscale, ChannelMode::RGBA} )
		{
			Recorder recorder;
			const Pixmap pixmap{testCase.width, testCase.height, mode};

			EXPECT_TRUE(MipChain::build(pixmap, testCase.requested, {}, recorder.callback()));
			ASSERT_EQ(recorder.levels.size(), testCase.sizes.size()) << testCase.width << "x" << testCase.height;

			for ( size_t index = 0; index < recorder.levels.size(); ++index )
			{
				const auto & [levelIndex, level] = recorder.levels[index];

				EXPECT_EQ(levelIndex, index);
				EXPECT_EQ(level.width(), testCase.sizes[index].first);
				EXPECT_EQ(level.height(), testCase.sizes[index].second);
				EXPECT_EQ(level.channelMode(), mode);
			}
		}

	}

	EXPECT_EQ(MipChain::fullLevelCount(0, 0), 0U);
	EXPECT_EQ(MipChain::fullLevelCount(256, 64), 9U);
}

TEST(MipChain, SmoothContentStaysWithinOneUnitOfTheBoxAverage)
{
	/* On smooth content the reduction filter agrees with the plain 2 × 2 average of the level above. */
	const auto gradient = filled(64, 64, ChannelMode::RGBA, [] (uint32_t x, uint32_t y, uint8_t * texel) {
		texel[0] = static_cast< uint8_t >(x * 2 + 40);
		texel[1] = static_cast< uint8_t >(y * 3);
		texel[2] = static_cast< uint8_t >(128 + 60 * std::sin(static_cast< float >(x + y) / 20.0F));
		texel[3] = 255;
	});

	Recorder recorder;
	ASSERT_TRUE(MipChain::build(gradient, 4, {}, recorder.callback()));
	ASSERT_EQ(recorder.levels.size(), 4U);

	for ( size_t index = 1; index < recorder.levels.size(); ++index )
	{
		const auto & above = recorder.levels[index - 1].second;
		const auto & level = recorder.levels[index].second;
		int largest = 0;

		/* The outermost ring leans on the clamped edge: the interior is where a box and the filter must agree. */
		for ( uint32_t y = 1; y + 1 < level.height(); ++y )
		{
			for ( uint32_t x = 1; x + 1 < level.width(); ++x )
			{
				for ( size_t channel = 0; channel < 4; ++channel )
				{
					int sum = 0;

					for ( uint32_t dy = 0; dy < 2; ++dy )
					{
						for ( uint32_t dx = 0; dx < 2; ++dx )
						{
							sum += above.row(2 * y + dy)[(2 * x + dx) * 4 + channel];
						}
					}

					const double box = static_cast< double >(sum) / 4.0;
					largest = std::max(largest, static_cast< int >(std::ceil(std::fabs(box - level.row(y)[x * 4 + channel]) - 0.5)));
				}
			}
		}

		EXPECT_LE(largest, 1) << "level " << index;
	}
}

TEST(MipChain, SRGBColourIsReducedInLinearLight)
{
	/* A black and white checkerboard averages to half the light: 188 in sRGB, 128 when the bytes are taken as linear. */
	const auto checkerboard = filled(16, 16, ChannelMode::RGBA, [] (uint32_t x, uint32_t y, uint8_t * texel) {
		const uint8_t value = (x + y) % 2 == 0 ? 255 : 0;
		texel[0] = texel[1] = texel[2] = value;
		texel[3] = 255;
	});

	for ( const auto & [sRGB, expected] : std::vector< std::pair< bool, int > >{{true, 188}, {false, 128}} )
	{
		Recorder recorder;
		ASSERT_TRUE(MipChain::build(checkerboard, 2, MipChain::Treatment{sRGB, false, false}, recorder.callback()));
		ASSERT_EQ(recorder.levels.size(), 2U);

		const auto & level = recorder.levels[1].second;

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			EXPECT_NEAR(level.row(4)[4 * 4 + channel], expected, 1) << (sRGB ? "sRGB" : "linear");
		}

		EXPECT_EQ(level.row(4)[4 * 4 + 3], 255);
	}
}

TEST(MipChain, NormalMapsAreRenormalisedAtEveryLevel)
{
	/* The documented texels, and the alpha left alone. */
	Pixmap texels{2, 1, ChannelMode::RGBA};
	const uint8_t source[8]{255, 255, 128, 17, 128, 128, 128, 200};
	std::copy(std::begin(source), std::end(source), texels.data().begin());

	const auto renormalised = MipChain::renormalizedNormals(texels);
	EXPECT_EQ(renormalised.data(), (std::vector< uint8_t >{218, 218, 128, 17, 201, 201, 201, 200}));

	/* A bumpy map reduced as a normal map keeps unit vectors at every level; reduced as colour it shortens them. */
	const auto bumps = filled(32, 32, ChannelMode::RGBA, [] (uint32_t x, uint32_t y, uint8_t * texel) {
		const float nx = 0.7F * std::sin(static_cast< float >(x) * 1.7F);
		const float ny = 0.7F * std::cos(static_cast< float >(y) * 2.3F);
		const float nz = std::sqrt(std::max(0.0F, 1.0F - nx * nx - ny * ny));
		texel[0] = static_cast< uint8_t >(std::lround((nx + 1.0F) * 127.5F));
		texel[1] = static_cast< uint8_t >(std::lround((ny + 1.0F) * 127.5F));
		texel[2] = static_cast< uint8_t >(std::lround((nz + 1.0F) * 127.5F));
		texel[3] = 255;
	});

	const auto worstLength = [] (const Pixmap & level) {
		double worst = 0.0;

		for ( size_t texel = 0; texel < level.pixelCount(); ++texel )
		{
			double squared = 0.0;

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const double component = level.data()[texel * 4 + channel] / 255.0 * 2.0 - 1.0;
				squared += component * component;
			}

			worst = std::max(worst, std::fabs(std::sqrt(squared) - 1.0));
		}

		return worst;
	};

	Recorder normals;
	Recorder colour;
	ASSERT_TRUE(MipChain::build(bumps, 0, MipChain::Treatment{false, true, false}, normals.callback()));
	ASSERT_TRUE(MipChain::build(bumps, 0, MipChain::Treatment{}, colour.callback()));
	ASSERT_EQ(normals.levels.size(), 6U);

	for ( const auto & [index, level] : normals.levels )
	{
		EXPECT_LT(worstLength(level), 0.012) << "level " << index;
	}

	EXPECT_GT(worstLength(colour.levels[1].second), 0.1);

	/* A grey normal map is widened to RGBA first. */
	Recorder grey;
	ASSERT_TRUE(MipChain::build(Pixmap{4, 4, ChannelMode::Grayscale}, 1, MipChain::Treatment{false, true, false}, grey.callback()));
	ASSERT_EQ(grey.levels.size(), 1U);
	EXPECT_EQ(grey.levels[0].second.channelMode(), ChannelMode::RGBA);
}

TEST(MipChain, BinaryMasksAreDetectedFromTheirShareOfExtremeAlphas)
{
	struct Case
	{
		const char * name;
		uint32_t middleEvery;
		uint8_t middle;
		bool allOpaque;
		bool mask;
	};

	/* 5 % of middle alphas still makes a mask, 20 % does not; an opaque image never is one. */
	for ( const auto & testCase : {Case{"5 %", 20, 128, false, true}, Case{"20 %", 5, 128, false, false}, Case{"opaque", 0, 255, true, false}} )
	{
		const auto pixmap = filled(20, 20, ChannelMode::RGBA, [&] (uint32_t x, uint32_t y, uint8_t * texel) {
			const uint32_t index = y * 20 + x;
			texel[0] = texel[1] = texel[2] = 100;

			if ( testCase.allOpaque )
			{
				texel[3] = 255;
			}
			else if ( testCase.middleEvery != 0 && index % testCase.middleEvery == 0 )
			{
				texel[3] = testCase.middle;
			}
			else
			{
				texel[3] = x < 10 ? 255 : 0;
			}
		});

		Tests::TraceCapture traces;
		Recorder recorder;
		ASSERT_TRUE(MipChain::build(pixmap, 2, MipChain::Treatment{false, false, true}, recorder.callback()));

		EXPECT_EQ(traces.anyContains("Binary alpha mask detected"), testCase.mask) << testCase.name;
	}
}

TEST(MipChain, BinaryMasksKeepTheirCoverageDownTheChain)
{
	/* Sparse foliage: 30 % of the texels pass. Plain reduction spreads the alpha below the test: coverage collapses. */
	const auto mask = randomMask(64, 0.3F, 11);
	const float base = coverageOf(mask);

	Recorder plain;
	Recorder preserved;
	Tests::TraceCapture traces;
	ASSERT_TRUE(MipChain::build(mask, 0, MipChain::Treatment{}, plain.callback()));
	ASSERT_TRUE(MipChain::build(mask, 0, MipChain::Treatment{false, false, true}, preserved.callback()));
	ASSERT_EQ(preserved.levels.size(), 7U);
	EXPECT_TRUE(traces.anyContains("Binary alpha mask detected (base coverage "));

	EXPECT_LT(coverageOf(plain.levels[2].second), base * 0.5F);

	/* Down to 8 × 8 each handed level stays near the base coverage (smaller levels have too few texels to say). */
	for ( size_t index = 1; index < 4; ++index )
	{
		EXPECT_NEAR(coverageOf(preserved.levels[index].second), base, 0.05F) << "level " << index;
	}

	/* Each level is made from the unscaled one above: rescaling the plain reduction gives the same alphas. */
	Pixmap reduced = mask;

	for ( size_t index = 1; index < 4; ++index )
	{
		Pixmap next;
		ASSERT_TRUE(Processor< uint8_t >::downsample(reduced, reduced.width() / 2, reduced.height() / 2, next, ReductionFilter::Kaiser, false));
		reduced = std::move(next);

		auto expected = reduced;
		AlphaCoverage::rescaleToCoverage(expected, base, 0.5F);

		const auto & level = preserved.levels[index].second;

		for ( size_t texel = 0; texel < level.pixelCount(); ++texel )
		{
			ASSERT_EQ(level.data()[texel * 4 + 3], expected.data()[texel * 4 + 3]) << "level " << index << " texel " << texel;
		}
	}
}

TEST(MipChain, ColourUnderTransparentTexelsIsDilated)
{
	/* Left half opaque red, right half transparent with a garbage green: the base handed out is red throughout. */
	const auto cutout = filled(8, 8, ChannelMode::RGBA, [] (uint32_t x, uint32_t, uint8_t * texel) {
		const bool opaque = x < 4;
		texel[0] = opaque ? 200 : 0;
		texel[1] = opaque ? 0 : 255;
		texel[2] = 0;
		texel[3] = opaque ? 255 : 0;
	});

	Recorder recorder;
	ASSERT_TRUE(MipChain::build(cutout, 2, MipChain::Treatment{false, false, true}, recorder.callback()));

	const auto & base = recorder.levels[0].second;

	for ( size_t texel = 0; texel < base.pixelCount(); ++texel )
	{
		EXPECT_EQ(base.data()[texel * 4 + 0], 200) << texel;
		EXPECT_EQ(base.data()[texel * 4 + 1], 0) << texel;
		EXPECT_EQ(base.data()[texel * 4 + 3], cutout.data()[texel * 4 + 3]) << texel;
	}

	/* Without the treatment the garbage stays and bleeds into the next level. */
	Recorder plain;
	ASSERT_TRUE(MipChain::build(cutout, 2, {}, plain.callback()));
	EXPECT_GT(plain.levels[1].second.row(0)[2 * 4 + 1], 10);
	EXPECT_LT(recorder.levels[1].second.row(0)[2 * 4 + 1], 2);
}

TEST(MipChain, RefusalsAndStops)
{
	/* A callback refusing level 2 ends the chain there, silently. */
	Recorder recorder;
	recorder.refuseAt = 2;
	Tests::TraceCapture traces;

	EXPECT_FALSE(MipChain::build(Pixmap{32, 32, ChannelMode::RGBA}, 0, {}, recorder.callback()));
	ASSERT_EQ(recorder.levels.size(), 3U);
	EXPECT_EQ(recorder.levels.back().first, 2U);
	EXPECT_TRUE(traces.entries().empty());

	/* Two- and three-channel pixmaps and empty ones are refused before any level. */
	for ( const auto & pixmap : {Pixmap{4, 4, ChannelMode::RGB}, Pixmap{4, 4, ChannelMode::GrayscaleAlpha}, Pixmap{}} )
	{
		Recorder refused;
		Tests::TraceCapture errors;

		EXPECT_FALSE(MipChain::build(pixmap, 0, {}, refused.callback()));
		EXPECT_TRUE(refused.levels.empty());
		EXPECT_EQ(errors.count(Base::Severity::Error, MipChain::TracerTag, "Invalid pixmap: must be valid RGBA8 or one-channel (grey-scale) data."), 1U);
	}
}

TEST(AlphaCoverage, RescaleSearchesTheScaleAndLeavesNearOneAlone)
{
	/* Alphas 0 to 198 in steps of 2: 36 % reach 127.5 at scale 1; a target of 50 % needs a scale of about 1.28. */
	auto ramp = filled(10, 10, ChannelMode::RGBA, [] (uint32_t x, uint32_t y, uint8_t * texel) {
		texel[0] = texel[1] = texel[2] = 50;
		texel[3] = static_cast< uint8_t >((y * 10 + x) * 2);
	});

	EXPECT_FLOAT_EQ(coverageOf(ramp), 0.36F);

	auto scaled = ramp;
	AlphaCoverage::rescaleToCoverage(scaled, 0.5F, 0.5F);
	EXPECT_NEAR(coverageOf(scaled), 0.5F, 0.011F);
	EXPECT_EQ(scaled.data()[0], 50);

	for ( size_t texel = 0; texel < scaled.pixelCount(); ++texel )
	{
		EXPECT_GE(scaled.data()[texel * 4 + 3], ramp.data()[texel * 4 + 3]);
	}

	/* Already at the target: unchanged. Without alpha, or with a target of 0: unchanged. */
	auto same = ramp;
	AlphaCoverage::rescaleToCoverage(same, 0.36F, 0.5F);
	EXPECT_EQ(same.data(), ramp.data());

	AlphaCoverage::rescaleToCoverage(same, 0.0F, 0.5F);
	EXPECT_EQ(same.data(), ramp.data());

	Pixmap rgb{4, 4, ChannelMode::RGB};
	const auto before = rgb.data();
	AlphaCoverage::rescaleToCoverage(rgb, 0.5F, 0.5F);
	EXPECT_EQ(rgb.data(), before);
}
