/* The JSON writing: a value as one line of compact text, the non-finite numbers as null. */

#include "FastJSON.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Ovl::Base::FastJSON
{
	namespace
	{
		/* Digits that make every double read back to the same value. */
		constexpr uint32_t RoundTripPrecision{std::numeric_limits< double >::max_digits10};

		bool
		isNonFiniteReal (const Json::Value & value) noexcept
		{
			return value.type() == Json::realValue && !std::isfinite(value.asDouble());
		}

		bool
		containsNonFinite (const Json::Value & value) noexcept
		{
			if ( isNonFiniteReal(value) )
			{
				return true;
			}

			if ( value.isArray() || value.isObject() )
			{
				for ( const auto & member : value )
				{
					if ( containsNonFinite(member) )
					{
						return true;
					}
				}
			}

			return false;
		}

		/* Not-a-number and the infinities become null: the library would write
		 * words or overflowing numbers that no strict reader accepts back. */
		void
		nullNonFinite (Json::Value & value)
		{
			if ( isNonFiniteReal(value) )
			{
				value = Json::Value{};

				return;
			}

			if ( value.isArray() || value.isObject() )
			{
				for ( auto & member : value )
				{
					nullNonFinite(member);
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
			Json::StreamWriterBuilder builder;
			builder["commentStyle"] = "None";
			builder["indentation"] = "";
			builder["enableYAMLCompatibility"] = false;
			builder["dropNullPlaceholders"] = false;
			builder["useSpecialFloats"] = false;
			builder["precision"] = significantDigits;
			builder["precisionType"] = "significant";
			builder["emitUTF8"] = true;

			if ( containsNonFinite(value) )
			{
				Json::Value finite{value};
				nullNonFinite(finite);

				return Json::writeString(builder, finite);
			}

			return Json::writeString(builder, value);
		}
		catch ( ... )
		{
			return {};
		}
	}
}
