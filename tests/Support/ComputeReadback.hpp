/*
 * Runs a GLSL compute program once and brings its output back to the CPU, so that a test can
 * compare shader results with reference values. The steps follow Vulkan's order: compile, declare
 * the bindings, create the objects, write the descriptor set, record, submit, wait, then map and
 * copy. Failures that leave nothing to run or read add a test failure and return an empty vector,
 * while those checked with EXPECT_TRUE are reported and the function goes on. Everything is built
 * anew for each call, so calls share no state but the device and its queue.
 */
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/GLSLCompiler.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief Compiles a compute program and runs it over @p count work groups on the device's graphics queue (waits for
	 * it), then answers the vec4 values it wrote. Set 0 of the program: with @p texture, binding 0 that texture (a
	 * combined image sampler) and binding 1 the output buffer `vec4 values[]`; without, the output buffer at binding 0.
	 * @return Empty, with a test failure, when something cannot be made or does not run.
	 */
	[[nodiscard]]
	inline std::vector< std::array< float, 4 > >
	runComputeToVectors (const std::shared_ptr< Vulkan::Device > & device, const std::string & source, size_t count, const Vulkan::TextureInterface * texture = nullptr)
	{
		std::string log;
		const auto words = compileGLSL(ShaderStage::Compute, source, &log);

		if ( !words.has_value() )
		{
			ADD_FAILURE() << log;

			return {};
		}

		// The texture, when given, takes binding 0 and moves the output buffer to 1; the shader
		// source must declare the same numbers.
		const uint32_t outputBinding = texture != nullptr ? 1 : 0;
		Vulkan::ShaderModule module{device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
		auto setLayout = std::make_shared< Vulkan::DescriptorSetLayout >(device, "ComputeReadback");
		// The pool holds a single set, so one descriptor of each type in use is enough.
		std::vector< VkDescriptorPoolSize > sizes{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}};

		if ( texture != nullptr )
		{
			EXPECT_TRUE(setLayout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
			sizes.push_back({VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1});
		}

		EXPECT_TRUE(setLayout->declare({outputBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
		auto layout = std::make_shared< Vulkan::PipelineLayout >(device, "ComputeReadback", Vulkan::PipelineLayout::SetLayouts{setLayout}, Vulkan::PipelineLayout::PushConstantRanges{});
		auto pool = std::make_shared< Vulkan::DescriptorPool >(device, sizes, 1);
		// Each vec4 takes 16 bytes, the array stride a storage block gives it too: a count of 4
		// makes a 64-byte buffer.
		const size_t bytes = count * sizeof(std::array< float, 4 >);
		Vulkan::Buffer output{device, 0, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
		output.setHostReadable(true);

		// The order matters: the pipeline layout is built from the set layout, so the latter must
		// exist on the device first. The chain stops at the first failure.
		if ( !module.createOnHardware() || !setLayout->createOnHardware() || !layout->createOnHardware() || !pool->createOnHardware() || !output.createOnHardware() )
		{
			ADD_FAILURE() << "the compute program cannot be made";

			return {};
		}

		Vulkan::ComputePipeline pipeline{device, layout};
		Vulkan::DescriptorSet set{pool, setLayout};

		// The set is allocated before its bindings are written, and both writes come before the
		// set is bound to the command buffer below.
		if ( !pipeline.setShaderModule(module) || !pipeline.createOnHardware() || !set.create() || (texture != nullptr && !set.writeCombinedImageSampler(0, *texture))
			|| !set.writeStorageBuffer(outputBinding, {output.handle(), 0, VK_WHOLE_SIZE}) )
		{
			ADD_FAILURE() << "the compute program cannot be bound";

			return {};
		}

		const auto commandPool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), true, true);
		EXPECT_TRUE(commandPool->createOnHardware());
		const Vulkan::CommandBuffer commands{commandPool};
		EXPECT_TRUE(commands.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
		commands.bind(pipeline);
		commands.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		// count is the number of work groups along X, not of invocations; it must not exceed the
		// device's maxComputeWorkGroupCount[0], which Vulkan guarantees to be at least 65535.
		commands.dispatch(static_cast< uint32_t >(count), 1, 1);
		// Waiting for the queue does not by itself make shader writes visible to the host; this
		// barrier does, for the memcpy below.
		commands.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT}, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
		EXPECT_TRUE(commands.end());

		auto * queue = device->graphicsQueues().queue(Vulkan::QueuePriority::High);

		// The wait must end before the buffer is mapped and read, and before the local command
		// buffer, pipeline and descriptor set are destroyed on return.
		if ( queue == nullptr || !queue->submit(commands.handle()) || !queue->waitIdle() )
		{
			ADD_FAILURE() << "the compute program did not run";

			return {};
		}

		std::vector< std::array< float, 4 > > values(count);
		const auto * mapped = output.mapMemory(0, bytes);

		if ( mapped == nullptr )
		{
			ADD_FAILURE() << "the output cannot be mapped";

			return {};
		}

		std::memcpy(values.data(), mapped, bytes);
		output.unmapMemory(0, bytes);

		return values;
	}
}
