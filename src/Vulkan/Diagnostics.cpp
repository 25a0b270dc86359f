/*
 * Turns Vulkan values into text for logs and warns about slow pipeline creations. Versions,
 * results and property lists are formatted by functions that keep no state between calls.
 * reportPipelineCreation() takes a time already measured by its caller, drops it below a fixed
 * threshold and otherwise sends one warning to the Tracer. pipelineCreationFeedbackAvailable()
 * tells beforehand whether the driver can be asked for the cache answer that this warning quotes.
 */
#include "Diagnostics.hpp"

#include <array>
#include <sstream>
#include <utility>

#include "Device.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/* Values are written out so that results newer than the installed headers are named too. */
		constexpr std::array< std::pair< int32_t, const char * >, 49 > ResultNames{{
			{0, "VK_SUCCESS"},
			{1, "VK_NOT_READY"},
			{2, "VK_TIMEOUT"},
			{3, "VK_EVENT_SET"},
			{4, "VK_EVENT_RESET"},
			{5, "VK_INCOMPLETE"},
			{1000001003, "VK_SUBOPTIMAL_KHR"},
			{1000268000, "VK_THREAD_IDLE_KHR"},
			{1000268001, "VK_THREAD_DONE_KHR"},
			{1000268002, "VK_OPERATION_DEFERRED_KHR"},
			{1000268003, "VK_OPERATION_NOT_DEFERRED_KHR"},
			{1000297000, "VK_PIPELINE_COMPILE_REQUIRED"},
			{1000482000, "VK_INCOMPATIBLE_SHADER_BINARY_EXT"},
			{1000483000, "VK_PIPELINE_BINARY_MISSING_KHR"},
			{-1000483000, "VK_ERROR_NOT_ENOUGH_SPACE_KHR"},
			{-1000338000, "VK_ERROR_COMPRESSION_EXHAUSTED_EXT"},
			{-1000299000, "VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR"},
			{-1000257000, "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS"},
			{-1000255000, "VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT"},
			{-1000174001, "VK_ERROR_NOT_PERMITTED"},
			{-1000161000, "VK_ERROR_FRAGMENTATION"},
			{-1000158000, "VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT"},
			{-1000072003, "VK_ERROR_INVALID_EXTERNAL_HANDLE"},
			{-1000069000, "VK_ERROR_OUT_OF_POOL_MEMORY"},
			{-1000023005, "VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR"},
			{-1000023004, "VK_ERROR_VIDEO_PROFILE_CODEC_NOT_SUPPORTED_KHR"},
			{-1000023003, "VK_ERROR_VIDEO_PROFILE_FORMAT_NOT_SUPPORTED_KHR"},
			{-1000023002, "VK_ERROR_VIDEO_PROFILE_OPERATION_NOT_SUPPORTED_KHR"},
			{-1000023001, "VK_ERROR_VIDEO_PICTURE_LAYOUT_NOT_SUPPORTED_KHR"},
			{-1000023000, "VK_ERROR_IMAGE_USAGE_NOT_SUPPORTED_KHR"},
			{-1000012000, "VK_ERROR_INVALID_SHADER_NV"},
			{-1000011001, "VK_ERROR_VALIDATION_FAILED_EXT"},
			{-1000003001, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
			{-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
			{-1000000001, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"},
			{-1000000000, "VK_ERROR_SURFACE_LOST_KHR"},
			{-13, "VK_ERROR_UNKNOWN"},
			{-12, "VK_ERROR_FRAGMENTED_POOL"},
			{-11, "VK_ERROR_FORMAT_NOT_SUPPORTED"},
			{-10, "VK_ERROR_TOO_MANY_OBJECTS"},
			{-9, "VK_ERROR_INCOMPATIBLE_DRIVER"},
			{-8, "VK_ERROR_FEATURE_NOT_PRESENT"},
			{-7, "VK_ERROR_EXTENSION_NOT_PRESENT"},
			{-6, "VK_ERROR_LAYER_NOT_PRESENT"},
			{-5, "VK_ERROR_MEMORY_MAP_FAILED"},
			{-4, "VK_ERROR_DEVICE_LOST"},
			{-3, "VK_ERROR_INITIALIZATION_FAILED"},
			{-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
			{-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
		}};

		constexpr auto SurfaceLostHint{
			"The WINDOWING SURFACE is gone, not the GPU — do not look for a device fault. On Wayland this is usually a compositor protocol "
			"error that killed the display connection, printed on stderr by libwayland just above this line (look for a 'wl_' or 'wp_' "
			"interface name); the connection cannot be recovered, so shutting down is the only outcome. Capture it with WAYLAND_DEBUG=1 "
			"to name the request at fault."};

		// 50 ms in nanoseconds, the unit of the measured time it is compared with.
		constexpr uint64_t SlowPipelineCreationNanoseconds{50'000'000};
	}

	std::string
	versionToString (uint32_t version)
	{
		// The packed number holds the major in bits 22 to 28, the minor in bits 12 to 21 and the
		// patch below them: 4206867 gives "1.3.275".
		return std::to_string(VK_API_VERSION_MAJOR(version)) + "." + std::to_string(VK_API_VERSION_MINOR(version)) + "." +
			   std::to_string(VK_API_VERSION_PATCH(version));
	}

	const char *
	vkResultToCString (VkResult result) noexcept
	{
		// A linear scan, so the table needs no particular order. Comparing as int32_t lets values
		// without an enumerator in the headers match too; the names are literals, so the returned
		// pointer stays valid for the whole run.
		for ( const auto & [value, name] : ResultNames )
		{
			if ( value == static_cast< int32_t >(result) )
			{
				return name;
			}
		}

		return "UNKNOWN_ERROR";
	}

	const char *
	vkResultDiagnosticHint (VkResult result) noexcept
	{
		// Only a lost surface has a hint, so callers must expect null for the other results,
		// VK_SUCCESS included.
		return result == VK_ERROR_SURFACE_LOST_KHR ? SurfaceLostHint : nullptr;
	}

	std::string
	getItemListAsString (const std::vector< VkLayerProperties > & layers)
	{
		if ( layers.empty() )
		{
			return "No validation layers available !";
		}

		std::string text{"Vulkan validation layers available on the sy :\n"};

		for ( const auto & layer : layers )
		{
			text += "\t";
			text += layer.layerName;
			// The specification version comes first, then the layer's own implementation version,
			// as in "(1.3.275/0.0.1)".
			text += " (" + versionToString(layer.specVersion) + "/" + versionToString(layer.implementationVersion) + ") : ";
			text += layer.description;
			text += "\n";
		}

		return text;
	}

	std::string
	getItemListAsString (std::string_view label, const std::vector< VkExtensionProperties > & extensions)
	{
		if ( extensions.empty() )
		{
			return "No " + std::string{label} + " extensions available !";
		}

		std::string text{label};
		text += " extensions available :\n";

		for ( const auto & extension : extensions )
		{
			text += "\t";
			text += extension.extensionName;
			text += " (" + versionToString(extension.specVersion) + ")\n";
		}

		return text;
	}

	bool
	pipelineCreationFeedbackAvailable (const Device & device) noexcept
	{
		// Creation feedback became core in 1.3, and the packed form orders by major, minor, then
		// patch, so a plain comparison works: 1.2.300 fails, 1.3.0 passes. A 1.2 device that
		// offers it only as an extension is answered false.
		return device.apiVersion() >= VK_API_VERSION_1_3;
	}

	void
	reportPipelineCreation (const char * tag, std::string_view pipelineLabel, uint64_t elapsedNanoseconds,
		const std::optional< VkPipelineCreationFeedback > & feedback, const std::source_location & location) noexcept
	{
		// The limit itself is reported: 49,999,999 ns returns here, 50,000,000 ns goes on.
		// Returning before a string is built keeps ordinary creations cheap.
		if ( elapsedNanoseconds < SlowPipelineCreationNanoseconds )
		{
			return;
		}

		const char * cacheAnswer = "the pipeline cache's answer unknown";

		// Without the VALID bit the other feedback flags mean nothing, so the answer stays unknown
		// rather than being read as a miss.
		if ( feedback.has_value() && (feedback->flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) != 0 )
		{
			cacheAnswer = (feedback->flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT) != 0 ? "a pipeline cache HIT" : "a pipeline cache MISS";
		}

		const std::string subject = pipelineLabel.empty() ? std::string{"an unlabelled pipeline"} : "'" + std::string{pipelineLabel} + "'";

		std::ostringstream message;
		// Integer division truncates, so 50,999,999 ns prints as 50 ms.
		message << "Slow pipeline creation: " << subject << " took " << elapsedNanoseconds / 1'000'000 << " ms on thread " << Tracer::currentThreadID()
				<< " (" << cacheAnswer << ").";

		// The location defaults to the call site, so the trace points at the caller and not at
		// this function.
		Tracer::getInstance().trace(Base::Severity::Warning, tag, message.str(), location);
	}
}
