#pragma once

#include <cstdint>
#include <stop_token>
#include <utility>

namespace Ovl::Base
{
	/**
	 * @brief Looks at a stop token once every Interval steps of a reader's loop: a long read of outside bytes (a mesh,
	 * a picture, a map) notices within a bounded amount of work that its load is asked to stop, at the cost of one
	 * counter per step. An empty token is never stopped. One loop, one thread.
	 */
	class StopPoll final
	{
		public:

			/** @brief The steps between two looks: a few microseconds of parsing each. */
			static constexpr uint32_t DefaultInterval{4096};

			explicit StopPoll (std::stop_token stopToken, uint32_t interval = DefaultInterval) noexcept
				: m_stopToken{std::move(stopToken)}, m_interval{interval == 0 ? 1U : interval}
			{

			}

			/** @brief Counts one step; true when this step looked and found the stop requested (then at every look). */
			[[nodiscard]]
			bool
			step () noexcept
			{
				if ( ++m_count < m_interval )
				{
					return false;
				}

				m_count = 0;

				return m_stopToken.stop_requested();
			}

			/** @brief Looks now. */
			[[nodiscard]]
			bool requested () const noexcept { return m_stopToken.stop_requested(); }

		private:

			std::stop_token m_stopToken;
			uint32_t m_interval;
			uint32_t m_count{0};
	};
}
