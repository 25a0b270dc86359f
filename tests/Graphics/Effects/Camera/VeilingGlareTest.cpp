#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CameraEffectTesting.hpp"
#include "Graphics/Effects/Camera/VeilingGlare.hpp"

/*
 * The camera's veiling glare on lavapipe: the sizes of its pyramid, the values its first pass takes from the camera and
 * the pre-exposure, the threshold with its soft knee, the emissive mask and the bloom response on uniform frames
 * (analytic), one bright texel through the whole pyramid against a CPU evaluation of the shaders' taps, a broken texel
 * that adds nothing, and the folded glare that leaves the frame to the tone mapping.
 */

namespace Ovl::Graphics::Effects::Camera
{
	namespace
	{
		using namespace Testing;

		constexpr uint32_t Width{64};
		constexpr uint32_t Height{32};
		/* Fully blooming (high nibble 15), not emissive. */
		constexpr uint8_t FullBloom{0xF0};
		constexpr glm::dvec3 LuminanceWeights{0.2126, 0.7152, 0.0722};

		/* ---- The CPU model of the three shaders, level by level, each level stored as half floats. ---- */

		/** @brief The first downsample's threshold of a colour: soft knee, emissive mask and bloom response of the blue byte. */
		[[nodiscard]]
		glm::dvec4
		thresholded (glm::dvec4 color, const VeilingGlare::PushConstants & push, uint8_t blue)
		{
			const double bloomContribution = static_cast< double >(blue >> 4) / 15.0;
			const double emissiveMask = static_cast< double >(blue & 0xF) / 15.0;
			const double threshold = push.threshold * glm::mix(1.0, 0.1, emissiveMask);
			const double brightness = std::max({color.r, color.g, color.b});
			const double knee = threshold * push.softKnee;
			double soft = std::clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
			soft = soft * soft / (4.0 * knee + 0.00001);

			const glm::dvec3 rgb = glm::dvec3{color} * (std::max(soft, brightness - threshold) / std::max(brightness, 0.00001)) * bloomContribution;

			return {rgb, color.a};
		}

		/** @brief A downsample pass into a level of that size from the source, at the pushed texel size. */
		[[nodiscard]]
		Texels
		downsample (const Texels & source, Extent size, const VeilingGlare::PushConstants & push, uint8_t blue)
		{
			auto level = Texels::filled(size.width, size.height, glm::dvec4{0.0});
			constexpr std::array< std::array< double, 2 >, 13 > Offsets{{
				{-1, -1}, {0, -1}, {1, -1}, {-0.5, -0.5}, {0.5, -0.5}, {-1, 0}, {0, 0}, {1, 0}, {-0.5, 0.5}, {0.5, 0.5}, {-1, 1}, {0, 1}, {1, 1}
			}};

			for ( uint32_t y = 0; y < size.height; ++y )
			{
				for ( uint32_t x = 0; x < size.width; ++x )
				{
					const double u = (x + 0.5) / size.width;
					const double v = (y + 0.5) / size.height;
					std::array< glm::dvec4, 13 > taps;

					for ( size_t tap = 0; tap < Offsets.size(); ++tap )
					{
						taps[tap] = source.sample(u + Offsets[tap][0] * push.texelSizeX, v + Offsets[tap][1] * push.texelSizeY);
					}

					/* A B C D E F G H I J K L M */
					const auto & [A, B, C, D, E, F, G, H, I, J, K, L, M] = taps;
					const std::array< glm::dvec4, 5 > groups{D + E + I + J, A + B + F + G, B + C + G + H, F + G + K + L, G + H + L + M};
					glm::dvec4 color;

					if ( push.firstPass != 0 )
					{
						std::array< double, 5 > weights;

						for ( size_t group = 0; group < groups.size(); ++group )
						{
							weights[group] = 1.0 / (1.0 + glm::dot(glm::dvec3{groups[group]} * 0.25, LuminanceWeights) * push.karisLuminanceScale);
						}

						const double sum = weights[0] * 0.5 + (weights[1] + weights[2] + weights[3] + weights[4]) * 0.125;
						color = (groups[0] * 0.5 * weights[0] + (groups[1] * weights[1] + groups[2] * weights[2] + groups[3] * weights[3] + groups[4] * weights[4]) * 0.125) / (sum * 4.0 + 0.00001);
						color = thresholded(color, push, blue);
					}
					else
					{
						color = (groups[0] * 0.5 + (groups[1] + groups[2] + groups[3] + groups[4]) * 0.125) * 0.25;
					}

					level.at(x, y) = glm::clamp(color, 0.0, static_cast< double >(push.fireflyClamp));
				}
			}

			return level.asHalfFloats();
		}

		/** @brief An upsample pass: the tent of the coarser level at the spread texel size plus the level of the same size. */
		[[nodiscard]]
		Texels
		upsample (const Texels & coarse, const Texels & same, const VeilingGlare::PushConstants & push)
		{
			auto level = Texels::filled(same.width, same.height, glm::dvec4{0.0});
			const double sx = push.texelSizeX * push.spread;
			const double sy = push.texelSizeY * push.spread;

			for ( uint32_t y = 0; y < same.height; ++y )
			{
				for ( uint32_t x = 0; x < same.width; ++x )
				{
					const double u = (x + 0.5) / same.width;
					const double v = (y + 0.5) / same.height;
					glm::dvec4 sum{0.0};

					for ( int dy = -1; dy <= 1; ++dy )
					{
						for ( int dx = -1; dx <= 1; ++dx )
						{
							const double weight = (dx == 0 ? 2.0 : 1.0) * (dy == 0 ? 2.0 : 1.0);
							sum += coarse.sample(u + dx * sx, v + dy * sy) * weight;
						}
					}

					level.at(x, y) = sum / 16.0 + same.sample(u, v);
				}
			}

			return level.asHalfFloats();
		}

		/** @brief The glare of a frame (the last upsample level) and the composite, from the pushed values of the first pass. */
		struct GlareReference
		{
			Texels glare;
			Texels output;
		};

		[[nodiscard]]
		GlareReference
		evaluateGlare (const Texels & input, uint8_t blue, VeilingGlare::PushConstants push)
		{
			const auto sizes = VeilingGlare::downsampleSizes(input.width, input.height);
			std::array< Texels, VeilingGlare::DownsampleLevels > down;

			push.texelSizeX = 1.0F / static_cast< float >(input.width);
			push.texelSizeY = 1.0F / static_cast< float >(input.height);
			down[0] = downsample(input, sizes[0], push, blue);

			push.threshold = 0.0F;
			push.firstPass = 0;

			for ( size_t level = 1; level < down.size(); ++level )
			{
				push.texelSizeX = 1.0F / static_cast< float >(down[level - 1].width);
				push.texelSizeY = 1.0F / static_cast< float >(down[level - 1].height);
				down[level] = downsample(down[level - 1], sizes[level], push, blue);
			}

			Texels up = down.back();

			for ( size_t level = 0; level < VeilingGlare::UpsampleLevels; ++level )
			{
				const auto & same = down[VeilingGlare::UpsampleLevels - 1 - level];
				push.texelSizeX = 1.0F / static_cast< float >(same.width);
				push.texelSizeY = 1.0F / static_cast< float >(same.height);
				up = upsample(up, same, push);
			}

			auto output = Texels::filled(input.width, input.height, glm::dvec4{0.0});

			for ( uint32_t y = 0; y < input.height; ++y )
			{
				for ( uint32_t x = 0; x < input.width; ++x )
				{
					output.at(x, y) = input.at(x, y) + up.sample((x + 0.5) / input.width, (y + 0.5) / input.height) * static_cast< double >(push.intensity);
				}
			}

			return {up, output.asHalfFloats()};
		}

		/**
		 * @brief Whether a read-back matches the model (colour only) within a relative bound plus an absolute one in parts
		 * of the model's brightest value; texels whose model value is not finite are skipped. The message names the count
		 * and the worst texel.
		 */
		[[nodiscard]]
		::testing::AssertionResult
		matches (const FloatImage & got, const Texels & expected, double relative, double absoluteOfPeak)
		{
			if ( got.width() != expected.width || got.height() != expected.height )
			{
				return ::testing::AssertionFailure() << "a " << got.width() << " × " << got.height() << " image for a " << expected.width << " × " << expected.height << " reference";
			}

			double peak = 0.0;

			for ( const auto & value : expected.values )
			{
				for ( glm::length_t channel = 0; channel < 3; ++channel )
				{
					peak = std::isfinite(value[channel]) ? std::max(peak, std::abs(value[channel])) : peak;
				}
			}

			size_t outside = 0;
			double worst = 0.0;
			std::string worstText;

			for ( uint32_t y = 0; y < expected.height; ++y )
			{
				for ( uint32_t x = 0; x < expected.width; ++x )
				{
					for ( glm::length_t channel = 0; channel < 3; ++channel )
					{
						const double reference = expected.at(x, y)[channel];
						const double value = got.data()[(static_cast< size_t >(y) * got.width() + x) * 4 + static_cast< size_t >(channel)];

						if ( !std::isfinite(reference) )
						{
							continue;
						}

						const double bound = absoluteOfPeak * peak + relative * std::abs(reference);
						const double excess = std::isfinite(value) ? std::abs(value - reference) / bound : std::numeric_limits< double >::infinity();

						if ( excess > 1.0 )
						{
							++outside;
						}

						if ( excess > worst )
						{
							worst = excess;
							worstText = "texel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(channel) + ": " + std::to_string(value) + " for " + std::to_string(reference);
						}
					}
				}
			}

			if ( outside > 0 )
			{
				return ::testing::AssertionFailure() << outside << " channels outside the bound, the worst " << worst << " times it at " << worstText;
			}

			return ::testing::AssertionSuccess() << "the worst " << worst << " times the bound at " << worstText;
		}

		class VeilingGlareTest : public CameraEffectTest
		{
			protected:

				VeilingGlareTest () noexcept : CameraEffectTest{Width, Height} { }

				void
				releaseEffects () override
				{
					m_glare.reset();
				}

				/** @brief A created glare of those parameters at the suite's size. */
				VeilingGlare &
				makeGlare (const VeilingGlare::Parameters & parameters)
				{
					m_glare = std::make_unique< VeilingGlare >(this->renderer(), parameters);
					EXPECT_TRUE(m_glare->create(Width, Height));

					return *m_glare;
				}

				/** @brief One frame of the glare over the inputs: what execute() returned, read back (and the glare level). */
				struct Frame
				{
					const Vulkan::TextureInterface * returned{nullptr};
					FloatImage result;
					FloatImage glare;
				};

				Frame
				draw (const FrameContext & context)
				{
					Frame frame;
					frame.returned = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						return m_glare->execute(commandBuffer, m_inputs->color(), context);
					});

					if ( frame.returned != nullptr )
					{
						frame.result = this->readFloats(*frame.returned);
					}

					if ( m_glare->glare().isCreated() )
					{
						frame.glare = this->readFloats(m_glare->glare());
					}

					return frame;
				}

				std::unique_ptr< VeilingGlare > m_glare;
		};
	}

	TEST(VeilingGlareSizes, EachLevelHalvesTheOneBeforeAndNeverFallsBelowOneTexel)
	{
		struct Case
		{
			Extent frame;
			std::array< Extent, VeilingGlare::DownsampleLevels > levels;
		};

		const std::vector< Case > cases{
			{{1920, 1080}, {{{960, 540}, {480, 270}, {240, 135}, {120, 67}, {60, 33}}}},
			{{64, 32}, {{{32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}}}},
			{{2, 2}, {{{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}}},
			{{1, 7}, {{{1, 3}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}}},
		};

		for ( const auto & [frame, levels] : cases )
		{
			EXPECT_EQ(sizesOf(VeilingGlare::downsampleSizes(frame.width, frame.height)), sizesOf(levels)) << frame.width << " × " << frame.height;
		}
	}

	/* The camera's current bloom values win over the parameters; the threshold and the firefly ceiling are in the chain's
	 * pre-exposed units, a pre-exposure that is no finite positive number counting as 1. */
	TEST_F(VeilingGlareTest, TheFirstPassTakesTheCameraAndThePreExposure)
	{
		const VeilingGlare::Parameters parameters{.threshold = 200.0F, .softKnee = 0.5F, .intensity = 0.25F, .spread = 1.5F};
		m_camera->setBloomThreshold(0.5F);
		m_camera->setBloomIntensity(0.125F);

		struct Case
		{
			const char * name;
			bool camera;
			float preExposure;
			float exposure;
			float threshold;
			float fireflyClamp;
			float intensity;
			float karisLuminanceScale;
		};

		constexpr auto Infinity{std::numeric_limits< float >::infinity()};
		constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};
		const std::vector< Case > cases{
			{"parameters", false, 1.0F, 0.0F, 200.0F, 200.0F * 64.0F, 0.25F, 1.0F},
			{"parameters at pre-exposure 4", false, 4.0F, 0.0F, 800.0F, 200.0F * 64.0F * 4.0F, 0.25F, 0.25F},
			{"the displayed exposure weights", false, 4.0F, 0.002F, 800.0F, 200.0F * 64.0F * 4.0F, 0.25F, 0.002F},
			{"camera below one nit", true, 1.0F, 0.0F, 0.5F, 64.0F, 0.125F, 1.0F},
			{"camera at pre-exposure 0.5", true, 0.5F, 0.0F, 0.25F, 32.0F, 0.125F, 2.0F},
			{"pre-exposure 0", false, 0.0F, 0.0F, 200.0F, 200.0F * 64.0F, 0.25F, 1.0F},
			{"negative pre-exposure", false, -2.0F, 0.0F, 200.0F, 200.0F * 64.0F, 0.25F, 1.0F},
			{"infinite pre-exposure", false, Infinity, 0.0F, 200.0F, 200.0F * 64.0F, 0.25F, 1.0F},
			{"NaN pre-exposure", false, NaN, 0.0F, 200.0F, 200.0F * 64.0F, 0.25F, 1.0F},
		};

		for ( const auto & testCase : cases )
		{
			auto context = this->frameContext(testCase.camera, testCase.preExposure);
			context.exposure = testCase.exposure;
			const auto values = VeilingGlare::firstPassValues(parameters, context);

			EXPECT_FLOAT_EQ(values.threshold, testCase.threshold) << testCase.name;
			EXPECT_FLOAT_EQ(values.fireflyClamp, testCase.fireflyClamp) << testCase.name;
			EXPECT_FLOAT_EQ(values.intensity, testCase.intensity) << testCase.name;
			EXPECT_FLOAT_EQ(values.karisLuminanceScale, testCase.karisLuminanceScale) << testCase.name;
			EXPECT_EQ(values.softKnee, 0.5F) << testCase.name;
			EXPECT_EQ(values.spread, 1.5F) << testCase.name;
			EXPECT_EQ(values.firstPass, 1U) << testCase.name;
		}
	}

	/*
	 * On a uniform frame every downsample level holds the thresholded colour d of the first pass and the upsample levels
	 * add up to 5 d, so the glare and the composite are known in closed form: d is the colour c weighted by the
	 * anti-firefly average (4cw / (4w + 1e-5), w = 1 / (1 + c K)), kept above the threshold with its soft knee, scaled by
	 * the bloom response and clamped to the firefly ceiling.
	 */
	TEST_F(VeilingGlareTest, TheThresholdKeepsTheLightAboveItWithASoftKneeOnAUniformFrame)
	{
		struct Case
		{
			const char * name;
			float nits;
			uint8_t blue;
			float threshold;
			float preExposure;
		};

		const std::vector< Case > cases{
			{"well above", 1500.0F, FullBloom, 1000.0F, 1.0F},
			{"inside the knee", 800.0F, FullBloom, 1000.0F, 1.0F},
			{"below the knee", 400.0F, FullBloom, 1000.0F, 1.0F},
			{"emissive: a tenth of the threshold", 400.0F, 0xFF, 1000.0F, 1.0F},
			{"half blooming", 1500.0F, 0x70, 1000.0F, 1.0F},
			{"not blooming", 1500.0F, 0x0F, 1000.0F, 1.0F},
			{"pre-exposed by 4", 1500.0F, FullBloom, 1000.0F, 4.0F},
			{"clamped at 64 for a threshold below 1", 1000.0F, FullBloom, 0.5F, 1.0F},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			const float chain = testCase.nits * testCase.preExposure;
			ASSERT_NO_FATAL_FAILURE(this->setColor(uniformImage(Width, Height, {chain, chain, chain, 1.0F})));
			ASSERT_NO_FATAL_FAILURE(this->setMaterialBlue(testCase.blue));

			const VeilingGlare::Parameters parameters{.threshold = testCase.threshold, .softKnee = 0.5F, .intensity = 0.25F, .spread = 1.0F};
			this->makeGlare(parameters);
			const auto context = this->frameContext(false, testCase.preExposure);
			const auto push = VeilingGlare::firstPassValues(parameters, context);

			const double c = chain;
			const double w = 1.0 / (1.0 + c * push.karisLuminanceScale);
			const double averaged = 4.0 * c * w / (4.0 * w + 0.00001);
			const double d = std::clamp(thresholded(glm::dvec4{averaged, averaged, averaged, 1.0}, push, testCase.blue).r, 0.0, static_cast< double >(push.fireflyClamp));
			const auto expectedGlare = Texels::filled(Width / 2, Height / 2, glm::dvec4{5.0 * d});
			const auto expectedOutput = Texels::filled(Width, Height, glm::dvec4{c + 5.0 * d * 0.25});

			const auto frame = this->draw(context);
			ASSERT_NE(frame.returned, nullptr);
			EXPECT_NE(frame.returned, &m_inputs->color());
			EXPECT_TRUE(matches(frame.glare, expectedGlare, 4e-3, 1e-6));
			EXPECT_TRUE(matches(frame.result, expectedOutput, 2e-3, 1e-6));
		}
	}

	/*
	 * One bright texel on a dim frame, through the thirteen taps of each downsample, the tents of each upsample and the
	 * composite, against the same taps evaluated on the CPU, level by level in half floats. A NaN texel far from it adds
	 * nothing: the taps that read it give zero rather than spreading it. Folded, the same glare is built, no composite is
	 * drawn and the chain colour comes back as it was.
	 */
	TEST_F(VeilingGlareTest, OneBrightTexelThroughThePyramidMatchesItsTapsAndFoldingLeavesTheFrame)
	{
		auto color = uniformImage(Width, Height, {1.0F, 1.0F, 1.0F, 1.0F});
		setTexel(color, 21, 10, {8000.0F, 4000.0F, 2000.0F, 1.0F});
		setTexel(color, 23, 11, {3000.0F, 3000.0F, 3000.0F, 1.0F});

		for ( const bool broken : {false, true} )
		{
			SCOPED_TRACE(broken ? "with a NaN texel" : "finite");

			auto frameColor = color;

			if ( broken )
			{
				setTexel(frameColor, 52, 25, {std::numeric_limits< float >::quiet_NaN(), 1.0F, 1.0F, 1.0F});
			}

			ASSERT_NO_FATAL_FAILURE(this->setColor(frameColor));
			ASSERT_NO_FATAL_FAILURE(this->setMaterialBlue(FullBloom));

			const VeilingGlare::Parameters parameters{.threshold = 1000.0F, .softKnee = 0.5F, .intensity = 0.5F, .spread = 1.0F};
			auto & glare = this->makeGlare(parameters);
			const auto context = this->frameContext(false);

			/* The model starts from the frame without the broken texel: what it reads must come to nothing. */
			const auto reference = evaluateGlare(Texels::fromImage(color).asHalfFloats(), FullBloom, VeilingGlare::firstPassValues(parameters, context));

			const auto unfolded = this->draw(context);
			ASSERT_NE(unfolded.returned, nullptr);
			EXPECT_NE(unfolded.returned, &m_inputs->color());
			EXPECT_TRUE(matches(unfolded.glare, reference.glare, 5e-3, 1e-5));

			auto expectedOutput = reference.output;

			/* The composite reads the chain colour through a linear sampler: the broken texel and the neighbours its
			 * filter touches (at a weight of 0) stay broken there, as they came. */
			if ( broken )
			{
				for ( uint32_t y = 24; y <= 26; ++y )
				{
					for ( uint32_t x = 51; x <= 53; ++x )
					{
						expectedOutput.at(x, y) = glm::dvec4{std::numeric_limits< double >::quiet_NaN()};
					}
				}
			}

			EXPECT_TRUE(matches(unfolded.result, expectedOutput, 5e-3, 1e-5));

			glare.setFolded(true);
			const auto folded = this->draw(context);
			EXPECT_EQ(folded.returned, &m_inputs->color());
			EXPECT_TRUE(matches(folded.glare, reference.glare, 5e-3, 1e-5));
		}
	}

	/* Whatever keeps the glare from running this frame hands the chain colour on untouched. */
	TEST_F(VeilingGlareTest, AGlareThatCannotRunPassesTheChainColourOn)
	{
		ASSERT_NO_FATAL_FAILURE(this->setColor(uniformImage(Width, Height, {2000.0F, 2000.0F, 2000.0F, 1.0F})));

		/* Never created. */
		m_glare = std::make_unique< VeilingGlare >(this->renderer(), VeilingGlare::Parameters{});
		ASSERT_NO_FATAL_FAILURE(this->setMaterialBlue(FullBloom));
		EXPECT_EQ(this->draw(this->frameContext(true)).returned, &m_inputs->color());

		/* Created, but the frame grabbed no material properties. */
		ASSERT_TRUE(m_glare->create(Width, Height));
		auto context = this->frameContext(true);
		context.materialProperties = nullptr;
		EXPECT_EQ(this->draw(context).returned, &m_inputs->color());

		/* Destroyed (twice: the second finds nothing to release). */
		m_glare->destroy();
		m_glare->destroy();
		EXPECT_EQ(this->draw(this->frameContext(true)).returned, &m_inputs->color());
		EXPECT_FALSE(m_glare->glare().isCreated());
	}
}
