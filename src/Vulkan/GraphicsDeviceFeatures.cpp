#include "GraphicsDeviceFeatures.hpp"

#include <array>

#include <volk.h>

#include "DeviceRequirements.hpp"
#include "PhysicalDevice.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		constexpr auto TracerTag{"VulkanInstanceService"};

		/** @brief One feature flag of the core, 1.1 or 1.2 block (exactly one member pointer set). */
		struct FeatureEntry
		{
			const char * name;
			VkBool32 VkPhysicalDeviceFeatures::* core;
			VkBool32 VkPhysicalDeviceVulkan11Features::* vulkan11;
			VkBool32 VkPhysicalDeviceVulkan12Features::* vulkan12;
			bool required;
			const char * consequence;
			bool descriptorIndexing;
		};

		constexpr FeatureEntry core (const char * name, VkBool32 VkPhysicalDeviceFeatures::* member, bool required, const char * consequence = "") { return {name, member, nullptr, nullptr, required, consequence, false}; }
		constexpr FeatureEntry v11 (const char * name, VkBool32 VkPhysicalDeviceVulkan11Features::* member, bool required, const char * consequence = "") { return {name, nullptr, member, nullptr, required, consequence, false}; }
		constexpr FeatureEntry v12 (const char * name, VkBool32 VkPhysicalDeviceVulkan12Features::* member, bool required, const char * consequence = "", bool descriptorIndexing = false) { return {name, nullptr, nullptr, member, required, consequence, descriptorIndexing}; }

		const std::array< FeatureEntry, 22 > Features{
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
			v12("hostQueryReset", &VkPhysicalDeviceVulkan12Features::hostQueryReset, false, "GPU timing of the shadow maps and render-to-textures"),
			core("multiDrawIndirect", &VkPhysicalDeviceFeatures::multiDrawIndirect, true),
			core("drawIndirectFirstInstance", &VkPhysicalDeviceFeatures::drawIndirectFirstInstance, true),
			core("shaderInt64", &VkPhysicalDeviceFeatures::shaderInt64, false, "uint64_t in shaders (BDA address reconstruction)"),
			core("shaderStorageImageExtendedFormats", &VkPhysicalDeviceFeatures::shaderStorageImageExtendedFormats, false, "compute writes to two-channel/16-bit storage images (the heightfield normal clipmap)"),
			core("fragmentStoresAndAtomics", &VkPhysicalDeviceFeatures::fragmentStoresAndAtomics, true),
			v11("shaderDrawParameters", &VkPhysicalDeviceVulkan11Features::shaderDrawParameters, false, "gl_DrawID, hence the Multi-Draw Indirect path")
		};

		bool
		reported (const PhysicalDevice & physicalDevice, const FeatureEntry & entry) noexcept
		{
			if ( entry.core != nullptr )
			{
				return physicalDevice.features().features.*entry.core == VK_TRUE;
			}

			if ( entry.vulkan11 != nullptr )
			{
				return physicalDevice.vulkan11Features().*entry.vulkan11 == VK_TRUE;
			}

			return physicalDevice.vulkan12Features().*entry.vulkan12 == VK_TRUE;
		}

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

	GraphicsFeatureRequest
	requestGraphicsFeatures (const PhysicalDevice & physicalDevice, DeviceRequirements & requirements, uint32_t targetAPIVersion, uint32_t effectiveAPIVersion)
	{
		GraphicsFeatureRequest request;
		const auto name = physicalDevice.deviceName();

		if ( targetAPIVersion >= VK_API_VERSION_1_2 )
		{
			bool bindless = true;
			std::string missingIndexing;

			for ( const auto & entry : Features )
			{
				if ( entry.descriptorIndexing && !reported(physicalDevice, entry) )
				{
					bindless = false;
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

					continue;
				}

				if ( entry.required )
				{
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
			requirements.vulkan13Features().shaderDemoteToHelperInvocation = VK_TRUE;

			if ( physicalDevice.vulkan13Features().shaderDemoteToHelperInvocation != VK_TRUE )
			{
				request.missing.emplace_back("shaderDemoteToHelperInvocation");
			}

			if ( request.missing.empty() )
			{
				if ( physicalDevice.vulkan13Features().maintenance4 == VK_TRUE )
				{
					requirements.vulkan13Features().maintenance4 = VK_TRUE;
				}
				else
				{
					TraceWarning{TracerTag} << "The physical device '" << name << "' does not advertise 'maintenance4': not requested, task and mesh shaders compiled for SPIR-V 1.6 will be refused.";
				}
			}
		}

		return request;
	}
}
