/*
 * Writes shader code that measures each fragment's distance from the centre and scales the colour
 * down by it; the roundness only selects the distance formula.
 */
#include "Vignetting.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	Vignetting::setSoftness (float value)
	{
		// A softness of 0 would make the two smoothstep() edges equal, which GLSL leaves
		// undefined.
		return storeChecked(m_softness, value, value > 0.0F, ClassId, "Softness must be > 0 !");
	}

	bool
	Vignetting::setRoundness (float value)
	{
		return storeChecked(m_roundness, value, value > 0.0F, ClassId, "Roundness must be > 0 !");
	}

	bool
	Vignetting::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		const auto frameSize = Tessaline::PostProcessingPC("frameSize");

		auto code = codeStream();
		// Stretching x by the aspect ratio makes both axes count alike: at 1920 × 1080, x spans
		// about ±0.89 and y ±0.5.
		code <<
			"vec2 vg_v = gl_FragCoord.xy / " << frameSize << " - 0.5;\n"
			"vg_v.x *= " << frameSize << ".x / " << frameSize << ".y;\n";

		if ( m_roundness == 1.0F )
		{
			code << "float vg_distance = length(vg_v);\n";
		}
		else
		{
			/* The norm of exponent 2r, which is the Euclidean length at r = 1: no jump when the roundness crosses 1. */
			const auto exponent = 2.0F * m_roundness;

			// GLSL's pow() needs a non-negative base, hence abs(). At roundness 2 the point (0.5,
			// 0.5) is at 0.125^0.25, about 0.59, instead of 0.71.
			code << "float vg_distance = pow(pow(abs(vg_v.x), " << exponent << ") + pow(abs(vg_v.y), " << exponent << "), " << 1.0F / exponent << ");\n";
		}

		code << "ov_Fragment.rgb *= 1.0 - smoothstep(" << m_radius << ", " << m_radius + m_softness << ", vg_distance) * " << m_intensity << ';';

		appendEffectBlock(fragmentShader, {"Vignetting effect (parametric radial darkening)."}, code.str());

		return true;
	}
}
