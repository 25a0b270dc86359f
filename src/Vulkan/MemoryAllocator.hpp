#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <volk.h>

#include "BlockSuballocator.hpp"

namespace Ovl::Vulkan
{
	/** @brief What an allocation holds, as the statistics document names it. */
	enum class AllocationKind : uint8_t
	{
		Free = 0,
		Unknown = 1,
		Buffer = 2,
		ImageUnknown = 3,
		ImageLinear = 4,
		ImageOptimal = 5
	};

	/** @brief "FREE", "UNKNOWN", "BUFFER", "IMAGE_UNKNOWN", "IMAGE_LINEAR", "IMAGE_OPTIMAL"; "UNKNOWN" for other values. */
	[[nodiscard]]
	const char * to_cstring (AllocationKind kind) noexcept;

	/**
	 * @brief The device-memory operations the allocator is built on. The device gives the Vulkan form;
	 * tests give their own. Every operation may be called from any thread.
	 */
	class MemoryBackend
	{
		public:

			MemoryBackend () noexcept = default;
			MemoryBackend (const MemoryBackend & copy) = delete;
			MemoryBackend (MemoryBackend && other) = delete;
			MemoryBackend & operator= (const MemoryBackend & copy) = delete;
			MemoryBackend & operator= (MemoryBackend && other) = delete;
			virtual ~MemoryBackend () = default;

			/** @brief Allocates size bytes in the memory type, with an optional chained structure. */
			virtual VkResult allocateMemory (uint32_t memoryTypeIndex, uint64_t size, const void * next, VkDeviceMemory & memory) noexcept = 0;

			virtual void freeMemory (VkDeviceMemory memory) noexcept = 0;

			/** @brief Maps the whole memory object. */
			virtual VkResult mapMemory (VkDeviceMemory memory, void ** data) noexcept = 0;

			virtual void unmapMemory (VkDeviceMemory memory) noexcept = 0;

			virtual VkResult flushRanges (const std::vector< VkMappedMemoryRange > & ranges) noexcept = 0;

			virtual VkResult invalidateRanges (const std::vector< VkMappedMemoryRange > & ranges) noexcept = 0;

			/**
			 * @brief The driver's per-heap budget and usage, when it reports them (memory-budget extension).
			 * @return false when the driver has no such report; the allocator then estimates.
			 */
			virtual bool queryHeapBudgets (std::array< uint64_t, VK_MAX_MEMORY_HEAPS > & budgets, std::array< uint64_t, VK_MAX_MEMORY_HEAPS > & usages) noexcept = 0;
	};

	/** @brief The Vulkan form of the memory operations, on one logical device. */
	class VulkanMemoryBackend final : public MemoryBackend
	{
		public:

			/**
			 * @param physicalDevice The physical device (for the budget query).
			 * @param device The logical device.
			 * @param memoryBudget Whether the device enabled the memory-budget extension.
			 * @param deviceAddress Whether the device enabled buffer device addresses: every memory object is then allocated
			 * for them, so that any buffer bound to it can give its address.
			 */
			VulkanMemoryBackend (VkPhysicalDevice physicalDevice, VkDevice device, bool memoryBudget, bool deviceAddress) noexcept
				: m_physicalDevice{physicalDevice}, m_device{device}, m_memoryBudget{memoryBudget}, m_deviceAddress{deviceAddress}
			{
			}

			VkResult allocateMemory (uint32_t memoryTypeIndex, uint64_t size, const void * next, VkDeviceMemory & memory) noexcept override;
			void freeMemory (VkDeviceMemory memory) noexcept override;
			VkResult mapMemory (VkDeviceMemory memory, void ** data) noexcept override;
			void unmapMemory (VkDeviceMemory memory) noexcept override;
			VkResult flushRanges (const std::vector< VkMappedMemoryRange > & ranges) noexcept override;
			VkResult invalidateRanges (const std::vector< VkMappedMemoryRange > & ranges) noexcept override;
			bool queryHeapBudgets (std::array< uint64_t, VK_MAX_MEMORY_HEAPS > & budgets, std::array< uint64_t, VK_MAX_MEMORY_HEAPS > & usages) noexcept override;

		private:

			VkPhysicalDevice m_physicalDevice;
			VkDevice m_device;
			bool m_memoryBudget;
			bool m_deviceAddress;
	};

	/** @brief How an allocation wants its memory. */
	struct AllocationCreateInfo
	{
		/** @brief Flags the memory type must have. */
		VkMemoryPropertyFlags requiredFlags{0};
		/** @brief Flags chosen when a qualifying type has them. */
		VkMemoryPropertyFlags preferredFlags{0};
		AllocationKind kind{AllocationKind::Unknown};
		/** @brief The buffer or image usage flags, kept for the statistics document. */
		uint32_t usage{0};
		/** @brief A memory object of its own in place of a place in a block. */
		bool dedicated{false};
		/** @brief An alignment the allocation must have at least (beyond the requirements'). */
		uint64_t minAlignment{0};
		/** @brief A structure chained into a dedicated allocation (for example a dedicated-allocation record). */
		const void * dedicatedNext{nullptr};
	};

	/** @brief One allocation: a range of a memory object. Owned by the allocator; valid until freed. */
	struct MemoryAllocation
	{
		VkDeviceMemory memory{VK_NULL_HANDLE};
		uint64_t offset{0};
		uint64_t size{0};
		uint32_t memoryTypeIndex{0};
		AllocationKind kind{AllocationKind::Unknown};
		uint32_t usage{0};
		/** @brief The block holding it, null for a dedicated allocation. */
		void * block{nullptr};
		/** @brief The mappings this allocation holds. */
		uint32_t mapCount{0};
		/** @brief The address of a mapped dedicated allocation. */
		void * dedicatedMapping{nullptr};
	};

	/** @brief Counters over blocks and allocations (a dedicated allocation is one block and one allocation). */
	struct MemoryStatistics
	{
		uint64_t blockCount{0};
		uint64_t blockBytes{0};
		uint64_t allocationCount{0};
		uint64_t allocationBytes{0};
		uint64_t unusedRangeCount{0};
	};

	/** @brief The budget of one memory heap. */
	struct HeapBudget
	{
		/** @brief Bytes the heap can give this process (the driver's figure, else 80 % of the heap). */
		uint64_t budget{0};
		/** @brief Bytes the process uses in the heap (the driver's figure, else this allocator's blocks). */
		uint64_t usage{0};
		uint64_t allocationBytes{0};
		uint64_t blockBytes{0};
	};

	/**
	 * @brief From this size an allocation gets a memory object of its own on a CPU implementation of Vulkan, whose
	 * device memory is the process's own: there a block keeps every page its allocations ever touched resident until
	 * the whole block is freed (the render targets and index buffers of each replaced model moved over a block of
	 * 128 MiB until all of it was resident), while a memory object of its own goes back to the system when it is freed.
	 */
	inline constexpr uint64_t HostMemoryOwnObjectThreshold{1024ULL * 1024};

	/**
	 * @brief The size from which an allocation gets a memory object of its own on a device of that type:
	 * HostMemoryOwnObjectThreshold on a CPU implementation, else 0 (only the allocations larger than half a block).
	 * @note Any thread.
	 */
	[[nodiscard]]
	uint64_t planOwnMemoryObjectThreshold (VkPhysicalDeviceType deviceType) noexcept;

	/**
	 * @brief Whether an allocation gets a memory object of its own: asked, larger than half a block, or at least the
	 * threshold of planOwnMemoryObjectThreshold() when that is not 0.
	 * @note Any thread.
	 */
	[[nodiscard]]
	bool wantsOwnMemoryObject (uint64_t size, bool dedicatedAsked, uint64_t blockSize, uint64_t ownObjectThreshold) noexcept;

	/**
	 * @brief The device's memory allocator: small resources share large memory blocks (one block list per
	 * memory type, buffers and linear images apart from optimal images), large or dedicated ones get a memory
	 * object of their own (wantsOwnMemoryObject()). Blocks are mapped once and shared by the mappings of their
	 * allocations. An allocation goes to the fullest block that holds it, so that blocks made for a peak empty out; an
	 * empty block is released unless it is the last of its list.
	 * @note Internally synchronised: every operation may be called from any thread.
	 */
	class MemoryAllocator final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanMemoryAllocator"};

			/** @brief The block size of heaps above 1 GiB. */
			static constexpr uint64_t LargeHeapBlockSize{256ULL * 1024 * 1024};

			/**
			 * @param backend The memory operations.
			 * @param memoryProperties The physical device's memory types and heaps.
			 * @param nonCoherentAtomSize The flush granularity of non-coherent memory.
			 * @param preferredBlockSize The block size, 0 for the default (heap size / 8 up to 1 GiB heaps, else 256 MiB).
			 * @param ownObjectThreshold The size from which an allocation gets a memory object of its own, 0 for none
			 * (planOwnMemoryObjectThreshold()).
			 */
			MemoryAllocator (std::unique_ptr< MemoryBackend > backend, const VkPhysicalDeviceMemoryProperties & memoryProperties, uint64_t nonCoherentAtomSize, uint64_t preferredBlockSize = 0, uint64_t ownObjectThreshold = 0);

			MemoryAllocator (const MemoryAllocator & copy) = delete;
			MemoryAllocator (MemoryAllocator && other) = delete;
			MemoryAllocator & operator= (const MemoryAllocator & copy) = delete;
			MemoryAllocator & operator= (MemoryAllocator && other) = delete;

			/** @brief Frees every block; allocations still alive are reported once with an Error and freed. */
			~MemoryAllocator ();

			/**
			 * @brief Finds memory for a resource.
			 * @param requirements Size, alignment and allowed memory types.
			 * @param createInfo How the memory is wanted.
			 * @param result Receives the Vulkan result when not null (VK_ERROR_OUT_OF_DEVICE_MEMORY when no type qualifies or nothing fits).
			 * @return The allocation; null, with an Error, on failure.
			 */
			[[nodiscard]]
			MemoryAllocation * allocate (const VkMemoryRequirements & requirements, const AllocationCreateInfo & createInfo, VkResult * result = nullptr);

			/** @brief Releases an allocation (its mappings too). Null is ignored. */
			void free (MemoryAllocation * allocation) noexcept;

			/**
			 * @brief Binds a buffer or an image to its allocation under the allocator's lock: the block's memory object is
			 * mapped and unmapped by other threads, which Vulkan asks to be synchronised with its other uses. Any thread.
			 */
			VkResult bindBuffer (VkDevice device, VkBuffer buffer, const MemoryAllocation & allocation);

			/** @copydoc bindBuffer */
			VkResult bindImage (VkDevice device, VkImage image, const MemoryAllocation & allocation);

			/** @brief Maps the allocation and returns the address of its first byte; null, with an Error, on failure. */
			[[nodiscard]]
			void * map (MemoryAllocation * allocation);

			/** @brief Drops one mapping of the allocation. */
			void unmap (MemoryAllocation * allocation) noexcept;

			/**
			 * @brief Makes host writes of a range visible to the device (rounded to the flush granularity; nothing to do in coherent memory).
			 * @param size VK_WHOLE_SIZE for the rest of the allocation.
			 */
			bool flush (const MemoryAllocation * allocation, uint64_t offset, uint64_t size);

			/** @brief Makes device writes of a range visible to the host. */
			bool invalidate (const MemoryAllocation * allocation, uint64_t offset, uint64_t size);

			/** @brief Whether host writes to the allocation reach the device without a flush (false for null). Any thread. */
			[[nodiscard]]
			bool isHostCoherent (const MemoryAllocation * allocation) const noexcept;

			/**
			 * @brief The first memory type allowed by the bits that has every required flag, preferring one that also has the preferred flags.
			 * @return Empty when no type qualifies.
			 */
			[[nodiscard]]
			std::optional< uint32_t > findMemoryType (uint32_t allowedTypeBits, VkMemoryPropertyFlags requiredFlags, VkMemoryPropertyFlags preferredFlags = 0) const noexcept;

			/** @brief The totals over every memory type. */
			[[nodiscard]]
			MemoryStatistics totalStatistics () const;

			/** @brief The statistics of one memory heap. */
			[[nodiscard]]
			MemoryStatistics heapStatistics (uint32_t heapIndex) const;

			/** @brief One budget per memory heap, in heap order. */
			[[nodiscard]]
			std::vector< HeapBudget > heapBudgets () const;

			/**
			 * @brief The detailed statistics document (JSON): "General", "Total", "MemoryInfo" per heap ("Heap <i>") with its
			 * budget and per-type statistics, and "DefaultPools" per memory type ("Type <i>") with every block and its
			 * sub-allocations and free ranges, and the dedicated allocations; each range is an object with "Type", "Size"
			 * and, for allocations, "Usage".
			 */
			[[nodiscard]]
			std::string detailedStatisticsJSON () const;

			[[nodiscard]]
			const VkPhysicalDeviceMemoryProperties & memoryProperties () const noexcept { return m_memoryProperties; }

			/** @brief The block size used in a heap. */
			[[nodiscard]]
			uint64_t preferredBlockSize (uint32_t heapIndex) const noexcept;

		private:

			struct Block
			{
				VkDeviceMemory memory{VK_NULL_HANDLE};
				BlockSuballocator placement;
				void * mapped{nullptr};
				uint32_t mapCount{0};
				uint32_t memoryTypeIndex{0};
				bool optimalImages{false};
				/* The allocations by offset. */
				std::map< uint64_t, MemoryAllocation * > allocations;
			};

			struct TypeState
			{
				std::vector< std::unique_ptr< Block > > linearBlocks;
				std::vector< std::unique_ptr< Block > > optimalBlocks;
				std::vector< MemoryAllocation * > dedicated;
			};

			MemoryAllocation * allocateDedicated (uint32_t typeIndex, uint64_t size, const AllocationCreateInfo & createInfo, VkResult & result);
			MemoryAllocation * allocateInBlock (uint32_t typeIndex, uint64_t size, uint64_t alignment, const AllocationCreateInfo & createInfo, VkResult & result);
			bool mappedRange (const MemoryAllocation * allocation, uint64_t offset, uint64_t size, std::vector< VkMappedMemoryRange > & ranges) const;
			void accumulate (uint32_t typeIndex, MemoryStatistics & statistics) const;
			void releaseBlockMemory (Block & block) noexcept;

			std::unique_ptr< MemoryBackend > m_backend;
			VkPhysicalDeviceMemoryProperties m_memoryProperties;
			uint64_t m_nonCoherentAtomSize;
			uint64_t m_forcedBlockSize;
			uint64_t m_ownObjectThreshold;
			mutable std::mutex m_lock;
			std::array< TypeState, VK_MAX_MEMORY_TYPES > m_types;
	};
}
