#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/CurveTessellation.hpp"
#include "Support/MathReference.hpp"

namespace
{
	namespace Tessellation = Ovl::Base::Math::CurveTessellation;
	using Ovl::Base::Math::BSpline;
	using Ovl::Base::Math::CurveType;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Points = std::vector< Vector3 >;
	using Ovl::Tests::vectorsNear;

	Vector3
	cubicAt (const Vector3 & p0, const Vector3 & p1, const Vector3 & p2, const Vector3 & p3, float t)
	{
		const float s = 1.0F - t;

		return p0 * (s * s * s) + p1 * (3.0F * s * s * t) + p2 * (3.0F * s * t * t) + p3 * (t * t * t);
	}

	float
	distanceToSegment (const Vector3 & point, const Vector3 & a, const Vector3 & b)
	{
		const auto ab = b - a;
		const auto lengthSquared = ab.squaredLength();
		const float u = lengthSquared > 0.0F ? std::clamp(Vector3::dotProduct(point - a, ab) / lengthSquared, 0.0F, 1.0F) : 0.0F;

		return (point - (a + ab * u)).length();
	}

	float
	distanceToPolyline (const Vector3 & point, const Points & polyline)
	{
		float best = std::numeric_limits< float >::max();
		for ( size_t index = 1; index < polyline.size(); ++index )
		{
			best = std::min(best, distanceToSegment(point, polyline[index - 1], polyline[index]));
		}

		return best;
	}

	/** Every sample of the true curve lies within the tolerance of the polyline. */
	void
	expectCubicWithinTolerance (const Vector3 & p0, const Vector3 & p1, const Vector3 & p2, const Vector3 & p3, float tolerance, const Points & polyline)
	{
		for ( int sample = 0; sample <= 400; ++sample )
		{
			const auto point = cubicAt(p0, p1, p2, p3, static_cast< float >(sample) / 400.0F);
			EXPECT_LE(distanceToPolyline(point, polyline), tolerance * 1.01F + 1e-5F);
		}
	}

	TEST(CurveTessellationTest, DuplicatesAreDroppedBelowOneMicron)
	{
		const Points nearDuplicate{{0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 5e-7F}, {1.0F, 0.0F, 0.0F}};
		EXPECT_EQ(Tessellation::withoutDuplicates(nearDuplicate, false), (Points{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}}));

		/* Compared with the last point kept, not with the previous input point. */
		const Points creeping{{0.0F, 0.0F, 0.0F}, {6e-7F, 0.0F, 0.0F}, {1.2e-6F, 0.0F, 0.0F}};
		EXPECT_EQ(Tessellation::withoutDuplicates(creeping, false).size(), 2U);

		const Points loop{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}};
		EXPECT_EQ(Tessellation::withoutDuplicates(loop, true).size(), 3U);
		EXPECT_EQ(Tessellation::withoutDuplicates(loop, false).size(), 4U);

		const Points same{{2.0F, 2.0F, 2.0F}, {2.0F, 2.0F, 2.0F}};
		EXPECT_EQ(Tessellation::withoutDuplicates(same, true).size(), 1U);
	}

	TEST(CurveTessellationTest, ClosedPolylineReturnsToItsStart)
	{
		const Points triangle{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}};
		const auto closed = Tessellation::polyline(triangle, true);
		ASSERT_EQ(closed.size(), 4U);
		EXPECT_EQ(closed.back(), closed.front());
		EXPECT_EQ(Tessellation::polyline(triangle, false), triangle);

		const Points pair{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}};
		EXPECT_EQ(Tessellation::polyline(pair, true), pair);
	}

	TEST(CurveTessellationTest, CubicFlatteningStaysWithinTheTolerance)
	{
		const Vector3 p0{0.0F, 0.0F, 0.0F};
		const Vector3 p1{1.0F, 2.0F, 0.0F};
		const Vector3 p2{3.0F, -2.0F, 1.0F};
		const Vector3 p3{4.0F, 0.0F, 0.0F};

		size_t previousCount = 0;
		for ( const float tolerance : {0.1F, 0.01F, 0.001F} )
		{
			SCOPED_TRACE(tolerance);

			Points polyline{p0};
			Tessellation::appendCubic(p0, p1, p2, p3, tolerance, polyline);
			EXPECT_EQ(polyline.back(), p3);
			expectCubicWithinTolerance(p0, p1, p2, p3, tolerance, polyline);

			/* Finer tolerances give more points. */
			EXPECT_GT(polyline.size(), previousCount);
			previousCount = polyline.size();
		}

		/* The start point is never appended; a flat cubic gives its end point only. */
		Points flat;
		Tessellation::appendCubic(p0, Vector3{1.0F, 0.0F, 0.0F}, Vector3{2.0F, 0.0F, 0.0F}, p3, 0.0F, flat);
		EXPECT_EQ(flat, Points{p3});
	}

	TEST(CurveTessellationTest, CubicFlatteningIsBoundedByTheDepthLimit)
	{
		const Vector3 p0{0.0F, 0.0F, 0.0F};
		const Vector3 p3{1.0F, 0.0F, 0.0F};

		/* A tolerance of 0 splits until the pieces are flat in float, never past 2^16 points. */
		Points exact;
		Tessellation::appendCubic(p0, Vector3{0.0F, 1.0F, 0.0F}, Vector3{1.0F, 1.0F, 0.0F}, p3, 0.0F, exact);
		EXPECT_GT(exact.size(), 1000U);
		EXPECT_LE(exact.size(), 65536U);

		/* A NaN distance always splits: exactly the bound. */

		Points notANumber;
		Tessellation::appendCubic(p0, Vector3{std::numeric_limits< float >::quiet_NaN(), 0.0F, 0.0F}, Vector3{1.0F, 1.0F, 0.0F}, p3, 1.0F, notANumber);
		EXPECT_EQ(notANumber.size(), 65536U);

		/* A closed loop (chord of zero length) measures from the start point. */
		Points loop;
		Tessellation::appendCubic(p0, Vector3{1.0F, 0.0F, 0.0F}, Vector3{1.0F, 1.0F, 0.0F}, p0, 0.05F, loop);
		EXPECT_GT(loop.size(), 4U);
		EXPECT_EQ(loop.back(), p0);
	}

	TEST(CurveTessellationTest, BezierPathFollowsTheCurveTypeOfEachAnchor)
	{
		BSpline< 3, float > empty;
		EXPECT_TRUE(Tessellation::bezierPath(empty, 0.01F).empty());

		BSpline< 3, float > single;
		single.addPoint({1.0F, 2.0F, 3.0F});
		EXPECT_EQ(Tessellation::bezierPath(single, 0.01F), Points{Vector3(1.0F, 2.0F, 3.0F)});

		/* Zero handles: the control points lie on the chord, no split. */
		BSpline< 3, float > straightCubic{1, CurveType::Cubic};
		straightCubic.addPoint({0.0F, 0.0F, 0.0F});
		straightCubic.addPoint({5.0F, 0.0F, 0.0F});
		EXPECT_EQ(Tessellation::bezierPath(straightCubic, 0.01F), (Points{{0.0F, 0.0F, 0.0F}, {5.0F, 0.0F, 0.0F}}));

		/* A straight segment ignores the handles. */
		BSpline< 3, float > straight{1, CurveType::Straight};
		straight.addPoint({0.0F, 0.0F, 0.0F}, {}, {0.0F, 9.0F, 0.0F});
		straight.addPoint({5.0F, 0.0F, 0.0F}, {0.0F, 9.0F, 0.0F});
		EXPECT_EQ(Tessellation::bezierPath(straight, 0.01F), (Points{{0.0F, 0.0F, 0.0F}, {5.0F, 0.0F, 0.0F}}));

		/* A quadratic segment is the cubic with its controls two thirds of the way to the single control point. */
		const Vector3 a{0.0F, 0.0F, 0.0F};
		const Vector3 b{4.0F, 0.0F, 0.0F};
		const Vector3 control{2.0F, 3.0F, 0.0F};
		BSpline< 3, float > quadratic{1, CurveType::Quadratic};
		quadratic.addPoint(a, {}, control - a);
		quadratic.addPoint(b, {9.0F, 9.0F, 9.0F});

		Points cubic{a};
		Tessellation::appendCubic(a, a + (control - a) * 0.6666667F, b + (control - b) * 0.6666667F, b, 0.001F, cubic);
		EXPECT_EQ(Tessellation::bezierPath(quadratic, 0.001F), cubic);

		/* A cubic segment with handles, then a straight one. */
		BSpline< 3, float > mixed{1, CurveType::Cubic};
		mixed.addPoint({0.0F, 0.0F, 0.0F}, {}, {1.0F, 2.0F, 0.0F});
		auto & middle = mixed.addPoint({4.0F, 0.0F, 0.0F}, {-1.0F, 2.0F, 0.0F});
		middle.curveType = CurveType::Straight;
		mixed.addPoint({4.0F, 0.0F, 7.0F});
		const auto path = Tessellation::bezierPath(mixed, 0.01F);
		EXPECT_EQ(path.back(), Vector3(4.0F, 0.0F, 7.0F));
		EXPECT_EQ(path[path.size() - 2], Vector3(4.0F, 0.0F, 0.0F));
		expectCubicWithinTolerance({0.0F, 0.0F, 0.0F}, {1.0F, 2.0F, 0.0F}, {3.0F, 2.0F, 0.0F}, {4.0F, 0.0F, 0.0F}, 0.01F, Points{path.begin(), path.end() - 1});
	}

	TEST(CurveTessellationTest, UniformBSplineStartsAndEndsAtTheEndPoints)
	{
		const Points pair{{0.0F, 0.0F, 0.0F}, {2.0F, 1.0F, 0.0F}};
		const auto line = Tessellation::uniformBSpline(pair, 0.01F, false);
		ASSERT_GE(line.size(), 2U);
		EXPECT_TRUE(vectorsNear(line.front(), pair.front(), 1e-6F));
		EXPECT_TRUE(vectorsNear(line.back(), pair.back(), 1e-6F));

		/* The curve stays inside the control polygon's hull and misses the inner point. */
		const Points corner{{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {2.0F, 0.0F, 0.0F}};
		const auto smooth = Tessellation::uniformBSpline(corner, 0.001F, false);
		for ( const auto & point : smooth )
		{
			EXPECT_GE(point.y(), -1e-6F);
			EXPECT_LT(point.y(), 0.75F);
		}

		/* Closed: the curve joins at its start. */
		const Points square{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F}};
		const auto loop = Tessellation::uniformBSpline(square, 0.001F, true);
		EXPECT_TRUE(vectorsNear(loop.front(), loop.back(), 1e-6F));

		/* Too few points come back de-duplicated. */
		EXPECT_EQ(Tessellation::uniformBSpline(pair, 0.01F, true), pair);
		EXPECT_EQ(Tessellation::uniformBSpline(Points{{1.0F, 1.0F, 1.0F}}, 0.01F, false).size(), 1U);
	}

	TEST(CurveTessellationTest, CatmullRomPassesThroughEveryPoint)
	{
		const Points points{{0.0F, 0.0F, 0.0F}, {1.0F, 2.0F, 0.0F}, {3.0F, 2.5F, 1.0F}, {4.0F, 0.0F, 0.0F}, {6.0F, 1.0F, -1.0F}};

		for ( const float alpha : {0.0F, 0.5F, 1.0F} )
		{
			SCOPED_TRACE(alpha);

			for ( const bool closed : {false, true} )
			{
				const auto curve = Tessellation::catmullRom(points, 0.01F, alpha, closed);
				size_t searchFrom = 0;

				for ( const auto & point : points )
				{
					const auto found = std::find(curve.begin() + static_cast< std::ptrdiff_t >(searchFrom), curve.end(), point);
					ASSERT_NE(found, curve.end());
					searchFrom = static_cast< size_t >(found - curve.begin());
				}

				EXPECT_EQ(curve.back(), closed ? points.front() : points.back());
			}
		}

		/* Three open points make two segments that meet at the middle point. */
		const Points three{{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {2.0F, 0.0F, 0.0F}};
		const auto curve = Tessellation::catmullRom(three, 10.0F, 0.5F, false);
		EXPECT_EQ(curve, three);

		/* Collinear points give a straight result. */
		const Points collinear{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {3.0F, 0.0F, 0.0F}};
		for ( const auto & point : Tessellation::catmullRom(collinear, 0.0001F, 0.5F, false) )
		{
			EXPECT_NEAR(point.y(), 0.0F, 1e-6F);
		}

		const Points pair{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}};
		EXPECT_EQ(Tessellation::catmullRom(pair, 0.01F, 0.5F, false), pair);
	}

	TEST(CurveTessellationTest, SubdivisionMakesPiecesOfAboutEqualLength)
	{
		const Points segment{{0.0F, 0.0F, 0.0F}, {3.0F, 0.0F, 0.0F}};
		EXPECT_EQ(Tessellation::subdivided(segment, 3), (Points{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}, {3.0F, 0.0F, 0.0F}}));
		EXPECT_EQ(Tessellation::subdivided(segment, 1), segment);
		EXPECT_EQ(Tessellation::subdivided(segment, 0), segment);
		EXPECT_TRUE(Tessellation::subdivided(Points{}, 4).empty());

		/* Whole numbers of steps get no extra piece; every input point is kept. */
		const Points bent{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 2.0F, 0.0F}};
		EXPECT_EQ(Tessellation::subdivided(bent, 3), (Points{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {1.0F, 2.0F, 0.0F}}));

		const Points still{{1.0F, 1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}};
		EXPECT_EQ(Tessellation::subdivided(still, 5), still);
	}

	TEST(CurveTessellationTest, RotationMinimizingNormalsStayPerpendicularWithoutTwist)
	{
		const Points alongX{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}, {5.0F, 0.0F, 0.0F}};
		for ( const auto & normal : Tessellation::rotationMinimizingNormals(alongX) )
		{
			EXPECT_TRUE(vectorsNear(normal, Vector3{0.0F, 0.0F, 1.0F}, 1e-6F));
		}

		const Points alongY{{0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 3.0F, 0.0F}};
		for ( const auto & normal : Tessellation::rotationMinimizingNormals(alongY) )
		{
			EXPECT_TRUE(vectorsNear(normal, Vector3{0.0F, 0.0F, -1.0F}, 1e-6F));
		}

		EXPECT_TRUE(Tessellation::rotationMinimizingNormals(Points{{1.0F, 0.0F, 0.0F}}).empty());

		/* A repeated point keeps the previous normal. */
		const Points repeated{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}};
		EXPECT_EQ(Tessellation::rotationMinimizingNormals(repeated).size(), 4U);

		/* A flat circle in the XZ plane: the normals stay in the plane, perpendicular to the path. */
		Points circle;
		for ( int step = 0; step <= 64; ++step )
		{
			const float angle = static_cast< float >(step) * std::numbers::pi_v< float > / 32.0F;
			circle.emplace_back(std::cos(angle), 0.0F, std::sin(angle));
		}

		const auto normals = Tessellation::rotationMinimizingNormals(circle);
		ASSERT_EQ(normals.size(), circle.size());
		for ( size_t index = 1; index + 1 < circle.size(); ++index )
		{
			const auto tangent = (circle[index + 1] - circle[index - 1]).normalized();
			EXPECT_NEAR(normals[index].length(), 1.0F, 1e-5F);
			EXPECT_NEAR(Vector3::dotProduct(normals[index], tangent), 0.0F, 1e-5F);
			EXPECT_NEAR(normals[index].y(), 0.0F, 1e-5F);
		}

		/* A helix: unit normals perpendicular to the tangent everywhere. */
		Points helix;
		for ( int step = 0; step <= 100; ++step )
		{
			const float angle = static_cast< float >(step) * 0.2F;
			helix.emplace_back(std::cos(angle), 0.05F * static_cast< float >(step), std::sin(angle));
		}

		const auto helixNormals = Tessellation::rotationMinimizingNormals(helix);
		for ( size_t index = 1; index < helix.size(); ++index )
		{
			const auto tangent = (helix[std::min(index + 1, helix.size() - 1)] - helix[index - 1]).normalized();
			EXPECT_NEAR(helixNormals[index].length(), 1.0F, 1e-5F);
			EXPECT_NEAR(Vector3::dotProduct(helixNormals[index], tangent), 0.0F, 1e-5F);
		}
	}

	/* With a point limit, each smooth kind stops once past it: what it gives is the start of the unbounded polyline, one
	 * point past the limit, so that the caller sees the overflow without the rest being built. */
	TEST(CurveTessellation, PointLimitStopsEachSmoothKindJustPastIt)
	{
		constexpr size_t Limit{1000};

		/* At a zero tolerance the cubics split deep: thousands of points each. */
		const Points controls{{0, 0, 0}, {1, 3, 0}, {2, -3, 0}, {3, 0, 0}, {4, 3, 0}};
		BSpline< 3, float > spline;
		spline.addPoint({0, 0, 0}, {}, {0, 2, 0});
		spline.addPoint({3, 0, 0}, {0, 2, 0}, {0, -2, 0});
		spline.addPoint({6, 0, 0}, {0, 2, 0}, {});

		struct LimitCase
		{
			const char * label;
			std::function< Points (size_t) > tessellate;
		};

		const std::vector< LimitCase > cases{
			{"cubic", [] (size_t limit) { Points output{{0, 0, 0}}; Tessellation::appendCubic(Vector3{0, 0, 0}, Vector3{0, 1, 0}, Vector3{1, 1, 0}, Vector3{1, 0, 0}, 0.0F, output, limit); return output; }},
			{"Bezier path", [&spline] (size_t limit) { return Tessellation::bezierPath(spline, 0.0F, limit); }},
			{"uniform B-spline", [&controls] (size_t limit) { return Tessellation::uniformBSpline< float >(controls, 0.0F, false, limit); }},
			{"Catmull-Rom", [&controls] (size_t limit) { return Tessellation::catmullRom< float >(controls, 0.0F, 0.5F, true, limit); }}};

		for ( const auto & limitCase : cases )
		{
			const auto unbounded = limitCase.tessellate(Tessellation::Unbounded);
			const auto bounded = limitCase.tessellate(Limit);

			ASSERT_GT(unbounded.size(), 10 * Limit) << limitCase.label;
			ASSERT_EQ(bounded.size(), Limit + 1) << limitCase.label;
			EXPECT_TRUE(std::equal(bounded.begin(), bounded.end(), unbounded.begin())) << limitCase.label;

			/* A limit the curve stays within changes nothing. */
			EXPECT_EQ(limitCase.tessellate(unbounded.size()), unbounded) << limitCase.label;
		}
	}
}
