#pragma once

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "Scenes/GroundLevelInterface.hpp"

/* The relief picture the ground and terrain tests displace their heights by, and a visitor that counts triangles. */

namespace Ovl::Tests::GroundTesting
{
	/** @brief The relief function: 0.5 + 0.25 sin(2π s) cos(2π t), s and t in [0, 1] across the columns and the rows. */
	inline double
	relief (double s, double t)
	{
		return 0.5 + 0.25 * std::sin(2.0 * std::numbers::pi * s) * std::cos(2.0 * std::numbers::pi * t);
	}

	/**
	 * @brief The ImageMagick command that writes relief() as a 513² 16-bit grey PNG, s and t running from the first pixel
	 * to the last: -fx computes a = (1 + sin) / 2 along a row and b = (1 + cos) / 2 down a column (a whole-image -fx
	 * takes seconds), and the composition ab − a/2 − b/2 + 3/4 gives the product.
	 */
	inline std::vector< std::string >
	reliefCommand (const std::filesystem::path & output)
	{
		return {"convert",
			"(", "-size", "513x1", "xc:black", "-colorspace", "Gray", "-fx", "0.5+0.5*sin(2*pi*i/(w-1))", "-scale", "513x513!", ")",
			"(", "-size", "1x513", "xc:black", "-colorspace", "Gray", "-fx", "0.5+0.5*cos(2*pi*j/(h-1))", "-scale", "513x513!", ")",
			"-compose", "Mathematics", "-define", "compose:args=1,-0.5,-0.5,0.75", "-composite", "-depth", "16", output.string()};
	}

	/** @brief A visitor that counts. */
	class TriangleCounter final : public Scenes::GroundTriangleVisitor
	{
		public:

			void onTriangle (const Triangle & /*triangle*/, uint32_t /*triangleIndex*/) override { ++count; }

			size_t count{0};
	};
}
