#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <ranges>
#include <utility>
#include <vector>

#include "Scenes/RenderBatch.hpp"

/* The flat render list: whatever order its items come in, it reads them as a multimap would (ascending keys, equal keys
 * in insertion order), and it keeps doing so once it is cleared and refilled frame after frame. */

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief An item told apart by its layer. */
		RenderBatch
		tagged (uint32_t tag)
		{
			return RenderBatch{nullptr, nullptr, tag, 0};
		}

		/** @brief The (key, tag) pairs of a list, in read order. */
		std::vector< std::pair< uint64_t, uint32_t > >
		readOrder (const RenderBatch::List & list)
		{
			std::vector< std::pair< uint64_t, uint32_t > > order;

			for ( const auto & [key, item] : list )
			{
				order.emplace_back(key, item.layerIndex);
			}

			return order;
		}

		/** @brief The order std::multimap gives the same insertions: the reference. */
		std::vector< std::pair< uint64_t, uint32_t > >
		multimapOrder (const std::vector< uint64_t > & keys)
		{
			std::multimap< uint64_t, uint32_t > reference;

			for ( size_t index = 0; index < keys.size(); ++index )
			{
				reference.emplace(keys[index], static_cast< uint32_t >(index));
			}

			return {reference.begin(), reference.end()};
		}

		void
		fill (RenderBatch::List & list, const std::vector< uint64_t > & keys)
		{
			for ( size_t index = 0; index < keys.size(); ++index )
			{
				list.emplace(keys[index], tagged(static_cast< uint32_t >(index)));
			}
		}
	}

	TEST(RenderBatchList, ReadsItemsInTheOrderOfAMultimap)
	{
		/* A pseudo-random run with many equal keys: ties must come out in insertion order, which an unstable sort of the
		 * items alone would scramble. */
		std::vector< uint64_t > shuffled;
		uint64_t seed = 12345;

		for ( int index = 0; index < 2000; ++index )
		{
			seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
			shuffled.push_back((seed >> 33) % 37);
		}

		const struct
		{
			const char * name;
			std::vector< uint64_t > keys;
		} cases[] = {
			{"empty", {}},
			{"ascending", {1, 2, 3, 4}},
			{"descending", {9, 7, 5, 3, 1}},
			{"equal keys", {4, 4, 4, 4}},
			{"ties behind a smaller key", {5, 5, 1, 5, 1, 0}},
			{"the extremes of the key", {UINT64_MAX, 0, UINT64_MAX - 1, UINT64_MAX, 0}},
			{"one out of order at the end", {1, 2, 3, 4, 5, 0}},
			{"many ties in a shuffled run", shuffled},
		};

		for ( const auto & test : cases )
		{
			RenderBatch::List list;
			fill(list, test.keys);

			EXPECT_EQ(list.size(), test.keys.size()) << test.name;
			EXPECT_EQ(list.empty(), test.keys.empty()) << test.name;
			EXPECT_EQ(readOrder(list), multimapOrder(test.keys)) << test.name;
		}
	}

	TEST(RenderBatchList, LongListsReadInTheOrderOfAMultimapWhateverDigitsTheirKeysShare)
	{
		/* A long list is sorted digit by digit, skipping the digits all its keys share: each case varies other digits,
		 * with ties, so that a skipped pass that mattered, a pass that broke the order of the one before, or a result
		 * left in the scratch would show. */
		uint64_t seed = 987654321;
		const auto next = [&seed] () {
			seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;

			return seed;
		};
		const auto generated = [] (size_t count, const auto & make) {
			std::vector< uint64_t > keys;

			for ( size_t index = 0; index < count; ++index )
			{
				keys.push_back(make(index));
			}

			return keys;
		};

		const struct
		{
			const char * name;
			std::vector< uint64_t > keys;
		} cases[] = {
			{"full 64-bit keys", generated(3000, [&next] (size_t) { return next(); })},
			{"full 64-bit keys with ties", generated(3000, [&next] (size_t) { return next() & 0xF00F00000000F00FULL; })},
			/* The state keys of one material and geometry: the distance field alone differs. */
			{"a shared state over distances", generated(2000, [&next] (size_t) { return 0x1234567890AB0000ULL | (next() >> 48); })},
			{"the top digit alone", generated(500, [&next] (size_t) { return (next() >> 56) << 56 | 0x00FFFFFFFFFFFFFFULL; })},
			{"one middle digit alone", generated(500, [&next] (size_t) { return 0xAA00000000000055ULL | ((next() >> 60) << 28); })},
			{"two distant digits", generated(1000, [&next] (size_t) { return ((next() >> 62) << 62) | ((next() >> 62) << 2); })},
			{"every key equal", std::vector< uint64_t >(400, 0x0102030405060708ULL)},
			/* The digits that differ are found against the first key: here only that key differs, in one digit. */
			{"the first key alone apart", generated(300, [] (size_t index) { return index == 0 ? 0x0102030405FF0708ULL : 0x0102030405060708ULL; })},
			{"the last key alone apart", generated(300, [] (size_t index) { return index == 299 ? 0x0002030405060708ULL : 0x0102030405060708ULL; })},
			{"descending", generated(700, [] (size_t index) { return 1000000 - index * 977; })},
			{"back-to-front keys", generated(700, [&next] (size_t) { return UINT64_MAX - (next() >> 40); })},
			{"the extremes and zero", generated(300, [&next] (size_t) { const auto pick = next() >> 62; return pick == 0 ? 0 : (pick == 1 ? UINT64_MAX : (pick == 2 ? UINT64_MAX - 1 : 1ULL << 63)); })},
			{"just short of the radix length", generated(95, [&next] (size_t) { return next() >> 58; })},
			{"at the radix length", generated(96, [&next] (size_t) { return next() >> 58; })},
			{"just past the radix length", generated(97, [&next] (size_t) { return next() >> 58; })},
		};

		for ( const auto & test : cases )
		{
			RenderBatch::List list;
			fill(list, test.keys);

			EXPECT_EQ(readOrder(list), multimapOrder(test.keys)) << test.name;
		}
	}

	TEST(RenderBatchList, ALongListRefilledInAnotherOrderReadsAsAFreshOne)
	{
		/* The sort's scratch is kept from frame to frame: what one sort left there must not leak into the next. */
		RenderBatch::List list;
		std::vector< uint64_t > keys;

		for ( uint64_t index = 0; index < 1000; ++index )
		{
			keys.push_back((index * 7919) % 1000 << 8);
		}

		for ( const size_t count : {1000, 300, 1000, 120} )
		{
			list.clear();

			const std::vector< uint64_t > frame(keys.begin(), keys.begin() + static_cast< std::ptrdiff_t >(count));
			fill(list, frame);
			EXPECT_EQ(readOrder(list), multimapOrder(frame)) << count;

			std::ranges::reverse(keys);
		}
	}

	TEST(RenderBatchList, AnInsertionAfterAReadIsPlacedByItsKey)
	{
		RenderBatch::List list;
		fill(list, {30, 10, 20});
		ASSERT_EQ(readOrder(list), multimapOrder({30, 10, 20}));

		/* A read sorted the list; what comes after it goes where its key says, behind the equal keys already in. */
		list.emplace(10, tagged(3));
		list.emplace(0, tagged(4));
		EXPECT_EQ(readOrder(list), multimapOrder({30, 10, 20, 10, 0}));
	}

	TEST(RenderBatchList, InsertionsAfterAReadKeepTheOrderOfAMultimap)
	{
		/* After a read that sorted the list, an insertion at or past the largest key goes to the end of the read order,
		 * one below it sorts again; a list read in insertion order does the same. */
		std::vector< uint64_t > longRun;

		for ( uint64_t index = 0; index < 150; ++index )
		{
			longRun.push_back((index * 37) % 150);
		}

		const struct
		{
			const char * name;
			std::vector< uint64_t > first;
			std::vector< uint64_t > then;
		} cases[]{
			{"after a sort, at and past the largest key", {30, 10, 20}, {30, 40, 40}},
			{"after a sort, below the largest key", {30, 10, 20}, {30, 5, 20}},
			{"after a sort, past then below", {30, 10, 20}, {50, 25}},
			{"in insertion order, then below", {1, 2, 3}, {3, 2}},
			{"after a radix sort, past then equal then below", longRun, {149, 200, 200, 0}},
		};

		for ( const auto & test : cases )
		{
			RenderBatch::List list;
			fill(list, test.first);
			ASSERT_EQ(readOrder(list), multimapOrder(test.first)) << test.name;

			for ( size_t index = 0; index < test.then.size(); ++index )
			{
				list.emplace(test.then[index], tagged(static_cast< uint32_t >(test.first.size() + index)));
			}

			auto all = test.first;
			all.insert(all.end(), test.then.begin(), test.then.end());
			EXPECT_EQ(readOrder(list), multimapOrder(all)) << test.name;
		}
	}

	TEST(RenderBatchList, ASortLeavesEveryItemAtItsAddress)
	{
		/* A list whose storage is already large enough: an insertion out of order then a read must not move the items
		 * already in (the passes keep pointers to them while they draw). */
		RenderBatch::List list;
		fill(list, std::vector< uint64_t >(300, 1));
		list.clear();

		std::vector< uint64_t > keys;

		for ( uint64_t index = 0; index < 200; ++index )
		{
			keys.push_back(index);
		}

		fill(list, keys);

		std::map< uint32_t, const RenderBatch * > addresses;

		for ( const auto & [key, item] : list )
		{
			addresses.emplace(item.layerIndex, &item);
		}

		list.emplace(50, tagged(200));
		keys.push_back(50);
		ASSERT_EQ(readOrder(list), multimapOrder(keys));

		for ( const auto & [key, item] : list )
		{
			if ( const auto found = addresses.find(item.layerIndex); found != addresses.end() )
			{
				EXPECT_EQ(found->second, &item) << item.layerIndex;
			}
		}
	}

	TEST(RenderBatchList, AClearedListRefillsAsAFreshOne)
	{
		RenderBatch::List list;

		/* Frame after frame the same list is emptied and filled in another order; no item of a frame survives its clear,
		 * nor one of a longer frame before it, whether the shorter one is read through a sort or in its own order. */
		std::vector< uint64_t > longAscending(300);
		std::iota(longAscending.begin(), longAscending.end(), uint64_t{10});
		const std::vector< std::vector< uint64_t > > frames{{5, 3, 9, 3}, {1, 1, 0}, {}, {7, 2, 7, 2, 7}, longAscending, {1, 2, 3}, longAscending, {4, 1}, {}};

		for ( const auto & keys : frames )
		{
			list.clear();
			EXPECT_TRUE(list.empty());
			EXPECT_EQ(list.begin(), list.end());

			fill(list, keys);
			EXPECT_EQ(readOrder(list), multimapOrder(keys));
		}
	}

	TEST(RenderBatchList, ARefillReadsAsAFreshOneWhateverMovedSinceTheLastSortedFill)
	{
		/* A refill as long as the last sorted one starts from that fill's read order and puts right what moved; past a
		 * few moves it sorts afresh. Either way it reads as a multimap would: each case is a run of fills, each read. */
		const auto sequence = [] (size_t count, const auto & make) {
			std::vector< uint64_t > keys;

			for ( size_t index = 0; index < count; ++index )
			{
				keys.push_back(make(index));
			}

			return keys;
		};
		const auto ascending = sequence(200, [] (size_t index) { return 1000 + index * 10; });
		const auto descending = sequence(200, [] (size_t index) { return 3000 - index * 10; });
		auto swapped = ascending;
		std::swap(swapped[50], swapped[51]);
		auto lastFirst = ascending;
		lastFirst.back() = 0;
		auto twoLastFirst = lastFirst;
		twoLastFirst[198] = 1;
		const std::vector< uint64_t > equal(200, 77);
		auto shorter = ascending;
		shorter.pop_back();

		const struct
		{
			const char * name;
			std::vector< std::vector< uint64_t > > fills;
		} cases[] = {
			{"the same keys again", {descending, descending, descending}},
			{"two neighbours swapped", {ascending, swapped, ascending}},
			{"the last item moved first (one move short of the list)", {ascending, lastFirst}},
			{"the two last items moved first (more moves than the list)", {ascending, twoLastFirst}},
			{"the whole order reversed", {descending, ascending, descending}},
			/* Equal keys: the insertion rank decides, not the place an item had in the last order. */
			{"distinct keys made equal", {descending, equal}},
			{"equal keys made distinct", {equal, descending, equal}},
			{"one item fewer, then as many again", {descending, shorter, descending}},
			{"a short list (sorted in one go) refilled", {{5, 3, 9, 3, 1}, {5, 9, 3, 3, 1}, {1, 3, 3, 5, 9}}},
		};

		for ( const auto & test : cases )
		{
			RenderBatch::List list;

			for ( size_t index = 0; index < test.fills.size(); ++index )
			{
				list.clear();
				fill(list, test.fills[index]);
				EXPECT_EQ(readOrder(list), multimapOrder(test.fills[index])) << test.name << ", fill " << index;
			}
		}
	}

	TEST(RenderBatchList, AViewThatMovesALittleEachFrameReadsEachFillInKeyOrder)
	{
		/* A thousand items whose distances drift each frame, some far enough to pass their neighbours, some fills left
		 * unread (their order is not kept), an insertion after a read now and then (a second sort of one fill). */
		uint64_t seed = 424242;
		const auto next = [&seed] () {
			seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;

			return seed >> 33;
		};

		std::vector< uint64_t > distances;

		for ( size_t index = 0; index < 1000; ++index )
		{
			distances.push_back(100000 + next() % 100000);
		}

		RenderBatch::List list;

		for ( int frame = 0; frame < 60; ++frame )
		{
			for ( auto & distance : distances )
			{
				distance += next() % 200;
			}

			/* Every seventh frame one item jumps far: more moves than an insertion sort is given. */
			if ( frame % 7 == 3 )
			{
				distances[next() % distances.size()] = next() % 400000;
			}

			list.clear();
			fill(list, distances);

			if ( frame % 5 == 4 )
			{
				continue;
			}

			auto keys = distances;
			ASSERT_EQ(readOrder(list), multimapOrder(keys)) << "frame " << frame;

			if ( frame % 3 == 0 )
			{
				list.emplace(150000, tagged(static_cast< uint32_t >(keys.size())));
				keys.push_back(150000);
				ASSERT_EQ(readOrder(list), multimapOrder(keys)) << "frame " << frame << ", after an insertion";
			}
		}
	}

	TEST(RenderBatchList, ItemsPointAtTheirInstancesWithoutOwningThemThroughSortsAndClears)
	{
		/* The filler keeps the instances alive (the scene until the lists' next clear): the list neither counts a
		 * reference nor drops one, and a sort moves no item away from its instance. */
		auto instance = std::make_shared< int >(0);
		const std::shared_ptr< Graphics::RenderableInstance::Abstract > alias{instance, reinterpret_cast< Graphics::RenderableInstance::Abstract * >(instance.get())};

		RenderBatch::List list;
		list.emplace(2, RenderBatch{alias, nullptr, 0, 0});
		list.emplace(1, RenderBatch{alias.get(), nullptr, 1, 0});
		EXPECT_EQ(instance.use_count(), 2) << "the test's two owners only";

		ASSERT_EQ(readOrder(list), multimapOrder({2, 1}));

		for ( const auto & entry : list )
		{
			EXPECT_EQ(entry.second.renderableInstance.get(), alias.get());
		}

		EXPECT_EQ(instance.use_count(), 2);

		list.clear();
		EXPECT_TRUE(list.empty());
		EXPECT_EQ(instance.use_count(), 2);
	}

	TEST(RenderBatchList, ReadsAsARangeOfValues)
	{
		RenderBatch::List list;
		fill(list, {3, 1, 2});

		std::vector< uint32_t > tags;

		for ( const auto & item : list | std::views::values )
		{
			tags.push_back(item.layerIndex);
		}

		EXPECT_EQ(tags, (std::vector< uint32_t >{1, 2, 0}));
	}
}
