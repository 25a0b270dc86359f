#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Scenes/InstanceRuns.hpp"

/* The ranges of transform entries a run of instances is drawn through: one instanced draw per range of consecutive
 * entries, whatever order the run's items were listed in, and none for an instance listed twice. */

namespace Ovl::Scenes::InstanceRuns
{
	TEST(InstanceRuns, EntriesSplitIntoRangesOfConsecutiveEntriesInAnyListedOrderAndARepeatedEntryRefusesTheRun)
	{
		struct Case
		{
			const char * label;
			std::vector< uint32_t > entries;
			bool split;
			std::vector< TransformRange > ranges;
		};

		const std::vector< Case > cases{
			{"nothing", {}, true, {}},
			{"one entry", {7}, true, {{7, 1}}},
			{"listed nearest first, staged in another order", {5, 3, 4, 6}, true, {{3, 4}}},
			{"a gap of another renderable's entry", {0, 2, 1, 4, 5}, true, {{0, 3}, {4, 2}}},
			{"every other entry", {6, 0, 4, 2}, true, {{0, 1}, {2, 1}, {4, 1}, {6, 1}}},
			{"an instance listed twice, beside others", {1, 2, 2, 3}, false, {}},
			{"an instance listed twice alone", {4, 4}, false, {}},
		};

		for ( const auto & [label, entries, split, ranges] : cases )
		{
			SCOPED_TRACE(label);

			auto sorted = entries;
			/* A stale range from the run before must not survive. */
			std::vector< TransformRange > got{{99, 1}};

			EXPECT_EQ(splitIntoRanges(sorted, got), split);
			EXPECT_EQ(got, ranges);
		}
	}
}
