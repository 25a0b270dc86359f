#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "Support/VulkanTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Tests
{
	/** @brief A submission on the primary queue that waits for the host: the queue stays busy until release(). */
	struct HeldQueue
	{
		/** @brief The event the submission waits for. */
		std::unique_ptr< Vulkan::Sync::Event > event;
		/** @brief The primary queue (high priority); null when the hold failed. */
		Vulkan::Queue * queue{nullptr};
		/** @brief The point the submission reaches once released. */
		uint64_t value{0};

		/** @brief Sets the event and waits until the point is reached; false on failure or past the timeout. */
		bool release (uint64_t timeoutNanoseconds = 1'000'000'000ULL) const;
	};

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

			/** @brief Sets m_device: the engine's graphics device; a fixture that needs other features makes its own (and may skip). */
			virtual void createDevice ();

			/** @brief A primary command buffer of the fixture's pool, not begun. */
			[[nodiscard]]
			VkCommandBuffer allocateCommandBuffer ();

			/** @brief A recorded command buffer that fills a small buffer of the fixture (some real work). */
			[[nodiscard]]
			VkCommandBuffer recordFill (uint32_t value);

			/** @brief Waits until the GPU has finished everything, through the driver whatever the device's state (tests that declare it lost). */
			bool waitIdleOnHardware ();

			/** @brief A recorded command buffer that holds the queue until the host sets the event. */
			[[nodiscard]]
			VkCommandBuffer recordWaitForHostEvent (VkEvent event);

			/**
			 * @brief Holds the primary queue (high priority) with a submission that waits for a host-set event, so
			 * what is recorded after it stays pending. A failed step fails the test and leaves the queue null.
			 */
			[[nodiscard]]
			HeldQueue holdPrimaryQueue ();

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

	/**
	 * @brief The device fixture with a library command pool (transient, resettable buffers) on the primary queue's
	 * family. The tear-down waits for the device before it releases the pool.
	 */
	class VulkanCommandPoolFixture : public VulkanDeviceFixture
	{
		protected:

			void SetUp () override;

			void TearDown () override;

			/** @brief The primary queue (high priority) of the device. */
			[[nodiscard]]
			Vulkan::Queue & queue () const { return *m_device->getPrimaryQueue(Vulkan::QueuePriority::High); }

			/**
			 * @brief Records into a fresh command buffer of the pool, submits it on the primary queue and waits for it.
			 * @return false when a step fails or the work does not end within five seconds.
			 */
			bool submitAndWait (const std::function< void (const Vulkan::CommandBuffer &) > & record) const;

			std::shared_ptr< Vulkan::CommandPool > m_pool;
	};

	/** @brief The command pool fixture with a started transfer manager whose clock the test moves (m_now). */
	class TransferManagerFixture : public VulkanCommandPoolFixture
	{
		protected:

			void SetUp () override;

			/** @brief Terminates the manager when it is still usable (expecting success), then releases it. */
			void TearDown () override;

			std::unique_ptr< Vulkan::TransferManager > m_manager;
			Vulkan::TransferManager::Clock::time_point m_now{std::chrono::seconds{1000}};
	};
}
