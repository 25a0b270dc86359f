/*
 * Writes shader code that blends the chain colour with one or two samples of the chain's input
 * taken to its side, so the ghosts lack what earlier direct effects did to the colour.
 */
#include "SignalGhosting.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	SignalGhosting::setOffset (float value)
	{
		return storeChecked(m_offset, value, value >= 0.0F, ClassId, "Offset must be >= 0 !");
	}

	bool
	SignalGhosting::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto ghost = codeStream();
		ghost << "sv2DTexCoord0 + vec2(" << m_offset << ", 0.0)";

		auto code = codeStream();
		code <<
			"vec3 sg_ghost = " << inputAt(ghost.str()) << ".rgb;\n"
			"ov_Fragment.rgb += (sg_ghost - ov_Fragment.rgb) * " << m_intensity << ';';

		if ( m_secondGhost )
		{
			auto farther = codeStream();
			farther << "sv2DTexCoord0 + vec2(" << m_offset * 2.5F << ", 0.0)";

			// This blends over the first result: at the default values it reads 0.0375 away with
			// weight 0.035, which leaves the first ghost 0.1 × 0.965 of the colour.
			code << "\n"
				"/* Second ghost (weaker, further offset). */\n"
				"vec3 sg_ghost2 = " << inputAt(farther.str()) << ".rgb;\n"
				"ov_Fragment.rgb += (sg_ghost2 - ov_Fragment.rgb) * " << m_intensity * 0.35F << ';';
		}

		appendEffectBlock(fragmentShader, {"Signal ghosting effect (multipath reception)."}, code.str());

		return true;
	}
}
