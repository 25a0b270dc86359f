#pragma once

#include <cstdint>
#include <string>
#include <utility>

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

		/**
		 * @brief The nine coefficients as GLSL defines, Y_COEF_R to V_COEF_B in the order above, one "#define NAME value"
		 * per line, each line ended by a line feed. Any thread.
		 */
		[[nodiscard]]
		static std::string
		glslDefines ()
		{
			std::string text;

			for ( const auto & [name, value] : {std::pair{"Y_COEF_R", YCoefR}, {"Y_COEF_G", YCoefG}, {"Y_COEF_B", YCoefB},
				{"U_COEF_R", UCoefR}, {"U_COEF_G", UCoefG}, {"U_COEF_B", UCoefB}, {"V_COEF_R", VCoefR}, {"V_COEF_G", VCoefG}, {"V_COEF_B", VCoefB}} )
			{
				text += "#define ";
				text += name;
				text += ' ';
				text += std::to_string(value);
				text += '\n';
			}

			return text;
		}
	};
}
