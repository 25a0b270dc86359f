/*
 * Checks the three-number version value: its text form through to_string and the stream operator,
 * its parser and its comparisons. The parser cases pair a text and a separator with the expected
 * outcome, and a separate test fixes what a failed parse leaves behind.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/Version.hpp"
#include "Support/NumericLocale.hpp"

using Ovl::Base::Version;

TEST(VersionTest, TextFormJoinsTheThreeNumbersWithDots)
{
	EXPECT_EQ(to_string(Version{1, 3, 0}), "1.3.0");
	EXPECT_EQ(to_string(Version{}), "0.0.0");
	EXPECT_EQ(to_string(Version{-1, 20, 300000}), "-1.20.300000");

	std::ostringstream stream;
	stream << Version{2, 0, 11};
	EXPECT_EQ(stream.str(), "2.0.11");
}

TEST(VersionTest, ParsingNeedsThreeNumbersAndTheSeparatorOnly)
{
	struct ParseCase
	{
		std::string text;
		char separator;
		bool success;
		Version expected;
	};

	const std::vector< ParseCase > cases{
		{"1.3.0", '.', true, {1, 3, 0}},
		{"1.3.0 ", '.', true, {1, 3, 0}},
		{" 1 . 3 . 0\t\n", '.', true, {1, 3, 0}},
		{"+1.-3.+0", '.', true, {1, -3, 0}},
		{"1-3-0", '-', true, {1, 3, 0}},
		{"12.345.6789", '.', true, {12, 345, 6789}},
		{"1.3", '.', false, {}},
		{"1.3.", '.', false, {}},
		{"1.3.0a", '.', false, {}},
		{"1.3.0 a", '.', false, {}},
		{"1.3.0.4", '.', false, {}},
		{"1-3-0", '.', false, {}},
		{"1.3-0", '.', false, {}},
		{"a.3.0", '.', false, {}},
		{"", '.', false, {}},
		{"99999999999.0.0", '.', false, {}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.text + " with '" + testCase.separator + "'");

		// Starting from 7.7.7 rather than zeros means that a successful parse which left a field
		// unwritten would not equal the expected version.
		Version version{7, 7, 7};
		EXPECT_EQ(version.parseFromString(testCase.text, testCase.separator), testCase.success);

		if ( testCase.success )
		{
			EXPECT_EQ(version, testCase.expected);
		}
	}
}

TEST(VersionTest, FailedParseKeepsOnlyTheFieldsAlreadyRead)
{
	Version version{7, 7, 7};

	EXPECT_FALSE(version.parseFromString("1.3", '.'));
	// The 1 and the 3 are stored before the text runs out, so the third field alone keeps its 7:
	// after false the object may be half changed.
	EXPECT_EQ(version, (Version{1, 3, 7}));
}

TEST(VersionTest, ParsingIgnoresTheUserLocale)
{
	// Stays in scope to the end of the test, so parsing and printing both run under it.
	const Ovl::Tests::ScopedCommaDecimalLocale locale;
	Version version;

	EXPECT_TRUE(version.parseFromString("1.300.0", '.'));
	EXPECT_EQ(version, (Version{1, 300, 0}));
	EXPECT_EQ(to_string(Version{1000, 2000, 3000}), "1000.2000.3000");
}

TEST(VersionTest, VersionsCompareFieldByField)
{
	EXPECT_LT((Version{1, 3, 0}), (Version{1, 3, 1}));
	EXPECT_LT((Version{1, 9, 9}), (Version{2, 0, 0}));
	EXPECT_EQ((Version{1, 3, 0}), (Version{1, 3, 0}));
}
