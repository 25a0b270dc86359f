#pragma once

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include "Base/Logging.hpp"

namespace Ovl::Base::Time::Elapsed
{
	/**
	 * @brief A scope guard that logs a warning ("Time::Elapsed::PrintScopeRealTime") when the scope
	 * lasted at least the threshold: "label : elapsed ms".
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

			PrintScopeRealTimeThreshold (const PrintScopeRealTimeThreshold & copy) = delete;
			PrintScopeRealTimeThreshold (PrintScopeRealTimeThreshold && other) = delete;
			PrintScopeRealTimeThreshold & operator= (const PrintScopeRealTimeThreshold & copy) = delete;
			PrintScopeRealTimeThreshold & operator= (PrintScopeRealTimeThreshold && other) = delete;

			~PrintScopeRealTimeThreshold ()
			{
				const auto nanoseconds = std::chrono::duration_cast< std::chrono::nanoseconds >(clock_t::now() - m_startTime).count();
				const double elapsed = static_cast< double >(nanoseconds) / 1000000.0;

				if ( elapsed < m_threshold )
				{
					return;
				}

				std::ostringstream text;
				text << m_label << " : " << elapsed << " ms";

				Logging::log(Severity::Warning, "Time::Elapsed::PrintScopeRealTime", text.str());
			}

		private:

			typename clock_t::time_point m_startTime;
			std::string m_label;
			double m_threshold;
	};
}
