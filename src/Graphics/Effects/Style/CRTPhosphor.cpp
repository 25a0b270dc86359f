/*
 * Writes the GLSL that multiplies the fragment colour by a mask computed from the pixel position,
 * with scale and intensity baked in as literals.
 */
#include "CRTPhosphor.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	CRTPhosphor::setScale (float value)
	{
		// The shader divides both pixel coordinates by the scale, so zero cannot be let in.
		return storeChecked(m_scale, value, value > 0.0F, ClassId, "Scale must be > 0 !");
	}

	bool
	CRTPhosphor::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		// Positions count in mask steps, so a scale of 2 doubles the period in pixels. The row
		// factor runs from 0.85 at cp_y = 0 to 1.0 at cp_y = 1. Intensity 0 leaves the colour as
		// it was, 1 applies the mask in full.
		code <<
			"float cp_x = mod(gl_FragCoord.x / " << m_scale << ", 3.0);\n"
			"vec3 cp_mask;\n"
			"cp_mask.r = 1.0 - smoothstep(0.8, 1.0, cp_x) * (1.0 - smoothstep(2.0, 2.2, cp_x));\n"
			"cp_mask.g = 1.0 - smoothstep(-0.2, 0.0, cp_x - 1.0) * (1.0 - smoothstep(0.8, 1.0, cp_x - 1.0));\n"
			"cp_mask.b = 1.0 - smoothstep(-0.2, 0.0, cp_x - 2.0) * (1.0 - smoothstep(0.8, 1.0, cp_x - 2.0));\n"
			"float cp_y = mod(gl_FragCoord.y / " << m_scale << ", 2.0);\n"
			"cp_mask *= 0.85 + 0.15 * smoothstep(0.0, 0.3, cp_y) * (1.0 - smoothstep(1.7, 2.0, cp_y));\n"
			"ov_Fragment.rgb = mix(ov_Fragment.rgb, ov_Fragment.rgb * cp_mask, " << m_intensity << ");";

		appendEffectBlock(fragmentShader, {"CRT phosphor grid effect (aperture grille)."}, code.str());

		return true;
	}
}
