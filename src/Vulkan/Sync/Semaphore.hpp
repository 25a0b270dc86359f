/*
 * Declares a device-bound semaphore whose constructor only stores the creation settings, so
 * createOnHardware() must succeed before handle() is of use.
 */
#pragma once

#include <memory>

#include <volk.h>

#include "Vulkan/AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan::Sync
{
	/** @brief A binary semaphore ordering GPU work. */
	class Semaphore final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanSemaphore"};

			explicit Semaphore (std::shared_ptr< Device > device, VkSemaphoreCreateFlags flags = 0) noexcept;

			~Semaphore () override;

			// One object owns one handle; a copy would lead to a second destruction.
			Semaphore (const Semaphore & copy) = delete;
			Semaphore (Semaphore && other) = delete;
			Semaphore & operator= (const Semaphore & copy) = delete;
			Semaphore & operator= (Semaphore && other) = delete;

			bool createOnHardware () override;

			bool destroyFromHardware () override;

			[[nodiscard]]
			VkSemaphore handle () const noexcept { return m_handle; }

		private:

			VkSemaphore m_handle{VK_NULL_HANDLE};
			// Kept as a member because createOnHardware() needs its address after the constructor
			// has returned.
			VkSemaphoreCreateInfo m_createInfo;
	};
}
