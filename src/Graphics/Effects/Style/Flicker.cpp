/*
 * Generates one brightness factor per time step and multiplies the colour by it.
 */
#include "Flicker.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	Flicker::setSpeed (float value)
	{
		return storeChecked(m_speed, value, value > 0.0F, ClassId, "Speed must be > 0 !");
	}

	bool
	Flicker::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		// The seed holds no pixel position, so the whole screen changes together. With intensity
		// 0.2, a noise of 0.9 gives a factor of 1.08 and 0.5 leaves the colour alone.
		code <<
			"float fl_frame = floor(" << Tessaline::PostProcessingPC("time") << " * " << m_speed << ");\n"
			<< hashLines("fl_noise", "vec3(fl_frame)") <<
			"ov_Fragment.rgb *= 1.0 + (fl_noise - 0.5) * " << m_intensity << ';';

		appendEffectBlock(fragmentShader, {"Flicker effect (arc-lamp projector luminosity instability)."}, code.str());

		return true;
	}
}
