#pragma once

/* The GLSL 450 text of the reflection pyramids' compute stages. Defined in SSRPyramids.Shaders.cpp; read by
 * SSRPyramids.cpp. */

namespace Ovl::Graphics::Effects::Lighting::SSRPyramidsShaders
{
	extern const char * const Header;
	extern const char * const Entry;
	extern const char * const HiZCopyBody;
	extern const char * const HiZReduceBody;
	extern const char * const ColorDownsampleBody;
}
