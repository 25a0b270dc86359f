/*
 * Ties one material to one slot of a shared uniform buffer that holds a copy of the slot for each
 * frame region. join() comes first: the descriptor sets, the writes and the offsets all derive
 * from the buffer and index it stores. writeEveryRegion() starts the stale-region tracking that
 * later single-region uploads rely on, and reset() undoes everything.
 */
#include "SharedUniformElement.hpp"

#include "Tracer.hpp"

namespace Ovl::Graphics::Material
{
	bool
	SharedUniformElement::join (std::shared_ptr< SharedUniformBuffer > buffer, const void * owner, const char * traceTag, const char * kind) noexcept
	{
		if ( buffer == nullptr )
		{
			TraceError{traceTag} << "Unable to get the shared uniform buffer !";

			return false;
		}

		uint32_t index = 0;
		// The seat stays local until it is known to be valid, so a failed join leaves the members
		// unchanged.
		auto seat = buffer->addElement(owner, index);

		if ( !seat )
		{
			TraceError{traceTag} << "Unable to add the " << kind << " material to the shared uniform buffer !";

			return false;
		}

		m_buffer = std::move(buffer);
		m_seat = std::move(seat);
		m_index = index;

		return true;
	}

	bool
	SharedUniformElement::acceptsFrameRegions (uint32_t regions, const char * traceTag, const char * kind, const std::string & materialName)
	{
		// The limit is the capacity of m_descriptorSets, one set per region; exactly
		// MaxFrameRegions is accepted.
		if ( regions > MaxFrameRegions )
		{
			TraceError{traceTag} << "The shared uniform buffer has " << regions << " frame regions, beyond " << MaxFrameRegions << " for " << kind << " material '" << materialName << "' !";

			return false;
		}

		return true;
	}

	std::unique_ptr< Vulkan::DescriptorSet >
	SharedUniformElement::makeDescriptorSet (const std::shared_ptr< Vulkan::DescriptorPool > & pool, const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout, uint32_t uniformBinding, uint32_t region, const char * traceTag, const char * kind, const std::string & materialName) const
	{
		auto set = std::make_unique< Vulkan::DescriptorSet >(pool, layout);

		if ( !set->create() )
		{
			TraceError{traceTag} << "Unable to create the descriptor set #" << region << " for " << kind << " material '" << materialName << "' !";

			return nullptr;
		}

		// Each set points at this element's copy in its own region. m_buffer must be set, which
		// createDescriptorSets() checks beforehand.
		if ( !set->writeUniformBuffer(uniformBinding, m_buffer->getDescriptorInfoForElement(m_index, region)) )
		{
			TraceError{traceTag} << "Unable to write the uniform buffer to the descriptor set #" << region << " of " << kind << " material '" << materialName << "' !";

			return nullptr;
		}

		return set;
	}

	bool
	SharedUniformElement::writeRegion (uint32_t frameRegion, const void * block) const noexcept
	{
		return m_buffer != nullptr && m_buffer->writeElementData(m_index, frameRegion, block);
	}

	bool
	SharedUniformElement::writeEveryRegion (const void * block) noexcept
	{
		if ( m_buffer == nullptr )
		{
			return false;
		}

		// Done before the writes, so a mark made by another thread during them is kept and leads
		// to a new upload.
		m_dirtyRegions.reset(m_buffer->frameRegionCount());

		for ( uint32_t region = 0; region < m_dirtyRegions.regionCount(); ++region )
		{
			if ( !this->writeRegion(region, block) )
			{
				return false;
			}
		}

		return true;
	}

	uint32_t
	SharedUniformElement::alignment () const noexcept
	{
		return m_buffer != nullptr ? m_buffer->alignedBlockSize() : 0U;
	}

	uint32_t
	SharedUniformElement::offset () const noexcept
	{
		// Also keeps the modulo below from dividing by zero.
		if ( m_buffer == nullptr || m_buffer->elementsPerBank() == 0 )
		{
			return 0;
		}

		// With 100 elements per bank and 256-byte blocks, index 205 is element 5 of its bank, at
		// offset 1280.
		return (m_index % m_buffer->elementsPerBank()) * m_buffer->alignedBlockSize();
	}

	void
	SharedUniformElement::reset () noexcept
	{
		// Marking stops first, then the seat and the sets go while the buffer is still held, as
		// this may be its last reference.
		m_dirtyRegions.clear();
		m_seat.reset();
		m_descriptorSets.clear();
		m_buffer.reset();
		m_index = 0;
	}
}
