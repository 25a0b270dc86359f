#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Arguments.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/CloudSet.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/CloudVolume.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/ParticipatingMedium.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The scene's lighting as plain values and over a renderer that is never started: the clouds' shadow settings and
 * coverage, the participating medium's presets and text, the background-lighting request without a background, the
 * effective ambient illuminance, the absent image-based lighting traced once however many cycles run, and the cycle's
 * hand-over of the clouds' shadow map to the main directional light.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Base::Severity;

		/** @brief A settings service of its own over a parsed command line (the file-system layout is not started). */
		class SettingsHarness final
		{
			public:

				SettingsHarness ()
				{
					commandLine->initialize();
					fileSystem = std::make_unique< FileSystem >(*commandLine, userInfo, identification, false);
					settings = std::make_unique< Settings >(*commandLine, *fileSystem, "1.0.0");
				}

				Tests::CommandLine commandLine{{}};
				PlatformSpecific::UserInfo userInfo;
				Identification identification{"SceneLightingTest", Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
				std::unique_ptr< FileSystem > fileSystem;
				std::unique_ptr< Settings > settings;
		};

		/** @brief What is stored before the read (nothing for an empty field), and what the cloud set takes. */
		struct CloudSettingsCase
		{
			const char * name;
			std::optional< bool > enabled;
			std::optional< int > resolution;
			std::optional< float > coverage;
			CloudSet::ShadowSettings expected;
		};

		void
		PrintTo (const CloudSettingsCase & entry, std::ostream * stream)
		{
			*stream << entry.name;
		}

		class CloudShadowSettingsTest : public testing::TestWithParam< CloudSettingsCase >
		{
		};
	}

	TEST_P(CloudShadowSettingsTest, TheSetTakesTheStoredValuesClampedAndWritesTheMissingOnesWithTheirDefaults)
	{
		const auto & entry = GetParam();
		SettingsHarness harness;
		auto & settings = *harness.settings;

		if ( entry.enabled )
		{
			ASSERT_TRUE(settings.set< bool >(CloudSet::ShadowsEnabledKey, *entry.enabled));
		}

		if ( entry.resolution )
		{
			ASSERT_TRUE(settings.set< int >(CloudSet::ShadowResolutionKey, *entry.resolution));
		}

		if ( entry.coverage )
		{
			ASSERT_TRUE(settings.set< float >(CloudSet::ShadowCoverageKey, *entry.coverage));
		}

		const auto read = CloudSet::readShadowSettings(settings);

		EXPECT_EQ(read.enabled, entry.expected.enabled);
		EXPECT_EQ(read.resolution, entry.expected.resolution);
		EXPECT_FLOAT_EQ(read.minimumCoverage, entry.expected.minimumCoverage);

		/* Every key is stored afterwards: a missing one with its default, a stored one unchanged (the clamp is the set's). */
		EXPECT_EQ(settings.get< bool >(CloudSet::ShadowsEnabledKey, !entry.expected.enabled), entry.enabled.value_or(CloudSet::DefaultShadowsEnabled));
		EXPECT_EQ(settings.get< int >(CloudSet::ShadowResolutionKey, -1), entry.resolution.value_or(static_cast< int >(CloudSet::DefaultShadowResolution)));
		EXPECT_FLOAT_EQ(settings.get< float >(CloudSet::ShadowCoverageKey, -1.0F), entry.coverage.value_or(CloudSet::DefaultShadowCoverage));
	}

	INSTANTIATE_TEST_SUITE_P(Keys, CloudShadowSettingsTest, testing::Values(
		CloudSettingsCase{"Defaults", {}, {}, {}, {false, 1024, 1024.0F}},
		CloudSettingsCase{"Enabled", true, {}, {}, {true, 1024, 1024.0F}},
		CloudSettingsCase{"ResolutionBelowTheFloor", {}, 10, {}, {false, 64, 1024.0F}},
		CloudSettingsCase{"ResolutionAtTheFloor", {}, 64, {}, {false, 64, 1024.0F}},
		CloudSettingsCase{"ResolutionAboveTheCeiling", {}, 10000, {}, {false, 4096, 1024.0F}},
		CloudSettingsCase{"ResolutionAtTheCeiling", {}, 4096, {}, {false, 4096, 1024.0F}},
		CloudSettingsCase{"ResolutionInside", {}, 512, {}, {false, 512, 1024.0F}},
		CloudSettingsCase{"NegativeResolution", {}, -5, {}, {false, 1024, 1024.0F}},
		CloudSettingsCase{"CoverageBelowTheFloor", {}, {}, 5.0F, {false, 1024, 16.0F}},
		CloudSettingsCase{"NegativeCoverage", {}, {}, -100.0F, {false, 1024, 16.0F}},
		CloudSettingsCase{"CoverageAboveTheFloor", true, 2048, 300.0F, {true, 2048, 300.0F}}
	), [] (const testing::TestParamInfo< CloudSettingsCase > & parameter) {
		return std::string{parameter.param.name};
	});

	TEST(CloudSetTest, TheCoverageIsEightTimesTheMeanHorizontalCloudWidthAboveTheMinimum)
	{
		struct Case
		{
			const char * name;
			float minimum;
			std::vector< Vector3 > halfExtents;
			float coverage;
		};

		const std::array< Case, 5 > cases{{
			/* 2 × max(300, 500) = 1000 m wide: 8000 m, 7.8125 m a texel at 1024 texels. */
			{"OneWideCloud", 1024.0F, {{300.0F, 100.0F, 500.0F}}, 8000.0F},
			/* The height never counts, even when it is the largest extent. */
			{"TallCloud", 16.0F, {{10.0F, 900.0F, 20.0F}}, 320.0F},
			/* Widths 200 and 600: a mean of 400, not the largest nor the sum. */
			{"MeanOfTwo", 16.0F, {{100.0F, 50.0F, 20.0F}, {40.0F, 50.0F, 300.0F}}, 3200.0F},
			{"SmallCloudsKeepTheMinimum", 1024.0F, {{10.0F, 10.0F, 10.0F}}, 1024.0F},
			{"NoCloud", 1024.0F, {}, 1024.0F}
		}};

		for ( const auto & entry : cases )
		{
			EXPECT_FLOAT_EQ(CloudSet::shadowCoverage(entry.minimum, entry.halfExtents), entry.coverage) << entry.name;
		}

		EXPECT_FLOAT_EQ(CloudSet::shadowCoverage(1024.0F, cases[0].halfExtents) / 1024.0F, 7.8125F);
	}

	TEST(CloudSetTest, AnEmptySetHasNoShadowMapToOffer)
	{
		const CloudSet set;

		EXPECT_TRUE(set.empty());
		EXPECT_EQ(set.shadowIndex(), -1);
		EXPECT_EQ(set.coverage(), 0.0F);
		EXPECT_EQ(set.resolution(), 0U);
	}

	TEST(ParticipatingMediumTest, ThePresetsAndTheTextGiveEveryField)
	{
		std::ostringstream albedo;
		albedo << Base::PixelFactory::Color< float >{0.65F, 0.68F, 0.72F, 1.0F};

		const std::string expected = "Participating medium :\n"
			"Enabled : yes\n"
			"Density (extinction at base height) : 0.05 1/m\n"
			"Height falloff : 0.35 1/m (POSITIVE, the shader negates it)\n"
			"Base height : 0 m\n"
			"Max distance : 10000 m\n"
			"Scattering albedo (chromaticity) : " + albedo.str() + "\n"
			"Phase anisotropy (Henyey-Greenstein g) : 0.6\n"
			"Luminance : derived from the main directional light\n";

		EXPECT_EQ(to_string(ParticipatingMedium::Fog()), expected);

		const auto air = ParticipatingMedium::ClearAir();
		EXPECT_FLOAT_EQ(air.density, 0.0015F);
		EXPECT_FLOAT_EQ(air.heightFalloff, 0.2F);
		EXPECT_FLOAT_EQ(air.maxDistance, 10000.0F);
		EXPECT_FLOAT_EQ(air.scatteringAlbedo.blue(), 0.8F);
		EXPECT_FLOAT_EQ(air.phaseAnisotropy, 0.3F);
		EXPECT_LT(air.luminance, 0.0F);
		EXPECT_TRUE(air.isActive());
	}

	TEST(ParticipatingMediumTest, AMediumWithoutDensityIsOffAndAGivenLuminanceIsPrintedInNits)
	{
		struct Case
		{
			const char * name;
			bool enabled;
			float density;
			float luminance;
			const char * enabledLine;
			const char * luminanceLine;
		};

		const std::array< Case, 4 > cases{{
			{"EnabledWithoutDensity", true, 0.0F, -1.0F, "Enabled : no\n", "Luminance : derived from the main directional light\n"},
			{"DisabledWithDensity", false, 0.1F, -1.0F, "Enabled : no\n", "Luminance : derived from the main directional light\n"},
			{"OnWithALuminance", true, 0.1F, 250.0F, "Enabled : yes\n", "Luminance : 250 nits\n"},
			{"ZeroLuminanceIsGiven", true, 0.1F, 0.0F, "Enabled : yes\n", "Luminance : 0 nits\n"}
		}};

		for ( const auto & entry : cases )
		{
			auto medium = ParticipatingMedium::Fog();
			medium.enabled = entry.enabled;
			medium.density = entry.density;
			medium.luminance = entry.luminance;

			const auto text = to_string(medium);
			EXPECT_NE(text.find(entry.enabledLine), std::string::npos) << entry.name << ":\n" << text;
			EXPECT_TRUE(text.ends_with(entry.luminanceLine)) << entry.name << ":\n" << text;
		}
	}

	/* A plain scene: no background, a renderer that is never started. */
	class SceneLightingTest : public testing::Test
	{
		protected:

			Scene m_scene{Tests::makeScene("Lighting")};
	};

	TEST_F(SceneLightingTest, WithoutABackgroundTheLightingRequestIsRefusedAndNothingChanges)
	{
		const Tests::TraceCapture traces;
		BackgroundLightingOptions options;
		options.ambient = false;
		options.shadow.resolution = 2048;

		EXPECT_FALSE(m_scene.applyBackgroundLighting(options));

		EXPECT_EQ(traces.count(Severity::Warning, Scene::TracerTag, "There is no background to derive the lighting from !"), 1U);
		EXPECT_FALSE(m_scene.isBackgroundLightingPending());
		EXPECT_FALSE(m_scene.lightSet().isEnabled()) << "the light set is enabled only for a background";
		EXPECT_TRUE(m_scene.backgroundLightingOptions().ambient) << "the options are kept only when accepted";
		EXPECT_EQ(m_scene.backgroundLightingOptions().shadow.resolution, 0U);

		/* Cycles do not apply it later either. */
		m_scene.processLogics(1, false);
		EXPECT_FALSE(m_scene.isBackgroundLightingPending());
		EXPECT_EQ(m_scene.staticEntityCount(), 0U);
	}

	TEST_F(SceneLightingTest, TheEffectiveAmbientIlluminanceIsTheLightSetsIntensityWithoutTheBackgroundsAmbience)
	{
		EXPECT_FLOAT_EQ(m_scene.effectiveAmbientIlluminance(), LightSet::DefaultAmbientLightIntensity);

		m_scene.lightSet().setAmbientLightIntensity(42.5F);
		EXPECT_FLOAT_EQ(m_scene.effectiveAmbientIlluminance(), 42.5F);

		/* The cycles keep the weight of the image-based diffuse light and withdraw no irradiance that was not given. */
		m_scene.processLogics(1, false);
		EXPECT_FLOAT_EQ(m_scene.IBLDiffuseWeight(), 1.0F);
		EXPECT_EQ(m_scene.bindlessTextureSet().snapshot().irradianceCubemap, nullptr);
		EXPECT_EQ(m_scene.environmentStarMask().halfAngle, 0.0F);
	}

	TEST_F(SceneLightingTest, TheAbsentImageBasedLightingIsTracedOnceHoweverManyCyclesRun)
	{
		const Tests::TraceCapture traces;

		for ( uint64_t cycle = 1; cycle <= 5; ++cycle )
		{
			m_scene.processLogics(cycle, false);
		}

		size_t bakeTraces = 0;

		for ( const auto & entry : traces.entries() )
		{
			if ( entry.tag == Scene::TracerTag && entry.message.find("not baked into image-based lighting") != std::string::npos )
			{
				++bakeTraces;
				EXPECT_NE(entry.message.find("no descriptor indexing"), std::string::npos) << "a renderer that is not started has no bindless table: " << entry.message;
				EXPECT_NE(entry.message.find("'Lighting'"), std::string::npos) << entry.message;
			}
		}

		EXPECT_EQ(bakeTraces, 1U);
	}

	TEST_F(SceneLightingTest, TheCycleTakesNoCloudShadowFromLightsThatHaveNoneAndAsksNoUploadForIt)
	{
		const auto entity = m_scene.createStaticEntity("Sun", StaticEntity::Frame{StaticEntity::Vector3{0.0F, 10.0F, 0.0F}});
		ASSERT_NE(entity, nullptr);
		const auto light = entity->componentBuilder< Component::DirectionalLight >("Sun").build();
		ASSERT_NE(light, nullptr);
		ASSERT_EQ(m_scene.lightSet().mainDirectionalLight(), light);
		ASSERT_TRUE(light->isEnabled());

		const auto revision = light->uniformRevision();

		for ( uint64_t cycle = 1; cycle <= 3; ++cycle )
		{
			m_scene.processLogics(cycle, false);
		}

		EXPECT_EQ(light->uniformRevision(), revision) << "every cycle takes the cloud shadow from every light: without one, nothing is to upload";
		EXPECT_EQ(light->cloudShadowIndex(0), Component::NoTextureIndex);
	}

	namespace
	{
		/** @brief What the scene holds at its cycle: the cloud-shadow map's publication, a cloud, a camera and whether it is the primary one. */
		struct CloudShadowCase
		{
			const char * name;
			bool mapPublished;
			bool cloud;
			bool camera;
			bool primaryCamera;
			bool mainLightShadowed;
		};

		void
		PrintTo (const CloudShadowCase & entry, std::ostream * stream)
		{
			*stream << entry.name;
		}

		/*
		 * The real scene and its logic cycle. The shadow map itself is made only on a device that has the bindless table,
		 * which lavapipe lacks: the cloud set is given the index, coverage and resolution a registered map publishes
		 * (publishShadowMapForTesting()), so that the scene's half of the hand-over is the one under test.
		 */
		class SceneCloudShadowTest : public testing::TestWithParam< CloudShadowCase >
		{
			protected:

				static constexpr int32_t MapIndex{7};
				static constexpr float Coverage{1000.0F};
				static constexpr uint32_t Resolution{100};

				void
				SetUp () override
				{
					const auto & entry = GetParam();

					const auto sunEntity = m_scene.createStaticEntity("Sun", StaticEntity::Frame{StaticEntity::Vector3{30.0F, 100.0F, 20.0F}});
					const auto moonEntity = m_scene.createStaticEntity("Moon", StaticEntity::Frame{StaticEntity::Vector3{-50.0F, 80.0F, 0.0F}});
					ASSERT_NE(sunEntity, nullptr);
					ASSERT_NE(moonEntity, nullptr);
					m_sun = sunEntity->componentBuilder< Component::DirectionalLight >("Sun").build();
					m_moon = moonEntity->componentBuilder< Component::DirectionalLight >("Moon").build();
					ASSERT_NE(m_sun, nullptr);
					ASSERT_NE(m_moon, nullptr);
					ASSERT_EQ(m_scene.lightSet().mainDirectionalLight(), m_sun);

					if ( entry.camera )
					{
						const auto eye = m_scene.createStaticEntity("Eye", StaticEntity::Frame{StaticEntity::Vector3{120.0F, 30.0F, -45.0F}});
						ASSERT_NE(eye, nullptr);
						m_camera = eye->componentBuilder< Component::Camera >("EyeCamera").asPrimaryDevice(entry.primaryCamera).build();
						ASSERT_NE(m_camera, nullptr);
					}

					if ( entry.cloud )
					{
						m_sky = m_scene.root()->createChild("Sky");
						ASSERT_NE(m_sky, nullptr);
						ASSERT_TRUE(m_sky->linkComponent(std::make_shared< Component::CloudVolume >("Cumulus", *m_sky, nullptr, Component::CloudVolume::Vector3{300.0F, 100.0F, 500.0F})));
						ASSERT_FALSE(m_scene.cloudSet().empty());
					}

					if ( entry.mapPublished )
					{
						m_scene.cloudSet().publishShadowMapForTesting(MapIndex, Coverage, Resolution);
					}

					/* Both lights start with a cloud shadow of an earlier map, so that withdrawing it shows. */
					m_sun->updateCloudShadow(3U, {0.0F, 0.0F, 0.0F}, 64.0F, 8U);
					m_moon->updateCloudShadow(3U, {0.0F, 0.0F, 0.0F}, 64.0F, 8U);
				}

				/** @brief The scene's logic cycle, then the publication of both lights into the slot. */
				void
				cycle (uint64_t number, uint32_t slot)
				{
					m_scene.processLogics(number, false);
					m_sun->publishStateForRendering(slot);
					m_moon->publishStateForRendering(slot);
				}

				Scene m_scene{Tests::makeScene("CloudShadow")};
				std::shared_ptr< Component::DirectionalLight > m_sun;
				std::shared_ptr< Component::DirectionalLight > m_moon;
				std::shared_ptr< Component::Camera > m_camera;
				std::shared_ptr< Node > m_sky;
		};

		TEST_P(SceneCloudShadowTest, TheCycleShadowsTheMainLightOnlyWhileMapCloudsAndCameraAreThere)
		{
			const auto & entry = GetParam();

			this->cycle(1, 1);

			EXPECT_EQ(m_moon->cloudShadowIndex(1), Component::NoTextureIndex) << "a light that is not the main one has no cloud shadow";
			EXPECT_EQ(m_moon->cloudShadowMatrix(1), Component::IdentityLightMatrix);

			if ( !entry.mainLightShadowed )
			{
				EXPECT_EQ(m_sun->cloudShadowIndex(1), Component::NoTextureIndex);
				EXPECT_EQ(m_sun->cloudShadowMatrix(1), Component::IdentityLightMatrix);

				return;
			}

			/* The camera stands where its entity was put: the map follows it, not the origin. */
			const auto eye = m_camera->getWorldCoordinates().position();
			ASSERT_NEAR(eye[0], 120.0F, 1e-4F);
			ASSERT_NEAR(eye[2], -45.0F, 1e-4F);

			const auto expected = Component::DirectionalLight::cloudShadowMatrixFor(m_sun->directionForRendering(1), eye, Coverage, Resolution);
			ASSERT_TRUE(expected.has_value());
			EXPECT_EQ(m_sun->cloudShadowIndex(1), static_cast< uint32_t >(MapIndex));
			EXPECT_EQ(m_sun->cloudShadowMatrix(1), *expected);

			/* The set's coverage follows its clouds: the next cycle takes the new one. */
			m_scene.cloudSet().publishShadowMapForTesting(MapIndex, 2.0F * Coverage, Resolution);
			this->cycle(2, 2);
			EXPECT_EQ(m_sun->cloudShadowMatrix(2), Component::DirectionalLight::cloudShadowMatrixFor(m_sun->directionForRendering(2), eye, 2.0F * Coverage, Resolution));

			/* The last cloud gone, the next cycle withdraws the shadow (the map stays, unused). */
			ASSERT_TRUE(m_sky->removeComponent("Cumulus"));
			ASSERT_TRUE(m_scene.cloudSet().empty());
			this->cycle(3, 0);
			EXPECT_EQ(m_sun->cloudShadowIndex(0), Component::NoTextureIndex);
			EXPECT_EQ(m_sun->cloudShadowMatrix(0), Component::IdentityLightMatrix);
		}

		INSTANTIATE_TEST_SUITE_P(Scenes, SceneCloudShadowTest, testing::Values(
			CloudShadowCase{"Everything", true, true, true, true, true},
			CloudShadowCase{"NoMap", false, true, true, true, false},
			CloudShadowCase{"NoCloud", true, false, true, true, false},
			CloudShadowCase{"NoCamera", true, true, false, false, false},
			CloudShadowCase{"CameraNotPrimary", true, true, true, false, false}
		), [] (const testing::TestParamInfo< CloudShadowCase > & parameter) {
			return std::string{parameter.param.name};
		});
	}
}
