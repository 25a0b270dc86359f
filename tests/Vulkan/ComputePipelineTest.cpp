/*
 * Takes a compute pipeline from GLSL source to verified results in host memory, and checks the
 * refusals that come before creation. The main test builds the chain in dependency order: shader
 * module, set layout, pipeline layout, pipeline, then the output buffer and the descriptor set
 * that points at it. It records one dispatch with a push constant, submits it with a fence and
 * maps the buffer once the fence has signalled. The shader, the layouts and the recorded commands
 * must agree on set 0, binding 0 and a four-byte push constant.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Support/GLSLCompiler.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using ComputePipelineTest = Ovl::Tests::VulkanDeviceFixture;

	// This is deliberately not a multiple of the local size of 64, so the last workgroup runs past
	// the end and the shader's test against the count is put to use.
	constexpr uint32_t ValueCount{1000};

	/* Fills values[i] with i * i + Offset; the offset is a specialization constant. */
	constexpr auto FillSource{R"(#version 450
layout(local_size_x = 64) in;
layout(constant_id = 0) const uint Offset = 0;
layout(push_constant) uniform Count { uint count; };
layout(set = 0, binding = 0) buffer Output { uint values[]; };
void main ()
{
	const uint index = gl_GlobalInvocationID.x;

	if ( index < count )
	{
		values[index] = index * index + Offset;
	}
}
)"};
}

TEST(ComputePipelineWithoutDeviceTest, RefusalsAndTheConstantHash)
{
	Ovl::Tests::TraceCapture capture;
	ComputePipeline pipeline{nullptr, nullptr};

	// The hash is a static constant, so it cannot tell one compute pipeline from another.
	EXPECT_EQ(ComputePipeline::getHash(), 0U);
	// The create info is filled in by the constructor and can be read although no device exists.
	EXPECT_EQ(pipeline.createInfo().stage.stage, VK_SHADER_STAGE_COMPUTE_BIT);
	EXPECT_STREQ(pipeline.createInfo().stage.pName, "main");
	EXPECT_EQ(pipeline.createInfo().basePipelineIndex, 0);

	// Both the device and the layout are null here, and the device is the one reported.
	EXPECT_FALSE(pipeline.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, ComputePipeline::TracerTag, "No device to create this compute pipeline !"), 1U);
	EXPECT_FALSE(pipeline.isCreated());
}

TEST_F(ComputePipelineTest, WithoutLayoutCreationIsRefused)
{
	Ovl::Tests::TraceCapture capture;
	ComputePipeline pipeline{m_device, nullptr};

	EXPECT_FALSE(pipeline.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, ComputePipeline::TracerTag, "No pipeline layout to create this compute pipeline !"), 1U);

	/* A module of another stage is not taken. */
	ShaderModule vertex{m_device, VK_SHADER_STAGE_VERTEX_BIT, {0x07230203U}};
	EXPECT_FALSE(pipeline.setShaderModule(vertex));
}

TEST_F(ComputePipelineTest, ADispatchFillsABufferThatReadsBackRight)
{
	const auto * queue = m_device->getPrimaryQueue(QueuePriority::High);
	ASSERT_NE(queue, nullptr);

	std::string log;
	const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Compute, FillSource, &log);
	ASSERT_TRUE(words.has_value()) << log;

	ShaderModule module{m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
	// Vulkan bakes specialization constants in when the pipeline is created, so the value must be
	// set before that. It replaces the shader's default offset of 0.
	module.setSpecializationConstant(0, uint32_t{7});
	ASSERT_TRUE(module.createOnHardware());

	auto setLayout = std::make_shared< DescriptorSetLayout >(m_device, "Fill");
	ASSERT_TRUE(setLayout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
	ASSERT_TRUE(setLayout->createOnHardware());

	// The range covers exactly the one uint of the shader's push constant block. The stage, offset
	// and size pushed later have to stay within it.
	auto layout = std::make_shared< PipelineLayout >(m_device, "Fill", PipelineLayout::SetLayouts{setLayout},
		PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(uint32_t)}});
	ASSERT_TRUE(layout->createOnHardware());

	ComputePipeline pipeline{m_device, layout};
	ASSERT_TRUE(pipeline.setShaderModule(module));
	ASSERT_TRUE(pipeline.createOnHardware());
	EXPECT_TRUE(pipeline.isCreated());
	EXPECT_EQ(pipeline.pipelineLayout(), layout);

	Buffer output{m_device, 0, ValueCount * sizeof(uint32_t), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
	output.setHostReadable(true);
	ASSERT_TRUE(output.createOnHardware());

	// Room for one set with one storage buffer, which is just what the single allocation below
	// uses up.
	auto descriptorPool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1);
	ASSERT_TRUE(descriptorPool->createOnHardware());
	DescriptorSet set{descriptorPool, setLayout};
	ASSERT_TRUE(set.create());
	// The descriptor is written before the set is bound and used, because the dispatch finds its
	// output buffer through it.
	ASSERT_TRUE(set.writeStorageBuffer(0, {output.handle(), 0, VK_WHOLE_SIZE}));

	auto commandPool = std::make_shared< CommandPool >(m_device, queue->familyIndex(), true, false);
	ASSERT_TRUE(commandPool->createOnHardware());

	{
		CommandBuffer commandBuffer{commandPool};
		ASSERT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
		commandBuffer.bind(pipeline);
		commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);

		/* The push constant goes through the raw handle: recording it has no wrapper. */
		const auto pushConstants = reinterpret_cast< PFN_vkCmdPushConstants >(
			m_harness->loader().getInstanceProcAddr()(m_harness->instance().handle(), "vkCmdPushConstants"));
		// The command is looked up by name through the loader, and a null pointer must stop the
		// test before the call.
		ASSERT_NE(pushConstants, nullptr);
		const uint32_t count = ValueCount;
		pushConstants(commandBuffer.handle(), layout->handle(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(count), &count);

		// Rounds up to whole workgroups: (1000 + 63) / 64 = 16, which is 1024 invocations. The
		// last 24 fail the shader's test and write nothing. Rounding down would give 15 groups and
		// leave values 960 to 999 unwritten.
		commandBuffer.dispatch((ValueCount + 63) / 64, 1, 1);

		// The fence alone does not make shader writes visible to the host. This barrier does, and
		// without it the mapped memory could show old contents.
		commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
		ASSERT_TRUE(commandBuffer.end());

		Sync::Fence fence{m_device};
		ASSERT_TRUE(fence.createOnHardware());
		SynchInfo synchInfo;
		synchInfo.fence = fence.handle();
		ASSERT_TRUE(queue->submit(commandBuffer.handle(), synchInfo));
		// The fence and the command buffer are destroyed at the end of this block, so the GPU must
		// be done with both by then.
		ASSERT_TRUE(fence.wait(Ovl::Tests::GPUWaitLimit));
	}

	std::vector< uint32_t > values(ValueCount);
	const auto * data = output.mapMemory(0, output.bytes());
	ASSERT_NE(data, nullptr);
	std::memcpy(values.data(), data, output.bytes());
	output.unmapMemory(0, output.bytes());

	for ( uint32_t index = 0; index < ValueCount; ++index )
	{
		// Index 3 gives 9 + 7 = 16 and index 999 gives 998008. The added 7 proves that the
		// specialization constant reached the shader, since the default would leave the bare
		// square.
		ASSERT_EQ(values[index], index * index + 7U) << "at " << index;
	}

	// A pipeline must not be destroyed while submitted work may still use it.
	m_device->waitIdle("ComputePipelineTest");
	EXPECT_TRUE(pipeline.destroyFromHardware());
	EXPECT_TRUE(pipeline.isDestroyed());
	EXPECT_EQ(pipeline.handle(), VK_NULL_HANDLE);
}
