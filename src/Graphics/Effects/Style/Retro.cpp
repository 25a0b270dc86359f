/*
 * Turns the checked level count into one line of shader code that snaps the chain colour to an
 * even grid.
 */
#include "Retro.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	Retro::setLevels (int32_t levels)
	{
		return storeChecked(m_levels, levels, levels >= 2 && levels <= 256, ClassId, "Levels must be in range [2, 256] !");
	}

	bool
	Retro::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		const auto step = 1.0F / static_cast< float >(m_levels);

		auto code = codeStream();
		// With 8 levels the step is 0.125: a channel at 0.3 gives floor(2.4 + 0.5) = 2, hence
		// 0.25.
		code << "ov_Fragment.rgb = clamp(floor(ov_Fragment.rgb / " << step << " + 0.5) * " << step << ", 0.0, 1.0);";

		appendEffectBlock(fragmentShader, {"Retro color quantization effect."}, code.str());

		return true;
	}
}
