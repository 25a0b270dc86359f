/*
 * Emits the instantiation that the header's extern template declaration promises to includers.
 */
#include "EventTrait.hpp"

namespace Ovl::Base::Time
{
	template class EventTrait< uint32_t, std::milli >;
}
