#include "CDLODClipmapStreaming.hpp"

#include <algorithm>
#include <cstdlib>

namespace Ovl::Graphics::Geometry
{
	std::vector< ToroidalSegment >
	toroidalSegments (int64_t begin, int64_t end, int64_t modulus)
	{
		std::vector< ToroidalSegment > segments;

		if ( modulus <= 0 )
		{
			return segments;
		}

		while ( begin < end )
		{
			const int64_t texel = ((begin % modulus) + modulus) % modulus;
			const int64_t length = std::min(modulus - texel, end - begin);

			segments.push_back({texel, length, begin});
			begin += length;
		}

		return segments;
	}

	std::vector< LatticeRect >
	clipLevelRects (bool first, const LatticePoint & previous, const LatticePoint & next, int64_t texels)
	{
		const auto & [oldX, oldZ] = previous;
		const auto & [newX, newZ] = next;
		const int64_t half = texels / 2;

		if ( !first && next == previous )
		{
			return {};
		}

		if ( first || std::abs(newX - oldX) >= texels || std::abs(newZ - oldZ) >= texels )
		{
			return {{newX - half, newZ - half, newX + half, newZ + half}};
		}

		std::vector< LatticeRect > rects;

		if ( newX > oldX )
		{
			rects.push_back({oldX + half, newZ - half, newX + half, newZ + half});
		}
		else if ( newX < oldX )
		{
			rects.push_back({newX - half, newZ - half, oldX - half, newZ + half});
		}

		if ( newZ > oldZ )
		{
			rects.push_back({newX - half, oldZ + half, newX + half, newZ + half});
		}
		else if ( newZ < oldZ )
		{
			rects.push_back({newX - half, newZ - half, newX + half, oldZ - half});
		}

		return rects;
	}
}
