/*
 * Checks the sizes, offsets and GLSL text computed for uniform, storage, push constant and
 * input/output blocks. The layout tests fill a block, wrap its sourceCode() in a small shader and
 * compare what glslang reflects with bytes() and the member placements, so most expected numbers
 * need not be written by hand. The remaining tests pin exact text, the effect of arrays, and the
 * refusal of duplicate or empty members.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Support/GLSLCompiler.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Declaration/Blocks.hpp"

using namespace Ovl::Tessaline::Declaration;
using Ovl::Base::Severity;
using Ovl::Tests::ShaderStage;
using Ovl::Tests::TraceCapture;

namespace
{
	/** A block filled by a case, checked under both memory layouts. */
	struct LayoutCase
	{
		const char * label;
		// Takes the abstract base, so a fill does not depend on the kind of block. Every fill must
		// begin with a float named lead: the generated shader writes to it, and its four bytes
		// force the next member to show its alignment.
		std::function< void (AbstractBufferBackedBlock &) > fill;
	};

	// Under both layouts the members sit at 0, 12 and 16 and end at 24. The vec3 gives the
	// structure an alignment of 16, so its size is rounded up to 32.
	Structure
	lightStructure ()
	{
		Structure structure{"Light", "light"};
		structure.addMember(VariableType::Vec3, "lightPosition");
		structure.addMember(VariableType::Float, "lightRadius");
		structure.addMember(VariableType::Vec2, "lightCone");

		return structure;
	}

	const std::vector< LayoutCase > LayoutCases{
		{"vec3 between floats", [] (AbstractBufferBackedBlock & block) {
			// The vec3 aligns to 16 but fills 12 bytes, so the offsets are 0, 16 and 28: the last
			// float uses the space left behind the vec3.
			block.addMember(VariableType::Float, "lead");
			block.addMember(VariableType::Vec3, "middle");
			block.addMember(VariableType::Float, "last");
		}},
		{"vec2 and vec3 packing", [] (AbstractBufferBackedBlock & block) {
			// Offsets are 0, 8, 16, 32, 40 and 48. The vec3 ends at 28, and the vec2 after it has
			// to move up to the next multiple of 8.
			block.addMember(VariableType::Float, "lead");
			block.addMember(VariableType::Vec2, "a");
			block.addMember(VariableType::Vec3, "b");
			block.addMember(VariableType::Vec2, "c");
			block.addMember(VariableType::Float, "d");
			block.addMember(VariableType::Vec4, "e");
		}},
		{"scalar and vector arrays", [] (AbstractBufferBackedBlock & block) {
			// The layouts part ways here, since std140 rounds every array stride up to 16. The
			// tail lands at 160 in std140 and at 80 in std430, where the floats are 4 bytes apart
			// and the vec2 8.
			block.addMember(VariableType::Float, "lead");
			block.addArrayMember(VariableType::Float, "weights", 4);
			block.addArrayMember(VariableType::Vec2, "offsets", 3);
			block.addArrayMember(VariableType::Vec3, "directions", 2);
			block.addMember(VariableType::Float, "tail");
		}},
		{"matrices", [] (AbstractBufferBackedBlock & block) {
			// GLSL names columns first, so Mat3x2 is three columns of two rows and is laid out as
			// an array of three vec2: 48 bytes in std140, 24 in std430. Mat2x3 has two vec3
			// columns and takes 32 bytes in both.
			block.addMember(VariableType::Float, "lead");
			block.addMember(VariableType::Mat3, "normalMatrix");
			block.addMember(VariableType::Mat3x2, "threeByTwo");
			block.addMember(VariableType::Mat4x2, "fourByTwo");
			block.addMember(VariableType::Mat2, "two");
			block.addMember(VariableType::Mat2x3, "twoByThree");
			block.addArrayMember(VariableType::Mat4, "bones", 2);
			block.addMember(VariableType::Float, "tail");
		}},
		{"booleans and integers", [] (AbstractBufferBackedBlock & block) {
			// A boolean takes four bytes in a block, like an unsigned integer. The offsets are 0,
			// 4, 16, 28, 32 and 48.
			block.addMember(VariableType::Float, "lead");
			block.addMember(VariableType::Bool, "enabled");
			block.addMember(VariableType::BVec3, "mask");
			block.addMember(VariableType::UInt, "count");
			block.addMember(VariableType::IVec2, "cell");
			block.addMember(VariableType::UVec4, "flags");
		}},
		{"doubles", [] (AbstractBufferBackedBlock & block) {
			// Alignment follows the component size: the double goes to 8 and the dvec3, aligned
			// like four doubles, to 32. It ends at 56, where the tail follows directly.
			block.addMember(VariableType::Float, "lead");
			block.addMember(VariableType::Double, "exact");
			block.addMember(VariableType::DVec3, "position");
			block.addMember(VariableType::Float, "tail");
		}},
		{"nested structures", [] (AbstractBufferBackedBlock & block) {
			// The structure sits at 16 and ends at 48, the float follows there, and the array
			// starts at 64. Three elements of 32 bytes put the tail at 160.
			block.addMember(VariableType::Float, "lead");
			block.addMember(lightStructure());
			block.addMember(VariableType::Float, "afterLight");
			block.addArrayMember(lightStructure(), "lights", 3);
			block.addMember(VariableType::Float, "tail");
		}},
	};

	/** The first leaf member glslang reports for one of ours: a structure member is reached through its first field. */
	std::string
	reflectedName (const Member::BufferBackedBlock & member)
	{
		// The first field lies at offset 0 of its structure, so its reflected offset is also the
		// offset of the structure member.
		return member.type() == VariableType::Structure ? std::string{"lightPosition"} : std::string{member.name()};
	}
}

/* Sizes and offsets follow the real std140 and std430 rules: glslang's reflection of the generated block is the judge. */
TEST(BufferBackedBlockTest, LayoutMatchesGlslangReflection)
{
	for ( const auto & testCase : LayoutCases )
	{
		for ( const auto layout : {MemoryLayout::Std140, MemoryLayout::Std430} )
		{
			SCOPED_TRACE(::testing::Message() << testCase.label << (layout == MemoryLayout::Std140 ? " (std140)" : " (std430)"));

			ShaderStorageBlock block{0, 0, layout, "Data", "ubData"};
			testCase.fill(block);

			// Writing to lead makes the shader use the block, so that reflection has a live block
			// to report.
			const std::string source = "#version 450\nlayout(local_size_x = 1) in;\n" + block.sourceCode() + "void main () { ubData.lead = 1.0; }\n";

			std::string log;
			const auto reflected = Ovl::Tests::reflectBlocks(ShaderStage::Compute, source, &log);
			// Fatal, because at() below would throw on a missing name. The log and the source are
			// printed to show why compilation failed.
			ASSERT_TRUE(reflected.contains("Data")) << log << source;

			const auto & expected = reflected.at("Data");
			EXPECT_EQ(static_cast< int32_t >(block.bytes()), expected.size) << source;

			const auto placements = block.memberPlacements();

			for ( size_t index = 0; index < block.members().size(); ++index )
			{
				const auto name = reflectedName(block.members()[index]);

				// Both members of the nested case resolve to lightPosition, so only the first, at
				// index 1, can be looked up by name. The array at index 3 is still covered by the
				// offset of the tail behind it and by the total size.
				if ( block.members()[index].type() == VariableType::Structure && index > 2 )
				{
					continue;
				}

				ASSERT_TRUE(expected.offsets.contains(name)) << name << '\n' << source;
				EXPECT_EQ(static_cast< int32_t >(placements[index].offset), expected.offsets.at(name)) << name;
			}
		}
	}
}

/* A uniform block follows the same rules as a storage block of the same layout, and an instance array multiplies its size. */
TEST(BufferBackedBlockTest, UniformBlocksAndInstanceArrays)
{
	UniformBlock single{1, 0, MemoryLayout::Std140, "View", "ubView"};
	single.addMember(VariableType::Mat4, "viewMatrix");
	single.addMember(VariableType::Vec3, "position");

	std::string log;
	const auto reflected = Ovl::Tests::reflectBlocks(ShaderStage::Vertex, "#version 450\n" + single.sourceCode() + "void main () { gl_Position = ubView.viewMatrix * vec4(ubView.position, 1.0); }\n", &log);
	ASSERT_TRUE(reflected.contains("View")) << log;
	EXPECT_EQ(static_cast< int32_t >(single.bytes()), reflected.at("View").size);
	// 64 bytes of matrix plus 12 of vec3. The end is not rounded up to 80, which matches the
	// reflected size.
	EXPECT_EQ(single.bytes(), 76U);

	UniformBlock arrayed{1, 0, MemoryLayout::Std140, "View", "ubViews", 3};
	arrayed.addMember(VariableType::Mat4, "viewMatrix");
	arrayed.addMember(VariableType::Vec3, "position");
	EXPECT_EQ(arrayed.bytes(), 3 * 76U);
	EXPECT_NE(arrayed.sourceCode().find("} ubViews[3];\n"), std::string::npos);
}

/* A run-time array counts for no element: the block ends where the array starts. */
TEST(BufferBackedBlockTest, UnsizedArraysEndTheBlock)
{
	ShaderStorageBlock block{2, 1, MemoryLayout::Std430, "PathPoints", "ubPathPoints", BufferAccess::ReadOnly};
	block.addMember(VariableType::UInt, "count");
	// The brackets belong to the member's name: they are rendered as they stand, and offsetOf()
	// needs them too. Such an array must be the last member, as GLSL allows no other place for it.
	block.addMember(VariableType::Vec4, "pathPoints[]");

	// The count ends at 4, but a vec4 array starts on a multiple of 16.
	EXPECT_EQ(block.offsetOf("pathPoints[]"), 16U);
	EXPECT_EQ(block.bytes(), 16U);

	const auto source = block.sourceCode();
	EXPECT_NE(source.find("layout (std430, set = 2, binding = 1) readonly buffer PathPoints\n{\n\tuint count;\n\tvec4 pathPoints[];\n} ubPathPoints;\n"), std::string::npos) << source;
	ASSERT_TRUE(Ovl::Tests::compileGLSL(ShaderStage::Compute, "#version 450\n" + source + "void main () { }\n").has_value());
}

TEST(BufferBackedBlockTest, LayoutPrefixAndAccessWords)
{
	ShaderStorageBlock readWrite{1, 0, MemoryLayout::Std140, "Data", "ubData"};
	EXPECT_EQ(readWrite.getLayoutQualifier(), "layout (std140, set = 1, binding = 0) ");

	// Row-major order is written out, while the default matrix order above adds no word to the
	// qualifier.
	ShaderStorageBlock rowMajor{3, 4, MemoryLayout::Std430, "Data", "ubData", BufferAccess::WriteOnly, 0, MatrixLayout::RowMajor};
	EXPECT_EQ(rowMajor.getLayoutQualifier(), "layout (row_major, std430, set = 3, binding = 4) ");

	readWrite.addMember(VariableType::Float, "value");
	rowMajor.addMember(VariableType::Float, "value");
	EXPECT_NE(readWrite.sourceCode().find(") buffer Data\n"), std::string::npos);
	EXPECT_NE(rowMajor.sourceCode().find(") writeonly buffer Data\n"), std::string::npos);

	UniformBlock qualified{0, 2, MemoryLayout::Std140, "Material", "ubMaterial"};
	// The third argument of a buffer-backed member is placed inside layout (...), unlike that of
	// an input or output block member, which is written bare in front of the type.
	qualified.addMember(VariableType::Vec4, "color", "offset = 16");
	EXPECT_NE(qualified.sourceCode().find("\tlayout (offset = 16) vec4 color;\n"), std::string::npos);
}

/* Duplicate members are found by their text, whatever object holds it. */
TEST(BufferBackedBlockTest, DuplicatesAndRefusals)
{
	const TraceCapture capture;

	UniformBlock block{0, 0, MemoryLayout::Std140, "Material", "ubMaterial"};
	// A block without members is not valid, as GLSL does not accept an empty one.
	EXPECT_FALSE(block.isValid());
	EXPECT_TRUE(block.addMember(VariableType::Vec4, "color"));
	EXPECT_TRUE(block.isValid());

	const std::string sameText{"color"};
	// The type differs as well, which shows that the name alone decides.
	EXPECT_FALSE(block.addMember(VariableType::Vec3, sameText.c_str()));
	EXPECT_EQ(capture.count(Severity::Error, "BufferBackedBlock", "This buffer backed block has already a member named 'color' !"), 1U);

	/* An array of no element is refused without a message. */
	EXPECT_FALSE(block.addArrayMember(VariableType::Float, "weights", 0));
	EXPECT_EQ(block.members().size(), 1U);

	/* The same structure twice is one declaration; another structure under that name is refused. */
	EXPECT_TRUE(block.addArrayMember(lightStructure(), "lights", 2));
	// lightStructure() builds a new object on each call, so the two are recognised as the same by
	// content and not by address.
	EXPECT_TRUE(block.addArrayMember(lightStructure(), "spares", 2));
	EXPECT_EQ(block.structureDeclarations().size(), 1U);

	Structure other{"Light"};
	other.addMember(VariableType::Float, "intensity");
	EXPECT_FALSE(block.addArrayMember(other, "others", 2));
	EXPECT_EQ(capture.count(Severity::Error, "BlockInterface", "This block interface has already declared a structure named 'Light' !"), 1U);

	UniformBlock nameless{0, 0, MemoryLayout::Std140, "Material", ""};
	nameless.addMember(VariableType::Vec4, "color");
	// Having a member is not enough: the block also needs an instance name to be valid.
	EXPECT_FALSE(nameless.isValid());
}

/* Push constants follow Vulkan's std430 rules. */
TEST(PushConstantBlockTest, SizesAndRendering)
{
	struct Case
	{
		const char * label;
		std::vector< VariableType > members;
		uint32_t bytes;
	};

	// Offsets follow std430 without rounding the end. A float then a vec2 gives 8 + 8 = 16, and a
	// float then a mat3 gives 16 + 3 * 16 = 64. The last row tells the layouts apart: 8 + 4 * 8 =
	// 40, where std140 would spread the columns 16 bytes apart and reach 80.
	for ( const auto & testCase : std::vector< Case >{
		{"mat4 then vec3", {VariableType::Mat4, VariableType::Vec3}, 76},
		{"float then vec2", {VariableType::Float, VariableType::Vec2}, 16},
		{"vec3 then float packs", {VariableType::Vec3, VariableType::Float}, 16},
		{"float then mat3", {VariableType::Float, VariableType::Mat3}, 64},
		{"vec2 then mat4x2", {VariableType::Vec2, VariableType::Mat4x2}, 40}} )
	{
		SCOPED_TRACE(testCase.label);

		PushConstantBlock block{"Matrices", "pcMatrices"};
		int index = 0;

		for ( const auto type : testCase.members )
		{
			const auto name = "member" + std::to_string(index++);
			ASSERT_TRUE(block.addMember(type, name.c_str()));
		}

		EXPECT_EQ(block.bytes(), testCase.bytes);

		std::string log;
		// Comparing member0 with itself uses the block whatever the member's type, since == gives
		// a single bool for scalars, vectors and matrices alike.
		const auto reflected = Ovl::Tests::reflectBlocks(ShaderStage::Vertex, "#version 450\n" + block.sourceCode() + "void main () { gl_Position = vec4(float(pcMatrices.member0 == pcMatrices.member0)); }\n", &log);
		ASSERT_TRUE(reflected.contains("Matrices")) << log;
		EXPECT_EQ(static_cast< int32_t >(block.bytes()), reflected.at("Matrices").size);
	}

	PushConstantBlock block{"Matrices", "pcMatrices"};
	block.addMember(VariableType::Mat4, "modelMatrix");
	block.addArrayMember(VariableType::Vec4, "extra", 2);
	EXPECT_EQ(block.sourceCode(), "layout (push_constant) uniform Matrices\n{\n\tmat4 modelMatrix;\n\tvec4 extra[2];\n} pcMatrices;\n");
}

TEST(ShaderBlockTest, RenderingOfInputAndOutputBlocks)
{
	const TraceCapture capture;

	// The unsized instance array is rendered as empty brackets, leaving the count to the shader
	// stage.
	OutputBlock output{4, "Vertex", "vertexOut", UnsizedInstanceArray};
	ASSERT_TRUE(output.addMember(VariableType::Vec3, "normal", "smooth"));
	ASSERT_TRUE(output.addMember(VariableType::UInt, "material", "flat"));
	EXPECT_FALSE(output.addMember(VariableType::Vec2, "normal"));
	EXPECT_EQ(capture.count(Severity::Error, "ShaderBlock", "This shader block has already a member named 'normal' !"), 1U);
	// Input and output blocks are not backed by a buffer, so they report no bytes even with
	// members.
	EXPECT_EQ(output.bytes(), 0U);

	EXPECT_EQ(output.sourceCode(), "layout (location = 4) out Vertex\n{\n\tsmooth vec3 normal;\n\tflat uint material;\n} vertexOut[];\n");

	// Building the input from the output keeps location, block name, members and interpolation,
	// and changes just out to in. The two sides of the interface therefore cannot drift apart.
	const InputBlock input{output};
	EXPECT_EQ(input.sourceCode(), "layout (location = 4) in Vertex\n{\n\tsmooth vec3 normal;\n\tflat uint material;\n} vertexOut[];\n");
}
