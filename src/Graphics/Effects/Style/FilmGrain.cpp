/*
 * Generates two hashed noise layers, one per pixel and one per cell, and adds their mix to the
 * colour by an amount that depends on its luma.
 */
#include "FilmGrain.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	FilmGrain::setSize (float value)
	{
		// The program divides by this size, so zero must not be stored.
		return storeChecked(m_size, value, value > 0.0F, ClassId, "Grain size must be > 0 !");
	}

	bool
	FilmGrain::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		constexpr auto GrainMultiplier{"vec3(0.1031)"};

		auto code = codeStream();
		// The frame number shifts both hash inputs, so the pattern changes with each step. With
		// intensity 0.1 and noise 0.9, a luma of 0.5 gains 0.04, while black gains 0.012.
		code <<
			"float fg_frame = floor(" << Tessaline::PostProcessingPC("time") << " * 24.0);\n"
			"vec2 fg_fine = gl_FragCoord.xy + fg_frame * 64.0;\n"
			<< hashLines("fg_fineNoise", "vec3(fg_fine.x, fg_fine.y, fg_fine.x)", GrainMultiplier) <<
			"vec2 fg_coarse = floor(gl_FragCoord.xy / " << m_size << ") + fg_frame * 37.0;\n"
			<< hashLines("fg_coarseNoise", "vec3(fg_coarse.x, fg_coarse.y, fg_coarse.x)", GrainMultiplier) <<
			"float fg_noise = mix(fg_fineNoise, fg_coarseNoise, 0.3);\n"
			"float fg_luma = dot(ov_Fragment.rgb, " << LumaWeights << ");\n"
			"float fg_midtone = 4.0 * fg_luma * (1.0 - fg_luma);\n"
			"float fg_grain = (fg_noise - 0.5) * " << m_intensity << " * (0.3 + 0.7 * fg_midtone);\n"
			"ov_Fragment.rgb = clamp(ov_Fragment.rgb + fg_grain, 0.0, 1.0);";

		appendEffectBlock(fragmentShader, {"Film grain effect (two-layer silver halide simulation)."}, code.str());

		return true;
	}
}
