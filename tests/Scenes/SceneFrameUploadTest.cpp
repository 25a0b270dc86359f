#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Graphics/FramebufferPrecisions.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/* The scene's upload of a frame over a started window-less renderer (lavapipe, validation on): the view blocks of its
 * targets as the GPU reads them, the light set, the wind and time fields of the instance transforms' head read back
 * from the frame's buffer; and the walk over every renderable instance of the scene. */

using namespace Ovl;
using Base::Severity;

namespace
{
	using Vector3 = Base::Math::Vector< 3, float >;
	using Vector4 = Base::Math::Vector< 4, float >;
	using Frame = Base::Math::CartesianFrame< float >;

	const Graphics::FramebufferPrecisions ViewPrecisions{8, 8, 8, 8, 32, 0, 1};

	/** @brief The world position a 2D view block holds for a frame region, read through a mapping; (NaN...) when unreadable. */
	[[nodiscard]]
	std::array< float, 3 >
	uploadedPosition (const Graphics::ViewMatricesInterface & viewMatrices, uint32_t frameIndex)
	{
		constexpr float NaN = std::numeric_limits< float >::quiet_NaN();
		/* The three targets of the fixture are 2D. */
		const auto * buffer = static_cast< const Graphics::ViewMatrices2DUBO & >(viewMatrices).uniformBufferObject(frameIndex);

		if ( buffer == nullptr )
		{
			return {NaN, NaN, NaN};
		}

		Graphics::ViewBlock block{};
		const auto * memory = buffer->mapMemory(0, sizeof(block));

		if ( memory == nullptr )
		{
			return {NaN, NaN, NaN};
		}

		std::memcpy(&block, memory, sizeof(block));
		buffer->unmapMemory(0, sizeof(block));

		return {block.positionWorldSpace[0], block.positionWorldSpace[1], block.positionWorldSpace[2]};
	}

	class SceneFrameUploadTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());

				this->build();
			}

			void
			TearDown () override
			{
				this->release();
			}

			/** @brief A new scene with a 2D shadow map, a 2D texture and a view. */
			void
			build ()
			{
				m_scene = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "Upload", 100.0F);

				m_shadowMap = m_scene->createRenderToShadowMap("Sun", 16, 50.0F, true);
				m_texture = m_scene->createRenderToTexture2D("Mirror", 16, 16, 4, 50.0F, false);
				m_view = m_scene->createRenderToView("Side", 16, 16, ViewPrecisions, 50.0F, false, false);
				ASSERT_NE(m_shadowMap, nullptr);
				ASSERT_NE(m_texture, nullptr);
				ASSERT_NE(m_view, nullptr);
			}

			/** @brief The targets, then the scene. */
			void
			release ()
			{
				m_shadowMap.reset();
				m_texture.reset();
				m_view.reset();
				m_scene.reset();
			}

			/** @brief Places each target's view at its own position, then publishes the scene and starts a frame on that slot. */
			void
			publishFrame ()
			{
				for ( const auto & [target, position] : {std::pair< Graphics::RenderTarget::Abstract *, Vector3 >{m_shadowMap.get(), ShadowMapPosition}, {m_texture.get(), TexturePosition}, {m_view.get(), ViewPosition}} )
				{
					if ( target != nullptr )
					{
						target->viewMatrices().updateViewCoordinates(Frame{position}, {0.0F, 0.0F, 0.0F});
					}
				}

				m_scene->publishStateForRendering();
				m_scene->beginRenderFrame();
			}

			[[nodiscard]]
			uint32_t frameIndex () noexcept { return m_harness.renderer().currentFrameIndex(); }

			/** @brief The head of the instance transforms' binding 0 of the frame, as the GPU reads it. */
			[[nodiscard]]
			Scenes::SceneInstanceTransforms::FrameHeader
			uploadedHeader ()
			{
				Scenes::SceneInstanceTransforms::FrameHeader header{};
				const auto * buffer = m_scene->instanceTransforms().buffer(this->frameIndex(), 0);

				if ( buffer == nullptr )
				{
					ADD_FAILURE() << "the frame has no transform buffer";

					return header;
				}

				const auto * memory = buffer->mapMemory(0, sizeof(header));
				EXPECT_NE(memory, nullptr);

				if ( memory != nullptr )
				{
					std::memcpy(&header, memory, sizeof(header));
					buffer->unmapMemory(0, sizeof(header));
				}

				return header;
			}

			static constexpr Vector3 ShadowMapPosition{1.0F, 2.0F, 3.0F};
			static constexpr Vector3 TexturePosition{-4.0F, 5.0F, -6.0F};
			static constexpr Vector3 ViewPosition{7.0F, -8.0F, 9.0F};

			Tests::TraceCapture m_traces;
			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices2DUBO > > m_shadowMap;
			std::shared_ptr< Graphics::RenderTarget::Texture< Graphics::ViewMatrices2DUBO > > m_texture;
			std::shared_ptr< Graphics::RenderTarget::View< Graphics::ViewMatrices2DUBO > > m_view;
	};

	[[nodiscard]]
	std::array< float, 3 >
	asArray (const Vector3 & vector)
	{
		return {vector[0], vector[1], vector[2]};
	}
}

TEST_F(SceneFrameUploadTest, TheFlagsGateTheShadowMapsAndTexturesWhileViewsLightsAndTransformsAreAlwaysUploaded)
{
	/* A lit scene whose light set has no GPU side yet: the upload of its light fails, which shows it was asked. */
	struct Case
	{
		const char * name;
		bool shadowMaps;
		bool textures;
	};

	const std::array< Case, 4 > cases{{
		{"neither", false, false},
		{"shadow maps", true, false},
		{"textures", false, true},
		{"both", true, true}
	}};

	const std::array< float, 3 > Untouched{0.0F, 0.0F, 0.0F};

	for ( const auto & [name, shadowMaps, textures] : cases )
	{
		SCOPED_TRACE(name);

		/* Fresh targets each time, so that an earlier case's upload does not show. */
		this->release();
		this->build();
		m_scene->lightSet().enable(true);
		ASSERT_NE(m_scene->root()->createChild("Lamp")->componentBuilder< Scenes::Component::PointLight >("Bulb").build(), nullptr);
		m_traces.clear();

		this->publishFrame();
		const auto before = m_scene->instanceTransforms().frameSerial();
		m_scene->updateVideoMemory(shadowMaps, textures);
		m_scene->endRenderFrame();

		const uint32_t frame = this->frameIndex();
		EXPECT_EQ(uploadedPosition(m_view->viewMatrices(), frame), asArray(ViewPosition));
		EXPECT_EQ(uploadedPosition(m_shadowMap->viewMatrices(), frame), shadowMaps ? asArray(ShadowMapPosition) : Untouched);
		EXPECT_EQ(uploadedPosition(m_texture->viewMatrices(), frame), textures ? asArray(TexturePosition) : Untouched);

		EXPECT_EQ(m_traces.count(Severity::Error, "Scene", "Unable to update the light set data to the video memory !"), 1U);
		EXPECT_EQ(m_traces.count(Severity::Error, "Scene", "Unable to update the instance transforms SSBO to the video memory !"), 0U);
		EXPECT_EQ(m_scene->instanceTransforms().frameSerial(), before);
		/* The head went up with the frame: the wind is the scene's default. */
		const auto header = this->uploadedHeader();
		EXPECT_EQ(header.windDirectionStrength, (Vector4{1.0F, 0.0F, 0.0F, 0.0F}));
	}
}

TEST_F(SceneFrameUploadTest, ATargetThatFailsItsUploadIsTracedByKindAndTheOthersAreStillUpdated)
{
	/* Without its GPU side the view block has no region to write. */
	ASSERT_TRUE(m_shadowMap->destroyRenderTarget());

	this->publishFrame();
	const uint32_t slot = m_scene->renderReadSlot();
	m_scene->updateVideoMemory(true, true);
	m_scene->endRenderFrame();

	EXPECT_EQ(m_traces.count(Severity::Error, "Scene", "Failed to update the video memory of the render target (Shadow map) from readStateIndex #" + std::to_string(slot) + " !"), 1U);
	EXPECT_EQ(uploadedPosition(m_texture->viewMatrices(), this->frameIndex()), asArray(TexturePosition));
	EXPECT_EQ(uploadedPosition(m_view->viewMatrices(), this->frameIndex()), asArray(ViewPosition));
	/* The light set is off: its upload succeeds at once. */
	EXPECT_EQ(m_traces.count(Severity::Error, "Scene", "Unable to update the light set data to the video memory !"), 0U);

	/* A target let go by the console and its owner is no longer listed, and nothing is traced for it. */
	ASSERT_TRUE(m_scene->AVConsoleManager().removeVideoDevice(m_view));
	m_view.reset();
	m_traces.clear();

	this->publishFrame();
	m_scene->updateVideoMemory(false, true);
	m_scene->endRenderFrame();

	EXPECT_EQ(m_traces.count(Severity::Error, "Scene", "Failed to update the video memory of the render target (View) from readStateIndex #" + std::to_string(m_scene->renderReadSlot()) + " !"), 0U);
	EXPECT_EQ(m_scene->viewTargets().size(), 0U);
}

TEST_F(SceneFrameUploadTest, TheWindTimesFollowTheSceneClockAndTheGustIsASineOfIt)
{
	m_scene->setWind({0.0F, 0.6F, 0.8F, 2.5F});
	m_scene->setWindGustStrength(0.5F);

	/* The first upload at scene time 0: no gust, no previous time. Then frames at scene times a few seconds apart. */
	float previous = 0.0F;
	uint64_t cycles = 0;

	for ( const uint64_t advance : {uint64_t{0}, uint64_t{60}, uint64_t{150}, uint64_t{600}} )
	{
		for ( uint64_t cycle = 0; cycle < advance; ++cycle )
		{
			m_scene->processLogics(++cycles, false);
		}

		SCOPED_TRACE(cycles);

		this->publishFrame();
		m_scene->updateVideoMemory(false, false);
		m_scene->endRenderFrame();

		/* The scene time from the cycle count: 60 cycles a second. */
		const float time = static_cast< float >(cycles) / 60.0F;
		const auto header = this->uploadedHeader();

		EXPECT_EQ(header.windDirectionStrength, (Vector4{0.0F, 0.6F, 0.8F, 2.5F}));
		EXPECT_NEAR(header.windTimes[0], time, 1.0e-5F);
		EXPECT_FLOAT_EQ(header.windTimes[1], previous);
		EXPECT_NEAR(header.windTimes[2], std::sin(0.23F * time) * 0.5F, 1.0e-5F);
		EXPECT_EQ(header.windTimes[3], 0.0F);

		/* The table's own head agrees with what went up. */
		EXPECT_EQ(m_scene->instanceTransforms().frameHeader().windTimes, header.windTimes);

		previous = header.windTimes[0];
	}

	EXPECT_EQ(m_traces.count(Severity::Error, "Scene", "Unable to update the instance transforms SSBO to the video memory !"), 0U);
}

TEST_F(SceneFrameUploadTest, EveryRenderableInstanceIsHandedOutOnceStaticEntitiesFirstWithTheLocksReleased)
{
	using Tests::ComponentDouble;

	const auto giveInstance = [] (Scenes::AbstractEntity & entity, const std::string & name) {
		auto component = std::make_shared< ComponentDouble >(name, entity);
		component->draws({{1.0F, 1.0F, 1.0F}, {-1.0F, -1.0F, -1.0F}});
		EXPECT_TRUE(entity.linkComponent(component));

		return component->getRenderableInstance();
	};

	const auto statue = m_scene->createStaticEntity("Statue", Frame{});
	ASSERT_NE(statue, nullptr);
	const auto statueFirst = giveInstance(*statue, "Base");
	const auto statueSecond = giveInstance(*statue, "Bust");
	/* A component that draws nothing. */
	statue->linkComponent(std::make_shared< ComponentDouble >("Plaque", *statue));

	const auto cart = m_scene->root()->createChild("Cart");
	const auto wheel = cart->createChild("Wheel");
	const auto cartInstance = giveInstance(*cart, "Body");
	const auto wheelInstance = giveInstance(*wheel, "Rim");
	/* A node with components but no instance contributes nothing. */
	const auto empty = m_scene->root()->createChild("Empty");
	empty->linkComponent(std::make_shared< ComponentDouble >("Nothing", *empty));

	std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > visited;

	m_scene->forEachRenderableInstance([&] (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & instance) {
		visited.push_back(instance);
		/* The scene's locks are free: the function may change the scene (a node made under the node-tree mutex). */
		EXPECT_NE(m_scene->root()->createChild("MadeDuringTheWalk" + std::to_string(visited.size())), nullptr);
	});

	ASSERT_EQ(visited.size(), 4U);
	EXPECT_EQ(visited[0], statueFirst);
	EXPECT_EQ(visited[1], statueSecond);
	/* The nodes follow, each parent before its children. */
	EXPECT_EQ(visited[2], cartInstance);
	EXPECT_EQ(visited[3], wheelInstance);
}
