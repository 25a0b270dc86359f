#pragma once

/* The GLSL 450 text of the depth of field's focus, setup, dilation, gathers and composite. Defined in
 * DepthOfField.Shaders.cpp; read by DepthOfField.cpp. */

namespace Ovl::Graphics::Effects::Camera::DepthOfFieldShaders
{
	extern const char * const Header;
	extern const char * const FocusSamplers;
	extern const char * const FocusBody;
	extern const char * const SetupSamplers;
	extern const char * const SetupBody;
	extern const char * const DilateBody;
	extern const char * const GatherPushBlock;
	extern const char * const FarGatherBody;
	extern const char * const NearGatherBody;
	extern const char * const CompositeBody;
}
