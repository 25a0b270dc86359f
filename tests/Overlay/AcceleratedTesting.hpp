#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Overlay/Surface.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Tests
{
	/** @brief A surface fed by accelerated frames (the mode is set before the screen creates it on the GPU). */
	class AcceleratedSurface final : public Overlay::Surface
	{
		public:

			AcceleratedSurface (const Overlay::FramebufferProperties & properties, std::string name, const Rectangle & geometry, bool visible)
				: Surface{properties, std::move(name), geometry, visible}
			{
				this->enableAcceleratedSource();
			}
	};

	/** @brief One pixel as four bytes in the order of the image's format. */
	using Texel = std::array< uint8_t, 4 >;

	/** @brief The texel at (x, y) of a frame. */
	using FramePainter = std::function< Texel (uint32_t x, uint32_t y) >;

	/** @brief Width × height texels of the painter, rows packed. */
	inline std::vector< uint8_t >
	frameBytes (uint32_t width, uint32_t height, const FramePainter & painter)
	{
		std::vector< uint8_t > bytes;
		bytes.reserve(static_cast< size_t >(width) * height * 4);

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				const auto texel = painter(x, y);
				bytes.insert(bytes.end(), texel.begin(), texel.end());
			}
		}

		return bytes;
	}

	/**
	 * @brief An outside content provider: a Vulkan device of its own (on the engine's physical device) that paints images
	 * and shares them as exported memory, the way another API or process hands frames to an accelerated surface.
	 */
	class FrameProvider final
	{
		public:

			/** @param instance The started instance; the provider's device is made on the physical device given. */
			FrameProvider (Vulkan::Instance & instance, const std::shared_ptr< Vulkan::PhysicalDevice > & physicalDevice)
				: m_device{instance.createGraphicsDevice(nullptr, physicalDevice)}
			{
				if ( m_device == nullptr || !m_device->externalMemoryImportEnabled() )
				{
					return;
				}

				m_queue = m_device->getPrimaryQueue(Vulkan::QueuePriority::High);

				if ( m_queue != nullptr )
				{
					m_pool = std::make_shared< Vulkan::CommandPool >(m_device, m_queue->familyIndex(), true, true);

					if ( !m_pool->createOnHardware() )
					{
						m_pool.reset();
					}
				}
			}

			FrameProvider (const FrameProvider &) = delete;
			FrameProvider & operator= (const FrameProvider &) = delete;

			~FrameProvider ()
			{
				if ( m_device != nullptr )
				{
					m_device->waitIdle("FrameProvider");
				}
			}

			/** @brief Whether the device exports memory and has a queue and a pool. */
			[[nodiscard]]
			bool ready () const noexcept { return m_pool != nullptr; }

			[[nodiscard]]
			const std::shared_ptr< Vulkan::Device > & device () const noexcept { return m_device; }

			/**
			 * @brief Paints an image of the format (4 bytes per texel) with the painter, exports its memory and lets the image go.
			 * @return The descriptor to hand over (its file descriptor is -1 when a step failed, with a test failure).
			 */
			Vulkan::ExternalImageDescriptor
			paint (uint32_t width, uint32_t height, const FramePainter & painter, VkFormat format = VK_FORMAT_R8G8B8A8_UNORM)
			{
				Vulkan::ExternalImageDescriptor descriptor{Vulkan::ExternalImageDescriptor::MemoryFdKind, width, height, format, -1};

				Vulkan::Image image{m_device, VK_IMAGE_TYPE_2D, format, {width, height, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT};
				image.setExportable(true);
				EXPECT_TRUE(image.createOnHardware());

				const auto bytes = frameBytes(width, height, painter);
				Vulkan::Buffer staging{m_device, 0, bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};
				EXPECT_TRUE(staging.createOnHardware());
				EXPECT_TRUE(staging.writeData(bytes));

				const Vulkan::CommandBuffer commandBuffer{m_pool};
				EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

				constexpr VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
				const Vulkan::Sync::ImageMemoryBarrier toTransfer{image.handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range};
				commandBuffer.pipelineBarrier(toTransfer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

				VkBufferImageCopy region{};
				region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
				region.imageExtent = {width, height, 1};
				commandBuffer.copyBufferToImage(staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, {&region, 1});

				/* Shared images are handed over in the general layout. */
				const Vulkan::Sync::ImageMemoryBarrier toShared{image.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, range};
				commandBuffer.pipelineBarrier(toShared, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
				EXPECT_TRUE(commandBuffer.end());

				Vulkan::Sync::Fence fence{m_device};
				EXPECT_TRUE(fence.createOnHardware());

				Vulkan::SynchInfo synchInfo;
				synchInfo.fence = fence.handle();

				if ( !m_queue->submit(commandBuffer.handle(), synchInfo) || !fence.wait(GPUWaitLimit) )
				{
					ADD_FAILURE() << "the provider's copy did not run";

					return descriptor;
				}

				descriptor.memoryFd = image.exportMemoryFd();
				EXPECT_GE(descriptor.memoryFd, 0);

				return descriptor;
			}

		private:

			std::shared_ptr< Vulkan::Device > m_device;
			Vulkan::Queue * m_queue{nullptr};
			std::shared_ptr< Vulkan::CommandPool > m_pool;
	};
}
