/*
 * Writes floats and three-component vectors as JSON text, straight into the caller's stream.
 */
#include "JSONVector.hpp"

#include <cmath>
#include <locale>

namespace Ovl::Console
{
	void
	writeJSONNumber (std::ostream & stream, float value)
	{
		if ( !std::isfinite(value) )
		{
			stream << "null";

			return;
		}

		// Nine significant digits are enough for any float to read back as the same value.
		const auto previous = stream.precision(9);
		stream << value;
		stream.precision(previous);
	}

	void
	writeJSONVector (std::ostream & stream, const Base::Math::Vector< 3, float > & vector)
	{
		stream << '[';

		for ( size_t index = 0; index < 3; ++index )
		{
			if ( index > 0 )
			{
				stream << ',';
			}

			writeJSONNumber(stream, vector[index]);
		}

		stream << ']';
	}
}
