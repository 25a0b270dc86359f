#pragma once

#include "Types.hpp"

namespace Ovl::Graphics
{
	/** @brief The rasterization options of one layer of a renderable. Plain value type. */
	struct RasterizationOptions
	{
		PolygonMode polygonMode{PolygonMode::Fill};
		CullingMode cullingMode{CullingMode::Back};
		bool depthBiasEnabled{false};
		float depthBiasSlopeFactor{0.0F};
		float depthBiasConstantFactor{0.0F};
		float depthBiasClamp{0.0F};
		/** @brief false: counter-clockwise front faces; true: clockwise. */
		bool frontFaceClockwise{false};
	};
}
