/*
 * Generates a program that sums the darkness of every speck and hair at the pixel, then scales the
 * colour down once. Nothing is stored between frames: a debris item's place and shape come from
 * its loop index and a time step, so it stands still until the step changes. Each pixel runs both
 * loops in full, so the cost grows with the counts.
 */
#include "DustAndHair.hpp"

#include <algorithm>
#include <cstdint>

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	namespace
	{
		/* The loop bound of a count: its integer part, held within the int range (a float past it has no integer part to convert). */
		int32_t
		loopCount (float count) noexcept
		{
			// The comparison comes first so that NaN, like anything below 1, gives 0 and is never
			// converted; 8.7 gives 8. The cap is the largest float below 2³¹.
			return count >= 1.0F ? static_cast< int32_t >(std::min(count, 2147483520.0F)) : 0;
		}
	}

	bool
	DustAndHair::setDustCount (float value)
	{
		// The fraction is kept here and dropped only by loopCount(), so 0.5 is accepted but draws
		// nothing.
		return storeChecked(m_dustCount, value, value >= 0.0F, ClassId, "Dust count must be >= 0 !");
	}

	bool
	DustAndHair::setHairCount (float value)
	{
		return storeChecked(m_hairCount, value, value >= 0.0F, ClassId, "Hair count must be >= 0 !");
	}

	bool
	DustAndHair::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		// Emits the hash that turns a scalar seed into a position in [0, 1) on both axes. It
		// declares dh_q, so each use needs a scope of its own, here the body of its loop.
		const auto position = [] (const char * seed, const char * result) {
			return std::string{"vec3 dh_q = fract(vec3("} + seed + ") * " + HashMultiplier + ");\n"
				"\tdh_q += dot(dh_q, dh_q.yzx + 33.33);\n"
				"\tvec2 " + result + " = fract(vec2((dh_q.x + dh_q.y) * dh_q.z, (dh_q.y + dh_q.z) * dh_q.x));\n";
		};

		auto code = codeStream();
		// A speck is full within 0.3 of its radius and gone at 1; the smoothstep is written out
		// because GLSL leaves the built-in undefined for descending edges. A hair is a parabola
		// cut into four segments: dh_m keeps the distance to the nearest, and the 1e-12 floor
		// prevents a division by zero. Overlaps add up, so three full specks make 1.2, clamped to
		// 1 before the intensity applies.
		code <<
			"vec2 dh_p = gl_FragCoord.xy / " << Tessaline::PostProcessingPC("frameSize") << ";\n"
			"float dh_dustSeed = floor(" << Tessaline::PostProcessingPC("time") << " * 2.0);\n"
			"float dh_hairSeed = floor(" << Tessaline::PostProcessingPC("time") << " * 0.3);\n"
			"float dh_dark = 0.0;\n"
			"for ( int dh_i = 0; dh_i < " << loopCount(m_dustCount) << "; ++dh_i )\n"
			"{\n"
			"\tfloat dh_s = float(dh_i) * 73.13 + dh_dustSeed * 37.7;\n"
			"\t" << position("dh_s", "dh_position") <<
			"\tfloat dh_radius = 0.003 + fract(dh_s * 0.0517) * 0.005;\n"
			"\tfloat dh_d = length(dh_p - dh_position) / dh_radius;\n"
			"\tfloat dh_a = clamp((dh_d - 1.0) / (0.3 - 1.0), 0.0, 1.0);\n"
			"\tdh_dark += 0.4 * dh_a * dh_a * (3.0 - 2.0 * dh_a);\n"
			"}\n"
			"for ( int dh_j = 0; dh_j < " << loopCount(m_hairCount) << "; ++dh_j )\n"
			"{\n"
			"\tfloat dh_h = float(dh_j) * 131.7 + dh_hairSeed * 53.3;\n"
			"\t" << position("dh_h", "dh_anchor") <<
			"\tfloat dh_angle = fract(dh_h * 0.0371) * 3.14159;\n"
			"\tvec2 dh_direction = vec2(cos(dh_angle), sin(dh_angle)) * 0.08;\n"
			"\tfloat dh_curve = (fract(dh_h * 0.0713) - 0.5) * 0.04;\n"
			"\tfloat dh_m = 1.0;\n"
			"\tfor ( int dh_k = 0; dh_k < 4; ++dh_k )\n"
			"\t{\n"
			"\t\tfloat dh_f0 = float(dh_k) / 4.0;\n"
			"\t\tfloat dh_f1 = float(dh_k + 1) / 4.0;\n"
			"\t\tvec2 dh_a0 = dh_anchor + dh_direction * dh_f0 + vec2(0.0, dh_curve * dh_f0 * dh_f0);\n"
			"\t\tvec2 dh_a1 = dh_anchor + dh_direction * dh_f1 + vec2(0.0, dh_curve * dh_f1 * dh_f1);\n"
			"\t\tvec2 dh_segment = dh_a1 - dh_a0;\n"
			"\t\tfloat dh_along = clamp(dot(dh_p - dh_a0, dh_segment) / max(dot(dh_segment, dh_segment), 1e-12), 0.0, 1.0);\n"
			"\t\tdh_m = min(dh_m, length(dh_p - dh_a0 - dh_segment * dh_along));\n"
			"\t}\n"
			"\tdh_dark += 0.5 * (1.0 - smoothstep(0.0005, 0.002, dh_m));\n"
			"}\n"
			"ov_Fragment.rgb *= 1.0 - clamp(dh_dark, 0.0, 1.0) * " << m_intensity << ';';

		appendEffectBlock(fragmentShader, {"Dust and hair effect (projector gate debris shadows)."}, code.str());

		return true;
	}
}
