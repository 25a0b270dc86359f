/*
 * Checks the timed wait of a wake-up signal: waitFor() gives true when a notification ends it and
 * false when the delay runs out, and a steady clock bounds how long the wait took.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Base/WakeUpSignal.hpp"

using Ovl::Base::WakeUpSignal;
using Clock = std::chrono::steady_clock;

TEST(WakeUpSignalTest, AWaitEndsAtTheDelayWithoutANotification)
{
	WakeUpSignal signal;
	const auto start = Clock::now();

	EXPECT_FALSE(signal.waitFor(std::chrono::milliseconds{20}));
	EXPECT_GE(Clock::now() - start, std::chrono::milliseconds{20});
}

TEST(WakeUpSignalTest, ANotificationWhileTheLoopIsBusyEndsTheNextWaitOnceOnly)
{
	WakeUpSignal signal;
	signal.notify();
	signal.notify();

	const auto start = Clock::now();
	EXPECT_TRUE(signal.waitFor(std::chrono::seconds{5}));
	// The bound lies far below the 5 s delay, so a wait that ran to its end cannot pass.
	EXPECT_LT(Clock::now() - start, std::chrono::seconds{1});

	/* Both notifications came before the wait: they are one wake-up, not two. */
	EXPECT_FALSE(signal.waitFor(std::chrono::milliseconds{10}));
}

TEST(WakeUpSignalTest, ANotificationFromAnotherThreadEndsAWaitEarly)
{
	WakeUpSignal signal;
	std::thread producer{[&signal] {
		std::this_thread::sleep_for(std::chrono::milliseconds{20});
		signal.notify();
	}};

	const auto start = Clock::now();
	EXPECT_TRUE(signal.waitFor(std::chrono::seconds{10}));
	EXPECT_LT(Clock::now() - start, std::chrono::seconds{5});
	// The thread holds a reference to signal, so it must end before signal is destroyed.
	producer.join();
}
