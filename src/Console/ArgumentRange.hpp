#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace Ovl::Console
{
	/**
	 * @brief The range a float argument of a command must lie in, declared once per argument: its two ends (each
	 * included or left out; an infinite end is no bound) and the unit its numbers are written with. It gives both the
	 * phrase the parameter's description states ("1 mm to 10000 mm", "more than 0 m", "0 or more") and the refusal of a
	 * value outside it, naming the argument and that phrase.
	 * @note A plain constant value; every member may be called from any thread.
	 */
	class ArgumentRange final
	{
		public:

			/** @brief Whether an end's bound belongs to the range. */
			enum class End : uint8_t
			{
				Included = 0,
				Excluded = 1
			};

			/** @brief No bound at an end. */
			static constexpr float Unbounded{std::numeric_limits< float >::infinity()};

			constexpr
			ArgumentRange (float lower, End lowerEnd, float upper, End upperEnd, std::string_view unit = {}) noexcept
				: m_lower{lower}, m_upper{upper}, m_lowerEnd{lowerEnd}, m_upperEnd{upperEnd}, m_unit{unit}
			{
			}

			/** @brief lower to upper, both included. */
			[[nodiscard]]
			static constexpr ArgumentRange
			between (float lower, float upper, std::string_view unit = {}) noexcept
			{
				return {lower, End::Included, upper, End::Included, unit};
			}

			/** @brief lower or more. */
			[[nodiscard]]
			static constexpr ArgumentRange
			atLeast (float lower, std::string_view unit = {}) noexcept
			{
				return {lower, End::Included, Unbounded, End::Excluded, unit};
			}

			/** @brief More than lower, with no upper bound. */
			[[nodiscard]]
			static constexpr ArgumentRange
			moreThan (float lower, std::string_view unit = {}) noexcept
			{
				return {lower, End::Excluded, Unbounded, End::Excluded, unit};
			}

			/** @brief More than lower, up to upper included. */
			[[nodiscard]]
			static constexpr ArgumentRange
			aboveUpTo (float lower, float upper, std::string_view unit = {}) noexcept
			{
				return {lower, End::Excluded, upper, End::Included, unit};
			}

			/** @brief True for a finite value inside the range (negative zero is zero); NaN and infinities never are. */
			[[nodiscard]]
			bool contains (float value) const noexcept;

			/**
			 * @brief True when the value is finite and the float it narrows to is inside the range: a value the
			 * narrowing turns into an infinity or into 0 is refused unless that result lies inside.
			 */
			[[nodiscard]]
			bool contains (double value) const noexcept;

			/** @brief The range as a description states it: "0 to 1", "1 mm to 10000 mm", "0 lm or more", "more than 0 m", "more than 0 m, up to 100 m". */
			[[nodiscard]]
			std::string phrase () const;

			/** @brief "Argument 'name' must be <phrase>, got 'value'." */
			[[nodiscard]]
			std::string refusal (std::string_view name, double value) const;

			/** @brief contains(value); else writes refusal(name, value) into error and returns false. */
			bool check (std::string_view name, double value, std::string & error) const;

			[[nodiscard]]
			float lower () const noexcept { return m_lower; }

			[[nodiscard]]
			float upper () const noexcept { return m_upper; }

		private:

			float m_lower;
			float m_upper;
			End m_lowerEnd;
			End m_upperEnd;
			std::string_view m_unit;
	};
}
