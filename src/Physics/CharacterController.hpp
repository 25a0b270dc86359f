#pragma once

#include "Base/Math/Space3D/Shapes.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief A character's walking body: an upright capsule moved by the character's step against the world.
	 * @note Only the shape exists yet: the step (sweeps, grounding, pushes) is not built. The logics thread owns it.
	 */
	class CharacterController final
	{
		public:

			/** @brief A controller whose capsule, in entity-local space, is the given one. */
			explicit CharacterController (const Base::Math::Space3D::Capsule< float > & localCapsule) noexcept
				: m_localCapsule{localCapsule}
			{
			}

			/** @brief The character's capsule in entity-local space. */
			[[nodiscard]]
			const Base::Math::Space3D::Capsule< float > & localCapsule () const noexcept { return m_localCapsule; }

		private:

			Base::Math::Space3D::Capsule< float > m_localCapsule;
	};
}
