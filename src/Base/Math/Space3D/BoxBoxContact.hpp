#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "Base/StaticVector.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Space3D/VectorHelpers.hpp"

/**
 * @brief Contact manifold of two oriented boxes: separating axes, then a clipped face contact or one edge–edge contact.
 * @note Pure functions with stack buffers only; callable from any thread on distinct manifolds.
 */
namespace Ovl::Base::Math::Space3D
{
	namespace BoxBoxDetail
	{
		/** @brief A vertex of a polygon being clipped: position, the identifier it carries into the contact, and the label of the edge it starts. */
		template< typename T >
		struct ClipVertex
		{
			Vector< 3, T > position;
			uint16_t featureId{0};
			uint8_t edgeLabel{0};
		};

		/** @brief A contact point before reduction. */
		template< typename T >
		struct Candidate
		{
			Vector< 3, T > position;
			T depth{0};
			uint32_t featureId{0};
		};

		template< typename T >
		using Polygon = StaticVector< ClipVertex< T >, 8 >;

		template< typename T >
		using Candidates = StaticVector< Candidate< T >, 8 >;

		/**
		 * @brief Keeps the part of the input polygon with planeNormal·p ≤ planeOffset (Sutherland–Hodgman).
		 * @note The output is cleared first and must not be the input. Appends past 8 vertices are skipped.
		 */
		template< typename T >
		void
		clipByPlane (const Polygon< T > & input, const Vector< 3, T > & planeNormal, T planeOffset, uint8_t planeNumber, Polygon< T > & output) noexcept
		{
			output.clear();

			const size_t count = input.size();

			const auto append = [&output] (const ClipVertex< T > & vertex) noexcept {
				if ( output.size() < output.capacity() )
				{
					output.emplace_back(vertex);
				}
			};

			for ( size_t index = 0; index < count; ++index )
			{
				const auto & current = input[index];
				const auto & next = input[(index + 1) % count];
				const T di = Detail::dot(planeNormal, current.position) - planeOffset;
				const T dj = Detail::dot(planeNormal, next.position) - planeOffset;
				const bool kept = di <= T{0};

				if ( kept )
				{
					append(current);
				}

				if ( kept ? dj > T{0} : dj <= T{0} )
				{
					ClipVertex< T > crossing;
					crossing.position = current.position + (next.position - current.position) * (di / (di - dj));
					crossing.featureId = static_cast< uint16_t >(current.edgeLabel | (planeNumber << 4) | 0x100);
					crossing.edgeLabel = kept ? static_cast< uint8_t >(planeNumber + 4) : current.edgeLabel;
					append(crossing);
				}
			}
		}

		/** @brief Whether candidate a wins over candidate b for a key where larger is better: then the smaller featureId, then the earlier. */
		template< typename T >
		[[nodiscard]]
		inline
		bool
		better (T keyA, uint32_t featureA, T keyB, uint32_t featureB) noexcept
		{
			return keyA > keyB || (keyA == keyB && featureA < featureB);
		}

		/**
		 * @brief Appends at most four candidates to the manifold: all of them when there are at most four, else the deepest,
		 * the farthest from it, and the extreme ones on each side of the line through those two.
		 * @note Does not clear the manifold nor set its normal.
		 */
		template< typename T >
		void
		reduceToFour (const Candidates< T > & candidates, const Vector< 3, T > & normal, ContactManifold< T > & manifold) noexcept
		{
			const size_t count = candidates.size();

			if ( count <= 4 )
			{
				for ( const auto & candidate : candidates )
				{
					manifold.addPoint(candidate.position, candidate.depth, candidate.featureId);
				}

				return;
			}

			size_t first = 0;

			for ( size_t index = 1; index < count; ++index )
			{
				if ( better(candidates[index].depth, candidates[index].featureId, candidates[first].depth, candidates[first].featureId) )
				{
					first = index;
				}
			}

			const auto & p1 = candidates[first].position;
			size_t second = count;
			T secondKey = 0;

			for ( size_t index = 0; index < count; ++index )
			{
				if ( index == first )
				{
					continue;
				}

				const T key = Detail::lengthSquared(candidates[index].position - p1);

				if ( second == count || better(key, candidates[index].featureId, secondKey, candidates[second].featureId) )
				{
					second = index;
					secondKey = key;
				}
			}

			const Vector< 3, T > edge = candidates[second].position - p1;
			size_t third = count;
			size_t fourth = count;
			T thirdKey = 0;
			T fourthKey = 0;

			for ( size_t index = 0; index < count; ++index )
			{
				if ( index == first || index == second )
				{
					continue;
				}

				const T area = Detail::dot(normal, Detail::cross(edge, candidates[index].position - p1));

				if ( area > T{0} && (third == count || better(area, candidates[index].featureId, thirdKey, candidates[third].featureId)) )
				{
					third = index;
					thirdKey = area;
				}

				if ( area < T{0} && (fourth == count || better(-area, candidates[index].featureId, fourthKey, candidates[fourth].featureId)) )
				{
					fourth = index;
					fourthKey = -area;
				}
			}

			for ( const size_t index : {first, second, third, fourth} )
			{
				if ( index < count )
				{
					manifold.addPoint(candidates[index].position, candidates[index].depth, candidates[index].featureId);
				}
			}
		}

		/**
		 * @brief The face of a box that opposes a direction n: the axis m most aligned with n, the face at −e_m when a_m·n ≥ 0.
		 * @note Corners fc + u + v, fc − u + v, fc − u − v, fc + u − v with identifiers and edge labels 0 to 3.
		 */
		template< typename T >
		void
		incidentFace (const OrientedBox< T > & box, const Vector< 3, T > & direction, Polygon< T > & polygon, int & axis, bool & negative) noexcept
		{
			axis = 0;
			T bestAlignment = std::abs(Detail::dot(box.axes[0], direction));

			for ( int m = 1; m < 3; ++m )
			{
				const T alignment = std::abs(Detail::dot(box.axes[m], direction));

				if ( alignment > bestAlignment )
				{
					bestAlignment = alignment;
					axis = m;
				}
			}

			negative = Detail::dot(box.axes[axis], direction) >= T{0};

			const Vector< 3, T > faceCentre = box.centre + box.axes[axis] * (negative ? -box.halfExtents[axis] : box.halfExtents[axis]);
			const int m1 = (axis + 1) % 3;
			const int m2 = (axis + 2) % 3;
			const Vector< 3, T > u = box.axes[m1] * box.halfExtents[m1];
			const Vector< 3, T > v = box.axes[m2] * box.halfExtents[m2];

			polygon.clear();
			polygon.emplace_back(ClipVertex< T >{faceCentre + u + v, 0, 0});
			polygon.emplace_back(ClipVertex< T >{faceCentre - u + v, 1, 1});
			polygon.emplace_back(ClipVertex< T >{faceCentre - u - v, 2, 2});
			polygon.emplace_back(ClipVertex< T >{faceCentre + u - v, 3, 3});
		}

		/**
		 * @brief Clips a polygon by the four side planes of face k of a box (planes 0 to 3).
		 * @return The buffer that holds the result (one of the two given).
		 */
		template< typename T >
		Polygon< T > &
		clipToFaceSides (const OrientedBox< T > & box, int k, Polygon< T > & polygon, Polygon< T > & scratch) noexcept
		{
			const int r1 = (k + 1) % 3;
			const int r2 = (k + 2) % 3;
			const T c1 = Detail::dot(box.axes[r1], box.centre);
			const T c2 = Detail::dot(box.axes[r2], box.centre);

			clipByPlane(polygon, box.axes[r1], c1 + box.halfExtents[r1], uint8_t{0}, scratch);
			clipByPlane(scratch, -box.axes[r1], box.halfExtents[r1] - c1, uint8_t{1}, polygon);
			clipByPlane(polygon, box.axes[r2], c2 + box.halfExtents[r2], uint8_t{2}, scratch);
			clipByPlane(scratch, -box.axes[r2], box.halfExtents[r2] - c2, uint8_t{3}, polygon);

			return polygon;
		}

		/** @brief The projection radius of a box on an axis: Σ e_m·|a_m·L|. */
		template< typename T >
		[[nodiscard]]
		inline
		T
		projectedRadius (const OrientedBox< T > & box, const Vector< 3, T > & axis) noexcept
		{
			return box.halfExtents[0] * std::abs(Detail::dot(box.axes[0], axis)) + box.halfExtents[1] * std::abs(Detail::dot(box.axes[1], axis)) +
				box.halfExtents[2] * std::abs(Detail::dot(box.axes[2], axis));
		}

		/** @brief The point of a box edge along axis i that lies furthest along the direction (or against it). */
		template< typename T >
		[[nodiscard]]
		Vector< 3, T >
		edgeCentre (const OrientedBox< T > & box, int edgeAxis, const Vector< 3, T > & direction, T sign) noexcept
		{
			T local[3];

			for ( int m = 0; m < 3; ++m )
			{
				local[m] = m == edgeAxis ? T{0} : (Detail::dot(box.axes[m], direction) >= T{0} ? box.halfExtents[m] : -box.halfExtents[m]) * sign;
			}

			return Detail::boxPoint(box.centre, box.axes.data(), local[0], local[1], local[2]);
		}
	}

	/**
	 * @brief Contact manifold of two oriented boxes, normal from the first to the second.
	 * @return bool False, with an empty manifold, when an axis separates them or no clipped vertex lies under the reference face.
	 */
	template< typename T >
	bool
	computeContactManifold (const OrientedBox< T > & boxA, const OrientedBox< T > & boxB, ContactManifold< T > & manifold) noexcept
	{
		using namespace BoxBoxDetail;

		manifold.reset();

		const Vector< 3, T > d = boxB.centre - boxA.centre;

		/* Rotation between the two frames, computed once. */
		T rotation[3][3];
		T absRotation[3][3];

		for ( int i = 0; i < 3; ++i )
		{
			for ( int j = 0; j < 3; ++j )
			{
				rotation[i][j] = Detail::dot(boxA.axes[i], boxB.axes[j]);
				absRotation[i][j] = std::abs(rotation[i][j]);
			}
		}

		const auto & eA = boxA.halfExtents;
		const auto & eB = boxB.halfExtents;
		int faceAxisA = 0;
		int faceAxisB = 0;
		T faceA = 0;
		T faceB = 0;

		for ( int k = 0; k < 3; ++k )
		{
			const T separation = std::abs(Detail::dot(d, boxA.axes[k])) - (eA[k] + eB[0] * absRotation[k][0] + eB[1] * absRotation[k][1] + eB[2] * absRotation[k][2]);

			if ( separation > T{0} )
			{
				return false;
			}

			if ( k == 0 || separation > faceA )
			{
				faceA = separation;
				faceAxisA = k;
			}
		}

		for ( int k = 0; k < 3; ++k )
		{
			const T separation = std::abs(Detail::dot(d, boxB.axes[k])) - (eB[k] + eA[0] * absRotation[0][k] + eA[1] * absRotation[1][k] + eA[2] * absRotation[2][k]);

			if ( separation > T{0} )
			{
				return false;
			}

			if ( k == 0 || separation > faceB )
			{
				faceB = separation;
				faceAxisB = k;
			}
		}

		int edgeI = -1;
		int edgeJ = -1;
		T edgeSeparation = -std::numeric_limits< T >::max();
		Vector< 3, T > edgeAxis = Detail::zero< T >();

		for ( int i = 0; i < 3; ++i )
		{
			for ( int j = 0; j < 3; ++j )
			{
				Vector< 3, T > axis = Detail::cross(boxA.axes[i], boxB.axes[j]);
				const T squared = Detail::lengthSquared(axis);

				if ( squared < T(1e-6) )
				{
					continue;
				}

				axis = axis / std::sqrt(squared);

				const T separation = std::abs(Detail::dot(d, axis)) - (projectedRadius(boxA, axis) + projectedRadius(boxB, axis));

				if ( separation > T{0} )
				{
					return false;
				}

				if ( separation > edgeSeparation )
				{
					edgeSeparation = separation;
					edgeI = i;
					edgeJ = j;
					edgeAxis = axis;
				}
			}
		}

		if ( edgeI >= 0 && edgeSeparation > T(0.95) * std::max(faceA, faceB) + T(1e-4) )
		{
			if ( Detail::dot(d, edgeAxis) < T{0} )
			{
				edgeAxis = -edgeAxis;
			}

			manifold.normal = edgeAxis;

			const Vector< 3, T > pA = edgeCentre(boxA, edgeI, edgeAxis, T{1});
			const Vector< 3, T > pB = edgeCentre(boxB, edgeJ, edgeAxis, T{-1});
			uint32_t sideBits = 0;

			for ( int m = 0; m < 3; ++m )
			{
				if ( m != edgeI )
				{
					sideBits = (sideBits << 1) | (Detail::dot(boxA.axes[m], edgeAxis) >= T{0} ? 1U : 0U);
				}

				if ( m != edgeJ )
				{
					sideBits = (sideBits << 1) | (Detail::dot(boxB.axes[m], edgeAxis) >= T{0} ? 1U : 0U);
				}
			}

			T s = 0;
			T t = 0;
			RoundShapesDetail::closestOfTwoSegments(pA, boxA.axes[edgeI], eA[edgeI], pB, boxB.axes[edgeJ], eB[edgeJ], s, t);

			const uint32_t featureId = static_cast< uint32_t >(edgeJ) | (static_cast< uint32_t >(edgeI) << 8) | (sideBits << 16) | 0x80000000U;

			return manifold.addPoint(((pA + boxA.axes[edgeI] * s) + (pB + boxB.axes[edgeJ] * t)) * T(0.5), -edgeSeparation, featureId);
		}

		const bool referenceIsB = faceB > T(0.98) * faceA + T(1e-4);
		const OrientedBox< T > & reference = referenceIsB ? boxB : boxA;
		const OrientedBox< T > & incident = referenceIsB ? boxA : boxB;
		const int k = referenceIsB ? faceAxisB : faceAxisA;
		const Vector< 3, T > towardsIncident = referenceIsB ? -d : d;
		const bool referenceNegative = !(Detail::dot(towardsIncident, reference.axes[k]) >= T{0});
		const Vector< 3, T > n = referenceNegative ? -reference.axes[k] : reference.axes[k];

		Polygon< T > polygon;
		Polygon< T > scratch;
		int incidentAxis = 0;
		bool incidentNegative = false;
		incidentFace(incident, n, polygon, incidentAxis, incidentNegative);

		const Polygon< T > & clipped = clipToFaceSides(reference, k, polygon, scratch);
		const T faceOffset = Detail::dot(n, reference.centre) + reference.halfExtents[k];
		const uint32_t faceBits = (incidentNegative ? 1U << 16 : 0U) | (static_cast< uint32_t >(incidentAxis) << 17) | (referenceNegative ? 1U << 24 : 0U) |
			(static_cast< uint32_t >(k) << 25) | (referenceIsB ? 1U << 30 : 0U);
		Candidates< T > candidates;

		for ( const auto & vertex : clipped )
		{
			const T separation = Detail::dot(n, vertex.position) - faceOffset;

			if ( separation <= T{0} && candidates.size() < candidates.capacity() )
			{
				candidates.emplace_back(Candidate< T >{vertex.position - n * (separation * T(0.5)), -separation, faceBits | vertex.featureId});
			}
		}

		if ( candidates.empty() )
		{
			return false;
		}

		manifold.normal = referenceIsB ? -n : n;
		reduceToFour(candidates, manifold.normal, manifold);

		return true;
	}
}
