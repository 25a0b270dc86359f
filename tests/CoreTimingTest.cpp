#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Core.hpp"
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

/*
 * The bound of a stop over the events that begin, cancel and end it: the first beginning sets the deadline, a stop
 * sequence makes it firm, a cancel drops only a bound that a system request began, the end of a run drops any.
 */
TEST(StopDeadline, TheFirstBeginningSetsTheDeadlineAndOnlyASystemRequestIsCancelled)
{
	enum class Event
	{
		SystemRequest,
		StopSequence,
		Cancel,
		End
	};

	struct Step
	{
		Event event;
		std::chrono::nanoseconds at;
	};

	struct Case
	{
		const char * name;
		std::vector< Step > steps;
		std::optional< std::chrono::nanoseconds > deadline;
		bool firm;
	};

	constexpr std::chrono::seconds Timeout{20};

	const Case cases[]{
		{"the stop sequence alone", {{Event::StopSequence, 5s}}, 25s, true},
		{"a signal, then the stop sequence: the signal's deadline", {{Event::SystemRequest, 0s}, {Event::StopSequence, 3s}}, 20s, true},
		{"a second signal keeps the first deadline", {{Event::SystemRequest, 0s}, {Event::SystemRequest, 10s}}, 20s, false},
		{"a cancelled system request leaves no bound", {{Event::SystemRequest, 0s}, {Event::Cancel, 1s}}, std::nullopt, false},
		{"a cancel after the stop sequence changes nothing", {{Event::SystemRequest, 0s}, {Event::StopSequence, 3s}, {Event::Cancel, 4s}}, 20s, true},
		{"a request after a cancelled one counts from itself", {{Event::SystemRequest, 0s}, {Event::Cancel, 1s}, {Event::SystemRequest, 8s}}, 28s, false},
		{"a cancel with no bound does nothing", {{Event::Cancel, 1s}}, std::nullopt, false},
		{"the end of a run drops a firm bound", {{Event::StopSequence, 0s}, {Event::End, 5s}}, std::nullopt, false},
		{"after the end, the destruction begins a new bound", {{Event::StopSequence, 0s}, {Event::End, 5s}, {Event::StopSequence, 100s}}, 120s, true}};

	for ( const auto & [name, steps, deadline, firm] : cases )
	{
		SCOPED_TRACE(name);

		StopDeadline bound;

		for ( const auto & [event, at] : steps )
		{
			switch ( event )
			{
				case Event::SystemRequest :
					bound.begin(StopDeadline::Origin::SystemRequest, Origin + at, Timeout);
					break;

				case Event::StopSequence :
					bound.begin(StopDeadline::Origin::StopSequence, Origin + at, Timeout);
					break;

				case Event::Cancel :
					static_cast< void >(bound.cancel());
					break;

				case Event::End :
					bound.end();
					break;
			}
		}

		EXPECT_EQ(bound.deadline(), deadline.has_value() ? std::optional{Origin + *deadline} : std::nullopt);
		EXPECT_EQ(bound.firm(), firm);
		EXPECT_EQ(bound.start().has_value(), deadline.has_value());
	}
}

/* The bound has passed at its deadline itself, not a nanosecond before; without a bound nothing ever passes. */
TEST(StopDeadline, ExpiresAtItsDeadline)
{
	StopDeadline bound;
	EXPECT_FALSE(bound.expired(Origin + 1000h));

	bound.begin(StopDeadline::Origin::SystemRequest, Origin, 20s);

	EXPECT_FALSE(bound.expired(Origin + 20s - 1ns));
	EXPECT_TRUE(bound.expired(Origin + 20s));
	EXPECT_TRUE(bound.expired(Origin + 1000h));
	EXPECT_TRUE(bound.cancel());
	EXPECT_FALSE(bound.expired(Origin + 1000h));
}

/* A forced end is the forced quit, unless the stop carries a fatal condition's own code. */
TEST(StopDeadline, AForcedEndKeepsAFatalConditionsCode)
{
	const std::pair< int32_t, int32_t > cases[]{
		{Core::ExitSuccess, Core::ExitForcedQuit},
		{Core::ExitFailure, Core::ExitForcedQuit},
		{7, Core::ExitForcedQuit},
		{Core::ExitForcedQuit, Core::ExitForcedQuit},
		{Core::ExitVideoMemoryExhausted, Core::ExitVideoMemoryExhausted},
		{Core::ExitDisplayLost, Core::ExitDisplayLost},
		{Core::ExitDeviceLost, Core::ExitDeviceLost}};

	for ( const auto & [stopCode, forcedCode] : cases )
	{
		EXPECT_EQ(Core::forcedStopExitCode(stopCode), forcedCode) << stopCode;
	}
}
