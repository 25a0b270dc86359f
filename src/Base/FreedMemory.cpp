#include "FreedMemory.hpp"

#include <malloc.h>

namespace Ovl::Base
{
	void
	giveBackFreedMemory () noexcept
	{
		static_cast< void >(::malloc_trim(0));
	}
}
