#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/NearestLights.hpp"

/* Which lights a frame's budget keeps: the nearest to the camera, to the edge of their reach, ties to the earlier in
 * the light set's walk, kept in walk order; the others left out. */

using namespace Ovl;
using Graphics::distanceToReach;
using Graphics::keepNearestLights;
using Point = Base::Math::Vector< 3, float >;

namespace
{
	struct Light
	{
		float distance{0.0F};
		uint32_t order{0};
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
			std::vector< uint32_t > kept;
			std::vector< uint32_t > leftOut;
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
			std::vector< uint32_t > kept;
			std::vector< uint32_t > dropped;

			for ( auto light = lights.begin(); light != lights.end(); ++light )
			{
				(light < leftOut ? kept : dropped).push_back(light->order);
			}

			std::sort(dropped.begin(), dropped.end());

			EXPECT_EQ(kept, testCase.kept);
			EXPECT_EQ(dropped, testCase.leftOut);
		}
	}
}
