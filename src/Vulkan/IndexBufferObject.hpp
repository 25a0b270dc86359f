#pragma once

#include <cstdint>
#include <memory>

#include "Buffer.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief A device-local buffer of 32-bit indices, uploaded through the transfer manager. On a ray-tracing device it
	 * also feeds acceleration-structure builds.
	 */
	class IndexBufferObject final : public Buffer
	{
		public:

			/**
			 * @brief Describes the buffer of indexCount × 4 bytes; nothing is created on the device yet.
			 * @param device The device.
			 * @param indexCount The number of 32-bit indices.
			 */
			IndexBufferObject (const std::shared_ptr< Device > & device, uint32_t indexCount) noexcept;

			/** @brief The number of indices. */
			[[nodiscard]]
			uint32_t indexCount () const noexcept { return m_indexCount; }

			/** @brief The usage of an index buffer on a device with or without ray tracing. */
			[[nodiscard]]
			static VkBufferUsageFlags usageFor (bool rayTracing) noexcept;

		private:

			uint32_t m_indexCount;
	};
}
