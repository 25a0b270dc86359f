#pragma once

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief Something that pushes bodies and particles near it: a scene's force-field modifiers.
	 * @note Asked on the logics thread, during the cycle of the particles and bodies it acts on.
	 */
	class ForceFieldInterface
	{
		public:

			ForceFieldInterface (const ForceFieldInterface & copy) = delete;
			ForceFieldInterface (ForceFieldInterface && other) = delete;
			ForceFieldInterface & operator= (const ForceFieldInterface & copy) = delete;
			ForceFieldInterface & operator= (ForceFieldInterface && other) = delete;

			virtual ~ForceFieldInterface () = default;

			/** @brief The force in newtons on a sphere of a radius placed at a world frame; zero when it does not act. */
			[[nodiscard]]
			virtual Base::Math::Vector< 3, float > getForceAppliedTo (const Base::Math::CartesianFrame< float > & worldFrame, float radius) const noexcept = 0;

		protected:

			ForceFieldInterface () noexcept = default;
	};
}
