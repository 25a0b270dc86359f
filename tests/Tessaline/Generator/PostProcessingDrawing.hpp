#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "GeneratorFixture.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/Generator/PostProcessing.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

/* The post-processing program drawn as the post-processor draws it: over a frame image bound at binding 0 of its input
 * set (and at the three others), with its push constants, into the fixture's offscreen target. */

namespace Ovl::Tests::GeneratorFixture
{
	/** @brief The post-processing programs drawn over a frame image the test gives, into a target of its size. */
	class PostProcessingDrawingTest : public GeneratorDrawingTest
	{
		protected:

			PostProcessingDrawingTest (uint32_t width, uint32_t height) noexcept : GeneratorDrawingTest{width, height, false}, m_width{width}, m_height{height} { }

			void
			SetUp () override
			{
				GeneratorDrawingTest::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				/* Two triangles over the whole clip space: position, then texture coordinates with v = 0 on the first row. */
				m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();
				ASSERT_NO_FATAL_FAILURE(this->makeVertices({
					-1.0F, -1.0F, 0.0F,   0.0F, 0.0F,
					 1.0F, -1.0F, 0.0F,   1.0F, 0.0F,
					 1.0F,  1.0F, 0.0F,   1.0F, 1.0F,
					-1.0F, -1.0F, 0.0F,   0.0F, 0.0F,
					 1.0F,  1.0F, 0.0F,   1.0F, 1.0F,
					-1.0F,  1.0F, 0.0F,   0.0F, 1.0F}, 5));
			}

			void
			TearDown () override
			{
				m_sets.clear();
				m_staging.reset();
				m_frameView.reset();
				m_frameImage.reset();
				m_sampler.reset();

				GeneratorDrawingTest::TearDown();
			}

			/** @brief A generator as the post-processor builds it, on the fixture's target. */
			[[nodiscard]]
			std::unique_ptr< Tessaline::Generator::PostProcessing >
			makeGenerator (Tessaline::Generator::PostProcessing::Effects effects) const
			{
				return std::make_unique< Tessaline::Generator::PostProcessing >("PostProcessing", m_offscreen->renderTarget(), Graphics::Topology::TriangleList,
					Graphics::Geometry::EnablePrimaryTextureCoordinates, std::move(effects));
			}

			/**
			 * @brief The frame image: RGBA8 texels top row first, uploaded by the commands before each pass, sampled with the
			 * filter given, clamped to the edge.
			 */
			void
			makeFrameImage (const std::vector< uint8_t > & rgba, VkFilter filter)
			{
				ASSERT_EQ(rgba.size(), static_cast< size_t >(m_width) * m_height * 4);

				m_frameImage = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{m_width, m_height, 1}, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
				ASSERT_TRUE(m_frameImage->createOnHardware());

				m_frameView = std::make_unique< Vulkan::ImageView >(m_frameImage, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
				ASSERT_TRUE(m_frameView->createOnHardware());

				m_staging = std::make_unique< Vulkan::Buffer >(m_device, 0, rgba.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
				ASSERT_TRUE(m_staging->createOnHardware());
				ASSERT_TRUE(m_staging->writeData(rgba));

				const auto name = filter == VK_FILTER_LINEAR ? "PostProcessingDrawingLinear" : "PostProcessingDrawingNearest";

				m_sampler = this->renderer().getSampler(name, [filter] (Settings &, VkSamplerCreateInfo & info) {
					info.magFilter = filter;
					info.minFilter = filter;
					info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
					info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					info.anisotropyEnable = VK_FALSE;
				});
				ASSERT_NE(m_sampler, nullptr);
			}

			/** @brief Generates the program of the effects and draws it over the frame at that time; an invalid image when it cannot. */
			[[nodiscard]]
			Offscreen::Image
			generateAndDraw (const Tessaline::Generator::PostProcessing::Effects & effects, float time = 0.0F)
			{
				auto generator = this->makeGenerator(effects);
				EXPECT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

				if ( generator->shaderProgram() == nullptr || generator->shaderProgram()->graphicsPipeline() == nullptr )
				{
					return {};
				}

				const auto & program = *generator->shaderProgram();
				auto set = std::make_unique< Vulkan::DescriptorSet >(this->renderer().descriptorPool(), program.pipelineLayout()->setLayouts()[0]);
				EXPECT_TRUE(set->create());

				/* The program samples binding 0; the post-processor fills the other inputs too. */
				for ( uint32_t binding = 0; binding < Graphics::PostProcessor::InputImageCount; ++binding )
				{
					EXPECT_TRUE(set->writeCombinedImageSampler(binding, *m_frameView, *m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
				}

				const auto & bound = *set;
				m_sets.emplace_back(std::move(set));

				/* As the post-processor pushes them: frame size, time, delta time. */
				const std::array< float, 4 > constants{static_cast< float >(m_width), static_cast< float >(m_height), time, 0.0F};

				return this->draw(*program.graphicsPipeline(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
					commandBuffer.bind(bound, *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
					this->push(commandBuffer, program, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, constants.data(), sizeof(constants));
					commandBuffer.draw(6, 1, 0, 0);
				}, [this] (const Vulkan::CommandBuffer & commandBuffer) {
					this->uploadFrame(commandBuffer);
				});
			}

		private:

			/** @brief Copies the frame into its image and leaves it ready for sampling. */
			void
			uploadFrame (const Vulkan::CommandBuffer & commandBuffer) const
			{
				const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_frameImage->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range},
					VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

				VkBufferImageCopy region{};
				region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
				region.imageExtent = {m_width, m_height, 1};
				commandBuffer.copyBufferToImage(*m_staging, *m_frameImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, {&region, 1});

				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_frameImage->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
			}

			uint32_t m_width;
			uint32_t m_height;
			std::shared_ptr< Vulkan::Image > m_frameImage;
			std::unique_ptr< Vulkan::ImageView > m_frameView;
			std::unique_ptr< Vulkan::Buffer > m_staging;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
	};
}
