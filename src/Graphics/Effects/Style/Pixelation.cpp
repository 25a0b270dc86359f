/*
 * Generates a single fetch at the centre of the pixel's cell, so all pixels of a cell get the same
 * colour.
 */
#include "Pixelation.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	Pixelation::setPixelSize (float value)
	{
		return storeChecked(m_pixelSize, value, value > 0.0F, ClassId, "Pixel size must be > 0 !");
	}

	bool
	Pixelation::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		// With size 8 on a frame 800 wide, a cell spans 0.01, and x = 0.237 reads at 0.235.
		// Assigning ov_Fragment whole replaces its earlier colour and alpha.
		code <<
			"vec2 px_cell = vec2(" << m_pixelSize << ") / " << Tessaline::PostProcessingPC("frameSize") << ";\n"
			"vec2 px_centre = floor(sv2DTexCoord0 / px_cell) * px_cell + px_cell * 0.5;\n"
			"ov_Fragment = " << inputAt("px_centre") << ';';

		appendEffectBlock(fragmentShader, {"Pixelation effect (low-resolution pixel blocks)."}, code.str());

		return true;
	}
}
