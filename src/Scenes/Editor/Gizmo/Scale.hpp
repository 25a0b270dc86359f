#pragma once

#include <cstdint>
#include <span>

#include "Abstract.hpp"

namespace Ovl::Scenes::Editor::Gizmo
{
	/**
	 * @brief Handles with cubes along the three axes (X pieces 0-1, Y 2-3, Z 4-5) and a centre cube (6) that scales along all three.
	 * @note Same thread contract as the base.
	 */
	class Scale final : public PieceSet< Scale, 7 >
	{
		public:

			static constexpr auto TracerTag{"GizmoScale"};
			static constexpr auto GeometryError{"Failed to create gizmo scale geometry !"};
			static constexpr auto CreatedMessage{"Scale gizmo created."};

			/** @brief The pieces' table, in draw order. */
			[[nodiscard]]
			static std::span< const PieceSpec > pieces () noexcept;

			/** @brief The hit test of the boxes around a position, sized by a scale (the gizmo's own uses its frame and screen scale). */
			[[nodiscard]]
			static uint8_t hitBoxes (const Segment & ray, const Vector3 & position, float scale) noexcept;

			/** @brief Whether a piece is drawn highlighted for a hovered sub-element. */
			[[nodiscard]]
			static bool isPieceHighlighted (size_t piece, uint8_t hovered) noexcept;
	};
}
