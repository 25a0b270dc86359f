#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CameraEffectTesting.hpp"
#include "Graphics/CombinePass.hpp"
#include "Graphics/Effects/Camera/LensFlare.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"

/*
 * The lens flare on lavapipe: the sun's disc as the source pass's values give it (projected, faded towards the edge,
 * capped), then the two passes over a dark frame with the scene's main directional light as the sun, checked against
 * the projection of the light's direction through the view that draws the frame and a CPU evaluation of the ghost
 * pass; a sun that cannot be seen leaves the chain colour as it was through the combine pass, to the bit.
 */

namespace Ovl::Graphics::Effects::Camera
{
	namespace
	{
		using namespace Testing;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;

		constexpr uint32_t Width{64};
		constexpr uint32_t Height{48};
		constexpr uint32_t HalfWidth{Width / 2};
		constexpr uint32_t HalfHeight{Height / 2};

		constexpr LensFlare::Parameters Flare{
			.threshold = 1.0F,
			.softKnee = 0.5F,
			.ghostCount = 4,
			.ghostDispersal = 0.3F,
			.haloWidth = 0.35F,
			.haloIntensity = 0.5F,
			.chromaticDistortion = 0.004F,
			.intensity = 0.8F,
			.sunRadius = 0.05F,
			.occlusionRadius = 0.03F
		};

		/** @brief A perspective view at the origin looking down -Z, its projection's P11 that of a 60° field. */
		[[nodiscard]]
		LensFlare::Sun
		sunThrough (const Vector3 & direction, float illuminance, const std::array< float, 3 > & color = {1.0F, 1.0F, 1.0F})
		{
			return {
				.view = Matrix4{},
				.projection = Matrix4::perspectiveProjection(1.04719755F, static_cast< float >(Width) / Height, 0.1F, 1000.0F),
				.cameraPosition = {0.0F, 0.0F, 0.0F},
				.propagation = -direction,
				.color = color,
				.illuminance = illuminance
			};
		}

		/** @brief The ghost pass evaluated over a source: ghosts along the line to the centre, the halo, the chromatic split. */
		[[nodiscard]]
		Texels
		ghostsOf (const Texels & source, const LensFlare::GhostPushConstants & push)
		{
			auto result = Texels::filled(source.width, source.height, glm::dvec4{0.0, 0.0, 0.0, 1.0});
			const auto inside = [] (const glm::dvec2 & p) { return p.x >= 0.0 && p.y >= 0.0 && p.x <= 1.0 && p.y <= 1.0; };
			const auto centreWeight = [] (const glm::dvec2 & p) {
				const double weight = 1.0 - std::min(glm::length(glm::dvec2{0.5} - p) / glm::length(glm::dvec2{0.5}), 1.0);

				return weight * weight;
			};

			for ( uint32_t y = 0; y < source.height; ++y )
			{
				for ( uint32_t x = 0; x < source.width; ++x )
				{
					const glm::dvec2 uv = glm::dvec2{1.0} - glm::dvec2{(x + 0.5) / source.width, (y + 0.5) / source.height};
					const glm::dvec2 toCentre = glm::dvec2{0.5} - uv;
					const double length = glm::length(toCentre * glm::dvec2{push.aspect, 1.0});

					if ( length < 1e-5 )
					{
						result.at(x, y) = glm::dvec4{0.0};

						continue;
					}

					const glm::dvec2 offset = toCentre / length * static_cast< double >(push.chromaticDistortion);
					const auto chromatic = [&] (const glm::dvec2 & p) {
						return glm::dvec3{source.sample(p.x + offset.x, p.y + offset.y).r, source.sample(p.x, p.y).g, source.sample(p.x - offset.x, p.y - offset.y).b};
					};
					glm::dvec3 sum{0.0};

					for ( int32_t ghost = 0; ghost < push.ghostCount; ++ghost )
					{
						const glm::dvec2 p = uv + toCentre * static_cast< double >(push.ghostDispersal) * static_cast< double >(ghost);
						const double shrink = 1.0 - push.ghostDispersal * ghost;

						if ( inside(p) )
						{
							sum += chromatic(p) * centreWeight(p) * shrink * shrink;
						}
					}

					const glm::dvec2 halo = uv + toCentre / length * static_cast< double >(push.haloWidth);

					if ( inside(halo) )
					{
						sum += chromatic(halo) * centreWeight(halo) * static_cast< double >(push.haloIntensity);
					}

					result.at(x, y) = {glm::min(sum * static_cast< double >(push.intensity * push.inverseExposure), glm::dvec3{60000.0}), 1.0};
				}
			}

			return result;
		}

		class LensFlareTest : public CameraEffectTest
		{
			protected:

				LensFlareTest () noexcept : CameraEffectTest{Width, Height} { }

				void
				releaseEffects () override
				{
					m_flare.reset();
					m_combine.reset();
					m_sun.reset();
					m_sunNode.reset();
				}

				/** @brief A dark frame (below the threshold) with that depth everywhere, and a created flare. */
				void
				prepare (float depth)
				{
					const size_t texels = static_cast< size_t >(Width) * Height;
					this->setInputs(EffectInputImages{.color = uniformImage(Width, Height, {0.02F, 0.03F, 0.01F, 1.0F}),
						.depth = std::vector< float >(texels, depth), .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
					m_flare = std::make_unique< LensFlare >(this->renderer(), Flare);
					ASSERT_TRUE(m_flare->create(Width, Height));
				}

				/**
				 * @brief The main target drawn by a view at the origin, and the scene's main directional light coming from the
				 * point of the frame at that UV (seen through that view), published for render state 0.
				 * @return the direction towards the sun.
				 */
				Vector3
				placeSun (double u, double v, float illuminance, bool behind = false)
				{
					auto & viewMatrices = this->renderer().mainRenderTarget()->viewMatrices();
					viewMatrices.updatePerspectiveViewProperties(static_cast< float >(Width), static_cast< float >(Height), 60.0F, 1000.0F);
					viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
					viewMatrices.publishStateForRendering(0);

					const auto inverse = (viewMatrices.projectionMatrix(0) * viewMatrices.viewMatrix(0, false, 0)).inverse();
					const auto far = inverse * Vector4{static_cast< float >(u * 2.0 - 1.0), static_cast< float >(v * 2.0 - 1.0), 0.5F, 1.0F};
					auto direction = (Vector3{far[0], far[1], far[2]} / far[3] - viewMatrices.position(0)).normalized();

					if ( behind )
					{
						direction = -direction;
					}

					/* The light shines from its position towards the origin. */
					if ( m_sunNode == nullptr )
					{
						m_sunNode = m_scene->root()->createChild("SunNode", Base::Math::CartesianFrame< float >{direction * 100.0F}, 0);
						m_sun = m_sunNode->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build();
					}
					else
					{
						m_sunNode->setPosition(direction * 100.0F, Base::Math::TransformSpace::World);
					}

					m_sun->setIlluminance(illuminance);
					m_sun->publishStateForRendering(0);
					EXPECT_EQ(m_scene->lightSet().mainDirectionalLight(), m_sun);
					EXPECT_LT((m_sun->directionForRendering(0) + direction).length(), 1e-5F);

					return direction;
				}

				[[nodiscard]]
				FrameContext
				flareContext () const
				{
					auto context = this->frameContext(false);
					context.depth = &m_inputs->depth();
					context.lightSet = &m_scene->lightSet();

					return context;
				}

				/** @brief One frame of both passes, the source and the ghosts read back. */
				struct Frame
				{
					FloatImage source;
					FloatImage ghosts;
				};

				Frame
				draw (const FrameContext & context)
				{
					static_cast< void >(this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_flare->recordOverlayPasses(commandBuffer, m_inputs->color(), context);

						return m_flare->ghosts();
					}));

					return {this->readFloats(m_flare->source()), this->readFloats(m_flare->ghosts())};
				}

				/** @brief The chain colour through the combine pass with the flare's contribution, read back. */
				FloatImage
				combined (const FrameContext & context)
				{
					if ( m_combine == nullptr )
					{
						m_combine = std::make_unique< CombinePass >(this->renderer());
						EXPECT_TRUE(m_combine->create(Width, Height));
					}

					const auto * result = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_flare->recordOverlayPasses(commandBuffer, m_inputs->color(), context);

						return m_combine->record(commandBuffer, m_inputs->color(), std::vector< IndirectPostProcessEffect::CombineContribution >{m_flare->combineContribution(context)}, context, 0);
					});

					return result != nullptr ? this->readFloats(*result) : FloatImage{};
				}

				std::unique_ptr< LensFlare > m_flare;
				std::unique_ptr< CombinePass > m_combine;
				std::shared_ptr< Scenes::Node > m_sunNode;
				std::shared_ptr< Scenes::Component::DirectionalLight > m_sun;
		};
	}

	/* The disc's values: where the sun projects, its radius in the frame's proportions, its luminance from its
	 * illuminance over the disc's solid angle, faded past half a frame from the centre, gone behind the eye. */
	TEST(LensFlareSource, TheSunsDiscFollowsItsProjectionAndIsCapped)
	{
		struct Case
		{
			const char * name;
			Vector3 direction;
			float illuminance;
			std::array< float, 3 > color;
			float exposure;
			float preExposure;
			/** @brief The expected screen point, or none for no disc. */
			std::optional< std::array< float, 2 > > screen;
		};

		constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};
		const float halfFieldTan = std::tan(1.04719755F / 2.0F);
		const float aspect = static_cast< float >(Width) / Height;
		/* (x, y, -1) projects to (x / (aspect tan), y / tan) in device coordinates. */
		const auto at = [&] (float ndcX, float ndcY) { return Vector3{ndcX * aspect * halfFieldTan, ndcY * halfFieldTan, -1.0F}; };

		const std::vector< Case > cases{
			{"ahead", at(0.0F, 0.0F), 10.0F, {1.0F, 1.0F, 1.0F}, 0.0F, 1.0F, std::array{0.5F, 0.5F}},
			{"up and left", at(-0.6F, 0.4F), 10.0F, {1.0F, 0.8F, 0.6F}, 0.0F, 1.0F, std::array{0.2F, 0.7F}},
			{"exposed and pre-exposed", at(0.2F, -0.2F), 10.0F, {1.0F, 1.0F, 1.0F}, 0.25F, 4.0F, std::array{0.6F, 0.4F}},
			{"faded, out of the frame", at(2.2F, 0.0F), 10.0F, {1.0F, 1.0F, 1.0F}, 0.0F, 1.0F, std::array{1.6F, 0.5F}},
			{"far too bright", at(0.0F, 0.0F), 1.0e9F, {2.0F, 1.0F, 0.5F}, 0.0F, 1.0F, std::array{0.5F, 0.5F}},
			{"too far out of the frame", at(3.2F, 0.0F), 10.0F, {1.0F, 1.0F, 1.0F}, 0.0F, 1.0F, std::nullopt},
			{"behind the eye", Vector3{0.1F, 0.2F, 1.0F}, 10.0F, {1.0F, 1.0F, 1.0F}, 0.0F, 1.0F, std::nullopt},
			{"no direction", Vector3{0.0F, 0.0F, 0.0F}, 10.0F, {1.0F, 1.0F, 1.0F}, 0.0F, 1.0F, std::nullopt},
			{"a broken direction", Vector3{NaN, 0.0F, -1.0F}, 10.0F, {1.0F, 1.0F, 1.0F}, 0.0F, 1.0F, std::nullopt},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			FrameContext context;
			context.exposure = testCase.exposure;
			context.preExposure = testCase.preExposure;
			const auto sun = sunThrough(testCase.direction, testCase.illuminance, testCase.color);
			const auto values = LensFlare::sourceValues(Flare, HalfWidth, HalfHeight, context, sun, false);
			const float a = static_cast< float >(HalfHeight) / HalfWidth;

			EXPECT_FLOAT_EQ(values.texelSizeX, 1.0F / HalfWidth);
			EXPECT_FLOAT_EQ(values.occlusionRadiusX, a * Flare.occlusionRadius);
			EXPECT_FLOAT_EQ(values.occlusionRadiusY, Flare.occlusionRadius);
			EXPECT_EQ(values.exposure, testCase.exposure > 0.0F ? testCase.exposure : 1.0F);

			if ( !testCase.screen.has_value() )
			{
				EXPECT_EQ(values.sunRadiusY, 0.0F);
				EXPECT_EQ(values.sunLuminanceR + values.sunLuminanceG + values.sunLuminanceB, 0.0F);

				continue;
			}

			const auto [screenX, screenY] = *testCase.screen;
			EXPECT_NEAR(values.lightScreenX, screenX, 1e-5F);
			EXPECT_NEAR(values.lightScreenY, screenY, 1e-5F);
			EXPECT_FLOAT_EQ(values.sunRadiusX, a * Flare.sunRadius);
			EXPECT_FLOAT_EQ(values.sunRadiusY, Flare.sunRadius);

			const double theta = 2.0 * Flare.sunRadius * halfFieldTan;
			const double solidAngle = 3.14159265358979 * theta * theta * 0.648;
			const double fade = std::clamp(1.5 - std::hypot(screenX - 0.5, screenY - 0.5), 0.0, 1.0);
			const double exposure = testCase.exposure > 0.0F ? testCase.exposure : 1.0;
			const double brightest = *std::max_element(testCase.color.begin(), testCase.color.end());
			const double luminance = std::min(testCase.illuminance / solidAngle * exposure * testCase.preExposure * fade, 50000.0 / std::max(1.0, brightest));

			EXPECT_NEAR(values.sunLuminanceR, luminance * testCase.color[0], luminance * 1e-4);
			EXPECT_NEAR(values.sunLuminanceG, luminance * testCase.color[1], luminance * 1e-4);
			EXPECT_NEAR(values.sunLuminanceB, luminance * testCase.color[2], luminance * 1e-4);
		}

		/* Without a sun, or with a disc radius of 0, nothing but the bright pass. */
		const auto withoutSun = LensFlare::sourceValues(Flare, HalfWidth, HalfHeight, FrameContext{}, std::nullopt, true);
		EXPECT_EQ(withoutSun.sunRadiusY, 0.0F);
		EXPECT_EQ(withoutSun.cloudTransmittanceEnabled, 1.0F);

		auto noDisc = Flare;
		noDisc.sunRadius = 0.0F;
		EXPECT_EQ(LensFlare::sourceValues(noDisc, HalfWidth, HalfHeight, FrameContext{}, sunThrough(at(0.0F, 0.0F), 10.0F), false).sunRadiusY, 0.0F);
	}

	/*
	 * The sun placed at a known point of the frame through the main target's view: the source holds its disc there, the
	 * ghosts are what the ghost pass makes of that source, and the brightest of them lies on the line from the sun
	 * through the frame centre, on the far side.
	 */
	TEST_F(LensFlareTest, TheBrightestGhostLiesOnTheLineThroughTheCentreOnTheFarSide)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepare(1.0F));

		struct Case
		{
			double u;
			double v;
		};

		for ( const auto & [u, v] : std::vector< Case >{{0.3, 0.35}, {0.75, 0.3}, {0.6, 0.8}} )
		{
			SCOPED_TRACE("sun at (" + std::to_string(u) + ", " + std::to_string(v) + ")");

			this->placeSun(u, v, 5.0F);
			const auto context = this->flareContext();
			const auto frame = this->draw(context);
			ASSERT_EQ(frame.source.width(), HalfWidth);

			/* The disc is where the sun projects: the source's brightest texel is within a texel of it. */
			const auto source = Texels::fromImage(frame.source);
			uint32_t discX = 0;
			uint32_t discY = 0;

			for ( uint32_t y = 0; y < HalfHeight; ++y )
			{
				for ( uint32_t x = 0; x < HalfWidth; ++x )
				{
					if ( source.at(x, y).g > source.at(discX, discY).g )
					{
						discX = x;
						discY = y;
					}
				}
			}

			EXPECT_NEAR((discX + 0.5) / HalfWidth, u, 1.0 / HalfWidth);
			EXPECT_NEAR((discY + 0.5) / HalfHeight, v, 1.0 / HalfHeight);
			EXPECT_GT(source.at(discX, discY).g, 100.0);

			EXPECT_TRUE(matchesReference(frame.ghosts, ghostsOf(source, LensFlare::ghostValues(Flare, HalfWidth, HalfHeight, context)).asHalfFloats().toImage(),
				Tests::Offscreen::FloatTolerance{.absolute = 0.05F, .relative = 5e-3F, .channels = 3}));

			/* The brightest ghost texel, by luminance. */
			const auto ghosts = Texels::fromImage(frame.ghosts);
			glm::dvec2 brightest{0.0};
			double peak = -1.0;

			for ( uint32_t y = 0; y < HalfHeight; ++y )
			{
				for ( uint32_t x = 0; x < HalfWidth; ++x )
				{
					const double luminance = glm::dot(glm::dvec3{ghosts.at(x, y)}, glm::dvec3{0.2126, 0.7152, 0.0722});

					if ( luminance > peak )
					{
						peak = luminance;
						brightest = {(x + 0.5) / HalfWidth, (y + 0.5) / HalfHeight};
					}
				}
			}

			ASSERT_GT(peak, 0.0);

			/* In pixels of the half-size target: its distance to the line through the sun and the centre, and its side. */
			const glm::dvec2 scale{HalfWidth, HalfHeight};
			const glm::dvec2 centre = glm::dvec2{0.5} * scale;
			const glm::dvec2 towardsSun = glm::normalize(glm::dvec2{u, v} * scale - centre);
			const glm::dvec2 offset = brightest * scale - centre;

			EXPECT_LT(std::abs(offset.x * towardsSun.y - offset.y * towardsSun.x), 1.5) << "the brightest ghost is off the line";
			EXPECT_LT(glm::dot(offset, towardsSun), -1.0) << "the brightest ghost is not on the far side";
		}
	}

	/* A sun too bright for the half floats is held at 50000 in its brightest channel, at the disc's centre. */
	TEST_F(LensFlareTest, AVeryBrightSunIsCappedAtFiftyThousand)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepare(1.0F));

		/* At a texel centre of the half-size source, so that the disc's centre is sampled. */
		const double u = (10 + 0.5) / HalfWidth;
		const double v = (12 + 0.5) / HalfHeight;
		this->placeSun(u, v, 1.0e8F);
		const auto frame = this->draw(this->flareContext());
		const auto source = Texels::fromImage(frame.source);

		/* The dark frame adds nothing below the threshold: the centre is the cap (in half-float steps of 32). */
		EXPECT_NEAR(source.at(10, 12).r, 50000.0, 32.0);
		EXPECT_NEAR(source.at(10, 12).g, 50000.0, 32.0);

		for ( const auto & value : source.values )
		{
			EXPECT_LE(std::max({value.r, value.g, value.b}), 50016.0);
		}
	}

	/* The clouds' view transmittance dims the disc by what the probes see through them; without a source it is ignored. */
	TEST_F(LensFlareTest, CloudsDimTheSunByTheirTransmittance)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepare(1.0F));

		const double u = (20 + 0.5) / HalfWidth;
		const double v = (8 + 0.5) / HalfHeight;
		this->placeSun(u, v, 5.0F);
		const auto context = this->flareContext();
		const double clear = Texels::fromImage(this->draw(context).source).at(20, 8).g;
		ASSERT_GT(clear, 100.0);

		const size_t texels = static_cast< size_t >(Width) * Height;
		EffectInputs clouds{this->renderer(), EffectInputImages{.color = uniformImage(Width, Height, {0.25F, 0.0F, 0.0F, 1.0F}),
			.depth = std::vector< float >(texels, 1.0F), .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}}};
		ASSERT_TRUE(clouds.create(m_pool, m_offscreen->queue()));

		m_flare->setCloudTransmittanceSource(&clouds.color());
		EXPECT_NEAR(Texels::fromImage(this->draw(context).source).at(20, 8).g, clear * 0.25, clear * 2e-3);

		m_flare->setCloudTransmittanceSource(nullptr);
		EXPECT_NEAR(Texels::fromImage(this->draw(context).source).at(20, 8).g, clear, clear * 2e-3);
	}

	/*
	 * A sun that cannot be seen adds nothing: behind the eye, or behind geometry on every probe tap. The chain colour then
	 * comes out of the combine pass exactly as it went in, while a visible sun does change it.
	 */
	TEST_F(LensFlareTest, AHiddenSunLeavesTheChainColourBitExact)
	{
		struct Case
		{
			const char * name;
			float depth;
			bool behind;
			bool changes;
		};

		const std::vector< Case > cases{
			{"visible", 1.0F, false, true},
			{"behind the camera", 1.0F, true, false},
			{"behind geometry", 0.5F, false, false},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);
			ASSERT_NO_FATAL_FAILURE(this->prepare(testCase.depth));
			this->placeSun(0.3, 0.4, 1000.0F, testCase.behind);

			const auto context = this->flareContext();
			const auto input = this->readFloats(m_inputs->color());
			const auto output = this->combined(context);
			ASSERT_EQ(output.data().size(), input.data().size());

			size_t changed = 0;

			for ( size_t index = 0; index < input.data().size(); ++index )
			{
				/* Compared as bit patterns: the same value, the same bits. */
				changed += std::bit_cast< uint32_t >(input.data()[index]) != std::bit_cast< uint32_t >(output.data()[index]) ? 1 : 0;
			}

			EXPECT_EQ(changed > 0, testCase.changes) << changed << " channels changed";
		}
	}
}
