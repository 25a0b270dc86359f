/*
 * Links the captures of a thread through a thread-local pointer, so the static keep() finds the
 * one to fill without a lock. Each capture remembers its predecessor and puts it back when
 * destroyed, so captures must end in the reverse order of their making.
 */
#include "TraceReasons.hpp"

#include <algorithm>
#include <cstddef>

namespace Ovl
{
	namespace
	{
		/* The innermost capture of the calling thread; null when none. */
		thread_local TraceReasons * t_innermost{nullptr};
	}

	TraceReasons::TraceReasons (Keeping keeping) noexcept
		: m_outer{t_innermost}, m_keeping{keeping}
	{
		t_innermost = this;
	}

	TraceReasons::~TraceReasons ()
	{
		t_innermost = m_outer;
	}

	std::string
	TraceReasons::after (std::string text) const
	{
		if ( !m_reasons.empty() )
		{
			text += ' ';
			text += this->joined();
		}

		return text;
	}

	std::vector< std::string >
	TraceReasons::summary (size_t most) const
	{
		if ( m_reasons.empty() )
		{
			return {};
		}

		// With 12 messages kept and `most` at 10, the result has 11 lines, heading included; with
		// 3 kept, it has 4.
		const auto told = std::min(m_reasons.size(), most);
		std::vector< std::string > lines;
		lines.reserve(told + 1);
		lines.emplace_back("The opening told " + std::to_string(m_reasons.size()) + " warning(s) or error(s)" +
			(told < m_reasons.size() ? ", the first " + std::to_string(told) + " follow (the host's log holds them all):" : ":"));
		lines.insert(lines.end(), m_reasons.begin(), m_reasons.begin() + static_cast< std::ptrdiff_t >(told));

		return lines;
	}

	std::string
	TraceReasons::joined () const
	{
		std::string text;

		for ( const auto & reason : m_reasons )
		{
			if ( !text.empty() )
			{
				text += ' ';
			}

			text += reason;
		}

		return text;
	}

	bool
	TraceReasons::keep (Base::Severity severity, std::string_view message) noexcept
	{
		if ( t_innermost == nullptr || severity < Base::Severity::Warning )
		{
			return false;
		}

		try
		{
			t_innermost->m_reasons.emplace_back(message);
		}
		catch ( ... )
		{
			/* A reason lost to memory exhaustion leaves the answer without it: it is told as it came. */
			return false;
		}

		// The innermost capture alone decides: an outer Held one neither receives nor holds back
		// what an inner Told one kept.
		return t_innermost->m_keeping == Keeping::Held;
	}
}
