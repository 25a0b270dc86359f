#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Support/GLSLCompiler.hpp"
#include "Support/TessalineTesting.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Tessaline/AbstractVertexStage.hpp"
#include "Tessaline/ComputeShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/RibbonGLSL.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"

using namespace Ovl::Tessaline;
using namespace Ovl::Vulkan;

namespace
{
	using GeneratedFunctionsTest = Ovl::Tests::VulkanCommandPoolFixture;

	/** The ribbon point buffers in set 0, as the scene generators place them in the instance-transforms set. */
	Ovl::Tests::FakeGenerator
	makeRibbonGenerator ()
	{
		return Ovl::Tests::FakeGenerator{{SetType::PerSceneTransforms}, "RibbonGenerator"};
	}

	/** One invocation evaluates the generated helpers on chosen inputs and writes vec4 results. */
	constexpr auto Evaluations{R"(	vec4 coordinates;
	vec2 beamCoordinates;
	const vec4 entityStyle = vec4(0.5, 0.0, 0.0, 4.0);
	const vec4 flatOnY = vec4(0.0, 0.0, 1.0, 0.0);
	const uvec4 span = uvec4(0u, 3u, 0u, 0u);
	const vec3 eye = vec3(5.0, 10.0, 5.0);
	results.values[0] = vec4(computeYAxis(vec3(0.0, 1.0, 0.0)), 0.0);
	results.values[1] = vec4(computeYAxis(vec3(0.0, -1.0, 0.0)), 0.0);
	results.values[2] = vec4(computeYAxis(vec3(0.0, 0.0, 1.0)), 0.0);
	results.values[3] = vec4(pathCorner(mat4(1.0), span, 18, false, entityStyle, flatOnY, eye, mat4(1.0), mat4(1.0), vec2(32.0), coordinates), 0.0);
	results.values[4] = vec4(pathCorner(mat4(1.0), span, 0, false, entityStyle, flatOnY, eye, mat4(1.0), mat4(1.0), vec2(32.0), coordinates), 0.0);
	results.values[5] = coordinates;
	results.values[6] = vec4(pathCorner(mat4(1.0), span, 5, false, entityStyle, flatOnY, eye, mat4(1.0), mat4(1.0), vec2(32.0), coordinates), 0.0);
	results.values[7] = vec4(beamOffset(0.0, 1.0, vec4(0.1, 1.0, 2.0, 3.0), vec4(1.0, 0.0, 0.0, 0.0)), beamOffset(0.5, 1.0, vec4(0.1, 0.0, 2.0, 3.0), vec4(1.0)));
	results.values[8] = beamCorner(mat4(1.0), span, 0, 0.0, vec4(0.1, 1.0, 1.0, 1.0), vec4(0.0), vec3(0.0, 0.0, 10.0), vec2(0.0), false, beamCoordinates);
	float largest = 0.0;
	for ( uint index = 0u; index < 256u; ++index ) { largest = max(largest, abs(beamHash(index * 2654435761u))); }
	results.values[9] = vec4(largest, beamNoise(3.0, 7u), 0.0, 0.0);
	results.values[10] = pathPoint(span, 7, true);
)"};
}

/* The generated GLSL helpers compute what they promise: run on lavapipe through a compute stage made of them. */
TEST_F(GeneratedFunctionsTest, BillboardAndRibbonHelpersOnTheGPU)
{
	auto generator = makeRibbonGenerator();
	ComputeShader stage{"Helpers", "450", "core"};
	stage.declare(AbstractVertexStage::generateComputeUpwardVectorFunction());
	ASSERT_TRUE(generator.declarePathBlocks(stage));
	ASSERT_TRUE(PathGLSL::declareFunctions(stage));
	ASSERT_TRUE(BeamGLSL::declareFunctions(stage));

	Declaration::ShaderStorageBlock results{0, 0, Declaration::MemoryLayout::Std430, "Results", "results"};
	results.addArrayMember(Declaration::VariableType::Vec4, "values", 11);
	ASSERT_TRUE(stage.declare(results));
	stage.addInstruction(Evaluations);

	/* The compute stage has no layout line of its own: the work group size is the default of 1. */
	ASSERT_TRUE(stage.generateSourceCode(generator));

	std::string log;
	const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Compute, stage.sourceCode(), &log);
	ASSERT_TRUE(words.has_value()) << log << stage.sourceCode();

	ShaderModule module{m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
	ASSERT_TRUE(module.createOnHardware());

	auto setLayout = std::make_shared< DescriptorSetLayout >(m_device, "Helpers");

	for ( uint32_t binding = 0; binding < 3; ++binding )
	{
		ASSERT_TRUE(setLayout->declare({binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
	}

	ASSERT_TRUE(setLayout->createOnHardware());
	auto layout = std::make_shared< PipelineLayout >(m_device, "Helpers", PipelineLayout::SetLayouts{setLayout}, PipelineLayout::PushConstantRanges{});
	ASSERT_TRUE(layout->createOnHardware());

	ComputePipeline pipeline{m_device, layout};
	ASSERT_TRUE(pipeline.setShaderModule(module));
	ASSERT_TRUE(pipeline.createOnHardware());

	/* Three points away from the origin, each stored now and one frame earlier. */
	const std::vector< float > points{5, 5, 5, 0, 5, 5, 5, 0, 6, 5, 5, 0, 6, 5, 5, 0, 7, 5, 5, 0, 7, 5, 4, 0};
	Buffer pointBuffer{m_device, 0, points.size() * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
	ASSERT_TRUE(pointBuffer.createOnHardware());
	ASSERT_TRUE(pointBuffer.writeData(points));

	Buffer directory{m_device, 0, 16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
	ASSERT_TRUE(directory.createOnHardware());

	Buffer output{m_device, 0, 11 * 4 * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
	output.setHostReadable(true);
	ASSERT_TRUE(output.createOnHardware());

	auto descriptorPool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 3}}, 1);
	ASSERT_TRUE(descriptorPool->createOnHardware());
	DescriptorSet set{descriptorPool, setLayout};
	ASSERT_TRUE(set.create());
	ASSERT_TRUE(set.writeStorageBuffer(0, {output.handle(), 0, VK_WHOLE_SIZE}));
	ASSERT_TRUE(set.writeStorageBuffer(1, {directory.handle(), 0, VK_WHOLE_SIZE}));
	ASSERT_TRUE(set.writeStorageBuffer(2, {pointBuffer.handle(), 0, VK_WHOLE_SIZE}));

	ASSERT_TRUE(this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
		commandBuffer.bind(pipeline);
		commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.dispatch(1, 1, 1);
		commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
	}));

	std::array< std::array< float, 4 >, 11 > values{};
	const auto * data = output.mapMemory(0, output.bytes());
	ASSERT_NE(data, nullptr);
	std::memcpy(values.data(), data, sizeof(values));
	output.unmapMemory(0, output.bytes());
	m_device->waitIdle("GeneratedFunctionsTest");

	const auto expectVector = [&values] (size_t index, const std::array< float, 4 > & expected, const char * what) {
		for ( size_t component = 0; component < 4; ++component )
		{
			EXPECT_NEAR(values[index][component], expected[component], 1.0e-5F) << what << ", component " << component;
		}
	};

	/* Facing straight up or down takes the fixed axis with the sign of y; otherwise the world up made perpendicular. */
	expectVector(0, {0, 0, 1, 0}, "computeYAxis up");
	expectVector(1, {0, 0, -1, 0}, "computeYAxis down");
	expectVector(2, {0, 1, 0, 0}, "computeYAxis forward");

	/* A vertex past the last segment (9 per segment) collapses onto the origin without reading a point. */
	expectVector(3, {0, 0, 0, 0}, "path vertex past the end");

	/* A flat ribbon lying across the up vector: the start corner half a width to the side, with its coordinates. */
	expectVector(4, {5, 5, 4.5F, 0}, "path start corner");
	expectVector(5, {0, -0.5F, 1, 0.5F}, "path start corner coordinates");
	/* A straight continuation: the end corner mitered at a cosine of 1. */
	expectVector(6, {6, 5, 5.5F, 0}, "path end corner");

	/* The beam's envelope is zero at its ends, and no amplitude means no offset. */
	expectVector(7, {0, 0, 0, 0}, "beam offsets");
	/* A span of three points holds one station: every vertex collapses, with coverage 0. */
	expectVector(8, {0, 0, 0, 0}, "beam with one station");

	/* The hash stays within [-1, 1]; gradient noise is 0 on the lattice. */
	EXPECT_LE(values[9][0], 1.0F);
	EXPECT_GT(values[9][0], 0.5F);
	EXPECT_NEAR(values[9][1], 0.0F, 1.0e-6F);

	/* An index past the span reads its last point, one frame earlier. */
	expectVector(10, {7, 5, 4, 0}, "clamped previous point");
}
