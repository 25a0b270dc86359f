/*
 * Checks how a shader body sorts its instructions into preparation, main and output sections, and
 * how Code fragments add indented lines to them. A fragment delivers its text when it goes out of
 * scope, so the tests close each one in braces before reading the body.
 */
#include <gtest/gtest.h>

#include "Tessaline/CodeGeneratorInterface.hpp"

using namespace Ovl::Tessaline;

TEST(CodeGeneratorInterfaceTest, SectionsAppearOnlyWhenTheyHoldCode)
{
	CodeGeneratorInterface empty;
	EXPECT_EQ(empty.getCode(), "");
	EXPECT_EQ(empty.getCode("\tfirst();\n"), "\t/* Preparation instructions */\n\tfirst();\n\n");

	CodeGeneratorInterface body;
	body.addComment("Shading", 1);
	body.addOutputInstruction("\tout = 1;\n");
	body.addTopInstruction("\ttop();\n");
	// Text passed to getCode() goes ahead of the stored lines of its section.
	EXPECT_EQ(body.getCode("\textra();\n", "\textraOut();\n"),
		"\t/* Preparation instructions */\n\textra();\n\ttop();\n\n"
		"\t/* Main instructions */\n\t/* Shading */\n\n"
		"\t/* Output instructions */\n\textraOut();\n\tout = 1;\n");
}

TEST(CodeGeneratorInterfaceTest, CodeFragmentsIndentAndArriveWhenTheyEnd)
{
	CodeGeneratorInterface body;

	{
		Code outer{body, Location::Main, 2};
		outer << "first();" << Line::Blank << "second(" << 0.5F << ", " << 1.0F << ", " << uint32_t{3} << ");";

		{
			Code inner{body, Location::Main, 1};
			inner << "inner();";
		}

		/* Nothing of the outer fragment is visible yet. */
		ASSERT_EQ(body.instructions().size(), 1U);
		EXPECT_EQ(body.instructions()[0], "\tinner();\n");
	}

	ASSERT_EQ(body.instructions().size(), 2U);
	// Whole floats lose their decimals: 1.0F is written as 1.
	EXPECT_EQ(body.instructions()[1], "\t\tfirst();\n\n\t\tsecond(0.5, 1, 3);\n");

	{
		Code empty{body, Location::Output, 1};
	}

	{
		Code top{body, Location::Top, 1};
		top << "a();" << Line::End << "b();";
	}

	// An empty fragment still delivers one line, holding just its indentation.
	EXPECT_EQ(body.outputInstructions().back(), "\t\n");
	EXPECT_EQ(body.topInstructions().back(), "\ta();\n\tb();\n");
}
