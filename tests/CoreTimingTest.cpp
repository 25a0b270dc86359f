#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "CoreTiming.hpp"

using namespace Ovl;
using namespace std::chrono_literals;

namespace
{
	using time_point = LogicsSchedule::clock_t::time_point;

	const time_point Origin{1s};
}

/* The targets come from the cycle index in whole microseconds: no drift over a long run. */
TEST(LogicsSchedule, TargetsFollowTheCycleIndex)
{
	LogicsSchedule schedule;
	schedule.restart(Origin);

	time_point next{};

	for ( uint64_t cycle = 1; cycle <= 120; ++cycle )
	{
		/* Each cycle ends 1 ms after it started. */
		next = schedule.completeCycle(cycle == 1 ? Origin + 1ms : next + 1ms);
		EXPECT_EQ(next, Origin + std::chrono::microseconds{static_cast< int64_t >(cycle * 1'000'000 / 60)});
	}

	/* 60 cycles are one second exactly; 120 cycles give a mean period of 16 666.67 µs. */
	EXPECT_EQ(LogicsSchedule::cycleOffset(60), 1'000'000us);
	EXPECT_EQ(LogicsSchedule::cycleOffset(1), 16'666us);
	EXPECT_EQ(LogicsSchedule::cycleOffset(120), 2'000'000us);
	EXPECT_EQ(schedule.cycleIndex(), 120U);
}

/* Late cycles start the next one at once; a lateness of 66 664 001 ns or more restarts the timeline. */
TEST(LogicsSchedule, LateCycles)
{
	struct Case
	{
		std::chrono::nanoseconds lateness;
		bool restarts;
	};

	const Case cases[]{
		{10ms, false},
		{66'664'000ns, false},
		{66'664'001ns, true},
		{70ms, true}};

	for ( const auto & [lateness, restarts] : cases )
	{
		LogicsSchedule schedule;
		schedule.restart(Origin);

		const auto target = Origin + LogicsSchedule::cycleOffset(1);
		const auto end = target + lateness;

		EXPECT_EQ(schedule.completeCycle(end), end) << lateness.count();
		EXPECT_EQ(schedule.start(), restarts ? end : Origin) << lateness.count();
		EXPECT_EQ(schedule.cycleIndex(), restarts ? 0U : 1U) << lateness.count();
	}
}

/* A cycle 10 ms late is caught up: the schedule's later targets stay where they were. */
TEST(LogicsSchedule, CatchesUpAfterSmallLateness)
{
	LogicsSchedule schedule;
	schedule.restart(Origin);

	const auto late = Origin + LogicsSchedule::cycleOffset(1) + 10ms;
	EXPECT_EQ(schedule.completeCycle(late), late);
	EXPECT_EQ(schedule.completeCycle(late + 1ms), Origin + LogicsSchedule::cycleOffset(2));
}

/* The dialog needs three refusals and 10 s since the first of them; a reset starts the count again. */
TEST(StopRefusals, ForceQuitDialogNeedsThreeRefusalsOverTenSeconds)
{
	StopRefusals refusals;

	EXPECT_FALSE(refusals.refuse(Origin));
	EXPECT_FALSE(refusals.refuse(Origin + 1s));
	EXPECT_FALSE(refusals.refuse(Origin + 9999ms));
	EXPECT_TRUE(refusals.refuse(Origin + 10s));
	EXPECT_EQ(refusals.count(), 4);

	refusals.reset();
	EXPECT_FALSE(refusals.firstRefusal().has_value());

	/* Ten seconds alone are not enough. */
	EXPECT_FALSE(refusals.refuse(Origin + 20s));
	EXPECT_FALSE(refusals.refuse(Origin + 40s));
	EXPECT_TRUE(refusals.refuse(Origin + 41s));
}

/* A fatal path's dialog waits its own limit, cut to the whole seconds a bounded run has left; with less than a second
 * left (or the end passed) it is not shown. */
TEST(FatalDialogTimeout, ABoundedRunCutsTheDialogToItsEnd)
{
	struct Case
	{
		std::chrono::seconds limit;
		std::optional< std::chrono::nanoseconds > deadline;
		std::optional< std::chrono::seconds > timeout;
	};

	const Case cases[]{
		{60s, std::nullopt, 60s},
		{0s, std::nullopt, 0s},
		{60s, 4s, 4s},
		{60s, 4500ms, 4s},
		{3s, 10s, 3s},
		{0s, 10s, 10s},
		{60s, 1s, 1s},
		{60s, 999ms, std::nullopt},
		{60s, 0s, std::nullopt},
		{60s, -5s, std::nullopt}};

	for ( const auto & [limit, deadline, timeout] : cases )
	{
		const auto end = deadline.has_value() ? std::optional{Origin + *deadline} : std::nullopt;

		EXPECT_EQ(fatalDialogTimeout(limit, end, Origin), timeout) << limit.count() << " s, deadline " << (deadline.has_value() ? deadline->count() : -1) << " ns";
	}
}
