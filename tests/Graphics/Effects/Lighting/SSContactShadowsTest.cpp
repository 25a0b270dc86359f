#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Graphics/CombinePass.hpp"
#include "Graphics/DenoisePass.hpp"
#include "Graphics/Effects/Lighting/SSContactShadows.hpp"
#include "Graphics/SharedPassTesting.hpp"
#include "LightingEffectTesting.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Settings.hpp"
#include "Support/TraceCapture.hpp"

/*
 * Screen-space contact shadows on lavapipe: a 0.3 m step facing the eye, under a sun 30° high behind it, so that the
 * step shades a strip of floor in front of its foot. The raw term matches a CPU march over the uploaded depth and
 * normals; the floor at the foot is dark, the floor well past the shadow and the faces turned from the sun are
 * untouched; without a directional light nothing is drawn and nothing darkens.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using namespace Testing;
		using Vector3 = Base::Math::Vector< 3, float >;

		constexpr uint32_t Width{160};
		constexpr uint32_t Height{90};

		constexpr double StepHeight{0.3};
		/* Near enough that the start offset, which grows with the distance and the grazing, stays well under the step. */
		constexpr double StepFront{-3.0};
		constexpr double SunElevation{30.0};

		const BoxWorld World{{Box{{-6.0, 0.0, -7.0}, {6.0, StepHeight, StepFront}}}};
		const glm::dvec3 Eye{0.0, 1.6, 0.0};
		const glm::dmat3 Rotation{pitchedDown(25.0)};

		/** @brief The way the sunlight travels in the world: down and towards the eye. */
		[[nodiscard]]
		glm::dvec3
		sunTravel ()
		{
			const double elevation = glm::radians(SunElevation);

			return {0.0, -std::sin(elevation), std::cos(elevation)};
		}

		/** @brief The march dither in single precision, as the shader evaluates it. */
		[[nodiscard]]
		float
		dither (glm::vec2 p)
		{
			return glm::fract(52.9829189F * glm::fract(p.x * 0.06711056F + p.y * 0.00583715F));
		}

		[[nodiscard]]
		glm::mat4
		toFloatMatrix (const std::array< float, 16 > & values)
		{
			glm::mat4 matrix;
			std::memcpy(&matrix[0][0], values.data(), sizeof(float) * 16);

			return matrix;
		}

		/** @brief The march of one texel over the inputs as uploaded, in single precision: (shadow, contact distance). */
		[[nodiscard]]
		glm::vec2
		march (const EffectInputImages & inputs, const SSContactShadows::MarchParameters & parameters, uint32_t x, uint32_t y)
		{
			const glm::mat4 projection = toFloatMatrix(parameters.projectionMatrix);
			const glm::mat4 inverse = toFloatMatrix(parameters.inverseProjectionMatrix);
			const auto viewAt = [&inverse] (glm::vec2 uv, float depth) {
				const glm::vec4 p = inverse * glm::vec4{uv * 2.0F - 1.0F, depth, 1.0F};

				return glm::vec3{p} / p.w;
			};
			const auto depthAt = [&inputs] (glm::ivec2 texel) { return inputs.depth[static_cast< size_t >(texel.y) * Width + static_cast< size_t >(texel.x)]; };
			const size_t index = static_cast< size_t >(y) * Width + x;
			const glm::vec2 unshadowed{1.0F, 1.0F};
			const float depth = inputs.depth[index];

			if ( depth >= 1.0F )
			{
				return unshadowed;
			}

			const glm::vec3 n{inputs.normals.data()[index * 4], inputs.normals.data()[index * 4 + 1], inputs.normals.data()[index * 4 + 2]};

			if ( glm::dot(n, n) < 0.0001F )
			{
				return unshadowed;
			}

			const glm::vec3 P = viewAt((glm::vec2{x, y} + 0.5F) / glm::vec2{Width, Height}, depth);
			const glm::vec3 N = glm::normalize(n);
			const float sign = P.z < 0.0F ? -1.0F : 1.0F;
			const float viewDepth = P.z * sign;
			const float NdotV = std::max(std::abs(glm::dot(N, -glm::normalize(P))), 0.001F);
			const float bias = parameters.marchParameters[0] * std::max(1.0F, viewDepth) * std::min(1.0F / NdotV, 10.0F);
			const glm::vec3 O = P + N * bias;
			const glm::vec3 L = glm::normalize(-glm::vec3{parameters.lightParameters[0], parameters.lightParameters[1], parameters.lightParameters[2]});

			if ( glm::dot(N, L) <= 0.0F )
			{
				return unshadowed;
			}

			const float maxDistance = parameters.lightParameters[3];
			const auto steps = static_cast< int32_t >(parameters.marchParameters[2]);
			const float stepLength = maxDistance / static_cast< float >(steps);
			const float jitter = dither(glm::vec2{x, y} + 0.5F);
			float shadow = 1.0F;
			float hit = 1.0F;

			for ( int32_t i = 0; i < steps; ++i )
			{
				const float travelled = (static_cast< float >(i) + jitter) * stepLength;
				const glm::vec3 S = O + L * travelled;
				const glm::vec4 clip = projection * glm::vec4{S, 1.0F};

				if ( clip.w <= 0.0F )
				{
					break;
				}

				const glm::vec2 uv = glm::vec2{clip} / clip.w * 0.5F + 0.5F;

				if ( uv.x < 0.0F || uv.y < 0.0F || uv.x > 1.0F || uv.y > 1.0F )
				{
					break;
				}

				const float sceneDepth = depthAt(glm::clamp(glm::ivec2{uv * glm::vec2{Width, Height}}, glm::ivec2{0}, glm::ivec2{Width - 1, Height - 1}));

				if ( sceneDepth >= 1.0F )
				{
					continue;
				}

				const float behind = S.z * sign - viewAt(uv, sceneDepth).z * sign;

				if ( behind > bias && behind < parameters.marchParameters[1] )
				{
					shadow = glm::smoothstep(0.0F, maxDistance, travelled);
					hit = std::clamp(travelled / maxDistance, 0.0F, 1.0F);

					break;
				}
			}

			return {glm::mix(shadow, 1.0F, std::clamp(viewDepth / (maxDistance * 10.0F), 0.0F, 1.0F)), hit};
		}

		class SSContactShadowsTest : public LightingEffectTest
		{
			protected:

				SSContactShadowsTest () noexcept : LightingEffectTest{Width, Height} { }

				void
				releaseEffects () override
				{
					m_effect.reset();
					m_combine.reset();
					m_sun.reset();
					m_sunNode.reset();
				}

				/** @brief The step as the inputs, every texel fully responsive to contact shadows, and a created effect. */
				void
				prepareScene ()
				{
					m_view = traceView(World, Eye, Rotation, this->projection(), Width, Height);
					this->setInputs(EffectInputImages{.color = Camera::Testing::uniformImage(Width, Height, {0.8F, 0.8F, 0.8F, 1.0F}), .depth = m_view.depth, .normals = m_view.normals});
					ASSERT_NO_FATAL_FAILURE(this->setMaterialTexels([] (size_t /*index*/) { return std::array< uint8_t, 4 >{0, 0x0F, 0, 0}; }));

					m_effect = std::make_unique< SSContactShadows >(this->renderer());
					ASSERT_TRUE(m_effect->create(Width, Height));
				}

				/**
				 * @brief The sun as the scene's main directional light, published for render state 0. The main target's view
				 * is the eye's own frame, so the light's world direction is the sunlight's direction in view space.
				 * @return that direction.
				 */
				glm::dvec3
				raiseSun ()
				{
					const glm::dvec3 travel = glm::transpose(Rotation) * sunTravel();
					const Vector3 position{static_cast< float >(-travel.x * 100.0), static_cast< float >(-travel.y * 100.0), static_cast< float >(-travel.z * 100.0)};

					m_sunNode = m_scene->root()->createChild("SunNode", Base::Math::CartesianFrame< float >{position}, 0);
					m_sun = m_sunNode->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build();
					m_sun->publishStateForRendering(0);
					EXPECT_EQ(m_scene->lightSet().mainDirectionalLight(), m_sun);

					return travel;
				}

				[[nodiscard]]
				FrameContext
				context () const
				{
					auto context = this->lightingContext();
					context.materialProperties = &m_materialProperties->color();
					context.lightSet = &m_scene->lightSet();

					return context;
				}

				/** @brief The march recorded and run; the raw term read back. */
				[[nodiscard]]
				FloatImage
				drawShadow (const FrameContext & context)
				{
					static_cast< void >(this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_effect->recordPreDenoisePasses(commandBuffer, m_inputs->color(), context);

						return m_effect->shadowTarget();
					}));

					return this->readFloats(m_effect->shadowTarget());
				}

				TracedView m_view;
				std::unique_ptr< SSContactShadows > m_effect;
				std::unique_ptr< CombinePass > m_combine;
				std::shared_ptr< Scenes::Node > m_sunNode;
				std::shared_ptr< Scenes::Component::DirectionalLight > m_sun;
		};
	}

	/*
	 * The raw term against a CPU march over what the shader reads: red and green within 1e-3 on 99.5 % of the texels.
	 * The floor within 10 cm of the foot is in shadow (red under 0.5), the floor a metre past the geometric shadow reads
	 * 1, and the front face, turned from the sun, and the sky read exactly (1, 1, 0, 1).
	 */
	TEST_F(SSContactShadowsTest, TheRawTermMatchesTheMarchOnTheCPU)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepareScene());

		const auto travel = this->raiseSun();
		const auto context = this->context();
		const auto parameters = m_effect->marchParameters(context);
		ASSERT_TRUE(parameters.has_value());

		/* The light's direction of travel in view space and the main target's projection. */
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(parameters->lightParameters[axis], travel[static_cast< glm::length_t >(axis)], 1e-5) << axis;
		}

		EXPECT_EQ(parameters->lightParameters[3], 2.0F);
		EXPECT_EQ(parameters->marchParameters, (std::array< float, 4 >{0.01F, 0.25F, 16.0F, 0.0F}));
		EXPECT_EQ(toGLM(this->renderer().mainRenderTarget()->viewMatrices().projectionMatrix(0)), glm::dmat4{toFloatMatrix(parameters->projectionMatrix)});

		const auto shadow = this->drawShadow(context);
		ASSERT_EQ(shadow.width(), Width);

		const double shadowEnd = StepFront + StepHeight / std::tan(glm::radians(SunElevation));
		std::vector< double > got;
		std::vector< double > expected;
		size_t atTheFoot = 0;
		size_t pastTheShadow = 0;
		size_t turnedAway = 0;

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				const auto texel = Tests::SharedPassTesting::texelOf(shadow, x, y);
				const auto reference = march(m_inputs->values(), *parameters, x, y);
				const auto & hit = m_view.hits[static_cast< size_t >(y) * Width + x];

				got.push_back(std::max(std::abs(texel[0] - reference.x), std::abs(texel[1] - reference.y)));
				expected.push_back(0.0);

				if ( hit.surface < 0 || hit.normal.z > 0.5 )
				{
					EXPECT_EQ(texel, (std::array< float, 4 >{1.0F, 1.0F, 0.0F, 1.0F})) << x << ", " << y << (hit.surface < 0 ? " (sky)" : " (the front face)");
					turnedAway += hit.surface < 0 ? 0U : 1U;
				}
				else if ( hit.surface == 0 && hit.position.z > StepFront && hit.position.z < StepFront + 0.1 && std::abs(hit.position.x) < 3.0 )
				{
					EXPECT_LT(texel[0], 0.5F) << "the floor at the foot, " << x << ", " << y;
					++atTheFoot;
				}
				else if ( hit.surface == 0 && hit.position.z > shadowEnd + 1.0 )
				{
					EXPECT_EQ(texel[0], 1.0F) << "the floor past the shadow, " << x << ", " << y;
					++pastTheShadow;
				}
			}
		}

		EXPECT_GE(fractionWithin(got, expected, 1e-3), 0.995);
		EXPECT_GT(atTheFoot, 20U);
		EXPECT_GT(pastTheShadow, 500U);
		EXPECT_GT(turnedAway, 50U);
	}

	/*
	 * The shared denoise widens its blur with the contact distance (none at contact, max blur radius texels at the full
	 * distance) and the combine multiplies the chain colour by the blurred factor taken by the intensity: against the CPU
	 * blur and combine of the raw term read back (the intermediate stored as half floats, the taps bilinear).
	 */
	TEST_F(SSContactShadowsTest, TheCompositedFrameIsTheContactScaledBlurTimesTheColour)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepareScene());
		static_cast< void >(this->raiseSun());

		const auto context = this->context();
		const auto raw = Camera::Testing::Texels::fromImage(this->drawShadow(context));
		auto denoise = std::make_unique< DenoisePass >(this->renderer());
		m_combine = std::make_unique< CombinePass >(this->renderer());
		ASSERT_TRUE(m_combine->create(Width, Height));

		const auto * composited = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			const std::vector< IndirectPostProcessEffect::DenoiseContribution > group{m_effect->denoiseContribution(context)};
			EXPECT_TRUE(denoise->record(commandBuffer, group, context));

			return m_combine->record(commandBuffer, m_inputs->color(), std::vector< IndirectPostProcessEffect::CombineContribution >{m_effect->combineContribution(context)}, context, 0);
		});
		ASSERT_EQ(composited, &m_combine->target(0));

		const auto & parameters = m_effect->parameters();
		const auto blur = [&parameters] (const Camera::Testing::Texels & source, glm::dvec2 direction) {
			constexpr std::array< double, 4 > Weights{0.194596, 0.121621, 0.054054, 0.016216};
			auto result = source;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto & centre = source.at(x, y);
					const double radius = parameters.maxBlurRadius * centre.g;

					if ( radius < 0.5 )
					{
						continue;
					}

					const glm::dvec2 uv{(x + 0.5) / Width, (y + 0.5) / Height};
					double sum = centre.r * 0.227027;

					for ( size_t i = 1; i <= 4; ++i )
					{
						const glm::dvec2 offset = direction / glm::dvec2{Width, Height} * (static_cast< double >(i) / 4.0 * radius);

						sum += (source.sample(uv.x + offset.x, uv.y + offset.y).r + source.sample(uv.x - offset.x, uv.y - offset.y).r) * Weights[i - 1];
					}

					result.at(x, y) = {sum, centre.g, 0.0, 1.0};
				}
			}

			return result.asHalfFloats();
		};

		const auto blurredTerm = blur(blur(raw, {1.0, 0.0}), {0.0, 1.0});
		const auto colour = Camera::Testing::Texels::fromImage(m_inputs->values().color);
		auto expected = colour;

		for ( size_t index = 0; index < expected.values.size(); ++index )
		{
			const double s = 1.0 + (blurredTerm.values[index].r - 1.0) * parameters.intensity;

			expected.values[index] = glm::dvec4{glm::dvec3{colour.values[index]} * s, colour.values[index].a};
		}

		EXPECT_TRUE(Tests::Offscreen::matchesReference(this->readFloats(*composited), expected.toImage(),
			Tests::Offscreen::FloatTolerance{.absolute = 3e-3F, .channels = 3}, "contact shadow composite"));
	}

	/* Without a directional light (none added) no pass is recorded, the contributions stay empty, and the combined frame
	 * is the chain colour as it was. */
	TEST_F(SSContactShadowsTest, WithoutADirectionalLightNothingIsDrawnAndNothingDarkens)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepareScene());

		const auto context = this->context();
		ASSERT_EQ(m_scene->lightSet().mainDirectionalLight(), nullptr);
		EXPECT_FALSE(m_effect->marchParameters(context).has_value());

		const auto shadow = this->drawShadow(context);
		EXPECT_TRUE(std::ranges::all_of(shadow.data(), [] (float value) { return value == 0.0F; })) << "nothing drawn";
		EXPECT_TRUE(m_effect->denoiseContribution(context).isEmpty());
		ASSERT_TRUE(m_effect->combineContribution(context).isEmpty());

		m_combine = std::make_unique< CombinePass >(this->renderer());
		ASSERT_TRUE(m_combine->create(Width, Height));

		const auto * combined = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			return m_combine->record(commandBuffer, m_inputs->color(), std::vector< IndirectPostProcessEffect::CombineContribution >{m_effect->combineContribution(context)}, context, 0);
		});
		ASSERT_NE(combined, nullptr);

		const auto image = this->readFloats(*combined);
		const auto & input = m_inputs->values().color;
		ASSERT_EQ(image.data().size(), input.data().size());
		EXPECT_EQ(std::memcmp(image.data().data(), input.data().data(), input.data().size() * sizeof(float)), 0);

		/* Once the sun is up the pass draws, and the contributions name the term. */
		static_cast< void >(this->raiseSun());
		static_cast< void >(this->drawShadow(context));
		EXPECT_STREQ(m_effect->denoiseContribution(context).name, "sscs");
		EXPECT_EQ(m_effect->combineContribution(context).textures[0].texture, &m_effect->blurVTarget());
	}

	/* The step count outside 1 to 128 and the blur radius outside 0 to 64 fall back to their defaults with the warning. */
	TEST_F(SSContactShadowsTest, OutOfRangeSettingsFallBackToTheirDefaultsWithTheWarning)
	{
		auto & settings = this->renderer().primaryServices().settings();

		for ( const uint32_t stored : {0U, 129U} )
		{
			settings.set< uint32_t >(SSContactShadows::StepCountKey, stored);
			settings.set< float >(SSContactShadows::MaxBlurRadiusKey, 65.0F);
			const Tests::TraceCapture traces;
			SSContactShadows effect{this->renderer()};

			ASSERT_TRUE(effect.create(Width, Height)) << stored;
			EXPECT_EQ(effect.parameters().stepCount, 16U) << stored;
			EXPECT_EQ(effect.parameters().maxBlurRadius, 10.0F) << stored;
			EXPECT_EQ(traces.count(Base::Severity::Warning, Settings::ClassId,
				"'" + std::string{SSContactShadows::StepCountKey} + "' = " + std::to_string(stored) + " is outside [1, 128] ! Using 16."), 1U) << stored;
		}

		settings.set< uint32_t >(SSContactShadows::StepCountKey, 16);
		settings.set< float >(SSContactShadows::MaxBlurRadiusKey, 10.0F);
	}
}
