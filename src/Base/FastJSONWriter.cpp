#include "FastJSON.hpp"
#include "FastJSONQuoting.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

/*
 * The writer of stringify(): the bytes the library's stream writer gives for one line without indentation, comments or
 * null placeholders dropped, UTF-8 emitted and the reals in "%.*g" (members in the order of the value's map, ascending by
 * byte; every array index below its size, an unset one as null; ".0" after a real that reads as an integer), written
 * into one string without the writer's settings, streams and copies.
 */

namespace Ovl::Base::FastJSON
{
	namespace
	{
		/* Digits that make every double read back to the same value. */
		constexpr uint32_t RoundTripPrecision{std::numeric_limits< double >::max_digits10};

		/**
		 * @brief Appends a real with that many significant digits as the library writes it: "%.*g", a decimal comma
		 * turned into a point, ".0" when the text has neither a point nor an exponent. Not-a-number and the infinities
		 * are written as null, so that the text always reads back.
		 */
		void
		appendReal (std::string & json, double value, uint32_t significantDigits)
		{
			if ( !std::isfinite(value) )
			{
				json += "null";

				return;
			}

			/* 17 significant digits, a sign, a point and "e-308" take 25 bytes. */
			char buffer[40];
			const auto length = std::snprintf(buffer, sizeof(buffer), "%.*g", static_cast< int >(significantDigits), value);

			if ( length <= 0 || static_cast< size_t >(length) >= sizeof(buffer) )
			{
				throw std::runtime_error{"unable to write a real"};
			}

			bool pointOrExponent = false;

			for ( int index = 0; index < length; ++index )
			{
				if ( buffer[index] == ',' )
				{
					buffer[index] = '.';
				}

				pointOrExponent = pointOrExponent || buffer[index] == '.' || buffer[index] == 'e';
			}

			json.append(buffer, static_cast< size_t >(length));

			if ( !pointOrExponent )
			{
				json += ".0";
			}
		}

		/** @brief Appends a value, its members and elements in turn (recursively, as the library's writer). */
		void
		appendValue (std::string & json, const Json::Value & value, uint32_t significantDigits)
		{
			switch ( value.type() )
			{
				case Json::nullValue :
					json += "null";
					break;

				case Json::intValue :
					json += std::to_string(value.asLargestInt());
					break;

				case Json::uintValue :
					json += std::to_string(value.asLargestUInt());
					break;

				case Json::realValue :
					appendReal(json, value.asDouble(), significantDigits);
					break;

				case Json::stringValue :
				{
					/* A string without storage is written as nothing at all, as the library does. */
					const char * begin = nullptr;
					const char * end = nullptr;

					if ( value.getString(&begin, &end) )
					{
						appendQuoted(json, std::string_view{begin, static_cast< size_t >(end - begin)});
					}

					break;
				}

				case Json::booleanValue :
					json += value.asBool() ? "true" : "false";
					break;

				case Json::arrayValue :
				{
					json += '[';

					for ( Json::ArrayIndex index = 0; index < value.size(); ++index )
					{
						if ( index > 0 )
						{
							json += ',';
						}

						appendValue(json, value[index], significantDigits);
					}

					json += ']';
					break;
				}

				case Json::objectValue :
				{
					json += '{';
					bool first = true;

					for ( auto member = value.begin(); member != value.end(); ++member )
					{
						if ( !first )
						{
							json += ',';
						}

						first = false;
						const char * end = nullptr;
						const char * name = member.memberName(&end);
						appendQuoted(json, std::string_view{name, static_cast< size_t >(end - name)});
						json += ':';
						appendValue(json, *member, significantDigits);
					}

					json += '}';
					break;
				}
			}
		}
	}

	std::string
	stringify (const Json::Value & value) noexcept
	{
		return stringify(value, RoundTripPrecision);
	}

	std::string
	stringify (const Json::Value & value, uint32_t significantDigits) noexcept
	{
		if ( significantDigits < 1 || significantDigits > RoundTripPrecision )
		{
			return {};
		}

		try
		{
			std::string json;
			appendValue(json, value, significantDigits);

			return json;
		}
		catch ( ... )
		{
			return {};
		}
	}
}
