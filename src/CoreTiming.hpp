#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace Ovl
{
	/**
	 * @brief The fixed 60 Hz timeline of the logics thread: cycle n ends at start + ⌊n × 1000000 / 60⌋ µs, computed from
	 * the cycle index so that it never drifts. A cycle ending 66 664 001 ns late or more restarts the timeline from then.
	 * @note A value used by one thread. Time points are passed in, so the arithmetic is testable with any clock.
	 */
	class LogicsSchedule final
	{
		public:

			using clock_t = std::chrono::steady_clock;

			/** @brief The cycles per second. */
			static constexpr uint64_t CyclesPerSecond{60};

			/** @brief Lateness that restarts the timeline (four periods of 16 666 000 ns do not). */
			static constexpr std::chrono::nanoseconds LateThreshold{66'664'001};

			/** @brief The time of cycle n's end, from the start, in whole microseconds. */
			[[nodiscard]]
			static constexpr std::chrono::microseconds
			cycleOffset (uint64_t cycleIndex) noexcept
			{
				return std::chrono::microseconds{static_cast< int64_t >(cycleIndex * 1'000'000 / CyclesPerSecond)};
			}

			/** @brief Starts the timeline at now, with no cycle done. */
			void
			restart (clock_t::time_point now) noexcept
			{
				m_start = now;
				m_cycleIndex = 0;
			}

			/**
			 * @brief Counts a cycle that ended at now and tells when the next one starts: the target of the timeline, or now when
			 * the cycle ended late (a lateness of LateThreshold or more then restarts the timeline from now).
			 */
			[[nodiscard]]
			clock_t::time_point
			completeCycle (clock_t::time_point now) noexcept
			{
				++m_cycleIndex;

				const auto target = m_start + cycleOffset(m_cycleIndex);

				if ( now < target )
				{
					return target;
				}

				if ( now - target >= LateThreshold )
				{
					this->restart(now);
				}

				return now;
			}

			[[nodiscard]]
			clock_t::time_point start () const noexcept { return m_start; }

			/** @brief The cycles completed since the timeline (re)started. */
			[[nodiscard]]
			uint64_t cycleIndex () const noexcept { return m_cycleIndex; }

		private:

			clock_t::time_point m_start{};
			uint64_t m_cycleIndex{0};
	};

	/**
	 * @brief The history of the stop requests that the application refused: the force-quit dialog is due once at least
	 * three refusals were counted and at least 10 s passed since the first of them.
	 * @note A value used on the main thread; time points are passed in.
	 */
	class StopRefusals final
	{
		public:

			using clock_t = std::chrono::steady_clock;

			/** @brief Refusals needed before the dialog. */
			static constexpr int32_t DialogRefusalCount{3};

			/** @brief The least time between the first refusal and the dialog. */
			static constexpr std::chrono::nanoseconds DialogDelay{10'000'000'000};

			/** @brief Counts a refusal made at now; true when the force-quit dialog is due. */
			[[nodiscard]]
			bool
			refuse (clock_t::time_point now) noexcept
			{
				++m_count;

				if ( !m_firstRefusal.has_value() )
				{
					m_firstRefusal = now;
				}

				return m_count >= DialogRefusalCount && now - *m_firstRefusal >= DialogDelay;
			}

			/** @brief Forgets the history. */
			void
			reset () noexcept
			{
				m_count = 0;
				m_firstRefusal.reset();
			}

			[[nodiscard]]
			int32_t count () const noexcept { return m_count; }

			[[nodiscard]]
			const std::optional< clock_t::time_point > & firstRefusal () const noexcept { return m_firstRefusal; }

		private:

			int32_t m_count{0};
			std::optional< clock_t::time_point > m_firstRefusal;
	};

	/**
	 * @brief The bound of a stop: once begun, the stop ends within its timeout, whatever the device, a thread or a service
	 * still does. The first beginning counts: a termination signal begins the bound before the main loop takes the
	 * request up, and the stop sequence that follows keeps that deadline. A bound begun by the system's request alone is
	 * dropped when the application cancels the request (it runs on); one that the stop sequence began stays.
	 * @note A value; time points are passed in.
	 */
	class StopDeadline final
	{
		public:

			using clock_t = std::chrono::steady_clock;

			/** @brief What began the bound. */
			enum class Origin : uint8_t
			{
				/** @brief A stop the system asked for (a termination signal), not taken up yet: the application may cancel it. */
				SystemRequest,
				/** @brief The stop sequence: nothing cancels it. */
				StopSequence
			};

			/** @brief Begins the bound at now, unless it has begun already (its deadline stays); the stop sequence makes it firm. */
			void
			begin (Origin origin, clock_t::time_point now, clock_t::duration timeout) noexcept
			{
				if ( !m_start.has_value() )
				{
					m_start = now;
					m_deadline = now + timeout;
				}

				if ( origin == Origin::StopSequence )
				{
					m_firm = true;
				}
			}

			/** @brief Drops a bound that the system's request alone began; true when one was dropped. */
			bool
			cancel () noexcept
			{
				if ( !m_start.has_value() || m_firm )
				{
					return false;
				}

				m_start.reset();
				m_deadline.reset();

				return true;
			}

			/** @brief The stop is over: no bound runs, and a later beginning starts a new one. */
			void
			end () noexcept
			{
				m_start.reset();
				m_deadline.reset();
				m_firm = false;
			}

			/** @brief Whether the bound has passed at now (at its deadline too); never before it began. */
			[[nodiscard]]
			bool expired (clock_t::time_point now) const noexcept { return m_deadline.has_value() && now >= *m_deadline; }

			/** @brief When the stop began; empty while no bound runs. */
			[[nodiscard]]
			const std::optional< clock_t::time_point > & start () const noexcept { return m_start; }

			/** @brief By when the stop ends; empty while no bound runs. */
			[[nodiscard]]
			const std::optional< clock_t::time_point > & deadline () const noexcept { return m_deadline; }

			/** @brief Whether the stop sequence has begun (the bound can no longer be dropped). */
			[[nodiscard]]
			bool firm () const noexcept { return m_firm; }

		private:

			std::optional< clock_t::time_point > m_start;
			std::optional< clock_t::time_point > m_deadline;
			bool m_firm{false};
	};

	/**
	 * @brief The pacing of the continuous rendering loop without an active scene: each frame starts one interval after the
	 * previous start; a frame that ends after its successor's start restarts the pacing from then (no catch-up burst).
	 * @note A value used by the rendering thread; time points are passed in.
	 */
	class RenderingPacer final
	{
		public:

			using clock_t = std::chrono::steady_clock;

			/**
			 * @brief Tells, after a frame that ended at now, when the next one starts: empty to start at once (no interval, or
			 * already late), else the time to sleep until.
			 */
			[[nodiscard]]
			std::optional< clock_t::time_point >
			next (clock_t::time_point now, std::chrono::nanoseconds interval) noexcept
			{
				if ( interval.count() <= 0 )
				{
					return std::nullopt;
				}

				const auto target = m_lastFrame + interval;

				if ( target <= now )
				{
					m_lastFrame = now;

					return std::nullopt;
				}

				m_lastFrame = target;

				return target;
			}

			/** @brief Forgets the last frame (the presentation or the requests pace the loop). */
			void reset () noexcept { m_lastFrame = clock_t::time_point{}; }

		private:

			clock_t::time_point m_lastFrame{};
	};

	/**
	 * @brief How long a fatal path's dialog may wait for the user: its own limit, cut to the whole seconds left before the
	 * run's deadline when one was set; empty when less than a second is left (the dialog is not shown: the run is over).
	 * @note Pure; time points are passed in. A limit of 0 (wait however long) is cut by a deadline too.
	 */
	[[nodiscard]]
	inline std::optional< std::chrono::seconds >
	fatalDialogTimeout (std::chrono::seconds limit, std::optional< std::chrono::steady_clock::time_point > deadline, std::chrono::steady_clock::time_point now) noexcept
	{
		if ( !deadline.has_value() )
		{
			return limit;
		}

		const auto left = std::chrono::floor< std::chrono::seconds >(*deadline - now);

		if ( left.count() < 1 )
		{
			return std::nullopt;
		}

		return limit.count() > 0 ? std::min(limit, left) : left;
	}
}
