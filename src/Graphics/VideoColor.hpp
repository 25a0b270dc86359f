#pragma once

#include <cstdint>

namespace Ovl::Graphics
{
	/**
	 * @brief The BT.709 studio-range (limited-range) matrix of the video path in integer form: coefficients scaled by 256,
	 * in the order red, green, blue. The CPU conversions use them as constants; the GPU conversion receives the same
	 * nine numbers, so both agree byte for byte.
	 */
	struct VideoColor final
	{
		static constexpr int32_t YCoefR{47};
		static constexpr int32_t YCoefG{157};
		static constexpr int32_t YCoefB{16};
		static constexpr int32_t YOffset{16};

		static constexpr int32_t UCoefR{-26};
		static constexpr int32_t UCoefG{-87};
		static constexpr int32_t UCoefB{112};

		static constexpr int32_t VCoefR{112};
		static constexpr int32_t VCoefG{-102};
		static constexpr int32_t VCoefB{-10};

		static constexpr int32_t ChromaOffset{128};
	};
}
