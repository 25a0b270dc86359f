/*
 * Cuts large uniform buffers into fixed slots, one per element and frame region, and copies blocks
 * into them. The constructors size the slots once from the device limits, then make the first
 * banks; later growth comes from taking a seat when none is free, or on request. An element index
 * gives its bank by division and its slot by remainder, so it stays valid as banks are added. A
 * mutex guards the seats, while writes and lookups rely on the bank count being raised after the
 * bank is stored. The batch reuses the same checks and offsets but delays flushes until it is
 * submitted.
 */
#include "SharedUniformBuffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Graphics
{
	// Works on plain numbers, without a device. With a 200-byte block, an alignment of 256, 3
	// regions and a 65536-byte range, the stride is 256, a region holds 65536 / 3 / 256 = 85 slots
	// and spans 85 * 256 = 21760 bytes. The regions then start at 0, 21760 and 43520, all
	// multiples of the stride, so each slot offset meets the alignment.
	SharedUniformBuffer::Layout
	SharedUniformBuffer::computeLayout (uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount, uint64_t maxUniformBufferRange, uint64_t minUniformBufferOffsetAlignment) noexcept
	{
		Layout layout;
		// At least 1, as both values divide below.
		const auto alignment = std::max< uint64_t >(1, minUniformBufferOffsetAlignment);
		const auto regions = std::max(1U, frameRegionCount);

		// Clamped in 64 bits before the cast, so a device range beyond 32 bits is not cut to a
		// wrong small number.
		layout.bankSize = static_cast< uint32_t >(std::min< uint64_t >(maxUniformBufferRange, MaxBankSize));
		layout.alignedBlockSize = static_cast< uint32_t >(alignment * static_cast< uint64_t >(std::ceil(static_cast< float >(uniformBlockSize) / static_cast< float >(alignment))));

		// An empty block has a stride of 0: leaving here avoids the division by it and keeps
		// elementsPerBank at 0, which marks the layout as unusable.
		if ( layout.alignedBlockSize == 0 )
		{
			return layout;
		}

		// Both divisions round down, so the bytes left at the end of a bank belong to no region.
		layout.elementsPerBank = (layout.bankSize / regions) / layout.alignedBlockSize;
		layout.frameRegionSize = layout.elementsPerBank * layout.alignedBlockSize;
		layout.initialBankCount = expectedElementCount == 0 ? 1 : static_cast< uint32_t >(std::ceil(static_cast< float >(layout.alignedBlockSize) * static_cast< float >(expectedElementCount) / static_cast< float >(layout.bankSize)));
		layout.initialBankCount = std::min(layout.initialBankCount, MaxBankCount);

		return layout;
	}

	SharedUniformBuffer::SharedUniformBuffer (std::shared_ptr< Vulkan::Device > device, uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount) noexcept
		: m_device{std::move(device)}, m_uniformBlockSize{uniformBlockSize}, m_frameRegionCount{std::max(1U, frameRegionCount)}
	{
		this->initialize(expectedElementCount);
	}

	SharedUniformBuffer::SharedUniformBuffer (std::shared_ptr< Vulkan::Device > device, Renderer * renderer, descriptor_set_creator_t descriptorSetCreator, uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount) noexcept
		: m_device{std::move(device)}, m_renderer{renderer}, m_descriptorSetCreator{std::move(descriptorSetCreator)}, m_uniformBlockSize{uniformBlockSize}, m_frameRegionCount{std::max(1U, frameRegionCount)}
	{
		this->initialize(expectedElementCount);
	}

	SharedUniformBuffer::~SharedUniformBuffer ()
	{
		const auto count = m_bankCount.load(std::memory_order_acquire);

		// Only counted banks are visited: one that failed in addBuffer() was already unmapped
		// there. Banks without a lasting mapping have nothing to end.
		for ( uint32_t index = 0; index < count; ++index )
		{
			if ( m_bankMappings[index].memory != nullptr )
			{
				m_banks[index]->unmapMemory(0, m_layout.bankSize);
			}
		}
	}

	void
	SharedUniformBuffer::initialize (uint32_t expectedElementCount) noexcept
	{
		// Leaving here keeps the layout at zero: addBuffer() then refuses every bank, addElement()
		// returns an empty token and the lookups return null.
		if ( m_device == nullptr || m_device->physicalDevice() == nullptr )
		{
			TraceError{TracerTag} << "No device to make the banks of this shared uniform buffer !";

			return;
		}

		const auto & limits = m_device->physicalDevice()->properties().properties.limits;
		m_layout = computeLayout(m_uniformBlockSize, expectedElementCount, m_frameRegionCount, limits.maxUniformBufferRange, limits.minUniformBufferOffsetAlignment);

		/* A block that does not fit in one region of a bank would give banks without seats. */
		if ( m_uniformBlockSize == 0 || m_layout.elementsPerBank == 0 )
		{
			TraceError{TracerTag} << "A uniform block of " << m_uniformBlockSize << " bytes does not fit " << m_frameRegionCount << " frame region(s) of a " << m_layout.bankSize << " bytes bank !";

			return;
		}

		for ( uint32_t bank = 0; bank < m_layout.initialBankCount; ++bank )
		{
			if ( !this->addBuffer() )
			{
				break;
			}
		}
	}

	bool
	SharedUniformBuffer::addBuffer () noexcept
	{
		// Relaxed is enough: the count changes only in this method, whose calls are serialized by
		// the seat lock or made by the constructor.
		const auto index = m_bankCount.load(std::memory_order_relaxed);

		if ( index >= MaxBankCount || m_layout.elementsPerBank == 0 )
		{
			return false;
		}

		auto bank = std::make_unique< Vulkan::UniformBufferObject >(m_device, m_layout.bankSize, m_layout.alignedBlockSize, true);

		// Until the bank is stored at the end, each failure only drops local objects: the count,
		// the seats and the existing banks stay as they were.
		if ( !bank->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create an UBO of " << m_layout.bankSize << " bytes !";

			return false;
		}

		/* A bank from the allocator is mapped once for its whole life (its block's mapping is shared and counted); memory
		 * allocated by hand may hold one mapping at a time, so such a bank is mapped for each write by its buffer. */
		BankMapping mapping;

		if ( bank->usesAllocator() )
		{
			mapping.memory = static_cast< std::byte * >(bank->mapMemory(0, m_layout.bankSize));

			if ( mapping.memory == nullptr )
			{
				TraceError{TracerTag} << "Unable to map an UBO of " << m_layout.bankSize << " bytes !";

				return false;
			}

			// Read only for mapped banks: the others keep the default, and their writes go through
			// the buffer before this flag matters.
			mapping.coherent = bank->isHostCoherent();
		}

		if ( this->isDynamic() )
		{
			const auto name = "DynamicChunk#" + std::to_string(index);

			auto descriptorSet = m_descriptorSetCreator(m_renderer, *bank);

			if ( descriptorSet == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the descriptor set of the bank '" << name << "' !";

				// The destructor unmaps only published banks, so this one has to be unmapped here.
				if ( mapping.memory != nullptr )
				{
					bank->unmapMemory(0, m_layout.bankSize);
				}

				return false;
			}

			m_bankDescriptorSets[index] = std::move(descriptorSet);
		}

		m_banks[index] = std::move(bank);
		m_bankMappings[index] = mapping;
		// The new seats are null, thus free, and the old ones keep their positions. With 85
		// elements per bank, the second bank brings the seats from 85 to 170.
		m_seats.resize(static_cast< size_t >(index + 1) * m_layout.elementsPerBank, nullptr);
		/* Published last: a lock-free reader that sees the count sees the bank. */
		m_bankCount.store(index + 1, std::memory_order_release);

		return true;
	}

	// The search, the growth and the taking of the seat share one lock, so two threads cannot get
	// the same index. The owner must not be null, since null marks a free seat. On failure the
	// index is left at the seat count, which no bank holds: check the token before using it.
	Base::ScopedRegistration
	SharedUniformBuffer::addElement (const void * owner, uint32_t & elementIndex) noexcept
	{
		{
			const std::lock_guard< std::mutex > lock{m_seatsAccess};

			elementIndex = 0;

			const auto freeSeat = std::find(m_seats.begin(), m_seats.end(), nullptr);

			if ( freeSeat != m_seats.end() )
			{
				*freeSeat = owner;
				elementIndex = static_cast< uint32_t >(freeSeat - m_seats.begin());
			}
			else
			{
				const auto seatCount = static_cast< uint32_t >(m_seats.size());
				elementIndex = seatCount;

				if ( !this->addBuffer() )
				{
					TraceError{TracerTag} << "The shared uniform buffer is full at " << seatCount << " elements (" << m_bankCount.load(std::memory_order_relaxed) << " banks of " << m_layout.elementsPerBank << ") and cannot grow any further ! The owner will fail to load and its geometry will leave the scene.";

					return {};
				}

				// addBuffer() has just extended the seats, so the old count is the first seat of
				// the new bank: with 170 seats taken and 85 per bank, element 170 is slot 0 of
				// bank 2.
				m_seats[seatCount] = owner;
			}
		}

		return this->seatToken(elementIndex, owner);
	}

	Base::ScopedRegistration
	SharedUniformBuffer::seatToken (uint32_t elementIndex, const void * owner) noexcept
	{
		// A weak reference, so a token neither keeps the buffer alive nor touches it once gone;
		// locking it holds the buffer through the release.
		return Base::ScopedRegistration{[weak = this->weak_from_this(), elementIndex, owner] {
			if ( const auto buffer = weak.lock(); buffer != nullptr )
			{
				buffer->releaseSeat(elementIndex, owner);
			}
		}};
	}

	void
	SharedUniformBuffer::releaseSeat (uint32_t elementIndex, const void * owner) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_seatsAccess};

		// The owner is compared because the seat may have been freed and given to another one
		// since: a late release then leaves the new owner in place.
		if ( elementIndex < m_seats.size() && m_seats[elementIndex] == owner )
		{
			m_seats[elementIndex] = nullptr;
		}
	}

	uint32_t
	SharedUniformBuffer::elementCount () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_seatsAccess};

		return static_cast< uint32_t >(std::count_if(m_seats.begin(), m_seats.end(), [] (const void * seat) { return seat != nullptr; }));
	}

	const Vulkan::UniformBufferObject *
	SharedUniformBuffer::writableBank (uint32_t elementIndex, uint32_t frameRegion) const noexcept
	{
		/* The usual case without a call: the errors come from the lookups below. */
		if ( m_layout.elementsPerBank != 0 && frameRegion < m_frameRegionCount )
		{
			if ( const auto index = elementIndex / m_layout.elementsPerBank; index < this->bankCount() )
			{
				return m_banks[index].get();
			}
		}

		// Reached only when a check above failed. A missing bank is reported first, so when the
		// region is wrong too, only the bank's error appears.
		const auto * bank = this->uniformBufferObject(elementIndex);

		if ( bank == nullptr )
		{
			return nullptr;
		}

		if ( frameRegion >= m_frameRegionCount )
		{
			TraceError{TracerTag} << "Frame region #" << frameRegion << " is beyond the " << m_frameRegionCount << " region(s) of this buffer !";

			return nullptr;
		}

		return bank;
	}

	// The data must hold at least uniformBlockSize() bytes. No lock is taken, so two threads must
	// not write the same slot of the same region at once.
	bool
	SharedUniformBuffer::writeElementData (uint32_t elementIndex, uint32_t frameRegion, const void * data) const noexcept
	{
		const auto * bank = this->writableBank(elementIndex, frameRegion);

		if ( bank == nullptr )
		{
			return false;
		}

		// Valid only after writableBank() has accepted the element: both the offset and the
		// mapping index divide by elementsPerBank. With 85 slots of 256 bytes per region, element
		// 90 in region 2 lies in bank 1 at 2 * 21760 + 5 * 256 = 44800.
		const auto offset = this->slotOffset(elementIndex, frameRegion);
		const auto & mapping = m_bankMappings[elementIndex / m_layout.elementsPerBank];

		if ( mapping.memory == nullptr )
		{
			return bank->writeData(Vulkan::MemoryRegion{data, offset, m_uniformBlockSize});
		}

		std::memcpy(mapping.memory + offset, data, m_uniformBlockSize);

		if ( !mapping.coherent && !bank->flushMappedMemory(offset, m_uniformBlockSize) )
		{
			TraceError{TracerTag} << "Unable to flush the slot of element #" << elementIndex << " in frame region #" << frameRegion << " !";

			return false;
		}

		return true;
	}

	VkDescriptorBufferInfo
	SharedUniformBuffer::getDescriptorInfoForElement (uint32_t elementIndex, uint32_t frameRegion) const noexcept
	{
		const auto * bank = this->uniformBufferObject(elementIndex);

		if ( bank == nullptr )
		{
			TraceError{TracerTag} << "Cannot get descriptor info for element #" << elementIndex << " - no UBO found!";

			return {};
		}

		if ( frameRegion >= m_frameRegionCount )
		{
			TraceError{TracerTag} << "Cannot get descriptor info for element #" << elementIndex << " - frame region #" << frameRegion << " is beyond the " << m_frameRegionCount << " region(s) of this buffer !";

			return {};
		}

		// The range is the stride, not the block size: 256 bytes for a block of 200. It ends where
		// the next slot starts.
		return {bank->handle(), this->slotOffset(elementIndex, frameRegion), m_layout.alignedBlockSize};
	}

	const Vulkan::UniformBufferObject *
	SharedUniformBuffer::uniformBufferObject (uint32_t elementIndex) const noexcept
	{
		// The 0 only avoids a division by zero for an unusable layout and gives the error a
		// number; the next test still refuses the element.
		const auto bank = m_layout.elementsPerBank == 0 ? 0 : elementIndex / m_layout.elementsPerBank;

		if ( m_layout.elementsPerBank == 0 || bank >= this->bankCount() )
		{
			TraceError{TracerTag} << "There is no uniform buffer object #" << bank << " !";

			return nullptr;
		}

		return m_banks[bank].get();
	}

	const Vulkan::DescriptorSet *
	SharedUniformBuffer::descriptorSet (uint32_t elementIndex) const noexcept
	{
		if ( !this->isDynamic() )
		{
			TraceWarning{TracerTag} << "This shared uniform buffer don't use a dynamic uniform buffer with a single descriptor set.";

			return nullptr;
		}

		const auto bank = m_layout.elementsPerBank == 0 ? 0 : elementIndex / m_layout.elementsPerBank;

		if ( m_layout.elementsPerBank == 0 || bank >= this->bankCount() )
		{
			TraceError{TracerTag} << "There is no descriptor set #" << bank << " !";

			return nullptr;
		}

		// One set serves the whole bank: with 85 elements per bank, elements 0 to 84 get the same
		// pointer.
		return m_bankDescriptorSets[bank].get();
	}

	bool
	SharedUniformBuffer::growOneBank () noexcept
	{
		// The lock addElement() takes, as adding a bank resizes the seats and may move their
		// storage.
		const std::lock_guard< std::mutex > lock{m_seatsAccess};

		return this->addBuffer();
	}

	SharedUniformWriteBatch::~SharedUniformWriteBatch ()
	{
		// A destructor cannot return the result; a failed flush is still traced by submit().
		static_cast< void >(this->submit());
	}

	void
	SharedUniformWriteBatch::begin (uint32_t frameRegion) noexcept
	{
		// Submitted before the region changes, so a flush error names the region the blocks were
		// written for. The ranges hold full bank offsets and do not depend on the region.
		static_cast< void >(this->submit());

		m_frameRegion = frameRegion;
	}

	SharedUniformWriteBatch::Slot
	SharedUniformWriteBatch::slot (const SharedUniformBuffer & buffer, uint32_t elementIndex) const noexcept
	{
		const auto * bank = buffer.writableBank(elementIndex, m_frameRegion);

		if ( bank == nullptr )
		{
			return {};
		}

		const auto offset = buffer.slotOffset(elementIndex, m_frameRegion);
		const auto & mapping = buffer.m_bankMappings[elementIndex / buffer.m_layout.elementsPerBank];

		// The null test keeps the offset from being added to a null mapping, as the callers take a
		// null memory as the sign to write through the bank.
		return {bank, mapping.memory == nullptr ? nullptr : mapping.memory + offset, offset, buffer.m_uniformBlockSize, buffer.m_layout.alignedBlockSize, mapping.coherent};
	}

	bool
	SharedUniformWriteBatch::writeThroughBank (const Slot & slot, const void * data) noexcept
	{
		return slot.bank->writeData(Vulkan::MemoryRegion{data, slot.offset, slot.size});
	}

	bool
	SharedUniformWriteBatch::write (const SharedUniformBuffer & buffer, uint32_t elementIndex, const void * data) noexcept
	{
		const auto slot = this->slot(buffer, elementIndex);

		if ( slot.bank == nullptr )
		{
			return false;
		}

		if ( slot.memory == nullptr )
		{
			return writeThroughBank(slot, data);
		}

		// The copy comes first: a range stands for bytes already in the mapping, ready to be
		// flushed.
		std::memcpy(slot.memory, data, slot.size);
		this->keepVisible(slot);

		return true;
	}

	void
	SharedUniformWriteBatch::addRange (const Vulkan::UniformBufferObject * bank, uint64_t offset, uint64_t size, uint64_t stride)
	{
		/* The next slot starts one stride after the last one: the padding between them belongs to the last slot. */
		if ( !m_ranges.empty() )
		{
			auto & last = m_ranges.back();

			// With 200-byte blocks and a stride of 256, a range at 0 of 200 bytes accepts offset
			// 256 (0 + 200 + 56) and grows to 456 bytes, then accepts 512. Only the last range is
			// compared: writes alternating between two banks, or going down the offsets, add a
			// range each time.
			if ( last.bank == bank && offset >= last.offset && offset <= last.offset + last.size + (stride - size) )
			{
				// The maximum keeps the range whole when a slot inside it is written again.
				last.size = std::max(last.size, offset + size - last.offset);

				return;
			}
		}

		m_ranges.push_back({bank, offset, size});
	}

	bool
	SharedUniformWriteBatch::submit () noexcept
	{
		bool flushed = true;

		for ( const auto & range : m_ranges )
		{
			// A failure does not stop the loop: the other ranges still get their flush.
			if ( !range.bank->flushMappedMemory(range.offset, range.size) )
			{
				TraceError{TracerTag} << "Unable to flush " << range.size << " bytes at offset " << range.offset << " of a bank in frame region #" << m_frameRegion << " !";

				flushed = false;
			}
		}

		// Failed ranges are dropped too: calling submit() again does not retry them, the blocks
		// have to be written again.
		m_ranges.clear();

		return flushed;
	}
}
