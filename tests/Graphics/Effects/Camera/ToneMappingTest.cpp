#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CameraEffectTesting.hpp"
#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/Effects/Camera/VeilingGlare.hpp"
#include "Graphics/Photometry.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"

/*
 * The camera's tone mapping on lavapipe: the plain decisions (the luminance chain, the glare variant of a source, the
 * output format and its gamma), the exposure a camera resolves and the metering it reads back, then frames drawn and
 * read back against the operators evaluated on the CPU: the three curves at two exposures (with the folded glare added
 * first), the manual exposure of a lens, automatic exposure from the first frame and its read-back when the frame slot
 * comes round again, the adaptation of a step, a broken frame, and an output the swap chain's sRGB encoding writes.
 */

namespace Ovl::Graphics::Effects::Camera
{
	namespace
	{
		using namespace Testing;
		using Operator = ToneMapping::Operator;

		constexpr uint32_t Width{32};
		constexpr uint32_t Height{16};
		constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr auto Infinity{std::numeric_limits< float >::infinity()};

		/* The test's own arithmetic of the formulas, in double precision. */
		constexpr double KeyValue{0.125 / 1.2};
		/* The default lens: f/2.8, 1/60 s, ISO 100 (its range 100 to 12800). */
		constexpr double DefaultLensExposure{1.0 / (1.2 * 2.8 * 2.8 * 60.0)};
		constexpr double DefaultMinimumExposure{1.0 / (1.2 * 2.8 * 2.8 / 0.000125)};
		constexpr double DefaultMaximumExposure{1.0 / (1.2 * 2.8 * 2.8 * 60.0 * 100.0 / 12800.0)};

		[[nodiscard]]
		double
		aces (double x)
		{
			return std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
		}

		[[nodiscard]]
		double
		filmicCurve (double x)
		{
			return (x * (0.15 * x + 0.05) + 0.004) / (x * (0.15 * x + 0.50) + 0.06) - 0.02 / 0.30;
		}

		[[nodiscard]]
		double
		toneMap (Operator curve, double x)
		{
			switch ( curve )
			{
				case Operator::ACESFit :
					return aces(x);

				case Operator::Reinhard :
					return x / (1.0 + x);

				case Operator::Filmic :
					break;
			}

			return filmicCurve(x) / filmicCurve(11.2);
		}

		/** @brief The 8-bit value a display channel is written as, unrounded: gamma 2.2 into UNORM. */
		[[nodiscard]]
		double
		gammaStep (double mapped)
		{
			return 255.0 * std::pow(std::clamp(mapped, 0.0, 1.0), 1.0 / 2.2);
		}

		/** @brief The same when the hardware encodes sRGB on write. */
		[[nodiscard]]
		double
		sRGBStep (double mapped)
		{
			const double linear = std::clamp(mapped, 0.0, 1.0);

			return 255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055);
		}

		/** @brief A log-spaced ramp from 2^-8 to 2^8 across the texels, row by row, grey, times the scale. */
		[[nodiscard]]
		FloatImage
		ramp (double scale)
		{
			FloatImage image{Width, Height, Base::PixelFactory::ChannelMode::RGBA};
			const size_t texels = static_cast< size_t >(Width) * Height;

			for ( size_t texel = 0; texel < texels; ++texel )
			{
				const auto value = static_cast< float >(std::exp2(-8.0 + 16.0 * static_cast< double >(texel) / static_cast< double >(texels - 1)) * scale);
				setTexel(image, static_cast< uint32_t >(texel % Width), static_cast< uint32_t >(texel / Width), {value, value, value, 1.0F});
			}

			return image;
		}

		/**
		 * @brief Whether the read-back bytes (RGBA) lie within the tolerance, in steps, of the expected unrounded steps of
		 * the colour channels (alpha opaque); the message names the count and the worst texel.
		 */
		[[nodiscard]]
		::testing::AssertionResult
		bytesNear (const std::vector< uint8_t > & got, const std::vector< glm::dvec3 > & expected, double tolerance)
		{
			if ( got.size() != expected.size() * 4 )
			{
				return ::testing::AssertionFailure() << got.size() << " bytes for " << expected.size() << " texels";
			}

			size_t outside = 0;
			double worst = 0.0;
			std::string worstText{"none"};

			for ( size_t texel = 0; texel < expected.size(); ++texel )
			{
				for ( glm::length_t channel = 0; channel < 3; ++channel )
				{
					const double difference = std::abs(static_cast< double >(got[texel * 4 + static_cast< size_t >(channel)]) - expected[texel][channel]);

					if ( difference > tolerance )
					{
						++outside;
					}

					if ( difference > worst )
					{
						worst = difference;
						worstText = "texel " + std::to_string(texel) + " channel " + std::to_string(channel) + ": " + std::to_string(got[texel * 4 + static_cast< size_t >(channel)]) + " for " + std::to_string(expected[texel][channel]);
					}
				}

				if ( got[texel * 4 + 3] != 255 )
				{
					++outside;
				}
			}

			if ( outside > 0 )
			{
				return ::testing::AssertionFailure() << outside << " channels beyond " << tolerance << " steps, the worst " << worst << " at " << worstText;
			}

			return ::testing::AssertionSuccess();
		}

		/** @brief The tone mapper on the camera fixture: an effect (and its glare source) made per case, and frames drawn through it. */
		class ToneMappingTest : public CameraEffectTest
		{
			protected:

				ToneMappingTest () noexcept : CameraEffectTest{Width, Height} { }

				void
				releaseEffects () override
				{
					m_toneMapping.reset();
					m_glare.reset();
				}

				/** @brief A created tone mapper of those parameters at the suite's size (or another), with a created folded glare when asked. */
				ToneMapping &
				makeToneMapping (const ToneMapping::Parameters & parameters, bool withGlare = false, Extent size = {Width, Height})
				{
					m_toneMapping.reset();
					m_glare.reset();

					if ( withGlare )
					{
						m_glare = std::make_shared< VeilingGlare >(this->renderer(), VeilingGlare::Parameters{.threshold = 16.0F, .softKnee = 0.5F, .intensity = 0.25F, .spread = 1.0F});
						EXPECT_TRUE(m_glare->create(size.width, size.height));
					}

					m_toneMapping = std::make_unique< ToneMapping >(this->renderer(), m_glare, parameters);
					EXPECT_TRUE(m_toneMapping->create(size.width, size.height));

					return *m_toneMapping;
				}

				/** @brief One frame over the inputs (the glare first, when there is one), the tone-mapped bytes read back; the renderer's frame slot then moves on. */
				std::vector< uint8_t >
				drawFrame (const FrameContext & context)
				{
					const auto * drawn = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						const auto & chain = m_glare != nullptr ? m_glare->execute(commandBuffer, m_inputs->color(), context) : m_inputs->color();

						return m_toneMapping->execute(commandBuffer, chain, context);
					});

					if ( drawn == nullptr )
					{
						return {};
					}

					EXPECT_EQ(drawn, &m_toneMapping->output());
					auto bytes = this->readBytes(*drawn);
					this->nextFrameSlot();

					return bytes;
				}

				/** @brief The uploaded colour of every texel (what the shaders read). */
				[[nodiscard]]
				std::vector< glm::dvec3 >
				uploadedColors () const
				{
					const auto texels = Texels::fromImage(m_inputs->values().color);
					std::vector< glm::dvec3 > colors;

					for ( const auto & value : texels.values )
					{
						colors.emplace_back(value);
					}

					return colors;
				}

				std::shared_ptr< VeilingGlare > m_glare;
				std::unique_ptr< ToneMapping > m_toneMapping;
		};

		/** @brief The same over a swap chain that encodes sRGB on write ("Core/Video/EnableSRGB" on). */
		class ToneMappingSRGBTest : public ToneMappingTest
		{
			protected:

				void
				configure (Settings & settings) override
				{
					ToneMappingTest::configure(settings);
					settings.set< bool >(Vulkan::VideoEnableSRGBKey, true);
				}
		};
	}

	TEST(ToneMappingDecisions, TheLuminanceChainQuartersDownToOneTexel)
	{
		struct Case
		{
			Extent frame;
			std::vector< Extent > chain;
		};

		const std::vector< Case > cases{
			{{1920, 1080}, {{960, 540}, {240, 135}, {60, 33}, {15, 8}, {3, 2}, {1, 1}}},
			{{32, 16}, {{16, 8}, {4, 2}, {1, 1}}},
			{{1, 1}, {{1, 1}}},
			{{2, 2}, {{1, 1}}},
			{{9, 1}, {{4, 1}, {1, 1}}},
		};

		for ( const auto & [frame, chain] : cases )
		{
			EXPECT_EQ(sizesOf(ToneMapping::luminanceChainSizes(frame.width, frame.height)), sizesOf(chain)) << frame.width << " × " << frame.height;
		}
	}

	TEST(ToneMappingDecisions, TheGlareVariantDefinesBloomRightAfterTheVersionLine)
	{
		const std::vector< std::pair< std::string, std::string > > cases{
			{"#version 450\nvoid main () {}\n", "#version 450\n#define OV_BLOOM\nvoid main () {}\n"},
			{"// header\n#version 450 core\nlayout(location = 0) out vec4 c;\n", "// header\n#version 450 core\n#define OV_BLOOM\nlayout(location = 0) out vec4 c;\n"},
			{"#version 450\n#version 460\n", "#version 450\n#define OV_BLOOM\n#version 460\n"},
			{"void main () {}\n", "void main () {}\n"},
			{"#version 450", "#version 450"},
			{"", ""},
		};

		for ( const auto & [source, expected] : cases )
		{
			EXPECT_EQ(ToneMapping::withGlareDefine(source), expected) << source;
		}
	}

	/* A swap chain that encodes sRGB on write gets an sRGB output written linear; any other an UNORM output with the
	 * display gamma: the frame is encoded once. */
	TEST(ToneMappingDecisions, TheOutputIsEncodedOnceWhateverTheSwapChain)
	{
		struct Case
		{
			VkFormat swapChain;
			VkFormat output;
			float gamma;
		};

		const std::vector< Case > cases{
			{VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB, 1.0F},
			{VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB, 1.0F},
			{VK_FORMAT_A8B8G8R8_SRGB_PACK32, VK_FORMAT_R8G8B8A8_SRGB, 1.0F},
			{VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 2.2F},
			{VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R8G8B8A8_UNORM, 2.2F},
			{VK_FORMAT_UNDEFINED, VK_FORMAT_R8G8B8A8_UNORM, 2.2F},
		};

		for ( const auto & testCase : cases )
		{
			const auto output = ToneMapping::outputFormatFor(testCase.swapChain);
			EXPECT_EQ(output, testCase.output) << static_cast< int >(testCase.swapChain);
			EXPECT_EQ(ToneMapping::outputGamma(2.2F, output), testCase.gamma) << static_cast< int >(testCase.swapChain);
		}
	}

	/* The photometric model: the default lens gives 1 / (1.2 × 2.8² × 60) in manual mode; in automatic mode the metering
	 * range runs from 1/8000 s at ISO 100 to 1/60 s at ISO 12800, and before any read-back the displayed exposure is the
	 * middle of it; compensation doubles the key (automatic) or the exposure (manual) per EV; no camera, the parameters. */
	TEST_F(ToneMappingTest, TheCameraResolvesItsExposureAndItsMeteringRange)
	{
		const auto & toneMapping = this->makeToneMapping({});

		struct Case
		{
			const char * name;
			bool autoExposure;
			float compensation;
			double exposure;
			double keyValue;
		};

		const std::vector< Case > cases{
			{"manual", false, 0.0F, DefaultLensExposure, KeyValue},
			{"manual, +1 EV", false, 1.0F, 2.0 * DefaultLensExposure, KeyValue},
			{"manual, -2 EV", false, -2.0F, 0.25 * DefaultLensExposure, KeyValue},
			{"automatic", true, 0.0F, 1.0, KeyValue},
			{"automatic, +1 EV", true, 1.0F, 1.0, 2.0 * KeyValue},
		};

		for ( const auto & testCase : cases )
		{
			m_camera->autoExposure = testCase.autoExposure;
			m_camera->setExposureCompensation(testCase.compensation);

			const auto resolved = toneMapping.resolveExposure(m_camera.get());
			EXPECT_EQ(resolved.autoExposure, testCase.autoExposure) << testCase.name;
			EXPECT_NEAR(resolved.exposure, testCase.exposure, 1e-5 * testCase.exposure) << testCase.name;
			EXPECT_NEAR(resolved.keyValue, testCase.keyValue, 1e-5 * testCase.keyValue) << testCase.name;
			EXPECT_NEAR(resolved.minExposure, DefaultMinimumExposure, 1e-5 * DefaultMinimumExposure) << testCase.name;
			EXPECT_NEAR(resolved.maxExposure, DefaultMaximumExposure, 1e-5 * DefaultMaximumExposure) << testCase.name;

			const double displayed = testCase.autoExposure ? std::sqrt(DefaultMinimumExposure * DefaultMaximumExposure) : testCase.exposure;
			EXPECT_NEAR(toneMapping.displayExposure(m_camera.get()), displayed, 1e-5 * displayed) << testCase.name;
			EXPECT_EQ(toneMapping.effectiveShutterSpeed(m_camera.get()), m_camera->shutterSpeed()) << testCase.name;
			EXPECT_EQ(toneMapping.isMetering(m_camera.get()), testCase.autoExposure) << testCase.name;
		}

		EXPECT_NEAR(DefaultLensExposure, 0.0017715, 1e-7);
		EXPECT_NEAR(DefaultMinimumExposure, 1.3287e-5, 1e-9);
		EXPECT_NEAR(DefaultMaximumExposure, 0.22676, 1e-5);
		EXPECT_NEAR(std::sqrt(DefaultMinimumExposure * DefaultMaximumExposure), 0.0017357, 1e-7);

		const auto parameters = toneMapping.resolveExposure(nullptr);
		EXPECT_TRUE(parameters.autoExposure);
		EXPECT_EQ(parameters.exposure, 1.0F);
		EXPECT_EQ(parameters.keyValue, 0.1041667F);
		EXPECT_EQ(parameters.minExposure, 1e-5F);
		EXPECT_EQ(parameters.maxExposure, 100.0F);
		EXPECT_EQ(toneMapping.effectiveShutterSpeed(nullptr), 0.0F);
	}

	/*
	 * A lens set by hand exposes 2^c / (1.2 × 2^EV100), EV100 = log2(N² / t × 100 / S), each of N, t and S held at 1e-6 at
	 * least: a value of 0, below the floor, negative or not a number is taken as the floor, and the exposure stays finite
	 * (unfloored, an aperture of 0 gives an infinite exposure and a shutter of 0 none at all). The tone mapper's manual
	 * exposure of a camera is that same function of the values the camera holds, which the frame's pre-exposure uses
	 * when no tone mapper runs.
	 */
	TEST_F(ToneMappingTest, ALensExposureHoldsEachLensValueAtItsFloor)
	{
		const auto & toneMapping = this->makeToneMapping({});
		m_camera->autoExposure = false;

		struct Case
		{
			const char * name;
			float aperture;
			float shutterTime;
			float sensitivity;
			float compensation;
		};

		const std::vector< Case > cases{
			{"the default lens", 2.8F, 1.0F / 60.0F, 100.0F, 0.0F},
			{"f/16, 1/100 s, ISO 400, +1.5 EV", 16.0F, 0.01F, 400.0F, 1.5F},
			{"aperture 0", 0.0F, 1.0F / 60.0F, 100.0F, 0.0F},
			{"shutter 0", 2.8F, 0.0F, 100.0F, 0.0F},
			{"sensitivity 0, -2 EV", 2.8F, 1.0F / 60.0F, 0.0F, -2.0F},
			{"all 0", 0.0F, 0.0F, 0.0F, 0.0F},
			{"below the floor", 1e-9F, 1e-12F, 1e-20F, 0.0F},
			{"just above the floor", 2e-6F, 2e-6F, 2e-6F, 0.0F},
			{"negative", -2.8F, -0.01F, -100.0F, 0.0F},
			{"not numbers", NaN, NaN, NaN, 0.0F},
		};

		/* The floor and the formula in double precision. */
		const auto floored = [] (double value) { return std::isnan(value) || value < 1e-6 ? 1e-6 : value; };
		const auto expectedExposure = [&floored] (double aperture, double shutterTime, double sensitivity, double compensation) {
			const double ev100 = std::log2(floored(aperture) * floored(aperture) / floored(shutterTime) * 100.0 / floored(sensitivity));

			return std::exp2(compensation) / (1.2 * std::exp2(ev100));
		};

		for ( const auto & testCase : cases )
		{
			const double expected = expectedExposure(testCase.aperture, testCase.shutterTime, testCase.sensitivity, testCase.compensation);
			const float exposure = Photometry::lensExposure(testCase.aperture, testCase.shutterTime, testCase.sensitivity, testCase.compensation);
			EXPECT_TRUE(std::isfinite(exposure) && exposure > 0.0F) << testCase.name << ": " << exposure;
			EXPECT_NEAR(exposure, expected, 1e-5 * expected) << testCase.name;

			/* The camera holds its values in its own range (and refuses a NaN): the tone mapper exposes what it holds. */
			m_camera->setAperture(testCase.aperture);
			m_camera->setShutterSpeed(testCase.shutterTime);
			m_camera->setSensitivity(testCase.sensitivity);
			m_camera->setExposureCompensation(testCase.compensation);

			const double held = expectedExposure(m_camera->aperture(), m_camera->shutterSpeed(), m_camera->sensitivity(), testCase.compensation);
			const auto resolved = toneMapping.resolveExposure(m_camera.get());
			EXPECT_NEAR(resolved.exposure, held, 1e-5 * held) << testCase.name;
			EXPECT_EQ(resolved.exposure, Photometry::lensExposure(m_camera->aperture(), m_camera->shutterSpeed(), m_camera->sensitivity(), m_camera->exposureCompensation())) << testCase.name;
		}

		/* All values at the floor: N² / t = 1e-6 and 100 / S = 1e8, EV100 = log2(100). */
		EXPECT_NEAR(Photometry::lensExposure(0.0F, 0.0F, 0.0F), 1.0 / 120.0, 1e-5 / 120.0);
	}

	/* What the default camera would do for an average it reads back: the sensitivity follows the light between the ISO
	 * floor and ceiling at its own shutter; above the light the floor allows, the shutter shortens; below the range's
	 * bottom the exposure is held at its ceiling, which is ISO 12800. */
	TEST_F(ToneMappingTest, AMeteredAverageGivesTheSensitivityAndShutterTheCameraWouldUse)
	{
		const auto & toneMapping = this->makeToneMapping({});
		const auto resolved = toneMapping.resolveExposure(m_camera.get());

		struct Case
		{
			double nits;
			double sensitivity;
			double shutterSpeed;
		};

		/* ISO = (key / L) × 100 / E100, E100 the lens's exposure at ISO 100; below ISO 100 the shutter takes the rest. */
		const std::vector< Case > cases{
			{5.0, KeyValue / 5.0 * 100.0 / DefaultLensExposure, 1.0 / 60.0},
			{1000.0, 100.0, 1.0 / 60.0 * (KeyValue / 1000.0 * 100.0 / DefaultLensExposure) / 100.0},
			{0.01, 12800.0, 1.0 / 60.0},
			{1.0e7, 100.0, 0.000125},
		};

		for ( const auto & testCase : cases )
		{
			const auto metering = ToneMapping::meter(static_cast< float >(std::log(testCase.nits)), resolved, *m_camera);
			ASSERT_TRUE(metering.has_value()) << testCase.nits;
			EXPECT_NEAR(metering->luminance, testCase.nits, 1e-5 * testCase.nits);
			EXPECT_NEAR(metering->sensitivity, testCase.sensitivity, 1e-4 * testCase.sensitivity) << testCase.nits;
			EXPECT_NEAR(metering->shutterSpeed, testCase.shutterSpeed, 1e-4 * testCase.shutterSpeed) << testCase.nits;
		}

		/* The figures a camera user expects. */
		EXPECT_NEAR(KeyValue / 5.0 * 100.0 / DefaultLensExposure, 1176.0, 1.0);
		EXPECT_NEAR(1.0 / 60.0 * (KeyValue / 1000.0 * 100.0 / DefaultLensExposure) / 100.0, 0.00098, 0.000005);

		for ( const float broken : {NaN, Infinity, -Infinity} )
		{
			EXPECT_FALSE(ToneMapping::meter(broken, resolved, *m_camera).has_value()) << broken;
		}
	}

	/*
	 * A ramp of 2^-8 to 2^8 nits, pre-exposed by 4 (a pre-exposure that is no finite positive number counting as 1), through
	 * the three operators at two exposures, against the operators evaluated on the uploaded values; with a glare source,
	 * the folded glare (read back from the glare's last level and sampled as the pass samples it) times its intensity is
	 * added before the exposure.
	 */
	TEST_F(ToneMappingTest, TheCurvesMatchTheirFormulasAtTwoExposures)
	{
		struct Case
		{
			const char * name;
			Operator curve;
			float exposure;
			bool glare;
			float preExposure;
		};

		const std::vector< Case > cases{
			{"ACES", Operator::ACESFit, 1.0F, false, 4.0F},
			{"ACES, exposure 1/8", Operator::ACESFit, 0.125F, false, 4.0F},
			{"Reinhard", Operator::Reinhard, 1.0F, false, 4.0F},
			{"Reinhard, exposure 1/8", Operator::Reinhard, 0.125F, false, 4.0F},
			{"filmic", Operator::Filmic, 1.0F, false, 4.0F},
			{"filmic, exposure 1/8", Operator::Filmic, 0.125F, false, 4.0F},
			{"Reinhard with glare", Operator::Reinhard, 1.0F, true, 4.0F},
			{"filmic with glare, exposure 1/8", Operator::Filmic, 0.125F, true, 4.0F},
			{"NaN pre-exposure", Operator::ACESFit, 1.0F, false, NaN},
			{"pre-exposure 0", Operator::Reinhard, 1.0F, false, 0.0F},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			const float preExposure = std::isfinite(testCase.preExposure) && testCase.preExposure > 0.0F ? testCase.preExposure : 1.0F;
			ASSERT_NO_FATAL_FAILURE(this->setColor(ramp(preExposure)));
			ASSERT_NO_FATAL_FAILURE(this->setMaterialBlue(0xF0));

			const auto & toneMapping = this->makeToneMapping({.toneMappingOperator = testCase.curve, .exposure = testCase.exposure, .autoExposure = false}, testCase.glare);
			EXPECT_EQ(toneMapping.output().format(), VK_FORMAT_R8G8B8A8_UNORM);
			const auto bytes = this->drawFrame(this->frameContext(false, testCase.preExposure));

			auto colors = this->uploadedColors();

			if ( testCase.glare )
			{
				const auto glare = Texels::fromImage(this->readFloats(m_glare->glare()));

				for ( size_t texel = 0; texel < colors.size(); ++texel )
				{
					colors[texel] += glm::dvec3{glare.sample((static_cast< double >(texel % Width) + 0.5) / Width, (static_cast< double >(texel / Width) + 0.5) / Height)} * 0.25;
				}
			}

			std::vector< glm::dvec3 > expected;

			for ( const auto & color : colors )
			{
				const glm::dvec3 hdr = color * static_cast< double >(testCase.exposure / preExposure);
				expected.emplace_back(gammaStep(toneMap(testCase.curve, hdr.r)), gammaStep(toneMap(testCase.curve, hdr.g)), gammaStep(toneMap(testCase.curve, hdr.b)));
			}

			EXPECT_TRUE(bytesNear(bytes, expected, 1.0));
		}
	}

	/* The default lens in manual mode at ISO 100: e = 1 / (1.2 × 2.8² × 60), the frame pre-exposed by 2^-9, as the
	 * renderer would latch it; +1 EV of compensation doubles it. */
	TEST_F(ToneMappingTest, ManualExposureFollowsTheLens)
	{
		constexpr float PreExposure{1.0F / 512.0F};
		m_camera->autoExposure = false;
		this->makeToneMapping({});
		ASSERT_NO_FATAL_FAILURE(this->setColor(ramp(64.0 * PreExposure)));

		for ( const float compensation : {0.0F, 1.0F} )
		{
			m_camera->setExposureCompensation(compensation);
			const auto bytes = this->drawFrame(this->frameContext(true, PreExposure));

			std::vector< glm::dvec3 > expected;

			for ( const auto & color : this->uploadedColors() )
			{
				expected.emplace_back(glm::dvec3{gammaStep(aces(color.r / PreExposure * DefaultLensExposure * std::exp2(compensation)))});
			}

			EXPECT_TRUE(bytesNear(bytes, expected, 1.0)) << compensation << " EV";
			EXPECT_EQ(m_toneMapping->meteredLuminance(), 0.0F);
		}
	}

	/*
	 * Automatic exposure on constant frames: from the first frame (which reads no history) the frame shows the key,
	 * 255 × ACES(key)^(1/2.2), unless the exposure it asks for leaves the metering range (0.01 nits: held at the
	 * maximum). The adapted value is read back when the same frame slot comes round again, frames-in-flight frames later:
	 * then the metered luminance is the frame's within 1 %, with the sensitivity and shutter the camera would use. A
	 * frame without a camera meters with the parameters and reads nothing back; a 1 × 1 frame has a chain of one level.
	 */
	TEST_F(ToneMappingTest, AutomaticExposureShowsTheKeyFromTheFirstFrameAndReadsItsMeteringBack)
	{
		struct Case
		{
			const char * name;
			float nits;
			float preExposure;
			float compensation;
			bool camera;
			Extent size;
			/* Exposure × luminance on screen; the metering read back (0: none). */
			double exposed;
			double sensitivity;
			double shutterSpeed;
		};

		const double dimExposure = DefaultMaximumExposure * 0.01;
		const std::vector< Case > cases{
			{"5 nits", 5.0F, 1.0F, 0.0F, true, {Width, Height}, KeyValue, KeyValue / 5.0 * 100.0 / DefaultLensExposure, 1.0 / 60.0},
			{"1000 nits, pre-exposed by 1/64", 1000.0F, 1.0F / 64.0F, 0.0F, true, {Width, Height}, KeyValue, 100.0, 1.0 / 60.0 * (KeyValue / 1000.0 * 100.0 / DefaultLensExposure) / 100.0},
			{"0.01 nits, held at the maximum exposure", 0.01F, 1.0F, 0.0F, true, {Width, Height}, dimExposure, 12800.0, 1.0 / 60.0},
			{"5 nits, +1 EV", 5.0F, 1.0F, 1.0F, true, {Width, Height}, 2.0 * KeyValue, 2.0 * KeyValue / 5.0 * 100.0 / DefaultLensExposure, 1.0 / 60.0},
			{"no camera", 5.0F, 1.0F, 0.0F, false, {Width, Height}, KeyValue, 0.0, 0.0},
			{"a 1 × 1 frame", 5.0F, 1.0F, 0.0F, true, {1, 1}, KeyValue, KeyValue / 5.0 * 100.0 / DefaultLensExposure, 1.0 / 60.0},
		};

		const auto framesInFlight = this->renderer().framesInFlight();

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			const float chain = testCase.nits * testCase.preExposure;
			ASSERT_NO_FATAL_FAILURE(this->setColor(uniformImage(Width, Height, {chain, chain, chain, 1.0F})));
			m_camera->setExposureCompensation(testCase.compensation);
			auto & toneMapping = this->makeToneMapping({}, false, testCase.size);
			EXPECT_TRUE(toneMapping.isMetering(testCase.camera ? m_camera.get() : nullptr));

			auto context = this->frameContext(testCase.camera, testCase.preExposure);
			context.frameSize = {static_cast< float >(testCase.size.width), static_cast< float >(testCase.size.height)};
			const double expectedStep = gammaStep(aces(testCase.exposed));
			const std::vector< glm::dvec3 > expected(static_cast< size_t >(testCase.size.width) * testCase.size.height, glm::dvec3{expectedStep});

			for ( uint32_t frame = 0; frame <= framesInFlight; ++frame )
			{
				EXPECT_TRUE(bytesNear(this->drawFrame(context), expected, 1.5)) << "frame " << frame;

				/* Nothing comes back before the first frame's slot comes round. */
				if ( frame < framesInFlight )
				{
					EXPECT_EQ(toneMapping.meteredLuminance(), 0.0F) << "frame " << frame;
				}
			}

			if ( testCase.camera )
			{
				EXPECT_NEAR(toneMapping.meteredLuminance(), testCase.nits, 0.01 * testCase.nits);
				EXPECT_NEAR(toneMapping.meteredSensitivity(), testCase.sensitivity, 0.01 * testCase.sensitivity);
				EXPECT_NEAR(toneMapping.meteredShutterSpeed(), testCase.shutterSpeed, 0.01 * testCase.shutterSpeed);
				EXPECT_EQ(toneMapping.effectiveShutterSpeed(m_camera.get()), toneMapping.meteredShutterSpeed());
				EXPECT_NEAR(toneMapping.displayExposure(m_camera.get()), testCase.exposed / testCase.nits, 0.01 * testCase.exposed / testCase.nits);
			}
			else
			{
				EXPECT_EQ(toneMapping.meteredLuminance(), 0.0F);
				EXPECT_EQ(toneMapping.meteredSensitivity(), 0.0F);
			}

			EXPECT_EQ(toneMapping.rejectedMeasurements(), 0);
		}
	}

	/*
	 * The empty background (the clear colour, no light at all) is no part of what the camera meters: a frame whose upper
	 * part is empty and whose lower part holds 5 nits meters 5 nits, whatever share the background takes (the border on
	 * the 2 × 2 blocks of the metering's first level, whose taps would otherwise blend the two); a frame of nothing but
	 * background meters as black, the floor of the taps (1e-4 nits).
	 */
	TEST_F(ToneMappingTest, TheEmptyBackgroundIsLeftOutOfTheMetering)
	{
		struct Case
		{
			const char * name;
			uint32_t emptyRows;
			double metered;
		};

		const std::vector< Case > cases{
			{"a quarter empty", Height / 4, 5.0},
			{"three quarters empty", Height * 3 / 4, 5.0},
			{"all but two rows empty", Height - 2, 5.0},
			{"nothing but background", Height, 1e-4},
		};

		const auto framesInFlight = this->renderer().framesInFlight();

		for ( const auto & [name, emptyRows, metered] : cases )
		{
			SCOPED_TRACE(name);

			auto image = uniformImage(Width, Height, {5.0F, 5.0F, 5.0F, 1.0F});

			for ( uint32_t y = 0; y < emptyRows; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					setTexel(image, x, y, {0.0F, 0.0F, 0.0F, 1.0F});
				}
			}

			ASSERT_NO_FATAL_FAILURE(this->setColor(image));
			auto & toneMapping = this->makeToneMapping({});
			const auto context = this->frameContext(true);

			for ( uint32_t frame = 0; frame <= framesInFlight; ++frame )
			{
				static_cast< void >(this->drawFrame(context));
			}

			EXPECT_NEAR(toneMapping.meteredLuminance(), metered, 0.01 * metered);
			EXPECT_EQ(toneMapping.rejectedMeasurements(), 0);
		}
	}

	/* A step from 5 to 1000 nits: each frame the adapted log-luminance covers 1 - e^(-2 Δt) of the gap (the scene
	 * brightens), so the metered luminance climbs from below without passing the target and comes within 1 % of it. */
	TEST_F(ToneMappingTest, AStepInLightAdaptsFromOneSideToTheNewLevel)
	{
		constexpr float DeltaTime{1.0F / 15.0F};
		auto & toneMapping = this->makeToneMapping({});
		auto context = this->frameContext(true);
		context.deltaTime = DeltaTime;

		ASSERT_NO_FATAL_FAILURE(this->setColor(uniformImage(Width, Height, {5.0F, 5.0F, 5.0F, 1.0F})));
		static_cast< void >(this->drawFrame(context));
		ASSERT_NO_FATAL_FAILURE(this->setColor(uniformImage(Width, Height, {1000.0F, 1000.0F, 1000.0F, 1.0F})));

		const auto framesInFlight = this->renderer().framesInFlight();
		const double factor = 1.0 - std::exp(-static_cast< double >(DeltaTime) * 2.0);
		/* The model of the adapted log-luminance, frame by frame from the first frame's. */
		std::vector< double > adapted{std::log(5.0)};
		std::vector< float > metered;

		while ( adapted.size() < 80 )
		{
			static_cast< void >(this->drawFrame(context));
			adapted.push_back(adapted.back() + (std::log(1000.0) - adapted.back()) * factor);
			metered.push_back(toneMapping.meteredLuminance());
		}

		/* The read-back of a frame arrives frames-in-flight frames later. */
		for ( size_t index = framesInFlight; index < metered.size(); ++index )
		{
			const double expected = std::exp(adapted[index - framesInFlight + 1]);

			EXPECT_NEAR(metered[index], expected, 0.01 * expected) << "frame " << index;
			EXPECT_LE(metered[index], 1000.0F) << "frame " << index;

			if ( index > framesInFlight )
			{
				EXPECT_GE(metered[index], metered[index - 1]) << "frame " << index;
			}
		}

		EXPECT_NEAR(metered.back(), 1000.0F, 10.0F);
	}

	/* A frame the metering cannot use (infinite or NaN light, in one texel or all of them) holds the adapted value and is
	 * counted as rejected once its read-back arrives; the frames after it meter as before. */
	TEST_F(ToneMappingTest, ABrokenFrameIsRejectedAndHoldsTheAdaptedValue)
	{
		auto & toneMapping = this->makeToneMapping({});
		const auto context = this->frameContext(true);
		const auto framesInFlight = this->renderer().framesInFlight();
		const auto steady = uniformImage(Width, Height, {5.0F, 5.0F, 5.0F, 1.0F});

		struct Case
		{
			const char * name;
			FloatImage image;
		};

		std::vector< Case > cases{{"one infinite texel", steady}, {"one NaN texel", steady}, {"a NaN frame", uniformImage(Width, Height, {NaN, NaN, NaN, 1.0F})}};
		setTexel(cases[0].image, 3, 4, {Infinity, Infinity, Infinity, 1.0F});
		setTexel(cases[1].image, 3, 4, {NaN, NaN, NaN, 1.0F});

		ASSERT_NO_FATAL_FAILURE(this->setColor(steady));

		for ( uint32_t frame = 0; frame < framesInFlight; ++frame )
		{
			static_cast< void >(this->drawFrame(context));
		}

		int32_t rejected = 0;

		for ( const auto & [name, image] : cases )
		{
			SCOPED_TRACE(name);

			ASSERT_NO_FATAL_FAILURE(this->setColor(image));
			static_cast< void >(this->drawFrame(context));
			ASSERT_NO_FATAL_FAILURE(this->setColor(steady));

			for ( uint32_t frame = 0; frame < framesInFlight; ++frame )
			{
				static_cast< void >(this->drawFrame(context));
				EXPECT_NEAR(toneMapping.meteredLuminance(), 5.0F, 0.05F) << "frame " << frame;
				EXPECT_EQ(toneMapping.rejectedMeasurements(), rejected + (frame + 1 == framesInFlight ? 1 : 0)) << "frame " << frame;
			}

			++rejected;
		}
	}

	/* A broken first frame, which reads no history, starts the adaptation at the bottom of the plausible range
	 * (log-luminance -9.3), from which the next frames adapt as any other. */
	TEST_F(ToneMappingTest, ABrokenFirstFrameStartsTheAdaptationAtTheBottomOfTheRange)
	{
		auto & toneMapping = this->makeToneMapping({});
		const auto context = this->frameContext(true);
		const auto framesInFlight = this->renderer().framesInFlight();

		ASSERT_NO_FATAL_FAILURE(this->setColor(uniformImage(Width, Height, {NaN, NaN, NaN, 1.0F})));
		static_cast< void >(this->drawFrame(context));
		ASSERT_NO_FATAL_FAILURE(this->setColor(uniformImage(Width, Height, {5.0F, 5.0F, 5.0F, 1.0F})));

		for ( uint32_t frame = 0; frame < framesInFlight; ++frame )
		{
			static_cast< void >(this->drawFrame(context));
		}

		EXPECT_EQ(toneMapping.rejectedMeasurements(), 1);
		EXPECT_NEAR(toneMapping.meteredLuminance(), std::exp(-9.3), 1e-3 * std::exp(-9.3));

		/* The second frame's read-back: a step of 1 - e^(-2 Δt) of the gap, the scene brightening. */
		static_cast< void >(this->drawFrame(context));
		const double adapted = -9.3 + (std::log(5.0) + 9.3) * (1.0 - std::exp(-2.0 * static_cast< double >(context.deltaTime)));
		EXPECT_NEAR(toneMapping.meteredLuminance(), std::exp(adapted), 1e-2 * std::exp(adapted));
		EXPECT_EQ(toneMapping.rejectedMeasurements(), 1);
	}

	/* Over an sRGB swap chain the output is an sRGB target the hardware encodes on write, so the passes write the linear
	 * colour: the frame is encoded once, not with the display gamma and then again (the UNORM case is the curves'). */
	TEST_F(ToneMappingSRGBTest, AnSRGBSwapChainGetsTheLinearColourEncodedByTheHardware)
	{
		ASSERT_EQ(this->renderer().swapChainColorFormat(), VK_FORMAT_B8G8R8A8_SRGB);
		ASSERT_NO_FATAL_FAILURE(this->setColor(ramp(1.0)));
		const auto & toneMapping = this->makeToneMapping({.autoExposure = false});
		EXPECT_EQ(toneMapping.output().format(), VK_FORMAT_R8G8B8A8_SRGB);

		std::vector< glm::dvec3 > expected;

		for ( const auto & color : this->uploadedColors() )
		{
			expected.emplace_back(glm::dvec3{sRGBStep(aces(color.r))});
		}

		EXPECT_TRUE(bytesNear(this->drawFrame(this->frameContext(false)), expected, 1.0));
	}

	/* Whatever keeps the tone mapping from running this frame hands the chain colour on untouched. */
	TEST_F(ToneMappingTest, AToneMappingThatCannotRunPassesTheChainColourOn)
	{
		ASSERT_NO_FATAL_FAILURE(this->setColor(ramp(1.0)));
		const auto context = this->frameContext(true);
		const auto returned = [&] {
			return this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
				return m_toneMapping->execute(commandBuffer, m_inputs->color(), context);
			});
		};

		/* Never created. */
		m_toneMapping = std::make_unique< ToneMapping >(this->renderer());
		EXPECT_EQ(returned(), &m_inputs->color());
		EXPECT_FALSE(m_toneMapping->isMetering(m_camera.get()));

		/* A glare source that holds no pyramid. */
		m_glare = std::make_shared< VeilingGlare >(this->renderer(), VeilingGlare::Parameters{});
		m_toneMapping = std::make_unique< ToneMapping >(this->renderer(), m_glare);
		EXPECT_TRUE(m_glare->isFolded());
		ASSERT_TRUE(m_toneMapping->create(Width, Height));
		EXPECT_EQ(returned(), &m_inputs->color());

		/* Destroyed (twice). */
		m_toneMapping->destroy();
		m_toneMapping->destroy();
		EXPECT_EQ(returned(), &m_inputs->color());
		EXPECT_FALSE(m_toneMapping->output().isCreated());
	}
}
