/*
 * Checks the open-addressing FlatHashMap from its hash values up to its behaviour as a whole. Slot
 * counts, probe runs and removal are tested on small tables with deliberately poor hashes, while
 * random operations are mirrored on std::unordered_map. Tests that resize or replace the table
 * take a sorted copy of the entries before and after and compare the two, so the result does not
 * depend on slot order. A log capture stands in for the Base logging sink where a refusal must be
 * reported.
 */
#include "Base/FlatHashMap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Logging.hpp"

namespace
{
	using Ovl::Base::FlatHashMap;
	using Ovl::Base::PortableHash;

	/* Sends every key to the same start slot, to build long probe runs on purpose. */
	struct ConstantHash
	{
		// 15 is the last slot of a 16-slot table, so the second colliding key already has to wrap
		// to slot 0.
		size_t slot{15};

		size_t operator() (uint32_t /*key*/) const noexcept { return slot; }
	};

	/* A weak hash with many collisions and clusters that wrap around the table's end. */
	struct ModuloHash
	{
		// Gives seven values, 11 to 41 in steps of 5. With a mask of 15 they start at slots 11, 0,
		// 5, 10, 15, 4 and 9.
		size_t operator() (uint32_t key) const noexcept { return (key % 7) * 5 + 11; }
	};

	/* Captures the messages of the Base logging point for the duration of a test. */
	class CapturedLog
	{
		public:

			CapturedLog ()
			{
				// The sink captures this, so the object must stay where it is; the deleted copy
				// operations also rule out implicit moves.
				m_previous = Ovl::Base::Logging::setSink([this] (Ovl::Base::Severity severity, const char * tag, std::string_view message) {
					m_lines.push_back({severity, tag != nullptr ? tag : "", std::string{message}});
				});
			}

			// Puts the former sink back, so that the one pointing at this object is not left
			// installed after it is gone.
			~CapturedLog () { Ovl::Base::Logging::setSink(std::move(m_previous)); }

			CapturedLog (const CapturedLog &) = delete;
			CapturedLog & operator= (const CapturedLog &) = delete;

			struct Line
			{
				Ovl::Base::Severity severity;
				std::string tag;
				std::string message;
			};

			[[nodiscard]]
			const std::vector< Line > & lines () const noexcept { return m_lines; }

		private:

			Ovl::Base::Logging::Sink m_previous;
			std::vector< Line > m_lines;
	};

	// Copies the entries into an ordered map, which makes two tables comparable whatever their
	// slot counts or probe order.
	template< typename key_t, typename value_t, typename hash_t, typename equal_t >
	std::map< key_t, value_t >
	contents (const FlatHashMap< key_t, value_t, hash_t, equal_t > & map)
	{
		std::map< key_t, value_t > result;

		map.forEach([&] (const key_t & key, const value_t & value) { result.emplace(key, value); });

		return result;
	}

	/* Plays the same random operations on the map and on std::unordered_map and compares them throughout. */
	template< typename hash_t >
	void
	compareWithStandardMap (uint32_t seed, uint32_t keyRange, size_t operations)
	{
		FlatHashMap< uint32_t, uint64_t, hash_t > map;
		std::unordered_map< uint32_t, uint64_t > reference;
		// The engine's sequence depends on the seed alone, so a failing step can be replayed with
		// the same standard library.
		std::mt19937 random{seed};
		// Both bounds are inclusive. keyRange must be at least 1, since 0 would wrap to the
		// largest uint32_t.
		std::uniform_int_distribution< uint32_t > keys{0, keyRange - 1};
		std::uniform_int_distribution< int > operation{0, 9};

		for ( size_t step = 0; step < operations; ++step )
		{
			const auto key = keys(random);
			const uint64_t value = random();

			// Out of ten draws, three insert, three erase, one adds through operator[] and three
			// look up.
			switch ( operation(random) )
			{
				case 0 :
				case 1 :
				case 2 :
				{
					const auto [stored, inserted] = map.tryEmplace(key, value);
					const auto [position, referenceInserted] = reference.try_emplace(key, value);

					// A failed ASSERT returns from this helper only; the calling test goes on with
					// its next comparison.
					ASSERT_EQ(inserted, referenceInserted) << "step " << step;
					// Also proves that an existing value was kept, because the fresh random value
					// was offered to both maps.
					ASSERT_EQ(*stored, position->second) << "step " << step;
					break;
				}

				case 3 :
				case 4 :
				case 5 :
					ASSERT_EQ(map.erase(key), reference.erase(key) == 1) << "step " << step;
					break;

				case 6 :
					// An absent key must start from zero here, as it does in the standard map, or
					// the sums would differ.
					map[key] += value;
					reference[key] += value;
					break;

				default :
				{
					const auto * found = map.find(key);
					const auto position = reference.find(key);

					ASSERT_EQ(found != nullptr, position != reference.end()) << "step " << step;

					if ( found != nullptr )
					{
						ASSERT_EQ(*found, position->second) << "step " << step;
					}

					break;
				}
			}

			ASSERT_EQ(map.size(), reference.size()) << "step " << step;
			// The table may be at most half full. The check also holds before the first insertion,
			// when both sides are 0.
			ASSERT_LE(2 * map.size(), map.slotCount()) << "step " << step;
		}

		// Sweeps the whole key range, so keys that were erased or never inserted must be reported
		// absent too.
		for ( uint32_t key = 0; key < keyRange; ++key )
		{
			const auto position = reference.find(key);

			ASSERT_EQ(map.contains(key), position != reference.end()) << "key " << key;
		}

		EXPECT_EQ(contents(map), (std::map< uint32_t, uint64_t >{reference.begin(), reference.end()}));
	}
}

TEST(FlatHashMapTest, PortableHashHasFixedValues)
{
	struct Case
	{
		uint64_t key;
		uint64_t expected;
	};

	constexpr Case cases[]{
		{0, 0},
		{1, 0x5692161D100B05E5ULL},
		{2, 0xDBD238973A2B148AULL},
		{0xFFFF, 0xB2647E0EC6567475ULL},
		{0xFFFFFFFF, 0x8B32C408E8C2C97CULL},
		{0x9E3779B97F4A7C15ULL, 0xE220A8397B1DCDAFULL},
		{0xFFFFFFFFFFFFFFFFULL, 0xB4D055FCF2CBBD7BULL},
	};

	// The exact outputs are pinned, zero mapping to zero included: a change to the mixing would
	// show here even if the map still worked.
	constexpr PortableHash hash;

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(hash(testCase.key), testCase.expected) << std::hex << testCase.key;
	}

	/* Narrow keys are zero-extended. */
	EXPECT_EQ(hash(uint16_t{1}), hash(uint64_t{1}));
	EXPECT_EQ(hash(uint16_t{0xFFFF}), 0xB2647E0EC6567475ULL);
	EXPECT_EQ(hash(uint32_t{0xFFFFFFFF}), 0x8B32C408E8C2C97CULL);
	EXPECT_EQ(PortableHash::combine(hash(uint64_t{7}), 42), 0x81340439347566E0ULL);
	static_assert(PortableHash::mix(0) == 0);
}

TEST(FlatHashMapTest, ReserveChoosesPowerOfTwoSlotCounts)
{
	struct Case
	{
		size_t entries;
		size_t slots;
	};

	// The count is the smallest power of two that is at least twice the entries, with a minimum of
	// 16. For example, 9 entries need 18 slots and get 32, and 70000 need 140000 and get 262144.
	constexpr Case cases[]{{0, 16}, {1, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 64}, {100, 256}, {70000, 262144}};

	for ( const auto & testCase : cases )
	{
		FlatHashMap< uint64_t, bool > map;

		EXPECT_TRUE(map.reserve(testCase.entries));
		EXPECT_EQ(map.slotCount(), testCase.slots) << testCase.entries << " entries";
		EXPECT_EQ(map.mask(), testCase.slots - 1);

		/* The reserved entries then fit without growth. */
		if ( testCase.entries <= 100 )
		{
			for ( uint64_t key = 0; key < testCase.entries; ++key )
			{
				map.tryEmplace(key, true);
			}

			EXPECT_EQ(map.slotCount(), testCase.slots) << testCase.entries << " entries inserted";
		}
	}
}

TEST(FlatHashMapTest, GrowsBeforeTheTableIsMoreThanHalfFull)
{
	FlatHashMap< uint64_t, int > map;

	// A new map owns no slots, and a look-up must cope with that.
	EXPECT_EQ(map.slotCount(), 0U);
	EXPECT_EQ(map.find(3), nullptr);

	// Eight entries fill exactly half of 16 slots, the limit that does not yet cause growth.
	for ( uint64_t key = 0; key < 8; ++key )
	{
		map.tryEmplace(key * 1000, static_cast< int >(key));
	}

	EXPECT_EQ(map.size(), 8U);
	EXPECT_EQ(map.slotCount(), 16U);

	/* Growth comes before the look-up: even a key already present grows the full table. */
	const auto [value, inserted] = map.tryEmplace(0, 99);
	EXPECT_FALSE(inserted);
	EXPECT_EQ(*value, 0);
	EXPECT_EQ(map.slotCount(), 32U);

	// The ninth entry needs 18 slots, which the 32 already provide.
	map.tryEmplace(123456, 9);
	EXPECT_EQ(map.slotCount(), 32U);

	for ( uint64_t key = 0; key < 8; ++key )
	{
		ASSERT_NE(map.find(key * 1000), nullptr);
		EXPECT_EQ(*map.find(key * 1000), static_cast< int >(key));
	}
}

TEST(FlatHashMapTest, TryEmplaceKeepsAnExistingValue)
{
	FlatHashMap< uint16_t, int16_t > kerning;

	const auto [first, firstInserted] = kerning.tryEmplace(0x4156, -80);
	EXPECT_TRUE(firstInserted);
	EXPECT_EQ(*first, -80);

	const auto [second, secondInserted] = kerning.tryEmplace(0x4156, 12);
	EXPECT_FALSE(secondInserted);
	EXPECT_EQ(*second, -80);
	// Comparing the pointers is meaningful because a single entry causes no growth, which would
	// move it to another array.
	EXPECT_EQ(second, first);
	EXPECT_EQ(kerning.size(), 1U);
}

TEST(FlatHashMapTest, CollidingKeysFillConsecutiveSlotsAndWrap)
{
	FlatHashMap< uint32_t, int, ConstantHash > map;

	for ( uint32_t key = 1; key <= 4; ++key )
	{
		map.tryEmplace(key, static_cast< int >(key) * 10);
	}

	// The expected indices below hold only for 16 slots, so another size ends the test here.
	ASSERT_EQ(map.slotCount(), 16U);

	const auto slots = map.slots();
	const std::vector< std::pair< size_t, uint32_t > > expected{{15, 1}, {0, 2}, {1, 3}, {2, 4}};

	for ( const auto & [index, key] : expected )
	{
		EXPECT_EQ(slots[index].state, 1) << "slot " << index;
		EXPECT_EQ(slots[index].key, key) << "slot " << index;
	}

	EXPECT_EQ(slots[3].state, 0);

	/* Removing inside the run keeps every later key reachable, across the wrap. */
	EXPECT_TRUE(map.erase(2));
	EXPECT_FALSE(map.erase(2));
	EXPECT_EQ(map.find(2), nullptr);

	for ( const uint32_t key : {1U, 3U, 4U} )
	{
		ASSERT_NE(map.find(key), nullptr) << key;
		EXPECT_EQ(*map.find(key), static_cast< int >(key) * 10);
	}

	// Key 2 left slot 0, so 3 moves from slot 1 to 0 and 4 from slot 2 to 1. The last slot becomes
	// free again, with no deletion marker left in it.
	EXPECT_EQ(map.slots()[2].state, 0) << "the run closed up behind the removal";
}

TEST(FlatHashMapTest, BehavesLikeStandardUnorderedMap)
{
	// The arguments are seed, key range and steps. Narrow ranges make the same keys come and go
	// often; with ModuloHash, 200 keys share seven hash values, which gives long runs.
	compareWithStandardMap< PortableHash >(1, 64, 4000);
	compareWithStandardMap< PortableHash >(2, 5000, 20000);
	compareWithStandardMap< ModuloHash >(3, 200, 8000);
	compareWithStandardMap< ModuloHash >(4, 40, 4000);
}

TEST(FlatHashMapTest, StoppedReserveLeavesTheMapAsItWas)
{
	FlatHashMap< uint64_t, uint32_t > map;

	for ( uint64_t key = 0; key < 5; ++key )
	{
		map.tryEmplace(key, static_cast< uint32_t >(key + 100));
	}

	const auto before = contents(map);
	const auto slotsBefore = map.slotCount();
	const auto maskBefore = map.mask();

	std::stop_source stop;
	// The stop is requested before the call, so reserve receives a token that is already stopped.
	stop.request_stop();

	EXPECT_FALSE(map.reserve(1000000, stop.get_token()));
	EXPECT_EQ(map.slotCount(), slotsBefore);
	EXPECT_EQ(map.mask(), maskBefore);
	EXPECT_EQ(map.size(), 5U);
	EXPECT_EQ(contents(map), before);

	/* A large reservation built over several chunks keeps the entries. */
	std::stop_source idle;
	EXPECT_TRUE(map.reserve(200000, idle.get_token()));
	// Twice 200000 is 400000, and the next power of two is 524288.
	EXPECT_EQ(map.slotCount(), 524288U);
	EXPECT_EQ(contents(map), before);
}

TEST(FlatHashMapTest, OversizedReservationRaisesLengthError)
{
	FlatHashMap< uint64_t, uint64_t > map;
	map.tryEmplace(1, 2);

	// With a 64-bit size_t this is 2^63, whose double wraps to 0, so the overflow has to be caught
	// before doubling.
	EXPECT_THROW(map.reserve(std::numeric_limits< size_t >::max() / 2 + 1), std::length_error);
	// Here doubling does not overflow, but rounding up gives 2^63 slots, more than memory can
	// address.
	EXPECT_THROW(map.reserve(std::numeric_limits< size_t >::max() / 4), std::length_error);
	// The failed calls must leave the entry and the slot count untouched.
	EXPECT_EQ(map.size(), 1U);
	EXPECT_EQ(map.slotCount(), 16U);
	ASSERT_NE(map.find(1), nullptr);
}

TEST(FlatHashMapTest, RehashKeepsEntriesOrEmptiesTheTable)
{
	FlatHashMap< uint32_t, std::string, ModuloHash > map;

	for ( uint32_t key = 0; key < 10; ++key )
	{
		map.tryEmplace(key, std::to_string(key));
	}

	const auto before = contents(map);

	map.rehash(128);
	EXPECT_EQ(map.slotCount(), 128U);
	EXPECT_EQ(contents(map), before);

	/* Sizes that would break probing are corrected: rounded up, and never below what the entries need. */
	map.rehash(100);
	EXPECT_EQ(map.slotCount(), 128U);
	// Ten entries need 20 slots, so the request for 4 ends at 32.
	map.rehash(4);
	EXPECT_EQ(map.slotCount(), 32U);
	EXPECT_EQ(contents(map), before);

	// Zero is not rounded up like other small sizes: it drops the entries together with the slots.
	map.rehash(0);
	EXPECT_EQ(map.slotCount(), 0U);
	EXPECT_TRUE(map.empty());
	EXPECT_EQ(map.find(3), nullptr);

	map.tryEmplace(3, "three");
	EXPECT_EQ(map.slotCount(), 16U);
	EXPECT_EQ(*map.find(3), "three");
}

TEST(FlatHashMapTest, AdoptInstallsOnlyAUsableArray)
{
	using Map = FlatHashMap< uint64_t, int >;

	Map map;

	for ( uint64_t key = 0; key < 6; ++key )
	{
		map.tryEmplace(key, static_cast< int >(key));
	}

	const auto before = contents(map);

	// The array comes in with free slots only, and the map moves its six entries into it.
	EXPECT_TRUE(map.adopt(std::vector< Map::Slot >(64)));
	EXPECT_EQ(map.slotCount(), 64U);
	EXPECT_EQ(map.mask(), 63U);
	EXPECT_EQ(contents(map), before);

	std::vector< Map::Slot > occupied(64);
	occupied[5].state = 1;

	// The array of 4 is a power of two but six entries need at least 12 slots, so each row breaks
	// a different rule.
	const std::vector< std::pair< const char *, std::vector< Map::Slot > > > refused{
		{"not a power of two", std::vector< Map::Slot >(48)},
		{"too small for the entries", std::vector< Map::Slot >(4)},
		{"no slots at all", {}},
		{"holds an entry", occupied},
	};

	for ( const auto & [reason, slots] : refused )
	{
		// A new capture for each case lets the test demand exactly one message per refusal.
		CapturedLog log;

		EXPECT_FALSE(map.adopt(slots)) << reason;
		ASSERT_EQ(log.lines().size(), 1U) << reason;
		EXPECT_EQ(log.lines()[0].severity, Ovl::Base::Severity::Error);
		EXPECT_EQ(log.lines()[0].tag, "FlatHashMap");
		EXPECT_EQ(map.slotCount(), 64U) << reason;
		EXPECT_EQ(contents(map), before) << reason;
	}
}

TEST(FlatHashMapTest, StatefulHasherAndNonTrivialTypes)
{
	/* The simplifier's hashers refer to tables of their own; here the key indexes a list of strings. */
	const std::vector< std::string > vertices{"a", "b", "a", "c", "b"};

	// Both functors keep a pointer to the list, so it must outlive the map and stay unchanged
	// while indices are stored.
	struct VertexHash
	{
		const std::vector< std::string > * vertices;

		size_t operator() (uint32_t index) const { return std::hash< std::string >{}((*vertices)[index]); }
	};

	// Must agree with the hasher: indices of equal strings have to hash alike, or duplicates would
	// not meet.
	struct VertexEqual
	{
		const std::vector< std::string > * vertices;

		bool operator() (uint32_t left, uint32_t right) const { return (*vertices)[left] == (*vertices)[right]; }
	};

	FlatHashMap< uint32_t, uint32_t, VertexHash, VertexEqual > merged{VertexHash{&vertices}, VertexEqual{&vertices}};
	std::vector< uint32_t > remap;

	for ( uint32_t index = 0; index < vertices.size(); ++index )
	{
		// The returned pointer leads to the value already stored for an equal string. Index 2
		// ("a") therefore maps to 0 and index 4 ("b") to 1, while 3 ("c") keeps itself.
		remap.push_back(*merged.tryEmplace(index, index).first);
	}

	EXPECT_EQ(remap, (std::vector< uint32_t >{0, 1, 0, 3, 1}));
	EXPECT_EQ(merged.size(), 3U);

	FlatHashMap< std::string, std::vector< int >, std::hash< std::string > > lists;

	for ( int round = 0; round < 50; ++round )
	{
		// Fifty rounds over 20 names: key0 to key9 receive three numbers and the others two, such
		// as 3, 23 and 43 for key3.
		lists["key" + std::to_string(round % 20)].push_back(round);
	}

	EXPECT_EQ(lists.size(), 20U);
	EXPECT_EQ(*lists.find("key3"), (std::vector< int >{3, 23, 43}));
	EXPECT_TRUE(lists.erase("key3"));
	EXPECT_FALSE(lists.contains("key3"));
	EXPECT_EQ(lists.find("key4")->size(), 3U);
}
