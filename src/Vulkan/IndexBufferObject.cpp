/*
 * Computes the byte size of a 32-bit index buffer, widening the count before multiplying so it
 * cannot wrap, and derives usage from ray-tracing support.
 */
#include "IndexBufferObject.hpp"

#include "Device.hpp"

namespace Ovl::Vulkan
{
	IndexBufferObject::IndexBufferObject (const std::shared_ptr< Device > & device, uint32_t indexCount) noexcept
		: Buffer{device, 0, static_cast< VkDeviceSize >(indexCount) * sizeof(uint32_t), usageFor(device != nullptr && device->rayTracingEnabled()), false}, m_indexCount{indexCount}
	{
	}

	VkBufferUsageFlags
	IndexBufferObject::usageFor (bool rayTracing) noexcept
	{
		return geometryUsage(VK_BUFFER_USAGE_INDEX_BUFFER_BIT, rayTracing);
	}
}
