#pragma once

#include <string>

#include "ToolInterface.hpp"

namespace Ovl
{
	class PrimaryServices;

	namespace Vulkan
	{
		class Instance;
	}
}

namespace Ovl::Tool
{
	/**
	 * @brief Lists the Vulkan devices of the machine: opens the Vulkan loader, starts the instance (tools mode runs without
	 * the core level), traces the report of every physical device, stops the instance and closes the loader.
	 */
	class ShowVulkanInformation final : public ToolInterface
	{
		public:

			static constexpr auto TracerTag{"ShowVulkanInformation"};

			/** @param instance An unstarted instance; both must outlive the tool. */
			ShowVulkanInformation (PrimaryServices & primaryServices, Vulkan::Instance & instance) noexcept
				: m_primaryServices{primaryServices}, m_instance{instance}
			{
			}

			/** @brief false when the loader or the instance cannot start (traced); then tracing is switched off. */
			bool execute () override;

			/** @brief The report of the started instance's physical devices. */
			[[nodiscard]]
			std::string report () const;

		private:

			PrimaryServices & m_primaryServices;
			Vulkan::Instance & m_instance;
	};
}
