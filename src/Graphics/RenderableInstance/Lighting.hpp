#pragma once

#include <cstdint>

namespace Ovl::Graphics::RenderableInstance
{
	/** @brief How a visual component's instance is lit: without the scene's lights, or with them (its EnableLighting flag). */
	enum class Lighting : uint8_t
	{
		Disabled = 0,
		Enabled = 1
	};
}
