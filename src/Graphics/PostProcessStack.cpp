#include "PostProcessStack.hpp"

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics
{
	void
	PostProcessStack::disableSlotSiblings (const IndirectPostProcessEffect & effect) const noexcept
	{
		const auto index = static_cast< uint32_t >(effect.slot());

		if ( index >= EffectSlotCount )
		{
			return;
		}

		for ( const auto & occupant : m_occupants[index] )
		{
			if ( occupant.get() != &effect && occupant->isEnabled() )
			{
				occupant->enable(false);
			}
		}
	}
}
