/*
 * Turns a cursor position into a world-space segment and reduces it to scalars for dragging along
 * an axis or around a plane's normal. screenToWorldRay() makes the segment that the projection
 * functions take; they use it as an infinite line. Unusable input yields 0, which is also a valid
 * result, so isDegenerate() and isAlongAxis() let a caller tell some of these cases apart. Nothing
 * here keeps state between calls.
 */
#include "DragProjection.hpp"

#include <algorithm>
#include <cmath>

namespace Ovl::Scenes::Editor
{
	namespace
	{
		using Vector4 = Base::Math::Vector< 4, float >;

		/** @brief The smallest |w| a homogeneous point is divided by (2^-23). */
		constexpr float SmallestW{1.1920929e-7F};

		[[nodiscard]]
		Vector3
		unproject (const Matrix4 & inverse, float x, float y, float depth) noexcept
		{
			auto point = inverse * Vector4{x, y, depth, 1.0F};

			// With w near zero the division would blow up, so the undivided xyz is returned.
			if ( std::abs(point[3]) > SmallestW )
			{
				point *= 1.0F / point[3];
			}

			return {point[0], point[1], point[2]};
		}

		[[nodiscard]]
		float
		dot (const Vector3 & lhs, const Vector3 & rhs) noexcept
		{
			return Vector3::dotProduct(lhs, rhs);
		}
	}

	Segment
	screenToWorldRay (float x, float y, float width, float height, const Matrix4 & projectionView) noexcept
	{
		// Written as negated comparisons so that a NaN size is refused too.
		if ( !(width > 0.0F) || !(height > 0.0F) )
		{
			return {};
		}

		// Maps pixels to [-1, 1]: x = 600 in a width of 800 gives 0.5. Row 0 maps to -1, with no
		// vertical flip.
		const auto normalizedX = 2.0F * x / width - 1.0F;
		const auto normalizedY = 2.0F * y / height - 1.0F;
		const auto inverse = projectionView.inverse();

		return {unproject(inverse, normalizedX, normalizedY, 0.0F), unproject(inverse, normalizedX, normalizedY, 1.0F)};
	}

	bool
	isDegenerate (const Segment & ray) noexcept
	{
		return ray.start == ray.end;
	}

	bool
	isAlongAxis (const Segment & ray, const Vector3 & axis) noexcept
	{
		if ( isDegenerate(ray) )
		{
			return true;
		}

		const auto direction = (ray.end - ray.start).normalized();
		const auto axisDirection = dot(axis, direction);

		// For a unit axis this is the squared sine of the angle: 30° gives 1 - 0.75 = 0.25. NaN
		// counts as parallel.
		return !(std::abs(dot(axis, axis) * dot(direction, direction) - axisDirection * axisDirection) >= ParallelThreshold);
	}

	float
	projectRayOnAxis (const Segment & ray, const Vector3 & origin, const Vector3 & axis) noexcept
	{
		if ( isAlongAxis(ray, axis) )
		{
			return 0.0F;
		}

		const auto direction = (ray.end - ray.start).normalized();
		const auto axisDirection = dot(axis, direction);
		// Must stay the same expression as in isAlongAxis(), whose test keeps this divisor away
		// from zero.
		const auto denominator = dot(axis, axis) * dot(direction, direction) - axisDirection * axisDirection;

		const auto offset = ray.start - origin;

		return (dot(direction, offset) * axisDirection - dot(direction, direction) * dot(axis, offset)) / denominator;
	}

	float
	projectRayAngleOnPlane (const Segment & ray, const Vector3 & centre, const Vector3 & normal) noexcept
	{
		if ( isDegenerate(ray) )
		{
			return 0.0F;
		}

		const auto direction = (ray.end - ray.start).normalized();
		const auto denominator = dot(direction, normal);

		if ( !(std::abs(denominator) >= ParallelThreshold) )
		{
			return 0.0F;
		}

		/* Two axes of the plane, from a reference never parallel to the normal. */
		const Vector3 reference = std::abs(normal[0]) > 0.9F ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
		const auto u = Vector3::crossProduct(normal, reference).normalized();
		const auto v = Vector3::crossProduct(normal, u).normalized();

		// Negative when the plane lies behind the start, which is still accepted as a hit.
		const auto along = dot(centre - ray.start, normal) / denominator;
		const auto hit = ray.start + direction * along - centre;

		// The zero direction depends on the normal, so compare only angles taken with the same
		// normal.
		return std::atan2(dot(v, hit), dot(u, hit));
	}

	float
	snapStep (float delta, float snap) noexcept
	{
		if ( !(snap > 0.0F) )
		{
			return delta;
		}

		/* std::round takes halves away from zero. */
		return std::round(delta / snap) * snap;
	}

	float
	scaleDragFactor (float pixelsRight, float pixelsDown, float dragFactor) noexcept
	{
		return std::max(1.0F + (pixelsRight - pixelsDown) * ScalePerPixel * dragFactor, SmallestScaleFactor);
	}
}
