/*
 * Checks the exact GLSL text that shader declarations render: vertex attributes, stage inputs and
 * outputs, geometry primitives, samplers, texel buffers, specialization constants and functions.
 * Most cases build a declaration in place and compare its sourceCode() with a literal, spaces and
 * line ends included, so a formatting change in a declaration shows up here. Declarations that
 * must be refused are checked through isValid() instead, and no device or GLSL compiler is
 * involved.
 */
#include <gtest/gtest.h>

#include <string>

#include "Tessaline/Declaration/Function.hpp"
#include "Tessaline/Declaration/Resources.hpp"
#include "Tessaline/Declaration/StageInterface.hpp"

using namespace Ovl::Tessaline::Declaration;
using Ovl::Graphics::VertexAttributeType;

TEST(StageInterfaceTest, VertexAttributeSlots)
{
	// The casts reach raw slot numbers. The model matrix starts at slot 9 and a mat4 takes four
	// slots, so 10 is its second column and answers with the name of the whole matrix; 24 is past
	// the attributes and gives null.
	EXPECT_STREQ(getVertexAttributeVariableName(static_cast< VertexAttributeType >(10)), "vaModelMatrix");
	EXPECT_STREQ(getVertexAttributeVariableType(VertexAttributeType::NormalModelMatrixColumn2), "mat3");
	EXPECT_EQ(getVertexAttributeVariableName(static_cast< VertexAttributeType >(24)), nullptr);
	EXPECT_STREQ(Ovl::Graphics::to_cstring(VertexAttributeType::PreviousModelMatrixColumn3), "PreviousModelMatrix");

	EXPECT_TRUE(InputAttribute{VertexAttributeType::ModelMatrix}.isModelMatricesVBOAttribute());
	EXPECT_TRUE(InputAttribute{VertexAttributeType::ModelScaling}.isModelMatricesVBOAttribute());
	EXPECT_FALSE(InputAttribute{VertexAttributeType::Normal}.isModelMatricesVBOAttribute());
	EXPECT_FALSE(InputAttribute{VertexAttributeType::PreviousModelMatrix}.isModelMatricesVBOAttribute());

	EXPECT_EQ(InputAttribute{VertexAttributeType::ModelMatrix}.sourceCode(), "layout (location = 9) in mat4 vaModelMatrix;\n");
	EXPECT_EQ((InputAttribute{3, "vec3", "vaNormal", 2}).sourceCode(), "layout (location = 3) in vec3 vaNormal[2];\n");
	EXPECT_FALSE((InputAttribute{3, nullptr, "vaNormal"}).isValid());
}

TEST(StageInterfaceTest, StageVariablesArraysAndPrimitives)
{
	struct Case
	{
		int32_t arraySize;
		const char * expected;
	};

	// Only -1 means an unsized array and prints empty brackets; 0 and other negative values such
	// as -2 declare a plain variable.
	for ( const auto & testCase : {Case{-1, "layout (location = 2) smooth out vec3 svNormal[];\n"}, Case{0, "layout (location = 2) smooth out vec3 svNormal;\n"},
		Case{-2, "layout (location = 2) smooth out vec3 svNormal;\n"}, Case{3, "layout (location = 2) smooth out vec3 svNormal[3];\n"}} )
	{
		EXPECT_EQ((StageOutput{2, "vec3", "svNormal", "smooth", testCase.arraySize}).sourceCode(), testCase.expected);
	}

	EXPECT_EQ((StageInput{1, "vec2", "uv"}).sourceCode(), "layout (location = 1) in vec2 uv;\n");
	EXPECT_EQ((OutputFragment{0, "vec4", "svOutputFragment"}).sourceCode(), "layout (location = 0) out vec4 svOutputFragment;\n");
	EXPECT_EQ(InputPrimitive{InputPrimitive::Primitive::TrianglesAdjacency}.sourceCode(), "layout (triangles_adjacency) in;\n");
	EXPECT_EQ((OutputPrimitive{OutputPrimitive::Primitive::LineStrip, 6}).sourceCode(), "layout (line_strip, max_vertices = 6) out;\n");
	EXPECT_FALSE((OutputPrimitive{OutputPrimitive::Primitive::Points, 0}).isValid());
}

TEST(StageInterfaceTest, ResourcesAndFunctions)
{
	EXPECT_EQ((Sampler{2, 1, "sampler2D", "albedo"}).sourceCode(), "layout(set = 2, binding = 1) uniform sampler2D albedo;\n");
	EXPECT_EQ((Sampler{2, 1, "sampler2D", "textures", Sampler::UnsizedArray}).sourceCode(), "layout(set = 2, binding = 1) uniform sampler2D textures[];\n");
	// TexelBuffer takes the type and name before the set and binding, the reverse of Sampler
	// above.
	EXPECT_EQ((TexelBuffer{"samplerBuffer", "points", 0, 3}).sourceCode(), "layout (set = 0, binding = 3) uniform samplerBuffer points;\n");
	EXPECT_EQ((SpecializationConstant{"bool", "useShadows", 2, "true"}).sourceCode(), "layout(constant_id = 2) const bool useShadows = true;\n");

	Function empty{"ovNothing", "void"};
	// Without parameters the list becomes "void", and without instructions the body has no "Main
	// instructions" heading.
	EXPECT_EQ(empty.sourceCode(), "void ovNothing (void)\n{\n}\n");

	Function mix{"ovBlend", "vec3"};
	// The third argument adds "const" in front of "in".
	mix.addInParameter("vec3", "a", true);
	mix.addInParameter("vec3", "b");
	mix.addOutParameter("float", "weight");
	// The text already ends with a line break and the function adds one more, hence the blank line
	// before the closing brace in the expected source.
	mix.addInstruction("\tweight = 0.5;\n\treturn mix(a, b, weight);\n");
	EXPECT_EQ(mix.sourceCode(), "vec3 ovBlend (const in vec3 a, in vec3 b, out float weight)\n{\n\t/* Main instructions */\n\tweight = 0.5;\n\treturn mix(a, b, weight);\n\n}\n");
	EXPECT_EQ(mix.callCode(std::vector< std::string >{"x", "y", "w"}), "ovBlend(x, y, w)");
}
