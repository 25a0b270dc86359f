#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/FileIO.hpp"

/* Where a box must appear in a square frame seen by an eye looking down -Z (a CPU reference of the projection), and
 * which pixels of a captured PNG are drawn over a black clear colour: the two compared as masks. */

namespace Ovl::Tests
{
	/** @brief A pixel position: x to the right, y downwards from the top row. */
	using HullPoint = std::array< double, 2 >;

	/** @brief Row-major pixel flags of a square frame. */
	using PixelMask = std::vector< bool >;

	/** @brief An eye looking down -Z with a vertical field of view (degrees) over a square frame of `size` pixels. */
	struct ProjectedView
	{
		Base::Math::Vector< 3, float > eye;
		float verticalFieldOfView;
		uint32_t size;

		[[nodiscard]]
		HullPoint
		pixelOf (const Base::Math::Vector< 3, float > & point) const
		{
			const double scale = 1.0 / std::tan(verticalFieldOfView * std::numbers::pi / 360.0);
			const double depth = eye[2] - point[2];
			const double x = (point[0] - eye[0]) * scale / depth;
			const double y = (point[1] - eye[1]) * scale / depth;

			return {(x * 0.5 + 0.5) * size, (0.5 - y * 0.5) * size};
		}
	};

	[[nodiscard]]
	inline double
	hullCross (const HullPoint & origin, const HullPoint & a, const HullPoint & b)
	{
		return (a[0] - origin[0]) * (b[1] - origin[1]) - (a[1] - origin[1]) * (b[0] - origin[0]);
	}

	/** @brief The convex hull (monotone chain, counter-clockwise in pixel axes) of the eight projected corners of a cube. */
	[[nodiscard]]
	inline std::vector< HullPoint >
	projectedCubeHull (const Base::Math::Vector< 3, float > & centre, float half, const ProjectedView & view)
	{
		std::vector< HullPoint > corners;

		for ( const float dx : {-half, half} )
		{
			for ( const float dy : {-half, half} )
			{
				for ( const float dz : {-half, half} )
				{
					corners.push_back(view.pixelOf({centre[0] + dx, centre[1] + dy, centre[2] + dz}));
				}
			}
		}

		std::ranges::sort(corners);
		std::vector< HullPoint > hull(2 * corners.size());
		size_t count = 0;

		for ( const auto & corner : corners )
		{
			while ( count >= 2 && hullCross(hull[count - 2], hull[count - 1], corner) <= 0.0 ) { --count; }
			hull[count++] = corner;
		}

		for ( size_t index = corners.size() - 1, lower = count + 1; index-- > 0; )
		{
			while ( count >= lower && hullCross(hull[count - 2], hull[count - 1], corners[index]) <= 0.0 ) { --count; }
			hull[count++] = corners[index];
		}

		hull.resize(count - 1);

		return hull;
	}

	/** @brief Which pixel centres the projected cube covers. */
	[[nodiscard]]
	inline PixelMask
	projectedCubeMask (const Base::Math::Vector< 3, float > & centre, float half, const ProjectedView & view)
	{
		const auto hull = projectedCubeHull(centre, half, view);
		PixelMask mask(static_cast< size_t >(view.size) * view.size, false);

		for ( uint32_t y = 0; y < view.size; ++y )
		{
			for ( uint32_t x = 0; x < view.size; ++x )
			{
				const HullPoint pixelCentre{x + 0.5, y + 0.5};
				bool inside = true;

				for ( size_t edge = 0; edge < hull.size() && inside; ++edge )
				{
					inside = hullCross(hull[edge], hull[(edge + 1) % hull.size()], pixelCentre) >= 0.0;
				}

				mask[static_cast< size_t >(y) * view.size + x] = inside;
			}
		}

		return mask;
	}

	/** @brief The pixels of a square PNG of that size brighter than 16 in a channel (drawn over a black clear colour). */
	[[nodiscard]]
	inline PixelMask
	drawnMask (const std::filesystem::path & path, uint32_t size)
	{
		Base::PixelFactory::Pixmap< uint8_t > pixmap;
		EXPECT_TRUE(Base::PixelFactory::FileIO::read(path, pixmap)) << path;
		EXPECT_EQ(pixmap.width(), size) << path;
		EXPECT_EQ(pixmap.height(), size) << path;
		PixelMask mask(static_cast< size_t >(size) * size, false);

		if ( pixmap.width() != size || pixmap.height() != size )
		{
			return mask;
		}

		for ( uint32_t y = 0; y < size; ++y )
		{
			const auto * row = pixmap.row(y);

			for ( uint32_t x = 0; x < size; ++x )
			{
				const auto * pixel = row + static_cast< size_t >(x) * pixmap.channelCount();
				mask[static_cast< size_t >(y) * size + x] = std::max({pixel[0], pixel[1], pixel[2]}) > 16;
			}
		}

		return mask;
	}

	/** @brief "x0..x1 x y0..y1" of the set pixels of a square mask, for the failure messages. */
	[[nodiscard]]
	inline std::string
	maskBounds (const PixelMask & mask, uint32_t size)
	{
		uint32_t x0 = size;
		uint32_t y0 = size;
		uint32_t x1 = 0;
		uint32_t y1 = 0;

		for ( uint32_t index = 0; index < mask.size(); ++index )
		{
			if ( mask[index] )
			{
				x0 = std::min(x0, index % size);
				x1 = std::max(x1, index % size);
				y0 = std::min(y0, index / size);
				y1 = std::max(y1, index / size);
			}
		}

		return std::to_string(x0) + ".." + std::to_string(x1) + " x " + std::to_string(y0) + ".." + std::to_string(y1);
	}

	[[nodiscard]]
	inline double
	intersectionOverUnion (const PixelMask & drawn, const PixelMask & expected)
	{
		size_t both = 0;
		size_t either = 0;

		for ( size_t index = 0; index < drawn.size() && index < expected.size(); ++index )
		{
			both += drawn[index] && expected[index] ? 1 : 0;
			either += drawn[index] || expected[index] ? 1 : 0;
		}

		return either == 0 ? 0.0 : static_cast< double >(both) / static_cast< double >(either);
	}
}
