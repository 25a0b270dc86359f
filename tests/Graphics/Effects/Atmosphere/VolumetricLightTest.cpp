#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Effects/Atmosphere/VolumetricLight.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "SpriteEffectTesting.hpp"

/*
 * The light shafts: where the light's direction puts the source on the frame and how much of it counts (1 at the
 * centre, about 0.65 in a corner, 0 behind the view and for a zero or broken direction), the colour and intensity
 * overrides; then, on lavapipe, the radial pass over a mask of the sky's half of the frame against a CPU evaluation
 * of the same sum.
 */

namespace Ovl::Graphics::Effects::Atmosphere
{
	namespace
	{
		using namespace Effects::Testing;
		using Camera::Testing::Texels;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		constexpr uint32_t Width{64};
		constexpr uint32_t Height{48};

		/** @brief A light seen by a 60° view at the origin looking down −Z, coming from that direction. */
		[[nodiscard]]
		VolumetricLight::Light
		lightFrom (const Vector3 & towardsLight, float illuminance = 10.0F)
		{
			return {
				.view = Matrix4{},
				.projection = Matrix4::perspectiveProjection(1.04719755F, static_cast< float >(Width) / Height, 0.1F, 1000.0F),
				.cameraPosition = {0.0F, 0.0F, 0.0F},
				.propagation = -towardsLight,
				.color = {1.0F, 0.5F, 0.25F},
				.illuminance = illuminance
			};
		}

		TEST(VolumetricLightValues, TheSourceOnTheFrameAndItsWeight)
		{
			struct Case
			{
				const char * name;
				Vector3 towardsLight;
				std::array< float, 2 > screen;
				float onScreen;
			};

			constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};
			const float tangent = std::tan(1.04719755F / 2.0F);
			const float aspect = static_cast< float >(Width) / Height;
			const float corner = 1.0F - 0.5F * std::sqrt(0.5F);

			const std::vector< Case > cases{
				{"at the centre", {0.0F, 0.0F, -1.0F}, {0.5F, 0.5F}, 1.0F},
				{"at a corner", {aspect * tangent, tangent, -1.0F}, {1.0F, 1.0F}, corner},
				{"behind the view", {0.0F, 0.0F, 1.0F}, {0.5F, 0.5F}, 0.0F},
				{"no direction", {0.0F, 0.0F, 0.0F}, {0.5F, 0.5F}, 0.0F},
				{"a broken direction", {NaN, 0.0F, -1.0F}, {0.5F, 0.5F}, 0.0F},
				{"an infinite direction", {std::numeric_limits< float >::infinity(), 0.0F, -1.0F}, {0.5F, 0.5F}, 0.0F},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.name);

				const auto values = VolumetricLight::frameValues({}, lightFrom(testCase.towardsLight), 32, 24, {}, false, false);
				const float y = std::abs(values.lightScreenY - 0.5F) + 0.5F;

				EXPECT_NEAR(values.lightScreenX, testCase.screen[0], 1e-4F);
				/* The projection's rows may run either way: only the distance to the centre counts. */
				EXPECT_NEAR(y, testCase.screen[1], 1e-4F);
				EXPECT_NEAR(values.lightOnScreen, testCase.onScreen, 1e-4F);
				EXPECT_TRUE(std::isfinite(values.lightScreenX) && std::isfinite(values.lightScreenY));
			}

			EXPECT_NEAR(corner, 0.65F, 0.01F);
		}

		TEST(VolumetricLightValues, ColourIntensityHistoryAndJitter)
		{
			VolumetricLight::FrameContext context;
			context.preExposure = 4.0F;
			context.projectionJitter = {0.002F, -0.004F};

			const VolumetricLight::Parameters defaults{};
			auto values = VolumetricLight::frameValues(defaults, lightFrom({0.0F, 0.0F, -1.0F}, 10.0F), 32, 24, context, false, true);
			EXPECT_EQ((std::array{values.lightColorR, values.lightColorG, values.lightColorB}), (std::array{1.0F, 0.5F, 0.25F}));
			EXPECT_FLOAT_EQ(values.lightIntensity, 40.0F);
			EXPECT_FLOAT_EQ(values.temporalAlpha, 1.0F);
			EXPECT_FLOAT_EQ(values.jitterUVX, 0.001F);
			EXPECT_FLOAT_EQ(values.jitterUVY, -0.002F);
			EXPECT_FLOAT_EQ(values.texelSizeX, 1.0F / 32.0F);
			EXPECT_EQ(values.numSamples, 64U);
			EXPECT_FLOAT_EQ(values.decay, 0.97F);
			EXPECT_FLOAT_EQ(values.cloudTransmittanceEnabled, 1.0F);

			values = VolumetricLight::frameValues(defaults, lightFrom({0.0F, 0.0F, -1.0F}, 10.0F), 32, 24, context, true, false);
			EXPECT_FLOAT_EQ(values.temporalAlpha, 0.1F);
			EXPECT_FLOAT_EQ(values.cloudTransmittanceEnabled, 0.0F);

			/* The overrides: a colour of unit luminance, an intensity in place of the light's. */
			VolumetricLight::Parameters overridden;
			overridden.colorOverride = true;
			overridden.color = {2.0F, 2.0F, 2.0F};
			overridden.intensityOverride = true;
			overridden.intensity = 3.0F;
			values = VolumetricLight::frameValues(overridden, lightFrom({0.0F, 0.0F, -1.0F}, 10.0F), 32, 24, context, true, false);
			EXPECT_NEAR(values.lightColorG, 1.0F, 1e-5F);
			EXPECT_FLOAT_EQ(values.lightIntensity, 12.0F);

			/* A black override stays black; a light that is off gives nothing. */
			overridden.color = {0.0F, 0.0F, 0.0F};
			auto off = lightFrom({0.0F, 0.0F, -1.0F}, 10.0F);
			off.enabled = false;
			values = VolumetricLight::frameValues(overridden, off, 32, 24, context, true, false);
			EXPECT_EQ(values.lightColorR, 0.0F);
			EXPECT_EQ(values.lightIntensity, 0.0F);
		}

		class VolumetricLightTest : public SpriteEffectTest
		{
			protected:

				VolumetricLightTest () noexcept : SpriteEffectTest{Width, Height, 60.0F} { }

				void
				releaseEffects () override
				{
					m_shafts.reset();
					m_sun.reset();
					m_sunNode.reset();
				}

				std::unique_ptr< VolumetricLight > m_shafts;
				std::shared_ptr< Scenes::Node > m_sunNode;
				std::shared_ptr< Scenes::Component::DirectionalLight > m_sun;
		};

		/* The sky's left half as the mask, the sun ahead: the radial pass is the CPU's decayed sum toward the centre. */
		TEST_F(VolumetricLightTest, TheRadialSumOfASkyMask)
		{
			const size_t texels = static_cast< size_t >(Width) * Height;
			std::vector< float > depth(texels, 0.5F);

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width / 2; ++x )
				{
					depth[static_cast< size_t >(y) * Width + x] = 1.0F;
				}
			}

			this->setInputs(Camera::Testing::EffectInputImages{.color = Camera::Testing::uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F}),
				.depth = depth, .normals = Camera::Testing::FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});

			constexpr float Illuminance{2.0F};
			m_sunNode = m_scene->root()->createChild("SunNode", Base::Math::CartesianFrame< float >{Vector3{0.0F, 0.0F, -100.0F}}, 0);
			m_sun = m_sunNode->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build();
			m_sun->setIlluminance(Illuminance);
			m_sun->publishStateForRendering(0);
			ASSERT_EQ(m_scene->lightSet().mainDirectionalLight(), m_sun);

			m_shafts = std::make_unique< VolumetricLight >(this->renderer());
			ASSERT_TRUE(m_shafts->create(Width, Height));

			auto context = this->frameContext(false);
			context.depth = &m_inputs->depth();
			context.lightSet = &m_scene->lightSet();

			const auto * drawn = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
				m_shafts->recordOverlayPasses(commandBuffer, m_inputs->color(), context);

				return m_shafts->radial();
			});
			ASSERT_NE(drawn, nullptr);
			const auto got = Texels::fromImage(this->readFloats(m_shafts->radial()));
			ASSERT_EQ(got.width, Width / 2);

			/* The mask: lit where the 2 × 2 depths under a half-size texel are the sky's. */
			auto mask = Texels::filled(Width / 2, Height / 2, glm::dvec4{0.0});

			for ( uint32_t y = 0; y < Height / 2; ++y )
			{
				for ( uint32_t x = 0; x < Width / 4; ++x )
				{
					mask.at(x, y) = glm::dvec4{1.0};
				}
			}

			const auto color = m_sun->colorForRendering(0);
			const glm::dvec3 light{color[0], color[1], color[2]};
			const VolumetricLight::Parameters parameters{};
			const auto samples = static_cast< int >(parameters.sampleCount);
			double largest = 0.0;

			for ( uint32_t y = 0; y < mask.height; ++y )
			{
				for ( uint32_t x = 0; x < mask.width; ++x )
				{
					const glm::dvec2 uv{(x + 0.5) / mask.width, (y + 0.5) / mask.height};
					const glm::dvec2 delta = (uv - glm::dvec2{0.5}) * static_cast< double >(parameters.density) / static_cast< double >(samples);
					const double inner = (x + 0.5) * 0.06711056 + (y + 0.5) * 0.00583715;
					const double scaled = 52.9829189 * (inner - std::floor(inner));
					const double dither = scaled - std::floor(scaled);
					glm::dvec2 at = uv - delta * dither;
					double sum = 0.0;
					double weight = 1.0;

					for ( int sample = 0; sample < samples; ++sample )
					{
						at -= delta;
						sum += mask.sample(at.x, at.y).r * weight;
						weight *= parameters.decay;
					}

					const glm::dvec3 expected = light * sum * static_cast< double >(Illuminance) * (static_cast< double >(parameters.exposure) / samples);
					largest = std::max(largest, expected.r);

					for ( glm::length_t channel = 0; channel < 3; ++channel )
					{
						EXPECT_NEAR(got.at(x, y)[channel], expected[channel], 2.0 / 255.0) << x << ", " << y << " channel " << channel;
					}
				}
			}

			/* The reference is not trivially dark. */
			EXPECT_GT(largest, 0.3);
		}
	}
}
