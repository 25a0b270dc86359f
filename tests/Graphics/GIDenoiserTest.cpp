#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Graphics/GIDenoiser.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/SharedPassTesting.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/ImageReadback.hpp"

/*
 * The GI denoiser on the renderer, under a constant camera: the frame block as the shaders see it (glslang's
 * reflection) and as it is filled (pre-exposure, flags, the noise counter), the first resolve and the accumulation
 * over 80 frames against the CPU recurrence, the history moved by a known velocity, a planted NaN rejected, the
 * à-trous chain against a CPU evaluation of its iterations, and what reflection mode and the iteration count make.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Effects::Camera::Testing::CameraEffectTest;
		using Effects::Camera::Testing::Texels;
		using Effects::Camera::Testing::uniformImage;
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::EffectInputs;
		using Tests::Offscreen::FloatImage;
		using FrameContext = IndirectPostProcessEffect::FrameContext;

		constexpr uint32_t Width{32};
		constexpr uint32_t Height{16};
		constexpr size_t TexelCount{static_cast< size_t >(Width) * Height};

		/** @brief A value as a RGBA16F target stores it, rounded to the nearest half. */
		[[nodiscard]]
		double
		half (double value) noexcept
		{
			return Tests::halfToFloat(Tests::floatToHalf(static_cast< float >(value)));
		}

		/** @brief A positive value rounded to the half at or below it: a target may also store it so. */
		[[nodiscard]]
		double
		halfBelow (double value) noexcept
		{
			const auto bits = Tests::floatToHalf(static_cast< float >(value));

			return Tests::halfToFloat(Tests::halfToFloat(bits) > value ? static_cast< uint16_t >(bits - 1) : bits);
		}

		class GIDenoiserTest : public CameraEffectTest
		{
			protected:

				GIDenoiserTest () noexcept : CameraEffectTest{Width, Height} { }

				void
				SetUp () override
				{
					CameraEffectTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					this->holdMainView();
					this->setGeometry(this->sphereDepths());
					this->setVelocity(0.0F);
				}

				void
				releaseEffects () override
				{
					m_denoiser.reset();
					m_raw.reset();
					m_velocity.reset();
				}

				/** @brief The depths (a wall facing the camera where not 1) with normals towards the camera; the colour input is unused. */
				void
				setGeometry (const std::vector< float > & depths)
				{
					this->setInputs(EffectInputImages{.color = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F}), .depth = depths,
						.normals = uniformImage(Width, Height, {0.0F, 0.0F, 1.0F, 0.0F})});
				}

				/** @brief A uniform velocity of that many pixels along x (in the velocity's clip units). */
				void
				setVelocity (float pixels)
				{
					m_velocity = this->extraInput(uniformImage(Width, Height, {2.0F * pixels / static_cast< float >(Width), 0.0F, 0.0F, 0.0F}));
					ASSERT_NE(m_velocity, nullptr);
				}

				/** @brief The raw radiance of the next resolve. */
				void
				setRaw (const FloatImage & raw)
				{
					m_raw = this->extraInput(raw);
					ASSERT_NE(m_raw, nullptr);
				}

				/** @brief A denoiser of that configuration created at the fixture's size. */
				void
				makeDenoiser (const GIDenoiser::Configuration & configuration)
				{
					m_denoiser = std::make_unique< GIDenoiser >(this->renderer(), "TestGI");
					m_denoiser->setConfiguration(configuration);
					ASSERT_TRUE(m_denoiser->create(Width, Height));
				}

				[[nodiscard]]
				FrameContext
				denoiserContext () const
				{
					auto context = this->frameContext(false);
					context.depth = &m_inputs->depth();
					context.normals = &m_inputs->normals();
					context.velocity = &m_velocity->color();

					return context;
				}

				/** @brief One frame over the raw radiance: the frame block, then the resolve; the texture it returned. */
				const Vulkan::TextureInterface *
				resolve (const FloatImage & raw, float preExposure = 1.0F)
				{
					this->setRaw(raw);

					GIDenoiser::FrameInputs inputs;
					inputs.preExposure = preExposure;

					if ( !m_denoiser->updateFrameData(this->renderer().currentFrameIndex(), inputs) )
					{
						ADD_FAILURE() << "no frame block";

						return nullptr;
					}

					const auto context = this->denoiserContext();

					return this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						return m_denoiser->recordResolve(commandBuffer, m_raw->color(), context);
					});
				}

				/**
				 * @brief The depths of a sphere of radius SphereRadius around the camera, through the main target's own
				 * matrices: every pixel at the same camera distance, which a reprojection along the frame keeps.
				 */
				[[nodiscard]]
				std::vector< float >
				sphereDepths ()
				{
					const auto & viewMatrices = this->renderer().mainRenderTarget()->viewMatrices();
					const auto & projection = viewMatrices.projectionMatrix(0);
					const auto inverse = projection.inverse();
					std::vector< float > depths(TexelCount);

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							const auto p = inverse * Base::Math::Vector< 4, float >{(static_cast< float >(x) + 0.5F) / Width * 2.0F - 1.0F,
								(static_cast< float >(y) + 0.5F) / Height * 2.0F - 1.0F, 0.5F, 1.0F};
							const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
							const double scale = SphereRadius / length;
							const auto clip = projection * Base::Math::Vector< 4, float >{static_cast< float >(p[0] * scale), static_cast< float >(p[1] * scale),
								static_cast< float >(p[2] * scale), 1.0F};

							depths[static_cast< size_t >(y) * Width + x] = clip[2] / clip[3];
						}
					}

					return depths;
				}

				static constexpr double SphereRadius{6.0};

				std::unique_ptr< GIDenoiser > m_denoiser;
				std::unique_ptr< EffectInputs > m_raw;
				std::unique_ptr< EffectInputs > m_velocity;
		};

		/** @brief The configuration of the temporal checks: the accumulation alone (no spatial filter, no anti-lag cap). */
		[[nodiscard]]
		GIDenoiser::Configuration
		accumulationOnly ()
		{
			GIDenoiser::Configuration configuration;
			configuration.atrousIterations = 0;
			configuration.antiLag = false;

			return configuration;
		}

		/** @brief A texel of a read-back image. */
		[[nodiscard]]
		std::array< float, 4 >
		texel (const FloatImage & image, uint32_t x, uint32_t y)
		{
			const auto * values = image.data().data() + (static_cast< size_t >(y) * image.width() + x) * 4;

			return {values[0], values[1], values[2], values[3]};
		}
	}

	TEST(GIDenoiserShaders, FrameBlockLaysOutItsMembersAtTheTabledOffsets)
	{
		const std::vector< std::pair< std::string, int32_t > > Offsets{
			{"invRelativeViewProj", 0}, {"prevViewProj", 64}, {"invViewCol0", 128}, {"invViewCol1", 144}, {"invViewCol2", 160}, {"prevCamPos", 176},
			{"traceParams", 192}, {"temporalParams", 208}, {"bounceParams", 224}, {"skyParams", 240}, {"skyStarMask", 256}, {"antiLagParams", 272},
			{"iblParams", 288}};

		for ( const auto & source : {GIDenoiser::temporalShaderSource(), GIDenoiser::momentsShaderSource(), GIDenoiser::antiLagShaderSource(false), GIDenoiser::normalCopyShaderSource()} )
		{
			std::string log;
			const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, source, &log);
			const auto block = blocks.find("FrameData");

			ASSERT_NE(block, blocks.end()) << log;
			EXPECT_EQ(block->second.size, 304);
			EXPECT_EQ(static_cast< size_t >(block->second.size), sizeof(GIDenoiser::FrameData));

			for ( const auto & [member, offset] : Offsets )
			{
				const auto found = block->second.offsets.find(member);

				ASSERT_NE(found, block->second.offsets.end()) << member;
				EXPECT_EQ(found->second, offset) << member;
			}
		}
	}

	TEST(GIDenoiserShaders, EveryPassCompilesToValidSPIRV)
	{
		for ( const auto & source : {GIDenoiser::temporalShaderSource(), GIDenoiser::momentsShaderSource(), GIDenoiser::normalCopyShaderSource(),
				 GIDenoiser::atrousShaderSource(), GIDenoiser::antiLagShaderSource(false), GIDenoiser::antiLagShaderSource(true)} )
		{
			std::string log;
			const auto words = Tests::compileGLSL(Tests::ShaderStage::Fragment, source, &log);

			ASSERT_TRUE(words.has_value()) << log;
			EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;
		}
	}

	TEST_F(GIDenoiserTest, FrameBlockSanitisesThePreExposureAndWrapsTheNoiseCounter)
	{
		this->makeDenoiser({});

		const auto frame = this->renderer().currentFrameIndex();

		for ( const float preExposure : {0.0F, -1.0F, std::numeric_limits< float >::quiet_NaN(), std::numeric_limits< float >::infinity()} )
		{
			GIDenoiser::FrameInputs inputs;
			inputs.preExposure = preExposure;

			ASSERT_TRUE(m_denoiser->updateFrameData(frame, inputs));
			EXPECT_EQ(m_denoiser->currentPreExposure(), 1.0F) << preExposure;
			/* No history yet: every pass restarts from the frame. */
			EXPECT_EQ(m_denoiser->lastFrameData().temporalParams[0], 1.0F);
			EXPECT_EQ(m_denoiser->lastFrameData().prevCamPos[3], 1.0F);
		}

		EXPECT_EQ(m_denoiser->lastFrameData().iblParams[0], 3 * frame);

		/* Four frames sent so far; frame 4096 sends 0 again. */
		for ( uint32_t sent = 4; sent < GIDenoiser::NoiseFramePeriod; ++sent )
		{
			ASSERT_TRUE(m_denoiser->updateFrameData(frame, {}));
		}

		EXPECT_EQ(m_denoiser->lastFrameData().traceParams[3], 4095.0F);
		ASSERT_TRUE(m_denoiser->updateFrameData(frame, {}));
		EXPECT_EQ(m_denoiser->lastFrameData().traceParams[3], 0.0F);
	}

	TEST_F(GIDenoiserTest, ReflectionModeMakesNoAntiLagAndNeverSendsItsFlag)
	{
		struct Case
		{
			bool reflectionMode;
			bool antiLag;
			bool antiLagTargets;
		};

		for ( const auto & test : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}} )
		{
			GIDenoiser::Configuration configuration;
			configuration.reflectionMode = test.reflectionMode;
			configuration.antiLag = test.antiLag;
			this->makeDenoiser(configuration);

			const auto flagsOf = [this] {
				return static_cast< uint32_t >(m_denoiser->lastFrameData().temporalParams[3]);
			};

			EXPECT_EQ(m_denoiser->antiLagTarget(0).isCreated(), test.antiLagTargets);
			EXPECT_EQ(m_denoiser->antiLagTarget(1).isCreated(), test.antiLagTargets);

			for ( int frame = 0; frame < 2; ++frame )
			{
				ASSERT_NE(this->resolve(uniformImage(Width, Height, {0.5F, 0.5F, 0.5F, 1.0F})), nullptr);
				EXPECT_EQ((flagsOf() & GIDenoiser::AntiLagFlag) != 0, test.antiLagTargets) << test.reflectionMode << test.antiLag;
				EXPECT_EQ((flagsOf() & GIDenoiser::ReflectionModeFlag) != 0, test.reflectionMode);
			}
		}
	}

	TEST_F(GIDenoiserTest, FirstResolveWritesTheFreshValueAndLaterOnesFollowTheRecurrence)
	{
		this->makeDenoiser(accumulationOnly());

		std::mt19937 random{79};
		std::uniform_real_distribution< float > noise{0.1F, 2.0F};
		const double maximum = m_denoiser->configuration().maxAccumulation;
		/* The recurrence rounded each frame to the nearest half and to the half below: the target's rounding lies between. */
		std::array< double, 3 > nearest{};
		std::array< double, 3 > below{};
		double age = 0.0;

		for ( int frame = 0; frame < 80; ++frame )
		{
			const std::array< float, 4 > raw{noise(random), noise(random), noise(random), 1.0F};
			const auto * resolved = this->resolve(uniformImage(Width, Height, raw));

			ASSERT_NE(resolved, nullptr);
			EXPECT_TRUE(m_denoiser->isHistoryValid());
			/* Without à-trous the resolve is the history just written, then the slot flips. */
			EXPECT_EQ(resolved, &m_denoiser->historyTarget(1 - m_denoiser->historyIndex()));

			const double alpha = frame == 0 ? 1.0 : std::max(1.0 / (age + 1.0), 1.0 / maximum);

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				nearest[channel] = half(nearest[channel] + (half(raw[channel]) - nearest[channel]) * alpha);
				below[channel] = halfBelow(below[channel] + (half(raw[channel]) - below[channel]) * alpha);
			}

			age = frame == 0 ? 1.0 : std::min(age + 1.0, maximum);

			if ( frame != 0 && frame != 1 && frame != 79 )
			{
				continue;
			}

			const auto image = this->readFloats(*resolved);

			for ( const auto & [x, y] : {std::pair{3U, 2U}, std::pair{Width / 2, Height / 2}, std::pair{Width - 2, Height - 3}} )
			{
				const auto value = texel(image, x, y);

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					/* A step of a half float (1/1024 relative) below the rounding down (whose float mix may fall under a half), half a step above the nearest. */
					EXPECT_GE(value[channel], below[channel] * (1.0 - 1.0 / 1024.0)) << "frame " << frame << " at " << x << ", " << y;
					EXPECT_LE(value[channel], nearest[channel] * (1.0 + 1.0 / 2048.0)) << "frame " << frame << " at " << x << ", " << y;
				}

				EXPECT_NEAR(value[3], SphereRadius, 2e-3 * SphereRadius) << "the stored distance";
			}
		}
	}

	TEST_F(GIDenoiserTest, KnownVelocityShiftsTheHistory)
	{
		constexpr uint32_t Shift{3};

		this->makeDenoiser(accumulationOnly());
		this->setVelocity(static_cast< float >(Shift));

		const auto ramp = Tests::SharedPassTesting::imageOf(Width, Height, [] (uint32_t x, uint32_t /*y*/) {
			return std::array< float, 4 >{0.25F + 0.05F * static_cast< float >(x), 0.5F, 0.1F, 1.0F};
		});
		const auto black = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});

		ASSERT_NE(this->resolve(ramp), nullptr);

		const auto * second = this->resolve(black);

		ASSERT_NE(second, nullptr);

		const auto image = this->readFloats(*second);

		for ( uint32_t y = 1; y + 1 < Height; ++y )
		{
			for ( uint32_t x = Shift; x < Width; ++x )
			{
				/* Age 1: alpha 1/2 of the ramp read Shift pixels back. */
				EXPECT_NEAR(texel(image, x, y)[0], (0.25 + 0.05 * (x - Shift)) / 2.0, 2e-3) << x << ", " << y;
			}

			for ( uint32_t x = 0; x < Shift; ++x )
			{
				/* Their history lies outside the frame. */
				EXPECT_EQ(texel(image, x, y)[0], 0.0F) << x << ", " << y;
			}
		}
	}

	TEST_F(GIDenoiserTest, NonFiniteHistoryIsRejectedNeverBlended)
	{
		this->makeDenoiser(accumulationOnly());

		auto poisoned = uniformImage(Width, Height, {0.5F, 0.5F, 0.5F, 1.0F});
		Effects::Camera::Testing::setTexel(poisoned, 10, 7, {std::numeric_limits< float >::quiet_NaN(), 0.5F, 0.5F, 1.0F});

		ASSERT_NE(this->resolve(poisoned), nullptr);

		const auto * second = this->resolve(uniformImage(Width, Height, {0.25F, 0.25F, 0.25F, 1.0F}));

		ASSERT_NE(second, nullptr);

		const auto image = this->readFloats(*second);

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				for ( const auto value : texel(image, x, y) )
				{
					ASSERT_TRUE(std::isfinite(value)) << x << ", " << y;
				}
			}
		}

		/* The poisoned pixel starts over from the fresh value. */
		EXPECT_NEAR(texel(image, 10, 7)[0], 0.25F, 1e-3F);
		EXPECT_NEAR(texel(image, 3, 3)[0], 0.375F, 1e-3F);
	}

	TEST_F(GIDenoiserTest, ResolvePassesTheRawThroughWhenItCannotFilter)
	{
		struct Case
		{
			const char * what;
			bool denoising;
			const Vulkan::TextureInterface * FrameContext::* missing;
		};

		for ( const auto & test : {Case{"denoising off", false, nullptr}, Case{"no depth", true, &FrameContext::depth}, Case{"no normals", true, &FrameContext::normals},
				 Case{"no velocity", true, &FrameContext::velocity}} )
		{
			m_denoiser = std::make_unique< GIDenoiser >(this->renderer(), "TestGI");
			m_denoiser->setDenoising(test.denoising);
			ASSERT_TRUE(m_denoiser->create(Width, Height));
			/* Off, only the frame buffers exist. */
			EXPECT_EQ(m_denoiser->historyTarget(0).isCreated(), test.denoising) << test.what;
			EXPECT_NE(m_denoiser->frameUniformBuffer(this->renderer().currentFrameIndex()), nullptr);

			this->setRaw(uniformImage(Width, Height, {0.5F, 0.5F, 0.5F, 1.0F}));
			ASSERT_TRUE(m_denoiser->updateFrameData(this->renderer().currentFrameIndex(), {}));

			auto context = this->denoiserContext();

			if ( test.missing != nullptr )
			{
				context.*test.missing = nullptr;
			}

			const auto * resolved = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
				return m_denoiser->recordResolve(commandBuffer, m_raw->color(), context);
			});

			EXPECT_EQ(resolved, &m_raw->color()) << test.what;
			EXPECT_FALSE(m_denoiser->isHistoryValid()) << test.what;
		}
	}

	TEST_F(GIDenoiserTest, AntiLagCapsTheAgeOnASuddenChange)
	{
		/* A steady grey, then ten times brighter: the per-pixel test lowers the age cap to the fast frames, the pooled one
		 * restarts the history. */
		struct Case
		{
			bool pooled;
			float cap;
			float history;
		};

		for ( const auto & test : {Case{false, 6.0F, 2.0F}, Case{true, 0.0F, 5.0F}} )
		{
			GIDenoiser::Configuration configuration;
			configuration.atrousIterations = 0;
			this->makeDenoiser(configuration);

			const Vulkan::TextureInterface * resolved = nullptr;

			for ( const float luminance : {0.5F, 0.5F, 5.0F} )
			{
				this->setRaw(uniformImage(Width, Height, {luminance, luminance, luminance, 1.0F}));

				ASSERT_TRUE(m_denoiser->updateFrameData(this->renderer().currentFrameIndex(), {}));

				auto context = this->denoiserContext();
				context.pooledAntiLag = test.pooled;

				resolved = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
					return m_denoiser->recordResolve(commandBuffer, m_raw->color(), context);
				});

				ASSERT_NE(resolved, nullptr);
			}

			/* The third frame wrote slot 0 again. */
			const auto antiLag = this->readFloats(m_denoiser->antiLagTarget(0));
			const auto history = this->readFloats(*resolved);

			for ( const auto & [x, y] : {std::pair{4U, 3U}, std::pair{Width / 2, Height / 2}} )
			{
				EXPECT_NEAR(texel(antiLag, x, y)[1], test.cap, 1e-3F) << (test.pooled ? "pooled" : "per pixel");
				/* The age capped at 6 mixes a third of the new value in; capped at 0 the history is the new value. */
				EXPECT_NEAR(texel(history, x, y)[0], test.history, 4e-3F) << (test.pooled ? "pooled" : "per pixel");
			}
		}
	}

	namespace
	{
		/** @brief One à-trous iteration of the CPU model over flat geometry and equal luminances: the B3 kernel at that step, taps outside the frame or on the sky left out. */
		[[nodiscard]]
		Texels
		atrousIteration (const Texels & input, const std::vector< bool > & sky, int step)
		{
			constexpr std::array< double, 3 > Kernel{0.375, 0.25, 0.0625};
			Texels output = input;

			for ( int y = 0; y < static_cast< int >(input.height); ++y )
			{
				for ( int x = 0; x < static_cast< int >(input.width); ++x )
				{
					if ( sky[static_cast< size_t >(y) * input.width + static_cast< size_t >(x)] )
					{
						continue;
					}

					glm::dvec3 sum{0.0};
					double weights = 0.0;

					for ( int dy = -2; dy <= 2; ++dy )
					{
						for ( int dx = -2; dx <= 2; ++dx )
						{
							const int tx = x + dx * step;
							const int ty = y + dy * step;

							if ( tx < 0 || ty < 0 || tx >= static_cast< int >(input.width) || ty >= static_cast< int >(input.height)
								|| sky[static_cast< size_t >(ty) * input.width + static_cast< size_t >(tx)] )
							{
								continue;
							}

							const double weight = Kernel[static_cast< size_t >(std::abs(dx))] * Kernel[static_cast< size_t >(std::abs(dy))];
							sum += glm::dvec3{input.at(static_cast< uint32_t >(tx), static_cast< uint32_t >(ty))} * weight;
							weights += weight;
						}
					}

					output.at(static_cast< uint32_t >(x), static_cast< uint32_t >(y)) = glm::dvec4{sum / weights, 0.0};
				}
			}

			return output.asHalfFloats();
		}
	}

	TEST_F(GIDenoiserTest, AtrousIterationsRunAtDoublingStepsIntoAlternateTargets)
	{
		/* Colours of one luminance (the luminance stop then keeps every tap) on a flat wall, its last column the sky. */
		constexpr double Luminance{0.3};
		constexpr std::array< glm::dvec3, 3 > Colours{glm::dvec3{Luminance / 0.2126, 0.0, 0.0}, glm::dvec3{0.0, Luminance / 0.7152, 0.0}, glm::dvec3{0.0, 0.0, Luminance / 0.0722}};
		auto depths = this->sphereDepths();
		std::vector< bool > sky(TexelCount, false);

		for ( uint32_t y = 0; y < Height; ++y )
		{
			depths[static_cast< size_t >(y) * Width + Width - 1] = 1.0F;
			sky[static_cast< size_t >(y) * Width + Width - 1] = true;
		}

		this->setGeometry(depths);

		auto raw = Texels::filled(Width, Height, glm::dvec4{0.0});

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				raw.at(x, y) = glm::dvec4{Colours[(x * 7 + y * 3 + (x * y) % 5) % 3], 1.0};
			}
		}

		struct Case
		{
			uint32_t iterations;
			uint32_t returnedTarget;
		};

		for ( const auto & test : {Case{4, 1}, Case{3, 0}, Case{0, 0}} )
		{
			GIDenoiser::Configuration configuration;
			configuration.atrousIterations = test.iterations;
			/* A large pre-exposure lifts the luminance stop's floor over the half floats' rounding of equal luminances. */
			this->makeDenoiser(configuration);

			const auto * resolved = this->resolve(raw.asHalfFloats().toImage(), 65536.0F);

			ASSERT_NE(resolved, nullptr);
			EXPECT_EQ(m_denoiser->atrousTarget(0).isCreated(), test.iterations != 0);
			EXPECT_EQ(m_denoiser->atrousTarget(1).isCreated(), test.iterations != 0);

			/* The first frame's history: the fresh value, the sky 0. */
			auto expected = raw.asHalfFloats();

			for ( uint32_t y = 0; y < Height; ++y )
			{
				expected.at(Width - 1, y) = glm::dvec4{0.0};
			}

			if ( test.iterations == 0 )
			{
				EXPECT_EQ(resolved, &m_denoiser->historyTarget(0));

				continue;
			}

			EXPECT_EQ(resolved, &m_denoiser->atrousTarget(test.returnedTarget));

			for ( uint32_t iteration = 1; iteration <= test.iterations; ++iteration )
			{
				expected = atrousIteration(expected, sky, 1 << (iteration - 1));
			}

			const auto got = this->readFloats(*resolved);

			EXPECT_TRUE(Tests::Offscreen::matchesReference(got, expected.toImage(), {.absolute = 2e-3F, .relative = 4e-3F, .channels = 3},
				"GIDenoiserAtrous" + std::to_string(test.iterations)));

			/* The sky: zero moments, the anti-lag cap at the maximum accumulation. */
			const auto moments = this->readFloats(m_denoiser->momentsTarget(0));
			const auto antiLag = this->readFloats(m_denoiser->antiLagTarget(0));

			EXPECT_EQ(texel(moments, Width - 1, 4), (std::array< float, 4 >{0.0F, 0.0F, 0.0F, 0.0F}));
			EXPECT_EQ(texel(antiLag, Width - 1, 4), (std::array< float, 4 >{0.0F, 64.0F, 0.0F, 0.0F}));
		}
	}
}
