#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/NameOrderIndex.hpp"

namespace
{
	using namespace Ovl;
	using Map = std::map< std::string, std::shared_ptr< int > >;
	using Index = Scenes::NameOrderIndex< std::shared_ptr< int > >;

	/* Enough names for several blocks, so that splits, block boundaries and emptied blocks are crossed. */
	constexpr size_t NameCount{Index::BlockCapacity * 5 + 37};

	[[nodiscard]]
	std::vector< std::string >
	names ()
	{
		std::vector< std::string > result;

		for ( size_t index = 0; index < NameCount; ++index )
		{
			/* Not zero-padded: the text order is not the numeric one. Every fifth is longer than the index holds. */
			result.push_back((index % 5 == 0 ? "entity-with-a-long-name" : "entity") + std::to_string(index));
		}

		return result;
	}

	/** @brief Whether the index visits exactly the map's entries, in its order, each with its name and its object. */
	[[nodiscard]]
	::testing::AssertionResult
	matches (const Index & index, const Map & map)
	{
		std::vector< const Index::Entry * > visited;
		std::vector< std::string > visitedNames;
		std::vector< const int * > visitedObjects;
		index.forEach([&] (const Index::Held & held) {
			visited.push_back(&held.entry());
			visitedNames.emplace_back(held.name());
			visitedObjects.push_back(held.object());
		});

		if ( visited.size() != map.size() || index.size() != map.size() )
		{
			return ::testing::AssertionFailure() << "visited " << visited.size() << ", size() " << index.size() << ", map " << map.size();
		}

		auto entry = map.begin();

		for ( size_t position = 0; position < visited.size(); ++position, ++entry )
		{
			if ( visited[position] != &*entry )
			{
				return ::testing::AssertionFailure() << "at " << position << ": '" << visited[position]->first << "' instead of '" << entry->first << "'";
			}

			if ( visitedNames[position] != entry->first || visitedObjects[position] != entry->second.get() )
			{
				return ::testing::AssertionFailure() << "at " << position << ": held as '" << visitedNames[position] << "' for '" << entry->first << "', or with another object";
			}
		}

		return ::testing::AssertionSuccess();
	}

	struct Order
	{
		const char * label;
		void (*arrange)(std::vector< std::string > &);
	};

	const Order Orders[]{
		{"ascending", [] (std::vector< std::string > & list) { std::ranges::sort(list); }},
		{"descending", [] (std::vector< std::string > & list) { std::ranges::sort(list, std::greater{}); }},
		{"shuffled", [] (std::vector< std::string > & list) { std::ranges::shuffle(list, std::mt19937{7}); }},
		{"creation order", [] (std::vector< std::string > &) {}},
	};
}

TEST(NameOrderIndex, FollowsItsMapThroughInsertionsAndErasuresInAnyOrder)
{
	for ( const auto & [label, arrange] : Orders )
	{
		auto list = names();
		arrange(list);
		Map map;
		Index index;

		for ( const auto & name : list )
		{
			index.insert(*map.emplace(name, std::make_shared< int >(0)).first);
		}

		ASSERT_TRUE(matches(index, map)) << label << ", filled";

		/* Every third name, in the order they came: blocks shrink unevenly. */
		for ( size_t position = 0; position < list.size(); position += 3 )
		{
			index.erase(list[position]);
			map.erase(list[position]);
		}

		ASSERT_TRUE(matches(index, map)) << label << ", every third erased";

		/* An unknown name, one before every name and one after: nothing changes. */
		for ( const char * unknown : {"entity", "a", "zzz", "entity5x", "entity-with-a-long-name5x"} )
		{
			index.erase(unknown);
		}

		ASSERT_TRUE(matches(index, map)) << label << ", unknown names erased";

		/* The lowest names taken out until whole blocks empty, then names before all the others come back. */
		while ( map.size() > NameCount / 2 )
		{
			index.erase(map.begin()->first);
			map.erase(map.begin());
		}

		for ( const char * first : {"a3", "a1", "a2", "0"} )
		{
			index.insert(*map.emplace(first, std::make_shared< int >(1)).first);
		}

		ASSERT_TRUE(matches(index, map)) << label << ", front emptied and refilled";

		/* Emptied one by one from the back, then filled again after a clear. */
		while ( !map.empty() )
		{
			index.erase(std::prev(map.end())->first);
			map.erase(std::prev(map.end()));
		}

		ASSERT_TRUE(matches(index, map)) << label << ", emptied";
		EXPECT_TRUE(index.empty()) << label;

		for ( const char * name : {"b", "a", "c"} )
		{
			index.insert(*map.emplace(name, std::make_shared< int >(2)).first);
		}

		ASSERT_TRUE(matches(index, map)) << label << ", refilled";
		index.clear();
		map.clear();
		ASSERT_TRUE(matches(index, map)) << label << ", cleared";
	}
}
