#pragma once

#include <cstdint>
#include <optional>

#include "Base/Math/Matrix.hpp"
#include "ShapeBuilder.hpp"

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief Appends whole shapes to a target shape, optionally transformed, by replaying their triangles through a
	 * shape builder: equal corners merge, and the target's tangents and bounds are current after every merge.
	 * @note The target keeps each source vertex's position, normal, texture coordinates and colour; tangents are
	 * recomputed and skinning and secondary coordinates are not carried. One thread at a time.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	class ShapeAssembler final
	{
		public:

			using ShapeType = Shape< vertex_data_t, index_data_t >;
			using Matrix4 = Math::Matrix< 4, vertex_data_t >;

			/** @brief An assembler on a target shape (may be null: every merge is then refused). */
			explicit ShapeAssembler (ShapeType * target) noexcept : m_target{target} {}

			explicit ShapeAssembler (ShapeType & target) noexcept : m_target{&target} {}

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

			/** @brief As merge(source, newGroup), with positions transformed by the matrix and normals by its upper-left part (renormalised). */
			bool
			merge (const ShapeType & source, const Matrix4 & transform, bool newGroup)
			{
				return this->append(source, transform, newGroup);
			}

		private:

			bool
			append (const ShapeType & source, const std::optional< Matrix4 > & transform, bool newGroup)
			{
				if ( m_target == nullptr || source.triangles().empty() )
				{
					return false;
				}

				/* Every corner must name an existing vertex, and an existing colour when the source has colours (a source
				 * without any gives the builder's blank colour, as a builder without colours does). Checked before anything
				 * reaches the target. */
				const auto vertexCount = source.vertices().size();
				const auto colorCount = source.vertexColors().size();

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

				ShapeBuilder< vertex_data_t, index_data_t > builder{m_target};
				builder.beginConstruction(ConstructionMode::Triangles);

				if ( newGroup )
				{
					builder.newGroup();
				}

				for ( const auto & triangle : source.triangles() )
				{
					for ( size_t corner = 0; corner < 3; ++corner )
					{
						const auto & vertex = source.vertices()[triangle.vertexIndices[corner]];

						if ( transform.has_value() )
						{
							auto normal = transform->transformDirection(vertex.normal);
							normal.tryNormalize();

							builder.setPosition(transform->transformPoint(vertex.position));
							builder.setNormal(normal);
						}
						else
						{
							builder.setPosition(vertex.position);
							builder.setNormal(vertex.normal);
						}

						builder.setTextureCoordinates(vertex.textureCoordinates);
						builder.setVertexColor(colorCount > 0 ? source.vertexColors()[triangle.vertexColorIndices[corner]] : Math::Vector< 4, vertex_data_t >{});
						builder.newVertex();
					}
				}

				builder.endConstruction();

				return true;
			}

			ShapeType * m_target;
	};

	extern template class ShapeAssembler< float, uint32_t >;
}
