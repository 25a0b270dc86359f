/*
 * Generates a signed distance to a rounded rectangle that touches the screen's edges, and fades
 * the colour to black as that distance rises to zero.
 */
#include "FrameMasking.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	FrameMasking::setCornerRadius (float value)
	{
		return storeChecked(m_cornerRadius, value, value > 0.0F && value <= 0.5F, ClassId, "Corner radius must be in range (0, 0.5] !");
	}

	bool
	FrameMasking::setEdgeSoftness (float value)
	{
		// Keeps the two smoothstep edges, −softness and 0, in ascending order, as GLSL requires.
		return storeChecked(m_edgeSoftness, value, value > 0.0F, ClassId, "Edge softness must be > 0 !");
	}

	bool
	FrameMasking::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		const auto frameSize = Tessaline::PostProcessingPC("frameSize");

		auto code = codeStream();
		// Scaling x by the aspect puts both axes in screen heights, so corners stay round.
		// Mid-edge pixels get distance 0 and turn black; with softness 0.01, a pixel 0.005 inside
		// keeps half its colour.
		code <<
			"vec2 fm_p = gl_FragCoord.xy / " << frameSize << " - 0.5;\n"
			"float fm_aspect = " << frameSize << ".x / " << frameSize << ".y;\n"
			"fm_p.x *= fm_aspect;\n"
			"vec2 fm_half = vec2(fm_aspect * 0.5, 0.5) - vec2(" << m_cornerRadius << ");\n"
			"vec2 fm_q = abs(fm_p) - fm_half;\n"
			"float fm_distance = length(max(fm_q, 0.0)) + min(max(fm_q.x, fm_q.y), 0.0) - " << m_cornerRadius << ";\n"
			"ov_Fragment.rgb *= 1.0 - smoothstep(" << -m_edgeSoftness << ", 0.0, fm_distance);";

		appendEffectBlock(fragmentShader, {"CRT frame masking effect (rounded corners)."}, code.str());

		return true;
	}
}
