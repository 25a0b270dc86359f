#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "Support/VulkanTesting.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A started instance (validation layer on, errors fail the test) and its graphics device, with a command pool
	 * on the primary queue's family for small recordings.
	 */
	class VulkanDeviceFixture : public ::testing::Test
	{
		protected:

			void SetUp () override;

			void TearDown () override;

			/** @brief Changes the settings before the instance starts (a fixture for devices without the memory allocator, for example). */
			virtual void configureSettings (Settings & /*settings*/) { }

			/** @brief A primary command buffer of the fixture's pool, not begun. */
			[[nodiscard]]
			VkCommandBuffer allocateCommandBuffer ();

			/** @brief A recorded command buffer that fills a small buffer of the fixture (some real work). */
			[[nodiscard]]
			VkCommandBuffer recordFill (uint32_t value);

			/** @brief A recorded command buffer that holds the queue until the host sets the event. */
			[[nodiscard]]
			VkCommandBuffer recordWaitForHostEvent (VkEvent event);

			/** @brief A buffer without memory; VK_NULL_HANDLE on failure. */
			[[nodiscard]]
			VkBuffer createBuffer (VkDeviceSize size, VkBufferUsageFlags usage);

			[[nodiscard]]
			VkMemoryRequirements bufferRequirements (VkBuffer buffer);

			bool bindBuffer (VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset);

			void destroyBuffer (VkBuffer buffer);

			std::unique_ptr< VulkanInstanceHarness > m_harness;
			std::shared_ptr< Vulkan::Device > m_device;

		private:

			VkCommandPool m_commandPool{VK_NULL_HANDLE};
			VkBuffer m_fillBuffer{VK_NULL_HANDLE};
			VkDeviceMemory m_fillMemory{VK_NULL_HANDLE};
	};
}
