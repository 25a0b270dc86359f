#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "Scenes/Editor/Gizmo/Rotate.hpp"
#include "Scenes/Editor/Gizmo/Scale.hpp"
#include "Scenes/Editor/Gizmo/Translate.hpp"

/* The gizmos' decisions as plain values: the screen scale that keeps a gizmo's size on screen, the sub-element a
 * pointer ray picks among the world-aligned boxes, and which pieces a hovered sub-element lights. */

using namespace Ovl::Scenes::Editor::Gizmo;
using Vector3 = Abstract::Vector3;
using Segment = Abstract::Segment;

namespace
{
	/** @brief A ray from a start along a direction, 100 units long. */
	Segment
	ray (const Vector3 & start, const Vector3 & direction)
	{
		return {start, start + direction.normalized() * 100.0F};
	}
}

TEST(GizmoScreenScale, KeepsTheGizmoSizeOnScreenAndIgnoresDegenerateViews)
{
	struct Case
	{
		const char * label;
		Vector3 camera;
		float fieldOfView;
		float expected;
	};

	const auto sixty = std::numbers::pi_v< float > / 3.0F;

	/* The gizmo sits at (1, 2, 3); the scale starts at 1.5 so that an ignored update shows. */
	const Case cases[]{
		{"distance 10, 60 degrees: 10 x 0.3 x tan 30", {1, 2, 13}, sixty, 1.7320508F},
		{"distance 20: twice as large", {1, 22, 3}, sixty, 3.4641016F},
		{"90 degrees", {11, 2, 3}, std::numbers::pi_v< float > / 2.0F, 3.0F},
		{"a field of view of exactly 0.001", {1, 2, 13}, 0.001F, 1.5F},
		{"no field of view", {1, 2, 13}, 0.0F, 1.5F},
		{"the camera on the gizmo", {1, 2, 3.0005F}, sixty, 1.5F},
		{"a broken field of view", {1, 2, 13}, std::nanf(""), 1.5F}
	};

	for ( const auto & [label, camera, fieldOfView, expected] : cases )
	{
		Translate gizmo;
		gizmo.setFrame(Abstract::Frame{Vector3{1, 2, 3}});
		gizmo.setScreenScale(1.5F);

		gizmo.updateScreenScale(camera, fieldOfView, 0.3F);

		EXPECT_NEAR(gizmo.screenScale(), expected, 1e-5F) << label;
	}
}

TEST(GizmoHitBoxes, EachGizmoAnswersTheSubElementOfTheNearestBoxTheRayEnters)
{
	using HitBoxes = uint8_t (*) (const Segment &, const Vector3 &, float);

	struct Case
	{
		const char * label;
		HitBoxes hitBoxes;
		Segment ray;
		Vector3 position;
		float scale;
		uint8_t expected;
	};

	const Vector3 origin{0, 0, 0};

	const Case cases[]{
		/* Translate: boxes from 0.06 s to s along each axis, 0.15 s either side. */
		{"translate: down onto the X arrow", &Translate::hitBoxes, ray({0.5F, 5, 0}, {0, -1, 0}), origin, 1.0F, AxisX},
		{"translate: along -Z onto the Z arrow's end", &Translate::hitBoxes, ray({0, 0, 5}, {0, 0, -1}), origin, 1.0F, AxisZ},
		{"translate: near the Z axis line, the Z box alone", &Translate::hitBoxes, ray({0.03F, 0.03F, -5}, {0, 0, 1}), origin, 1.0F, AxisZ},
		{"translate: past the arrow's end", &Translate::hitBoxes, ray({1.05F, 5, 0}, {0, -1, 0}), origin, 1.0F, None},
		/* A diagonal through the X box (entered at t = 0.25) then the Y box (t = 0.675), and back. */
		{"translate: X then Y, X nearer", &Translate::hitBoxes, Segment{{1.5F, -0.5F, 0}, {-0.5F, 1.5F, 0}}, origin, 1.0F, AxisX},
		{"translate: Y then X, Y nearer", &Translate::hitBoxes, Segment{{-0.5F, 1.5F, 0}, {1.5F, -0.5F, 0}}, origin, 1.0F, AxisY},
		/* From below, the X and Y boxes are both entered on their face at z = −0.15, before the Z box at 0.06: a tie
		 * goes to the earlier axis. From above, the Z box's end at z = 1 comes first. */
		{"translate: a tie goes to X", &Translate::hitBoxes, ray({0.1F, 0.1F, -5}, {0, 0, 1}), origin, 1.0F, AxisX},
		{"translate: the Z end before the tie", &Translate::hitBoxes, ray({0.1F, 0.1F, 5}, {0, 0, -1}), origin, 1.0F, AxisZ},
		/* The boxes follow the position and the scale. */
		{"translate: moved and scaled", &Translate::hitBoxes, ray({11.5F, 5, 3}, {0, -1, 0}), {10, 0, 3}, 2.0F, AxisX},
		{"translate: the unscaled place misses", &Translate::hitBoxes, ray({0.5F, 5, 0}, {0, -1, 0}), {10, 0, 3}, 2.0F, None},
		{"translate: a ray too short", &Translate::hitBoxes, Segment{{0.5F, 5, 0}, {0.5F, 1, 0}}, origin, 1.0F, None},
		/* Rotate: a slab of ±0.12 s across each axis, ±0.85 s along the two others. */
		{"rotate: the X disc", &Rotate::hitBoxes, ray({5, 0.5F, 0.5F}, {-1, 0, 0}), origin, 1.0F, AxisX},
		{"rotate: the Y disc", &Rotate::hitBoxes, ray({0.5F, 5, -0.5F}, {0, -1, 0}), origin, 1.0F, AxisY},
		{"rotate: the Z disc, off the ring", &Rotate::hitBoxes, ray({-0.3F, 0.2F, -5}, {0, 0, 1}), origin, 1.0F, AxisZ},
		{"rotate: outside every disc", &Rotate::hitBoxes, ray({0.9F, 0.9F, 5}, {0, 0, -1}), origin, 1.0F, None},
		/* Scale: the centre cube of ±0.1 s first, then boxes from 0.1 s to 0.93 s. */
		{"scale: through the X box into the centre", &Scale::hitBoxes, ray({5, 0, 0}, {-1, 0, 0}), origin, 1.0F, Centre},
		{"scale: the X box beside the centre", &Scale::hitBoxes, ray({5, 0.12F, 0}, {-1, 0, 0}), origin, 1.0F, AxisX},
		{"scale: the Y handle", &Scale::hitBoxes, ray({0, 0.5F, 5}, {0, 0, -1}), origin, 1.0F, AxisY},
		{"scale: past the cube at 0.93", &Scale::hitBoxes, ray({0, 0.95F, 5}, {0, 0, -1}), origin, 1.0F, None}
	};

	for ( const auto & [label, hitBoxes, segment, position, scale, expected] : cases )
	{
		EXPECT_EQ(hitBoxes(segment, position, scale), expected) << label;
	}
}

TEST(GizmoHitBoxes, AGizmoNotCreatedHitsNothing)
{
	Translate translate;
	Rotate rotate;
	Scale scale;

	const auto throughTheCentre = ray({5, 0, 0}, {-1, 0, 0});

	EXPECT_EQ(translate.hitTest(throughTheCentre), None);
	EXPECT_EQ(rotate.hitTest(throughTheCentre), None);
	EXPECT_EQ(scale.hitTest(throughTheCentre), None);
}

TEST(GizmoHighlight, TheHoveredSubElementLightsItsPieces)
{
	/* Per hovered id, the pieces lit, as a bit per piece. */
	struct Case
	{
		uint8_t hovered;
		uint32_t translate;
		uint32_t rotate;
		uint32_t scale;
	};

	const Case cases[]{
		{None, 0b000000, 0b000, 0b0000000},
		{AxisX, 0b000011, 0b001, 0b0000011},
		{AxisY, 0b001100, 0b010, 0b0001100},
		{AxisZ, 0b110000, 0b100, 0b0110000},
		/* Hovering the scale centre lights all seven pieces; the other gizmos have no centre. */
		{Centre, 0b000000, 0b000, 0b1111111}
	};

	const auto lit = [] (auto isPieceHighlighted, size_t count, uint8_t hovered) {
		uint32_t bits = 0;

		for ( size_t piece = 0; piece < count; ++piece )
		{
			bits |= isPieceHighlighted(piece, hovered) ? 1U << piece : 0U;
		}

		return bits;
	};

	for ( const auto & [hovered, translate, rotate, scale] : cases )
	{
		EXPECT_EQ(lit(&Translate::isPieceHighlighted, Translate::PieceCount, hovered), translate) << "hovered " << int{hovered};
		EXPECT_EQ(lit(&Rotate::isPieceHighlighted, Rotate::PieceCount, hovered), rotate) << "hovered " << int{hovered};
		EXPECT_EQ(lit(&Scale::isPieceHighlighted, Scale::PieceCount, hovered), scale) << "hovered " << int{hovered};
	}
}
