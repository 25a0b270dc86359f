#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ShadowMapBudget.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/Component/LightUniformRecords.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/UniformBufferObject.hpp"
#include "Input/Manager.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

/* The shadow maps of the light components over a started window-less renderer (lavapipe, validation on): made by the
 * scene's creators when a light is created on the GPU, fed by the light, bound in its own descriptor set, their render
 * flags kept in step with the light, and gone with the light. */

using namespace Ovl;
using Base::Severity;
using Graphics::RenderTarget::Abstract;
using Scenes::LightSet;
using Scenes::Component::AbstractLightEmitter;
using Scenes::Component::DirectionalLight;
using Scenes::Component::PointLight;
using Scenes::Component::SpotLight;

namespace
{
	class LightShadowMapTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());
				m_harness.renderer().createDefaultResources(m_harness.resources());

				m_input = std::make_unique< Input::Manager >(m_harness.platform().primaryServices(), m_harness.platform().window());
				m_scene = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "Shaded", 100.0F);
				m_scene->lightSet().enable(true);
				m_node = m_scene->root()->createChild("lamps");
			}

			void
			TearDown () override
			{
				m_node.reset();
				m_scene.reset();
				m_input.reset();
				m_harness.renderer().deferredDestructor().flush();
				m_harness.renderer().clearDefaultResources();
			}

			[[nodiscard]]
			bool
			enable ()
			{
				return m_scene->enable(*m_input, m_harness.platform().settings());
			}

			/** @brief The video device of that name registered with the scene's console, or null. */
			[[nodiscard]]
			std::shared_ptr< Scenes::AVConsole::AbstractVirtualDevice >
			registered (const std::string & name) const
			{
				const auto lock = m_scene->AVConsoleManager().lock();

				return m_scene->AVConsoleManager().findVideoDeviceByNameNoLock(name);
			}

			void
			frameStart ()
			{
				m_scene->beginRenderFrame();
				m_scene->endRenderFrame();
			}

			Tests::TraceCapture m_traces;
			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			std::unique_ptr< Input::Manager > m_input;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Scenes::Node > m_node;
	};
}

TEST_F(LightShadowMapTest, EachLightWithAResolutionGetsTheMapOfItsKindFedByItAndBoundInItsOwnSet)
{
	ASSERT_TRUE(this->enable());

	struct Case
	{
		const char * name;
		std::function< std::shared_ptr< AbstractLightEmitter > (Scenes::Node &) > build;
		bool cubemap;
		uint32_t passes;
		bool orthographic;
		float viewDistance;
	};

	const std::vector< Case > cases{
		{"Sun", [] (Scenes::Node & node) -> std::shared_ptr< AbstractLightEmitter > { return node.componentBuilder< DirectionalLight >("Sun").build(32U, 20.0F); }, false, 1, true, 20.0F},
		{"Sky", [] (Scenes::Node & node) -> std::shared_ptr< AbstractLightEmitter > { return node.componentBuilder< DirectionalLight >("Sky").build(32U, 3U, 0.5F, 1.0F); }, false, 3, true, 1.0F},
		{"Spot", [] (Scenes::Node & node) -> std::shared_ptr< AbstractLightEmitter > {
			auto spot = node.componentBuilder< SpotLight >("Spot").build(32U);
			spot->setRadius(10.0F);
			return spot;
		}, false, 1, false, 5000.0F},
		{"Bulb", [] (Scenes::Node & node) -> std::shared_ptr< AbstractLightEmitter > { return node.componentBuilder< PointLight >("Bulb").build(32U); }, true, 1, false, 5000.0F}
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		const auto light = testCase.build(*m_node);
		ASSERT_NE(light, nullptr);
		ASSERT_TRUE(light->hasSharedUniformBuffer());

		const auto map = light->shadowMap();
		ASSERT_NE(map, nullptr);
		EXPECT_EQ(map->deviceName(), std::string{testCase.name} + "ShadowMapSampler");
		EXPECT_EQ(this->registered(map->deviceName()), map);
		const auto shadowMaps = m_scene->shadowMapTargets();
		EXPECT_NE(std::ranges::find(shadowMaps, map), shadowMaps.end());
		EXPECT_EQ(map->width(), 32U);
		EXPECT_EQ(map->isCubemap(), testCase.cubemap);
		/* A cube is drawn face by face where the device's multiview passes lose clipped primitives (lavapipe). */
		const auto passes = testCase.cubemap && m_harness.renderer().device()->multiviewLosesClippedPrimitives() ? 6U : testCase.passes;
		EXPECT_EQ(map->layerPassCount(), passes);
		EXPECT_EQ(map->isOrthographicProjection(), testCase.orthographic);

		/* The light feeds the map: its projection arrived with the link. */
		EXPECT_TRUE(light->isConnectedTo(*map));

		if ( !testCase.orthographic )
		{
			EXPECT_FLOAT_EQ(map->viewDistance(), testCase.name == std::string{"Spot"} ? 10.0F : testCase.viewDistance);
		}

		/* Its own set binds the map; the bank's set binds the dummy shadow texture. */
		const auto * shadowSet = light->descriptorSet(true);
		ASSERT_NE(shadowSet, nullptr);
		EXPECT_NE(shadowSet, light->descriptorSet(false));
		EXPECT_EQ(shadowSet->descriptorSetLayout(), LightSet::getDescriptorSetLayout(m_harness.renderer().layoutManager()));

		/* A light on, rendered every frame: the map draws every frame and was asked for a first render. */
		EXPECT_FALSE(map->isRenderingDisabled());
		EXPECT_TRUE(map->isRenderedEveryFrame());
		EXPECT_TRUE(map->isRefreshRequested());
	}

	/* A light without a resolution has neither map nor shadow set. */
	const auto plain = m_node->componentBuilder< PointLight >("Plain").build();
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->shadowMap(), nullptr);
	EXPECT_EQ(plain->descriptorSet(true), nullptr);
	EXPECT_EQ(this->registered("PlainShadowMapSampler"), nullptr);
}

TEST_F(LightShadowMapTest, TheMapsRenderFlagsFollowTheLight)
{
	ASSERT_TRUE(this->enable());

	const auto spot = m_node->componentBuilder< SpotLight >("Spot").build(32U);
	ASSERT_NE(spot, nullptr);
	const auto map = spot->shadowMap();
	ASSERT_NE(map, nullptr);

	spot->enable(false);
	EXPECT_TRUE(map->isRenderingDisabled());
	spot->toggle();
	EXPECT_FALSE(map->isRenderingDisabled());

	/* Rendered once: no longer every frame, and a refresh asks for one more render only then. */
	ASSERT_TRUE(spot->setShadowMapRenderedOnce(true));
	EXPECT_FALSE(map->isRenderedEveryFrame());
	map->clearRefreshRequest();
	spot->enable(true);
	EXPECT_FALSE(map->isRefreshRequested());
	spot->refreshShadowMap();
	EXPECT_TRUE(map->isRefreshRequested());

	ASSERT_TRUE(spot->setShadowMapRenderedOnce(false));
	EXPECT_TRUE(map->isRenderedEveryFrame());
	map->clearRefreshRequest();
	/* Every frame anyway: a refresh asks for nothing. */
	spot->refreshShadowMap();
	EXPECT_FALSE(map->isRefreshRequested());

	/* A cascaded map follows the view: it cannot be rendered once, and its flags stay. */
	const auto sky = m_node->componentBuilder< DirectionalLight >("Sky").build(32U, 2U, 0.5F, 1.0F);
	ASSERT_NE(sky, nullptr);
	EXPECT_FALSE(sky->setShadowMapRenderedOnce(true));
	EXPECT_TRUE(sky->shadowMap()->isRenderedEveryFrame());
}

TEST_F(LightShadowMapTest, ALightWhoseMapNameIsTakenIsRefusedAndTheSceneGoesOn)
{
	/* The name the sun's map would take. */
	const auto squatter = m_scene->createRenderToTexture2D("SunShadowMapSampler", 16, 16, 4, 100.0F, false);
	ASSERT_NE(squatter, nullptr);

	const auto sun = m_node->componentBuilder< DirectionalLight >("Sun").build(32U, 20.0F);
	const auto moon = m_node->componentBuilder< DirectionalLight >("Moon").build(32U, 20.0F);
	ASSERT_TRUE(sun && moon);
	ASSERT_EQ(m_scene->lightSet().mainDirectionalLight(), sun);

	Tests::NotificationJournal journal;
	journal.observe(&m_scene->lightSet());

	ASSERT_TRUE(this->enable());

	EXPECT_EQ(m_traces.count(Severity::Error, "Scene", "A virtual video device named 'SunShadowMapSampler' already exists ! Render to shadow map creation canceled ..."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, "LightSet", "Unable to create the directional light 'Sun' : it is refused, the scene goes on without it !"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, "LightSet", "1 directional light(s) refused by the light set of scene 'Shaded' : they light nothing."), 1U);
	EXPECT_EQ(journal.codes(), (std::vector< int32_t >{LightSet::DirectionalLightRemoved}));
	journal.forget(&m_scene->lightSet());

	/* The refused light holds nothing: its seat went back, the moon took the main place. */
	EXPECT_FALSE(sun->hasSharedUniformBuffer());
	EXPECT_EQ(sun->shadowMap(), nullptr);
	EXPECT_EQ(m_scene->lightSet().lightCount(), 1U);
	EXPECT_EQ(m_scene->lightSet().directionalLightBuffer()->elementCount(), 1U);
	EXPECT_EQ(m_scene->lightSet().mainDirectionalLight(), moon);
	EXPECT_TRUE(moon->hasSharedUniformBuffer());
	EXPECT_EQ(this->registered("SunShadowMapSampler"), squatter);
}

TEST_F(LightShadowMapTest, ARemovedLightsMapLeavesTheConsoleWithItsElement)
{
	ASSERT_TRUE(this->enable());

	const auto bulb = m_node->componentBuilder< PointLight >("Bulb").build(32U);
	ASSERT_NE(bulb, nullptr);
	std::weak_ptr< Abstract > map = bulb->shadowMap();
	ASSERT_FALSE(map.expired());
	ASSERT_TRUE(m_node->removeComponent("Bulb"));

	const auto frames = m_harness.renderer().framesInFlight();

	for ( uint32_t frame = 1; frame <= frames; ++frame )
	{
		this->frameStart();
		ASSERT_NE(this->registered("BulbShadowMapSampler"), nullptr) << "frame start " << frame;
	}

	this->frameStart();
	EXPECT_EQ(this->registered("BulbShadowMapSampler"), nullptr);
	EXPECT_EQ(bulb->shadowMap(), nullptr);
	EXPECT_EQ(bulb->descriptorSet(true), nullptr);
	EXPECT_TRUE(m_scene->shadowMapTargets().empty());
	EXPECT_TRUE(map.expired());

	/* The name is free again. */
	const auto again = m_node->componentBuilder< PointLight >("Bulb").build(32U);
	ASSERT_NE(again, nullptr);
	EXPECT_NE(again->shadowMap(), nullptr);
}

/* The scene's shadow-map budget, charged as each light asks for its map: made smaller past it, not made at all when even
 * the smallest side does not fit (the light shines without a shadow, the scene goes on), the bytes given back once a
 * removed light's map is released behind the frames in flight. */
TEST_F(LightShadowMapTest, AMapPastTheScenesBudgetIsMadeSmallerOrNotMadeAndItsLightStillShines)
{
	using Graphics::shadowMapBytes;

	auto & budget = m_scene->shadowMapBudget();
	/* The shipped default, under what the device's heaps allow. */
	EXPECT_EQ(budget.totalBytes(), Graphics::shadowMapBudgetBytes(Graphics::DefaultShadowMapMemoryBudgetMiB, m_harness.renderer().device()->memoryBudgets()));
	EXPECT_GT(budget.totalBytes(), 0U);
	budget.setTotalBytes(shadowMapBytes(512, 6) + shadowMapBytes(256, 6));

	/* A light made before the scene is enabled charges its map as the light set is created; one made after, as it is added. */
	const auto first = m_node->componentBuilder< PointLight >("First").build(512U);
	ASSERT_NE(first, nullptr);
	ASSERT_TRUE(first->enableShadowCasting(true));
	ASSERT_TRUE(this->enable());
	EXPECT_EQ(budget.usedBytes(), shadowMapBytes(512, 6));

	const auto second = m_node->componentBuilder< PointLight >("Second").build(512U);
	ASSERT_NE(second, nullptr);
	ASSERT_TRUE(second->enableShadowCasting(true));

	EXPECT_EQ(first->shadowMap()->width(), 512U);
	ASSERT_NE(second->shadowMap(), nullptr);
	EXPECT_EQ(second->shadowMap()->width(), 256U);
	EXPECT_EQ(second->shadowMapResolution(), 256U);
	EXPECT_EQ(second->requestedShadowMapResolution(), 512U);
	EXPECT_TRUE(second->isShadowCastingEnabled());
	EXPECT_EQ(budget.usedBytes(), budget.totalBytes());
	EXPECT_EQ(m_traces.count(Severity::Warning, Graphics::ShadowMapBudget::TracerTag, "The shadow map of light 'Second' asks 512 px (6 MiB for 6 layer(s)) but 1.5 MiB are left of the scene's shadow-map budget of 7.5 MiB (setting \"Core/Graphics/ShadowMapping/MemoryBudget\"): it is made at 256 px (1.5 MiB)."), 1U);

	/* Nothing left: the spot is made, lights the scene, and casts no shadow. */
	const auto spot = m_node->componentBuilder< SpotLight >("Spot").build(1024U);
	ASSERT_NE(spot, nullptr);
	EXPECT_TRUE(spot->hasSharedUniformBuffer());
	EXPECT_EQ(spot->shadowMap(), nullptr);
	EXPECT_EQ(spot->descriptorSet(true), nullptr);
	EXPECT_EQ(spot->shadowMapResolution(), 0U);
	EXPECT_FALSE(spot->isShadowCastingEnabled());
	EXPECT_FALSE(spot->enableShadowCasting(true));
	EXPECT_EQ(this->registered("SpotShadowMapSampler"), nullptr);
	EXPECT_EQ(m_scene->lightSet().lightCount(), 3U);
	EXPECT_EQ(m_traces.count(Severity::Warning, Graphics::ShadowMapBudget::TracerTag, "The shadow map of light 'Spot' asks 1024 px (4 MiB for 1 layer(s)) but 0 MiB are left of the scene's shadow-map budget of 7.5 MiB (setting \"Core/Graphics/ShadowMapping/MemoryBudget\"): no map is made, the light casts no shadow."), 1U);
	EXPECT_EQ(m_traces.countStarting(Severity::Error, "LightSet", ""), 0U);

	/* The first light removed: its bytes come back once its map is released, and a new light's map fits in them. */
	ASSERT_TRUE(m_node->removeComponent("First"));
	const auto frames = m_harness.renderer().framesInFlight();

	for ( uint32_t frame = 0; frame <= frames; ++frame )
	{
		this->frameStart();
	}

	m_harness.renderer().deferredDestructor().flush();
	EXPECT_EQ(budget.usedBytes(), shadowMapBytes(256, 6));

	const auto third = m_node->componentBuilder< PointLight >("Third").build(512U);
	ASSERT_NE(third, nullptr);
	ASSERT_NE(third->shadowMap(), nullptr);
	EXPECT_EQ(third->shadowMap()->width(), 512U);
}

/* The setting sizes the budget of a scene made after it is set; 0 leaves every light without a map. */
TEST_F(LightShadowMapTest, TheSettingSetsTheBudgetOfTheScenesMadeAfterIt)
{
	auto & settings = m_harness.platform().settings();
	settings.set< uint32_t >(Graphics::ShadowMapMemoryBudgetKey, 8);
	const auto sized = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "Sized", 100.0F);
	/* lavapipe's heap is the machine's memory: far above four times 8 MiB. */
	EXPECT_EQ(sized->shadowMapBudget().totalBytes(), 8ULL << 20);

	settings.set< uint32_t >(Graphics::ShadowMapMemoryBudgetKey, 0);
	const auto none = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "None", 100.0F);
	none->lightSet().enable(true);
	const auto node = none->root()->createChild("lamps");
	const auto bulb = node->componentBuilder< PointLight >("Bulb").build(64U);
	ASSERT_NE(bulb, nullptr);
	ASSERT_TRUE(none->enable(*m_input, settings));
	EXPECT_TRUE(bulb->hasSharedUniformBuffer());
	EXPECT_EQ(bulb->shadowMap(), nullptr);
	/* No shadow maps is the user's choice: said once, at Info, and the light is not warned about. */
	EXPECT_EQ(m_traces.countStarting(Severity::Warning, Graphics::ShadowMapBudget::TracerTag, "The shadow map of light 'Bulb'"), 0U);
	EXPECT_EQ(m_traces.count(Severity::Info, Graphics::ShadowMapBudget::TracerTag,
		"Scene 'None' makes no shadow map: the setting \"Core/Graphics/ShadowMapping/MemoryBudget\" is 0 (no shadow maps), its lights cast no shadow."), 1U);
}

TEST_F(LightShadowMapTest, ASpotLightsRecordProjectsTheWorldAsItsMapDrawsIt)
{
	ASSERT_TRUE(this->enable());

	/* A spot 5 m up at (1, 5, -2), with its default 45° outer cone: its map sees a 90° field. */
	const auto node = m_scene->root()->createChild("pole", Base::Math::CartesianFrame< float >{Base::Math::Vector< 3, float >{1.0F, 5.0F, -2.0F}}, 0);
	ASSERT_NE(node, nullptr);
	const auto spot = node->componentBuilder< SpotLight >("Spot").build(32U);
	ASSERT_NE(spot, nullptr);
	spot->setRadius(20.0F);
	const auto map = spot->shadowMap();
	ASSERT_NE(map, nullptr);

	constexpr uint32_t Slot{2};
	spot->publishStateForRendering(Slot);
	map->viewMatrices().publishStateForRendering(Slot);
	ASSERT_TRUE(m_scene->lightSet().updateVideoMemory(Slot, 0, std::nullopt));

	/* The record as the GPU reads it, through a mapping of its bank. */
	const auto & buffer = *m_scene->lightSet().spotLightBuffer();
	const auto * bank = buffer.uniformBufferObject(spot->UBOOffset());
	ASSERT_NE(bank, nullptr);
	const auto * memory = static_cast< const std::byte * >(bank->mapMemory(0, buffer.bankSize()));
	ASSERT_NE(memory, nullptr);
	Scenes::Component::SpotLightRecord record;
	std::memcpy(&record, memory + spot->dynamicOffset(0), sizeof(record));
	bank->unmapMemory(0, buffer.bankSize());

	const Base::Math::Matrix< 4, float > lightSpace{record.viewProjectionMatrix};
	const Base::Math::Vector< 3, float > position{record.positionWorldSpace[0], record.positionWorldSpace[1], record.positionWorldSpace[2]};
	const Base::Math::Vector< 3, float > axis{record.directionWorldSpace[0], record.directionWorldSpace[1], record.directionWorldSpace[2]};
	ASSERT_NEAR(axis.length(), 1.0F, 1.0e-5F);

	const auto project = [&lightSpace] (const Base::Math::Vector< 3, float > & point) {
		return lightSpace * Base::Math::Vector< 4, float >{point[0], point[1], point[2], 1.0F};
	};

	/* The record takes the world to the map's texture space, as the light passes look it up. On the axis, 3 m out:
	 * the centre of the map, at a depth between its planes. */
	const auto centre = project(position + axis * 3.0F);
	ASSERT_GT(centre[3], 0.0F);
	EXPECT_NEAR(centre[0] / centre[3], 0.5F, 1.0e-4F);
	EXPECT_NEAR(centre[1] / centre[3], 0.5F, 1.0e-4F);
	EXPECT_GT(centre[2] / centre[3], 0.0F);
	EXPECT_LT(centre[2] / centre[3], 1.0F);

	/* Nearer points lie at smaller depths. */
	const auto nearer = project(position + axis * 1.0F);
	EXPECT_LT(nearer[2] / nearer[3], centre[2] / centre[3]);

	/* 44° off the axis (towards a side of the map) lies inside [0, 1], 46° outside. */
	const auto side = Base::Math::Vector< 3, float >::crossProduct(axis, std::abs(axis[1]) < 0.9F ? Base::Math::Vector< 3, float >{0.0F, 1.0F, 0.0F} : Base::Math::Vector< 3, float >{1.0F, 0.0F, 0.0F}).normalized();
	const auto offAxis = [&] (float degrees) {
		const auto radians = degrees * 3.14159265F / 180.0F;
		const auto clip = project(position + (axis * std::cos(radians) + side * std::sin(radians)) * 3.0F);
		return std::max(std::abs(clip[0] / clip[3] - 0.5F), std::abs(clip[1] / clip[3] - 0.5F));
	};
	EXPECT_LT(offAxis(44.0F), 0.5F);
	EXPECT_GT(offAxis(46.0F), 0.5F);

	/* Behind the light nothing projects in front of it. */
	EXPECT_LT(project(position - axis * 3.0F)[3], 0.0F);
}

/* A directional light shines from its position towards the origin unless told to follow its orientation: its shadow map
 * looks the same way in both modes, whatever the orientation of its node (tilted here). The record as the GPU reads it:
 * a point on the shading axis in front of the light is the centre of the map, and moving along the axis changes only
 * the depth. */
TEST_F(LightShadowMapTest, ADirectionalLightsMapLooksAlongTheDirectionItShadesWithInBothModes)
{
	using Vector3 = Base::Math::Vector< 3, float >;

	ASSERT_TRUE(this->enable());

	Base::Math::CartesianFrame< float > tilted{Vector3{3.0F, 6.0F, 2.0F}};
	tilted.setBackwardVector(Vector3{1.0F, 0.2F, 0.3F});
	const auto node = m_scene->root()->createChild("mast", tilted, 0);
	ASSERT_NE(node, nullptr);
	const auto sun = node->componentBuilder< DirectionalLight >("Sun").build(32U, 20.0F);
	ASSERT_NE(sun, nullptr);
	ASSERT_FALSE(sun->isDirectionFromOrientation());
	const auto map = sun->shadowMap();
	ASSERT_NE(map, nullptr);

	/* Published again into the same slot after each change, as a frame start would. */
	constexpr uint32_t Slot{0};
	const auto publishedRecord = [&] {
		sun->publishStateForRendering(Slot);
		map->viewMatrices().publishStateForRendering(Slot);
		EXPECT_TRUE(m_scene->lightSet().updateVideoMemory(Slot, 0, std::nullopt));

		const auto & buffer = *m_scene->lightSet().directionalLightBuffer();
		const auto * bank = buffer.uniformBufferObject(sun->UBOOffset());
		Scenes::Component::DirectionalLightRecord record;

		if ( bank != nullptr )
		{
			const auto * memory = static_cast< const std::byte * >(bank->mapMemory(0, buffer.bankSize()));
			std::memcpy(&record, memory + sun->dynamicOffset(0), sizeof(record));
			bank->unmapMemory(0, buffer.bankSize());
		}

		return record;
	};

	const auto checkMapAlongShading = [&] (const Vector3 & expectedDirection) {
		const auto record = publishedRecord();
		const Vector3 direction{record.directionWorldSpace[0], record.directionWorldSpace[1], record.directionWorldSpace[2]};
		EXPECT_NEAR((direction - expectedDirection).length(), 0.0F, 1.0e-5F);

		const Base::Math::Matrix< 4, float > lightSpace{record.viewProjectionMatrix};
		const auto project = [&lightSpace] (const Vector3 & point) {
			const auto clip = lightSpace * Base::Math::Vector< 4, float >{point[0], point[1], point[2], 1.0F};

			return Vector3{clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
		};

		const Vector3 position{3.0F, 6.0F, 2.0F};
		const auto onAxis = project(position + direction * 5.0F);
		const auto further = project(position + direction * 8.0F);
		EXPECT_NEAR(onAxis[0], 0.5F, 1.0e-4F);
		EXPECT_NEAR(onAxis[1], 0.5F, 1.0e-4F);
		EXPECT_NEAR(further[0], onAxis[0], 1.0e-4F);
		EXPECT_NEAR(further[1], onAxis[1], 1.0e-4F);
		EXPECT_GT(further[2], onAxis[2]);
	};

	/* The default mode: from the position towards the origin, whatever the tilt. */
	{
		SCOPED_TRACE("from the position");
		checkMapAlongShading(-Vector3{3.0F, 6.0F, 2.0F}.normalized());
	}

	/* Following the orientation: the node's forward axis, for the map too. */
	sun->setDirectionFromOrientation(true);
	{
		SCOPED_TRACE("from the orientation");
		checkMapAlongShading(-Vector3{1.0F, 0.2F, 0.3F}.normalized());
	}
}
