#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <volk.h>

namespace Ovl::Vulkan
{
	class DeviceRequirements;
	class Instance;
	class PhysicalDevice;

	/**
	 * @brief A logical device made by the instance from one physical device.
	 * @note Created and destroyed on the main thread. This first form holds the VkDevice with one queue per
	 * family it uses (graphics, compute); the queue objects, the memory allocator and the submission
	 * tracking are built on it.
	 */
	class Device final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanDevice"};

			/**
			 * @brief Nothing is created on the GPU yet.
			 * @param instance The instance that made it; must outlive the device.
			 * @param name The physical device's name.
			 * @param physicalDevice The shared snapshot.
			 * @param showInformation Verbose reports.
			 */
			Device (const Instance & instance, std::string name, std::shared_ptr< PhysicalDevice > physicalDevice, bool showInformation) noexcept;

			Device (const Device & copy) = delete;
			Device (Device && other) = delete;
			Device & operator= (const Device & copy) = delete;
			Device & operator= (Device && other) = delete;

			/** @brief Destroys the device when it is still created. */
			~Device ();

			/**
			 * @brief Creates the logical device with the queue families its requests need and its feature chain linked
			 * for its version and the extension list.
			 * @return false, with an Error, when no family fits or vkCreateDevice fails.
			 */
			bool create (DeviceRequirements & requirements, const std::vector< const char * > & extensions, bool useVMA);

			/** @brief Waits for the device to be idle and destroys it. Harmless when not created. */
			void destroy () noexcept;

			[[nodiscard]]
			bool isCreated () const noexcept { return m_handle != VK_NULL_HANDLE; }

			[[nodiscard]]
			VkDevice handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			const std::shared_ptr< PhysicalDevice > & physicalDevice () const noexcept { return m_physicalDevice; }

			/** @brief The lower of the device's reported version and the instance's target (no patch). */
			[[nodiscard]]
			uint32_t apiVersion () const noexcept;

			/** @brief The extensions enabled at creation. */
			[[nodiscard]]
			const std::vector< std::string > & enabledExtensions () const noexcept { return m_enabledExtensions; }

			[[nodiscard]]
			std::optional< uint32_t > graphicsFamilyIndex () const noexcept { return m_graphicsFamily; }

			[[nodiscard]]
			std::optional< uint32_t > computeFamilyIndex () const noexcept { return m_computeFamily; }

			[[nodiscard]]
			bool useVMA () const noexcept { return m_useVMA; }

		private:

			const Instance & m_instance;
			std::string m_name;
			std::shared_ptr< PhysicalDevice > m_physicalDevice;
			VkDevice m_handle{VK_NULL_HANDLE};
			std::vector< std::string > m_enabledExtensions;
			std::optional< uint32_t > m_graphicsFamily;
			std::optional< uint32_t > m_computeFamily;
			bool m_showInformation{false};
			bool m_useVMA{false};
	};
}
