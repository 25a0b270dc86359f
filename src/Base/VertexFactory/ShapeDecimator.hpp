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

			/* An edge's collapse of second into first. Its survivor's position is not kept: the ends are current whenever
			 * their edge is (a collapse gives every edge of its survivor a new candidate), so collapsePosition() gives it
			 * again, and a slot is half a cache line. */
			struct CollapseCandidate
			{
				double cost{0};
				uint64_t tieBreakKey{0};
				uint32_t first{0};
				uint32_t second{0};
			};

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

			/*
			 * The collapse queue: one slot per edge holding its current candidate, and the queued slots in two tiers
			 * split by a limit key: a 4-ary min-heap (the hot tier, best on top) of the slots whose keys are below the
			 * limit, and an unordered array (the cold tier) of the rest. The hot tier holds some tens of thousands of
			 * entries and stays in the processor's caches; most new keys of a collapse's edges are above the limit and
			 * are written in place in the cold tier, without a sift through a heap of millions of entries. The front
			 * of the cold array is its warm region: the cold keys below a second limit, some hundred thousand. When the
			 * hot tier runs empty, a new limit is taken from a sample of the warm keys and one pass over the warm
			 * region moves the entries below it into the hot tier; only an empty warm region costs a pass over the
			 * whole cold array. The best hot slot is the best queued slot, so the pop order is the one a single heap
			 * over every slot would give.
			 * A slot knows its place in either tier, so a collapse moves the edges around it to their new keys (a hot
			 * key that only grew lazily, see update()) and drops the edges it removed. Lower cost comes first, then
			 * the lower tie-break key; a comparison involving a NaN cost never counts as lower (a NaN key stays cold
			 * until every other key has gone). Keys differ between queued slots, so the pop order is fully
			 * determined by the candidates.
			 * An entry is 16 bytes (the cost, the high half of the tie-break key and the slot); the low half of the
			 * key held for a slot sits in the slot's cache line, beside its candidate, and is read only when cost and
			 * high half tie. The heap starts three entries into a cache-line aligned array, so that the four children
			 * of an entry share one cache line.
			 */
			class CollapseQueue final
			{
				public:

					CollapseQueue ()
						: m_heap(Offset)
					{
					}

					void
					reserve (size_t count)
					{
						m_cold.reserve(count);
						m_slots.reserve(count);
						m_places.reserve(count);
					}

					[[nodiscard]] bool empty () const noexcept { return this->hotSize() == 0 && m_cold.empty(); }

					/* A slot holding the candidate, out of the queue; released slots are used again first. */
					uint32_t
					allocate (const CollapseCandidate & candidate)
					{
						if ( !m_released.empty() )
						{
							const auto slot = m_released.back();
							m_released.pop_back();
							m_slots[slot].candidate = candidate;

							return slot;
						}

						m_slots.push_back({candidate, 0});
						m_places.push_back(Absent);

						return static_cast< uint32_t >(m_slots.size() - 1);
					}

					[[nodiscard]] const CollapseCandidate & candidate (uint32_t slot) const noexcept { return m_slots[slot].candidate; }

					/* The two vertices of a slot's candidate, first then second. */
					[[nodiscard]]
					std::array< uint32_t, 2 >
					ends (uint32_t slot) const noexcept
					{
						return {m_slots[slot].candidate.first, m_slots[slot].candidate.second};
					}

					/* A queued slot that the next pop is likely to return (the queue must not be empty): the hot top. */
					[[nodiscard]]
					uint32_t
					top () const noexcept
					{
						return this->hotSize() != 0 ? m_heap[Offset].slot : m_cold.front().slot;
					}

					/* Asks for the cache line of a slot ahead of its use. */
					void
					prefetch (uint32_t slot) const noexcept
					{
						__builtin_prefetch(&m_slots[slot]);
					}

					/* Asks for the line of a slot's place, which an update reads first and prefetchEntry() needs. */
					void
					prefetchPlace (uint32_t slot) const noexcept
					{
						__builtin_prefetch(&m_places[slot]);
					}

					/* Asks for the entry of a queued slot ahead of an update (reads the slot's place). */
					void
					prefetchEntry (uint32_t slot) const noexcept
					{
						const auto place = m_places[slot];

						if ( place < this->hotSize() )
						{
							__builtin_prefetch(&m_heap[place + Offset]);
						}
						else if ( place != Absent )
						{
							__builtin_prefetch(&m_cold[coldIndex(place)]);
						}
					}

					/* Takes the slot out of the queue if it is there and makes it free for allocate(). */
					void
					release (uint32_t slot)
					{
						this->remove(slot);
						m_released.push_back(slot);
					}

					/* Queues an out-of-queue slot without ordering, before the first pop. */
					void
					append (uint32_t slot)
					{
						this->pushCold(slot, this->keyOf(slot));
					}

					/* Gives the slot a new candidate and moves it to its place, queueing it when it was out of the queue. */
					void
					update (uint32_t slot, const CollapseCandidate & candidate)
					{
						m_slots[slot].candidate = candidate;

						const Key key{candidate.cost, candidate.tieBreakKey};
						const auto place = m_places[slot];
						const auto hot = this->belowLimit(key);

						if ( place == Absent )
						{
							if ( hot )
							{
								this->pushHot(slot, key);
							}
							else
							{
								this->pushCold(slot, key);
							}

							return;
						}

						if ( place >= this->hotSize() )
						{
							if ( hot )
							{
								this->removeCold(coldIndex(place));
								this->pushHot(slot, key);
							}
							else if ( (coldIndex(place) < m_warmEnd) == this->belowWarmLimit(key) )
							{
								m_cold[coldIndex(place)] = this->hold(slot, key);
							}
							else
							{
								this->removeCold(coldIndex(place));
								this->pushCold(slot, key);
							}

							return;
						}

						if ( !hot )
						{
							this->removeHot(place);
							this->pushCold(slot, key);

							return;
						}

						/* A hot key that only grew waits in place when the entry has grandchildren: the key the heap holds stays
						 * a lower bound of the slot's, and pop() brings it up to date if it ever reaches the top, at the price
						 * of a sift from the root. In the two lowest levels, where most entries are, sinking at once costs at
						 * most one level, so the key is written there. */
						if ( better(this->heldKey(place), key) && Arity * (Arity * place + 1) + 1 < this->hotSize() )
						{
							return;
						}

						this->at(place) = this->hold(slot, key);
						this->restore(place);
					}

					/*
					 * Takes the best slot out of the queue and returns it (the queue must not be empty); the slot keeps its
					 * candidate. A hot top whose key is behind its slot's is given the slot's key and sunk first: every held
					 * key is a lower bound of its slot's, so the first top that is current is the best slot. Every hot
					 * slot's key is below the limit (update() moves one that reaches it to the cold tier), so the sunk
					 * key stays hot.
					 */
					uint32_t
					pop () noexcept
					{
						while ( true )
						{
							if ( this->hotSize() == 0 )
							{
								this->refill();
							}

							const auto slot = this->at(0).slot;
							const auto current = this->keyOf(slot);

							if ( !better(this->heldKey(0), current) )
							{
								this->removeHot(0);

								/* The next pop reads the new top's candidate and held key: fetch them while the collapse runs. */
								if ( this->hotSize() != 0 )
								{
									__builtin_prefetch(&m_slots[this->at(0).slot]);
								}

								return slot;
							}

							this->at(0) = this->hold(slot, current);
							this->siftDown(0);
						}
					}

				private:

					static constexpr size_t Arity{4};
					/* Padding entries before the root: the children of entry i, 4i + 1 to 4i + 4, then start a cache line. */
					static constexpr size_t Offset{Arity - 1};
					static constexpr uint32_t Absent{std::numeric_limits< uint32_t >::max()};
					static constexpr size_t CacheLine{64};
					/* How many cold entries a refill moves into the hot tier (half a megabyte of entries). */
					static constexpr size_t HotTarget{size_t{1} << 15};
					/* How many cold entries a partition puts in the warm region, which the next refills scan alone. */
					static constexpr size_t WarmTarget{8 * HotTarget};
					/* Cold keys sampled to choose a refill's limit. */
					static constexpr size_t LimitSamples{1024};

					/* The full ordering key of a candidate. */
					struct Key
					{
						double cost{0};
						uint64_t tieBreakKey{0};
					};

					/* The queue holds the cost and the high half of the key next to the slot so that sifting reads only the heap. */
					struct Entry
					{
						double cost{0};
						uint32_t tieBreakHigh{0};
						uint32_t slot{0};
					};

					/* Two slots per cache line: a candidate and the low half of the key the queue holds for it. */
					struct alignas(CacheLine / 2) Slot
					{
						CollapseCandidate candidate;
						uint32_t tieBreakLow{0};
					};

					static_assert(sizeof(Entry) * Arity == CacheLine && sizeof(Slot) == CacheLine / 2);

					/*
					 * A slot's place is its hot index counted up from 0, or its cold index counted down from Absent - 1: the
					 * two ranges never meet, since the queue holds fewer entries than there are slots. A place at or above
					 * the hot tier's size is cold.
					 */
					[[nodiscard]] static uint32_t coldPlace (size_t index) noexcept { return Absent - 1 - static_cast< uint32_t >(index); }

					[[nodiscard]] static size_t coldIndex (uint32_t place) noexcept { return Absent - 1 - place; }

					[[nodiscard]] size_t hotSize () const noexcept { return m_heap.size() - Offset; }

					[[nodiscard]] Entry & at (size_t index) noexcept { return m_heap[index + Offset]; }

					[[nodiscard]]
					Key
					keyOf (uint32_t slot) const noexcept
					{
						return {m_slots[slot].candidate.cost, m_slots[slot].candidate.tieBreakKey};
					}

					/* The key the heap holds at an index. */
					[[nodiscard]]
					Key
					heldKey (size_t index) noexcept
					{
						const auto & entry = this->at(index);

						return {entry.cost, (static_cast< uint64_t >(entry.tieBreakHigh) << 32) | m_slots[entry.slot].tieBreakLow};
					}

					/* The entry of a key for a slot, whose low half the slot keeps. */
					[[nodiscard]]
					Entry
					hold (uint32_t slot, const Key & key) noexcept
					{
						m_slots[slot].tieBreakLow = static_cast< uint32_t >(key.tieBreakKey);

						return {key.cost, static_cast< uint32_t >(key.tieBreakKey >> 32), slot};
					}

					[[nodiscard]]
					static bool
					better (const Key & lhs, const Key & rhs) noexcept
					{
						if ( lhs.cost < rhs.cost )
						{
							return true;
						}

						return lhs.cost == rhs.cost && lhs.tieBreakKey < rhs.tieBreakKey;
					}

					/* The order of better() on the cost and the high half alone, which the limit is made of. */
					[[nodiscard]]
					static bool
					aheadOf (double cost, uint32_t tieBreakHigh, const Entry & limit) noexcept
					{
						return cost < limit.cost || (cost == limit.cost && tieBreakHigh < limit.tieBreakHigh);
					}

					/* The same order as better() on the held keys; the low halves are read only on a tie of the rest. */
					[[nodiscard]]
					bool
					better (const Entry & lhs, const Entry & rhs) const noexcept
					{
						if ( lhs.cost < rhs.cost )
						{
							return true;
						}

						if ( !(lhs.cost == rhs.cost) )
						{
							return false;
						}

						if ( lhs.tieBreakHigh != rhs.tieBreakHigh )
						{
							return lhs.tieBreakHigh < rhs.tieBreakHigh;
						}

						return m_slots[lhs.slot].tieBreakLow < m_slots[rhs.slot].tieBreakLow;
					}

					/* Whether a key belongs to the hot tier: below the limit, which holds no low half (its keys end in zeros). */
					[[nodiscard]]
					bool
					belowLimit (const Key & key) const noexcept
					{
						return m_unlimited || aheadOf(key.cost, static_cast< uint32_t >(key.tieBreakKey >> 32), m_limit);
					}

					/* Adds an entry at the end of the hot heap, without ordering. */
					void
					appendHot (const Entry & entry)
					{
						m_places[entry.slot] = static_cast< uint32_t >(this->hotSize());
						m_heap.push_back(entry);
					}

					void
					pushHot (uint32_t slot, const Key & key)
					{
						this->appendHot(this->hold(slot, key));
						this->siftUp(this->hotSize() - 1);
					}

					/* Whether a cold key belongs to the warm region, at the front of the cold array. */
					[[nodiscard]]
					bool
					belowWarmLimit (const Key & key) const noexcept
					{
						return aheadOf(key.cost, static_cast< uint32_t >(key.tieBreakKey >> 32), m_warmLimit);
					}

					void
					pushCold (uint32_t slot, const Key & key)
					{
						const auto entry = this->hold(slot, key);

						if ( !this->belowWarmLimit(key) )
						{
							m_places[slot] = coldPlace(m_cold.size());
							m_cold.push_back(entry);

							return;
						}

						/* The first entry past the warm region makes room at the end. */
						if ( m_warmEnd < m_cold.size() )
						{
							const auto moved = m_cold[m_warmEnd];

							m_places[moved.slot] = coldPlace(m_cold.size());
							m_cold.push_back(moved);
							m_cold[m_warmEnd] = entry;
						}
						else
						{
							m_cold.push_back(entry);
						}

						m_places[slot] = coldPlace(m_warmEnd++);
					}

					/* Moves a cold entry to another index of the cold array. */
					void
					moveCold (size_t from, size_t to) noexcept
					{
						if ( from != to )
						{
							m_cold[to] = m_cold[from];
							m_places[m_cold[to].slot] = coldPlace(to);
						}
					}

					void
					removeHot (size_t index) noexcept
					{
						m_places[this->at(index).slot] = Absent;

						const auto last = m_heap.back();
						m_heap.pop_back();

						if ( index < this->hotSize() )
						{
							this->place(index, last);
							this->restore(index);
						}
					}

					/* The last entry of the removed one's region takes its place; a warm hole passes to the last cold entry. */
					void
					removeCold (size_t index) noexcept
					{
						m_places[m_cold[index].slot] = Absent;

						if ( index < m_warmEnd )
						{
							--m_warmEnd;
							this->moveCold(m_warmEnd, index);
							index = m_warmEnd;
						}

						this->moveCold(m_cold.size() - 1, index);
						m_cold.pop_back();
					}

					void
					remove (uint32_t slot) noexcept
					{
						const auto place = m_places[slot];

						if ( place == Absent )
						{
							return;
						}

						if ( place < this->hotSize() )
						{
							this->removeHot(place);
						}
						else
						{
							this->removeCold(coldIndex(place));
						}
					}

					/*
					 * Fills the empty hot tier from the warm region and orders it: with the whole region when it is small,
					 * else with its entries below a new limit, the key of the sampled warm entry whose rank matches
					 * HotTarget entries. An empty warm region is first filled by a pass over the cold array, under a warm
					 * limit sampled for WarmTarget entries. When few cold entries are left, or none is below a limit (NaN
					 * costs only), every entry goes hot and the limits are lifted for good.
					 */
					void
					refill () noexcept
					{
						if ( !m_unlimited && m_warmEnd == 0 )
						{
							this->partitionWarm();
						}

						if ( m_unlimited )
						{
							for ( const auto & entry : m_cold )
							{
								this->appendHot(entry);
							}

							m_cold.clear();
							m_warmEnd = 0;
						}
						else
						{
							m_limit = m_warmEnd <= 2 * HotTarget ? m_warmLimit : this->sampledLimit(m_warmEnd, HotTarget);

							for ( size_t index = 0; index < m_warmEnd; )
							{
								const auto entry = m_cold[index];

								if ( aheadOf(entry.cost, entry.tieBreakHigh, m_limit) )
								{
									this->removeCold(index);
									this->appendHot(entry);
								}
								else
								{
									++index;
								}
							}
						}

						if ( this->hotSize() == 0 )
						{
							m_unlimited = true;
							this->refill();

							return;
						}

						for ( auto index = this->hotSize() / Arity + 1; index-- > 0; )
						{
							this->siftDown(index);
						}
					}

					/* Moves the cold entries below a new warm limit to the front of the (unpartitioned) cold array. */
					void
					partitionWarm () noexcept
					{
						if ( m_cold.size() <= 2 * HotTarget )
						{
							m_unlimited = true;

							return;
						}

						m_warmLimit = this->sampledLimit(m_cold.size(), WarmTarget);

						for ( size_t index = 0; index < m_cold.size(); ++index )
						{
							const auto entry = m_cold[index];

							if ( aheadOf(entry.cost, entry.tieBreakHigh, m_warmLimit) )
							{
								this->moveCold(m_warmEnd, index);
								m_cold[m_warmEnd] = entry;
								m_places[entry.slot] = coldPlace(m_warmEnd++);
							}
						}
					}

					/* The key (its low half zero) of the sampled entry among the first cold ones whose rank matches a count of them. */
					[[nodiscard]]
					Entry
					sampledLimit (size_t count, size_t wanted) const noexcept
					{
						std::array< Entry, LimitSamples > samples;
						const auto stride = count / LimitSamples;

						for ( size_t index = 0; index < LimitSamples; ++index )
						{
							samples[index] = m_cold[index * stride];
						}

						const auto rank = std::clamp< size_t >(wanted * LimitSamples / count, 1, LimitSamples - 1);

						/* NaN costs last, so that the limit is a number whenever the sample has one at that rank. */
						std::nth_element(samples.begin(), samples.begin() + static_cast< ptrdiff_t >(rank), samples.end(), [] (const Entry & lhs, const Entry & rhs) {
							if ( std::isnan(lhs.cost) || std::isnan(rhs.cost) )
							{
								return !std::isnan(lhs.cost) && std::isnan(rhs.cost);
							}

							return aheadOf(lhs.cost, lhs.tieBreakHigh, rhs);
						});

						return {samples[rank].cost, samples[rank].tieBreakHigh, 0};
					}

					/* Moves the entry at an index up or down to its place after its key changed. */
					void
					restore (size_t index) noexcept
					{
						if ( index > 0 && this->better(this->at(index), this->at((index - 1) / Arity)) )
						{
							this->siftUp(index);
						}
						else
						{
							this->siftDown(index);
						}
					}

					void
					siftUp (size_t index) noexcept
					{
						const auto moving = this->at(index);

						while ( index > 0 )
						{
							const auto parent = (index - 1) / Arity;

							if ( !this->better(moving, this->at(parent)) )
							{
								break;
							}

							this->place(index, this->at(parent));
							index = parent;
						}

						this->place(index, moving);
					}

					void
					siftDown (size_t index) noexcept
					{
						const auto count = this->hotSize();

						if ( index >= count )
						{
							return;
						}

						const auto moving = this->at(index);

						while ( true )
						{
							const auto firstChild = Arity * index + 1;

							if ( firstChild >= count )
							{
								break;
							}

							/* The sibling groups one level further down, while this one is compared. */
							for ( auto grandchild = Arity * firstChild + 1; grandchild < count && grandchild <= Arity * (firstChild + Arity - 1) + 1; grandchild += Arity )
							{
								__builtin_prefetch(&this->at(grandchild));
							}

							auto best = firstChild;
							const auto lastChild = std::min(firstChild + Arity, count);

							for ( auto child = firstChild + 1; child < lastChild; ++child )
							{
								if ( this->better(this->at(child), this->at(best)) )
								{
									best = child;
								}
							}

							if ( !this->better(this->at(best), moving) )
							{
								break;
							}

							this->place(index, this->at(best));
							index = best;
						}

						this->place(index, moving);
					}

					void
					place (size_t index, const Entry & entry) noexcept
					{
						this->at(index) = entry;
						m_places[entry.slot] = static_cast< uint32_t >(index);
					}

					/* The arrays start on a cache line (and are offered huge pages when large). */
					std::vector< Entry, LargePageAllocator< Entry > > m_heap;
					std::vector< Entry, LargePageAllocator< Entry > > m_cold;
					std::vector< Slot, LargePageAllocator< Slot > > m_slots;
					/* The place of each slot (Absent when out of the queue), apart from the slots: every step of a sift
					 * writes one, and this array is small enough to stay in the caches where the slots are not. */
					std::vector< uint32_t, LargePageAllocator< uint32_t > > m_places;
					std::vector< uint32_t > m_released;
					/* Hot keys are below the limit, warm ones below the warm limit (their low halves are zero); nothing is
					 * until the first refill. The warm region is the front of the cold array, up to m_warmEnd. */
					Entry m_limit{-std::numeric_limits< double >::infinity(), 0, 0};
					Entry m_warmLimit{-std::numeric_limits< double >::infinity(), 0, 0};
					size_t m_warmEnd{0};
					bool m_unlimited{false};
			};

			/* A list of items per cell, stored as one array with cell offsets. */
			struct CellGrid
			{
				std::vector< uint32_t > offsets;
				std::vector< uint32_t > items;
				std::array< uint32_t, 3 > resolution{0, 0, 0};
				Vector3 minimum;
				Vector3 cellSize;

				[[nodiscard]]
				size_t
				cellIndex (uint32_t x, uint32_t y, uint32_t z) const noexcept
				{
					return (static_cast< size_t >(z) * resolution[1] + y) * resolution[0] + x;
				}

				/* floor((c - minimum) / cell size) clamped to the grid; a negative or NaN quotient gives 0, +inf the last cell. */
				[[nodiscard]]
				uint32_t
				cellOf (size_t axis, vertex_data_t coordinate) const noexcept
				{
					const auto quotient = (coordinate - minimum[axis]) / cellSize[axis];

					if ( !(quotient >= 0) )
					{
						return 0;
					}

					if ( quotient >= static_cast< vertex_data_t >(resolution[axis]) )
					{
						return resolution[axis] - 1;
					}

					return static_cast< uint32_t >(quotient);
				}

				/* The items of one cell, in insertion order. */
				[[nodiscard]]
				std::pair< const uint32_t *, const uint32_t * >
				cell (size_t index) const noexcept
				{
					return {items.data() + offsets[index], items.data() + offsets[index + 1]};
				}
			};

			struct BakeContext
			{
				const ShapeType & low;
				const CellGrid & detailGrid;
				const CellGrid & uvGrid;
				uint8_t * pixels;
				uint32_t size;
			};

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

			bool
			computeInitialQuadrics (VertexList & vertexData, const TriangleList & triangleData) const;

			bool
			applyBoundaryAndSeamPenalties (VertexList & vertexData, const TriangleList & triangleData) const;

			/* The normal of the first of a's triangles that holds a and b and has a usable normal; (0, 1, 0) otherwise. */
			[[nodiscard]]
			static Vector3
			boundaryFaceNormal (const VertexList & vertexData, const TriangleList & triangleData, uint32_t a, uint32_t b) noexcept;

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

			/* True when a triangle moved by the collapse would fold over or vanish in texture space (u, v). */
			[[nodiscard]]
			bool
			checkUVFoldOver (const VertexList & vertexData, const TriangleList & triangleData, const CornerUVTable & cornerTable, uint32_t first, uint32_t second) const;

			[[nodiscard]]
			static vertex_data_t
			doubledUVArea (const std::array< Vector3, 3 > & uv) noexcept;

			ShapeType
			buildOutputShape (const VertexList & vertexData, const TriangleList & triangleData, const CornerUVTable & cornerTable) const;

			/* Flips every normal of the output when more sampled vertices disagree than agree with the nearest source normals; false on a stop. */
			bool
			checkOrientation (ShapeType & output) const;

			/* Detail triangles by the cells of a 128³ grid over the detail shape's bounding box; false on a stop. */
			bool
			fillDetailGrid (CellGrid & grid) const;

			/* Low-detail triangles by the cells of a 64 × 64 grid over [0, 1]² of texture space; false on a stop. */
			static bool
			fillUVGrid (const ShapeType & low, CellGrid & grid, const std::stop_token & stopToken);

			/*
			 * Lists every triangle of a shape in each cell of the box that its corners' attribute spans, in
			 * triangle order: a counting pass, then a filling pass. Triangles naming missing vertices are left out.
			 */
			static bool
			fillGrid (CellGrid & grid, const ShapeType & shape, Vector3 ShapeVertex< vertex_data_t >::*attribute, const std::stop_token & stopToken);

			/* Bakes one row of texels; a stop request skips the row. */
			void
			bakeRow (const BakeContext & context, uint32_t row) const;

			/* Casts the line through a point along a direction into the 3 × 3 × 3 detail cells around the point; the nearest hit on either side gives the interpolated detail normal. */
			bool
			traceDetail (const CellGrid & grid, const Vector3 & point, const Vector3 & direction, Vector3 & detailNormal) const;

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

	/* Built for this one set of types only (ShapeDecimator.cpp). */
	extern template class ShapeDecimator< float, uint32_t >;
}
