#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileIO.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests::Offscreen
{
	namespace
	{
		/** @brief The comparisons of this file leave their images in a scratch folder, named by the harness's variable. */
		class ImageComparisonTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_FALSE(m_scratch.path().empty());
					m_environment.set(ArtefactDirectoryVariable, (m_scratch / "artefacts").string());
				}

				/** @brief The path of one image the running test left, by its kind (got, expected, difference). */
				[[nodiscard]]
				std::filesystem::path
				artefact (const std::string & label, const std::string & kind) const
				{
					const auto * test = ::testing::UnitTest::GetInstance()->current_test_info();

					return m_scratch / "artefacts" / (std::string{test->test_suite_name()} + "." + test->name() + "." + label + "." + kind + ".png");
				}

				ScratchDirectory m_scratch;
				ScopedEnvironment m_environment;
		};

		/** @brief A 4 × 3 picture whose pixels all differ, so that a flipped or shifted read shows. */
		Image
		gradient ()
		{
			Image image{4, 3, Base::PixelFactory::ChannelMode::RGBA};

			for ( size_t index = 0; index < image.pixelCount(); ++index )
			{
				const auto step = static_cast< uint8_t >(index * 20);
				image.data()[index * 4 + 0] = step;
				image.data()[index * 4 + 1] = static_cast< uint8_t >(255 - step);
				image.data()[index * 4 + 2] = 100;
				image.data()[index * 4 + 3] = 200;
			}

			return image;
		}

		/** @brief The gradient with the channels of some pixels moved by a number of steps. */
		Image
		moved (const std::vector< size_t > & pixels, const std::vector< size_t > & channels, int steps)
		{
			auto image = gradient();

			for ( const auto pixel : pixels )
			{
				for ( const auto channel : channels )
				{
					auto & element = image.data()[pixel * 4 + channel];
					element = static_cast< uint8_t >(element + steps);
				}
			}

			return image;
		}

		Image
		decoded (const std::filesystem::path & path)
		{
			Image image;
			EXPECT_TRUE(Base::PixelFactory::FileIO::read(path, image, {false, false, Base::PixelFactory::ChannelMode::RGBA})) << path;

			return image;
		}
	}

	/* The two limits of a comparison: every channel within its steps, and a number of pixels allowed beyond them. */
	TEST_F(ImageComparisonTest, TheToleranceAndThePixelsOutAreInclusiveLimits)
	{
		struct Case
		{
			const char * label;
			Image got;
			Tolerance tolerance;
			bool matches;
		};

		const std::vector< Case > cases{
			{"identical, no tolerance", gradient(), {0, 0}, true},
			{"two steps of red, two allowed", moved({5}, {0}, 2), {2, 0}, true},
			{"three steps of red, two allowed", moved({5}, {0}, 3), {2, 0}, false},
			{"a step down counts as a step up", moved({5}, {1}, -3), {2, 0}, false},
			{"alpha is compared too", moved({0}, {3}, 1), {0, 0}, false},
			{"two pixels out, two allowed", moved({1, 7}, {2}, 9), {0, 2}, true},
			{"three pixels out, two allowed", moved({1, 7, 11}, {2}, 9), {0, 2}, false},
			/* A pixel is out once, however many of its channels are. */
			{"one pixel out in every channel, one allowed", moved({4}, {0, 1, 2, 3}, 5), {0, 1}, true},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.label);
			EXPECT_EQ(static_cast< bool >(matchesReference(entry.got, gradient(), entry.tolerance, "case")), entry.matches);
		}
	}

	/* A failure names the count, the worst pixel and the three images it left; they decode to what was compared. */
	TEST_F(ImageComparisonTest, AFailureJustOutsideTheToleranceLeavesTheThreeImages)
	{
		const auto expected = gradient();
		/* Pixel 6 is out by 4 in green; pixel 9 is within the tolerance in blue, pixel 2 in alpha. */
		auto got = moved({6}, {1}, 4);
		got.data()[9 * 4 + 2] = static_cast< uint8_t >(got.data()[9 * 4 + 2] + 3);
		got.data()[2 * 4 + 3] = static_cast< uint8_t >(got.data()[2 * 4 + 3] - 2);

		const Tolerance threeSteps{.channel = 3, .pixelsOut = 0};
		EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(matchesReference(got, expected, threeSteps, "near")), "1 of 12 pixels differ by more than 3 steps");

		const auto result = matchesReference(got, expected, threeSteps, "near");
		ASSERT_FALSE(result);
		const std::string message = result.message();
		EXPECT_NE(message.find("the largest difference, 4 in green, is at (2, 1)"), std::string::npos) << message;

		const std::array< std::pair< const char *, Image >, 2 > compared{{{"got", got}, {"expected", expected}}};

		for ( const auto & [kind, image] : compared )
		{
			SCOPED_TRACE(kind);
			const auto path = this->artefact("near", kind);
			EXPECT_NE(message.find(path.string()), std::string::npos) << message;
			EXPECT_EQ(decoded(path).data(), image.data()) << "the file holds the image, top row first";
		}

		/* The difference: |got - expected| per colour channel, raised to the alpha's, opaque. */
		const auto difference = decoded(this->artefact("near", "difference"));
		EXPECT_NE(message.find(this->artefact("near", "difference").string()), std::string::npos) << message;
		ASSERT_EQ(difference.width(), 4U);
		ASSERT_EQ(difference.height(), 3U);

		for ( size_t pixel = 0; pixel < difference.pixelCount(); ++pixel )
		{
			const uint8_t alpha = pixel == 2 ? 2 : 0;
			const std::array< uint8_t, 4 > expectedDifference{alpha, static_cast< uint8_t >(pixel == 6 ? 4 : alpha), static_cast< uint8_t >(pixel == 9 ? 3 : alpha), 255};

			for ( size_t channel = 0; channel < 4; ++channel )
			{
				EXPECT_EQ(difference.data()[pixel * 4 + channel], expectedDifference[channel]) << "pixel " << pixel << ", channel " << channel;
			}
		}

		/* Another program reads the files too. */
		if ( toolAvailableForExtraCheck("identify") )
		{
			for ( const auto * kind : {"got", "expected", "difference"} )
			{
				const auto description = m_scratch / (std::string{kind} + ".txt");
				ASSERT_EQ(runTool({"identify", "-format", "%m %w %h", this->artefact("near", kind).string()}, description), 0) << kind;
				EXPECT_EQ(ScratchDirectory::read(description), "PNG 4 3") << kind;
			}
		}
	}

	/* Pictures of different sizes are not compared pixel by pixel: the message gives both sizes and no difference image is left. */
	TEST_F(ImageComparisonTest, ASizeMismatchIsReportedWithBothSizes)
	{
		const auto expected = gradient();
		const auto got = filledImage(3, 4, {0.0F, 0.0F, 0.0F, 1.0F});

		const auto result = matchesReference(got, expected, {.channel = 255, .pixelsOut = 1000}, "sizes");
		ASSERT_FALSE(result);
		const std::string message = result.message();
		EXPECT_NE(message.find("the sizes differ: got 3x4, expected 4x3"), std::string::npos) << message;
		EXPECT_TRUE(std::filesystem::exists(this->artefact("sizes", "got")));
		EXPECT_TRUE(std::filesystem::exists(this->artefact("sizes", "expected")));
		EXPECT_FALSE(std::filesystem::exists(this->artefact("sizes", "difference")));

		/* An empty read-back, or a picture that is not RGBA, is refused before any comparison. */
		EXPECT_FALSE(matchesReference(Image{}, expected, {.channel = 255, .pixelsOut = 1000}));
		const Image rgb{4, 3, Base::PixelFactory::ChannelMode::RGB};
		EXPECT_NE(std::string{matchesReference(rgb, expected, {.channel = 255, .pixelsOut = 1000}).message()}.find("not an RGBA8 picture"), std::string::npos);
	}

	namespace
	{
		/** @brief A 4 × 3 float picture whose texels all differ, red up to 2.75 (HDR); every value and step below is exact in binary. */
		FloatImage
		floatGradient ()
		{
			FloatImage image{4, 3, Base::PixelFactory::ChannelMode::RGBA};

			for ( size_t index = 0; index < image.pixelCount(); ++index )
			{
				image.data()[index * 4 + 0] = 0.25F * static_cast< float >(index);
				image.data()[index * 4 + 1] = 1.0F - static_cast< float >(index) / 16.0F;
				image.data()[index * 4 + 2] = 0.5F;
				image.data()[index * 4 + 3] = 0.75F;
			}

			return image;
		}

		/** @brief The float gradient with one channel of some texels set to a value or moved by an amount. */
		FloatImage
		floatChanged (const std::vector< size_t > & texels, size_t channel, float by, bool replace = false)
		{
			auto image = floatGradient();

			for ( const auto texel : texels )
			{
				auto & element = image.data()[texel * 4 + channel];
				element = replace ? by : element + by;
			}

			return image;
		}
	}

	/* A float channel passes within absolute + relative × |reference|, both limits inclusive; the channels compared and the texels allowed out. */
	TEST_F(ImageComparisonTest, AFloatChannelPassesWithinItsAbsoluteAndRelativeBound)
	{
		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};

		struct Case
		{
			const char * label;
			FloatImage got;
			FloatImage expected;
			FloatTolerance tolerance;
			bool matches;
		};

		const std::vector< Case > cases{
			{"identical, no tolerance", floatGradient(), floatGradient(), {}, true},
			{"a 64th of green, a 64th allowed", floatChanged({6}, 1, 1.0F / 64.0F), floatGradient(), {.absolute = 1.0F / 64.0F}, true},
			{"a 32nd of green, a 64th allowed", floatChanged({6}, 1, 1.0F / 32.0F), floatGradient(), {.absolute = 1.0F / 64.0F}, false},
			{"a step down counts as a step up", floatChanged({6}, 1, -1.0F / 32.0F), floatGradient(), {.absolute = 1.0F / 64.0F}, false},
			/* Texel 8 has red 2: a 32nd of it is a 16th. */
			{"a 16th on red 2, a relative 32nd allowed", floatChanged({8}, 0, 1.0F / 16.0F), floatGradient(), {.relative = 1.0F / 32.0F}, true},
			{"an 8th on red 2, a relative 32nd allowed", floatChanged({8}, 0, 1.0F / 8.0F), floatGradient(), {.relative = 1.0F / 32.0F}, false},
			{"the same 16th on red 0.5 is out", floatChanged({2}, 0, 1.0F / 16.0F), floatGradient(), {.relative = 1.0F / 32.0F}, false},
			{"the bounds add up", floatChanged({8}, 0, 1.0F / 8.0F), floatGradient(), {.absolute = 1.0F / 16.0F, .relative = 1.0F / 32.0F}, true},
			{"the alpha compared with four channels", floatChanged({0}, 3, 0.25F), floatGradient(), {}, false},
			{"the alpha left out with three", floatChanged({0}, 3, 0.25F), floatGradient(), {.channels = 3}, true},
			{"red only with one", floatChanged({0}, 2, 0.25F), floatGradient(), {.channels = 1}, true},
			{"two texels out, two allowed", floatChanged({1, 7}, 2, 1.0F), floatGradient(), {.texelsOut = 2}, true},
			{"three texels out, two allowed", floatChanged({1, 7, 11}, 2, 1.0F), floatGradient(), {.texelsOut = 2}, false},
			{"a NaN never passes", floatChanged({3}, 1, NaN, true), floatGradient(), {.absolute = 1000.0F}, false},
			{"a NaN in the reference neither", floatGradient(), floatChanged({3}, 1, NaN, true), {.absolute = 1000.0F}, false},
			{"equal infinities pass", floatChanged({3}, 0, Infinity, true), floatChanged({3}, 0, Infinity, true), {}, true},
			{"an infinity against a value does not", floatChanged({3}, 0, Infinity, true), floatGradient(), {.absolute = 1000.0F, .relative = 1000.0F}, false},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.label);
			EXPECT_EQ(static_cast< bool >(matchesReference(entry.got, entry.expected, entry.tolerance, "case")), entry.matches);
		}

		/* Pictures that cannot be compared texel by texel. */
		EXPECT_NE(std::string{matchesReference(FloatImage{3, 4, Base::PixelFactory::ChannelMode::RGBA}, floatGradient(), {.absolute = 1000.0F}, "sizes").message()}.find("the sizes differ: got 3x4, expected 4x3"), std::string::npos);
		EXPECT_FALSE(std::filesystem::exists(this->artefact("sizes", "difference")));
		EXPECT_NE(std::string{matchesReference(FloatImage{4, 3, Base::PixelFactory::ChannelMode::RGB}, floatGradient(), {}).message()}.find("not an RGBA float picture"), std::string::npos);
		EXPECT_FALSE(matchesReference(floatGradient(), floatGradient(), {.channels = 5}));
	}

	/* How a float image is shown in 8 bits: the colour divided by the white, the alpha as it is, a value that is not finite at full. */
	TEST(OffscreenDisplayTest, TheColourIsDividedByTheWhiteAndNonFiniteValuesShowAtFull)
	{
		struct Case
		{
			float value;
			float white;
			std::array< uint8_t, 2 > shown;
		};

		/* Each value goes into red and alpha: red is divided by the white, alpha is not. */
		const std::array< Case, 6 > cases{{
			{0.5F, 1.0F, {128, 128}},
			{0.5F, 4.0F, {32, 128}},
			{2.0F, 1.0F, {255, 255}},
			{-1.0F, 2.0F, {0, 0}},
			{std::numeric_limits< float >::infinity(), 2.0F, {255, 255}},
			{std::numeric_limits< float >::quiet_NaN(), 2.0F, {255, 255}},
		}};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(::testing::Message() << entry.value << " over a white of " << entry.white);
			FloatImage image{1, 1, Base::PixelFactory::ChannelMode::RGBA};
			image.data() = {entry.value, 0.0F, 0.0F, entry.value};

			const auto shown = pixelAt(displayed(image, entry.white), 0, 0);
			EXPECT_EQ(shown[0], entry.shown[0]);
			EXPECT_EQ(shown[3], entry.shown[1]);
		}
	}

	/* A float failure names the worst texel and leaves the three images: got and expected shown with the reference's white, the difference against the bounds. */
	TEST_F(ImageComparisonTest, AFloatFailureLeavesTheThreeImagesShownWithTheReferencesWhite)
	{
		const auto expected = floatGradient();
		/* Texel 5 is out by a quarter in green (twice the bound and more); texel 9 within it by a 32nd in blue, texel 0 by a 64th in alpha. */
		auto got = floatChanged({5}, 1, 0.25F);
		got.data()[9 * 4 + 2] += 1.0F / 32.0F;
		got.data()[0 * 4 + 3] -= 1.0F / 64.0F;

		const FloatTolerance tolerance{.absolute = 1.0F / 16.0F};
		EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(matchesReference(got, expected, tolerance, "hdr")), "1 of 12 texels differ by more than 0.0625");

		const auto result = matchesReference(got, expected, tolerance, "hdr");
		ASSERT_FALSE(result);
		const std::string message = result.message();
		EXPECT_NE(message.find("the largest difference, 0.25 in green, is at (1, 1)"), std::string::npos) << message;
		EXPECT_NE(message.find("white = 2.75"), std::string::npos) << message;

		for ( const auto * kind : {"got", "expected", "difference"} )
		{
			EXPECT_NE(message.find(this->artefact("hdr", kind).string()), std::string::npos) << kind << ": " << message;
		}

		/* The reference's largest red, 2.75, is its white: texel 11 (2.75, 0.3125, 0.5, 0.75), texel 4 (1, 0.75, 0.5, 0.75). */
		const auto shownExpected = decoded(this->artefact("hdr", "expected"));
		EXPECT_EQ(pixelAt(shownExpected, 3, 2), (std::array< uint8_t, 4 >{255, 29, 46, 191}));
		EXPECT_EQ(pixelAt(shownExpected, 0, 1), (std::array< uint8_t, 4 >{93, 70, 46, 191}));
		EXPECT_EQ(decoded(this->artefact("hdr", "got")).data(), displayed(got, 2.75F).data());

		/* The difference: |got - expected| over twice the bound (1/8) per channel, the colour raised to the alpha's, opaque. */
		const auto difference = decoded(this->artefact("hdr", "difference"));
		ASSERT_EQ(difference.width(), 4U);
		ASSERT_EQ(difference.height(), 3U);

		for ( uint32_t texel = 0; texel < 12; ++texel )
		{
			std::array< uint8_t, 4 > shown{0, 0, 0, 255};

			switch ( texel )
			{
				case 0 : shown = {32, 32, 32, 255}; break;
				case 5 : shown = {0, 255, 0, 255}; break;
				case 9 : shown = {0, 0, 64, 255}; break;
				default : break;
			}

			EXPECT_EQ(pixelAt(difference, texel % 4, texel / 4), shown) << "texel " << texel;
		}
	}

	/* The CPU reference: pixel centres inside a triangle, either winding, row 0 at clip-space y = -1. */
	TEST(OffscreenCoverageTest, TheReferenceCoversThePixelCentresInsideEitherWinding)
	{
		/* The lower-left half of a 4 × 4 target, split on its diagonal: the centres strictly below it and those on it. */
		const ClipTriangle clockwise{{{-1.0F, -1.0F}, {1.0F, 1.0F}, {-1.0F, 1.0F}}};
		const ClipTriangle counterClockwise{{{-1.0F, -1.0F}, {-1.0F, 1.0F}, {1.0F, 1.0F}}};
		const std::vector< bool > expected{
			true,  false, false, false,
			true,  true,  false, false,
			true,  true,  true,  false,
			true,  true,  true,  true,
		};

		EXPECT_EQ(coverage({clockwise}, 4, 4), expected);
		EXPECT_EQ(coverage({counterClockwise}, 4, 4), expected);

		const auto painted = paint(expected, 4, 4, {1.0F, 0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F, 0.5F});
		EXPECT_EQ(pixelAt(painted, 0, 3), (std::array< uint8_t, 4 >{255, 0, 0, 255}));
		EXPECT_EQ(pixelAt(painted, 3, 0), (std::array< uint8_t, 4 >{0, 0, 255, 128}));
	}

	/* A pass recorded by the caller on the target's command buffer: its draws, then the read-back compared with the CPU reference. */
	TEST_F(TriangleTest, APassRecordedByTheCallerReadsBackAsItsCPUReference)
	{
		auto pipeline = this->makePipeline();
		ASSERT_TRUE(pipeline->isCreated());

		FakeGeometry green;
		green.ranges = {{3, 3}};

		ASSERT_TRUE(m_offscreen->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			m_offscreen->beginPass(commandBuffer, ClearColor);
			commandBuffer.bind(*pipeline);
			commandBuffer.bind(*m_vertices, 0);
			commandBuffer.draw(green);
			m_offscreen->endPass(commandBuffer);
		}));
		m_frame = m_offscreen->readBack();

		this->expectTriangleOverClearColor();

		/* A frame with the green triangle somewhere else is caught (its images go to a scratch folder). */
		const ScratchDirectory scratch;
		ScopedEnvironment environment;
		environment.set(ArtefactDirectoryVariable, scratch.path().string());
		const auto corner = [] (size_t vertex) { return std::array< float, 2 >{Vertices[vertex * 6], -Vertices[vertex * 6 + 1]}; };
		const auto flipped = paint(coverage({{corner(3), corner(4), corner(5)}}, TargetSize, TargetSize), TargetSize, TargetSize, Green, ClearColor);
		EXPECT_FALSE(matchesReference(m_frame, flipped, {.channel = 1, .pixelsOut = 4}, "flipped"));
	}

	namespace
	{
		/** @brief The triangle fixture's device with a target of its own that has a depth attachment. */
		class DepthTargetTest : public TriangleTest
		{
			protected:

				void
				SetUp () override
				{
					TriangleTest::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_deep = std::make_unique< Target >(m_pool, this->queue(), TargetSize, TargetSize, true);
					ASSERT_TRUE(m_deep->create());
				}

				void
				TearDown () override
				{
					m_deep.reset();
					TriangleTest::TearDown();
				}

				std::unique_ptr< Target > m_deep;
		};
	}

	/* With the depth attachment the nearer of two overlapping triangles shows whatever the order; without, the last drawn. */
	TEST_F(DepthTargetTest, TheDepthAttachmentKeepsTheNearerDraw)
	{
		/* A near blue triangle and a far green one over the same pixels, the far one drawn last. */
		const std::vector< float > overlapping{
			-0.8F, -0.8F, 0.2F,   0.0F, 0.0F, 1.0F,
			 0.8F, -0.8F, 0.2F,   0.0F, 0.0F, 1.0F,
			 0.0F,  0.8F, 0.2F,   0.0F, 0.0F, 1.0F,
			-0.8F, -0.8F, 0.8F,   0.0F, 1.0F, 0.0F,
			 0.8F, -0.8F, 0.8F,   0.0F, 1.0F, 0.0F,
			 0.0F,  0.8F, 0.8F,   0.0F, 1.0F, 0.0F,
		};
		ASSERT_TRUE(m_vertices->writeData(overlapping));

		const auto mask = coverage({{{{-0.8F, -0.8F}, {0.8F, -0.8F}, {0.0F, 0.8F}}}}, TargetSize, TargetSize);

		struct Case
		{
			const char * label;
			const Target * target;
			Color shown;
		};

		const std::array< Case, 2 > cases{{
			{"with depth", m_deep.get(), Blue},
			{"without depth", m_offscreen.get(), Green},
		}};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.label);

			const auto pipeline = Offscreen::makePipeline(*entry.target, m_modules, m_format, m_layout);
			ASSERT_TRUE(pipeline->isCreated());

			const auto frame = entry.target->draw(ClearColor, [&] (const Vulkan::CommandBuffer & commandBuffer) {
				commandBuffer.bind(*pipeline);
				commandBuffer.bind(*m_vertices, 0);
				commandBuffer.draw(6, 1, 0, 0);
			});

			EXPECT_TRUE(matchesReference(frame, paint(mask, TargetSize, TargetSize, entry.shown, ClearColor), {.channel = 1, .pixelsOut = 4}, entry.target == m_deep.get() ? "depth" : "nodepth"));
		}

		/* The depth read back: the nearer triangle's depth where it covers, the clear depth elsewhere (edge pixels aside). */
		const auto depths = m_deep->readDepth();
		ASSERT_EQ(depths.size(), mask.size());
		size_t wrong = 0;

		for ( size_t index = 0; index < depths.size(); ++index )
		{
			wrong += std::abs(depths[index] - (mask[index] ? 0.2F : 1.0F)) > 1e-6F ? 1U : 0U;
		}

		EXPECT_LE(wrong, 4U);
	}
}
