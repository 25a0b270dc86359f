#pragma once

#include <limits>
#include <string_view>

/** @brief What the scene readers share about the numbers a file gives them. */
namespace Ovl::Scenes::Loaders
{
	/**
	 * @brief Whether a number read from a file is one the engine can keep as a float: finite and within the float
	 * range (one past it would become an infinity once narrowed). NaN is not. Pure; any thread.
	 */
	[[nodiscard]]
	constexpr
	bool
	fitsFloat (double value) noexcept
	{
		constexpr double Largest = std::numeric_limits< float >::max();

		return value >= -Largest && value <= Largest;
	}

	/** @brief The end of a refusal of a number that fitsFloat() refuses, after the place it was read from. */
	inline constexpr std::string_view NotANumber{"is not a number"};
}
