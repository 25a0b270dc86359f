/*
 * Writes GLSL text that sharpens one pixel against a cross of four neighbours. The centre is
 * whatever expression the caller passes, the chain colour here, while the neighbours are sampled
 * from the chain's input, so a direct effect that ran earlier changes the centre but not the
 * cross.
 */
#include "Sharpen.hpp"

#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Keys.hpp"

namespace Ovl::Graphics::Effects::Resolve
{
	std::string
	Sharpen::sharpeningLines (const std::string & centre, float sharpness)
	{
		const auto neighbour = [] (const char * offset) {
			return std::string{"textureOffset("} + Tessaline::Keys::Uniform::PrimarySampler + ", " + Tessaline::Keys::ShaderVariable::Primary2DTextureCoordinates + ", ivec2(" + offset + ")).rgb";
		};

		auto code = codeStream();
		// The centre expression is stored first, since it may read ov_Fragment, which the last
		// line overwrites. A luma contrast of 0.5 with sharpness 0.5 gives a weight of 0.5 * 0.5 *
		// 0.5 = 0.125; from a contrast of 1 on, the weight is 0.
		code <<
			"vec3 sh_centre = " << centre << ";\n"
			"vec3 sh_north = " << neighbour("0, -1") << ";\n"
			"vec3 sh_south = " << neighbour("0, 1") << ";\n"
			"vec3 sh_east = " << neighbour("1, 0") << ";\n"
			"vec3 sh_west = " << neighbour("-1, 0") << ";\n"
			"vec3 sh_luma = " << LumaWeights << ";\n"
			"float sh_lumaC = dot(sh_centre, sh_luma);\n"
			"float sh_lumaN = dot(sh_north, sh_luma);\n"
			"float sh_lumaS = dot(sh_south, sh_luma);\n"
			"float sh_lumaE = dot(sh_east, sh_luma);\n"
			"float sh_lumaW = dot(sh_west, sh_luma);\n"
			"float sh_contrast = max(sh_lumaC, max(max(sh_lumaN, sh_lumaS), max(sh_lumaE, sh_lumaW))) - min(sh_lumaC, min(min(sh_lumaN, sh_lumaS), min(sh_lumaE, sh_lumaW)));\n"
			"float sh_peak = max(1.0 - sh_contrast, 0.0);\n"
			"float sh_weight = sh_peak * sh_peak * " << sharpness << ";\n"
			"vec3 sh_average = (sh_north + sh_south + sh_east + sh_west) * 0.25;\n"
			"ov_Fragment = vec4(clamp(sh_centre + (sh_centre - sh_average) * sh_weight, 0.0, 1.0), 1.0);";

		return code.str();
	}

	bool
	Sharpen::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		appendEffectBlock(fragmentShader, {"Adaptive contrast sharpening (CAS-style, 5-tap cross)."}, sharpeningLines("ov_Fragment.rgb", m_sharpness));

		return true;
	}
}
