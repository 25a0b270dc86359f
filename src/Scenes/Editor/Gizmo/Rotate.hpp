#pragma once

#include <cstdint>
#include <span>

#include "Abstract.hpp"

namespace Ovl::Scenes::Editor::Gizmo
{
	/**
	 * @brief Rings about the three axes for rotation (X, Y, Z); the whole disc of a ring is its hit box.
	 * @note Same thread contract as the base.
	 */
	class Rotate final : public PieceSet< Rotate, 3 >
	{
		public:

			static constexpr auto TracerTag{"GizmoRotate"};
			static constexpr auto GeometryError{"Failed to create gizmo ring geometry !"};
			static constexpr auto CreatedMessage{"Rotation gizmo created."};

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
