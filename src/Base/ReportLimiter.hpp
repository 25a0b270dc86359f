#pragma once

#include <chrono>
#include <cstdint>

namespace Ovl::Base
{
	/**
	 * @brief Lets a repeated report through at most once per interval and counts the events held back meanwhile,
	 * so that a flood of the same event (a client connecting in a loop) costs one line per interval, with its count.
	 * @note The clock is passed in. Not synchronised: one thread uses it, or its owner's lock guards it.
	 */
	class ReportLimiter final
	{
		public:

			using Clock = std::chrono::steady_clock;

			/** @brief An interval of 0 lets every report through. */
			explicit ReportLimiter (std::chrono::milliseconds interval) noexcept : m_interval{interval} { }

			/**
			 * @brief Counts one event at the moment given.
			 * @return The events since the last report, this one included, when a report is due (the first event is
			 * always due); 0 when the report is held back.
			 */
			[[nodiscard]]
			uint64_t
			admit (Clock::time_point now) noexcept
			{
				++m_held;

				if ( m_reported && now - m_lastReport < m_interval )
				{
					return 0;
				}

				m_reported = true;
				m_lastReport = now;

				const auto count = m_held;
				m_held = 0;

				return count;
			}

		private:

			std::chrono::milliseconds m_interval;
			Clock::time_point m_lastReport{};
			uint64_t m_held{0};
			bool m_reported{false};
	};
}
