#pragma once

/* The GLSL 450 text of the temporal anti-aliasing's resolve. Defined in TAA.Shaders.cpp; read by TAA.cpp. */

namespace Ovl::Graphics::Effects::Resolve::TAAShaders
{
	extern const char * const Declarations;
	extern const char * const ResolveCode;
}
