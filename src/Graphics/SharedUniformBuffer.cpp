#include "SharedUniformBuffer.hpp"

#include <algorithm>
#include <cmath>

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Graphics
{
	SharedUniformBuffer::Layout
	SharedUniformBuffer::computeLayout (uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount, uint64_t maxUniformBufferRange, uint64_t minUniformBufferOffsetAlignment) noexcept
	{
		Layout layout;
		const auto alignment = std::max< uint64_t >(1, minUniformBufferOffsetAlignment);
		const auto regions = std::max(1U, frameRegionCount);

		layout.bankSize = static_cast< uint32_t >(std::min< uint64_t >(maxUniformBufferRange, MaxBankSize));
		layout.alignedBlockSize = static_cast< uint32_t >(alignment * static_cast< uint64_t >(std::ceil(static_cast< float >(uniformBlockSize) / static_cast< float >(alignment))));

		if ( layout.alignedBlockSize == 0 )
		{
			return layout;
		}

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

	void
	SharedUniformBuffer::initialize (uint32_t expectedElementCount) noexcept
	{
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
		const auto index = m_bankCount.load(std::memory_order_relaxed);

		if ( index >= MaxBankCount || m_layout.elementsPerBank == 0 )
		{
			return false;
		}

		auto bank = std::make_unique< Vulkan::UniformBufferObject >(m_device, m_layout.bankSize, m_layout.alignedBlockSize, true);

		if ( !bank->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create an UBO of " << m_layout.bankSize << " bytes !";

			return false;
		}

		if ( this->isDynamic() )
		{
			const auto name = "DynamicChunk#" + std::to_string(index);

			auto descriptorSet = m_descriptorSetCreator(m_renderer, *bank);

			if ( descriptorSet == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the descriptor set of the bank '" << name << "' !";

				return false;
			}

			m_bankDescriptorSets[index] = std::move(descriptorSet);
		}

		m_banks[index] = std::move(bank);
		m_seats.resize(static_cast< size_t >(index + 1) * m_layout.elementsPerBank, nullptr);
		/* Published last: a lock-free reader that sees the count sees the bank. */
		m_bankCount.store(index + 1, std::memory_order_release);

		return true;
	}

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

				m_seats[seatCount] = owner;
			}
		}

		return this->seatToken(elementIndex, owner);
	}

	Base::ScopedRegistration
	SharedUniformBuffer::seatToken (uint32_t elementIndex, const void * owner) noexcept
	{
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

	bool
	SharedUniformBuffer::writeElementData (uint32_t elementIndex, uint32_t frameRegion, const void * data) const noexcept
	{
		const auto * bank = this->uniformBufferObject(elementIndex);

		if ( bank == nullptr )
		{
			return false;
		}

		if ( frameRegion >= m_frameRegionCount )
		{
			TraceError{TracerTag} << "Frame region #" << frameRegion << " is beyond the " << m_frameRegionCount << " region(s) of this buffer !";

			return false;
		}

		return bank->writeData(Vulkan::MemoryRegion{data, this->slotOffset(elementIndex, frameRegion), m_uniformBlockSize});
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

		return {bank->handle(), this->slotOffset(elementIndex, frameRegion), m_layout.alignedBlockSize};
	}

	const Vulkan::UniformBufferObject *
	SharedUniformBuffer::uniformBufferObject (uint32_t elementIndex) const noexcept
	{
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

		return m_bankDescriptorSets[bank].get();
	}

	bool
	SharedUniformBuffer::growOneBank () noexcept
	{
		const std::lock_guard< std::mutex > lock{m_seatsAccess};

		return this->addBuffer();
	}
}
