#pragma once

#include <string>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Instance;

	/**
	 * @brief The validation layers' messenger: routes their messages into the tracer under "VulkanDebugMessenger".
	 * @note Created and destroyed on the main thread; the callback runs on whichever thread made the Vulkan call.
	 */
	class DebugMessenger final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanDebugMessenger"};

			/** @brief Creates the messenger on the instance at once; usable when isCreated(). */
			explicit DebugMessenger (const Instance & instance) noexcept;

			DebugMessenger (const DebugMessenger & copy) = delete;
			DebugMessenger (DebugMessenger && other) = delete;
			DebugMessenger & operator= (const DebugMessenger & copy) = delete;
			DebugMessenger & operator= (DebugMessenger && other) = delete;

			/** @brief Destroys the messenger when it exists. */
			~DebugMessenger ();

			[[nodiscard]]
			bool isCreated () const noexcept { return m_handle != VK_NULL_HANDLE; }

			[[nodiscard]]
			VkDebugUtilsMessengerEXT handle () const noexcept { return m_handle; }

			/** @brief Every severity, the general, validation and performance types, the callback below. */
			[[nodiscard]]
			static VkDebugUtilsMessengerCreateInfoEXT getCreateInfo () noexcept;

			/** @brief "[VK][<type>][<severity>][ID:<name> #<number>]\n[MESSAGE:<message>]". */
			[[nodiscard]]
			static std::string formatMessage (VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
				const VkDebugUtilsMessengerCallbackDataEXT * data);

			/** @brief Traces the message (Info, Warning or Error by severity) and lets the call go on. */
			static VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback (VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
				const VkDebugUtilsMessengerCallbackDataEXT * data, void * userData);

		private:

			const Instance & m_instance;
			VkDebugUtilsMessengerEXT m_handle{VK_NULL_HANDLE};
			VkDebugUtilsMessengerCreateInfoEXT m_createInfo;
	};
}
