#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "Graphics/IBLTexture.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/SkyEnvironment.hpp"
#include "SkyTesting.hpp"
#include "Support/ImageReadback.hpp"

using namespace Ovl::Graphics;
using Ovl::Base::Severity;
using Inputs = SkyEnvironment::Inputs;

namespace
{
	/* A direction at an elevation above the horizon (degrees), azimuth along +Z. */
	SkyEnvironment::Vector3
	elevated (double degrees) noexcept
	{
		const auto radians = degrees * std::numbers::pi / 180.0;

		return {0.0F, static_cast< float >(std::sin(radians)), static_cast< float >(std::cos(radians))};
	}

	Inputs
	sky (double elevation, float illuminance = 100000.0F, float saturation = 1.0F)
	{
		Inputs inputs;
		inputs.sunDirection = elevated(elevation);
		inputs.sunIlluminance = {illuminance, illuminance, illuminance};
		inputs.saturation = saturation;

		return inputs;
	}
}

/* When a new cycle is due and when the change is large enough to run it at once. */
TEST(SkyEnvironmentDecisionTest, CycleAndLargeChangeThresholds)
{
	struct Case
	{
		Inputs last;
		Inputs candidate;
		bool differs;
		bool large;
		const char * what;
	};

	const std::vector< Case > cases{
		{sky(30.0), sky(30.0), false, false, "unchanged"},
		{sky(30.0), sky(30.2), false, false, "a 0.2° turn"},
		{sky(30.0), sky(31.0), true, false, "a 1° turn"},
		{sky(30.0), sky(36.0), true, true, "a 6° turn"},
		{sky(30.0), sky(30.0, 200000.0F), true, false, "exactly twice as bright"},
		{sky(30.0), sky(30.0, 201000.0F), true, true, "2.01 times as bright"},
		{sky(30.0), sky(30.0, 49000.0F), true, true, "less than half as bright"},
		{sky(30.0), sky(30.0, 100500.0F), false, false, "0.5 % brighter"},
		{sky(30.0), sky(30.0, 100000.0F, 1.005F), false, false, "0.5 % more saturated"},
		{sky(30.0), sky(30.0, 100000.0F, 1.02F), true, false, "2 % more saturated"},
		{sky(30.0, 0.0F), sky(30.0, 0.000005F), false, false, "below the absolute floor of a dark sky"},
		{sky(30.0, 0.0F), sky(30.0, 0.00002F), true, false, "past the absolute floor; still within the brightness floor"}
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(SkyEnvironment::differsFrom(entry.last, entry.candidate), entry.differs) << entry.what;
		EXPECT_EQ(SkyEnvironment::isLargeChange(entry.last, entry.candidate), entry.large) << entry.what;
	}

	/* A tint change in any channel or of the intensity counts like the others. */
	auto tinted = sky(30.0);
	tinted.tintIntensity = {1.0F, 1.0F, 1.03F, 1.0F};
	EXPECT_TRUE(SkyEnvironment::differsFrom(sky(30.0), tinted));
	tinted.tintIntensity = {1.0F, 1.0F, 1.0F, 0.95F};
	EXPECT_TRUE(SkyEnvironment::differsFrom(sky(30.0), tinted));
}

/* The capture shader compiles to valid SPIR-V with a 24-byte push-constant block. */
TEST(SkyEnvironmentDecisionTest, CaptureShaderCompiles)
{
	std::string log;
	const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Compute, SkyEnvironment::captureShaderSource(), &log);
	ASSERT_TRUE(words.has_value()) << log;
	EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &log)) << log;

	const auto blocks = Ovl::Tests::reflectBlocks(Ovl::Tests::ShaderStage::Compute, SkyEnvironment::captureShaderSource(), &log);
	ASSERT_TRUE(blocks.contains("CapturePushConstants")) << log;
	EXPECT_EQ(blocks.at("CapturePushConstants").size, static_cast< int32_t >(SkyEnvironment::CapturePushConstantBytes));
}

namespace
{
	class SkyEnvironmentTest : public Ovl::Tests::SkyFixture
	{
		protected:

			void
			SetUp () override
			{
				SkyFixture::SetUp();
				/* The renderer's IBL baker comes with its default resources. */
				this->renderer().createDefaultResources(m_harness.resources());
				ASSERT_NE(this->renderer().iblBaker(), nullptr);
				ASSERT_TRUE(m_sky.createOnHardware(this->renderer()));
			}

			/* One frame: the sky view, then one environment stage, submitted (or not) and reported. */
			bool
			frame (double elevation, float illuminance = 100000.0F, bool submit = true)
			{
				SkyFrameInputs inputs;
				inputs.sunDirection = elevated(elevation);
				inputs.sunIlluminance = {illuminance, illuminance, illuminance};

				if ( !submit )
				{
					const Ovl::Vulkan::CommandBuffer commandBuffer{m_pool};
					static_cast< void >(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
					m_sky.recordFrame(commandBuffer, inputs);
					m_sky.recordEnvironment(this->renderer(), commandBuffer, inputs, {});
					static_cast< void >(commandBuffer.end());
					m_sky.environment().onSubmitted(false);

					return true;
				}

				const auto ran = this->submitAndWait([&] (const Ovl::Vulkan::CommandBuffer & commandBuffer) {
					m_sky.recordFrame(commandBuffer, inputs);
					m_sky.recordEnvironment(this->renderer(), commandBuffer, inputs, {});
				});
				m_sky.environment().onSubmitted(ran);

				return ran;
			}

			/* Frames at the same inputs until a result is ready; the count, or nothing within the bound. */
			std::optional< int >
			framesUntilReady (double elevation, float illuminance = 100000.0F)
			{
				for ( int count = 1; count <= 12; ++count )
				{
					if ( !this->frame(elevation, illuminance) )
					{
						return std::nullopt;
					}

					if ( auto publication = m_sky.environment().takePublication(); publication.has_value() )
					{
						m_last = std::move(publication);

						return count;
					}
				}

				return std::nullopt;
			}

			SkyAtmosphere m_sky{"TestSky", AtmosphereParameters::earth()};
			std::optional< SkyEnvironment::Publication > m_last;
	};
}

/* The first cycle spreads over eight frames; small turns start none, 1° a spread one, 6° a whole one in a single frame. */
TEST_F(SkyEnvironmentTest, CyclesFollowTheSunsMotion)
{
	auto & environment = m_sky.environment();

	EXPECT_EQ(this->framesUntilReady(30.0), 8);
	EXPECT_EQ(m_traces.count(Severity::Info, SkyEnvironment::TracerTag, "Sky environment 'TestSky': first IBL baked from the sky."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Success, SkyEnvironment::TracerTag, "Sky environment 'TestSky': a ring of 6 sets (capture 64², irradiance 32², prefiltered 128² × 6), one stage per frame."), 1U);
	ASSERT_TRUE(m_last.has_value());
	EXPECT_FALSE(m_last->largeChange);
	const auto firstIrradiance = m_last->irradiance;

	/* 0.2°: nothing is recorded. */
	ASSERT_TRUE(this->frame(30.2));
	EXPECT_EQ(environment.stage(), 0U);
	EXPECT_FALSE(environment.takePublication().has_value());

	/* 1°: a spread cycle into the next ring set. */
	EXPECT_EQ(this->framesUntilReady(31.0), 8);
	ASSERT_TRUE(m_last.has_value());
	EXPECT_NE(m_last->irradiance, firstIrradiance);
	EXPECT_FALSE(environment.recordedWholeCycle());

	/* 6°: the whole cycle in one frame, offered at once. */
	ASSERT_TRUE(this->frame(37.0));
	EXPECT_TRUE(environment.recordedWholeCycle());
	EXPECT_EQ(environment.stage(), 0U);
	ASSERT_TRUE(environment.immediatePublication().has_value());
	EXPECT_TRUE(environment.immediatePublication()->largeChange);
	EXPECT_NEAR(environment.immediatePublication()->sunDirection[1], std::sin(37.0 * std::numbers::pi / 180.0), 1.0e-6);

	/* The ready result is handed over once. */
	EXPECT_TRUE(environment.takePublication().has_value());
	EXPECT_FALSE(environment.takePublication().has_value());

	/* The next frame drops the immediate offer. */
	ASSERT_TRUE(this->frame(37.0));
	EXPECT_FALSE(environment.immediatePublication().has_value());
	EXPECT_FALSE(environment.recordedWholeCycle());

	/* Brightness: exactly twice is a spread cycle, more than twice runs at once. */
	EXPECT_EQ(this->framesUntilReady(37.0, 200000.0F), 8);
	ASSERT_TRUE(this->frame(37.0, 402000.0F));
	EXPECT_TRUE(environment.recordedWholeCycle());
	EXPECT_EQ(m_traces.count(Severity::Info, SkyEnvironment::TracerTag, "Sky environment 'TestSky': first IBL baked from the sky."), 1U);
}

/* An unsubmitted frame drops its stage work: the cycle restarts from capture with the same inputs. */
TEST_F(SkyEnvironmentTest, FailedSubmissionRestartsTheCycle)
{
	auto & environment = m_sky.environment();

	for ( int index = 0; index < 3; ++index )
	{
		ASSERT_TRUE(this->frame(30.0));
	}

	EXPECT_EQ(environment.stage(), 3U);

	/* The fourth frame is lost; the next one starts over at the capture. */
	ASSERT_TRUE(this->frame(30.0, 100000.0F, false));
	EXPECT_EQ(environment.stage(), 0U);
	ASSERT_TRUE(this->frame(30.0));
	EXPECT_EQ(environment.stage(), 2U);

	/* Seven more frames finish it: eight in all from the restart. */
	for ( int index = 0; index < 6; ++index )
	{
		ASSERT_TRUE(this->frame(30.0));
		EXPECT_FALSE(environment.takePublication().has_value()) << "frame " << index;
	}

	ASSERT_TRUE(this->frame(30.0));
	EXPECT_TRUE(environment.takePublication().has_value());
}

/* Two cycles completing before anyone takes the first leave only the second. */
TEST_F(SkyEnvironmentTest, AnUntakenResultIsReplaced)
{
	auto & environment = m_sky.environment();

	for ( int index = 0; index < 8; ++index )
	{
		ASSERT_TRUE(this->frame(30.0));
	}

	ASSERT_TRUE(this->frame(40.0));
	EXPECT_TRUE(environment.recordedWholeCycle());

	const auto publication = environment.takePublication();
	ASSERT_TRUE(publication.has_value());
	EXPECT_NEAR(publication->sunDirection[1], std::sin(40.0 * std::numbers::pi / 180.0), 1.0e-6);
	EXPECT_FALSE(environment.takePublication().has_value());
}

/* The irradiance cubemap is the cosine convolution of the captured sky: checked against the test's own sum over the read-back capture. */
TEST_F(SkyEnvironmentTest, IrradianceIsTheCosineConvolutionOfTheCapture)
{
	for ( int index = 0; index < 8; ++index )
	{
		ASSERT_TRUE(this->frame(20.0));
	}

	const auto publication = m_sky.environment().takePublication();
	ASSERT_TRUE(publication.has_value());

	const auto faceDirection = [] (uint32_t face, double s, double t) {
		std::array< double, 3 > d{};

		switch ( face )
		{
			case 0 : d = {1.0, -t, -s}; break;
			case 1 : d = {-1.0, -t, s}; break;
			case 2 : d = {s, 1.0, t}; break;
			case 3 : d = {s, -1.0, -t}; break;
			case 4 : d = {s, -t, 1.0}; break;
			default : d = {-s, -t, -1.0}; break;
		}

		const auto length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);

		return std::array< double, 4 >{d[0] / length, d[1] / length, d[2] / length, length};
	};

	/* The capture's level 0, with each texel's direction and solid angle. */
	struct Sample
	{
		std::array< double, 3 > direction;
		std::array< double, 3 > radiance;
		double solidAngle;
	};

	std::vector< Sample > samples;
	constexpr uint32_t Size{64};

	for ( uint32_t face = 0; face < 6; ++face )
	{
		const auto texels = Ovl::Tests::halfTexels(Ovl::Tests::readImageLevel(m_pool, *publication->capture->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, face));
		ASSERT_EQ(texels.size(), Size * Size * 4);

		for ( uint32_t y = 0; y < Size; ++y )
		{
			for ( uint32_t x = 0; x < Size; ++x )
			{
				const auto d = faceDirection(face, 2.0 * (x + 0.5) / Size - 1.0, 2.0 * (y + 0.5) / Size - 1.0);
				const auto index = (y * Size + x) * 4;
				samples.push_back({{d[0], d[1], d[2]}, {texels[index], texels[index + 1], texels[index + 2]}, (4.0 / (Size * Size)) / (d[3] * d[3] * d[3])});
			}
		}
	}

	/* The baker convolves with 512 importance samples read from the capture's mip chain: within 3 % on average, and
	 * within 7 % on the texels facing the bright circumsolar sky. */
	double worst{0.0};
	double total{0.0};
	int count{0};

	for ( uint32_t face = 0; face < 6; ++face )
	{
		const auto irradiance = Ovl::Tests::halfTexels(Ovl::Tests::readImageLevel(m_pool, *publication->irradiance->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, face));
		ASSERT_EQ(irradiance.size(), 32U * 32U * 4U);

		for ( const uint32_t y : {3U, 16U, 28U} )
		{
			for ( const uint32_t x : {3U, 16U, 28U} )
			{
				const auto n = faceDirection(face, 2.0 * (x + 0.5) / 32.0 - 1.0, 2.0 * (y + 0.5) / 32.0 - 1.0);
				std::array< double, 3 > expected{};

				for ( const auto & sample : samples )
				{
					const auto cosine = std::max(0.0, n[0] * sample.direction[0] + n[1] * sample.direction[1] + n[2] * sample.direction[2]);

					for ( size_t c = 0; c < 3; ++c )
					{
						expected[c] += sample.radiance[c] * cosine * sample.solidAngle / std::numbers::pi;
					}
				}

				for ( size_t c = 0; c < 3; ++c )
				{
					const auto error = std::abs(irradiance[(y * 32 + x) * 4 + c] - expected[c]) / expected[c];
					EXPECT_LT(error, 0.07) << "face " << face << " (" << x << ", " << y << "), channel " << c;
					worst = std::max(worst, error);
					total += error;
					count += 1;
				}
			}
		}
	}

	EXPECT_LT(total / count, 0.03);
	RecordProperty("worstIrradianceError", std::to_string(worst));
	RecordProperty("meanIrradianceError", std::to_string(total / count));
}
