/*
 * Ties one Vulkan descriptor set to the pool and layout it comes from, and writes buffers and
 * acceleration structures into it. The create method obtains the handle and notes the pool's
 * generation, which destroy later compares to learn whether a reset has already recycled the set.
 * Every write first passes checkWritable, then describes its resource and ends in update, which
 * addresses the set and calls Vulkan.
 */
#include "DescriptorSet.hpp"

#include "Tracer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Vulkan
{
	DescriptorSet::DescriptorSet (std::shared_ptr< DescriptorPool > descriptorPool, std::shared_ptr< DescriptorSetLayout > descriptorSetLayout) noexcept
		: m_descriptorPool{std::move(descriptorPool)}, m_descriptorSetLayout{std::move(descriptorSetLayout)}
	{
	}

	DescriptorSet::~DescriptorSet ()
	{
		/* A set never allocated has nothing to give back. */
		if ( m_handle != VK_NULL_HANDLE )
		{
			this->destroy();
		}
	}

	bool
	DescriptorSet::create ()
	{
		if ( m_descriptorPool == nullptr || !m_descriptorPool->isCreated() )
		{
			TraceError{TracerTag} << "Descriptor pool is null or not created to allocate this descriptor set !";

			return false;
		}

		if ( m_descriptorSetLayout == nullptr )
		{
			TraceError{TracerTag} << "No descriptor set layout to allocate this descriptor set !";

			return false;
		}

		// Read before the allocation on purpose. If another thread resets the pool in between, the
		// noted number is merely too old and destroy skips the free, leaving the set to the next
		// reset. Read afterwards, it could make an already recycled handle look current.
		m_poolGeneration = m_descriptorPool->generation();
		m_handle = m_descriptorPool->allocateDescriptorSet(*m_descriptorSetLayout);

		if ( m_handle == VK_NULL_HANDLE )
		{
			return false;
		}

		this->setCreated();

		return true;
	}

	bool
	DescriptorSet::destroy ()
	{
		if ( m_descriptorPool == nullptr || !m_descriptorPool->isCreated() )
		{
			TraceError{TracerTag} << "No or uninitialized descriptor pool to destroy this descriptor set !";

			return false;
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			/* A pool that cannot free sets one by one reclaims them at its reset or destruction; a set the pool's
			 * reset already recycled is not freed again. */
			if ( m_descriptorPool->canFreeDescriptorSets() && m_descriptorPool->generation() == m_poolGeneration )
			{
				m_descriptorPool->freeDescriptorSet(m_handle);
			}

			// Forgotten whether or not a free took place, so the destructor does not destroy the
			// set a second time.
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}

	bool
	DescriptorSet::update (VkWriteDescriptorSet write) const
	{
		// The structure is a copy, so the shared fields are filled here without touching the
		// caller's. The pointers inside still lead to the caller's locals, which is enough because
		// Vulkan reads them during the call. That call returns nothing, hence the constant true;
		// the callers have already checked the set.
		write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		write.dstSet = m_handle;
		write.dstArrayElement = 0;
		write.descriptorCount = 1;

		vkUpdateDescriptorSets(m_descriptorPool->device()->handle(), 1, &write, 0, nullptr);

		return true;
	}

	bool
	DescriptorSet::checkWritable () const
	{
		if ( !this->isCreated() )
		{
			TraceError{TracerTag} << "The descriptor set is not yet created ! Unable to write into it.";

			return false;
		}

		return true;
	}

	bool
	DescriptorSet::writeBuffer (uint32_t binding, VkDescriptorType descriptorType, const VkDescriptorBufferInfo & bufferInfo) const
	{
		if ( !this->checkWritable() )
		{
			return false;
		}

		if ( bufferInfo.buffer == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "The descriptor buffer info has a null buffer handle !";

			return false;
		}

		VkWriteDescriptorSet write{};
		write.dstBinding = binding;
		write.descriptorType = descriptorType;
		write.pBufferInfo = &bufferInfo;

		return this->update(write);
	}

	bool
	DescriptorSet::writeUniformBuffer (uint32_t binding, const VkDescriptorBufferInfo & bufferInfo) const
	{
		return this->writeBuffer(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, bufferInfo);
	}

	bool
	DescriptorSet::writeStorageBuffer (uint32_t binding, const VkDescriptorBufferInfo & bufferInfo) const
	{
		return this->writeBuffer(binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, bufferInfo);
	}

	bool
	DescriptorSet::writeAccelerationStructure (uint32_t binding, VkAccelerationStructureKHR accelerationStructure) const
	{
		if ( !this->checkWritable() )
		{
			return false;
		}

		if ( accelerationStructure == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "The acceleration structure handle is null !";

			return false;
		}

		// Vulkan takes acceleration structures from this chained structure rather than from a
		// buffer or image pointer. Its count must equal the descriptorCount of the write, which
		// update sets to 1.
		VkWriteDescriptorSetAccelerationStructureKHR structureInfo{};
		structureInfo.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
		structureInfo.accelerationStructureCount = 1;
		structureInfo.pAccelerationStructures = &accelerationStructure;

		VkWriteDescriptorSet write{};
		write.pNext = &structureInfo;
		write.dstBinding = binding;
		write.descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;

		return this->update(write);
	}

	bool
	DescriptorSet::writeUniformBufferObject (uint32_t binding, const UniformBufferObject & uniformBufferObject, uint32_t elementIndex) const
	{
		if ( !this->checkWritable() )
		{
			return false;
		}

		if ( !uniformBufferObject.isCreated() )
		{
			TraceError{TracerTag} << "The uniform buffer object is not created !";

			return false;
		}

		// Starts as the whole buffer; the block below narrows it to one element when the object
		// has a block size.
		VkDescriptorBufferInfo bufferInfo{uniformBufferObject.handle(), 0, uniformBufferObject.bytes()};

		if ( const uint64_t blockSize = uniformBufferObject.blockSize(); blockSize > 0 )
		{
			/* Computed wide: an element past the buffer must not wrap into a valid-looking offset. */
			const uint64_t offset = uint64_t{elementIndex} * blockSize;

			// With blocks of 256 bytes in a buffer of 1024, element 3 ends at 768 + 256 = 1024 and
			// is accepted, while element 4 would end at 1280 and is refused.
			if ( offset + blockSize > uniformBufferObject.bytes() )
			{
				TraceError{TracerTag} << "The element #" << elementIndex << " lies outside the uniform buffer object !";

				return false;
			}

			bufferInfo.offset = offset;
			bufferInfo.range = blockSize;
		}

		VkWriteDescriptorSet write{};
		write.dstBinding = binding;
		write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
		write.pBufferInfo = &bufferInfo;

		return this->update(write);
	}

	bool
	DescriptorSet::writeUniformBufferObjectDynamic (uint32_t binding, const UniformBufferObject & uniformBufferObject) const
	{
		if ( !this->checkWritable() )
		{
			return false;
		}

		if ( !uniformBufferObject.isCreated() )
		{
			TraceError{TracerTag} << "The uniform buffer object is not created !";

			return false;
		}

		// Described from element 0 because Vulkan adds the dynamic offset given at bind time to
		// the offset stored here; a non-zero start would shift every element.
		const auto bufferInfo = uniformBufferObject.getDescriptorInfo(0);

		VkWriteDescriptorSet write{};
		write.dstBinding = binding;
		write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
		write.pBufferInfo = &bufferInfo;

		return this->update(write);
	}
}
