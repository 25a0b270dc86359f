#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "Base/Logging.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	/** @brief What a shape builder requires, generates, shares and does to the finished shape. */
	template< typename vertex_data_t = float >
	struct ShapeBuilderOptions
	{
		/** @brief The colour of every vertex when useGlobalVertexColor. */
		Math::Vector< 4, vertex_data_t > globalVertexColor{0.5, 0.5, 0.5, 1};
		/** @brief The normal of every vertex when useGlobalNormal. */
		Math::Vector< 3, vertex_data_t > globalNormal{0, 0, -1};
		/** @brief Multiplies every vertex's texture coordinates, component by component, as it enters the shape. */
		Math::Vector< 3, vertex_data_t > textureCoordinatesMultiplier{1, 1, 1};
		/** @brief Carried for the callers; the builder does not apply it. */
		Math::Vector< 3, vertex_data_t > secondaryTextureCoordinatesMultiplier{1, 1, 1};
		/** @brief A normal is required for every vertex (unless computeTBNSpace). */
		bool enableNormal{false};
		/** @brief Texture coordinates are required (unless generated). */
		bool enableTextureCoordinates{false};
		/** @brief A colour is required (unless global or from the position). */
		bool enableVertexColor{false};
		/** @brief Carried; the builder does not apply it. */
		bool enableInfluence{false};
		/** @brief Carried; the builder does not apply it. */
		bool enableWeight{false};
		/** @brief With enableNormal: the normal is globalNormal. */
		bool useGlobalNormal{false};
		/** @brief With enableNormal: no per-vertex normal; the triangle and vertex tangent spaces are computed at the end. */
		bool computeTBNSpace{false};
		/** @brief With enableTextureCoordinates: 0/1 corner coordinates made from the position and the normal. */
		bool generateTextureCoordinates{false};
		/** @brief With enableVertexColor: the colour is globalVertexColor. */
		bool useGlobalVertexColor{false};
		/** @brief With enableVertexColor and no global colour: the colour is the normalised position with alpha 1. */
		bool vertexColorFromPosition{false};
		/** @brief Vertices and colours go through the shape's construction indexes instead of being appended. */
		bool shareVertices{true};
		/** @brief The finished shape is moved so that its smallest Y is 0. */
		bool centerAtBottom{false};
		/** @brief The finished shape has its normals and tangents negated and its winding reversed. */
		bool flipGeometry{false};
	};

	/** @brief How committed vertices make triangles. */
	enum class ConstructionMode : uint8_t
	{
		Triangles = 1,
		TriangleStrip = 2,
		TriangleFan = 3
	};

	/**
	 * @brief Builds a shape from vertices given one at a time: set the attributes of the current vertex,
	 * commit it with newVertex(); every third committed slot makes a triangle (strips and fans recycle slots).
	 * @note One builder and its shape belong to one thread. Refusals log one Error message under
	 * "VertexFactory::ShapeBuilder" and leave the shape untouched. The target shape must outlive the builder.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	class ShapeBuilder final
	{
		public:

			static constexpr auto ClassId{"VertexFactory::ShapeBuilder"};

			using ShapeType = Shape< vertex_data_t, index_data_t >;
			using Options = ShapeBuilderOptions< vertex_data_t >;
			using Vector2 = Math::Vector< 2, vertex_data_t >;
			using Vector3 = Math::Vector< 3, vertex_data_t >;
			using Vector4 = Math::Vector< 4, vertex_data_t >;

			/** @brief A builder on a target shape (may be null: every construction is then refused). Nothing is done to the shape. */
			explicit ShapeBuilder (ShapeType * shape, const Options & options = {}) noexcept
				: m_shape{shape}, m_options{options}
			{
			}

			/** @brief A builder on a target shape. */
			explicit ShapeBuilder (ShapeType & shape, const Options & options = {}) noexcept
				: ShapeBuilder{&shape, options}
			{
			}

			/* Attributes of the current vertex. */

			void setPosition (const Vector3 & position) noexcept { m_positions[m_slot] = position; m_positionDeclared = true; }

			void setPosition (vertex_data_t x, vertex_data_t y, vertex_data_t z) noexcept { this->setPosition(Vector3{x, y, z}); }

			void setNormal (const Vector3 & normal) noexcept { m_normals[m_slot] = normal; m_normalDeclared = true; }

			void setNormal (vertex_data_t x, vertex_data_t y, vertex_data_t z) noexcept { this->setNormal(Vector3{x, y, z}); }

			void setTextureCoordinates (const Vector3 & textureCoordinates) noexcept { m_textureCoordinates[m_slot] = textureCoordinates; m_textureCoordinatesDeclared = true; }

			/** @brief u, v with w = 0. */
			void setTextureCoordinates (const Vector2 & textureCoordinates) noexcept { this->setTextureCoordinates(Vector3{textureCoordinates, 0}); }

			void setTextureCoordinates (vertex_data_t u, vertex_data_t v, vertex_data_t w = 0) noexcept { this->setTextureCoordinates(Vector3{u, v, w}); }

			void setVertexColor (const Vector4 & color) noexcept { m_colors[m_slot] = color; m_colorDeclared = true; }

			/** @brief The builder's own options, open to changes between vertices. */
			[[nodiscard]] Options & options () noexcept { return m_options; }
			[[nodiscard]] const Options & options () const noexcept { return m_options; }

			/** @brief Whether a construction is under way. */
			[[nodiscard]] bool isConstructing () const noexcept { return m_mode.has_value(); }

			/** @brief The number of triangles made since the construction, the group or the strip began. */
			[[nodiscard]] index_data_t triangleCount () const noexcept { return m_triangleCount; }

			/** @brief Starts a construction; refused (logged) when one is under way or the target is null. */
			void
			beginConstruction (ConstructionMode mode) noexcept
			{
				if ( m_mode.has_value() )
				{
					log("A construction is already begun !");

					return;
				}

				if ( m_shape == nullptr )
				{
					log("Unable to begin a construction on a null Geometry !");

					return;
				}

				this->resetSlots();
				m_mode = mode;
			}

			/**
			 * @brief Commits the current vertex: checks and completes its attributes, and makes a triangle when three slots are filled.
			 * @return false (logged, nothing advanced) without a construction or when a required attribute was not declared.
			 */
			bool
			newVertex ()
			{
				if ( !m_mode.has_value() )
				{
					log("There is no construction !");

					return false;
				}

				if ( !m_positionDeclared )
				{
					log("The position attribute is not declared for this vertex !");

					return false;
				}

				if ( m_options.enableNormal && !m_options.computeTBNSpace )
				{
					if ( m_options.useGlobalNormal )
					{
						m_normals[m_slot] = m_options.globalNormal;
					}
					else if ( !m_normalDeclared )
					{
						log("The normal attribute is not declared for this vertex !");

						return false;
					}
				}

				if ( m_options.enableTextureCoordinates )
				{
					if ( m_options.generateTextureCoordinates )
					{
						m_textureCoordinates[m_slot] = this->generatedTextureCoordinates();
					}
					else if ( !m_textureCoordinatesDeclared )
					{
						log("The texture coordinates attribute is not declared for this vertex !");

						return false;
					}
				}

				if ( m_options.enableVertexColor )
				{
					if ( m_options.useGlobalVertexColor )
					{
						m_colors[m_slot] = m_options.globalVertexColor;
					}
					else if ( m_options.vertexColorFromPosition )
					{
						auto direction = m_positions[m_slot];

						m_colors[m_slot] = direction.tryNormalize() ? Vector4{direction, 1} : Vector4{0, 0, 0, 1};
					}
					else if ( !m_colorDeclared )
					{
						log("The vertex color attribute is not declared for this vertex !");

						return false;
					}
				}

				++m_slot;
				this->clearDeclarations();

				if ( m_slot < 3 )
				{
					return true;
				}

				this->createTriangle();

				switch ( *m_mode )
				{
					case ConstructionMode::Triangles :
						m_slot = 0;
						break;

					case ConstructionMode::TriangleStrip :
						m_slot = 2;
						this->copySlot(2, (m_triangleCount % 2) == 1 ? 0 : 1);
						break;

					case ConstructionMode::TriangleFan :
						m_slot = 2;
						this->copySlot(2, 1);
						break;

					default :
						log("ShapeBuilder::newVertexAdded(), invalid usage !");
						/* Never write past the three slots: start again from the first. */
						m_slot = 0;
						break;
				}

				return true;
			}

			/** @brief Opens a new group on the shape; the strip starts again. Logged when idle. */
			void
			newGroup ()
			{
				if ( !m_mode.has_value() )
				{
					log("Builder is not in construction mode !");

					return;
				}

				this->resetSlots();
				m_shape->newGroup();
			}

			/** @brief Starts the strip or fan again (no group is opened, the mode stays). Nothing when idle. */
			void
			restartStrip () noexcept
			{
				if ( m_mode.has_value() )
				{
					this->resetSlots();
				}
			}

			/** @brief Finishes the shape (bottom centring, tangent space, flip, properties) and returns to idle. Logged when idle. */
			void
			endConstruction ()
			{
				if ( !m_mode.has_value() )
				{
					log("There was no construction to end !");

					return;
				}

				auto & shape = *m_shape;

				if ( m_options.centerAtBottom )
				{
					vertex_data_t lowest = FLT_MAX;

					for ( const auto & vertex : shape.vertices() )
					{
						lowest = std::min(lowest, vertex.position[1]);
					}

					shape.transform(Math::Matrix< 4, vertex_data_t >::translation({0, -lowest, 0}), false);
				}

				/* Tangents follow the texture coordinates: with nothing built there is nothing to compute, and without
				 * coordinates a tangent space reduces to its normals. */
				if ( shape.triangles().empty() )
				{
					/* Nothing was built. */
				}
				else if ( !shape.hasTextureCoordinates() )
				{
					if ( m_options.computeTBNSpace )
					{
						shape.computeTriangleNormal();
						shape.computeVertexNormal();
					}
				}
				else if ( m_options.computeTBNSpace )
				{
					shape.computeTriangleTBNSpace();
					shape.computeVertexTBNSpace();
				}
				else
				{
					shape.computeTriangleTangent();
					shape.computeVertexTangent();
				}

				if ( m_options.flipGeometry )
				{
					for ( auto & vertex : shape.vertices() )
					{
						vertex.tangent = -vertex.tangent;
						vertex.normal = -vertex.normal;
					}

					for ( auto & triangle : shape.triangles() )
					{
						triangle.tangent = -triangle.tangent;
						triangle.normal = -triangle.normal;
						std::swap(triangle.vertexIndices[0], triangle.vertexIndices[1]);
						std::swap(triangle.vertexColorIndices[0], triangle.vertexColorIndices[1]);
					}
				}

				shape.updateProperties();

				this->resetSlots();
				m_mode.reset();
			}

		private:

			static void
			log (std::string_view message)
			{
				Logging::log(Severity::Error, ClassId, message);
			}

			void
			clearDeclarations () noexcept
			{
				m_positionDeclared = false;
				m_normalDeclared = false;
				m_textureCoordinatesDeclared = false;
				m_colorDeclared = false;
			}

			void
			resetSlots () noexcept
			{
				m_slot = 0;
				m_triangleCount = 0;
				this->clearDeclarations();
			}

			void
			copySlot (uint32_t from, uint32_t to) noexcept
			{
				m_positions[to] = m_positions[from];
				m_normals[to] = m_normals[from];
				m_textureCoordinates[to] = m_textureCoordinates[from];
				m_colors[to] = m_colors[from];
			}

			/** @brief 0/1 texture coordinates of a box-like corner, from the dominant axis of the normal and the sides of the position. */
			[[nodiscard]]
			Vector3
			generatedTextureCoordinates () const noexcept
			{
				const auto normal = m_options.enableNormal ? m_normals[m_slot] : Vector3{0, 0, 1};
				const auto & position = m_positions[m_slot];
				const auto x = std::abs(normal[0]);
				const auto y = std::abs(normal[1]);
				const auto z = std::abs(normal[2]);
				const auto flag = [] (bool value) { return value ? vertex_data_t(1) : vertex_data_t(0); };

				if ( x > y && x > z )
				{
					return {flag((normal[0] > 0) != (position[2] > 0)), flag(position[1] > 0), 0};
				}

				if ( y > x && y > z )
				{
					return {flag(position[0] > 0), flag((normal[1] > 0) != (position[2] > 0)), 0};
				}

				if ( z > x && z > y )
				{
					return {flag((normal[2] > 0) == (position[0] > 0)), flag(position[1] > 0), 0};
				}

				return {0, 0, 0};
			}

			/** @brief Turns the three slots into a triangle of the shape. */
			void
			createTriangle ()
			{
				auto & shape = *m_shape;
				typename ShapeType::Triangle triangle;

				for ( size_t slot = 0; slot < 3; ++slot )
				{
					const auto textureCoordinates = m_textureCoordinates[slot] * m_options.textureCoordinatesMultiplier;

					if ( m_options.shareVertices )
					{
						triangle.vertexIndices[slot] = shape.addVertex(m_positions[slot], m_normals[slot], textureCoordinates);
						triangle.vertexColorIndices[slot] = shape.addVertexColor(m_colors[slot]);
					}
					else
					{
						triangle.vertexIndices[slot] = static_cast< index_data_t >(shape.vertices().size());
						shape.vertices().emplace_back(m_positions[slot], m_normals[slot], textureCoordinates);
						shape.setHasTextureCoordinates(true);
						triangle.vertexColorIndices[slot] = shape.saveVertexColor(m_colors[slot]);
					}
				}

				shape.addTriangle(triangle);
				++m_triangleCount;
			}

			ShapeType * m_shape;
			std::array< Vector3, 3 > m_positions{};
			std::array< Vector3, 3 > m_normals{};
			std::array< Vector3, 3 > m_textureCoordinates{};
			std::array< Vector4, 3 > m_colors{};
			uint32_t m_slot{0};
			index_data_t m_triangleCount{0};
			Options m_options;
			std::optional< ConstructionMode > m_mode;
			bool m_positionDeclared{false};
			bool m_normalDeclared{false};
			bool m_textureCoordinatesDeclared{false};
			bool m_colorDeclared{false};
	};

	extern template class ShapeBuilder< float, uint32_t >;
}
