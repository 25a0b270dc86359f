#include <cmath>
#include <numbers>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include "Scenes/Editor/DragProjection.hpp"
#include "Support/MathReference.hpp"

/* The editor's pointer geometry against a camera built with GLM: the ray under the pixel where a world point is seen
 * passes through that point, and the axis and angle projections of such rays give back the distances and turns
 * between the points. */

using namespace Ovl;
using namespace Ovl::Scenes::Editor;

namespace
{
	constexpr float Width{800.0F};
	constexpr float Height{600.0F};

	class DragProjectionTest : public testing::Test
	{
		protected:

			/** @brief A camera at (0, 0, 10) looking at the origin, 60 degrees, Vulkan's depth range. */
			DragProjectionTest ()
			{
				const auto projection = Tests::cameraProjection(60.0F, Width, Height, 0.1F, 1000.0F);
				const auto view = glm::lookAt(glm::vec3{0, 0, 10}, glm::vec3{0, 0, 0}, glm::vec3{0, 1, 0});

				m_glm = projection * view;
				m_projectionView = Tests::fromGlm(m_glm);
			}

			/** @brief The pixel where a world point is seen. */
			[[nodiscard]]
			std::pair< float, float >
			pixelOf (const Vector3 & point) const
			{
				const auto clip = m_glm * glm::vec4{point[0], point[1], point[2], 1.0F};

				return {(clip.x / clip.w + 1.0F) * 0.5F * Width, (clip.y / clip.w + 1.0F) * 0.5F * Height};
			}

			/** @brief The ray under the pixel of a world point. */
			[[nodiscard]]
			Segment
			rayThrough (const Vector3 & point) const
			{
				const auto [x, y] = this->pixelOf(point);

				return screenToWorldRay(x, y, Width, Height, m_projectionView);
			}

			glm::mat4 m_glm{1.0F};
			Matrix4 m_projectionView;
	};

	/** @brief The distance of a point from a ray's line. */
	float
	distanceFromLine (const Segment & ray, const Vector3 & point)
	{
		const auto direction = (ray.end - ray.start).normalized();
		const auto offset = point - ray.start;

		return (offset - direction * Vector3::dotProduct(offset, direction)).length();
	}
}

TEST_F(DragProjectionTest, TheRayUnderAPixelPassesThroughThePointSeenThere)
{
	for ( const auto & point : {Vector3{0, 0, 0}, Vector3{2, 1, 0}, Vector3{-3, 2, -5}, Vector3{1, -1.5F, 4}} )
	{
		const auto ray = this->rayThrough(point);

		ASSERT_FALSE(isDegenerate(ray)) << point;
		EXPECT_LT(distanceFromLine(ray, point), 1e-3F) << point;
		/* From the near plane in front of the eye, away from it. */
		EXPECT_LT(ray.start[2], 10.0F) << point;
		EXPECT_GT(ray.start[2], 9.0F) << point;
		EXPECT_LT(ray.end[2], ray.start[2]) << point;
	}

	/* No target size: the zero segment. */
	EXPECT_TRUE(isDegenerate(screenToWorldRay(10.0F, 10.0F, 0.0F, Height, m_projectionView)));
	EXPECT_TRUE(isDegenerate(screenToWorldRay(10.0F, 10.0F, Width, 0.0F, m_projectionView)));
}

TEST_F(DragProjectionTest, ADragAlongAnAxisMovesByTheDistanceBetweenThePointsUnderThePointer)
{
	struct Case
	{
		const char * label;
		Vector3 axis;
		Vector3 origin;
		Vector3 from;
		Vector3 to;
		float expected;
	};

	const Case cases[]{
		{"along X, 2 units right", {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 2.0F},
		{"along X, from a pivot elsewhere", {1, 0, 0}, {0, 1, 0}, {-1, 1, 0}, {-2.5F, 1, 0}, -1.5F},
		{"along Y", {0, 1, 0}, {0, 0, 0}, {0, 0.5F, 0}, {0, 2, 0}, 1.5F},
		/* A frame's axis of length 2 counts in its own units. */
		{"an axis of length 2", {2, 0, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 1.0F}
	};

	for ( const auto & [label, axis, origin, from, to, expected] : cases )
	{
		const auto start = projectRayOnAxis(this->rayThrough(from), origin, axis);
		const auto end = projectRayOnAxis(this->rayThrough(to), origin, axis);

		/* origin − s · axis is the point under the pointer: the step is start − end. */
		EXPECT_NEAR(start - end, expected, 1e-3F) << label;
	}

	/* Looking down the Z axis: the rays are parallel to it, the projection is 0. */
	EXPECT_FLOAT_EQ(projectRayOnAxis(this->rayThrough({0, 0, 0}), {0, 0, 0}, {0, 0, 1}), 0.0F);
	EXPECT_FLOAT_EQ(projectRayOnAxis(Segment{}, {0, 0, 0}, {1, 0, 0}), 0.0F);
}

TEST_F(DragProjectionTest, ADragAroundAnAxisTurnsByTheAngleBetweenThePointsUnderThePointer)
{
	const auto onCircle = [] (float angle) {
		return Vector3{2.0F * std::cos(angle), 2.0F * std::sin(angle), 0.0F};
	};

	for ( const auto & [from, to] : {std::pair{0.3F, 0.8F}, std::pair{2.0F, 1.2F}, std::pair{-0.5F, 0.25F}} )
	{
		const auto start = projectRayAngleOnPlane(this->rayThrough(onCircle(from)), {0, 0, 0}, {0, 0, 1});
		const auto end = projectRayAngleOnPlane(this->rayThrough(onCircle(to)), {0, 0, 0}, {0, 0, 1});

		EXPECT_NEAR(end - start, to - from, 1e-3F) << from << " to " << to;
	}

	/* A plane seen edge-on: every ray runs along it, the projection is 0. */
	EXPECT_FLOAT_EQ(projectRayAngleOnPlane(this->rayThrough({1, 0, 0}), {0, 0, 0}, {0, 1, 0}), 0.0F);
	EXPECT_FLOAT_EQ(projectRayAngleOnPlane(Segment{}, {0, 0, 0}, {0, 0, 1}), 0.0F);
}

TEST(DragSteps, SnappingAndScaleFactors)
{
	struct SnapCase
	{
		float delta;
		float snap;
		float expected;
	};

	for ( const auto & [delta, snap, expected] : {
		SnapCase{0.74F, 0.5F, 0.5F}, SnapCase{0.75F, 0.5F, 1.0F}, SnapCase{-0.75F, 0.5F, -1.0F},
		SnapCase{0.3F, 0.0F, 0.3F}, SnapCase{0.3F, -1.0F, 0.3F}} )
	{
		EXPECT_FLOAT_EQ(snapStep(delta, snap), expected) << delta << " snapped to " << snap;
	}

	struct ScaleCase
	{
		const char * label;
		float right;
		float down;
		float factor;
		float expected;
	};

	const ScaleCase scales[]{
		{"100 px right", 100.0F, 0.0F, 1.0F, 1.3F},
		{"400 px left: the lower bound", -400.0F, 0.0F, 1.0F, 0.01F},
		{"50 right and 50 down", 50.0F, 50.0F, 1.0F, 1.0F},
		{"100 px up", 0.0F, -100.0F, 1.0F, 1.3F},
		{"a drag factor of 2", 100.0F, 0.0F, 2.0F, 1.6F}
	};

	for ( const auto & [label, right, down, factor, expected] : scales )
	{
		EXPECT_NEAR(scaleDragFactor(right, down, factor), expected, 1e-5F) << label;
	}
}
