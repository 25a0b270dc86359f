#pragma once

/* The GLSL 450 text of the motion blur's tile passes and gather. Defined in MotionBlur.Shaders.cpp; read by
 * MotionBlur.cpp. */

namespace Ovl::Graphics::Effects::Camera::MotionBlurShaders
{
	extern const char * const Header;
	extern const char * const TilePushBlock;
	extern const char * const TileMaxHBody;
	extern const char * const TileMaxVBody;
	extern const char * const NeighborMaxBody;
	extern const char * const GatherSamplers;
	extern const char * const GatherBody;
}
