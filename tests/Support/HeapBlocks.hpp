#pragma once

#include <cstddef>
#include <cstring>

namespace Ovl::Tests
{
	/** @brief Whether a sanitizer's allocator serves malloc in this build: the C heap's thresholds and trim do not apply. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	inline constexpr bool SanitizerAllocator{true};
#else
	inline constexpr bool SanitizerAllocator{false};
#endif

	/** @brief Writes every page of a heap block, behind a barrier that keeps the compiler from leaving out its allocation. */
	inline
	void
	touchBlock (void * block, size_t bytes)
	{
		std::memset(block, 0x5A, bytes);
		asm volatile ("" : : "r"(block) : "memory");
	}
}
