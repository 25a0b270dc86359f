/*
 * Draws six fixed vertices into a small colour image and copies the result to a buffer the CPU can
 * map, so that a test can check single pixels. SetUp() builds the pass, image, view, framebuffer,
 * buffers and layout in dependency order, then the shader modules. A test then calls
 * makePipeline(), hands the pipeline to render() and checks the bytes with pixel() or
 * expectTriangleOverClearColor(). Each render() overwrites the one readback buffer, so the checks
 * see the last frame only. TearDown() waits for the device and releases everything before the base
 * fixture does its own part.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/VertexBufferFormat.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* An offscreen colour target drawn by a triangle pipeline and read back: the Vulkan pipeline tests and the shader
 * manager's drawing test share it. */

namespace Ovl::Tests::Offscreen
{
	using namespace Ovl::Vulkan;
	using Ovl::Graphics::RenderPassType;

	constexpr uint32_t TargetSize{32};
	constexpr std::array< float, 4 > ClearColor{0.1F, 0.2F, 0.3F, 1.0F};

	// With w at 1 the positions are used as they stand, y = -1 being the top row. Input locations
	// 0 and 1 must agree with the attributes that SetUp() puts in m_format.
	constexpr auto VertexSource{R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;
layout(location = 0) out vec3 color;
void main ()
{
	color = inColor;
	gl_Position = vec4(inPosition, 1.0);
}
)"};

	constexpr auto FragmentSource{R"(#version 450
layout(location = 0) in vec3 color;
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(color, 1.0);
}
)"};

	/*
	 * Six vertices: sub-geometry 0 is a blue triangle in the top-left corner area that misses the centre, sub-geometry 1
	 * a green triangle covering the centre. Position (x, y, z) then colour (r, g, b).
	 */
	const std::vector< float > Vertices{
		-0.9F, -0.9F, 0.0F,   0.0F, 0.0F, 1.0F,
		-0.6F, -0.9F, 0.0F,   0.0F, 0.0F, 1.0F,
		-0.9F, -0.6F, 0.0F,   0.0F, 0.0F, 1.0F,
		 0.0F, -0.6F, 0.0F,   0.0F, 1.0F, 0.0F,
		 0.6F,  0.6F, 0.0F,   0.0F, 1.0F, 0.0F,
		-0.6F,  0.6F, 0.0F,   0.0F, 1.0F, 0.0F,
	};

	/**
	 * A render pass of one RGBA8 colour attachment, cleared, stored and left in the transfer-source layout, so that the
	 * image can be copied out once the pass ends; not created yet.
	 */
	inline std::shared_ptr< RenderPass >
	makeReadbackRenderPass (const std::shared_ptr< Device > & device)
	{
		auto renderPass = std::make_shared< RenderPass >(device);
		VkAttachmentDescription color{};
		color.format = VK_FORMAT_R8G8B8A8_UNORM;
		color.samples = VK_SAMPLE_COUNT_1_BIT;
		color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
		color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
		color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		// The old content is dropped at the start of each pass, so render() can be called again
		// while the image still rests in the transfer-source layout.
		color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
		color.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
		renderPass->addAttachment(color);

		RenderSubPass subPass;
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		renderPass->addSubPass(subPass);

		// Holds the transition out of the undefined layout until the colour output stage. The
		// source access stays 0 because no earlier write has to be kept.
		VkSubpassDependency incoming{};
		incoming.srcSubpass = VK_SUBPASS_EXTERNAL;
		incoming.dstSubpass = 0;
		incoming.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
		incoming.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
		incoming.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
		renderPass->addSubPassDependency(incoming);

		// Makes the colour writes and the final layout change visible to the copy that render()
		// records right after the pass, which is why no image barrier stands there.
		VkSubpassDependency outgoing{};
		outgoing.srcSubpass = 0;
		outgoing.dstSubpass = VK_SUBPASS_EXTERNAL;
		outgoing.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
		outgoing.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
		outgoing.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
		outgoing.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
		renderPass->addSubPassDependency(outgoing);

		return renderPass;
	}

	/** An offscreen colour target with a triangle pipeline, drawn and read back through the engine's wrappers. */
	class OffscreenTriangleTest : public Ovl::Tests::VulkanCommandPoolFixture
	{
		protected:

			void
			SetUp () override
			{
				VulkanCommandPoolFixture::SetUp();

				// A fatal assertion in the base SetUp() returns from that function only, so it is
				// tested again here before anything is built on a null device.
				if ( m_device == nullptr || this->HasFatalFailure() )
				{
					return;
				}

				m_copyImageToBuffer = reinterpret_cast< PFN_vkCmdCopyImageToBuffer >(
					m_harness->loader().getInstanceProcAddr()(m_harness->instance().handle(), "vkCmdCopyImageToBuffer"));
				ASSERT_NE(m_copyImageToBuffer, nullptr);

				m_renderPass = makeReadbackRenderPass(m_device);
				ASSERT_TRUE(m_renderPass->createOnHardware());

				m_image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{TargetSize, TargetSize, 1},
					VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
				ASSERT_TRUE(m_image->createOnHardware());

				m_view = std::make_unique< ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
				ASSERT_TRUE(m_view->createOnHardware());

				m_framebuffer = std::make_unique< Framebuffer >(m_renderPass, VkExtent3D{TargetSize, TargetSize, 1});
				// This view becomes attachment 0, the index the subpass refers to and the first
				// clear value applies to.
				m_framebuffer->addAttachment(m_view->handle());
				ASSERT_TRUE(m_framebuffer->createOnHardware());
				EXPECT_EQ(m_framebuffer->device(), m_device);

				m_target.setSize(TargetSize, TargetSize);
				m_target.targetFramebuffer = m_framebuffer.get();

				// Four bytes a pixel with no row padding: 32 × 32 × 4 = 4096 bytes. A format with
				// another pixel size would change this, the copy and pixel().
				m_readback = std::make_unique< Buffer >(m_device, 0, TargetSize * TargetSize * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
				m_readback->setHostReadable(true);
				ASSERT_TRUE(m_readback->createOnHardware());

				m_vertices = std::make_unique< VertexBufferObject >(m_device, 6, 6, true);
				ASSERT_TRUE(m_vertices->createOnHardware());
				ASSERT_TRUE(m_vertices->writeData(Vertices));

				// A vertex is six floats, so the stride is 24 bytes and the colour starts at byte
				// 12. This must follow the layout of Vertices.
				m_format.setBinding(0, 6 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX);
				m_format.setInputAttribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
				m_format.setInputAttribute(1, 0, VK_FORMAT_R32G32B32_SFLOAT, 3 * sizeof(float));
				m_format.declareBinding(Ovl::Graphics::VertexBufferBinding{0, 0, 6, Ovl::Graphics::Topology::TriangleList});

				m_layout = std::make_shared< PipelineLayout >(m_device, "empty", PipelineLayout::SetLayouts{}, PipelineLayout::PushConstantRanges{});
				ASSERT_TRUE(m_layout->createOnHardware());

				// Called last, so that an override finds the device, the target and the pipeline
				// layout ready.
				this->makeShaderModules();
			}

			/** The modules of the fixture's pipeline: the triangle's own stages, compiled here. */
			virtual void
			makeShaderModules ()
			{
				for ( const auto & [stage, source, bit] : {
					std::tuple{Ovl::Tests::ShaderStage::Vertex, VertexSource, VK_SHADER_STAGE_VERTEX_BIT},
					std::tuple{Ovl::Tests::ShaderStage::Fragment, FragmentSource, VK_SHADER_STAGE_FRAGMENT_BIT}} )
				{
					std::string log;
					const auto words = Ovl::Tests::compileGLSL(stage, source, &log);
					// A failure leaves this function with m_modules incomplete; being fatal, it
					// also keeps the test body from running, while TearDown() still does its work.
					ASSERT_TRUE(words.has_value()) << log;

					auto module = std::make_shared< ShaderModule >(m_device, bit, *words);
					ASSERT_TRUE(module->createOnHardware());
					m_modules.emplace_back(std::move(module));
				}
			}

			void
			TearDown () override
			{
				// The device may still be using these objects when a test ends early. The check
				// covers a SetUp() that stopped before there was a device.
				if ( m_device != nullptr )
				{
					m_device->waitIdle("OffscreenTriangleTest");
				}

				/* Every wrapper goes before the device. */
				m_modules.clear();
				m_layout.reset();
				m_vertices.reset();
				m_readback.reset();
				m_framebuffer.reset();
				m_view.reset();
				m_image.reset();
				m_renderPass.reset();

				// Goes last: the members would otherwise live until the fixture's destructor,
				// which runs after the base has torn down.
				VulkanCommandPoolFixture::TearDown();
			}

			/** A complete pipeline for the target, culling nothing. */
			std::unique_ptr< GraphicsPipeline >
			makePipeline ()
			{
				return this->makePipeline(m_modules, m_format);
			}

			/** The same with the given stages and vertex input; with control points, a tessellation state for patches of that size. */
			std::unique_ptr< GraphicsPipeline >
			makePipeline (const GraphicsPipeline::ShaderModules & modules, const Ovl::Graphics::VertexBufferFormat & format, uint32_t patchControlPoints = 0)
			{
				// The steps use EXPECT because ASSERT cannot return from a function with a result.
				// A failing step is reported and the pipeline is returned all the same.
				auto pipeline = std::make_unique< GraphicsPipeline >(m_device, "triangle");
				const Ovl::Graphics::RasterizationOptions noCulling{Ovl::Graphics::PolygonMode::Fill, Ovl::Graphics::CullingMode::None};

				EXPECT_TRUE(pipeline->configureShaderStages(modules));
				EXPECT_TRUE(pipeline->configureVertexInputState(format));
				EXPECT_TRUE(pipeline->configureInputAssemblyState(format));

				// Zero means no tessellation; finalize() below is given the same condition, and
				// the two must agree.
				if ( patchControlPoints > 0 )
				{
					EXPECT_TRUE(pipeline->configureTessellationState(patchControlPoints));
				}

				EXPECT_TRUE(pipeline->configureViewportState(TargetSize, TargetSize));
				EXPECT_TRUE(pipeline->configureRasterizationState(RenderPassType::SimplePass, &noCulling));
				EXPECT_TRUE(pipeline->configureMultisampleState(m_target));
				EXPECT_TRUE(pipeline->configureDepthStencilState(RenderPassType::SimplePass, Ovl::Tests::FakeRenderableInstance{}));
				EXPECT_TRUE(pipeline->finalize(m_renderPass, m_layout, patchControlPoints > 0));

				return pipeline;
			}

			/** Records the pass with the draw, copies the image out, submits and waits; the tracked value of the submission. */
			uint64_t
			render (const GraphicsPipeline & pipeline, const std::function< void (const CommandBuffer &) > & draw, const std::function< void (const CommandBuffer &) > & before = {})
			{
				CommandBuffer commandBuffer{m_pool};
				EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

				// Runs outside the pass, for commands that are not allowed within one, such as
				// copies. The test is needed because calling an empty std::function throws.
				if ( before )
				{
					before(commandBuffer);
				}

				VkClearValue clear{};
				std::memcpy(clear.color.float32, ClearColor.data(), sizeof(clear.color.float32));

				// The pass has a single attachment, so only the first clear value counts.
				commandBuffer.beginRenderPass(*m_framebuffer, VkRect2D{{0, 0}, {TargetSize, TargetSize}}, {clear, VkClearValue{}});
				commandBuffer.bind(pipeline);
				draw(commandBuffer);
				commandBuffer.endRenderPass();

				// A row length and image height of 0 mean tightly packed rows, which the offset in
				// pixel() relies on.
				const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {TargetSize, TargetSize, 1}};
				m_copyImageToBuffer(commandBuffer.handle(), m_image->handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_readback->handle(), 1, &region);

				// Waiting on the fence does not by itself make the copied bytes visible to the
				// CPU; this barrier does.
				commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{m_readback->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);

				EXPECT_TRUE(commandBuffer.end());

				Sync::Fence fence{m_device};
				EXPECT_TRUE(fence.createOnHardware());

				uint64_t value = 0;
				SynchInfo synchInfo;
				synchInfo.fence = fence.handle();
				synchInfo.trackedValue = &value;
				EXPECT_TRUE(this->queue().submit(commandBuffer.handle(), synchInfo));
				// The command buffer and the fence are locals destroyed on return, so the GPU must
				// have finished with them by then.
				EXPECT_TRUE(fence.wait(Ovl::Tests::GPUWaitLimit));
				// Gives the wrapper the layout that the pass's finalLayout left the image in.
				m_image->setCurrentLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

				return value;
			}

			/** The RGBA bytes of one pixel of the last rendering. */
			std::array< uint8_t, 4 >
			pixel (uint32_t x, uint32_t y) const
			{
				// Stays all zero when the mapping fails, which then fails the colour checks here,
				// as both expected colours have an alpha of 1.
				std::array< uint8_t, 4 > rgba{};
				const auto * data = static_cast< const uint8_t * >(m_readback->mapMemory(0, m_readback->bytes()));

				if ( data != nullptr )
				{
					// Both coordinates must be below TargetSize. Pixel (16, 16) is read at byte
					// (16 × 32 + 16) × 4 = 2112.
					std::memcpy(rgba.data(), data + (y * TargetSize + x) * 4, 4);
					m_readback->unmapMemory(0, m_readback->bytes());
				}

				return rgba;
			}

			static void
			expectColor (const std::array< uint8_t, 4 > & actual, const std::array< float, 4 > & expected)
			{
				for ( size_t channel = 0; channel < 4; ++channel )
				{
					// One step of slack absorbs the rounding to 8 bits: the clear colour's red is
					// 0.1 × 255 = 25.5, so 25 and 26 both pass.
					EXPECT_NEAR(actual[channel], expected[channel] * 255.0F, 1.0F) << "channel " << channel;
				}
			}

			void
			expectTriangleOverClearColor ()
			{
				constexpr std::array< float, 4 > Green{0.0F, 1.0F, 0.0F, 1.0F};

				{
					SCOPED_TRACE("centre");
					// Pixel (16, 16) has its centre at about 0.03 in x and y, well inside the
					// green triangle and away from its edges.
					expectColor(this->pixel(TargetSize / 2, TargetSize / 2), Green);
				}

				// Corner pixels have their centres at ±0.97, while no vertex goes beyond ±0.9, so
				// they keep the clear colour even when the blue triangle is drawn too.
				for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{TargetSize - 1, 0U}, std::pair{0U, TargetSize - 1}, std::pair{TargetSize - 1, TargetSize - 1}} )
				{
					SCOPED_TRACE(::testing::Message() << "corner " << x << ", " << y);
					expectColor(this->pixel(x, y), ClearColor);
				}
			}

			std::shared_ptr< RenderPass > m_renderPass;
			std::shared_ptr< Image > m_image;
			std::unique_ptr< ImageView > m_view;
			std::unique_ptr< Framebuffer > m_framebuffer;
			// Filled by the copy at the end of render() and mapped anew for each pixel() call.
			std::unique_ptr< Buffer > m_readback;
			std::unique_ptr< VertexBufferObject > m_vertices;
			Ovl::Graphics::VertexBufferFormat m_format;
			std::shared_ptr< PipelineLayout > m_layout;
			GraphicsPipeline::ShaderModules m_modules;
			// Describes the target to the multisample step of makePipeline(); it holds a plain
			// pointer to m_framebuffer, which SetUp() sets.
			Ovl::Tests::FakeRenderTarget m_target{"Offscreen"};
			PFN_vkCmdCopyImageToBuffer m_copyImageToBuffer{nullptr};
	};
}
