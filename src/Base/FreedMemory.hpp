#pragma once

namespace Ovl::Base
{
	/**
	 * @brief Hands the heap's free pages back to the system, the free ranges inside its arenas too: the allocator keeps
	 * what a large working set of small blocks freed (a parsed document, a replaced model) for the process's later
	 * allocations, and the process would go on holding it. For after such a working set is released.
	 * @return true when some memory went back to the system.
	 * @note Any thread: it takes each arena's lock in turn (milliseconds to tens of them on a heap of gigabytes), so call
	 * it off the frame and the main loop.
	 */
	bool giveBackFreedMemory () noexcept;
}
