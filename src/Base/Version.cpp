#include "Version.hpp"

#include <locale>
#include <sstream>

namespace Ovl::Base
{
	namespace
	{
		/* Reads one signed integer after optional blanks; the field changes only when the read succeeds. */
		bool
		readField (std::istringstream & stream, int32_t & field)
		{
			int32_t value = 0;

			if ( !(stream >> value) )
			{
				return false;
			}

			field = value;

			return true;
		}

		bool
		readSeparator (std::istringstream & stream, char separator)
		{
			char character = 0;

			return static_cast< bool >(stream >> character) && character == separator;
		}
	}

	bool
	Version::parseFromString (std::string_view text, char separator)
	{
		std::istringstream stream{std::string{text}};
		/* Digits only: a user locale must not turn "1.300" into a grouped number. */
		stream.imbue(std::locale::classic());

		if ( !readField(stream, major) || !readSeparator(stream, separator) ||
			 !readField(stream, minor) || !readSeparator(stream, separator) ||
			 !readField(stream, revision) )
		{
			return false;
		}

		/* Only blanks may follow. */
		stream >> std::ws;

		return stream.eof();
	}

	std::string
	to_string (const Version & version)
	{
		return std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' + std::to_string(version.revision);
	}

	std::ostream &
	operator<< (std::ostream & out, const Version & version)
	{
		return out << to_string(version);
	}
}
