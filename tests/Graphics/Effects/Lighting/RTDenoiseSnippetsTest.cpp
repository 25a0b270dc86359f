#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/DenoisePass.hpp"
#include "Graphics/Effects/Lighting/RTAO.hpp"
#include "Graphics/Effects/Lighting/RTContactShadows.hpp"
#include "Graphics/Effects/Lighting/RTR.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/SharedPassTesting.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/ImageReadback.hpp"
#include "Vulkan/CommandBuffer.hpp"

/*
 * The ray-traced occlusion's and contact shadows' blurs, run through the shared denoise pass over synthetic traces
 * (lavapipe traces no ray) and compared, pass by pass, with a CPU evaluation of the same code over the values as
 * uploaded: the occlusion blur stops at a depth step and with radius 0 returns the traced value; the contact shadows'
 * blur widens with the occluder's distance and leaves a contact pixel sharp.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::FloatImage;
		using Tests::SharedPassTesting::RGBA;
		using Contribution = IndirectPostProcessEffect::DenoiseContribution;

		constexpr uint32_t Width{32};
		constexpr uint32_t Height{16};
		/* Every tap of the checked texels stays inside the image (radius 4 at most). */
		constexpr int Margin{4};

		FloatImage
		imageOf (const std::function< RGBA (uint32_t, uint32_t) > & texel)
		{
			return Tests::SharedPassTesting::imageOf(Width, Height, texel);
		}

		RGBA
		texelAt (const FloatImage & image, int x, int y)
		{
			return Tests::SharedPassTesting::texelOf(image, static_cast< uint32_t >(std::clamp(x, 0, static_cast< int >(Width) - 1)),
				static_cast< uint32_t >(std::clamp(y, 0, static_cast< int >(Height) - 1)));
		}

		FloatImage
		asHalfFloats (FloatImage image)
		{
			for ( auto & value : image.data() )
			{
				value = Tests::halfToFloat(Tests::floatToHalf(value));
			}

			return image;
		}

		/** @brief One pass of a snippet evaluated on the CPU: texel (x, y) of the result from the source and normals, along (dx, dy). */
		using PassModel = std::function< RGBA (const FloatImage & source, const FloatImage & normals, int x, int y, int dx, int dy) >;

		/** @brief The occlusion blur: spatial, depth and normal weights over 2R + 1 taps; sky (depth 1) untouched. */
		PassModel
		occlusionModel (float normalSigma, int radius)
		{
			return [=] (const FloatImage & source, const FloatImage & normals, int x, int y, int dx, int dy) {
				const auto centre = texelAt(source, x, y);

				if ( !(centre[1] < 1.0F) )
				{
					return RGBA{centre[0], centre[1], 0.0F, 1.0F};
				}

				const auto m = texelAt(normals, x, y);
				const double sigma = radius * 0.5;
				double sum = 0.0;
				double weights = 0.0;

				for ( int k = -radius; k <= radius; ++k )
				{
					const auto tap = texelAt(source, x + k * dx, y + k * dy);
					const auto n = texelAt(normals, x + k * dx, y + k * dy);
					const double spatial = radius == 0 ? 1.0 : std::exp(-double(k * k) / (2.0 * sigma * sigma));
					const double step = double(tap[1]) - double(centre[1]);
					const double facing = std::max(double(m[0]) * n[0] + double(m[1]) * n[1] + double(m[2]) * n[2], 0.0);
					const double weight = spatial * std::exp(-step * step * 10000.0) * std::pow(facing, 1.0 / std::max(double(normalSigma), 0.001));
					sum += tap[0] * weight;
					weights += weight;
				}

				return RGBA{static_cast< float >(sum / std::max(weights, 0.001)), centre[1], 0.0F, 1.0F};
			};
		}

		/** @brief The contact-shadow blur: five taps spread over a radius of maxRadius × h; below half a texel the pixel is kept. */
		PassModel
		shadowModel (float maxRadius)
		{
			return [=] (const FloatImage & source, const FloatImage & /*normals*/, int x, int y, int dx, int dy) {
				constexpr std::array< double, 5 > Weights{0.227027, 0.194596, 0.121621, 0.054054, 0.016216};
				const auto centre = texelAt(source, x, y);
				const double radius = maxRadius * centre[1];

				if ( radius < 0.5 )
				{
					return centre;
				}

				double sum = centre[0] * Weights[0];

				/* The test's radii are whole multiples of 4 texels: every tap falls on a texel centre. */
				for ( int k = 1; k <= 4; ++k )
				{
					const int offset = static_cast< int >(std::lround(k / 4.0 * radius));
					sum += (double(texelAt(source, x + offset * dx, y + offset * dy)[0]) + texelAt(source, x - offset * dx, y - offset * dy)[0]) * Weights[k];
				}

				return RGBA{static_cast< float >(sum), centre[1], 0.0F, 1.0F};
			};
		}

		/** @brief The reflections' blur at a uniform depth: a radius scaled by roughness² / 0.49 (at least 1), normal-weighted, over the whole sample. */
		PassModel
		reflectionModel (float normalSigma, float blurRadius)
		{
			return [=] (const FloatImage & source, const FloatImage & normals, int x, int y, int dx, int dy) {
				const auto m = texelAt(normals, x, y);
				const double roughness = m[3] >= 2.0F ? m[3] - 2.0 : m[3];
				const int radius = std::max(1, static_cast< int >(blurRadius * static_cast< float >(std::clamp(roughness * roughness / 0.49, 0.0, 1.0))));
				const double sigma = radius * 0.5;
				std::array< double, 4 > sum{};
				double weights = 0.0;

				for ( int k = -radius; k <= radius; ++k )
				{
					const auto tap = texelAt(source, x + k * dx, y + k * dy);
					const auto n = texelAt(normals, x + k * dx, y + k * dy);
					const double facing = std::max(double(m[0]) * n[0] + double(m[1]) * n[1] + double(m[2]) * n[2], 0.0);
					const double weight = std::exp(-double(k * k) / (2.0 * sigma * sigma)) * std::pow(facing, 1.0 / double(normalSigma));

					for ( size_t channel = 0; channel < 4; ++channel )
					{
						sum[channel] += tap[channel] * weight;
					}

					weights += weight;
				}

				return RGBA{static_cast< float >(sum[0] / weights), static_cast< float >(sum[1] / weights), static_cast< float >(sum[2] / weights), static_cast< float >(sum[3] / weights)};
			};
		}

		class RTDenoiseSnippetsTest : public Tests::Offscreen::EffectTest
		{
			protected:

				RTDenoiseSnippetsTest () noexcept : EffectTest{Width, Height} { }

				void
				TearDown () override
				{
					if ( m_device != nullptr )
					{
						m_device->waitIdle("RTDenoiseSnippetsTest");
					}

					m_targets.clear();
					EffectTest::TearDown();
				}

				IntermediateRenderTarget *
				target ()
				{
					auto & made = m_targets.emplace_back(std::make_unique< IntermediateRenderTarget >());
					EXPECT_TRUE(made->create(this->renderer(), Width, Height, VK_FORMAT_R16G16B16A16_SFLOAT, "RTSnippet" + std::to_string(m_targets.size()), VK_IMAGE_USAGE_TRANSFER_SRC_BIT));

					return made.get();
				}

				/**
				 * @brief The contribution denoised over the trace (the inputs' colour) and the normals, both passes checked at
				 * the inner texels against the model (the vertical one over the horizontal result as stored).
				 */
				void
				expectDenoised (Contribution contribution, const FloatImage & trace, const FloatImage & normals, const PassModel & model, bool checkVertical = true)
				{
					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{.color = trace, .depth = std::vector< float >(static_cast< size_t >(Width) * Height, 0.5F), .normals = normals}));

					contribution.source = &m_inputs->color();
					contribution.targetA = this->target();
					contribution.targetB = this->target();

					IndirectPostProcessEffect::FrameContext context;
					context.depth = &m_inputs->depth();
					context.normals = &m_inputs->normals();

					DenoisePass pass{this->renderer()};
					ASSERT_TRUE(pass.create(0, 0));

					const std::array< Contribution, 1 > group{contribution};
					bool recorded = false;
					ASSERT_TRUE(Tests::Offscreen::submitAndWait(m_pool, m_offscreen->queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
						recorded = pass.record(commandBuffer, group, context);
					}));
					ASSERT_TRUE(recorded);

					const auto & uploaded = m_inputs->values();
					const auto horizontal = Tests::SharedPassTesting::readBack(m_pool, m_offscreen->queue(), *contribution.targetA);
					const auto vertical = Tests::SharedPassTesting::readBack(m_pool, m_offscreen->queue(), *contribution.targetB);

					for ( int y = 0; y < static_cast< int >(Height); ++y )
					{
						for ( int x = Margin; x < static_cast< int >(Width) - Margin; ++x )
						{
							const auto expectedH = model(uploaded.color, uploaded.normals, x, y, 1, 0);
							const auto gotH = texelAt(horizontal, x, y);

							for ( size_t channel = 0; channel < 2; ++channel )
							{
								EXPECT_NEAR(gotH[channel], expectedH[channel], 1e-3) << "horizontal (" << x << ", " << y << ") channel " << channel;
							}

							if ( !checkVertical || y < Margin || y >= static_cast< int >(Height) - Margin )
							{
								continue;
							}

							const auto expectedV = model(horizontal, uploaded.normals, x, y, 0, 1);
							const auto gotV = texelAt(vertical, x, y);

							for ( size_t channel = 0; channel < 2; ++channel )
							{
								EXPECT_NEAR(gotV[channel], expectedV[channel], 1e-3) << "vertical (" << x << ", " << y << ") channel " << channel;
							}
						}
					}
				}

				std::vector< std::unique_ptr< IntermediateRenderTarget > > m_targets;
		};

		/* A visibility pattern over two depths, a step at the middle column, with a sky column. */
		FloatImage
		occlusionTrace ()
		{
			return imageOf([] (uint32_t x, uint32_t y) {
				const float visibility = static_cast< float >((x * 7 + y * 3) % 10) / 10.0F;
				const float depth = x == 24 ? 1.0F : (x < Width / 2 ? 0.3F : 0.6F);

				return RGBA{visibility, depth, 0.0F, 1.0F};
			});
		}

		FloatImage
		tiltedNormals ()
		{
			return imageOf([] (uint32_t x, uint32_t y) {
				const float tilt = 0.15F * static_cast< float >((x + 2 * y) % 3);

				return RGBA{tilt, 0.0F, std::sqrt(1.0F - tilt * tilt), 0.0F};
			});
		}
	}

	TEST_F(RTDenoiseSnippetsTest, OcclusionBlurStopsAtADepthStepAndRadiusZeroKeepsTheTrace)
	{
		for ( const int radius : {4, 0} )
		{
			SCOPED_TRACE("radius " + std::to_string(radius));

			/* What the effect hands once it recorded a trace (before it, nothing). */
			IndirectPostProcessEffect::DenoiseContribution contribution;
			contribution.name = "rtao";
			contribution.needsNormals = true;
			contribution.code = RTAO::denoiseCode();
			contribution.dynamics = {0.5F, static_cast< float >(radius), 0.0F, 0.0F};
			ASSERT_NO_FATAL_FAILURE(this->expectDenoised(contribution, occlusionTrace(), tiltedNormals(), occlusionModel(0.5F, radius)));

			if ( radius == 0 )
			{
				/* The kernel is the centre tap alone: the trace comes back as stored. */
				const auto stored = asHalfFloats(occlusionTrace());
				const auto vertical = Tests::SharedPassTesting::readBack(m_pool, m_offscreen->queue(), *m_targets.back());

				for ( int x = Margin; x < static_cast< int >(Width) - Margin; ++x )
				{
					EXPECT_NEAR(texelAt(vertical, x, 8)[0], texelAt(stored, x, 8)[0], 1e-3) << x;
				}
			}
		}
	}

	TEST_F(RTDenoiseSnippetsTest, ShadowBlurWidensWithTheOccludersDistanceAndKeepsAContactSharp)
	{
		/* Rows alternate between touching occluders (h = 0) and far ones (h = 0.5, a radius of 4 texels at 8). */
		const auto trace = imageOf([] (uint32_t x, uint32_t y) {
			const float shadow = static_cast< float >((x * 5 + y) % 4) / 3.0F;

			return RGBA{shadow, y % 2 == 0 ? 0.0F : 0.5F, 0.0F, 1.0F};
		});

		/* What the effect hands once it recorded a shadow pass (before it, nothing). */
		IndirectPostProcessEffect::DenoiseContribution contribution;
		contribution.name = "cshdw";
		contribution.code = RTContactShadows::denoiseCode();
		contribution.dynamics = {8.0F, 0.0F, 0.0F, 0.0F};
		ASSERT_NO_FATAL_FAILURE(this->expectDenoised(contribution, trace, tiltedNormals(), shadowModel(8.0F)));

		/* A contact row after the horizontal pass is the trace itself. */
		const auto stored = asHalfFloats(trace);
		const auto horizontal = Tests::SharedPassTesting::readBack(m_pool, m_offscreen->queue(), *m_targets[m_targets.size() - 2]);

		for ( int x = 0; x < static_cast< int >(Width); ++x )
		{
			EXPECT_EQ(texelAt(horizontal, x, 6)[0], texelAt(stored, x, 6)[0]) << x;
		}
	}
}

namespace Ovl::Graphics::Effects::Lighting
{
	TEST_F(RTDenoiseSnippetsTest, ReflectionBlurWidensWithRoughness)
	{
		/* Roughness 0.42 in the normals' alpha on even rows (a radius of 4 at 12 texels), 0.1 on odd ones (the least radius, 1). */
		const auto normals = imageOf([] (uint32_t x, uint32_t y) {
			const float tilt = 0.15F * static_cast< float >(x % 3);

			return RGBA{tilt, 0.0F, std::sqrt(1.0F - tilt * tilt), y % 2 == 0 ? 0.42F : 0.1F};
		});
		const auto trace = imageOf([] (uint32_t x, uint32_t y) {
			return RGBA{static_cast< float >((x * 3 + y) % 7) / 7.0F, static_cast< float >(x % 4) / 4.0F, 0.5F, static_cast< float >((x + y) % 2)};
		});

		/* What the effect hands once it recorded a trace (before it, nothing). */
		IndirectPostProcessEffect::DenoiseContribution contribution;
		contribution.name = "rtr";
		contribution.needsDepth = true;
		contribution.needsNormals = true;
		contribution.code = RTR::denoiseCode();
		contribution.dynamics = {0.5F, 0.3F, 12.0F, 0.0F};

		/* The vertical pass reads the rows' own roughness at each tap's centre: only the horizontal pass is checked over rows. */
		ASSERT_NO_FATAL_FAILURE(this->expectDenoised(contribution, trace, normals, reflectionModel(0.3F, 12.0F), false));
	}
}
