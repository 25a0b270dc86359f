#include <gtest/gtest.h>

#include <cmath>

#include "Scenes/ShadowCascadeRegion.hpp"

/* The region of the main camera's view one cascade of a cascaded shadow map covers, as plain values: its planes, its
 * extrusion along the light, and which casters' boxes reach it. */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = ShadowCascadeRegion::Vector3;
		using Box = ShadowCascadeRegion::Box;
		using Plane = ShadowCascadeRegion::Plane;

		/** @brief A side plane that every box of the tests is far inside of. */
		constexpr Plane Open{{0.0F, 1.0F, 0.0F}, 1.0e6F};

		/** @brief A camera at the origin looking toward -Z, three cascades split at 10, 30 and 100, blend 0.1, light straight down. */
		[[nodiscard]]
		ShadowCascadeRegion::Inputs
		camera (uint32_t cascadeIndex)
		{
			ShadowCascadeRegion::Inputs inputs;
			inputs.sidePlanes = {Open, Open, Open, Open};
			inputs.cameraPosition = {0.0F, 0.0F, 0.0F};
			inputs.forward = {0.0F, 0.0F, -1.0F};
			inputs.cascadeIndex = cascadeIndex;
			inputs.cascadeCount = 3;
			inputs.splitDistances = {10.0F, 30.0F, 100.0F};
			inputs.blendRatio = 0.1F;
			inputs.lightDirection = {0.0F, -1.0F, 0.0F};

			return inputs;
		}

		/** @brief A unit-section box along the view between two depths (positive, in front of the camera). */
		[[nodiscard]]
		Box
		slab (float nearDepth, float farDepth)
		{
			return {{0.5F, 0.5F, -nearDepth}, {-0.5F, -0.5F, -farDepth}};
		}
	}

	TEST(ShadowCascadeRegion, EachCascadeKeepsTheSliceOfTheViewItCoversWithTheBlendOfThePreviousOne)
	{
		struct Case
		{
			const char * label;
			uint32_t cascade;
			Box box;
			bool reaches;
		};

		/* Cascade 0: near cut at the camera, far cut at 10. Cascade 1: near cut at 10 - (10 - 0) x 0.1 = 9, far at 30.
		 * Cascade 2, the last: near cut at 30 - (30 - 10) x 0.1 = 28, no far cut. */
		const Case cases[]{
			{"cascade 0, in front of the camera", 0, slab(1.0F, 2.0F), true},
			{"cascade 0, behind the camera", 0, slab(-3.0F, -1.0F), false},
			{"cascade 0, past its split", 0, slab(10.5F, 12.0F), false},
			{"cascade 0, across its split", 0, slab(9.5F, 12.0F), true},
			{"cascade 1, in the blend of cascade 0", 1, slab(8.0F, 9.2F), true},
			{"cascade 1, before the blend", 1, slab(7.0F, 8.9F), false},
			{"cascade 1, past its split", 1, slab(31.0F, 35.0F), false},
			{"cascade 2, reaching beyond 28", 2, slab(20.0F, 28.5F), true},
			{"cascade 2, short of 28", 2, slab(20.0F, 27.9F), false},
			{"cascade 2, far away: no far cut", 2, slab(500.0F, 510.0F), true}
		};

		for ( const auto & test : cases )
		{
			const auto region = ShadowCascadeRegion::of(camera(test.cascade));
			EXPECT_EQ(region.reaches(test.box), test.reaches) << test.label;
		}

		EXPECT_EQ(ShadowCascadeRegion::of(camera(0)).planes.size(), 6U);
		EXPECT_EQ(ShadowCascadeRegion::of(camera(1)).planes.size(), 6U);
		EXPECT_EQ(ShadowCascadeRegion::of(camera(2)).planes.size(), 5U);
	}

	TEST(ShadowCascadeRegion, ATallCasterJustOutsideASidePlaneShadesInsideWhenTheLightGoesThatWay)
	{
		/* The side plane x >= 0; the light leans toward +x, 30 degrees off the vertical. */
		auto inputs = camera(0);
		inputs.sidePlanes[0] = {{1.0F, 0.0F, 0.0F}, 0.0F};
		inputs.lightDirection = Vector3{0.5F, -std::sqrt(3.0F) * 0.5F, 0.0F};
		const auto region = ShadowCascadeRegion::of(inputs);

		/* 0.5 m outside the plane, 2 m tall: its shadow reaches 0.5 x 2 x (2 / 0.866) = 2.3 m along +x. */
		const Box tall{{-0.5F, 2.0F, -2.0F}, {-1.5F, 0.0F, -3.0F}};
		const Box thin{{-0.5F, 0.0001F, -2.0F}, {-1.5F, 0.0F, -3.0F}};
		EXPECT_TRUE(region.reaches(tall));
		EXPECT_FALSE(region.reaches(thin));

		/* The light leaning the other way lifts nothing. */
		inputs.lightDirection = Vector3{-0.5F, -std::sqrt(3.0F) * 0.5F, 0.0F};
		EXPECT_FALSE(ShadowCascadeRegion::of(inputs).reaches(tall));
	}

	TEST(ShadowCascadeRegion, TheExtrusionGrowsAsTheLightNearsTheHorizonUpToForty)
	{
		struct Case
		{
			float lightY;
			float factor;
		};

		const Case cases[]{{-1.0F, 2.0F}, {-0.5F, 4.0F}, {-0.05F, 40.0F}, {-0.01F, 40.0F}, {0.0F, 40.0F}, {0.3F, 40.0F}};

		for ( const auto & test : cases )
		{
			auto inputs = camera(0);
			inputs.lightDirection = Vector3{0.0F, test.lightY, 0.0F};
			EXPECT_FLOAT_EQ(ShadowCascadeRegion::of(inputs).extrusionFactor, test.factor) << test.lightY;
		}
	}

	TEST(ShadowCascadeRegion, AnInvalidBoxSkipsTheTest)
	{
		const auto region = ShadowCascadeRegion::of(camera(0));

		EXPECT_TRUE(region.reaches(Box::empty()));
		EXPECT_TRUE(region.reaches(Box{{0.0F, 0.0F, -500.0F}, {0.0F, 0.0F, -500.0F}}));
		EXPECT_TRUE(region.reaches(Box{{NAN, 1.0F, 1.0F}, {0.0F, 0.0F, 0.0F}}));
	}
}
