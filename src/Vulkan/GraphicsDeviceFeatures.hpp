#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <volk.h>

#include "Vulkan/PortabilitySubsetDeclarations.hpp"

namespace Ovl::Vulkan
{
	class DeviceRequirements;
	class PhysicalDevice;

	/**
	 * @brief What the graphics device creation decides on: the features and extensions one physical device reports.
	 * Made from a probed device by describe(); any value can be fed to the decisions (a device that does not exist).
	 */
	struct GraphicsDeviceDescription
	{
		std::string name;
		/** @brief The driver version in the driver's own notation (refusal message). */
		std::string driverVersion;
		VkPhysicalDeviceFeatures features{};
		VkPhysicalDeviceVulkan11Features vulkan11Features{};
		VkPhysicalDeviceVulkan12Features vulkan12Features{};
		VkPhysicalDeviceVulkan13Features vulkan13Features{};
		VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureFeatures{};
		VkPhysicalDeviceRayQueryFeaturesKHR rayQueryFeatures{};
		VkPhysicalDeviceMeshShaderFeaturesEXT meshShaderFeatures{};
		VkPhysicalDeviceMeshShaderPropertiesEXT meshShaderProperties{};
		VkPhysicalDevicePortabilitySubsetFeaturesKHR portabilitySubsetFeatures{};
		/** @brief Whether the probe found the mesh-shader extension (and read its features and limits). */
		bool hasMeshShader{false};
		/** @brief Whether the probe found the portability subset (and read its features). */
		bool hasPortabilitySubset{false};
		/** @brief The device's extension names. */
		std::vector< std::string > extensions;

		/** @brief Whether the device lists that extension (exact name). */
		[[nodiscard]]
		bool lists (const char * extensionName) const noexcept;
	};

	/** @brief The description of a probed physical device (asks the driver for its extensions). */
	[[nodiscard]]
	GraphicsDeviceDescription describe (const PhysicalDevice & physicalDevice);

	/** @brief What the graphics feature request found. */
	struct GraphicsFeatureRequest
	{
		/** @brief The required features the device does not report, in request order: a non-empty list refuses the device. */
		std::vector< std::string > missing;
		/** @brief Whether every descriptor-indexing feature of the bindless texture table is enabled. */
		bool bindless{false};
	};

	/**
	 * @brief Enables the features the graphics device needs in the requirements (from a target of Vulkan 1.2 on): the required
	 * ones whatever the device reports (those it lacks are listed), the optional ones only when reported (else a Warning
	 * naming what is lost). The descriptor-indexing features are optional as one group: without all of them none is
	 * requested and the bindless texture table is unavailable (one Warning). From an effective 1.3,
	 * shaderDemoteToHelperInvocation is required.
	 * @param targetAPIVersion The instance's target version.
	 * @param effectiveAPIVersion The lower of the device's version and the target.
	 */
	GraphicsFeatureRequest requestGraphicsFeatures (const GraphicsDeviceDescription & device, DeviceRequirements & requirements, uint32_t targetAPIVersion, uint32_t effectiveAPIVersion);

	/**
	 * @brief Enables every portability-subset feature the device reports and lists the extension once.
	 * @return false, changing nothing, when the device does not list the portability subset.
	 */
	bool requestPortabilitySubsetFeatures (bool listed, const VkPhysicalDevicePortabilitySubsetFeaturesKHR & reported, std::vector< const char * > & extensions,
		DeviceRequirements & requirements);

	/** @brief The optional extension families enabled by requestOptionalExtensions(). */
	struct GraphicsExtensionRequest
	{
		bool portabilitySubset{false};
		bool memoryBudget{false};
		bool rayTracing{false};
		bool meshShaders{false};
		/** @brief The hardware H.265 encode extensions are enabled: their capabilities are worth a query. */
		bool videoEncode{false};
		bool deviceFault{false};
		bool diagnosticCheckpoints{false};
		bool externalMemory{false};
	};

	/**
	 * @brief Requests the optional features and extension families of an accepted graphics device, each with its Info or
	 * Warning line: maintenance4 (effective 1.3), portability subset, memory budget, ray tracing (target 1.2), mesh shaders
	 * (target 1.2), hardware H.265 encode (effective 1.3), device fault, diagnostic checkpoints and external memory
	 * through file descriptors. The extensions are appended once each, in that order.
	 * @param reportVideoCapabilities Called right after the H.265 encode extensions are enabled (the capability report), when set.
	 */
	GraphicsExtensionRequest requestOptionalExtensions (const GraphicsDeviceDescription & device, DeviceRequirements & requirements, std::vector< const char * > & extensions,
		uint32_t targetAPIVersion, uint32_t effectiveAPIVersion, const std::function< void () > & reportVideoCapabilities = {});

	/**
	 * @brief Asks the driver for the H.265 encode capabilities (main profile, 4:2:0, 8 bits) and reports them in one Info line,
	 * or Warning "Unable to query H.265 encode capabilities." when the query fails or these headers cannot express it.
	 * @param instance The instance that owns the physical device.
	 */
	void reportVideoEncodeCapabilities (VkInstance instance, VkPhysicalDevice physicalDevice);
}
