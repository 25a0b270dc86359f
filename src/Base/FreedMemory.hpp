#pragma once

namespace Ovl::Base
{
	/**
	 * @brief Hands the heap's free memory back to the system: the allocator keeps what a large structure of small blocks
	 * freed (a parsed document, say) for the process's later allocations, and the process would go on holding it. For
	 * after a large reading that was refused or failed. Any thread; it walks the heap (milliseconds for gigabytes).
	 */
	void giveBackFreedMemory () noexcept;
}
