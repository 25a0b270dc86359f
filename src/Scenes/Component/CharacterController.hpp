#pragma once

#include <cstdint>

#include "Abstract.hpp"
#include "Physics/CharacterController.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The component that makes its entity a walking character: it holds the entity's physics character
	 * controller, whose capsule becomes the entity's collision shape, and tells its observers what each step did.
	 * @note The collision pass steps it through the scene's character world (step()), then delivers the step's events
	 * (notifyEvents()). Its event codes are its own: its entity does not take them for content or bound changes.
	 * Logics thread.
	 */
	class CharacterController final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("CharacterController", Abstract);

			/** @brief The events of a step, notified in the order LeftGround, Blocked, Landed. */
			enum CharacterEvent : int32_t
			{
				/** @brief The character came down on walkable ground; the payload is the landing speed (float, m/s). */
				Landed = 0,
				/** @brief The character lost its ground (a jump, a ledge). */
				LeftGround = 1,
				/** @brief A wall stopped part of the wanted move. */
				Blocked = 2
			};

			/** @brief A character of a capsule given in entity-local space. */
			CharacterController (std::string name, AbstractEntity & parentEntity, const Base::Math::Space3D::Capsule< float > & localCapsule) noexcept
				: Abstract{std::move(name), parentEntity}, m_controller{localCapsule}
			{
			}

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]] Physics::CharacterController & controller () noexcept { return m_controller; }
			[[nodiscard]] const Physics::CharacterController & controller () const noexcept { return m_controller; }

			/**
			 * @brief One step of the controller from the feet position through a world; the step's events are kept for
			 * notifyEvents(). Returns the new feet position.
			 */
			Base::Math::Vector< 3, float > step (Physics::CharacterWorldInterface & world, const Base::Math::Vector< 3, float > & position, const Base::Math::Vector< 3, float > & up, float gravity, float dt) noexcept;

			/** @brief Notifies the kept events (LeftGround, then Blocked, then Landed with its speed) and forgets them. */
			void notifyEvents () noexcept;

			/** @brief Whether the last step ended on walkable ground. */
			[[nodiscard]] bool isGrounded () const noexcept { return m_controller.isGrounded(); }

			/**
			 * @brief The creation number of the entity the character stands on; −1 on the scene's ground or in the air.
			 * @note The character world keys an entity as its creation number + 1 and the ground as 0.
			 */
			[[nodiscard]] int64_t supportKey () const noexcept { return static_cast< int64_t >(m_controller.supportKey()) - 1; }

			void processLogics (Scene & /*scene*/) noexcept override { }

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

		private:

			Physics::CharacterController m_controller;
			float m_landingSpeed{0.0F};
			bool m_leftGround{false};
			bool m_blocked{false};
			bool m_landed{false};
	};
}
