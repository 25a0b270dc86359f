#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class CommandPool;
	class Device;
	class Image;
	class Queue;

	namespace Sync
	{
		class Fence;
		class Semaphore;
	}

	/**
	 * @brief A reusable upload slot of the transfer manager for images: a staging buffer, a command buffer on the
	 * upload queue (the copy) and one on the rendering queue (layout to shader reading, with mip generation by
	 * blits), a semaphore chaining the two submissions and a fence telling when the slot is free again.
	 * @note Every transfer runs under the transfer manager's lock (the caller holds it from the staging write on).
	 */
	class ImageTransferOperation final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanImageTransferOperation"};

			ImageTransferOperation () noexcept;

			ImageTransferOperation (const ImageTransferOperation & copy) = delete;
			ImageTransferOperation & operator= (const ImageTransferOperation & copy) = delete;

			ImageTransferOperation (ImageTransferOperation && other) noexcept;

			/** @brief Releases what this slot held, then takes the other's members. */
			ImageTransferOperation & operator= (ImageTransferOperation && other) noexcept;

			/** @brief Releases the slot. */
			~ImageTransferOperation ();

			/**
			 * @brief Creates the staging buffer, the two command buffers (the second from the transfer pool without a
			 * graphics pool), the fence (signalled) and the semaphore. @return false, with an Error, on failure.
			 */
			bool createOnHardware (const std::shared_ptr< CommandPool > & transferCommandPool, const std::shared_ptr< CommandPool > & graphicsCommandPool, VkDeviceSize stagingSize);

			/** @brief Releases the semaphore, the staging buffer, both command buffers and the fence. */
			void destroyFromHardware () noexcept;

			/** @brief The copy, then the finalisation: every layer's mip 0 from the staging buffer, the other levels generated. */
			bool transfer (const Device & device, Image & image, uint32_t unused = 0) const;

			/** @brief Records and submits the copy of every layer's mip 0 on the upload queue. */
			bool transferToGPU (const Device & device, Image & image) const;

			/** @brief Records and submits the mip generation and the move to shader reading on the rendering queue. */
			bool finalizeForGPU (const Device & device, Image & image) const;

			/** @brief Uploads prepared levels (regions into the staging buffer, none generated), then the move to shader reading. */
			bool transferCompressed (const Device & device, Image & image, std::span< const VkBufferImageCopy > regions) const;

			/** @brief Overwrites one region of an image already in the shader-read-only layout, on the rendering queue. */
			bool transferRegion (const Device & device, Image & image, const VkBufferImageCopy & region) const;

			/**
			 * @brief After a failure (here or in the caller between reservation and transfer), gives the slot back: an empty submission signals the fence (waiting for the
			 * semaphore when a first step signalled it), so the manager can reserve the slot again.
			 */
			void releaseSlot (const Device & device, bool semaphorePending) const;

			[[nodiscard]]
			Buffer * stagingBuffer () const noexcept { return m_stagingBuffer.get(); }

			[[nodiscard]]
			CommandBuffer * transferCommandBuffer () const noexcept { return m_transferCommandBuffer.get(); }

			[[nodiscard]]
			CommandBuffer * graphicsCommandBuffer () const noexcept { return m_graphicsCommandBuffer.get(); }

			[[nodiscard]]
			Sync::Fence * fence () const noexcept { return m_fence.get(); }

			[[nodiscard]]
			Sync::Semaphore * semaphore () const noexcept { return m_semaphore.get(); }

			/** @brief Whether the fence is signalled: no upload of this slot is in flight. */
			[[nodiscard]]
			bool isIdle () const;

			/** @brief Resets both command buffers and the fence and stamps the reservation time. @return false when one reset fails. */
			bool reserve (std::chrono::steady_clock::time_point now);

			/** @brief Re-creates the staging buffer at a new size (idle slots only). @return false, with an Error, on failure. */
			bool growStagingBuffer (VkDeviceSize size);

			/** @brief The staging buffer's size (0 without one). */
			[[nodiscard]]
			VkDeviceSize stagingBytes () const noexcept;

			/** @brief When the slot was last reserved. */
			[[nodiscard]]
			std::chrono::steady_clock::time_point lastUse () const noexcept { return m_lastUse; }

			/** @brief The queue of the copies: transfer, else graphics, else compute. */
			[[nodiscard]]
			static Queue * uploadQueue (const Device & device) noexcept;

			/** @brief The queue of the finalisations: graphics, else compute. */
			[[nodiscard]]
			static Queue * renderingQueue (const Device & device) noexcept;

		private:

			/**
			 * @brief Submits and records the point in the image. A first step waits for the image's points and signals the
			 * semaphore; a last step signals the fence and publishes its point, waiting for the image's points (a lone step)
			 * or for the semaphore (after a first step).
			 */
			bool submit (const Device & device, const Queue * queue, const CommandBuffer & commandBuffer, Image & image, bool firstStep, bool waitForImage) const;


			std::unique_ptr< Buffer > m_stagingBuffer;
			std::unique_ptr< CommandBuffer > m_transferCommandBuffer;
			std::unique_ptr< CommandBuffer > m_graphicsCommandBuffer;
			std::unique_ptr< Sync::Fence > m_fence;
			std::unique_ptr< Sync::Semaphore > m_semaphore;
			std::chrono::steady_clock::time_point m_lastUse{};
	};
}
