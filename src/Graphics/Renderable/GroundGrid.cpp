/*
 * Shared grid and definition steps for ground-like loads, written as free functions that keep no
 * state of their own. One reads the definition's data from a file; the others act on a division or
 * on a grid the caller owns. Failures come back as false or an empty optional, so the caller
 * decides whether its load goes on.
 */
#include "GroundGrid.hpp"

#include <bit>
#include <cmath>

#include "Base/FastJSON.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	uint32_t
	snapDivisionForDiamondSquare (uint32_t division, const char * tracerTag)
	{
		/* Above 2^31 no power of two fits: the largest is kept and the grid refuses it. */
		const uint32_t snapped = division <= 1 ? 1U : (division > (1U << 31) ? (1U << 31) : std::bit_ceil(division));

		// 100 becomes 128 and 0 becomes 1, both traced; 64 passes silently.
		if ( snapped != division )
		{
			TraceInfo{tracerTag} << "The grid division (" << division << ") is not a power of two; snapped to " << snapped << " for diamond-square.";
		}

		return snapped;
	}

	bool
	shiftGridHeights (Base::VertexFactory::Grid< float > & grid, float shift, float threshold)
	{
		// Negated so that a NaN shift, for which the comparison is false, also returns here
		// instead of spreading to every height.
		if ( !(std::abs(shift) > threshold) )
		{
			return false;
		}

		for ( auto & height : grid.heights() )
		{
			height += shift;
		}

		// The heights were written directly, so the box has to be recomputed after the loop.
		grid.updateBoundingBox();

		return true;
	}

	bool
	initializeGroundGrid (Base::VertexFactory::Grid< float > & grid, float size, uint32_t division, float uvMultiplier)
	{
		if ( !grid.initializeByGridSize(size, division) )
		{
			return false;
		}

		// Zero, negative or NaN leaves the grid's own texture repeat.
		if ( uvMultiplier > 0.0F )
		{
			grid.setUVMultiplier(uvMultiplier);
		}

		return true;
	}

	std::optional< Json::Value >
	readGroundDefinition (const std::filesystem::path & filepath, Resources::AbstractServiceProvider & serviceProvider, const char * type, const char * tracerTag, const char * wrongType)
	{
		const auto root = Base::FastJSON::getRootFromFile(filepath, 16, false);

		if ( !root.has_value() )
		{
			TraceError{tracerTag} << "Unable to parse the resource file " << filepath << " !" "\n";

			return std::nullopt;
		}

		if ( !root->isObject() )
		{
			TraceError{tracerTag} << "The resource file " << filepath << " does not hold a JSON object !";

			return std::nullopt;
		}

		/* The file may bring stores of its own. */
		static_cast< void >(serviceProvider.update(*root));

		// The provider's update has already run, so a failure from here on does not undo it.
		const auto * ground = Base::FastJSON::findMember(*root, "Ground");

		if ( ground == nullptr || !ground->isObject() )
		{
			TraceError{tracerTag} << "The key 'Ground' is not present or not an object !";

			return std::nullopt;
		}

		const auto groundType = Base::FastJSON::getValue< std::string >(*ground, "Type");

		if ( !groundType.has_value() )
		{
			TraceError{tracerTag} << "The key 'Type' is not present or not a string !";

			return std::nullopt;
		}

		const auto * data = Base::FastJSON::findMember(*ground, "Data");

		if ( *groundType != type || data == nullptr )
		{
			TraceError{tracerTag} << wrongType;

			return std::nullopt;
		}

		// Copied into the optional, since root is destroyed on return.
		return *data;
	}
}
