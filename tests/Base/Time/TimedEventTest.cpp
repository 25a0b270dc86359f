/*
 * A single timer is driven through start, pause, resume and a failed start, with its callback
 * running on the timer's own thread. The callback's result and the one-shot flag decide whether it
 * fires again, and the tests follow this through atomics or a mutex. Two states are kept apart:
 * the timer is active while firings are due, and alive while its thread exists. A timer that has
 * stopped firing can therefore be started again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Time/TimedEvent.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/Eventually.hpp"

using namespace Ovl::Base;
using namespace std::chrono_literals;

using Timer = Time::TimedEvent<>;

TEST(TimedEventTest, RepeatingTimerKeepsFiringWithItsIdentifier)
{
	std::atomic< int > firings{0};
	std::atomic< uint32_t > seenIdentifier{0};

	Timer timer{[&] (uint32_t identifier) {
		seenIdentifier = identifier;
		++firings;

		return false;
	}, 2, false};

	// The identifier is set before the start so that the first firing already receives 42.
	timer.setIdentifier(42);
	EXPECT_FALSE(timer.isAlive());

	ASSERT_TRUE(timer.start());
	// Starting a timer that is already running succeeds and changes nothing the test can see.
	EXPECT_TRUE(timer.start());

	EXPECT_TRUE(Ovl::Tests::eventually([&] () { return firings >= 3; }));
	EXPECT_EQ(seenIdentifier.load(), 42U);
	EXPECT_TRUE(timer.isActive());
	EXPECT_TRUE(timer.isAlive());
}

TEST(TimedEventTest, StoppingResultOrOneShotFiresOnceUntilStartedAgain)
{
	struct Case
	{
		bool result;
		bool once;
	};

	// The first case stops by its result although it may repeat, the second by the one-shot flag
	// although its callback asks to go on.
	for ( const Case testCase : {Case{true, false}, Case{false, true}} )
	{
		std::atomic< int > firings{0};

		Timer timer{[&] (uint32_t) {
			++firings;

			return testCase.result;
		}, 2, testCase.once};

		ASSERT_TRUE(timer.start());
		// The counter rises inside the callback, before the timer turns inactive, so waiting for
		// the count alone could read the state too early.
		ASSERT_TRUE(Ovl::Tests::eventually([&] () { return firings == 1 && !timer.isActive(); }));

		/* A wrong timer would fire again within these ten periods. */
		std::this_thread::sleep_for(20ms);
		EXPECT_EQ(firings.load(), 1) << "once " << testCase.once;
		// The thread stays alive after the last firing, and the next start puts the timer back to
		// work.
		EXPECT_TRUE(timer.isAlive());

		ASSERT_TRUE(timer.start());
		EXPECT_TRUE(Ovl::Tests::eventually([&] () { return firings == 2 && !timer.isActive(); }));
	}
}

TEST(TimedEventTest, PausedTimerWaitsForResume)
{
	std::atomic< int > firings{0};

	Timer timer{[&] (uint32_t) {
		++firings;

		return false;
	}, 2, false};

	// Resuming a timer that was never started must not activate it.
	timer.resume();
	EXPECT_FALSE(timer.isActive());

	ASSERT_TRUE(timer.start());
	ASSERT_TRUE(Ovl::Tests::eventually([&] () { return firings >= 1; }));

	timer.pause();
	EXPECT_TRUE(timer.isPaused());
	EXPECT_FALSE(timer.isActive());

	/* A firing already under way when pausing may still complete. */
	const int atPause = firings.load();
	std::this_thread::sleep_for(20ms);
	EXPECT_LE(firings.load(), atPause + 1);

	// The count is read again after the wait, so a firing that finished late is not taken for the
	// effect of resume.
	const int beforeResume = firings.load();
	timer.resume();
	EXPECT_FALSE(timer.isPaused());
	EXPECT_TRUE(Ovl::Tests::eventually([&] () { return firings > beforeResume; }));
}

TEST(TimedEventTest, LateFiringsCatchUpBackToBack)
{
	/* The first callback overruns four and a half periods; the missed ones follow without waiting. */
	constexpr auto Interval{100ms};
	// The timer thread appends to the list while the test thread reads it, so both take this
	// mutex.
	std::mutex mutex;
	std::vector< std::chrono::steady_clock::time_point > firedAt;

	Timer timer{[&] (uint32_t) {
		const std::lock_guard< std::mutex > lock{mutex};

		firedAt.push_back(std::chrono::steady_clock::now());

		if ( firedAt.size() == 1 )
		{
			// The first firing comes at about 100 ms and ends at 550 ms, past the ones due at 200,
			// 300, 400 and 500 ms. Those four then run back to back. With a restarted period, the
			// second and fifth firings would lie 300 ms apart, over the 250 ms limit below.
			std::this_thread::sleep_for(Interval * 4.5);
		}

		// The fifth firing returns true, which makes the timer inactive and ends the wait below.
		return firedAt.size() >= 5;
	}, static_cast< uint32_t >(Interval.count()), false};

	ASSERT_TRUE(timer.start());
	ASSERT_TRUE(Ovl::Tests::eventually([&] () { return !timer.isActive(); }));

	const std::lock_guard< std::mutex > lock{mutex};

	ASSERT_EQ(firedAt.size(), 5U);
	/* Caught up, the four later firings come at once; a timer that restarted its period would space them by the interval. */
	EXPECT_LT(firedAt[4] - firedAt[1], Interval * 2.5);
}

TEST(TimedEventTest, ThreadThatCannotStartLeavesTheTimerInactive)
{
	const Ovl::Tests::CapturedLog log;
	Timer timer{[] (uint32_t) { return false; }, 1, false};

	// One start is made to fail, which must be reported by the result and by a single error in the
	// log, leaving no thread behind.
	Thread::failNextStartsForTesting(1);

	EXPECT_FALSE(timer.start());
	EXPECT_FALSE(timer.isAlive());
	EXPECT_FALSE(timer.isActive());
	EXPECT_EQ(log.count(Severity::Error, "Thread", "Thread::start(), the system refused to start a thread (forced by the test seam) !"), 1U);
}
