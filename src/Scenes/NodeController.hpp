#pragma once

#include <cstdint>
#include <memory>

#include "Base/Math/CartesianFrame.hpp"
#include "Input/GamepadController.hpp"
#include "Input/KeyboardListenerInterface.hpp"

namespace Ovl::Scenes
{
	class Node;

	/**
	 * @brief Moves or turns one chosen node with the keypad (on release) and, once per logic cycle, with the held
	 * buttons of a gamepad.
	 * @note The keyboard hooks and the setters run on the main thread, update() on the logics thread inside the
	 * scene's tick; the node is acted on through its own operations and the controller holds no lock of its own.
	 * Without a node every input is ignored.
	 */
	class NodeController final : public Input::KeyboardListenerInterface
	{
		public:

			using TransformSpace = Base::Math::TransformSpace;

			static constexpr auto TracerTag{"NodeController"};

			NodeController () noexcept : KeyboardListenerInterface{true, false, false} { }

			/** @brief The node moved from now on (null: none). */
			void controlNode (const std::shared_ptr< Node > & node) noexcept { m_node = node; }

			/** @brief Releases the node (the scene's disable, or the node left the tree). */
			void releaseNode () noexcept { m_node.reset(); }

			[[nodiscard]] const std::shared_ptr< Node > & node () const noexcept { return m_node; }

			/** @brief The gamepad slot read by update() (negative: none; 16 or more refused with an Error trace). */
			void attachGamepad (int32_t deviceID) { m_gamepad.attachDeviceID(deviceID); }

			/** @brief No gamepad any more (device index -1). */
			void detachGamepad () { m_gamepad.attachDeviceID(-1); }

			[[nodiscard]] const Input::GamepadController & gamepad () const noexcept { return m_gamepad; }

			void setTranslationStep (float step) noexcept { m_translationStep = step; }
			void setRotationStep (float degrees) noexcept { m_rotationStep = degrees; }

			[[nodiscard]] TransformSpace transformSpace () const noexcept { return m_transformSpace; }
			[[nodiscard]] float translationStep () const noexcept { return m_translationStep; }
			[[nodiscard]] float rotationStep () const noexcept { return m_rotationStep; }
			[[nodiscard]] bool isRotationMode () const noexcept { return m_rotationMode; }

			/** @brief Keypad 0, 4 to 9 and decimal act (consumed, with a node); every other key is left to the next listeners. */
			bool onKeyRelease (int32_t key, int32_t scancode, int32_t modifiers) override;

			/** @brief Local → Parent → World → Local, traced (Info). */
			void switchTransformSpace () noexcept;

			/** @brief Rotation mode ↔ translation mode; the space becomes Local for turns and Parent for moves (traced). */
			void switchControlMode () noexcept;

			/** @brief Applies the held gamepad buttons once. Logics thread. */
			void update () const noexcept;

		private:

			/* One keypad step along or about an axis (0 X / yaw, 1 Y / pitch, 2 Z / roll), in the chosen space. */
			void stepKeypad (size_t axis, float sign) const noexcept;

			std::shared_ptr< Node > m_node;
			Input::GamepadController m_gamepad;
			TransformSpace m_transformSpace{TransformSpace::Parent};
			float m_translationStep{6.0F};
			float m_rotationStep{1.0F};
			bool m_rotationMode{false};
	};
}
