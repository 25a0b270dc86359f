/*
 * Converts the dialog enumerations to text and back through one name table per enumeration. The
 * public functions only choose a table and a fallback; nameOf() and parse() do the work for all
 * three types.
 */
#include "Types.hpp"

#include <array>
#include <string_view>

#include "Tracer.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	namespace
	{
		constexpr auto TracerTag{"Dialog::Types"};

		// The position in each table is the numeric value of the enumerator, so a table must keep
		// the order of its enumeration, without gaps. A new enumerator needs its name at the same
		// index.
		constexpr std::array< const char *, 5 > ButtonLayoutNames{"NoButton", "OK", "OKCancel", "YesNo", "Quit"};
		constexpr std::array< const char *, 4 > MessageTypeNames{"Info", "Warning", "Error", "Question"};
		constexpr std::array< const char *, 6 > AnswerNames{"None", "OK", "Cancel", "Yes", "No", "DialogFailure"};

		template< typename enum_t, size_t count >
		const char *
		nameOf (const std::array< const char *, count > & names, enum_t value) noexcept
		{
			const auto index = static_cast< size_t >(value);

			// The bound check covers values cast from arbitrary integers: an Answer of 6 is
			// outside the six names and gives null.
			return index < names.size() ? names[index] : nullptr;
		}

		template< typename enum_t, size_t count >
		enum_t
		parse (const std::array< const char *, count > & names, const std::string & text, const char * function, enum_t fallback)
		{
			for ( size_t index = 0; index < names.size(); ++index )
			{
				if ( text == names[index] )
				{
					return static_cast< enum_t >(index);
				}
			}

			// The comparison is case-sensitive, so "ok" ends up here. The fallback indexes the
			// table unchecked and must be one of its values.
			TraceError{TracerTag} << function << "() : Unknown '" << text << "' type ! Returning '" << names[static_cast< size_t >(fallback)] << "' by default.";

			return fallback;
		}
	}

	const char *
	to_cstring (ButtonLayout value) noexcept
	{
		return nameOf(ButtonLayoutNames, value);
	}

	const char *
	to_cstring (MessageType value) noexcept
	{
		return nameOf(MessageTypeNames, value);
	}

	const char *
	to_cstring (Answer value) noexcept
	{
		return nameOf(AnswerNames, value);
	}

	ButtonLayout
	to_ButtonLayout (const std::string & text)
	{
		return parse(ButtonLayoutNames, text, "to_ButtonLayout", ButtonLayout::OK);
	}

	MessageType
	to_MessageType (const std::string & text)
	{
		return parse(MessageTypeNames, text, "to_MessageType", MessageType::Info);
	}

	Answer
	to_Answer (const std::string & text)
	{
		return parse(AnswerNames, text, "to_Answer", Answer::None);
	}
}
