#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <volk.h>

#include "Vulkan/PortabilitySubsetDeclarations.hpp"

#include "Base/StaticVector.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief A snapshot of one Vulkan physical device: properties, features, memory, queue families and tools are
	 * read once by the constructor; extensions, formats, surface support and external memory are asked on demand.
	 * @note Read-only after construction: any thread may read it; the on-demand queries call the driver without locks.
	 * Needs the instance-level entry points (volk) loaded.
	 */
	class PhysicalDevice final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanPhysicalDevice"};

			/** @brief The number of queue families kept. */
			static constexpr size_t MaxQueueFamilies{8};

			/**
			 * @brief Probes the device.
			 * @param handle The physical device.
			 * @param targetAPIVersion The instance's target; the device is read at the lesser of it and its own version.
			 */
			PhysicalDevice (VkPhysicalDevice handle, uint32_t targetAPIVersion);

			PhysicalDevice (const PhysicalDevice & copy) = delete;
			PhysicalDevice (PhysicalDevice && other) = delete;
			PhysicalDevice & operator= (const PhysicalDevice & copy) = delete;
			PhysicalDevice & operator= (PhysicalDevice && other) = delete;

			~PhysicalDevice () = default;

			[[nodiscard]]
			VkPhysicalDevice handle () const noexcept { return m_handle; }

			/** @brief The lesser of the target and the device's version, without patch and variant. */
			[[nodiscard]]
			uint32_t effectiveAPIVersion () const noexcept { return m_effectiveAPIVersion; }

			/** @brief Whether the 1.1 queries (features2, properties2, ...) were usable. */
			[[nodiscard]]
			bool extendedQueriesUsable () const noexcept { return m_extendedQueries; }

			[[nodiscard]]
			const VkPhysicalDeviceFeatures2 & features () const noexcept { return m_features; }

			[[nodiscard]]
			const VkPhysicalDeviceVulkan11Features & vulkan11Features () const noexcept { return m_vulkan11Features; }

			[[nodiscard]]
			const VkPhysicalDeviceVulkan12Features & vulkan12Features () const noexcept { return m_vulkan12Features; }

			[[nodiscard]]
			const VkPhysicalDeviceVulkan13Features & vulkan13Features () const noexcept { return m_vulkan13Features; }

			[[nodiscard]]
			const VkPhysicalDeviceAccelerationStructureFeaturesKHR & accelerationStructureFeatures () const noexcept { return m_accelerationStructureFeatures; }

			[[nodiscard]]
			const VkPhysicalDeviceRayQueryFeaturesKHR & rayQueryFeatures () const noexcept { return m_rayQueryFeatures; }

			[[nodiscard]]
			const VkPhysicalDeviceTimelineSemaphoreFeatures & timelineSemaphoreFeatures () const noexcept { return m_timelineSemaphoreFeatures; }

			[[nodiscard]]
			const VkPhysicalDevicePortabilitySubsetFeaturesKHR & portabilitySubsetFeatures () const noexcept { return m_portabilitySubsetFeatures; }

			[[nodiscard]]
			const VkPhysicalDeviceMeshShaderFeaturesEXT & meshShaderFeatures () const noexcept { return m_meshShaderFeatures; }

			[[nodiscard]]
			const VkPhysicalDeviceMeshShaderPropertiesEXT & meshShaderProperties () const noexcept { return m_meshShaderProperties; }

			[[nodiscard]]
			bool hasPortabilitySubset () const noexcept { return m_hasPortabilitySubset; }

			[[nodiscard]]
			bool hasMeshShader () const noexcept { return m_hasMeshShader; }

			[[nodiscard]]
			bool hasTimelineSemaphoreExtension () const noexcept { return m_hasTimelineSemaphoreExtension; }

			/** @brief The core properties are always filled; the 1.1 and 1.2 blocks hold the identifiers and the driver whatever the version. */
			[[nodiscard]]
			const VkPhysicalDeviceProperties2 & properties () const noexcept { return m_properties; }

			[[nodiscard]]
			const VkPhysicalDeviceVulkan11Properties & vulkan11Properties () const noexcept { return m_vulkan11Properties; }

			[[nodiscard]]
			const VkPhysicalDeviceVulkan12Properties & vulkan12Properties () const noexcept { return m_vulkan12Properties; }

			[[nodiscard]]
			const VkPhysicalDeviceVulkan13Properties & vulkan13Properties () const noexcept { return m_vulkan13Properties; }

			[[nodiscard]]
			const VkPhysicalDeviceMemoryProperties2 & memoryProperties () const noexcept { return m_memoryProperties; }

			[[nodiscard]]
			const Base::StaticVector< VkQueueFamilyProperties2, MaxQueueFamilies > & queueFamilyProperties () const noexcept { return m_queueFamilyProperties; }

			[[nodiscard]]
			const std::vector< VkPhysicalDeviceToolProperties > & tools () const noexcept { return m_tools; }

			/** @brief The device name. */
			[[nodiscard]]
			std::string deviceName () const { return m_properties.properties.deviceName; }

			/** @brief The device extensions of the driver (null layer name) or of one layer; empty with an Error on failure. */
			[[nodiscard]]
			std::vector< VkExtensionProperties > getExtensions (const char * layerName) const;

			/** @brief The device layers; empty with an Error on failure. */
			[[nodiscard]]
			std::vector< VkLayerProperties > getValidationLayers () const;

			/** @brief The first kept queue family sharing a bit with the given ones; empty with an Error when none. */
			[[nodiscard]]
			std::optional< uint32_t > getFamilyQueueIndex (VkQueueFlags flags) const;

			[[nodiscard]]
			VkFormatProperties getFormatProperties (VkFormat format) const noexcept;

			/** @brief All zero, with an Error, on any result other than success. */
			[[nodiscard]]
			VkImageFormatProperties getImageFormatProperties (VkFormat format, VkImageType type, VkImageTiling tiling, VkImageUsageFlags usage,
				VkImageCreateFlags flags) const;

			[[nodiscard]]
			std::vector< VkSparseImageFormatProperties > getSparseImageFormatProperties (VkFormat format, VkImageType type, VkImageTiling tiling,
				VkImageUsageFlags usage, VkSampleCountFlagBits samples) const;

			/** @brief Whether images of that description can be imported from that handle type; false silently for an unsupported format. */
			[[nodiscard]]
			bool supportsExternalImageImport (VkFormat format, VkImageType type, VkImageTiling tiling, VkImageUsageFlags usage,
				VkExternalMemoryHandleTypeFlagBits handleType) const;

			[[nodiscard]]
			VkExternalBufferProperties getExternalBufferProperties (const VkPhysicalDeviceExternalBufferInfo & info) const noexcept;

			[[nodiscard]]
			VkExternalFenceProperties getExternalFenceProperties (const VkPhysicalDeviceExternalFenceInfo & info) const noexcept;

			[[nodiscard]]
			VkExternalSemaphoreProperties getExternalSemaphoreProperties (const VkPhysicalDeviceExternalSemaphoreInfo & info) const noexcept;

			/** @brief Placeholder: an all-zero record; asks the driver nothing. */
			[[nodiscard]]
			VkExternalImageFormatPropertiesNV getExternalFormatProperties (VkFormat format, VkImageType type, VkImageTiling tiling, VkImageUsageFlags usage,
				VkImageCreateFlags flags, VkExternalMemoryHandleTypeFlagsNV handleType) const noexcept;

			/** @brief Placeholder: 0; asks the driver nothing. */
			[[nodiscard]]
			uint32_t getQueueFamilyPerformanceQueryPasses (const VkQueryPoolPerformanceCreateInfoKHR & info) const noexcept;

			/** @brief Placeholder: an all-zero record; asks the driver nothing. */
			[[nodiscard]]
			VkMultisamplePropertiesEXT getMultisampleProperties (VkSampleCountFlagBits samples) const noexcept;

			/**
			 * @brief The depth/stencil resolve modes the device supports (Vulkan 1.2 or VK_KHR_depth_stencil_resolve); an
			 * all-zero record (no mode, no independence) when the extended queries are not usable.
			 */
			[[nodiscard]]
			VkPhysicalDeviceDepthStencilResolveProperties getDepthStencilResolveProperties () const noexcept;

			/** @brief Whether the family can present to the surface; false with an Error on failure. */
			[[nodiscard]]
			bool getSurfaceSupport (VkSurfaceKHR surface, uint32_t queueFamilyIndex) const;

			/** @brief All zero, with an Error, on failure. */
			[[nodiscard]]
			VkSurfaceCapabilitiesKHR getSurfaceCapabilities (VkSurfaceKHR surface) const;

			[[nodiscard]]
			std::vector< VkSurfaceFormatKHR > getSurfaceFormats (VkSurfaceKHR surface) const;

			[[nodiscard]]
			std::vector< VkPresentModeKHR > getSurfacePresentModes (VkSurfaceKHR surface) const;

			/** @brief True when a device-local, host-visible and coherent heap above 256 MiB holds at least 80 % of the largest device-local heap. */
			[[nodiscard]]
			bool hasMappableDeviceLocalMemory () const noexcept;

			/** @brief The sum of the queue counts of the kept families. */
			[[nodiscard]]
			uint64_t getTotalQueueCount () const noexcept;

			/** @brief The size of the largest device-local heap among the first 16 (0 when none). */
			[[nodiscard]]
			uint64_t largestDeviceLocalHeap () const noexcept;

			/** @brief The multi-line information report. */
			[[nodiscard]]
			std::string getPhysicalDeviceInformation () const;

			/** @brief The driver version in the driver's own notation. */
			[[nodiscard]]
			std::string DriverVersionString () const;

			/** @brief The vendor word and identifier ("Nvidia (4318)"), or the identifier alone for an unknown vendor. */
			[[nodiscard]]
			std::string vendorString () const;

			/** @brief The driver version of a driver and vendor in its own notation. */
			[[nodiscard]]
			static std::string driverVersionToString (uint32_t driverVersion, VkDriverId driverID, uint32_t vendorID);

			/** @brief vendorString() of a vendor identifier. */
			[[nodiscard]]
			static std::string vendorToString (uint32_t vendorID);

			/** @brief The device-type text of the reports ("Discrete GPU device", ...). */
			[[nodiscard]]
			static const char * deviceTypeToString (VkPhysicalDeviceType type) noexcept;

			/** @brief The 16 bytes as four groups of eight lower-case hexadecimal digits joined by "-". */
			[[nodiscard]]
			static std::string UUIDToString (std::span< const uint8_t, VK_UUID_SIZE > uuid);

			/** @brief The mappable-memory rule on the two heap sizes (largest device-local, largest mappable device-local). */
			[[nodiscard]]
			static bool isMappableShareSufficient (uint64_t largestDeviceLocal, uint64_t largestMappable) noexcept;

			/** @brief The queue-family line of the report: "\t#<i> supports <n>x {Graphics | ...} timestampValidBits: ..." */
			[[nodiscard]]
			static std::string queueFamilyLine (uint32_t index, const VkQueueFamilyProperties & family);

		private:

			VkPhysicalDevice m_handle;
			VkPhysicalDeviceFeatures2 m_features{};
			VkPhysicalDeviceVulkan11Features m_vulkan11Features{};
			VkPhysicalDeviceVulkan12Features m_vulkan12Features{};
			VkPhysicalDeviceVulkan13Features m_vulkan13Features{};
			VkPhysicalDeviceAccelerationStructureFeaturesKHR m_accelerationStructureFeatures{};
			VkPhysicalDeviceRayQueryFeaturesKHR m_rayQueryFeatures{};
			VkPhysicalDeviceTimelineSemaphoreFeatures m_timelineSemaphoreFeatures{};
			VkPhysicalDevicePortabilitySubsetFeaturesKHR m_portabilitySubsetFeatures{};
			VkPhysicalDeviceMeshShaderFeaturesEXT m_meshShaderFeatures{};
			VkPhysicalDeviceMeshShaderPropertiesEXT m_meshShaderProperties{};
			bool m_hasPortabilitySubset{false};
			bool m_hasMeshShader{false};
			bool m_hasTimelineSemaphoreExtension{false};
			bool m_extendedQueries{false};
			VkPhysicalDeviceProperties2 m_properties{};
			VkPhysicalDeviceVulkan11Properties m_vulkan11Properties{};
			VkPhysicalDeviceVulkan12Properties m_vulkan12Properties{};
			VkPhysicalDeviceVulkan13Properties m_vulkan13Properties{};
			VkPhysicalDeviceMemoryProperties2 m_memoryProperties{};
			Base::StaticVector< VkQueueFamilyProperties2, MaxQueueFamilies > m_queueFamilyProperties;
			std::vector< VkPhysicalDeviceToolProperties > m_tools;
			uint32_t m_effectiveAPIVersion{0};
	};

	/** @brief One device found by probePhysicalDevices(). */
	struct PhysicalDeviceSummary
	{
		std::string name;
		std::array< uint8_t, VK_LUID_SIZE > luid{};
		std::array< uint8_t, VK_UUID_SIZE > uuid{};
		bool luidValid{false};
		bool uuidValid{false};
		uint64_t deviceLocalMemory{0};
		uint32_t vendorID{0};
		uint32_t deviceID{0};
		VkPhysicalDeviceType deviceType{VK_PHYSICAL_DEVICE_TYPE_OTHER};
	};

	/**
	 * @brief Lists the machine's Vulkan devices through a private loader and instance, touching neither the
	 * engine's instance nor volk's process-wide pointers. Any thread.
	 * @param executableDirectory The directory that holds the running executable (for the application's own loader).
	 * @return The devices in enumeration order; empty, with a trace, on any failure.
	 */
	[[nodiscard]]
	std::vector< PhysicalDeviceSummary > probePhysicalDevices (const std::filesystem::path & executableDirectory);
}
