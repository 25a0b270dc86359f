#pragma once

#include <memory>
#include <source_location>
#include <string_view>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Device;

	/**
	 * @brief Creates one pipeline through the device's pipeline cache, chaining a creation-feedback record when the
	 * device offers one (the create info's chain is as given again on return), and reports a slow creation under the
	 * tag and the label (reportPipelineCreation()). The new pipeline replaces the handle; the previous one is released
	 * once the work that may bind it is done (releasePipelineAfterSubmissions()). Any thread.
	 * @return false, with an Error, on failure (the handle is left as it was).
	 */
	bool createPipeline (const std::shared_ptr< Device > & device, VkGraphicsPipelineCreateInfo & createInfo, VkPipeline & handle, const char * tag, std::string_view label,
		const std::source_location & location = std::source_location::current());

	/** @copydoc createPipeline(const std::shared_ptr< Device > &, VkGraphicsPipelineCreateInfo &, VkPipeline &, const char *, std::string_view, const std::source_location &) */
	bool createPipeline (const std::shared_ptr< Device > & device, VkComputePipelineCreateInfo & createInfo, VkPipeline & handle, const char * tag, std::string_view label,
		const std::source_location & location = std::source_location::current());
}
