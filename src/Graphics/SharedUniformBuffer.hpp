#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/ScopedRegistration.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Vulkan
{
	class Device;
}

namespace Ovl::Graphics
{
	class Renderer;
	class SharedUniformWriteBatch;

	/**
	 * @brief Uniform blocks of many small objects of one kind, shared in large uniform buffers ("banks" of up to
	 * 64 KiB). Each bank is cut into one region per frame in flight, each region into equal aligned slots; an owner
	 * takes a seat (an element index), writes its block into its slot of the region being prepared and points a
	 * descriptor at it. The buffer grows by whole banks, up to 256. In dynamic mode each bank has one descriptor set,
	 * bound with a dynamic offset. Banks from the device's allocator stay mapped for their whole life: a block is
	 * copied straight into its slot, alone (writeElementData()) or with others (SharedUniformWriteBatch).
	 * @note Seats may be taken and freed from any thread (one mutex). writeElementData(), getDescriptorInfoForElement(),
	 * uniformBufferObject() and descriptorSet() take no lock: an owner uses them for the seat it holds; the banks never
	 * move and the bank count is atomic. Always held by a shared pointer: seat tokens keep a weak reference.
	 */
	class SharedUniformBuffer final : public std::enable_shared_from_this< SharedUniformBuffer >
	{
		public:

			static constexpr auto TracerTag{"SharedUniformBuffer"};

			/** @brief The most banks a buffer grows to. */
			static constexpr uint32_t MaxBankCount{256};

			/** @brief The largest bank, whatever the device allows. */
			static constexpr uint32_t MaxBankSize{65536};

			/** @brief Makes the descriptor set of a new bank (dynamic mode); null refuses the bank. */
			using descriptor_set_creator_t = std::function< std::unique_ptr< Vulkan::DescriptorSet > (Renderer * renderer, const Vulkan::UniformBufferObject & bank) >;

			/** @brief How the slots are laid out, from the block size and the device's limits. */
			struct Layout
			{
				/** @brief R: min(maxUniformBufferRange, 65536). */
				uint32_t bankSize{0};
				/** @brief The block size raised to the offset alignment: the stride of the slots. */
				uint32_t alignedBlockSize{0};
				/** @brief 0 when one block does not fit in one region of a bank. */
				uint32_t elementsPerBank{0};
				uint32_t frameRegionSize{0};
				uint32_t initialBankCount{0};
			};

			/** @brief The layout for a device's maximum uniform range and offset alignment. */
			[[nodiscard]]
			static Layout computeLayout (uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount, uint64_t maxUniformBufferRange, uint64_t minUniformBufferOffsetAlignment) noexcept;

			/**
			 * @brief Static mode. Makes the banks for the expected element count at once (a failure stops there: a buffer
			 * with no bank is unusable, see bankCount()). A block larger than one region of a bank is refused (Error).
			 */
			SharedUniformBuffer (std::shared_ptr< Vulkan::Device > device, uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount) noexcept;

			/** @brief Dynamic mode: as the static mode, each bank with a descriptor set made by the creator. */
			SharedUniformBuffer (std::shared_ptr< Vulkan::Device > device, Renderer * renderer, descriptor_set_creator_t descriptorSetCreator, uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount) noexcept;

			SharedUniformBuffer (const SharedUniformBuffer & copy) = delete;
			SharedUniformBuffer (SharedUniformBuffer && other) = delete;
			SharedUniformBuffer & operator= (const SharedUniformBuffer & copy) = delete;
			SharedUniformBuffer & operator= (SharedUniformBuffer && other) = delete;
			/** @brief Ends the banks' lasting mappings. */
			~SharedUniformBuffer ();

			/**
			 * @brief Takes the lowest free seat for the owner, growing by a bank when none is free. The token frees the
			 * seat when reset or destroyed (nothing once the buffer is gone). An empty token (Error) when the buffer is full.
			 */
			[[nodiscard]]
			Base::ScopedRegistration addElement (const void * owner, uint32_t & elementIndex) noexcept;

			/** @brief A token that frees that seat for that owner; takes nothing itself. */
			[[nodiscard]]
			Base::ScopedRegistration seatToken (uint32_t elementIndex, const void * owner) noexcept;

			/** @brief Frees the seat if that owner still holds it. */
			void releaseSeat (uint32_t elementIndex, const void * owner) noexcept;

			/** @brief The occupied seats. */
			[[nodiscard]]
			uint32_t elementCount () const noexcept;

			/**
			 * @brief Copies one block into the element's slot of a frame region and makes it visible to the device; false
			 * (Error) for a missing bank or region, or when the write cannot be made visible.
			 */
			bool writeElementData (uint32_t elementIndex, uint32_t frameRegion, const void * data) const noexcept;

			/** @brief The bank, the slot's offset and the aligned block size; all zero (Error) on failure. */
			[[nodiscard]]
			VkDescriptorBufferInfo getDescriptorInfoForElement (uint32_t elementIndex, uint32_t frameRegion) const noexcept;

			/** @brief The bank holding the element, or null (Error). */
			[[nodiscard]]
			const Vulkan::UniformBufferObject * uniformBufferObject (uint32_t elementIndex) const noexcept;

			/** @brief The bank's descriptor set in dynamic mode; null with a Warning in static mode. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * descriptorSet (uint32_t elementIndex) const noexcept;

			/** @brief Adds one bank; false at 256 banks or when the bank cannot be made. */
			bool growOneBank () noexcept;

			[[nodiscard]]
			uint32_t bankSize () const noexcept { return m_layout.bankSize; }

			[[nodiscard]]
			uint32_t bankCount () const noexcept { return m_bankCount.load(std::memory_order_acquire); }

			[[nodiscard]]
			uint32_t uniformBlockSize () const noexcept { return m_uniformBlockSize; }

			[[nodiscard]]
			uint32_t alignedBlockSize () const noexcept { return m_layout.alignedBlockSize; }

			[[nodiscard]]
			uint32_t elementsPerBank () const noexcept { return m_layout.elementsPerBank; }

			[[nodiscard]]
			uint32_t frameRegionCount () const noexcept { return m_frameRegionCount; }

			[[nodiscard]]
			bool isDynamic () const noexcept { return static_cast< bool >(m_descriptorSetCreator); }

		private:

			friend class SharedUniformWriteBatch;

			/* A bank's lasting mapping; null for a bank whose memory was allocated by hand (written through its buffer). */
			struct BankMapping
			{
				std::byte * memory{nullptr};
				bool coherent{true};
			};

			/* The checks of a write: the bank of the element, or null with the Error of a missing bank or region. */
			[[nodiscard]]
			const Vulkan::UniformBufferObject * writableBank (uint32_t elementIndex, uint32_t frameRegion) const noexcept;

			/* Sizes the slots, then makes the initial banks. */
			void initialize (uint32_t expectedElementCount) noexcept;

			/* Makes one bank (with its descriptor set in dynamic mode); the caller holds the seat lock or is the constructor. */
			bool addBuffer () noexcept;

			/* The byte offset of an element's slot in a region of its bank. */
			[[nodiscard]]
			uint64_t slotOffset (uint32_t elementIndex, uint32_t frameRegion) const noexcept
			{
				return static_cast< uint64_t >(frameRegion) * m_layout.frameRegionSize + static_cast< uint64_t >(elementIndex % m_layout.elementsPerBank) * m_layout.alignedBlockSize;
			}

			std::shared_ptr< Vulkan::Device > m_device;
			Renderer * m_renderer{nullptr};
			descriptor_set_creator_t m_descriptorSetCreator;
			uint32_t m_uniformBlockSize;
			uint32_t m_frameRegionCount;
			Layout m_layout;
			/* Fixed arrays: the lock-free readers index them while a bank is added. */
			std::array< std::unique_ptr< Vulkan::UniformBufferObject >, MaxBankCount > m_banks{};
			std::array< std::unique_ptr< Vulkan::DescriptorSet >, MaxBankCount > m_bankDescriptorSets{};
			std::array< BankMapping, MaxBankCount > m_bankMappings{};
			std::atomic< uint32_t > m_bankCount{0};
			std::vector< const void * > m_seats;
			mutable std::mutex m_seatsAccess;
	};

	/**
	 * @brief The blocks one pass writes into one frame region of shared uniform buffers (the rendering thread's flush of
	 * the changed materials): each block is copied at once into its slot of a mapped bank, without a lock or a mapping
	 * call; the slots of non-coherent memory are made visible to the device together by submit(), contiguous slots as
	 * one range. A bank without a lasting mapping is written through its buffer at once.
	 * @note One thread uses a batch. The owners keep their buffers alive until submit(); a batch destroyed with
	 * pending blocks submits them.
	 */
	class SharedUniformWriteBatch final
	{
		public:

			static constexpr auto TracerTag{SharedUniformBuffer::TracerTag};

			/** @brief A batch for frame region 0; see begin(). */
			SharedUniformWriteBatch () noexcept = default;

			SharedUniformWriteBatch (const SharedUniformWriteBatch & copy) = delete;
			SharedUniformWriteBatch (SharedUniformWriteBatch && other) = delete;
			SharedUniformWriteBatch & operator= (const SharedUniformWriteBatch & copy) = delete;
			SharedUniformWriteBatch & operator= (SharedUniformWriteBatch && other) = delete;

			/** @brief Submits what is pending. */
			~SharedUniformWriteBatch ();

			/** @brief Starts a pass over a frame region; what the last pass left pending is submitted first. */
			void begin (uint32_t frameRegion) noexcept;

			/**
			 * @brief Copies one block into the element's slot of the batch's region. False (Error) for a missing bank or
			 * region, or a failed write through a bank's buffer: nothing was written and nothing is pending for it.
			 */
			bool write (const SharedUniformBuffer & buffer, uint32_t elementIndex, const void * data) noexcept;

			/**
			 * @brief As write(), the block copied by copy(void * destination) straight into the slot, for a source that is
			 * read in its own way (a lock-free reader); a bank without a lasting mapping gets it through a staging copy.
			 * copy() is called once and must not throw.
			 */
			template< typename copier_t >
			bool
			writeWith (const SharedUniformBuffer & buffer, uint32_t elementIndex, copier_t && copy) noexcept
			{
				const auto slot = this->slot(buffer, elementIndex);

				if ( slot.bank == nullptr )
				{
					return false;
				}

				if ( slot.memory == nullptr )
				{
					m_staging.resize(slot.size);
					copy(static_cast< void * >(m_staging.data()));

					return writeThroughBank(slot, m_staging.data());
				}

				copy(static_cast< void * >(slot.memory));
				this->keepVisible(slot);

				return true;
			}

			/** @brief Makes the written slots visible to the device and forgets them; false (Error) when a range cannot be flushed. */
			bool submit () noexcept;

			/** @brief The frame region being written. */
			[[nodiscard]]
			uint32_t frameRegion () const noexcept { return m_frameRegion; }

			/** @brief The ranges that submit() flushes (none on coherent memory). */
			[[nodiscard]]
			size_t pendingRanges () const noexcept { return m_ranges.size(); }

		private:

			struct Range
			{
				const Vulkan::UniformBufferObject * bank{nullptr};
				uint64_t offset{0};
				uint64_t size{0};
			};

			/* Where one element's block goes in the batch's region: no bank for a missing bank or region (Error). */
			struct Slot
			{
				const Vulkan::UniformBufferObject * bank{nullptr};
				/* Null for a bank written through its buffer. */
				std::byte * memory{nullptr};
				uint64_t offset{0};
				uint64_t size{0};
				uint64_t stride{0};
				bool coherent{true};
			};

			[[nodiscard]]
			Slot slot (const SharedUniformBuffer & buffer, uint32_t elementIndex) const noexcept;

			/* A block copied into a mapped slot: on non-coherent memory its range is flushed by submit(). */
			void
			keepVisible (const Slot & slot)
			{
				if ( !slot.coherent )
				{
					this->addRange(slot.bank, slot.offset, slot.size, slot.stride);
				}
			}

			/* Writes a block into a slot of a bank without a lasting mapping. */
			static bool writeThroughBank (const Slot & slot, const void * data) noexcept;

			/* Adds a slot of non-coherent memory to the ranges, joined with the last one when they touch. */
			void addRange (const Vulkan::UniformBufferObject * bank, uint64_t offset, uint64_t size, uint64_t stride);

			std::vector< Range > m_ranges;
			std::vector< std::byte > m_staging;
			uint32_t m_frameRegion{0};
	};
}
