#pragma once

#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "AbstractObject.hpp"

namespace Ovl::Vulkan
{
	class Device;
	class Instance;
	class PhysicalDevice;

	/**
	 * @brief The window's presentation surface, with the answers of the device that presents to it: capabilities,
	 * surface formats and present modes.
	 * @note The object has no lock: its owner must not refresh it while another thread reads it. Destroy it before the
	 * instance terminates.
	 */
	class Surface final : public AbstractObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanSurface"};

			/**
			 * @brief Takes ownership of an existing surface handle; the object counts as created.
			 * @param instance The instance that made the handle; must outlive the object's use of it.
			 */
			Surface (const Instance & instance, VkSurfaceKHR handle) noexcept;

			Surface (const Surface & copy) = delete;
			Surface (Surface && other) = delete;
			Surface & operator= (const Surface & copy) = delete;
			Surface & operator= (Surface && other) = delete;

			/** @brief Destroys the handle with the instance while the instance lives; otherwise leaves it to the instance (Error). */
			~Surface () override;

			/**
			 * @brief Checks that the device's first graphics queue family presents to the surface, then refreshes the answers.
			 * @return false (Error) for a null handle or device, without graphics, or without presentation (answers kept).
			 */
			bool update (const std::shared_ptr< PhysicalDevice > & physicalDevice);

			/** @brief Refreshes the answers for a logical device's physical device; false (Error) only for a null handle or device. */
			bool update (const std::shared_ptr< Device > & device);

			[[nodiscard]]
			VkSurfaceKHR handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const VkSurfaceCapabilitiesKHR & capabilities () const noexcept { return m_capabilities; }

			[[nodiscard]]
			const std::vector< VkSurfaceFormatKHR > & formats () const noexcept { return m_formats; }

			[[nodiscard]]
			const std::vector< VkPresentModeKHR > & presentModes () const noexcept { return m_presentModes; }

			[[nodiscard]]
			bool presentationSupported () const noexcept { return m_presentationSupported; }

			/** @brief The capabilities, one item per line. */
			[[nodiscard]]
			static std::string getCapabilitiesString (const VkSurfaceCapabilitiesKHR & capabilities);

		private:

			void refresh (const PhysicalDevice & physicalDevice);

			const Instance & m_instance;
			VkSurfaceKHR m_handle{VK_NULL_HANDLE};
			VkSurfaceCapabilitiesKHR m_capabilities{};
			std::vector< VkSurfaceFormatKHR > m_formats;
			std::vector< VkPresentModeKHR > m_presentModes;
			bool m_presentationSupported{false};
	};
}
