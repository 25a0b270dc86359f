#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/SkyAtmosphere.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Tests
{
	using Texel = std::array< float, 4 >;

	/** @brief A window-less renderer on lavapipe with a command pool of the graphics family and a trace capture. */
	class SkyFixture : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());
				const auto & device = m_harness.renderer().device();
				m_pool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), true, true);
				ASSERT_TRUE(m_pool->createOnHardware());
			}

			void
			TearDown () override
			{
				if ( m_harness.renderer().device() != nullptr )
				{
					m_harness.renderer().device()->waitIdle("SkyFixture");
				}

				m_pool.reset();
			}

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_harness.renderer(); }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::Device > & device () noexcept { return m_harness.renderer().device(); }

			[[nodiscard]]
			Vulkan::Queue & queue () noexcept { return *this->device()->graphicsQueues().queue(Vulkan::QueuePriority::High); }

			/** @brief Records into a fresh command buffer, submits it with a fence and waits. */
			bool
			submitAndWait (const std::function< void (const Vulkan::CommandBuffer &) > & record)
			{
				const Vulkan::CommandBuffer commandBuffer{m_pool};

				if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
				{
					return false;
				}

				record(commandBuffer);

				if ( !commandBuffer.end() )
				{
					return false;
				}

				Vulkan::Sync::Fence fence{this->device()};

				if ( !fence.createOnHardware() )
				{
					return false;
				}

				Vulkan::SynchInfo synchInfo;
				synchInfo.fence = fence.handle();

				return this->queue().submit(commandBuffer.handle(), synchInfo) && fence.wait(GPUWaitLimit);
			}

			/**
			 * @brief Every texel of a shader-read-only texture (2D or 3D, one level), fetched by a compute pass into a
			 * host-visible buffer: the test's own read-back, independent of the engine's transfer paths. Row-major, then slices.
			 */
			std::vector< Texel >
			readTexels (const Vulkan::TextureInterface & texture)
			{
				using namespace Ovl::Vulkan;

				const auto & image = *texture.image();
				const auto is3D = texture.dimensions() == 3;
				const auto width = image.width();
				const auto height = image.height();
				const auto depth = is3D ? image.depth() : 1U;
				const auto count = static_cast< size_t >(width) * height * depth;

				const std::string source = std::string{"#version 450\nlayout(local_size_x = 1) in;\n"} +
					"layout(set = 0, binding = 0) uniform " + (is3D ? "sampler3D" : "sampler2D") + " table;\n"
					"layout(std430, set = 0, binding = 1) buffer Out { vec4 texels[]; } outTexels;\n"
					"void main ()\n{\n\tconst uvec3 p = gl_GlobalInvocationID;\n"
					"\tconst uint index = (p.z * " + std::to_string(height) + "u + p.y) * " + std::to_string(width) + "u + p.x;\n" +
					(is3D ? "\toutTexels.texels[index] = texelFetch(table, ivec3(p), 0);\n" : "\toutTexels.texels[index] = texelFetch(table, ivec2(p.xy), 0);\n") + "}\n";

				std::string log;
				const auto words = compileGLSL(ShaderStage::Compute, source, &log);

				if ( !words.has_value() )
				{
					ADD_FAILURE() << log;

					return {};
				}

				const auto & device = this->device();
				ShaderModule module{device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
				auto setLayout = std::make_shared< DescriptorSetLayout >(device, "SkyTableReader");
				static_cast< void >(setLayout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				static_cast< void >(setLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				auto layout = std::make_shared< PipelineLayout >(device, "SkyTableReader", PipelineLayout::SetLayouts{setLayout}, PipelineLayout::PushConstantRanges{});
				ComputePipeline pipeline{device, layout};
				Buffer output{device, 0, count * sizeof(Texel), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
				output.setHostReadable(true);
				auto pool = std::make_shared< DescriptorPool >(device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1);

				if ( !module.createOnHardware() || !setLayout->createOnHardware() || !layout->createOnHardware() || !pipeline.setShaderModule(module) ||
					!pipeline.createOnHardware() || !output.createOnHardware() || !pool->createOnHardware() )
				{
					ADD_FAILURE() << "the read-back pass cannot be made";

					return {};
				}

				DescriptorSet set{pool, setLayout};

				if ( !set.create() || !set.writeCombinedImageSampler(0, *texture.imageView(), *texture.sampler(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) ||
					!set.writeStorageBuffer(1, {output.handle(), 0, VK_WHOLE_SIZE}) )
				{
					ADD_FAILURE() << "the read-back set cannot be written";

					return {};
				}

				const auto ran = this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
					commandBuffer.bind(pipeline);
					commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
					commandBuffer.dispatch(width, height, depth);
					commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
						VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
				});

				std::vector< Texel > texels(count);
				const auto * data = ran ? output.mapMemory(0, output.bytes()) : nullptr;

				if ( data == nullptr )
				{
					ADD_FAILURE() << "the read-back did not run";

					return {};
				}

				std::memcpy(texels.data(), data, count * sizeof(Texel));
				output.unmapMemory(0, output.bytes());

				return texels;
			}

			RendererHarness m_harness{{"--window-less"}};
			TraceCapture m_traces;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
	};
}
