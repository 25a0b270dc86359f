/*
 * The floor of a process's start-up cost for the engine: a program that links the library (and so loads it and
 * its dependencies, and runs their static constructors) and does nothing else. bench/startup_vs_floor.sh times
 * the example host against it.
 */

#include <string>

#include "Base/Version.hpp"

int
main ()
{
	/* One call into the library, so that no linker drops it. */
	return Ovl::Base::to_string(Ovl::Base::Version{1, 0, 0}).empty() ? 1 : 0;
}
