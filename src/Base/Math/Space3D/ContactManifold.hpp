#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Base/StaticVector.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Space3D/VectorHelpers.hpp"

/**
 * @brief Contact manifolds of the narrow phase: spheres, capsules and oriented boxes.
 * @note Every computeContactManifold() overload clears the manifold first, writes a normal that
 * points from the first shape to the second, and returns true exactly when it wrote a point.
 * Pure functions: no allocation, no message, callable from any thread on distinct manifolds.
 */
namespace Ovl::Base::Math::Space3D
{
	/** @brief One contact: world position, penetration depth along the normal (0 when touching) and feature identifier. */
	template< typename T >
	struct ContactPoint
	{
		Vector< 3, T > position{T{0}, T{0}, T{0}};
		T depth{0};
		uint32_t featureId{0};
	};

	/** @brief Up to four contact points sharing one unit normal from the first shape to the second. */
	template< typename T >
	struct ContactManifold
	{
		static constexpr size_t MaxPoints = 4;

		Vector< 3, T > normal{T{0}, T{0}, T{0}};
		StaticVector< ContactPoint< T >, MaxPoints > points;

		/** @brief Zero normal, no point. */
		void
		reset () noexcept
		{
			normal = Detail::zero< T >();
			points.clear();
		}

		/** @brief Appends a point unless the manifold is full; returns whether it was appended. */
		bool
		addPoint (const Vector< 3, T > & position, T depth, uint32_t featureId) noexcept
		{
			if ( points.size() >= MaxPoints )
			{
				return false;
			}

			points.emplace_back(ContactPoint< T >{position, depth, featureId});

			return true;
		}
	};

	namespace RoundShapesDetail
	{
		/** @brief A capsule axis as mid + t·direction, t in [−halfLength, halfLength]. */
		template< typename T >
		struct SegmentForm
		{
			Vector< 3, T > mid;
			Vector< 3, T > direction;
			T halfLength;
		};

		/** @brief Segment form of start → end; a segment shorter than 1e−6 gets the given direction and a zero half length. */
		template< typename T >
		[[nodiscard]]
		SegmentForm< T >
		segmentForm (const Vector< 3, T > & start, const Vector< 3, T > & end, const Vector< 3, T > & fallbackDirection) noexcept
		{
			const Vector< 3, T > delta = end - start;
			const T length = Detail::length(delta);

			if ( length > T(1e-6) )
			{
				return {(start + end) * T(0.5), delta / length, length * T(0.5)};
			}

			return {(start + end) * T(0.5), fallbackDirection, T{0}};
		}

		/**
		 * @brief Closest points of two segments p1 + s·u1 (s in [−e1, e1]) and p2 + t·u2 (t in [−e2, e2]), u1 and u2 unit.
		 * @note Computes s, refines t from it and s again from t, each step clamped.
		 */
		template< typename T >
		void
		closestOfTwoSegments (const Vector< 3, T > & p1, const Vector< 3, T > & u1, T e1, const Vector< 3, T > & p2, const Vector< 3, T > & u2, T e2, T & s, T & t) noexcept
		{
			const Vector< 3, T > w = p2 - p1;
			const T a = Detail::dot(u1, w);
			const T f = Detail::dot(u2, w);
			const T b = Detail::dot(u1, u2);
			const T denominator = T{1} - b * b;

			s = denominator > std::numeric_limits< float >::epsilon() ? (a - b * f) / denominator : T{0};
			s = Detail::clampValue(s, -e1, e1);
			t = Detail::clampValue(s * b - f, -e2, e2);
			s = Detail::clampValue(t * b + a, -e1, e1);
		}

		/** @brief Region code of local coordinates against half extents: per axis 0 inside, 1 below, 2 above; X + 3·Y + 9·Z. */
		template< typename T >
		[[nodiscard]]
		uint32_t
		boxRegionCode (const T * local, const Vector< 3, T > & halfExtents) noexcept
		{
			uint32_t code = 0;
			uint32_t weight = 1;

			for ( int axis = 0; axis < 3; ++axis )
			{
				if ( local[axis] < -halfExtents[axis] )
				{
					code += weight;
				}
				else if ( local[axis] > halfExtents[axis] )
				{
					code += 2 * weight;
				}

				weight *= 3;
			}

			return code;
		}

		/**
		 * @brief Adds the contact of two spheres without clearing the manifold.
		 * @note Coincident centres use the fallback normal. The first point sets the manifold's normal.
		 * @return bool False when the spheres are apart or the manifold is full.
		 */
		template< typename T >
		bool
		addSpherePair (const Vector< 3, T > & centreA, T radiusA, const Vector< 3, T > & centreB, T radiusB, const Vector< 3, T > & fallbackNormal, uint32_t featureId, ContactManifold< T > & manifold) noexcept
		{
			const Vector< 3, T > delta = centreB - centreA;
			const T distanceSquared = Detail::lengthSquared(delta);
			const T reach = radiusA + radiusB;

			if ( distanceSquared > reach * reach )
			{
				return false;
			}

			Vector< 3, T > normal = fallbackNormal;
			T distance = 0;

			if ( distanceSquared > T(1e-12) )
			{
				distance = std::sqrt(distanceSquared);
				normal = delta / distance;
			}

			if ( manifold.points.empty() )
			{
				manifold.normal = normal;
			}

			return manifold.addPoint(((centreA + normal * radiusA) + (centreB - normal * radiusB)) * T(0.5), reach - distance, featureId);
		}

		/** @brief The generator of the swapped pair, with its normal negated when it finds a contact (the mirrored orders). */
		template< typename T, typename first_t, typename second_t >
		bool
		computeSwapped (const first_t & first, const second_t & second, ContactManifold< T > & manifold) noexcept
		{
			const bool found = computeContactManifold(second, first, manifold);

			if ( found )
			{
				manifold.normal = -manifold.normal;
			}

			return found;
		}
	}

	namespace CapsuleBoxDetail
	{
		/** @brief The point of a segment closest to a box: its parameter and its squared distance (0 when touching). */
		template< typename T >
		struct SegmentBoxClosest
		{
			T parameter{0};
			T distanceSquared{0};
		};

		/**
		 * @brief Minimises the convex piecewise-quadratic squared distance from mid + t·u (t in [−h, h]) to the box.
		 * @note Candidates are the minimum of each piece between slab crossings; ties keep the earlier candidate.
		 */
		template< typename T >
		[[nodiscard]]
		SegmentBoxClosest< T >
		closestOfSegmentAndBox (const Vector< 3, T > & mid, const Vector< 3, T > & direction, T halfLength, const OrientedBox< T > & box) noexcept
		{
			const Vector< 3, T > offset = mid - box.centre;
			T o[3];
			T d[3];

			for ( int axis = 0; axis < 3; ++axis )
			{
				o[axis] = Detail::dot(offset, box.axes[axis]);
				d[axis] = Detail::dot(direction, box.axes[axis]);
			}

			const auto & e = box.halfExtents;

			const auto distanceAt = [&] (T t) noexcept {
				T sum = 0;

				for ( int axis = 0; axis < 3; ++axis )
				{
					const T excess = std::max(std::abs(o[axis] + t * d[axis]) - e[axis], T{0});
					sum += excess * excess;
				}

				return sum;
			};

			T breakpoints[8];
			int count = 0;
			breakpoints[count++] = -halfLength;
			breakpoints[count++] = halfLength;

			for ( int axis = 0; axis < 3; ++axis )
			{
				if ( std::abs(d[axis]) > T(1e-9) )
				{
					const T low = (-e[axis] - o[axis]) / d[axis];
					const T high = (e[axis] - o[axis]) / d[axis];

					if ( low > -halfLength && low < halfLength )
					{
						breakpoints[count++] = low;
					}

					if ( high > -halfLength && high < halfLength )
					{
						breakpoints[count++] = high;
					}
				}
			}

			/* Insertion sort: at most eight values. */
			for ( int index = 1; index < count; ++index )
			{
				const T value = breakpoints[index];
				int position = index;

				while ( position > 0 && breakpoints[position - 1] > value )
				{
					breakpoints[position] = breakpoints[position - 1];
					--position;
				}

				breakpoints[position] = value;
			}

			SegmentBoxClosest< T > best{-halfLength, distanceAt(-halfLength)};

			for ( int index = 0; index + 1 < count; ++index )
			{
				const T t0 = breakpoints[index];
				const T t1 = breakpoints[index + 1];
				const T tm = (t0 + t1) * T(0.5);
				T quadratic = 0;
				T linear = 0;

				for ( int axis = 0; axis < 3; ++axis )
				{
					const T value = o[axis] + tm * d[axis];

					if ( std::abs(value) > e[axis] )
					{
						const T sign = value < T{0} ? T{-1} : T{1};

						quadratic += d[axis] * d[axis];
						linear += T{2} * d[axis] * (o[axis] - sign * e[axis]);
					}
				}

				const T candidate = quadratic > T(1e-9) ? Detail::clampValue(-linear / (T{2} * quadratic), t0, t1) : t1;
				const T candidateDistance = distanceAt(candidate);

				if ( candidateDistance < best.distanceSquared )
				{
					best = {candidate, candidateDistance};
				}

				const T endDistance = distanceAt(t1);

				if ( endDistance < best.distanceSquared )
				{
					best = {t1, endDistance};
				}
			}

			return best;
		}

		/**
		 * @brief Narrows [tMin, tMax] of mid + t·u to the part whose projection lies within the box face rectangle of axis k.
		 * @return bool False when nothing of the segment projects inside the face.
		 */
		template< typename T >
		bool
		clipSegmentToFace (const Vector< 3, T > & mid, const Vector< 3, T > & direction, const OrientedBox< T > & box, int faceAxis, T & tMin, T & tMax) noexcept
		{
			for ( int step = 1; step <= 2; ++step )
			{
				const int axis = (faceAxis + step) % 3;
				const T o = Detail::dot(mid - box.centre, box.axes[axis]);
				const T d = Detail::dot(direction, box.axes[axis]);
				const T e = box.halfExtents[axis];

				if ( std::abs(d) <= T(1e-9) )
				{
					if ( std::abs(o) > e )
					{
						return false;
					}

					continue;
				}

				const T t1 = (-e - o) / d;
				const T t2 = (e - o) / d;

				tMin = std::max(tMin, std::min(t1, t2));
				tMax = std::min(tMax, std::max(t1, t2));
			}

			return tMin <= tMax;
		}

		/** @brief Appends the point of a segment at t against a face plane F·x = P when it lies within the radius. */
		template< typename T >
		bool
		addFacePoint (const Vector< 3, T > & mid, const Vector< 3, T > & direction, T t, T radius, const Vector< 3, T > & faceNormal, T planeOffset, uint32_t featureId, ContactManifold< T > & manifold) noexcept
		{
			const Vector< 3, T > point = mid + direction * t;
			const T distance = Detail::dot(faceNormal, point) - planeOffset;

			if ( !(distance < radius) )
			{
				return false;
			}

			return manifold.addPoint(((point - faceNormal * radius) + (point - faceNormal * distance)) * T(0.5), radius - distance, featureId);
		}
	}

	/** @brief Sphere against sphere; feature 0; coincident centres give the normal (0, 1, 0). */
	template< typename T >
	bool
	computeContactManifold (const Sphere< T > & sphereA, const Sphere< T > & sphereB, ContactManifold< T > & manifold) noexcept
	{
		manifold.reset();

		return RoundShapesDetail::addSpherePair(sphereA.centre, sphereA.radius, sphereB.centre, sphereB.radius, Vector< 3, T >{T{0}, T{1}, T{0}}, 0U, manifold);
	}

	/** @brief Sphere against capsule; feature 1 (start), 2 (end) or 3 (between). */
	template< typename T >
	bool
	computeContactManifold (const Sphere< T > & sphere, const Capsule< T > & capsule, ContactManifold< T > & manifold) noexcept
	{
		manifold.reset();

		const Vector< 3, T > up{T{0}, T{1}, T{0}};
		const auto axis = RoundShapesDetail::segmentForm(capsule.start, capsule.end, up);
		const T t = Detail::clampValue(Detail::dot(sphere.centre - axis.mid, axis.direction), -axis.halfLength, axis.halfLength);

		uint32_t featureId = 3;

		if ( t == -axis.halfLength )
		{
			featureId = 1;
		}
		else if ( t == axis.halfLength )
		{
			featureId = 2;
		}

		return RoundShapesDetail::addSpherePair(sphere.centre, sphere.radius, axis.mid + axis.direction * t, capsule.radius, up, featureId, manifold);
	}

	/**
	 * @brief Capsule against capsule; feature 0 for the closest pair of the axes, or 1 and 2 for the two ends of the
	 * overlap of nearly parallel axes (cosine above 0.9999), which keeps a capsule lying on another one level.
	 */
	template< typename T >
	bool
	computeContactManifold (const Capsule< T > & capsuleA, const Capsule< T > & capsuleB, ContactManifold< T > & manifold) noexcept
	{
		manifold.reset();

		const Vector< 3, T > up{T{0}, T{1}, T{0}};
		const auto axisA = RoundShapesDetail::segmentForm(capsuleA.start, capsuleA.end, up);
		const auto axisB = RoundShapesDetail::segmentForm(capsuleB.start, capsuleB.end, up);
		const T cosine = Detail::dot(axisA.direction, axisB.direction);

		if ( axisA.halfLength > T{0} && axisB.halfLength > T{0} && std::abs(cosine) > T(0.9999) )
		{
			/* B's extent along A's axis, clamped to A: the ends of the overlap, each paired with its nearest point of B. */
			const T centreOnA = Detail::dot(axisB.mid - axisA.mid, axisA.direction);
			const T low = std::max(-axisA.halfLength, centreOnA - axisB.halfLength);
			const T high = std::min(axisA.halfLength, centreOnA + axisB.halfLength);

			if ( high - low > T(1e-4) )
			{
				const auto onB = [&] (T alongA) noexcept {
					const Vector< 3, T > pointA = axisA.mid + axisA.direction * alongA;
					const T t = Detail::clampValue(Detail::dot(pointA - axisB.mid, axisB.direction), -axisB.halfLength, axisB.halfLength);

					return axisB.mid + axisB.direction * t;
				};

				const bool first = RoundShapesDetail::addSpherePair(axisA.mid + axisA.direction * low, capsuleA.radius, onB(low), capsuleB.radius, up, 1U, manifold);
				const bool second = RoundShapesDetail::addSpherePair(axisA.mid + axisA.direction * high, capsuleA.radius, onB(high), capsuleB.radius, up, 2U, manifold);

				return first || second;
			}
		}

		T s = 0;
		T t = 0;
		RoundShapesDetail::closestOfTwoSegments(axisA.mid, axisA.direction, axisA.halfLength, axisB.mid, axisB.direction, axisB.halfLength, s, t);

		return RoundShapesDetail::addSpherePair(axisA.mid + axisA.direction * s, capsuleA.radius, axisB.mid + axisB.direction * t, capsuleB.radius, up, 0U, manifold);
	}

	/** @brief Sphere against oriented box; feature = region code of the centre outside, 256 + 2·face axis (+1 negative face) inside. */
	template< typename T >
	bool
	computeContactManifold (const Sphere< T > & sphere, const OrientedBox< T > & box, ContactManifold< T > & manifold) noexcept
	{
		manifold.reset();

		const auto & centre = sphere.centre;
		const T radius = sphere.radius;
		const auto & e = box.halfExtents;
		const Vector< 3, T > offset = centre - box.centre;
		T local[3];
		bool outside = false;

		for ( int axis = 0; axis < 3; ++axis )
		{
			local[axis] = Detail::dot(offset, box.axes[axis]);
			outside = outside || local[axis] < -e[axis] || local[axis] > e[axis];
		}

		if ( outside )
		{
			const Vector< 3, T > nearest = Detail::boxPoint(box.centre, box.axes.data(), Detail::clampValue(local[0], -e[0], e[0]),
				Detail::clampValue(local[1], -e[1], e[1]), Detail::clampValue(local[2], -e[2], e[2]));
			const T distanceSquared = Detail::lengthSquared(centre - nearest);

			if ( distanceSquared > T(1e-12) )
			{
				if ( distanceSquared > radius * radius )
				{
					return false;
				}

				const T distance = std::sqrt(distanceSquared);
				const Vector< 3, T > normal = (nearest - centre) / distance;

				manifold.normal = normal;

				return manifold.addPoint((centre + normal * radius + nearest) * T(0.5), radius - distance, RoundShapesDetail::boxRegionCode(local, e));
			}
		}

		int face = 0;
		T penetration = e[0] - std::abs(local[0]);

		for ( int axis = 1; axis < 3; ++axis )
		{
			const T value = e[axis] - std::abs(local[axis]);

			if ( value < penetration )
			{
				penetration = value;
				face = axis;
			}
		}

		const bool negative = !(local[face] >= T{0});
		const Vector< 3, T > outward = negative ? -box.axes[face] : box.axes[face];

		manifold.normal = -outward;

		return manifold.addPoint(((centre - outward * radius) + (centre + outward * penetration)) * T(0.5), penetration + radius,
			256U + 2U * static_cast< uint32_t >(face) + (negative ? 1U : 0U));
	}

	/** @brief Capsule against oriented box: up to two face points, one nearest point, or the penetration's face or edge contact. */
	template< typename T >
	bool
	computeContactManifold (const Capsule< T > & capsule, const OrientedBox< T > & box, ContactManifold< T > & manifold) noexcept
	{
		using namespace CapsuleBoxDetail;

		manifold.reset();

		const T radius = capsule.radius;
		const auto axis = RoundShapesDetail::segmentForm(capsule.start, capsule.end, Vector< 3, T >{T{0}, T{1}, T{0}});
		const auto & mid = axis.mid;
		const auto & u = axis.direction;
		const T h = axis.halfLength;
		const auto & e = box.halfExtents;
		const auto closest = closestOfSegmentAndBox(mid, u, h, box);

		if ( closest.distanceSquared > radius * radius )
		{
			return false;
		}

		if ( closest.distanceSquared > T(1e-12) )
		{
			/* Separated: the axis stays outside the box. */
			const Vector< 3, T > onSegment = mid + u * closest.parameter;
			const Vector< 3, T > offset = onSegment - box.centre;
			T local[3];
			int outsideCount = 0;
			int outsideAxis = 0;

			for ( int k = 0; k < 3; ++k )
			{
				local[k] = Detail::dot(offset, box.axes[k]);

				if ( local[k] < -e[k] || local[k] > e[k] )
				{
					++outsideCount;
					outsideAxis = k;
				}
			}

			const Vector< 3, T > nearest = Detail::boxPoint(box.centre, box.axes.data(), Detail::clampValue(local[0], -e[0], e[0]),
				Detail::clampValue(local[1], -e[1], e[1]), Detail::clampValue(local[2], -e[2], e[2]));
			const T distance = std::sqrt(closest.distanceSquared);
			const Vector< 3, T > normal = (nearest - onSegment) / distance;

			manifold.normal = normal;

			if ( h > T{0} && outsideCount == 1 && std::abs(Detail::dot(u, box.axes[outsideAxis])) < T(0.05) )
			{
				const int k = outsideAxis;
				const bool negative = local[k] <= T{0};
				const Vector< 3, T > face = negative ? -box.axes[k] : box.axes[k];
				const T planeOffset = Detail::dot(box.centre, face) + e[k];
				const uint32_t faceBits = (static_cast< uint32_t >(negative ? 1 : 0) + 2U * static_cast< uint32_t >(k)) << 4;
				T tMin = -h;
				T tMax = h;

				if ( clipSegmentToFace(mid, u, box, k, tMin, tMax) && tMax - tMin > T(1e-6) )
				{
					manifold.normal = -face;

					const bool first = addFacePoint(mid, u, tMin, radius, face, planeOffset, 0x1000U | faceBits, manifold);
					const bool second = addFacePoint(mid, u, tMax, radius, face, planeOffset, 0x1001U | faceBits, manifold);

					if ( first || second )
					{
						return true;
					}

					manifold.normal = normal;
				}
			}

			return manifold.addPoint((nearest + onSegment + normal * radius) * T(0.5), radius - distance, 0x2000U | RoundShapesDetail::boxRegionCode(local, e));
		}

		/* Penetrating: the axis touches or enters the box. */
		const Vector< 3, T > offset = mid - box.centre;
		int faceAxis = 0;
		T faceSeparation = -std::numeric_limits< T >::max();

		for ( int k = 0; k < 3; ++k )
		{
			const T separation = std::abs(Detail::dot(offset, box.axes[k])) - (std::abs(Detail::dot(u, box.axes[k])) * h + e[k]) - radius;

			if ( k == 0 || separation > faceSeparation )
			{
				faceSeparation = separation;
				faceAxis = k;
			}
		}

		int edgeAxis = -1;
		T edgeSeparation = -std::numeric_limits< T >::max();
		Vector< 3, T > edgeNormal = Detail::zero< T >();

		if ( h > T{0} )
		{
			for ( int j = 0; j < 3; ++j )
			{
				Vector< 3, T > candidate = Detail::cross(u, box.axes[j]);
				const T lengthSquared = Detail::lengthSquared(candidate);

				if ( lengthSquared < T(1e-6) )
				{
					continue;
				}

				candidate = candidate / std::sqrt(lengthSquared);

				T projection = 0;

				for ( int m = 0; m < 3; ++m )
				{
					projection += e[m] * std::abs(Detail::dot(candidate, box.axes[m]));
				}

				const T separation = std::abs(Detail::dot(offset, candidate)) - projection - radius;

				if ( separation > edgeSeparation )
				{
					edgeSeparation = separation;
					edgeAxis = j;
					edgeNormal = candidate;
				}
			}
		}

		if ( edgeAxis >= 0 && edgeSeparation > T(0.95) * faceSeparation + T(1e-4) )
		{
			const int j = edgeAxis;

			if ( Detail::dot(offset, edgeNormal) > T{0} )
			{
				edgeNormal = -edgeNormal;
			}

			T l[3];

			for ( int m = 0; m < 3; ++m )
			{
				l[m] = m == j ? T{0} : (Detail::dot(box.axes[m], edgeNormal) >= T{0} ? -e[m] : e[m]);
			}

			const Vector< 3, T > edgeCentre = Detail::boxPoint(box.centre, box.axes.data(), l[0], l[1], l[2]);
			T s = 0;
			T t = 0;
			RoundShapesDetail::closestOfTwoSegments(mid, u, h, edgeCentre, box.axes[j], e[j], s, t);

			manifold.normal = edgeNormal;

			return manifold.addPoint(((edgeCentre + box.axes[j] * t) + (mid + u * s) + edgeNormal * radius) * T(0.5), -edgeSeparation,
				0x8000U | static_cast< uint32_t >(j));
		}

		const int k = faceAxis;
		const bool negative = Detail::dot(offset, box.axes[k]) < T{0};
		const Vector< 3, T > face = negative ? -box.axes[k] : box.axes[k];
		const T planeOffset = Detail::dot(box.centre, face) + e[k];
		const uint32_t faceBits = (static_cast< uint32_t >(negative ? 1 : 0) + 2U * static_cast< uint32_t >(k)) << 4;
		T tMin = -h;
		T tMax = h;

		if ( !clipSegmentToFace(mid, u, box, k, tMin, tMax) )
		{
			tMin = tMax = Detail::clampValue(closest.parameter, -h, h);
		}

		manifold.normal = -face;

		bool added = addFacePoint(mid, u, tMin, radius, face, planeOffset, 0x4000U | faceBits, manifold);

		if ( tMax - tMin > T(1e-6) )
		{
			added = addFacePoint(mid, u, tMax, radius, face, planeOffset, 0x4001U | faceBits, manifold) || added;
		}

		if ( !added )
		{
			manifold.addPoint(mid + u * tMin - face * radius, -faceSeparation, 0x4000U | faceBits);
		}

		return true;
	}

	/** @brief Mirrored order: the swapped call with its normal negated. */
	template< typename T >
	bool
	computeContactManifold (const OrientedBox< T > & box, const Sphere< T > & sphere, ContactManifold< T > & manifold) noexcept
	{
		return RoundShapesDetail::computeSwapped(box, sphere, manifold);
	}

	/** @brief Mirrored order: the swapped call with its normal negated. */
	template< typename T >
	bool
	computeContactManifold (const Capsule< T > & capsule, const Sphere< T > & sphere, ContactManifold< T > & manifold) noexcept
	{
		return RoundShapesDetail::computeSwapped(capsule, sphere, manifold);
	}

	/** @brief Mirrored order: the swapped call with its normal negated. */
	template< typename T >
	bool
	computeContactManifold (const OrientedBox< T > & box, const Capsule< T > & capsule, ContactManifold< T > & manifold) noexcept
	{
		return RoundShapesDetail::computeSwapped(box, capsule, manifold);
	}
}
