#include <memory>

#include <gtest/gtest.h>

#include "Graphics/PlaceholderTextures.hpp"
#include "Graphics/Renderer.hpp"
#include "Scenes/LightSet.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/* The lights' descriptor-set layout on a window-less renderer (lavapipe, validation on): its bindings, its cache, and a
 * set made with it that takes a light buffer with a dynamic offset and the dummy shadow texture, as every light's set
 * will. */

using namespace Ovl;
using Scenes::LightSet;

namespace
{
	class LightSetLayoutTest : public Tests::Offscreen::RendererTest
	{
		protected:

			LightSetLayoutTest () noexcept : RendererTest{16, 16} { }
	};
}

TEST_F(LightSetLayoutTest, TheLayoutBindsOneDynamicLightBufferAndOneSampledTexture)
{
	auto & layoutManager = this->renderer().layoutManager();
	const auto layout = LightSet::getDescriptorSetLayout(layoutManager);
	ASSERT_NE(layout, nullptr);

	/* Cached by name, and the same one with or without shadow. */
	EXPECT_EQ(layoutManager.getDescriptorSetLayout("LightSet"), layout);
	EXPECT_EQ(LightSet::getDescriptorSetLayoutWithShadow(layoutManager), layout);
	EXPECT_EQ(LightSet::getDescriptorSetLayout(layoutManager), layout);

	/* Lavapipe has no mesh shading: the record is read by the vertex and fragment stages only. */
	ASSERT_FALSE(m_device->meshShadersUsable());
	ASSERT_EQ(layout->bindings().size(), 2U);

	const auto & record = layout->bindings()[0];
	EXPECT_EQ(record.binding, 0U);
	EXPECT_EQ(record.descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
	EXPECT_EQ(record.descriptorCount, 1U);
	EXPECT_EQ(record.stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));

	const auto & texture = layout->bindings()[1];
	EXPECT_EQ(texture.binding, 1U);
	EXPECT_EQ(texture.descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
	EXPECT_EQ(texture.descriptorCount, 1U);
	EXPECT_EQ(texture.stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_FRAGMENT_BIT));

	/* A light's set: a bank of 416-byte directional records read at a dynamic offset, and the dummy shadow map. The
	 * validation layer checks each write against the layout. */
	Vulkan::UniformBufferObject lights{m_device, 4 * 416, 416, true};
	ASSERT_TRUE(lights.createOnHardware());

	Vulkan::DescriptorSet set{this->renderer().descriptorPool(), layout};
	ASSERT_TRUE(set.create());
	EXPECT_TRUE(set.writeUniformBufferObjectDynamic(0, lights));

	this->renderer().createDefaultResources(m_harness.resources());
	const auto shadow = this->renderer().dummyShadowTexture(false);
	ASSERT_NE(shadow, nullptr);
	EXPECT_TRUE(set.writeCombinedImageSampler(1, *shadow));

	/* The generators' programs bind it in a pipeline layout. */
	Vulkan::PipelineLayout pipelineLayout{m_device, "lights", Vulkan::PipelineLayout::SetLayouts{layout}, Vulkan::PipelineLayout::PushConstantRanges{}};
	EXPECT_TRUE(pipelineLayout.createOnHardware());

	this->renderer().clearDefaultResources();
}

TEST(LightSetLayoutWithoutDeviceTest, NoLayoutComesFromALayoutManagerThatCannotMakeOne)
{
	Vulkan::LayoutManager layoutManager;

	EXPECT_EQ(LightSet::getDescriptorSetLayout(layoutManager), nullptr);
	EXPECT_EQ(layoutManager.getDescriptorSetLayout("LightSet"), nullptr);
}
