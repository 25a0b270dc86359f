#pragma once

#include <cstdint>
#include <memory>

#include "Base/Math/Vector.hpp"
#include "Input/PointerListenerInterface.hpp"

namespace Ovl::Scenes
{
	class Node;

	/**
	 * @brief Turns a camera node around a target point with the left mouse button and zooms with the wheel.
	 * @note Main thread: every operation (the pointer hooks come from the input callbacks). The controller holds no
	 * lock of its own and acts on its node through the node's operations. Without a node, every pointer event is left
	 * to the next listeners. The effective distance is always baseDistance · 1.2^zoomSteps clamped to the limits.
	 */
	class OrbitController final : public Input::PointerListenerInterface
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;

			static constexpr auto TracerTag{"OrbitController"};

			/** @brief The pitch stays within ±(π/2 − 0.01) so that the view never flips over the pole. */
			static constexpr float PitchLimit{1.5607964F};
			/** @brief The smallest lower distance limit (2^-23). */
			static constexpr float SmallestDistance{1.1920929e-7F};
			/** @brief The distance factor of one wheel step. */
			static constexpr float ZoomFactor{1.2F};
			/** @brief Radians turned per pixel dragged. */
			static constexpr float DragSensitivity{0.005F};

			OrbitController () noexcept : PointerListenerInterface{true, false, false, false} { }

			/** @brief Places this node from now on (null: none) and applies. */
			void controlNode (const std::shared_ptr< Node > & node) noexcept;

			/** @brief Releases the node (the scene's disable): the next events are left to other listeners. */
			void releaseNode () noexcept;

			[[nodiscard]] const std::shared_ptr< Node > & node () const noexcept { return m_node; }

			/** @brief The point looked at, then applies. */
			void setTarget (const Vector3 & target) noexcept;

			/** @brief The base distance clamped to the limits, the wheel exponent and remainder reset, then applies. */
			void setDistance (float distance) noexcept;

			/** @brief The limits (minimum at least 2^-23, maximum at least the minimum), then applies; the base distance is kept. */
			void setDistanceLimits (float minimum, float maximum) noexcept;

			/** @brief The yaw reduced once into (−2π, 2π) and the pitch clamped to ±PitchLimit, then applies. */
			void setOrientation (float yaw, float pitch) noexcept;

			/** @brief Places the node at target + D · (cos p · sin y, sin p, cos p · cos y) in its parent's space, facing the target. */
			void applyToNode () noexcept;

			/** @brief Ends a drag in progress without an event (the scene's disable). */
			void cancelDrag () noexcept { m_dragging = false; }

			/** @brief The effective distance D. */
			[[nodiscard]] float distance () const noexcept;

			[[nodiscard]] const Vector3 & target () const noexcept { return m_target; }
			[[nodiscard]] float yaw () const noexcept { return m_yaw; }
			[[nodiscard]] float pitch () const noexcept { return m_pitch; }
			[[nodiscard]] float baseDistance () const noexcept { return m_baseDistance; }
			[[nodiscard]] float minimumDistance () const noexcept { return m_minimumDistance; }
			[[nodiscard]] float maximumDistance () const noexcept { return m_maximumDistance; }
			[[nodiscard]] int32_t zoomSteps () const noexcept { return m_zoomSteps; }
			[[nodiscard]] float wheelRemainder () const noexcept { return m_wheelRemainder; }
			[[nodiscard]] bool isDragging () const noexcept { return m_dragging; }

			/** @brief The left button (0) with a node starts a drag; consumed. */
			bool onButtonPress (float x, float y, int32_t button, int32_t modifiers) override;

			/** @brief The left button's release ends a drag; consumed. */
			bool onButtonRelease (float x, float y, int32_t button, int32_t modifiers) override;

			/** @brief While dragging with a node: turns by DragSensitivity per pixel; consumed. */
			bool onPointerMove (float x, float y) override;

			/** @brief With a node: the vertical offset gathered into whole zoom steps within the limits; consumed. */
			bool onMouseWheel (float x, float y, float xOffset, float yOffset, int32_t modifiers) override;

			/** @brief The yaw reduced once: above 2π minus 2π, below −2π plus 2π. */
			[[nodiscard]] static float reduceYaw (float yaw) noexcept;

		private:

			std::shared_ptr< Node > m_node;
			Vector3 m_target;
			float m_yaw{0.0F};
			float m_pitch{0.0F};
			float m_baseDistance{10.0F};
			float m_minimumDistance{0.1F};
			float m_maximumDistance{4096.0F};
			int32_t m_zoomSteps{0};
			float m_lastX{0.0F};
			float m_lastY{0.0F};
			float m_wheelRemainder{0.0F};
			bool m_dragging{false};
	};
}
