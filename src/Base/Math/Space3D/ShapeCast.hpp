#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Base/Math/Space3D/ConvexDistance.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Space3D/TriangleContacts.hpp"
#include "Base/Math/Space3D/VectorHelpers.hpp"

/**
 * @brief Shape casts by conservative advancement: the first touch of a moving shape against a fixed target.
 * @note Pure functions with bounded loops (64 distance evaluations) and no allocation; callable from any thread.
 */
namespace Ovl::Base::Math::Space3D
{
	/** @brief Result of a successful cast. */
	template< typename T >
	struct CastHit
	{
		/** Contact point in world space (on the target's surface when a contact normal was found). */
		Vector< 3, T > point{T{0}, T{0}, T{0}};
		/** Unit normal from the target towards the moving shape. */
		Vector< 3, T > normal{T{0}, T{0}, T{0}};
		/** Fraction of the motion, in [0, 1], at which the contact occurs. */
		T fraction{0};
		/** True when the shapes already overlap or touch at the start. */
		bool initiallyOverlapping{false};
	};

	namespace ShapeCastDetail
	{
		/** @brief Closest pair between a core segment and a target. */
		template< typename T >
		struct CoreClosest
		{
			Vector< 3, T > onCore{T{0}, T{0}, T{0}};
			Vector< 3, T > onTarget{T{0}, T{0}, T{0}};
			bool valid{false};
		};

		inline constexpr int MaxEvaluations = 64;
		inline constexpr float ZeroTolerance = 1e-7F;
		inline constexpr float SnapCosine = 0.99995F;

		/** @brief −motion/|motion|, or (0, 1, 0) for a motion of at most 1e−7. */
		template< typename T >
		[[nodiscard]]
		Vector< 3, T >
		fallbackNormal (const Vector< 3, T > & motion) noexcept
		{
			const T length = Detail::length(motion);

			if ( length > T(ZeroTolerance) )
			{
				return -motion / length;
			}

			return {T{0}, T{1}, T{0}};
		}

		/** @brief The radius that inflates a target: a sphere's or a capsule's, 0 otherwise. */
		template< typename T, typename target_t >
		[[nodiscard]]
		T
		targetRadius (const target_t & target) noexcept
		{
			if constexpr ( std::is_same_v< target_t, Sphere< T > > || std::is_same_v< target_t, Capsule< T > > )
			{
				return target.radius;
			}
			else
			{
				return T{0};
			}
		}

		/** @brief Closest pair of the core segment P0 → P1 and an oriented box. */
		template< typename T >
		[[nodiscard]]
		CoreClosest< T >
		coreClosest (const Vector< 3, T > & start, const Vector< 3, T > & end, const OrientedBox< T > & box) noexcept
		{
			const Vector< 3, T > mid = (start + end) * T(0.5);
			Vector< 3, T > direction = end - start;
			const T length = Detail::length(direction);
			T halfLength = 0;

			if ( length > std::numeric_limits< float >::epsilon() )
			{
				direction = direction / length;
				halfLength = length * T(0.5);
			}

			const T s = CapsuleBoxDetail::closestOfSegmentAndBox(mid, direction, halfLength, box).parameter;

			CoreClosest< T > result;
			result.onCore = mid + direction * s;

			const Vector< 3, T > offset = result.onCore - box.centre;
			const auto & e = box.halfExtents;

			result.onTarget = Detail::boxPoint(box.centre, box.axes.data(), Detail::clampValue(Detail::dot(box.axes[0], offset), -e[0], e[0]),
				Detail::clampValue(Detail::dot(box.axes[1], offset), -e[1], e[1]), Detail::clampValue(Detail::dot(box.axes[2], offset), -e[2], e[2]));
			result.valid = true;

			return result;
		}

		/** @brief Closest pair of the core segment P0 → P1 and a capsule's axis. */
		template< typename T >
		[[nodiscard]]
		CoreClosest< T >
		coreClosest (const Vector< 3, T > & start, const Vector< 3, T > & end, const Capsule< T > & capsule) noexcept
		{
			const Vector< 3, T > up{T{0}, T{1}, T{0}};
			const auto core = RoundShapesDetail::segmentForm(start, end, up);
			const auto axis = RoundShapesDetail::segmentForm(capsule.start, capsule.end, up);
			T s = 0;
			T t = 0;
			RoundShapesDetail::closestOfTwoSegments(core.mid, core.direction, core.halfLength, axis.mid, axis.direction, axis.halfLength, s, t);

			return {core.mid + core.direction * s, axis.mid + axis.direction * t, true};
		}

		/** @brief Closest pair of the core segment and a sphere's centre. */
		template< typename T >
		[[nodiscard]]
		CoreClosest< T >
		coreClosest (const Vector< 3, T > & start, const Vector< 3, T > & end, const Sphere< T > & sphere) noexcept
		{
			const Vector< 3, T > segment = end - start;
			const T squared = Detail::lengthSquared(segment);
			T s = 0;

			if ( squared > std::numeric_limits< float >::min() )
			{
				s = Detail::clampValue(Detail::dot(sphere.centre - start, segment) / squared, T{0}, T{1});
			}

			return {start + segment * s, sphere.centre, true};
		}

		/** @brief Closest pair of the core segment and a triangle; invalid for a degenerate triangle. */
		template< typename T >
		[[nodiscard]]
		CoreClosest< T >
		coreClosest (const Vector< 3, T > & start, const Vector< 3, T > & end, const Triangle< T > & triangle) noexcept
		{
			const Vector< 3, T > crossed = TriangleDetail::faceCross(triangle);
			const T squared = Detail::lengthSquared(crossed);

			if ( squared <= T(1e-12) )
			{
				return {};
			}

			const auto closest = CapsuleTriangleDetail::closestOfSegmentAndTriangle(start, end, triangle, crossed / std::sqrt(squared));

			return {closest.pointOnSegment, closest.pointOnTriangle, true};
		}

		/**
		 * @brief Replaces the direction by the first box axis (+X, −X, +Y, −Y, +Z, −Z) whose dot product with it reaches the cosine.
		 * @return bool False, the direction unchanged, when none does.
		 */
		template< typename T >
		bool
		snapToFace (const OrientedBox< T > & box, Vector< 3, T > & direction, T cosine) noexcept
		{
			for ( const auto & axis : box.axes )
			{
				if ( Detail::dot(axis, direction) >= cosine )
				{
					direction = axis;

					return true;
				}

				if ( -Detail::dot(axis, direction) >= cosine )
				{
					direction = -axis;

					return true;
				}
			}

			return false;
		}

		/**
		 * @brief Casts a core segment p0 → p1 inflated by a radius along a motion against a target.
		 * @return bool True with the hit filled; false (hit untouched) when it misses, moves apart, or the target is a degenerate triangle.
		 */
		template< typename T, typename target_t >
		bool
		castCore (const Vector< 3, T > & start, const Vector< 3, T > & end, T radius, const Vector< 3, T > & motion, const target_t & target, CastHit< T > & hit) noexcept
		{
			const T targetRadiusValue = targetRadius< T >(target);
			const T reach = radius + targetRadiusValue;
			const Vector< 3, T > fallback = fallbackNormal(motion);
			T t = 0;

			for ( int evaluation = 1; evaluation <= MaxEvaluations; ++evaluation )
			{
				const auto closest = coreClosest(start + motion * t, end + motion * t, target);

				if ( !closest.valid )
				{
					return false;
				}

				const Vector< 3, T > delta = closest.onTarget - closest.onCore;
				const T distance = Detail::length(delta);
				const Vector< 3, T > normal = distance > T(ZeroTolerance) ? -delta / distance : fallback;
				const T gap = distance - reach;

				if ( gap <= T(1e-4) )
				{
					const bool first = evaluation == 1;

					if ( first && distance > T(ZeroTolerance) && gap >= T{0} && Detail::dot(motion, normal) > T(ZeroTolerance) )
					{
						return false;
					}

					hit.initiallyOverlapping = first && (gap < T{0} || distance <= T(ZeroTolerance));
					hit.point = closest.onTarget + normal * targetRadiusValue;
					hit.normal = normal;
					hit.fraction = t;

					return true;
				}

				const T closing = Detail::dot(motion, normal);

				if ( closing >= -T(ZeroTolerance) )
				{
					return false;
				}

				t -= gap / closing;

				if ( t > T{1} )
				{
					return false;
				}
			}

			return false;
		}

		/** @brief The points of a target, moved by an offset, as a polytope. */
		template< typename T >
		[[nodiscard]]
		ConvexPolytope< T >
		targetPoints (const Sphere< T > & sphere, const Vector< 3, T > & offset) noexcept
		{
			return ConvexPolytope< T >{sphere.centre + offset};
		}

		template< typename T >
		[[nodiscard]]
		ConvexPolytope< T >
		targetPoints (const Capsule< T > & capsule, const Vector< 3, T > & offset) noexcept
		{
			return ConvexPolytope< T >{capsule.start + offset, capsule.end + offset};
		}

		template< typename T >
		[[nodiscard]]
		ConvexPolytope< T >
		targetPoints (const Triangle< T > & triangle, const Vector< 3, T > & offset) noexcept
		{
			return ConvexPolytope< T >{triangle.vertices[0] + offset, triangle.vertices[1] + offset, triangle.vertices[2] + offset};
		}

		template< typename T >
		[[nodiscard]]
		ConvexPolytope< T >
		targetPoints (const OrientedBox< T > & box, const Vector< 3, T > & offset) noexcept
		{
			return ConvexPolytope< T >{box}.translated(offset);
		}

		/**
		 * @brief Casts an oriented box along a motion against a target, snapping the hit normal to a face within a tight cone.
		 * @return bool True with the hit filled; false (hit untouched) when it misses, moves apart, the box is invalid or the target a degenerate triangle.
		 */
		template< typename T, typename target_t >
		bool
		castBoxCore (const OrientedBox< T > & box, const Vector< 3, T > & motion, const target_t & target, CastHit< T > & hit) noexcept
		{
			if constexpr ( std::is_same_v< target_t, Triangle< T > > )
			{
				if ( Detail::lengthSquared(TriangleDetail::faceCross(target)) <= T(1e-12) )
				{
					return false;
				}
			}

			if ( !box.isValid() )
			{
				return false;
			}

			const ConvexPolytope< T > moving = ConvexPolytope< T >{box}.translated(-box.centre);
			const ConvexPolytope< T > fixed = targetPoints(target, -box.centre);
			const T reach = targetRadius< T >(target);
			const Vector< 3, T > fallback = fallbackNormal(motion);
			const T motionLength = Detail::length(motion);
			T t = 0;

			for ( int evaluation = 1; evaluation <= MaxEvaluations; ++evaluation )
			{
				const auto result = closestPoints(moving.translated(motion * t), fixed);
				T distance = 0;
				T gap = -reach;
				Vector< 3, T > normal = fallback;
				bool surfaceNormal = false;

				if ( !result.intersecting )
				{
					const Vector< 3, T > delta = result.pointOnB - result.pointOnA;
					distance = Detail::length(delta);
					gap = distance - reach;

					if ( distance > T(ZeroTolerance) )
					{
						normal = -delta / distance;
						surfaceNormal = true;
					}
				}

				if ( gap > T(0.001) )
				{
					const T closing = Detail::dot(motion, normal);

					if ( closing >= -T(ZeroTolerance) )
					{
						return false;
					}

					t -= (gap - T(0.0005)) / closing;

					if ( t > T{1} )
					{
						return false;
					}

					continue;
				}

				const bool first = evaluation == 1;

				if ( first && surfaceNormal && gap >= T{0} && Detail::dot(motion, normal) > T(ZeroTolerance) )
				{
					return false;
				}

				if ( first && distance <= T(ZeroTolerance) && motionLength > T(ZeroTolerance) )
				{
					const T probe = std::min(T(0.001) / motionLength, T{1});
					const auto probed = closestPoints(moving.translated(motion * probe), fixed);

					if ( !probed.intersecting && probed.distance > reach )
					{
						return false;
					}
				}

				/* The point takes the normal before it is snapped. */
				const Vector< 3, T > point = surfaceNormal ? box.centre + result.pointOnB + normal * reach : box.centre + motion * t;
				const T cosine = T(SnapCosine);

				if constexpr ( std::is_same_v< target_t, OrientedBox< T > > )
				{
					if ( !snapToFace(target, normal, cosine) )
					{
						Vector< 3, T > reversed = -normal;

						if ( snapToFace(box, reversed, cosine) )
						{
							normal = -reversed;
						}
					}
				}
				else
				{
					bool snapped = false;

					if constexpr ( std::is_same_v< target_t, Triangle< T > > )
					{
						Vector< 3, T > face = TriangleDetail::faceCross(target);
						face = face / Detail::length(face);

						if ( Detail::dot(normal, face) >= cosine )
						{
							normal = face;
							snapped = true;
						}
						else if ( -Detail::dot(normal, face) >= cosine )
						{
							normal = -face;
							snapped = true;
						}
					}

					if ( !snapped )
					{
						Vector< 3, T > reversed = -normal;

						if ( snapToFace(box, reversed, cosine) )
						{
							normal = -reversed;
						}
					}
				}

				hit.initiallyOverlapping = first && (distance <= T(ZeroTolerance) || gap < T{0});
				hit.point = point;
				hit.normal = normal;
				hit.fraction = t;

				return true;
			}

			return false;
		}
	}
}
