#include "Rotate.hpp"

#include "Base/Math/Space3D/OverlapTests.hpp"
#include "Graphics/Geometry/Interface.hpp"

namespace Ovl::Scenes::Editor::Gizmo
{
	namespace
	{
		using Kind = Abstract::PieceSpec::Kind;

		constexpr std::array< float, 3 > Ring{0.85F, 0.015F, 0.0F};
		constexpr std::array< uint32_t, 2 > Divisions{16, 32};

		/* Each ring's axis turned onto its own: X +90° about Z, Y none, Z +90° about X. */
		const std::array< Abstract::PieceSpec, Rotate::PieceCount > Pieces{{
			{"+GizmoRotateX", Kind::Torus, Ring, Divisions, {1, 0, 0, 1}, 0, true, 0.0F},
			{"+GizmoRotateY", Kind::Torus, Ring, Divisions, {0, 1, 0, 1}, 1, true, 0.0F},
			{"+GizmoRotateZ", Kind::Torus, Ring, Divisions, {0, 0, 1, 1}, 2, true, 0.0F}
		}};
	}

	std::span< const Abstract::PieceSpec >
	Rotate::pieces () noexcept
	{
		return Pieces;
	}

	uint8_t
	Rotate::hitBoxes (const Segment & ray, const Vector3 & position, float scale) noexcept
	{
		/* The whole disc of each ring counts, not the ring alone. */
		return nearestAxisBox(ray, {
			axisBox(position, scale, 0, -0.12F, 0.12F, 0.85F),
			axisBox(position, scale, 1, -0.12F, 0.12F, 0.85F),
			axisBox(position, scale, 2, -0.12F, 0.12F, 0.85F)
		});
	}

	bool
	Rotate::isPieceHighlighted (size_t piece, uint8_t hovered) noexcept
	{
		return hovered != None && piece + 1 == hovered;
	}
}
