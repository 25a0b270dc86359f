#pragma once

#include <cmath>

#include "AbstractModifier.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A blast-like push away from its entity: the force on an object points from the entity's world position
	 * to the object's, and none at the entity's position itself.
	 * @note Its magnitude is kept as an absolute value (a spherical push never pulls). Thread contract of the base.
	 */
	class SphericalPushModifier final : public AbstractModifier
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("SphericalPushModifier", AbstractModifier);

			/** @brief An enabled push of magnitude 1 without an influence area. */
			SphericalPushModifier (std::string name, AbstractEntity & parentEntity) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			void move (const Frame & /*worldCoordinates*/) noexcept override { }

		private:

			/** @brief |magnitude|: a spherical push never pulls. */
			[[nodiscard]]
			float keptMagnitude (float magnitude) const noexcept override { return std::abs(magnitude); }

			[[nodiscard]]
			Vector3 pushDirection (const Vector3 & worldPosition) const noexcept override;
	};
}
