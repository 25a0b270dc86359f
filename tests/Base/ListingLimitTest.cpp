#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "Base/ListingLimit.hpp"

using Ovl::Base::ListingLimit;

/* Entries below, at and past the bound: the first ones are listed, the others counted, and only a listing that left
 * some out says so, once, at its end. */
TEST(ListingLimitTest, TheFirstEntriesAreListedAndTheOthersCounted)
{
	const struct
	{
		size_t bound;
		size_t entries;
		const char * expected;
	} cases[] = {
		{3, 0, ""},
		{3, 2, "e0\ne1\n"},
		{3, 3, "e0\ne1\ne2\n"},
		{3, 4, "e0\ne1\ne2\n\t... and 1 more entries.\n"},
		{3, 1000, "e0\ne1\ne2\n\t... and 997 more entries.\n"},
		{0, 2, "\t... and 2 more entries.\n"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(std::to_string(testCase.bound) + " / " + std::to_string(testCase.entries));

		ListingLimit listing{testCase.bound};
		std::string report;

		for ( size_t index = 0; index < testCase.entries; ++index )
		{
			if ( listing.admit() )
			{
				report += "e" + std::to_string(index) + "\n";
			}
		}

		listing.appendSummary(report, "\t", "entries");

		EXPECT_EQ(report, testCase.expected);
		EXPECT_EQ(listing.leftOut(), testCase.entries > testCase.bound ? testCase.entries - testCase.bound : 0U);
	}
}

/* A text of several lines counts each line as an entry; a last line without its end is ended. */
TEST(ListingLimitTest, EachLineOfATextIsAnEntry)
{
	ListingLimit listing{3};
	std::string report;

	listing.appendLines(report, "a\nb\n");
	listing.appendLines(report, "");
	listing.appendLines(report, "c");
	listing.appendLines(report, "d\ne\n");

	EXPECT_EQ(report, "a\nb\nc\n");
	EXPECT_EQ(listing.leftOut(), 2U);
	EXPECT_EQ(listing.summary(" ", "routes"), " ... and 2 more routes.\n");
	EXPECT_EQ(ListingLimit{}.summary(" ", "routes"), "");
}
