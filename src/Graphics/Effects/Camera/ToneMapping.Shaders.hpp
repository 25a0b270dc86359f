#pragma once

/* The GLSL 450 text of the tone mapping: the manual and automatic operators, the luminance chain and the adaptation.
 * Defined in ToneMapping.Shaders.cpp; read by ToneMapping.cpp. */

namespace Ovl::Graphics::Effects::Camera::ToneMappingShaders
{
	extern const char * const Header;
	extern const char * const ExtractBody;
	extern const char * const DownsampleBody;
	extern const char * const AdaptationBody;
	extern const char * const Operators;
	extern const char * const ManualDeclarations;
	extern const char * const ManualMain;
	extern const char * const AutomaticDeclarations;
	extern const char * const AutomaticMain;
}
