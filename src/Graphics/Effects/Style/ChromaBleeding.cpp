/*
 * Writes the GLSL that rebuilds the fragment colour from its own sharp luma and the chroma of a
 * horizontally blurred copy, with spread and intensity baked in as literals.
 */
#include "ChromaBleeding.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	ChromaBleeding::setSpread (float value)
	{
		return storeChecked(m_spread, value, value > 0.0F, ClassId, "Spread must be > 0 !");
	}

	bool
	ChromaBleeding::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		// The step turns pixels into texture coordinates: a spread of 3 on a 1920-pixel frame is
		// 0.0015625, and the outer taps lie 6 pixels away. The weights 1, 2, 4, 2, 1 add up to 10,
		// hence the division. A grey blur gives cb_u and cb_v of about 0, leaving only the luma.
		code <<
			"vec2 cb_step = vec2(" << m_spread << " / " << Tessaline::PostProcessingPC("frameSize") << ".x, 0.0);\n"
			"vec3 cb_color = ov_Fragment.rgb;\n"
			"float cb_luma = dot(cb_color, vec3(0.299, 0.587, 0.114));\n"
			"vec3 cb_blur = (" << inputAt("sv2DTexCoord0 - 2.0 * cb_step") << ".rgb + 2.0 * " << inputAt("sv2DTexCoord0 - cb_step") << ".rgb + 4.0 * cb_color + 2.0 * "
				<< inputAt("sv2DTexCoord0 + cb_step") << ".rgb + " << inputAt("sv2DTexCoord0 + 2.0 * cb_step") << ".rgb) / 10.0;\n"
			"float cb_u = dot(cb_blur, vec3(-0.14713, -0.28886, 0.436));\n"
			"float cb_v = dot(cb_blur, vec3(0.615, -0.51499, -0.10001));\n"
			"vec3 cb_result = vec3(cb_luma + 1.13983 * cb_v, cb_luma - 0.39465 * cb_u - 0.58060 * cb_v, cb_luma + 2.03211 * cb_u);\n"
			"ov_Fragment.rgb = mix(cb_color, cb_result, " << m_intensity << ");";

		appendEffectBlock(fragmentShader, {"Chroma bleeding effect (NTSC/PAL low-bandwidth chroma)."}, code.str());

		return true;
	}
}
