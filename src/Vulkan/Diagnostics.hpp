#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Device;

	/** @brief The major.minor.patch text of a packed Vulkan version (variant bits not shown). Any thread. */
	[[nodiscard]]
	std::string versionToString (uint32_t version);

	/** @brief The enumerator name of a Vulkan result, "UNKNOWN_ERROR" for a result outside the known list; never null. Any thread. */
	[[nodiscard]]
	const char * vkResultToCString (VkResult result) noexcept;

	/** @brief An explanation for results that point the reader in the wrong direction; null when there is none. Any thread. */
	[[nodiscard]]
	const char * vkResultDiagnosticHint (VkResult result) noexcept;

	/** @brief The available layers, one per line with their versions and description ("No validation layers available !" when empty). */
	[[nodiscard]]
	std::string getItemListAsString (const std::vector< VkLayerProperties > & layers);

	/** @brief The extensions under a label ("Instance", "Device"), one per line ("No <label> extensions available !" when empty). */
	[[nodiscard]]
	std::string getItemListAsString (std::string_view label, const std::vector< VkExtensionProperties > & extensions);

	/** @brief Whether pipeline creations on this device can chain a creation-feedback record (API version 1.3 or later). */
	[[nodiscard]]
	bool pipelineCreationFeedbackAvailable (const Device & device) noexcept;

	/**
	 * @brief Warns about a pipeline creation that took 50 ms or more, naming the pipeline, the time, the
	 * calling thread and the pipeline cache's answer. Shorter creations trace nothing. Any thread.
	 */
	void reportPipelineCreation (const char * tag, std::string_view pipelineLabel, uint64_t elapsedNanoseconds,
		const std::optional< VkPipelineCreationFeedback > & feedback, const std::source_location & location = std::source_location::current()) noexcept;
}
