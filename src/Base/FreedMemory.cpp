#include "FreedMemory.hpp"

/* Any standard header names the C library (__GLIBC__). */
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Ovl::Base
{
	bool
	giveBackFreedMemory () noexcept
	{
#if defined(__GLIBC__)
		/* malloc_trim() answers 1 when it gave memory back. */
		return ::malloc_trim(0) == 1;
#else
		return false;
#endif
	}
}
