/*
 * Checks the GLSL of the probe volume's compute programs, first as text and compiled SPIR-V, then
 * by running its index and mapping functions on a Vulkan device. The plain tests compile the
 * sources, validate them and compare the reflected parameter block with one table of byte offsets.
 * The fixture tests splice a small main body after the shared probe code, run it through evaluate,
 * and compare the integers left in a results buffer with values worked out by hand. Both halves
 * rest on the same block layout: parameterBlock writes counts and scroll at the offsets that the
 * reflection test pins down.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/IrradianceProbes/ProbeGridPlanning.hpp"
#include "Graphics/IrradianceProbes/ProbeShaders.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"

using namespace Ovl::Graphics::IrradianceProbes;

namespace
{
	// One program under test: a label for failure output, its full GLSL text, and a fragment of a
	// declaration that the text must contain.
	struct ProgramCase
	{
		const char * name;
		std::string source;
		// Matched as a plain substring, so spacing and the order of layout qualifiers count:
		// reformatting the shader's declaration breaks the match even when the GLSL means the
		// same.
		const char * atlasDeclaration;
	};

	// The sources are generated anew on each call and owned by the returned vector, so a caller
	// must keep that vector alive while it uses them.
	std::vector< ProgramCase >
	programCases ()
	{
		return {
			{TraceProgramName, traceComputeShader(), "writeonly buffer ProbeRayData"},
			{BlendIrradianceProgramName, blendIrradianceComputeShader(), "binding = 1, rgba16f) uniform image2DArray"},
			{BlendDistanceProgramName, blendDistanceComputeShader(), "binding = 2, rg16f) uniform image2DArray"},
			{BorderIrradianceProgramName, borderIrradianceComputeShader(), "binding = 1, rgba16f) uniform image2DArray atlas"},
			{BorderDistanceProgramName, borderDistanceComputeShader(), "binding = 2, rg16f) uniform image2DArray atlas"}
		};
	}

	/* The parameter block as the volume writes it: offset of each member. */
	const std::vector< std::pair< const char *, int32_t > > BlockOffsets{
		{"originSpacing", 0}, {"probeCounts", 16}, {"scrollReset", 32}, {"resetPlanes", 48}, {"biasHysteresis", 64}, {"skyAmbient", 80},
		{"ambientColor", 96}, {"rotation0", 112}, {"rotation1", 128}, {"rotation2", 144}, {"skyStarMask", 160}, {"iblParams", 176}
	};
}

/* Each program compiles (the trace with ray queries), passes spirv-val, and sees the parameter block at the offsets the volume writes. */
TEST(ProbeShadersTest, EveryProgramCompilesWithTheBlockLayout)
{
	for ( const auto & program : programCases() )
	{
		// The checks below do not print the program's name themselves; the trace adds it to each
		// failure until the end of the iteration.
		SCOPED_TRACE(program.name);

		// Searching backwards from position 0 can only match at the very start, so this is a
		// prefix test. GLSL wants the version directive ahead of the other code.
		EXPECT_EQ(program.source.rfind("#version 460\n", 0), 0U);
		EXPECT_NE(program.source.find(program.atlasDeclaration), std::string::npos);

		std::string log;
		const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Compute, program.source, &log);
		// A missing result ends the test here, because the next line dereferences the words. The
		// compiler's log is the failure message.
		ASSERT_TRUE(words.has_value()) << log;
		EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &log)) << log;

		const auto blocks = Ovl::Tests::reflectBlocks(Ovl::Tests::ShaderStage::Compute, program.source, &log);
		ASSERT_TRUE(blocks.contains("IrradianceProbeParams")) << log;
		const auto & block = blocks.at("IrradianceProbeParams");
		// With the offsets checked below, the size catches a member added at the end of the block,
		// which would leave the listed offsets unchanged.
		EXPECT_EQ(block.size, static_cast< int32_t >(ParameterBlockBytes));

		for ( const auto & [member, offset] : BlockOffsets )
		{
			// The lookup with at() would throw for an unknown name, so a renamed member is
			// reported by its name first.
			ASSERT_TRUE(block.offsets.contains(member)) << member;
			EXPECT_EQ(block.offsets.at(member), offset) << member;
		}
	}
}

/* The probe block declares itself on the set its includer asks for, and a fragment reader can call the query. */
TEST(ProbeShadersTest, ProbeBlockServesAnySetAndTheFragmentStage)
{
	// The set number is an argument while the bindings 3, 4 and 5 are fixed. An includer must keep
	// those three bindings free in the set it picks.
	const auto block = probeBlockGLSL(3);
	EXPECT_NE(block.find("layout(set = 3, binding = 3, std140) uniform IrradianceProbeParams"), std::string::npos);
	EXPECT_NE(block.find("layout(set = 3, binding = 4) uniform sampler2DArray probeIrradianceAtlas"), std::string::npos);
	EXPECT_NE(block.find("layout(set = 3, binding = 5) uniform sampler2DArray probeDistanceAtlas"), std::string::npos);

	// The block carries no version line of its own, so the includer writes it first. The call to
	// probeIrradiance makes the compiler resolve the parameter block and the query together in a
	// fragment stage.
	const auto source = "#version 460\n" + block +
		"layout(location = 0) in vec3 position;\nlayout(location = 1) in vec3 normal;\nlayout(location = 0) out vec4 color;\n"
		"void main ()\n{\n\tcolor = vec4(probeIrradiance(position, normalize(normal), vec3(0.0, 0.0, 1.0)), 1.0);\n}\n";

	std::string log;
	const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Fragment, source, &log);
	ASSERT_TRUE(words.has_value()) << log;
	EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &log)) << log;
}

namespace
{
	/* The probe block's indexing functions evaluated on lavapipe over a parameter block written here. */
	class ProbeIndexingOnGPUTest : public Ovl::Tests::VulkanCommandPoolFixture
	{
		protected:

			// Must match the 128 written in the GLSL declaration of the results buffer in evaluate
			// and the last slot, 127, that the dispatch test uses as its counter.
			static constexpr uint32_t ResultCount{128};

			using Results = std::array< std::array< int32_t, 4 >, ResultCount >;

			/* A parameter block with the given origin and spacing, counts (w: rays) and scroll; the rest zero. */
			static std::vector< float >
			parameterBlock (const std::array< int32_t, 4 > & probeCounts, const std::array< int32_t, 4 > & scrollReset, const std::array< float, 4 > & originSpacing = {0.0F, 0.0F, 0.0F, 1.0F})
			{
				// The vector counts floats, so the byte size is divided by four. Members not
				// copied below keep the value 0.
				std::vector< float > block(ParameterBlockBytes / sizeof(float), 0.0F);
				std::memcpy(block.data(), originSpacing.data(), sizeof(originSpacing));
				// Index 4 is byte 16 and index 8 is byte 32, the offsets of probeCounts and
				// scrollReset. The integers are copied bit for bit: converting them to float would
				// give the shader other bit patterns to read as integers.
				std::memcpy(block.data() + 4, probeCounts.data(), sizeof(probeCounts));
				std::memcpy(block.data() + 8, scrollReset.data(), sizeof(scrollReset));

				return block;
			}

			// Compiles the body as the main function of a compute shader with one invocation per
			// group, runs it and copies the buffer into results. It returns false when a step
			// fails and leaves results untouched then. Most of these exits report nothing
			// themselves, so callers wrap the call in ASSERT_TRUE.
			bool
			evaluate (const std::vector< float > & block, const std::string & body, Results & results, ProbeDispatch dispatch = {1, 1})
			{
				using namespace Ovl::Vulkan;

				// The results buffer takes binding 6 because the probe block already occupies 3 to
				// 5 of the same set.
				const auto source = "#version 460\nlayout(local_size_x = 1) in;\n" + probeBlockGLSL(0) + probeLinearGroupGLSL() +
					"layout(std430, set = 0, binding = 6) buffer Results { ivec4 values[128]; } results;\n\nvoid main ()\n{\n" + body + "}\n";

				std::string log;
				const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Compute, source, &log);

				if ( !words.has_value() )
				{
					// The generated source is printed with the log, since the line numbers in
					// compiler messages refer to this assembled text and not to the test's body. A
					// fatal assertion cannot be used in a function that returns bool.
					ADD_FAILURE() << log << source;

					return false;
				}

				EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &log)) << log;

				ShaderModule module{m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
				auto setLayout = std::make_shared< DescriptorSetLayout >(m_device, "ProbeIndexing");
				// The block also declares samplers at bindings 4 and 5, which this layout omits.
				// That is valid only while the body calls no function that reads an atlas, as a
				// pipeline layout must cover what the shader statically uses.
				EXPECT_TRUE(setLayout->declare({3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				EXPECT_TRUE(setLayout->declare({6, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));

				if ( !module.createOnHardware() || !setLayout->createOnHardware() )
				{
					return false;
				}

				auto layout = std::make_shared< PipelineLayout >(m_device, "ProbeIndexing", PipelineLayout::SetLayouts{setLayout}, PipelineLayout::PushConstantRanges{});
				ComputePipeline pipeline{m_device, layout};

				if ( !layout->createOnHardware() || !pipeline.setShaderModule(module) || !pipeline.createOnHardware() )
				{
					return false;
				}

				Buffer parameters{m_device, 0, ParameterBlockBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true};
				Buffer output{m_device, 0, sizeof(results), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
				// The results are read back through a mapping after the dispatch, so the request
				// is made before the buffer is created on the device.
				output.setHostReadable(true);

				// Zeroing the output matters: a body may write only some slots, and the atomic
				// counters of the split dispatch test start from what the buffer holds.
				if ( !parameters.createOnHardware() || !parameters.writeData(block) || !output.createOnHardware() || !output.writeData(std::vector< int32_t >(ResultCount * 4, 0)) )
				{
					return false;
				}

				auto pool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1);
				EXPECT_TRUE(pool->createOnHardware());
				DescriptorSet set{pool, setLayout};

				if ( !set.create() || !set.writeUniformBuffer(3, {parameters.handle(), 0, VK_WHOLE_SIZE}) || !set.writeStorageBuffer(6, {output.handle(), 0, VK_WHOLE_SIZE}) )
				{
					return false;
				}

				// The lambda captures local objects by reference, which holds because the call
				// waits for the submission before it returns.
				const auto submitted = this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
					commandBuffer.bind(pipeline);
					commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
					commandBuffer.dispatch(dispatch.groupsX, dispatch.groupsY, 1);
					// Makes the shader's writes available to host reads. Without this dependency,
					// waiting for the submission alone would not make them visible to the mapped
					// pointer.
					commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
						VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
				});

				if ( !submitted )
				{
					return false;
				}

				const auto * data = output.mapMemory(0, output.bytes());

				if ( data == nullptr )
				{
					return false;
				}

				// Copied before the unmap, after which the pointer is no longer valid. The buffer
				// was sized from the same array, so both sides have the same length.
				std::memcpy(results.data(), data, sizeof(results));
				output.unmapMemory(0, output.bytes());
				m_device->waitIdle("ProbeIndexingOnGPUTest");

				return true;
			}
	};
}

/* The update passes' linear index runs x fastest, then z, then y; storage slots and grid indices undo each other across the scroll. */
TEST_F(ProbeIndexingOnGPUTest, LinearIndicesAndScrolledSlots)
{
	// Slots 0 to 5 turn linear indices into slots, 6 to 9 apply the scroll, and slot 10 packs two
	// tile origins in one vector. For example 17 = 1 + 16 × 1 gives x = 1 and z = 1, while 256 =
	// 16 × 16 is one full layer and gives y = 1.
	constexpr auto Body{R"(	results.values[0] = ivec4(probeSlotFromLinear(17), 0);
	results.values[1] = ivec4(probeSlotFromLinear(256), 0);
	results.values[2] = ivec4(probeSlotFromLinear(0), 0);
	results.values[3] = ivec4(probeSlotFromLinear(15), 0);
	results.values[4] = ivec4(probeSlotFromLinear(16 * 16 * 8 - 1), 0);
	results.values[5] = ivec4(probeSlotFromLinear(3 + 16 * 5 + 256 * 6), 0);
	results.values[6] = ivec4(probeStorageSlot(ivec3(0, 0, 0)), 0);
	results.values[7] = ivec4(probeStorageSlot(ivec3(15, 7, 1)), 0);
	results.values[8] = ivec4(probeGridIndex(ivec3(0, 0, 0)), 0);
	results.values[9] = ivec4(probeGridIndex(probeStorageSlot(ivec3(14, 6, 9))), 0);
	results.values[10] = ivec4(probeTileOrigin(ivec3(2, 5, 3), ProbeIrradianceTexels), probeTileOrigin(ivec3(2, 5, 3), ProbeDistanceTexels));
)"};

	Results values{};
	// The y count of 8 differs from the 16 of x and z, so swapping y and z in the index arithmetic
	// changes the results.
	ASSERT_TRUE(this->evaluate(parameterBlock({16, 8, 16, 128}, {3, 1, 15, 0}), Body, values));

	// Traced by hand: grid (15, 7, 1) plus the scroll is (18, 8, 16), which wraps to (2, 0, 0).
	// Slot (0, 0, 0) minus the scroll is (-3, -1, -15), which wraps to (13, 7, 1), so the
	// remainder must not stay negative. The tile origin uses x and z only: 2 × 10 + 1 = 21 and 3 ×
	// 10 + 1 = 31, then 2 × 18 + 1 = 37 and 3 × 18 + 1 = 55.
	const std::vector< std::pair< size_t, std::array< int32_t, 4 > > > expected{
		{0, {1, 0, 1, 0}}, {1, {0, 1, 0, 0}}, {2, {0, 0, 0, 0}}, {3, {15, 0, 0, 0}}, {4, {15, 7, 15, 0}}, {5, {3, 6, 5, 0}},
		/* Scroll (3, 1, 15): slot = grid + scroll wrapped, grid = slot - scroll wrapped. */
		{6, {3, 1, 15, 0}}, {7, {2, 0, 0, 0}}, {8, {13, 7, 1, 0}}, {9, {14, 6, 9, 0}},
		/* Tiles of 10 and 18 texels, interior one texel in. */
		{10, {21, 31, 37, 55}}
	};

	for ( const auto & [index, value] : expected )
	{
		EXPECT_EQ(values[index], value) << "result " << index;
	}
}

/* A dispatch split over y rounds its last row up: every probe's group runs once and the groups past the volume do nothing. */
TEST_F(ProbeIndexingOnGPUTest, SplitDispatchCoversEveryProbeOnce)
{
	// Invocations run in parallel and may hit the same slot, so both counts are atomic. A probe
	// visited twice would show 2 in its own slot, and surplus groups gather in the y component of
	// slot 127, beyond the 100 probes.
	constexpr auto Body{R"(	const uint probe = probeLinearGroup();

	if ( probeGroupInVolume(probe) )
	{
		atomicAdd(results.values[probe].x, 1);
	}
	else
	{
		atomicAdd(results.values[127].y, 1);
	}
)"};

	/* 5 × 4 × 5 = 100 probes in rows of 7 groups: 15 rows, 5 groups past the end. */
	const auto dispatch = splitDispatch(100, 7, 65535);
	// The result is dereferenced below, so an empty one has to end the test.
	ASSERT_TRUE(dispatch.has_value());
	ASSERT_EQ(dispatch->groupsX, 7U);
	ASSERT_EQ(dispatch->groupsY, 15U);

	Results values{};
	ASSERT_TRUE(this->evaluate(parameterBlock({5, 4, 5, 8}, {0, 0, 0, 0}), Body, values, *dispatch));

	// Slots 100 to 126 must stay 0: they would reveal a surplus group that was taken for a probe.
	// Slot 127 is left to the check that follows.
	for ( size_t probe = 0; probe < 127; ++probe )
	{
		EXPECT_EQ(values[probe][0], probe < 100 ? 1 : 0) << "probe " << probe;
	}

	EXPECT_EQ(values[127][1], 5);
}

/* The octahedral map round-trips over both hemispheres, and the volume weight falls to 0 on the boundary and is 1 one spacing inside. */
TEST_F(ProbeIndexingOnGPUTest, OctahedralMapAndVolumeWeight)
{
	// These are unit vectors (0.48² + 0.6² + 0.64² = 1), so the decoded direction can be compared
	// with the input directly. Both poles, two equator axes and mixed signs exercise the fold.
	const std::vector< std::array< float, 3 > > directions{
		{0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, -1.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, -1.0F, 0.0F}, {0.48F, -0.6F, 0.64F}, {-0.48F, 0.6F, -0.64F}, {-0.36F, -0.48F, -0.8F}, {0.8F, 0.36F, -0.48F}
	};

	std::string body;

	for ( size_t index = 0; index < directions.size(); ++index )
	{
		const auto & d = directions[index];
		// std::to_string prints six decimals, so a whole number such as 1 becomes 1.000000, a
		// float literal in GLSL, and the two-decimal components lose nothing.
		const auto vector = "vec3(" + std::to_string(d[0]) + ", " + std::to_string(d[1]) + ", " + std::to_string(d[2]) + ")";
		// The results buffer holds integers, so floats travel as their bit patterns and asFloat
		// restores them. Decoded directions start at slot 0, encoded coordinates at 16 and weights
		// at 32. Neither list may outgrow the gap before the next start.
		body += "\tresults.values[" + std::to_string(index) + "] = floatBitsToInt(vec4(probeOctDecode(probeOctEncode(" + vector + ")), 0.0));\n";
		body += "\tresults.values[" + std::to_string(16 + index) + "] = floatBitsToInt(vec4(probeOctEncode(" + vector + "), 0.0, 0.0));\n";
	}

	/* Volume from (-4, 0, 2) with spacing 2 over 5 × 3 × 4 probes: extent (8, 4, 6). */
	const std::vector< std::pair< std::array< float, 3 >, float > > weights{
		{{-4.0F, 1.0F, 5.0F}, 0.0F}, {{4.0F, 2.0F, 5.0F}, 0.0F}, {{0.0F, 4.0F, 5.0F}, 0.0F}, {{0.0F, 2.0F, 8.0F}, 0.0F},
		{{-2.0F, 2.0F, 4.0F}, 1.0F}, {{0.0F, 2.0F, 5.0F}, 1.0F}, {{-3.0F, 2.0F, 5.0F}, 0.5F}, {{-3.0F, 1.0F, 3.0F}, 0.125F}, {{-5.0F, 2.0F, 5.0F}, 0.0F}
	};

	for ( size_t index = 0; index < weights.size(); ++index )
	{
		const auto & p = weights[index].first;
		body += "\tresults.values[" + std::to_string(32 + index) + "] = floatBitsToInt(vec4(probeVolumeWeight(vec3(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")), 0.0, 0.0, 0.0));\n";
	}

	Results values{};
	// The spacing travels in the fourth component of the origin. Five probes span four intervals,
	// hence an extent of 4 × 2 = 8 along x.
	ASSERT_TRUE(this->evaluate(parameterBlock({5, 3, 4, 8}, {0, 0, 0, 0}, {-4.0F, 0.0F, 2.0F, 2.0F}), body, values));

	// Copies the bits instead of casting the pointer, which would break the aliasing rules. The
	// values are captured by reference and must already hold the results.
	const auto asFloat = [&values] (size_t index, size_t component) {
		float value;
		std::memcpy(&value, &values[index][component], sizeof(value));

		return value;
	};

	for ( size_t index = 0; index < directions.size(); ++index )
	{
		const auto & d = directions[index];

		for ( size_t c = 0; c < 3; ++c )
		{
			EXPECT_NEAR(asFloat(index, c), d[c], 1e-5F) << "direction " << index << ", component " << c;
		}

		/* The map lands in [-1, 1]²; the lower hemisphere folds outside the diamond |u| + |v| ≤ 1. */
		const auto u = asFloat(16 + index, 0);
		const auto v = asFloat(16 + index, 1);
		EXPECT_LE(std::abs(u), 1.0F + 1e-6F);
		EXPECT_LE(std::abs(v), 1.0F + 1e-6F);

		// Equator directions have z = 0 and take the other branch, where they land on the
		// diamond's edge. The tolerance absorbs rounding there.
		if ( d[2] < 0.0F )
		{
			EXPECT_GE(std::abs(u) + std::abs(v), 1.0F - 1e-6F) << "direction " << index;
		}
		else
		{
			EXPECT_LE(std::abs(u) + std::abs(v), 1.0F + 1e-6F) << "direction " << index;
		}
	}

	for ( size_t index = 0; index < weights.size(); ++index )
	{
		// The weight is a product over the axes. Point (-3, 1, 3) lies one unit, half a spacing,
		// inside three faces and gets 0.5³ = 0.125, while (-3, 2, 5) is that close along x alone
		// and gets 0.5.
		EXPECT_NEAR(asFloat(32 + index, 0), weights[index].second, 1e-6F) << "point " << index;
	}
}
