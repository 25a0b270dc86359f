#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include "Base/FlatHashMap.hpp"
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

				[[nodiscard]]
				bool
				contains (const element_t & value) const noexcept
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
			template< typename element_t >
			static void
			insertUnique (ArenaList< element_t > & list, const element_t & value)
			{
				if ( !list.contains(value) )
				{
					list.pushBack(value);
				}
			}

			/** @brief Removes the first occurrence of the value; the rest keep their order. */
			template< typename element_t >
			static void
			eraseValue (ArenaList< element_t > & list, const element_t & value)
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

			struct VertexData
			{
				Quadric quadric;
				Vector3 position;
				ArenaList< size_t > triangles;
				ArenaList< uint32_t > neighbours;
				uint32_t sourceIndex{0};
				uint32_t version{0};
				bool removed{false};
			};

			struct TriangleData
			{
				std::array< uint32_t, 3 > corners{0, 0, 0};
				size_t sourceIndex{0};
				uint32_t group{0};
				bool removed{false};
			};

			struct CollapseCandidate
			{
				double cost{0};
				uint64_t tieBreakKey{0};
				uint32_t first{0};
				uint32_t second{0};
				Vector3 position;
				uint32_t firstVersion{0};
				uint32_t secondVersion{0};
			};

			/** @brief The distinct texture coordinates (u, v, w) used by the corners of each welded vertex, in order of appearance. */
			struct CornerUVTable
			{
				const ShapeType & source;
				const WorkMesh & mesh;
				std::vector< ArenaList< Vector3 > > variants;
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

					variants.resize(mesh.representatives.size(), ArenaList< Vector3 >{nullptr, arena, 0, 0});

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
							auto & list = variants[mesh.corners[3 * triangle + corner]];

							const auto known = std::any_of(list.begin(), list.end(), [&uv] (const Vector3 & entry) {
								return Vector3::distanceSquared(entry, uv) <= vertex_data_t(1e-10);
							});

							if ( !known )
							{
								list.pushBack(uv);
							}
						}
					}
				}

				/** @brief Whether the table holds variants for a welded vertex. */
				[[nodiscard]]
				bool
				hasVariants (uint32_t vertex) const noexcept
				{
					return valid && vertex < variants.size() && variants[vertex].size > 0;
				}

				/** @brief The index of the variant of a welded vertex nearest to a source vertex's texture coordinates (the vertex must have variants). */
				[[nodiscard]]
				uint32_t
				nearestVariant (uint32_t vertex, index_data_t sourceVertex) const noexcept
				{
					const auto & list = variants[vertex];

					if ( list.size == 1 )
					{
						return 0;
					}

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

				/** @brief The texture coordinates of a welded vertex nearest to a source corner's, or its representative's without variants. */
				[[nodiscard]]
				Vector3
				nearestCoordinates (uint32_t vertex, index_data_t sourceVertex) const noexcept
				{
					if ( !this->hasVariants(vertex) )
					{
						return source.vertices()[mesh.representatives[vertex]].textureCoordinates;
					}

					return variants[vertex][this->nearestVariant(vertex, sourceVertex)];
				}
			};

			/** @brief Boundary detection: how many triangles use an edge, and its two vertices in the last one's orientation. */
			struct EdgeTally
			{
				uint32_t count{0};
				uint32_t first{0};
				uint32_t second{0};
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
			decimate () const
			{
				const auto & sourceTriangles = m_source.triangles();

				if ( sourceTriangles.empty() || m_targetRatio >= 1.0F )
				{
					return m_source;
				}

				const auto vertexCount = m_source.vertices().size();

				for ( const auto & triangle : sourceTriangles )
				{
					for ( const auto index : triangle.vertexIndices )
					{
						if ( index >= vertexCount )
						{
							Logging::log(Severity::Error, ClassId, "ShapeDecimator::decimate(), a source triangle refers to a vertex that does not exist !");

							return {};
						}
					}
				}

				WorkMesh mesh;

				if ( !this->buildWorkMesh(mesh) )
				{
					return {};
				}

				const auto triangleCount = sourceTriangles.size();
				const auto target = targetTriangleCount(triangleCount, m_targetRatio);

				std::pmr::monotonic_buffer_resource arena{std::pmr::new_delete_resource()};
				std::vector< VertexData > vertexData;
				std::vector< TriangleData > triangleData;

				if ( !this->initializeData(mesh, &arena, vertexData, triangleData) )
				{
					return {};
				}

				const CornerUVTable cornerTable{m_source, mesh, &arena, m_stopToken};

				if ( cornerTable.cancelled )
				{
					return {};
				}

				CollapseQueue queue;

				if ( !this->computeInitialQuadrics(vertexData, triangleData) || !this->applyBoundaryAndSeamPenalties(vertexData, triangleData) || !this->buildCollapseQueue(vertexData, triangleData, queue) )
				{
					return {};
				}

				if ( !this->collapse(vertexData, triangleData, cornerTable, queue, triangleCount, target) || m_stopToken.stop_requested() )
				{
					return {};
				}

				auto output = this->buildOutputShape(vertexData, triangleData, cornerTable);

				if ( m_stopToken.stop_requested() )
				{
					return {};
				}

				if ( m_normalMapSize != 0 )
				{
					ShapeProcessor< vertex_data_t, index_data_t > processor{&output, vertex_data_t(0.0001)};
					processor.generateLightmapUV(vertex_data_t(0.002));

					m_normalMap = this->bakeNormalMap(output, m_normalMapSize);
				}

				if ( m_stopToken.stop_requested() )
				{
					return {};
				}

				return output;
			}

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
			bakeNormalMap (const ShapeType & low, uint32_t size) const
			{
				NormalMap map{size, size, PixelFactory::ChannelMode::RGBA, PixelFactory::Color< float >{0.5F, 0.5F, 1.0F, 1.0F}};

				if ( !map.isValid() )
				{
					return {};
				}

				CellGrid detailGrid;
				CellGrid uvGrid;

				if ( !this->fillDetailGrid(detailGrid) || !fillUVGrid(low, uvGrid, m_stopToken) )
				{
					return {};
				}

				const BakeContext context{low, detailGrid, uvGrid, map.data().data(), size};

				if ( m_threadPool != nullptr )
				{
					m_threadPool->parallelFor(uint32_t{0}, size, [this, &context] (uint32_t row) {
						this->bakeRow(context, row);
					}, uint32_t{1});
				}
				else
				{
					for ( uint32_t row = 0; row < size; ++row )
					{
						this->bakeRow(context, row);
					}
				}

				dilateNormalMap(map, DilationIterations);

				if ( m_stopToken.stop_requested() )
				{
					return {};
				}

				return map;
			}

			/**
			 * @brief Spreads filled texels into the empty texels next to them, one ring per iteration.
			 * @note A texel whose first three channels are exactly (128, 128, 255) is empty; it takes every
			 * channel of its first filled 8-neighbour (row above left to right, same row, row below). A pixmap of
			 * fewer than three channels is left alone.
			 */
			static void
			dilateNormalMap (NormalMap & map, uint32_t iterations)
			{
				const auto channels = map.channelCount();

				if ( !map.isValid() || channels < 3 || iterations == 0 )
				{
					return;
				}

				const auto width = static_cast< int64_t >(map.width());
				const auto height = static_cast< int64_t >(map.height());
				auto & pixels = map.data();

				std::vector< uint8_t > filled(static_cast< size_t >(width * height));

				for ( size_t pixel = 0; pixel < filled.size(); ++pixel )
				{
					const auto * texel = pixels.data() + pixel * channels;

					filled[pixel] = !(texel[0] == 128 && texel[1] == 128 && texel[2] == 255);
				}

				constexpr std::array< std::array< int64_t, 2 >, 8 > neighbours{{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

				for ( uint32_t iteration = 0; iteration < iterations; ++iteration )
				{
					auto nextPixels = pixels;
					auto nextFilled = filled;

					for ( int64_t row = 0; row < height; ++row )
					{
						for ( int64_t column = 0; column < width; ++column )
						{
							const auto pixel = static_cast< size_t >(row * width + column);

							if ( filled[pixel] )
							{
								continue;
							}

							for ( const auto & [rowOffset, columnOffset] : neighbours )
							{
								const auto neighbourRow = row + rowOffset;
								const auto neighbourColumn = column + columnOffset;

								if ( neighbourRow < 0 || neighbourRow >= height || neighbourColumn < 0 || neighbourColumn >= width )
								{
									continue;
								}

								const auto neighbour = static_cast< size_t >(neighbourRow * width + neighbourColumn);

								if ( filled[neighbour] )
								{
									std::copy_n(pixels.data() + neighbour * channels, channels, nextPixels.data() + pixel * channels);
									nextFilled[pixel] = 1;

									break;
								}
							}
						}
					}

					pixels = std::move(nextPixels);
					filled = std::move(nextFilled);
				}
			}

			/** @brief The target triangle count: round(T × ratio) in float, halves away from zero, at least 4. */
			[[nodiscard]]
			static size_t
			targetTriangleCount (size_t triangleCount, float targetRatio) noexcept
			{
				const auto wanted = std::round(static_cast< float >(triangleCount) * targetRatio);

				if ( !(wanted >= 4.0F) )
				{
					return 4;
				}

				if ( wanted >= static_cast< float >(triangleCount) )
				{
					return triangleCount;
				}

				return static_cast< size_t >(wanted);
			}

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
			computeOptimalPosition (const Quadric & quadric, const Vector3 & p1, const Vector3 & p2) noexcept
			{
				const auto & q = quadric.q;
				const auto mid = (p1 + p2) * vertex_data_t(0.5);
				const auto trace = q[0] + q[4] + q[7];

				if ( trace > 0 )
				{
					/* A = [[q0, q1, q2], [q1, q4, q5], [q2, q5, q7]], symmetric: its cofactors form the inverse numerator. */
					const auto c00 = q[4] * q[7] - q[5] * q[5];
					const auto c01 = q[2] * q[5] - q[1] * q[7];
					const auto c02 = q[1] * q[5] - q[2] * q[4];
					const auto c11 = q[0] * q[7] - q[2] * q[2];
					const auto c12 = q[1] * q[2] - q[0] * q[5];
					const auto c22 = q[0] * q[4] - q[1] * q[1];
					const auto det = q[0] * c00 + q[1] * c01 + q[2] * c02;

					if ( std::abs(det) > 1e-10 * trace * trace * trace )
					{
						const auto bx = -q[3];
						const auto by = -q[6];
						const auto bz = -q[8];
						const Vector3 x{
							static_cast< vertex_data_t >((c00 * bx + c01 * by + c02 * bz) / det),
							static_cast< vertex_data_t >((c01 * bx + c11 * by + c12 * bz) / det),
							static_cast< vertex_data_t >((c02 * bx + c12 * by + c22 * bz) / det)
						};

						if ( 4 * (p2 - p1).squaredLength() >= (x - mid).squaredLength() )
						{
							return x;
						}
					}
				}

				const auto cost1 = evaluateQuadric(quadric, p1);
				const auto costMid = evaluateQuadric(quadric, mid);
				const auto cost2 = evaluateQuadric(quadric, p2);

				if ( costMid <= cost1 && costMid <= cost2 )
				{
					return mid;
				}

				return cost1 <= cost2 ? p1 : p2;
			}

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

			/*
			 * The collapse queue: a 4-ary min-heap of candidates, best on top. Lower cost comes first, then the
			 * lower tie-break key; a comparison involving a NaN cost never counts as lower. Keys differ between
			 * live entries, so the pop order is fully determined by the candidates.
			 */
			class CollapseQueue final
			{
				public:

					void reserve (size_t count) { m_heap.reserve(count); }

					[[nodiscard]] bool empty () const noexcept { return m_heap.empty(); }

					/* Appends without ordering; heapify() restores the order after a bulk fill. */
					void append (const CollapseCandidate & candidate) { m_heap.push_back(candidate); }

					void
					heapify () noexcept
					{
						for ( auto index = m_heap.size() / Arity + 1; index-- > 0; )
						{
							this->siftDown(index);
						}
					}

					void
					push (const CollapseCandidate & candidate)
					{
						m_heap.push_back(candidate);

						auto index = m_heap.size() - 1;
						const auto moving = m_heap[index];

						while ( index > 0 )
						{
							const auto parent = (index - 1) / Arity;

							if ( !better(moving, m_heap[parent]) )
							{
								break;
							}

							m_heap[index] = m_heap[parent];
							index = parent;
						}

						m_heap[index] = moving;
					}

					/* Removes and returns the best candidate (the queue must not be empty). */
					CollapseCandidate
					pop () noexcept
					{
						const auto top = m_heap.front();

						m_heap.front() = m_heap.back();
						m_heap.pop_back();

						if ( !m_heap.empty() )
						{
							this->siftDown(0);
						}

						return top;
					}

					[[nodiscard]]
					static bool
					better (const CollapseCandidate & lhs, const CollapseCandidate & rhs) noexcept
					{
						if ( lhs.cost < rhs.cost )
						{
							return true;
						}

						return lhs.cost == rhs.cost && lhs.tieBreakKey < rhs.tieBreakKey;
					}

				private:

					static constexpr size_t Arity{4};

					void
					siftDown (size_t index) noexcept
					{
						if ( index >= m_heap.size() )
						{
							return;
						}

						const auto moving = m_heap[index];

						while ( true )
						{
							const auto firstChild = Arity * index + 1;

							if ( firstChild >= m_heap.size() )
							{
								break;
							}

							auto best = firstChild;
							const auto lastChild = std::min(firstChild + Arity, m_heap.size());

							for ( auto child = firstChild + 1; child < lastChild; ++child )
							{
								if ( better(m_heap[child], m_heap[best]) )
								{
									best = child;
								}
							}

							if ( !better(m_heap[best], moving) )
							{
								break;
							}

							m_heap[index] = m_heap[best];
							index = best;
						}

						m_heap[index] = moving;
					}

					std::vector< CollapseCandidate > m_heap;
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
			weldComponent (vertex_data_t coordinate) noexcept
			{
				const auto steps = std::round(coordinate * vertex_data_t(10000));
				constexpr auto limit = vertex_data_t(9223372036854775808.0);

				if ( !(steps >= -limit && steps < limit) )
				{
					return std::numeric_limits< int64_t >::min();
				}

				return static_cast< int64_t >(steps);
			}

			[[nodiscard]]
			static uint64_t
			edgeKey (uint32_t a, uint32_t b) noexcept
			{
				return (static_cast< uint64_t >(std::min(a, b)) << 32) | std::max(a, b);
			}

			[[nodiscard]]
			bool
			polledStop (size_t counter) const noexcept
			{
				return counter % PollInterval == 0 && m_stopToken.stop_requested();
			}

			/* Welds source vertices whose positions share a key; false on a stop request. */
			bool
			buildWorkMesh (WorkMesh & mesh) const
			{
				const auto & vertices = m_source.vertices();
				const auto & triangles = m_source.triangles();

				FlatHashMap< WeldKey, uint32_t, WeldKeyHash > welded;

				if ( !welded.reserve(vertices.size(), m_stopToken) )
				{
					return false;
				}

				std::vector< uint32_t > weldOf(vertices.size());

				for ( size_t index = 0; index < vertices.size(); ++index )
				{
					if ( this->polledStop(index) )
					{
						return false;
					}

					const auto & position = vertices[index].position;
					const WeldKey key{weldComponent(position[0]), weldComponent(position[1]), weldComponent(position[2])};
					const auto [slot, inserted] = welded.tryEmplace(key, static_cast< uint32_t >(mesh.representatives.size()));

					if ( inserted )
					{
						mesh.representatives.push_back(static_cast< uint32_t >(index));
					}

					weldOf[index] = *slot;
				}

				mesh.corners.resize(3 * triangles.size());

				for ( size_t triangle = 0; triangle < triangles.size(); ++triangle )
				{
					if ( this->polledStop(triangle) )
					{
						return false;
					}

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						mesh.corners[3 * triangle + corner] = weldOf[triangles[triangle].vertexIndices[corner]];
					}
				}

				return true;
			}

			bool
			initializeData (const WorkMesh & mesh, std::pmr::memory_resource * arena, std::vector< VertexData > & vertexData, std::vector< TriangleData > & triangleData) const
			{
				const auto & vertices = m_source.vertices();
				const auto & groups = m_source.groups();
				const auto triangleCount = mesh.corners.size() / 3;
				size_t counter = 0;

				vertexData.resize(mesh.representatives.size());

				for ( size_t index = 0; index < vertexData.size(); ++index, ++counter )
				{
					if ( this->polledStop(counter) )
					{
						return false;
					}

					auto & vertex = vertexData[index];
					vertex.position = vertices[mesh.representatives[index]].position;
					vertex.triangles.arena = arena;
					vertex.neighbours.arena = arena;
					vertex.sourceIndex = mesh.representatives[index];
				}

				/* The group of each triangle: where ranges overlap the later group wins, outside every range 0. */
				std::vector< uint32_t > groupOf(triangleCount, 0);

				for ( size_t group = 0; group < groups.size(); ++group )
				{
					const auto first = std::min< size_t >(groups[group].first, triangleCount);
					const auto last = std::min< size_t >(first + groups[group].second, triangleCount);

					std::fill(groupOf.begin() + static_cast< ptrdiff_t >(first), groupOf.begin() + static_cast< ptrdiff_t >(last), static_cast< uint32_t >(group));
				}

				triangleData.resize(triangleCount);

				for ( size_t index = 0; index < triangleCount; ++index, ++counter )
				{
					if ( this->polledStop(counter) )
					{
						return false;
					}

					auto & triangle = triangleData[index];
					triangle.corners = {mesh.corners[3 * index], mesh.corners[3 * index + 1], mesh.corners[3 * index + 2]};
					triangle.sourceIndex = index;
					triangle.group = groupOf[index];
					triangle.removed = triangle.corners[0] == triangle.corners[1] || triangle.corners[1] == triangle.corners[2] || triangle.corners[0] == triangle.corners[2];

					if ( triangle.removed )
					{
						continue;
					}

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						auto & vertex = vertexData[triangle.corners[corner]];

						insertUnique(vertex.triangles, index);

						for ( size_t other = 0; other < 3; ++other )
						{
							if ( other != corner )
							{
								insertUnique(vertex.neighbours, triangle.corners[other]);
							}
						}
					}
				}

				return true;
			}

			bool
			computeInitialQuadrics (std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData) const
			{
				for ( size_t index = 0; index < triangleData.size(); ++index )
				{
					if ( this->polledStop(index) )
					{
						return false;
					}

					const auto & corners = triangleData[index].corners;
					const auto & p0 = vertexData[corners[0]].position;
					const auto e1 = vertexData[corners[1]].position - p0;
					const auto e2 = vertexData[corners[2]].position - p0;
					const auto n = Vector3::crossProduct(e1, e2);
					const auto lengthSquared = n.squaredLength();

					if ( lengthSquared <= e1.squaredLength() * e2.squaredLength() * DegenerateRatio )
					{
						continue;
					}

					const auto area = 0.5 * static_cast< double >(std::sqrt(lengthSquared));
					const auto normal = n.normalized();
					const auto d = -(static_cast< double >(normal[0]) * p0[0] + static_cast< double >(normal[1]) * p0[1] + static_cast< double >(normal[2]) * p0[2]);
					const auto quadric = Quadric::plane(normal[0], normal[1], normal[2], d).scaled(area);

					for ( const auto corner : corners )
					{
						vertexData[corner].quadric += quadric;
					}
				}

				return true;
			}

			bool
			applyBoundaryAndSeamPenalties (std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData) const
			{
				const auto weight = static_cast< double >(m_penaltyWeight);
				const auto & sourceTriangles = m_source.triangles();
				const auto & sourceVertices = m_source.vertices();

				FlatHashMap< uint64_t, EdgeTally > tally;

				if ( !tally.reserve(static_cast< size_t >(1.5 * static_cast< double >(triangleData.size())), m_stopToken) )
				{
					return false;
				}

				for ( const auto & triangle : triangleData )
				{
					for ( size_t corner = 0; corner < 3; ++corner )
					{
						const auto a = triangle.corners[corner];
						const auto b = triangle.corners[(corner + 1) % 3];
						auto & entry = tally[edgeKey(a, b)];

						++entry.count;
						entry.first = a;
						entry.second = b;
					}
				}

				size_t counter = 0;
				bool stopped = false;

				tally.forEach([&] (uint64_t, const EdgeTally & edge) {
					if ( stopped || this->polledStop(counter++) )
					{
						stopped = true;

						return;
					}

					if ( edge.count != 1 )
					{
						return;
					}

					auto & a = vertexData[edge.first];
					auto & b = vertexData[edge.second];
					const auto direction = (b.position - a.position).normalized();
					const auto faceNormal = this->boundaryFaceNormal(vertexData, triangleData, edge.first, edge.second);
					auto c = Vector3::crossProduct(direction, faceNormal);

					if ( c.squaredLength() <= direction.squaredLength() * faceNormal.squaredLength() * DegenerateRatio )
					{
						return;
					}

					c = c.normalized();

					const auto d = -(static_cast< double >(c[0]) * a.position[0] + static_cast< double >(c[1]) * a.position[1] + static_cast< double >(c[2]) * a.position[2]);
					const auto quadric = Quadric::plane(c[0], c[1], c[2], d).scaled(weight);

					a.quadric += quadric;
					b.quadric += quadric;
				});

				if ( stopped )
				{
					return false;
				}

				for ( uint32_t index = 0; index < vertexData.size(); ++index )
				{
					if ( this->polledStop(counter++) )
					{
						return false;
					}

					auto & vertex = vertexData[index];

					if ( vertex.triangles.size < 2 )
					{
						continue;
					}

					bool seam = false;
					const auto firstGroup = triangleData[vertex.triangles[0]].group;
					Vector3 firstUV;

					for ( uint32_t position = 0; position < vertex.triangles.size && !seam; ++position )
					{
						const auto triangleIndex = vertex.triangles[position];
						const auto & triangle = triangleData[triangleIndex];

						if ( triangle.group != firstGroup )
						{
							seam = true;

							break;
						}

						const auto corner = static_cast< size_t >(std::find(triangle.corners.begin(), triangle.corners.end(), index) - triangle.corners.begin());
						const auto & uv = sourceVertices[sourceTriangles[triangle.sourceIndex].vertexIndices[corner]].textureCoordinates;

						if ( position == 0 )
						{
							firstUV = uv;
						}
						else if ( Vector3::distanceSquared(uv, firstUV) > vertex_data_t(1e-6) )
						{
							seam = true;
						}
					}

					if ( !seam )
					{
						continue;
					}

					const auto px = static_cast< double >(vertex.position[0]);
					const auto py = static_cast< double >(vertex.position[1]);
					const auto pz = static_cast< double >(vertex.position[2]);
					auto & q = vertex.quadric.q;

					q[0] += weight;
					q[4] += weight;
					q[7] += weight;
					q[3] -= weight * px;
					q[6] -= weight * py;
					q[8] -= weight * pz;
					q[9] += weight * (px * px + py * py + pz * pz);
				}

				return true;
			}

			/* The normal of the first of a's triangles that holds a and b and has a usable normal; (0, 1, 0) otherwise. */
			[[nodiscard]]
			static Vector3
			boundaryFaceNormal (const std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData, uint32_t a, uint32_t b) noexcept
			{
				for ( const auto triangleIndex : vertexData[a].triangles )
				{
					const auto & corners = triangleData[triangleIndex].corners;

					if ( std::find(corners.begin(), corners.end(), b) == corners.end() )
					{
						continue;
					}

					const auto normal = Vector3::normal(vertexData[corners[0]].position, vertexData[corners[1]].position, vertexData[corners[2]].position);

					if ( std::abs(normal[0]) > UsableComponent || std::abs(normal[1]) > UsableComponent || std::abs(normal[2]) > UsableComponent )
					{
						return normal;
					}
				}

				return {0, 1, 0};
			}

			[[nodiscard]]
			static CollapseCandidate
			makeCandidate (const std::vector< VertexData > & vertexData, uint32_t first, uint32_t second)
			{
				const auto & a = vertexData[first];
				const auto & b = vertexData[second];
				const auto quadric = a.quadric + b.quadric;

				CollapseCandidate candidate;
				candidate.first = first;
				candidate.second = second;
				candidate.position = computeOptimalPosition(quadric, a.position, b.position);
				candidate.cost = evaluateQuadric(quadric, candidate.position);
				candidate.firstVersion = a.version;
				candidate.secondVersion = b.version;
				candidate.tieBreakKey = tieBreakKey(first, second, a.version, b.version);

				return candidate;
			}

			bool
			buildCollapseQueue (const std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData, CollapseQueue & queue) const
			{
				FlatHashMap< uint64_t, bool > seen;

				if ( !seen.reserve(static_cast< size_t >(1.5 * static_cast< double >(triangleData.size())), m_stopToken) )
				{
					return false;
				}

				queue.reserve(4 * triangleData.size());

				for ( size_t index = 0; index < triangleData.size(); ++index )
				{
					if ( this->polledStop(index) )
					{
						return false;
					}

					const auto & corners = triangleData[index].corners;

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						const auto a = corners[corner];
						const auto b = corners[(corner + 1) % 3];

						if ( a == b || !seen.tryEmplace(edgeKey(a, b), true).second )
						{
							continue;
						}

						queue.append(makeCandidate(vertexData, a, b));
					}
				}

				queue.heapify();

				return true;
			}

			/* The collapse loop; false on a stop request. */
			bool
			collapse (std::vector< VertexData > & vertexData, std::vector< TriangleData > & triangleData, const CornerUVTable & cornerTable, CollapseQueue & queue, size_t liveCount, size_t target) const
			{
				size_t pops = 0;

				while ( liveCount > target )
				{
					if ( queue.empty() )
					{
						break;
					}

					if ( pops++ % CollapsePollInterval == 0 && m_stopToken.stop_requested() )
					{
						return false;
					}

					const auto candidate = queue.pop();

					auto & first = vertexData[candidate.first];
					auto & second = vertexData[candidate.second];

					if ( first.removed || second.removed || first.version != candidate.firstVersion || second.version != candidate.secondVersion )
					{
						continue;
					}

					if ( !this->checkLinkCondition(vertexData, candidate.first, candidate.second) ||
						this->checkNormalFlip(vertexData, triangleData, candidate.first, candidate.second, candidate.position) ||
						this->checkSliverCreation(vertexData, triangleData, candidate.first, candidate.second, candidate.position) ||
						this->checkUVFoldOver(vertexData, triangleData, cornerTable, candidate.first, candidate.second) )
					{
						continue;
					}

					first.position = candidate.position;
					first.quadric += second.quadric;

					for ( const auto triangleIndex : second.triangles )
					{
						auto & triangle = triangleData[triangleIndex];

						if ( triangle.removed )
						{
							continue;
						}

						std::replace(triangle.corners.begin(), triangle.corners.end(), candidate.second, candidate.first);

						if ( triangle.corners[0] == triangle.corners[1] || triangle.corners[1] == triangle.corners[2] || triangle.corners[0] == triangle.corners[2] )
						{
							triangle.removed = true;
							--liveCount;
						}
						else
						{
							insertUnique(first.triangles, triangleIndex);
						}
					}

					for ( const auto neighbourIndex : second.neighbours )
					{
						if ( neighbourIndex == candidate.first || vertexData[neighbourIndex].removed )
						{
							continue;
						}

						auto & neighbour = vertexData[neighbourIndex];

						insertUnique(first.neighbours, neighbourIndex);
						eraseValue(neighbour.neighbours, candidate.second);
						insertUnique(neighbour.neighbours, candidate.first);
					}

					eraseValue(first.neighbours, candidate.second);
					first.triangles.eraseIf([&triangleData] (size_t triangleIndex) {
						return triangleData[triangleIndex].removed;
					});

					second.removed = true;
					++first.version;

					for ( const auto neighbourIndex : first.neighbours )
					{
						if ( vertexData[neighbourIndex].removed )
						{
							continue;
						}

						queue.push(makeCandidate(vertexData, candidate.first, neighbourIndex));
					}
				}

				return true;
			}

			/* Allowed when the two vertices share at most two neighbours. */
			[[nodiscard]]
			static bool
			checkLinkCondition (const std::vector< VertexData > & vertexData, uint32_t first, uint32_t second) noexcept
			{
				const auto & secondNeighbours = vertexData[second].neighbours;
				uint32_t shared = 0;

				for ( const auto neighbour : vertexData[first].neighbours )
				{
					if ( neighbour != second && secondNeighbours.contains(neighbour) )
					{
						++shared;
					}
				}

				return shared <= 2;
			}

			/* Calls a function with (triangle corners, index of the moving corner) for the triangles that move in either direction. */
			template< typename function_t >
			static bool
			anyMovingTriangle (const std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData, uint32_t first, uint32_t second, function_t && problem)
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

			/* True when a moving triangle would degenerate or turn by more than about 78.5 degrees. */
			[[nodiscard]]
			static bool
			checkNormalFlip (const std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData, uint32_t first, uint32_t second, const Vector3 & position)
			{
				return anyMovingTriangle(vertexData, triangleData, first, second, [&] (const std::array< uint32_t, 3 > & corners, uint32_t moving) {
					const auto & p0 = vertexData[corners[0]].position;
					const auto & p1 = vertexData[corners[1]].position;
					const auto & p2 = vertexData[corners[2]].position;
					const auto & q0 = corners[0] == moving ? position : p0;
					const auto & q1 = corners[1] == moving ? position : p1;
					const auto & q2 = corners[2] == moving ? position : p2;
					const auto before = Vector3::crossProduct(p1 - p0, p2 - p0);
					const auto after = Vector3::crossProduct(q1 - q0, q2 - q0);
					const auto beforeSquared = before.squaredLength();
					const auto afterSquared = after.squaredLength();

					if ( beforeSquared < vertex_data_t(1e-20) || afterSquared < vertex_data_t(1e-20) )
					{
						return true;
					}

					return Vector3::dotProduct(before, after) / std::sqrt(afterSquared * beforeSquared) < vertex_data_t(0.2);
				});
			}

			/* True when a moving triangle would become a sliver (quality 4√3 × area / perimeter² below 0.02). */
			[[nodiscard]]
			static bool
			checkSliverCreation (const std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData, uint32_t first, uint32_t second, const Vector3 & position)
			{
				return anyMovingTriangle(vertexData, triangleData, first, second, [&] (const std::array< uint32_t, 3 > & corners, uint32_t moving) {
					const auto & p0 = corners[0] == moving ? position : vertexData[corners[0]].position;
					const auto & p1 = corners[1] == moving ? position : vertexData[corners[1]].position;
					const auto & p2 = corners[2] == moving ? position : vertexData[corners[2]].position;
					const auto perimeter = ((p2 - p1).length() + (p1 - p0).length()) + (p0 - p2).length();

					if ( perimeter < vertex_data_t(1e-10) )
					{
						return true;
					}

					const auto area = vertex_data_t(0.5) * Vector3::crossProduct(p1 - p0, p2 - p0).length();

					return area * vertex_data_t(6.928203) / (perimeter * perimeter) < vertex_data_t(0.02);
				});
			}

			/* True when a triangle moved by the collapse would fold over or vanish in texture space (u, v). */
			[[nodiscard]]
			bool
			checkUVFoldOver (const std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData, const CornerUVTable & cornerTable, uint32_t first, uint32_t second) const
			{
				const auto & sourceTriangles = m_source.triangles();

				for ( const auto triangleIndex : vertexData[second].triangles )
				{
					const auto & triangle = triangleData[triangleIndex];

					if ( triangle.removed || std::find(triangle.corners.begin(), triangle.corners.end(), first) != triangle.corners.end() )
					{
						continue;
					}

					const auto & sourceCorners = sourceTriangles[triangle.sourceIndex].vertexIndices;
					std::array< Vector3, 3 > before;
					std::array< Vector3, 3 > after;

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						before[corner] = cornerTable.nearestCoordinates(triangle.corners[corner], sourceCorners[corner]);
						after[corner] = triangle.corners[corner] == second ? cornerTable.nearestCoordinates(first, sourceCorners[corner]) : before[corner];
					}

					const auto areaBefore = doubledUVArea(before);

					if ( areaBefore == 0 )
					{
						continue;
					}

					const auto areaAfter = doubledUVArea(after);

					if ( areaAfter == 0 || (areaAfter > 0) != (areaBefore > 0) )
					{
						return true;
					}
				}

				return false;
			}

			[[nodiscard]]
			static vertex_data_t
			doubledUVArea (const std::array< Vector3, 3 > & uv) noexcept
			{
				return (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[2][0] - uv[0][0]) * (uv[1][1] - uv[0][1]);
			}

			ShapeType
			buildOutputShape (const std::vector< VertexData > & vertexData, const std::vector< TriangleData > & triangleData, const CornerUVTable & cornerTable) const
			{
				const auto & sourceVertices = m_source.vertices();
				const auto & sourceTriangles = m_source.triangles();

				FlatHashMap< OutputVertexKey, uint32_t, OutputVertexKeyHash > outputIndex;

				if ( !outputIndex.reserve(triangleData.size(), m_stopToken) )
				{
					return {};
				}

				ShapeType output;
				auto & vertices = output.vertices();
				std::vector< std::array< uint32_t, 3 > > outputCorners(triangleData.size());

				for ( size_t index = 0; index < triangleData.size(); ++index )
				{
					if ( this->polledStop(index) )
					{
						return {};
					}

					const auto & triangle = triangleData[index];

					if ( triangle.removed )
					{
						continue;
					}

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						const auto welded = triangle.corners[corner];
						const auto sourceCorner = sourceTriangles[triangle.sourceIndex].vertexIndices[corner];
						const auto & representative = sourceVertices[vertexData[welded].sourceIndex];

						uint64_t variant = 0;
						Vector3 uv = representative.textureCoordinates;

						if ( cornerTable.hasVariants(welded) )
						{
							variant = cornerTable.nearestVariant(welded, sourceCorner);
							uv = cornerTable.variants[welded][variant];
						}

						const auto [slot, inserted] = outputIndex.tryEmplace(OutputVertexKey{welded, variant}, static_cast< uint32_t >(vertices.size()));

						if ( inserted )
						{
							ShapeVertex< vertex_data_t > vertex;
							vertex.position = vertexData[welded].position;
							vertex.tangent = representative.tangent;
							vertex.normal = representative.normal;
							vertex.handedness = representative.handedness;
							vertex.textureCoordinates = uv;
							/* A level of detail of a skinned mesh must still follow its joints. */
							vertex.influences = representative.influences;
							vertex.weights = representative.weights;
							vertex.secondaryTextureCoordinates = {0, 0};
							vertices.push_back(vertex);
						}

						outputCorners[index][corner] = *slot;
					}
				}

				output.setHasTextureCoordinates(true);

				std::vector< uint32_t > kept;
				kept.reserve(triangleData.size());

				for ( uint32_t index = 0; index < triangleData.size(); ++index )
				{
					if ( !triangleData[index].removed )
					{
						kept.push_back(index);
					}
				}

				std::stable_sort(kept.begin(), kept.end(), [&triangleData] (uint32_t lhs, uint32_t rhs) {
					return triangleData[lhs].group < triangleData[rhs].group;
				});

				auto & triangles = output.triangles();
				auto & groups = output.groups();
				triangles.reserve(kept.size());
				groups.clear();

				for ( size_t order = 0; order < kept.size(); ++order )
				{
					if ( this->polledStop(order) )
					{
						return {};
					}

					const auto group = triangleData[kept[order]].group;

					if ( order == 0 || group != triangleData[kept[order - 1]].group )
					{
						groups.push_back({static_cast< uint32_t >(order), 0});
					}

					ShapeTriangle< vertex_data_t, index_data_t > triangle;

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						triangle.vertexIndices[corner] = outputCorners[kept[order]][corner];
						triangle.vertexColorIndices[corner] = output.saveVertexColor({0, 0, 0, 0});
					}

					triangles.push_back(triangle);
					++groups.back().second;
				}

				output.computeTriangleTBNSpace();
				output.computeVertexTBNSpace();

				if ( !this->checkOrientation(output) )
				{
					return {};
				}

				output.updateProperties();

				return output;
			}

			/* Flips every normal of the output when more sampled vertices disagree than agree with the nearest source normals; false on a stop. */
			bool
			checkOrientation (ShapeType & output) const
			{
				auto & vertices = output.vertices();
				const auto & sourceVertices = m_source.vertices();
				const auto count = vertices.size();
				const auto samples = std::min< size_t >(count, 100);
				size_t visited = 0;
				size_t agree = 0;
				size_t disagree = 0;

				for ( size_t sample = 0; sample < samples; ++sample )
				{
					const auto & vertex = vertices[sample * count / samples];
					size_t nearest = 0;
					auto nearestDistance = std::numeric_limits< vertex_data_t >::infinity();

					for ( size_t index = 0; index < sourceVertices.size(); ++index )
					{
						if ( this->polledStop(visited++) )
						{
							return false;
						}

						const auto distance = Vector3::distanceSquared(vertex.position, sourceVertices[index].position);

						if ( distance < nearestDistance )
						{
							nearest = index;
							nearestDistance = distance;
						}
					}

					if ( Vector3::dotProduct(vertex.normal, sourceVertices[nearest].normal) > 0 )
					{
						++agree;
					}
					else
					{
						++disagree;
					}
				}

				if ( agree < disagree )
				{
					for ( auto & vertex : vertices )
					{
						vertex.normal = -vertex.normal;
					}

					for ( auto & triangle : output.triangles() )
					{
						triangle.normal = -triangle.normal;
					}
				}

				return true;
			}

			/* Detail triangles by the cells of a 128³ grid over the detail shape's bounding box; false on a stop. */
			bool
			fillDetailGrid (CellGrid & grid) const
			{
				const auto & box = m_detail.boundingBox();

				grid.resolution = {DetailGridResolution, DetailGridResolution, DetailGridResolution};
				grid.minimum = box.minimum;
				grid.cellSize = (box.maximum - box.minimum) / static_cast< vertex_data_t >(DetailGridResolution);

				return fillGrid(grid, m_detail, &ShapeVertex< vertex_data_t >::position, m_stopToken);
			}

			/* Low-detail triangles by the cells of a 64 × 64 grid over [0, 1]² of texture space; false on a stop. */
			static bool
			fillUVGrid (const ShapeType & low, CellGrid & grid, const std::stop_token & stopToken)
			{
				grid.resolution = {UVGridResolution, UVGridResolution, 1};
				grid.minimum = {0, 0, 0};
				grid.cellSize = Vector3::fill(vertex_data_t(1) / static_cast< vertex_data_t >(UVGridResolution));

				/* One cell deep: the w coordinate always falls into it. */
				return fillGrid(grid, low, &ShapeVertex< vertex_data_t >::textureCoordinates, stopToken);
			}

			/*
			 * Lists every triangle of a shape in each cell of the box that its corners' attribute spans, in
			 * triangle order: a counting pass, then a filling pass. Triangles naming missing vertices are left out.
			 */
			static bool
			fillGrid (CellGrid & grid, const ShapeType & shape, Vector3 ShapeVertex< vertex_data_t >::*attribute, const std::stop_token & stopToken)
			{
				const auto & vertices = shape.vertices();
				const auto & triangles = shape.triangles();
				const auto itemCount = triangles.size();
				const auto bounds = [&] (size_t index, std::array< uint32_t, 3 > & low, std::array< uint32_t, 3 > & high) {
					const auto & corners = triangles[index].vertexIndices;

					if ( corners[0] >= vertices.size() || corners[1] >= vertices.size() || corners[2] >= vertices.size() )
					{
						return false;
					}

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						const auto a = (vertices[corners[0]].*attribute)[axis];
						const auto b = (vertices[corners[1]].*attribute)[axis];
						const auto c = (vertices[corners[2]].*attribute)[axis];

						low[axis] = grid.cellOf(axis, std::min({a, b, c}));
						high[axis] = grid.cellOf(axis, std::max({a, b, c}));
					}

					return true;
				};

				const auto cellCount = static_cast< size_t >(grid.resolution[0]) * grid.resolution[1] * grid.resolution[2];

				grid.offsets.assign(cellCount + 1, 0);

				const auto visit = [&] (auto && function) {
					std::array< uint32_t, 3 > low{};
					std::array< uint32_t, 3 > high{};

					for ( size_t item = 0; item < itemCount; ++item )
					{
						if ( item % PollInterval == 0 && stopToken.stop_requested() )
						{
							return false;
						}

						if ( !bounds(item, low, high) )
						{
							continue;
						}

						for ( auto z = low[2]; z <= high[2]; ++z )
						{
							for ( auto y = low[1]; y <= high[1]; ++y )
							{
								for ( auto x = low[0]; x <= high[0]; ++x )
								{
									function(grid.cellIndex(x, y, z), item);
								}
							}
						}
					}

					return true;
				};

				if ( !visit([&grid] (size_t cell, size_t) { ++grid.offsets[cell + 1]; }) )
				{
					return false;
				}

				for ( size_t cell = 0; cell < cellCount; ++cell )
				{
					grid.offsets[cell + 1] += grid.offsets[cell];
				}

				grid.items.resize(grid.offsets[cellCount]);

				std::vector< uint32_t > cursor(grid.offsets.begin(), grid.offsets.end() - 1);

				return visit([&grid, &cursor] (size_t cell, size_t item) { grid.items[cursor[cell]++] = static_cast< uint32_t >(item); });
			}

			/* Bakes one row of texels; a stop request skips the row. */
			void
			bakeRow (const BakeContext & context, uint32_t row) const
			{
				if ( m_stopToken.stop_requested() )
				{
					return;
				}

				const auto & lowVertices = context.low.vertices();
				const auto & lowTriangles = context.low.triangles();
				const auto texelSize = 1.0F / static_cast< float >(context.size);
				const auto v = (static_cast< float >(row) + 0.5F) * texelSize;

				for ( uint32_t column = 0; column < context.size; ++column )
				{
					const auto u = (static_cast< float >(column) + 0.5F) * texelSize;
					const auto [cellBegin, cellEnd] = context.uvGrid.cell(context.uvGrid.cellIndex(context.uvGrid.cellOf(0, u), context.uvGrid.cellOf(1, v), 0));

					/* The first triangle of the cell whose texture-space triangle holds the texel centre. */
					const ShapeTriangle< vertex_data_t, index_data_t > * found = nullptr;
					vertex_data_t b0{0};
					vertex_data_t b1{0};
					vertex_data_t b2{0};

					for ( const auto * item = cellBegin; item != cellEnd && found == nullptr; ++item )
					{
						const auto & triangle = lowTriangles[*item];
						const auto & a0 = lowVertices[triangle.vertexIndices[0]].textureCoordinates;
						const auto & a1 = lowVertices[triangle.vertexIndices[1]].textureCoordinates;
						const auto & a2 = lowVertices[triangle.vertexIndices[2]].textureCoordinates;
						const auto e0u = a1[0] - a0[0];
						const auto e0v = a1[1] - a0[1];
						const auto e1u = a2[0] - a0[0];
						const auto e1v = a2[1] - a0[1];
						const auto pu = u - a0[0];
						const auto pv = v - a0[1];
						const auto d00 = e0u * e0u + e0v * e0v;
						const auto d01 = e0u * e1u + e0v * e1v;
						const auto d11 = e1u * e1u + e1v * e1v;
						const auto d20 = pu * e0u + pv * e0v;
						const auto d21 = pu * e1u + pv * e1v;
						const auto denominator = d00 * d11 - d01 * d01;

						if ( std::abs(denominator) < vertex_data_t(1e-10) )
						{
							continue;
						}

						const auto c1 = (d11 * d20 - d01 * d21) / denominator;
						const auto c2 = (d00 * d21 - d01 * d20) / denominator;
						const auto c0 = vertex_data_t(1) - c1 - c2;

						if ( c2 < 0 || c1 < 0 || c0 < 0 )
						{
							continue;
						}

						found = &triangle;
						b0 = c0;
						b1 = c1;
						b2 = c2;
					}

					if ( found == nullptr )
					{
						continue;
					}

					const auto & v0 = lowVertices[found->vertexIndices[0]];
					const auto & v1 = lowVertices[found->vertexIndices[1]];
					const auto & v2 = lowVertices[found->vertexIndices[2]];
					const auto normal = (v0.normal * b0 + v1.normal * b1 + v2.normal * b2).normalized();
					const auto tangent = (v0.tangent * b0 + v1.tangent * b1 + v2.tangent * b2).normalized();
					const auto point = v0.position * b0 + v1.position * b1 + v2.position * b2;
					const auto bitangent = Vector3::crossProduct(normal, tangent).normalized();

					Vector3 encoded{0, 0, 1};
					Vector3 detailNormal;

					if ( this->traceDetail(context.detailGrid, point, normal, detailNormal) )
					{
						encoded = Vector3{Vector3::dotProduct(detailNormal, tangent), Vector3::dotProduct(detailNormal, bitangent), Vector3::dotProduct(detailNormal, normal)}.normalized();
					}

					auto * texel = context.pixels + 4 * (static_cast< size_t >(row) * context.size + column);

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						texel[channel] = PixelFactory::Internal::toElement< uint8_t >(std::clamp(static_cast< float >(encoded[channel]) * 0.5F + 0.5F, 0.0F, 1.0F));
					}

					texel[3] = 255;
				}
			}

			/* Casts the line through a point along a direction into the 3 × 3 × 3 detail cells around the point; the nearest hit on either side gives the interpolated detail normal. */
			bool
			traceDetail (const CellGrid & grid, const Vector3 & point, const Vector3 & direction, Vector3 & detailNormal) const
			{
				const auto & vertices = m_detail.vertices();
				const auto & triangles = m_detail.triangles();
				const auto last = DetailGridResolution - 1;
				std::array< uint32_t, 3 > centre{};

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					centre[axis] = grid.cellOf(axis, point[axis]);
				}

				auto bestDistance = std::numeric_limits< vertex_data_t >::max();
				bool hit = false;

				for ( auto z = centre[2] == 0 ? 0 : centre[2] - 1; z <= std::min(centre[2] + 1, last); ++z )
				{
					for ( auto y = centre[1] == 0 ? 0 : centre[1] - 1; y <= std::min(centre[1] + 1, last); ++y )
					{
						for ( auto x = centre[0] == 0 ? 0 : centre[0] - 1; x <= std::min(centre[0] + 1, last); ++x )
						{
							const auto [cellBegin, cellEnd] = grid.cell(grid.cellIndex(x, y, z));

							for ( const auto * item = cellBegin; item != cellEnd; ++item )
							{
								const auto & corners = triangles[*item].vertexIndices;
								const auto & q0 = vertices[corners[0]].position;
								const auto e1 = vertices[corners[1]].position - q0;
								const auto e2 = vertices[corners[2]].position - q0;
								const auto h = Vector3::crossProduct(direction, e2);
								const auto det = Vector3::dotProduct(e1, h);

								if ( std::abs(det) < vertex_data_t(1e-7) )
								{
									continue;
								}

								const auto s = point - q0;
								const auto alpha = Vector3::dotProduct(s, h) / det;

								if ( alpha < 0 || alpha > 1 )
								{
									continue;
								}

								const auto k = Vector3::crossProduct(s, e1);
								const auto beta = Vector3::dotProduct(direction, k) / det;

								if ( beta < 0 || alpha + beta > 1 )
								{
									continue;
								}

								const auto distance = std::abs(Vector3::dotProduct(e2, k) / det);

								if ( distance < bestDistance )
								{
									bestDistance = distance;
									hit = true;
									detailNormal = (vertices[corners[0]].normal * (1 - alpha - beta) + vertices[corners[1]].normal * alpha + vertices[corners[2]].normal * beta).normalized();
								}
							}
						}
					}
				}

				return hit;
			}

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
}
