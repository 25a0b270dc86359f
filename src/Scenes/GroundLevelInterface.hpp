#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/VertexFactory/Grid.hpp"

namespace Ovl::Graphics::Renderable
{
	class Abstract;
}

namespace Ovl::Scenes
{
	/**
	 * @brief Receives the ground triangles of a walk (collisions, grounding, placement).
	 * @note Called on the thread that walks the ground, once per triangle, in the walk's order.
	 */
	class GroundTriangleVisitor
	{
		public:

			using Triangle = Base::Math::Space3D::Triangle< float >;

			GroundTriangleVisitor () noexcept = default;
			GroundTriangleVisitor (const GroundTriangleVisitor & copy) = default;
			GroundTriangleVisitor (GroundTriangleVisitor && other) = default;
			GroundTriangleVisitor & operator= (const GroundTriangleVisitor & copy) = default;
			GroundTriangleVisitor & operator= (GroundTriangleVisitor && other) = default;

			virtual ~GroundTriangleVisitor () = default;

			/**
			 * @brief One triangle in world space, wound so that its face normal points up, with its index in the ground
			 * (for a grid: 2 × (row × cells per side + column) + 0 or 1).
			 */
			virtual void onTriangle (const Triangle & triangle, uint32_t triangleIndex) = 0;
	};

	/**
	 * @brief The ground of a scene: the height and normal under a point and the triangles inside a box.
	 * @note The queries run on the logics thread while the rendering thread draws; they only read and never fail: a
	 * ground without heights, or a position whose X or Z is not finite, answers height 0, normal (0, 1, 0) and no
	 * triangles.
	 */
	class GroundLevelInterface
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Box = Base::Math::Space3D::AACuboid< float >;

			GroundLevelInterface (const GroundLevelInterface & copy) = delete;
			GroundLevelInterface (GroundLevelInterface && other) = delete;
			GroundLevelInterface & operator= (const GroundLevelInterface & copy) = delete;
			GroundLevelInterface & operator= (GroundLevelInterface && other) = delete;

			virtual ~GroundLevelInterface () = default;

			/** @brief The ground height under the position's X and Z; Y is ignored. */
			[[nodiscard]]
			virtual float getLevelAt (const Vector3 & worldPosition) const noexcept = 0;

			/** @brief Passes every ground triangle inside the box's X-Z rectangle to the visitor; how many it passed. */
			virtual size_t visitTriangles (const Box & box, GroundTriangleVisitor & visitor) const = 0;

			/** @brief The point (x, ground height + offset, z), x and z as given. */
			[[nodiscard]]
			virtual Vector3 getLevelAt (float x, float z, float offset) const noexcept = 0;

			/** @brief The surface normal under the position. */
			[[nodiscard]]
			virtual Vector3 getNormalAt (const Vector3 & worldPosition) const noexcept = 0;

			/** @brief Called by the scene once per logic cycle with the camera's world position (logics thread). */
			virtual void updateVisibility (const Vector3 & worldPosition) noexcept = 0;

			/** @brief An extra renderable the scene draws beside the ground ("SceneGroundDetail"); empty by default. */
			[[nodiscard]]
			virtual std::shared_ptr< Graphics::Renderable::Abstract > detailRenderable () const noexcept { return {}; }

		protected:

			GroundLevelInterface () noexcept = default;
	};

	/** @brief The height grid that grounds answer from. */
	using GroundGrid = Base::VertexFactory::Grid< float >;

	/**
	 * @brief Walks the triangles of the grid cells under the box's X-Z rectangle (the Y extent plays no part), two per
	 * cell, and passes each to the visitor; the number passed. A rectangle not finite, inverted or off the grid gives 0.
	 */
	inline size_t
	visitGridTriangles (const GroundGrid & grid, const Base::Math::Space3D::AACuboid< float > & box, GroundTriangleVisitor & visitor)
	{
		const auto cells = grid.cellCount();

		return grid.forEachTriangleInRegion(box.minimum[0], box.minimum[2], box.maximum[0], box.maximum[2], [&visitor, cells] (const auto & a, const auto & b, const auto & c, uint32_t column, uint32_t row, uint8_t triangle) {
			visitor.onTriangle(GroundTriangleVisitor::Triangle{{a, b, c}}, 2U * (row * cells + column) + triangle);
		});
	}

	/**
	 * @brief The bilinear height of the grid under (x, z), clamped 0.0001 inside the border cells; 0 for a grid without
	 * cells or a coordinate that is not finite (which would otherwise index outside the grid).
	 */
	[[nodiscard]]
	inline float
	gridLevelAt (const GroundGrid & grid, float x, float z) noexcept
	{
		if ( !std::isfinite(x) || !std::isfinite(z) )
		{
			return 0.0F;
		}

		return grid.getHeightAt(x, z);
	}

	/** @brief The grid's interpolated normal under (x, z); (0, 1, 0) for a grid without cells or a coordinate not finite. */
	[[nodiscard]]
	inline Base::Math::Vector< 3, float >
	gridNormalAt (const GroundGrid & grid, float x, float z) noexcept
	{
		if ( !std::isfinite(x) || !std::isfinite(z) )
		{
			return {0.0F, 1.0F, 0.0F};
		}

		return grid.getNormalAt(x, z);
	}
}
