#pragma once

#include <memory>

#include "Buffer.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief A storage buffer read by the shaders through one descriptor over the whole buffer; host-visible by default,
	 * so that its owner maps it and writes it each frame.
	 * @note Threads as Buffer.
	 */
	class ShaderStorageBufferObject final : public Buffer
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanShaderStorageBufferObject"};

			/**
			 * @brief Describes the buffer; nothing is created on the device yet (createOnHardware()).
			 * @param device The device.
			 * @param size The byte size.
			 * @param hostVisible Whether the memory can be mapped and written directly.
			 */
			ShaderStorageBufferObject (std::shared_ptr< Device > device, VkDeviceSize size, bool hostVisible = true) noexcept
				: Buffer{std::move(device), 0, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, hostVisible}
			{
			}

			/** @brief The descriptor range of the whole buffer (offset 0). */
			[[nodiscard]]
			VkDescriptorBufferInfo descriptorInfo () const noexcept { return {this->handle(), 0, this->bytes()}; }
	};
}
