#pragma once

/* The GLSL 450 text of the ambient occlusion's estimator and of its denoise and combine snippets. Defined in
 * SSAO.Shaders.cpp; read by SSAO.cpp. */

namespace Ovl::Graphics::Effects::Lighting::SSAOShaders
{
	extern const char * const DenoiseCode;
	extern const char * const CombineCode;
}
