#pragma once

#include <cstdint>
#include <memory>

#include "Buffer.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief A buffer of float vertices: vertex count × floats per vertex. On a ray-tracing device it also feeds
	 * acceleration-structure builds.
	 */
	class VertexBufferObject final : public Buffer
	{
		public:

			/**
			 * @brief Describes the buffer; nothing is created on the device yet.
			 * @param device The device.
			 * @param vertexCount The number of vertices.
			 * @param vertexElementCount The floats per vertex.
			 * @param hostVisible Whether the memory can be written directly.
			 */
			VertexBufferObject (const std::shared_ptr< Device > & device, uint32_t vertexCount, uint32_t vertexElementCount, bool hostVisible) noexcept;

			[[nodiscard]]
			uint32_t vertexCount () const noexcept { return m_vertexCount; }

			[[nodiscard]]
			uint32_t vertexElementCount () const noexcept { return m_vertexElementCount; }

			/** @brief The usage of a vertex buffer on a device with or without ray tracing. */
			[[nodiscard]]
			static VkBufferUsageFlags usageFor (bool rayTracing) noexcept;

		private:

			uint32_t m_vertexCount;
			uint32_t m_vertexElementCount;
	};
}
