#include <gtest/gtest.h>

#include <cstdint>

#include "Scenes/RenderStateSlots.hpp"

/* The render-state slots as the rendering thread reads them: whether a slot's box lies in a wholly seen sector. */

namespace Ovl::Scenes
{
	namespace
	{
		using Frame = RenderStateSlots::Frame;
		using Box = RenderStateSlots::Box;
		using Vector3 = Base::Math::Vector< 3, float >;
	}

	TEST(RenderStateSlots, ASlotLiesInABoxWhenItsBoxOrWithoutOneItsPositionDoes)
	{
		const Box container{{10.0F, 10.0F, 10.0F}, {-10.0F, -10.0F, -10.0F}};
		RenderStateSlots slots{Frame{Vector3{0.0F, 0.0F, 0.0F}}};

		const struct
		{
			const char * name;
			Vector3 position;
			Box box;
			bool liesIn;
		} cases[] = {
			{"a box inside", {0.0F, 0.0F, 0.0F}, {{1.0F, 1.0F, 1.0F}, {-1.0F, -1.0F, -1.0F}}, true},
			{"a box on the faces", {0.0F, 0.0F, 0.0F}, container, true},
			{"a box over one face", {9.0F, 0.0F, 0.0F}, {{10.5F, 1.0F, 1.0F}, {8.0F, -1.0F, -1.0F}}, false},
			{"a box outside, its frame inside", {0.0F, 0.0F, 0.0F}, {{31.0F, 1.0F, 1.0F}, {29.0F, -1.0F, -1.0F}}, false},
			{"no box, the position inside", {9.9F, -9.9F, 0.0F}, Box::empty(), true},
			{"no box, the position outside", {0.0F, 0.0F, -10.1F}, Box::empty(), false},
		};

		for ( const auto & test : cases )
		{
			slots.publish(1, Frame{test.position}, test.box);

			EXPECT_EQ(slots.liesIn(container, 1), test.liesIn) << test.name;
		}
	}
}
