#pragma once

#include <cstdint>

/* The GLSL 450 text of the screen-space reflections' trace and resolve, and of their combine snippet. Defined in
 * SSR.Shaders.cpp; read by SSR.cpp. */

namespace Ovl::Graphics::Effects::Lighting::SSRShaders
{
	/** @brief Where the trace and the resolve find the view-reconstruction block. */
	inline constexpr uint32_t TraceViewBinding{2};
	inline constexpr uint32_t ResolveViewBinding{6};

	extern const char * const DenoiseCode;
	extern const char * const CombineCode;
}
