/*
 * Passes the GLSL FXAA call to the sharpening lines as their centre colour, so the functions it
 * names are declared first; a refusal leaves the effect block unappended.
 */
#include "FXAASharpen.hpp"

#include "FXAA.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Sharpen.hpp"

namespace Ovl::Graphics::Effects::Resolve
{
	bool
	FXAASharpen::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !FXAA::declareFunctions(fragmentShader) )
		{
			return false;
		}

		appendEffectBlock(fragmentShader, {"FXAA 3.11 + CAS sharpening (fetch override)."},
			Sharpen::sharpeningLines(FXAA::callCode(*this), m_sharpness));

		return true;
	}
}
