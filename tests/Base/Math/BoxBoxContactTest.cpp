#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Space3D/BoxBoxContact.hpp"
#include "Support/BulletReference.hpp"
#include "Support/CollisionReference.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Ovl::Tests::deepest;
	using Ovl::Tests::isEmptyManifold;
	using Ovl::Tests::makeBox;
	using Ovl::Tests::makeTurnedBox;
	using Ovl::Tests::vectorsNear;

	constexpr float Tolerance = 1e-5F;
	constexpr float QuarterTurn = 1.5707963F;
	constexpr float EighthTurn = 0.78539816F;

	uint32_t
	bits (uint32_t value, int first, int count)
	{
		return (value >> first) & ((1U << count) - 1U);
	}

	TEST(BoxBoxContactTest, StackedBoxesGiveFourFacePoints)
	{
		const auto lower = makeBox({0, 0, 0}, {0.5F, 0.5F, 0.5F});
		const auto upper = makeBox({0, 0.9F, 0}, {0.5F, 0.5F, 0.5F});
		ContactManifold< float > manifold;

		ASSERT_TRUE(computeContactManifold(lower, upper, manifold));
		EXPECT_TRUE(vectorsNear(manifold.normal, Vector3{0, 1, 0}, Tolerance));
		ASSERT_EQ(manifold.points.size(), 4U);

		for ( const auto & point : manifold.points )
		{
			EXPECT_NEAR(point.depth, 0.1F, Tolerance);
			EXPECT_NEAR(point.position[1], 0.45F, Tolerance);
			EXPECT_EQ(bits(point.featureId, 25, 2), 1U) << "reference axis Y of the first box";
			EXPECT_EQ(bits(point.featureId, 30, 1), 0U);
			EXPECT_EQ(bits(point.featureId, 31, 1), 0U);
		}

		/* Swapped: the reference stays the first box, the normal turns over. */
		ASSERT_TRUE(computeContactManifold(upper, lower, manifold));
		EXPECT_TRUE(vectorsNear(manifold.normal, Vector3{0, -1, 0}, Tolerance));
		ASSERT_EQ(manifold.points.size(), 4U);
		EXPECT_EQ(bits(manifold.points[0].featureId, 30, 1), 0U);
		EXPECT_EQ(bits(manifold.points[0].featureId, 24, 1), 1U) << "the reference face is the -Y face";
	}

	TEST(BoxBoxContactTest, SeparatedOnAnyAxisIsFalse)
	{
		struct Case
		{
			const char * name;
			OrientedBox< float > second;
		};

		const auto first = makeBox({0, 0, 0}, {0.5F, 0.5F, 0.5F});
		const std::vector< Case > cases{
			{"face axis of the first box", makeBox({1.01F, 0, 0}, {0.5F, 0.5F, 0.5F})},
			{"face axis of the turned second box", makeTurnedBox({0, 1.21F, 0}, {0.5F, 0.5F, 0.5F}, {0, 0, 1}, EighthTurn)},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			ContactManifold< float > manifold;
			manifold.addPoint({1, 1, 1}, 1.0F, 1U);
			EXPECT_FALSE(computeContactManifold(first, test.second, manifold));
			EXPECT_TRUE(isEmptyManifold(manifold));
		}

		/* Crossed edges 0.036 apart: only the edge axis (0, 1, 0) separates them. */
		const auto turnedFirst = makeTurnedBox({0, 0, 0}, {0.5F, 0.5F, 0.5F}, {0, 0, 1}, EighthTurn);
		const auto turnedSecond = makeTurnedBox({0, 1.45F, 0}, {0.5F, 0.5F, 0.5F}, {1, 0, 0}, EighthTurn);
		ContactManifold< float > manifold;
		EXPECT_FALSE(computeContactManifold(turnedFirst, turnedSecond, manifold));
		EXPECT_TRUE(isEmptyManifold(manifold));
	}

	TEST(BoxBoxContactTest, EqualPenetrationTakesTheLowerAxis)
	{
		const auto first = makeBox({0, 0, 0}, {0.5F, 0.5F, 0.5F});
		const auto second = makeBox({0.9F, 0.9F, 0}, {0.5F, 0.5F, 0.5F});
		ContactManifold< float > manifold;

		ASSERT_TRUE(computeContactManifold(first, second, manifold));
		EXPECT_TRUE(vectorsNear(manifold.normal, Vector3{1, 0, 0}, Tolerance));
		EXPECT_EQ(bits(manifold.points[0].featureId, 25, 2), 0U);
	}

	TEST(BoxBoxContactTest, CrossedEdgesGiveOneEdgePoint)
	{
		const auto first = makeTurnedBox({0, 0, 0}, {0.5F, 0.5F, 0.5F}, {0, 0, 1}, EighthTurn);
		const auto second = makeTurnedBox({0, 1.3F, 0}, {0.5F, 0.5F, 0.5F}, {1, 0, 0}, EighthTurn);
		ContactManifold< float > manifold;

		ASSERT_TRUE(computeContactManifold(first, second, manifold));
		ASSERT_EQ(manifold.points.size(), 1U);
		EXPECT_TRUE(vectorsNear(manifold.normal, Vector3{0, 1, 0}, Tolerance));
		EXPECT_NEAR(manifold.points[0].depth, std::sqrt(2.0F) - 1.3F, 1e-5F);
		EXPECT_TRUE(vectorsNear(manifold.points[0].position, Vector3{0, 0.65F, 0}, 1e-4F));
		EXPECT_EQ(bits(manifold.points[0].featureId, 31, 1), 1U);
		EXPECT_EQ(bits(manifold.points[0].featureId, 8, 8), 2U);
		EXPECT_EQ(bits(manifold.points[0].featureId, 0, 8), 0U);
	}

	TEST(BoxBoxContactTest, IdenticalAxesNeverGiveAnEdgeContact)
	{
		Ovl::Tests::RandomMath random{5U};

		for ( int index = 0; index < 200; ++index )
		{
			const auto first = makeBox({0, 0, 0}, {0.5F, 0.7F, 0.9F});
			const auto second = makeBox(random.vector< 3 >(-1.2F, 1.2F), {0.6F, 0.4F, 0.3F});
			ContactManifold< float > manifold;

			if ( computeContactManifold(first, second, manifold) )
			{
				EXPECT_EQ(bits(manifold.points[0].featureId, 31, 1), 0U);
			}
		}
	}

	TEST(BoxBoxContactTest, ClipByPlaneCutsASquareInHalf)
	{
		using namespace BoxBoxDetail;

		Polygon< float > square;
		square.emplace_back(ClipVertex< float >{{1, 0, 1}, 0, 0});
		square.emplace_back(ClipVertex< float >{{-1, 0, 1}, 1, 1});
		square.emplace_back(ClipVertex< float >{{-1, 0, -1}, 2, 2});
		square.emplace_back(ClipVertex< float >{{1, 0, -1}, 3, 3});
		Polygon< float > output;

		clipByPlane(square, Vector3{1, 0, 0}, 0.0F, uint8_t{2}, output);

		ASSERT_EQ(output.size(), 4U);
		int kept = 0;

		for ( const auto & vertex : output )
		{
			EXPECT_LE(vertex.position[0], 0.0F);

			if ( (vertex.featureId & 0x100U) != 0 )
			{
				EXPECT_EQ(vertex.position[0], 0.0F);
				EXPECT_EQ((vertex.featureId >> 4) & 0xFU, 2U);
			}
			else
			{
				++kept;
			}
		}

		EXPECT_EQ(kept, 2);
		/* Corner 0 is cut: the crossing on its edge continues along that edge; after the kept
		 * corners 1 and 2, the crossing on edge 2 continues along the plane (label 2 + 4). */
		EXPECT_EQ(output[0].featureId, 0x100U | (2U << 4) | 0U);
		EXPECT_EQ(output[0].edgeLabel, 0U);
		EXPECT_EQ(output[1].featureId, 1U);
		EXPECT_EQ(output[2].featureId, 2U);
		EXPECT_EQ(output[3].featureId, 0x100U | (2U << 4) | 2U);
		EXPECT_EQ(output[3].edgeLabel, 2U + 4U);
	}

	TEST(BoxBoxContactTest, ReduceToFourKeepsDeepestFarthestAndExtremes)
	{
		using namespace BoxBoxDetail;

		/* An octagon with one deeper vertex: the deepest, its opposite, and one on each side. */
		Candidates< float > candidates;
		for ( int index = 0; index < 8; ++index )
		{
			const float angle = static_cast< float >(index) * EighthTurn;
			candidates.emplace_back(Candidate< float >{{std::cos(angle), 0, std::sin(angle)}, index == 2 ? 0.3F : 0.1F, static_cast< uint32_t >(index)});
		}

		ContactManifold< float > manifold;
		reduceToFour(candidates, Vector3{0, 1, 0}, manifold);

		ASSERT_EQ(manifold.points.size(), 4U);
		EXPECT_EQ(manifold.points[0].featureId, 2U);
		EXPECT_EQ(manifold.points[1].featureId, 6U);
		/* The farthest on the positive side of the line through 2 and 6, then on the negative side. */
		EXPECT_EQ(manifold.points[2].featureId, 4U);
		EXPECT_EQ(manifold.points[3].featureId, 0U);

		/* At most four are appended, also to a manifold that already holds points. */
		ContactManifold< float > partial;
		partial.addPoint({}, 0.0F, 99U);
		partial.addPoint({}, 0.0F, 98U);
		reduceToFour(candidates, Vector3{0, 1, 0}, partial);
		EXPECT_EQ(partial.points.size(), 4U);
	}

	TEST(BoxBoxContactTest, DeepPolygonStillGivesAtMostFourPoints)
	{
		/* A box turned 45 degrees about Y resting inside a wide flat box: its face clips to an octagon. */
		const auto floor = makeBox({0, 0, 0}, {0.6F, 0.5F, 0.6F});
		const auto turned = makeTurnedBox({0, 0.95F, 0}, {0.6F, 0.5F, 0.6F}, {0, 1, 0}, EighthTurn);
		ContactManifold< float > manifold;

		ASSERT_TRUE(computeContactManifold(floor, turned, manifold));
		EXPECT_EQ(manifold.points.size(), 4U);

		for ( const auto & point : manifold.points )
		{
			EXPECT_NEAR(point.depth, 0.05F, 1e-5F);
			EXPECT_NE(point.featureId & 0x100U, 0U) << "every octagon vertex comes from clipping";
		}
	}

	/* btBoxBoxDetector on random shallow pairs: the deepest point and the normal agree. */
	TEST(BoxBoxContactTest, AgreesWithBulletOnRandomPairs)
	{
		Ovl::Tests::RandomMath random{1234U};
		Ovl::Tests::BulletNarrowPhase bullet;
		int compared = 0;

		for ( int index = 0; index < 20000 && compared < 1500; ++index )
		{
			const auto first = Ovl::Tests::randomBox(random, {0, 0, 0}, 0.3F, 1.0F);
			const auto second = Ovl::Tests::randomBox(random, random.direction() * random.scalar(0.6F, 2.4F), 0.3F, 1.0F);
			ContactManifold< float > manifold;
			const bool found = computeContactManifold(first, second, manifold);
			const auto reference = Ovl::Tests::bulletPenetration(Ovl::Tests::toBullet(first), Ovl::Tests::toBullet(second));

			if ( !(reference.found && reference.depth > 1e-3F) )
			{
				EXPECT_LE(deepest(manifold), 2e-3F);
				continue;
			}

			/* Deep overlaps are resolved differently by each library's heuristics: compare resting contacts. */
			if ( reference.depth > 0.1F )
			{
				continue;
			}

			ASSERT_TRUE(found) << "Bullet depth " << reference.depth;
			++compared;

			/* Both libraries bias their axis choice towards faces (ours: an edge must separate 5 % more,
			 * the second box's face 2 % more) and report the deepest clipped vertex: within 6 %. */
			EXPECT_NEAR(deepest(manifold), reference.depth, reference.depth * 0.06F + 2e-3F);

			/* The normal is a least-penetration direction: the boxes' projections on it overlap by the exact
			 * depth (ties between axes make any of them right, so the normals themselves are not compared). */
			const float overlap = BoxBoxDetail::projectedRadius(first, manifold.normal) + BoxBoxDetail::projectedRadius(second, manifold.normal) -
				std::abs(Vector3::dotProduct(second.centre - first.centre, manifold.normal));
			EXPECT_NEAR(overlap, reference.depth, reference.depth * 0.06F + 2e-3F) << manifold.normal << " against " << reference.normal;
			EXPECT_GT(Vector3::dotProduct(second.centre - first.centre, manifold.normal), 0.0F);
		}

		EXPECT_GT(compared, 1000);
	}
}
