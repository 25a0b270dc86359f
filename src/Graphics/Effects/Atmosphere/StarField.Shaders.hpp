#pragma once

/* The GLSL 450 text of the star field's sprite stages. Defined in StarField.Shaders.cpp; read by StarField.cpp. */

namespace Ovl::Graphics::Effects::Atmosphere::StarFieldShaders
{
	extern const char * const PushBlock;
	extern const char * const VertexHead;
	extern const char * const VertexBody;
	extern const char * const FragmentBody;
}
