#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace Ovl::Base
{
	/** @brief An IEEE 754 binary16 value as a float: subnormals, infinities and NaNs included. Pure; any thread. */
	[[nodiscard]]
	inline float
	halfToFloat (uint16_t half) noexcept
	{
		const uint32_t sign = static_cast< uint32_t >(half & 0x8000U) << 16U;
		const uint32_t exponent = (half >> 10U) & 0x1FU;
		const uint32_t mantissa = half & 0x3FFU;

		if ( exponent == 0 )
		{
			const float value = std::ldexp(static_cast< float >(mantissa), -24);

			return sign != 0 ? -value : value;
		}

		if ( exponent == 0x1F )
		{
			return std::bit_cast< float >(sign | 0x7F800000U | (mantissa << 13U));
		}

		return std::bit_cast< float >(sign | ((exponent + 112U) << 23U) | (mantissa << 13U));
	}
}
