#include <gtest/gtest.h>

#include <cstdint>

#include "Scenes/RenderStateSlots.hpp"
#include "Scenes/ViewCulling.hpp"
#include "Support/MathReference.hpp"

/* The render-state slots as the rendering thread reads them: whether a slot's box lies in a wholly seen sector, and
 * whether a frustum sees the slot, asked of the frustum or of a view population's culling. */

namespace Ovl::Scenes
{
	namespace
	{
		using Frame = RenderStateSlots::Frame;
		using Box = RenderStateSlots::Box;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief A slot published with a frame at a position and a box, and the answer expected of it. */
		struct SlotCase
		{
			const char * name;
			Vector3 position;
			Box box;
			bool expected;
		};
	}

	TEST(RenderStateSlots, ASlotLiesInABoxWhenItsBoxOrWithoutOneItsPositionDoes)
	{
		const Box container{{10.0F, 10.0F, 10.0F}, {-10.0F, -10.0F, -10.0F}};
		RenderStateSlots slots{Frame{Vector3{0.0F, 0.0F, 0.0F}}};

		const SlotCase cases[] = {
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

			EXPECT_EQ(slots.liesIn(container, 1), test.expected) << test.name;
		}
	}

	TEST(RenderStateSlots, AFrustumAndItsCullingSeeASlotByItsBoxOrWithoutOneByItsPosition)
	{
		/* Axis-aligned planes: x in [-8, 8], y in [-4, 6], z in [-40, 0]. */
		Graphics::Frustum frustum;
		frustum.update(Tests::fromGlm(glm::orthoRH_ZO(-8.0F, 8.0F, -4.0F, 6.0F, 0.0F, 40.0F)));

		const ViewCulling culling{1000.0F, &frustum};
		RenderStateSlots slots{Frame{Vector3{0.0F, 0.0F, 0.0F}}};

		const SlotCase cases[] = {
			{"a box inside", {0.0F, 0.0F, -10.0F}, {{1.0F, 1.0F, -9.0F}, {-1.0F, -1.0F, -11.0F}}, true},
			{"a box across a plane, its frame outside", {9.0F, 0.0F, -10.0F}, {{10.0F, 1.0F, -9.0F}, {7.5F, -1.0F, -11.0F}}, true},
			{"a box outside, its frame inside", {0.0F, 0.0F, -10.0F}, {{12.0F, 1.0F, -9.0F}, {10.0F, -1.0F, -11.0F}}, false},
			{"a box above, its frame inside", {0.0F, 0.0F, -10.0F}, {{1.0F, 9.0F, -9.0F}, {-1.0F, 7.0F, -11.0F}}, false},
			{"no box, the position inside", {7.9F, 5.9F, -39.9F}, Box::empty(), true},
			{"no box, the position outside", {0.0F, -4.1F, -10.0F}, Box::empty(), false},
			{"a flat box stands for none, the position inside", {0.0F, 0.0F, -10.0F}, {{12.0F, 1.0F, -9.0F}, {12.0F, -1.0F, -11.0F}}, true},
			{"a flat box stands for none, the position outside", {20.0F, 0.0F, -10.0F}, {{1.0F, 1.0F, -9.0F}, {1.0F, -1.0F, -11.0F}}, false},
		};

		for ( const auto & test : cases )
		{
			slots.publish(2, Frame{test.position}, test.box);

			EXPECT_EQ(slots.isVisibleTo(frustum, 2), test.expected) << test.name;
			EXPECT_EQ(slots.isVisibleTo(culling, 2), test.expected) << test.name;
		}
	}

	TEST(RenderStateSlots, EachSlotIsCulledByWhatItsOwnLastPublicationHeld)
	{
		/* Axis-aligned planes: x in [-8, 8], y in [-4, 6], z in [-40, 0]. */
		Graphics::Frustum frustum;
		frustum.update(Tests::fromGlm(glm::orthoRH_ZO(-8.0F, 8.0F, -4.0F, 6.0F, 0.0F, 40.0F)));

		const ViewCulling culling{1000.0F, &frustum};
		const Box container{{10.0F, 10.0F, -5.0F}, {-10.0F, -10.0F, -15.0F}};
		const Box seenBox{{1.0F, 1.0F, -9.0F}, {-1.0F, -1.0F, -11.0F}};
		const Vector3 outside{30.0F, 0.0F, -10.0F};
		RenderStateSlots slots{Frame{outside}};

		/* Before any publication every slot is culled by the creation frame's position. */
		EXPECT_FALSE(slots.isVisibleTo(culling, 0));
		EXPECT_FALSE(slots.liesIn(container, 0));

		/* A box seen around a frame outside in slot 0, no box at that frame in slot 1: each slot answers by its own. */
		slots.publish(0, Frame{outside}, seenBox);
		slots.publish(1, Frame{outside}, Box::empty());

		EXPECT_TRUE(slots.isVisibleTo(culling, 0));
		EXPECT_TRUE(slots.isVisibleTo(frustum, 0));
		EXPECT_TRUE(slots.liesIn(container, 0));
		EXPECT_FALSE(slots.isVisibleTo(culling, 1));
		EXPECT_FALSE(slots.isVisibleTo(frustum, 1));
		EXPECT_FALSE(slots.liesIn(container, 1));

		/* Published again the other way round, each slot follows its last publication. */
		slots.publish(0, Frame{outside}, Box::empty());
		slots.publish(1, Frame{outside}, seenBox);

		EXPECT_FALSE(slots.isVisibleTo(culling, 0));
		EXPECT_FALSE(slots.liesIn(container, 0));
		EXPECT_TRUE(slots.isVisibleTo(culling, 1));
		EXPECT_TRUE(slots.liesIn(container, 1));
	}
}
