/*
 * Checks how splines and their points treat a segment count of zero, and how added points inherit
 * the spline's settings. Constructors go through the clamp and log one error, while setSegments()
 * rejects the value; CapturedLog collects the messages so that their number, order and text can be
 * compared.
 */
#include <gtest/gtest.h>

#include "Base/Math/BSpline.hpp"
#include "Support/CapturedLog.hpp"

namespace
{
	using Ovl::Base::Severity;
	using Ovl::Base::Math::BSpline;
	using Ovl::Base::Math::BSplinePoint;
	using Ovl::Base::Math::clampBSplineSegments;
	using Ovl::Base::Math::CurveType;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;

	TEST(BSplineTest, ZeroSegmentCountIsClampedWithOneError)
	{
		Ovl::Tests::CapturedLog capture;
		// A valid count passes through unchanged and logs nothing, so the context string is not
		// used here.
		EXPECT_EQ(clampBSplineSegments(5, "anything"), 5U);
		EXPECT_TRUE(capture.entries().empty());

		// The context string becomes the start of the logged message, which tells the callers
		// apart.
		EXPECT_EQ(clampBSplineSegments(0, "BSpline::BSpline()"), 1U);
		const auto entries = capture.entries();
		ASSERT_EQ(entries.size(), 1U);
		EXPECT_EQ(entries[0].severity, Severity::Error);
		EXPECT_EQ(entries[0].tag, "Math::BSpline");
		EXPECT_EQ(entries[0].message, "BSpline::BSpline(), 0 segment requested: clamped to 1 !");
	}

	TEST(BSplineTest, ConstructorsClampWithTheirOwnContext)
	{
		Ovl::Tests::CapturedLog capture;
		const BSpline< 3, float > spline{0, CurveType::Quadratic};
		EXPECT_EQ(spline.segments, 1U);
		const BSplinePoint< 3, float > point{{1.0F, 2.0F, 3.0F}, {}, {}, CurveType::Cubic, 0};
		EXPECT_EQ(point.segments, 1U);

		const auto entries = capture.entries();
		ASSERT_EQ(entries.size(), 2U);
		EXPECT_EQ(entries[0].message, "BSpline::BSpline(), 0 segment requested: clamped to 1 !");
		EXPECT_EQ(entries[1].message, "BSplinePoint::BSplinePoint(), 0 segment requested: clamped to 1 !");
	}

	TEST(BSplineTest, AddedAnchorsTakeTheDefaultsAndZeroSegmentsAreRefused)
	{
		Ovl::Tests::CapturedLog capture;
		BSpline< 3, float > spline{4, CurveType::Quadratic};
		auto & anchor = spline.addPoint({1.0F, 0.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F});
		// The 4 segments and the Quadratic type come from the spline, since addPoint() was given
		// neither.
		EXPECT_EQ(anchor.segments, 4U);
		EXPECT_EQ(anchor.curveType, CurveType::Quadratic);
		EXPECT_EQ(anchor.handleIn, Vector3(-1.0F, 0.0F, 0.0F));

		// Unlike the constructors, the setter does not clamp: it returns false, logs, and the 4
		// segments stay.
		EXPECT_FALSE(anchor.setSegments(0));
		EXPECT_EQ(anchor.segments, 4U);
		EXPECT_TRUE(anchor.setSegments(9));
		EXPECT_EQ(anchor.segments, 9U);

		const auto entries = capture.entries();
		ASSERT_EQ(entries.size(), 1U);
		EXPECT_EQ(entries[0].tag, "Math::BSpline");
		EXPECT_EQ(entries[0].message, "BSplinePoint::setSegments(), segment should at least be 1 !");

		// The spline holds one point, so index 1 is out of range and must remove nothing.
		EXPECT_FALSE(spline.removePoint(1));
		EXPECT_TRUE(spline.removePoint(0));
		EXPECT_TRUE(spline.points.empty());
	}
}
