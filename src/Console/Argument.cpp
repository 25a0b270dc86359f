/*
 * Reads a typed argument as the type a command asks for, and turns it into JSON. Each accessor
 * checks the stored type first, so get() is reached only for the alternative that is really held;
 * a type it cannot convert is traced as a warning and gives the zero value.
 */
#include "Argument.hpp"

#include <cmath>

#include "Tracer.hpp"

namespace Ovl::Console
{
	namespace
	{
		constexpr auto TracerTag{"Argument"};
	}

	bool
	Argument::asBoolean () const
	{
		switch ( m_type )
		{
			case ArgumentType::Boolean :
				return this->get< bool >();

			case ArgumentType::Integer :
				// Only numbers above zero are true: 1 gives true, while 0 and -1 give false.
				return this->get< int32_t >() > 0;

			case ArgumentType::Float :
				return this->get< float >() > 0.0F;

			default :
				TraceWarning{TracerTag} << "This argument is not a boolean !";

				return false;
		}
	}

	int32_t
	Argument::asInteger () const
	{
		switch ( m_type )
		{
			case ArgumentType::Integer :
				return this->get< int32_t >();

			case ArgumentType::Float :
			{
				const auto value = this->get< float >();
				/* Halves go away from zero; the range test is made on the rounded value. */
				const auto rounded = std::round(static_cast< double >(value));

				// Widened to double, the value compares exactly with both limits: 2147483520, the
				// largest float below 2^31, passes and 2147483648 is refused. Casting a NaN or an
				// out-of-range value to int32_t would be undefined behaviour.
				if ( !std::isfinite(rounded) || rounded < -2147483648.0 || rounded > 2147483647.0 )
				{
					TraceWarning{TracerTag} << "This argument (" << value << ") is outside the 32-bit integer range !";

					return 0;
				}

				return static_cast< int32_t >(rounded);
			}

			default :
				TraceWarning{TracerTag} << "This argument is not an integer number !";

				return 0;
		}
	}

	float
	Argument::asFloat () const
	{
		switch ( m_type )
		{
			case ArgumentType::Integer :
				// Beyond 2^24 an integer may be rounded: 16777217 gives 16777216.
				return static_cast< float >(this->get< int32_t >());

			case ArgumentType::Float :
				return this->get< float >();

			default :
				TraceWarning{TracerTag} << "This argument is not a floating point number !";

				return 0.0F;
		}
	}

	std::string
	Argument::asString () const
	{
		if ( m_type == ArgumentType::String )
		{
			return this->get< std::string >();
		}

		TraceWarning{TracerTag} << "This argument is not a string !";

		return {};
	}

	Json::Value
	toJson (const Argument & argument)
	{
		switch ( argument.type() )
		{
			case ArgumentType::Boolean :
				return Json::Value{argument.get< bool >()};

			case ArgumentType::Integer :
				return Json::Value{argument.get< int32_t >()};

			case ArgumentType::Float :
				return Json::Value{static_cast< double >(argument.get< float >())};

			case ArgumentType::String :
				return Json::Value{argument.get< std::string >()};

			default :
				return Json::Value{};
		}
	}
}
