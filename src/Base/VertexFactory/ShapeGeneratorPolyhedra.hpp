/*
 * Builds closed solids from small corner and face tables. Each polyhedron generator places its
 * corners from the circumradius, walks its faces in table order, whose corner order sets the
 * winding, and hands the triangles to emitFacet, which sends three complete vertices to the
 * builder, so a corner is sent again for every face it touches and gets that face's normal. The
 * geodesic sphere goes another way: subdivide recurses on the unit sphere, and the radius is
 * applied to the finished shape. The generators share no state and keep one order: reserve, bind a
 * builder to the local shape, begin, send vertices, end, return.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "Base/Logging.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Shape.hpp"
#include "ShapeBuilder.hpp"

/**
 * @brief Generators of the flat-faced regular polyhedra (tetrahedron, octahedron, dodecahedron,
 * icosahedron) of a given circumradius, and of the smooth geodesic sphere subdivided from an icosahedron.
 * @note Counter-clockwise winding seen from outside; built in Triangles mode with the caller's options
 * (copied). Polyhedron corners carry their face normal and the colour (position / radius + 1) / 2.
 */
namespace Ovl::Base::VertexFactory::ShapeGenerator
{
	/** @brief The deepest subdivision of the geodesic sphere: 20 × 4^8 triangles. */
	inline constexpr uint32_t MaximumGeodesicDepth{8};

	namespace Detail
	{
		/** @brief Emits one flat triangle: the three corners with one normal, their texture coordinates and colours (position × inverse radius + 1) / 2. */
		template< typename vertex_data_t, typename index_data_t >
		void
		emitFacet (ShapeBuilder< vertex_data_t, index_data_t > & builder, const std::array< Math::Vector< 3, vertex_data_t >, 3 > & corners, const Math::Vector< 3, vertex_data_t > & normal, const std::array< Math::Vector< 2, vertex_data_t >, 3 > & textureCoordinates, vertex_data_t inverseRadius)
		{
			// The attributes must be set before newVertex, which closes the vertex they belong to;
			// three calls make one triangle in Triangles mode. Scaling by the inverse radius
			// brings each coordinate into [-1, 1], so the colour stays in [0, 1]: a corner at (0,
			// radius, 0) becomes (0.5, 1, 0.5).
			for ( size_t index = 0; index < 3; ++index )
			{
				const auto & position = corners[index];
				const auto scaled = position * inverseRadius;

				builder.setPosition(position);
				builder.setNormal(normal);
				builder.setTextureCoordinates(Math::Vector< 3, vertex_data_t >{textureCoordinates[index], 0});
				builder.setVertexColor({(scaled[0] + 1) * vertex_data_t(0.5), (scaled[1] + 1) * vertex_data_t(0.5), (scaled[2] + 1) * vertex_data_t(0.5), 1});
				builder.newVertex();
			}
		}

		/** @brief The texture coordinates (0, 1), (0.5, 0), (1, 1) of a triangular face. */
		template< typename vertex_data_t >
		inline constexpr std::array< Math::Vector< 2, vertex_data_t >, 3 > ApexUp{{{0, 1}, {0.5, 0}, {1, 1}}};
	}

	/** @brief A regular tetrahedron of circumradius radius, apex at (0, radius, 0), base facing −Y. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateTetrahedron (std::type_identity_t< vertex_data_t > radius, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		Shape< vertex_data_t, index_data_t > shape;
		// Counts triangles, not vertices: the 4 faces below send 12 vertices.
		shape.reserveData(4);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::Triangles);

		const vertex_data_t r = radius;
		const V3 apex{0, r, 0};
		// The base corners lie a third of the radius below the centre. For r = 1 the squares of
		// base0 add up to 0.6667 + 0.1111 + 0.2222 = 1, so it is on the same sphere as the apex.
		const V3 base0{vertex_data_t(-0.8164966) * r, vertex_data_t(-0.33333334) * r, vertex_data_t(-0.47140452) * r};
		const V3 base1{vertex_data_t(0.8164966) * r, vertex_data_t(-0.33333334) * r, vertex_data_t(-0.47140452) * r};
		const V3 base2{0, vertex_data_t(-0.33333334) * r, vertex_data_t(0.94280905) * r};
		// Needs a non-zero radius, since the colours are scaled by this quotient.
		const vertex_data_t inverse = 1 / r;
		const auto & apexUp = Detail::ApexUp< vertex_data_t >;

		// Each face normal is the direction opposite to the corner the face leaves out: this one
		// omits base2, at (0, -0.333, 0.943) × r, and so faces (0, 0.333, -0.943). Naming the apex
		// second gives it the texture point (0.5, 0).
		Detail::emitFacet< vertex_data_t, index_data_t >(builder, {base0, apex, base1}, {0, 0.33333334, -0.94280905}, apexUp, inverse);
		Detail::emitFacet< vertex_data_t, index_data_t >(builder, {base1, apex, base2}, {0.8164966, 0.33333334, 0.47140452}, apexUp, inverse);
		Detail::emitFacet< vertex_data_t, index_data_t >(builder, {base2, apex, base0}, {-0.8164966, 0.33333334, 0.47140452}, apexUp, inverse);
		// The base runs base0, base1, base2 to face downwards, so its texture coordinates are
		// listed separately to keep base2 at the tip (0.5, 0).
		Detail::emitFacet< vertex_data_t, index_data_t >(builder, {base0, base1, base2}, {0, -1, 0}, {{{0, 1}, {1, 1}, {0.5, 0}}}, inverse);

		builder.endConstruction();

		return shape;
	}

	/** @brief A regular octahedron with its vertices at ±radius on each axis. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateOctahedron (std::type_identity_t< vertex_data_t > radius, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		Shape< vertex_data_t, index_data_t > shape;
		shape.reserveData(8);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::Triangles);

		const vertex_data_t r = radius;
		const V3 px{r, 0, 0};
		const V3 nx{-r, 0, 0};
		const V3 py{0, r, 0};
		const V3 ny{0, -r, 0};
		const V3 pz{0, 0, r};
		const V3 nz{0, 0, -r};
		// This is 1 / √3, the component that gives (±k, ±k, ±k) unit length, so the normals below
		// need no normalisation.
		const vertex_data_t k = vertex_data_t(0.57735026);

		// One face per octant: the signs of the normal match the axes its three corners lie on.
		// Changing the corner order of an entry without care flips its winding while the stored
		// normal stays, and the two would disagree.
		const std::array< std::pair< std::array< V3, 3 >, V3 >, 8 > faces{{
			{{pz, px, py}, {k, k, k}},
			{{px, nz, py}, {k, k, -k}},
			{{nz, nx, py}, {-k, k, -k}},
			{{nx, pz, py}, {-k, k, k}},
			{{px, pz, ny}, {k, -k, k}},
			{{nz, px, ny}, {k, -k, -k}},
			{{nx, nz, ny}, {-k, -k, -k}},
			{{pz, nx, ny}, {-k, -k, k}},
		}};

		for ( const auto & [corners, normal] : faces )
		{
			Detail::emitFacet< vertex_data_t, index_data_t >(builder, corners, normal, Detail::ApexUp< vertex_data_t >, 1 / r);
		}

		builder.endConstruction();

		return shape;
	}

	/** @brief A regular dodecahedron of circumradius radius: twelve pentagons, each a fan of three triangles. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateDodecahedron (std::type_identity_t< vertex_data_t > radius, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V2 = Math::Vector< 2, vertex_data_t >;
		using V3 = Math::Vector< 3, vertex_data_t >;

		Shape< vertex_data_t, index_data_t > shape;
		shape.reserveData(36);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::Triangles);

		// The corners are those of a cube (±a, ±a, ±a) plus three rectangles built from b = a / φ
		// and c = a × φ, φ being the golden ratio. All 20 are at the same distance from the
		// centre: b² + c² = (0.382 + 2.618) × a² = 3a² = radius².
		const vertex_data_t a = vertex_data_t(0.57735026) * radius;
		const vertex_data_t b = vertex_data_t(0.618034) * vertex_data_t(0.57735026) * radius;
		const vertex_data_t c = vertex_data_t(1.618034) * vertex_data_t(0.57735026) * radius;

		/* A to T. */
		const std::array< V3, 20 > points{{
			{a, a, a}, {a, a, -a}, {a, -a, a}, {a, -a, -a}, {-a, a, a}, {-a, a, -a}, {-a, -a, a}, {-a, -a, -a},
			{0, b, c}, {0, b, -c}, {0, -b, c}, {0, -b, -c}, {b, c, 0}, {b, -c, 0}, {-b, c, 0}, {-b, -c, 0},
			{c, 0, b}, {c, 0, -b}, {-c, 0, b}, {-c, 0, -b},
		}};

		// Letters name the points in list order, 'A' being index 0: 'M' is 12, the point (b, c,
		// 0). Each row goes round its pentagon, so neighbours in a row share an edge; the fan
		// below depends on that.
		constexpr std::array< std::array< char, 5 >, 12 > Pentagons{{
			{'A', 'M', 'O', 'E', 'I'}, {'A', 'Q', 'R', 'B', 'M'}, {'A', 'I', 'K', 'C', 'Q'}, {'B', 'J', 'F', 'O', 'M'},
			{'B', 'R', 'D', 'L', 'J'}, {'C', 'N', 'D', 'R', 'Q'}, {'C', 'K', 'G', 'P', 'N'}, {'E', 'S', 'G', 'K', 'I'},
			{'E', 'O', 'F', 'T', 'S'}, {'F', 'J', 'L', 'H', 'T'}, {'G', 'S', 'T', 'H', 'P'}, {'D', 'N', 'P', 'H', 'L'},
		}};

		const vertex_data_t inverse = 1 / radius;

		for ( const auto & pentagon : Pentagons )
		{
			std::array< V3, 5 > k{};
			// The accumulation needs the default-constructed vector to be zero.
			V3 sum;

			for ( size_t index = 0; index < 5; ++index )
			{
				k[index] = points[static_cast< size_t >(pentagon[index] - 'A')];
				sum += k[index];
			}

			// The solid is centred on the origin, so the sum of the five corners points straight
			// out through the middle of the face and gives the normal without a cross product.
			const V3 normal = sum.normalized();
			const V3 centre = sum / vertex_data_t{5};
			// axisU and axisW form a basis in the plane of the face, with the first corner on the
			// U axis. Taking normal × axisU, in that order, keeps the corners counter-clockwise in
			// the plane as they are in space.
			const V3 axisU = (k[0] - centre).normalized();
			const V3 axisW = V3::crossProduct(normal, axisU);

			std::array< V2, 5 > plane{};
			// Starting from the opposite extremes lets the first corner replace both bounds.
			V2 low{std::numeric_limits< vertex_data_t >::max(), std::numeric_limits< vertex_data_t >::max()};
			V2 high{-std::numeric_limits< vertex_data_t >::max(), -std::numeric_limits< vertex_data_t >::max()};

			for ( size_t index = 0; index < 5; ++index )
			{
				const V3 relative = k[index] - centre;

				plane[index] = {V3::dotProduct(relative, axisU), V3::dotProduct(relative, axisW)};
				low = V2::min(low, plane[index]);
				high = V2::max(high, plane[index]);
			}

			std::array< V2, 5 > uv{};

			for ( size_t index = 0; index < 5; ++index )
			{
				// Each axis is stretched on its own so that the pentagon's bounding box fills the
				// unit square. With R the distance from centre to corner, U runs from -0.809R to R
				// and W from -0.951R to 0.951R, so the first corner, at (R, 0), gets (1, 0.5).
				uv[index] = {(plane[index][0] - low[0]) / (high[0] - low[0]), (plane[index][1] - low[1]) / (high[1] - low[1])};
			}

			// The fan around corner 0 gives (0, 1, 2), (0, 2, 3) and (0, 3, 4), all wound like the
			// pentagon.
			for ( size_t fan = 1; fan < 4; ++fan )
			{
				Detail::emitFacet< vertex_data_t, index_data_t >(builder, {k[0], k[fan], k[fan + 1]}, normal, {uv[0], uv[fan], uv[fan + 1]}, inverse);
			}
		}

		builder.endConstruction();

		return shape;
	}

	/** @brief A regular icosahedron of circumradius radius. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateIcosahedron (std::type_identity_t< vertex_data_t > radius, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		Shape< vertex_data_t, index_data_t > shape;
		shape.reserveData(20);

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::Triangles);

		// The divisor is √(1 + φ²), which makes b² + c² equal radius². For radius 1, b is about
		// 0.5257 and c about 0.8507.
		const vertex_data_t b = radius / vertex_data_t(1.9021131);
		const vertex_data_t c = vertex_data_t(1.618034) * b;

		const std::array< V3, 12 > points{{
			{0, b, c}, {0, b, -c}, {0, -b, c}, {0, -b, -c}, {c, 0, b}, {c, 0, -b},
			{-c, 0, b}, {-c, 0, -b}, {b, c, 0}, {-b, c, 0}, {b, -c, 0}, {-b, -c, 0},
		}};

		constexpr std::array< std::array< uint8_t, 3 >, 20 > Faces{{
			{0, 4, 8}, {0, 8, 9}, {0, 9, 6}, {1, 8, 5}, {1, 9, 8}, {1, 7, 9}, {4, 5, 8}, {0, 2, 4}, {0, 6, 2}, {6, 9, 7},
			{2, 10, 4}, {4, 10, 5}, {5, 10, 3}, {2, 6, 11}, {6, 7, 11}, {3, 10, 11}, {2, 11, 10}, {3, 1, 5}, {3, 7, 1}, {3, 11, 7},
		}};

		const vertex_data_t inverse = 1 / radius;

		for ( const auto & face : Faces )
		{
			const std::array< V3, 3 > corners{points[face[0]], points[face[1]], points[face[2]]};

			// For an equilateral face centred around the origin, the normalised corner sum is the
			// outward normal, whatever the corner order; the winding still comes from the table
			// alone.
			Detail::emitFacet< vertex_data_t, index_data_t >(builder, corners, (corners[0] + corners[1] + corners[2]).normalized(), Detail::ApexUp< vertex_data_t >, inverse);
		}

		builder.endConstruction();

		return shape;
	}

	/**
	 * @brief One step of the geodesic sphere: splits the unit triangle (a, b, c) depth more times, or emits it
	 * (position and normal p, spherical texture coordinates continued across the seam, colour (p + 1) / 2).
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	void
	subdivide (ShapeBuilder< vertex_data_t, index_data_t > & builder, const Math::Vector< 3, vertex_data_t > & a, const Math::Vector< 3, vertex_data_t > & b, const Math::Vector< 3, vertex_data_t > & c, uint32_t depth)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		if ( depth > 0 )
		{
			// A chord's midpoint lies inside the sphere, so it is pushed back out to unit length;
			// halving first would change nothing. Two triangles sharing an edge add the same two
			// ends, and addition gives the same result in either order, so both get the same
			// midpoint and no crack opens.
			const V3 ab = (a + b).normalized();
			const V3 bc = (b + c).normalized();
			const V3 ca = (a + c).normalized();

			// Three corner triangles and the middle one, each listed so that it keeps the parent's
			// winding.
			subdivide(builder, a, ab, ca, depth - 1);
			subdivide(builder, b, bc, ab, depth - 1);
			subdivide(builder, c, ca, bc, depth - 1);
			subdivide(builder, ab, bc, ca, depth - 1);

			return;
		}

		const std::array< V3, 3 > corners{a, b, c};
		std::array< vertex_data_t, 3 > u{};
		std::array< vertex_data_t, 3 > v{};
		std::array< bool, 3 > pole{};
		const auto twoPi = static_cast< vertex_data_t >(6.2831855);
		const auto pi = static_cast< vertex_data_t >(3.1415927);

		for ( size_t index = 0; index < 3; ++index )
		{
			const V3 & p = corners[index];

			// The longitude starts at +Z and grows towards +X. atan2 gives -0.25 turn for (-1, 0,
			// 0), which the step below turns into 0.75.
			u[index] = std::atan2(p[0], p[2]) / twoPi;

			if ( u[index] < 0 )
			{
				u[index] += 1;
			}

			// Rounding can leave a unit vector's Y slightly beyond ±1, where acos returns NaN,
			// hence the clamp. v is 0 at +Y and 1 at -Y.
			v[index] = std::acos(std::clamp< vertex_data_t >(p[1], -1, 1)) / pi;
			// Within about 0.0001 of the Y axis the longitude means nothing, so such a corner is
			// left out of the seam test and gets its u from the other two.
			pole[index] = p[0] * p[0] + p[2] * p[2] < static_cast< vertex_data_t >(1e-8);
		}

		// Both starting values lie outside the range of u. If no corner counted, the difference
		// would be -3 and no shift would happen.
		vertex_data_t lowest = 2;
		vertex_data_t highest = -1;

		for ( size_t index = 0; index < 3; ++index )
		{
			if ( !pole[index] )
			{
				lowest = std::min(lowest, u[index]);
				highest = std::max(highest, u[index]);
			}
		}

		/* A triangle across the seam at u = 0 runs past 1 rather than wrapping. */
		if ( highest - lowest > static_cast< vertex_data_t >(0.5) )
		{
			// For u = 0.95, 0.02 and 0.98 the spread is 0.96, so 0.02 becomes 1.02. Left alone,
			// the triangle would squeeze nearly the whole texture, mirrored, into its width.
			for ( size_t index = 0; index < 3; ++index )
			{
				if ( !pole[index] && u[index] < static_cast< vertex_data_t >(0.5) )
				{
					u[index] += 1;
				}
			}
		}

		for ( size_t index = 0; index < 3; ++index )
		{
			if ( pole[index] )
			{
				// Must follow the seam shift: neighbours at 0.95 and 1.02 average to 0.985,
				// whereas 0.95 and 0.02 would give 0.485, on the far side of the texture.
				u[index] = (u[(index + 1) % 3] + u[(index + 2) % 3]) * vertex_data_t(0.5);
			}
		}

		for ( size_t index = 0; index < 3; ++index )
		{
			const V3 & p = corners[index];

			builder.setPosition(p);
			// On the unit sphere the position is also the outward normal, which is why the corners
			// given to this function must have unit length.
			builder.setNormal(p);
			builder.setTextureCoordinates(V3{u[index], v[index], 0});
			builder.setVertexColor({(p[0] + 1) * vertex_data_t(0.5), (p[1] + 1) * vertex_data_t(0.5), (p[2] + 1) * vertex_data_t(0.5), 1});
			builder.newVertex();
		}
	}

	/**
	 * @brief A sphere of the given radius made by subdividing an icosahedron depth times: 20 × 4^depth triangles.
	 * @note A depth above MaximumGeodesicDepth is clamped to it with an Error under "VertexFactory::ShapeGenerator".
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	[[nodiscard]]
	Shape< vertex_data_t, index_data_t >
	generateGeodesicSphere (std::type_identity_t< vertex_data_t > radius, uint32_t depth, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Math::Vector< 3, vertex_data_t >;

		if ( depth > MaximumGeodesicDepth )
		{
			// Logged before the assignment below so that the message shows the requested depth.
			Logging::log(Severity::Error, "VertexFactory::ShapeGenerator", "requires(), depth " + std::to_string(depth) + " clamped to " + std::to_string(MaximumGeodesicDepth) + " to prevent excessive computation.");

			depth = MaximumGeodesicDepth;
		}

		Shape< vertex_data_t, index_data_t > shape;
		// Each level multiplies the count by four, hence the shift by two bits per level: depth 2
		// gives 20 << 4 = 320. The clamp above keeps the shift at 16 bits or less, for at most
		// 1310720 triangles.
		shape.reserveData(static_cast< index_data_t >(20U << (2 * depth)));

		ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
		builder.beginConstruction(ConstructionMode::Triangles);

		// x² + z² = 0.2764 + 0.7236 = 1, so the starting corners are already on the unit sphere,
		// as subdivide requires.
		const vertex_data_t x = vertex_data_t(0.52573111);
		const vertex_data_t z = vertex_data_t(0.85065081);
		const std::array< V3, 12 > base{{
			{-x, 0, z}, {x, 0, z}, {-x, 0, -z}, {x, 0, -z}, {0, z, x}, {0, z, -x},
			{0, -z, x}, {0, -z, -x}, {z, x, 0}, {-z, x, 0}, {z, -x, 0}, {-z, -x, 0},
		}};

		constexpr std::array< std::array< uint8_t, 3 >, 20 > Faces{{
			{0, 1, 4}, {0, 4, 9}, {9, 4, 5}, {4, 8, 5}, {4, 1, 8}, {8, 1, 10}, {8, 10, 3}, {5, 8, 3}, {5, 3, 2}, {2, 3, 7},
			{7, 3, 10}, {7, 10, 6}, {7, 6, 11}, {11, 6, 0}, {0, 6, 1}, {6, 10, 1}, {9, 11, 0}, {9, 2, 11}, {9, 5, 2}, {7, 11, 2},
		}};

		for ( const auto & face : Faces )
		{
			subdivide(builder, base[face[0]], base[face[1]], base[face[2]], depth);
		}

		builder.endConstruction();
		// The radius comes in only here, once construction has ended, because subdivide uses the
		// raw position for the normal and the colour as well.
		shape.transform(Math::Matrix< 4, vertex_data_t >::scaling(V3{radius, radius, radius}), true);

		return shape;
	}
}
