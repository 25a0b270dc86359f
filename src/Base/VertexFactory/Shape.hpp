#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
	#include <emmintrin.h>
#endif

#include "Base/FlatHashMap.hpp"
#include "Base/LargePages.hpp"
#include "Base/Logging.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "ConstructionKeyIndex.hpp"
#include "ShapeVertex.hpp"
#include "VertexFormat.hpp"

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief A triangle mesh on the CPU: vertices, vertex colours, triangles, half-edges and triangle groups,
	 * with construction indexes that share equal vertices, colours and edges while the shape is built.
	 * @note A shape is a plain value owned by one thread at a time. Failures are reported by the result
	 * (false, NoIndex) and one Error message under "VertexFactory::Shape"; nothing throws, and a computation
	 * that fails its checks writes nothing. The only instantiation is float with uint32 indices.
	 * Lists filled directly (readers, generators, build()) are known to the construction indexes only after
	 * releaseConstructionIndexes() and a later restore.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	class Shape final
	{
		static_assert(std::is_same_v< vertex_data_t, float > && std::is_same_v< index_data_t, uint32_t >, "Shapes exist for float coordinates and uint32 indices only.");

		public:

			static constexpr auto ClassId{"VertexFactory::Shape"};

			using Vector2 = Math::Vector< 2, vertex_data_t >;
			using Vector3 = Math::Vector< 3, vertex_data_t >;
			using Vector4 = Math::Vector< 4, vertex_data_t >;
			using Matrix4 = Math::Matrix< 4, vertex_data_t >;
			using Vertex = ShapeVertex< vertex_data_t >;
			using Triangle = ShapeTriangle< vertex_data_t, index_data_t >;
			using Edge = ShapeEdge< index_data_t >;
			/** @brief First triangle index, triangle count. */
			using Group = std::pair< index_data_t, index_data_t >;
			/**
			 * @brief The vertex and triangle lists. A large one is mapped on its own on huge pages, and once released its
			 * memory serves the next large list (allocateLargePages()), so that a program making large shapes one after
			 * another does not have every page of each faulted in and zeroed by the system again.
			 */
			using VertexArray = std::vector< Vertex, LargePageAllocator< Vertex > >;
			using TriangleArray = std::vector< Triangle, LargePageAllocator< Triangle > >;
			using Color = Vector4;

			/** @brief The quantised position, normal and texture coordinates of a vertex. */
			using VertexKey = std::array< int64_t, 9 >;
			/** @brief The quantised components of a colour. */
			using ColorKey = std::array< int64_t, 4 >;

			/** @brief The unordered vertex pair of an edge. */
			struct EdgeKey
			{
				index_data_t smaller{0};
				index_data_t larger{0};

				[[nodiscard]] bool operator== (const EdgeKey & other) const noexcept = default;
			};

			/** @brief The first half-edge recorded for an edge key, and whether its twin exists. */
			struct EdgeSlot
			{
				index_data_t firstEdgeIndex{0};
				bool paired{false};
			};

			struct EdgeKeyHash
			{
				[[nodiscard]]
				size_t
				operator() (const EdgeKey & key) const noexcept
				{
					return static_cast< size_t >(PortableHash::mix((static_cast< uint64_t >(key.smaller) << 32) | key.larger));
				}
			};

			/** @brief Hash of a quantised key (any length). */
			struct QuantizedHash
			{
				/* Odd pseudo-random multipliers, one per component: no small whole combination of them vanishes. */
				template< size_t count_t >
				static constexpr std::array< uint64_t, count_t > Multipliers = [] {
					std::array< uint64_t, count_t > multipliers{};

					for ( size_t index = 0; index < count_t; ++index )
					{
						multipliers[index] = PortableHash::mix((index + 1) * 0x9E3779B97F4A7C15ULL) | 1U;
					}

					return multipliers;
				}();

				template< size_t count_t >
				[[nodiscard]]
				size_t
				operator() (const std::array< int64_t, count_t > & key) const noexcept
				{
					/* The components times their multipliers, summed and mixed once: the products do not wait for
					 * one another, as a chain of mixes would. */
					uint64_t sum{0x9E3779B97F4A7C15ULL};

					#pragma GCC unroll 16
					for ( size_t index = 0; index < count_t; ++index )
					{
						sum += static_cast< uint64_t >(key[index]) * Multipliers< count_t >[index];
					}

					return static_cast< size_t >(PortableHash::mix(sum));
				}
			};

			/** @brief The default step of the construction keys. */
			static constexpr vertex_data_t DefaultQuantizationStep{vertex_data_t(0.0001)};

			/* Lifecycle. */

			/** @brief An empty shape: one group (0, 0), empty box, zero sphere. */
			Shape ()
			{
				m_groups.emplace_back(0, 0);
			}

			Shape (const Shape & copy) = default;

			Shape & operator= (const Shape & copy) = default;

			/** @brief Takes every member; the source keeps empty lists (no group) and empty indexes. */
			Shape (Shape && other) noexcept
				: m_groups{std::exchange(other.m_groups, {})},
				m_vertices{std::exchange(other.m_vertices, {})},
				m_vertexColors{std::exchange(other.m_vertexColors, {})},
				m_triangles{std::exchange(other.m_triangles, {})},
				m_edges{std::exchange(other.m_edges, {})},
				m_edgeIndex{std::exchange(other.m_edgeIndex, {})},
				m_edgesIndexed{std::exchange(other.m_edgesIndexed, false)},
				m_vertexIndex{std::exchange(other.m_vertexIndex, {})},
				m_colorIndex{std::exchange(other.m_colorIndex, {})},
				m_boundingBox{other.m_boundingBox},
				m_boundingSphere{other.m_boundingSphere},
				m_quantizationStep{other.m_quantizationStep},
				m_hasTextureCoordinates{other.m_hasTextureCoordinates},
				m_hasNormals{other.m_hasNormals},
				m_hasVertexColors{other.m_hasVertexColors},
				m_constructionIndexesReleased{other.m_constructionIndexesReleased},
				m_lastColor{other.m_lastColor},
				m_lastColorIndex{other.m_lastColorIndex},
				m_lastColorKnown{std::exchange(other.m_lastColorKnown, false)}
			{
			}

			/** @brief Takes every member; the source keeps empty lists (no group) and empty indexes. */
			Shape &
			operator= (Shape && other) noexcept
			{
				if ( this != &other )
				{
					m_groups = std::exchange(other.m_groups, {});
					m_vertices = std::exchange(other.m_vertices, {});
					m_vertexColors = std::exchange(other.m_vertexColors, {});
					m_triangles = std::exchange(other.m_triangles, {});
					m_edges = std::exchange(other.m_edges, {});
					m_edgeIndex = std::exchange(other.m_edgeIndex, {});
					m_edgesIndexed = std::exchange(other.m_edgesIndexed, false);
					m_vertexIndex = std::exchange(other.m_vertexIndex, {});
					m_colorIndex = std::exchange(other.m_colorIndex, {});
					m_boundingBox = other.m_boundingBox;
					m_boundingSphere = other.m_boundingSphere;
					m_quantizationStep = other.m_quantizationStep;
					m_hasTextureCoordinates = other.m_hasTextureCoordinates;
					m_hasNormals = other.m_hasNormals;
					m_hasVertexColors = other.m_hasVertexColors;
					m_constructionIndexesReleased = other.m_constructionIndexesReleased;
					m_lastColor = other.m_lastColor;
					m_lastColorIndex = other.m_lastColorIndex;
					m_lastColorKnown = std::exchange(other.m_lastColorKnown, false);
				}

				return *this;
			}

			~Shape () = default;

			/** @brief Returns the shape to its initial state (one group (0, 0), nothing else); the quantisation step is kept. */
			void clear ();

			/**
			 * @brief Moves the groups, lists, bounds and flags into a new shape of the same quantisation step whose
			 * construction indexes are released (its first construction call rebuilds them from its lists, as they
			 * are here); this shape is then cleared, its construction indexes keeping their storage for the next
			 * construction. A shape built, taken and built again so costs no new index per build.
			 */
			[[nodiscard]]
			Shape takeGeometry ();

			/** @brief Reserves room for 3n vertices, 3n colours, n triangles and 3n edges; logs and reserves nothing for n = 0. */
			void reserveData (index_data_t triangleCount);

			/** @brief Reserves each list whose count is not zero; logs when all four are zero. */
			void reserveData (index_data_t vertexCount, index_data_t vertexColorCount, index_data_t triangleCount, index_data_t edgeCount);

			/** @brief Makes room in the construction indexes for so many distinct vertices, colours and edges, so that adding them does not grow the indexes again. */
			void reserveConstructionIndexes (size_t vertexCount, size_t vertexColorCount, size_t edgeCount);

			/**
			 * @brief Clears the shape, sets the texture-coordinate and vertex-colour flags, and lets the callback
			 * fill the groups, vertices and triangles; when it returns true, the properties are updated, unless
			 * updateBounds is false (a builder that computes the bounds as it writes the positions, then calls setBounds()).
			 * @note Neither edges nor colours are built. Returns the callback's result.
			 */
			template< typename callback_t >
			requires std::is_invocable_r_v< bool, callback_t, std::vector< Group > &, VertexArray &, TriangleArray & >
			bool
			build (callback_t && callback, bool textureCoordinatesAvailable, bool vertexColorsAvailable, bool updateBounds = true)
			{
				this->clear();

				m_hasTextureCoordinates = textureCoordinatesAvailable;
				m_hasVertexColors = vertexColorsAvailable;

				const bool result = callback(m_groups, m_vertices, m_triangles);

				if ( result && updateBounds )
				{
					this->updateProperties();
				}

				return result;
			}

			/**
			 * @brief Sets the bounding box and sphere that a builder computed from the positions it wrote, as
			 * updateProperties() does from the vertices (the box's extremes; the sphere about the box's centre, through
			 * the farthest vertex), sparing its passes over a large vertex array.
			 */
			void
			setBounds (const Math::Space3D::AACuboid< vertex_data_t > & box, const Math::Space3D::Sphere< vertex_data_t > & sphere) noexcept
			{
				m_boundingBox = box;
				m_boundingSphere = sphere;
			}

			/* Construction (each first restores released construction indexes). */

			/** @brief Returns the index of the vertex of equal key, or appends a new vertex; a vertex without a key is always appended. */
			index_data_t addVertex (const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates);

			/** @brief As addVertex(position, normal, textureCoordinates), with their key as vertexKey() gives it, computed by the caller. */
			index_data_t addVertex (const std::optional< VertexKey > & key, const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates);

			/** @brief Returns the index of the colour of equal key, or appends the colour. */
			index_data_t addVertexColor (const Color & color);

			/** @brief As addVertexColor(color), with its key as colorKey() gives it, computed by the caller. */
			index_data_t addVertexColor (const std::optional< ColorKey > & key, const Color & color);

			/** @brief Appends the colour unconditionally and returns its index. */
			index_data_t saveVertexColor (const Color & color);

			/**
			 * @brief Appends the half-edge a → b, pairing it with an unpaired half-edge b → a (or a → b) of the same key.
			 * @return Its index, or NoIndex (nothing appended) when the edge already has two half-edges.
			 */
			index_data_t addEdge (index_data_t vertexIndexA, index_data_t vertexIndexB);

			/** @brief Adds the triangle's three half-edges (written into the triangle), appends it and counts it in the last group. */
			void addTriangle (Triangle & triangle);

			/** @brief As addTriangle(Triangle &), for a temporary. */
			void addTriangle (Triangle && triangle) { this->addTriangle(triangle); }

			/** @brief Opens a group at the current triangle count; nothing when there is no triangle. */
			void newGroup ();

			/** @brief Rebuilds every half-edge from the triangles in order; nothing when there is no edge. */
			void rebuildEdges ();

			/** @brief Frees the three construction indexes; the next construction call rebuilds them. */
			void releaseConstructionIndexes () noexcept;

			/** @brief Rebuilds the three construction indexes from the lists when they were released. */
			void
			restoreConstructionIndexes ()
			{
				/* Checked in line: every construction call starts here. */
				if ( m_constructionIndexesReleased )
				{
					this->restoreReleasedIndexes();
				}
			}

			/** @brief The construction key of these attributes, or nothing when a quantised component is not finite or out of range. */
			[[nodiscard]]
			std::optional< VertexKey > vertexKey (const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates) const noexcept;

			/** @brief The construction key of a colour, or nothing. */
			[[nodiscard]]
			std::optional< ColorKey > colorKey (const Color & color) const noexcept;

			/* Computation. Each checks for data and for valid vertex indices first, and writes nothing on failure. */

			/** @brief Sets every triangle normal from its positions (negated when inverted); degenerate triangles get zero. */
			bool computeTriangleNormal (bool inverted = false);

			/** @brief Sets every triangle tangent and handedness from positions and texture coordinates. */
			bool computeTriangleTangent ();

			/** @brief computeTriangleTangent() plus the triangle normals. */
			bool computeTriangleTBNSpace ();

			/** @brief Sets every triangle tangent along its first edge, orthogonal to the stored normal (no texture coordinates needed). */
			bool computeTriangleTangentFromEdge ();

			/** @brief Each vertex normal becomes the normalised sum of its triangles' normals; sets the normal flag. */
			bool computeVertexNormal ();

			/** @brief Each vertex gets the majority handedness of its triangles and the normalised sum of their tangents of that handedness. */
			bool computeVertexTangent ();

			/** @brief computeVertexTangent() plus the vertex normals from all adjacent triangles; sets the normal flag. */
			bool computeVertexTBNSpace ();

			/** @brief Recomputes the bounding box and sphere from the positions (empty box without vertex). */
			bool updateProperties () noexcept;

			/**
			 * @brief Transforms positions by m, normals by its cofactor matrix, tangents by its upper-left part;
			 * a mirroring m negates the handedness. Triangles, edges and colours are untouched.
			 */
			bool transform (const Matrix4 & matrix, bool update = true);

			/** @brief True when every triangle names existing vertices; otherwise logs on behalf of the named operation. */
			[[nodiscard]]
			bool trianglesReferToVertices (const char * operationName) const;

			/** @brief For every vertex, the triangles that use it, in triangle order (once per corner). The caller checks the indices first. */
			[[nodiscard]]
			std::vector< std::vector< uint64_t > > buildVertexToTriangleAdjacency () const;

			/** @brief True when no vertex attribute (influences aside) and no colour holds a NaN or an infinity. */
			[[nodiscard]]
			bool hasOnlyFiniteData () const noexcept;

			/* Vertex buffers. */

			/**
			 * @brief Writes every used vertex once into an interleaved float array (at its index × stride) and the
			 * corner indices into an index array.
			 * @return The stride in floats, or 0 (both arrays emptied, one message) when a triangle names a
			 * missing vertex, or a missing colour while colours are asked for.
			 */
			index_data_t createIndexedVertexBuffer (std::vector< vertex_data_t > & vertexAttributes, std::vector< index_data_t > & indices, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) const;

			/**
			 * @brief Writes the three corners of every triangle, in order, into an interleaved float array.
			 * @return The stride in floats, or 0 (the array emptied, one message) when a triangle names a missing vertex or colour.
			 */
			index_data_t createVertexBuffer (std::vector< vertex_data_t > & vertexAttributes, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) const;

			/** @brief Rebuilds the shape from an indexed interleaved array; false (silently, shape cleared) for inconsistent input. */
			bool readIndexedVertexBuffer (std::span< const vertex_data_t > vertexAttributes, std::span< const index_data_t > indices, const std::vector< Group > & groups, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType);

			/** @brief Rebuilds the shape from a non-indexed interleaved array (three vertices per triangle); false (silently, shape cleared) for inconsistent input. */
			bool readVertexBuffer (std::span< const vertex_data_t > vertexAttributes, const std::vector< Group > & groups, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType);

			/**
			 * @brief Reads one interleaved vertex at offset and advances offset by the stride.
			 * @note The caller guarantees offset + stride ≤ the span's size. The colour is read only when color is not null.
			 */
			static void readVertex (std::span< const vertex_data_t > vertexAttributes, size_t & offset, Vertex & vertex, Color * color, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) noexcept;

			/** @brief Installs the groups (one group over everything when empty) and the flags, and updates the properties; false (shape cleared) when a group overruns the triangles. */
			bool finishReading (const std::vector< Group > & groups, index_data_t triangleCount, bool textureCoordinatesAvailable, bool normalsAvailable);

			/* Accessors. The lists are open to their owner for direct writing. */

			[[nodiscard]] const std::vector< Group > & groups () const noexcept { return m_groups; }
			[[nodiscard]] std::vector< Group > & groups () noexcept { return m_groups; }

			[[nodiscard]] const VertexArray & vertices () const noexcept { return m_vertices; }
			[[nodiscard]] VertexArray & vertices () noexcept { return m_vertices; }

			[[nodiscard]] const std::vector< Color > & vertexColors () const noexcept { return m_vertexColors; }
			[[nodiscard]] std::vector< Color > & vertexColors () noexcept { return m_vertexColors; }

			[[nodiscard]] const TriangleArray & triangles () const noexcept { return m_triangles; }
			[[nodiscard]] TriangleArray & triangles () noexcept { return m_triangles; }

			[[nodiscard]] const std::vector< Edge > & edges () const noexcept { return m_edges; }
			[[nodiscard]] std::vector< Edge > & edges () noexcept { return m_edges; }

			[[nodiscard]] const Math::Space3D::AACuboid< vertex_data_t > & boundingBox () const noexcept { return m_boundingBox; }

			[[nodiscard]] const Math::Space3D::Sphere< vertex_data_t > & boundingSphere () const noexcept { return m_boundingSphere; }

			[[nodiscard]] vertex_data_t quantizationStep () const noexcept { return m_quantizationStep; }

			[[nodiscard]] bool hasTextureCoordinates () const noexcept { return m_hasTextureCoordinates; }
			[[nodiscard]] bool hasNormals () const noexcept { return m_hasNormals; }
			[[nodiscard]] bool hasVertexColors () const noexcept { return m_hasVertexColors; }

			/** @brief Whether the construction indexes are released (rebuilt on the next construction call). */
			[[nodiscard]] bool constructionIndexesReleased () const noexcept { return m_constructionIndexesReleased; }

			/** @brief Flag setters for readers and generators that fill the lists directly. */
			void setHasTextureCoordinates (bool state) noexcept { m_hasTextureCoordinates = state; }
			void setHasNormals (bool state) noexcept { m_hasNormals = state; }
			void setHasVertexColors (bool state) noexcept { m_hasVertexColors = state; }

			/** @brief The box with its maximum at -FLT_MAX and its minimum at +FLT_MAX on every axis. */
			[[nodiscard]]
			static constexpr Math::Space3D::AACuboid< vertex_data_t >
			emptyBox () noexcept
			{
				return {Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX}, Vector3{FLT_MAX, FLT_MAX, FLT_MAX}};
			}

			/** @brief The normalisation of the vertex operations: a vector that cannot be normalised (zero or not finite) is left as it is. */
			static Vector3
			normalize (Vector3 vector) noexcept
			{
				vector.normalize();

				return vector;
			}

		private:

			/**
			 * @brief Quantises each value by the step into the key (halves rounded away from zero): false when a
			 * quotient is not finite or leaves the signed 64-bit range (the key then holds 0 for it).
			 */
			template< size_t count_t >
			[[nodiscard]]
			bool quantize (const std::array< vertex_data_t, count_t > & values, std::array< int64_t, count_t > & key) const noexcept;

			/** @brief The most half-edges addEdge() searches in the list itself before it indexes them. */
			static constexpr size_t EdgeListLimit{16};

			/** @brief restoreConstructionIndexes() once the indexes were released. */
			void restoreReleasedIndexes ();

			/** @brief The unordered vertex pair of a half-edge. */
			[[nodiscard]]
			static
			EdgeKey
			edgeKeyOf (const Edge & edge) noexcept
			{
				return {std::min(edge.firstVertexIndex, edge.secondVertexIndex), std::max(edge.firstVertexIndex, edge.secondVertexIndex)};
			}

			/** @brief Fills the edge index from the edge list: each key's first half-edge, paired when a second follows. */
			void indexListedEdges ();

			/** @brief addEdge() on a short list: the same first half-edge and pairing as the index gives, from a search. */
			index_data_t addListedEdge (const EdgeKey & key, index_data_t vertexIndexA, index_data_t vertexIndexB);

			/** @brief Sets the triangle's three edge indices from addEdge() on its sides. */
			void
			addTriangleEdges (Triangle & triangle)
			{
				const auto & corners = triangle.vertexIndices;

				triangle.edgeIndices[0] = this->addEdge(corners[0], corners[1]);
				triangle.edgeIndices[1] = this->addEdge(corners[1], corners[2]);
				triangle.edgeIndices[2] = this->addEdge(corners[2], corners[0]);
			}

			/**
			 * @brief Every vertex normal becomes the normalised sum of its triangles' normals (once per corner); sets the
			 * normal flag. One pass over the triangles adds to each vertex in triangle order, as a walk of its own
			 * triangles would.
			 */
			void
			averageTriangleNormals ()
			{
				std::vector< Vector3 > sums(m_vertices.size(), Vector3{0, 0, 0});

				for ( const auto & triangle : m_triangles )
				{
					for ( const auto vertexIndex : triangle.vertexIndices )
					{
						sums[vertexIndex] += triangle.normal;
					}
				}

				for ( size_t vertexIndex = 0; vertexIndex < m_vertices.size(); ++vertexIndex )
				{
					m_vertices[vertexIndex].normal = normalize(sums[vertexIndex]);
				}

				m_hasNormals = true;
			}

			/** @brief The empty-data and index checks of a computation. */
			[[nodiscard]]
			bool checkGeometry (const char * emptyMessage, const char * operationName) const;

			/** @brief Writes one interleaved vertex at the given position of the array. */
			static void writeVertex (vertex_data_t * out, const Vertex & vertex, const Color & color, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) noexcept;

			/** @brief Whether every triangle names existing vertices (and colours when withColors). */
			[[nodiscard]]
			bool triangleIndicesValid (bool withColors) const noexcept;

			std::vector< Group > m_groups;
			VertexArray m_vertices;
			std::vector< Color > m_vertexColors;
			TriangleArray m_triangles;
			std::vector< Edge > m_edges;
			FlatHashMap< EdgeKey, EdgeSlot, EdgeKeyHash > m_edgeIndex;
			/* The edge index holds the edge list; otherwise addEdge() searches the list (shorter than EdgeListLimit). */
			bool m_edgesIndexed{false};
			ConstructionKeyIndex< VertexKey, index_data_t, QuantizedHash > m_vertexIndex;
			ConstructionKeyIndex< ColorKey, index_data_t, QuantizedHash > m_colorIndex;
			Math::Space3D::AACuboid< vertex_data_t > m_boundingBox{emptyBox()};
			Math::Space3D::Sphere< vertex_data_t > m_boundingSphere{};
			vertex_data_t m_quantizationStep{DefaultQuantizationStep};
			bool m_hasTextureCoordinates{false};
			bool m_hasNormals{false};
			bool m_hasVertexColors{false};
			bool m_constructionIndexesReleased{false};
			/* The last colour that addVertexColor(color) found or added under a key, and its index: the same bits have
			 * the same key, so they find the same index without a key or a probe. Forgotten with the colour index. */
			Color m_lastColor{};
			index_data_t m_lastColorIndex{0};
			bool m_lastColorKnown{false};
	};

	namespace Internal
	{
		/** @brief Logs one Error message under the shape's tag. */
		inline
		void
		shapeError (std::string_view message)
		{
			Logging::log(Severity::Error, "VertexFactory::Shape", message);
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::clear ()
	{
		m_groups.clear();
		m_vertices.clear();
		m_vertexColors.clear();
		m_triangles.clear();
		m_edges.clear();
		m_edgeIndex.clear();
		m_edgesIndexed = false;
		m_vertexIndex.clear();
		m_colorIndex.clear();

		m_groups.emplace_back(0, 0);
		m_boundingBox = emptyBox();
		m_boundingSphere = {};
		m_hasTextureCoordinates = false;
		m_hasNormals = false;
		m_hasVertexColors = false;
		m_constructionIndexesReleased = false;
		m_lastColorKnown = false;
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	Shape< vertex_data_t, index_data_t >::takeGeometry ()
	{
		Shape taken;
		taken.m_groups = std::exchange(m_groups, {});
		taken.m_vertices = std::exchange(m_vertices, {});
		taken.m_vertexColors = std::exchange(m_vertexColors, {});
		taken.m_triangles = std::exchange(m_triangles, {});
		taken.m_edges = std::exchange(m_edges, {});
		taken.m_boundingBox = m_boundingBox;
		taken.m_boundingSphere = m_boundingSphere;
		taken.m_quantizationStep = m_quantizationStep;
		taken.m_hasTextureCoordinates = m_hasTextureCoordinates;
		taken.m_hasNormals = m_hasNormals;
		taken.m_hasVertexColors = m_hasVertexColors;
		taken.m_constructionIndexesReleased = true;

		this->clear();

		return taken;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::reserveData (index_data_t triangleCount)
	{
		if ( triangleCount == 0 )
		{
			Internal::shapeError("Shape::reserveData(), reserving data with triangle count equals to zero !");

			return;
		}

		const auto cornerCount = size_t{3} * triangleCount;

		m_vertices.reserve(cornerCount);
		m_vertexColors.reserve(cornerCount);
		m_triangles.reserve(triangleCount);
		m_edges.reserve(cornerCount);
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::reserveData (index_data_t vertexCount, index_data_t vertexColorCount, index_data_t triangleCount, index_data_t edgeCount)
	{
		if ( vertexCount == 0 && vertexColorCount == 0 && triangleCount == 0 && edgeCount == 0 )
		{
			Internal::shapeError("Shape::reserveData(), trying to reserve data with all parameters set to zero !");

			return;
		}

		if ( vertexCount > 0 )
		{
			m_vertices.reserve(vertexCount);
		}

		if ( vertexColorCount > 0 )
		{
			m_vertexColors.reserve(vertexColorCount);
		}

		if ( triangleCount > 0 )
		{
			m_triangles.reserve(triangleCount);
		}

		if ( edgeCount > 0 )
		{
			m_edges.reserve(edgeCount);
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	template< size_t count_t >
	bool
	Shape< vertex_data_t, index_data_t >::quantize (const std::array< vertex_data_t, count_t > & values, std::array< int64_t, count_t > & key) const noexcept
	{
		bool valid = true;

		for ( size_t index = 0; index < count_t; ++index )
		{
			const auto quotient = values[index] / m_quantizationStep;

			/* 2^63 is exact in float: the range is [-2^63, 2^63), which a NaN or an infinity fails. A float of 2^23
			 * or more is whole, so rounding never leaves the range of the quotient itself. */
			if ( !(quotient >= vertex_data_t(-9223372036854775808.0) && quotient < vertex_data_t(9223372036854775808.0)) )
			{
				key[index] = 0;
				valid = false;

				continue;
			}

			/* std::round (halves away from zero) without the library call: in that range the truncation is exact,
			 * and so is the fraction it leaves. */
			const auto whole = static_cast< int64_t >(quotient);
			const auto fraction = quotient - static_cast< vertex_data_t >(whole);

			key[index] = whole + (fraction >= vertex_data_t(0.5) ? 1 : 0) - (fraction <= vertex_data_t(-0.5) ? 1 : 0);
		}

		return valid;
	}

#if defined(__SSE2__)
	namespace Internal
	{
		/**
		 * @brief Rounds four quotients by the step as Shape::quantize() does, into 32-bit whole numbers.
		 * @return int A bit for each quotient in the 32-bit range (none for a NaN), where the packed truncation is the
		 * 64-bit one and the fraction it leaves is exact: there the result is quantize()'s.
		 */
		inline
		int
		quantizeFour (__m128 values, __m128 step, __m128i & rounded) noexcept
		{
			const __m128 quotient = _mm_div_ps(values, step);
			const int inRange = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(quotient, _mm_set1_ps(-2147483648.0F)), _mm_cmplt_ps(quotient, _mm_set1_ps(2147483648.0F))));
			const __m128i whole = _mm_cvttps_epi32(quotient);
			const __m128 fraction = _mm_sub_ps(quotient, _mm_cvtepi32_ps(whole));
			/* The comparisons give −1 where they hold. */
			const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5F)));
			const __m128i down = _mm_castps_si128(_mm_cmple_ps(fraction, _mm_set1_ps(-0.5F)));

			rounded = _mm_add_epi32(_mm_sub_epi32(whole, up), down);

			return inRange;
		}

		/** @brief Writes four 32-bit whole numbers as 64-bit key components. */
		inline
		void
		storeFour (__m128i rounded, int64_t * components) noexcept
		{
			const __m128i sign = _mm_srai_epi32(rounded, 31);

			_mm_storeu_si128(reinterpret_cast< __m128i * >(components), _mm_unpacklo_epi32(rounded, sign));
			_mm_storeu_si128(reinterpret_cast< __m128i * >(components + 2), _mm_unpackhi_epi32(rounded, sign));
		}
	}
#endif

	template< typename vertex_data_t, typename index_data_t >
	std::optional< typename Shape< vertex_data_t, index_data_t >::VertexKey >
	Shape< vertex_data_t, index_data_t >::vertexKey (const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates) const noexcept
	{
		std::optional< VertexKey > key{std::in_place};

#if defined(__SSE2__)
		/* The common case, four components at a time straight from the vectors: every quotient within 32 bits. */
		{
			const __m128 step = _mm_set1_ps(m_quantizationStep);
			__m128i first;
			__m128i second;
			__m128i last;
			const int inRange = Internal::quantizeFour(_mm_setr_ps(position[0], position[1], position[2], normal[0]), step, first)
				& Internal::quantizeFour(_mm_setr_ps(normal[1], normal[2], textureCoordinates[0], textureCoordinates[1]), step, second)
				& (Internal::quantizeFour(_mm_set_ss(textureCoordinates[2]), step, last) | 0xE);

			if ( inRange == 0xF )
			{
				Internal::storeFour(first, key->data());
				Internal::storeFour(second, key->data() + 4);
				(*key)[8] = _mm_cvtsi128_si32(last);

				return key;
			}
		}
#endif

		const std::array< vertex_data_t, 9 > values{
			position[0], position[1], position[2],
			normal[0], normal[1], normal[2],
			textureCoordinates[0], textureCoordinates[1], textureCoordinates[2]
		};

		if ( !this->quantize(values, *key) )
		{
			key.reset();
		}

		return key;
	}

	template< typename vertex_data_t, typename index_data_t >
	std::optional< typename Shape< vertex_data_t, index_data_t >::ColorKey >
	Shape< vertex_data_t, index_data_t >::colorKey (const Color & color) const noexcept
	{
		std::optional< ColorKey > key{std::in_place};

#if defined(__SSE2__)
		{
			__m128i rounded;

			if ( Internal::quantizeFour(_mm_setr_ps(color[0], color[1], color[2], color[3]), _mm_set1_ps(m_quantizationStep), rounded) == 0xF )
			{
				Internal::storeFour(rounded, key->data());

				return key;
			}
		}
#endif

		const std::array< vertex_data_t, 4 > values{color[0], color[1], color[2], color[3]};

		if ( !this->quantize(values, *key) )
		{
			key.reset();
		}

		return key;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::reserveConstructionIndexes (size_t vertexCount, size_t vertexColorCount, size_t edgeCount)
	{
		this->restoreConstructionIndexes();

		m_vertexIndex.reserve(vertexCount);
		m_colorIndex.reserve(vertexColorCount);
		m_edgeIndex.reserve(edgeCount);
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addVertex (const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates)
	{
		return this->addVertex(this->vertexKey(position, normal, textureCoordinates), position, normal, textureCoordinates);
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addVertex (const std::optional< VertexKey > & key, const Vector3 & position, const Vector3 & normal, const Vector3 & textureCoordinates)
	{
		this->restoreConstructionIndexes();

		const auto index = static_cast< index_data_t >(m_vertices.size());

		/* One probe finds the key or books it for the vertex about to be appended (unbooked if that fails). */
		if ( key )
		{
			if ( const auto [found, inserted] = m_vertexIndex.tryEmplace(*key, index); !inserted )
			{
				return found;
			}

			try
			{
				m_vertices.emplace_back(position, normal, textureCoordinates);
			}
			catch ( ... )
			{
				m_vertexIndex.unbookLast();

				throw;
			}
		}
		else
		{
			m_vertices.emplace_back(position, normal, textureCoordinates);
		}

		m_hasTextureCoordinates = true;

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addVertexColor (const Color & color)
	{
		if ( m_lastColorKnown && !m_constructionIndexesReleased && std::memcmp(&color, &m_lastColor, sizeof(Color)) == 0 )
		{
			return m_lastColorIndex;
		}

		const auto key = this->colorKey(color);
		const auto index = this->addVertexColor(key, color);

		if ( key )
		{
			m_lastColor = color;
			m_lastColorIndex = index;
			m_lastColorKnown = true;
		}

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addVertexColor (const std::optional< ColorKey > & key, const Color & color)
	{
		this->restoreConstructionIndexes();

		if ( !key )
		{
			return this->saveVertexColor(color);
		}

		/* One probe finds the key or books it for the colour about to be appended (unbooked if that fails). */
		const auto index = static_cast< index_data_t >(m_vertexColors.size());

		if ( const auto [found, inserted] = m_colorIndex.tryEmplace(*key, index); !inserted )
		{
			return found;
		}

		try
		{
			m_vertexColors.push_back(color);
		}
		catch ( ... )
		{
			m_colorIndex.unbookLast();

			throw;
		}

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::saveVertexColor (const Color & color)
	{
		m_vertexColors.push_back(color);

		return static_cast< index_data_t >(m_vertexColors.size() - 1);
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addEdge (index_data_t vertexIndexA, index_data_t vertexIndexB)
	{
		this->restoreConstructionIndexes();

		const EdgeKey key{std::min(vertexIndexA, vertexIndexB), std::max(vertexIndexA, vertexIndexB)};

		if ( !m_edgesIndexed )
		{
			if ( m_edges.size() < EdgeListLimit )
			{
				return this->addListedEdge(key, vertexIndexA, vertexIndexB);
			}

			this->indexListedEdges();
		}

		const auto index = static_cast< index_data_t >(m_edges.size());
		/* One probe finds the key or books it for the half-edge about to be appended (unbooked if that fails). */
		const auto [slot, inserted] = m_edgeIndex.tryEmplace(key, EdgeSlot{index, false});

		if ( inserted )
		{
			try
			{
				m_edges.push_back({vertexIndexA, vertexIndexB, NoIndex});
			}
			catch ( ... )
			{
				m_edgeIndex.erase(key);

				throw;
			}

			return index;
		}

		if ( slot->paired )
		{
			return NoIndex;
		}

		const auto twin = slot->firstEdgeIndex;

		m_edges.push_back({vertexIndexA, vertexIndexB, twin});
		m_edges[twin].twinEdgeIndex = index;
		slot->paired = true;

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::addListedEdge (const EdgeKey & key, index_data_t vertexIndexA, index_data_t vertexIndexB)
	{
		const auto index = static_cast< index_data_t >(m_edges.size());
		size_t first = 0;

		while ( first < m_edges.size() && !(edgeKeyOf(m_edges[first]) == key) )
		{
			++first;
		}

		if ( first == m_edges.size() )
		{
			m_edges.push_back({vertexIndexA, vertexIndexB, NoIndex});

			return index;
		}

		/* A key met twice already is paired: its third half-edge is not kept. */
		for ( size_t later = first + 1; later < m_edges.size(); ++later )
		{
			if ( edgeKeyOf(m_edges[later]) == key )
			{
				return NoIndex;
			}
		}

		m_edges.push_back({vertexIndexA, vertexIndexB, static_cast< index_data_t >(first)});
		m_edges[first].twinEdgeIndex = index;

		return index;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::indexListedEdges ()
	{
		m_edgeIndex.clear();

		for ( size_t index = 0; index < m_edges.size(); ++index )
		{
			const auto [slot, inserted] = m_edgeIndex.tryEmplace(edgeKeyOf(m_edges[index]), EdgeSlot{static_cast< index_data_t >(index), false});

			if ( !inserted )
			{
				slot->paired = true;
			}
		}

		m_edgesIndexed = true;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::addTriangle (Triangle & triangle)
	{
		this->addTriangleEdges(triangle);

		m_triangles.push_back(triangle);

		if ( m_groups.empty() )
		{
			m_groups.emplace_back(static_cast< index_data_t >(m_triangles.size() - 1), 1);
		}
		else
		{
			++m_groups.back().second;
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::newGroup ()
	{
		if ( m_triangles.empty() )
		{
			return;
		}

		m_groups.emplace_back(static_cast< index_data_t >(m_triangles.size()), 0);
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::rebuildEdges ()
	{
		if ( m_edges.empty() )
		{
			return;
		}

		this->restoreConstructionIndexes();

		m_edges.clear();
		m_edgeIndex.clear();
		m_edgesIndexed = false;

		for ( auto & triangle : m_triangles )
		{
			this->addTriangleEdges(triangle);
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::releaseConstructionIndexes () noexcept
	{
		/* Rehashing to nothing frees the edge index's slot array too. */
		m_edgeIndex.rehash(0);
		m_edgesIndexed = false;
		m_vertexIndex.release();
		m_colorIndex.release();

		m_constructionIndexesReleased = true;
		m_lastColorKnown = false;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::restoreReleasedIndexes ()
	{
		m_constructionIndexesReleased = false;
		m_lastColorKnown = false;

		m_vertexIndex.clear();
		m_vertexIndex.reserve(m_vertices.size());

		for ( size_t index = 0; index < m_vertices.size(); ++index )
		{
			const auto & vertex = m_vertices[index];

			if ( const auto key = this->vertexKey(vertex.position, vertex.normal, vertex.textureCoordinates) )
			{
				m_vertexIndex.tryEmplace(*key, static_cast< index_data_t >(index));
			}
		}

		m_colorIndex.clear();
		m_colorIndex.reserve(m_vertexColors.size());

		for ( size_t index = 0; index < m_vertexColors.size(); ++index )
		{
			if ( const auto key = this->colorKey(m_vertexColors[index]) )
			{
				m_colorIndex.tryEmplace(*key, static_cast< index_data_t >(index));
			}
		}

		/* A short list is searched as it stands. */
		m_edgeIndex.clear();
		m_edgesIndexed = false;

		if ( m_edges.size() >= EdgeListLimit )
		{
			this->indexListedEdges();
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::trianglesReferToVertices (const char * operationName) const
	{
		const auto vertexCount = m_vertices.size();

		for ( const auto & triangle : m_triangles )
		{
			for ( const auto index : triangle.vertexIndices )
			{
				if ( index >= vertexCount )
				{
					Internal::shapeError(std::string{"Shape::"} + operationName + "(), a triangle refers to a vertex that does not exist, nothing computed !");

					return false;
				}
			}
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::checkGeometry (const char * emptyMessage, const char * operationName) const
	{
		if ( m_triangles.empty() || m_vertices.empty() )
		{
			Internal::shapeError(emptyMessage);

			return false;
		}

		return this->trianglesReferToVertices(operationName);
	}

	template< typename vertex_data_t, typename index_data_t >
	std::vector< std::vector< uint64_t > >
	Shape< vertex_data_t, index_data_t >::buildVertexToTriangleAdjacency () const
	{
		std::vector< std::vector< uint64_t > > adjacency(m_vertices.size());

		for ( size_t triangleIndex = 0; triangleIndex < m_triangles.size(); ++triangleIndex )
		{
			for ( const auto vertexIndex : m_triangles[triangleIndex].vertexIndices )
			{
				adjacency[vertexIndex].push_back(triangleIndex);
			}
		}

		return adjacency;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeTriangleNormal (bool inverted)
	{
		if ( !this->checkGeometry("Shape::computeTriangleNormal(), geometry data is empty !", "computeTriangleNormal") )
		{
			return false;
		}

		for ( auto & triangle : m_triangles )
		{
			const auto & corners = triangle.vertexIndices;
			auto normal = Vector3::normal(m_vertices[corners[0]].position, m_vertices[corners[1]].position, m_vertices[corners[2]].position);

			triangle.normal = inverted ? -normal : normal;
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeTriangleTangent ()
	{
		if ( !m_hasTextureCoordinates )
		{
			Internal::shapeError("Shape::computeTriangleTangent(), there is no texture coordinates !");

			return false;
		}

		if ( !this->checkGeometry("Shape::computeTriangleTangent(), geometry data is empty !", "computeTriangleTangent") )
		{
			return false;
		}

		for ( auto & triangle : m_triangles )
		{
			const auto & v0 = m_vertices[triangle.vertexIndices[0]];
			const auto & v1 = m_vertices[triangle.vertexIndices[1]];
			const auto & v2 = m_vertices[triangle.vertexIndices[2]];
			const auto & uv0 = v0.textureCoordinates;
			const auto & uv1 = v1.textureCoordinates;
			const auto & uv2 = v2.textureCoordinates;

			auto tangent = Vector3::tangent(v0.position, uv0, v1.position, uv1, v2.position, uv2);
			const auto orientation = (uv2[1] - uv0[1]) * (uv1[0] - uv0[0]) - (uv1[1] - uv0[1]) * (uv2[0] - uv0[0]);

			if ( orientation > 0 )
			{
				triangle.tangent = -tangent;
				triangle.handedness = -1;
			}
			else
			{
				triangle.tangent = tangent;
				triangle.handedness = 1;
			}
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeTriangleTBNSpace ()
	{
		if ( !m_hasTextureCoordinates )
		{
			Internal::shapeError("Shape::computeTriangleTBNSpace(), there is no texture coordinates !");

			return false;
		}

		if ( !this->checkGeometry("Shape::computeTriangleTBNSpace(), geometry data is empty !", "computeTriangleTBNSpace") )
		{
			return false;
		}

		/* The checks above are those of both steps: neither can fail now. */
		this->computeTriangleTangent();

		for ( auto & triangle : m_triangles )
		{
			const auto & corners = triangle.vertexIndices;

			triangle.normal = Vector3::normal(m_vertices[corners[0]].position, m_vertices[corners[1]].position, m_vertices[corners[2]].position);
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeTriangleTangentFromEdge ()
	{
		if ( !this->checkGeometry("Shape::computeTriangleTangentFromEdge(), geometry data is empty !", "computeTriangleTangentFromEdge") )
		{
			return false;
		}

		for ( auto & triangle : m_triangles )
		{
			const auto & normal = triangle.normal;
			const auto edge = m_vertices[triangle.vertexIndices[1]].position - m_vertices[triangle.vertexIndices[0]].position;
			const auto projected = edge - normal * Vector3::dotProduct(edge, normal);
			const auto length = projected.length();

			if ( length > vertex_data_t(1e-6) )
			{
				triangle.tangent = projected / length;
			}
			else
			{
				const auto axis = std::abs(normal[1]) < vertex_data_t(0.999) ? Vector3{0, 1, 0} : Vector3{1, 0, 0};

				triangle.tangent = normalize(Vector3::crossProduct(normal, axis));
			}

			triangle.handedness = 1;
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeVertexNormal ()
	{
		if ( !this->checkGeometry("Shape::computeVertexNormal(), geometry is empty !", "computeVertexNormal") )
		{
			return false;
		}

		this->averageTriangleNormals();

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeVertexTangent ()
	{
		if ( !this->checkGeometry("Shape::computeVertexTangent(), geometry is empty !", "computeVertexTangent") )
		{
			return false;
		}

		/* Two passes over the triangles, each adding to every vertex in triangle order (once per corner): the
		 * handedness balance, then the tangents of the majority handedness. A shape of a few vertices (a tile, a
		 * glyph, built by the thousand) sums on the stack. */
		constexpr size_t localVertexCount{32};
		std::array< int64_t, localVertexCount > localBalances;
		std::array< Vector3, localVertexCount > localSums;
		std::vector< int64_t > listedBalances;
		std::vector< Vector3 > listedSums;
		const bool local = m_vertices.size() <= localVertexCount;

		if ( !local )
		{
			listedBalances.resize(m_vertices.size());
			listedSums.resize(m_vertices.size());
		}

		const std::span< int64_t > balances{local ? localBalances.data() : listedBalances.data(), m_vertices.size()};
		const std::span< Vector3 > sums{local ? localSums.data() : listedSums.data(), m_vertices.size()};
		std::fill(balances.begin(), balances.end(), 0);
		std::fill(sums.begin(), sums.end(), Vector3{0, 0, 0});

		for ( const auto & triangle : m_triangles )
		{
			for ( const auto vertexIndex : triangle.vertexIndices )
			{
				balances[vertexIndex] += triangle.handedness >= 0 ? 1 : -1;
			}
		}

		for ( const auto & triangle : m_triangles )
		{
			for ( const auto vertexIndex : triangle.vertexIndices )
			{
				if ( triangle.handedness == (balances[vertexIndex] < 0 ? vertex_data_t(-1) : vertex_data_t(1)) )
				{
					sums[vertexIndex] += triangle.tangent;
				}
			}
		}

		for ( size_t vertexIndex = 0; vertexIndex < m_vertices.size(); ++vertexIndex )
		{
			m_vertices[vertexIndex].tangent = normalize(sums[vertexIndex]);
			m_vertices[vertexIndex].handedness = balances[vertexIndex] < 0 ? -1 : 1;
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::computeVertexTBNSpace ()
	{
		if ( !this->checkGeometry("Shape::computeVertexTBNSpace(), geometry is empty !", "computeVertexTBNSpace") )
		{
			return false;
		}

		/* The checks above are those of the tangent step: it cannot fail now. */
		this->computeVertexTangent();

		this->averageTriangleNormals();

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::updateProperties () noexcept
	{
		if ( m_vertices.empty() )
		{
			m_boundingBox = emptyBox();
			m_boundingSphere = {};

			return true;
		}

		auto minimum = m_vertices.front().position;
		auto maximum = minimum;

		for ( const auto & vertex : m_vertices )
		{
			minimum = Vector3::min(minimum, vertex.position);
			maximum = Vector3::max(maximum, vertex.position);
		}

		m_boundingBox = {maximum, minimum};

		const auto centre = (minimum + maximum) / vertex_data_t(2);
		vertex_data_t radius = 0;

		for ( const auto & vertex : m_vertices )
		{
			radius = std::max(radius, Vector3::distance(centre, vertex.position));
		}

		m_boundingSphere = {centre, radius};

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::transform (const Matrix4 & matrix, bool update)
	{
		auto linear = matrix;
		linear[12] = 0;
		linear[13] = 0;
		linear[14] = 0;

		const auto determinant = linear.determinant();
		const vertex_data_t sign = determinant < 0 ? -1 : 1;

		/* The cofactor matrix of the upper-left 3 × 3 part (|det| times its inverse transpose), signed:
		 * its columns are the cross products of the other two columns. */
		const Vector3 column0{matrix[0], matrix[1], matrix[2]};
		const Vector3 column1{matrix[4], matrix[5], matrix[6]};
		const Vector3 column2{matrix[8], matrix[9], matrix[10]};
		const auto cofactor0 = Vector3::crossProduct(column1, column2) * sign;
		const auto cofactor1 = Vector3::crossProduct(column2, column0) * sign;
		const auto cofactor2 = Vector3::crossProduct(column0, column1) * sign;

		for ( auto & vertex : m_vertices )
		{
			vertex.position = matrix.transformPoint(vertex.position);

			const auto & n = vertex.normal;
			const auto normal = normalize(cofactor0 * n[0] + cofactor1 * n[1] + cofactor2 * n[2]);
			auto tangent = matrix.transformDirection(vertex.tangent);

			tangent = normalize(tangent - normal * Vector3::dotProduct(tangent, normal));

			vertex.normal = normal;
			vertex.tangent = tangent;

			if ( determinant < 0 )
			{
				vertex.handedness = -vertex.handedness;
			}
		}

		if ( update )
		{
			this->updateProperties();
		}

		return true;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::hasOnlyFiniteData () const noexcept
	{
		const auto vertexFinite = [] (const Vertex & vertex) {
			return vertex.position.isFinite() && vertex.tangent.isFinite() && vertex.normal.isFinite() && vertex.textureCoordinates.isFinite() && vertex.secondaryTextureCoordinates.isFinite() && vertex.weights.isFinite() && std::isfinite(vertex.handedness);
		};

		return std::all_of(m_vertices.begin(), m_vertices.end(), vertexFinite) && std::all_of(m_vertexColors.begin(), m_vertexColors.end(), [] (const Color & color) { return color.isFinite(); });
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::triangleIndicesValid (bool withColors) const noexcept
	{
		const auto vertexCount = m_vertices.size();
		const auto colorCount = m_vertexColors.size();

		return std::all_of(m_triangles.begin(), m_triangles.end(), [&] (const Triangle & triangle) {
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				if ( triangle.vertexIndices[corner] >= vertexCount || (withColors && triangle.vertexColorIndices[corner] >= colorCount) )
				{
					return false;
				}
			}

			return true;
		});
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::writeVertex (vertex_data_t * out, const Vertex & vertex, const Color & color, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) noexcept
	{
		const auto put = [&out] (const auto & values, size_t count) {
			for ( size_t index = 0; index < count; ++index )
			{
				*out++ = static_cast< vertex_data_t >(values[index]);
			}
		};

		put(vertex.position, 3);

		switch ( normalType )
		{
			case NormalType::Normal :
				put(vertex.normal, 3);
				break;

			case NormalType::TangentAndNormal :
				put(vertex.tangent, 3);
				put(vertex.normal, 3);
				break;

			case NormalType::TangentSpace :
				put(vertex.tangent, 3);
				put(Vector3::crossProduct(vertex.normal, vertex.tangent) * vertex.handedness, 3);
				put(vertex.normal, 3);
				break;

			default :
				break;
		}

		if ( textureCoordinatesType == TextureCoordinatesType::UV || textureCoordinatesType == TextureCoordinatesType::UVW )
		{
			put(vertex.textureCoordinates, textureCoordinatesType == TextureCoordinatesType::UV ? 2 : 3);
		}

		if ( secondaryTextureCoordinatesType == TextureCoordinatesType::UV || secondaryTextureCoordinatesType == TextureCoordinatesType::UVW )
		{
			put(vertex.secondaryTextureCoordinates, 2);

			if ( secondaryTextureCoordinatesType == TextureCoordinatesType::UVW )
			{
				*out++ = 0;
			}
		}

		switch ( vertexColorType )
		{
			case VertexColorType::Gray :
				put(color, 1);
				break;

			case VertexColorType::RGB :
				put(color, 3);
				break;

			case VertexColorType::RGBA :
				put(color, 4);
				break;

			default :
				break;
		}

		switch ( skeletalAnimationType )
		{
			case SkeletalAnimationType::ThreeInfluences :
				put(vertex.influences, 3);
				break;

			case SkeletalAnimationType::FourInfluences :
				put(vertex.influences, 4);
				break;

			case SkeletalAnimationType::ThreeInfluencesAndWeights :
				put(vertex.influences, 3);
				put(vertex.weights, 3);
				break;

			case SkeletalAnimationType::FourInfluencesAndWeights :
				put(vertex.influences, 4);
				put(vertex.weights, 4);
				break;

			default :
				break;
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::createIndexedVertexBuffer (std::vector< vertex_data_t > & vertexAttributes, std::vector< index_data_t > & indices, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) const
	{
		const bool withColors = vertexColorType != VertexColorType::None;

		if ( !this->triangleIndicesValid(withColors) )
		{
			Internal::shapeError("Shape::createIndexedVertexBuffer(), a triangle refers to a vertex (or a vertex color) that does not exist !");
			vertexAttributes.clear();
			indices.clear();

			return 0;
		}

		const auto stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);

		vertexAttributes.resize(m_vertices.size() * stride);
		indices.resize(m_triangles.size() * 3);

		std::vector< bool > written(m_vertices.size(), false);
		const Color noColor{0, 0, 0, 0};
		size_t cursor = 0;

		for ( const auto & triangle : m_triangles )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto vertexIndex = triangle.vertexIndices[corner];

				indices[cursor++] = vertexIndex;

				if ( written[vertexIndex] )
				{
					continue;
				}

				written[vertexIndex] = true;

				const auto & color = withColors ? m_vertexColors[triangle.vertexColorIndices[corner]] : noColor;

				writeVertex(vertexAttributes.data() + size_t{vertexIndex} * stride, m_vertices[vertexIndex], color, normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
			}
		}

		return stride;
	}

	template< typename vertex_data_t, typename index_data_t >
	index_data_t
	Shape< vertex_data_t, index_data_t >::createVertexBuffer (std::vector< vertex_data_t > & vertexAttributes, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) const
	{
		const bool withColors = vertexColorType != VertexColorType::None;

		if ( !this->triangleIndicesValid(withColors) )
		{
			Internal::shapeError("Shape::createVertexBuffer(), a triangle refers to a vertex (or a vertex color) that does not exist !");
			vertexAttributes.clear();

			return 0;
		}

		const auto stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);

		vertexAttributes.resize(m_triangles.size() * 3 * stride);

		const Color noColor{0, 0, 0, 0};
		auto * out = vertexAttributes.data();

		for ( const auto & triangle : m_triangles )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto & color = withColors ? m_vertexColors[triangle.vertexColorIndices[corner]] : noColor;

				writeVertex(out, m_vertices[triangle.vertexIndices[corner]], color, normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
				out += stride;
			}
		}

		return stride;
	}

	template< typename vertex_data_t, typename index_data_t >
	void
	Shape< vertex_data_t, index_data_t >::readVertex (std::span< const vertex_data_t > vertexAttributes, size_t & offset, Vertex & vertex, Color * color, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType) noexcept
	{
		const auto * in = vertexAttributes.data() + offset;
		const auto stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
		const auto take3 = [&in] () {
			const Vector3 value{in[0], in[1], in[2]};
			in += 3;

			return value;
		};
		/* Influences are integers stored as floats: rounded half away from zero; a value that is no joint index
		 * (not finite, or outside the 32-bit range) reads as -1, no joint. */
		const auto influence = [] (vertex_data_t value) -> int32_t {
			const auto rounded = std::round(value);

			if ( !(rounded >= vertex_data_t(-2147483648.0) && rounded < vertex_data_t(2147483648.0)) )
			{
				return -1;
			}

			return static_cast< int32_t >(rounded);
		};

		vertex.position = take3();

		switch ( normalType )
		{
			case NormalType::Normal :
				vertex.normal = take3();
				break;

			case NormalType::TangentAndNormal :
				vertex.tangent = take3();
				vertex.normal = take3();
				break;

			case NormalType::TangentSpace :
			{
				vertex.tangent = take3();
				const auto binormal = take3();
				vertex.normal = take3();
				vertex.handedness = Vector3::dotProduct(Vector3::crossProduct(vertex.normal, vertex.tangent), binormal) < 0 ? -1 : 1;
				break;
			}

			default :
				break;
		}

		if ( textureCoordinatesType == TextureCoordinatesType::UV )
		{
			vertex.textureCoordinates[0] = in[0];
			vertex.textureCoordinates[1] = in[1];
			in += 2;
		}
		else if ( textureCoordinatesType == TextureCoordinatesType::UVW )
		{
			vertex.textureCoordinates = take3();
		}

		if ( secondaryTextureCoordinatesType == TextureCoordinatesType::UV || secondaryTextureCoordinatesType == TextureCoordinatesType::UVW )
		{
			vertex.secondaryTextureCoordinates = {in[0], in[1]};
			in += secondaryTextureCoordinatesType == TextureCoordinatesType::UV ? 2 : 3;
		}

		switch ( vertexColorType )
		{
			case VertexColorType::Gray :
				if ( color != nullptr )
				{
					*color = {in[0], in[0], in[0], 1};
				}
				in += 1;
				break;

			case VertexColorType::RGB :
				if ( color != nullptr )
				{
					*color = {in[0], in[1], in[2], 1};
				}
				in += 3;
				break;

			case VertexColorType::RGBA :
				if ( color != nullptr )
				{
					*color = {in[0], in[1], in[2], in[3]};
				}
				in += 4;
				break;

			default :
				break;
		}

		const bool fourInfluences = skeletalAnimationType == SkeletalAnimationType::FourInfluences || skeletalAnimationType == SkeletalAnimationType::FourInfluencesAndWeights;
		const bool threeInfluences = skeletalAnimationType == SkeletalAnimationType::ThreeInfluences || skeletalAnimationType == SkeletalAnimationType::ThreeInfluencesAndWeights;
		const bool withWeights = skeletalAnimationType == SkeletalAnimationType::ThreeInfluencesAndWeights || skeletalAnimationType == SkeletalAnimationType::FourInfluencesAndWeights;

		if ( fourInfluences || threeInfluences )
		{
			const size_t count = fourInfluences ? 4 : 3;

			for ( size_t index = 0; index < 4; ++index )
			{
				vertex.influences[index] = index < count ? influence(in[index]) : -1;
			}

			in += count;

			if ( withWeights )
			{
				for ( size_t index = 0; index < 4; ++index )
				{
					vertex.weights[index] = index < count ? in[index] : vertex_data_t(0);
				}
			}
		}

		offset += stride;
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::readIndexedVertexBuffer (std::span< const vertex_data_t > vertexAttributes, std::span< const index_data_t > indices, const std::vector< Group > & groups, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType)
	{
		this->clear();

		const size_t stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
		const auto vertexCount = vertexAttributes.size() / stride;
		const auto triangleCount = indices.size() / 3;

		if ( vertexAttributes.size() % stride != 0 || indices.size() % 3 != 0 || vertexCount > NoIndex || triangleCount > NoIndex )
		{
			return false;
		}

		if ( std::any_of(indices.begin(), indices.end(), [vertexCount] (index_data_t index) { return index >= vertexCount; }) )
		{
			return false;
		}

		const bool withColors = vertexColorType != VertexColorType::None;

		m_vertices.resize(vertexCount);
		m_vertexColors.resize(withColors ? vertexCount : 0);

		size_t offset = 0;

		for ( size_t index = 0; index < vertexCount; ++index )
		{
			readVertex(vertexAttributes, offset, m_vertices[index], withColors ? &m_vertexColors[index] : nullptr, normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
		}

		m_triangles.resize(triangleCount);

		for ( size_t triangleIndex = 0; triangleIndex < triangleCount; ++triangleIndex )
		{
			auto & triangle = m_triangles[triangleIndex];

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				triangle.vertexIndices[corner] = indices[3 * triangleIndex + corner];
				triangle.vertexColorIndices[corner] = withColors ? triangle.vertexIndices[corner] : 0;
			}
		}

		return this->finishReading(groups, static_cast< index_data_t >(triangleCount), textureCoordinatesType != TextureCoordinatesType::None, normalType != NormalType::None);
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::readVertexBuffer (std::span< const vertex_data_t > vertexAttributes, const std::vector< Group > & groups, NormalType normalType, TextureCoordinatesType textureCoordinatesType, VertexColorType vertexColorType, SkeletalAnimationType skeletalAnimationType, TextureCoordinatesType secondaryTextureCoordinatesType)
	{
		this->clear();

		const size_t stride = vertexStride(normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);
		const auto vertexCount = vertexAttributes.size() / stride;

		if ( vertexAttributes.size() % (3 * stride) != 0 || vertexCount > NoIndex )
		{
			return false;
		}

		const bool withColors = vertexColorType != VertexColorType::None;
		const auto triangleCount = vertexCount / 3;

		m_vertices.resize(vertexCount);
		m_vertexColors.resize(withColors ? vertexCount : 0);
		m_triangles.resize(triangleCount);

		size_t offset = 0;

		for ( size_t index = 0; index < vertexCount; ++index )
		{
			readVertex(vertexAttributes, offset, m_vertices[index], withColors ? &m_vertexColors[index] : nullptr, normalType, textureCoordinatesType, vertexColorType, skeletalAnimationType, secondaryTextureCoordinatesType);

			auto & triangle = m_triangles[index / 3];
			triangle.vertexIndices[index % 3] = static_cast< index_data_t >(index);
			triangle.vertexColorIndices[index % 3] = withColors ? static_cast< index_data_t >(index) : 0;
		}

		return this->finishReading(groups, static_cast< index_data_t >(triangleCount), textureCoordinatesType != TextureCoordinatesType::None, normalType != NormalType::None);
	}

	template< typename vertex_data_t, typename index_data_t >
	bool
	Shape< vertex_data_t, index_data_t >::finishReading (const std::vector< Group > & groups, index_data_t triangleCount, bool textureCoordinatesAvailable, bool normalsAvailable)
	{
		if ( groups.empty() )
		{
			m_groups = {Group{0, triangleCount}};
		}
		else
		{
			m_groups = groups;
		}

		for ( const auto & [first, count] : m_groups )
		{
			if ( uint64_t{first} + count > triangleCount )
			{
				this->clear();

				return false;
			}
		}

		m_hasTextureCoordinates = textureCoordinatesAvailable;
		m_hasNormals = normalsAvailable;
		this->updateProperties();

		return true;
	}

	extern template class Shape< float, uint32_t >;
}
