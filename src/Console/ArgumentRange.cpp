#include "ArgumentRange.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace Ovl::Console
{
	namespace
	{
		/**
		 * @brief The shortest text that reads back as the value, as a float when it is one (a float argument widened):
		 * fixed notation for everyday magnitudes (2^64 reads 18446744073709551616), else scientific.
		 */
		[[nodiscard]]
		std::string
		numberText (double value)
		{
			const auto magnitude = std::fabs(value);
			const auto format = value == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21) ? std::chars_format::fixed : std::chars_format::general;
			const auto narrowed = static_cast< float >(value);

			std::array< char, 400 > buffer{};
			const auto [end, error] = static_cast< double >(narrowed) == value ?
				std::to_chars(buffer.data(), buffer.data() + buffer.size(), narrowed, format) :
				std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);

			return error == std::errc{} ? std::string{buffer.data(), end} : std::string{"?"};
		}

		/** @brief A bound as the phrase writes it: the float's shortest text (0.000125, not 0.00012499999...), then the unit. */
		[[nodiscard]]
		std::string
		boundText (float bound, std::string_view unit)
		{
			std::array< char, 64 > buffer{};
			const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), bound, std::chars_format::fixed);

			std::string text{error == std::errc{} ? std::string{buffer.data(), end} : std::string{"?"}};

			if ( !unit.empty() )
			{
				text += ' ';
				text += unit;
			}

			return text;
		}
	}

	bool
	ArgumentRange::contains (float value) const noexcept
	{
		if ( !std::isfinite(value) )
		{
			return false;
		}

		const bool aboveLower = m_lowerEnd == End::Included ? value >= m_lower : value > m_lower;
		const bool belowUpper = m_upperEnd == End::Included ? value <= m_upper : value < m_upper;

		return aboveLower && belowUpper;
	}

	bool
	ArgumentRange::contains (double value) const noexcept
	{
		/* A double past the float's range narrows to an infinity, one below its smallest step to a zero. */
		return std::isfinite(value) && this->contains(static_cast< float >(value));
	}

	std::string
	ArgumentRange::phrase () const
	{
		const bool lowerBounded = std::isfinite(m_lower);
		const bool upperBounded = std::isfinite(m_upper);

		if ( lowerBounded && upperBounded )
		{
			if ( m_lowerEnd == End::Included && m_upperEnd == End::Included )
			{
				return boundText(m_lower, m_unit) + " to " + boundText(m_upper, m_unit);
			}

			return (m_lowerEnd == End::Included ? boundText(m_lower, m_unit) + " or more" : "more than " + boundText(m_lower, m_unit)) +
				(m_upperEnd == End::Included ? ", up to " : ", below ") + boundText(m_upper, m_unit);
		}

		if ( lowerBounded )
		{
			return m_lowerEnd == End::Included ? boundText(m_lower, m_unit) + " or more" : "more than " + boundText(m_lower, m_unit);
		}

		if ( upperBounded )
		{
			return m_upperEnd == End::Included ? boundText(m_upper, m_unit) + " or less" : "less than " + boundText(m_upper, m_unit);
		}

		return "any finite number";
	}

	std::string
	ArgumentRange::refusal (std::string_view name, double value) const
	{
		std::string text{"Argument '"};
		text += name;
		text += "' must be ";
		text += this->phrase();
		text += ", got '";
		text += numberText(value);
		text += "'.";

		return text;
	}

	bool
	ArgumentRange::check (std::string_view name, double value, std::string & error) const
	{
		if ( this->contains(value) )
		{
			return true;
		}

		error = this->refusal(name, value);

		return false;
	}
}
