#pragma once

/* The GLSL 450 text of the veiling glare's downsample, upsample and composite. Defined in VeilingGlare.Shaders.cpp;
 * read by VeilingGlare.cpp. */

namespace Ovl::Graphics::Effects::Camera::VeilingGlareShaders
{
	extern const char * const Header;
	extern const char * const DownsampleBody;
	extern const char * const UpsampleBody;
	extern const char * const CompositeBody;
}
