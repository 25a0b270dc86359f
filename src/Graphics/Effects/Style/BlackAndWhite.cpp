/*
 * Writes the GLSL that turns the fragment colour into a tinted grey, with the current parameters
 * baked in as literals. The mode picks the line that declares bw_grey, and the later lines rework
 * that variable in a fixed order. The checked setters keep out values the generated arithmetic
 * could not take.
 */
#include "BlackAndWhite.hpp"

#include <cmath>

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"

namespace Ovl::Graphics::Effects::Style
{
	bool
	BlackAndWhite::setContrast (float value)
	{
		return storeChecked(m_contrast, value, value >= 0.0F, ClassId, "Contrast must be >= 0 !");
	}

	bool
	BlackAndWhite::setGamma (float value)
	{
		// Zero is refused because the generator divides by the gamma.
		return storeChecked(m_gamma, value, value > 0.0F, ClassId, "Gamma must be > 0 !");
	}

	bool
	BlackAndWhite::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		code << "vec3 bw_color = ov_Fragment.rgb;\n";

		// Each case must declare bw_grey, or the lines after the switch would not compile. For
		// (0.2, 0.4, 0.8), Lightness gives 0.5, Minimum 0.2 and Maximum 0.8.
		switch ( m_mode )
		{
			case Mode::Rec601 :
				code << "float bw_grey = dot(bw_color, vec3(0.2989, 0.5866, 0.1145));\n";
				break;

			case Mode::Average :
				code << "float bw_grey = dot(bw_color, vec3(1.0 / 3.0));\n";
				break;

			case Mode::Lightness :
				code << "float bw_grey = (min(bw_color.r, min(bw_color.g, bw_color.b)) + max(bw_color.r, max(bw_color.g, bw_color.b))) * 0.5;\n";
				break;

			case Mode::Minimum :
				code << "float bw_grey = min(bw_color.r, min(bw_color.g, bw_color.b));\n";
				break;

			case Mode::Maximum :
				code << "float bw_grey = max(bw_color.r, max(bw_color.g, bw_color.b));\n";
				break;

			case Mode::Custom :
				code << "float bw_grey = dot(bw_color, vec3(" << m_customWeights[0] << ", " << m_customWeights[1] << ", " << m_customWeights[2] << "));\n";
				break;

			case Mode::Rec709 :
			default :
				code << "float bw_grey = dot(bw_color, " << LumaWeights << ");\n";
				break;
		}

		// The clamp comes before the power because GLSL leaves pow() undefined for a negative
		// base. Grey 0.6 with contrast 2 and brightness 0.1 becomes 0.8.
		code << "bw_grey = clamp((bw_grey - 0.5) * " << m_contrast << " + 0.5 + " << m_brightness << ", 0.0, 1.0);\n";

		if ( std::abs(m_gamma - 1.0F) > 0.001F )
		{
			code << "bw_grey = pow(bw_grey, " << 1.0F / m_gamma << ");\n";
		}

		if ( m_levels != 0 )
		{
			// Rounds to the nearest multiple of 1 / levels: with 4, 0.6 becomes 0.5.
			code << "bw_grey = floor(bw_grey * float(" << m_levels << ") + 0.5) / float(" << m_levels << ");\n";
		}

		code << "ov_Fragment.rgb = bw_grey * vec3(" << m_tint[0] << ", " << m_tint[1] << ", " << m_tint[2] << ");";

		appendEffectBlock(fragmentShader, {"Black and white effect."}, code.str());

		return true;
	}
}
