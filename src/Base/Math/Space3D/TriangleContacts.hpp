/*
 * Finds where a sphere or capsule touches a triangle and writes the contact normal, points, depths
 * and feature ids into a manifold the caller supplies. Both entry points empty the manifold,
 * derive a unit face normal from the winding, and search for the closest point on the triangle.
 * The sphere uses that point directly, while the capsule searches from its axis segment and then
 * picks two face points, one nearest point or penetration points. The normal points from the shape
 * towards the triangle, and points sit midway between the two surfaces. The closest-point and
 * clipping helpers don't test for a degenerate triangle themselves, so the area check must come
 * before them.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Space3D/VectorHelpers.hpp"

/**
 * @brief Contact manifolds of spheres and capsules against one two-sided triangle, and their geometric routines.
 * @note Pure functions, no allocation; a degenerate triangle (|(B − A) × (C − A)|² ≤ 1e−12) never touches anything.
 */
namespace Ovl::Base::Math::Space3D
{
	namespace TriangleDetail
	{
		/** @brief The feature of a triangle that holds a closest point. */
		enum class Region : uint8_t
		{
			// These numbers end up in contact feature ids, so renumbering changes the ids. Zero is
			// left out, and it is what a value-initialized Region holds before the search fills
			// it.
			VertexA = 1,
			VertexB = 2,
			VertexC = 3,
			EdgeAB = 4,
			EdgeAC = 5,
			EdgeBC = 6,
			Face = 7
		};

		/** @brief The unnormalized face normal (B − A) × (C − A). */
		template< typename T >
		[[nodiscard]]
		Vector< 3, T >
		faceCross (const Triangle< T > & triangle) noexcept
		{
			const auto & v = triangle.vertices;

			// The winding sets the direction: A(0,0,0), B(1,0,0), C(0,1,0) gives (0,0,1). The
			// length is twice the triangle's area.
			return Detail::cross(v[1] - v[0], v[2] - v[0]);
		}

		/** @brief Closest point of the triangle to p, with the Voronoi region that holds it. */
		template< typename T >
		[[nodiscard]]
		Vector< 3, T >
		closestPointOnTriangle (const Vector< 3, T > & point, const Triangle< T > & triangle, Region & region) noexcept
		{
			const auto & a = triangle.vertices[0];
			const auto & b = triangle.vertices[1];
			const auto & c = triangle.vertices[2];
			const Vector< 3, T > ab = b - a;
			const Vector< 3, T > ac = c - a;
			const Vector< 3, T > ap = point - a;
			const T d1 = Detail::dot(ab, ap);
			const T d2 = Detail::dot(ac, ap);

			// The point projects behind A along both edges, so no other feature can be nearer.
			// Each later test relies on the earlier ones having failed.
			if ( d1 <= T{0} && d2 <= T{0} )
			{
				region = Region::VertexA;

				return a;
			}

			const Vector< 3, T > bp = point - b;
			const T d3 = Detail::dot(ab, bp);
			const T d4 = Detail::dot(ac, bp);

			if ( d3 >= T{0} && d4 <= d3 )
			{
				region = Region::VertexB;

				return b;
			}

			// vc, vb and va are the unnormalized barycentric weights of C, B and A. One that is
			// zero or negative puts the projected point on or beyond the edge opposite that
			// vertex.
			const T vc = d1 * d4 - d3 * d2;

			if ( vc <= T{0} && d1 >= T{0} && d3 <= T{0} )
			{
				region = Region::EdgeAB;

				// d1 - d3 equals |ab|², so the quotient is the fraction along AB. With A(0,0),
				// B(1,0) and a point (0.5,-1), d1 = 0.5 and d3 = -0.5 give 0.5.
				return a + ab * (d1 / (d1 - d3));
			}

			const Vector< 3, T > cp = point - c;
			const T d5 = Detail::dot(ab, cp);
			const T d6 = Detail::dot(ac, cp);

			if ( d6 >= T{0} && d5 <= d6 )
			{
				region = Region::VertexC;

				return c;
			}

			const T vb = d5 * d2 - d1 * d6;

			if ( vb <= T{0} && d2 >= T{0} && d6 <= T{0} )
			{
				region = Region::EdgeAC;

				return a + ac * (d2 / (d2 - d6));
			}

			const T va = d3 * d6 - d5 * d4;

			if ( va <= T{0} && d4 - d3 >= T{0} && d5 - d6 >= T{0} )
			{
				region = Region::EdgeBC;

				// d4 - d3 and d5 - d6 measure the progress from B and from C along BC. For A(0,0),
				// B(1,0), C(0,1) and the point (1,1) both are 1, giving the middle of BC.
				return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
			}

			region = Region::Face;

			// The three weights add up to the squared length of the face cross product, so this
			// division needs a triangle with area.
			const T k = T{1} / (va + vb + vc);

			return a + ab * (vb * k) + ac * (vc * k);
		}
	}

	namespace CapsuleTriangleDetail
	{
		/** @brief Closest pair of a segment and a triangle, with the triangle feature that holds it. */
		template< typename T >
		struct SegmentTriangleClosest
		{
			Vector< 3, T > pointOnSegment{T{0}, T{0}, T{0}};
			Vector< 3, T > pointOnTriangle{T{0}, T{0}, T{0}};
			T distanceSquared{0};
			/** A Region value 1–7, or 0x10 + edge (0 = AB, 1 = BC, 2 = CA) from the segment–edge test. */
			uint32_t feature{0};
			bool intersects{false};
			bool onFace{false};
		};

		/**
		 * @brief Closest points between the segment p0 → p1 and the triangle of unit normal N.
		 * @note Tests piercing first, then both endpoints, then the three edges (when the segment has a length).
		 */
		template< typename T >
		[[nodiscard]]
		SegmentTriangleClosest< T >
		closestOfSegmentAndTriangle (const Vector< 3, T > & p0, const Vector< 3, T > & p1, const Triangle< T > & triangle, const Vector< 3, T > & normal) noexcept
		{
			using TriangleDetail::Region;

			SegmentTriangleClosest< T > result;

			const Vector< 3, T > mid = (p0 + p1) * T(0.5);
			const T length = Detail::length(p1 - p0);
			T halfLength = 0;
			Vector< 3, T > direction = Detail::zero< T >();

			// A shorter segment keeps a zero direction and half length, which avoids dividing by a
			// tiny length and skips the edge tests below.
			if ( length > T(1e-6) )
			{
				halfLength = length * T(0.5);
				direction = (p1 - p0) / length;
			}

			const auto & a = triangle.vertices[0];
			const T d0 = Detail::dot(p0 - a, normal);
			const T d1 = Detail::dot(p1 - a, normal);

			// True when the ends lie on opposite sides of the plane or either one lies on it.
			if ( (d0 <= T{0} && T{0} <= d1) || (d0 >= T{0} && T{0} >= d1) )
			{
				// Interpolates on the signed heights: d0 = 2 and d1 = -1 put the crossing two
				// thirds of the way along. A segment lying in the plane would divide by nearly
				// zero, so its midpoint is tried instead; if that is outside the triangle, the
				// distance tests below decide.
				const Vector< 3, T > crossing = std::abs(d0 - d1) <= T(1e-6) ? mid : p0 + (p1 - p0) * (d0 / (d0 - d1));
				Region region{};
				const Vector< 3, T > onTriangle = TriangleDetail::closestPointOnTriangle(crossing, triangle, region);

				// The crossing is inside the triangle when its closest point is itself, within
				// 1e-6.
				if ( Detail::lengthSquared(onTriangle - crossing) <= T(1e-12) )
				{
					result.pointOnSegment = crossing;
					result.pointOnTriangle = crossing;
					result.distanceSquared = 0;
					result.feature = static_cast< uint32_t >(region);
					result.intersects = true;
					result.onFace = region == Region::Face;

					return result;
				}
			}

			constexpr T Largest = std::numeric_limits< T >::max();

			result.distanceSquared = Largest;

			for ( int end = 0; end < 2; ++end )
			{
				const Vector< 3, T > & point = end == 0 ? p0 : p1;
				Region region{};
				const Vector< 3, T > onTriangle = TriangleDetail::closestPointOnTriangle(point, triangle, region);
				const T squared = Detail::lengthSquared(onTriangle - point);

				if ( end == 0 ? squared < Largest : squared < result.distanceSquared )
				{
					result.pointOnSegment = point;
					result.pointOnTriangle = onTriangle;
					result.distanceSquared = squared;
					result.feature = static_cast< uint32_t >(region);
					result.onFace = region == Region::Face;
				}
			}

			if ( halfLength > T{0} )
			{
				for ( int edge = 0; edge < 3; ++edge )
				{
					const auto & start = triangle.vertices[edge];
					const auto & finish = triangle.vertices[(edge + 1) % 3];
					const Vector< 3, T > edgeVector = finish - start;
					const T edgeLength = Detail::length(edgeVector);

					// Written as a negation so that a NaN length is skipped too.
					if ( !(edgeLength > T{0}) )
					{
						continue;
					}

					T s = 0;
					T t = 0;
					// s and t come back as signed distances from the two midpoints, which is why t
					// is divided by edgeLength before scaling the full edge vector.
					RoundShapesDetail::closestOfTwoSegments(mid, direction, halfLength, (start + finish) * T(0.5), edgeVector / edgeLength, edgeLength * T(0.5), s, t);

					const Vector< 3, T > onSegment = mid + direction * s;
					const Vector< 3, T > onEdge = (start + finish) * T(0.5) + edgeVector * (t / edgeLength);
					const T squared = Detail::lengthSquared(onEdge - onSegment);

					// Strictly nearer only: on a tie the endpoint result stays, and with it
					// onFace, which the capsule's two-point case reads.
					if ( squared < result.distanceSquared )
					{
						result.pointOnSegment = onSegment;
						result.pointOnTriangle = onEdge;
						result.distanceSquared = squared;
						result.feature = 0x10U + static_cast< uint32_t >(edge);
						result.onFace = false;
					}
				}
			}

			return result;
		}

		/**
		 * @brief Narrows [tMin, tMax] of mid + t·u to the points whose projection along N falls inside the triangle.
		 * @return bool False when no point does.
		 */
		template< typename T >
		bool
		clipSegmentToPrism (const Vector< 3, T > & mid, const Vector< 3, T > & direction, const Triangle< T > & triangle, const Vector< 3, T > & normal, T & tMin, T & tMax) noexcept
		{
			for ( int edge = 0; edge < 3; ++edge )
			{
				const auto & start = triangle.vertices[edge];
				// Points into the triangle only if the normal follows the winding, as faceCross
				// does; a flipped normal would keep the outside. It isn't unit length, but that
				// scales g and r alike and cancels in t.
				const Vector< 3, T > inward = Detail::cross(normal, triangle.vertices[(edge + 1) % 3] - start);
				const T g = Detail::dot(mid - start, inward);
				const T r = Detail::dot(direction, inward);

				// The line runs along this edge, so the sign of g alone puts all of it inside or
				// outside.
				if ( std::abs(r) <= T(1e-9) )
				{
					if ( g < T{0} )
					{
						return false;
					}

					continue;
				}

				// Solves g + t·r = 0. With g = -0.5 and r = 1 the line enters at t = 0.5, which
				// raises tMin; a negative r means it leaves, which lowers tMax.
				const T t = -g / r;

				if ( r > T{0} )
				{
					tMin = std::max(tMin, t);
				}
				else
				{
					tMax = std::min(tMax, t);
				}
			}

			// The range may already have been altered when the result is false, so callers must
			// not use it then.
			return tMin <= tMax;
		}

		/** @brief Appends the point mid + t·u against the plane through A of normal F when it lies within the radius. */
		template< typename T >
		bool
		addPlanePoint (const Vector< 3, T > & mid, const Vector< 3, T > & direction, T t, T radius, const Vector< 3, T > & planePoint, const Vector< 3, T > & face, uint32_t featureId, ContactManifold< T > & manifold) noexcept
		{
			const Vector< 3, T > point = mid + direction * t;
			const T distance = Detail::dot(point - planePoint, face);

			if ( !(distance < radius) )
			{
				return false;
			}

			// Midway between the capsule's surface and the plane: radius 0.5 and distance 0.3 give
			// height -0.1 and depth 0.2. A point behind the plane has a negative distance, so its
			// depth exceeds the radius.
			return manifold.addPoint(((point - face * radius) + (point - face * distance)) * T(0.5), radius - distance, featureId);
		}
	}

	/** @brief Sphere against a two-sided triangle; feature = region of the closest point, 0x107 when the centre lies on it. */
	template< typename T >
	bool
	computeContactManifold (const Sphere< T > & sphere, const Triangle< T > & triangle, ContactManifold< T > & manifold) noexcept
	{
		manifold.reset();

		const Vector< 3, T > crossed = TriangleDetail::faceCross(triangle);
		const T crossedSquared = Detail::lengthSquared(crossed);

		if ( crossedSquared <= T(1e-12) )
		{
			return false;
		}

		const Vector< 3, T > faceNormal = crossed / std::sqrt(crossedSquared);
		const auto & centre = sphere.centre;
		const T radius = sphere.radius;
		TriangleDetail::Region region{};
		const Vector< 3, T > nearest = TriangleDetail::closestPointOnTriangle(centre, triangle, region);
		const T distanceSquared = Detail::lengthSquared(centre - nearest);

		if ( distanceSquared > radius * radius )
		{
			return false;
		}

		// With the centre on the triangle there is no direction to normalize, so the sphere is
		// treated as resting on the faceNormal side with its whole radius as depth.
		if ( distanceSquared <= T(1e-12) )
		{
			manifold.normal = -faceNormal;

			return manifold.addPoint(centre - faceNormal * (radius * T(0.5)), radius, 0x107U);
		}

		const T distance = std::sqrt(distanceSquared);
		const Vector< 3, T > normal = (nearest - centre) / distance;

		manifold.normal = normal;

		// Radius 1 at distance 0.6 puts the point 0.8 from the centre, with depth 0.4.
		return manifold.addPoint((nearest + centre + normal * radius) * T(0.5), radius - distance, static_cast< uint32_t >(region));
	}

	/** @brief Capsule against a two-sided triangle: up to two face points, one nearest point, or the penetration points. */
	template< typename T >
	bool
	computeContactManifold (const Capsule< T > & capsule, const Triangle< T > & triangle, ContactManifold< T > & manifold) noexcept
	{
		using namespace CapsuleTriangleDetail;

		manifold.reset();

		const Vector< 3, T > crossed = TriangleDetail::faceCross(triangle);
		const T crossedSquared = Detail::lengthSquared(crossed);

		if ( crossedSquared <= T(1e-12) )
		{
			return false;
		}

		const Vector< 3, T > faceNormal = crossed / std::sqrt(crossedSquared);
		const T radius = capsule.radius;
		const auto axis = RoundShapesDetail::segmentForm(capsule.start, capsule.end, faceNormal);
		const auto & mid = axis.mid;
		const auto & u = axis.direction;
		const T h = axis.halfLength;
		const auto & a = triangle.vertices[0];
		const auto closest = closestOfSegmentAndTriangle(capsule.start, capsule.end, triangle, faceNormal);

		if ( closest.distanceSquared > radius * radius && !closest.intersects )
		{
			return false;
		}

		if ( !closest.intersects && closest.distanceSquared > T(1e-12) )
		{
			const T distance = std::sqrt(closest.distanceSquared);
			const Vector< 3, T > normal = (closest.pointOnTriangle - closest.pointOnSegment) / distance;

			// Two points are tried when the axis is within about 3 degrees of the plane and the
			// contact faces it. The normal test matters because an axis parallel to the face can
			// have its closest pair reported on an edge.
			if ( h > T{0} && (closest.onFace || std::abs(Detail::dot(normal, faceNormal)) > T(0.999)) && std::abs(Detail::dot(u, faceNormal)) < T(0.05) )
			{
				const Vector< 3, T > face = Detail::dot(closest.pointOnSegment - closest.pointOnTriangle, faceNormal) < T{0} ? -faceNormal : faceNormal;
				T tMin = -h;
				T tMax = h;

				if ( clipSegmentToPrism(mid, u, triangle, faceNormal, tMin, tMax) && tMax - tMin > T(1e-6) )
				{
					manifold.normal = -face;

					const bool first = addPlanePoint(mid, u, tMin, radius, a, face, 0x1000U, manifold);
					// Stored separately so the second end is tried whatever the first returned; a
					// slight tilt can lift one end out of reach.
					const bool second = addPlanePoint(mid, u, tMax, radius, a, face, 0x1001U, manifold);

					if ( first || second )
					{
						return true;
					}
				}
			}

			// Also reached when the two-point attempt added nothing, so the normal set there is
			// replaced.
			manifold.normal = normal;

			// The high bits keep this case apart from the 0x1000 and 0x4000 ids: the face gives
			// 0x2007, edge AB from the edge test 0x2010.
			return manifold.addPoint((closest.pointOnSegment + normal * radius + closest.pointOnTriangle) * T(0.5), radius - distance, 0x2000U | closest.feature);
		}

		// The axis touches the triangle, so the closest pair gives no direction; the side holding
		// the axis midpoint decides, with faceNormal for a tie.
		const Vector< 3, T > face = Detail::dot(mid - a, faceNormal) < T{0} ? -faceNormal : faceNormal;
		T tMin = -h;
		T tMax = h;

		if ( !clipSegmentToPrism(mid, u, triangle, faceNormal, tMin, tMax) )
		{
			// Clipping left nothing usable, so both limits collapse to the closest point's
			// position on the axis.
			tMin = tMax = Detail::clampValue(Detail::dot(closest.pointOnSegment - mid, u), -h, h);
		}

		manifold.normal = -face;

		// For an upright axis with h = 1, radius 0.25 and its middle 0.5 above the face, tMin is
		// at height -0.5 and gets depth 0.75, while the upper end at 1.5 is rejected.
		bool added = addPlanePoint(mid, u, tMin, radius, a, face, 0x4000U, manifold);

		if ( tMax - tMin > T(1e-6) )
		{
			// The call stands before the || so that an accepted first point doesn't skip it.
			added = addPlanePoint(mid, u, tMax, radius, a, face, 0x4001U, manifold) || added;
		}

		if ( !added )
		{
			manifold.addPoint(closest.pointOnTriangle, radius, 0x4000U);
		}

		return true;
	}
}
