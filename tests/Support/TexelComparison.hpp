#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

/* Comparing RGBA8 texels read back from the GPU with the bytes they were made from. */
namespace Ovl::Tests
{
	/** @brief RGBA8 texels as an sRGB view decodes them (alpha untouched), back in 8 bits. */
	inline std::vector< uint8_t >
	decodedSRGB (const std::vector< uint8_t > & bytes)
	{
		std::vector< uint8_t > result(bytes.size());

		for ( size_t index = 0; index < bytes.size(); ++index )
		{
			const auto value = static_cast< double >(bytes[index]) / 255.0;
			const auto linear = value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
			result[index] = index % 4 == 3 ? bytes[index] : static_cast< uint8_t >(std::lround(linear * 255.0));
		}

		return result;
	}

	/** @brief RGBA8 texels within a tolerance for the colour and one for the alpha (negative: the colour's); fails at the first that is not. */
	inline void
	expectNear (const std::vector< uint8_t > & actual, const std::vector< uint8_t > & expected, int tolerance, const std::string & what, int alphaTolerance = -1)
	{
		ASSERT_EQ(actual.size(), expected.size()) << what;

		for ( size_t index = 0; index < actual.size(); ++index )
		{
			ASSERT_NEAR(actual[index], expected[index], index % 4 == 3 && alphaTolerance >= 0 ? alphaTolerance : tolerance) << what << ", texel " << index / 4 << ", channel " << index % 4;
		}
	}
}
