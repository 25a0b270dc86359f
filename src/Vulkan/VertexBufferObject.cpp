/*
 * Works out the byte size and usage flags of a float vertex buffer for the base Buffer.
 */
#include "VertexBufferObject.hpp"

#include "Device.hpp"

namespace Ovl::Vulkan
{
	// Widening the count first keeps the product in 64 bits: 3 vertices of 8 floats take 3 × 8 × 4
	// = 96 bytes.
	VertexBufferObject::VertexBufferObject (const std::shared_ptr< Device > & device, uint32_t vertexCount, uint32_t vertexElementCount, bool hostVisible) noexcept
		: Buffer{device, 0, static_cast< VkDeviceSize >(vertexCount) * vertexElementCount * sizeof(float), usageFor(device != nullptr && device->rayTracingEnabled()), hostVisible},
		m_vertexCount{vertexCount},
		m_vertexElementCount{vertexElementCount}
	{
	}

	VkBufferUsageFlags
	VertexBufferObject::usageFor (bool rayTracing) noexcept
	{
		return geometryUsage(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, rayTracing);
	}
}
