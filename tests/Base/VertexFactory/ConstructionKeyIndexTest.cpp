#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <unordered_map>

#include "Base/VertexFactory/ConstructionKeyIndex.hpp"

using Ovl::Base::VertexFactory::ConstructionKeyIndex;

namespace
{
	using Key = std::array< int64_t, 3 >;

	/* A spread hash, and one whose upper half is one of four values: most keys share their tag and start slot. */
	struct SpreadHash
	{
		[[nodiscard]]
		uint64_t
		operator() (const Key & key) const noexcept
		{
			uint64_t value = static_cast< uint64_t >(key[0]) * 0x9E3779B97F4A7C15ULL ^ static_cast< uint64_t >(key[1]) * 0xC2B2AE3D27D4EB4FULL ^ static_cast< uint64_t >(key[2]);
			value ^= value >> 29;
			value *= 0xBF58476D1CE4E5B9ULL;

			return value ^ (value >> 32);
		}
	};

	struct CollidingHash
	{
		[[nodiscard]]
		uint64_t
		operator() (const Key & key) const noexcept
		{
			return (static_cast< uint64_t >(key[0] & 3) << 32) | static_cast< uint64_t >(key[1]);
		}
	};

	template< typename hash_t >
	class ConstructionKeyIndexTest : public ::testing::Test
	{
	};

	using Hashes = ::testing::Types< SpreadHash, CollidingHash >;
	TYPED_TEST_SUITE(ConstructionKeyIndexTest, Hashes);
}

TYPED_TEST(ConstructionKeyIndexTest, FindsWhatAMapFindsThroughGrowthClearAndUnbooking)
{
	ConstructionKeyIndex< Key, uint32_t, TypeParam > index;
	std::unordered_map< int64_t, uint32_t > reference;
	std::mt19937 engine{5};
	std::uniform_int_distribution< int64_t > pick{0, 1500};

	for ( int round = 0; round < 2; ++round )
	{
		for ( uint32_t step = 0; step < 6000; ++step )
		{
			const auto value = pick(engine);
			const Key key{value, value * 7, -value};
			const auto [found, booked] = index.tryEmplace(key, step);
			const auto [expected, inserted] = reference.try_emplace(value, step);

			ASSERT_EQ(booked, inserted) << "key " << value << " at step " << step;
			ASSERT_EQ(found, expected->second) << "key " << value << " at step " << step;

			/* Now and then the entry the key was booked for cannot be made: the key is absent again. */
			if ( booked && step % 11 == 0 )
			{
				index.unbookLast();
				reference.erase(value);
			}
		}

		EXPECT_EQ(index.size(), reference.size());
		EXPECT_LE(2 * index.size(), index.slotCount()) << "at most half full";

		const auto slots = index.slotCount();
		index.clear();
		reference.clear();
		EXPECT_EQ(index.size(), 0U);
		EXPECT_EQ(index.slotCount(), slots) << "clearing keeps the table";
	}

	index.release();
	EXPECT_EQ(index.slotCount(), 0U);
	EXPECT_EQ(index.tryEmplace({1, 2, 3}, 9).first, 9U);
	EXPECT_EQ(index.tryEmplace({1, 2, 3}, 10).first, 9U);
}

TYPED_TEST(ConstructionKeyIndexTest, ReservedRoomTakesTheKeysWithoutGrowing)
{
	ConstructionKeyIndex< Key, uint32_t, TypeParam > index;
	index.reserve(1000);
	const auto slots = index.slotCount();

	EXPECT_GE(slots, 2000U);

	for ( uint32_t value = 0; value < 1000; ++value )
	{
		ASSERT_TRUE(index.tryEmplace({value, 1, 2}, value).second);
	}

	EXPECT_EQ(index.slotCount(), slots);

	for ( uint32_t value = 0; value < 1000; ++value )
	{
		ASSERT_EQ(index.tryEmplace({value, 1, 2}, 0).first, value);
	}
}

/* Short runs, each emptied before the next: the list alone, the step into the table one key past the limit, and a
 * table set aside by clear() and filled again, with keys unbooked on either side of the limit. */
TYPED_TEST(ConstructionKeyIndexTest, ShortRunsAcrossTheListLimitFindWhatAMapFinds)
{
	using Index = ConstructionKeyIndex< Key, uint32_t, TypeParam >;
	Index index;
	std::mt19937 engine{11};

	for ( const size_t distinct : {size_t{1}, Index::LinearLimit - 1, Index::LinearLimit, Index::LinearLimit + 1, Index::LinearLimit + 5, size_t{3}, size_t{40}, size_t{2}} )
	{
		std::unordered_map< int64_t, uint32_t > reference;
		std::uniform_int_distribution< int64_t > pick{0, static_cast< int64_t >(distinct) - 1};

		for ( uint32_t step = 0; step < 8 * distinct + 8; ++step )
		{
			const auto value = pick(engine);
			const auto [found, booked] = index.tryEmplace({value, -value, 3}, step);
			const auto [expected, inserted] = reference.try_emplace(value, step);

			ASSERT_EQ(booked, inserted) << distinct << " keys, step " << step;
			ASSERT_EQ(found, expected->second) << distinct << " keys, step " << step;

			if ( booked && step % 3 == 1 )
			{
				index.unbookLast();
				reference.erase(value);
			}
		}

		ASSERT_EQ(index.size(), reference.size()) << distinct << " keys";
		index.clear();
	}
}
