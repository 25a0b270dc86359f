#pragma once

#include <cstdint>
#include <type_traits>

#include "Shape.hpp"
#include "ShapeBuilder.hpp"

/**
 * @brief Generators of faceted gemstones: diamond, emerald (and asscher), baguette, princess, trillion, oval,
 * cushion, marquise, pear, heart and rose cuts.
 * @note Every gem is a closed, flat-shaded solid built facet by facet in Triangles mode: each facet's triangles carry
 * the facet's normal, texture coordinates projected onto the facet (the larger side spans 0 to 1) and the colour
 * (position / largest dimension + 1) / 2 with alpha 1. Y is up; the girdle, the widest outline, lies in the plane
 * y = 0 with the crown and table above it and the pavilion below (the rose has its flat top face there and only
 * facets below). Sizes are model units, angles degrees; sizes and ratios are used as given (degenerate values give
 * degenerate facets, never a refusal). Neighbouring bands share their rings exactly, so the solid is closed bit for bit.
 * A count below a cut's minimum, or one that would make more than MaximumGemTriangles triangles, is refused: the
 * shape comes back empty with one Error message under "VertexFactory::ShapeGenerator". A step cut asked for 0 tiers
 * gets 1 (with one Error message): without a tier its table and culet would float apart. A flat face whose outline
 * is not convex at its first point (sharp marquise and pear tips, a cushion of squareness below 1, a princess culet of
 * inset above 0.5) is tiled with as many triangles as the fan from that point, which would fold over itself.
 * The options are handed to the builder unchanged. With shared vertices (their default) the builder merges corners
 * whose construction keys agree (step 0.0001): gems with finer detail (needle tips at high segment counts) stay
 * exactly closed with shareVertices off. Instantiated for float coordinates and uint32 indices; any thread, each
 * call on its own data.
 */
namespace Ovl::Base::VertexFactory::ShapeGenerator
{
	/** @brief The most triangles one gem may have; larger counts are refused. */
	inline constexpr uint64_t MaximumGemTriangles{uint64_t{1} << 22};

	/**
	 * @brief A round brilliant: a circular girdle of segments points, a table of tableRatio × radius at the crown
	 * height (radius − tableRatio × radius) × tan(crownAngle), a pavilion cone to the apex tan(pavilionAngle) × radius
	 * below the girdle. 4 × segments − 2 triangles; at least 3 segments.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateDiamondCutGem (std::type_identity_t< vertex_data_t > radius, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/**
	 * @brief A step cut on a width × depth octagon whose corners are cut by cornerCut × depth / 2 along both sides:
	 * crown 0.25 × height above the girdle in tiers steps up to the table (tableRatio of the girdle), pavilion
	 * 0.75 × height below it in tiers steps down to a culet of 0.1 of the girdle. 32 × tiers + 12 triangles.
	 * The asscher cut is this cut with width = depth.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateEmeraldCutGem (std::type_identity_t< vertex_data_t > width, std::type_identity_t< vertex_data_t > depth, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > cornerCut, uint64_t tiers, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/** @brief The step cut of the emerald on a plain width × depth rectangle. 16 × tiers + 4 triangles. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateBaguetteCutGem (std::type_identity_t< vertex_data_t > width, std::type_identity_t< vertex_data_t > depth, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > tableRatio, uint64_t tiers, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/**
	 * @brief A square step cut of side size (crown and pavilion as the emerald's) whose pavilion narrows to a culet with
	 * edge midpoints at 0.05 × size / 2 and corners pulled in by culetCornerInset (0 = a square culet).
	 * 32 × tiers + 12 triangles.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generatePrincessCutGem (std::type_identity_t< vertex_data_t > size, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > culetCornerInset, uint64_t tiers, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/**
	 * @brief A step cut on an equilateral triangle of circumradius radius (a corner towards +Z) whose corners are cut by
	 * cornerCut × radius along both edges; heights as the emerald's. 24 × tiers + 8 triangles.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateTrillionCutGem (std::type_identity_t< vertex_data_t > radius, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > cornerCut, uint64_t tiers, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/**
	 * @brief A brilliant on the ellipse of semi-axes radiusX and radiusZ; with H = (radiusX + radiusZ) / 2 the crown
	 * height is (H − H × tableRatio) × tan(crownAngle) and the apex lies H × tan(pavilionAngle) below the girdle.
	 * 4 × segments − 2 triangles; at least 3 segments.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateOvalCutGem (std::type_identity_t< vertex_data_t > radiusX, std::type_identity_t< vertex_data_t > radiusZ, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/** @brief The oval's brilliant on the superellipse of exponent squareness (2 = the ellipse, larger values square it off). */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateCushionCutGem (std::type_identity_t< vertex_data_t > radiusX, std::type_identity_t< vertex_data_t > radiusZ, std::type_identity_t< vertex_data_t > squareness, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/** @brief The oval's brilliant with z raised to the power tipSharpness across the long axis (1 = the ellipse; sharper tips at ±X above). */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateMarquiseCutGem (std::type_identity_t< vertex_data_t > radiusX, std::type_identity_t< vertex_data_t > radiusZ, std::type_identity_t< vertex_data_t > tipSharpness, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/** @brief The marquise with its exponent falling from tipSharpness at the point (+X) to 1 at the round end (−X). */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generatePearCutGem (std::type_identity_t< vertex_data_t > radiusX, std::type_identity_t< vertex_data_t > radiusZ, std::type_identity_t< vertex_data_t > tipSharpness, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/**
	 * @brief A brilliant on the heart curve of scale size (lobes towards +X, tip at x = −17/16 × size, z within ±size);
	 * crown height 0.15 × size × tan(crownAngle) and apex 0.5 × size × tan(pavilionAngle) below the girdle, whatever the
	 * tableRatio. 4 × segments − 2 triangles; at least 3 segments.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateHeartCutGem (std::type_identity_t< vertex_data_t > size, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);

	/**
	 * @brief A rose: a flat disc of the given radius facing +Y at y = 0 and rings rows of segments facets narrowing to the
	 * apex height below it (row j of radius (1 − j / rings) × radius at y = −height × (j / rings)²).
	 * 2 × rings × segments − 2 triangles; at least 1 ring and 3 segments.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t > generateRoseCutGem (std::type_identity_t< vertex_data_t > radius, std::type_identity_t< vertex_data_t > height, uint64_t rings, uint64_t segments, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options);
}
