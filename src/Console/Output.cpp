#include "Output.hpp"

#include "Base/String.hpp"

namespace Ovl::Console
{
	bool
	Output::replaceInvalidUTF8 ()
	{
		if ( Base::String::isValidUTF8(message) )
		{
			return false;
		}

		/* The round trip through UTF-16 replaces each invalid sequence with U+FFFD. */
		message = Base::String::utf16ToUTF8(Base::String::utf8ToUTF16(message));

		return true;
	}
}
