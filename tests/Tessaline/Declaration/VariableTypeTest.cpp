/*
 * Checks the table of GLSL variable types (names, sizes, alignments under std140 and std430) and
 * the struct declarations built from those types. The first two tests walk the enumeration by
 * value and by chosen examples; the last one renders a Structure and watches the trace output to
 * see a duplicate member refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Support/TraceCapture.hpp"
#include "Tessaline/Declaration/Structure.hpp"
#include "Tessaline/Declaration/VariableType.hpp"

using namespace Ovl::Tessaline::Declaration;
using Ovl::Base::Severity;
using Ovl::Tests::TraceCapture;

TEST(VariableTypeTest, NamesCoverEveryValueOnce)
{
	std::set< std::string > names;

	// The loop bound is the highest enumeration value and 162 is the first one without a name. A
	// new type moves both this bound and the null check further down.
	for ( int value = 0; value <= 161; ++value )
	{
		const auto * name = to_cstring(static_cast< VariableType >(value));
		// Stops at a null name, because the next line would build a std::string from it, which is
		// undefined.
		ASSERT_NE(name, nullptr) << value;
		EXPECT_TRUE(names.insert(name).second) << name;
	}

	EXPECT_STREQ(to_cstring(VariableType::Vec3), "vec3");
	EXPECT_STREQ(to_cstring(VariableType::Mat3x2), "mat3x2");
	EXPECT_STREQ(to_cstring(VariableType::USampler2DArray), "usampler2DArray");
	EXPECT_STREQ(to_cstring(VariableType::ISubpassInputMS), "isubpassInputMS");
	EXPECT_STREQ(to_cstring(VariableType::Structure), "Structure");
	EXPECT_EQ(to_cstring(static_cast< VariableType >(162)), nullptr);
	EXPECT_EQ(to_cstring(static_cast< VariableType >(255)), nullptr);
}

/* The std140 values of one value: natural sizes, vec3 aligned like vec4, matrix columns 16 bytes apart. */
TEST(VariableTypeTest, SizesAndAlignments)
{
	struct Case
	{
		VariableType type;
		uint32_t size;
		uint32_t alignment;
		TypeLayout std430;
	};

	// For example, mat3x2 has three vec2 columns: std140 spaces them 16 bytes apart, giving 48,
	// while std430 keeps them 8 apart, giving 24 with an alignment of 8. Types without a layout of
	// their own (void, samplers, Structure) give 0 and 0.
	for ( const auto & testCase : {
		Case{VariableType::Void, 0, 0, {0, 0}},
		Case{VariableType::Sampler2D, 0, 0, {0, 0}},
		Case{VariableType::Structure, 0, 0, {0, 0}},
		Case{VariableType::Float, 4, 4, {4, 4}},
		Case{VariableType::Bool, 4, 4, {4, 4}},
		Case{VariableType::Double, 8, 8, {8, 8}},
		Case{VariableType::Vec2, 8, 8, {8, 8}},
		Case{VariableType::Vec3, 12, 16, {12, 16}},
		Case{VariableType::BVec4, 16, 16, {16, 16}},
		Case{VariableType::DVec3, 24, 32, {24, 32}},
		Case{VariableType::Mat2, 32, 16, {16, 8}},
		Case{VariableType::Mat3, 48, 16, {48, 16}},
		Case{VariableType::Mat3x2, 48, 16, {24, 8}},
		Case{VariableType::Mat2x3, 32, 16, {32, 16}},
		Case{VariableType::Mat4, 64, 16, {64, 16}},
		Case{VariableType::DMat3, 96, 32, {96, 32}}} )
	{
		SCOPED_TRACE(to_cstring(testCase.type));

		EXPECT_EQ(size_bytes(testCase.type), testCase.size);
		EXPECT_EQ(base_alignment_std140(testCase.type), testCase.alignment);
		EXPECT_EQ(valueLayout(testCase.type, MemoryLayout::Std430), testCase.std430);
	}
}

TEST(StructureTest, RenderingValidityAndDuplicates)
{
	const TraceCapture capture;

	Structure face{"CubemapFace"};
	EXPECT_FALSE(face.isValid());
	ASSERT_TRUE(face.addMember(VariableType::Mat4, "viewMatrix"));
	EXPECT_TRUE(face.isValid());
	// A structure with a mat4 member still reports 0 bytes.
	EXPECT_EQ(face.bytes(), 0U);
	EXPECT_EQ(face.sourceCode(), "struct CubemapFace\n{\n\tmat4 viewMatrix;\n};\n");

	/* Equal text from another string is the same name. */
	const std::string sameName{"viewMatrix"};
	EXPECT_FALSE(face.addMember(VariableType::Mat3, sameName.c_str()));
	EXPECT_EQ(capture.count(Severity::Error, "Structure", "This structure has already a member named 'viewMatrix' !"), 1U);
	EXPECT_EQ(face.members().size(), 1U);

	Structure withInstance{"Light", "light"};
	withInstance.addMember(VariableType::Vec3, "position");
	EXPECT_EQ(withInstance.sourceCode(), "struct Light\n{\n\tvec3 position;\n} light;\n");
	EXPECT_EQ(withInstance.typeSourceCode(), "struct Light\n{\n\tvec3 position;\n};\n");

	// The member is added so that the null name is the one reason left for the structure to be
	// invalid.
	Structure nameless{nullptr};
	nameless.addMember(VariableType::Float, "value");
	EXPECT_FALSE(nameless.isValid());
}
