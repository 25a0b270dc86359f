#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Scenes
{
	class SceneInstanceTransforms;
}

namespace Ovl::Graphics::RenderableInstance
{
	/**
	 * @brief The per-frame points of a path instance: one set of points, debug colour and parameters and history switches
	 * per render-state slot (the triple buffer of the scene), and the history of the last committed staging, from which
	 * the previous points of the next frame come.
	 * @note Threads. The path component fills the slot the logics thread writes; stage() and isDrawn() read the slot the
	 * rendering thread reads (the triple buffer keeps the two apart); the history belongs to the rendering thread.
	 */
	class PathPoints final
	{
		public:

			using Matrix4 = Base::Math::Matrix< 4, float >;
			using Vector4 = Base::Math::Vector< 4, float >;

			/** @brief The render-state slots (the scene's triple buffer). */
			static constexpr uint32_t SlotCount{3};

			/** @brief What one render-state slot holds. */
			struct Slot
			{
				/** @brief The points in the instance's space; w is the distance along the path. */
				std::vector< Vector4 > points;
				Vector4 debugColor{1.0F, 1.0F, 1.0F, 1.0F};
				/** @brief The path material's parameters, drawn by the debug overlay. */
				Vector4 debugParameters{0.0F, 0.0F, 0.0F, 0.0F};
				/** @brief The path goes to the debug overlay instead of the scene. */
				bool debugMode{false};
				/** @brief The margin of a temporal-history invalidation, and whether it is in pixels. */
				float historyParameter{0.0F};
				bool historySwitch{false};
				/** @brief The vertices a draw of the slot issues (the owner's ribbon needs a fixed number per segment). */
				uint32_t vertexCount{0};
			};

			/** @brief The slot of a render-state index (taken modulo 3). */
			[[nodiscard]] Slot & slot (uint32_t stateIndex) noexcept { return m_slots[stateIndex % SlotCount]; }
			[[nodiscard]] const Slot & slot (uint32_t stateIndex) const noexcept { return m_slots[stateIndex % SlotCount]; }

			/**
			 * @brief Stages the points of the read state for the instance's transform entry (the last committed points as
			 * their previous ones when the count is unchanged), or, in debug mode, an empty path and, with commit, the debug
			 * path. With commit outside debug mode, a changed point count invalidates the temporal history over the box of
			 * the former points, and the slot becomes the history. Rendering thread.
			 */
			void stage (Scenes::SceneInstanceTransforms & transforms, uint32_t transformIndex, uint32_t readStateIndex, bool commit, const Matrix4 & modelMatrix);

			/** @brief Whether the scene draws the path of the read state: not in debug mode, and with at least 2 points. */
			[[nodiscard]]
			bool isDrawn (uint32_t readStateIndex) const noexcept;

			/* The history of the last committed staging. */

			[[nodiscard]] const std::vector< Vector4 > & lastPoints () const noexcept { return m_lastPoints; }
			[[nodiscard]] float lastHistoryParameter () const noexcept { return m_lastHistoryParameter; }
			[[nodiscard]] bool lastHistorySwitch () const noexcept { return m_lastHistorySwitch; }
			[[nodiscard]] const Matrix4 & lastModelMatrix () const noexcept { return m_lastModelMatrix; }

		private:

			/** @brief With a changed point count, the former points' box loses its temporal history. */
			void invalidateFormerPoints (Scenes::SceneInstanceTransforms & transforms) const;

			std::array< Slot, SlotCount > m_slots{};
			std::vector< Vector4 > m_lastPoints;
			float m_lastHistoryParameter{0.0F};
			bool m_lastHistorySwitch{false};
			Matrix4 m_lastModelMatrix{Matrix4::identity()};
	};
}
