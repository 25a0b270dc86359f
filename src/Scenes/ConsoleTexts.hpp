#pragma once

#include <sstream>
#include <string>

namespace Ovl::Scenes
{
	/** @brief A float in a console answer, as the standard stream writes it (six significant digits, no trailing zeros: 50, 12.5, 1e+06). */
	[[nodiscard]]
	inline
	std::string
	streamedFloat (float value)
	{
		std::ostringstream text;
		text << value;

		return text.str();
	}
}
