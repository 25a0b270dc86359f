/*
 * Keeps recent durations and per-second counts in two fixed-size rings, and turns them into
 * averages and a text report. Each insertion writes at its ring's own index and then advances it,
 * so the newest value lies one slot behind that index. A range of zero stores no samples and reads
 * back as zero.
 */
#include "Statistics.hpp"

#include <numeric>
#include <sstream>
#include <string>

#include "Base/Logging.hpp"

namespace Ovl::Base::Time::Statistics
{
	template class RealTime< std::chrono::steady_clock >;

	Abstract::Abstract (size_t range) noexcept
		: m_range{range}, m_durations(range, 0), m_executionsPerSecond(range, 0)
	{

	}

	void
	Abstract::incrementIndex (size_t & index) const noexcept
	{
		++index;

		if ( index >= m_range )
		{
			index = 0;
		}
	}

	size_t
	Abstract::getPreviousIndex (size_t index) const noexcept
	{
		// With a range of 4, index 0 gives 3, the slot written just before the wrap.
		if ( index == 0 )
		{
			return m_range == 0 ? 0 : m_range - 1;
		}

		return index - 1;
	}

	void
	Abstract::insertDuration (uint64_t milliseconds) noexcept
	{
		if ( m_range > 0 )
		{
			m_durations[m_durationIndex] = milliseconds;

			this->incrementIndex(m_durationIndex);
		}

		// Counts insertions even when there is no slot to write; report() compares it with the
		// range.
		++m_topCount;
	}

	void
	Abstract::insertEPS (uint32_t count) noexcept
	{
		if ( m_range > 0 )
		{
			m_executionsPerSecond[m_executionsIndex] = count;

			this->incrementIndex(m_executionsIndex);
		}
	}

	uint64_t
	Abstract::lastDuration () const noexcept
	{
		// Before the first insertion this reads the last slot, still zero from the constructor.
		return m_range == 0 ? 0 : m_durations[this->getPreviousIndex(m_durationIndex)];
	}

	uint32_t
	Abstract::lastExecutionsPerSecond () const noexcept
	{
		return m_range == 0 ? 0 : m_executionsPerSecond[this->getPreviousIndex(m_executionsIndex)];
	}

	double
	Abstract::averageDuration () const noexcept
	{
		if ( m_range == 0 )
		{
			return 0.0;
		}

		// Divides by the whole range, not by the samples taken: 10 and 20 in a range of 4 give
		// 7.5.
		return static_cast< double >(std::accumulate(m_durations.begin(), m_durations.end(), uint64_t{0})) / static_cast< double >(m_range);
	}

	double
	Abstract::averageExecutionsPerSecond () const noexcept
	{
		if ( m_range == 0 )
		{
			return 0.0;
		}

		// The 64-bit start value makes the sum 64-bit, so adding large 32-bit counts does not wrap
		// early.
		return static_cast< double >(std::accumulate(m_executionsPerSecond.begin(), m_executionsPerSecond.end(), uint64_t{0})) / static_cast< double >(m_range);
	}

	std::string
	Abstract::report () const
	{
		std::ostringstream text;

		// With a single slot the average is the last duration itself.
		if ( m_range < 2 )
		{
			text << "Time statistics" "\n"
				"Duration : " << this->averageDuration() << " ms" "\n";
		}
		else
		{
			/* Until the ring has been filled once, the averages include slots never written. */
			const char * marker = m_topCount < m_range ? " [IRRELEVANT]" : " ";

			text << "Time statistics (Top count: " << m_topCount << ", range: " << m_range << ")" "\n"
				"Duration : " << this->lastDuration() << " ms" "\n"
				"Average duration : " << this->averageDuration() << " ms" << marker << "\n"
				"Executions per second : " << this->lastExecutionsPerSecond() << " times" "\n"
				"Average executions per second : " << this->averageExecutionsPerSecond() << " times" << marker << "\n";
		}

		text << "Dropped samples : " << m_droppedSamples << "\n";

		return text.str();
	}

	void
	Abstract::print () const noexcept
	{
		Logging::log(Severity::Info, "Time::Statistics::Abstract", this->report());
	}
}
