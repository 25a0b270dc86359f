/*
 * Covers the native window helpers that need no open window: the display sleep suspension, the
 * time constraint of a thread and the urgency calls given a null pointer. The scheduling tests run
 * in short-lived threads and read the policy back from the system.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <sched.h>

#include "PlatformSpecific/NativeWindow.hpp"
#include "Support/ScopedEnvironment.hpp"

using namespace Ovl::PlatformSpecific;
using namespace std::chrono_literals;

TEST(NativeWindowTest, DisplaySleepSuspensionIsHeldOnce)
{
	DisplaySleepInhibitor inhibitor;

	/* Releasing what is not held does nothing. */
	inhibitor.release();
	EXPECT_FALSE(inhibitor.isHeld());

	ASSERT_TRUE(inhibitor.acquire());
	EXPECT_TRUE(inhibitor.isHeld());
	// Acquiring again while held succeeds but is not counted: the single release below ends the
	// suspension.
	EXPECT_TRUE(inhibitor.acquire());

	inhibitor.release();
	EXPECT_FALSE(inhibitor.isHeld());
	inhibitor.release();
	EXPECT_FALSE(inhibitor.isHeld());
}

TEST(NativeWindowTest, DisplaySleepSuspensionFailsWithoutDisplay)
{
	Ovl::Tests::ScopedEnvironment environment;
	environment.set("DISPLAY", ":4077");

	DisplaySleepInhibitor inhibitor;

	EXPECT_FALSE(inhibitor.acquire());
	EXPECT_FALSE(inhibitor.isHeld());
}

TEST(NativeWindowTest, TimeConstraintOutOfRangeLeavesTheThreadAlone)
{
	struct Case
	{
		std::chrono::nanoseconds period;
		std::chrono::nanoseconds computation;
	};

	// The period must be above zero and at most 1 s, the computation above zero and at most the
	// period. The cases 1 s + 1 ns and 16 ms + 1 ns pass their upper limits by a single
	// nanosecond.
	const std::vector< Case > refused{
		{0ns, 1ns},
		{-16ms, 8ms},
		{1s + 1ns, 1ms},
		{16ms, 0ns},
		{16ms, -1ns},
		{16ms, 16ms + 1ns},
	};

	/* In a thread of its own: an accepted policy must not stay on the test's thread. */
	std::thread{[&refused] () {
		for ( const auto & testCase : refused )
		{
			EXPECT_FALSE(setCurrentThreadTimeConstraint(testCase.period, testCase.computation)) << testCase.period.count() << " " << testCase.computation.count();
			// On Linux 0 designates the calling thread, so this reads the policy of the thread
			// that made the refused call.
			EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
		}
	}}.join();
}

TEST(NativeWindowTest, TimeConstraintWithinRangeIsAskedOfTheSystem)
{
	/* Whether the system grants it depends on the privileges: a grant must show in the thread's policy. */
	for ( const auto & [period, computation] : std::vector< std::pair< std::chrono::nanoseconds, std::chrono::nanoseconds > >{{16'666'000ns, 8'333'000ns}, {1s, 1s}} )
	{
		std::thread{[period, computation] () {
			const bool granted = setCurrentThreadTimeConstraint(period, computation);

			// Compared both ways: a refusal that changed the policy fails just as a grant that did
			// not.
			EXPECT_EQ(sched_getscheduler(0) == 6, granted);
		}}.join();
	}
}

TEST(NativeWindowTest, UrgencyNeedsAWindow)
{
	EXPECT_FALSE(setWindowUrgency(nullptr, 1, true));
	EXPECT_FALSE(isWindowUrgent(nullptr, 1));
}
