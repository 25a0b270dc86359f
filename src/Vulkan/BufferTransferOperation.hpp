#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <volk.h>

#include "TransferSlot.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief The queue families an upload involves: the family that copies (transfer, else graphics, else compute) and
	 * the family that renders (graphics, else compute).
	 */
	struct TransferFamilies
	{
		std::optional< uint32_t > upload;
		std::optional< uint32_t > rendering;

		/** @brief The choice over the families of the device's enabled queue configurations (empty when disabled). */
		[[nodiscard]]
		static TransferFamilies choose (std::optional< uint32_t > transfer, std::optional< uint32_t > graphics, std::optional< uint32_t > compute) noexcept;

		/** @brief The choice over a device's queue configurations. */
		[[nodiscard]]
		static TransferFamilies of (const Device & device) noexcept;

		/** @brief Whether uploads take two steps: a copy on the upload family, then an ownership acquire on the rendering one. */
		[[nodiscard]]
		bool
		needsOwnershipTransfer (bool graphicsPoolGiven) const noexcept
		{
			return graphicsPoolGiven && upload.has_value() && rendering.has_value() && *upload != *rendering;
		}
	};

	/**
	 * @brief One reusable upload slot of the transfer manager: a host-visible staging buffer, the command buffers that
	 * copy it into a device-local buffer, a fence that tells when the slot is free again and, when uploads run on a
	 * family other than the rendering one, a semaphore chaining the copy to the ownership acquire on the rendering queue.
	 * @note Used under the transfer manager's lock only.
	 */
	class BufferTransferOperation final : public TransferSlot
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanBufferTransferOperation"};

			BufferTransferOperation () noexcept : TransferSlot{TracerTag} { }

			/**
			 * @brief Creates the staging buffer, the command buffers, the semaphore of the two-step path and the fence (signalled).
			 * @param transferPool The pool of the upload family.
			 * @param graphicsPool The pool of the rendering family; null when one pool serves both.
			 * @param stagingSize The staging buffer's byte size.
			 * @return false, with an Error, on failure (the slot is unusable).
			 */
			bool createOnHardware (const std::shared_ptr< CommandPool > & transferPool, const std::shared_ptr< CommandPool > & graphicsPool, VkDeviceSize stagingSize);

			/**
			 * @brief Copies the destination's whole size from the staging buffer at the offset and submits it.
			 * @return false, with an Error, on failure (the destination keeps its content and its pending points).
			 */
			bool transfer (const std::shared_ptr< Device > & device, Buffer & destination, VkDeviceSize stagingOffset) const;

			/**
			 * @brief Copies one region from the staging buffer into the destination and submits it: on the upload queue
			 * after the destination's pending submissions, then, on the two-step path, the ownership acquire on the
			 * rendering queue. The destination records the submissions; the device publishes them as upload points.
			 * @return false, with an Error, for a region outside either buffer or on failure.
			 */
			bool transfer (const std::shared_ptr< Device > & device, Buffer & destination, const VkBufferCopy & region) const;

			/**
			 * @brief Makes a reserved slot idle again after a failed transfer (a fence-only submission, which also waits for
			 * the slot's semaphore when the copy of a two-step upload was submitted but its acquire was not).
			 */
			bool abandon (const std::shared_ptr< Device > & device) const;

			/** @brief Waits until the slot's last upload completed. @return false on time-out or failure. */
			bool waitForCompletion (uint64_t timeoutNanoseconds) const;

			/** @brief Whether uploads take the two-step path (copy, then ownership acquire on the rendering queue). */
			[[nodiscard]]
			bool isTwoStep () const noexcept { return m_graphicsCommandBuffer != nullptr; }

		private:

			bool submitOneStep (Device & device, Buffer & destination) const;

			bool submitTwoSteps (Device & device, Buffer & destination, uint32_t uploadFamily, uint32_t renderingFamily) const;

			/* The copy of a two-step upload signalled the semaphore and no acquire waits for it yet. */
			mutable bool m_semaphorePending{false};
	};
}
