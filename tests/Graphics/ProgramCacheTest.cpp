/*
 * Exercises ProgramCache as a map from exact keys to shared programs: the first program stored
 * under a key stays, eviction goes by owner, and the counters outlast the entries. Programs are
 * built by name and compared by pointer, so a test can tell which one the cache kept. The last
 * test lets eight threads race for one key.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Graphics/ProgramCache.hpp"
#include "Tessaline/Program.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Equal numbers give equal keys, so each look-up can build its key afresh.
		Base::ExactKey
		keyOf (uint64_t number)
		{
			Base::ExactKey key;
			key.appendText("ProgramCacheTest");
			key.appendNumber(number);

			return key;
		}

		std::shared_ptr< Tessaline::Program >
		makeProgram (const std::string & name)
		{
			return std::make_shared< Tessaline::Program >(name, "450", "core");
		}
	}

	TEST(ProgramCache, AKeyKeepsItsFirstProgramAndOnlyStoredProgramsAreCounted)
	{
		ProgramCache cache;
		// The other tests store without this call, so storing does not depend on it.
		cache.reserve();

		const auto first = makeProgram("first");
		const auto second = makeProgram("second");

		EXPECT_EQ(cache.find(keyOf(1)), nullptr);
		// A null program is refused and does not occupy the key, as the next store under it
		// succeeds.
		EXPECT_FALSE(cache.store(keyOf(1), nullptr));
		EXPECT_TRUE(cache.store(keyOf(1), first));
		EXPECT_FALSE(cache.store(keyOf(1), second));
		EXPECT_TRUE(cache.store(keyOf(2), second));

		EXPECT_EQ(cache.find(keyOf(1)), first);
		EXPECT_EQ(cache.find(keyOf(2)), second);
		EXPECT_EQ(cache.size(), 2U);
		EXPECT_EQ(cache.programsCached(), 2U);

		/* Hits are counted by the generators that found a program, not by the look-ups. */
		EXPECT_EQ(cache.hits(), 0U);
		cache.countHit();
		EXPECT_EQ(cache.hits(), 1U);

		/* Clearing empties the map; the counters are statistics of the whole run. */
		cache.clear();
		EXPECT_EQ(cache.size(), 0U);
		EXPECT_EQ(cache.find(keyOf(1)), nullptr);
		EXPECT_EQ(cache.programsCached(), 2U);
		EXPECT_EQ(cache.hits(), 1U);
	}

	TEST(ProgramCache, EvictionRemovesEveryKeyOfTheListedProgramsAndNothingElse)
	{
		ProgramCache cache;

		const auto shared = makeProgram("shared");
		const auto kept = makeProgram("kept");
		ASSERT_TRUE(cache.store(keyOf(1), shared));
		ASSERT_TRUE(cache.store(keyOf(2), shared));
		ASSERT_TRUE(cache.store(keyOf(3), kept));

		/* A program that died meanwhile, and one never cached, name no entry. */
		std::weak_ptr< Tessaline::Program > expired;
		{
			// The weak pointer outlives the only owner, so it is expired when evict receives it.
			const auto gone = makeProgram("gone");
			expired = gone;
		}

		const auto stranger = makeProgram("stranger");

		cache.evict({});
		EXPECT_EQ(cache.size(), 3U);

		// None of the three matches an entry: one expired, one alive but never stored, one that
		// never had an owner.
		cache.evict({expired, stranger, std::weak_ptr< Tessaline::Program >{}});
		EXPECT_EQ(cache.size(), 3U);

		// One listed program removes both of its keys, taking the size from 3 to 1.
		cache.evict({shared});
		EXPECT_EQ(cache.size(), 1U);
		EXPECT_EQ(cache.find(keyOf(1)), nullptr);
		EXPECT_EQ(cache.find(keyOf(2)), nullptr);
		EXPECT_EQ(cache.find(keyOf(3)), kept);

		/* The evicted program lives on with its other owners. */
		EXPECT_EQ(shared.use_count(), 1);
	}

	TEST(ProgramCache, OwnersAreComparedByControlBlockNotByAddress)
	{
		const auto program = makeProgram("program");
		const auto other = makeProgram("other");

		/* An aliasing pointer to the same object under another owner is another owner. */
		const std::shared_ptr< Tessaline::Program > alias{other, program.get()};

		EXPECT_TRUE(ProgramCache::sameOwner(program, program));
		EXPECT_FALSE(ProgramCache::sameOwner(program, other));
		EXPECT_FALSE(ProgramCache::sameOwner(program, alias));
		EXPECT_TRUE(ProgramCache::sameOwner(other, alias));
		EXPECT_TRUE(ProgramCache::sameOwner({}, {}));
		EXPECT_FALSE(ProgramCache::sameOwner({}, program));
	}

	TEST(ProgramCache, ThreadsStoringUnderOneKeyLeaveOneProgramCountedOnce)
	{
		constexpr size_t Threads{8};

		ProgramCache cache;
		std::array< std::shared_ptr< Tessaline::Program >, Threads > programs;

		for ( size_t index = 0; index < Threads; ++index )
		{
			programs[index] = makeProgram("raced" + std::to_string(index));
		}

		std::atomic_bool go{false};
		std::array< int, Threads > stored{};
		std::vector< std::thread > threads;

		for ( size_t index = 0; index < Threads; ++index )
		{
			// The index is captured by value because the loop variable moves on while the threads
			// run.
			threads.emplace_back([&, index] {
				// Holding every thread here until the flag is set makes their stores overlap as
				// much as possible.
				while ( !go.load(std::memory_order_acquire) )
				{
					std::this_thread::yield();
				}

				// Each thread writes only its own element, and the results are read after the
				// joins, so they need no lock.
				stored[index] = cache.store(keyOf(7), programs[index]) ? 1 : 0;
				cache.countHit();
			});
		}

		go.store(true, std::memory_order_release);

		for ( auto & thread : threads )
		{
			thread.join();
		}

		size_t winners = 0;
		size_t winner = 0;

		for ( size_t index = 0; index < Threads; ++index )
		{
			if ( stored[index] == 1 )
			{
				++winners;
				winner = index;
			}
		}

		// Stops the test unless exactly one store succeeded, since winner would otherwise name no
		// single program.
		ASSERT_EQ(winners, 1U);
		EXPECT_EQ(cache.find(keyOf(7)), programs[winner]);
		EXPECT_EQ(cache.programsCached(), 1U);
		// Every thread counts a hit whether or not its store won, so no increment may be lost: 8
		// in total.
		EXPECT_EQ(cache.hits(), Threads);
	}
}
