#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/FlagTrait.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/VertexFactory/ShapeBuilder.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Types.hpp"
#include "Interface.hpp"

namespace Ovl::Resources
{
	class AbstractServiceProvider;
}

namespace Ovl::Graphics::Geometry
{
	class IndexedVertexResource;
	class VertexGridResource;
	class VertexResource;

	using CapUVMapping = Base::VertexFactory::ShapeGenerator::CapUVMapping;

	/** @brief The options shared by every generated shape: flags, colour, transform, texture-coordinate multipliers, placement. */
	class GenerationParameters final : public Base::FlagTrait< uint32_t >
	{
		public:

			explicit GenerationParameters (uint32_t flags = 0) noexcept : FlagTrait{flags} { }

			GenerationParameters (const GenerationParameters & copy) noexcept;

			GenerationParameters & operator= (const GenerationParameters & copy) noexcept;

			GenerationParameters (GenerationParameters && other) noexcept : GenerationParameters{static_cast< const GenerationParameters & >(other)} { }

			GenerationParameters & operator= (GenerationParameters && other) noexcept { return *this = static_cast< const GenerationParameters & >(other); }

			~GenerationParameters () override = default;

			/** @brief The text that names the parameters: colour, transform, both multipliers, flags, then the three switches as 0 or 1. */
			[[nodiscard]]
			std::string uniqueIdentifier () const;

			/**
			 * @brief The builder options of a generated shape: attributes from the flags, multipliers as absolute values (a Y or
			 * Z at most the float epsilon takes X), computed tangent space, coordinates or colours on request, uniform colour last.
			 */
			[[nodiscard]]
			Base::VertexFactory::ShapeBuilderOptions< float > getShapeBuilderOptions (bool generateNormals, bool generateTextureCoordinates, bool generateVertexColor) const noexcept;

			Base::PixelFactory::Color< float > vertexColor{0.5F, 0.5F, 0.5F, 1.0F};
			Base::Math::Matrix< 4, float > transform{};
			Base::Math::Vector< 3, float > textureCoordinatesMultiplier{1.0F, 1.0F, 1.0F};
			Base::Math::Vector< 3, float > secondaryTextureCoordinatesMultiplier{1.0F, 1.0F, 1.0F};
			bool placeOnGround{false};
			bool invert{false};
			bool uniformColor{false};
	};

	/**
	 * @brief Turns procedural shapes into shared geometry resources: each request asks the container of the geometry class
	 * for the resource of its name and creates it with a generating loader when it does not exist. Without a given name the
	 * name is "+", the shape kind and the MD5 of the parameters' identifier and the shape's parameter text in parentheses,
	 * so equal requests share one resource. Counts from callers are checked by the vertex factory before any allocation.
	 * @note Any thread; keeps no state between calls. Null when the container of the class does not exist.
	 */
	class ResourceGenerator final
	{
		public:

			static constexpr auto ClassId{"GeometryResourceGenerator"};

			/** @brief The most triangles a generated shape may have (the counts of a request are checked against it first). */
			static constexpr uint64_t MaximumTriangles{1ULL << 24};

			ResourceGenerator (Resources::AbstractServiceProvider & serviceProvider, GenerationParameters parameters) noexcept
				: m_serviceProvider{serviceProvider}, m_parameters{std::move(parameters)}
			{

			}

			[[nodiscard]]
			const GenerationParameters & parameters () const noexcept { return m_parameters; }

			/** @brief The name of a request: "+" kind "(" MD5 of identifier "-" parameter text ")". */
			[[nodiscard]]
			std::string generateName (const char * kind, const std::string & parameterText) const;

			/** @brief A copy of a shape under a name (never generated), loaded as it is. */
			std::shared_ptr< IndexedVertexResource > shape (const Interface::Shape & shape, const std::string & name);

			std::shared_ptr< VertexResource > triangle (float size, std::string name = {});

			std::shared_ptr< IndexedVertexResource > quad (float width, float height, std::string name = {});

			std::shared_ptr< IndexedVertexResource > cuboid (float width, float height, float depth, std::string name = {});

			std::shared_ptr< IndexedVertexResource > cuboid (const Base::Math::Vector< 3, float > & maximum, const Base::Math::Vector< 3, float > & minimum, std::string name = {});

			std::shared_ptr< IndexedVertexResource > hollowedCube (float size, float thickness, CapUVMapping mapping, std::string name = {});

			std::shared_ptr< IndexedVertexResource > sphere (float radius, uint32_t slices, uint32_t stacks, std::string name = {});

			std::shared_ptr< IndexedVertexResource > geodesicSphere (float radius, uint32_t depth, std::string name = {});

			std::shared_ptr< IndexedVertexResource > cylinder (float baseRadius, float topRadius, float length, uint32_t slices, uint32_t stacks, CapUVMapping mapping, std::string name = {});

			std::shared_ptr< IndexedVertexResource > disk (float outerRadius, float innerRadius, uint32_t slices, uint32_t stacks, CapUVMapping mapping, std::string name = {});

			std::shared_ptr< IndexedVertexResource > torus (float majorRadius, float minorRadius, uint32_t slices, uint32_t stacks, std::string name = {});

			std::shared_ptr< IndexedVertexResource > tetrahedron (float radius, std::string name = {});

			/** @brief The cube whose corners lie at the radius (edge 2 r / √3). */
			std::shared_ptr< IndexedVertexResource > hexahedron (float radius, std::string name = {});

			std::shared_ptr< IndexedVertexResource > octahedron (float radius, std::string name = {});

			std::shared_ptr< IndexedVertexResource > dodecahedron (float radius, std::string name = {});

			std::shared_ptr< IndexedVertexResource > icosahedron (float radius, std::string name = {});

			std::shared_ptr< IndexedVertexResource > plane (float width, float depth, uint32_t widthDivisions, uint32_t depthDivisions, std::string name = {});

			std::shared_ptr< IndexedVertexResource > capsule (float radius, float length, uint32_t slices, uint32_t stacks, std::string name = {});

			std::shared_ptr< IndexedVertexResource > hemisphere (float radius, uint32_t slices, uint32_t stacks, std::string name = {});

			std::shared_ptr< IndexedVertexResource > tube (float outerRadius, float innerRadius, float length, uint32_t slices, uint32_t stacks, CapUVMapping mapping, std::string name = {});

			/* Gem cuts: the parameters after the first size and the count are passed through to the vertex factory. */

			std::shared_ptr< IndexedVertexResource > diamondCutGem (float radius, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name = {});

			std::shared_ptr< IndexedVertexResource > emeraldCutGem (float width, float depth, float height, float tableRatio, float cornerCut, uint32_t tiers, std::string name = {});

			std::shared_ptr< IndexedVertexResource > asscherCutGem (float size, float height, float tableRatio, float cornerCut, uint32_t tiers, std::string name = {});

			std::shared_ptr< IndexedVertexResource > baguetteCutGem (float width, float depth, float height, float tableRatio, uint32_t tiers, std::string name = {});

			std::shared_ptr< IndexedVertexResource > princessCutGem (float size, float height, float tableRatio, float culetCornerInset, uint32_t tiers, std::string name = {});

			std::shared_ptr< IndexedVertexResource > trillionCutGem (float radius, float height, float tableRatio, float cornerCut, uint32_t tiers, std::string name = {});

			std::shared_ptr< IndexedVertexResource > ovalCutGem (float radiusX, float radiusZ, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name = {});

			std::shared_ptr< IndexedVertexResource > cushionCutGem (float radiusX, float radiusZ, float squareness, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name = {});

			std::shared_ptr< IndexedVertexResource > marquiseCutGem (float radiusX, float radiusZ, float tipSharpness, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name = {});

			std::shared_ptr< IndexedVertexResource > pearCutGem (float radiusX, float radiusZ, float tipSharpness, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name = {});

			std::shared_ptr< IndexedVertexResource > heartCutGem (float size, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name = {});

			std::shared_ptr< IndexedVertexResource > roseCutGem (float radius, float height, uint32_t rings, uint32_t segments, std::string name = {});

			/* Gizmos. */

			/** @brief An arrow of that length (shaft, cone, base disk, white ball at the origin) pointing to the direction. */
			std::shared_ptr< IndexedVertexResource > arrow (float size, PointTo direction, std::string name = {});

			/** @brief Three arrows (X red, Y green, Z blue) and a white ball. */
			std::shared_ptr< IndexedVertexResource > axis (float size, std::string name = {});

			/** @brief A flat vertex grid of that size and division, coloured with the parameters' colour. */
			std::shared_ptr< VertexGridResource > surface (float size, uint32_t division, std::string name = {});

			/** @brief The arrow shape (size s along +Y, then turned); used by arrow(). */
			[[nodiscard]]
			static Interface::Shape buildArrow (float size, PointTo direction, const GenerationParameters & parameters);

			/** @brief The axis shape; used by axis(). */
			[[nodiscard]]
			static Interface::Shape buildAxis (float size, const GenerationParameters & parameters);

		private:

			/* The common request: the named resource of the class, created by generating its shape with the parameters' options. */
			template< typename generator_t >
			std::shared_ptr< IndexedVertexResource > generate (const char * kind, uint64_t estimatedTriangles, const std::string & parameterText, std::string name, generator_t && generator);

			Resources::AbstractServiceProvider & m_serviceProvider;
			GenerationParameters m_parameters;
	};
}
