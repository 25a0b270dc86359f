#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>

#include "Base/StaticVector.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Space3D/VectorHelpers.hpp"

/**
 * @brief Distance and closest points between two convex point sets (GJK on the Minkowski difference).
 * @note Pure functions on fixed-capacity inline storage: no allocation, callable from any thread.
 */
namespace Ovl::Base::Math::Space3D
{
	/** @brief The convex hull of at most eight points. */
	template< typename T >
	struct ConvexPolytope
	{
		static constexpr size_t MaxVertices = 8;

		StaticVector< Vector< 3, T >, MaxVertices > vertices;

		ConvexPolytope () noexcept = default;

		/** @brief The eight corners of a box; corner k takes +X when bit 0 is set, +Y with bit 1, +Z with bit 2. */
		explicit
		ConvexPolytope (const OrientedBox< T > & box) noexcept
		{
			const auto & e = box.halfExtents;

			for ( int corner = 0; corner < 8; ++corner )
			{
				const T sx = (corner & 1) != 0 ? e[0] : -e[0];
				const T sy = (corner & 2) != 0 ? e[1] : -e[1];
				const T sz = (corner & 4) != 0 ? e[2] : -e[2];

				vertices.emplace_back(Detail::boxPoint(box.centre, box.axes.data(), sx, sy, sz));
			}
		}

		/** @brief A polytope from a few points (at most eight). */
		ConvexPolytope (std::initializer_list< Vector< 3, T > > points) noexcept
		{
			for ( const auto & point : points )
			{
				if ( vertices.size() < MaxVertices )
				{
					vertices.emplace_back(point);
				}
			}
		}

		/** @brief A copy with every vertex moved by the offset, in the same order. */
		[[nodiscard]]
		ConvexPolytope
		translated (const Vector< 3, T > & offset) const noexcept
		{
			ConvexPolytope result;

			for ( const auto & vertex : vertices )
			{
				result.vertices.emplace_back(vertex + offset);
			}

			return result;
		}
	};

	/** @brief Result of closestPoints(): the closest pair and its distance, or the overlap flag (points then zero). */
	template< typename T >
	struct ClosestPoints
	{
		Vector< 3, T > pointOnA{T{0}, T{0}, T{0}};
		Vector< 3, T > pointOnB{T{0}, T{0}, T{0}};
		T distance{0};
		bool intersecting{false};
	};

	namespace ConvexDistanceDetail
	{
		/** @brief A point of the Minkowski difference with the two vertices that made it. */
		template< typename T >
		struct SimplexVertex
		{
			Vector< 3, T > pointOnA;
			Vector< 3, T > pointOnB;
			Vector< 3, T > difference;
		};

		template< typename T >
		using Simplex = StaticVector< SimplexVertex< T >, 4 >;

		template< typename T >
		using Weights = StaticVector< T, 4 >;

		inline constexpr float SmallestNormal = std::numeric_limits< float >::min();

		/** @brief The simplex becomes the listed vertices in list order, with the listed weights. */
		template< typename T >
		void
		keep (Simplex< T > & simplex, Weights< T > & weights, std::initializer_list< int > indices, std::initializer_list< T > newWeights) noexcept
		{
			SimplexVertex< T > kept[4];
			size_t count = 0;

			for ( const int index : indices )
			{
				kept[count++] = simplex[static_cast< size_t >(index)];
			}

			simplex.clear();
			weights.clear();

			for ( size_t index = 0; index < count; ++index )
			{
				simplex.emplace_back(kept[index]);
			}

			for ( const T weight : newWeights )
			{
				weights.emplace_back(weight);
			}
		}

		/** @brief Closest point of a two-vertex simplex to the origin. */
		template< typename T >
		void
		solveSegment (Simplex< T > & simplex, Weights< T > & weights) noexcept
		{
			const Vector< 3, T > p0 = simplex[0].difference;
			const Vector< 3, T > edge = simplex[1].difference - p0;
			const T edgeSquared = Detail::lengthSquared(edge);

			if ( edgeSquared <= SmallestNormal )
			{
				keep< T >(simplex, weights, {0}, {T{1}});

				return;
			}

			const T t = -Detail::dot(p0, edge) / edgeSquared;

			if ( t <= T{0} )
			{
				keep< T >(simplex, weights, {0}, {T{1}});
			}
			else if ( t >= T{1} )
			{
				keep< T >(simplex, weights, {1}, {T{1}});
			}
			else
			{
				weights[0] = T{1} - t;
				weights[1] = t;
			}
		}

		/** @brief Closest point of a three-vertex simplex to the origin (Voronoi regions of the triangle). */
		template< typename T >
		void
		solveTriangle (Simplex< T > & simplex, Weights< T > & weights) noexcept
		{
			const Vector< 3, T > a = simplex[0].difference;
			const Vector< 3, T > b = simplex[1].difference;
			const Vector< 3, T > c = simplex[2].difference;
			const Vector< 3, T > ab = b - a;
			const Vector< 3, T > ac = c - a;
			const T d1 = -Detail::dot(ab, a);
			const T d2 = -Detail::dot(ac, a);
			const T d3 = -Detail::dot(ab, b);
			const T d4 = -Detail::dot(ac, b);
			const T d5 = -Detail::dot(ab, c);
			const T d6 = -Detail::dot(ac, c);
			const T vc = d1 * d4 - d3 * d2;
			const T vb = d5 * d2 - d1 * d6;
			const T va = d3 * d6 - d5 * d4;

			if ( d1 <= T{0} && d2 <= T{0} )
			{
				keep< T >(simplex, weights, {0}, {T{1}});
			}
			else if ( d3 >= T{0} && d4 <= d3 )
			{
				keep< T >(simplex, weights, {1}, {T{1}});
			}
			else if ( vc <= T{0} && d1 >= T{0} && d3 <= T{0} && d1 - d3 > T{0} )
			{
				const T s = d1 / (d1 - d3);
				keep< T >(simplex, weights, {0, 1}, {T{1} - s, s});
			}
			else if ( d6 >= T{0} && d5 <= d6 )
			{
				keep< T >(simplex, weights, {2}, {T{1}});
			}
			else if ( vb <= T{0} && d2 >= T{0} && d6 <= T{0} && d2 - d6 > T{0} )
			{
				const T s = d2 / (d2 - d6);
				keep< T >(simplex, weights, {0, 2}, {T{1} - s, s});
			}
			else if ( va <= T{0} && d4 - d3 >= T{0} && d5 - d6 >= T{0} && (d4 - d3) + (d5 - d6) > T{0} )
			{
				const T s = (d4 - d3) / ((d4 - d3) + (d5 - d6));
				keep< T >(simplex, weights, {1, 2}, {T{1} - s, s});
			}
			else if ( va + vb + vc > SmallestNormal )
			{
				const T k = T{1} / (va + vb + vc);
				weights[0] = T{1} - vb * k - vc * k;
				weights[1] = vb * k;
				weights[2] = vc * k;
			}
			else
			{
				keep< T >(simplex, weights, {0, 1}, {T(0.5), T(0.5)});
				solveSegment(simplex, weights);
			}
		}

		/**
		 * @brief Closest point of a four-vertex simplex to the origin, through its faces.
		 * @return bool False when the origin lies inside the tetrahedron.
		 */
		template< typename T >
		bool
		solveTetrahedron (Simplex< T > & simplex, Weights< T > & weights) noexcept
		{
			T longestSquared = 0;

			for ( size_t i = 0; i < 4; ++i )
			{
				for ( size_t j = i + 1; j < 4; ++j )
				{
					longestSquared = std::max(longestSquared, Detail::lengthSquared(simplex[j].difference - simplex[i].difference));
				}
			}

			const T tolerance = T(1e-4) * std::sqrt(longestSquared);

			constexpr int Faces[4][4]{{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};

			Simplex< T > best;
			Weights< T > bestWeights;
			T bestSquared = std::numeric_limits< T >::max();
			bool found = false;

			for ( const auto & face : Faces )
			{
				const Vector< 3, T > & a = simplex[static_cast< size_t >(face[0])].difference;
				const Vector< 3, T > & b = simplex[static_cast< size_t >(face[1])].difference;
				const Vector< 3, T > & c = simplex[static_cast< size_t >(face[2])].difference;
				const Vector< 3, T > & d = simplex[static_cast< size_t >(face[3])].difference;
				const Vector< 3, T > normal = Detail::cross(b - a, c - a);
				const T sideOrigin = -Detail::dot(a, normal);
				const T sideOpposite = Detail::dot(d - a, normal);

				if ( !(sideOrigin * sideOpposite < T{0}) && !(std::abs(sideOpposite) <= Detail::length(normal) * tolerance) )
				{
					continue;
				}

				Simplex< T > candidate;
				Weights< T > candidateWeights;

				for ( int corner = 0; corner < 3; ++corner )
				{
					candidate.emplace_back(simplex[static_cast< size_t >(face[corner])]);
					candidateWeights.emplace_back(T{0});
				}

				solveTriangle(candidate, candidateWeights);

				Vector< 3, T > closest = Detail::zero< T >();

				for ( size_t index = 0; index < candidate.size(); ++index )
				{
					closest += candidate[index].difference * candidateWeights[index];
				}

				const T squared = Detail::lengthSquared(closest);

				if ( squared < bestSquared )
				{
					bestSquared = squared;
					best = candidate;
					bestWeights = candidateWeights;
					found = true;
				}
			}

			if ( !found )
			{
				return false;
			}

			simplex = best;
			weights = bestWeights;

			return true;
		}

		/** @brief Σ weightᵢ · differenceᵢ. */
		template< typename T >
		[[nodiscard]]
		Vector< 3, T >
		closestOfSimplex (const Simplex< T > & simplex, const Weights< T > & weights) noexcept
		{
			Vector< 3, T > result = Detail::zero< T >();

			for ( size_t index = 0; index < simplex.size(); ++index )
			{
				result += simplex[index].difference * weights[index];
			}

			return result;
		}

		/** @brief The first vertex with the strictly largest dot product with the direction. */
		template< typename T >
		[[nodiscard]]
		const Vector< 3, T > &
		support (const ConvexPolytope< T > & polytope, const Vector< 3, T > & direction) noexcept
		{
			size_t bestIndex = 0;
			T bestValue = Detail::dot(polytope.vertices[0], direction);

			for ( size_t index = 1; index < polytope.vertices.size(); ++index )
			{
				const T value = Detail::dot(polytope.vertices[index], direction);

				if ( value > bestValue )
				{
					bestValue = value;
					bestIndex = index;
				}
			}

			return polytope.vertices[bestIndex];
		}
	}

	/**
	 * @brief Distance and closest points between the convex hulls of two polytopes.
	 * @return ClosestPoints The pair with its distance, or intersecting = true (zero points) on overlap or an empty polytope.
	 */
	template< typename T >
	[[nodiscard]]
	ClosestPoints< T >
	closestPoints (const ConvexPolytope< T > & polytopeA, const ConvexPolytope< T > & polytopeB) noexcept
	{
		using namespace ConvexDistanceDetail;

		ClosestPoints< T > result;

		if ( polytopeA.vertices.empty() || polytopeB.vertices.empty() )
		{
			result.intersecting = true;

			return result;
		}

		Simplex< T > simplex;
		Weights< T > weights;
		simplex.emplace_back(SimplexVertex< T >{polytopeA.vertices[0], polytopeB.vertices[0], polytopeA.vertices[0] - polytopeB.vertices[0]});
		weights.emplace_back(T{1});

		int progress = 0;
		Vector< 3, T > closest = closestOfSimplex(simplex, weights);

		while ( true )
		{
			const T closestSquared = Detail::lengthSquared(closest);

			if ( closestSquared <= T(1e-10) )
			{
				result.intersecting = true;

				return result;
			}

			const Vector< 3, T > & a = support(polytopeA, -closest);
			const Vector< 3, T > & b = support(polytopeB, closest);
			const Vector< 3, T > w = a - b;

			if ( closestSquared - Detail::dot(closest, w) <= closestSquared * T(1.1920929e-5) )
			{
				break;
			}

			bool known = simplex.size() >= 4;

			for ( const auto & vertex : simplex )
			{
				known = known || Detail::lengthSquared(vertex.difference - w) <= T(1e-10);
			}

			if ( known )
			{
				break;
			}

			const Simplex< T > savedSimplex = simplex;
			const Weights< T > savedWeights = weights;

			simplex.emplace_back(SimplexVertex< T >{a, b, w});
			weights.emplace_back(T{0});

			switch ( simplex.size() )
			{
				case 2 :
					solveSegment(simplex, weights);
					break;

				case 3 :
					solveTriangle(simplex, weights);
					break;

				default :
					if ( !solveTetrahedron(simplex, weights) )
					{
						result.intersecting = true;

						return result;
					}
					break;
			}

			const Vector< 3, T > reduced = closestOfSimplex(simplex, weights);

			if ( Detail::lengthSquared(reduced) < closestSquared )
			{
				closest = reduced;

				if ( ++progress >= 64 )
				{
					break;
				}
			}
			else
			{
				simplex = savedSimplex;
				weights = savedWeights;

				break;
			}
		}

		Vector< 3, T > onA = Detail::zero< T >();
		Vector< 3, T > onB = Detail::zero< T >();

		for ( size_t index = 0; index < simplex.size(); ++index )
		{
			onA += simplex[index].pointOnA * weights[index];
			onB += simplex[index].pointOnB * weights[index];
		}

		result.pointOnA = onA;
		result.pointOnB = onB;
		result.distance = Detail::length(onA - onB);

		return result;
	}
}
