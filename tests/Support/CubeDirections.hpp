#pragma once

/* Directions on a cube map in double precision, for the CPU references of the image-based lighting tests: vector
 * helpers, and the direction through a point or a texel centre of a face in Vulkan's cube layout. */

#include <array>
#include <cmath>
#include <cstdint>

namespace Ovl::Tests
{
	using CubeVector = std::array< double, 3 >;

	inline constexpr double CubePi{3.14159265358979323846};

	[[nodiscard]]
	inline double
	dot (const CubeVector & a, const CubeVector & b) noexcept
	{
		return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
	}

	[[nodiscard]]
	inline CubeVector
	normalized (const CubeVector & v) noexcept
	{
		const double length = std::sqrt(dot(v, v));

		return {v[0] / length, v[1] / length, v[2] / length};
	}

	/** @brief The (unnormalized) direction of (face, s, t), faces +X, -X, +Y, -Y, +Z, -Z, s rightwards and t downwards in [-1, 1]. */
	[[nodiscard]]
	inline CubeVector
	faceDirection (uint32_t face, double s, double t) noexcept
	{
		switch ( face )
		{
			case 0 : return {1.0, -t, -s};
			case 1 : return {-1.0, -t, s};
			case 2 : return {s, 1.0, t};
			case 3 : return {s, -1.0, -t};
			case 4 : return {s, -t, 1.0};
			default : return {-s, -t, -1.0};
		}
	}

	/** @brief The unit direction through the centre of texel (x, y) of a face of the given size. */
	[[nodiscard]]
	inline CubeVector
	texelDirection (uint32_t face, uint32_t x, uint32_t y, uint32_t size) noexcept
	{
		return normalized(faceDirection(face, 2.0 * (x + 0.5) / size - 1.0, 2.0 * (y + 0.5) / size - 1.0));
	}
}
