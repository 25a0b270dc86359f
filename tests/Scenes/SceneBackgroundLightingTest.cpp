/*
 * Drives a scene through background lighting from request to result and reads back the entities,
 * light set and star mask that come out of it. applyBackgroundLighting() accepts a request and
 * leaves it pending; a later processLogics() carries it out once the background has loaded. Tests
 * that look at lights or ambient values therefore make both calls, in that order, first. The star
 * mask and the background itself are read from the scene without any such request.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/Photometry.hpp"
#include "Graphics/Renderable/ColorBackgroundResource.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The lighting a scene derives from its background, over a renderer that is never started: one static entity with a
 * directional light per celestial body (named after the background, the body's kind and its place, standing 1000 m
 * along the body's direction, of the body's colour and illuminance), the ambient light from the photometry, the
 * request waiting for the background's load, a second application replacing the first, and the star mask of the
 * brightest body painted in the background.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Background = Graphics::Renderable::ColorBackgroundResource;
		using Base::Severity;

		/** @brief A colour background loaded from a definition over a provider without containers. */
		std::shared_ptr< Background >
		loadedBackground (Resources::AbstractServiceProvider & provider, const std::string & name, const std::string & definition)
		{
			auto background = std::make_shared< Background >(provider, name);
			const auto root = Base::FastJSON::getRootFromString(definition, 64, false);
			// EXPECT and not ASSERT, because a fatal assertion returns void and cannot be used in
			// a function that returns a value. Bad JSON is recorded as a failure, load() then gets
			// a null value, and the caller still receives a background.
			EXPECT_TRUE(root.has_value()) << definition;
			EXPECT_TRUE(background->load(root.value_or(Json::Value{}))) << definition;

			return background;
		}

		/** @brief The directional light of a background entity, or null. */
		std::shared_ptr< Component::DirectionalLight >
		lightOf (const Scene & scene, const std::string & name)
		{
			const auto entity = scene.findStaticEntity(name);

			// The entity and its light component share one name, so a single string finds both. A
			// missing entity, a missing component and a component of another type all give null.
			return entity != nullptr ? std::dynamic_pointer_cast< Component::DirectionalLight >(entity->getComponent(name)) : nullptr;
		}

		/* Four bodies of the three kinds; the "Star" 2 is the brightest painted in the image. */
		constexpr auto SkyDefinition{R"({
			"AverageColor": [0.2, 0.4, 0.8],
			"AmbientIlluminance": 1500,
			"Stars": [
				{"Direction": [0, 3, 4], "Illuminance": 100000, "Color": [1, 0.9, 0.8], "InTexture": false},
				{"Direction": [1, 0, 0], "Illuminance": 0.25, "Type": "Star", "Temperature": 10000},
				{"Direction": [0, 0, -2], "Illuminance": 40, "Type": "Star", "AngularDiameter": 2},
				{"Direction": [0, -1, 0], "Illuminance": 40, "Type": "Moon", "Color": [0.5, 0.5, 0.6]}
			]
		})"};

		// GoogleTest builds a new fixture for each test, so entity and light counts start from a
		// scene that no other test has lit.
		class SceneBackgroundLightingTest : public testing::Test
		{
			protected:

				/** @brief A scene before the background, which it holds from its construction. */
				[[nodiscard]]
				std::unique_ptr< Scene >
				sceneWith (std::shared_ptr< Graphics::Renderable::AbstractBackground > background) const
				{
					auto & services = Tests::sceneServices();

					return std::make_unique< Scene >(services.harness.renderer(), services.audio, "Lit", 0.0F, std::move(background));
				}

				// The order of these three members matters: the sky is built over the provider and
				// the scene over the sky. Members are initialised in declaration order and
				// destroyed in reverse, so the provider outlives both.
				Tests::ResourceProviderDouble m_provider;
				std::shared_ptr< Background > m_sky{loadedBackground(m_provider, "Sky", SkyDefinition)};
				std::unique_ptr< Scene > m_scene{this->sceneWith(m_sky)};
		};
	}

	TEST_F(SceneBackgroundLightingTest, EachCelestialBodyBecomesADirectionalLightOfItsColourAndIlluminanceOnAnEntityAlongItsDirection)
	{
		ASSERT_EQ(m_sky->status(), Resources::Status::Loaded);
		ASSERT_TRUE(m_scene->applyBackgroundLighting({}));
		// Still pending although the background is already loaded: the call itself creates no
		// lights, the next logic cycle does. The light set, however, is enabled from the call on.
		EXPECT_TRUE(m_scene->isBackgroundLightingPending());
		EXPECT_TRUE(m_scene->lightSet().isEnabled());

		m_scene->processLogics(1, false);
		EXPECT_FALSE(m_scene->isBackgroundLightingPending());

		struct Expected
		{
			const char * name;
			std::array< float, 3 > position;
			std::array< float, 3 > color;
			float illuminance;
		};

		// Body 1 gives a temperature and no colour, so its expected colour comes from the
		// photometry conversion rather than from literals.
		const auto hot = Graphics::Photometry::colorFromTemperature(10000.0F);
		// Positions are the normalised direction times 1000: [0, 3, 4] has length 5, which gives
		// (0, 600, 800). The number in a name is the index in the "Stars" array, not a count per
		// kind, hence "SkyMoon3" for the only moon. A body without a type is a sun, and one
		// without colour or temperature is white.
		const std::array< Expected, 4 > expected{{
			{"SkySun0", {0.0F, 600.0F, 800.0F}, {1.0F, 0.9F, 0.8F}, 100000.0F},
			{"SkyStar1", {1000.0F, 0.0F, 0.0F}, {hot.red(), hot.green(), hot.blue()}, 0.25F},
			{"SkyStar2", {0.0F, 0.0F, -1000.0F}, {1.0F, 1.0F, 1.0F}, 40.0F},
			{"SkyMoon3", {0.0F, -1000.0F, 0.0F}, {0.5F, 0.5F, 0.6F}, 40.0F},
		}};

		// Comparing whole vectors also fixes the order of the names, which is that of the
		// definition.
		EXPECT_EQ(m_scene->backgroundLightNames(), (std::vector< std::string >{"SkySun0", "SkyStar1", "SkyStar2", "SkyMoon3"}));
		EXPECT_EQ(m_scene->staticEntityCount(), 4U);
		EXPECT_EQ(m_scene->lightSet().directionalLights().size(), 4U);

		for ( const auto & entry : expected )
		{
			const auto entity = m_scene->findStaticEntity(entry.name);
			ASSERT_NE(entity, nullptr) << entry.name;
			const auto & position = entity->localCoordinates().position();

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(position[axis], entry.position[axis], 1.0e-3F) << entry.name << ", axis " << axis;
			}

			const auto light = lightOf(*m_scene, entry.name);
			ASSERT_NE(light, nullptr) << entry.name;
			EXPECT_FALSE(light->isDirectionFromOrientation()) << entry.name << " shines from its entity towards the origin";
			EXPECT_FLOAT_EQ(light->intensity(), entry.illuminance) << entry.name;

			const auto color = light->color();

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				EXPECT_FLOAT_EQ(color[channel], entry.color[channel]) << entry.name << ", channel " << channel;
			}

			EXPECT_EQ(light->shadowMap(), nullptr) << entry.name << ": the default options ask no shadow";
		}
	}

	TEST_F(SceneBackgroundLightingTest, TheAmbientLightComesFromThePhotometryAndItsIrradianceReplacesTheConstantTerm)
	{
		// A marker value: reading 1500 after the cycle shows that the application overwrote it.
		m_scene->lightSet().setAmbientLightIntensity(7.0F);
		ASSERT_TRUE(m_scene->applyBackgroundLighting({}));
		m_scene->processLogics(1, false);

		const auto color = m_scene->lightSet().ambientLightColor();
		EXPECT_FLOAT_EQ(color.red(), 0.2F);
		EXPECT_FLOAT_EQ(color.green(), 0.4F);
		EXPECT_FLOAT_EQ(color.blue(), 0.8F);
		EXPECT_FLOAT_EQ(m_scene->lightSet().ambientLightIntensity(), 1500.0F);
		// The light set still stores 1500, yet the effective constant term is zero, so the ambient
		// light is not counted twice.
		EXPECT_EQ(m_scene->effectiveAmbientIlluminance(), 0.0F) << "the background's irradiance lights the scene";

		/* Without the ambient option the light set keeps its values and lights the scene with them. */
		BackgroundLightingOptions options;
		options.ambient = false;
		// With both options off the request is still accepted, and it still removes the entities
		// of the earlier application.
		options.lights = false;
		m_scene->lightSet().setAmbientLightIntensity(7.0F);
		ASSERT_TRUE(m_scene->applyBackgroundLighting(options));
		m_scene->processLogics(2, false);

		EXPECT_FLOAT_EQ(m_scene->lightSet().ambientLightIntensity(), 7.0F);
		EXPECT_FLOAT_EQ(m_scene->effectiveAmbientIlluminance(), 7.0F);
		EXPECT_TRUE(m_scene->backgroundLightNames().empty()) << "the first application's lights are gone and none came";
		EXPECT_EQ(m_scene->staticEntityCount(), 0U);
	}

	TEST_F(SceneBackgroundLightingTest, ADerivedAmbientIlluminanceIsTheLuminanceOverTheHemisphere)
	{
		const auto plain = loadedBackground(m_provider, "Plain", R"({"Luminance": 20})");
		auto scene = this->sceneWith(plain);

		ASSERT_TRUE(scene->applyBackgroundLighting({}));
		scene->processLogics(1, false);

		// No "AmbientIlluminance" is given, so it is derived: a uniform luminance L over a
		// hemisphere yields π × L, here 20 × π, about 62.83.
		EXPECT_FLOAT_EQ(scene->lightSet().ambientLightIntensity(), 20.0F * 3.14159274F);
		EXPECT_EQ(scene->staticEntityCount(), 0U) << "no body, no light";
	}

	TEST_F(SceneBackgroundLightingTest, ASecondApplicationReplacesTheLightsOfTheFirstAndOnlyAsksForShadowsWhenTold)
	{
		ASSERT_TRUE(m_scene->applyBackgroundLighting({}));
		m_scene->processLogics(1, false);
		// Holding this pointer keeps the first light alive, so the second cannot reuse its address
		// and the inequality below really means a new object.
		const auto first = lightOf(*m_scene, "SkySun0");
		ASSERT_NE(first, nullptr);

		BackgroundLightingOptions options;
		options.shadow.resolution = 256;
		ASSERT_TRUE(m_scene->applyBackgroundLighting(options));
		m_scene->processLogics(2, false);

		EXPECT_EQ(m_scene->staticEntityCount(), 4U) << "the previous entities were removed before the new ones";
		EXPECT_EQ(m_scene->lightSet().directionalLights().size(), 4U);
		const auto second = lightOf(*m_scene, "SkySun0");
		ASSERT_NE(second, nullptr);
		EXPECT_NE(second, first);
		EXPECT_EQ(second->shadowMapResolution(), 256U);
	}

	TEST_F(SceneBackgroundLightingTest, TheRequestWaitsUntilTheBackgroundHasLoaded)
	{
		/* Declared, not loaded yet. */
		auto loading = std::make_shared< Background >(m_provider, "Loading");
		ASSERT_TRUE(loading->initializeEnqueuing(false));
		auto scene = this->sceneWith(loading);

		ASSERT_TRUE(scene->applyBackgroundLighting({}));

		// Several cycles, to show that the request survives each one instead of being dropped
		// after a first try.
		for ( uint64_t cycle = 1; cycle <= 3; ++cycle )
		{
			scene->processLogics(cycle, false);
		}

		EXPECT_TRUE(scene->isBackgroundLightingPending());
		EXPECT_FALSE(scene->lightSet().ambientLightIntensity() == 8000.0F * 3.14159274F);

		// Ends the load without any definition, so the ambient light expected below, 8000 × π,
		// comes from the background's defaults.
		ASSERT_TRUE(loading->setLoadSuccess(true));
		ASSERT_EQ(loading->status(), Resources::Status::Loaded);
		scene->processLogics(4, false);

		EXPECT_FALSE(scene->isBackgroundLightingPending());
		EXPECT_FLOAT_EQ(scene->lightSet().ambientLightIntensity(), 8000.0F * 3.14159274F);
	}

	TEST_F(SceneBackgroundLightingTest, TheStarMaskIsTheBrightestBodyPaintedInTheBackgroundTheFirstWinningATie)
	{
		/* The sun is brighter but not painted; star 2 and the moon tie at 40 lux: the first wins. */
		const auto mask = m_scene->environmentStarMask();
		// Exact equality holds because [0, 0, -2] normalises to -1 without rounding. Bodies that
		// leave out "InTexture" count as painted.
		EXPECT_EQ(mask.direction, (std::array< float, 3 >{0.0F, 0.0F, -1.0F}));
		EXPECT_FLOAT_EQ(mask.halfAngle, 1.0F * 3.14159265F / 180.0F) << "half of its two degrees";

		// Neither body qualifies: the first is painted but gives no light, the second gives 9 lux
		// but is not painted.
		const auto dark = loadedBackground(m_provider, "Dark", R"({"Stars": [{"Direction": [0, 1, 0], "Illuminance": 0}, {"Direction": [1, 0, 0], "Illuminance": 9, "InTexture": false}]})");
		// The temporary scene dies at the end of this statement; the mask is a copy, so it stays
		// valid.
		const auto none = this->sceneWith(dark)->environmentStarMask();
		EXPECT_EQ(none.halfAngle, 0.0F) << "a painted body without light masks nothing";
		EXPECT_EQ(none.direction, (std::array< float, 3 >{0.0F, 0.0F, 0.0F}));
	}

	TEST_F(SceneBackgroundLightingTest, AColourBackgroundHasNoVisualAndANewBackgroundRefreshesTheEnvironment)
	{
		m_scene->registerSceneVisualComponents();
		EXPECT_EQ(m_scene->sceneVisuals()[0], nullptr) << "a colour draws nothing";

		// Taken before the swap, to compare with the environment afterwards.
		const auto before = m_scene->environmentCubemap();
		const auto other = loadedBackground(m_provider, "Other", "{}");
		m_scene->setBackground(other);

		EXPECT_EQ(m_scene->background(), other);
		EXPECT_EQ(m_scene->environmentCubemap(), before) << "a background without cubemap keeps the environment";
		EXPECT_EQ(m_scene->sceneVisuals()[0], nullptr);

		m_scene->setBackground(nullptr);
		// The capture has to exist before the call whose warning it counts.
		const Tests::TraceCapture traces;
		// Without a background the request is refused at once, unlike one for a background still
		// loading, which is accepted and waits.
		EXPECT_FALSE(m_scene->applyBackgroundLighting({}));
		EXPECT_EQ(traces.count(Severity::Warning, Scene::TracerTag, "There is no background to derive the lighting from !"), 1U);
	}
}
