/*
 * Writes shader code that darkens the chain colour by the fragment's row; the setters keep both
 * widths above zero, so the divisor of mod() stays positive.
 */
#include "Scanlines.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	Scanlines::setLineWidth (float value)
	{
		return storeChecked(m_lineWidth, value, value > 0.0F, ClassId, "Line width must be > 0 !");
	}

	bool
	Scanlines::setGapWidth (float value)
	{
		return storeChecked(m_gapWidth, value, value > 0.0F, ClassId, "Gap width must be > 0 !");
	}

	bool
	Scanlines::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		// With both widths at 1 the period is 2: rows centred at 0.5 and 1.5 get sl_dark 0 and 1,
		// so bright and dark rows alternate.
		code <<
			"float sl_phase = mod(gl_FragCoord.y, " << m_lineWidth + m_gapWidth << ");\n"
			"float sl_dark = smoothstep(" << m_lineWidth - 0.5F << ", " << m_lineWidth + 0.5F << ", sl_phase);\n"
			"ov_Fragment.rgb *= 1.0 - sl_dark * " << m_intensity << ';';

		appendEffectBlock(fragmentShader, {"CRT scanline effect."}, code.str());

		return true;
	}
}
