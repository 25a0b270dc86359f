/*
 * Compiles the single TimedEvent instantiation that the header declares extern.
 */
#include "TimedEvent.hpp"

namespace Ovl::Base::Time
{
	template class TimedEvent< uint32_t, std::milli >;
}
