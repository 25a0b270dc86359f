#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "PlatformSpecific/DisplayWake.hpp"
#include "Support/ScopedEnvironment.hpp"

using namespace Ovl::PlatformSpecific;

namespace
{
	/* Display answers scripted poll by poll; the last answer repeats. */
	struct ScriptedDisplays
	{
		std::vector< std::optional< bool > > answers;
		bool declareSucceeds{true};
		int queries{0};
		int declarations{0};
		int releases{0};
		int sleeps{0};

		DisplayPowerControl
		control ()
		{
			return {
				.anyDisplayAwake = [this] () {
					const auto index = std::min(static_cast< size_t >(queries), answers.size() - 1);
					++queries;

					return answers[index];
				},
				.declareUserActivity = [this] () {
					++declarations;

					return declareSucceeds;
				},
				.releaseUserActivity = [this] () {
					++releases;
				},
				.sleep = [this] (std::chrono::milliseconds duration) {
					EXPECT_EQ(duration, WakeDisplaysPollInterval);
					++sleeps;
				}};
		}
	};
}

TEST(DisplayWakeTest, OutcomesFollowTheDisplaysAnswers)
{
	struct Case
	{
		const char * name;
		std::vector< std::optional< bool > > answers;
		bool declareSucceeds;
		uint32_t timeout;
		WakeDisplaysResult result;
		int queries;
		int declarations;
		int releases;
		int sleeps;
	};

	const std::vector< Case > cases{
		{"awake", {true}, true, 5000, WakeDisplaysResult::AlreadyAwake, 1, 0, 0, 0},
		{"query fails", {std::nullopt}, true, 5000, WakeDisplaysResult::Failed, 1, 0, 0, 0},
		{"activity refused", {false}, false, 5000, WakeDisplaysResult::Failed, 1, 1, 0, 0},
		/* Asleep, then awake at the third poll (a failed poll counts as still asleep). */
		{"woken", {false, false, std::nullopt, true}, true, 5000, WakeDisplaysResult::Woken, 4, 1, 1, 2},
		/* 120 / 50 + 1 = 3 polls, the activity released at the end. */
		{"timed out", {false}, true, 120, WakeDisplaysResult::TimedOut, 4, 1, 1, 3},
		/* Below one interval: still one poll. */
		{"short timeout", {false}, true, 10, WakeDisplaysResult::TimedOut, 2, 1, 1, 1},
		{"startup timeout", {false}, true, 5000, WakeDisplaysResult::TimedOut, 102, 1, 1, 101},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		ScriptedDisplays displays{testCase.answers, testCase.declareSucceeds};

		EXPECT_EQ(wakeDisplays(testCase.timeout, displays.control()), testCase.result);
		EXPECT_EQ(displays.queries, testCase.queries);
		EXPECT_EQ(displays.declarations, testCase.declarations);
		EXPECT_EQ(displays.releases, testCase.releases);
		EXPECT_EQ(displays.sleeps, testCase.sleeps);
	}
}

TEST(DisplayWakeTest, VirtualDisplayIsAwakeAndAMissingOneFails)
{
	EXPECT_EQ(wakeDisplays(0), WakeDisplaysResult::AlreadyAwake);

	Ovl::Tests::ScopedEnvironment environment;
	environment.set("DISPLAY", ":4077");

	EXPECT_EQ(wakeDisplays(0), WakeDisplaysResult::Failed);
}

/* The held connection is the one the wake goes over; a display that answers no connection is tried the times asked, one
 * delay apart, and without a DISPLAY at all once only. */
TEST(DisplayWakeTest, AHeldConnectionIsTriedAgainOnlyWhileADisplayIsNamed)
{
	{
		DisplayHold hold;

		ASSERT_TRUE(hold.acquire());
		ASSERT_NE(hold.display(), nullptr);
		EXPECT_TRUE(hold.acquire(3, std::chrono::milliseconds{100}));
		EXPECT_EQ(wakeDisplays(0, hold.display()), WakeDisplaysResult::AlreadyAwake);

		hold.release();
		EXPECT_EQ(hold.display(), nullptr);
	}

	EXPECT_EQ(wakeDisplays(0, nullptr), WakeDisplaysResult::Failed);

	struct Case
	{
		const char * display;
		std::chrono::milliseconds delay;
		std::chrono::milliseconds least;
		std::chrono::milliseconds most;
	};

	/* Three tries, two waits between them; with no name a single one (a wait would take the whole delay). */
	const Case cases[]{
		{":4077", std::chrono::milliseconds{100}, std::chrono::milliseconds{200}, std::chrono::milliseconds{3000}},
		{"", std::chrono::milliseconds{3000}, std::chrono::milliseconds{0}, std::chrono::milliseconds{3000}}};

	for ( const auto & [display, delay, least, most] : cases )
	{
		Ovl::Tests::ScopedEnvironment environment;
		environment.set("DISPLAY", display);

		DisplayHold hold;
		const auto start = std::chrono::steady_clock::now();

		EXPECT_FALSE(hold.acquire(3, delay)) << display;

		const auto spent = std::chrono::steady_clock::now() - start;

		EXPECT_EQ(hold.display(), nullptr) << display;
		EXPECT_GE(spent, least) << display;
		EXPECT_LT(spent, most) << display;
	}
}
