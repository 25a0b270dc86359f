#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleLitFrameTesting.hpp"
#include "LightTesting.hpp"
#include "Scenes/Component/LightConsoleAdapters.hpp"

/*
 * The light console objects in the lit frame (tests/Scenes/SceneLitFrameTesting.hpp): the 20 m plane of albedo 0.5 and
 * roughness 1 seen from 10 m above, HDR off, the camera's exposure pinned (automatic exposure off: the frame is drawn at
 * e = 2^compensation ÷ (1.2 × N² ÷ t × 100 ÷ S) of its lens), under one light driven through its console object. Each
 * plane pixel is compared per channel with e times the Lambert + GGX reference of the light the commands describe,
 * within 3/255.
 */

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Tests::SceneLitFrameTesting::LitCase;
		using Tests::SceneLitFrameTesting::LitTolerance;
		using Tests::SceneLitFrameTesting::ambientRadiance;
		using Tests::SceneLitFrameTesting::referenceRadiance;
		using Tests::SceneLitFrameTesting::unormByte;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Channels = std::array< float, 3 >;

		/* The cases' lights, white, of 1 cd or 1 lx until the commands change them, without a shadow map; no caster. */
		const LitCase Bulb{"Bulb", Graphics::LightType::PointLight, {0.0F, 0.0F, 3.0F}, 1.0F, 0, {100.0F, 0.0F, 0.0F}, 0.5F, 0.0F, 0.0F};
		const LitCase Sun{"Sun", Graphics::LightType::DirectionalLight, {0.0F, 0.0F, 10.0F}, 1.0F, 0, {100.0F, 0.0F, 0.0F}, 0.5F, 0.0F, 0.0F};
		const LitCase Spot{"Spot", Graphics::LightType::SpotLight, {0.0F, 0.0F, 5.0F}, 120.0F, 0, {100.0F, 0.0F, 0.0F}, 0.5F, 0.0F, 0.0F};

		/** @brief What a comparison of the plane saw. */
		struct PlaneCount
		{
			size_t compared{0};
			size_t dark{0};
			float brightest{0.0F};
		};

		class LightConsoleAdaptersFrameTest : public Testing::ConsoleLitFrameFixture
		{
			protected:

				LightConsoleAdaptersFrameTest ()
					: ConsoleLitFrameFixture{{&makePointLightConsoleAdapter, &makeSpotLightConsoleAdapter, &makeDirectionalLightConsoleAdapter, &makeLineLightConsoleAdapter}}
				{
				}

				void
				SetUp () override
				{
					ConsoleLitFrameFixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_camera->autoExposure = false;
					ASSERT_FALSE(m_camera->isHDREnabled());
				}

				/** @brief Pins the camera's exposure compensation; the exposure the frame is then drawn at, from the lens. */
				float
				pinExposure (float compensation)
				{
					m_camera->setExposureCompensation(compensation);

					const double stops = static_cast< double >(m_camera->aperture()) * static_cast< double >(m_camera->aperture()) / static_cast< double >(m_camera->shutterSpeed()) * 100.0 / static_cast< double >(m_camera->sensitivity());

					return static_cast< float >(std::exp2(static_cast< double >(compensation)) / (1.2 * stops));
				}

				/** @brief Every plane pixel away from its edge against the expected radiance per channel, as 8-bit values; the first pixel off stops the comparison. */
				PlaneCount
				expectPlane (const std::vector< uint8_t > & image, const std::function< Channels (const Vector3 &) > & radiance, const char * what)
				{
					PlaneCount count;

					if ( image.size() != static_cast< size_t >(m_width) * m_height * 4 )
					{
						return count;
					}

					const auto points = this->planePoints();

					for ( size_t index = 0; index < points.size(); ++index )
					{
						if ( offThePlane(points[index]) )
						{
							continue;
						}

						const auto expected = radiance(points[index]);
						++count.compared;
						count.dark += std::all_of(expected.begin(), expected.end(), [] (float value) { return unormByte(value) == 0.0F; }) ? 1 : 0;

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							const float wanted = unormByte(expected[channel]);
							const float got = image[index * 4 + channel];
							count.brightest = std::max(count.brightest, wanted);

							if ( std::abs(got - wanted) > LitTolerance )
							{
								ADD_FAILURE() << what << ": pixel (" << index % m_width << ", " << index / m_width << ") channel " << channel << " at (" << points[index][0] << ", " << points[index][1] << "): " << got << ", expected " << wanted;

								return count;
							}
						}
					}

					return count;
				}

				/** @brief The index of the pixel nearest the world point of the plane under the camera's axis (once a frame was drawn). */
				size_t
				centrePixel ()
				{
					const auto points = this->planePoints();
					size_t nearest = 0;

					for ( size_t index = 1; index < points.size(); ++index )
					{
						if ( points[index].squaredLength() < points[nearest].squaredLength() )
						{
							nearest = index;
						}
					}

					return nearest;
				}

				/** @brief How the plane reads in the shadows of two places of the caster: which part is dark, which is lit as the reference says. */
				struct ShadowCount
				{
					size_t darkAsExpected{0};
					size_t litAsExpected{0};
					size_t wrong{0};
				};

				/**
				 * @brief Compares the plane with the shadow cast from one place of the caster (shadowing) while it has another
				 * (other, null for none): the points surely in the shadowing place's shadow read 0, those surely in the other
				 * place's shadow alone read the unshadowed reference. The caster's pixels at both places and the shadows'
				 * edges are left out.
				 */
				ShadowCount
				countShadow (const std::vector< uint8_t > & image, const LitCase & shadowing, const LitCase * other, float exposure)
				{
					const bool apart = other != nullptr;
					const auto & standing = apart ? *other : shadowing;
					ShadowCount count;

					if ( image.size() != static_cast< size_t >(m_width) * m_height * 4 )
					{
						return count;
					}

					const auto points = this->planePoints();
					const auto shadowingMask = this->casterMask(shadowing);
					const auto standingMask = this->casterMask(standing);

					for ( size_t index = 0; index < points.size(); ++index )
					{
						const auto & point = points[index];

						if ( offThePlane(point) || shadowingMask[index] || standingMask[index] )
						{
							continue;
						}

						const bool inShadow = Tests::SceneLitFrameTesting::rayMeetsCaster(shadowing, point, -shadowing.casterMargin);
						const bool nearShadow = Tests::SceneLitFrameTesting::rayMeetsCaster(shadowing, point, shadowing.casterMargin);
						const bool inOther = apart && Tests::SceneLitFrameTesting::rayMeetsCaster(standing, point, -standing.casterMargin);
						const bool nearOther = apart && Tests::SceneLitFrameTesting::rayMeetsCaster(standing, point, standing.casterMargin);
						const float got = image[index * 4];
						/* The light's cone does not depend on the caster: only the points it lights well are looked at. */
						const float unshadowed = unormByte(exposure * referenceRadiance(standing, point));

						if ( unshadowed <= 20.0F )
						{
							continue;
						}

						if ( inShadow && !nearOther )
						{
							(got <= LitTolerance ? count.darkAsExpected : count.wrong) += 1;
						}
						else if ( inOther && !nearShadow )
						{
							(std::abs(got - unshadowed) <= LitTolerance ? count.litAsExpected : count.wrong) += 1;
						}
					}

					return count;
				}

		};

		/* 800 lm over the full sphere, coloured (1, 0.5, 0): I = 800 ÷ 4π cd times the colour ÷ its luminance. */
		TEST_F(LightConsoleAdaptersFrameTest, APointLightColouredAndGivenItsLuminousPowerShowsTheReferenceUnderTheLamp)
		{
			OVALIS_REQUIRE_TOOL("convert");

			const float exposure = this->pinExposure(8.0F);
			this->addLight(Bulb);
			ASSERT_FALSE(this->HasFatalFailure());

			const auto before = this->frame();
			ASSERT_FALSE(before.empty());
			const auto centre = this->centrePixel();

			this->command("PointLight.setColor(BulbEntity, Bulb, 1, 0.5, 0)");
			this->command("PointLight.setLuminousPower(BulbEntity, Bulb, 800)");

			auto lamp = Bulb;
			lamp.intensity = static_cast< float >(800.0 / (4.0 * M_PI));
			const auto chromaticity = Tests::chromaticityOf(1.0, 0.5, 0.0);

			const auto image = this->frame();
			const auto count = this->expectPlane(image, [&] (const Vector3 & point) {
				const float radiance = exposure * referenceRadiance(lamp, point);

				return Channels{radiance * static_cast< float >(chromaticity[0]), radiance * static_cast< float >(chromaticity[1]), radiance * static_cast< float >(chromaticity[2])};
			}, "800 lm, (1, 0.5, 0)");

			EXPECT_GT(count.compared, static_cast< size_t >(m_width) * m_height / 2);
			EXPECT_GT(count.brightest, 200.0F) << "red under the lamp";

			/* Under the lamp the pixel moved from the dim white of 1 cd to the reference. */
			EXPECT_LT(before[centre * 4], 10U);
			EXPECT_GT(image[centre * 4], 200U);
			EXPECT_GT(image[centre * 4 + 1], 90U);
			EXPECT_LE(static_cast< float >(image[centre * 4 + 2]), LitTolerance) << "no blue";
			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
		}

		/* 1000 lx from straight above: 0.5 × 1000 ÷ π × e, and the specular of roughness 1. */
		TEST_F(LightConsoleAdaptersFrameTest, ADirectionalLightGivenItsIlluminanceShowsTheLambertRadianceOfThatIlluminance)
		{
			OVALIS_REQUIRE_TOOL("convert");

			const float exposure = this->pinExposure(1.0F);
			this->addLight(Sun);
			ASSERT_FALSE(this->HasFatalFailure());

			this->command("DirectionalLight.setIlluminance(SunEntity, Sun, 1000)");

			auto sun = Sun;
			sun.intensity = 1000.0F;

			const auto image = this->frame();
			const auto count = this->expectPlane(image, [&] (const Vector3 & point) {
				const float radiance = exposure * referenceRadiance(sun, point);

				return Channels{radiance, radiance, radiance};
			}, "1000 lx");

			EXPECT_GT(count.compared, static_cast< size_t >(m_width) * m_height / 2);

			/* The Lambert term alone, under the camera's axis, within the tolerance and the specular's share. */
			const auto centre = this->centrePixel();
			EXPECT_NEAR(static_cast< float >(image[centre * 4]), unormByte(static_cast< float >(0.5 * 1000.0 / M_PI) * exposure), LitTolerance + 4.0F);
			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
		}

		/* A cone of 10° / 20°: full inside 10°, nothing past 20°. */
		TEST_F(LightConsoleAdaptersFrameTest, ASpotLightGivenItsConeLeavesThePlanePastItsOuterAngleDark)
		{
			OVALIS_REQUIRE_TOOL("convert");

			const float exposure = this->pinExposure(9.0F);
			this->addLight(Spot);
			ASSERT_FALSE(this->HasFatalFailure());

			this->command("SpotLight.setConeAngles(SpotEntity, Spot, 10, 20)");

			/* The spot's radiance is the point light's of the same intensity within its cone, fading linearly between the cosines. */
			auto bare = Spot;
			bare.type = Graphics::LightType::PointLight;
			const float inner = std::cos(10.0F * SpotLight::DegreesToRadians);
			const float outer = std::cos(20.0F * SpotLight::DegreesToRadians);

			const auto image = this->frame();
			const auto count = this->expectPlane(image, [&] (const Vector3 & point) {
				const Vector3 toPoint = (point - Spot.position).normalized();
				const float cosine = Vector3::dotProduct(toPoint, Vector3{0.0F, 0.0F, -1.0F});
				const float radiance = exposure * referenceRadiance(bare, point) * std::clamp((cosine - outer) / (inner - outer), 0.0F, 1.0F);

				return Channels{radiance, radiance, radiance};
			}, "10\u00B0 / 20\u00B0");

			/* Past 20° from 5 m up, everything beyond 1.82 m from the axis reads 0. */
			EXPECT_GT(count.dark, count.compared * 3 / 4);
			EXPECT_GT(count.brightest, 100.0F);
			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
		}

		/* A point light switched off leaves the plane under the scene's ambient light alone. */
		TEST_F(LightConsoleAdaptersFrameTest, ALightSwitchedOffLeavesTheAmbientRadianceAlone)
		{
			OVALIS_REQUIRE_TOOL("convert");

			const float exposure = this->pinExposure(9.0F);
			constexpr Channels AmbientColour{1.0F, 0.75F, 0.5F};
			constexpr float AmbientIlluminance{2.0F};

			m_scene->lightSet().setAmbientLightColor({AmbientColour[0], AmbientColour[1], AmbientColour[2], 1.0F});
			m_scene->lightSet().setAmbientLightIntensity(AmbientIlluminance);
			m_scene->processLogics(1, false);

			this->addLight(Bulb);
			ASSERT_FALSE(this->HasFatalFailure());
			this->command("PointLight.setLuminousPower(BulbEntity, Bulb, 100)");

			const auto lit = this->frame();
			ASSERT_FALSE(lit.empty());
			const auto centre = this->centrePixel();

			this->command("PointLight.setEnabled(BulbEntity, Bulb, 0)");

			const auto ambient = ambientRadiance(AmbientColour, AmbientIlluminance);
			const auto image = this->frame();
			const auto count = this->expectPlane(image, [&] (const Vector3 & /*point*/) {
				return Channels{exposure * ambient[0], exposure * ambient[1], exposure * ambient[2]};
			}, "off");

			EXPECT_GT(count.compared, static_cast< size_t >(m_width) * m_height / 2);
			EXPECT_GT(count.brightest, 50.0F);
			EXPECT_GT(static_cast< float >(lit[centre * 4]), unormByte(exposure * ambient[0]) + 20.0F) << "the lamp was lit before";
			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
		}

		/* A spot shadow rendered once stays where its caster stood when it was drawn, until the map is rendered every frame again. */
		TEST_F(LightConsoleAdaptersFrameTest, AShadowMapRenderedOnceKeepsTheShadowInPlaceAfterItsCasterMovesUntilItIsRenderedEveryFrame)
		{
			OVALIS_REQUIRE_TOOL("convert");

			const auto & spot = Tests::SceneLitFrameTesting::LitCases[5];
			ASSERT_EQ(std::string{spot.name}, "ShadowingSpot");

			/* The caster moved to the other side of the axis: the two shadows do not meet. */
			auto moved = spot;
			moved.casterPosition = {-spot.casterPosition[0], spot.casterPosition[1], spot.casterPosition[2]};

			const float exposure = this->pinExposure(9.0F);
			this->addCaster(spot);
			this->addLight(spot);
			ASSERT_FALSE(this->HasFatalFailure());
			const auto caster = m_entities.back();

			this->command("SpotLight.setShadowMapRenderedOnce(ShadowingSpotEntity, ShadowingSpot, 1)");
			const auto first = this->frame();
			auto count = this->countShadow(first, spot, nullptr, exposure);
			EXPECT_GT(count.darkAsExpected, 100U) << "the first render of the map";
			EXPECT_EQ(count.wrong, 0U);

			caster->setPosition(moved.casterPosition, Base::Math::TransformSpace::World);
			m_scene->processLogics(1, false);

			/* The map is not drawn again: the shadow stays where the caster stood, the plane under it now is lit. */
			const auto kept = this->frame();
			count = this->countShadow(kept, spot, &moved, exposure);
			EXPECT_GT(count.darkAsExpected, 100U) << "the shadow kept";
			EXPECT_GT(count.litAsExpected, 100U) << "no shadow under the moved caster";
			EXPECT_EQ(count.wrong, 0U);

			/* The caster itself is drawn where it moved to: its top, nearer the light, outshines the plane there. */
			const auto before = this->casterMask(spot);
			const auto after = this->casterMask(moved);
			size_t brighter = 0;

			for ( size_t index = 0; index < after.size() && kept.size() == first.size(); ++index )
			{
				brighter += after[index] && !before[index] && kept[index * 4] > first[index * 4] + 10 ? 1 : 0;
			}

			EXPECT_GT(brighter, 100U) << "the caster moved in the frame";

			this->command("SpotLight.setShadowMapRenderedOnce(ShadowingSpotEntity, ShadowingSpot, 0)");
			count = this->countShadow(this->frame(), moved, &spot, exposure);
			EXPECT_GT(count.darkAsExpected, 100U) << "the shadow follows the caster";
			EXPECT_GT(count.litAsExpected, 100U) << "the old shadow gone";
			EXPECT_EQ(count.wrong, 0U);

			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
		}

		/*
		 * Percentage-closer filtering on its regular grid of 3 × 3 comparisons (PCFMethod Performance, one sample each
		 * side), each a bilinear comparison of the map's texels: the shadow of an edge ramps over one texel for a filter
		 * radius of 0; a radius of r texels lays three such ramps r texels apart, 1 + 2r texels in all.
		 */
		class LightConsoleAdaptersPCFFrameTest : public LightConsoleAdaptersFrameTest
		{
			protected:

				void
				configure (Settings & settings) override
				{
					LightConsoleAdaptersFrameTest::configure(settings);
					settings.set< bool >("Core/Graphics/ShadowMapping/EnablePCF", true);
					settings.set< std::string >("Core/Graphics/ShadowMapping/PCFMethod", "Performance");
					settings.set< int >("Core/Graphics/ShadowMapping/PCFSamples", 1);
				}

				/**
				 * @brief Where the shadowed share of the plane (1 − pixel ÷ unshadowed reference) crosses 10 % and 90 %
				 * along the row through y = 0, walking x from 0.5 m to 3 m across the shadow's near edge (x = 2 m).
				 * @return The distance between both crossings, in metres; NaN when the row does not cross both.
				 */
				float
				edgeWidth (const std::vector< uint8_t > & image, const LitCase & sun, float exposure)
				{
					const auto points = this->planePoints();
					size_t row = 0;

					for ( size_t index = 0; index < points.size(); ++index )
					{
						if ( std::abs(points[index][1]) < std::abs(points[row * m_width][1]) )
						{
							row = index / m_width;
						}
					}

					float low = std::numeric_limits< float >::quiet_NaN();
					float high = std::numeric_limits< float >::quiet_NaN();
					float previousX = 0.0F;
					float previousShare = 0.0F;

					for ( uint32_t column = 0; column < m_width && image.size() == points.size() * 4; ++column )
					{
						const size_t index = row * m_width + column;
						const float x = points[index][0];

						if ( x < 0.5F || x > 3.0F )
						{
							continue;
						}

						const float unshadowed = unormByte(exposure * referenceRadiance(sun, points[index]));
						const float share = 1.0F - static_cast< float >(image[index * 4]) / unshadowed;

						/* The crossing between the previous pixel and this one, linearly. */
						const auto crossing = [&] (float level) { return previousX + (x - previousX) * (level - previousShare) / (share - previousShare); };

						if ( std::isnan(low) && share >= 0.1F && column > 0 )
						{
							low = crossing(0.1F);
						}

						if ( std::isnan(high) && share >= 0.9F && column > 0 )
						{
							high = crossing(0.9F);
						}

						previousX = x;
						previousShare = share;
					}

					return high - low;
				}
		};

		/** @brief The 10 % to 90 % width of the mean of three unit ramps r texels apart, in texels: the test's own footprint. */
		float
		predictedEdgeWidth (float radius)
		{
			const auto shadowed = [radius] (float u) {
				float sum = 0.0F;

				for ( const float k : {-1.0F, 0.0F, 1.0F} )
				{
					sum += std::clamp(u + k * radius + 0.5F, 0.0F, 1.0F);
				}

				return sum / 3.0F;
			};

			float low = 0.0F;
			float high = 0.0F;
			constexpr float Step{0.001F};

			for ( float u = -radius - 2.0F; u < radius + 2.0F; u += Step )
			{
				low = shadowed(u) < 0.1F ? u : low;
				high = shadowed(u) < 0.9F ? u : high;
			}

			return high - low;
		}

		TEST_F(LightConsoleAdaptersPCFFrameTest, TheFilterRadiusWidensAShadowEdgeAsTheFilterFootprintPredicts)
		{
			OVALIS_REQUIRE_TOOL("convert");

			/* A map of 128 texels over the sun's 20 m: a texel of 15.6 cm, two pixels or more of the plane. */
			const LitCase sun{"EdgeSun", Graphics::LightType::DirectionalLight, {0.0F, 0.0F, 10.0F}, 1.0F, 128, {3.0F, 0.0F, 6.5F}, 1.0F, 0.3F, 0.0F};
			auto lit = sun;
			lit.intensity = 1000.0F;
			const float texel = Tests::SceneLitFrameTesting::SunCoverage / 128.0F;

			const float exposure = this->pinExposure(1.0F);
			this->addCaster(sun);
			this->addLight(sun);
			ASSERT_FALSE(this->HasFatalFailure());

			this->command("DirectionalLight.setIlluminance(EdgeSunEntity, EdgeSun, 1000)");

			for ( const float radius : {0.0F, 3.0F} )
			{
				this->command("DirectionalLight.setPCFRadius(EdgeSunEntity, EdgeSun, " + std::to_string(radius) + ")");

				const auto image = this->frame();
				const float width = this->edgeWidth(image, lit, exposure);

				/* The plane's points under the pixels, from the projection the frames were drawn with. */
				const auto points = this->planePoints();
				const float pixel = std::abs(points[m_width - 1][0] - points[0][0]) / static_cast< float >(m_width - 1);
				ASSERT_LT(pixel * 1.5F, texel) << "a texel spans more than a pixel";

				const float predicted = predictedEdgeWidth(radius) * texel;

				ASSERT_FALSE(std::isnan(width)) << "radius " << radius << ": the row does not cross the edge";
				EXPECT_NEAR(width, predicted, 0.5F * pixel) << "radius " << radius << " (texel " << texel << " m, pixel " << pixel << " m)";
			}

			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
		}
	}
}
