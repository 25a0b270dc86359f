/*
 * Counts and addresses the equal blocks of a uniform buffer, whose storage is handled by the base
 * Buffer.
 */
#include "UniformBufferObject.hpp"

#include "Device.hpp"
#include "PhysicalDevice.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	UniformBufferObject::UniformBufferObject (std::shared_ptr< Device > device, VkDeviceSize size, uint32_t blockSize, bool hostVisible) noexcept
		: Buffer{std::move(device), 0, size, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, hostVisible}, m_blockSize{blockSize}
	{
	}

	uint32_t
	UniformBufferObject::maxElementCount () const noexcept
	{
		if ( m_blockSize == 0 )
		{
			return 1;
		}

		const auto device = this->device();

		if ( device == nullptr || device->physicalDevice() == nullptr )
		{
			return 0;
		}

		// The division rounds down: a 65536-byte range holds 256 blocks of 256 bytes, or 655 of
		// 100 bytes. The size of this buffer plays no part.
		return device->physicalDevice()->properties().properties.limits.maxUniformBufferRange / m_blockSize;
	}

	VkDescriptorBufferInfo
	UniformBufferObject::getDescriptorInfo (uint32_t element) const
	{
		if ( m_blockSize == 0 )
		{
			TraceWarning{TracerTag} << "The uniform buffer object '' has been built with no block size !";

			return {this->handle(), 0, static_cast< uint32_t >(this->bytes())};
		}

		// Element 3 of 256-byte blocks starts at byte 768.
		return {this->handle(), static_cast< uint32_t >(element * m_blockSize), m_blockSize};
	}
}
