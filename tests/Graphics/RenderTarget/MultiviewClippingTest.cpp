/*
 * Draws one triangle into a six-layer depth image through a multiview pass and reads the layers
 * back to see where it landed. The fixture builds the device objects in dependency order,
 * makePipeline compiles a vertex-only pipeline from generated GLSL, and drawnViews records,
 * submits, waits and turns the top-left texel of each layer into a flag. The test calls drawnViews
 * twice on the same image, first with the whole triangle as a control, then with the clipped one,
 * and compares any lost view with what the device reports.
 */
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ImageReadback.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"

/* A six-view depth pass drawn by hand, outside the engine's targets and generators: a triangle inside the view volume
 * and one the rasteriser must clip against the near plane, each expected in every view layer. The device reports
 * whether its multiview passes lose the clipped primitives of the views past the first; this checks the report. */

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		constexpr uint32_t Size{8};
		constexpr uint32_t Views{6};
		constexpr auto ReadOnly{VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};

		/* A triangle inside the view volume at depth 0.5 over the top-left texel; "clipped" puts its third corner behind
		 * the near plane, which cuts the triangle down to its top part (the texel still in it). */
		std::string
		vertexSource (bool clipped)
		{
			// The centre of the top-left texel is at (-0.875, -0.875), just inside the corner at
			// (-0.9, -0.9). With the third corner at depth -1.5, the depth reaches 0 a quarter of
			// the way down the left edge, at y = -0.45, so the texel stays above the cut with a
			// depth of about 0.47.
			return std::string{"#version 450\n#extension GL_EXT_multiview : require\nvoid main ()\n{\n"
				"\tconst vec4 corners[3] = vec4[3](vec4(-0.9, -0.9, 0.5, 1.0), vec4(0.9, -0.9, 0.5, 1.0), vec4(-0.9, 0.9, "} + (clipped ? "-1.5" : "0.5") + ", 1.0));\n"
				"\tgl_Position = corners[gl_VertexIndex];\n}\n";
		}

		// Holds one image, pass and framebuffer for both draws; the pipeline and command buffer
		// are made per draw. A fatal failure in SetUp skips the test body, but TearDown still
		// runs, so it may find the members only partly filled.
		class MultiviewClippingTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					m_device = m_harness.renderer().device();
					// The pool takes the graphics queue's family because its command buffers are
					// submitted to that queue.
					m_pool = std::make_shared< Vulkan::CommandPool >(m_device, m_harness.renderer().graphicsQueue()->familyIndex(), true, true);
					ASSERT_TRUE(m_pool->createOnHardware());

					VkImageCreateInfo createInfo{};
					createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
					createInfo.imageType = VK_IMAGE_TYPE_2D;
					createInfo.format = VK_FORMAT_D32_SFLOAT;
					createInfo.extent = {Size, Size, 1};
					createInfo.mipLevels = 1;
					createInfo.arrayLayers = Views;
					createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
					createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
					// Transfer source usage is needed on top of the attachment usage, since the
					// layers are copied out after the pass.
					createInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
					createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
					createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
					m_image = std::make_shared< Vulkan::Image >(m_device, createInfo);
					ASSERT_TRUE(m_image->createOnHardware());

					// One array view over the six layers is the only attachment; a multiview pass
					// writes view N into layer N of it.
					m_view = std::make_shared< Vulkan::ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VkImageSubresourceRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, Views});
					ASSERT_TRUE(m_view->createOnHardware());

					m_renderPass = std::make_shared< Vulkan::RenderPass >(m_device);
					m_renderPass->enableMultiview(Views);
					// Starting from the undefined layout is allowed because the clear discards the
					// old content, which also lets the second draw reuse the image. The store
					// keeps the depth for the readback.
					m_renderPass->addAttachment(Vulkan::RenderPass::depthStencilAttachment(VK_FORMAT_D32_SFLOAT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, ReadOnly));
					Vulkan::RenderSubPass subPass;
					subPass.setDepthStencilAttachment(0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
					m_renderPass->addSubPass(subPass);
					// Orders the late depth writes before the transfer reads that follow the pass
					// and makes them visible to the copy.
					m_renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyAfter(Vulkan::RenderPass::LateDepthWrite, Vulkan::RenderPass::TransferRead));
					ASSERT_TRUE(m_renderPass->createOnHardware());

					m_framebuffer = std::make_unique< Vulkan::Framebuffer >(m_renderPass, VkExtent3D{Size, Size, 1});
					m_framebuffer->addAttachment(m_view->handle());
					ASSERT_TRUE(m_framebuffer->createOnHardware());

					m_layout = std::make_shared< Vulkan::PipelineLayout >(m_device, "MultiviewClipping", Vulkan::PipelineLayout::SetLayouts{}, Vulkan::PipelineLayout::PushConstantRanges{});
					ASSERT_TRUE(m_layout->createOnHardware());
				}

				void
				TearDown () override
				{
					// The device is null when the harness did not start. Otherwise the wait lets
					// submitted work finish before the objects it uses are released.
					if ( m_device != nullptr )
					{
						m_device->waitIdle("MultiviewClippingTest");
					}

					// Users go before what they use: the framebuffer before its pass and view, the
					// view before its image, and the device reference before the harness stops the
					// renderer.
					m_framebuffer.reset();
					m_renderPass.reset();
					m_view.reset();
					m_image.reset();
					m_layout.reset();
					m_pool.reset();
					m_device.reset();
					m_harness.stop();
				}

				/* The depth-only pipeline of the triangle: no culling, no depth clamp (the near plane clips), depth always written. */
				std::unique_ptr< Vulkan::GraphicsPipeline >
				makePipeline (bool clipped) const
				{
					// EXPECT is used here because ASSERT needs a function that returns void; a
					// failed step is reported and the next ones still run.
					Vulkan::GraphicsPipeline::ShaderModules modules;
					const auto module = Tests::Offscreen::compileModule(m_device, Tests::ShaderStage::Vertex, vertexSource(clipped));
					EXPECT_NE(module, nullptr);
					modules.emplace_back(module);

					VkPipelineRasterizationStateCreateInfo rasterization{};
					rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
					rasterization.polygonMode = VK_POLYGON_MODE_FILL;
					rasterization.cullMode = VK_CULL_MODE_NONE;
					rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
					rasterization.lineWidth = 1.0F;

					VkPipelineDepthStencilStateCreateInfo depth{};
					depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
					depth.depthTestEnable = VK_TRUE;
					depth.depthWriteEnable = VK_TRUE;
					// With no comparison to fail, a texel that keeps the clear value was not
					// covered by the triangle.
					depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
					depth.maxDepthBounds = 1.0F;

					VkPipelineColorBlendStateCreateInfo noColor{};
					noColor.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;

					auto pipeline = std::make_unique< Vulkan::GraphicsPipeline >(m_device, "multiview-clipping");
					EXPECT_TRUE(pipeline->configureShaderStages(modules));
					// No vertex buffer: the shader picks its corner with gl_VertexIndex, so a draw
					// of three vertices is enough.
					EXPECT_TRUE(pipeline->configureEmptyVertexInputState());
					EXPECT_TRUE(pipeline->configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false));
					EXPECT_TRUE(pipeline->configureViewportState(Size, Size));
					EXPECT_TRUE(pipeline->configureRasterizationState(rasterization));
					EXPECT_TRUE(pipeline->configureMultisampleState(1));
					EXPECT_TRUE(pipeline->configureDepthStencilState(depth));
					EXPECT_TRUE(pipeline->configureColorBlendState(Vulkan::GraphicsPipeline::ColorBlendAttachments{}, noColor));
					EXPECT_TRUE(pipeline->finalize(m_renderPass, m_layout));

					return pipeline;
				}

				/* One pass cleared to 1 with the triangle; for each view, whether the top-left texel was drawn. */
				std::array< bool, Views >
				drawnViews (bool clipped)
				{
					std::array< bool, Views > drawn{};
					const auto pipeline = this->makePipeline(clipped);
					const Vulkan::CommandBuffer commandBuffer{m_pool};
					EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

					const std::array< VkClearValue, 1 > clear{VkClearValue{.depthStencil = {1.0F, 0}}};
					commandBuffer.beginRenderPass(*m_framebuffer, VkRect2D{{0, 0}, {Size, Size}}, clear);
					commandBuffer.bind(*pipeline);
					commandBuffer.draw(3, 1, 0, 0);
					commandBuffer.endRenderPass();
					EXPECT_TRUE(commandBuffer.end());

					auto & queue = *m_harness.renderer().graphicsQueue();
					EXPECT_TRUE(queue.submit(commandBuffer.handle()));
					// The wait comes before the readback and also before the pipeline and the
					// command buffer, both local, are destroyed on return.
					EXPECT_TRUE(queue.waitIdle());

					for ( uint32_t view = 0; view < Views; ++view )
					{
						const auto bytes = Tests::readImageLevel(m_pool, queue, *m_image, ReadOnly, 0, view, VK_IMAGE_ASPECT_DEPTH_BIT);
						EXPECT_EQ(bytes.size(), static_cast< size_t >(Size) * Size * sizeof(float));
						// A readback that is too short leaves 1 here, so the view counts as not
						// drawn and nothing is read past the buffer.
						float depth = 1.0F;

						if ( bytes.size() >= sizeof(float) * Size * Size )
						{
							std::memcpy(&depth, bytes.data(), sizeof(float));
						}

						drawn[view] = depth < 1.0F;
					}

					return drawn;
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				std::shared_ptr< Vulkan::Device > m_device;
				std::shared_ptr< Vulkan::CommandPool > m_pool;
				std::shared_ptr< Vulkan::Image > m_image;
				std::shared_ptr< Vulkan::ImageView > m_view;
				std::shared_ptr< Vulkan::RenderPass > m_renderPass;
				std::unique_ptr< Vulkan::Framebuffer > m_framebuffer;
				std::shared_ptr< Vulkan::PipelineLayout > m_layout;
		};
	}

	TEST_F(MultiviewClippingTest, TheDeviceReportsWhetherClippedPrimitivesReachEveryView)
	{
		const auto whole = this->drawnViews(false);
		const auto clipped = this->drawnViews(true);

		bool clippedLost = false;

		for ( uint32_t view = 0; view < Views; ++view )
		{
			/* A triangle that needs no clipping is in every view on every device, and the first view has the clipped one. */
			EXPECT_TRUE(whole[view]) << "view " << view;
			// One missing view is enough: if views 0 to 4 have the triangle and view 5 does not,
			// the flag is set.
			clippedLost = clippedLost || !clipped[view];
		}

		// Rules out a triangle that reached no view at all, which would otherwise look like the
		// loss the device may report.
		EXPECT_TRUE(clipped[0]);
		// Checked in both directions: a device that reports the loss must show it, and one that
		// does not must draw the clipped triangle in all six views.
		EXPECT_EQ(clippedLost, m_device->multiviewLosesClippedPrimitives()) << "views with the clipped triangle: " << clipped[0] << clipped[1] << clipped[2] << clipped[3] << clipped[4] << clipped[5];
	}
}
