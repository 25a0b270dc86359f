#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ovl::Base::Time::Statistics
{
	/**
	 * @brief Rings of measured durations (milliseconds) and of executions per second.
	 * @note A single-thread object. A ring of length 0 records nothing (counts still move).
	 */
	class Abstract
	{
		public:

			explicit Abstract (size_t range) noexcept;

			Abstract (const Abstract & copy) = default;
			Abstract (Abstract && other) noexcept = default;
			Abstract & operator= (const Abstract & copy) = default;
			Abstract & operator= (Abstract && other) noexcept = default;

			virtual ~Abstract () = default;

			/** @brief Begins one measurement. */
			virtual void start () = 0;

			/** @brief Ends the measurement begun by start() and records it. */
			virtual void stop () = 0;

			/** @brief Logs the report (Info, "Time::Statistics::Abstract") in one message. */
			void print () const noexcept;

			/** @brief The report logged by print(). */
			[[nodiscard]]
			std::string report () const;

			/** @brief Length of both rings. */
			[[nodiscard]]
			size_t range () const noexcept { return m_range; }

			/** @brief Durations recorded since construction. */
			[[nodiscard]]
			size_t topCount () const noexcept { return m_topCount; }

			/** @brief Measurements discarded (negative durations). */
			[[nodiscard]]
			size_t droppedSamples () const noexcept { return m_droppedSamples; }

			/** @brief The most recent duration in milliseconds (0 before any). */
			[[nodiscard]]
			uint64_t lastDuration () const noexcept;

			/** @brief The most recent executions-per-second count (0 before any). */
			[[nodiscard]]
			uint32_t lastExecutionsPerSecond () const noexcept;

			/** @brief Sum of every duration slot divided by the range (slots never written count as 0). */
			[[nodiscard]]
			double averageDuration () const noexcept;

			/** @brief Sum of every executions slot divided by the range. */
			[[nodiscard]]
			double averageExecutionsPerSecond () const noexcept;

		protected:

			/** @brief Advances a ring index, wrapping to 0 at the range. */
			void incrementIndex (size_t & index) const noexcept;

			/** @brief The index before this one; range − 1 for 0. */
			[[nodiscard]]
			size_t getPreviousIndex (size_t index) const noexcept;

			/** @brief Records one duration and counts it. */
			void insertDuration (uint64_t milliseconds) noexcept;

			/** @brief Records one executions-per-second count. */
			void insertEPS (uint32_t count) noexcept;

			/** @brief Counts one discarded measurement. */
			void dropSample () noexcept { ++m_droppedSamples; }

		private:

			size_t m_range;
			std::vector< uint64_t > m_durations;
			std::vector< uint32_t > m_executionsPerSecond;
			size_t m_topCount{0};
			size_t m_droppedSamples{0};
			size_t m_durationIndex{0};
			size_t m_executionsIndex{0};
	};

	/**
	 * @brief Measures a repeated operation with a clock: each start()/stop() pair records whole
	 * milliseconds (truncated), and once per second the number of executions of that second.
	 * @note A single-thread object; stop() neither allocates nor locks.
	 */
	template< typename clock_t = std::chrono::steady_clock >
	class RealTime final : public Abstract
	{
		public:

			explicit RealTime (size_t range) noexcept : Abstract{range}, m_windowStart{clock_t::now()} { }

			void
			start () override
			{
				m_startTime = clock_t::now();
			}

			void
			stop () override
			{
				const auto now = clock_t::now();
				const auto duration = std::chrono::duration_cast< std::chrono::milliseconds >(now - m_startTime).count();

				if ( duration < 0 )
				{
					this->dropSample();

					return;
				}

				++m_windowExecutions;

				this->insertDuration(static_cast< uint64_t >(duration));

				if ( now - m_windowStart >= std::chrono::seconds{1} )
				{
					this->insertEPS(m_windowExecutions);

					m_windowStart = now;
					m_windowExecutions = 0;
				}
			}

		private:

			typename clock_t::time_point m_startTime{};
			typename clock_t::time_point m_windowStart;
			uint32_t m_windowExecutions{0};
	};

	extern template class RealTime< std::chrono::steady_clock >;
}
