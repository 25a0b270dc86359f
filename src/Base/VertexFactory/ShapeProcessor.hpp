#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief Rewrites a shape in place: lightmap texture coordinates, and smoothing of the normals and
	 * tangents of vertices that sit at the same place.
	 * @note The processor holds a pointer to a shape that its owner keeps alive; one thread at a time.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	class ShapeProcessor final
	{
		public:

			using Vector2 = Math::Vector< 2, vertex_data_t >;
			using Vector3 = Math::Vector< 3, vertex_data_t >;

			/** @brief A triangle laid flat in 2D: its corners, its bounding size and the shape triangle it stands for. */
			struct FlatTriangle
			{
				Vector2 firstCorner;
				Vector2 secondCorner;
				Vector2 thirdCorner;
				/** @brief Width and height. */
				Vector2 size;
				uint64_t triangleIndex{0};
			};

			/** @brief A position quantised by the processor's step. */
			struct QuantizedPos
			{
				int64_t x{0};
				int64_t y{0};
				int64_t z{0};

				friend constexpr auto operator<=> (const QuantizedPos &, const QuantizedPos &) noexcept = default;
			};

			/**
			 * @brief Works on a shape.
			 * @param shape The shape to rewrite; must outlive the processor. Null makes every operation a no-op.
			 * @param quantizationStep The position step under which vertices count as one place when smoothing.
			 */
			ShapeProcessor (Shape< vertex_data_t, index_data_t > * shape, vertex_data_t quantizationStep) noexcept
				: m_shape{shape}, m_quantizationStep{quantizationStep}
			{
			}

			/**
			 * @brief Gives every non-degenerate triangle its own place in the unit texture square.
			 * @note Each laid-out triangle gets three new vertices whose primary texture coordinates are the atlas
			 * coordinates (the old vertices stay in the list). Tangents are recomputed, attributes smoothed by
			 * position, edges rebuilt and properties updated. Skinning influences and weights follow the vertices.
			 * @param padding The gap left between triangles, in the shape's length unit.
			 * @return false, with the shape unchanged, when it has no triangle or only degenerate ones.
			 */
			bool
			generateLightmapUV (vertex_data_t padding)
			{
				if ( m_shape == nullptr || m_shape->triangles().empty() )
				{
					return false;
				}

				auto & vertices = m_shape->vertices();
				auto & triangles = m_shape->triangles();

				if ( !m_shape->trianglesReferToVertices("generateLightmapUV") )
				{
					return false;
				}

				std::vector< FlatTriangle > flats;
				flats.reserve(triangles.size());

				for ( size_t index = 0; index < triangles.size(); ++index )
				{
					const auto & corners = triangles[index].vertexIndices;
					const auto & a = vertices[corners[0]].position;
					const auto & b = vertices[corners[1]].position;
					const auto & c = vertices[corners[2]].position;
					const auto ab = b - a;
					const auto ac = c - a;
					const auto length = ab.length();

					if ( !(length >= vertex_data_t(1e-10)) )
					{
						continue;
					}

					const auto height = Vector3::crossProduct(ab, ac).length() / length;

					if ( !(height >= vertex_data_t(1e-10)) )
					{
						continue;
					}

					const auto x = Vector3::dotProduct(ac, ab) / length;
					const auto shift = std::min(x, vertex_data_t(0));

					FlatTriangle flat;
					flat.firstCorner = {-shift, 0};
					flat.secondCorner = {length - shift, 0};
					flat.thirdCorner = {x - shift, height};
					flat.size = {std::max({x - shift, length - shift, -shift}), height};
					flat.triangleIndex = index;
					flats.push_back(flat);
				}

				if ( flats.empty() )
				{
					return false;
				}

				/* Tallest first; equal heights keep the triangle order. */
				std::stable_sort(flats.begin(), flats.end(), [] (const FlatTriangle & lhs, const FlatTriangle & rhs) {
					return lhs.size[1] > rhs.size[1];
				});

				vertex_data_t area{0};

				for ( const auto & flat : flats )
				{
					area += (flat.size[0] + padding) * (flat.size[1] + padding);
				}

				const auto rowLimit = vertex_data_t(1.3) * std::sqrt(area);

				std::vector< Vector2 > places;
				places.reserve(flats.size());

				vertex_data_t x{0};
				vertex_data_t y{0};
				vertex_data_t rowHeight{0};
				vertex_data_t widestRow{0};

				for ( const auto & flat : flats )
				{
					if ( x > 0 && x + flat.size[0] + padding > rowLimit )
					{
						y += rowHeight + padding;
						x = 0;
						rowHeight = 0;
					}

					places.emplace_back(x, y);
					rowHeight = std::max(rowHeight, flat.size[1]);
					x += flat.size[0] + padding;
					widestRow = std::max(widestRow, x);
				}

				const auto scale = vertex_data_t(1) / std::max(y + rowHeight, widestRow);

				vertices.reserve(vertices.size() + 3 * flats.size());

				for ( size_t order = 0; order < flats.size(); ++order )
				{
					const auto & flat = flats[order];
					auto & triangle = triangles[flat.triangleIndex];
					const Vector2 corners[3]{flat.firstCorner, flat.secondCorner, flat.thirdCorner};

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						/* Copy first: the push may move the list. */
						const auto original = vertices[triangle.vertexIndices[corner]];

						ShapeVertex< vertex_data_t > vertex;
						vertex.position = original.position;
						vertex.normal = original.normal;
						vertex.tangent = original.tangent;
						vertex.influences = original.influences;
						vertex.weights = original.weights;
						vertex.textureCoordinates = Vector3{(places[order] + corners[corner]) * scale, 0};

						triangle.vertexIndices[corner] = static_cast< index_data_t >(vertices.size());
						vertices.push_back(vertex);
					}
				}

				m_shape->setHasTextureCoordinates(true);
				m_shape->computeTriangleTangent();
				m_shape->computeVertexTangent();
				this->smoothVertexAttributesByPosition();
				m_shape->rebuildEdges();
				m_shape->setHasTextureCoordinates(true);
				m_shape->updateProperties();

				return true;
			}

			/**
			 * @brief Gives every vertex that shares its quantised position with others the normalised sums of
			 * their normals and of their tangents. Positions, texture coordinates and handedness stay.
			 * @note A sum that is zero or not finite gives (0, 0, 0).
			 */
			void
			smoothVertexAttributesByPosition ()
			{
				if ( m_shape == nullptr || m_shape->vertices().empty() )
				{
					return;
				}

				auto & vertices = m_shape->vertices();

				std::vector< QuantizedPos > keys(vertices.size());

				for ( size_t index = 0; index < vertices.size(); ++index )
				{
					const auto & position = vertices[index].position;

					keys[index] = {this->quantize(position[0]), this->quantize(position[1]), this->quantize(position[2])};
				}

				/* Vertices of one key end up next to each other, in index order. */
				std::vector< uint32_t > order(vertices.size());
				std::iota(order.begin(), order.end(), uint32_t{0});
				std::stable_sort(order.begin(), order.end(), [&keys] (uint32_t lhs, uint32_t rhs) {
					return keys[lhs] < keys[rhs];
				});

				for ( size_t first = 0; first < order.size(); )
				{
					auto last = first + 1;

					while ( last < order.size() && keys[order[last]] == keys[order[first]] )
					{
						++last;
					}

					if ( last - first >= 2 )
					{
						Vector3 normal;
						Vector3 tangent;

						for ( auto member = first; member < last; ++member )
						{
							normal += vertices[order[member]].normal;
							tangent += vertices[order[member]].tangent;
						}

						normal = normal.normalized();
						tangent = tangent.normalized();

						for ( auto member = first; member < last; ++member )
						{
							vertices[order[member]].normal = normal;
							vertices[order[member]].tangent = tangent;
						}
					}

					first = last;
				}
			}

			/** @brief Returns the position step of the smoothing. */
			[[nodiscard]]
			vertex_data_t quantizationStep () const noexcept { return m_quantizationStep; }

		private:

			/* Rounds coordinate / step halves away from zero; NaN, infinities and values outside int64 key as the smallest int64. */
			[[nodiscard]]
			int64_t
			quantize (vertex_data_t coordinate) const noexcept
			{
				const auto steps = std::round(coordinate / m_quantizationStep);

				/* 2^63 is exactly representable; the range is [-2^63, 2^63). */
				constexpr auto limit = vertex_data_t(9223372036854775808.0);

				if ( !(steps >= -limit && steps < limit) )
				{
					return std::numeric_limits< int64_t >::min();
				}

				return static_cast< int64_t >(steps);
			}

			Shape< vertex_data_t, index_data_t > * m_shape;
			vertex_data_t m_quantizationStep;
	};
}
