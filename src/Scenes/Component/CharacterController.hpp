#pragma once

#include "Abstract.hpp"
#include "Physics/CharacterController.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The component that makes its entity a walking character: it holds the entity's physics character
	 * controller, whose capsule becomes the entity's collision shape.
	 * @note Only the shape is built: the collision pass that steps the controller is not, so the component has no
	 * logic of its own yet.
	 */
	class CharacterController final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("CharacterController", Abstract);

			/** @brief A character of a capsule given in entity-local space. */
			CharacterController (std::string name, AbstractEntity & parentEntity, const Base::Math::Space3D::Capsule< float > & localCapsule) noexcept
				: Abstract{std::move(name), parentEntity}, m_controller{localCapsule}
			{
			}

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]] Physics::CharacterController & controller () noexcept { return m_controller; }
			[[nodiscard]] const Physics::CharacterController & controller () const noexcept { return m_controller; }

			void processLogics (Scene & /*scene*/) noexcept override { }

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

		private:

			Physics::CharacterController m_controller;
	};
}
