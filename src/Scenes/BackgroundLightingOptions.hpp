#pragma once

#include "Scenes/DirectionalShadowOptions.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief What a scene derives from its background: an ambient light from its photometry (its irradiance then lights
	 * the scene) and a directional light per celestial body, with these shadows.
	 * @note A plain value; the defaults are those of the scene loader and of the scene constructor.
	 */
	struct BackgroundLightingOptions
	{
		DirectionalShadowOptions shadow{};
		bool ambient{true};
		bool lights{true};
	};
}
