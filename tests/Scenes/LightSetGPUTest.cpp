#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUBOManager.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Input/Manager.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LightUniformRecords.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/* The GPU side of a scene's light set over a started window-less renderer (lavapipe, validation on): its four shared
 * uniform buffers, the lights' elements and the records they hold for each frame in flight, and the release of removed
 * lights only once no frame in flight can read them. */

using namespace Ovl;
using Scenes::LightSet;
using Scenes::Component::AbstractLightEmitter;
using Scenes::Component::DirectionalLight;
using Scenes::Component::LineLight;
using Scenes::Component::PointLight;
using Scenes::Component::SpotLight;

namespace
{
	class LightSetGPUTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());

				/* The dummy shadow texture and the LTC tables bound at binding 1 of the lights' sets. */
				m_harness.renderer().createDefaultResources(m_harness.resources());
				ASSERT_NE(m_harness.renderer().dummyShadowTexture(false), nullptr);
				ASSERT_NE(m_harness.renderer().ltcTexture(), nullptr);

				m_input = std::make_unique< Input::Manager >(m_harness.platform().primaryServices(), m_harness.platform().window());
				m_scene = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "Lit", 100.0F);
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

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_harness.renderer(); }

			[[nodiscard]]
			LightSet & lights () noexcept { return m_scene->lightSet(); }

			/** @brief One frame start and end of the scene, as the rendering service brackets a frame. */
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

	/** @brief The bytes of a light's element in a frame region, read through a mapping of its bank. */
	[[nodiscard]]
	std::vector< std::byte >
	readElement (const Graphics::SharedUniformBuffer & buffer, const AbstractLightEmitter & light, uint32_t frameRegion)
	{
		const auto * bank = buffer.uniformBufferObject(light.UBOOffset());

		if ( bank == nullptr )
		{
			return {};
		}

		const auto * memory = static_cast< const std::byte * >(bank->mapMemory(0, buffer.bankSize()));

		if ( memory == nullptr )
		{
			return {};
		}

		const auto offset = light.dynamicOffset(frameRegion);
		std::vector< std::byte > bytes(memory + offset, memory + offset + buffer.uniformBlockSize());
		bank->unmapMemory(0, buffer.bankSize());

		return bytes;
	}

	/** @brief What the light itself writes for a slot, in its element's size (the rest zero). */
	[[nodiscard]]
	std::vector< std::byte >
	expectedElement (const Graphics::SharedUniformBuffer & buffer, const AbstractLightEmitter & light, uint32_t slot)
	{
		std::vector< std::byte > bytes(buffer.uniformBlockSize());

		if ( !light.writeUniformBlock(slot, bytes) )
		{
			return {};
		}

		return bytes;
	}

	/** @brief A float of a record image at a byte offset. */
	[[nodiscard]]
	float
	floatAt (const std::vector< std::byte > & bytes, size_t offset)
	{
		float value = 0.0F;

		if ( offset + sizeof(value) <= bytes.size() )
		{
			std::memcpy(&value, bytes.data() + offset, sizeof(value));
		}

		return value;
	}
}

TEST_F(LightSetGPUTest, ALitSceneEnablesWithOneSharedBufferPerLightTypeSizedByTheLightGenerator)
{
	/* A light recorded before the enable is created by it. */
	const auto early = m_node->componentBuilder< PointLight >("Early").build();
	ASSERT_NE(early, nullptr);
	EXPECT_FALSE(early->hasSharedUniformBuffer());

	ASSERT_TRUE(this->enable());
	EXPECT_TRUE(lights().isCreatedOnHardware());
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "Scene", "Unable to initialize the light set !"), 0U);

	const auto frames = this->renderer().framesInFlight();
	ASSERT_GE(frames, 1U);

	struct Case
	{
		Graphics::LightType type;
		const char * name;
		uint32_t elementBytes;
	};

	const std::array< Case, 4 > cases{{
		{Graphics::LightType::DirectionalLight, "LitDirectionalLights", 416},
		{Graphics::LightType::PointLight, "LitPointLights", 64},
		{Graphics::LightType::SpotLight, "LitSpotLights", 144},
		{Graphics::LightType::LineLight, "LitLineLights", 176}
	}};

	for ( const auto & [type, name, elementBytes] : cases )
	{
		SCOPED_TRACE(name);

		const auto & buffer = lights().sharedUniformBuffer(type);
		ASSERT_NE(buffer, nullptr);
		EXPECT_EQ(LightSet::elementBytes(type), elementBytes);
		EXPECT_EQ(buffer->uniformBlockSize(), elementBytes);
		EXPECT_EQ(buffer->frameRegionCount(), frames);
		EXPECT_TRUE(buffer->isDynamic());
		/* The renderer's manager finds it under the scene's name. */
		EXPECT_EQ(this->renderer().sharedUBOManager().getSharedUniformBuffer(name), buffer);
		/* Its first bank has its descriptor set (the dummy shadow texture or the LTC tables at binding 1). */
		EXPECT_NE(buffer->descriptorSet(0), nullptr);
	}

	for ( uint32_t frame = 0; frame < frames; ++frame )
	{
		const auto * buffer = lights().RTLightBuffer(frame);
		ASSERT_NE(buffer, nullptr) << "frame " << frame;
		EXPECT_EQ(buffer->bytes(), LightSet::RTLightBufferBytes);
	}

	EXPECT_EQ(lights().RTLightBuffer(frames), nullptr);

	EXPECT_TRUE(early->hasSharedUniformBuffer());
	EXPECT_NE(early->descriptorSet(false), nullptr);
	/* No shadow map: no set binds one. */
	EXPECT_EQ(early->descriptorSet(true), nullptr);

	/* After the enable, a light is created as it is added. */
	const auto late = m_node->componentBuilder< PointLight >("Late").build();
	ASSERT_NE(late, nullptr);
	EXPECT_TRUE(late->hasSharedUniformBuffer());
	EXPECT_NE(late->UBOOffset(), early->UBOOffset());
	EXPECT_EQ(lights().pointLightBuffer()->elementCount(), 2U);

	/* The release hands every buffer back to the manager. */
	EXPECT_TRUE(lights().terminate(*m_scene));
	EXPECT_FALSE(lights().isCreatedOnHardware());
	EXPECT_EQ(lights().directionalLightBuffer(), nullptr);
	EXPECT_EQ(lights().RTLightBuffer(0), nullptr);
	EXPECT_EQ(this->renderer().sharedUBOManager().getSharedUniformBuffer("LitPointLights"), nullptr);

	/* Twice: the buffers are gone, so the release cannot succeed. */
	EXPECT_FALSE(lights().terminate(*m_scene));
}

TEST_F(LightSetGPUTest, EachLightsRecordReadsBackAsWrittenInEveryFrameRegionWithoutTouchingItsNeighbours)
{
	ASSERT_TRUE(this->enable());

	const auto sun = m_node->componentBuilder< DirectionalLight >("Sun").build();
	const auto bulb = m_node->componentBuilder< PointLight >("Bulb").build();
	const auto lamp = m_node->componentBuilder< PointLight >("Lamp").build();
	const auto spot = m_node->componentBuilder< SpotLight >("Spot").build();
	const auto tube = m_node->componentBuilder< LineLight >("Tube").build();
	ASSERT_TRUE(sun && bulb && lamp && spot && tube);

	sun->setColor(1.0F, 0.5F, 0.25F);
	sun->setIntensity(80000.0F);
	bulb->setIntensity(150.0F);
	bulb->setRadius(12.0F);
	lamp->setIntensity(7.0F);
	spot->setIntensity(300.0F);
	spot->setConeAngles(20.0F, 30.0F);
	tube->setIntensity(2500.0F);
	const std::array< LineLight::Point, 3 > points{{{0.0F, 1.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {2.0F, 2.0F, 0.0F}}};
	tube->setPolyline(points);

	constexpr uint32_t Slot{1};
	const std::array< std::shared_ptr< AbstractLightEmitter >, 5 > all{sun, bulb, lamp, spot, tube};

	for ( const auto & light : all )
	{
		light->publishStateForRendering(Slot);
	}

	const auto frames = this->renderer().framesInFlight();

	for ( uint32_t frame = 0; frame < frames; ++frame )
	{
		ASSERT_TRUE(lights().updateVideoMemory(Slot, frame, std::nullopt)) << "frame " << frame;
	}

	struct Case
	{
		std::shared_ptr< AbstractLightEmitter > light;
		Graphics::LightType type;
		/* The intensity member's offset in its block, and the value set above. */
		size_t intensityOffset;
		float intensity;
	};

	const std::array< Case, 5 > cases{{
		{sun, Graphics::LightType::DirectionalLight, offsetof(Scenes::Component::DirectionalLightRecord, intensity), 80000.0F},
		{bulb, Graphics::LightType::PointLight, offsetof(Scenes::Component::PointLightRecord, intensity), 150.0F},
		{lamp, Graphics::LightType::PointLight, offsetof(Scenes::Component::PointLightRecord, intensity), 7.0F},
		{spot, Graphics::LightType::SpotLight, offsetof(Scenes::Component::SpotLightRecord, intensity), 300.0F},
		{tube, Graphics::LightType::LineLight, offsetof(Scenes::Component::LineLightRecord, intensity), 2500.0F}
	}};

	for ( const auto & [light, type, intensityOffset, intensity] : cases )
	{
		SCOPED_TRACE(light->name());

		const auto & buffer = *lights().sharedUniformBuffer(type);
		const auto expected = expectedElement(buffer, *light, Slot);
		ASSERT_EQ(expected.size(), buffer.uniformBlockSize());

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			const auto read = readElement(buffer, *light, frame);
			ASSERT_EQ(read.size(), expected.size()) << "frame " << frame;
			EXPECT_EQ(read, expected) << "frame " << frame;
			EXPECT_EQ(floatAt(read, intensityOffset), intensity) << "frame " << frame;
		}
	}

	/* A plain directional record fills the first 208 bytes of its 416-byte element; the rest stays zero. */
	const auto sunBytes = readElement(*lights().directionalLightBuffer(), *sun, 0);
	ASSERT_EQ(sunBytes.size(), 416U);
	EXPECT_TRUE(std::all_of(sunBytes.begin() + sizeof(Scenes::Component::DirectionalLightRecord), sunBytes.end(), [] (std::byte value) { return value == std::byte{0}; }));

	/* A frame writes its own region only: a change written for the last frame leaves the first as it was. */
	if ( frames > 1 )
	{
		const auto before = readElement(*lights().pointLightBuffer(), *bulb, 0);
		bulb->setIntensity(9.0F);
		bulb->publishStateForRendering(Slot);
		ASSERT_TRUE(lights().updateVideoMemory(Slot, frames - 1, std::nullopt));
		EXPECT_EQ(floatAt(readElement(*lights().pointLightBuffer(), *bulb, frames - 1), 32), 9.0F);
		EXPECT_EQ(readElement(*lights().pointLightBuffer(), *bulb, 0), before);
		EXPECT_EQ(floatAt(readElement(*lights().pointLightBuffer(), *lamp, frames - 1), 32), 7.0F);
	}

	/* A frame without a region of its own is a failure, not a write elsewhere. */
	EXPECT_FALSE(lights().updateVideoMemory(Slot, frames, std::nullopt));
}

TEST_F(LightSetGPUTest, ARemovedLightKeepsItsElementUntilTheFrameStartAfterTheFramesInFlight)
{
	ASSERT_TRUE(this->enable());

	const auto bulb = m_node->componentBuilder< PointLight >("Bulb").build();
	ASSERT_NE(bulb, nullptr);
	const auto buffer = lights().pointLightBuffer();
	ASSERT_EQ(buffer->elementCount(), 1U);

	ASSERT_TRUE(m_node->removeComponent("Bulb"));
	EXPECT_EQ(lights().lightCount(), 0U);

	const auto frames = this->renderer().framesInFlight();

	for ( uint32_t frame = 1; frame <= frames; ++frame )
	{
		this->frameStart();
		EXPECT_EQ(buffer->elementCount(), 1U) << "frame start " << frame;
		EXPECT_TRUE(bulb->hasSharedUniformBuffer()) << "frame start " << frame;
	}

	this->frameStart();
	EXPECT_EQ(buffer->elementCount(), 0U);
	EXPECT_FALSE(bulb->hasSharedUniformBuffer());
}

TEST_F(LightSetGPUTest, RemoveAllLightsLeavesEveryElementToTheDeferredDestructorRetiredOnesToo)
{
	ASSERT_TRUE(this->enable());

	const auto sun = m_node->componentBuilder< DirectionalLight >("Sun").build();
	const auto bulb = m_node->componentBuilder< PointLight >("Bulb").build();
	const auto spot = m_node->componentBuilder< SpotLight >("Spot").build();
	ASSERT_TRUE(sun && bulb && spot);

	/* One light retired and waiting for its frame starts. */
	ASSERT_TRUE(m_node->removeComponent("Spot"));
	ASSERT_EQ(lights().retiredLightCount(), 1U);

	const auto pointBuffer = lights().pointLightBuffer();
	const auto spotBuffer = lights().spotLightBuffer();

	/* Released by its third tick. */
	Vulkan::DeferredDestructor deferredDestructor{3};
	lights().removeAllLights(deferredDestructor);

	EXPECT_EQ(lights().lightCount(), 0U);
	EXPECT_EQ(lights().retiredLightCount(), 0U);
	EXPECT_EQ(deferredDestructor.pendingCount(), 3U);

	/* The frames in flight may still read them: every element stays taken, the retired spot's too. */
	EXPECT_EQ(pointBuffer->elementCount(), 1U);
	EXPECT_EQ(spotBuffer->elementCount(), 1U);
	EXPECT_FALSE(bulb->hasSharedUniformBuffer());

	/* Even once the light set lets its buffers go. */
	ASSERT_TRUE(lights().terminate(*m_scene));
	EXPECT_EQ(pointBuffer->elementCount(), 1U);

	deferredDestructor.tick();
	deferredDestructor.tick();
	EXPECT_EQ(pointBuffer->elementCount(), 1U);

	deferredDestructor.tick();
	EXPECT_EQ(deferredDestructor.pendingCount(), 0U);
	EXPECT_EQ(pointBuffer->elementCount(), 0U);
	EXPECT_EQ(spotBuffer->elementCount(), 0U);

	/* The retired light's own release now finds nothing to free. */
	spot->destroyFromHardware(*m_scene);
	EXPECT_EQ(spotBuffer->elementCount(), 0U);
}

TEST_F(LightSetGPUTest, ALightAddedAndRemovedEveryFrameForAHundredFramesLeavesTheBuffersAsTheyWere)
{
	ASSERT_TRUE(this->enable());

	const auto buffer = lights().spotLightBuffer();
	const auto banks = buffer->bankCount();
	const auto frames = this->renderer().framesInFlight();

	for ( int frame = 0; frame < 100; ++frame )
	{
		m_scene->beginRenderFrame();

		const auto spot = m_node->componentBuilder< SpotLight >("Spot" + std::to_string(frame)).build();
		ASSERT_NE(spot, nullptr) << "frame " << frame;
		spot->setIntensity(static_cast< float >(frame));
		m_scene->publishStateForRendering();

		ASSERT_TRUE(lights().updateVideoMemory(m_scene->renderReadSlot(), this->renderer().currentFrameIndex(), std::nullopt)) << "frame " << frame;
		ASSERT_TRUE(m_node->removeComponent(spot->name()));

		m_scene->endRenderFrame();
		this->renderer().renderFrame(nullptr, nullptr, nullptr);

		/* At most the lights of the frames in flight and the one being retired hold an element. */
		EXPECT_LE(buffer->elementCount(), frames + 1) << "frame " << frame;
	}

	EXPECT_EQ(buffer->bankCount(), banks);

	for ( uint32_t frame = 0; frame <= frames; ++frame )
	{
		this->frameStart();
	}

	EXPECT_EQ(buffer->elementCount(), 0U);
	EXPECT_EQ(lights().retiredLightCount(), 0U);
}
