/*
 * Writes shader code that reads the whole image again with one vertical offset; the hash input is
 * the same for all fragments, so the image moves as one piece.
 */
#include "VerticalJitter.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	VerticalJitter::setSpeed (float value)
	{
		return storeChecked(m_speed, value, value > 0.0F, ClassId, "Speed must be > 0 !");
	}

	bool
	VerticalJitter::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		// At speed 24 and time 1.03, floor(24.72) + 171 = 195, and the offset holds until time ×
		// speed reaches 25.
		code <<
			"float vj_frame = floor(" << Tessaline::PostProcessingPC("time") << " * " << m_speed << ") + 171.0;\n"
			<< hashLines("vj_noise", "vec3(vj_frame)") <<
			"float vj_offset = (vj_noise - 0.5) * " << m_amplitude << ";\n"
			"ov_Fragment = " << inputAt("sv2DTexCoord0 + vec2(0.0, vj_offset)") << ';';

		appendEffectBlock(fragmentShader, {"Vertical jitter effect (film pull-down claw mechanical instability)."}, code.str());

		return true;
	}
}
