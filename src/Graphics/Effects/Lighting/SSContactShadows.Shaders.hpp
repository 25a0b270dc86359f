#pragma once

/* The GLSL 450 text of the screen-space contact shadows' march and of its denoise and combine snippets. Defined in
 * SSContactShadows.Shaders.cpp; read by SSContactShadows.cpp. */

namespace Ovl::Graphics::Effects::Lighting::SSContactShadowsShaders
{
	extern const char * const DenoiseCode;
	extern const char * const CombineCode;
}
