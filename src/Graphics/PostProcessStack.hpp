#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Graphics/EffectSlot.hpp"

namespace Ovl::Graphics
{
	class IndirectPostProcessEffect;

	/**
	 * @brief A scene's chain of indirect post-process effects, filed under the nineteen slots.
	 * @note Rendering thread, except where an operation says otherwise.
	 */
	class PostProcessStack final
	{
		public:

			/** @brief Disables every occupant of the effect's slot but the effect itself. */
			void disableSlotSiblings (const IndirectPostProcessEffect & effect) const noexcept;

		private:

			std::array< std::vector< std::shared_ptr< IndirectPostProcessEffect > >, EffectSlotCount > m_occupants;
	};
}
