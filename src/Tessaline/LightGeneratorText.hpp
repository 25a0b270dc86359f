#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "CodeGeneratorInterface.hpp"

/* Text helpers the light generator's files share (not part of its interface). */

namespace Ovl::Tessaline::LightGeneratorText
{
	/** @brief A float as GLSL text with six decimals (0.1 gives "0.100000"). */
	[[nodiscard]]
	inline std::string
	fixedSix (float value)
	{
		std::array< char, 64 > buffer{};
		std::snprintf(buffer.data(), buffer.size(), "%.6f", static_cast< double >(value));

		return buffer.data();
	}

	/** @brief Writes newline-separated statements into one code unit, each on its own indented line. */
	inline void
	writeStatements (Code & code, std::string_view statements)
	{
		for ( size_t start = 0; start < statements.size(); )
		{
			const auto end = std::min(statements.find('\n', start), statements.size());

			code << std::string{statements.substr(start, end - start)};

			if ( end + 1 < statements.size() )
			{
				code << Line::End;
			}

			start = end + 1;
		}
	}
}
