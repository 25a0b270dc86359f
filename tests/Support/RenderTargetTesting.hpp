#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/VertexBufferFormat.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/TextureInterface.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/SynchInfo.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* Draws clears and one triangle into the engine's real render targets through their own framebuffers, and reads
 * colour and depth layers back: the render-target suites share it. */

namespace Ovl::Tests
{
	/** @brief The triangle's depth in every single-view pass. */
	constexpr float TriangleDepth{0.5F};

	/** @brief The depth a six-view pass writes in face i: (i + 1) / 8. */
	[[nodiscard]]
	constexpr float
	faceDepth (uint32_t face) noexcept
	{
		return static_cast< float >(face + 1) / 8.0F;
	}

	/** @brief The red channel a six-view pass writes in face i: i / 5. */
	[[nodiscard]]
	constexpr float
	faceRed (uint32_t face) noexcept
	{
		return static_cast< float >(face) / 5.0F;
	}

	/**
	 * @brief The triangle of the face passes in clip space (w = 1): two corners at depth 0.5 along the top and left
	 * edges, the third corner behind the near plane, which cuts the triangle down to its top part.
	 */
	struct NearClippedTriangle
	{
		static constexpr float Low{-0.88F};
		static constexpr float High{0.78F};
		static constexpr float FrontDepth{0.5F};
		static constexpr float BehindDepth{-1.0F};

		/** @brief Whether the clipped triangle covers a point of normalized device coordinates (its depth is that of y only). */
		[[nodiscard]]
		static constexpr bool
		covers (float x, float y) noexcept
		{
			const float depth = FrontDepth + (y - Low) / (High - Low) * (BehindDepth - FrontDepth);

			return x >= Low && y >= Low && x + y <= Low + High && depth >= 0.0F;
		}

		/** @brief covers() at the centre of a texel of a size x size face. */
		[[nodiscard]]
		static constexpr bool
		coversTexel (uint32_t x, uint32_t y, uint32_t size) noexcept
		{
			const auto ndc = [size] (uint32_t texel) { return (static_cast< float >(texel) + 0.5F) / static_cast< float >(size) * 2.0F - 1.0F; };

			return covers(ndc(x), ndc(y));
		}
	};

	/**
	 * @brief Checks every texel of one RGBA8 face drawn by TargetPainter::drawNearClippedFaces(): (faceRed(face), 1, 0, 1)
	 * where NearClippedTriangle covers it, the clear colour elsewhere, one step of rounding allowed.
	 */
	inline void
	expectNearClippedFace (const std::vector< uint8_t > & rgba, uint32_t size, uint32_t face, const std::array< float, 4 > & clearColor)
	{
		ASSERT_EQ(rgba.size(), static_cast< size_t >(size) * size * 4);

		const std::array< float, 4 > drawn{faceRed(face), 1.0F, 0.0F, 1.0F};
		uint32_t covered = 0;
		uint32_t wrong = 0;

		for ( uint32_t y = 0; y < size; ++y )
		{
			for ( uint32_t x = 0; x < size; ++x )
			{
				const bool inside = NearClippedTriangle::coversTexel(x, y, size);
				const auto & expected = inside ? drawn : clearColor;
				const auto * texel = rgba.data() + (static_cast< size_t >(y) * size + x) * 4;
				bool same = true;

				for ( size_t channel = 0; channel < 4; ++channel )
				{
					same = same && std::abs(static_cast< float >(texel[channel]) - expected[channel] * 255.0F) <= 1.0F;
				}

				covered += inside ? 1 : 0;

				if ( !same && wrong++ == 0 )
				{
					ADD_FAILURE() << "face " << face << ", texel (" << x << ", " << y << ") " << (inside ? "inside" : "outside") << " the clipped triangle: " << int{texel[0]} << ' ' << int{texel[1]} << ' ' << int{texel[2]} << ' ' << int{texel[3]};
				}
			}
		}

		/* The clipped part is a strip along the top: neither nothing nor the whole triangle. */
		EXPECT_GT(covered, 0U);
		EXPECT_EQ(wrong, 0U) << "face " << face << ": texels unlike the clipped triangle";
	}

	/** @brief One channel of one pixel of a pixmap. */
	[[nodiscard]]
	inline uint8_t
	pixmapElement (const Base::PixelFactory::Pixmap< uint8_t > & pixmap, uint32_t x, uint32_t y, uint32_t channel)
	{
		if ( !pixmap.isValid() || x >= pixmap.width() || y >= pixmap.height() || channel >= pixmap.channelCount() )
		{
			ADD_FAILURE() << "no element (" << x << ", " << y << ", " << channel << ") in the pixmap";

			return 0;
		}

		return pixmap.row(y)[static_cast< size_t >(x) * pixmap.channelCount() + channel];
	}

	/** @brief A descriptor set of one combined image sampler at binding 0 (fragment stage), from the renderer's pool. */
	[[nodiscard]]
	inline std::unique_ptr< Vulkan::DescriptorSet >
	makeSamplerSet (Graphics::Renderer & renderer)
	{
		auto & layoutManager = renderer.layoutManager();
		auto layout = layoutManager.getDescriptorSetLayout("TargetSamplerTest");

		if ( layout == nullptr )
		{
			layout = layoutManager.prepareNewDescriptorSetLayout("TargetSamplerTest");
			EXPECT_TRUE(layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
			EXPECT_TRUE(layoutManager.createDescriptorSetLayout(layout));
		}

		auto set = std::make_unique< Vulkan::DescriptorSet >(renderer.descriptorPool(), layout);
		EXPECT_TRUE(set->create());

		return set;
	}

	/** @brief A shader module compiled from GLSL with glslang; a test failure (and an empty module) when it does not compile. */
	[[nodiscard]]
	inline std::shared_ptr< Vulkan::ShaderModule >
	makeShaderModule (const std::shared_ptr< Vulkan::Device > & device, Tests::ShaderStage stage, const char * source, VkShaderStageFlagBits bit)
	{
		std::string log;
		const auto words = Tests::compileGLSL(stage, source, &log);
		EXPECT_TRUE(words.has_value()) << log;

		auto shaderModule = std::make_shared< Vulkan::ShaderModule >(device, bit, words.value_or(std::vector< uint32_t >{}));
		EXPECT_TRUE(shaderModule->createOnHardware());

		return shaderModule;
	}

	/**
	 * @brief A pipeline drawing from vertex indices alone (no vertex input) into a pass: triangle list, dynamic viewport
	 * and scissor, no culling, one sample, opaque writes to as many colour attachments as given; depth test and write
	 * with that comparison, or neither when it is VK_COMPARE_OP_ALWAYS.
	 */
	[[nodiscard]]
	inline std::unique_ptr< Vulkan::GraphicsPipeline >
	makeIndexedPipeline (const std::shared_ptr< Vulkan::Device > & device, const Vulkan::GraphicsPipeline::ShaderModules & modules, const Vulkan::Framebuffer & framebuffer, const std::shared_ptr< Vulkan::PipelineLayout > & layout, uint32_t colorAttachments, VkCompareOp depthCompare)
	{
		VkPipelineRasterizationStateCreateInfo rasterization{};
		rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
		rasterization.polygonMode = VK_POLYGON_MODE_FILL;
		rasterization.cullMode = VK_CULL_MODE_NONE;
		rasterization.lineWidth = 1.0F;

		VkPipelineDepthStencilStateCreateInfo depth{};
		depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
		depth.depthTestEnable = depthCompare != VK_COMPARE_OP_ALWAYS ? VK_TRUE : VK_FALSE;
		depth.depthWriteEnable = depth.depthTestEnable;
		depth.depthCompareOp = depthCompare;

		VkPipelineColorBlendAttachmentState opaque{};
		opaque.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

		Vulkan::GraphicsPipeline::ColorBlendAttachments attachments;

		for ( uint32_t index = 0; index < colorAttachments; ++index )
		{
			attachments.emplace_back(opaque);
		}

		VkPipelineColorBlendStateCreateInfo blend{};
		blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;

		auto pipeline = std::make_unique< Vulkan::GraphicsPipeline >(device, "indexed-test-pipeline");
		EXPECT_TRUE(pipeline->configureShaderStages(modules));
		EXPECT_TRUE(pipeline->configureEmptyVertexInputState());
		EXPECT_TRUE(pipeline->configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false));
		EXPECT_TRUE(pipeline->configureViewportState(1, 1));
		EXPECT_TRUE(pipeline->configureDynamicStates(Vulkan::GraphicsPipeline::DynamicStates{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}));
		EXPECT_TRUE(pipeline->configureRasterizationState(rasterization));
		EXPECT_TRUE(pipeline->configureMultisampleState(1));
		EXPECT_TRUE(pipeline->configureDepthStencilState(depth));
		EXPECT_TRUE(pipeline->configureColorBlendState(attachments, blend));
		EXPECT_TRUE(pipeline->finalize(framebuffer.renderPass(), layout));

		return pipeline;
	}

	/**
	 * @brief A green triangle covering the centre and leaving the corners, drawn through a pipeline built for a
	 * target's render pass; submitted on the renderer's queue and waited for.
	 */
	class TargetPainter final
	{
		public:

			static constexpr auto SingleViewVertexSource{R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;
layout(location = 0) out vec3 color;
void main ()
{
	color = inColor;
	gl_Position = vec4(inPosition, 1.0);
}
)"};

			static constexpr auto MultiViewVertexSource{R"(#version 450
#extension GL_EXT_multiview : require
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;
layout(location = 0) out vec3 color;
void main ()
{
	color = vec3(float(gl_ViewIndex) / 5.0, inColor.g, 0.0);
	gl_Position = vec4(inPosition.xy, float(gl_ViewIndex + 1) / 8.0, 1.0);
}
)"};

			/* NearClippedTriangle, coloured with its face: the view index of a six-view pass, else the pushed face. */
			static constexpr auto NearClippedCorners{"\tconst vec4 corners[3] = vec4[3](vec4(-0.88, -0.88, 0.5, 1.0), vec4(0.78, -0.88, 0.5, 1.0), vec4(-0.88, 0.78, -1.0, 1.0));\n"};

			static constexpr auto FragmentSource{R"(#version 450
layout(location = 0) in vec3 color;
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(color, 1.0);
}
)"};

			explicit
			TargetPainter (Graphics::Renderer & renderer)
				: m_device{renderer.device()}, m_queue{renderer.graphicsQueue()}
			{
				m_pool = std::make_shared< Vulkan::CommandPool >(m_device, m_queue->familyIndex(), true, true);
				EXPECT_TRUE(m_pool->createOnHardware());

				const std::vector< float > vertices{
					 0.0F, -0.6F, TriangleDepth,   0.0F, 1.0F, 0.0F,
					 0.6F,  0.6F, TriangleDepth,   0.0F, 1.0F, 0.0F,
					-0.6F,  0.6F, TriangleDepth,   0.0F, 1.0F, 0.0F,
				};

				m_vertices = std::make_unique< Vulkan::VertexBufferObject >(m_device, 3, 6, true);
				EXPECT_TRUE(m_vertices->createOnHardware());
				EXPECT_TRUE(m_vertices->writeData(vertices));

				Offscreen::describePositionColourVertices(m_format, 3);

				m_layout = std::make_shared< Vulkan::PipelineLayout >(m_device, "empty", Vulkan::PipelineLayout::SetLayouts{}, Vulkan::PipelineLayout::PushConstantRanges{});
				EXPECT_TRUE(m_layout->createOnHardware());

				Vulkan::PipelineLayout::PushConstantRanges faceRange;
				faceRange.emplace_back(VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(uint32_t)});
				m_faceLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "face", Vulkan::PipelineLayout::SetLayouts{}, faceRange);
				EXPECT_TRUE(m_faceLayout->createOnHardware());
			}

			TargetPainter (const TargetPainter &) = delete;
			TargetPainter & operator= (const TargetPainter &) = delete;

			~TargetPainter ()
			{
				m_device->waitIdle("TargetPainter");
			}

			/**
			 * @brief The triangle pipeline for the pass of a framebuffer: a fragment stage only where the pass has colours,
			 * the six-view vertex stage for a multiview pass, the viewport left to the target's setViewport().
			 */
			[[nodiscard]]
			std::unique_ptr< Vulkan::GraphicsPipeline >
			makePipeline (const Graphics::RenderTarget::Abstract & target, const Vulkan::Framebuffer & framebuffer) const
			{
				const auto & renderPass = framebuffer.renderPass();

				return this->buildPipeline(target, framebuffer, this->module(Tests::ShaderStage::Vertex, renderPass->isMultiviewEnabled() ? MultiViewVertexSource : SingleViewVertexSource, VK_SHADER_STAGE_VERTEX_BIT), m_layout, true);
			}

			/**
			 * @brief Draws NearClippedTriangle into every face of a cube target, as the renderer does: one six-view pass, or
			 * one pass per face (layerPassCount()) with the face pushed. Each pass is cleared with the values; waits for the GPU.
			 */
			bool
			drawNearClippedFaces (const Graphics::RenderTarget::Abstract & target, std::span< const VkClearValue > clearValues) const
			{
				for ( uint32_t pass = 0; pass < target.layerPassCount(); ++pass )
				{
					const auto * framebuffer = target.layerFramebuffer(pass);

					if ( framebuffer == nullptr )
					{
						ADD_FAILURE() << "no framebuffer for pass " << pass;

						return false;
					}

					const bool multiview = framebuffer->renderPass()->isMultiviewEnabled();
					const auto source = std::string{"#version 450\n"} + (multiview ? "#extension GL_EXT_multiview : require\n" : "") +
						"layout(push_constant) uniform Face { uint index; } pcFace;\n"
						"layout(location = 0) out vec3 color;\n"
						"void main ()\n{\n" + NearClippedCorners +
						"\tconst uint face = " + (multiview ? "uint(gl_ViewIndex)" : "pcFace.index") + ";\n"
						"\tcolor = vec3(float(face) / 5.0, 1.0, 0.0);\n"
						"\tgl_Position = corners[gl_VertexIndex];\n}\n";
					const auto pipeline = this->buildPipeline(target, *framebuffer, this->module(Tests::ShaderStage::Vertex, source.c_str(), VK_SHADER_STAGE_VERTEX_BIT), m_faceLayout, false);
					const Vulkan::CommandBuffer commandBuffer{m_pool};

					if ( pipeline == nullptr || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
					{
						return false;
					}

					commandBuffer.beginRenderPass(*framebuffer, target.renderArea(), clearValues);
					commandBuffer.bind(*pipeline);
					target.setViewport(commandBuffer);
					commandBuffer.pushConstants(*m_faceLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(pass), &pass);
					commandBuffer.draw(3, 1, 0, 0);
					commandBuffer.endRenderPass();

					if ( !commandBuffer.end() || !this->submitAndWait(commandBuffer) )
					{
						return false;
					}
				}

				return true;
			}

			/**
			 * @brief One pass on the framebuffer over the target's render area with the clear values (one per attachment),
			 * drawing the triangle through the pipeline when one is given; waits for the GPU.
			 */
			bool
			render (const Graphics::RenderTarget::Abstract & target, const Vulkan::Framebuffer & framebuffer, std::span< const VkClearValue > clearValues, const Vulkan::GraphicsPipeline * pipeline) const
			{
				const Vulkan::CommandBuffer commandBuffer{m_pool};

				if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
				{
					return false;
				}

				commandBuffer.beginRenderPass(framebuffer, target.renderArea(), clearValues);

				if ( pipeline != nullptr )
				{
					commandBuffer.bind(*pipeline);
					target.setViewport(commandBuffer);
					commandBuffer.bind(*m_vertices, 0);
					commandBuffer.draw(3, 1, 0, 0);
				}

				commandBuffer.endRenderPass();

				return commandBuffer.end() && this->submitAndWait(commandBuffer);
			}

			/** @brief Colour and depth-stencil clear values. */
			[[nodiscard]]
			static std::array< VkClearValue, 2 >
			clearValues (const std::array< float, 4 > & color, float depth = 1.0F, uint32_t stencil = 0)
			{
				std::array< VkClearValue, 2 > values{};
				std::memcpy(values[0].color.float32, color.data(), sizeof(values[0].color.float32));
				values[1].depthStencil = {depth, stencil};

				return values;
			}

			/** @brief The floats of one layer of a 32-bit float depth image, which is in the layout before and after. */
			[[nodiscard]]
			std::vector< float >
			readDepthLayer (const Vulkan::Image & image, VkImageLayout layout, uint32_t layer) const
			{
				const auto bytes = readImageLevel(m_pool, *m_queue, image, layout, 0, layer, VK_IMAGE_ASPECT_DEPTH_BIT);
				std::vector< float > depths(bytes.size() / sizeof(float));
				std::memcpy(depths.data(), bytes.data(), depths.size() * sizeof(float));

				return depths;
			}

			/** @brief The bytes of one layer of a colour image (RGBA8 for the targets drawn here), which is in the layout before and after. */
			[[nodiscard]]
			std::vector< uint8_t >
			readColorLayer (const Vulkan::Image & image, VkImageLayout layout, uint32_t layer) const
			{
				return readImageLevel(m_pool, *m_queue, image, layout, 0, layer);
			}

			/**
			 * @brief One pass over the whole framebuffer of a colour target: a full-screen triangle whose fragment stage
			 * writes a colour expression of uTexture (a sampler of the given GLSL type at set 0, binding 0: the layout of
			 * makeSamplerSet()) and uv (the fragment's position over the target, 0 to 1). Waits for the GPU.
			 */
			bool
			renderFullScreen (const Graphics::RenderTarget::Abstract & target, const std::string & samplerType, const std::string & colorExpression, const Vulkan::DescriptorSet & descriptorSet) const
			{
				const auto fragmentSource = "#version 450\n"
					"layout(set = 0, binding = 0) uniform " + samplerType + " uTexture;\n"
					"layout(location = 0) out vec4 outColor;\n"
					"void main ()\n"
					"{\n"
					"\tconst vec2 uv = gl_FragCoord.xy / vec2(" + std::to_string(target.width()) + ".0, " + std::to_string(target.height()) + ".0);\n"
					"\toutColor = " + colorExpression + ";\n"
					"}\n";

				static constexpr auto FullScreenVertexSource{R"(#version 450
void main ()
{
	const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
	gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
}
)"};

				const auto & renderPass = target.framebuffer()->renderPass();

				Vulkan::GraphicsPipeline::ShaderModules modules;
				modules.emplace_back(this->module(Tests::ShaderStage::Vertex, FullScreenVertexSource, VK_SHADER_STAGE_VERTEX_BIT));
				modules.emplace_back(this->module(Tests::ShaderStage::Fragment, fragmentSource.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT));

				const auto layout = std::make_shared< Vulkan::PipelineLayout >(m_device, "sampling", Vulkan::PipelineLayout::SetLayouts{descriptorSet.descriptorSetLayout()}, Vulkan::PipelineLayout::PushConstantRanges{});
				EXPECT_TRUE(layout->createOnHardware());

				Vulkan::GraphicsPipeline pipeline{m_device, "full-screen"};
				const Graphics::RasterizationOptions noCulling{Graphics::PolygonMode::Fill, Graphics::CullingMode::None};

				EXPECT_TRUE(pipeline.configureShaderStages(modules));
				EXPECT_TRUE(pipeline.configureEmptyVertexInputState());
				EXPECT_TRUE(pipeline.configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false));
				EXPECT_TRUE(pipeline.configureViewportState(target.width(), target.height()));
				EXPECT_TRUE(pipeline.configureRasterizationState(Graphics::RenderPassType::SimplePass, &noCulling));
				EXPECT_TRUE(pipeline.configureMultisampleState(target));
				EXPECT_TRUE(pipeline.configureDepthStencilState(Graphics::RenderPassType::SimplePass, Tests::FakeRenderableInstance{}));

				if ( !pipeline.finalize(renderPass, layout) )
				{
					return false;
				}

				const Vulkan::CommandBuffer commandBuffer{m_pool};

				if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
				{
					return false;
				}

				const auto clears = clearValues({0.0F, 0.0F, 0.0F, 1.0F});
				commandBuffer.beginRenderPass(*target.framebuffer(), target.renderArea(), clears);
				commandBuffer.bind(pipeline);
				commandBuffer.bind(descriptorSet, *layout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
				commandBuffer.draw(3, 1, 0, 0);
				commandBuffer.endRenderPass();

				return commandBuffer.end() && this->submitAndWait(commandBuffer);
			}

			[[nodiscard]]
			const std::shared_ptr< Vulkan::CommandPool > & pool () const noexcept { return m_pool; }

			/** @brief Records into a fresh command buffer of the pool, submits it on the renderer's queue and waits for it. */
			bool
			recordAndWait (const std::function< void (const Vulkan::CommandBuffer &) > & record) const
			{
				const Vulkan::CommandBuffer commandBuffer{m_pool};

				if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
				{
					return false;
				}

				record(commandBuffer);

				return commandBuffer.end() && this->submitAndWait(commandBuffer);
			}

		private:

			/** @brief A pipeline for the pass of a framebuffer: a fragment stage only where the pass has colours. */
			[[nodiscard]]
			std::unique_ptr< Vulkan::GraphicsPipeline >
			buildPipeline (const Graphics::RenderTarget::Abstract & target, const Vulkan::Framebuffer & framebuffer, const std::shared_ptr< Vulkan::ShaderModule > & vertexModule, const std::shared_ptr< Vulkan::PipelineLayout > & layout, bool withVertices) const
			{
				const auto & renderPass = framebuffer.renderPass();
				const bool withColor = renderPass->firstSubPassColorAttachmentCount() > 0;

				Vulkan::GraphicsPipeline::ShaderModules modules;
				modules.emplace_back(vertexModule);

				if ( withColor )
				{
					modules.emplace_back(this->module(Tests::ShaderStage::Fragment, FragmentSource, VK_SHADER_STAGE_FRAGMENT_BIT));
				}

				auto pipeline = std::make_unique< Vulkan::GraphicsPipeline >(m_device, "target-triangle");
				const Graphics::RasterizationOptions noCulling{Graphics::PolygonMode::Fill, Graphics::CullingMode::None};

				EXPECT_TRUE(pipeline->configureShaderStages(modules));

				if ( withVertices )
				{
					EXPECT_TRUE(pipeline->configureVertexInputState(m_format));
					EXPECT_TRUE(pipeline->configureInputAssemblyState(m_format));
				}
				else
				{
					EXPECT_TRUE(pipeline->configureEmptyVertexInputState());
					EXPECT_TRUE(pipeline->configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false));
				}

				/* The viewport and scissor come from the target's setViewport() at each pass. */
				EXPECT_TRUE(pipeline->configureViewportState(1, 1));
				EXPECT_TRUE(pipeline->configureDynamicStates(Vulkan::GraphicsPipeline::DynamicStates{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}));
				EXPECT_TRUE(pipeline->configureRasterizationState(Graphics::RenderPassType::SimplePass, &noCulling));
				EXPECT_TRUE(pipeline->configureMultisampleState(target));
				EXPECT_TRUE(pipeline->configureDepthStencilState(Graphics::RenderPassType::SimplePass, Tests::FakeRenderableInstance{}));

				if ( !withColor )
				{
					VkPipelineColorBlendStateCreateInfo noColor{};
					noColor.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
					EXPECT_TRUE(pipeline->configureColorBlendState(Vulkan::GraphicsPipeline::ColorBlendAttachments{}, noColor));
				}

				EXPECT_TRUE(pipeline->finalize(renderPass, layout));

				return pipeline;
			}

			[[nodiscard]]
			std::shared_ptr< Vulkan::ShaderModule >
			module (Tests::ShaderStage stage, const char * source, VkShaderStageFlagBits bit) const
			{
				return makeShaderModule(m_device, stage, source, bit);
			}

			bool
			submitAndWait (const Vulkan::CommandBuffer & commandBuffer) const
			{
				Vulkan::Sync::Fence fence{m_device};

				if ( !fence.createOnHardware() )
				{
					return false;
				}

				Vulkan::SynchInfo synchInfo;
				synchInfo.fence = fence.handle();

				return m_queue->submit(commandBuffer.handle(), synchInfo) && fence.wait(Ovl::Tests::GPUWaitLimit);
			}

			std::shared_ptr< Vulkan::Device > m_device;
			Vulkan::Queue * m_queue;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
			std::unique_ptr< Vulkan::VertexBufferObject > m_vertices;
			Graphics::VertexBufferFormat m_format;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Vulkan::PipelineLayout > m_faceLayout;
	};

	/**
	 * @brief The RGBA8 texels a fragment expression gives over a target of that size, with the sampler set filled by
	 * `bind` (binding 0 is uTexture of the sampler type); empty, with a test failure, when a step fails.
	 */
	inline std::vector< uint8_t >
	drawTexels (Graphics::Renderer & renderer, const TargetPainter & painter, uint32_t width, uint32_t height, const std::string & samplerType, const std::string & expression, const std::function< bool (const Vulkan::DescriptorSet &) > & bind)
	{
		const auto reader = std::make_shared< Graphics::RenderTarget::View2D >("Reader", width, height, Graphics::FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false);
		EXPECT_TRUE(reader->createRenderTarget(renderer));

		const auto set = makeSamplerSet(renderer);
		EXPECT_TRUE(bind(*set));
		EXPECT_TRUE(painter.renderFullScreen(*reader, samplerType, expression, *set));
		reader->markRendered();

		Graphics::RenderTarget::Abstract::CapturePixmaps pixmaps;
		EXPECT_TRUE(reader->capture(renderer.transferManager(), 0, true, false, false, pixmaps));

		return pixmaps[0].data();
	}

	/**
	 * @brief The RGBA8 texels of one level of a 2D texture as a shader fetches them (texelFetch through its view and
	 * sampler), drawn into an 8-bit target of that level's size and read back; empty, with a test failure, when a step fails.
	 * @param layer For a texture with a 2D-array view: the layer fetched (the view is then bound as sampler2DArray).
	 */
	inline std::vector< uint8_t >
	fetchTexels2D (Graphics::Renderer & renderer, const TargetPainter & painter, const Vulkan::TextureInterface & texture, uint32_t level, std::optional< uint32_t > layer = std::nullopt)
	{
		const auto width = std::max(texture.image()->width() >> level, 1U);
		const auto height = std::max(texture.image()->height() >> level, 1U);
		const auto bind = [&texture] (const Vulkan::DescriptorSet & set) { return set.writeCombinedImageSampler(0, texture); };

		if ( layer.has_value() )
		{
			return drawTexels(renderer, painter, width, height, "sampler2DArray", "texelFetch(uTexture, ivec3(ivec2(gl_FragCoord.xy), " + std::to_string(*layer) + "), " + std::to_string(level) + ")", bind);
		}

		return drawTexels(renderer, painter, width, height, "sampler2D", "texelFetch(uTexture, ivec2(gl_FragCoord.xy), " + std::to_string(level) + ")", bind);
	}

	/** @brief fetchTexels2D() through a 2D view of one layer of an image, with a sampler of the caller's. */
	inline std::vector< uint8_t >
	fetchTexels2D (Graphics::Renderer & renderer, const TargetPainter & painter, const Vulkan::Image & image, const Vulkan::ImageView & view, const Vulkan::Sampler & sampler, uint32_t level)
	{
		const auto width = std::max(image.width() >> level, 1U);
		const auto height = std::max(image.height() >> level, 1U);

		return drawTexels(renderer, painter, width, height, "sampler2D", "texelFetch(uTexture, ivec2(gl_FragCoord.xy), " + std::to_string(level) + ")", [&] (const Vulkan::DescriptorSet & set) {
			return set.writeCombinedImageSampler(0, image, view, sampler);
		});
	}
}
