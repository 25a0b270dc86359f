#pragma once

#include "AbstractModifier.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A wind-like push along one world direction: the backward vector of its entity, followed at each move of
	 * the entity, unless a custom direction is set. The force runs along the direction made unit (a zero direction
	 * pushes nothing), so that the magnitude alone sets its strength.
	 * @note The follows-entity flag is apart from the enabled switch. Any thread; one lock guards the direction and the
	 * flag (the entity's moves reach it on the thread that moves the entity).
	 */
	class DirectionalPushModifier final : public AbstractModifier
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("DirectionalPushModifier", AbstractModifier);

			/** @brief An enabled push of magnitude 1, without an influence area, following its entity's backward vector. */
			DirectionalPushModifier (std::string name, AbstractEntity & parentEntity) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief The push direction in world space, as stored. */
			[[nodiscard]]
			Vector3 direction () const noexcept;

			/** @brief Whether the direction follows the entity's backward vector. */
			[[nodiscard]]
			bool followsEntity () const noexcept;

			/**
			 * @brief The direction becomes the vector and stops following the entity; a vector with a non-finite
			 * component is refused with a trace and nothing changes. The enabled switch is not touched.
			 */
			void setCustomDirection (const Vector3 & direction) noexcept;

			/** @brief The direction becomes the backward vector of the entity's world frame, and follows it again. */
			void disableCustomDirection () noexcept;

			/** @brief While following the entity, the direction becomes the backward vector of its new frame. */
			void move (const Frame & worldCoordinates) noexcept override;

		private:

			[[nodiscard]]
			Vector3 pushDirection (const Vector3 & worldPosition) const noexcept override;

			mutable Base::Mutex m_directionMutex;
			Vector3 m_direction;
			bool m_followsEntity{true};
	};
}
