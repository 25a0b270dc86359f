#pragma once

#include <ostream>

#include "Base/Math/Vector.hpp"

namespace Ovl::Console
{
	/**
	 * @brief Writes a vector as a JSON array without blanks, "[x,y,z]": each finite component with 9 significant digits
	 * in the stream's general notation (the stream's precision is restored), a component that is not finite as null.
	 * Any thread.
	 */
	void writeJSONVector (std::ostream & stream, const Base::Math::Vector< 3, float > & vector);

	/** @brief A float as writeJSONVector() writes a component: 9 significant digits, or null when not finite. */
	void writeJSONNumber (std::ostream & stream, float value);
}
