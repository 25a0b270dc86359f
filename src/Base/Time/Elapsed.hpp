#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include "Base/Logging.hpp"

namespace Ovl::Base::Time::Elapsed
{
	/** @brief What an over-time report says at the end of a scope: nothing, this overrun, or a summary of several. */
	struct OverrunLine
	{
		enum class Kind : uint8_t
		{
			None,
			Overrun,
			Summary
		};

		Kind kind{Kind::None};
		/** @brief Overrun: the length of this scope; Summary: the longest since the last line (milliseconds). */
		double milliseconds{0.0};
		/** @brief Summary: the overruns counted since the last line. */
		uint64_t count{0};
		/** @brief Summary: the time since the last line. */
		std::chrono::nanoseconds since{0};

		bool operator== (const OverrunLine &) const noexcept = default;
	};

	/**
	 * @brief Keeps over-time warnings from flooding the output: the first overrun is said at once; the later ones are
	 * counted, and at most one line every SummaryPeriod gives their count and the longest. An overrun after a quiet
	 * SummaryPeriod is said at once again. A plain value fed with the time each scope ends; a single-thread object.
	 */
	class OverrunReport final
	{
		public:

			static constexpr std::chrono::nanoseconds SummaryPeriod{std::chrono::seconds{10}};

			/** @brief A scope of at least thresholdMilliseconds is an overrun. */
			explicit OverrunReport (double thresholdMilliseconds) noexcept
				: m_threshold{thresholdMilliseconds}
			{

			}

			/**
			 * @brief Counts a scope of that length which ended at now (any steady clock's time since its epoch, never
			 * going back) and says what to log of it. Called at the end of every scope, overrun or not, so that a summary
			 * due is said even when the overruns stopped.
			 */
			[[nodiscard]]
			OverrunLine
			record (double elapsedMilliseconds, std::chrono::nanoseconds now) noexcept
			{
				if ( elapsedMilliseconds >= m_threshold )
				{
					m_pending++;
					m_worst = std::max(m_worst, elapsedMilliseconds);
				}

				if ( m_pending == 0 || (m_said && now - m_lastLine < SummaryPeriod) )
				{
					return {};
				}

				/* The only overrun since the last line (or the first ever) is this one: it is said as it is. */
				const bool alone = m_pending == 1 && elapsedMilliseconds >= m_threshold;
				const OverrunLine line = alone ? OverrunLine{OverrunLine::Kind::Overrun, elapsedMilliseconds, 0, {}}
											   : OverrunLine{OverrunLine::Kind::Summary, m_worst, m_pending, now - m_lastLine};

				m_said = true;
				m_lastLine = now;
				m_pending = 0;
				m_worst = 0.0;

				return line;
			}

			/** @brief The text of a line for that label ("label : 20.5 ms"), empty for nothing to say. */
			[[nodiscard]]
			static std::string
			describe (const std::string & label, const OverrunLine & line)
			{
				std::ostringstream text;

				switch ( line.kind )
				{
					case OverrunLine::Kind::None :
						break;

					case OverrunLine::Kind::Overrun :
						text << label << " : " << line.milliseconds << " ms";
						break;

					case OverrunLine::Kind::Summary :
						text << label << " : " << line.count << " more over time in the last "
							 << static_cast< double >(std::chrono::duration_cast< std::chrono::milliseconds >(line.since).count()) / 1000.0
							 << " s, the longest " << line.milliseconds << " ms";
						break;
				}

				return text.str();
			}

		private:

			double m_threshold;
			std::chrono::nanoseconds m_lastLine{0};
			double m_worst{0.0};
			uint64_t m_pending{0};
			bool m_said{false};
	};

	/**
	 * @brief A scope guard that logs a warning ("Time::Elapsed::PrintScopeRealTime") when the scope
	 * lasted at least the threshold: "label : elapsed ms"; given a report, what the report says of the scope.
	 * @note The selector 1 measures in milliseconds (the only unit offered). A single-thread object.
	 */
	template< uint8_t selector_t = 1, typename clock_t = std::chrono::steady_clock >
	class PrintScopeRealTimeThreshold final
	{
		static_assert(selector_t == 1, "Only the millisecond selector (1) exists.");

		public:

			/** @brief Starts the measurement. The threshold is in milliseconds. */
			PrintScopeRealTimeThreshold (std::string label, double threshold) noexcept
				: m_startTime{clock_t::now()}, m_label{std::move(label)}, m_threshold{threshold}
			{

			}

			/** @brief Starts the measurement; at its end the report (which must outlive the guard) decides what is said. */
			PrintScopeRealTimeThreshold (std::string label, OverrunReport & report) noexcept
				: m_startTime{clock_t::now()}, m_label{std::move(label)}, m_threshold{0.0}, m_report{&report}
			{

			}

			PrintScopeRealTimeThreshold (const PrintScopeRealTimeThreshold & copy) = delete;
			PrintScopeRealTimeThreshold (PrintScopeRealTimeThreshold && other) = delete;
			PrintScopeRealTimeThreshold & operator= (const PrintScopeRealTimeThreshold & copy) = delete;
			PrintScopeRealTimeThreshold & operator= (PrintScopeRealTimeThreshold && other) = delete;

			~PrintScopeRealTimeThreshold ()
			{
				const auto now = clock_t::now();
				const auto nanoseconds = std::chrono::duration_cast< std::chrono::nanoseconds >(now - m_startTime).count();
				const double elapsed = static_cast< double >(nanoseconds) / 1000000.0;

				OverrunLine line{};

				if ( m_report != nullptr )
				{
					line = m_report->record(elapsed, std::chrono::duration_cast< std::chrono::nanoseconds >(now.time_since_epoch()));
				}
				else if ( elapsed >= m_threshold )
				{
					line = {OverrunLine::Kind::Overrun, elapsed, 0, {}};
				}

				if ( line.kind == OverrunLine::Kind::None )
				{
					return;
				}

				Logging::log(Severity::Warning, "Time::Elapsed::PrintScopeRealTime", OverrunReport::describe(m_label, line));
			}

		private:

			typename clock_t::time_point m_startTime;
			std::string m_label;
			double m_threshold;
			OverrunReport * m_report{nullptr};
	};
}
