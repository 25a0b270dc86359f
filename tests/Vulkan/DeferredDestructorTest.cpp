/*
 * Pins down when and in which order retired objects and actions are released by a frame-counted
 * queue. Entries are stamped with the frame counter on retirement, and a tick advances the counter
 * and releases those that have waited the frame delay. A flush empties the queue at once, a
 * shutdown makes later retirements run immediately, and reopening brings the queue back with a new
 * delay. Most tests let actions and tracked objects write into one journal, whose order is then
 * compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Vulkan/DeferredDestructor.hpp"

using Ovl::Vulkan::DeferredDestructor;

namespace
{
	/** @brief Writes its name into a journal when destroyed. */
	struct Tracked
	{
		// The journal is held by reference and written to from the destructor, so it must outlive
		// the object.
		Tracked (std::vector< std::string > & releases, std::string trackedName) : journal{releases}, name{std::move(trackedName)} { }
		// Without copies, each tracked object leaves exactly one release line in the journal.
		Tracked (const Tracked &) = delete;
		Tracked & operator= (const Tracked &) = delete;
		~Tracked () { journal.push_back("released " + name); }

		std::vector< std::string > & journal;
		std::string name;
	};

	void
	tickTimes (DeferredDestructor & destructor, int count)
	{
		for ( int index = 0; index < count; ++index )
		{
			destructor.tick();
		}
	}
}

TEST(DeferredDestructorTest, EntryWaitsExactlyTheFrameDelay)
{
	DeferredDestructor destructor;
	// Starting at counter 3 shows that the wait is counted from the retirement and not from zero.
	tickTimes(destructor, 3);

	std::vector< std::string > journal;
	destructor.retireObject(std::make_shared< Tracked >(journal, "a"));
	destructor.retireAction([&journal] { journal.push_back("action"); });

	/* Queued at counter 3: not released by the ticks that reach 4 ... 7. */
	tickTimes(destructor, 4);
	EXPECT_TRUE(journal.empty());
	EXPECT_EQ(destructor.pendingCount(), 2U);

	// The default delay is five ticks, so entries retired at 3 are due at 3 + 5 = 8.
	destructor.tick();
	EXPECT_EQ(destructor.frameCounter(), 8U);
	// The object was retired first, yet the action comes first in the journal.
	EXPECT_EQ(journal, (std::vector< std::string >{"action", "released a"}));
	EXPECT_EQ(destructor.pendingCount(), 0U);
}

TEST(DeferredDestructorTest, HeldBackEntryDoesNotHoldBackYoungerReadyOnes)
{
	DeferredDestructor destructor;
	std::vector< std::string > journal;
	bool ready = false;

	destructor.retireActionWhen([&ready] { return ready; }, [&journal] { journal.push_back("conditional"); });
	destructor.tick();
	destructor.retireAction([&journal] { journal.push_back("younger"); });

	// This brings the counter to 5. The conditional entry, retired at 0, is now due but its
	// condition is false, and the younger one, retired at 1, is due at 6.
	tickTimes(destructor, 4);
	EXPECT_TRUE(journal.empty());

	destructor.tick();
	EXPECT_EQ(journal, (std::vector< std::string >{"younger"}));
	EXPECT_EQ(destructor.pendingCount(), 1U);

	/* Still false across later ticks. */
	tickTimes(destructor, 10);
	EXPECT_EQ(destructor.pendingCount(), 1U);

	ready = true;
	// The condition is asked again on the next tick and the entry goes at once, without a new
	// delay.
	destructor.tick();
	EXPECT_EQ(journal, (std::vector< std::string >{"younger", "conditional"}));
}

TEST(DeferredDestructorTest, FlushRunsHeldBackActionsWithoutAskingTheirCondition)
{
	DeferredDestructor destructor;
	std::vector< std::string > journal;
	int conditionCalls = 0;

	destructor.retireActionWhen([&conditionCalls] { ++conditionCalls; return false; }, [&journal] { journal.push_back("held"); });
	destructor.retireObject(std::make_shared< Tracked >(journal, "young"));

	// Neither entry has waited a single tick, and the first has a condition that would refuse. The
	// flush releases both and does not call the condition.
	destructor.flush();

	EXPECT_EQ(conditionCalls, 0);
	EXPECT_EQ(journal, (std::vector< std::string >{"held", "released young"}));
	EXPECT_EQ(destructor.pendingCount(), 0U);
}

/* An object whose destruction retires its own parts (a geometry its buffers), as the renderer's stop flushes before it
 * shuts the destructor down: the parts go in the same flush, not after the device. */
TEST(DeferredDestructorTest, FlushReleasesWhatTheReleasedEntriesRetireInTheirTurn)
{
	DeferredDestructor destructor{3};
	std::vector< std::string > journal;

	struct Owner
	{
		DeferredDestructor & destructor;
		std::vector< std::string > & journal;

		~Owner ()
		{
			// This runs while the flush is releasing the owner, so it calls back into the same
			// queue. The release must therefore not hold a lock that a retirement would wait for.
			destructor.retireObject(std::make_shared< Tracked >(journal, "part"));
			// The capture binds to the journal itself and not to the owner, which no longer exists
			// when the action runs.
			destructor.retireAction([&parts = journal] { parts.push_back("part action"); });
		}
	};

	destructor.retireObject(std::shared_ptr< Owner >{new Owner{destructor, journal}});
	destructor.flush();

	// The parts retired during the flush are handled in a further round, again with the action
	// ahead of the object.
	EXPECT_EQ(journal, (std::vector< std::string >{"part action", "released part"}));
	EXPECT_EQ(destructor.pendingCount(), 0U);
}

TEST(DeferredDestructorTest, AllActionsOfATickRunBeforeAnyObjectIsReleased)
{
	DeferredDestructor destructor{1};
	std::vector< std::string > journal;

	destructor.retireObject(std::make_shared< Tracked >(journal, "first"));
	destructor.retireAction([&journal] { journal.push_back("action 1"); });
	destructor.retireObject(std::make_unique< Tracked >(journal, "second"));
	destructor.retireAction([&journal] { journal.push_back("action 2"); });

	// With a delay of 1 all four entries are due on this tick. Shared and unique pointers are
	// treated alike.
	destructor.tick();

	// Within the actions and within the objects, the order of retirement is kept.
	EXPECT_EQ(journal, (std::vector< std::string >{"action 1", "action 2", "released first", "released second"}));
}

TEST(DeferredDestructorTest, AfterShutdownRetirementsExecuteBeforeReturning)
{
	DeferredDestructor destructor;
	std::vector< std::string > journal;

	destructor.flush();
	// The queue is emptied before the switch to immediate mode, so no older entry is left waiting.
	destructor.shutdown();
	EXPECT_TRUE(destructor.isImmediate());

	destructor.retireAction([&journal] { journal.push_back("action"); });
	EXPECT_EQ(journal.size(), 1U);

	bool conditionAsked = false;
	// In immediate mode the action runs although its condition would say no, and the condition is
	// not called.
	destructor.retireActionWhen([&conditionAsked] { conditionAsked = true; return false; }, [&journal] { journal.push_back("conditional"); });
	EXPECT_FALSE(conditionAsked);
	EXPECT_EQ(journal.size(), 2U);

	destructor.retireObject(std::make_shared< Tracked >(journal, "only owner"));
	EXPECT_EQ(journal.back(), "released only owner");

	/* An object with another owner only loses this reference. */
	auto shared = std::make_shared< Tracked >(journal, "shared");
	destructor.retireObject(shared);
	// A count of 1 means that the queue kept no reference of its own after the call returned.
	EXPECT_EQ(shared.use_count(), 1);
	EXPECT_EQ(destructor.pendingCount(), 0U);
}

TEST(DeferredDestructorTest, EmptyRetirementsAreIgnored)
{
	DeferredDestructor destructor;

	// Null pointers and empty actions are dropped on retirement, so a later tick finds nothing to
	// release or call. A valid condition does not save an empty action.
	destructor.retireObject(std::shared_ptr< void >{});
	destructor.retireObject(std::unique_ptr< int >{});
	destructor.retireAction({});
	destructor.retireActionWhen([] { return true; }, {});

	EXPECT_EQ(destructor.pendingCount(), 0U);
}

TEST(DeferredDestructorTest, ActionMayRetireFurtherWork)
{
	DeferredDestructor destructor{1};
	std::vector< std::string > journal;

	destructor.retireAction([&] {
		journal.push_back("outer");
		// The inner action is retired at counter 1 and so becomes due at 2. It waits its own delay
		// and does not run within the tick that retired it, unlike work retired during a flush.
		destructor.retireAction([&journal] { journal.push_back("inner"); });
	});

	destructor.tick();
	EXPECT_EQ(journal, (std::vector< std::string >{"outer"}));
	destructor.tick();
	EXPECT_EQ(journal, (std::vector< std::string >{"outer", "inner"}));
}

TEST(DeferredDestructorTest, ConcurrentRetirementsAreAllReleased)
{
	DeferredDestructor destructor{1};
	std::atomic< int > released{0};
	std::vector< std::thread > threads;

	for ( int thread = 0; thread < 4; ++thread )
	{
		threads.emplace_back([&] {
			for ( int index = 0; index < 500; ++index )
			{
				destructor.retireAction([&released] { ++released; });
			}
		});
	}

	// These ticks compete with the retiring threads, so how many actions they release differs from
	// run to run. Only the final total is fixed.
	for ( int index = 0; index < 50; ++index )
	{
		destructor.tick();
	}

	for ( auto & thread : threads )
	{
		// Once the threads have joined nothing more is retired, and the ticks that follow can take
		// the last entries past their delay of 1.
		thread.join();
	}

	destructor.tick();
	destructor.tick();

	// Four threads with 500 actions each make 2000. A lost entry would lower the total and a
	// repeated one would raise it.
	EXPECT_EQ(released.load(), 2000);
}

TEST(DeferredDestructorTest, ReopeningSetsTheFrameCountAndQueuesAgainAfterAShutdown)
{
	DeferredDestructor destructor{5};
	std::vector< std::string > journal;

	/* A queued entry waits the count in force when it is released, counted from its retirement. */
	destructor.retireAction([&journal] { journal.push_back("queued before"); });
	// The entry was retired at counter 0 under a delay of 5. Reopening keeps it in the queue, and
	// with the new delay of 2 it leaves on the second tick and not on the fifth.
	destructor.reopen(2);
	EXPECT_EQ(destructor.frameDelay(), 2U);

	tickTimes(destructor, 1);
	EXPECT_TRUE(journal.empty());
	tickTimes(destructor, 1);
	EXPECT_EQ(journal, (std::vector< std::string >{"queued before"}));

	destructor.shutdown();
	destructor.retireAction([&journal] { journal.push_back("immediate"); });
	EXPECT_EQ(journal.size(), 2U);

	// Reopening after a shutdown ends the immediate mode, so the next action is queued again and
	// waits three ticks.
	destructor.reopen(3);
	EXPECT_FALSE(destructor.isImmediate());
	EXPECT_EQ(destructor.frameDelay(), 3U);

	destructor.retireAction([&journal] { journal.push_back("queued again"); });
	EXPECT_EQ(destructor.pendingCount(), 1U);
	tickTimes(destructor, 2);
	// Two of the three ticks have passed, so the journal still has only the two earlier lines.
	EXPECT_EQ(journal.size(), 2U);
	tickTimes(destructor, 1);
	EXPECT_EQ(journal.back(), "queued again");
}
