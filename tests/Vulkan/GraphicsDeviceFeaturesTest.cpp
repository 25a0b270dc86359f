/*
 * Checks how the description of a physical device becomes the features and extensions requested
 * for the logical device. The synthetic tests start from a device that offers everything, mostly
 * take something away, and call requestGraphicsFeatures() or requestOptionalExtensions() with a
 * target and an effective API version. Both functions fill a DeviceRequirements given by the
 * caller, return a summary and trace their decisions, so the tests compare summary, feature blocks
 * and captured messages with each other. The last two tests pass the description of a physical
 * device found through a Vulkan instance along the same path.
 */
#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeviceRequirements.hpp"
#include "Vulkan/GraphicsDeviceFeatures.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	// The tag under which the tested functions trace; the message counts below filter on it.
	constexpr auto TracerTag{"VulkanInstanceService"};

	/* Every VkBool32 of a feature block after its sType/pNext header (or of the whole core block) set. */
	template< typename block_t >
	void
	setEvery (block_t & block, size_t headerBytes)
	{
		// Treats the block as a plain array of flags, which holds because the feature structures
		// passed here have nothing but VkBool32 members after the header. A structure with other
		// members must not be given. The header has to be skipped, or sType and pNext would be
		// overwritten with ones.
		auto * flags = reinterpret_cast< VkBool32 * >(reinterpret_cast< std::byte * >(&block) + headerBytes);
		// The division may count tail padding as a flag, which does no harm. On a 64-bit platform
		// the ray query block has one flag but a size of 24 bytes: (24 - 16) / 4 writes two
		// values, the second into padding.
		std::fill(flags, flags + (sizeof(block_t) - headerBytes) / sizeof(VkBool32), VK_TRUE);
	}

	// Measured on one structure and used for all the extensible ones: each starts with sType and
	// pNext, so the first flag sits at the same offset, 16 bytes on a 64-bit platform.
	constexpr size_t ChainHeader{offsetof(VkPhysicalDeviceVulkan11Features, storageBuffer16BitAccess)};

	/** A device that offers every feature and every optional extension family. */
	GraphicsDeviceDescription
	fullyCapableDevice ()
	{
		GraphicsDeviceDescription device;
		device.name = "Synthetic GPU";
		device.driverVersion = "1.2.3";
		setEvery(device.features, 0);
		setEvery(device.vulkan11Features, ChainHeader);
		setEvery(device.vulkan12Features, ChainHeader);
		setEvery(device.vulkan13Features, ChainHeader);
		setEvery(device.accelerationStructureFeatures, ChainHeader);
		setEvery(device.rayQueryFeatures, ChainHeader);
		setEvery(device.meshShaderFeatures, ChainHeader);
		setEvery(device.portabilitySubsetFeatures, ChainHeader);
		// These limits are quoted in the mesh shader message, so the expected text further down
		// depends on them.
		device.meshShaderProperties.maxMeshOutputVertices = 256;
		device.meshShaderProperties.maxMeshOutputPrimitives = 512;
		// Kept apart from the extension list: a family can be listed without this record, and the
		// mesh shader family then stays out.
		device.hasMeshShader = true;
		device.hasPortabilitySubset = true;
		// From the checkpoints to the memory budget, this order is the reverse of the one expected
		// in the request. A result that merely copied the device's order would therefore fail.
		device.extensions = {"VK_KHR_swapchain", "VK_NV_device_diagnostic_checkpoints", "VK_EXT_device_fault", "VK_KHR_video_encode_h265", "VK_KHR_video_encode_queue",
			"VK_KHR_video_queue", "VK_EXT_mesh_shader", "VK_KHR_deferred_host_operations", "VK_KHR_ray_query", "VK_KHR_acceleration_structure", "VK_EXT_memory_budget",
			"VK_KHR_portability_subset", "VK_KHR_external_memory_fd"};

		return device;
	}

	void
	unlist (GraphicsDeviceDescription & device, const std::string & extension)
	{
		// Removes by value; a name that is not in the list leaves it as it was.
		std::erase(device.extensions, extension);
	}

	std::vector< std::string >
	names (const std::vector< const char * > & extensions)
	{
		// Copies into strings so that lists are compared by text and not by pointer.
		return {extensions.begin(), extensions.end()};
	}

	std::string
	missingFeature (const char * feature, const char * consequence)
	{
		// Rebuilds the warning word for word, including the name given by fullyCapableDevice().
		// The consequence is a noun phrase, since " unavailable." is appended to it.
		return std::string{"The physical device 'Synthetic GPU' does not advertise '"} + feature + "': not requested, " + consequence + " unavailable.";
	}
}

/* Required features are listed when absent, in table order; optional ones are dropped with their consequence. */
TEST(GraphicsDeviceFeaturesTest, RequiredAndOptionalFeaturesOfSyntheticDevices)
{
	struct Case
	{
		const char * label;
		// Applied to a fresh, fully capable device, so an entry states nothing but what that
		// device lacks.
		std::function< void (GraphicsDeviceDescription &) > change;
		// The two versions decide different things. The target opens the table of features from
		// 1.2 on, while the effective version decides whether demotion to helper invocation is
		// required.
		uint32_t target;
		uint32_t effective;
		// Compared as whole vectors, so the order of names and warnings counts as much as their
		// presence.
		std::vector< std::string > missing;
		std::vector< std::string > warnings;
	};

	const std::vector< Case > cases{
		{"everything", [] (auto &) {}, VK_API_VERSION_1_3, VK_API_VERSION_1_3, {}, {}},
		{"no fill mode nor depth clamp at 1.3",
			[] (auto & device) {
				// Cleared in the opposite order to the expected list, which shows that the missing
				// names follow the order of the requests and not that of the change.
				device.features.depthClamp = VK_FALSE;
				device.features.fillModeNonSolid = VK_FALSE;
			},
			VK_API_VERSION_1_3, VK_API_VERSION_1_3, {"fillModeNonSolid", "depthClamp"}, {}},
		{"no fill mode nor depth clamp at 1.2",
			[] (auto & device) {
				device.features.depthClamp = VK_FALSE;
				device.features.fillModeNonSolid = VK_FALSE;
			},
			VK_API_VERSION_1_2, VK_API_VERSION_1_2, {"fillModeNonSolid", "depthClamp"}, {}},
		{"target 1.1 requests nothing of the table",
			[] (auto & device) {
				device.features.depthClamp = VK_FALSE;
				device.features.fillModeNonSolid = VK_FALSE;
				// The geometry shader is cleared as well, yet no warning is expected: below a 1.2
				// target the table is not consulted, so neither required nor optional features are
				// reported.
				device.features.geometryShader = VK_FALSE;
			},
			VK_API_VERSION_1_1, VK_API_VERSION_1_1, {}, {}},
		{"no geometry shader", [] (auto & device) { device.features.geometryShader = VK_FALSE; }, VK_API_VERSION_1_3, VK_API_VERSION_1_3, {},
			{missingFeature("geometryShader", "TBN space display")}},
		{"optional features lost",
			[] (auto & device) {
				// Each of these is optional: its loss costs a warning, and the list of missing
				// features stays empty.
				device.vulkan11Features.shaderDrawParameters = VK_FALSE;
				device.vulkan12Features.hostQueryReset = VK_FALSE;
				device.features.shaderInt64 = VK_FALSE;
			},
			VK_API_VERSION_1_3, VK_API_VERSION_1_3, {},
			{missingFeature("hostQueryReset", "GPU timing of the shadow maps and render-to-textures"),
				missingFeature("shaderInt64", "uint64_t in shaders (BDA address reconstruction)"),
				missingFeature("shaderDrawParameters", "gl_DrawID, hence the Multi-Draw Indirect path")}},
		{"demotion is required from an effective 1.3", [] (auto & device) { device.vulkan13Features.shaderDemoteToHelperInvocation = VK_FALSE; }, VK_API_VERSION_1_3,
			VK_API_VERSION_1_3, {"shaderDemoteToHelperInvocation"}, {}},
		{"a 1.2 device is not asked for demotion", [] (auto & device) { device.vulkan13Features.shaderDemoteToHelperInvocation = VK_FALSE; }, VK_API_VERSION_1_3,
			VK_API_VERSION_1_2, {}, {}},
		{"multiview and buffer addresses are required",
			[] (auto & device) {
				// The flags come from three different blocks, 1.1, 1.2 and core, but end up in a
				// single list.
				device.vulkan11Features.multiview = VK_FALSE;
				device.vulkan12Features.bufferDeviceAddress = VK_FALSE;
				device.features.fragmentStoresAndAtomics = VK_FALSE;
			},
			VK_API_VERSION_1_3, VK_API_VERSION_1_3, {"multiview", "bufferDeviceAddress", "fragmentStoresAndAtomics"}, {}},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.label);

		// Device, capture and requirements are rebuilt for each entry, so a flag set by one case
		// cannot satisfy the next.
		auto device = fullyCapableDevice();
		entry.change(device);

		Ovl::Tests::TraceCapture capture;
		DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
		const auto request = requestGraphicsFeatures(device, requirements, entry.target, entry.effective);

		EXPECT_EQ(request.missing, entry.missing);

		std::vector< std::string > warnings;
		for ( const auto & message : capture.entries() )
		{
			// Messages of other severities are left out of the comparison.
			if ( message.severity == Severity::Warning )
			{
				warnings.push_back(message.message);
			}
		}
		EXPECT_EQ(warnings, entry.warnings);

		/* Required features are asked whatever the device says (the device is refused then); optional ones only when offered. */
		const bool tableRequested = entry.target >= VK_API_VERSION_1_2;
		// Expected even in the entries that clear fillModeNonSolid: there the name is in the
		// missing list and the flag is set in the request all the same.
		EXPECT_EQ(requirements.features().features.fillModeNonSolid == VK_TRUE, tableRequested);
		// An optional feature needs both conditions: with the geometry shader cleared at 1.3 it
		// stays off, and with everything offered at 1.1 it would stay off too.
		EXPECT_EQ(requirements.features().features.geometryShader == VK_TRUE, tableRequested && device.features.geometryShader == VK_TRUE);
		EXPECT_EQ(requirements.vulkan12Features().hostQueryReset == VK_TRUE, tableRequested && device.vulkan12Features.hostQueryReset == VK_TRUE);
		// Follows the effective version alone. The 1.2 device with a 1.3 target gets no request,
		// while the 1.3 device without the feature gets one and is reported as missing it.
		EXPECT_EQ(requirements.vulkan13Features().shaderDemoteToHelperInvocation == VK_TRUE, entry.effective >= VK_API_VERSION_1_3);
		// No entry touches the descriptor indexing flags, so here the result depends on the target
		// alone.
		EXPECT_EQ(request.bindless, tableRequested);
	}
}

/* The descriptor-indexing group is all or nothing: one absent flag withholds the bindless table, never the device. */
TEST(GraphicsDeviceFeaturesTest, PartialDescriptorIndexingWithholdsTheBindlessTable)
{
	auto device = fullyCapableDevice();
	// One flag of the group is removed; the others are still offered by the device.
	device.vulkan12Features.runtimeDescriptorArray = VK_FALSE;

	Ovl::Tests::TraceCapture capture;
	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
	const auto request = requestGraphicsFeatures(device, requirements, VK_API_VERSION_1_3, VK_API_VERSION_1_3);

	// Losing the group must not put a name in the missing list, since that would refuse the
	// device.
	EXPECT_TRUE(request.missing.empty());
	EXPECT_FALSE(request.bindless);
	// The device offers both of these flags, so finding them unset proves that the rest of the
	// group was withdrawn with the absent one.
	EXPECT_EQ(requirements.vulkan12Features().descriptorIndexing, VK_FALSE);
	EXPECT_EQ(requirements.vulkan12Features().descriptorBindingPartiallyBound, VK_FALSE);
	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, missingFeature("runtimeDescriptorArray", "the bindless texture table")), 1U);
}

/* The extension families of a device that offers everything, at 1.3: the list order is the creation's contract. */
TEST(GraphicsDeviceFeaturesTest, EveryFamilyOfAFullyCapableDeviceInOrder)
{
	const auto device = fullyCapableDevice();
	// Starts with names already present, as the function appends to the caller's list. The
	// portability subset is among them to check that it is not added twice.
	std::vector< const char * > extensions{"VK_KHR_swapchain", "VK_KHR_portability_subset"};

	Ovl::Tests::TraceCapture capture;
	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
	// The callback traces a line of its own, which makes the moment it is called visible among the
	// captured messages.
	const auto request = requestOptionalExtensions(device, requirements, extensions, VK_API_VERSION_1_3, VK_API_VERSION_1_3, [] () {
		Ovl::TraceInfo{TracerTag} << "capability report";
	});

	/* The capability report follows the video line, before the next family speaks. */
	std::vector< std::string > infos;
	for ( const auto & message : capture.entries() )
	{
		infos.push_back(message.message);
	}
	const auto video = std::find(infos.begin(), infos.end(), "Vulkan Video H.265 encode extensions detected and enabled (hardware Reelwright path).");
	ASSERT_NE(video, infos.end());
	// Both assertions guard the dereference below: the video line must exist and must not be the
	// last message.
	ASSERT_NE(video + 1, infos.end());
	EXPECT_EQ(*(video + 1), "capability report");

	EXPECT_EQ(names(extensions), (std::vector< std::string >{"VK_KHR_swapchain", "VK_KHR_portability_subset", "VK_EXT_memory_budget", "VK_KHR_acceleration_structure",
									 "VK_KHR_ray_query", "VK_KHR_deferred_host_operations", "VK_EXT_mesh_shader", "VK_KHR_video_queue", "VK_KHR_video_encode_queue",
									 "VK_KHR_video_encode_h265", "VK_EXT_device_fault", "VK_NV_device_diagnostic_checkpoints", "VK_KHR_external_memory_fd"}));

	EXPECT_TRUE(request.portabilitySubset && request.memoryBudget && request.rayTracing && request.meshShaders && request.videoEncode && request.deviceFault
		&& request.diagnosticCheckpoints && request.externalMemory);
	// Neither flag belongs to an extension block: both are core 1.3 features. The second goes with
	// video encode, the first with the device's version, as the incomplete families show.
	EXPECT_EQ(requirements.vulkan13Features().maintenance4, VK_TRUE);
	EXPECT_EQ(requirements.vulkan13Features().synchronization2, VK_TRUE);
	EXPECT_EQ(requirements.accelerationStructureFeatures().accelerationStructure, VK_TRUE);
	EXPECT_EQ(requirements.rayQueryFeatures().rayQuery, VK_TRUE);
	EXPECT_EQ(requirements.deviceFaultFeatures().deviceFault, VK_TRUE);
	EXPECT_EQ(requirements.meshShaderFeatures().meshShader, VK_TRUE);

	// Counting exactly one of each catches a family that reports twice as well as one that stays
	// silent.
	for ( const auto * line : {"VK_KHR_portability_subset detected and enabled, requesting every feature the device supports (mutableComparisonSamplers: yes).",
			  "Ray tracing extensions detected and enabled (VK_KHR_acceleration_structure + VK_KHR_ray_query).",
			  "Mesh shaders detected and enabled (VK_EXT_mesh_shader): task stage yes, multiview yes, at most 256 vertices and 512 primitives per mesh workgroup.",
			  "Vulkan Video H.265 encode extensions detected and enabled (hardware Reelwright path).",
			  "VK_EXT_device_fault detected and enabled (GPU fault address reporting).",
			  "VK_NV_device_diagnostic_checkpoints detected and enabled (GPU checkpoint markers).",
			  "VK_KHR_external_memory_fd detected and enabled (external memory import)."} )
	{
		EXPECT_EQ(capture.count(Severity::Info, TracerTag, line), 1U) << line;
	}

	EXPECT_FALSE(capture.anyContains("not supported by this device"));
	// The name appears in a message when the feature is absent; a device that offers it gives no
	// line.
	EXPECT_FALSE(capture.anyContains("maintenance4"));

	/* The chain of the created device carries the extension blocks after the core versions. */
	requirements.linkFeatureChain(VK_API_VERSION_1_3, extensions);
	std::vector< VkStructureType > chain;
	// Every structure that can be chained begins with sType and pNext, so the walk can read each
	// block through VkBaseInStructure without knowing its real type.
	for ( const auto * block = reinterpret_cast< const VkBaseInStructure * >(requirements.chain()); block != nullptr; block = block->pNext )
	{
		chain.push_back(block->sType);
	}
	EXPECT_EQ(chain, (std::vector< VkStructureType >{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES,
						 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
						 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR,
						 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT,
						 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR}));
}

/* Devices that lack part of a family: the family is absent as a whole, with its own Info line. */
TEST(GraphicsDeviceFeaturesTest, IncompleteFamiliesAreLeftOut)
{
	struct Case
	{
		const char * label;
		std::function< void (GraphicsDeviceDescription &) > change;
		uint32_t target;
		uint32_t effective;
		// The names added to an empty list, in order. An incomplete family must add none of its
		// names, even those the device does list.
		std::vector< std::string > extensions;
		// The messages expected once the "enabled" lines are filtered out, in the order in which
		// the families are examined.
		std::vector< std::string > lines;
	};

	const std::string noRayTracing{"Ray tracing not supported by this device."};
	const std::string noMesh{"Mesh shaders not supported by this device."};
	const std::string noVideo{"Vulkan Video H.265 encode not supported by this device (Reelwright will use software VP9)."};

	// A family can fall for different reasons: a dependency not listed, a feature flag not
	// reported, a missing record or too low a version. Ray tracing without deferred host
	// operations, for instance, drops its two other extensions as well, and everything around them
	// in the list stays.
	const std::vector< Case > cases{
		{"ray query without deferred host operations", [] (auto & device) { unlist(device, "VK_KHR_deferred_host_operations"); }, VK_API_VERSION_1_3,
			VK_API_VERSION_1_3,
			{"VK_EXT_memory_budget", "VK_EXT_mesh_shader", "VK_KHR_video_queue", "VK_KHR_video_encode_queue", "VK_KHR_video_encode_h265", "VK_EXT_device_fault",
				"VK_NV_device_diagnostic_checkpoints", "VK_KHR_external_memory_fd"},
			{noRayTracing}},
		{"acceleration structures listed but the feature not reported", [] (auto & device) { device.accelerationStructureFeatures.accelerationStructure = VK_FALSE; },
			VK_API_VERSION_1_3, VK_API_VERSION_1_3,
			{"VK_EXT_memory_budget", "VK_EXT_mesh_shader", "VK_KHR_video_queue", "VK_KHR_video_encode_queue", "VK_KHR_video_encode_h265", "VK_EXT_device_fault",
				"VK_NV_device_diagnostic_checkpoints", "VK_KHR_external_memory_fd"},
			{noRayTracing}},
		{"a 1.2 device: no maintenance4, no video", [] (auto &) {}, VK_API_VERSION_1_3, VK_API_VERSION_1_2,
			{"VK_EXT_memory_budget", "VK_KHR_acceleration_structure", "VK_KHR_ray_query", "VK_KHR_deferred_host_operations", "VK_EXT_mesh_shader", "VK_EXT_device_fault",
				"VK_NV_device_diagnostic_checkpoints", "VK_KHR_external_memory_fd"},
			{noVideo}},
		{"target 1.1: no ray tracing, no mesh shaders", [] (auto &) {}, VK_API_VERSION_1_1, VK_API_VERSION_1_1,
			{"VK_EXT_memory_budget", "VK_EXT_device_fault", "VK_NV_device_diagnostic_checkpoints", "VK_KHR_external_memory_fd"}, {noRayTracing, noMesh, noVideo}},
		{"mesh shader extension without the probe's record", [] (auto & device) { device.hasMeshShader = false; }, VK_API_VERSION_1_3, VK_API_VERSION_1_3,
			{"VK_EXT_memory_budget", "VK_KHR_acceleration_structure", "VK_KHR_ray_query", "VK_KHR_deferred_host_operations", "VK_KHR_video_queue",
				"VK_KHR_video_encode_queue", "VK_KHR_video_encode_h265", "VK_EXT_device_fault", "VK_NV_device_diagnostic_checkpoints", "VK_KHR_external_memory_fd"},
			{noMesh}},
		{"h265 encode without the encode queue", [] (auto & device) { unlist(device, "VK_KHR_video_encode_queue"); }, VK_API_VERSION_1_3, VK_API_VERSION_1_3,
			{"VK_EXT_memory_budget", "VK_KHR_acceleration_structure", "VK_KHR_ray_query", "VK_KHR_deferred_host_operations", "VK_EXT_mesh_shader", "VK_EXT_device_fault",
				"VK_NV_device_diagnostic_checkpoints", "VK_KHR_external_memory_fd"},
			{noVideo}},
		{"a bare device",
			[] (auto & device) {
				// The swapchain is left in to show that it is not an optional family: the expected
				// list of additions is empty.
				device.extensions = {"VK_KHR_swapchain"};
				device.hasMeshShader = false;
				device.hasPortabilitySubset = false;
				// Gives a line of its own here because the effective version is 1.3. The 1.2
				// device above does not request maintenance4 either, but says nothing about it.
				device.vulkan13Features.maintenance4 = VK_FALSE;
			},
			VK_API_VERSION_1_3, VK_API_VERSION_1_3, {},
			{"The physical device 'Synthetic GPU' does not advertise 'maintenance4': not requested, task and mesh shaders compiled for SPIR-V 1.6 will be refused.",
				noRayTracing, noMesh, noVideo}},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.label);

		auto device = fullyCapableDevice();
		// The portability subset has its own test; left in, its name would have to appear in
		// nearly all the expected lists. It is removed before the entry's change, which is thus
		// applied last.
		device.hasPortabilitySubset = false;
		unlist(device, "VK_KHR_portability_subset");
		entry.change(device);

		std::vector< const char * > extensions;
		Ovl::Tests::TraceCapture capture;
		DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
		bool reported = false;
		const auto request = requestOptionalExtensions(device, requirements, extensions, entry.target, entry.effective, [&reported] () { reported = true; });

		// The callback and the encoder go together: without the encode queue, for example,
		// videoEncode is false and the callback must not have run.
		EXPECT_EQ(reported, request.videoEncode) << "the capabilities are asked only of an enabled encoder";

		EXPECT_EQ(names(extensions), entry.extensions);

		/* Only the absent families speak beyond their "enabled" lines. */
		std::vector< std::string > lines;
		for ( const auto & message : capture.entries() )
		{
			// Relies on the wording of the messages: those of an enabled family contain "enabled",
			// those of an absent one do not. A new absence message with that word in it would be
			// dropped here unnoticed.
			if ( message.message.find("enabled") == std::string::npos )
			{
				lines.push_back(message.message);
			}
		}
		EXPECT_EQ(lines, entry.lines);

		// The summary and the feature blocks must agree. Otherwise a feature could be asked for
		// without its extension, or an extension enabled with its feature left off.
		EXPECT_EQ(request.rayTracing, requirements.accelerationStructureFeatures().accelerationStructure == VK_TRUE);
		EXPECT_EQ(request.rayTracing, requirements.rayQueryFeatures().rayQuery == VK_TRUE);
		EXPECT_EQ(request.meshShaders, requirements.meshShaderFeatures().meshShader == VK_TRUE);
		// The synthetic device offers synchronization2 throughout, yet it is requested with video
		// encode alone.
		EXPECT_EQ(request.videoEncode, requirements.vulkan13Features().synchronization2 == VK_TRUE);
		// Does not depend on the mesh shader family: the entry without the probe's record has no
		// mesh shaders and still expects maintenance4. It takes an effective 1.3 and the device's
		// own flag.
		EXPECT_EQ(requirements.vulkan13Features().maintenance4 == VK_TRUE, entry.effective >= VK_API_VERSION_1_3 && device.vulkan13Features.maintenance4 == VK_TRUE);
	}
}

/* The mesh-shader line reports the device's own stages and limits. */
TEST(GraphicsDeviceFeaturesTest, MeshShaderLineQuotesTheDeviceLimits)
{
	auto device = fullyCapableDevice();
	// The task stage and multiview are extras: without them the family is still enabled, and the
	// message says "no" for each.
	device.meshShaderFeatures.taskShader = VK_FALSE;
	device.meshShaderFeatures.multiviewMeshShader = VK_FALSE;
	// Both limits differ from those of fullyCapableDevice(), so the message cannot pass with fixed
	// numbers.
	device.meshShaderProperties.maxMeshOutputVertices = 128;
	device.meshShaderProperties.maxMeshOutputPrimitives = 64;

	std::vector< const char * > extensions;
	Ovl::Tests::TraceCapture capture;
	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
	ASSERT_TRUE(requestOptionalExtensions(device, requirements, extensions, VK_API_VERSION_1_3, VK_API_VERSION_1_3).meshShaders);

	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Mesh shaders detected and enabled (VK_EXT_mesh_shader): task stage no, multiview no, at most 128 vertices and 64 primitives per mesh workgroup."),
		1U);
	// The request copies the device's answer for these two flags and does not ask for what is
	// absent.
	EXPECT_EQ(requirements.meshShaderFeatures().taskShader, VK_FALSE);
	EXPECT_EQ(requirements.meshShaderFeatures().multiviewMeshShader, VK_FALSE);
}

/* The portability subset: every reported feature is enabled (and no other), the extension listed once. */
TEST(GraphicsDeviceFeaturesTest, PortabilitySubsetTakesEveryReportedFeatureOnce)
{
	auto device = fullyCapableDevice();
	// Clears the entire block, sType included, and not just the flags. The check of sType below
	// thus shows that the requirements keep a valid type of their own.
	device.portabilitySubsetFeatures = {};
	// Two flags are enough to tell a copy of the device's answers from a request for all or for
	// none.
	device.portabilitySubsetFeatures.constantAlphaColorBlendFactors = VK_TRUE;
	device.portabilitySubsetFeatures.vertexAttributeAccessBeyondStride = VK_TRUE;

	std::vector< const char * > extensions{"VK_KHR_swapchain", "VK_KHR_portability_subset"};
	Ovl::Tests::TraceCapture capture;
	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
	ASSERT_TRUE(requestOptionalExtensions(device, requirements, extensions, VK_API_VERSION_1_3, VK_API_VERSION_1_3).portabilitySubset);

	const auto listed = names(extensions);
	// The name was in the list before the call, so one occurrence means it was recognised by its
	// text and not appended again.
	EXPECT_EQ(std::count(listed.begin(), listed.end(), "VK_KHR_portability_subset"), 1);
	const auto & enabled = requirements.portabilitySubsetFeatures();
	EXPECT_EQ(enabled.sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR);
	EXPECT_EQ(enabled.constantAlphaColorBlendFactors, VK_TRUE);
	EXPECT_EQ(enabled.vertexAttributeAccessBeyondStride, VK_TRUE);
	// Not offered by this device, so it stays off and the message ends with "NO" where the fully
	// capable device gives "yes".
	EXPECT_EQ(enabled.mutableComparisonSamplers, VK_FALSE);
	EXPECT_EQ(enabled.events, VK_FALSE);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "VK_KHR_portability_subset detected and enabled, requesting every feature the device supports (mutableComparisonSamplers: NO)."), 1U);

	/* Unlisted: nothing changes. */
	unlist(device, "VK_KHR_portability_subset");
	std::vector< const char * > none;
	// A second object is needed, as the first already carries the flags enabled above.
	DeviceRequirements untouched{true, VK_NULL_HANDLE, false};
	EXPECT_FALSE(requestOptionalExtensions(device, untouched, none, VK_API_VERSION_1_3, VK_API_VERSION_1_3).portabilitySubset);
	EXPECT_EQ(untouched.portabilitySubsetFeatures().constantAlphaColorBlendFactors, VK_FALSE);
}

/* lavapipe reports every required graphics feature but not descriptor indexing. */
TEST(GraphicsDeviceFeaturesTest, LavapipeIsAcceptedWithoutTheBindlessTable)
{
	Ovl::Tests::VulkanInstanceHarness harness;
	ASSERT_TRUE(harness.ready());
	// Must hold before front() is called, which is undefined on an empty list.
	ASSERT_FALSE(harness.instance().physicalDevices().empty());
	const auto & physicalDevice = *harness.instance().physicalDevices().front();

	Ovl::Tests::TraceCapture capture;
	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
	// describe() gives the same kind of description as the synthetic tests build by hand, so the
	// function under test does not know the difference.
	const auto request = requestGraphicsFeatures(describe(physicalDevice), requirements, VK_API_VERSION_1_3, VK_API_VERSION_1_3);

	EXPECT_TRUE(request.missing.empty());
	EXPECT_EQ(requirements.features().features.fillModeNonSolid, VK_TRUE);
	EXPECT_EQ(requirements.vulkan11Features().multiview, VK_TRUE);
	EXPECT_EQ(requirements.vulkan12Features().bufferDeviceAddress, VK_TRUE);
	EXPECT_EQ(requirements.vulkan13Features().shaderDemoteToHelperInvocation, VK_TRUE);

	// The expectation is computed from the five flags the driver reports, so the test holds
	// whether or not it offers descriptor indexing. One false flag among them is enough to expect
	// no bindless table and the matching warning.
	const bool indexing = physicalDevice.vulkan12Features().descriptorIndexing == VK_TRUE && physicalDevice.vulkan12Features().runtimeDescriptorArray == VK_TRUE
		&& physicalDevice.vulkan12Features().descriptorBindingPartiallyBound == VK_TRUE && physicalDevice.vulkan12Features().descriptorBindingSampledImageUpdateAfterBind == VK_TRUE
		&& physicalDevice.vulkan12Features().shaderSampledImageArrayNonUniformIndexing == VK_TRUE;
	EXPECT_EQ(request.bindless, indexing);
	EXPECT_EQ(requirements.vulkan12Features().descriptorIndexing == VK_TRUE, indexing);
	EXPECT_EQ(capture.anyContains("the bindless texture table unavailable."), !indexing);

	/* Optional features follow the device. */
	EXPECT_EQ(requirements.features().features.geometryShader, physicalDevice.features().features.geometryShader);
}

/* lavapipe has none of the ray tracing, mesh shading and video encode families; it offers external memory descriptors. */
TEST(GraphicsDeviceFeaturesTest, LavapipeFamilies)
{
	Ovl::Tests::VulkanInstanceHarness harness;
	ASSERT_TRUE(harness.ready());
	const auto & physicalDevice = *harness.instance().physicalDevices().front();
	const auto description = describe(physicalDevice);

	// Checks the description itself first, since the results below rest on it.
	EXPECT_EQ(description.name, physicalDevice.deviceName());
	EXPECT_EQ(description.extensions.size(), physicalDevice.getExtensions(nullptr).size());

	std::vector< const char * > extensions;
	Ovl::Tests::TraceCapture capture;
	DeviceRequirements requirements{true, VK_NULL_HANDLE, false};
	// Uses the version the device really reaches, not a fixed 1.3, and leaves out the callback.
	const auto request = requestOptionalExtensions(description, requirements, extensions, VK_API_VERSION_1_3, physicalDevice.effectiveAPIVersion());

	EXPECT_FALSE(request.rayTracing);
	EXPECT_FALSE(request.meshShaders);
	EXPECT_FALSE(request.videoEncode);
	// Whether these two are present is read from the description, while the three families above
	// are expected to be absent outright.
	EXPECT_EQ(request.externalMemory, description.lists("VK_KHR_external_memory_fd"));
	EXPECT_EQ(request.memoryBudget, description.lists("VK_EXT_memory_budget"));
	// Each absent family must give its line exactly once.
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Ray tracing not supported by this device."), 1U);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Mesh shaders not supported by this device."), 1U);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Vulkan Video H.265 encode not supported by this device (Reelwright will use software VP9)."), 1U);
}
