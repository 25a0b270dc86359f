#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
	#include <xmmintrin.h>
#endif

#include "Base/Math/Matrix.hpp"
#include "ShapeBuilder.hpp"

namespace Ovl::Base::VertexFactory
{
	/** @brief When a merge brings the target's bounding box and sphere up to date. */
	enum class BoundsUpdate : uint8_t
	{
		/* After every merge. */
		EveryMerge,
		/* Never: the caller merges many sources and calls the target's updateProperties() once after the last. */
		ByCaller
	};

	/**
	 * @brief Appends whole shapes to a target shape, optionally transformed, through the target's construction indexes
	 * (as a shape builder does): equal corners merge, and the target's bounds are current after every merge unless the
	 * assembler leaves them to its caller.
	 * @note The target keeps each source vertex's position, normal, tangent space, texture coordinates and colour (a
	 * corner equal to one the target holds takes that one's); skinning and secondary coordinates are not carried. A
	 * merge costs the source's size, not the target's, except for the bounds update. One thread at a time.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	class ShapeAssembler final
	{
		public:

			using ShapeType = Shape< vertex_data_t, index_data_t >;
			using Matrix4 = Math::Matrix< 4, vertex_data_t >;

			/** @brief An assembler on a target shape (may be null: every merge is then refused). */
			explicit ShapeAssembler (ShapeType * target, BoundsUpdate boundsUpdate = BoundsUpdate::EveryMerge) noexcept : m_target{target}, m_boundsUpdate{boundsUpdate} {}

			explicit ShapeAssembler (ShapeType & target, BoundsUpdate boundsUpdate = BoundsUpdate::EveryMerge) noexcept : m_target{&target}, m_boundsUpdate{boundsUpdate} {}

			/**
			 * @brief Appends the source's triangles, in their own group when newGroup is set.
			 * @return false, without a message and with the target unchanged, for a null target, a source without
			 * triangle, or a source whose triangles name a missing vertex or (when it has colours) a missing colour.
			 * A source without any colour merges with the blank colour (0, 0, 0, 0).
			 */
			bool
			merge (const ShapeType & source, bool newGroup)
			{
				return this->append(source, std::nullopt, newGroup);
			}

			/** @brief As merge(source, newGroup), with positions transformed by the matrix and normals and tangents by its upper-left part (renormalised). */
			bool
			merge (const ShapeType & source, const Matrix4 & transform, bool newGroup)
			{
				return this->append(source, transform, newGroup);
			}

			/**
			 * @brief Whether a merge takes the source: it has triangles, and every corner names an existing vertex and,
			 * when the source has colours, an existing colour (a source without any merges with the blank colour).
			 */
			[[nodiscard]]
			static
			bool
			accepts (const ShapeType & source) noexcept
			{
				const auto vertexCount = source.vertices().size();
				const auto colorCount = source.vertexColors().size();

				if ( source.triangles().empty() )
				{
					return false;
				}

				for ( const auto & triangle : source.triangles() )
				{
					for ( size_t corner = 0; corner < 3; ++corner )
					{
						if ( triangle.vertexIndices[corner] >= vertexCount || (colorCount > 0 && triangle.vertexColorIndices[corner] >= colorCount) )
						{
							return false;
						}
					}
				}

				return true;
			}

		private:

			bool
			append (const ShapeType & source, const std::optional< Matrix4 > & transform, bool newGroup)
			{
				/* Checked before anything reaches the target. */
				if ( m_target == nullptr || !accepts(source) )
				{
					return false;
				}

				const auto vertexCount = source.vertices().size();
				const auto colorCount = source.vertexColors().size();

				/* Corners go through the target's construction indexes as a shape builder's do (equal corners merge); a
				 * new vertex keeps the source's tangent space, turned as its normal, so a merge costs the source alone.
				 * A source vertex is turned, keyed and looked up once, at its first corner: later corners of a vertex
				 * with a key would find the same target vertex again (one without a key is appended at every corner).
				 * The tangent space is still written at every corner, as two source vertices may meet in one new
				 * target vertex, the last corner's kept. */
				auto & target = *m_target;
				const auto firstNewVertex = target.vertices().size();
				const auto triangleCount = source.triangles().size();

				if ( transform.has_value() )
				{
					this->turnDirections(source, *transform);
				}

				/* A direction of the source as the target keeps it: turned and renormalised when there is a transform. */
				const auto triangleDirection = [&transform, this] (const Math::Vector< 3, vertex_data_t > & vector, size_t triangleIndex, size_t which) {
					return transform.has_value() ? m_turned[2 * triangleIndex + which] : vector;
				};
				const auto vertexDirection = [&transform, triangleCount, this] (const Math::Vector< 3, vertex_data_t > & vector, size_t vertexIndex, size_t which) {
					return transform.has_value() ? m_turned[2 * (triangleCount + vertexIndex) + which] : vector;
				};

				m_corners.assign(vertexCount, {});
				m_colors.assign(colorCount, {});

				/* The blank colour has a key: every corner of a source without colours finds the one index. */
				const auto blankColorIndex = colorCount > 0 ? index_data_t{0} : target.addVertexColor(Math::Vector< 4, vertex_data_t >{});

				if ( newGroup )
				{
					target.newGroup();
				}

				for ( size_t triangleIndex = 0; triangleIndex < triangleCount; ++triangleIndex )
				{
					const auto & sourceTriangle = source.triangles()[triangleIndex];
					typename ShapeType::Triangle triangle;
					triangle.tangent = triangleDirection(sourceTriangle.tangent, triangleIndex, 0);
					triangle.normal = triangleDirection(sourceTriangle.normal, triangleIndex, 1);
					triangle.handedness = sourceTriangle.handedness;

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						const auto sourceIndex = sourceTriangle.vertexIndices[corner];
						const auto & vertex = source.vertices()[sourceIndex];
						auto & known = m_corners[sourceIndex];

						if ( !known.resolved )
						{
							known.position = transform.has_value() ? transformed(*transform, vertex.position, vertex_data_t(1)) : vertex.position;
							known.normal = vertexDirection(vertex.normal, sourceIndex, 0);
							known.tangent = vertexDirection(vertex.tangent, sourceIndex, 1);

							/* The key is handed on where it was made: only whether there is one is kept. */
							const auto key = target.vertexKey(known.position, known.normal, vertex.textureCoordinates);
							known.index = target.addVertex(key, known.position, known.normal, vertex.textureCoordinates);
							known.resolved = key.has_value();
						}

						const auto index = known.index;

						if ( index >= firstNewVertex )
						{
							target.vertices()[index].tangent = known.tangent;
							target.vertices()[index].handedness = vertex.handedness;
						}

						triangle.vertexIndices[corner] = index;
						triangle.vertexColorIndices[corner] = colorCount > 0 ? this->colorIndex(target, source, sourceTriangle.vertexColorIndices[corner]) : blankColorIndex;
					}

					target.addTriangle(triangle);
				}

				if ( m_boundsUpdate == BoundsUpdate::EveryMerge )
				{
					target.updateProperties();
				}

				return true;
			}

			/**
			 * @brief The matrix times (vector, w), as transformPoint() (w = 1) and transformDirection() (w = 0) give it:
			 * the columns times the components summed in column order from 0. With SSE the four rows are summed side by
			 * side, each in that order: the same roundings.
			 */
			[[nodiscard]]
			static
			Math::Vector< 3, vertex_data_t >
			transformed (const Matrix4 & transform, const Math::Vector< 3, vertex_data_t > & vector, vertex_data_t w) noexcept
			{
#if defined(__SSE2__)
				if constexpr ( std::is_same_v< vertex_data_t, float > )
				{
					const float * columns = transform.data();
					__m128 sum = _mm_setzero_ps();
					sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(columns), _mm_set1_ps(vector[0])));
					sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(columns + 4), _mm_set1_ps(vector[1])));
					sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(columns + 8), _mm_set1_ps(vector[2])));
					sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(columns + 12), _mm_set1_ps(w)));
					alignas(16) std::array< float, 4 > rows{};
					_mm_store_ps(rows.data(), sum);

					return {rows[0], rows[1], rows[2]};
				}
#endif

				return (transform * typename Matrix4::column_type{vector, w}).xyz();
			}

			/**
			 * @brief Fills the turned directions of a merge: per triangle its tangent and normal, then per vertex its
			 * normal and tangent, each transformed by the matrix and renormalised as tryNormalize() does. The square
			 * roots and reciprocals of four directions whose squared lengths are normal floats are taken together (each
			 * rounded as the one-at-a-time instruction rounds it); any other direction goes through tryNormalize().
			 */
			void
			turnDirections (const ShapeType & source, const Matrix4 & transform)
			{

				m_turned.clear();
				m_turned.reserve(2 * (source.triangles().size() + source.vertices().size()));

				const auto turn = [&transform] (const Math::Vector< 3, vertex_data_t > & direction) {
					return transformed(transform, direction, vertex_data_t(0));
				};

				for ( const auto & triangle : source.triangles() )
				{
					m_turned.push_back(turn(triangle.tangent));
					m_turned.push_back(turn(triangle.normal));
				}

				for ( const auto & vertex : source.vertices() )
				{
					m_turned.push_back(turn(vertex.normal));
					m_turned.push_back(turn(vertex.tangent));
				}

				size_t first = 0;

#if defined(__SSE2__)
				if constexpr ( std::is_same_v< vertex_data_t, float > )
				{
					for ( ; first + 4 <= m_turned.size(); first += 4 )
					{
						/* Kept in registers: a vector read of four scalar stores would wait for them to leave the store buffer. */
						const float square0 = m_turned[first].squaredLength();
						const float square1 = m_turned[first + 1].squaredLength();
						const float square2 = m_turned[first + 2].squaredLength();
						const float square3 = m_turned[first + 3].squaredLength();
						/* Normal and finite, as tryNormalize() requires to scale at once (NaN fails both). */
						const auto scalableSquare = [] (float square) {
							return square >= std::numeric_limits< float >::min() && square <= std::numeric_limits< float >::max();
						};
						const bool scalable = scalableSquare(square0) && scalableSquare(square1) && scalableSquare(square2) && scalableSquare(square3);

						if ( !scalable )
						{
							for ( size_t lane = 0; lane < 4; ++lane )
							{
								m_turned[first + lane].tryNormalize();
							}

							continue;
						}

						alignas(16) std::array< float, 4 > scales{};
						_mm_store_ps(scales.data(), _mm_div_ps(_mm_set1_ps(1.0F), _mm_sqrt_ps(_mm_setr_ps(square0, square1, square2, square3))));

						for ( size_t lane = 0; lane < 4; ++lane )
						{
							m_turned[first + lane] *= scales[lane];
						}
					}
				}
#endif

				for ( ; first < m_turned.size(); ++first )
				{
					m_turned[first].tryNormalize();
				}
			}

			/**
			 * @brief The target index of a source colour: keyed and looked up at its first corner, as a vertex is (a
			 * colour without a key is appended at every corner).
			 */
			index_data_t
			colorIndex (ShapeType & target, const ShapeType & source, index_data_t sourceIndex)
			{
				auto & known = m_colors[sourceIndex];

				if ( known.resolved )
				{
					return known.index;
				}

				const auto & color = source.vertexColors()[sourceIndex];
				const auto key = target.colorKey(color);

				known.index = target.addVertexColor(key, color);
				known.resolved = key.has_value();

				return known.index;
			}

			/** @brief The target index of a source colour once its first corner was met. */
			struct KnownColor
			{
				index_data_t index{0};
				bool resolved{false};
			};

			/** @brief What the merge under way knows of a source vertex once its first corner was met. */
			struct KnownCorner
			{
				Math::Vector< 3, vertex_data_t > position;
				Math::Vector< 3, vertex_data_t > normal;
				Math::Vector< 3, vertex_data_t > tangent;
				index_data_t index{0};
				/* Turned and keyed; the index stands for every later corner. */
				bool resolved{false};
			};

			ShapeType * m_target;
			BoundsUpdate m_boundsUpdate;
			/* Per source vertex, reused from merge to merge. */
			std::vector< KnownCorner > m_corners;
			/* Per source colour, reused from merge to merge. */
			std::vector< KnownColor > m_colors;
			/* The turned directions of the merge under way (turnDirections()), reused from merge to merge. */
			std::vector< Math::Vector< 3, vertex_data_t > > m_turned;
	};

	extern template class ShapeAssembler< float, uint32_t >;
}
