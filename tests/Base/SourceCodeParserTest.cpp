/*
 * Feeds small sources to the parser and compares the whole listing it returns, character by
 * character. Annotations are added before the listing is asked for, and they name lines of the
 * source, not of the listing. The same listing is checked plain, numbered, and with comments
 * stripped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Base/SourceCodeParser.hpp"
#include "Support/NumericLocale.hpp"

using Ovl::Base::SourceCodeParser;

TEST(SourceCodeParserTest, PlainListingRepeatsEveryLine)
{
	EXPECT_EQ(SourceCodeParser::parse("#version 450\n\nvoid main ()\n{\n}", 0, false), "#version 450\n\nvoid main ()\n{\n}\n");
	/* A final line feed adds no empty line. */
	EXPECT_EQ(SourceCodeParser::parse("a\nb\n", 0, false), "a\nb\n");
	// An empty source still counts as one empty line.
	EXPECT_EQ(SourceCodeParser::parse("", 0, false), "\n");
}

// The width is a minimum: 1 and 3 are raised to 5, while 7 is used as given.
TEST(SourceCodeParserTest, NumbersLinesInAFieldOfAtLeastFive)
{
	struct Case
	{
		uint32_t width;
		const char * expected;
	};

	const Case cases[] = {
		{1, "    1| a\n    2| b\n"},
		{3, "    1| a\n    2| b\n"},
		{5, "    1| a\n    2| b\n"},
		{7, "      1| a\n      2| b\n"},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(SourceCodeParser::parse("a\nb", entry.width, false), entry.expected) << entry.width;
	}
}

TEST(SourceCodeParserTest, MessagesAreMarkedUnderTheirLineInColumnOrder)
{
	SourceCodeParser parser{"first\nsecond\nthird", 5, false};
	parser.annotate(2, 4, "expected ';'");
	parser.annotate(2, 1, "unknown type");
	parser.annotate(2, 4, "and another");
	parser.annotate(9, 1, "beyond the last line");

	EXPECT_EQ(parser.getParsedSourceCode(),
		"    1| first\n"
		"    2| second\n"
		"~~~~~~~~^ unknown type\n"
		"~~~~~~~~~~~^ expected ';'\n"
		"~~~~~~~~~~~^ and another\n"
		"\n"
		"    3| third\n");

	SourceCodeParser unnumbered{"x\ny", 0, false};
	unnumbered.annotate(1, 3, "here");
	EXPECT_EQ(unnumbered.getParsedSourceCode(), "x\n~~~^ here\n\ny\n");
}

TEST(SourceCodeParserTest, NotesFollowTheListingAfterAnEmptyLine)
{
	SourceCodeParser parser{"a", 0, false};
	parser.annotate(0, 7, "linking failed");
	parser.annotate(0, 0, "2 errors");

	EXPECT_EQ(parser.getParsedSourceCode(), "a\n\nlinking failed\n2 errors\n");
}

TEST(SourceCodeParserTest, StrippingRemovesCommentsAndTheirBlanks)
{
	const std::string source =
		"int a; // the counter   \n"  /* 1: statement and line comment */
		"// only a comment\n"          /* 2: disappears */
		"\n"                           /* 3: blank line stays */
		"   \t\n"                      /* 4: blank line stays, blanks removed */
		"/* block starts\n"            /* 5: listed empty (block open) */
		"   inside the block\n"        /* 6: listed empty (block open) */
		"   block ends */\n"           /* 7: disappears */
		"x /* one */ = /* two */ 1;\n" /* 8: text between and after kept */
		"y = 2; /* open\n"             /* 9: listed (not empty) */
		"*/ z = 3;";                   /* 10: the text after the close */

	EXPECT_EQ(SourceCodeParser::parse(source, 0, true),
		"int a;\n"
		"\n"
		"\n"
		"\n"
		"\n"
		"x  =  1;\n"
		"y = 2;\n"
		" z = 3;\n");
}

TEST(SourceCodeParserTest, StrippedListingNumbersListedLinesAndDropsTheirLostAnnotations)
{
	SourceCodeParser parser{"// header\nint a;\n// gone\nint b;", 5, true};
	parser.annotate(1, 0, "on a stripped line");
	parser.annotate(4, 2, "on the fourth source line");

	EXPECT_EQ(parser.getParsedSourceCode(),
		"    1| int a;\n"
		"    2| int b;\n"
		"~~~~~~~~~^ on the fourth source line\n"
		"\n");
}

TEST(SourceCodeParserTest, CommentMarkersFollowTheirOrderOnTheLine)
{
	struct Case
	{
		const char * line;
		bool inBlockBefore;
		const char * expected;
		bool inBlockAfter;
	};

	const Case cases[] = {
		{"a /* b // c */ d", false, "a  d", false},
		{"a // b /* c", false, "a ", false},
		{"a /*/ b", false, "a ", true},
		{"still */ out /* in", true, " out ", true},
		{"no end", true, "", true},
		{"", true, "", true},
		{"s = \"//not a comment\";", false, "s = \"", false},
	};

	for ( const auto & entry : cases )
	{
		// Passed by reference: it tells whether the line starts inside a block, and returns
		// whether the next one does.
		bool inBlock = entry.inBlockBefore;
		EXPECT_EQ(SourceCodeParser::stripLineComments(entry.line, inBlock), entry.expected) << entry.line;
		EXPECT_EQ(inBlock, entry.inBlockAfter) << entry.line;
	}
}

TEST(SourceCodeParserTest, LineNumbersIgnoreTheProcessLocale)
{
	const Ovl::Tests::ScopedCommaDecimalLocale locale;

	std::string source;
	for ( int line = 0; line < 1234; ++line )
	{
		source += "x\n";
	}

	const auto listing = SourceCodeParser::parse(source, 5, false);
	EXPECT_NE(listing.find(" 1234| x\n"), std::string::npos);
	EXPECT_EQ(listing.find("1.234"), std::string::npos);
}

TEST(SourceCodeParserTest, HugeColumnDoesNotExhaustMemory)
{
	SourceCodeParser parser{"x", 5, false};
	// Adding the prefix width to this column would overflow 64 bits, and one tilde per column
	// could not be stored; the listing must stay below 2 MiB.
	parser.annotate(1, UINT64_MAX, "far away");

	const auto listing = parser.getParsedSourceCode();
	EXPECT_NE(listing.find("^ far away\n"), std::string::npos);
	EXPECT_LT(listing.size(), 2U << 20);
}
