#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Animations/PlaybackWrap.hpp"

namespace Ovl::Animations
{
	namespace
	{
		/* The cursor after a number of cycles from the start of a playing clip. */
		[[nodiscard]]
		PlaybackCursor
		after (int cycles, PlaybackWrap wrap, double duration, float speed, PlaybackCursor cursor = {0.0, false, true})
		{
			for ( int cycle = 0; cycle < cycles; ++cycle )
			{
				cursor = advancePlayback(cursor, wrap, duration, speed);
			}

			return cursor;
		}

		TEST(PlaybackWrapTest, ACycleIsASixtiethOfASecondTimesTheSpeed)
		{
			struct Case
			{
				const char * name;
				PlaybackWrap wrap;
				double duration;
				float speed;
				int cycles;
				PlaybackCursor expected;
			};

			const std::array< Case, 11 > cases{{
				{"30 cycles", PlaybackWrap::Loop, 2.0, 1.0F, 30, {0.5, false, true}},
				{"double speed", PlaybackWrap::Once, 2.0, 2.0F, 30, {1.0, false, true}},
				/* Once: the last frame on the cycle the duration is reached, then nothing moves. */
				{"once at its end", PlaybackWrap::Once, 1.0, 1.0F, 60, {1.0, false, false}},
				{"once after its end", PlaybackWrap::Once, 1.0, 1.0F, 90, {1.0, false, false}},
				{"once, one cycle short", PlaybackWrap::Once, 1.0, 1.0F, 59, {59.0 / 60.0, false, true}},
				{"once backwards", PlaybackWrap::Once, 1.0, -1.0F, 10, {0.0, false, false}},
				/* Loop: 1.25 s into a 1 s clip is 0.25 s. */
				{"loop wraps", PlaybackWrap::Loop, 1.0, 1.0F, 75, {0.25, false, true}},
				{"loop backwards", PlaybackWrap::Loop, 1.0, -1.0F, 15, {0.75, false, true}},
				/* PingPong: out to the end, then back: 1.25 s of a 1 s clip stands at 0.75 s on its way back. */
				{"ping-pong back", PlaybackWrap::PingPong, 1.0, 1.0F, 75, {0.75, true, true}},
				{"ping-pong out again", PlaybackWrap::PingPong, 1.0, 1.0F, 135, {0.25, false, true}},
				{"no duration", PlaybackWrap::Once, 0.0, 1.0F, 1, {0.0, false, false}}
			}};

			for ( const auto & [name, wrap, duration, speed, cycles, expected] : cases )
			{
				const auto cursor = after(cycles, wrap, duration, speed);

				EXPECT_NEAR(cursor.time, expected.time, 1e-9) << name;
				EXPECT_EQ(cursor.reversed, expected.reversed) << name;
				EXPECT_EQ(cursor.playing, expected.playing) << name;
			}
		}

		TEST(PlaybackWrapTest, APingPongTurnsAtBothEndsAndStaysWithinTheClip)
		{
			PlaybackCursor cursor{0.0, false, true};
			int turns = 0;

			/* 0.7 s a cycle on a 1 s clip: every step crosses or nears an end. */
			for ( int cycle = 0; cycle < 600; ++cycle )
			{
				const auto next = advancePlayback(cursor, PlaybackWrap::PingPong, 1.0, 42.0F);

				ASSERT_GE(next.time, 0.0);
				ASSERT_LE(next.time, 1.0);
				turns += next.reversed != cursor.reversed ? 1 : 0;
				cursor = next;
			}

			EXPECT_GT(turns, 100);
			EXPECT_TRUE(cursor.playing);
		}

		TEST(PlaybackWrapTest, AStoppedCursorOrAnUnusableSpeedStaysPut)
		{
			const PlaybackCursor stopped{0.4, false, false};
			EXPECT_EQ(advancePlayback(stopped, PlaybackWrap::Loop, 1.0, 1.0F), stopped);

			const PlaybackCursor playing{0.4, true, true};
			EXPECT_EQ(advancePlayback(playing, PlaybackWrap::PingPong, 1.0, NAN), playing);
			EXPECT_EQ(advancePlayback(playing, PlaybackWrap::PingPong, INFINITY, 1.0F), playing);
		}
	}
}
