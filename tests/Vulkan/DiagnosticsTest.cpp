/*
 * Checks the texts that the Vulkan helpers produce: result names and hints, layer and extension
 * lists, the slow-pipeline warning and the description of a memory region. Most of them are
 * returned as strings and compared whole, so a change of wording, spacing or line ending breaks a
 * test. The pipeline report returns nothing and is read back through the trace capture.
 */
#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Vulkan/Diagnostics.hpp"
#include "Vulkan/MemoryRegion.hpp"

using namespace Ovl::Vulkan;

TEST(DiagnosticsTest, ResultNamesMatchTheirEnumerators)
{
	// Values absent from the installed headers are written as casts from their numbers, so the
	// lookup has to work on the value and not on an enumerator. 7 and -14 belong to no result and
	// fall through to the unknown name.
	const std::pair< VkResult, const char * > cases[]{
		{VK_SUCCESS, "VK_SUCCESS"},
		{VK_INCOMPLETE, "VK_INCOMPLETE"},
		{VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
		{VK_PIPELINE_COMPILE_REQUIRED, "VK_PIPELINE_COMPILE_REQUIRED"},
		{VK_ERROR_OUT_OF_HOST_MEMORY, "VK_ERROR_OUT_OF_HOST_MEMORY"},
		{VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST"},
		{VK_ERROR_UNKNOWN, "VK_ERROR_UNKNOWN"},
		{VK_ERROR_SURFACE_LOST_KHR, "VK_ERROR_SURFACE_LOST_KHR"},
		{VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR"},
		{VK_ERROR_VALIDATION_FAILED_EXT, "VK_ERROR_VALIDATION_FAILED_EXT"},
		{VK_ERROR_COMPRESSION_EXHAUSTED_EXT, "VK_ERROR_COMPRESSION_EXHAUSTED_EXT"},
		{VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR, "VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR"},
		{VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS, "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS"},
		{VK_OPERATION_NOT_DEFERRED_KHR, "VK_OPERATION_NOT_DEFERRED_KHR"},
		/* Newer than the installed headers. */
		{static_cast< VkResult >(1000482000), "VK_INCOMPATIBLE_SHADER_BINARY_EXT"},
		{static_cast< VkResult >(-1000483000), "VK_ERROR_NOT_ENOUGH_SPACE_KHR"},
		{static_cast< VkResult >(1000001003), "VK_SUBOPTIMAL_KHR"},
		{static_cast< VkResult >(7), "UNKNOWN_ERROR"},
		{static_cast< VkResult >(-14), "UNKNOWN_ERROR"},
	};

	for ( const auto & [result, name] : cases )
	{
		// The number is printed on failure because several cases share the same expected name.
		EXPECT_STREQ(vkResultToCString(result), name) << static_cast< int32_t >(result);
	}
}

TEST(DiagnosticsTest, OnlyTheSurfaceLossHasAHint)
{
	// This has to stop the test on null, since the next line builds a string from the pointer.
	ASSERT_NE(vkResultDiagnosticHint(VK_ERROR_SURFACE_LOST_KHR), nullptr);
	EXPECT_TRUE(std::string{vkResultDiagnosticHint(VK_ERROR_SURFACE_LOST_KHR)}.starts_with("The WINDOWING SURFACE is gone, not the GPU"));
	EXPECT_EQ(vkResultDiagnosticHint(VK_ERROR_DEVICE_LOST), nullptr);
	EXPECT_EQ(vkResultDiagnosticHint(VK_SUCCESS), nullptr);
}

TEST(DiagnosticsTest, LayerAndExtensionListsWriteVersionsAsMajorMinorPatch)
{
	EXPECT_EQ(getItemListAsString(std::vector< VkLayerProperties >{}), "No validation layers available !");
	EXPECT_EQ(getItemListAsString("Instance", {}), "No Instance extensions available !");

	VkLayerProperties layer{};
	std::snprintf(layer.layerName, sizeof(layer.layerName), "VK_LAYER_KHRONOS_validation");
	std::snprintf(layer.description, sizeof(layer.description), "Khronos Validation Layer");
	// Versions are unpacked as Vulkan packs them: this one reads back as 1.3.275, while a plain 1
	// fills just the patch field and gives 0.0.1. The extension's revision 70 becomes 0.0.70 in
	// the same way.
	layer.specVersion = VK_MAKE_API_VERSION(0, 1, 3, 275);
	layer.implementationVersion = 1;

	EXPECT_EQ(getItemListAsString(std::vector< VkLayerProperties >{layer}),
		"Vulkan validation layers available on the sy :\n\tVK_LAYER_KHRONOS_validation (1.3.275/0.0.1) : Khronos Validation Layer\n");

	VkExtensionProperties extension{};
	std::snprintf(extension.extensionName, sizeof(extension.extensionName), "VK_KHR_swapchain");
	extension.specVersion = 70;

	EXPECT_EQ(getItemListAsString("Device", {extension}), "Device extensions available :\n\tVK_KHR_swapchain (0.0.70)\n");
}

TEST(DiagnosticsTest, SlowPipelineCreationsAreReportedFromFiftyMilliseconds)
{
	Ovl::Tests::TraceCapture capture;

	// One nanosecond short of 50 ms leaves no trace; exactly 50 ms, below, is reported.
	reportPipelineCreation("VulkanGraphicsPipeline", "sky", 49'999'999, std::nullopt);
	EXPECT_TRUE(capture.entries().empty());

	// The report names the calling thread, so the expected texts need its identifier.
	const auto thread = std::to_string(Ovl::Tracer::currentThreadID());
	const VkPipelineCreationFeedback hit{VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT | VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT, 0};
	const VkPipelineCreationFeedback miss{VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT, 0};
	// The hit bit means nothing unless the valid bit is set with it, so this feedback has to be
	// reported as unknown and not as a hit.
	const VkPipelineCreationFeedback invalid{VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT, 0};

	reportPipelineCreation("VulkanGraphicsPipeline", "sky", 50'000'000, std::nullopt);
	// Durations are cut to whole milliseconds and not rounded, so 123,999,999 ns reads as 123 ms.
	// The empty label is replaced by a general wording.
	reportPipelineCreation("VulkanGraphicsPipeline", "", 123'999'999, hit);
	reportPipelineCreation("VulkanComputePipeline", "blur", 60'000'000, miss);
	reportPipelineCreation("VulkanComputePipeline", "blur", 60'000'000, invalid);

	const auto entries = capture.entries();
	// The four reports match the last four calls in order; the indexing below relies on that
	// count.
	ASSERT_EQ(entries.size(), 4U);
	EXPECT_EQ(entries[0].severity, Ovl::Base::Severity::Warning);
	EXPECT_EQ(entries[0].tag, "VulkanGraphicsPipeline");
	EXPECT_EQ(entries[0].message, "Slow pipeline creation: 'sky' took 50 ms on thread " + thread + " (the pipeline cache's answer unknown).");
	EXPECT_EQ(entries[1].message, "Slow pipeline creation: an unlabelled pipeline took 123 ms on thread " + thread + " (a pipeline cache HIT).");
	EXPECT_EQ(entries[2].tag, "VulkanComputePipeline");
	EXPECT_EQ(entries[2].message, "Slow pipeline creation: 'blur' took 60 ms on thread " + thread + " (a pipeline cache MISS).");
	EXPECT_EQ(entries[3].message, "Slow pipeline creation: 'blur' took 60 ms on thread " + thread + " (the pipeline cache's answer unknown).");
}

TEST(DiagnosticsTest, MemoryRegionText)
{
	const int bytes[4]{};
	// The arguments are the source, the destination offset and the size in bytes; 16 covers the
	// four 4-byte integers.
	const MemoryRegion region{bytes, 64, 16};
	std::ostringstream pointer;
	// How a pointer is printed depends on the standard library, so the expected address is written
	// through a stream and not spelled out.
	pointer << static_cast< const void * >(bytes);

	EXPECT_EQ(to_string(region), "Region of 16 bytes from @" + pointer.str() + " to destination offset : 64");
}
