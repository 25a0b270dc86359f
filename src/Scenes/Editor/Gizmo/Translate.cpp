/*
 * Describes the translation gizmo as a table of six pieces, a shaft and a tip per axis, with the
 * boxes and highlight rule that go with it. Piece order links the table to isPieceHighlighted(),
 * so a reordering must touch both.
 */
#include "Translate.hpp"

#include "Base/Math/Space3D/OverlapTests.hpp"
#include "Graphics/Geometry/Interface.hpp"

namespace Ovl::Scenes::Editor::Gizmo
{
	namespace
	{
		using Kind = Abstract::PieceSpec::Kind;

		// Shift 0.1 plus length 0.65 gives 0.75, the tip's shift, and 0.75 plus the tip's 0.25
		// gives 1.0, the upper bound of the hit boxes.
		constexpr std::array< float, 3 > Shaft{0.02F, 0.02F, 0.65F};
		// A top radius of 0 makes the cylinder a cone.
		constexpr std::array< float, 3 > Tip{0.06F, 0.0F, 0.25F};
		constexpr std::array< uint32_t, 2 > Divisions{8, 1};

		const std::array< Abstract::PieceSpec, Translate::PieceCount > Pieces{{
			{"+GizmoShaftX", Kind::Cylinder, Shaft, Divisions, {1, 0, 0, 1}, 0, false, 0.1F},
			{"+GizmoTipX", Kind::Cylinder, Tip, Divisions, {1, 0, 0, 1}, 0, false, 0.75F},
			{"+GizmoShaftY", Kind::Cylinder, Shaft, Divisions, {0, 1, 0, 1}, 1, false, 0.1F},
			{"+GizmoTipY", Kind::Cylinder, Tip, Divisions, {0, 1, 0, 1}, 1, false, 0.75F},
			{"+GizmoShaftZ", Kind::Cylinder, Shaft, Divisions, {0, 0, 1, 1}, 2, false, 0.1F},
			{"+GizmoTipZ", Kind::Cylinder, Tip, Divisions, {0, 0, 1, 1}, 2, false, 0.75F}
		}};
	}

	std::span< const Abstract::PieceSpec >
	Translate::pieces () noexcept
	{
		return Pieces;
	}

	uint8_t
	Translate::hitBoxes (const Segment & ray, const Vector3 & position, float scale) noexcept
	{
		// A half width of 0.15 against a shaft radius of 0.02 makes the thin arrows easier to
		// grab.
		return nearestAxisBox(ray, {
			axisBox(position, scale, 0, 0.06F, 1.0F, 0.15F),
			axisBox(position, scale, 1, 0.06F, 1.0F, 0.15F),
			axisBox(position, scale, 2, 0.06F, 1.0F, 0.15F)
		});
	}

	bool
	Translate::isPieceHighlighted (size_t piece, uint8_t hovered) noexcept
	{
		/* Pieces 0-1 are X, 2-3 Y, 4-5 Z. */
		return hovered != None && piece / 2 + 1 == hovered;
	}
}
