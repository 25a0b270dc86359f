#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AtmosphereEffectTesting.hpp"
#include "Graphics/Effects/Atmosphere/AerialPerspective.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/Texture/SkyTesting.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorSet.hpp"

/*
 * The aerial perspective on lavapipe under the default Earth atmosphere: the sky computes its two camera volumes for
 * the main view, a plane stands at 1, 10 and 60 km, and every pixel must be the scene colour times the transmittance
 * plus the in-scattered light (times the pre-exposure) that the test reads itself from the sky's volumes at the
 * coordinates it computes; the transmittance it read must be the integral of the atmosphere's extinction along the
 * ray, computed here from the atmosphere's parameters. Sky pixels, and surfaces immune to the haze, keep their colour.
 */

namespace Ovl::Graphics::Effects::Atmosphere
{
	namespace
	{
		using namespace Testing;

		constexpr uint32_t Width{32};
		constexpr uint32_t Height{24};
		/* The sky column, and the column whose depth is 0.9999 (geometry, however far). */
		constexpr uint32_t SkyColumn{3};
		constexpr uint32_t NearFarColumn{7};
		constexpr std::array< float, 4 > SceneColor{0.4F, 0.3F, 0.2F, 1.0F};
		constexpr float PreExposure{1.0F / 4096.0F};

		using Texel = Tests::Texel;

		/** @brief A trilinear tap of a 32³ volume at uvw, the edges clamped, as a linear clamp-to-edge sampler reads it. */
		[[nodiscard]]
		glm::dvec3
		sampleVolume (const std::vector< Texel > & texels, const glm::dvec3 & uvw)
		{
			constexpr int Side{32};
			glm::dvec3 result{0.0};
			const glm::dvec3 position = uvw * static_cast< double >(Side) - 0.5;
			const glm::dvec3 base = glm::floor(position);
			const glm::dvec3 fraction = position - base;

			for ( int corner = 0; corner < 8; ++corner )
			{
				const glm::ivec3 offset{corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
				const glm::ivec3 texel = glm::clamp(glm::ivec3{base} + offset, glm::ivec3{0}, glm::ivec3{Side - 1});
				const double weight = (offset.x != 0 ? fraction.x : 1.0 - fraction.x) * (offset.y != 0 ? fraction.y : 1.0 - fraction.y) * (offset.z != 0 ? fraction.z : 1.0 - fraction.z);
				const auto & value = texels[(static_cast< size_t >(texel.z) * Side + texel.y) * Side + texel.x];

				result += weight * glm::dvec3{value[0], value[1], value[2]};
			}

			return result;
		}

		/** @brief exp(−∫ extinction) from 10 m over the ground along a world direction (y up) over a distance in km. */
		[[nodiscard]]
		glm::dvec3
		transmittanceIntegral (const AtmosphereParameters & air, const glm::dvec3 & direction, double distanceKm)
		{
			constexpr int Steps{4000};
			const glm::dvec3 origin{0.0, air.groundRadius + 0.01, 0.0};
			glm::dvec3 depth{0.0};

			for ( int step = 0; step < Steps; ++step )
			{
				const double height = std::max(0.0, glm::length(origin + direction * ((step + 0.5) * distanceKm / Steps)) - air.groundRadius);

				for ( glm::length_t c = 0; c < 3; ++c )
				{
					const auto channel = static_cast< size_t >(c);
					depth[c] += (std::exp(-height / air.rayleighScaleHeight) * air.rayleighScattering[channel]
						+ std::exp(-height / air.mieScaleHeight) * (air.mieScattering[channel] + air.mieAbsorption[channel])
						+ air.absorptionDensityAt(height) * air.absorptionExtinction[channel]) * distanceKm / Steps;
				}
			}

			return glm::exp(-depth);
		}

		class AerialPerspectiveTest : public AtmosphereEffectTest
		{
			protected:

				AerialPerspectiveTest () noexcept : AtmosphereEffectTest{Width, Height} { }

				void
				SetUp () override
				{
					AtmosphereEffectTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					/* The main view: 90°, a near plane about 10 m out and a far one at 200 km, looking down −Z from the origin. */
					auto & viewMatrices = this->renderer().mainRenderTarget()->viewMatrices();
					auto * planar = dynamic_cast< ViewMatrices2DUBO * >(&viewMatrices);
					ASSERT_NE(planar, nullptr);
					planar->setNearestObjectDistance(20.0F);
					viewMatrices.updatePerspectiveViewProperties(static_cast< float >(Width), static_cast< float >(Height), 90.0F, 200000.0F);
					viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
					viewMatrices.publishStateForRendering(0);

					const auto inverse = (viewMatrices.projectionMatrix(0) * viewMatrices.viewMatrix(0, false, 0)).inverse();
					const auto projection = viewMatrices.projectionMatrix(0);

					for ( int index = 0; index < 16; ++index )
					{
						glm::value_ptr(m_inverse)[index] = inverse[static_cast< size_t >(index)];
						glm::value_ptr(m_projection)[index] = projection[static_cast< size_t >(index)];
					}

					m_sky = std::make_unique< SkyAtmosphere >("AerialSky", m_air);
					ASSERT_TRUE(m_sky->createOnHardware(this->renderer()));

					SkyFrameInputs inputs;
					inputs.inverseRelativeViewProjection = inverse;
					bool recorded = false;
					ASSERT_TRUE(Tests::submitAndWait(this->gpu(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
						recorded = m_sky->recordFrame(commandBuffer, inputs) && m_sky->recordAerialPerspective(commandBuffer, inputs, {});
					}));
					ASSERT_TRUE(recorded);

					m_inscatter = Tests::readTexels(this->gpu(), m_sky->aerialInscatterTexture());
					m_transmittance = Tests::readTexels(this->gpu(), m_sky->aerialTransmittanceTexture());
					ASSERT_EQ(m_inscatter.size(), 32U * 32U * 32U);
					ASSERT_EQ(m_transmittance.size(), 32U * 32U * 32U);

					m_effect = std::make_unique< AerialPerspective >(this->renderer());
					ASSERT_TRUE(m_effect->create(Width, Height));
				}

				void
				releaseEffects () override
				{
					m_effect.reset();
					m_sky.reset();
				}

				[[nodiscard]]
				Tests::SkyDevice
				gpu ()
				{
					return {this->renderer().device(), m_pool, &m_offscreen->queue()};
				}

				/** @brief A plane across the view at that view depth, with the sky column and the 0.9999 column. */
				void
				setPlane (double viewDepthKm)
				{
					std::vector< float > depth(static_cast< size_t >(Width) * Height, this->depthOf({0.0, 0.0, -viewDepthKm * 1000.0}));

					for ( uint32_t y = 0; y < Height; ++y )
					{
						depth[static_cast< size_t >(y) * Width + SkyColumn] = 1.0F;
						depth[static_cast< size_t >(y) * Width + NearFarColumn] = 0.9999F;
					}

					this->setInputs(EffectInputImages{.color = uniformImage(Width, Height, SceneColor), .depth = depth, .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
				}

				/** @brief The pixel as the effect must make it from the volumes, and the transmittance it applied. */
				struct Expected
				{
					glm::dvec3 color;
					glm::dvec3 transmittance;
					glm::dvec3 direction;
					double distanceKm;
				};

				[[nodiscard]]
				Expected
				expected (uint32_t x, uint32_t y, double response) const
				{
					const auto * uploaded = &m_inputs->values().color.data()[(static_cast< size_t >(y) * Width + x) * 4];
					const glm::dvec3 scene{uploaded[0], uploaded[1], uploaded[2]};
					const double depth = m_inputs->values().depth[static_cast< size_t >(y) * Width + x];

					if ( depth >= 1.0 )
					{
						return {scene, glm::dvec3{1.0}, glm::dvec3{0.0}, 0.0};
					}

					const glm::dvec2 uv{(x + 0.5) / Width, (y + 0.5) / Height};
					const auto point = m_inverse * glm::dvec4{uv * 2.0 - 1.0, depth, 1.0};
					const auto relative = glm::dvec3{point} / point.w;
					const double distanceKm = glm::length(relative) * 0.001;
					double slice = distanceKm / 4.0;
					double weight = 1.0;

					if ( slice < 0.5 )
					{
						weight = std::clamp(slice * 2.0, 0.0, 1.0);
						slice = 0.5;
					}

					weight *= response;

					const glm::dvec3 uvw{uv, std::sqrt(slice / 32.0)};
					const auto transmittance = 1.0 - weight * (1.0 - sampleVolume(m_transmittance, uvw));
					const auto inscatter = sampleVolume(m_inscatter, uvw) * weight;

					return {scene * transmittance + inscatter * static_cast< double >(PreExposure), transmittance, glm::normalize(relative), distanceKm};
				}

				[[nodiscard]]
				FrameContext
				context ()
				{
					auto context = this->frameContext(true, PreExposure);
					context.depth = &m_inputs->depth();
					context.skyAtmosphere = m_sky.get();

					return context;
				}

				AtmosphereParameters m_air{AtmosphereParameters::earth()};
				glm::dmat4 m_inverse{1.0};
				std::unique_ptr< SkyAtmosphere > m_sky;
				std::unique_ptr< AerialPerspective > m_effect;
				std::vector< Texel > m_inscatter;
				std::vector< Texel > m_transmittance;
		};
	}

	/*
	 * A plane at 1, 10 and 60 km, fully or half responsive: each pixel is scene × T + L × pre-exposure from the volumes
	 * (within half-float rounding), and the transmittance is the air's extinction integrated along the ray within 2 %.
	 */
	TEST_F(AerialPerspectiveTest, EachSurfaceIsAttenuatedAndLitByTheVolumesAtItsDistance)
	{
		struct Case
		{
			double viewDepthKm;
			uint8_t alpha;
		};

		for ( const auto & [viewDepthKm, alpha] : {Case{1.0, 255}, Case{10.0, 255}, Case{60.0, 255}, Case{10.0, 0x80}} )
		{
			SCOPED_TRACE(std::to_string(viewDepthKm) + " km, alpha " + std::to_string(alpha));

			ASSERT_NO_FATAL_FAILURE(this->setPlane(viewDepthKm));
			ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0, 0, 0, alpha}));
			const auto context = this->context();
			const auto * drawn = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
				return m_effect->execute(commandBuffer, m_inputs->color(), context);
			});
			ASSERT_EQ(drawn, &m_effect->output());
			const auto image = this->readFloats(*drawn);
			const double response = static_cast< double >(alpha >> 4) / 15.0;

			double worst = 0.0;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto want = this->expected(x, y, response);

					for ( glm::length_t c = 0; c < 3; ++c )
					{
						const double got = image.data()[(static_cast< size_t >(y) * Width + x) * 4 + static_cast< size_t >(c)];
						worst = std::max(worst, std::abs(got - want.color[c]) / std::max(want.color[c], 1e-3));
					}

					if ( x == SkyColumn )
					{
						const auto texel = (static_cast< size_t >(y) * Width + x) * 4;
						EXPECT_EQ(image.data()[texel], m_inputs->values().color.data()[texel]) << "the sky is left as drawn, row " << y;
					}
				}
			}

			EXPECT_LT(worst, 4e-3) << "the largest relative difference from the volumes' haze";

			/* The haze is the atmosphere's: the transmittance applied at the centre is its extinction integral. */
			if ( alpha == 255 )
			{
				const auto centre = this->expected(Width / 2, Height / 2, 1.0);
				const auto integral = transmittanceIntegral(m_air, centre.direction, centre.distanceKm);

				for ( glm::length_t c = 0; c < 3; ++c )
				{
					EXPECT_NEAR(centre.transmittance[c], integral[c], 0.02 * integral[c]) << "channel " << c << " at " << centre.distanceKm << " km";
				}

				/* 0.9999 is geometry (the comparison above held it to the volumes' haze): far air, dimmed and lit. */
				const auto nearFar = this->expected(NearFarColumn, Height / 2, 1.0);
				EXPECT_GT(nearFar.distanceKm, 50.0);
				EXPECT_LT(nearFar.transmittance[2], 0.9);
				EXPECT_NE(image.data()[(static_cast< size_t >(Height / 2) * Width + NearFarColumn) * 4 + 2], m_inputs->values().color.data()[2]);
			}
		}
	}

	/* Response 0 (alpha below 16) and a frame without a sky leave the colour exactly as it was. */
	TEST_F(AerialPerspectiveTest, ImmuneSurfacesAndFramesWithoutASkyKeepTheirColour)
	{
		ASSERT_NO_FATAL_FAILURE(this->setPlane(60.0));
		const auto & input = m_inputs->values().color;

		ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0, 0, 0, 15}));
		auto context = this->context();
		const auto * drawn = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			return m_effect->execute(commandBuffer, m_inputs->color(), context);
		});
		ASSERT_EQ(drawn, &m_effect->output());
		const auto image = this->readFloats(*drawn);
		EXPECT_EQ(std::memcmp(image.data().data(), input.data().data(), input.data().size() * sizeof(float)), 0);

		context.skyAtmosphere = nullptr;
		EXPECT_EQ(this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			return m_effect->execute(commandBuffer, m_inputs->color(), context);
		}), &m_inputs->color());
	}

	/*
	 * A sky whose volumes were never made cannot be bound: the frame passes the input through, is tried again every
	 * frame, and the failure is traced once until a frame draws (not sixty times a second).
	 */
	TEST_F(AerialPerspectiveTest, AnInputThatCannotBeBoundIsTracedOnceUntilAFrameDraws)
	{
		constexpr auto Failure{"Unable to bind the inputs of the aerial perspective !"};
		ASSERT_NO_FATAL_FAILURE(this->setPlane(10.0));
		ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0, 0, 0, 255}));

		const SkyAtmosphere unmade{"UnmadeSky", m_air};
		auto failing = this->context();
		failing.skyAtmosphere = &unmade;
		const auto execute = [this] (const FrameContext & context) {
			return this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
				return m_effect->execute(commandBuffer, m_inputs->color(), context);
			});
		};

		const Tests::TraceCapture traces;

		for ( int frame = 0; frame < 3; ++frame )
		{
			EXPECT_EQ(execute(failing), &m_inputs->color()) << "frame " << frame;
		}

		EXPECT_EQ(traces.count(Base::Severity::Error, AerialPerspective::TracerTag, Failure), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Error, Vulkan::DescriptorSet::TracerTag, "The texture resource is not created !"), 0U) << "the volumes not made are not written into the set, which would trace them every frame";

		/* The sky made, the next frame draws; a later failure is told again, once. */
		EXPECT_EQ(execute(this->context()), &m_effect->output());

		for ( int frame = 0; frame < 2; ++frame )
		{
			EXPECT_EQ(execute(failing), &m_inputs->color()) << "frame " << frame;
		}

		EXPECT_EQ(traces.count(Base::Severity::Error, AerialPerspective::TracerTag, Failure), 2U);
	}
}
