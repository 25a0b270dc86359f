#pragma once

/* VK_KHR_portability_subset stays a provisional extension, declared by the Vulkan headers only among the provisional
 * ones, which this project never enables (their video-encode declarations would clash with the final ones). Its two
 * records are declared here as the registry publishes them. */

#include <volk.h>

#if !defined(VK_KHR_portability_subset)

#define VK_KHR_portability_subset 1
#define VK_KHR_PORTABILITY_SUBSET_SPEC_VERSION 1
#define VK_KHR_PORTABILITY_SUBSET_EXTENSION_NAME "VK_KHR_portability_subset"

inline constexpr auto VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR{static_cast< VkStructureType >(1000163000)};
inline constexpr auto VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_PROPERTIES_KHR{static_cast< VkStructureType >(1000163001)};

struct VkPhysicalDevicePortabilitySubsetFeaturesKHR
{
	VkStructureType sType;
	void * pNext;
	VkBool32 constantAlphaColorBlendFactors;
	VkBool32 events;
	VkBool32 imageViewFormatReinterpretation;
	VkBool32 imageViewFormatSwizzle;
	VkBool32 imageView2DOn3DImage;
	VkBool32 multisampleArrayImage;
	VkBool32 mutableComparisonSamplers;
	VkBool32 pointPolygons;
	VkBool32 samplerMipLodBias;
	VkBool32 separateStencilMaskRef;
	VkBool32 shaderSampleRateInterpolationFunctions;
	VkBool32 tessellationIsolines;
	VkBool32 tessellationPointMode;
	VkBool32 triangleFans;
	VkBool32 vertexAttributeAccessBeyondStride;
};

struct VkPhysicalDevicePortabilitySubsetPropertiesKHR
{
	VkStructureType sType;
	void * pNext;
	uint32_t minVertexInputBindingStrideAlignment;
};

#endif

static_assert(sizeof(VkPhysicalDevicePortabilitySubsetFeaturesKHR) == 80);
