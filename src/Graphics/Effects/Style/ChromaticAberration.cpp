/*
 * Writes the GLSL that samples the input at shifted coordinates, either along the radius or by
 * fixed random offsets, optionally after a barrel distortion. The offsets are drawn at
 * construction and after each accepted intensity, never during generation, so generating again
 * gives the same picture.
 */
#include "ChromaticAberration.hpp"

#include <algorithm>

#include "Base/PortableRandom.hpp"
#include "Base/Randomizer.hpp"
#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"

namespace Ovl::Graphics::Effects::Style
{
	ChromaticAberration::ChromaticAberration (float intensity)
		: m_intensity{intensity}
	{
		this->drawOffsets();
	}

	void
	ChromaticAberration::drawOffsets ()
	{
		Base::Randomizer<> randomizer;
		// The constructor does not check the intensity, so it may be negative; ordering the bounds
		// keeps the range valid.
		const auto low = std::min(-m_intensity, m_intensity);
		const auto high = std::max(-m_intensity, m_intensity);

		for ( auto & offset : m_channelOffsets )
		{
			offset = Base::PortableRandom::uniformReal(randomizer.engine(), low, high);
		}
	}

	bool
	ChromaticAberration::setIntensity (float value)
	{
		if ( !storeChecked(m_intensity, value, value > 0.0F, ClassId, "Intensity must be > 0 !") )
		{
			return false;
		}

		// Drawn only after the store, since the range comes from m_intensity. A refused value
		// keeps the old offsets too.
		this->drawOffsets();

		return true;
	}

	bool
	ChromaticAberration::setBarrelStrength (float value)
	{
		return storeChecked(m_barrelStrength, value, value >= 0.0F, ClassId, "Barrel strength must be >= 0 !");
	}

	bool
	ChromaticAberration::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		code << "vec2 ca_centre = sv2DTexCoord0 - 0.5;\n";

		if ( m_barrelDistortion )
		{
			// The shift grows with the squared distance from the centre. At a corner the dot
			// product is 0.5, so strength 0.2 scales by 1.1 and samples at 1.05, outside the
			// image.
			code << "vec2 ca_barrel = ca_centre * (1.0 + " << m_barrelStrength << " * dot(ca_centre, ca_centre));\n";
		}
		else
		{
			code << "vec2 ca_barrel = ca_centre;\n";
		}

		code << "vec2 ca_base = ca_barrel + 0.5;\n";

		const char * modeComment = nullptr;

		if ( m_radial )
		{
			modeComment = "Radial chromatic aberration effect (lens dispersion).";

			// The small bias keeps normalize() from a zero vector at the exact centre. The
			// distance is 1 at the middle of an edge, where red shifts outwards by the intensity
			// and blue inwards by 0.8 of it; green stays put.
			code <<
				"vec2 ca_direction = normalize(ca_centre + vec2(0.0001, 0.0001));\n"
				"float ca_distance = 2.0 * length(ca_centre);\n"
				"float ca_scale = ca_distance * ca_distance * " << m_intensity << ";\n"
				"ov_Fragment = vec4(" << inputAt("ca_base + ca_direction * ca_scale") << ".r, " << inputAt("ca_base") << ".g, "
					<< inputAt("ca_base - ca_direction * ca_scale * 0.8") << ".b, 1.0);";
		}
		else if ( m_barrelDistortion )
		{
			modeComment = "Barrel distortion only (no chromatic aberration).";

			// One sample serves all channels, so its alpha is kept, where the other two modes
			// write 1.0.
			code << "ov_Fragment = " << inputAt("ca_base") << ';';
		}
		else
		{
			modeComment = "Linear chromatic aberration effect.";

			// Consecutive pairs are the x and y shifts of red, green and blue, in texture
			// coordinates.
			const auto & offsets = m_channelOffsets;
			auto red = codeStream();
			red << "ca_base + vec2(" << offsets[0] << ", " << offsets[1] << ')';
			auto green = codeStream();
			green << "ca_base + vec2(" << offsets[2] << ", " << offsets[3] << ')';
			auto blue = codeStream();
			blue << "ca_base + vec2(" << offsets[4] << ", " << offsets[5] << ')';

			code << "ov_Fragment = vec4(" << inputAt(red.str()) << ".r, " << inputAt(green.str()) << ".g, " << inputAt(blue.str()) << ".b, 1.0);";
		}

		if ( m_barrelDistortion )
		{
			appendEffectBlock(fragmentShader, {"Barrel distortion (CRT glass curvature).", modeComment}, code.str());
		}
		else
		{
			appendEffectBlock(fragmentShader, {modeComment}, code.str());
		}

		return true;
	}
}
