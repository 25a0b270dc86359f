/*
 * Touches only the LC_NUMERIC category, querying it first so that a locale already "C" stays
 * untouched.
 */
#include "Locale.hpp"

#include <clocale>
#include <cstring>

namespace Ovl::Base::Locale
{
	bool
	enforceNumericC () noexcept
	{
		if ( const char * current = std::setlocale(LC_NUMERIC, nullptr); current != nullptr && std::strcmp(current, "C") == 0 )
		{
			return false;
		}

		return std::setlocale(LC_NUMERIC, "C") != nullptr;
	}
}
