/*
 * Checks geometry by drawing it twice, once on the GPU and once in plain CPU code, and counting
 * the pixels where the two coverage masks differ. The fixture starts a renderer and builds the
 * target, which must be created before it can draw. A test turns its triangles into an expected
 * mask, and the target renders the same geometry into an equally sized mask. Both paths share one
 * fixed turn, scale and pixel grid, so the constants and the shader text must agree. A separate
 * helper reads raw buffers back for tests that look at values and not at pixels.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/VertexBufferFormat.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/OffscreenTriangle.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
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
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* A window-less renderer whose geometries are drawn, position only, into an offscreen target read back through the
 * transfer manager, beside a CPU rasterisation of the same triangles. */

namespace Ovl::Tests::GeometryDrawing
{
	using namespace Ovl::Vulkan;

	constexpr uint32_t TargetSize{48};

	/* The view turns the shape a little about X then Y so that a cube shows three faces; the same turn is done on the CPU. */
	constexpr float TurnX{0.45F};
	constexpr float TurnY{0.6F};
	// Applied to x and y after the turn. The vertex source repeats both angles and this factor as
	// literals, so changing one here without the other shifts the drawing away from its expected
	// mask.
	constexpr float Scale{1.1F};

	// The second assignment to p reads the z produced by the first, so the order of the two turns
	// matters. Depth is fixed at 0.5 and w at 1, which gives a flat projection without
	// perspective: only the outline of the shape reaches the target.
	constexpr auto VertexSource{R"(#version 450
layout(location = 0) in vec3 inPosition;
void main ()
{
	const float cx = cos(0.45), sx = sin(0.45), cy = cos(0.6), sy = sin(0.6);
	vec3 p = inPosition;
	p = vec3(p.x, cx * p.y - sx * p.z, sx * p.y + cx * p.z);
	p = vec3(cy * p.x + sy * p.z, p.y, -sy * p.x + cy * p.z);
	gl_Position = vec4(p.xy * 1.1, 0.5, 1.0);
}
)"};

	constexpr auto FragmentSource{R"(#version 450
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(1.0);
}
)"};

	/** @brief The turned position's x and y, as the vertex stage computes them, in clip space. */
	inline std::array< float, 2 >
	project (const Base::Math::Vector< 3, float > & position)
	{
		const float cx = std::cos(TurnX), sx = std::sin(TurnX), cy = std::cos(TurnY), sy = std::sin(TurnY);
		// For the position (0, 0, 1), y is about -0.435 and z about 0.900; x then becomes about
		// 0.508, and scaling returns roughly (0.559, -0.478). The turned z feeds x but is not
		// returned, as coverage does not depend on depth.
		const float y = cx * position[1] - sx * position[2];
		const float z = sx * position[1] + cx * position[2];
		const float x = cy * position[0] + sy * z;

		return {x * Scale, y * Scale};
	}

	using Triangle = std::array< Base::Math::Vector< 3, float >, 3 >;

	/** @brief Which pixel centres the triangles cover (row-major, row 0 at clip-space y = -1). */
	inline std::vector< bool >
	rasterize (const std::vector< Triangle > & triangles)
	{
		// One flag per pixel, 48 * 48 = 2304 in all. Flags are only ever set, so overlapping
		// triangles merge into one silhouette and their order has no effect.
		std::vector< bool > mask(TargetSize * TargetSize, false);

		for ( const auto & triangle : triangles )
		{
			std::array< std::array< float, 2 >, 3 > corners{};

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				corners[corner] = project(triangle[corner]);
			}

			// Twice the signed area of the triangle a, b, (x, y): the sign tells on which side of
			// the line the point lies, and zero means it is on the line. With a = (0, 0), b = (1,
			// 0) and the point (0, 1) it gives 1.
			const auto edge = [] (const std::array< float, 2 > & a, const std::array< float, 2 > & b, float x, float y) {
				return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
			};

			for ( uint32_t row = 0; row < TargetSize; ++row )
			{
				for ( uint32_t column = 0; column < TargetSize; ++column )
				{
					// Adding 0.5 samples the pixel's centre. Column 0 maps to about -0.979 and
					// column 47 to about 0.979, symmetric around the middle of clip space.
					const float x = (static_cast< float >(column) + 0.5F) / TargetSize * 2.0F - 1.0F;
					const float y = (static_cast< float >(row) + 0.5F) / TargetSize * 2.0F - 1.0F;
					const float e0 = edge(corners[0], corners[1], x, y);
					const float e1 = edge(corners[1], corners[2], x, y);
					const float e2 = edge(corners[2], corners[0], x, y);

					// Accepting all-positive or all-negative signs makes the test independent of
					// winding, to match the pipeline, which draws without culling. Zero counts as
					// inside, so a centre exactly on an outer edge is covered here even where the
					// GPU's fill rule leaves it out.
					if ( (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0) )
					{
						mask[row * TargetSize + column] = true;
					}
				}
			}
		}

		return mask;
	}

	/** @brief The same for the triangles of a shape. */
	inline std::vector< bool >
	rasterize (const Graphics::Geometry::Interface::Shape & shape)
	{
		std::vector< Triangle > triangles;

		for ( const auto & triangle : shape.triangles() )
		{
			const auto & vertices = shape.vertices();
			triangles.push_back({vertices[triangle.vertexIndices[0]].position, vertices[triangle.vertexIndices[1]].position, vertices[triangle.vertexIndices[2]].position});
		}

		return rasterize(triangles);
	}

	/** @brief The same for a list of corner indices into interleaved vertices whose first three floats are the position. */
	inline std::vector< bool >
	rasterize (const std::vector< float > & vertices, uint32_t elementCount, const std::vector< uint32_t > & indices)
	{
		std::vector< Triangle > triangles;
		const auto at = [&] (uint32_t index) {
			// elementCount is the number of floats per vertex and must be at least 3. With 8
			// floats, index 2 starts at float 16.
			const auto * floats = vertices.data() + static_cast< size_t >(index) * elementCount;

			return Base::Math::Vector< 3, float >{floats[0], floats[1], floats[2]};
		};

		// Takes the indices as a plain triangle list, so strips or fans must be expanded by the
		// caller. Adding 2 on the left avoids unsigned wrap-around on an empty list, and leftover
		// indices are ignored: 7 indices give two triangles.
		for ( size_t corner = 0; corner + 2 < indices.size(); corner += 3 )
		{
			triangles.push_back({at(indices[corner]), at(indices[corner + 1]), at(indices[corner + 2])});
		}

		return rasterize(triangles);
	}

	/** @brief An offscreen white-on-black target on the renderer's device with a position-only pipeline per stride. */
	class Target final
	{
		public:

			// Keeps a reference to the renderer, which must therefore outlive this object.
			explicit Target (Graphics::Renderer & renderer) : m_renderer{renderer}, m_device{renderer.device()} { }

			Target (const Target &) = delete;
			Target & operator= (const Target &) = delete;

			// Waits for the device before the members release the Vulkan objects that submitted
			// work may still use.
			~Target ()
			{
				if ( m_device != nullptr )
				{
					m_device->waitIdle("GeometryDrawing::Target");
				}
			}

			/** @brief Makes the render pass, the image, the framebuffer, the layout and the shader modules. */
			void
			create ()
			{
				// The fatal assertions return from this method at the first failure, leaving later
				// members unset, so drawing is only valid after a complete run.
				ASSERT_NE(m_device, nullptr);
				ASSERT_NE(m_renderer.graphicsQueue(), nullptr);

				m_renderPass = Offscreen::makeReadbackRenderPass(m_device);
				ASSERT_TRUE(m_renderPass->createOnHardware());

				// Colour attachment usage lets the render pass write the image; transfer source
				// usage lets it be copied back afterwards.
				m_image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{TargetSize, TargetSize, 1},
					VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
				ASSERT_TRUE(m_image->createOnHardware());

				m_view = std::make_unique< ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
				ASSERT_TRUE(m_view->createOnHardware());

				m_framebuffer = std::make_unique< Framebuffer >(m_renderPass, VkExtent3D{TargetSize, TargetSize, 1});
				m_framebuffer->addAttachment(m_view->handle());
				ASSERT_TRUE(m_framebuffer->createOnHardware());

				m_fakeTarget.setSize(TargetSize, TargetSize);
				// A raw pointer to the framebuffer owned here, so it stays valid only as long as
				// that framebuffer is kept.
				m_fakeTarget.targetFramebuffer = m_framebuffer.get();

				// The shaders use neither descriptors nor push constants, so both lists are empty.
				m_layout = std::make_shared< PipelineLayout >(m_device, "empty", PipelineLayout::SetLayouts{}, PipelineLayout::PushConstantRanges{});
				ASSERT_TRUE(m_layout->createOnHardware());

				m_pool = std::make_shared< CommandPool >(m_device, m_renderer.graphicsQueue()->familyIndex(), true, true);
				ASSERT_TRUE(m_pool->createOnHardware());

				for ( const auto & [stage, source, bit] : {
					std::tuple{ShaderStage::Vertex, VertexSource, VK_SHADER_STAGE_VERTEX_BIT},
					std::tuple{ShaderStage::Fragment, FragmentSource, VK_SHADER_STAGE_FRAGMENT_BIT}} )
				{
					std::string log;
					const auto words = compileGLSL(stage, source, &log);
					ASSERT_TRUE(words.has_value()) << log;

					auto module = std::make_shared< ShaderModule >(m_device, bit, *words);
					ASSERT_TRUE(module->createOnHardware());
					m_modules.emplace_back(std::move(module));
				}
			}

			/** @brief Draws the geometry through the command buffer's geometry path and reads the coverage back. */
			std::vector< bool >
			draw (const Graphics::Geometry::Interface & geometry)
			{
				std::vector< bool > mask;
				// Without a vertex buffer the returned mask is empty, which the comparison counts
				// as a mismatch on every expected pixel.
				const auto * vertices = geometry.vertexBufferObject();

				EXPECT_NE(vertices, nullptr);

				if ( vertices == nullptr )
				{
					return mask;
				}

				Graphics::VertexBufferFormat format;
				// The stride spans the whole vertex while only its first three floats are read, so
				// any layout that begins with the position works. Eight floats per vertex give a
				// stride of 32 bytes.
				format.setBinding(0, vertices->vertexElementCount() * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX);
				format.setInputAttribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
				// Strips that use a restart index need this flag passed on, otherwise that index
				// would be fetched as a vertex.
				const uint32_t bindingFlags = geometry.isFlagEnabled(Graphics::Geometry::EnablePrimitiveRestart) ? Graphics::VertexBufferBinding::PrimitiveRestart : 0U;
				format.declareBinding(Graphics::VertexBufferBinding{bindingFlags, 0, vertices->vertexElementCount(), geometry.topology()});

				GraphicsPipeline pipeline{m_device, "geometry"};
				const Graphics::RasterizationOptions noCulling{Graphics::PolygonMode::Fill, Graphics::CullingMode::None};
				EXPECT_TRUE(pipeline.configureShaderStages(m_modules));
				EXPECT_TRUE(pipeline.configureVertexInputState(format));
				EXPECT_TRUE(pipeline.configureInputAssemblyState(format));
				EXPECT_TRUE(pipeline.configureViewportState(TargetSize, TargetSize));
				EXPECT_TRUE(pipeline.configureRasterizationState(Graphics::RenderPassType::SimplePass, &noCulling));
				EXPECT_TRUE(pipeline.configureMultisampleState(m_fakeTarget));
				EXPECT_TRUE(pipeline.configureDepthStencilState(Graphics::RenderPassType::SimplePass, FakeRenderableInstance{}));
				EXPECT_TRUE(pipeline.finalize(m_renderPass, m_layout, false));

				CommandBuffer commandBuffer{m_pool};
				EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

				// Zero-initialised, so uncovered pixels read back as 0.
				VkClearValue clear{};
				commandBuffer.beginRenderPass(*m_framebuffer, VkRect2D{{0, 0}, {TargetSize, TargetSize}}, {clear});
				commandBuffer.bind(pipeline);
				commandBuffer.bind(geometry);

				for ( uint32_t index = 0; index < geometry.subGeometryCount(); ++index )
				{
					commandBuffer.draw(geometry, index, 1);
				}

				commandBuffer.endRenderPass();
				EXPECT_TRUE(commandBuffer.end());

				Sync::Fence fence{m_device};
				EXPECT_TRUE(fence.createOnHardware());

				SynchInfo synchInfo;
				synchInfo.fence = fence.handle();
				EXPECT_TRUE(m_renderer.graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
				// The pipeline, command buffer and fence are locals, so the GPU must finish before
				// they go out of scope and before the image is read.
				EXPECT_TRUE(fence.wait(GPUWaitLimit));
				// Names the same layout as the download that follows; the two must be changed
				// together.
				m_image->setCurrentLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

				Base::PixelFactory::Pixmap< uint8_t > pixmap;
				EXPECT_TRUE(m_renderer.transferManager().downloadImage(*m_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, pixmap));

				if ( pixmap.width() != TargetSize || pixmap.channelCount() < 1 )
				{
					ADD_FAILURE() << "unexpected read-back";

					return mask;
				}

				mask.resize(TargetSize * TargetSize, false);

				for ( uint32_t row = 0; row < TargetSize; ++row )
				{
					for ( uint32_t column = 0; column < TargetSize; ++column )
					{
						// Covered pixels are written as 1.0, stored as 255, and the background is
						// 0, so the first channel split at the midpoint decides coverage.
						mask[row * TargetSize + column] = pixmap.row(row)[column * pixmap.channelCount()] > 127;
					}
				}

				return mask;
			}

		private:

			Graphics::Renderer & m_renderer;
			// Members are destroyed in reverse order: the framebuffer goes before the view, the
			// view before the image, and this device reference last of these. Keep that order when
			// adding members.
			std::shared_ptr< Device > m_device;
			std::shared_ptr< RenderPass > m_renderPass;
			std::shared_ptr< Image > m_image;
			std::unique_ptr< ImageView > m_view;
			std::unique_ptr< Framebuffer > m_framebuffer;
			std::shared_ptr< PipelineLayout > m_layout;
			std::shared_ptr< CommandPool > m_pool;
			GraphicsPipeline::ShaderModules m_modules;
			FakeRenderTarget m_fakeTarget;
	};

	/** @brief The pixels where a drawing and its CPU rasterisation disagree (every pixel when the sizes differ). */
	inline size_t
	mismatches (const std::vector< bool > & drawn, const std::vector< bool > & expected)
	{
		// Starts from the full expected count when sizes differ; an empty drawing against 2304
		// expected pixels yields 2304.
		size_t count = drawn.size() != expected.size() ? expected.size() : 0U;

		for ( size_t index = 0; index < drawn.size() && index < expected.size(); ++index )
		{
			count += drawn[index] != expected[index] ? 1U : 0U;
		}

		return count;
	}

	/** @brief The whole content of a buffer read back through the renderer's transfer manager. */
	template< typename data_t >
	std::vector< data_t >
	download (Graphics::Renderer & renderer, const Vulkan::Buffer & buffer)
	{
		std::vector< data_t > values(buffer.bytes() / sizeof(data_t));
		// A failed transfer is recorded without stopping, so the values are returned either way.
		EXPECT_TRUE(renderer.transferManager().downloadBuffer(buffer, std::as_writable_bytes(std::span{values})));

		return values;
	}

	/** @brief A started window-less renderer, whose resource manager serves the geometries, and the offscreen target. */
	class Fixture : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());
				m_target = std::make_unique< Target >(m_harness.renderer());
				m_target->create();
			}

			void
			TearDown () override
			{
				// The target goes first, while the renderer it refers to still exists. Waiting for
				// the device then comes before the flush, so that no deferred object is destroyed
				// while in use.
				m_target.reset();

				// GoogleTest calls this even after a fatal failure in the set-up, so the device
				// may be absent.
				if ( auto device = m_harness.renderer().device(); device != nullptr )
				{
					device->waitIdle("GeometryDrawing::Fixture");
				}

				m_harness.renderer().deferredDestructor().flush();
			}

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_harness.renderer(); }

			/** @brief Draws the geometry and expects the coverage of the triangles within a few edge pixels. */
			void
			expectSilhouette (const Graphics::Geometry::Interface & geometry, const std::vector< bool > & expected, size_t minimumCoverage = 150)
			{
				const auto drawn = m_target->draw(geometry);

				// Two empty masks would agree perfectly; demanding at least 150 of the 2304 pixels
				// by default stops such a comparison from passing.
				EXPECT_GE(static_cast< size_t >(std::count(expected.begin(), expected.end(), true)), minimumCoverage) << "the shape must fill a good part of the target";
				EXPECT_LE(mismatches(drawn, expected), 6U) << "only pixels whose centres lie on an edge may differ";
			}

			// Declared before the target so that it is destroyed after it.
			RendererHarness m_harness{{"--window-less"}};
			std::unique_ptr< Target > m_target;
	};
}
