#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <volk.h>

#include "Base/PixelFactory/Pixmap.hpp"
#include "BufferTransferOperation.hpp"
#include "ImageTransferOperation.hpp"
#include "ServiceInterface.hpp"
#include "SubmissionPoint.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class CommandPool;
	class Device;
	class Image;

	namespace Sync
	{
		class Fence;
	}

	/**
	 * @brief The service that moves data between the host and device-local buffers and images: the command pools of
	 * the transfer work, pools of reusable staging buffers (transfer operations) that uploads borrow, one command buffer
	 * with its fence for one-shot commands, downloads, and the release of staging buffers that stay idle.
	 * @note Uploads, one-shot commands and downloads serialise on the transfer mutex: the reservations expect the caller
	 * to hold it from the reservation to the last submission; downloads take it themselves. The owner sets the device
	 * before initialising the service, on the main thread.
	 */
	class TransferManager final : public ServiceInterface
	{
		public:

			/** @brief The class identifier and trace tag. */
			static constexpr auto ClassId{"VulkanTransferManagerService"};

			using Clock = std::chrono::steady_clock;

			/** @brief Idle staging buffers above this size are released by the next sweep (a buffer of exactly this size stays). */
			static constexpr uint64_t LargeStagingBufferBytes{16ULL * 1024 * 1024};

			/** @brief The staging size of the slot a clear reserves (it copies nothing). */
			static constexpr uint64_t ClearSlotBytes{4};

			/** @brief The shortest time between two full sweeps. */
			static constexpr std::chrono::nanoseconds FullSweepInterval{1'000'000'000};

			/** @brief A full sweep releases idle operations last reserved at least this long ago. */
			static constexpr std::chrono::nanoseconds IdleLifetime{5'000'000'000};

			TransferManager () noexcept;

			TransferManager (const TransferManager & copy) = delete;
			TransferManager (TransferManager && other) = delete;
			TransferManager & operator= (const TransferManager & copy) = delete;
			TransferManager & operator= (TransferManager && other) = delete;

			/** @brief Frees what onTerminate() did not. */
			~TransferManager () override;

			/** @brief Sets the device; before initialize() only. */
			void setDevice (std::shared_ptr< Device > device) noexcept { m_device = std::move(device); }

			[[nodiscard]]
			const std::shared_ptr< Device > & device () const noexcept { return m_device; }

			/** @brief The lock of every upload, one-shot command and download. */
			[[nodiscard]]
			std::mutex & transferMutex () const noexcept { return m_transferMutex; }

			/** @brief The pool of the upload family (its buffers are short-lived and resettable). */
			[[nodiscard]]
			const std::shared_ptr< CommandPool > & transferCommandPool () const noexcept { return m_transferCommandPool; }

			/** @brief The pool of the rendering family; null on a device with a single queue family (the transfer pool serves). */
			[[nodiscard]]
			const std::shared_ptr< CommandPool > & graphicsCommandPool () const noexcept { return m_graphicsCommandPool; }

			/**
			 * @brief A slot whose fence is signalled and whose staging buffer holds at least the byte count: an idle slot
			 * large enough, else an idle slot grown, else a new slot. Its command buffers and fence are reset and its
			 * reservation time stamped. The pointer is valid until the next reservation or sweep.
			 * @return null, with an Error, when no slot can be made or reset. The caller holds the transfer mutex.
			 */
			[[nodiscard]]
			BufferTransferOperation * getAndReserveBufferTransferOperation (uint64_t bytes);

			/**
			 * @brief Copies a whole buffer (with the transfer-source usage) back into host memory of exactly its size,
			 * after the submissions that still write it. Blocks until the copy is done; takes the transfer mutex.
			 * @return false, with an Error, on failure.
			 */
			bool downloadBuffer (const Buffer & buffer, std::span< std::byte > destination);

			/**
			 * @brief Releases idle staging buffers: those above 16 MiB at each call, those not reserved for 5 s at most
			 * once a second. Returns at once when the transfer mutex is held elsewhere. Rendering thread, once per frame.
			 */
			void releaseIdleStagingBuffers ();

			/** @brief The buffer slots, in list order (the caller holds the transfer mutex). */
			[[nodiscard]]
			const std::vector< BufferTransferOperation > & bufferTransferOperations () const noexcept { return m_bufferTransferOperations; }

			/** @brief The one-shot command buffer (on the graphics pool, else the transfer pool); null before the start. */
			[[nodiscard]]
			CommandBuffer * oneShotCommandBuffer () const noexcept { return m_oneShotCommandBuffer.get(); }

			/** @brief The fence of the one-shot commands; null before the start. */
			[[nodiscard]]
			Sync::Fence * oneShotFence () const noexcept { return m_oneShotFence.get(); }

			/** @brief Replaces the steady clock of the reservations and sweeps (tests); an empty function restores it. */
			void setClock (std::function< Clock::time_point () > clock) noexcept { m_clock = std::move(clock); }

			/* ---- Image transfer operations, layout transitions, clears and image downloads (TransferManager.Images.cpp) ---- */

			/** @brief The same reservation as for buffers, over the image slots (the caller holds the transfer mutex). */
			[[nodiscard]]
			ImageTransferOperation * getAndReserveImageTransferOperation (uint64_t bytes);

			/** @brief The image slots, in list order (the caller holds the transfer mutex). */
			[[nodiscard]]
			const std::vector< ImageTransferOperation > & imageTransferOperations () const noexcept { return m_imageTransferOperations; }

			/**
			 * @brief Moves every mip and layer of the aspect from one layout to another in a one-shot command, after the
			 * image's pending submissions; waits for it, then stores the new layout in the image. Takes the transfer mutex.
			 * @return false, with an Error, for a pair of layouts it does not know (nothing submitted) or on failure.
			 */
			bool transitionImageLayout (Image & image, VkImageAspectFlags aspectMask, VkImageLayout oldLayout, VkImageLayout newLayout) const;

			/** @brief Clears every mip and layer of an image in the transfer-destination layout; waits for it. Takes the transfer mutex. */
			bool clearColorImage (Image & image, const VkClearColorValue & color) const;

			/** @brief Clears mip 0 (every layer) of the depth aspect of an image in the transfer-destination layout; waits for it. */
			bool clearDepthImage (Image & image, float depth, uint32_t stencil) const;

			/** @brief The step of clearImageToLayout() that failed. */
			enum class ClearStep : uint8_t
			{
				None,
				/** @brief The one submission (the transitions and the clear) failed: nothing of it was done. */
				Clear,
				/** @brief No transition leads from the transfer destination to the resting layout: cleared, left there. */
				ToRestingLayout
			};

			/**
			 * @brief Gives an image whose contents do not matter defined texels and its resting layout: a transition from the
			 * undefined layout to the transfer destination, the clear (the colour for a colour aspect, the depth and stencil
			 * for a depth aspect: every mip of a colour image, mip 0 of a depth image), then a transition to the resting
			 * layout, in one submission on the rendering queue from an image slot, after the image's pending submissions.
			 * Nothing waits for it: its point is recorded in the image and published in the upload frontier, which the
			 * frames and later transfers of the image wait for; the image's layout is the resting one at once. Takes the
			 * transfer mutex. Any thread.
			 * @return the step that failed, None when all went through; the caller says what the image was.
			 */
			[[nodiscard]]
			ClearStep clearImageToLayout (Image & image, VkImageAspectFlags aspectMask, const VkClearValue & value, VkImageLayout restingLayout);

			/**
			 * @brief Copies mip 0 of one layer of an 8-bit colour image (RGB(A) or BGR(A)) or a depth/stencil image into a
			 * pixmap (depth as one 8-bit channel), leaving the image in the given layout. Blocks; takes the transfer mutex.
			 * @return false, with an Error, on failure or for a layer the image does not have.
			 */
			bool downloadImage (const Image & image, VkImageLayout layout, VkImageAspectFlags aspectMask, Base::PixelFactory::Pixmap< uint8_t > & pixmap, uint32_t layer = 0);

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			[[nodiscard]]
			Clock::time_point now () const { return m_clock ? m_clock() : Clock::now(); }

			/**
			 * @brief The reservation shared by the operation lists; kind names the list in the messages ("buffer", "image").
			 * The operation type gives isIdle(), stagingBuffer(), stagingBytes(), growStagingBuffer(), createOnHardware() and reserve().
			 */
			template< typename operation_t >
			operation_t * reserveFrom (std::vector< operation_t > & operations, uint64_t bytes, const char * kind);

			/** @brief Removes the idle operations due for release, keeping the order of the others. */
			template< typename operation_t >
			void sweep (std::vector< operation_t > & operations, Clock::time_point now, bool fullSweep);

			/**
			 * @brief The frame of the one-shot commands: reset the fence, record into the one-shot buffer, submit after the
			 * image's pending submissions, record and publish the point, wait for the fence. The caller holds the mutex.
			 * @param messages The failure texts of the reset, begin, end, submit and wait, each followed by "' !".
			 */
			template< typename recorder_t >
			bool runOneShot (Image & image, const char * checkpoint, const std::array< const char *, 5 > & messages, recorder_t && recorder) const;

			/**
			 * @brief The frame of the downloads: a host-readable buffer of the size, a command buffer where recordCopy writes
			 * the copy into it, made visible to the host, submitted on the primary queue after the source's pending points;
			 * waits for it, then hands the mapped bytes to read. The caller holds the mutex; messages are the errors of the
			 * begin, end, fence creation, submission and wait failures.
			 * @return false, with an Error, on failure; else what read returns.
			 */
			bool downloadThroughHost (VkDeviceSize size, const SubmissionPoints & after, const std::array< const char *, 5 > & messages, const char * checkpoint,
				const std::function< void (const CommandBuffer &, const Buffer &) > & recordCopy, const std::function< bool (const uint8_t *) > & read) const;

			/** @brief The number of image slots kept (for the release report). */
			[[nodiscard]]
			size_t imageTransferOperationCount () const noexcept;

			/** @brief Under the mutex, the one-shot fence and command buffer, the image then the buffer slots; then the pools and the device. */
			void releaseEverything () noexcept;

			/** @brief Destroys the operations from the last to the first. */
			template< typename operation_t >
			static void destroyOperations (std::vector< operation_t > & operations) noexcept;

			std::shared_ptr< Device > m_device;
			std::shared_ptr< CommandPool > m_transferCommandPool;
			std::shared_ptr< CommandPool > m_graphicsCommandPool;
			std::vector< BufferTransferOperation > m_bufferTransferOperations;
			std::vector< ImageTransferOperation > m_imageTransferOperations;
			std::unique_ptr< CommandBuffer > m_oneShotCommandBuffer;
			std::unique_ptr< Sync::Fence > m_oneShotFence;
			Clock::time_point m_lastFullSweep{};
			uint64_t m_releasedCount{0};
			uint64_t m_releasedBytes{0};
			std::function< Clock::time_point () > m_clock;
			mutable std::mutex m_transferMutex;
	};
}
