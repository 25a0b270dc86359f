#pragma once

#include <memory>
#include <mutex>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief A command pool of one queue family. Pools are shared by several objects: allocation, freeing and the
	 * pool-wide reset take the pool's lock, so buffers of one pool may be made and released from several threads.
	 */
	class CommandPool final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanCommandPool"};

			/**
			 * @brief Describes the pool; nothing is created on the device yet.
			 * @param device The device.
			 * @param queueFamilyIndex The family whose queues execute the pool's buffers.
			 * @param transientBuffers The buffers are short-lived (Vulkan transient bit).
			 * @param resettableBuffers The buffers can be reset one by one (Vulkan reset-command-buffer bit).
			 */
			CommandPool (std::shared_ptr< Device > device, uint32_t queueFamilyIndex, bool transientBuffers, bool resettableBuffers) noexcept;

			CommandPool (const CommandPool & copy) = delete;
			CommandPool (CommandPool && other) = delete;
			CommandPool & operator= (const CommandPool & copy) = delete;
			CommandPool & operator= (CommandPool && other) = delete;

			/** @brief Destroys the pool, and with it every buffer still allocated from it. */
			~CommandPool () override;

			/** @brief Creates the pool. @return false, with an Error, without a device or on failure. */
			bool createOnHardware () override;

			/** @brief Destroys the pool (its buffers with it). @return false, with an Error, without a device. */
			bool destroyFromHardware () override;

			/** @brief Allocates one buffer of the primary or the secondary level; null, with an Error, on failure. Any thread. */
			[[nodiscard]]
			VkCommandBuffer allocateCommandBuffer (bool primaryLevel) const;

			/** @brief Frees one buffer of this pool. Any thread. */
			void freeCommandBuffer (VkCommandBuffer commandBuffer) const;

			/** @brief Resets every buffer of the pool, optionally giving their resources back. @return false, with an Error, on failure. */
			bool resetCommandBuffers (bool releaseResources) const;

			[[nodiscard]]
			VkCommandPool handle () const noexcept { return m_handle; }

			[[nodiscard]]
			uint32_t queueFamilyIndex () const noexcept { return m_createInfo.queueFamilyIndex; }

			[[nodiscard]]
			VkCommandPoolCreateFlags createFlags () const noexcept { return m_createInfo.flags; }

		private:

			VkCommandPool m_handle{VK_NULL_HANDLE};
			VkCommandPoolCreateInfo m_createInfo{};
			mutable std::mutex m_lock;
	};
}
