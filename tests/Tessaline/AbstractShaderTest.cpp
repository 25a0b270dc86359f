/*
 * Checks what a shader stage accepts as declarations and the source text it generates from them.
 * Declarations are stored in the stage first, where duplicates and invalid ones are sorted out;
 * generateSourceCode() then writes them in a fixed section order, ahead of main, and sets the
 * hash. Refusals come in three forms: a warning with true for a duplicate, an error with false for
 * an invalid block, and an exception past the push-constant limit.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Support/TessalineTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/GeometryShader.hpp"
#include "Tessaline/ComputeShader.hpp"

using namespace Ovl::Tessaline;
using namespace Ovl::Tessaline::Declaration;
using Ovl::Base::Severity;
using Ovl::Tests::TraceCapture;

TEST(AbstractShaderTest, EmptyStageRendersHeaderBannerAndMain)
{
	Ovl::Tests::FakeGenerator generator;
	ComputeShader stage{"Empty", "450", ""};
	// Zero means that no source has been generated yet.
	EXPECT_EQ(stage.hash(), 0U);

	stage.setExtensionBehavior("GL_EXT_multiview", "enable");
	stage.setExtensionBehavior("GL_EXT_multiview", "enable");
	ASSERT_TRUE(stage.generateSourceCode(generator));

	/* The empty profile leaves a blank before the line feed; an extension set twice is written twice. */
	EXPECT_EQ(stage.sourceCode(), "#version 450 \n#extension GL_EXT_multiview : enable\n#extension GL_EXT_multiview : enable\n\n/* ComputeShader : Empty */\n\nvoid main ()\n{\n}\n");

	const auto hash = stage.hash();
	EXPECT_NE(hash, 0U);
	// Generating again from unchanged declarations must give the same hash, which also shows that
	// the text is rebuilt and not appended to.
	ASSERT_TRUE(stage.generateSourceCode(generator));
	EXPECT_EQ(stage.hash(), hash);
}

TEST(AbstractShaderTest, DeclarationRulesAndSectionOrder)
{
	const TraceCapture capture;
	Ovl::Tests::FakeGenerator generator;
	ComputeShader stage{"Ordered", "450", "core"};

	Function function{"ovHelper", "float"};
	function.addInstruction("\treturn 1.0;\n");
	EXPECT_TRUE(stage.declare(function));

	/* The same name from another string is a duplicate: kept once, a warning, true. */
	const std::string sameName{"ovHelper"};
	// The name comes from a std::string so that its address differs from the literal's: a
	// comparison of pointers would miss this duplicate.
	EXPECT_TRUE(stage.declare(Function{sameName.c_str(), "vec2"}));
	EXPECT_EQ(stage.functions().size(), 1U);
	EXPECT_EQ(capture.count(Severity::Warning, "Shader", "A function declaration named 'ovHelper' already exists !"), 1U);

	/* Blocks are told apart by their instance names. */
	UniformBlock first{0, 0, MemoryLayout::Std140, "First", "ubShared"};
	// A block without members is refused, so both blocks get one; otherwise the duplicate rule
	// would not be reached.
	first.addMember(VariableType::Vec4, "value");
	UniformBlock second{0, 1, MemoryLayout::Std140, "Second", "ubShared"};
	second.addMember(VariableType::Vec4, "value");
	EXPECT_TRUE(stage.declare(first));
	EXPECT_TRUE(stage.declare(second));
	// The second block has another binding and block name, yet "ubShared" is taken, so it is
	// dropped.
	EXPECT_EQ(stage.uniformBlocks().size(), 1U);
	EXPECT_FALSE(stage.declare(UniformBlock{0, 2, MemoryLayout::Std140, "Empty", "ubEmpty"}));
	EXPECT_EQ(capture.count(Severity::Error, "Shader", "The uniform block is invalid for code generation !"), 1U);

	/* An identical sampler is silent; another binding warns and keeps the first. */
	EXPECT_TRUE(stage.declare(Sampler{1, 0, "sampler2D", "albedo"}));
	EXPECT_TRUE(stage.declare(Sampler{1, 0, "sampler2D", "albedo"}));
	EXPECT_EQ(capture.count(Severity::Warning, "Shader", "A sampler declaration named 'albedo' already exists with another binding or type !"), 0U);
	EXPECT_TRUE(stage.declare(Sampler{1, 3, "sampler2D", "albedo"}));
	EXPECT_EQ(capture.count(Severity::Warning, "Shader", "A sampler declaration named 'albedo' already exists with another binding or type !"), 1U);
	EXPECT_EQ(stage.samplers().size(), 1U);
	// Binding 0 is the first declaration's; the later one with binding 3 did not replace it.
	EXPECT_EQ(stage.samplers()[0].binding(), 0U);

	EXPECT_TRUE(stage.declare(SpecializationConstant{"bool", "useFog", 0, "false"}));
	Structure structure{"Pair"};
	structure.addMember(VariableType::Float, "left");
	EXPECT_TRUE(stage.declare(structure));

	/* At most four push-constant blocks. */
	for ( const char * name : {"A", "B", "C", "D"} )
	{
		PushConstantBlock block{name, std::string{"pc"} + name};
		block.addMember(VariableType::Float, "value");
		EXPECT_TRUE(stage.declare(block));
	}

	PushConstantBlock fifth{"E", "pcE"};
	// The fifth block is valid by itself, so the exception comes from the count alone.
	fifth.addMember(VariableType::Float, "value");
	EXPECT_THROW(stage.declare(fifth), std::length_error);

	stage.addComment("Body", 1);
	ASSERT_TRUE(stage.generateSourceCode(generator));

	const auto & source = stage.sourceCode();
	// Each title must start after the one before it. The first is compared with 0, the place of
	// the #version line.
	size_t previous = 0;

	for ( const char * title : {"/* Specialization constants */", "/* Structures */", "/* Uniform blocks (OpenGL/Vulkan UBO) */", "/* Samplers */",
		"/* Push constant block (Vulkan) */", "/* Functions */", "void main ()", "\t/* Main instructions */\n\t/* Body */\n"} )
	{
		const auto position = source.find(title);
		// npos is the largest size_t and would pass the order check below, so a missing title has
		// to stop the test here.
		ASSERT_NE(position, std::string::npos) << title;
		// The function was declared first but its section comes sixth: the order does not follow
		// the calls to declare().
		EXPECT_GT(position, previous) << title;
		previous = position;
	}

	// No storage block was declared, and a section without content gets no heading.
	EXPECT_EQ(source.find("Shader storage blocks"), std::string::npos);

	const auto stats = stage.getDeclarationStats();
	EXPECT_NE(stats.find(" - Sampler : 1\n"), std::string::npos);
	// Four and not five: the block that threw was not stored.
	EXPECT_NE(stats.find(" - Push constant block (<= 1) : 4\n"), std::string::npos);
}

TEST(AbstractShaderTest, WritingTheSourceNeedsAnExistingDirectory)
{
	const TraceCapture capture;
	ComputeShader stage{"Written", "450", "core"};

	EXPECT_FALSE(stage.writeSourceCode("/nonexistent-directory-for-ovalis/shader.comp"));
	// The trace confirms that false comes from the failed write; the missing directory is not
	// created.
	EXPECT_TRUE(capture.anyContains("Unable to write the shader source code to file \"/nonexistent-directory-for-ovalis/shader.comp\" !"));
}
