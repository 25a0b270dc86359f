#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <volk.h>

#include "TransferSlot.hpp"

namespace Ovl::Vulkan
{
	class Image;

	/**
	 * @brief A reusable upload slot of the transfer manager for images: a staging buffer, a command buffer on the
	 * upload queue (the copy) and one on the rendering queue (layout to shader reading, with mip generation by
	 * blits), a semaphore chaining the two submissions and a fence telling when the slot is free again.
	 * @note Every transfer runs under the transfer manager's lock (the caller holds it from the staging write on).
	 */
	class ImageTransferOperation final : public TransferSlot
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanImageTransferOperation"};

			ImageTransferOperation () noexcept : TransferSlot{TracerTag} { }

			/**
			 * @brief Creates the staging buffer, the two command buffers (the second from the transfer pool without a
			 * graphics pool), the fence (signalled) and the semaphore. @return false, with an Error, on failure.
			 */
			bool createOnHardware (const std::shared_ptr< CommandPool > & transferCommandPool, const std::shared_ptr< CommandPool > & graphicsCommandPool, VkDeviceSize stagingSize);

			/**
			 * @brief The copy, then the finalisation: every layer's mip 0 from the staging buffer, the other levels generated.
			 * When one queue uploads and renders (sharesOneQueue()), both go in one submission on it, without the semaphore.
			 */
			bool transfer (Device & device, Image & image, uint32_t unused = 0) const;

			/** @brief Records and submits the copy of every layer's mip 0 on the upload queue. */
			bool transferToGPU (Device & device, Image & image) const;

			/** @brief Records and submits the mip generation and the move to shader reading on the rendering queue. */
			bool finalizeForGPU (Device & device, Image & image) const;

			/** @brief Uploads prepared levels (regions into the staging buffer, none generated), then the move to shader reading; one submission as transfer(). */
			bool transferCompressed (Device & device, Image & image, std::span< const VkBufferImageCopy > regions) const;

			/** @brief Overwrites one region of an image already in the shader-read-only layout, on the rendering queue. */
			bool transferRegion (Device & device, Image & image, const VkBufferImageCopy & region) const;

			/**
			 * @brief Records the commands given into the rendering-queue buffer and submits them after the image's points,
			 * without waiting: the point is recorded in the image and published for the frames, and the fence frees the
			 * slot once the work is done. @return false, with the slot given back, when recording or submitting fails.
			 */
			bool submitOnRenderingQueue (Device & device, Image & image, const char * checkpoint, const std::function< void (const CommandBuffer &) > & recorder) const;

			/**
			 * @brief After a failure (here or in the caller between reservation and transfer), gives the slot back: an empty submission signals the fence (waiting for the
			 * semaphore when a first step signalled it), so the manager can reserve the slot again.
			 */
			void releaseSlot (const Device & device, bool semaphorePending) const;

			[[nodiscard]]
			CommandBuffer * transferCommandBuffer () const noexcept { return m_transferCommandBuffer.get(); }

			[[nodiscard]]
			CommandBuffer * graphicsCommandBuffer () const noexcept { return m_graphicsCommandBuffer.get(); }

			[[nodiscard]]
			Sync::Fence * fence () const noexcept { return m_fence.get(); }

			[[nodiscard]]
			Sync::Semaphore * semaphore () const noexcept { return m_semaphore.get(); }

			/** @brief The queue of the finalisations: graphics, else compute. */
			[[nodiscard]]
			static Queue * renderingQueue (const Device & device) noexcept;

			/**
			 * @brief Whether the upload queue is the rendering queue: its submissions run in order, so an upload needs no
			 * semaphore between its copy and its finalisation. A semaphore wait would hold the submitting thread on a
			 * driver that checks it when it is submitted (lavapipe waits there until everything queued before it ran).
			 */
			[[nodiscard]]
			static bool sharesOneQueue (const Device & device) noexcept;

		private:

			/** @brief Checks the staging buffer holds every layer and that generated levels can be blitted; gives the slot back on failure. */
			bool checkTransfer (Device & device, Image & image) const;

			/**
			 * @brief Submits and records the point in the image. A first step waits for the image's points and signals the
			 * semaphore; a last step signals the fence and publishes its point, waiting for the image's points (a lone step)
			 * or for the semaphore (after a first step).
			 */
			bool submit (Device & device, const Queue * queue, const CommandBuffer & commandBuffer, Image & image, bool firstStep, bool waitForImage) const;
	};
}
