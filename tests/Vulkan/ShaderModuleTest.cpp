/*
 * Covers a shader module from its specialisation constants to a real compute pipeline. The tests
 * without a device check how constants are packed, limited and hashed, and when the stage info
 * picks them up. The fixture tests compile GLSL and create modules on a device. Stage info is a
 * snapshot: it follows the constants only once it has been prepared or rebuilt after they were
 * set.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "Support/GLSLCompiler.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/ShaderModule.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using ShaderModuleTest = Ovl::Tests::VulkanDeviceFixture;

	// Constant IDs 3 and 5 and the storage buffer at set 0, binding 0 must match what the pipeline
	// test below sets and declares.
	constexpr auto ComputeSource{R"(#version 450
layout(local_size_x = 1) in;
layout(constant_id = 3) const bool Enabled = false;
layout(constant_id = 5) const float Scale = 1.0;
layout(set = 0, binding = 0) buffer Output { float values[]; };
void main ()
{
	values[0] = Enabled ? Scale : 0.0;
}
)"};

	std::vector< uint32_t >
	compileCompute ()
	{
		std::string log;
		auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Compute, ComputeSource, &log);
		// A failed compile is reported with the compiler's log but does not stop the caller, which
		// then receives an empty binary.
		EXPECT_TRUE(words.has_value()) << log;

		return words.value_or(std::vector< uint32_t >{});
	}

	/** The standard FNV-1a of the bytes (unsigned bytes), to show where the module's hash departs from it. */
	uint64_t
	standardFNV1a (const std::vector< uint8_t > & bytes)
	{
		uint64_t hash = 0xcbf29ce484222325ULL;

		for ( const auto byte : bytes )
		{
			// The byte is unsigned, so widening it to 64 bits adds only zeros: 0x80 alters the low
			// eight bits alone. The multiplication wraps modulo 2^64.
			hash ^= byte;
			hash *= 0x100000001b3ULL;
		}

		return hash;
	}
}

TEST(ShaderModuleConstantsTest, ValuesArePackedBackToBackWithTheirMapEntries)
{
	// A null device is enough here, because constants are kept on the host and nothing is created
	// from the binary.
	ShaderModule module{nullptr, VK_SHADER_STAGE_COMPUTE_BIT, {0x07230203U}};

	// The IDs are deliberately out of order, to show that storage follows the order of the calls
	// and not the ID.
	module.setSpecializationConstant(3, true);
	module.setSpecializationConstant(7, false);
	module.setSpecializationConstant(9, 1.0F);
	module.setSpecializationConstant(2, int32_t{-2});
	module.setSpecializationConstant(4, uint32_t{0xA1B2C3D4U});

	// Each value takes four bytes, even a bool, as Vulkan expects a VkBool32 for boolean
	// constants. The bytes are little-endian: 1.0F is 0x3F800000 and gives 00 00 80 3F, while -2
	// is 0xFFFFFFFE and gives FE FF FF FF.
	const std::vector< uint8_t > expected{
		0x01, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x80, 0x3F,
		0xFE, 0xFF, 0xFF, 0xFF,
		0xD4, 0xC3, 0xB2, 0xA1
	};
	EXPECT_EQ(module.specializationData(), expected);

	// Each row is constant ID, offset, size. Offsets grow by four per call, so ID 2, set fourth,
	// lies at 12.
	const std::array< std::array< uint32_t, 3 >, 5 > entries{{{3, 0, 4}, {7, 4, 4}, {9, 8, 4}, {2, 12, 4}, {4, 16, 4}}};
	// Must be fatal: the loop below indexes the map with the bounds of the expected table.
	ASSERT_EQ(module.specializationMap().size(), entries.size());

	for ( size_t index = 0; index < entries.size(); ++index )
	{
		const auto & entry = module.specializationMap()[index];
		EXPECT_EQ(entry.constantID, entries[index][0]) << index;
		EXPECT_EQ(entry.offset, entries[index][1]) << index;
		EXPECT_EQ(entry.size, entries[index][2]) << index;
	}
}

TEST(ShaderModuleConstantsTest, NinthConstantThrowsAndLeavesTheDataAsItWas)
{
	ShaderModule module{nullptr, VK_SHADER_STAGE_COMPUTE_BIT, {0x07230203U}};

	// Fills the slots with IDs 0 to 7, so ID 8 below is a new constant and not a repeat of a
	// stored one.
	for ( uint32_t constantID = 0; constantID < ShaderModule::MaxSpecializationConstants; ++constantID )
	{
		module.setSpecializationConstant(constantID, constantID);
	}

	EXPECT_THROW(module.setSpecializationConstant(8, uint32_t{8}), std::length_error);
	// Eight constants of four bytes make 32; a larger size would mean the refused value had been
	// partly appended.
	EXPECT_EQ(module.specializationData().size(), 32U);
	EXPECT_EQ(module.specializationMap().size(), 8U);
}

TEST(ShaderModuleConstantsTest, HashTakesEachByteAsSigned)
{
	ShaderModule empty{nullptr, VK_SHADER_STAGE_VERTEX_BIT, {0x07230203U}};
	// With no constants the hash is 0, not the start value that the standard form returns for
	// empty input.
	EXPECT_EQ(empty.specializationConstantsHash(), 0U);

	/* The data bytes 80 00 00 00: the widened 0x80 sets the upper bits, unlike the standard form. */
	ShaderModule high{nullptr, VK_SHADER_STAGE_VERTEX_BIT, {0x07230203U}};
	high.setSpecializationConstant(0, uint32_t{0x80});
	EXPECT_EQ(high.specializationConstantsHash(), 0xf3fa3fbe32dc2575ULL);
	EXPECT_NE(high.specializationConstantsHash(), standardFNV1a(high.specializationData()));

	/* Bytes below 0x80 agree with the standard form. */
	ShaderModule low{nullptr, VK_SHADER_STAGE_VERTEX_BIT, {0x07230203U}};
	// 0x7F is the largest byte whose sign bit is clear, hence the last one for which both forms
	// give the same result.
	low.setSpecializationConstant(0, uint32_t{0x7F});
	EXPECT_EQ(low.specializationConstantsHash(), standardFNV1a(low.specializationData()));

	ShaderModule mixed{nullptr, VK_SHADER_STAGE_VERTEX_BIT, {0x07230203U}};
	mixed.setSpecializationConstant(0, true);
	// Adds four 0xFF bytes after 01 00 00 00, so the sign extension is applied repeatedly and in
	// the middle of a longer run.
	mixed.setSpecializationConstant(1, int32_t{-1});
	EXPECT_EQ(mixed.specializationConstantsHash(), 0x2121c7316e7b8f00ULL);
}

TEST(ShaderModuleStageInfoTest, PreparedInfoPointsAtConstantsOnlyWhenThereAreAny)
{
	ShaderModule module{nullptr, VK_SHADER_STAGE_FRAGMENT_BIT, {0x07230203U}};

	// Preparing fills the structure from host data alone, so it succeeds with no device and no
	// Vulkan module.
	ASSERT_TRUE(module.preparePipelineShaderStageCreateInfo());
	const auto & bare = module.pipelineShaderStageCreateInfo();
	EXPECT_EQ(bare.sType, VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
	EXPECT_EQ(bare.stage, VK_SHADER_STAGE_FRAGMENT_BIT);
	EXPECT_STREQ(bare.pName, "main");
	EXPECT_EQ(bare.pSpecializationInfo, nullptr);

	module.setSpecializationConstant(1, 2.5F);
	/* Setting a constant does not touch the stage info until it is prepared again. */
	EXPECT_EQ(module.pipelineShaderStageCreateInfo().pSpecializationInfo, nullptr);

	ASSERT_TRUE(module.preparePipelineShaderStageCreateInfo());
	const auto * specialization = module.pipelineShaderStageCreateInfo().pSpecializationInfo;
	ASSERT_NE(specialization, nullptr);
	EXPECT_EQ(specialization->mapEntryCount, 1U);
	// The specialisation info borrows the module's own vectors instead of copying them, so it is
	// tied to their current storage. Adding a constant may reallocate them, which is why the info
	// has to be prepared again before use.
	EXPECT_EQ(specialization->pMapEntries, module.specializationMap().data());
	EXPECT_EQ(specialization->dataSize, 4U);
	EXPECT_EQ(specialization->pData, module.specializationData().data());
}

TEST(ShaderModuleStageInfoTest, RefusalsLeaveTheStageInfoUnchanged)
{
	Ovl::Tests::TraceCapture capture;

	ShaderModule neverCreated{nullptr, VK_SHADER_STAGE_VERTEX_BIT, {0x07230203U}};
	neverCreated.setSpecializationConstant(0, true);
	// Unlike preparing, rebuilding demands a created module. The refusal comes before any field is
	// written, so stage remains zero and the constant set above is not attached.
	EXPECT_FALSE(neverCreated.rebuildPipelineShaderStageCreateInfo());
	EXPECT_EQ(neverCreated.pipelineShaderStageCreateInfo().stage, 0);
	EXPECT_EQ(neverCreated.pipelineShaderStageCreateInfo().pSpecializationInfo, nullptr);
	EXPECT_EQ(capture.count(Severity::Error, ShaderModule::TracerTag, "Cannot rebuild pipeline shader stage create info - shader module not created !"), 1U);

	// Zero names no shader stage, which the constructor accepts and preparation rejects.
	ShaderModule noStage{nullptr, static_cast< VkShaderStageFlagBits >(0), {0x07230203U}};
	EXPECT_FALSE(noStage.preparePipelineShaderStageCreateInfo());
	EXPECT_EQ(capture.count(Severity::Error, ShaderModule::TracerTag, "Unable to determine the vulkan shader type !"), 1U);

	EXPECT_FALSE(noStage.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, ShaderModule::TracerTag, "No device to create this shader module !"), 1U);
}

TEST_F(ShaderModuleTest, CompiledModuleSpecialisesAComputePipeline)
{
	auto module = std::make_shared< ShaderModule >(m_device, VK_SHADER_STAGE_COMPUTE_BIT, compileCompute());
	ASSERT_TRUE(module->createOnHardware());
	EXPECT_TRUE(module->isCreated());

	// Held as a reference on purpose: the checks after the rebuild read the new contents through
	// it, without asking the module again.
	const auto & stageInfo = module->pipelineShaderStageCreateInfo();
	EXPECT_EQ(stageInfo.module, module->handle());
	EXPECT_EQ(stageInfo.stage, VK_SHADER_STAGE_COMPUTE_BIT);
	EXPECT_EQ(stageInfo.pSpecializationInfo, nullptr);

	module->setSpecializationConstant(3, true);
	module->setSpecializationConstant(5, 4.0F);
	// Creation already prepared the stage info without constants, so they reach the pipeline only
	// through this call.
	ASSERT_TRUE(module->rebuildPipelineShaderStageCreateInfo());
	ASSERT_NE(stageInfo.pSpecializationInfo, nullptr);
	EXPECT_EQ(stageInfo.pSpecializationInfo->mapEntryCount, 2U);

	/* A pipeline made from the stage info: the validation layer checks the module and the constants' layout. */
	LayoutManager layouts;
	layouts.setDevice(m_device);
	ASSERT_TRUE(layouts.initialize());

	auto setLayout = layouts.prepareNewDescriptorSetLayout("ComputeOutput");
	// Mirrors the shader's Output buffer: binding 0, one storage buffer, visible to the compute
	// stage. Being first in the list passed to getPipelineLayout makes this layout set 0.
	ASSERT_TRUE(setLayout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
	ASSERT_TRUE(layouts.createDescriptorSetLayout(setLayout));
	const auto pipelineLayout = layouts.getPipelineLayout({setLayout});
	ASSERT_NE(pipelineLayout, nullptr);

	const auto getProcAddr = m_harness->loader().getInstanceProcAddr();
	const auto instance = m_harness->instance().handle();
	const auto createComputePipelines = reinterpret_cast< PFN_vkCreateComputePipelines >(getProcAddr(instance, "vkCreateComputePipelines"));
	const auto destroyPipeline = reinterpret_cast< PFN_vkDestroyPipeline >(getProcAddr(instance, "vkDestroyPipeline"));
	ASSERT_NE(createComputePipelines, nullptr);

	VkComputePipelineCreateInfo pipelineInfo{};
	pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
	// Copies the structure but not what it points to, so the module and its constants must stay
	// alive and unchanged until the pipeline is created.
	pipelineInfo.stage = stageInfo;
	pipelineInfo.layout = pipelineLayout->handle();

	VkPipeline pipeline{VK_NULL_HANDLE};
	EXPECT_EQ(createComputePipelines(m_device->handle(), VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline), VK_SUCCESS);
	// Also valid if creation failed, since destroying a null pipeline handle does nothing. It runs
	// before the layouts are terminated and the device goes away.
	destroyPipeline(m_device->handle(), pipeline, nullptr);

	EXPECT_TRUE(layouts.terminate());
	EXPECT_TRUE(module->destroyFromHardware());
	EXPECT_EQ(module->handle(), VK_NULL_HANDLE);
}

TEST_F(ShaderModuleTest, RefusesAnEmptyBinary)
{
	Ovl::Tests::TraceCapture capture;
	// The device is real, so the refusal can only come from the empty binary.
	ShaderModule module{m_device, VK_SHADER_STAGE_VERTEX_BIT, {}};

	EXPECT_FALSE(module.createOnHardware());
	EXPECT_EQ(module.handle(), VK_NULL_HANDLE);
	EXPECT_EQ(capture.count(Severity::Error, ShaderModule::TracerTag, "There is no shader binary !"), 1U);
}

TEST_F(ShaderModuleTest, ModuleWithoutStageFailsButIsReleased)
{
	Ovl::Tests::TraceCapture capture;

	{
		// The inner scope ends the module's life before the messages are counted, so anything its
		// destructor logs is included.
		ShaderModule module{m_device, static_cast< VkShaderStageFlagBits >(0), compileCompute()};

		EXPECT_FALSE(module.createOnHardware());
		EXPECT_FALSE(module.isCreated());
		/* The Vulkan module exists; the destructor must release it, or the device reports a leaked object. */
		EXPECT_NE(module.handle(), VK_NULL_HANDLE);
	}

	// Two errors are expected, one from the stage lookup and one from the creation step that
	// depended on it.
	EXPECT_EQ(capture.count(Severity::Error, ShaderModule::TracerTag, "Unable to determine the vulkan shader type !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, ShaderModule::TracerTag, "Unable to prepare the pipeline shader stage createInfo !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, "VulkanObject", "A Vulkan object is not correctly destroyed !"), 0U);
}
