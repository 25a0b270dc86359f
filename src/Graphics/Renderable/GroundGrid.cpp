#include "GroundGrid.hpp"

#include <bit>
#include <cmath>

#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	uint32_t
	snapDivisionForDiamondSquare (uint32_t division, const char * tracerTag)
	{
		/* Above 2^31 no power of two fits: the largest is kept and the grid refuses it. */
		const uint32_t snapped = division <= 1 ? 1U : (division > (1U << 31) ? (1U << 31) : std::bit_ceil(division));

		if ( snapped != division )
		{
			TraceInfo{tracerTag} << "The grid division (" << division << ") is not a power of two; snapped to " << snapped << " for diamond-square.";
		}

		return snapped;
	}

	bool
	shiftGridHeights (Base::VertexFactory::Grid< float > & grid, float shift, float threshold)
	{
		if ( !(std::abs(shift) > threshold) )
		{
			return false;
		}

		for ( auto & height : grid.heights() )
		{
			height += shift;
		}

		grid.updateBoundingBox();

		return true;
	}
}
