/*
 * Describes the scale gizmo as a table of seven pieces and answers which handle a ray enters and
 * which pieces light up for it. The table's order is a contract: the base fills its slots and
 * draws by the same index that isPieceHighlighted() maps back to a handle.
 */
#include "Scale.hpp"

#include "Base/Math/Space3D/OverlapTests.hpp"
#include "Graphics/Geometry/Interface.hpp"

namespace Ovl::Scenes::Editor::Gizmo
{
	namespace
	{
		using Kind = Abstract::PieceSpec::Kind;

		// Shift 0.1 plus length 0.75 gives 0.85, the shift of the cube on the same axis; change
		// them together.
		constexpr std::array< float, 3 > Shaft{0.02F, 0.02F, 0.75F};
		constexpr std::array< float, 3 > Cube{0.08F, 0.08F, 0.08F};
		constexpr std::array< float, 3 > CentreCube{0.06F, 0.06F, 0.06F};
		constexpr std::array< uint32_t, 2 > Divisions{8, 1};
		constexpr size_t CentrePiece{6};
		constexpr size_t NoTurn{3};

		// Cuboids leave their divisions empty because createPieces() reads none for that kind.
		const std::array< Abstract::PieceSpec, Scale::PieceCount > Pieces{{
			{"+GizmoScaleShaftX", Kind::Cylinder, Shaft, Divisions, {1, 0, 0, 1}, 0, false, 0.1F},
			{"+GizmoScaleCubeX", Kind::Cuboid, Cube, {}, {1, 0, 0, 1}, 0, false, 0.85F},
			{"+GizmoScaleShaftY", Kind::Cylinder, Shaft, Divisions, {0, 1, 0, 1}, 1, false, 0.1F},
			{"+GizmoScaleCubeY", Kind::Cuboid, Cube, {}, {0, 1, 0, 1}, 1, false, 0.85F},
			{"+GizmoScaleShaftZ", Kind::Cylinder, Shaft, Divisions, {0, 0, 1, 1}, 2, false, 0.1F},
			{"+GizmoScaleCubeZ", Kind::Cuboid, Cube, {}, {0, 0, 1, 1}, 2, false, 0.85F},
			{"+GizmoScaleCenter", Kind::Cuboid, CentreCube, {}, {0.5F, 0.5F, 0.5F, 1}, NoTurn, false, 0.0F}
		}};
	}

	std::span< const Abstract::PieceSpec >
	Scale::pieces () noexcept
	{
		return Pieces;
	}

	uint8_t
	Scale::hitBoxes (const Segment & ray, const Vector3 & position, float scale) noexcept
	{
		/* The centre first: entering it answers at once, whatever axis box lies nearer. */
		Vector3 entry;

		if ( Base::Math::Space3D::isIntersecting(ray, axisBox(position, scale, 0, -0.1F, 0.1F, 0.1F), entry) )
		{
			return Centre;
		}

		// The boxes start at 0.1, where the centre box ends, and overlap one another near that
		// corner, where the nearest entry decides.
		return nearestAxisBox(ray, {
			axisBox(position, scale, 0, 0.1F, 0.93F, 0.15F),
			axisBox(position, scale, 1, 0.1F, 0.93F, 0.15F),
			axisBox(position, scale, 2, 0.1F, 0.93F, 0.15F)
		});
	}

	bool
	Scale::isPieceHighlighted (size_t piece, uint8_t hovered) noexcept
	{
		/* Pieces 0-1 are X, 2-3 Y, 4-5 Z and 6 the centre; hovering the centre lights them all. */
		if ( hovered == Centre )
		{
			return true;
		}

		// Integer division pairs the pieces: 2 and 3 both give 1 + 1 = 2, AxisY.
		return hovered != None && piece != CentrePiece && piece / 2 + 1 == hovered;
	}
}
