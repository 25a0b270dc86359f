/*
 * Works out which parts of a clip level must be sent when its window moves. planClipLevelRects()
 * compares two window centres and gathers the rects in a fixed-size holder, and clipLevelRects()
 * copies that plan into a vector.
 */
#include "CDLODClipmapStreaming.hpp"

#include <algorithm>
#include <cstdlib>

#include "Base/Contract.hpp"

namespace Ovl::Graphics::Geometry
{
	std::vector< ToroidalSegment >
	toroidalSegments (int64_t begin, int64_t end, int64_t modulus)
	{
		std::vector< ToroidalSegment > segments;
		forEachToroidalSegment(begin, end, modulus, [&segments] (const ToroidalSegment & segment) { segments.push_back(segment); });

		return segments;
	}

	void
	ClipLevelRects::push (const LatticeRect & rect) noexcept
	{
		if ( m_count >= m_rects.size() )
		{
			Base::abortOnContractViolation("CDLODClipmapStreaming", "ClipLevelRects::push(), contract violation: a clip level sends at most two rects per move ! Aborting.");
		}

		m_rects[m_count++] = rect;
	}

	ClipLevelRects
	planClipLevelRects (bool first, const LatticePoint & previous, const LatticePoint & next, int64_t texels) noexcept
	{
		const auto & [oldX, oldZ] = previous;
		const auto & [newX, newZ] = next;
		const int64_t half = texels / 2;
		ClipLevelRects rects;

		// A first upload must go on even with equal centres, or its window would not be sent.
		if ( !first && next == previous )
		{
			return rects;
		}

		// A shift of texels or more on one axis leaves no overlap with the old window to keep.
		if ( first || std::abs(newX - oldX) >= texels || std::abs(newZ - oldZ) >= texels )
		{
			rects.push({newX - half, newZ - half, newX + half, newZ + half});

			return rects;
		}

		if ( newX > oldX )
		{
			// With texels 8 and a centre going from (0, 0) to (3, 0), half is 4 and the strip is x
			// [4, 7), z [-4, 4): the columns the old window lacked.
			rects.push({oldX + half, newZ - half, newX + half, newZ + half});
		}
		else if ( newX < oldX )
		{
			rects.push({newX - half, newZ - half, oldX - half, newZ + half});
		}

		if ( newZ > oldZ )
		{
			rects.push({newX - half, oldZ + half, newX + half, newZ + half});
		}
		else if ( newZ < oldZ )
		{
			rects.push({newX - half, newZ - half, newX + half, oldZ - half});
		}

		return rects;
	}

	std::vector< LatticeRect >
	clipLevelRects (bool first, const LatticePoint & previous, const LatticePoint & next, int64_t texels)
	{
		const auto rects = planClipLevelRects(first, previous, next, texels);

		return {rects.begin(), rects.end()};
	}
}
