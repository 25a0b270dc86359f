#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <new>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include "Base/FlatHashMap.hpp"
#include "Base/LargePages.hpp"
#include "Base/Logging.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Base/ThreadPool.hpp"
#include "Shape.hpp"
#include "ShapeProcessor.hpp"

namespace Ovl::Base::VertexFactory
{
	/* The collapse queue and its candidates (CollapseQueue.hpp), which only the decimator's own sources need. */
	struct CollapseCandidate;
	class CollapseQueue;

	/**
	 * @brief Reduces the triangle count of a shape by repeated edge collapses, cheapest first, under a
	 * quadric error metric; optionally bakes the removed detail into a tangent-space normal map.
	 * @note Open boundaries, texture seams and group borders are held by penalty quadrics; every collapse
	 * passes a link-condition, a normal-flip, a sliver and a texture fold-over test. The result depends only
	 * on the inputs. The two shapes must outlive the decimator and stay unchanged while it runs; the stop
	 * token is the only input another thread may change. One call at a time per decimator.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	class ShapeDecimator final
	{
		public:

			using ShapeType = Shape< vertex_data_t, index_data_t >;
			using Vector3 = Math::Vector< 3, vertex_data_t >;
			using NormalMap = PixelFactory::Pixmap< uint8_t >;

			static constexpr auto ClassId{"VertexFactory::ShapeDecimator"};

			/** @brief The upper triangle of a symmetric 4 × 4 matrix: a², ab, ac, ad, b², bc, bd, c², cd, d². */
			struct Quadric
			{
				std::array< double, 10 > q{};

				/** @brief The outer product of the plane (a, b, c, d) with itself. */
				[[nodiscard]]
				static constexpr Quadric
				plane (double a, double b, double c, double d) noexcept
				{
					return {{a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d}};
				}

				/** @brief Every element times a factor. */
				[[nodiscard]]
				constexpr Quadric
				scaled (double factor) const noexcept
				{
					Quadric result = *this;

					for ( auto & element : result.q )
					{
						element *= factor;
					}

					return result;
				}

				constexpr Quadric &
				operator+= (const Quadric & other) noexcept
				{
					for ( size_t index = 0; index < q.size(); ++index )
					{
						q[index] += other.q[index];
					}

					return *this;
				}

				[[nodiscard]]
				friend constexpr Quadric
				operator+ (Quadric lhs, const Quadric & rhs) noexcept
				{
					return lhs += rhs;
				}
			};

			/**
			 * @brief A growable array whose blocks come from a monotonic arena: a full list doubles (8 when
			 * empty) into a new block and abandons the old one. Element types are trivially copyable.
			 */
			template< typename element_t >
			requires std::is_trivially_copyable_v< element_t >
			struct ArenaList
			{
				element_t * elements{nullptr};
				std::pmr::memory_resource * arena{nullptr};
				uint32_t size{0};
				uint32_t capacity{0};

				[[nodiscard]] element_t * begin () const noexcept { return elements; }

				[[nodiscard]] element_t * end () const noexcept { return elements + size; }

				[[nodiscard]] element_t & operator[] (size_t index) const noexcept { return elements[index]; }

				void
				pushBack (const element_t & value)
				{
					if ( size == capacity )
					{
						const uint32_t grown = size == 0 ? 8 : 2 * size;
						auto * block = static_cast< element_t * >(arena->allocate(grown * sizeof(element_t), alignof(element_t)));

						std::uninitialized_copy(elements, elements + size, block);
						elements = block;
						capacity = grown;
					}

					elements[size++] = value;
				}
			};

			/**
			 * @brief A vertex's list of indices: up to eight inside the vertex record, so that reading a short list
			 * costs no other cache line; a full list doubles into a block of the arena and abandons the old storage.
			 */
			struct AdjacencyList
			{
				static constexpr uint32_t LocalCapacity{8};

				uint32_t * spill{nullptr};
				uint32_t size{0};
				uint32_t capacity{LocalCapacity};
				std::array< uint32_t, LocalCapacity > local{};

				[[nodiscard]] uint32_t * begin () noexcept { return spill != nullptr ? spill : local.data(); }

				[[nodiscard]] const uint32_t * begin () const noexcept { return spill != nullptr ? spill : local.data(); }

				[[nodiscard]] uint32_t * end () noexcept { return this->begin() + size; }

				[[nodiscard]] const uint32_t * end () const noexcept { return this->begin() + size; }

				[[nodiscard]] uint32_t operator[] (size_t index) const noexcept { return this->begin()[index]; }

				void
				pushBack (uint32_t value, std::pmr::memory_resource & arena)
				{
					if ( size == capacity )
					{
						const auto grown = 2 * capacity;
						auto * block = static_cast< uint32_t * >(arena.allocate(grown * sizeof(uint32_t), alignof(uint32_t)));

						std::copy(this->begin(), this->end(), block);
						spill = block;
						capacity = grown;
					}

					this->begin()[size++] = value;
				}

				[[nodiscard]]
				bool
				contains (uint32_t value) const noexcept
				{
					return std::find(this->begin(), this->end(), value) != this->end();
				}

				/** @brief Removes every element for which the predicate holds; the rest keep their order. */
				template< typename predicate_t >
				void
				eraseIf (predicate_t && predicate)
				{
					size = static_cast< uint32_t >(std::remove_if(this->begin(), this->end(), predicate) - this->begin());
				}
			};

			/** @brief Appends the value unless a linear search finds it. */
			static void
			insertUnique (AdjacencyList & list, uint32_t value, std::pmr::memory_resource & arena)
			{
				if ( !list.contains(value) )
				{
					list.pushBack(value, arena);
				}
			}

			/** @brief Removes the first occurrence of the value; the rest keep their order. */
			static void
			eraseValue (AdjacencyList & list, uint32_t value)
			{
				const auto found = std::find(list.begin(), list.end(), value);

				if ( found != list.end() )
				{
					std::copy(found + 1, list.end(), found);
					--list.size;
				}
			}

			/** @brief Welded vertices: their representative source vertices, and three welded corners per source triangle. */
			struct WorkMesh
			{
				std::vector< uint32_t > representatives;
				std::vector< uint32_t > corners;
			};

			/* Four cache lines: what a candidate reads (quadric, position, version) in the first two, then the lists with their
			 * first elements. */
			struct alignas(64) VertexData
			{
				Quadric quadric;
				Vector3 position;
				uint32_t version{0};
				uint32_t sourceIndex{0};
				bool removed{false};
				AdjacencyList triangles;
				AdjacencyList neighbours;
				/* The queue slots of the edges that end at this vertex, in no particular order. */
				AdjacencyList edges;
			};

			static_assert(sizeof(VertexData) == 256);

			/* 16 bytes; a triangle's index is its source triangle's. */
			struct TriangleData
			{
				std::array< uint32_t, 3 > corners{0, 0, 0};
				/* The group, below 2^31 (a shape cannot hold enough triangles for more groups). */
				uint32_t group : 31 {0};
				uint32_t removed : 1 {0};
			};

			/* The working records, read in the order of the collapses: offered huge pages. */
			using VertexList = std::vector< VertexData, LargePageAllocator< VertexData > >;
			using TriangleList = std::vector< TriangleData, LargePageAllocator< TriangleData > >;

			/** @brief The distinct texture coordinates (u, v, w) used by the corners of each welded vertex, in order of appearance. */
			struct CornerUVTable
			{
				/* The first variant and the count of each welded vertex, side by side: the fold-over test of every
				 * collapse reads them, and most vertices have one variant. A vertex with more has all of them in a list. */
				struct Head
				{
					Vector3 first;
					uint32_t count{0};
					uint32_t list{0};
				};

				const ShapeType & source;
				const WorkMesh & mesh;
				std::vector< Head, LargePageAllocator< Head > > heads;
				std::vector< ArenaList< Vector3 > > lists;
				bool valid{false};
				bool cancelled{false};

				CornerUVTable (const ShapeType & sourceShape, const WorkMesh & workMesh, std::pmr::memory_resource * arena, const std::stop_token & stopToken)
					: source{sourceShape}, mesh{workMesh}
				{
					const auto & triangles = source.triangles();
					const auto & vertices = source.vertices();

					valid = triangles.size() == mesh.corners.size() / 3;

					if ( !valid )
					{
						return;
					}

					heads.resize(mesh.representatives.size());

					for ( size_t triangle = 0; triangle < triangles.size(); ++triangle )
					{
						if ( triangle % PollInterval == 0 && stopToken.stop_requested() )
						{
							valid = false;
							cancelled = true;

							return;
						}

						for ( size_t corner = 0; corner < 3; ++corner )
						{
							const auto & uv = vertices[triangles[triangle].vertexIndices[corner]].textureCoordinates;
							auto & head = heads[mesh.corners[3 * triangle + corner]];
							const auto near = [&uv] (const Vector3 & entry) {
								return Vector3::distanceSquared(entry, uv) <= vertex_data_t(1e-10);
							};

							if ( head.count == 0 )
							{
								head = {uv, 1, 0};
							}
							else if ( head.count == 1 )
							{
								if ( !near(head.first) )
								{
									head.count = 2;
									head.list = static_cast< uint32_t >(lists.size());
									lists.push_back({nullptr, arena, 0, 0});
									lists.back().pushBack(head.first);
									lists.back().pushBack(uv);
								}
							}
							else if ( auto & list = lists[head.list]; std::none_of(list.begin(), list.end(), near) )
							{
								list.pushBack(uv);
								++head.count;
							}
						}
					}
				}

				/** @brief Whether the table holds variants for a welded vertex. */
				[[nodiscard]]
				bool
				hasVariants (uint32_t vertex) const noexcept
				{
					return valid && vertex < heads.size() && heads[vertex].count > 0;
				}

				/** @brief A variant of a welded vertex, by its index below the vertex's count. */
				[[nodiscard]]
				const Vector3 &
				variant (uint32_t vertex, uint32_t index) const noexcept
				{
					const auto & head = heads[vertex];

					return head.count == 1 ? head.first : lists[head.list][index];
				}

				/** @brief The index of the variant of a welded vertex nearest to a source vertex's texture coordinates (the vertex must have variants). */
				[[nodiscard]]
				uint32_t
				nearestVariant (uint32_t vertex, index_data_t sourceVertex) const noexcept
				{
					const auto & head = heads[vertex];

					if ( head.count == 1 )
					{
						return 0;
					}

					const auto & list = lists[head.list];
					const auto & uv = source.vertices()[sourceVertex].textureCoordinates;
					uint32_t best = 0;
					auto bestDistance = Vector3::distanceSquared(list[0], uv);

					for ( uint32_t index = 1; index < list.size; ++index )
					{
						const auto distance = Vector3::distanceSquared(list[index], uv);

						if ( distance < bestDistance )
						{
							best = index;
							bestDistance = distance;
						}
					}

					return best;
				}

				/**
				 * @brief The texture coordinates of a welded vertex nearest to a source corner's, or its representative's
				 * without variants. The corner's source vertex is asked of the function only when the vertex has more
				 * than one variant, which spares a read of the source triangle for most vertices.
				 */
				template< typename source_vertex_t >
				[[nodiscard]]
				Vector3
				nearestCoordinates (uint32_t vertex, source_vertex_t && sourceVertex) const noexcept
				{
					if ( !this->hasVariants(vertex) )
					{
						return source.vertices()[mesh.representatives[vertex]].textureCoordinates;
					}

					const auto & head = heads[vertex];

					return head.count == 1 ? head.first : lists[head.list][this->nearestVariant(vertex, sourceVertex())];
				}
			};

			struct OutputVertexKey
			{
				uint32_t vertex{0};
				uint64_t variant{0};

				friend constexpr bool operator== (const OutputVertexKey &, const OutputVertexKey &) noexcept = default;
			};

			struct OutputVertexKeyHash
			{
				[[nodiscard]]
				constexpr uint64_t
				operator() (const OutputVertexKey & key) const noexcept
				{
					return PortableHash::combine(PortableHash::mix(key.vertex), key.variant);
				}
			};

			/** @brief Stop-token polling interval of the linear phases. */
			static constexpr size_t PollInterval{4096};
			/** @brief Stop-token polling interval of the collapse loop, in queue pops. */
			static constexpr size_t CollapsePollInterval{256};
			/** @brief Dilation passes of a baked normal map. */
			static constexpr uint32_t DilationIterations{8};
			/** @brief Cells per axis of the detail grid of the bake. */
			static constexpr uint32_t DetailGridResolution{128};
			/** @brief Cells per axis of the texture-space grid of the bake. */
			static constexpr uint32_t UVGridResolution{64};

			/**
			 * @brief Sets up a decimation; nothing is computed before decimate().
			 * @param source The shape to reduce.
			 * @param detail The full-detail surface that normal-map baking samples (usually the source).
			 * @param targetRatio The wanted fraction of the source triangle count.
			 * @param penaltyWeight The weight of the boundary planes and of the seam constraints.
			 * @param normalMapSize The edge of the square normal map to bake; 0 bakes nothing.
			 * @param threadPool Spreads the bake's rows over workers; null bakes on the calling thread.
			 * @param stopToken Cancels the whole call.
			 */
			ShapeDecimator (const ShapeType & source, const ShapeType & detail, float targetRatio, float penaltyWeight = 1000.0F, uint32_t normalMapSize = 0, ThreadPool * threadPool = nullptr, std::stop_token stopToken = {}) noexcept
				: m_source{source}, m_detail{detail}, m_targetRatio{targetRatio}, m_penaltyWeight{penaltyWeight}, m_normalMapSize{normalMapSize}, m_threadPool{threadPool}, m_stopToken{std::move(stopToken)}
			{
			}

			/** @brief The decimator keeps references: temporaries are refused at compile time. */
			ShapeDecimator (ShapeType &&, const ShapeType &, float, float = 1000.0F, uint32_t = 0, ThreadPool * = nullptr, std::stop_token = {}) = delete;
			ShapeDecimator (const ShapeType &, ShapeType &&, float, float = 1000.0F, uint32_t = 0, ThreadPool * = nullptr, std::stop_token = {}) = delete;

			/**
			 * @brief Reduces the source.
			 * @return A copy of the source without triangles or for a ratio of 1 or more; the reduced shape;
			 * an empty shape when a source triangle names a missing vertex (Error message) or on a stop request.
			 * When the normal-map size is not 0, the held normal map is replaced by the bake of the result.
			 */
			[[nodiscard]]
			ShapeType
			decimate () const;

			/** @brief The normal map of the last decimate() with a non-zero size; empty before. Owner's thread. */
			[[nodiscard]]
			const NormalMap & normalMap () const noexcept { return m_normalMap; }

			/**
			 * @brief Bakes a square tangent-space normal map of a low-detail shape from the normals of the
			 * detail shape, then dilates it by 8 texels.
			 * @note The low shape's texture coordinates must lie in [0, 1]². Rows run on the thread pool when
			 * there is one, with the same result. Triangles naming missing vertices are ignored.
			 * @return The RGBA map (flat normal (128, 128, 255, 255) where nothing was baked), or an empty pixmap
			 * on a stop request.
			 */
			[[nodiscard]]
			NormalMap
			bakeNormalMap (const ShapeType & low, uint32_t size) const;

			/**
			 * @brief Spreads filled texels into the empty texels next to them, one ring per iteration.
			 * @note A texel whose first three channels are exactly (128, 128, 255) is empty; it takes every
			 * channel of its first filled 8-neighbour (row above left to right, same row, row below). A pixmap of
			 * fewer than three channels is left alone.
			 */
			static void
			dilateNormalMap (NormalMap & map, uint32_t iterations);

			/** @brief The target triangle count: round(T × ratio) in float, halves away from zero, at least 4. */
			[[nodiscard]]
			static size_t
			targetTriangleCount (size_t triangleCount, float targetRatio) noexcept;

			/** @brief The tie-break key of a candidate: mix(mix((v1 << 32) | v2) XOR ((first << 32) | second)). */
			[[nodiscard]]
			static constexpr uint64_t
			tieBreakKey (uint32_t first, uint32_t second, uint32_t firstVersion, uint32_t secondVersion) noexcept
			{
				const auto versions = (static_cast< uint64_t >(firstVersion) << 32) | secondVersion;
				const auto pair = (static_cast< uint64_t >(first) << 32) | second;

				return PortableHash::mix(PortableHash::mix(versions) ^ pair);
			}

			/** @brief The quadric at a point: v^T Q v with the terms added left to right in double (not clamped). */
			[[nodiscard]]
			static constexpr double
			evaluateQuadric (const Quadric & quadric, const Vector3 & point) noexcept
			{
				const auto & q = quadric.q;
				const auto x = static_cast< double >(point[0]);
				const auto y = static_cast< double >(point[1]);
				const auto z = static_cast< double >(point[2]);

				return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
			}

			/**
			 * @brief Where a collapse of the edge (p1, p2) puts the survivor: the minimum of the quadric when it
			 * is well defined and within twice the edge length of the midpoint, otherwise the cheapest of the
			 * midpoint (preferred on ties), p1 and p2.
			 */
			[[nodiscard]]
			static Vector3
			computeOptimalPosition (const Quadric & quadric, const Vector3 & p1, const Vector3 & p2) noexcept;

		private:

			/* Welding key: the position in steps of 1/10000. */
			using WeldKey = std::array< int64_t, 3 >;

			struct WeldKeyHash
			{
				[[nodiscard]]
				constexpr uint64_t
				operator() (const WeldKey & key) const noexcept
				{
					auto hash = PortableHash::mix(static_cast< uint64_t >(key[0]));
					hash = PortableHash::combine(hash, static_cast< uint64_t >(key[1]));

					return PortableHash::combine(hash, static_cast< uint64_t >(key[2]));
				}
			};

			/* Marks a taken slot in the scratch list of requeueEdges(). */
			static constexpr uint32_t Unused{std::numeric_limits< uint32_t >::max()};

			/* The run and the working records (ShapeDecimator.cpp). */

			[[nodiscard]]
			static int64_t
			weldComponent (vertex_data_t coordinate) noexcept;

			[[nodiscard]]
			bool
			polledStop (size_t counter) const noexcept;

			/* Welds source vertices whose positions share a key; false on a stop request. */
			bool
			buildWorkMesh (WorkMesh & mesh) const;

			bool
			initializeData (const WorkMesh & mesh, std::pmr::memory_resource * arena, VertexList & vertexData, TriangleList & triangleData) const;

			/* The quadric collapse (ShapeDecimator.Collapse.cpp). */

			bool
			computeInitialQuadrics (VertexList & vertexData, const TriangleList & triangleData) const;

			/* Where the collapse of second into first puts the survivor. */
			[[nodiscard]]
			static Vector3
			collapsePosition (const VertexList & vertexData, uint32_t first, uint32_t second) noexcept;

			[[nodiscard]]
			static CollapseCandidate
			makeCandidate (const VertexList & vertexData, uint32_t first, uint32_t second);

			/* One slot per edge of the triangles, listed at both its ends, every slot queued. */
			bool
			buildCollapseQueue (VertexList & vertexData, const TriangleList & triangleData, CollapseQueue & queue, std::pmr::memory_resource & arena) const;

			/* The collapse loop; false on a stop request. */
			bool
			collapse (VertexList & vertexData, TriangleList & triangleData, const CornerUVTable & cornerTable, CollapseQueue & queue, std::pmr::memory_resource & arena, size_t liveCount, size_t target) const;

			/*
			 * After the collapse of an edge (its slot popped): the survivor's edges become one slot per neighbour
			 * with a fresh candidate, reusing the slots of the two ends' old edges; the rest are released.
			 * The scratch list (slot, far end) is only working space.
			 */
			static void
			requeueEdges (VertexList & vertexData, CollapseQueue & queue, std::pmr::memory_resource & arena, uint32_t collapsedSlot, uint32_t first, uint32_t second, std::vector< std::pair< uint32_t, uint32_t > > & scratch);

			/* Allowed when the two vertices share at most two neighbours. */
			[[nodiscard]]
			static bool
			checkLinkCondition (const VertexList & vertexData, uint32_t first, uint32_t second) noexcept;

			/* Calls a function with (triangle corners, index of the moving corner) for the triangles that move in either direction. */
			template< typename function_t >
			static bool
			anyMovingTriangle (const VertexList & vertexData, const TriangleList & triangleData, uint32_t first, uint32_t second, function_t && problem)
			{
				const std::array< std::pair< uint32_t, uint32_t >, 2 > passes{{{first, second}, {second, first}}};

				for ( const auto & [moving, other] : passes )
				{
					for ( const auto triangleIndex : vertexData[moving].triangles )
					{
						const auto & triangle = triangleData[triangleIndex];

						if ( triangle.removed || std::find(triangle.corners.begin(), triangle.corners.end(), other) != triangle.corners.end() )
						{
							continue;
						}

						if ( problem(triangle.corners, moving) )
						{
							return true;
						}
					}
				}

				return false;
			}

			/*
			 * True when a moving triangle would degenerate or turn by more than about 78.5 degrees (the normal-flip test),
			 * or become a sliver (quality 4√3 × area / perimeter² below 0.02). Both tests of a triangle share its moved
			 * cross product, in one pass over the moving triangles.
			 */
			[[nodiscard]]
			static bool
			checkMovedTriangles (const VertexList & vertexData, const TriangleList & triangleData, uint32_t first, uint32_t second, const Vector3 & position);

			/* Boundaries, seams and texture coordinates (ShapeDecimator.Seams.cpp). */

			bool
			applyBoundaryAndSeamPenalties (VertexList & vertexData, const TriangleList & triangleData) const;

			/* The normal of the first of a's triangles that holds a and b and has a usable normal; (0, 1, 0) otherwise. */
			[[nodiscard]]
			static Vector3
			boundaryFaceNormal (const VertexList & vertexData, const TriangleList & triangleData, uint32_t a, uint32_t b) noexcept;

			/* True when a triangle moved by the collapse would fold over or vanish in texture space (u, v). */
			[[nodiscard]]
			bool
			checkUVFoldOver (const VertexList & vertexData, const TriangleList & triangleData, const CornerUVTable & cornerTable, uint32_t first, uint32_t second) const;

			[[nodiscard]]
			static vertex_data_t
			doubledUVArea (const std::array< Vector3, 3 > & uv) noexcept;

			/* The reduced shape (ShapeDecimator.Output.cpp). */

			ShapeType
			buildOutputShape (const VertexList & vertexData, const TriangleList & triangleData, const CornerUVTable & cornerTable) const;

			/* Flips every normal of the output when more sampled vertices disagree than agree with the nearest source normals; false on a stop. */
			bool
			checkOrientation (ShapeType & output) const;

			/* 2^-38: the squared sine under which a triangle counts as degenerate. */
			static constexpr vertex_data_t DegenerateRatio{vertex_data_t(3.637978807091713e-12)};
			/* 2^-23: the smallest normal component that makes a face normal usable for a boundary plane. */
			static constexpr vertex_data_t UsableComponent{vertex_data_t(1.1920929e-7)};

			const ShapeType & m_source;
			const ShapeType & m_detail;
			float m_targetRatio;
			float m_penaltyWeight;
			uint32_t m_normalMapSize;
			ThreadPool * m_threadPool;
			std::stop_token m_stopToken;
			mutable NormalMap m_normalMap;
	};

	/* Built for this one set of types only (ShapeDecimator.cpp and its part files). */
	extern template class ShapeDecimator< float, uint32_t >;
}
