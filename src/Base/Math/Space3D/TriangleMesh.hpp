#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Space3D/TriangleContacts.hpp"
#include "Base/Math/Space3D/VectorHelpers.hpp"

namespace Ovl::Base::Math::Space3D
{
	/**
	 * @brief The collision form of a static triangle soup: kept triangles with their unit normals and active edges,
	 * ordered by a flat bounding-volume hierarchy.
	 * @note Built once by build(), then immutable: share it read-only (a shared pointer to a const mesh) between
	 * any number of threads. Queries walk the hierarchy with a fixed stack and never allocate.
	 */
	template< typename T = float >
	class TriangleMesh final
	{
		public:

			/** @brief A hierarchy node (36 bytes). An internal node's first child is the next node; leaves have a triangle count. */
			struct Node
			{
				Vector< 3, T > minimum;
				Vector< 3, T > maximum;
				uint32_t firstTriangle{0};
				/** 0 for an internal node. */
				uint32_t triangleCount{0};
				/** Index of an internal node's second child; 0 for a leaf. */
				uint32_t secondChild{0};
			};

			/** @brief The nearest triangle crossed by a segment. */
			struct RayHit
			{
				T fraction{0};
				uint32_t triangle{0};
			};

			/** @brief Edges whose two faces make an angle above this cosine are flat (5 degrees). */
			static constexpr T DefaultFlatCosine = T(0.9961947);

			TriangleMesh () noexcept = default;

			/**
			 * @brief Builds the mesh from vertices and index triples, dropping degenerate triangles.
			 * @param flatCosine Cosine above which an edge between two faces is flat (inactive); must lie in [−1, 1].
			 * @return bool True when at least one triangle was kept. On false the mesh is empty: no index,
			 * an index count not a multiple of 3, an index out of range, a referenced non-finite vertex,
			 * a bad flatCosine, or only degenerate triangles.
			 */
			bool
			build (std::span< const Vector< 3, T > > vertices, std::span< const uint32_t > indices, T flatCosine)
			{
				this->clear();

				if ( indices.empty() || indices.size() % 3 != 0 || !std::isfinite(flatCosine) || flatCosine < T{-1} || flatCosine > T{1} )
				{
					return false;
				}

				for ( const auto index : indices )
				{
					if ( index >= vertices.size() )
					{
						return false;
					}

					const auto & vertex = vertices[index];

					if ( !std::isfinite(vertex[0]) || !std::isfinite(vertex[1]) || !std::isfinite(vertex[2]) )
					{
						return false;
					}
				}

				const auto welded = weldedIdentifiers(vertices);
				std::vector< std::array< uint32_t, 3 > > weldedTriples;

				m_triangles.reserve(indices.size() / 3);
				m_normals.reserve(indices.size() / 3);
				weldedTriples.reserve(indices.size() / 3);

				for ( size_t offset = 0; offset < indices.size(); offset += 3 )
				{
					const auto & a = vertices[indices[offset]];
					const auto & b = vertices[indices[offset + 1]];
					const auto & c = vertices[indices[offset + 2]];
					const Vector< 3, T > crossed = Detail::cross(b - a, c - a);
					const T squared = Detail::lengthSquared(crossed);

					if ( squared <= T(1e-12) )
					{
						continue;
					}

					m_triangles.push_back(Triangle< T >{{a, b, c}});
					m_normals.push_back(crossed / std::sqrt(squared));
					weldedTriples.push_back({welded[indices[offset]], welded[indices[offset + 1]], welded[indices[offset + 2]]});
				}

				if ( m_triangles.empty() )
				{
					this->clear();

					return false;
				}

				this->computeActiveEdges(weldedTriples, flatCosine);
				this->buildHierarchy();

				return true;
			}

			/**
			 * @brief One identifier per vertex: exactly equal positions share the smallest index among them.
			 * @note Non-finite positions keep their own index.
			 */
			[[nodiscard]]
			static
			std::vector< uint32_t >
			weldedIdentifiers (std::span< const Vector< 3, T > > vertices)
			{
				const auto count = static_cast< uint32_t >(vertices.size());
				std::vector< uint32_t > sorted(count);
				std::iota(sorted.begin(), sorted.end(), 0U);

				const auto finite = [&vertices] (uint32_t index) noexcept {
					const auto & vertex = vertices[index];

					return std::isfinite(vertex[0]) && std::isfinite(vertex[1]) && std::isfinite(vertex[2]);
				};

				std::sort(sorted.begin(), sorted.end(), [&] (uint32_t lhs, uint32_t rhs) noexcept {
					const bool finiteLhs = finite(lhs);
					const bool finiteRhs = finite(rhs);

					if ( finiteLhs != finiteRhs )
					{
						return finiteLhs;
					}

					if ( finiteLhs )
					{
						const auto & a = vertices[lhs];
						const auto & b = vertices[rhs];

						for ( int axis = 0; axis < 3; ++axis )
						{
							if ( a[axis] < b[axis] )
							{
								return true;
							}

							if ( b[axis] < a[axis] )
							{
								return false;
							}
						}
					}

					return lhs < rhs;
				});

				std::vector< uint32_t > identifiers(count);

				for ( uint32_t position = 0; position < count; ++position )
				{
					const uint32_t index = sorted[position];

					if ( position > 0 && finite(index) && finite(sorted[position - 1]) )
					{
						const auto & previous = vertices[sorted[position - 1]];
						const auto & current = vertices[index];

						if ( previous[0] == current[0] && previous[1] == current[1] && previous[2] == current[2] )
						{
							identifiers[index] = identifiers[sorted[position - 1]];

							continue;
						}
					}

					identifiers[index] = index;
				}

				return identifiers;
			}

			/**
			 * @brief Replaces a contact normal found on an internal feature (face interior, inactive edge, vertex between two
			 * inactive edges) of a mesh triangle by the face normal on the normal's side, scaling the depths by their cosine.
			 * @note The contact generators place each point halfway between the two surfaces, normal pointing from the shape to
			 * the triangle: the feature is judged from the shape's side of the triangle's contact point (half a depth and a
			 * ten-thousandth of the triangle behind the point), since the midpoint of a shape past an edge lies over the face.
			 * @return bool False, the manifold unchanged, for an empty manifold, a normal already within 0.999999 of the face
			 * normal, or a point on an active feature.
			 */
			static
			bool
			correctInternalEdgeNormal (const Triangle< T > & triangle, const Vector< 3, T > & faceNormal, uint8_t activeEdges, ContactManifold< T > & manifold) noexcept
			{
				if ( manifold.points.empty() )
				{
					return false;
				}

				const Vector< 3, T > oriented = Detail::dot(faceNormal, manifold.normal) <= T{0} ? -faceNormal : faceNormal;
				const T cosine = Detail::dot(oriented, manifold.normal);

				if ( cosine >= T(0.999999) )
				{
					return false;
				}

				const T margin = T(1e-4) * std::sqrt(std::max({
					Detail::lengthSquared(triangle.vertices[1] - triangle.vertices[0]),
					Detail::lengthSquared(triangle.vertices[2] - triangle.vertices[1]),
					Detail::lengthSquared(triangle.vertices[0] - triangle.vertices[2])
				}));

				for ( const auto & point : manifold.points )
				{
					const Vector< 3, T > shapeSide = point.position - manifold.normal * (std::max(point.depth, T{0}) + margin);

					if ( !onInternalFeature(triangle, activeEdges, shapeSide) )
					{
						return false;
					}
				}

				manifold.normal = oriented;

				for ( auto & point : manifold.points )
				{
					point.depth *= std::max(cosine, T{0});
				}

				return true;
			}

			/**
			 * @brief The same test for a single contact point (shape-cast hits): the normal becomes the face normal on its side.
			 * @return bool False, the normal unchanged, when it already is the face normal or the point lies on an active feature.
			 */
			static
			bool
			correctInternalEdgeNormal (const Triangle< T > & triangle, const Vector< 3, T > & faceNormal, uint8_t activeEdges, const Vector< 3, T > & point, Vector< 3, T > & normal) noexcept
			{
				const Vector< 3, T > oriented = Detail::dot(faceNormal, normal) < T{0} ? -faceNormal : faceNormal;

				if ( Detail::dot(oriented, normal) >= T(0.999999) )
				{
					return false;
				}

				if ( !onInternalFeature(triangle, activeEdges, point) )
				{
					return false;
				}

				normal = oriented;

				return true;
			}

			/**
			 * @brief Calls visitor(triangle index) for every triangle of every leaf whose box overlaps the query box (touching counts).
			 * @note Triangles are not tested themselves: the visitor gets every candidate of the overlapping leaves.
			 */
			template< typename visitor_t >
			void
			forEachOverlapping (const Vector< 3, T > & minimum, const Vector< 3, T > & maximum, visitor_t && visitor) const
			{
				if ( m_nodes.empty() )
				{
					return;
				}

				uint32_t stack[MaxStack];
				size_t size = 0;
				uint32_t current = 0;

				while ( true )
				{
					const Node & node = m_nodes[current];

					if ( overlaps(node, minimum, maximum) )
					{
						if ( node.triangleCount > 0 )
						{
							for ( uint32_t index = node.firstTriangle; index < node.firstTriangle + node.triangleCount; ++index )
							{
								visitor(index);
							}
						}
						else
						{
							stack[size++] = node.secondChild;
							current += 1;

							continue;
						}
					}

					if ( size == 0 )
					{
						return;
					}

					current = stack[--size];
				}
			}

			/**
			 * @brief The first triangle (either side) crossed by the segment start → end.
			 * @return bool False when no triangle is crossed.
			 */
			bool
			raycast (const Vector< 3, T > & start, const Vector< 3, T > & end, RayHit & hit) const noexcept
			{
				if ( m_nodes.empty() )
				{
					return false;
				}

				const Vector< 3, T > direction = end - start;
				T inverse[3];

				for ( int axis = 0; axis < 3; ++axis )
				{
					inverse[axis] = T{1} / direction[axis];
				}

				bool found = false;
				T best = T{1};
				uint32_t stack[MaxStack];
				size_t size = 0;
				uint32_t current = 0;

				while ( true )
				{
					const Node & node = m_nodes[current];

					if ( segmentReachesBox(node, start, inverse, best) )
					{
						if ( node.triangleCount > 0 )
						{
							for ( uint32_t index = node.firstTriangle; index < node.firstTriangle + node.triangleCount; ++index )
							{
								T fraction = 0;

								if ( intersectSegment(m_triangles[index], start, direction, fraction) && (!found || fraction < best || (fraction == best && index < hit.triangle)) )
								{
									found = true;
									best = fraction;
									hit = {fraction, index};
								}
							}
						}
						else
						{
							stack[size++] = node.secondChild;
							current += 1;

							continue;
						}
					}

					if ( size == 0 )
					{
						return found;
					}

					current = stack[--size];
				}
			}

			/**
			 * @brief Where the segment start + f·direction (f in [0, 1]) crosses the triangle, on either side.
			 * @return bool False when it does not, or runs parallel to the plane.
			 */
			[[nodiscard]]
			static
			bool
			intersectSegment (const Triangle< T > & triangle, const Vector< 3, T > & start, const Vector< 3, T > & direction, T & fraction) noexcept
			{
				const auto & v = triangle.vertices;
				const Vector< 3, T > edge1 = v[1] - v[0];
				const Vector< 3, T > edge2 = v[2] - v[0];
				const Vector< 3, T > p = Detail::cross(direction, edge2);
				const T determinant = Detail::dot(edge1, p);

				if ( std::abs(determinant) <= std::numeric_limits< T >::min() )
				{
					return false;
				}

				const T inverse = T{1} / determinant;
				const Vector< 3, T > s = start - v[0];
				const T u = Detail::dot(s, p) * inverse;

				if ( u < T{0} || u > T{1} )
				{
					return false;
				}

				const Vector< 3, T > q = Detail::cross(s, edge1);
				const T w = Detail::dot(direction, q) * inverse;

				if ( w < T{0} || u + w > T{1} )
				{
					return false;
				}

				fraction = Detail::dot(edge2, q) * inverse;

				return fraction >= T{0} && fraction <= T{1};
			}

			/** @brief Kept triangles in hierarchy order. */
			[[nodiscard]] const std::vector< Triangle< T > > & triangles () const noexcept { return m_triangles; }

			/** @brief Unit face normal of each triangle, same index. */
			[[nodiscard]] const std::vector< Vector< 3, T > > & normals () const noexcept { return m_normals; }

			/** @brief Active-edge bits of each triangle (bit k: edge from vertex k to vertex k + 1 mod 3), same index. */
			[[nodiscard]] const std::vector< uint8_t > & activeEdges () const noexcept { return m_activeEdges; }

			/** @brief The hierarchy, depth first; node 0 is the root. */
			[[nodiscard]] const std::vector< Node > & nodes () const noexcept { return m_nodes; }

			/** @brief The root box (zero when empty). */
			[[nodiscard]] const Vector< 3, T > & boundsMinimum () const noexcept { return m_boundsMinimum; }

			[[nodiscard]] const Vector< 3, T > & boundsMaximum () const noexcept { return m_boundsMaximum; }

			/** @brief The number of kept triangles. */
			[[nodiscard]] size_t triangleCount () const noexcept { return m_triangles.size(); }

		private:

			/** Depth limit of the hierarchy, so a walk never holds more than this many pending nodes. */
			static constexpr uint32_t MaxDepth = 47;
			static constexpr size_t MaxStack = 64;
			static constexpr uint32_t LeafSize = 5;
			static constexpr int BinCount = 12;

			struct Edge
			{
				uint32_t largerId;
				uint32_t smallerId;
				uint32_t triangle;
				uint32_t slot;
			};

			struct Task
			{
				int32_t parent;
				uint32_t begin;
				uint32_t end;
				uint32_t depth;
			};

			struct Bounds
			{
				Vector< 3, T > minimum{std::numeric_limits< T >::max(), std::numeric_limits< T >::max(), std::numeric_limits< T >::max()};
				Vector< 3, T > maximum{-std::numeric_limits< T >::max(), -std::numeric_limits< T >::max(), -std::numeric_limits< T >::max()};

				void
				grow (const Vector< 3, T > & point) noexcept
				{
					for ( int axis = 0; axis < 3; ++axis )
					{
						minimum[axis] = std::min(minimum[axis], point[axis]);
						maximum[axis] = std::max(maximum[axis], point[axis]);
					}
				}

				void
				grow (const Bounds & other) noexcept
				{
					this->grow(other.minimum);
					this->grow(other.maximum);
				}

				void
				grow (const Triangle< T > & triangle) noexcept
				{
					for ( const auto & vertex : triangle.vertices )
					{
						this->grow(vertex);
					}
				}

				/** dx·dy + dy·dz + dz·dx. */
				[[nodiscard]]
				T
				area () const noexcept
				{
					const Vector< 3, T > size = maximum - minimum;

					return size[0] * size[1] + size[1] * size[2] + size[2] * size[0];
				}
			};

			void
			clear () noexcept
			{
				m_triangles.clear();
				m_normals.clear();
				m_activeEdges.clear();
				m_nodes.clear();
				m_boundsMinimum = Detail::zero< T >();
				m_boundsMaximum = Detail::zero< T >();
			}

			[[nodiscard]]
			static
			bool
			overlaps (const Node & node, const Vector< 3, T > & minimum, const Vector< 3, T > & maximum) noexcept
			{
				return node.minimum[0] <= maximum[0] && node.maximum[0] >= minimum[0] && node.minimum[1] <= maximum[1] && node.maximum[1] >= minimum[1] &&
					node.minimum[2] <= maximum[2] && node.maximum[2] >= minimum[2];
			}

			/** Slab test of the segment start + f·direction, f in [0, limit], against a node's box (conservative on its faces). */
			[[nodiscard]]
			static
			bool
			segmentReachesBox (const Node & node, const Vector< 3, T > & start, const T * inverse, T limit) noexcept
			{
				T low = 0;
				T high = limit;

				for ( int axis = 0; axis < 3; ++axis )
				{
					if ( std::isinf(inverse[axis]) )
					{
						if ( start[axis] < node.minimum[axis] || start[axis] > node.maximum[axis] )
						{
							return false;
						}

						continue;
					}

					T t1 = (node.minimum[axis] - start[axis]) * inverse[axis];
					T t2 = (node.maximum[axis] - start[axis]) * inverse[axis];

					if ( t1 > t2 )
					{
						std::swap(t1, t2);
					}

					/* Widened by a relative margin so that rounding never prunes a triangle lying on the box's face. */
					const T margin = (std::abs(t1) + std::abs(t2)) * T(1e-5) + T(1e-7);
					low = std::max(low, t1 - margin);
					high = std::min(high, t2 + margin);

					if ( low > high )
					{
						return false;
					}
				}

				return true;
			}

			[[nodiscard]]
			static
			bool
			onInternalFeature (const Triangle< T > & triangle, uint8_t activeEdges, const Vector< 3, T > & point) noexcept
			{
				using TriangleDetail::Region;

				Region region{};
				static_cast< void >(TriangleDetail::closestPointOnTriangle(point, triangle, region));

				const bool ab = (activeEdges & 1U) != 0;
				const bool bc = (activeEdges & 2U) != 0;
				const bool ca = (activeEdges & 4U) != 0;

				switch ( region )
				{
					case Region::Face :
						return true;

					case Region::EdgeAB :
						return !ab;

					case Region::EdgeBC :
						return !bc;

					case Region::EdgeAC :
						return !ca;

					case Region::VertexA :
						return !ab && !ca;

					case Region::VertexB :
						return !ab && !bc;

					case Region::VertexC :
						return !bc && !ca;
				}

				return false;
			}

			void
			computeActiveEdges (const std::vector< std::array< uint32_t, 3 > > & welded, T flatCosine)
			{
				std::vector< Edge > edges;
				edges.reserve(welded.size() * 3);

				for ( uint32_t triangle = 0; triangle < welded.size(); ++triangle )
				{
					for ( uint32_t slot = 0; slot < 3; ++slot )
					{
						const uint32_t first = welded[triangle][slot];
						const uint32_t second = welded[triangle][(slot + 1) % 3];

						edges.push_back({std::max(first, second), std::min(first, second), triangle, slot});
					}
				}

				std::sort(edges.begin(), edges.end(), [] (const Edge & lhs, const Edge & rhs) noexcept {
					if ( lhs.smallerId != rhs.smallerId )
					{
						return lhs.smallerId < rhs.smallerId;
					}

					if ( lhs.largerId != rhs.largerId )
					{
						return lhs.largerId < rhs.largerId;
					}

					return lhs.triangle < rhs.triangle;
				});

				m_activeEdges.assign(welded.size(), uint8_t{7});

				size_t runStart = 0;

				while ( runStart < edges.size() )
				{
					size_t runEnd = runStart + 1;

					while ( runEnd < edges.size() && edges[runEnd].smallerId == edges[runStart].smallerId && edges[runEnd].largerId == edges[runStart].largerId )
					{
						++runEnd;
					}

					if ( runEnd - runStart == 2 )
					{
						const Edge & first = edges[runStart];
						const Edge & second = edges[runStart + 1];
						const auto & n1 = m_normals[first.triangle];
						const auto & n2 = m_normals[second.triangle];
						const T cosine = Detail::dot(n1, n2);
						bool inactive = false;

						if ( cosine >= flatCosine )
						{
							inactive = true;
						}
						else if ( cosine > T(-0.999) )
						{
							const auto & r = m_triangles[first.triangle].vertices[first.slot];
							const auto & q = m_triangles[second.triangle].vertices[(second.slot + 2) % 3];

							inactive = Detail::dot(n1, q - r) > T(1e-6);
						}

						if ( inactive )
						{
							m_activeEdges[first.triangle] &= static_cast< uint8_t >(~(1U << first.slot));
							m_activeEdges[second.triangle] &= static_cast< uint8_t >(~(1U << second.slot));
						}
					}

					runStart = runEnd;
				}
			}

			[[nodiscard]]
			static
			uint32_t
			binOf (T value, T origin, T scale) noexcept
			{
				const auto bin = static_cast< uint32_t >((value - origin) * scale);

				return std::min(bin, static_cast< uint32_t >(BinCount - 1));
			}

			[[nodiscard]]
			uint32_t
			splitPosition (const std::vector< Vector< 3, T > > & centroids, std::vector< uint32_t > & order, uint32_t begin, uint32_t end, const Vector< 3, T > & centroidMinimum, const Vector< 3, T > & centroidMaximum) const
			{
				const Vector< 3, T > extent = centroidMaximum - centroidMinimum;
				int axis = 0;

				if ( extent[2] > std::max(extent[0], extent[1]) )
				{
					axis = 2;
				}
				else if ( extent[1] > extent[0] )
				{
					axis = 1;
				}

				const uint32_t mid = begin + (end - begin) / 2;

				if ( !(extent[axis] > T{0}) )
				{
					return mid;
				}

				const T scale = T(BinCount) / extent[axis];
				const T origin = centroidMinimum[axis];
				uint32_t counts[BinCount]{};
				Bounds boxes[BinCount];

				for ( uint32_t position = begin; position < end; ++position )
				{
					const uint32_t triangle = order[position];
					const uint32_t bin = binOf(centroids[triangle][axis], origin, scale);

					++counts[bin];
					boxes[bin].grow(m_triangles[triangle]);
				}

				T leftCost[BinCount - 1];
				Bounds accumulated;
				uint32_t count = 0;

				for ( int bin = 0; bin < BinCount - 1; ++bin )
				{
					count += counts[bin];

					if ( counts[bin] > 0 )
					{
						accumulated.grow(boxes[bin]);
					}

					leftCost[bin] = count > 0 ? static_cast< T >(count) * accumulated.area() : T{0};
				}

				const uint32_t total = end - begin;
				T bestCost = std::numeric_limits< T >::max();
				int splitBin = -1;
				Bounds right;
				uint32_t rightCount = 0;

				for ( int bin = BinCount - 1; bin >= 1; --bin )
				{
					rightCount += counts[bin];

					if ( counts[bin] > 0 )
					{
						right.grow(boxes[bin]);
					}

					if ( rightCount > 0 && rightCount < total )
					{
						const T cost = static_cast< T >(rightCount) * right.area() + leftCost[bin - 1];

						if ( cost < bestCost )
						{
							bestCost = cost;
							splitBin = bin;
						}
					}
				}

				if ( splitBin >= 0 )
				{
					const auto split = std::stable_partition(order.begin() + begin, order.begin() + end, [&] (uint32_t triangle) noexcept {
						return binOf(centroids[triangle][axis], origin, scale) < static_cast< uint32_t >(splitBin);
					});

					return static_cast< uint32_t >(split - order.begin());
				}

				if ( mid == end )
				{
					return mid;
				}

				std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
					[&] (uint32_t lhs, uint32_t rhs) noexcept { return centroids[lhs][axis] < centroids[rhs][axis]; });

				return mid;
			}

			void
			buildHierarchy ()
			{
				const auto count = static_cast< uint32_t >(m_triangles.size());
				std::vector< Vector< 3, T > > centroids;
				centroids.reserve(count);

				for ( const auto & triangle : m_triangles )
				{
					const auto & v = triangle.vertices;
					centroids.push_back((v[0] + v[1] + v[2]) * T(0.33333334));
				}

				std::vector< uint32_t > order(count);
				std::iota(order.begin(), order.end(), 0U);

				m_nodes.clear();
				m_nodes.reserve(count / 2 + 1);

				std::vector< Task > tasks;
				tasks.push_back({-1, 0, count, 0});

				while ( !tasks.empty() )
				{
					Task task = tasks.back();
					tasks.pop_back();

					while ( true )
					{
						const auto nodeIndex = static_cast< uint32_t >(m_nodes.size());
						m_nodes.emplace_back();

						if ( task.parent != -1 )
						{
							m_nodes[static_cast< size_t >(task.parent)].secondChild = nodeIndex;
						}

						Bounds box;
						Bounds centroidBox;

						for ( uint32_t position = task.begin; position < task.end; ++position )
						{
							box.grow(m_triangles[order[position]]);
							centroidBox.grow(centroids[order[position]]);
						}

						m_nodes[nodeIndex].minimum = box.minimum;
						m_nodes[nodeIndex].maximum = box.maximum;

						uint32_t split = task.begin;

						if ( task.end - task.begin >= LeafSize && task.depth < MaxDepth )
						{
							split = this->splitPosition(centroids, order, task.begin, task.end, centroidBox.minimum, centroidBox.maximum);
						}

						if ( split == task.begin )
						{
							m_nodes[nodeIndex].firstTriangle = task.begin;
							m_nodes[nodeIndex].triangleCount = task.end - task.begin;

							break;
						}

						tasks.push_back({static_cast< int32_t >(nodeIndex), split, task.end, task.depth + 1});
						task = {-1, task.begin, split, task.depth + 1};
					}
				}

				std::vector< Triangle< T > > triangles(count);
				std::vector< Vector< 3, T > > normals(count);
				std::vector< uint8_t > activeEdges(count);

				for ( uint32_t position = 0; position < count; ++position )
				{
					triangles[position] = m_triangles[order[position]];
					normals[position] = m_normals[order[position]];
					activeEdges[position] = m_activeEdges[order[position]];
				}

				m_triangles = std::move(triangles);
				m_normals = std::move(normals);
				m_activeEdges = std::move(activeEdges);
				m_boundsMinimum = m_nodes[0].minimum;
				m_boundsMaximum = m_nodes[0].maximum;
			}

			std::vector< Triangle< T > > m_triangles;
			std::vector< Vector< 3, T > > m_normals;
			std::vector< uint8_t > m_activeEdges;
			std::vector< Node > m_nodes;
			Vector< 3, T > m_boundsMinimum;
			Vector< 3, T > m_boundsMaximum;
	};
}
