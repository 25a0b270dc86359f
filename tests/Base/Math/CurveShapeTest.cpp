/*
 * Checks the shape object that stores one of several curve kinds and turns it into a polyline on
 * request. Each setter selects the kind and fills the data that tessellate later passes on, so the
 * results are compared with direct calls to the tessellation functions. The remaining tests cover
 * editing the stored Bezier spline, where moving an anchor rebuilds the spline and must carry over
 * everything else.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/CurveShape.hpp"
#include "Support/CapturedLog.hpp"

namespace
{
	namespace Tessellation = Ovl::Base::Math::CurveTessellation;
	using Ovl::Base::Math::BSpline;
	using Ovl::Base::Math::CurveKind;
	using Ovl::Base::Math::CurveShape;
	using Ovl::Base::Math::CurveType;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Points = std::vector< Vector3 >;

	const Points Controls{{0.0F, 0.0F, 0.0F}, {1.0F, 2.0F, 0.0F}, {3.0F, 2.0F, 1.0F}, {4.0F, 0.0F, 0.0F}};

	TEST(CurveShapeTest, KindsHaveTheirNames)
	{
		EXPECT_STREQ(to_cstring(CurveKind::Polyline), "Polyline");
		EXPECT_STREQ(to_cstring(CurveKind::BezierPath), "BezierPath");
		EXPECT_STREQ(to_cstring(CurveKind::UniformBSpline), "UniformBSpline");
		EXPECT_STREQ(to_cstring(CurveKind::CatmullRom), "CatmullRom");
		EXPECT_STREQ(to_cstring(static_cast< CurveKind >(7)), "Unknown");
	}

	TEST(CurveShapeTest, TessellateDispatchesOnTheKind)
	{
		CurveShape shape;
		EXPECT_EQ(shape.kind, CurveKind::Polyline);
		EXPECT_EQ(shape.alpha, 0.5F);
		EXPECT_FALSE(shape.closed);

		shape.setPolyline(Controls, true);
		// Exact equality is fair here, because both sides should run the same function with the
		// same arguments.
		EXPECT_EQ(shape.tessellate(0.01F), Tessellation::polyline(Controls, true));

		shape.setUniformBSpline(Controls, false);
		EXPECT_EQ(shape.kind, CurveKind::UniformBSpline);
		EXPECT_EQ(shape.tessellate(0.01F), Tessellation::uniformBSpline(Controls, 0.01F, false));

		// The exponent is clamped to the range 0 to 1: 3 becomes 1 and, below, -1 becomes 0. The
		// expected curve is therefore built with 1.
		shape.setCatmullRom(Controls, true, 3.0F);
		EXPECT_EQ(shape.alpha, 1.0F);
		EXPECT_EQ(shape.tessellate(0.01F), Tessellation::catmullRom(Controls, 0.01F, 1.0F, true));
		shape.setCatmullRom(Controls, false, -1.0F);
		EXPECT_EQ(shape.alpha, 0.0F);

		// A kind outside the known values yields an empty polyline instead of falling back to
		// another curve.
		shape.kind = static_cast< CurveKind >(7);
		EXPECT_TRUE(shape.tessellate(0.01F).empty());
	}

	TEST(CurveShapeTest, BezierPathCopiesTheSplineAndListsItsAnchors)
	{
		BSpline< 3, float > spline{3, CurveType::Quadratic};
		spline.addPoint({0.0F, 0.0F, 0.0F}, {}, {1.0F, 1.0F, 0.0F});
		spline.addPoint({2.0F, 0.0F, 0.0F});

		CurveShape shape;
		// Both fields get non-default values first, to show that setBezierPath resets closed but
		// leaves alpha as it was.
		shape.closed = true;
		shape.alpha = 0.25F;
		shape.setBezierPath(spline);
		EXPECT_EQ(shape.kind, CurveKind::BezierPath);
		EXPECT_FALSE(shape.closed);
		EXPECT_EQ(shape.alpha, 0.25F);
		EXPECT_EQ(shape.bezier.segments, 3U);
		EXPECT_EQ(shape.bezier.curveType, CurveType::Quadratic);
		EXPECT_EQ(shape.points, (Points{{0.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}}));
		EXPECT_EQ(shape.tessellate(0.01F), Tessellation::bezierPath(spline, 0.01F));
	}

	TEST(CurveShapeTest, MoveAnchorRebuildsTheSplineKeepingEachAnchor)
	{
		BSpline< 3, float > spline{2, CurveType::Cubic};
		spline.addPoint({0.0F, 0.0F, 0.0F}, {}, {1.0F, 0.0F, 0.0F});
		auto & second = spline.addPoint({4.0F, 0.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F});
		// These overrides differ from the spline's own type and count, so a rebuild that fell back
		// to the spline's defaults would be noticed. They are set before the next point is added,
		// so the reference is not used once the list has grown.
		second.curveType = CurveType::Straight;
		second.segments = 6;
		spline.addPoint({4.0F, 4.0F, 0.0F});

		CurveShape shape;
		shape.setBezierPath(spline);
		shape.moveAnchor(1, {5.0F, 1.0F, 0.0F});

		ASSERT_EQ(shape.bezier.points.size(), 3U);
		EXPECT_EQ(shape.bezier.points[1].position, Vector3(5.0F, 1.0F, 0.0F));
		// Handles are offsets from their anchor, so they keep their values and travel with it.
		EXPECT_EQ(shape.bezier.points[1].handleIn, Vector3(-1.0F, 0.0F, 0.0F));
		EXPECT_EQ(shape.bezier.points[1].handleOut, Vector3(0.0F, 1.0F, 0.0F));
		EXPECT_EQ(shape.bezier.points[1].curveType, CurveType::Straight);
		EXPECT_EQ(shape.bezier.points[1].segments, 6U);
		EXPECT_EQ(shape.bezier.points[0].position, Vector3(0.0F, 0.0F, 0.0F));
		/* The points list belongs to the owner. */
		EXPECT_EQ(shape.points[1], Vector3(4.0F, 0.0F, 0.0F));

		/* Past the last anchor nothing moves. */
		shape.moveAnchor(3, {9.0F, 9.0F, 9.0F});
		EXPECT_EQ(shape.bezier.points[2].position, Vector3(4.0F, 4.0F, 0.0F));
		EXPECT_EQ(shape.bezier.points.size(), 3U);
	}

	TEST(CurveShapeTest, MoveAnchorRepairsZeroSegmentCounts)
	{
		CurveShape shape;
		shape.bezier.addPoint({0.0F, 0.0F, 0.0F});
		shape.bezier.addPoint({1.0F, 0.0F, 0.0F});
		// Writing the fields directly bypasses the clamping done by the constructor and by
		// setSegments, which is how a zero can get in. The rebuild goes through both and raises
		// each zero to 1.
		shape.bezier.points[1].segments = 0;
		shape.bezier.segments = 0;

		// Created before the move, so that it catches the messages logged during the rebuild.
		Ovl::Tests::CapturedLog capture;
		shape.moveAnchor(0, {0.0F, 1.0F, 0.0F});

		EXPECT_EQ(shape.bezier.segments, 1U);
		EXPECT_EQ(shape.bezier.points[1].segments, 1U);
		const auto entries = capture.entries();
		// One message per repaired count. The spline is constructed before its anchors are filled
		// in, which fixes the order.
		ASSERT_EQ(entries.size(), 2U);
		EXPECT_EQ(entries[0].message, "BSpline::BSpline(), 0 segment requested: clamped to 1 !");
		EXPECT_EQ(entries[1].message, "BSplinePoint::setSegments(), segment should at least be 1 !");
	}
}
