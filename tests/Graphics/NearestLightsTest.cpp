#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/NearestLights.hpp"

/* Which lights a budget keeps: the nearest (to the camera, to the edge of their reach; or to the object they light),
 * ties to the lower stable key (the light's creation order), kept in that order; the others left out. The lights come in
 * the order of the light set's walk, which follows their addresses: the choice must not depend on it. */

using namespace Ovl;
using Graphics::distanceToReach;
using Graphics::keepNearestLights;
using Point = Base::Math::Vector< 3, float >;

namespace
{
	struct Light
	{
		float distance{0.0F};
		uint64_t order{0};
	};

	TEST(NearestLights, TheDistanceRunsFromTheCameraToTheEdgeOfTheReachAndNeverBelowZero)
	{
		const struct
		{
			const char * what;
			Point position;
			float radius;
			float expected;
		} cases[] = {
			{"no reach: the light itself", {3.0F, 4.0F, 0.0F}, 0.0F, 5.0F},
			{"a negative reach is no reach", {3.0F, 4.0F, 0.0F}, -2.0F, 5.0F},
			{"the reach's edge", {3.0F, 4.0F, 0.0F}, 2.0F, 3.0F},
			{"the camera inside the reach", {3.0F, 4.0F, 0.0F}, 10.0F, 0.0F},
			{"on the camera", {0.0F, 0.0F, 0.0F}, 0.0F, 0.0F},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.what);

			EXPECT_FLOAT_EQ(distanceToReach(Point{0.0F, 0.0F, 0.0F}, testCase.position, testCase.radius), testCase.expected);
		}
	}

	TEST(NearestLights, TheRoomNearestAreKeptInWalkOrderAndTheOthersLeftOut)
	{
		const struct
		{
			const char * what;
			std::vector< Light > lights;
			size_t room;
			std::vector< uint64_t > kept;
			std::vector< uint64_t > leftOut;
		} cases[] = {
			{"within the room: all, untouched", {{5.0F, 2}, {1.0F, 0}, {3.0F, 1}}, 3, {2, 0, 1}, {}},
			{"the nearest, in walk order", {{5.0F, 0}, {1.0F, 1}, {3.0F, 2}, {0.5F, 3}}, 2, {1, 3}, {0, 2}},
			{"a tie goes to the earlier", {{2.0F, 0}, {1.0F, 1}, {2.0F, 2}, {2.0F, 3}}, 2, {0, 1}, {2, 3}},
			{"all at the camera: the first of the walk", {{0.0F, 4}, {0.0F, 1}, {0.0F, 3}, {0.0F, 0}}, 2, {0, 1}, {3, 4}},
			{"no room: none", {{1.0F, 0}, {2.0F, 1}}, 0, {}, {0, 1}},
			{"nothing to keep", {}, 4, {}, {}},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.what);

			auto lights = testCase.lights;
			const auto leftOut = keepNearestLights(lights, testCase.room);
			std::vector< uint64_t > kept;
			std::vector< uint64_t > dropped;

			for ( auto light = lights.begin(); light != lights.end(); ++light )
			{
				(light < leftOut ? kept : dropped).push_back(light->order);
			}

			std::sort(dropped.begin(), dropped.end());

			EXPECT_EQ(kept, testCase.kept);
			EXPECT_EQ(dropped, testCase.leftOut);
		}
	}

	/* The same lights in any order of the walk (their addresses change from run to run) give the same choice: ties at
	 * the budget's edge go to the lower creation order, never to the place in the list. */
	TEST(NearestLights, TheChoiceAtTheBudgetsEdgeIsTheSameWhateverTheOrderTheLightsComeIn)
	{
		const struct
		{
			const char * what;
			std::vector< Light > lights;
			size_t room;
			std::vector< uint64_t > kept;
		} cases[] = {
			{"a grid's ring at one distance, cut in its middle", {{1.0F, 7}, {2.0F, 3}, {2.0F, 9}, {2.0F, 1}, {2.0F, 5}, {3.0F, 2}}, 3, {1, 3, 7}},
			{"every light at the same distance", {{4.0F, 12}, {4.0F, 40}, {4.0F, 3}, {4.0F, 8}, {4.0F, 21}}, 2, {3, 8}},
			{"inside every reach (all at 0), then one beyond", {{0.0F, 6}, {0.0F, 2}, {0.5F, 1}, {0.0F, 4}}, 2, {2, 4}},
			{"the nearer wins over a lower key", {{2.0F, 1}, {1.0F, 30}, {2.0F, 0}}, 2, {0, 30}},
		};

		std::mt19937 random{119};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.what);

			auto lights = testCase.lights;

			for ( int shuffle = 0; shuffle < 24; ++shuffle )
			{
				std::shuffle(lights.begin(), lights.end(), random);

				auto walked = lights;
				const auto leftOut = keepNearestLights(walked, testCase.room);
				std::vector< uint64_t > kept;

				for ( auto light = walked.begin(); light != leftOut; ++light )
				{
					kept.push_back(light->order);
				}

				ASSERT_EQ(kept, testCase.kept) << "shuffle " << shuffle;
			}
		}
	}
}
