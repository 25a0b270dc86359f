#pragma once

#include <string_view>

namespace Ovl::Graphics
{
	/**
	 * @brief The march dither the screen-space effects offset their first ray step by: `ovInterleavedGradientNoise(p)`
	 * = fract(52.9829189 × fract(dot(p, (0.06711056, 0.00583715)))) for a pixel position p, followed by an empty line.
	 * Evaluated at gl_FragCoord.xy it is static per pixel; an effect that wants it to move mixes in its own offset.
	 */
	inline constexpr std::string_view MarchDitherGLSL{
		"float ovInterleavedGradientNoise (vec2 p)\n"
		"{\n"
		"\treturn fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715))));\n"
		"}\n"
		"\n"};
}
