#pragma once

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"

/* The editor's pointer geometry as plain values: the world ray under a pointer, its projection onto a drag axis or
 * around a rotation axis, and the snapping and scaling of a drag step. Any thread; nothing is kept. */

namespace Ovl::Scenes::Editor
{
	using Vector3 = Base::Math::Vector< 3, float >;
	using Matrix4 = Base::Math::Matrix< 4, float >;
	using Segment = Base::Math::Space3D::Segment< float >;

	/** @brief Below this, a ray is parallel to a drag axis or to a rotation plane and its projection is 0. */
	inline constexpr float ParallelThreshold{0.0001F};

	/** @brief The scale factor of a drag never drops below this. */
	inline constexpr float SmallestScaleFactor{0.01F};

	/** @brief The scale factor gained per pixel dragged (right or up grows). */
	inline constexpr float ScalePerPixel{0.003F};

	/**
	 * @brief The world segment under a pointer of a target of a size, from depth 0 to depth 1 of the inverse of
	 * projection × view (a singular matrix is used unchanged). The zero segment for a target of no width or height.
	 */
	[[nodiscard]]
	Segment screenToWorldRay (float x, float y, float width, float height, const Matrix4 & projectionView) noexcept;

	/** @brief Whether a ray has no direction (the zero segment of a missing target). */
	[[nodiscard]]
	bool isDegenerate (const Segment & ray) noexcept;

	/** @brief Whether a ray is degenerate or parallel to an axis: no point of the axis is nearer to it than another. */
	[[nodiscard]]
	bool isAlongAxis (const Segment & ray, const Vector3 & axis) noexcept;

	/**
	 * @brief s such that origin − s · axis is the point of the axis line nearest to the ray's line; 0 for a degenerate
	 * ray or one parallel to the axis (see isAlongAxis()).
	 */
	[[nodiscard]]
	float projectRayOnAxis (const Segment & ray, const Vector3 & origin, const Vector3 & axis) noexcept;

	/** @brief The angle (−π to π) of the ray's crossing of the plane through centre normal to an axis; 0 for a degenerate or parallel ray. */
	[[nodiscard]]
	float projectRayAngleOnPlane (const Segment & ray, const Vector3 & centre, const Vector3 & normal) noexcept;

	/** @brief The step rounded to a multiple of a snap (halves away from zero); unchanged without a positive snap. */
	[[nodiscard]]
	float snapStep (float delta, float snap) noexcept;

	/** @brief 1 + (pixels right − pixels down) × 0.003 × drag factor, at least 0.01. */
	[[nodiscard]]
	float scaleDragFactor (float pixelsRight, float pixelsDown, float dragFactor) noexcept;
}
