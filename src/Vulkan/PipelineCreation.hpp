#pragma once

#include <source_location>
#include <string_view>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Device;

	/**
	 * @brief Creates one pipeline through the device's pipeline cache, chaining a creation-feedback record when the
	 * device offers one (the create info's chain is as given again on return), and reports a slow creation under the
	 * tag and the label (reportPipelineCreation()). Any thread.
	 * @return The creation's result; the pipeline is written on success only.
	 */
	VkResult createPipeline (const Device & device, VkGraphicsPipelineCreateInfo & createInfo, VkPipeline & pipeline, const char * tag, std::string_view label,
		const std::source_location & location = std::source_location::current());

	/** @copydoc createPipeline(const Device &, VkGraphicsPipelineCreateInfo &, VkPipeline &, const char *, std::string_view, const std::source_location &) */
	VkResult createPipeline (const Device & device, VkComputePipelineCreateInfo & createInfo, VkPipeline & pipeline, const char * tag, std::string_view label,
		const std::source_location & location = std::source_location::current());
}
