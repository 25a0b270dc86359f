#include "TraceReasons.hpp"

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

		return t_innermost->m_keeping == Keeping::Held;
	}
}
