/*
 * Checks that values streamed into a BlobTrait join into one text, read back with get(), and that
 * a copy grows without touching its source.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Base/BlobTrait.hpp"

using Ovl::Base::BlobTrait;

TEST(BlobTraitTest, AppendsStreamFormsOfValues)
{
	BlobTrait blob;

	EXPECT_TRUE(blob.empty());

	blob << "Loaded " << 3 << " of " << 4.5 << ' ' << std::string{"items"} << '.';

	EXPECT_FALSE(blob.empty());
	EXPECT_EQ(blob.get(), "Loaded 3 of 4.5 items.");
}

TEST(BlobTraitTest, PathsAreQuotedWithEscapes)
{
	BlobTrait blob;

	// Both inner quotes and the backslash each gain a backslash, and the whole path is put between
	// quotes.
	blob << std::filesystem::path{R"(/tmp/a "b"\c)"};

	EXPECT_EQ(blob.get(), R"("/tmp/a \"b\"\\c")");
}

TEST(BlobTraitTest, StringStreamsAreAppendedWhole)
{
	std::stringstream other;
	other << "line 1\nline 2";

	BlobTrait blob;
	blob << '[' << other << ']';

	EXPECT_EQ(blob.get(), "[line 1\nline 2]");
}

TEST(BlobTraitTest, CopyKeepsTextAndAppendsAfterIt)
{
	BlobTrait blob;
	blob << "abc";

	BlobTrait copy{blob};
	copy << "def";

	EXPECT_EQ(blob.get(), "abc");
	EXPECT_EQ(copy.get(), "abcdef");
}
