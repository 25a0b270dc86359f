#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <volk.h>

#include "Vulkan/AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan::Sync
{
	/** @brief The state of a fence. */
	enum class FenceStatus : uint8_t
	{
		Ready = 0,
		Busy = 1,
		Error = 2
	};

	/** @brief "Ready", "Busy", "Error"; "Unknown" for other values. */
	[[nodiscard]]
	const char * to_cstring (FenceStatus status) noexcept;

	/**
	 * @brief A fence the CPU waits on.
	 * @note No lock: a fence may be waited on from any thread while another submits work that signals it; resetting or
	 * destroying it while another thread uses it is the caller's fault.
	 */
	class Fence final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanFence"};

			/** @param flags VK_FENCE_CREATE_SIGNALED_BIT makes a fence that starts signalled. */
			explicit Fence (std::shared_ptr< Device > device, VkFenceCreateFlags flags = 0) noexcept;

			~Fence () override;

			Fence (const Fence & copy) = delete;
			Fence (Fence && other) = delete;
			Fence & operator= (const Fence & copy) = delete;
			Fence & operator= (Fence && other) = delete;

			bool createOnHardware () override;

			bool destroyFromHardware () override;

			[[nodiscard]]
			VkFence handle () const noexcept { return m_handle; }

			/** @brief Ready (signalled), Busy, or Error (failure or no device). */
			[[nodiscard]]
			FenceStatus getStatus () const;

			/** @brief Makes the fence unsignalled; false when the device is lost (silently) or on failure. */
			bool reset () const;

			/** @brief Waits for the fence (not reset); false on time-out or failure, silently when the device is lost. */
			bool wait (uint64_t timeoutNanoseconds) const;

			/** @brief Waits for the fence, then resets it; a time-out leaves it as it was. */
			bool waitAndReset (uint64_t timeoutNanoseconds) const;

			/** @brief Waits until every fence is signalled; false on time-out or failure. */
			static bool waitForAll (const Device & device, std::span< const VkFence > fences, uint64_t timeoutNanoseconds);

			/** @brief Waits until one fence is signalled; the first signalled in list order, null on time-out or failure. */
			[[nodiscard]]
			static VkFence waitForAnyOf (const Device & device, std::span< const VkFence > fences, uint64_t timeoutNanoseconds);

		private:

			/**
			 * @brief The wait shared by wait() and waitAndReset(): false without a device, on a lost device (silently),
			 * on time-out or failure (traced; a lost device dumps its diagnostics under the location).
			 */
			bool waitSignalled (uint64_t timeoutNanoseconds, const char * location, bool timeoutHasItsOwnMessage) const;

			VkFence m_handle{VK_NULL_HANDLE};
			VkFenceCreateInfo m_createInfo;
	};
}
