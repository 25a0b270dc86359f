#pragma once

#include <cstdint>
#include <memory>

#include <volk.h>

#include "Vulkan/AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan::Sync
{
	/** @brief The state of an event. */
	enum class EventStatus : uint8_t
	{
		Set = 0,
		Reset = 1,
		Error = 2
	};

	/** @brief "Set", "Reset", "Error"; "Unknown" for other values. */
	[[nodiscard]]
	const char * to_cstring (EventStatus status) noexcept;

	/** @brief An event ordering GPU work, settable from the host. No lock. */
	class Event final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanEvent"};

			explicit Event (std::shared_ptr< Device > device, VkEventCreateFlags flags = 0) noexcept;

			~Event () override;

			Event (const Event & copy) = delete;
			Event (Event && other) = delete;
			Event & operator= (const Event & copy) = delete;
			Event & operator= (Event && other) = delete;

			bool createOnHardware () override;

			bool destroyFromHardware () override;

			[[nodiscard]]
			VkEvent handle () const noexcept { return m_handle; }

			[[nodiscard]]
			EventStatus getStatus () const;

			bool set () const;

			bool reset () const;

		private:

			VkEvent m_handle{VK_NULL_HANDLE};
			VkEventCreateInfo m_createInfo;
	};
}
