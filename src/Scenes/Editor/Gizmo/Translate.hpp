#pragma once

#include <cstdint>
#include <span>

#include "Abstract.hpp"

namespace Ovl::Scenes::Editor::Gizmo
{
	/**
	 * @brief Arrows along the three axes for translation: a shaft and a tip each (X pieces 0-1, Y 2-3, Z 4-5).
	 * @note Same thread contract as the base.
	 */
	class Translate final : public PieceSet< Translate, 6 >
	{
		public:

			static constexpr auto TracerTag{"GizmoTranslate"};
			static constexpr auto GeometryError{"Failed to create gizmo sub-geometry !"};
			static constexpr auto CreatedMessage{"Translation gizmo created."};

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
