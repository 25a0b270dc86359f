/*
 * Decides which Vulkan features and extensions to request from a physical device, and writes the
 * choice into the device requirements and a list of extension names. describe copies the device's
 * answers into a plain description, from which requestGraphicsFeatures and
 * requestOptionalExtensions then decide. Required features are requested in any case and named as
 * missing when the device lacks them, while optional ones are requested only when available. The
 * returned structures tell the caller what was requested, so that it can choose its paths.
 */
#include "GraphicsDeviceFeatures.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include <volk.h>

#include "DeviceRequirements.hpp"
#include "PhysicalDevice.hpp"
#include "Tracer.hpp"
#include "VideoEncoderH265.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Traces from here appear under this tag, which differs from the names of the functions
		// and types below.
		constexpr auto TracerTag{"VulkanInstanceService"};

		/** @brief One feature flag of the core, 1.1 or 1.2 block (exactly one member pointer set). */
		struct FeatureEntry
		{
			const char * name;
			VkBool32 VkPhysicalDeviceFeatures::* core;
			VkBool32 VkPhysicalDeviceVulkan11Features::* vulkan11;
			VkBool32 VkPhysicalDeviceVulkan12Features::* vulkan12;
			// A required feature is requested even when the device lacks it; its name then goes
			// into the request's missing list.
			bool required;
			// Fills the gap in the warning "not requested, ... unavailable", so it has to be a
			// noun phrase. It stays empty for entries that cannot reach that warning: the required
			// ones and the descriptor indexing group.
			const char * consequence;
			// Marks the entries that are requested together or not at all. For them the required
			// flag is not consulted.
			bool descriptorIndexing;
		};

		// Each of these three builders sets one member pointer and leaves the other two null.
		// reported and enable rely on that to find the block an entry belongs to.
		constexpr FeatureEntry core (const char * name, VkBool32 VkPhysicalDeviceFeatures::* member, bool required, const char * consequence = "") { return {name, member, nullptr, nullptr, required, consequence, false}; }
		constexpr FeatureEntry v11 (const char * name, VkBool32 VkPhysicalDeviceVulkan11Features::* member, bool required, const char * consequence = "") { return {name, nullptr, member, nullptr, required, consequence, false}; }
		constexpr FeatureEntry v12 (const char * name, VkBool32 VkPhysicalDeviceVulkan12Features::* member, bool required, const char * consequence = "", bool descriptorIndexing = false) { return {name, nullptr, nullptr, member, required, consequence, descriptorIndexing}; }

		// The size must follow the number of entries. With a larger size, the remaining elements
		// would have three null pointers, and reported and enable would take them for 1.2 features
		// and dereference a null member pointer.
		const std::array< FeatureEntry, 23 > Features{
			core("fillModeNonSolid", &VkPhysicalDeviceFeatures::fillModeNonSolid, true),
			core("geometryShader", &VkPhysicalDeviceFeatures::geometryShader, false, "TBN space display"),
			core("samplerAnisotropy", &VkPhysicalDeviceFeatures::samplerAnisotropy, true),
			core("independentBlend", &VkPhysicalDeviceFeatures::independentBlend, true),
			core("depthBiasClamp", &VkPhysicalDeviceFeatures::depthBiasClamp, true),
			core("depthClamp", &VkPhysicalDeviceFeatures::depthClamp, true),
			core("shaderImageGatherExtended", &VkPhysicalDeviceFeatures::shaderImageGatherExtended, false, "PCF shadow filtering"),
			core("imageCubeArray", &VkPhysicalDeviceFeatures::imageCubeArray, true),
			v11("multiview", &VkPhysicalDeviceVulkan11Features::multiview, true),
			v12("descriptorIndexing", &VkPhysicalDeviceVulkan12Features::descriptorIndexing, false, "", true),
			v12("descriptorBindingPartiallyBound", &VkPhysicalDeviceVulkan12Features::descriptorBindingPartiallyBound, false, "", true),
			v12("descriptorBindingSampledImageUpdateAfterBind", &VkPhysicalDeviceVulkan12Features::descriptorBindingSampledImageUpdateAfterBind, false, "", true),
			v12("runtimeDescriptorArray", &VkPhysicalDeviceVulkan12Features::runtimeDescriptorArray, false, "", true),
			v12("shaderSampledImageArrayNonUniformIndexing", &VkPhysicalDeviceVulkan12Features::shaderSampledImageArrayNonUniformIndexing, false, "", true),
			v12("bufferDeviceAddress", &VkPhysicalDeviceVulkan12Features::bufferDeviceAddress, true),
			v12("scalarBlockLayout", &VkPhysicalDeviceVulkan12Features::scalarBlockLayout, false, "the compute skinning of ray-traced meshes"),
			v12("hostQueryReset", &VkPhysicalDeviceVulkan12Features::hostQueryReset, false, "GPU timing of the shadow maps and render-to-textures"),
			core("multiDrawIndirect", &VkPhysicalDeviceFeatures::multiDrawIndirect, true),
			core("drawIndirectFirstInstance", &VkPhysicalDeviceFeatures::drawIndirectFirstInstance, true),
			core("shaderInt64", &VkPhysicalDeviceFeatures::shaderInt64, false, "uint64_t in shaders (BDA address reconstruction)"),
			core("shaderStorageImageExtendedFormats", &VkPhysicalDeviceFeatures::shaderStorageImageExtendedFormats, false, "compute writes to two-channel/16-bit storage images (the heightfield normal clipmap)"),
			core("fragmentStoresAndAtomics", &VkPhysicalDeviceFeatures::fragmentStoresAndAtomics, true),
			v11("shaderDrawParameters", &VkPhysicalDeviceVulkan11Features::shaderDrawParameters, false, "gl_DrawID, hence the Multi-Draw Indirect path")
		};

		// Tests the pointers in the same order as enable. An entry with neither a core nor a 1.1
		// pointer is taken as a 1.2 one without a further test.
		bool
		reported (const GraphicsDeviceDescription & device, const FeatureEntry & entry) noexcept
		{
			if ( entry.core != nullptr )
			{
				return device.features.*entry.core == VK_TRUE;
			}

			if ( entry.vulkan11 != nullptr )
			{
				return device.vulkan11Features.*entry.vulkan11 == VK_TRUE;
			}

			return device.vulkan12Features.*entry.vulkan12 == VK_TRUE;
		}

		// Compares the text rather than the addresses, as equal names may be stored in different
		// places. The list keeps only the pointer, so the name must outlive it; the callers here
		// pass string literals.
		void
		addOnce (std::vector< const char * > & extensions, const char * name)
		{
			if ( std::none_of(extensions.begin(), extensions.end(), [name] (const char * entry) { return std::strcmp(entry, name) == 0; }) )
			{
				extensions.push_back(name);
			}
		}

		const char *
		yesNo (VkBool32 flag) noexcept
		{
			return flag == VK_TRUE ? "yes" : "no";
		}

		// Writes the request without looking at the device, so the caller decides whether an
		// unsupported feature may be asked for.
		void
		enable (DeviceRequirements & requirements, const FeatureEntry & entry) noexcept
		{
			if ( entry.core != nullptr )
			{
				requirements.features().features.*entry.core = VK_TRUE;
			}
			else if ( entry.vulkan11 != nullptr )
			{
				requirements.vulkan11Features().*entry.vulkan11 = VK_TRUE;
			}
			else
			{
				requirements.vulkan12Features().*entry.vulkan12 = VK_TRUE;
			}
		}
	}

	bool
	GraphicsDeviceDescription::lists (const char * extensionName) const noexcept
	{
		return std::find(extensions.begin(), extensions.end(), extensionName) != extensions.end();
	}

	// Gathers the answers as values, so that the request functions need no physical device.
	// Assigning a whole block also copies its pNext, so read the flags of these blocks and do not
	// follow their chains.
	GraphicsDeviceDescription
	describe (const PhysicalDevice & physicalDevice)
	{
		GraphicsDeviceDescription device;
		device.name = physicalDevice.deviceName();
		device.driverVersion = physicalDevice.DriverVersionString();
		device.features = physicalDevice.features().features;
		device.vulkan11Features = physicalDevice.vulkan11Features();
		device.vulkan12Features = physicalDevice.vulkan12Features();
		device.vulkan13Features = physicalDevice.vulkan13Features();
		device.accelerationStructureFeatures = physicalDevice.accelerationStructureFeatures();
		device.rayQueryFeatures = physicalDevice.rayQueryFeatures();
		device.meshShaderFeatures = physicalDevice.meshShaderFeatures();
		device.meshShaderProperties = physicalDevice.meshShaderProperties();
		device.portabilitySubsetFeatures = physicalDevice.portabilitySubsetFeatures();
		device.hasMeshShader = physicalDevice.hasMeshShader();
		device.hasPortabilitySubset = physicalDevice.hasPortabilitySubset();

		for ( const auto & extension : physicalDevice.getExtensions(nullptr) )
		{
			device.extensions.emplace_back(extension.extensionName);
		}

		return device;
	}

	// The two versions open separate parts. A target of 1.2 with an effective version of 1.2
	// handles the table alone; an effective version of 1.3 adds the 1.3 feature. With a target
	// below 1.2, no table entry is requested or named as missing, not even a required one.
	GraphicsFeatureRequest
	requestGraphicsFeatures (const GraphicsDeviceDescription & physicalDevice, DeviceRequirements & requirements, uint32_t targetAPIVersion, uint32_t effectiveAPIVersion)
	{
		GraphicsFeatureRequest request;
		const auto & name = physicalDevice.name;

		if ( targetAPIVersion >= VK_API_VERSION_1_2 )
		{
			bool bindless = true;
			std::string missingIndexing;

			// The first pass only judges the descriptor indexing group, because the answer for the
			// whole group must be known before one of its flags is enabled. A single absent flag
			// refuses all five.
			for ( const auto & entry : Features )
			{
				if ( entry.descriptorIndexing && !reported(physicalDevice, entry) )
				{
					bindless = false;
					// Names follow the table order: a device without runtimeDescriptorArray and
					// descriptorBindingPartiallyBound gives "descriptorBindingPartiallyBound,
					// runtimeDescriptorArray".
					missingIndexing += missingIndexing.empty() ? entry.name : std::string{", "} + entry.name;
				}
			}

			if ( !bindless )
			{
				TraceWarning{TracerTag} << "The physical device '" << name << "' does not advertise '" << missingIndexing << "': not requested, the bindless texture table unavailable.";
			}

			for ( const auto & entry : Features )
			{
				if ( entry.descriptorIndexing )
				{
					if ( bindless )
					{
						enable(requirements, entry);
					}

					// Keeps the group out of the optional branch, which would enable its flags one
					// by one and warn with an empty consequence.
					continue;
				}

				if ( entry.required )
				{
					// Enabled before the check, so a device with an entry in the missing list also
					// has requirements it cannot meet. The caller has to look at that list before
					// creating the device.
					enable(requirements, entry);

					if ( !reported(physicalDevice, entry) )
					{
						request.missing.emplace_back(entry.name);
					}
				}
				else if ( reported(physicalDevice, entry) )
				{
					enable(requirements, entry);
				}
				else
				{
					TraceWarning{TracerTag} << "The physical device '" << name << "' does not advertise '" << entry.name << "': not requested, " << entry.consequence << " unavailable.";
				}
			}

			request.bindless = bindless;
		}

		if ( effectiveAPIVersion >= VK_API_VERSION_1_3 )
		{
			// Follows the rule of the required table entries, but is written out because the table
			// has no member pointer for the 1.3 block.
			requirements.vulkan13Features().shaderDemoteToHelperInvocation = VK_TRUE;

			if ( physicalDevice.vulkan13Features.shaderDemoteToHelperInvocation != VK_TRUE )
			{
				request.missing.emplace_back("shaderDemoteToHelperInvocation");
			}
		}

		return request;
	}

	// Returns whether the extension was requested. When it is not listed, the names and the
	// requirements stay untouched.
	bool
	requestPortabilitySubsetFeatures (bool listed, const VkPhysicalDevicePortabilitySubsetFeaturesKHR & reported, std::vector< const char * > & extensions,
		DeviceRequirements & requirements)
	{
		if ( !listed )
		{
			return false;
		}

		// Vulkan obliges an application to enable this extension on a device that lists it, so it
		// is not a matter of choice as the other extensions are.
		addOnce(extensions, "VK_KHR_portability_subset");

		/* Every feature the device reports, and nothing else: the chain pointer stays the requirements' own. */
		auto & features = requirements.portabilitySubsetFeatures();
		// Saved before the whole block is overwritten. Otherwise the requirements' chain would
		// continue into the reported block's chain and lose the structures linked behind this one.
		auto * next = features.pNext;
		features = reported;
		// The copy brings the reported sType along; setting it here keeps the block valid whatever
		// the source held.
		features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR;
		features.pNext = next;

		return true;
	}

	// The extension blocks are independent and follow one pattern: check what the device lists and
	// reports, add the names, set the feature flags, then set the field in the result. An absent
	// extension is not an error; its field keeps its default. Names already in the list are not
	// added twice.
	GraphicsExtensionRequest
	requestOptionalExtensions (const GraphicsDeviceDescription & device, DeviceRequirements & requirements, std::vector< const char * > & extensions,
		uint32_t targetAPIVersion, uint32_t effectiveAPIVersion, const std::function< void () > & reportVideoCapabilities)
	{
		GraphicsExtensionRequest request;

		if ( effectiveAPIVersion >= VK_API_VERSION_1_3 )
		{
			// Part of core 1.3, so no extension name goes with it. The result has no field set for
			// it either: the trace is the only sign of a refusal.
			if ( device.vulkan13Features.maintenance4 == VK_TRUE )
			{
				requirements.vulkan13Features().maintenance4 = VK_TRUE;
			}
			else
			{
				TraceWarning{TracerTag} << "The physical device '" << device.name << "' does not advertise 'maintenance4': not requested, task and mesh shaders compiled for SPIR-V 1.6 will be refused.";
			}
		}

		/* The probe reads the portability block only when the device lists the extension: both must agree. */
		request.portabilitySubset = requestPortabilitySubsetFeatures(device.hasPortabilitySubset && device.lists("VK_KHR_portability_subset"), device.portabilitySubsetFeatures, extensions, requirements);

		if ( request.portabilitySubset )
		{
			TraceInfo{TracerTag} << "VK_KHR_portability_subset detected and enabled, requesting every feature the device supports (mutableComparisonSamplers: "
								 << (device.portabilitySubsetFeatures.mutableComparisonSamplers == VK_TRUE ? "yes" : "NO") << ").";
		}

		// This extension has no feature flag to request, so the listed name alone decides.
		if ( device.lists(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) )
		{
			addOnce(extensions, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
			request.memoryBudget = true;
		}

		// The three extensions stand or fall together: ray queries build on acceleration
		// structures, which depend on deferred host operations. A device with acceleration
		// structures but without ray queries gets none of them.
		if ( targetAPIVersion >= VK_API_VERSION_1_2 && device.accelerationStructureFeatures.accelerationStructure == VK_TRUE && device.rayQueryFeatures.rayQuery == VK_TRUE
			 && device.lists(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) && device.lists(VK_KHR_RAY_QUERY_EXTENSION_NAME) && device.lists(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME) )
		{
			addOnce(extensions, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
			addOnce(extensions, VK_KHR_RAY_QUERY_EXTENSION_NAME);
			addOnce(extensions, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
			// Only the base flag of each block is set. Other acceleration structure features, such
			// as building on the host, are not requested here.
			requirements.accelerationStructureFeatures().accelerationStructure = VK_TRUE;
			requirements.rayQueryFeatures().rayQuery = VK_TRUE;
			request.rayTracing = true;

			TraceInfo{TracerTag} << "Ray tracing extensions detected and enabled (VK_KHR_acceleration_structure + VK_KHR_ray_query).";
		}
		else
		{
			TraceInfo{TracerTag} << "Ray tracing not supported by this device.";
		}

		// The probe's flag, the reported feature and the listed name must all agree before
		// anything is requested.
		if ( targetAPIVersion >= VK_API_VERSION_1_2 && device.hasMeshShader && device.meshShaderFeatures.meshShader == VK_TRUE && device.lists(VK_EXT_MESH_SHADER_EXTENSION_NAME) )
		{
			addOnce(extensions, VK_EXT_MESH_SHADER_EXTENSION_NAME);

			auto & features = requirements.meshShaderFeatures();
			features.meshShader = VK_TRUE;
			// Copied from the device rather than forced, since device creation fails when an
			// unsupported feature is requested. Multiview mesh shading also needs plain multiview,
			// which requestGraphicsFeatures requests from the same target version on.
			features.taskShader = device.meshShaderFeatures.taskShader;
			features.multiviewMeshShader = device.meshShaderFeatures.multiviewMeshShader;
			request.meshShaders = true;

			TraceInfo{TracerTag} << "Mesh shaders detected and enabled (VK_EXT_mesh_shader): task stage " << yesNo(features.taskShader) << ", multiview "
								 << yesNo(features.multiviewMeshShader) << ", at most " << device.meshShaderProperties.maxMeshOutputVertices << " vertices and "
								 << device.meshShaderProperties.maxMeshOutputPrimitives << " primitives per mesh workgroup.";
		}
		else
		{
			TraceInfo{TracerTag} << "Mesh shaders not supported by this device.";
		}

		// H.265 encoding depends on the encode queue extension, which depends on the video queue
		// one, so a partial set counts as no support.
		if ( effectiveAPIVersion >= VK_API_VERSION_1_3 && device.lists("VK_KHR_video_queue") && device.lists("VK_KHR_video_encode_queue") && device.lists("VK_KHR_video_encode_h265") )
		{
			addOnce(extensions, "VK_KHR_video_queue");
			addOnce(extensions, "VK_KHR_video_encode_queue");
			addOnce(extensions, "VK_KHR_video_encode_h265");
			// The video queue extension relies on synchronization2. Vulkan 1.3 makes that feature
			// mandatory, so the version test above stands in for a check of the reported flag.
			requirements.vulkan13Features().synchronization2 = VK_TRUE;
			request.videoEncode = true;

			TraceInfo{TracerTag} << "Vulkan Video H.265 encode extensions detected and enabled (hardware Reelwright path).";

			// The callback may be empty, which skips the report; calling an empty std::function
			// would throw.
			if ( reportVideoCapabilities )
			{
				reportVideoCapabilities();
			}
		}
		else
		{
			TraceInfo{TracerTag} << "Vulkan Video H.265 encode not supported by this device (Reelwright will use software VP9).";
		}

		if ( device.lists(VK_EXT_DEVICE_FAULT_EXTENSION_NAME) )
		{
			addOnce(extensions, VK_EXT_DEVICE_FAULT_EXTENSION_NAME);
			// Any implementation of this extension has to support deviceFault, so the listed name
			// is enough. The vendor binary flag of the same block is not requested here.
			requirements.deviceFaultFeatures().deviceFault = VK_TRUE;
			request.deviceFault = true;

			TraceInfo{TracerTag} << "VK_EXT_device_fault detected and enabled (GPU fault address reporting).";
		}

		// Another extension without a feature structure: its name in the list is all that enables
		// it.
		if ( device.lists(VK_NV_DEVICE_DIAGNOSTIC_CHECKPOINTS_EXTENSION_NAME) )
		{
			addOnce(extensions, VK_NV_DEVICE_DIAGNOSTIC_CHECKPOINTS_EXTENSION_NAME);
			request.diagnosticCheckpoints = true;

			TraceInfo{TracerTag} << "VK_NV_device_diagnostic_checkpoints detected and enabled (GPU checkpoint markers).";
		}

		/* Shared surfaces from other processes and APIs come in as file descriptors here. */
		if ( device.lists(VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME) )
		{
			addOnce(extensions, VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);
			// Import by file descriptor has no feature flag either, so this field is what tells
			// the caller that it was requested.
			request.externalMemory = true;

			TraceInfo{TracerTag} << "VK_KHR_external_memory_fd detected and enabled (external memory import).";
		}

		return request;
	}

	// Only traces: it returns nothing and changes no requirement, so a failure here does not
	// affect the choice of extensions.
	void
	reportVideoEncodeCapabilities (VkInstance instance, VkPhysicalDevice physicalDevice)
	{
		// Looked up at run time because the entry point may be unavailable. A null pointer ends
		// the report without a trace.
		const auto query = reinterpret_cast< PFN_vkGetPhysicalDeviceVideoCapabilitiesKHR >(vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceVideoCapabilitiesKHR"));

		if ( query == nullptr )
		{
			return;
		}

		// Capabilities are answered for one video profile, so the limits traced below hold for
		// this profile and not for H.265 in general.
		VideoEncoderH265::ProfileRecords profile;
		profile.fill();
		VideoEncoderH265::CapabilityRecords records;
		// Must come before the query. The call receives only the address of the video record, so
		// the encode record can be filled only through the chain behind it.
		records.link();
		// These are references, not copies: bound before the query, they show the values it
		// writes.
		const auto & capabilities = records.video;
		const auto & encodeCapabilities = records.encode;

		if ( query(physicalDevice, &profile.profile, &records.video) != VK_SUCCESS )
		{
			TraceWarning{TracerTag} << "Unable to query H.265 encode capabilities.";

			return;
		}

		std::ostringstream rateControlModes;
		// The flags are formatted in a stream of their own, so that the hexadecimal mode does not
		// carry over to the numbers that follow in the trace.
		rateControlModes << std::hex << encodeCapabilities.rateControlModes;

		// The division drops the remainder: 60,000,000 bit/s shows as 60 and 999,999 as 0. Without
		// the separate reference images flag, the decoded pictures must be layers of one image,
		// hence "array required". The two bitstream alignments are the size first, then the
		// offset.
		TraceInfo{TracerTag} << "H.265 encode capabilities (main, 4:2:0 8-bit): max " << capabilities.maxCodedExtent.width << "x" << capabilities.maxCodedExtent.height
							 << ", DPB slots " << capabilities.maxDpbSlots << ", active references " << capabilities.maxActiveReferencePictures << ", max bitrate "
							 << encodeCapabilities.maxBitrate / 1'000'000 << " Mbps, quality levels " << encodeCapabilities.maxQualityLevels << ", separate DPB images: "
							 << ((capabilities.flags & VK_VIDEO_CAPABILITY_SEPARATE_REFERENCE_IMAGES_BIT_KHR) != 0 ? "yes" : "NO (array required)") << ", rate control modes: 0x"
							 << rateControlModes.str() << ", picture granularity " << capabilities.pictureAccessGranularity.width << "x"
							 << capabilities.pictureAccessGranularity.height << ", bitstream alignment " << capabilities.minBitstreamBufferSizeAlignment << "/"
							 << capabilities.minBitstreamBufferOffsetAlignment << ".";
	}
}
