#pragma once

#include <chrono>
#include <memory>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class CommandPool;
	class Device;
	class Queue;

	namespace Sync
	{
		class Fence;
		class Semaphore;
	}

	/**
	 * @brief What the upload slots of the transfer manager share: a host-visible staging buffer, a command buffer on
	 * the upload queue and, when the slot needs one, one on the rendering queue, the fence that tells when the slot is
	 * free again, the semaphore chaining two submissions and the time of the last reservation.
	 * @note Used under the transfer manager's lock only.
	 */
	class TransferSlot
	{
		public:

			using Clock = std::chrono::steady_clock;

			TransferSlot (const TransferSlot & copy) = delete;
			TransferSlot & operator= (const TransferSlot & copy) = delete;

			/** @brief Whether the fence is signalled: no upload of this slot is in flight. */
			[[nodiscard]]
			bool isIdle () const;

			/** @brief Resets the command buffers and the fence and stamps the reservation time. @return false when one reset fails. */
			bool reserve (Clock::time_point now);

			/** @brief Re-creates the staging buffer at a new size (idle slots only). @return false, with an Error, on failure. */
			bool growStagingBuffer (VkDeviceSize size);

			/** @brief Releases the semaphore, the staging buffer, both command buffers and the fence. */
			void destroyFromHardware () noexcept;

			/** @brief The staging buffer (null before creation). */
			[[nodiscard]]
			Buffer * stagingBuffer () const noexcept { return m_stagingBuffer.get(); }

			/** @brief The staging buffer's byte size, 0 without one. */
			[[nodiscard]]
			VkDeviceSize stagingBytes () const noexcept;

			/** @brief When the slot was last reserved. */
			[[nodiscard]]
			Clock::time_point lastUse () const noexcept { return m_lastUse; }

			/** @brief The queue of the copies: transfer, else graphics, else compute (null without any). */
			[[nodiscard]]
			static Queue * uploadQueue (const Device & device) noexcept;

		protected:

			/** @param tracerTag The tag of the slot's messages (a literal). */
			explicit TransferSlot (const char * tracerTag) noexcept;

			TransferSlot (TransferSlot && other) noexcept;

			/** @brief Releases what this slot held, then takes the other's members. */
			TransferSlot & operator= (TransferSlot && other) noexcept;

			/** @brief Releases the slot. */
			~TransferSlot ();

			/** @brief Creates the staging buffer of the device. @return false, with an Error, on failure or without a device. */
			bool createStagingBuffer (const std::shared_ptr< Device > & device, VkDeviceSize size, VkBufferUsageFlags usage);

			/** @brief Creates the fence, signalled (the slot starts free). @return false, with an Error, on failure. */
			bool createFence (const std::shared_ptr< Device > & device);

			/** @brief Creates the semaphore. @return false, with an Error naming what it chains, on failure. */
			bool createSemaphore (const std::shared_ptr< Device > & device, const char * purpose);

			/**
			 * @brief Gives a reserved slot back without any transfer: an empty submission on the queue signals the fence,
			 * after the semaphore when one is pending. @return false without a queue or a fence, or when the submission fails.
			 */
			bool submitFenceOnly (const Queue * queue, bool waitForSemaphore) const;

			const char * m_tracerTag;
			std::unique_ptr< Buffer > m_stagingBuffer;
			std::unique_ptr< CommandBuffer > m_transferCommandBuffer;
			std::unique_ptr< CommandBuffer > m_graphicsCommandBuffer;
			std::unique_ptr< Sync::Fence > m_fence;
			std::unique_ptr< Sync::Semaphore > m_semaphore;
			Clock::time_point m_lastUse{};
	};
}
