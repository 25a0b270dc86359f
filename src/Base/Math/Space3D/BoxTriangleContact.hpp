/*
 * Tests an oriented box against a triangle with separating axes: the triangle normal, the three
 * box axes, then the cross products of box axes and triangle edges. Any positive separation ends
 * the test; otherwise the least penetrating axis of each kind is kept. An edge axis that clearly
 * wins yields a single point midway between the two edges. Otherwise one face becomes the
 * reference, the other shape's polygon is clipped against its sides, and the vertices at or behind
 * the reference plane become candidates that are reduced to the final points.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/BoxBoxContact.hpp"
#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Space3D/VectorHelpers.hpp"

namespace Ovl::Base::Math::Space3D
{
	namespace BoxTriangleDetail
	{
		/** @brief Separation of a box and a triangle on an axis, with its side (+1: the triangle lies beyond the box's positive end). */
		template< typename T >
		[[nodiscard]]
		inline
		T
		separationOnAxis (const OrientedBox< T > & box, const Triangle< T > & triangle, const Vector< 3, T > & axis, T & side) noexcept
		{
			const T centre = Detail::dot(box.centre, axis);
			const T radius = BoxBoxDetail::projectedRadius(box, axis);
			const T p0 = Detail::dot(triangle.vertices[0], axis);
			const T p1 = Detail::dot(triangle.vertices[1], axis);
			const T p2 = Detail::dot(triangle.vertices[2], axis);
			// Both gaps are negative while the projections overlap, and the larger one is the
			// shallower way out. With centre 0, radius 1 and projections 0.8, 2 and 3, the gaps
			// are -0.2 and -4, so the result is -0.2 with side +1.
			const T beyondPositive = std::min({p0, p1, p2}) - (centre + radius);
			const T beyondNegative = (centre - radius) - std::max({p0, p1, p2});

			side = beyondPositive >= beyondNegative ? T{1} : T{-1};

			return std::max(beyondPositive, beyondNegative);
		}
	}

	/**
	 * @brief Contact manifold of an oriented box (first) against a two-sided triangle, normal from the box to the triangle.
	 * @return bool False, with an empty manifold, for a degenerate triangle, a separating axis, or no clipped vertex in contact.
	 * @note Pure function with stack buffers only; callable from any thread on distinct manifolds.
	 */
	template< typename T >
	bool
	computeContactManifold (const OrientedBox< T > & box, const Triangle< T > & triangle, ContactManifold< T > & manifold) noexcept
	{
		using namespace BoxBoxDetail;
		using BoxTriangleDetail::separationOnAxis;

		manifold.reset();

		const auto & v = triangle.vertices;
		Vector< 3, T > normal = Detail::cross(v[1] - v[0], v[2] - v[0]);
		const T normalSquared = Detail::lengthSquared(normal);

		// The squared cross product is four times the squared area, so this rejects slivers before
		// the division by its root.
		if ( normalSquared <= T(1e-12) )
		{
			return false;
		}

		normal = normal / std::sqrt(normalSquared);

		T side = 0;
		const T separationN = separationOnAxis(box, triangle, normal, side);

		if ( separationN > T{0} )
		{
			return false;
		}

		int boxAxis = 0;
		T boxBest = 0;
		T boxSide = 1;

		for ( int k = 0; k < 3; ++k )
		{
			const T separation = separationOnAxis(box, triangle, box.axes[k], side);

			if ( separation > T{0} )
			{
				return false;
			}

			// The side is saved with the winner because every separationOnAxis() call overwrites
			// it. Equal separations keep the lower axis.
			if ( k == 0 || separation > boxBest )
			{
				boxBest = separation;
				boxAxis = k;
				boxSide = side;
			}
		}

		// Edge j starts at v[j]; the edge midpoint and the clip planes below rely on this order.
		const Vector< 3, T > edges[3]{v[1] - v[0], v[2] - v[1], v[0] - v[2]};
		int edgeI = -1;
		int edgeJ = -1;
		T edgeSeparation = -std::numeric_limits< T >::max();
		Vector< 3, T > edgeAxis = Detail::zero< T >();

		for ( int i = 0; i < 3; ++i )
		{
			for ( int j = 0; j < 3; ++j )
			{
				Vector< 3, T > axis = Detail::cross(box.axes[i], edges[j]);
				const T squared = Detail::lengthSquared(axis);

				// Skips nearly parallel pairs, whose cross product has no reliable direction.
				// Scaling by the edge length makes the limit independent of triangle size.
				if ( !(squared > T(1e-6) * Detail::lengthSquared(edges[j])) )
				{
					continue;
				}

				axis = axis / std::sqrt(squared);

				const T separation = separationOnAxis(box, triangle, axis, side);

				if ( separation > T{0} )
				{
					return false;
				}

				if ( separation > edgeSeparation )
				{
					edgeSeparation = separation;
					edgeI = i;
					edgeJ = j;
					edgeAxis = axis * side;
				}
			}
		}

		// Edges must win by a margin, since a face can give several points. With a best face
		// separation of -0.10, an edge needs more than -0.0949.
		if ( edgeI >= 0 && edgeSeparation > T(0.95) * std::max(boxBest, separationN) + T(1e-4) )
		{
			const Vector< 3, T > boxEdge = edgeCentre(box, edgeI, edgeAxis, T{1});
			const T edgeLength = Detail::length(edges[edgeJ]);
			const Vector< 3, T > triangleEdge = v[edgeJ] + edges[edgeJ] * T(0.5);
			const Vector< 3, T > triangleDirection = edges[edgeJ] / edgeLength;
			T s = 0;
			T t = 0;
			// Both segments are given by midpoint, unit direction and half length, hence the
			// division by edgeLength.
			RoundShapesDetail::closestOfTwoSegments(boxEdge, box.axes[edgeI], box.halfExtents[edgeI], triangleEdge, triangleDirection, edgeLength * T(0.5), s, t);

			manifold.normal = edgeAxis;

			// The top bit marks an edge pair: box axis 2 with triangle edge 1 gives 0x80000201.
			return manifold.addPoint(((boxEdge + box.axes[edgeI] * s) + (triangleEdge + triangleDirection * t)) * T(0.5), -edgeSeparation,
				static_cast< uint32_t >(edgeJ) | (static_cast< uint32_t >(edgeI) << 8) | 0x80000000U);
		}

		Polygon< T > polygon;
		Polygon< T > scratch;
		Candidates< T > candidates;
		Vector< 3, T > manifoldNormal;

		// Near ties go to the triangle face: separationN -0.10 and boxBest -0.099 still pass, as
		// the limit is -0.0979.
		if ( boxBest <= T(0.98) * separationN + T(1e-4) )
		{
			/* The triangle face is the reference; a face of the box is clipped by the triangle's edge planes. */
			const Vector< 3, T > facing = Detail::dot(box.centre - v[0], normal) >= T{0} ? normal : -normal;
			int incidentAxis = 0;
			bool incidentNegative = false;
			incidentFace(box, facing, polygon, incidentAxis, incidentNegative);

			Polygon< T > * input = &polygon;
			Polygon< T > * output = &scratch;

			for ( int j = 0; j < 3; ++j )
			{
				// Points out of the triangle whichever side the box is on, because it uses the
				// winding normal rather than facing.
				const Vector< 3, T > planeNormal = Detail::cross(edges[j], normal);
				clipByPlane(*input, planeNormal, Detail::dot(planeNormal, v[j]), static_cast< uint8_t >(j), *output);
				// After the swap, input holds the latest result, which is why the loop below reads
				// it.
				std::swap(input, output);
			}

			const T planeOffset = Detail::dot(facing, v[0]);
			const uint32_t faceBits = (incidentNegative ? 1U << 16 : 0U) | (static_cast< uint32_t >(incidentAxis) << 17) | (1U << 28);

			for ( const auto & vertex : *input )
			{
				const T separation = Detail::dot(facing, vertex.position) - planeOffset;

				if ( separation <= T{0} && candidates.size() < candidates.capacity() )
				{
					// Places the point halfway between the vertex and the reference plane: a
					// separation of -0.2 shifts it 0.1 along facing and gives depth 0.2.
					candidates.emplace_back(Candidate< T >{vertex.position - facing * (separation * T(0.5)), -separation, faceBits | vertex.featureId});
				}
			}

			// Facing points towards the box, so it is negated to run from box to triangle.
			manifoldNormal = -facing;
		}
		else
		{
			/* A face of the box is the reference; the triangle is clipped by its side planes. */
			const int k = boxAxis;
			const Vector< 3, T > n = box.axes[k] * boxSide;

			polygon.clear();
			polygon.emplace_back(ClipVertex< T >{v[0], 0, 0});
			polygon.emplace_back(ClipVertex< T >{v[1], 1, 1});
			polygon.emplace_back(ClipVertex< T >{v[2], 2, 2});

			const Polygon< T > & clipped = clipToFaceSides(box, k, polygon, scratch);
			const T faceOffset = Detail::dot(n, box.centre) + box.halfExtents[k];
			// Bit 29 marks a box reference face and bit 28 a triangle one, so identifiers from the
			// two branches differ.
			const uint32_t faceBits = (boxSide < T{0} ? 1U << 16 : 0U) | (static_cast< uint32_t >(k) << 17) | (1U << 29);

			for ( const auto & vertex : clipped )
			{
				const T separation = Detail::dot(n, vertex.position) - faceOffset;

				if ( separation <= T{0} && candidates.size() < candidates.capacity() )
				{
					candidates.emplace_back(Candidate< T >{vertex.position - n * (separation * T(0.5)), -separation, faceBits | vertex.featureId});
				}
			}

			manifoldNormal = n;
		}

		// Clipping can leave nothing even without a separating axis; the normal is still unset
		// here, so the manifold stays empty.
		if ( candidates.empty() )
		{
			return false;
		}

		manifold.normal = manifoldNormal;
		reduceToFour(candidates, manifoldNormal, manifold);

		return true;
	}
}
