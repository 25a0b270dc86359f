#pragma once

#include <cstddef>
#include <optional>

namespace Ovl::PlatformSpecific
{
	/**
	 * @brief Blocks of the C heap of at least this many bytes get a mapping of their own, unmapped when they are freed.
	 * The C library's own threshold starts at 128 KiB and rises to the size of each mapped block freed (up to 32 MiB),
	 * after which such blocks come from the heap's arenas, where what a large model freed stays, fragmented, under the
	 * small blocks made since.
	 */
	inline constexpr size_t HeapMappingThreshold{size_t{1} << 20};

	/**
	 * @brief How much free memory the top of an arena keeps before the rest goes back to the system: twice the mapping
	 * threshold, as the C library's raised thresholds keep. A fixed mapping threshold leaves it at 128 KiB, and the
	 * arenas of the rendering threads would then give pages back and take them again hundreds of times a second.
	 */
	inline constexpr size_t HeapTrimThreshold{2 * HeapMappingThreshold};

	/** @brief The C library's variables that choose the heap's thresholds, null when unset. */
	struct HeapEnvironment
	{
		/** @brief "MALLOC_MMAP_THRESHOLD_". */
		const char * mmapThreshold{nullptr};
		/** @brief "MALLOC_TRIM_THRESHOLD_". */
		const char * trimThreshold{nullptr};
		/** @brief "GLIBC_TUNABLES" ("name=value" entries separated by ':'). */
		const char * tunables{nullptr};
	};

	/** @brief The thresholds the engine sets for this run; an empty one is left as it is. */
	struct HeapTuning
	{
		std::optional< size_t > mappingThreshold;
		std::optional< size_t > trimThreshold;

		friend bool operator== (const HeapTuning &, const HeapTuning &) noexcept = default;
	};

	/**
	 * @brief The thresholds to set: HeapMappingThreshold and HeapTrimThreshold, except what the user chose in the
	 * environment (a variable set to anything, or a "glibc.malloc.mmap_threshold" / "glibc.malloc.trim_threshold"
	 * tunable). A chosen mapping threshold leaves both as they are: the trim threshold is the engine's only beside its own
	 * mapping threshold.
	 * @note Any thread (reads nothing but its argument).
	 */
	[[nodiscard]]
	HeapTuning planHeapTuning (const HeapEnvironment & environment) noexcept;

	/**
	 * @brief Sets the C heap's thresholds as planHeapTuning() says for the process's environment (which also ends the C
	 * library's raising of them), so that the large arrays of a replaced model go back to the system when freed.
	 * @return true when the mapping threshold was set; false when the user's choice is kept, under a sanitizer's
	 * allocator (which has no such thresholds), or when the C library refused (traced at Info level).
	 * @note Call it once, at start-up. Main thread.
	 */
	bool tuneHeap ();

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
