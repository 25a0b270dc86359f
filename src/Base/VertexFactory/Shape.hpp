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

			/**
			 * @brief The bytes the shape holds: its object, the storage of its lists (their capacity) and of its three
			 * construction indexes.
			 */
			[[nodiscard]]
			size_t
			memoryOccupied () const noexcept
			{
				return sizeof(*this)
					+ m_groups.capacity() * sizeof(Group)
					+ m_vertices.capacity() * sizeof(Vertex)
					+ m_vertexColors.capacity() * sizeof(Color)
					+ m_triangles.capacity() * sizeof(Triangle)
					+ m_edges.capacity() * sizeof(Edge)
					+ m_edgeIndex.slots().size_bytes()
					+ m_vertexIndex.memoryOccupied()
					+ m_colorIndex.memoryOccupied();
			}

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
}

/* The definitions, by concern. */
#include "Shape.Construction.hpp"
#include "Shape.Edges.hpp"
#include "Shape.Computation.hpp"
#include "Shape.VertexBuffers.hpp"

namespace Ovl::Base::VertexFactory
{
	extern template class Shape< float, uint32_t >;
}
