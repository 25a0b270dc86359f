#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Graphics/Effects/Resolve/TAA.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/*
 * Temporal anti-aliasing on lavapipe, frame after frame over inputs the test gives: the first frame is the current
 * colour reconstructed from its jittered samples (against a CPU evaluation of the Mitchell filter) with its linear
 * depth in the alpha; an edge drawn with the renderer's jitter cycle converges towards its supersampled coverage; a
 * reactive pixel and a history reprojected off the frame take the current colour; the values pushed from the settings
 * and the frame.
 */

namespace Ovl::Graphics::Effects::Resolve
{
	namespace
	{
		using namespace Camera::Testing;
		using Matrix4 = Base::Math::Matrix< 4, float >;

		constexpr uint32_t Width{64};
		constexpr uint32_t Height{48};
		constexpr size_t TexelCount{static_cast< size_t >(Width) * Height};
		constexpr float SurfaceDepth{0.9F};
		constexpr float Alpha{TAA::DefaultGraphicsPPTemporalAAAlpha};

		/** @brief The projection of every frame. */
		[[nodiscard]]
		Matrix4
		projection ()
		{
			return Matrix4::perspectiveProjection(1.04719755F, static_cast< float >(Width) / Height, 0.1F, 100.0F);
		}

		/** @brief The distance along the view axis of a raw depth at a UV, through the projection's inverse. */
		[[nodiscard]]
		double
		linearDepth (double u, double v, double depth)
		{
			const auto inverse = projection().inverse();
			const auto p = inverse * Base::Math::Vector< 4, float >{static_cast< float >(u * 2.0 - 1.0), static_cast< float >(v * 2.0 - 1.0), static_cast< float >(depth), 1.0F};

			return -static_cast< double >(p[2]) / p[3];
		}

		/** @brief Mitchell-Netravali with B = C = 1/3. */
		[[nodiscard]]
		double
		mitchell (double d)
		{
			constexpr double B{1.0 / 3.0};
			constexpr double C{1.0 / 3.0};

			if ( d < 1.0 )
			{
				return ((12.0 - 9.0 * B - 6.0 * C) * d * d * d + (-18.0 + 12.0 * B + 6.0 * C) * d * d + (6.0 - 2.0 * B)) / 6.0;
			}

			if ( d < 2.0 )
			{
				return ((-B - 6.0 * C) * d * d * d + (6.0 * B + 30.0 * C) * d * d + (-12.0 * B - 48.0 * C) * d + (8.0 * B + 24.0 * C)) / 6.0;
			}

			return 0.0;
		}

		/** @brief The pixel centres' colours reconstructed from the 3 × 3 samples around each, the jitter J in pixels. */
		[[nodiscard]]
		Texels
		reconstructed (const Texels & frame, double jitterX, double jitterY)
		{
			auto result = Texels::filled(frame.width, frame.height, glm::dvec4{0.0});

			for ( uint32_t y = 0; y < frame.height; ++y )
			{
				for ( uint32_t x = 0; x < frame.width; ++x )
				{
					glm::dvec3 sum{0.0};
					double weights = 0.0;

					for ( int dy = -1; dy <= 1; ++dy )
					{
						for ( int dx = -1; dx <= 1; ++dx )
						{
							const double weight = mitchell(std::hypot(dx - jitterX, dy - jitterY));
							sum += glm::dvec3{frame.sample((x + 0.5 + dx) / frame.width, (y + 0.5 + dy) / frame.height)} * weight;
							weights += weight;
						}
					}

					result.at(x, y) = {glm::max(sum / weights, glm::dvec3{0.0}), linearDepth((x + 0.5) / frame.width, (y + 0.5) / frame.height, SurfaceDepth)};
				}
			}

			return result;
		}

		/** @brief A smooth gradient crossed by a hard step, to show both the filter's weights and its edges. */
		[[nodiscard]]
		FloatImage
		gradientWithStep ()
		{
			FloatImage image{Width, Height, Base::PixelFactory::ChannelMode::RGBA};

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const float step = x >= 40 ? 3.0F : 0.0F;
					setTexel(image, x, y, {0.1F + 0.01F * static_cast< float >(x) + step, 0.5F + 0.02F * static_cast< float >(y), step + 0.25F * static_cast< float >((x + y) % 3), 1.0F});
				}
			}

			return image;
		}

		/** @brief What a half-float target stores of a chain colour: within this of the value (relative) or of zero. */
		constexpr Tests::Offscreen::FloatTolerance HalfFloats{.absolute = 2e-3F, .relative = 2e-3F};

		class TAATest : public CameraEffectTest
		{
			protected:

				TAATest () noexcept : CameraEffectTest{Width, Height} { }

				void
				releaseEffects () override
				{
					m_viewBuffers.clear();
					m_velocity.reset();
					m_reactive.reset();
					m_taa.reset();
				}

				[[nodiscard]]
				Settings &
				settings ()
				{
					return this->renderer().primaryServices().settings();
				}

				/** @brief A created effect (the settings as they stand), with the view-reconstruction blocks of the projection. */
				TAA &
				makeTAA ()
				{
					m_taa = std::make_unique< TAA >(this->renderer());
					EXPECT_TRUE(m_taa->create(Width, Height));

					m_viewBuffers = m_taa->createPerFrameUniformBuffers(ViewReconstructionGLSL::UniformBlockBytes, "TAATest", "TAATestView");
					const auto block = PostProcessor::viewReconstruction(projection(), Matrix4{}, {0.0F, 0.0F, 0.0F});

					for ( const auto & buffer : m_viewBuffers )
					{
						EXPECT_TRUE(IndirectPostProcessEffect::updateUniformBufferData(*buffer, block.block.data(), sizeof(block.block)));
					}

					return *m_taa;
				}

				/** @brief A second input image of the suite's size, as its colour (velocity, reactive mask). */
				[[nodiscard]]
				std::unique_ptr< EffectInputs >
				texture (const FloatImage & image)
				{
					auto inputs = std::make_unique< EffectInputs >(this->renderer(), EffectInputImages{.color = image, .depth = std::vector< float >(TexelCount, 1.0F),
						.normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
					EXPECT_TRUE(inputs->create(m_pool, m_offscreen->queue()));

					return inputs;
				}

				/** @brief The frame's colour over the surface's depth; a velocity (in device units) everywhere; a reactive mask or none. */
				void
				setFrame (const FloatImage & color, std::array< float, 2 > velocity = {0.0F, 0.0F}, const FloatImage * reactive = nullptr)
				{
					this->setInputs(EffectInputImages{.color = color, .depth = std::vector< float >(TexelCount, SurfaceDepth), .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
					m_velocity = this->texture(uniformImage(Width, Height, {velocity[0], velocity[1], 0.0F, 0.0F}));
					m_reactive = reactive != nullptr ? this->texture(*reactive) : nullptr;
				}

				/** @brief The context of the frame: its buffers, the view block of the frame slot, the jitter (device units). */
				[[nodiscard]]
				FrameContext
				context (std::array< float, 2 > jitter = {0.0F, 0.0F})
				{
					auto context = this->frameContext(false);
					context.depth = &m_inputs->depth();
					context.velocity = m_velocity != nullptr ? &m_velocity->color() : nullptr;
					context.reactive = m_reactive != nullptr ? &m_reactive->color() : nullptr;
					context.viewReconstruction = m_viewBuffers.empty() ? nullptr : m_viewBuffers[this->renderer().currentFrameIndex()].get();
					context.projectionJitter = jitter;

					return context;
				}

				/** @brief One execute() over the inputs: what it returned, and that texture read back. */
				struct Frame
				{
					const Vulkan::TextureInterface * returned{nullptr};
					FloatImage result;
				};

				Frame
				resolve (const FrameContext & context)
				{
					Frame frame;
					frame.returned = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						return m_taa->execute(commandBuffer, m_inputs->color(), context);
					});

					if ( frame.returned != nullptr && frame.returned != &m_inputs->color() )
					{
						frame.result = this->readFloats(*frame.returned);
					}

					return frame;
				}

				std::unique_ptr< TAA > m_taa;
				std::unique_ptr< EffectInputs > m_velocity;
				std::unique_ptr< EffectInputs > m_reactive;
				std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_viewBuffers;
		};

		/** @brief The jitter of a frame of the renderer's cycle, in device units for the suite's size. */
		[[nodiscard]]
		std::array< float, 2 >
		cycleJitter (size_t frame)
		{
			const auto & offset = Renderer::HaltonJitterSequence[frame % Renderer::HaltonJitterSequence.size()];

			return {2.0F * offset[0] / static_cast< float >(Width), 2.0F * offset[1] / static_cast< float >(Height)};
		}
	}

	/* Whenever no history is used, the output is the current colour reconstructed at the pixel centres from the jittered
	 * samples, with the surface's linear depth in the alpha: the first frame, a history reprojected off the frame, and an
	 * alpha setting of 1. */
	TEST_F(TAATest, WithoutAHistoryTheOutputIsTheCurrentColourAndItsDepth)
	{
		struct Case
		{
			const char * name;
			float alphaSetting;
			/** @brief The frames before the one checked (their colour is another). */
			uint32_t framesBefore;
			std::array< float, 2 > velocity;
			std::array< float, 2 > jitterPixels;
		};

		const std::vector< Case > cases{
			{"the first frame", Alpha, 0, {0.0F, 0.0F}, {0.0F, 0.0F}},
			{"the first frame, jittered", Alpha, 0, {0.0F, 0.0F}, {0.25F, -7.0F / 18.0F}},
			{"a history off the frame", Alpha, 1, {-3.0F, 0.0F}, {-0.375F, -1.0F / 18.0F}},
			{"alpha 1", 1.0F, 2, {0.0F, 0.0F}, {0.125F, 5.0F / 18.0F}},
		};

		const auto color = gradientWithStep();

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);
			this->settings().set< float >(TAA::AlphaKey, testCase.alphaSetting);
			auto & taa = this->makeTAA();
			EXPECT_FALSE(taa.isHistoryValid());

			for ( uint32_t frame = 0; frame < testCase.framesBefore; ++frame )
			{
				ASSERT_NO_FATAL_FAILURE(this->setFrame(uniformImage(Width, Height, {5.0F, 0.0F, 5.0F, 1.0F})));
				ASSERT_NE(this->resolve(this->context()).returned, nullptr);
			}

			ASSERT_NO_FATAL_FAILURE(this->setFrame(color, testCase.velocity));
			const std::array< float, 2 > jitter{2.0F * testCase.jitterPixels[0] / Width, 2.0F * testCase.jitterPixels[1] / Height};
			const auto frame = this->resolve(this->context(jitter));
			ASSERT_NE(frame.returned, nullptr);
			EXPECT_NE(frame.returned, &m_inputs->color());
			EXPECT_TRUE(taa.isHistoryValid());

			const auto expected = reconstructed(Texels::fromImage(m_inputs->values().color), testCase.jitterPixels[0], testCase.jitterPixels[1]);
			EXPECT_TRUE(matchesReference(frame.result, expected.asHalfFloats().toImage(), HalfFloats));
		}
	}

	/*
	 * A still edge, slightly rotated off the vertical, drawn as a rasteriser draws it (each pixel takes the scene at its
	 * centre, shifted by the frame's jitter of the renderer's cycle), against its coverage supersampled 16 times. Without
	 * jitter every frame has the staircase's error; 32 jittered frames through the effect come within half of it.
	 */
	TEST_F(TAATest, AJitteredStillEdgeConvergesTowardsItsCoverage)
	{
		constexpr double Angle{0.12};
		const glm::dvec2 normal{std::cos(Angle), std::sin(Angle)};
		const glm::dvec2 through{Width / 2.0 + 0.3, Height / 2.0};
		const auto lit = [&] (double x, double y) { return glm::dot(glm::dvec2{x, y} - through, normal) < 0.0 ? 1.0 : 0.0; };

		/* The pixel centre shifted by the jitter, in pixels: the scene point the pixel shows. */
		const auto drawn = [&] (std::array< float, 2 > jitter) {
			auto image = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto value = static_cast< float >(lit(x + 0.5 - jitter[0] * 0.5 * Width, y + 0.5 - jitter[1] * 0.5 * Height));
					setTexel(image, x, y, {value, value, value, 1.0F});
				}
			}

			return image;
		};

		auto coverage = Texels::filled(Width, Height, glm::dvec4{0.0});

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				double sum = 0.0;

				for ( int sy = 0; sy < 4; ++sy )
				{
					for ( int sx = 0; sx < 4; ++sx )
					{
						sum += lit(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
					}
				}

				coverage.at(x, y) = glm::dvec4{sum / 16.0};
			}
		}

		/* The summed error of the red channel against the coverage. */
		const auto errorOf = [&] (const FloatImage & image) {
			double error = 0.0;

			for ( size_t texel = 0; texel < TexelCount; ++texel )
			{
				error += std::abs(static_cast< double >(image.data()[texel * 4]) - coverage.values[texel].r);
			}

			return error;
		};

		const double unjittered = errorOf(drawn({0.0F, 0.0F}));
		ASSERT_GT(unjittered, 5.0);

		this->makeTAA();
		FloatImage resolved;

		for ( size_t frame = 0; frame < 32; ++frame )
		{
			ASSERT_NO_FATAL_FAILURE(this->setFrame(drawn(cycleJitter(frame))));
			const auto result = this->resolve(this->context(cycleJitter(frame)));
			ASSERT_NE(result.returned, nullptr);
			resolved = result.result;
		}

		const double converged = errorOf(resolved);
		EXPECT_LT(converged, 0.5 * unjittered) << "unjittered " << unjittered << ", after 32 frames " << converged;
	}

	/*
	 * A pixel under the reactive mask takes the current colour and marks its history with a depth tag of exactly 0; the
	 * next frame throws that history away there and takes the current colour again, while the rest of the frame blends
	 * at alpha × 0.5 (a still pixel).
	 */
	TEST_F(TAATest, AReactivePixelTakesTheCurrentColour)
	{
		constexpr std::array< float, 4 > First{0.2F, 0.4F, 0.6F, 1.0F};
		constexpr std::array< float, 4 > Second{0.8F, 0.1F, 0.3F, 1.0F};
		constexpr std::array< float, 4 > Third{0.05F, 0.9F, 0.5F, 1.0F};
		constexpr uint32_t MarkX{20};
		constexpr uint32_t MarkY{20};
		const double depth = linearDepth((MarkX + 0.5) / Width, (MarkY + 0.5) / Height, SurfaceDepth);
		const auto half = [] (float value) { return static_cast< double >(Tests::halfToFloat(Tests::floatToHalf(value))); };

		this->makeTAA();
		ASSERT_NO_FATAL_FAILURE(this->setFrame(uniformImage(Width, Height, First)));
		ASSERT_NE(this->resolve(this->context()).returned, nullptr);

		auto mask = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});
		setTexel(mask, MarkX, MarkY, {1.0F, 1.0F, 1.0F, 1.0F});
		ASSERT_NO_FATAL_FAILURE(this->setFrame(uniformImage(Width, Height, Second), {0.0F, 0.0F}, &mask));
		const auto marked = Texels::fromImage(this->resolve(this->context()).result);
		ASSERT_EQ(marked.width, Width);

		/* The mask is taken as its 3 × 3 maximum. */
		for ( uint32_t y = MarkY - 1; y <= MarkY + 1; ++y )
		{
			for ( uint32_t x = MarkX - 1; x <= MarkX + 1; ++x )
			{
				for ( glm::length_t channel = 0; channel < 3; ++channel )
				{
					EXPECT_NEAR(marked.at(x, y)[channel], half(Second[static_cast< size_t >(channel)]), 2e-3) << x << ", " << y;
				}

				EXPECT_EQ(marked.at(x, y).a, 0.0) << x << ", " << y;
			}
		}

		/* Elsewhere the history blends in at alpha × 0.5. */
		for ( glm::length_t channel = 0; channel < 3; ++channel )
		{
			const auto index = static_cast< size_t >(channel);
			EXPECT_NEAR(marked.at(40, 30)[channel], half(First[index]) + (half(Second[index]) - half(First[index])) * Alpha * 0.5, 2e-3);
		}

		EXPECT_NEAR(marked.at(40, 30).a, linearDepth(40.5 / Width, 30.5 / Height, SurfaceDepth), depth * 1e-3);

		/* Without a mask now: the marked history is rejected, the current colour taken. */
		ASSERT_NO_FATAL_FAILURE(this->setFrame(uniformImage(Width, Height, Third)));
		const auto next = Texels::fromImage(this->resolve(this->context()).result);
		ASSERT_EQ(next.width, Width);

		for ( glm::length_t channel = 0; channel < 3; ++channel )
		{
			EXPECT_NEAR(next.at(MarkX, MarkY)[channel], half(Third[static_cast< size_t >(channel)]), 2e-3);
		}

		EXPECT_NEAR(next.at(MarkX, MarkY).a, depth, depth * 1e-3);
		EXPECT_GT(std::abs(next.at(40, 30).g - half(Third[1])), 0.1) << "an unmarked pixel kept no history";
	}

	/* Whatever keeps the effect from running this frame hands the chain colour on, with nothing recorded. */
	TEST_F(TAATest, AResolveThatCannotRunPassesTheChainColourOn)
	{
		ASSERT_NO_FATAL_FAILURE(this->setFrame(gradientWithStep()));

		/* Never created. */
		m_taa = std::make_unique< TAA >(this->renderer());
		m_viewBuffers = m_taa->createPerFrameUniformBuffers(ViewReconstructionGLSL::UniformBlockBytes, "TAATest", "TAATestView");
		EXPECT_EQ(this->resolve(this->context()).returned, &m_inputs->color());

		/* Created, but the frame has no view-reconstruction block. */
		ASSERT_TRUE(m_taa->create(Width, Height));
		auto context = this->context();
		context.viewReconstruction = nullptr;
		EXPECT_EQ(this->resolve(context).returned, &m_inputs->color());
		EXPECT_FALSE(m_taa->isHistoryValid());

		/* Destroyed: the history goes with it. */
		ASSERT_NE(this->resolve(this->context()).returned, &m_inputs->color());
		EXPECT_TRUE(m_taa->isHistoryValid());
		m_taa->destroy();
		EXPECT_FALSE(m_taa->isHistoryValid());
		EXPECT_EQ(m_taa->writeIndex(), 0U);
		EXPECT_EQ(this->resolve(this->context()).returned, &m_inputs->color());
	}

	/* The settings as create() reads them: out-of-range values give the defaults, a debug view past 3 draws view 3. */
	TEST_F(TAATest, TheSettingsAreReadAtCreateWithinTheirRanges)
	{
		struct Case
		{
			const char * name;
			float alpha;
			float varianceGamma;
			float largeChange;
			uint32_t debugView;
			float expectedAlpha;
			float expectedGamma;
			float expectedLargeChange;
			uint32_t expectedDebugView;
		};

		const std::vector< Case > cases{
			{"in range", 0.3F, 2.0F, 0.5F, 2, 0.3F, 2.0F, 0.5F, 2},
			{"out of range", 1.5F, -1.0F, 2.0F, 5, Alpha, 1.0F, 0.25F, 3},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);
			auto & settings = this->settings();
			settings.set< float >(TAA::AlphaKey, testCase.alpha);
			settings.set< float >(TAA::VarianceGammaKey, testCase.varianceGamma);
			settings.set< float >(TAA::LargeChangeThresholdKey, testCase.largeChange);
			settings.set< uint32_t >(TAA::DebugViewKey, testCase.debugView);

			const auto & taa = this->makeTAA();
			EXPECT_EQ(taa.alpha(), testCase.expectedAlpha);
			EXPECT_EQ(taa.varianceGamma(), testCase.expectedGamma);
			EXPECT_EQ(taa.largeChangeThreshold(), testCase.expectedLargeChange);
			EXPECT_EQ(taa.debugView(), testCase.expectedDebugView);
		}

		this->settings().set< uint32_t >(TAA::DebugViewKey, 0);
	}

	/*
	 * The values pushed for a frame: the blend weight 1 until a history exists, the jitter in UV units, the history's
	 * rescale from the pre-exposure it was written at (a pre-exposure that is no finite positive number counting as 1),
	 * and the large-change variant only on flagged frames while its threshold is below 1.
	 */
	TEST_F(TAATest, TheFramesValuesFollowTheHistoryAndThePreExposure)
	{
		this->settings().set< float >(TAA::LargeChangeThresholdKey, 0.25F);
		auto & taa = this->makeTAA();
		ASSERT_NO_FATAL_FAILURE(this->setFrame(gradientWithStep()));

		auto context = this->context({0.02F, -0.04F});
		const auto first = taa.pushConstants(Width, Height, context);
		EXPECT_EQ(first.alpha, 1.0F);
		EXPECT_EQ(first.historyRescale, 1.0F);
		EXPECT_FLOAT_EQ(first.jitterUVX, 0.01F);
		EXPECT_FLOAT_EQ(first.jitterUVY, -0.02F);
		EXPECT_FLOAT_EQ(first.texelSizeX, 1.0F / Width);
		EXPECT_EQ(first.reactiveEnabled, 0.0F);

		context.preExposure = 2.0F;
		ASSERT_NE(this->resolve(context).returned, nullptr);

		struct Case
		{
			const char * name;
			float preExposure;
			float rescale;
		};

		constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};

		for ( const auto & [name, preExposure, rescale] : std::vector< Case >{{"doubled", 4.0F, 2.0F}, {"halved", 1.0F, 0.5F}, {"negative", -8.0F, 0.5F}, {"NaN", NaN, 0.5F}} )
		{
			SCOPED_TRACE(name);
			context.preExposure = preExposure;
			const auto values = taa.pushConstants(Width, Height, context);
			EXPECT_EQ(values.alpha, Alpha);
			EXPECT_FLOAT_EQ(values.historyRescale, rescale);
		}

		/* Without velocity the history is not usable. */
		auto withoutVelocity = context;
		withoutVelocity.velocity = nullptr;
		EXPECT_EQ(taa.pushConstants(Width, Height, withoutVelocity).alpha, 1.0F);

		context.temporalDiscontinuity = false;
		EXPECT_FALSE(taa.usesLargeChangePipeline(context));
		context.temporalDiscontinuity = true;
		EXPECT_TRUE(taa.usesLargeChangePipeline(context));

		this->settings().set< float >(TAA::LargeChangeThresholdKey, 1.0F);
		EXPECT_FALSE(this->makeTAA().usesLargeChangePipeline(context));
		this->settings().set< float >(TAA::LargeChangeThresholdKey, 0.25F);
	}
}
