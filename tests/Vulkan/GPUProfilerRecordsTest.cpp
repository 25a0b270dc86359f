/*
 * Checks the CPU side of GPU profiling with made-up timestamps, so no device is needed. A
 * ScopeStack writes scope records and query numbers into a FrameScopes between open() and close();
 * Statistics then folds those records and a table of timestamps into one timing per scope. The
 * helpers follow the same path: record() plays a script of names into a frame, timestampsFor()
 * invents the times, and namesOf() flattens a snapshot for comparison. The last test shares one
 * Statistics between two threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Vulkan/GPUProfilerRecords.hpp"

using namespace Ovl::Vulkan::GPUProfiling;
using Ovl::Base::Severity;

namespace
{
	constexpr auto Overflow{"More than 64 scopes in one frame: the extra scopes are dropped."};

	/** A frame recorded through a scope stack: scopes are opened by name, closed by "-". */
	FrameScopes
	record (const std::vector< std::string > & script)
	{
		FrameScopes frame;
		ScopeStack stack;
		stack.open(frame);

		for ( const auto & step : script )
		{
			if ( step == "-" )
			{
				stack.end();
			}
			else
			{
				stack.begin(step.c_str(), nullptr);
			}
		}

		// Closes what the script left open, so a script may omit its last ends: {"Frame",
		// "Shadow", "-", "Scene", "-"} leaves Frame to be ended here.
		while ( stack.openScopes() > 0 )
		{
			stack.end();
		}

		stack.close();

		return frame;
	}

	/** Timestamps giving each record of the frame the duration (in ticks) of the table, in record order. */
	std::vector< uint64_t >
	timestampsFor (const FrameScopes & frame, const std::vector< uint64_t > & ticks, uint64_t start = 1000)
	{
		std::vector< uint64_t > timestamps(frame.queryCount, 0);

		for ( size_t index = 0; index < frame.records.size(); ++index )
		{
			// All scopes begin at the same tick, as durations come from differences: {30, 10, 15}
			// gives 1000 to 1030, 1000 to 1010 and 1000 to 1015. The table needs one entry per
			// record.
			timestamps[frame.records[index].beginQuery] = start;
			timestamps[frame.records[index].endQuery] = start + ticks[index];
		}

		return timestamps;
	}

	std::vector< std::string >
	namesOf (const std::vector< Timing > & timings)
	{
		std::vector< std::string > names;

		for ( const auto & timing : timings )
		{
			// Name and depth in one string, such as "Cascade@2", let a single comparison check
			// order, name and nesting.
			names.push_back(timing.name + "@" + std::to_string(timing.depth));
		}

		return names;
	}
}

TEST(GPUProfilerScopeStackTest, NestedScopesTakeConsecutiveQueriesAndTheirDepth)
{
	const auto frame = record({"Frame", "Shadow", "Cascade", "-", "-", "Scene", "-"});

	ASSERT_EQ(frame.records.size(), 4U);
	EXPECT_EQ(frame.queryCount, 8U);
	EXPECT_TRUE(frame.resultsPending);

	const struct
	{
		const char * name;
		uint32_t begin;
		// Each scope takes its pair of queries when it begins. Scene opens after Shadow and
		// Cascade have ended, yet gets 6 and 7: queries are not reused within a frame.
		uint32_t depth;
	} expected[]{{"Frame", 0, 0}, {"Shadow", 2, 1}, {"Cascade", 4, 2}, {"Scene", 6, 1}};

	for ( size_t index = 0; index < frame.records.size(); ++index )
	{
		EXPECT_STREQ(frame.records[index].name.data(), expected[index].name);
		EXPECT_EQ(frame.records[index].beginQuery, expected[index].begin) << expected[index].name;
		EXPECT_EQ(frame.records[index].endQuery, expected[index].begin + 1) << expected[index].name;
		EXPECT_EQ(frame.records[index].depth, expected[index].depth) << expected[index].name;
	}
}

TEST(GPUProfilerScopeStackTest, NamesJoinTheDetailAndAreCut)
{
	FrameScopes frame;
	ScopeStack stack;
	stack.open(frame);

	const std::string longName(60, 'x');
	stack.begin("Shadow", "Sun");
	stack.begin(longName.c_str(), nullptr);
	stack.begin("RenderToTexture", longName.c_str());

	EXPECT_STREQ(frame.records[0].name.data(), "Shadow/Sun");
	// The cut falls at 47 characters, counted on the joined name: "RenderToTexture" is 15, the
	// slash 1, which leaves 31 for the detail.
	EXPECT_EQ(std::string{frame.records[1].name.data()}, std::string(47, 'x'));
	EXPECT_EQ(std::string{frame.records[2].name.data()}, "RenderToTexture/" + std::string(31, 'x'));
}

TEST(GPUProfilerScopeStackTest, ScopesPastTheSlotsRoomAreDroppedAndTheirEndsAbsorbed)
{
	Ovl::Tests::TraceCapture capture;
	FrameScopes frame;
	ScopeStack stack;
	stack.open(frame);

	size_t recorded = 0;

	for ( int scope = 0; scope < 70; ++scope )
	{
		recorded += stack.begin("Nested", nullptr).has_value() ? 1 : 0;
	}

	EXPECT_EQ(recorded, 64U);
	EXPECT_EQ(frame.records.size(), 64U);
	EXPECT_EQ(frame.queryCount, 128U);
	EXPECT_EQ(capture.count(Severity::Warning, ScopeStack::TracerTag, Overflow), 1U);

	/* The six innermost ends belong to the dropped scopes; then each real scope ends, innermost first. */
	std::vector< uint32_t > endQueries;

	for ( int scope = 0; scope < 70; ++scope )
	{
		if ( const auto query = stack.end(); query.has_value() )
		{
			endQueries.push_back(*query);
		}
		else
		{
			EXPECT_LT(scope, 6) << "a real scope lost its end";
		}
	}

	ASSERT_EQ(endQueries.size(), 64U);
	// The innermost recorded scope, the 64th, holds queries 126 and 127; the outermost holds 0 and
	// 1.
	EXPECT_EQ(endQueries.front(), 127U);
	EXPECT_EQ(endQueries.back(), 1U);
	EXPECT_EQ(stack.openScopes(), 0U);
	EXPECT_FALSE(stack.end().has_value());

	/* The warning is given once in the stack's life, not once per frame. */
	stack.open(frame);
	// 65 is the smallest count that overflows the reopened frame, so a scope is dropped again
	// here.
	for ( int scope = 0; scope < 65; ++scope )
	{
		stack.begin("Again", nullptr);
	}
	EXPECT_EQ(capture.count(Severity::Warning, ScopeStack::TracerTag, Overflow), 1U);
}

TEST(GPUProfilerScopeStackTest, FrameWithoutScopesIsNotPending)
{
	FrameScopes frame;
	// Set beforehand, so the check below proves that an empty open() and close() clear it.
	frame.resultsPending = true;

	ScopeStack stack;
	stack.open(frame);
	stack.close();

	EXPECT_FALSE(frame.resultsPending);
	EXPECT_EQ(frame.queryCount, 0U);
}

TEST(GPUProfilerStatisticsTest, RunningAverageMaximumAndLast)
{
	Statistics statistics;

	for ( int frame = 0; frame < 20; ++frame )
	{
		statistics.accumulate("Scene", 1, 2.0F, 0);
	}

	// The expected average gives the last sample a weight of one twentieth: 0.95 * 2 + 0.05 * 4 =
	// 2.1. A plain mean, 44 / 21 or about 2.095, would miss the tolerance. The depth follows the
	// latest sample.
	statistics.accumulate("Scene", 2, 4.0F, 0);

	const auto timings = statistics.snapshot();
	ASSERT_EQ(timings.size(), 1U);
	EXPECT_FLOAT_EQ(timings[0].lastMilliseconds, 4.0F);
	EXPECT_FLOAT_EQ(timings[0].maximumMilliseconds, 4.0F);
	EXPECT_NEAR(timings[0].averageMilliseconds, 2.1F, 1e-5F);
	EXPECT_EQ(timings[0].count, 21U);
	EXPECT_EQ(timings[0].depth, 2U);

	statistics.reset();
	EXPECT_TRUE(statistics.snapshot().empty());
}

TEST(GPUProfilerStatisticsTest, NewScopesKeepTheirPlaceWithinTheFrame)
{
	Statistics statistics;

	const auto first = record({"Frame", "Shadow", "-", "Scene", "-"});
	statistics.fold(first.records, timestampsFor(first, {30, 10, 15}), ~uint64_t{0}, 1.0F);
	EXPECT_EQ(namesOf(statistics.snapshot()), (std::vector< std::string >{"Frame@0", "Shadow@1", "Scene@1"}));

	/* Later frames bring scopes that appear before, between and after the known ones. */
	const auto second = record({"Frame", "Sky", "-", "Shadow", "Cascade", "-", "-", "Scene", "-", "Post", "-"});
	statistics.fold(second.records, timestampsFor(second, {40, 1, 10, 5, 15, 2}), ~uint64_t{0}, 1.0F);

	const auto timings = statistics.snapshot();
	EXPECT_EQ(namesOf(timings), (std::vector< std::string >{"Frame@0", "Sky@1", "Shadow@1", "Cascade@2", "Scene@1", "Post@1"}));
	// Frame was in both folds, Sky in the second alone.
	EXPECT_EQ(timings[0].count, 2U);
	EXPECT_EQ(timings[1].count, 1U);
}

TEST(GPUProfilerStatisticsTest, DurationsUseTheValidBitsAndThePeriod)
{
	const auto frame = record({"Wrapped", "-", "Plain", "-"});
	auto timestamps = timestampsFor(frame, {0, 2'000'000});

	/* A 36-bit counter that wrapped inside the first scope: the end reads lower than the begin. */
	constexpr uint64_t Mask{(uint64_t{1} << 36) - 1};
	// The begin is 500 000 ticks before the counter returns to zero and the end 500 000 after. The
	// subtraction has to be masked to 36 bits to give 1 000 000.
	timestamps[frame.records[0].beginQuery] = Mask - 499'999;
	timestamps[frame.records[0].endQuery] = 500'000;

	Statistics statistics;
	statistics.fold(frame.records, timestamps, Mask, 2.0F);

	const auto timings = statistics.snapshot();
	ASSERT_EQ(timings.size(), 2U);
	/* 1 000 000 ticks of 2 ns, and 2 000 000 ticks of 2 ns. */
	EXPECT_FLOAT_EQ(timings[0].lastMilliseconds, 2.0F);
	EXPECT_FLOAT_EQ(timings[1].lastMilliseconds, 4.0F);
}

TEST(GPUProfilerStatisticsTest, SnapshotsWhileTheRenderingThreadFoldsFrames)
{
	Statistics statistics;
	const auto frame = record({"Frame", "Scene", "-"});
	const auto timestamps = timestampsFor(frame, {20, 10});

	std::thread renderer{[&] {
		for ( int index = 0; index < 500; ++index )
		{
			statistics.fold(frame.records, timestamps, ~uint64_t{0}, 1.0F);
		}
	}};

	/* The console's view is always a whole number of frames: both scopes carry the same count. */
	for ( int index = 0; index < 200; ++index )
	{
		const auto timings = statistics.snapshot();

		// A snapshot may be empty, before the first fold or just after a reset; filled ones alone
		// are compared.
		if ( timings.size() == 2 )
		{
			EXPECT_EQ(timings[0].count, timings[1].count);
		}

		if ( index % 50 == 0 )
		{
			// A reset landing in the middle of a fold would also leave unequal counts.
			statistics.reset();
		}
	}

	// The thread holds references to the locals above, so it must finish before they go.
	renderer.join();
}
