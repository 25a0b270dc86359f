#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "AtmosphereEffectTesting.hpp"
#include "Graphics/Effects/Atmosphere/VolumetricScattering.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Scenes/ParticipatingMedium.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

/*
 * The volumetric scattering on lavapipe: a camera 2 m up looks along −Z at a 4 m box hanging from 6 to 10 m, 18 to 22 m
 * away, in a uniform medium, under a sun shining straight down. The sun's cascaded map (one cascade, an orthographic
 * view from 60 m up over 100 m) holds the box's top over its footprint. Every pixel whose ray never meets the box's
 * shadow must match the test's own march (its steps, dither and phase) within 3 %; the rays through the shadow column
 * gather less light than that march without shadow gives them.
 */

namespace Ovl::Graphics::Effects::Atmosphere
{
	namespace
	{
		using namespace Testing;
		using ShadowMapCascaded = RenderTarget::ShadowMap< ViewMatricesCascadedUBO >;

		constexpr uint32_t Width{64};
		constexpr uint32_t Height{32};
		constexpr uint32_t MapSize{256};
		constexpr double CameraHeight{2.0};
		constexpr std::array< float, 4 > SceneColor{0.25F, 0.25F, 0.25F, 1.0F};
		constexpr float Illuminance{10.0F};

		/* The box and the light's view: world (x, z) in [−50, 50] across the map, depth (60 − y) / 100. */
		constexpr glm::dvec3 BoxLow{-2.0, 6.0, -22.0};
		constexpr glm::dvec3 BoxHigh{2.0, 10.0, -18.0};

		[[nodiscard]]
		constexpr double
		lightDepth (double y) noexcept
		{
			return (60.0 - y) / 100.0;
		}

		/** @brief The distance along a ray to the box, or a negative value when it misses (slabs). */
		[[nodiscard]]
		double
		boxHit (const glm::dvec3 & origin, const glm::dvec3 & direction)
		{
			double near = -1e30;
			double far = 1e30;

			for ( glm::length_t axis = 0; axis < 3; ++axis )
			{
				if ( std::abs(direction[axis]) < 1e-12 )
				{
					if ( origin[axis] < BoxLow[axis] || origin[axis] > BoxHigh[axis] )
					{
						return -1.0;
					}

					continue;
				}

				const double a = (BoxLow[axis] - origin[axis]) / direction[axis];
				const double b = (BoxHigh[axis] - origin[axis]) / direction[axis];
				near = std::max(near, std::min(a, b));
				far = std::min(far, std::max(a, b));
			}

			return near <= far && far > 0.0 ? near : -1.0;
		}

		/** @brief Where a point stands towards the box's shadow: lit, shadowed, or within half a metre of its edge. */
		enum class Shade
		{
			Lit,
			Shadowed,
			Edge
		};

		[[nodiscard]]
		Shade
		shadeAt (const glm::dvec3 & point)
		{
			if ( point.y >= BoxHigh.y + 0.5 )
			{
				return Shade::Lit;
			}

			const double outside = std::max({BoxLow.x - point.x, point.x - BoxHigh.x, BoxLow.z - point.z, point.z - BoxHigh.z});

			if ( outside > 0.5 )
			{
				return Shade::Lit;
			}

			return outside < -0.5 && point.y < BoxHigh.y - 0.5 ? Shade::Shadowed : Shade::Edge;
		}

		class VolumetricScatteringTest : public AtmosphereEffectTest
		{
			protected:

				VolumetricScatteringTest () noexcept : AtmosphereEffectTest{Width, Height} { }

				void
				SetUp () override
				{
					AtmosphereEffectTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					m_medium.scatteringAlbedo = {1.0F, 0.8F, 0.6F, 1.0F};
					m_medium.density = 0.02F;
					m_medium.heightFalloff = 0.0F;
					m_medium.maxDistance = 60.0F;
					m_medium.phaseAnisotropy = 0.3F;
					m_medium.enabled = true;

					std::vector< float > depth(static_cast< size_t >(Width) * Height, 1.0F);
					const glm::dvec3 camera{0.0, CameraHeight, 0.0};

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							const auto ray = this->rayAt(x, y);

							if ( const double hit = boxHit(camera, ray); hit > 0.0 )
							{
								depth[static_cast< size_t >(y) * Width + x] = this->depthOf(ray * hit);
							}
						}
					}

					this->setInputs(EffectInputImages{.color = uniformImage(Width, Height, SceneColor), .depth = depth, .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
					ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0, 0, 0, 255}));
					ASSERT_NE(this->placeCamera(camera), nullptr);
					ASSERT_NO_FATAL_FAILURE(this->makeShadowMap());

					/* One cascade reaching past everything marched; straight down, light's view as above. */
					m_cascades.matrices[0] = {
						1.0F / 50.0F, 0.0F, 0.0F, 0.0F,
						0.0F, 0.0F, -1.0F / 100.0F, 0.0F,
						0.0F, 1.0F / 50.0F, 0.0F, 0.0F,
						0.0F, 0.0F, 0.6F, 1.0F};
					m_cascades.splitDistances[0] = 1000.0F;
					m_sunLight.enabled = true;
					m_sunLight.direction = {0.0F, -1.0F, 0.0F};
					m_sunLight.color = {1.0F, 1.0F, 1.0F};
					m_sunLight.illuminance = Illuminance;

					m_effect = std::make_unique< VolumetricScattering >(this->renderer());
					ASSERT_TRUE(m_effect->create(Width, Height));
				}

				void
				releaseEffects () override
				{
					m_effect.reset();

					if ( m_shadowMap != nullptr )
					{
						m_shadowMap->destroyRenderTarget();
						m_shadowMap.reset();
					}
				}

				/** @brief The sun's map of that many cascades, each layer the box's top over its footprint, the far plane elsewhere. */
				void
				makeShadowMap (uint32_t cascadeCount = 1)
				{
					if ( m_shadowMap != nullptr )
					{
						m_shadowMap->destroyRenderTarget();
					}

					m_shadowMap = std::make_shared< ShadowMapCascaded >("Sun", MapSize, 100.0F, cascadeCount, 0.5F);
					ASSERT_TRUE(m_shadowMap->createRenderTarget(this->renderer()));
					ASSERT_EQ(m_shadowMap->image()->format(), VK_FORMAT_D32_SFLOAT);

					std::vector< float > depths(static_cast< size_t >(MapSize) * MapSize, 1.0F);

					for ( uint32_t row = 0; row < MapSize; ++row )
					{
						for ( uint32_t column = 0; column < MapSize; ++column )
						{
							const double x = ((column + 0.5) / MapSize * 2.0 - 1.0) * 50.0;
							const double z = ((row + 0.5) / MapSize * 2.0 - 1.0) * 50.0;

							if ( x >= BoxLow.x && x <= BoxHigh.x && z >= BoxLow.z && z <= BoxHigh.z )
							{
								depths[static_cast< size_t >(row) * MapSize + column] = static_cast< float >(lightDepth(BoxHigh.y));
							}
						}
					}

					const auto layer = depths;

					for ( uint32_t cascade = 1; cascade < cascadeCount; ++cascade )
					{
						depths.insert(depths.end(), layer.begin(), layer.end());
					}

					Vulkan::Buffer staging{this->renderer().device(), 0, depths.size() * sizeof(float), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};
					ASSERT_TRUE(staging.createOnHardware() && staging.writeData(depths));

					const auto & image = *m_shadowMap->image();
					const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, cascadeCount};

					ASSERT_TRUE(Tests::Offscreen::submitAndWait(m_pool, m_offscreen->queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
						commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
							VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range}, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

						VkBufferImageCopy region{};
						region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, cascadeCount};
						region.imageExtent = {MapSize, MapSize, 1};
						commandBuffer.copyBufferToImage(staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, {&region, 1});

						commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
							VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, range}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
					}));
				}

				[[nodiscard]]
				FrameContext
				context (bool withMedium = true)
				{
					auto context = this->frameContext(true);
					context.depth = &m_inputs->depth();
					context.lightSet = &m_scene->lightSet();
					context.viewReconstruction = m_placedView.get();
					context.participatingMedium = withMedium ? &m_medium : nullptr;

					return context;
				}

				/** @brief One frame of the march under the test's sun and map (of that many cascades), read back. */
				[[nodiscard]]
				FloatImage
				draw (uint32_t cascadeCount = 1)
				{
					const auto context = this->context();
					const auto * drawn = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						return m_effect->recordScattering(commandBuffer, m_inputs->color(), context, m_sunLight, *m_shadowMap, m_cascades, cascadeCount, 0.0F);
					});
					EXPECT_EQ(drawn, &m_effect->output());

					return drawn != nullptr ? this->readFloats(*drawn) : FloatImage{};
				}

				/** @brief The test's march of a pixel: its colour, with or without the box's shadow, and how its steps stood to the shadow. */
				struct March
				{
					glm::dvec3 color{0.0};
					/* A step within half a metre of the shadow's edge, where the map's texels decide. */
					bool nearEdge{false};
					uint32_t shadowedSteps{0};
				};

				[[nodiscard]]
				March
				march (uint32_t x, uint32_t y, bool withShadow, double marchCap = -1.0) const
				{
					const double depth = m_inputs->values().depth[static_cast< size_t >(y) * Width + x];
					const auto relative = this->relativeAt(x, y, depth);
					const auto direction = glm::normalize(relative);
					const glm::dvec3 camera{0.0, CameraHeight, 0.0};
					const double reach = m_medium.maxDistance;
					double length = depth >= 1.0 ? reach : std::min(glm::length(relative), reach);
					const double reference = m_medium.density * std::exp(-m_medium.heightFalloff * (camera.y - m_medium.baseHeight));

					if ( reference > 1e-6 && marchCap != 0.0 )
					{
						length = std::min(length, marchCap > 0.0 ? marchCap : 6.0 / reference);
					}

					const int steps = static_cast< int >(std::max(static_cast< double >(m_effect->sampleCount()), 1.0));
					const double stepLength = length / steps;
					const auto fract = [] (double value) { return value - std::floor(value); };
					const double dither = fract(52.9829189 * fract((x + 0.5) * 0.06711056 + (y + 0.5) * 0.00583715));
					const double g = std::clamp(static_cast< double >(m_medium.phaseAnisotropy), -0.95, 0.95);
					const double cosTheta = -glm::dot(glm::dvec3{0.0, -1.0, 0.0}, direction);
					const double phase = (1.0 - g * g) / (4.0 * std::numbers::pi * std::pow(std::max(1.0 + g * g - 2.0 * g * cosTheta, 1e-4), 1.5));
					const glm::dvec3 albedo{m_medium.scatteringAlbedo.red(), m_medium.scatteringAlbedo.green(), m_medium.scatteringAlbedo.blue()};
					const glm::dvec3 scattered = albedo * phase * static_cast< double >(Illuminance);
					double transmittance = 1.0;
					glm::dvec3 inscatter{0.0};
					March result;

					for ( int step = 0; step < steps; ++step )
					{
						const auto point = camera + direction * ((step + dither) * stepLength);
						const double extinction = m_medium.density * std::exp(-m_medium.heightFalloff * (point.y - m_medium.baseHeight));
						const auto shade = shadeAt(point);
						const double stepTransmittance = std::exp(-extinction * stepLength);
						const double visibility = withShadow && shade == Shade::Shadowed ? 0.0 : 1.0;

						result.nearEdge = result.nearEdge || shade == Shade::Edge;
						result.shadowedSteps += shade == Shade::Shadowed ? 1U : 0U;
						inscatter += transmittance * scattered * visibility * (1.0 - stepTransmittance);
						transmittance *= stepTransmittance;
					}

					const glm::dvec3 scene{SceneColor[0], SceneColor[1], SceneColor[2]};
					result.color = scene * transmittance + inscatter;

					return result;
				}

				/** @brief The worst relative difference of the image from the march over the pixels whose steps all stand clear of the shadow's edge. */
				[[nodiscard]]
				double
				worstDifference (const FloatImage & image, uint32_t & comparedPixels, double marchCap = -1.0) const
				{
					double worst = 0.0;
					comparedPixels = 0;

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							const auto reference = this->march(x, y, true, marchCap);

							if ( reference.nearEdge )
							{
								continue;
							}

							++comparedPixels;

							for ( glm::length_t c = 0; c < 3; ++c )
							{
								const double got = image.data()[(static_cast< size_t >(y) * Width + x) * 4 + static_cast< size_t >(c)];
								worst = std::max(worst, std::abs(got - reference.color[c]) / reference.color[c]);
							}
						}
					}

					return worst;
				}

				Scenes::ParticipatingMedium m_medium;
				CascadedShadowGLSL::CascadeBlock m_cascades;
				SunLight m_sunLight;
				std::shared_ptr< ShadowMapCascaded > m_shadowMap;
				std::unique_ptr< VolumetricScattering > m_effect;
		};
	}

	/*
	 * The rays whose steps stand clear of the shadow's edge (lit, or well inside the shadow) match the march within 3 %;
	 * the rays through the box's shadow gather less than they would unshadowed.
	 */
	TEST_F(VolumetricScatteringTest, RaysMatchTheMarchAndTheShadowColumnHoldsLessInScatter)
	{
		const auto image = this->draw();
		ASSERT_FALSE(image.data().empty());

		uint32_t comparedPixels = 0;
		EXPECT_LT(this->worstDifference(image, comparedPixels), 0.03);
		EXPECT_GT(comparedPixels, Width * Height / 2) << "most rays stay clear of the shadow's edge";

		uint32_t shadowColumn = 0;

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				const auto unshadowed = this->march(x, y, false);
				const auto shadowed = this->march(x, y, true);

				if ( unshadowed.shadowedSteps < 2 )
				{
					continue;
				}

				++shadowColumn;
				/* The blue channel, of the least albedo: the light lost is what the shadowed steps would have scattered. */
				const double got = image.data()[(static_cast< size_t >(y) * Width + x) * 4 + 2];
				EXPECT_LT(got, unshadowed.color[2] - 0.5 * (unshadowed.color[2] - shadowed.color[2])) << "pixel " << x << ", " << y;
			}
		}

		EXPECT_GT(shadowColumn, 0U) << "some rays cross the shadow column";
	}

	/*
	 * The march's length: a sky pixel with the camera at the base of a 10 km medium of 0.015 /m marches 400 m (six
	 * extinction lengths), not 10 km; a sample count of 0 marches one step; a response of 0 leaves the pixel as it was.
	 */
	TEST_F(VolumetricScatteringTest, TheMarchStopsAtSixExtinctionLengthsAndZeroSamplesMarchOneStep)
	{
		m_medium.density = 0.015F;
		m_medium.baseHeight = static_cast< float >(CameraHeight);
		m_medium.maxDistance = 10000.0F;
		m_medium.phaseAnisotropy = 0.0F;

		struct Case
		{
			const char * name;
			uint32_t samples;
		};

		for ( const auto & [name, samples] : {Case{"32 samples", 32}, Case{"no sample", 0}} )
		{
			SCOPED_TRACE(name);

			m_effect->setSampleCount(samples);
			const auto image = this->draw();
			ASSERT_FALSE(image.data().empty());

			uint32_t comparedPixels = 0;
			EXPECT_LT(this->worstDifference(image, comparedPixels, 400.0), 0.03) << "the march of 400 m";
			EXPECT_GT(comparedPixels, 0U);

			/* Marched over 10 km the steps would meet the shadow elsewhere: some pixels would differ by far more than 3 %. */
			if ( samples > 0 )
			{
				uint32_t telling = 0;

				for ( uint32_t y = 0; y < Height; ++y )
				{
					for ( uint32_t x = 0; x < Width; ++x )
					{
						const auto capped = this->march(x, y, true, 400.0);
						const auto uncapped = this->march(x, y, true, 0.0);

						telling += !capped.nearEdge && !uncapped.nearEdge && std::abs(capped.color[2] - uncapped.color[2]) > 0.06 * capped.color[2] ? 1U : 0U;
					}
				}

				EXPECT_GT(telling, 0U);
			}
		}

		ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0, 0, 0, 15}));
		const auto image = this->draw();
		const auto & input = m_inputs->values().color;
		ASSERT_EQ(image.data().size(), input.data().size());
		EXPECT_EQ(std::memcmp(image.data().data(), input.data().data(), input.data().size() * sizeof(float)), 0) << "an immune surface keeps its colour";
	}

	/*
	 * The cascade of a step is the first whose split lies beyond its view depth, the last one past every split; a point
	 * outside its cascade's depth range is lit. Cascade 0 sees the box out of its depth range, cascade 1 sees it.
	 */
	TEST_F(VolumetricScatteringTest, EachStepReadsTheCascadeOfItsViewDepthAndOutOfRangeIsLit)
	{
		ASSERT_NO_FATAL_FAILURE(this->makeShadowMap(2));
		const auto boxView = m_cascades.matrices[0];
		m_cascades.matrices[1] = boxView;
		/* Two units deeper: every point of the march falls beyond the far end of cascade 0. */
		m_cascades.matrices[0][14] += 2.0F;

		struct Case
		{
			const char * name;
			std::array< float, 4 > splits;
			bool shadowed;
		};

		const std::vector< Case > cases{
			{"every step in cascade 0", {1000.0F, 2000.0F, 0.0F, 0.0F}, false},
			{"cascade 1 from 1 m on", {1.0F, 2000.0F, 0.0F, 0.0F}, true},
			{"past the last split: cascade 1", {1.0F, 1.5F, 0.0F, 0.0F}, true},
		};

		for ( const auto & [name, splits, shadowed] : cases )
		{
			SCOPED_TRACE(name);

			m_cascades.splitDistances = splits;
			const auto image = this->draw(2);
			ASSERT_FALSE(image.data().empty());
			uint32_t column = 0;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto unshadowed = this->march(x, y, false);

					if ( unshadowed.nearEdge || unshadowed.shadowedSteps < 2 )
					{
						continue;
					}

					++column;
					const auto want = shadowed ? this->march(x, y, true) : unshadowed;
					const double got = image.data()[(static_cast< size_t >(y) * Width + x) * 4 + 2];
					EXPECT_NEAR(got, want.color[2], 0.03 * want.color[2]) << "pixel " << x << ", " << y;
				}
			}

			EXPECT_GT(column, 0U);
		}
	}

	/* Without a medium, or without a sun casting cascaded shadows, the chain passes through with one warning each. */
	TEST_F(VolumetricScatteringTest, WithoutAMediumOrACascadedSunTheInputPassesWithOneWarningEach)
	{
		Tests::TraceCapture traces;
		ASSERT_NO_FATAL_FAILURE(this->placeSun({0.0, -1.0, 0.0}, {1.0F, 1.0F, 1.0F}, Illuminance));

		for ( const bool withMedium : {false, true} )
		{
			const auto context = this->context(withMedium);

			ASSERT_TRUE(Tests::Offscreen::submitAndWait(m_pool, m_offscreen->queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
				for ( int frame = 0; frame < 100; ++frame )
				{
					EXPECT_EQ(&m_effect->execute(commandBuffer, m_inputs->color(), context), &m_inputs->color()) << "frame " << frame;
				}
			}));
		}

		EXPECT_EQ(traces.count(Base::Severity::Warning, VolumetricScattering::TracerTag, VolumetricScattering::NoMediumWarning), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Warning, VolumetricScattering::TracerTag, VolumetricScattering::NoCascadedSunWarning), 1U)
			<< "the scene's sun has no cascaded shadow map";
		EXPECT_EQ(std::string{VolumetricScattering::NoCascadedSunWarning},
			"No cascaded-shadow-map directional light in the scene: the volumetric scattering is a no-op. Declare the sun with the CSM constructor, or use AtmosphericFog for an unshadowed medium.");
	}
}

namespace Ovl::Graphics
{
	/* The cascade block takes the published cascades of the slot read, as many as asked (at most the map's), zeros past them. */
	TEST(CascadedShadowGLSL, TheCascadeBlockHoldsThePublishedCascadesAndZerosPastThem)
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;

		ViewMatricesCascadedUBO cascades{2, 0.5F};
		cascades.updateOrthographicViewProperties(64.0F, 64.0F, 0.1F, 100.0F);
		cascades.computeSplitDistances(0.1F, 100.0F);
		const auto corners = ViewMatricesInterface::computeFrustumCornersWorld(Matrix4::perspectiveProjection(1.0F, 1.0F, 0.1F, 100.0F).inverse());
		cascades.updateFromMainCameraFrustum(Vector3{0.2F, -1.0F, 0.1F}.normalized(), corners, 0.1F, 100.0F);
		cascades.publishStateForRendering(1);

		struct Case
		{
			uint32_t slot;
			uint32_t asked;
			uint32_t kept;
		};

		for ( const auto & [slot, asked, kept] : {Case{1, 2, 2}, Case{1, 1, 1}, Case{1, 7, 2}, Case{3, 2, 0}} )
		{
			SCOPED_TRACE(::testing::Message() << "slot " << slot << ", " << asked << " cascades asked");

			const auto block = CascadedShadowGLSL::cascadeBlock(cascades, slot, std::min(asked, cascades.cascadeCount()));

			for ( uint32_t cascade = 0; cascade < CascadedShadowGLSL::MaxCascades; ++cascade )
			{
				if ( cascade < kept )
				{
					const auto & published = cascades.renderState(slot).cascadeViewProjectionMatrices[cascade];
					EXPECT_TRUE(std::equal(block.matrices[cascade].begin(), block.matrices[cascade].end(), published.data())) << "cascade " << cascade;
					EXPECT_EQ(block.splitDistances[cascade], cascades.splitDistance(slot, cascade)) << "cascade " << cascade;
					EXPECT_GT(block.splitDistances[cascade], 0.0F);
				}
				else
				{
					EXPECT_TRUE(std::ranges::all_of(block.matrices[cascade], [] (float value) { return value == 0.0F; })) << "cascade " << cascade;
					EXPECT_EQ(block.splitDistances[cascade], 0.0F) << "cascade " << cascade;
				}
			}
		}
	}
}
