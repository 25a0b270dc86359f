#pragma once

#include <cmath>
#include <cstdint>

namespace Ovl::Animations
{
	/** @brief What a clip does at its end. */
	enum class PlaybackWrap : uint8_t
	{
		/** @brief Stops on the last frame (the first when played backwards). */
		Once = 0,
		/** @brief Starts again from the other end. */
		Loop = 1,
		/** @brief Runs back and forth between the ends. */
		PingPong = 2
	};

	/** @brief Where a clip's playback stands: a plain value the players (node and skeletal animations) keep. */
	struct PlaybackCursor
	{
		/** @brief Seconds into the clip, within [0, duration]. */
		double time{0.0};
		/** @brief A ping-pong playback on its way back. */
		bool reversed{false};
		bool playing{false};

		[[nodiscard]] bool operator== (const PlaybackCursor & other) const noexcept = default;
	};

	/** @brief The logic cycles of a second, the steps a playback advances by. */
	inline constexpr double PlaybackCyclesPerSecond{60.0};

	/**
	 * @brief Within this of an end, a playback is at the end: the sum of 1/60 s steps drifts by a few ulps, and a
	 * once-played clip must stop on the cycle its duration is reached.
	 */
	inline constexpr double PlaybackEndTolerance{1e-9};

	/**
	 * @brief The cursor one logic cycle later: the time moves by speed / 60 s (backwards for a negative speed) and
	 * wraps or ends by the mode. A stopped cursor, a non-finite speed or duration stays as it is; a clip without
	 * duration stays on its only frame (a once-played one stops there).
	 */
	[[nodiscard]]
	inline
	PlaybackCursor
	advancePlayback (const PlaybackCursor & cursor, PlaybackWrap wrap, double duration, float speed) noexcept
	{
		if ( !cursor.playing || !std::isfinite(speed) || !std::isfinite(duration) )
		{
			return cursor;
		}

		PlaybackCursor next = cursor;
		const double step = static_cast< double >(speed) / PlaybackCyclesPerSecond;

		if ( !(duration > PlaybackEndTolerance) )
		{
			next.time = 0.0;
			next.reversed = false;
			next.playing = wrap != PlaybackWrap::Once;

			return next;
		}

		switch ( wrap )
		{
			case PlaybackWrap::Loop :
				next.time = std::fmod(cursor.time + step, duration);

				if ( next.time < 0.0 )
				{
					next.time += duration;
				}

				break;

			case PlaybackWrap::PingPong :
			{
				/* The phase runs over a period of twice the duration: out on its first half, back on its second. */
				const double period = duration * 2.0;
				double phase = std::fmod((cursor.reversed ? period - cursor.time : cursor.time) + step, period);

				if ( phase < 0.0 )
				{
					phase += period;
				}

				next.reversed = phase > duration;
				next.time = next.reversed ? period - phase : phase;

				break;
			}

			case PlaybackWrap::Once :
			default :
				next.time = cursor.time + step;

				if ( next.time >= duration - PlaybackEndTolerance )
				{
					next.time = duration;
					next.playing = false;
				}
				else if ( next.time <= PlaybackEndTolerance && step < 0.0 )
				{
					next.time = 0.0;
					next.playing = false;
				}

				break;
		}

		return next;
	}
}
