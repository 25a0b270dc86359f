#pragma once

#include <cstdint>
#include <memory>

#include "Buffer.hpp"

namespace Ovl::Vulkan
{
	/** @brief A uniform buffer cut into equal blocks, one per element (a block size of 0: one undivided block). */
	class UniformBufferObject final : public Buffer
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanUniformBufferObject"};

			/**
			 * @brief Describes the buffer; nothing is created on the device yet.
			 * @param device The device.
			 * @param size The byte size of the whole buffer.
			 * @param blockSize The byte size of one element, 0 for an undivided buffer.
			 * @param hostVisible Whether the memory can be written directly.
			 */
			UniformBufferObject (std::shared_ptr< Device > device, VkDeviceSize size, uint32_t blockSize = 0, bool hostVisible = false) noexcept;

			[[nodiscard]]
			uint32_t blockSize () const noexcept { return m_blockSize; }

			/** @brief The elements one descriptor range can address: the device's largest uniform range / block size (1 without blocks). */
			[[nodiscard]]
			uint32_t maxElementCount () const noexcept;

			/** @brief The block of an element (offset = element × block size); without blocks the whole buffer, with a Warning. */
			[[nodiscard]]
			VkDescriptorBufferInfo getDescriptorInfo (uint32_t element) const;

		private:

			uint32_t m_blockSize;
	};
}
