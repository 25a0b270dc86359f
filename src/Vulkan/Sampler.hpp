#pragma once

#include <memory>
#include <string>

#include <volk.h>

#include "Vulkan/AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief One VkSampler made from a create info that its owner fills.
	 * @note Not guarded: created once by its owner, read only afterwards.
	 */
	class Sampler final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanSampler"};

			/** @param createInfo Copied whole and never changed. @param name Not stored (kept for the callers' symmetry). */
			Sampler (std::shared_ptr< Device > device, const VkSamplerCreateInfo & createInfo, const std::string & name = {}) noexcept;

			/** @brief Releases the sampler when it exists. */
			~Sampler () override;

			Sampler (const Sampler & copy) = delete;
			Sampler (Sampler && other) = delete;
			Sampler & operator= (const Sampler & copy) = delete;
			Sampler & operator= (Sampler && other) = delete;

			/** @brief Creates the sampler. @return false without a device or on a Vulkan failure. */
			bool createOnHardware () override;

			/** @brief Destroys the sampler at once. @return false without a device. */
			bool destroyFromHardware () override;

			[[nodiscard]]
			VkSampler handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const VkSamplerCreateInfo & createInfo () const noexcept { return m_createInfo; }

		private:

			VkSampler m_handle{VK_NULL_HANDLE};
			VkSamplerCreateInfo m_createInfo;
	};
}
