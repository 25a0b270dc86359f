/*
 * Writes shader code for a moving band of displaced rows and, when enabled, a tear at the bottom
 * of the frame. The band part comes first, because it declares the position and time variables
 * that the tear part reuses. Both parts sample the chain's input and mix it into the running
 * colour.
 */
#include "VHSAberration.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	VHSAberration::setBandHeight (float value)
	{
		// The lower bound keeps the two edges of the band's smoothstep() apart; GLSL leaves the
		// result undefined when they meet.
		return storeChecked(m_bandHeight, value, value > 0.0F && value <= 1.0F, ClassId, "Band height must be in range (0, 1] !");
	}

	bool
	VHSAberration::setDisplacement (float value)
	{
		return storeChecked(m_displacement, value, value >= 0.0F, ClassId, "Displacement must be >= 0 !");
	}

	bool
	VHSAberration::setHeadSwitchHeight (float value)
	{
		return storeChecked(m_headSwitchHeight, value, value > 0.0F && value <= 1.0F, ClassId, "Head switch height must be in range (0, 1] !");
	}

	bool
	VHSAberration::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		const auto frameSize = Tessaline::PostProcessingPC("frameSize");
		const auto time = Tessaline::PostProcessingPC("time");

		auto code = codeStream();
		// The distance is the shortest of three, so the band wraps: with the centre at 0.01, a row
		// at 0.99 is 0.02 away, not 0.98, and a band height of 0.08 gives it a mask of 0.5. The
		// intensity acts twice on the displacement, in the offset and in the mix weight.
		code <<
			"vec2 vh_p = gl_FragCoord.xy / " << frameSize << ";\n"
			"float vh_t = " << time << ";\n"
			"float vh_centre = fract(vh_t * " << m_speed << ");\n"
			"float vh_distance = min(abs(vh_p.y - vh_centre), min(abs(vh_p.y - vh_centre + 1.0), abs(vh_p.y - vh_centre - 1.0)));\n"
			"float vh_mask = 1.0 - smoothstep(0.0, " << m_bandHeight * 0.5F << ", vh_distance);\n"
			"float vh_seed = floor(vh_p.y * " << frameSize << ".y * 0.25) + floor(vh_t * 30.0);\n"
			<< hashLines("vh_shiftNoise", "vec3(vh_seed)") <<
			"float vh_offset = vh_mask * (vh_shiftNoise - 0.5) * 2.0 * " << m_displacement << " * " << m_intensity << ";\n"
			"vec3 vh_displaced = " << inputAt("vec2(clamp(vh_p.x + vh_offset, 0.0, 1.0), vh_p.y)") << ".rgb;\n"
			<< hashLines("vh_noise", "vec3(vh_seed * 7.13 + vh_p.x * 431.0)") <<
			"float vh_lumaNoise = (vh_noise - 0.5) * 0.3 * vh_mask * " << m_intensity << ";\n"
			"ov_Fragment.rgb = mix(ov_Fragment.rgb, vh_displaced, vh_mask * " << m_intensity << ");\n"
			"ov_Fragment.rgb += vh_lumaNoise;";

		if ( m_headSwitching )
		{
			// The tear samples the input afresh, so where vh_tear reaches 1 it replaces the band's
			// result. Its shifted x wraps with fract(), while the band clamps at the edges. The
			// glow peaks at vh_switchY: at the default strength of 0.7 the divisor falls to about
			// 0.307, and the floor of 0.01 keeps it positive for strengths above 1.
			code << "\n"
				"/* VHS head switching sync error (bottom of frame). */\n"
				"float vh_jitter = sin(vh_t * 17.3) * 0.004 + sin(vh_t * 31.7) * 0.002;\n"
				"float vh_stepPosition = 0.72 + sin(vh_t * 2.3) * 0.06 + sin(vh_t * 5.7) * 0.03;\n"
				"float vh_headStep = smoothstep(vh_stepPosition - 0.04, vh_stepPosition + 0.04, vh_p.x) * 0.007;\n"
				"float vh_switchY = 1.0 - " << m_headSwitchHeight << " + vh_jitter + vh_headStep;\n"
				"float vh_tear = smoothstep(vh_switchY - 0.003, vh_switchY + 0.025, vh_p.y);\n"
				"float vh_syncShift = (sin(vh_t * 4.3) * 0.5 + sin(vh_t * 9.7) * 0.25 + 0.35) * " << m_headSwitchIntensity << ";\n"
				"vec2 vh_torn = vec2(fract(vh_p.x + vh_tear * vh_syncShift * 0.12), vh_p.y);\n"
				"ov_Fragment.rgb = mix(ov_Fragment.rgb, " << inputAt("vh_torn") << ".rgb, vh_tear);\n"
				"float vh_glow = smoothstep(vh_switchY - 0.002, vh_switchY, vh_p.y) * (1.0 - smoothstep(vh_switchY, vh_switchY + 0.003, vh_p.y));\n"
				"float vh_wave = 0.7 + 0.3 * sin(vh_p.x * 6.0 + vh_t * 3.0);\n"
				"float vh_dodge = vh_glow * vh_wave * " << m_headSwitchIntensity << " * 0.99;\n"
				"ov_Fragment.rgb = clamp(ov_Fragment.rgb / max(1.0 - vh_dodge, 0.01), 0.0, 1.0);";
		}

		appendEffectBlock(fragmentShader, {"VHS tracking aberration effect."}, code.str());

		return true;
	}
}
