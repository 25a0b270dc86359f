/*
 * Generates a 3 × 3 blur around the pixel, cuts it at the threshold and adds the rest to the
 * current colour.
 */
#include "PhosphorBloom.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	PhosphorBloom::setSpread (float value)
	{
		return storeChecked(m_spread, value, value > 0.0F, ClassId, "Spread must be > 0 !");
	}

	bool
	PhosphorBloom::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		// Taps read the input texture, not ov_Fragment, so the glow ignores what earlier code did
		// to the colour it is added to.
		const auto tap = [] (const char * offset) {
			return inputAt(std::string{"sv2DTexCoord0"} + offset) + ".rgb";
		};

		auto code = codeStream();
		// The threshold is subtracted per channel, so a glow can shift in hue: at threshold 0.7
		// and intensity 0.5, a blurred channel of 0.9 adds 0.1 and one of 0.6 adds nothing.
		code <<
			"vec2 pb_step = vec2(" << m_spread << ") / " << Tessaline::PostProcessingPC("frameSize") << ";\n"
			"vec3 pb_blur = 4.0 * " << tap("") << ";\n"
			"pb_blur += 2.0 * (" << tap(" + vec2(pb_step.x, 0.0)") << " + " << tap(" - vec2(pb_step.x, 0.0)") << " + "
				<< tap(" + vec2(0.0, pb_step.y)") << " + " << tap(" - vec2(0.0, pb_step.y)") << ");\n"
			"pb_blur += " << tap(" + pb_step") << " + " << tap(" + vec2(-pb_step.x, pb_step.y)") << " + "
				<< tap(" + vec2(pb_step.x, -pb_step.y)") << " + " << tap(" - pb_step") << ";\n"
			"pb_blur /= 20.0;\n"
			"vec3 pb_bright = max(pb_blur - vec3(" << m_threshold << "), 0.0);\n"
			"ov_Fragment.rgb = clamp(ov_Fragment.rgb + pb_bright * " << m_intensity << ", 0.0, 1.0);";

		appendEffectBlock(fragmentShader, {"CRT phosphor bloom effect."}, code.str());

		return true;
	}
}
