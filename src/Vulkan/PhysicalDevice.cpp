/*
 * Reads what a Vulkan physical device offers and keeps it for later questions. The constructor
 * settles the API version that both the target and the device support, then fills the features,
 * properties, memory types, queue families and tools through the calls that this version allows.
 * Most other methods either read those stored blocks or ask the driver again for one format or
 * surface, tracing a failure and returning an empty answer. The text functions turn the stored
 * values into a report. probePhysicalDevices() stands apart: it opens the loader, makes a
 * short-lived instance, and returns plain summaries without building a PhysicalDevice.
 */
#include "PhysicalDevice.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Diagnostics.hpp"
#include "Enumeration.hpp"
#include "Loader.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Keeps the major and minor numbers and clears the patch (low 12 bits) and the variant
		// (top 3 bits). Version 1.3.250 is 0x4030FA and becomes 0x403000, which equals
		// VK_API_VERSION_1_3.
		constexpr uint32_t VersionMask{0x1FFFF000};
		// Equal to VK_MAX_MEMORY_HEAPS, the length of the memoryHeaps array, so a loop bounded by
		// it stays inside the array whatever count the driver reports.
		constexpr uint32_t MaxHeapsLooked{16};
		// 256 MiB. The comparison that uses it is strict, so a heap of exactly this size does not
		// pass.
		constexpr uint64_t MappableHeapThreshold{256ULL * 1024 * 1024};
		constexpr auto ProbeTag{"VulkanPhysicalDeviceProbe"};

		// Compares the whole name, with case; an empty list gives false.
		bool
		listed (const std::vector< VkExtensionProperties > & extensions, const char * name) noexcept
		{
			return std::any_of(extensions.begin(), extensions.end(), [name] (const auto & extension) {
				return std::strcmp(extension.extensionName, name) == 0;
			});
		}

		/* Appends a structure at the end of a pNext chain that starts at head. */
		void
		append (void * head, void * structure) noexcept
		{
			// Structures made for pNext chains begin with sType and pNext, which is why one base
			// type can walk them all. Appending the same structure twice would link it to itself
			// and make the next walk endless.
			auto * cursor = static_cast< VkBaseOutStructure * >(head);

			while ( cursor->pNext != nullptr )
			{
				cursor = cursor->pNext;
			}

			cursor->pNext = static_cast< VkBaseOutStructure * >(structure);
		}
	}

	// The order matters: the basic properties give the version, the version and the extension list
	// choose which blocks may be chained, and only then are the chains queried. m_features and
	// m_properties end up holding addresses of this object's own members, so a memberwise copy
	// would still point into the source object.
	PhysicalDevice::PhysicalDevice (VkPhysicalDevice handle, uint32_t targetAPIVersion)
		: m_handle{handle}
	{
		// The driver recognises each block by its sType, so all of them are set before any query,
		// including those that this device may never fill.
		m_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
		m_vulkan11Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
		m_vulkan12Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
		m_vulkan13Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
		m_accelerationStructureFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
		m_rayQueryFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR;
		m_timelineSemaphoreFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES;
		m_portabilitySubsetFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR;
		m_meshShaderFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT;
		m_meshShaderProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_PROPERTIES_EXT;
		m_properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
		m_vulkan11Properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES;
		m_vulkan12Properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES;
		m_vulkan13Properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES;
		m_memoryProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;

		vkGetPhysicalDeviceProperties(m_handle, &m_properties.properties);

		// The lower version wins: a 1.3 target on a 1.1 device gives 1.1, and so does a 1.1 target
		// on a 1.3 device.
		m_effectiveAPIVersion = std::min(targetAPIVersion & VersionMask, m_properties.properties.apiVersion & VersionMask);
		// The query functions ending in 2 are core from Vulkan 1.1; below that, the branches use
		// the first-generation calls and copy or write into the same members.
		m_extendedQueries = m_effectiveAPIVersion >= VK_API_VERSION_1_1;

		// A null layer name asks for the extensions of the driver itself. One list serves every
		// test in this constructor.
		const auto extensions = this->getExtensions(nullptr);
		m_hasTimelineSemaphoreExtension = listed(extensions, VK_KHR_TIMELINE_SEMAPHORE_EXTENSION_NAME);

		/* Features. */
		if ( m_extendedQueries )
		{
			// The structures named after 1.1 and 1.2 both arrived with Vulkan 1.2, so a 1.1 device
			// must not receive even the 1.1 one.
			if ( m_effectiveAPIVersion >= VK_API_VERSION_1_2 )
			{
				append(&m_features, &m_vulkan11Features);
				append(&m_features, &m_vulkan12Features);

				if ( m_effectiveAPIVersion >= VK_API_VERSION_1_3 )
				{
					append(&m_features, &m_vulkan13Features);
				}
			}
			else if ( m_hasTimelineSemaphoreExtension )
			{
				// Chained only below 1.2, because the 1.2 block already has a timelineSemaphore
				// member and a device creation chain may not hold both structures.
				append(&m_features, &m_timelineSemaphoreFeatures);
			}

			// Extension blocks join the chain only when the extension is listed. Otherwise they
			// stay out and keep their initial values.
			if ( listed(extensions, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) )
			{
				append(&m_features, &m_accelerationStructureFeatures);
			}

			if ( listed(extensions, VK_KHR_RAY_QUERY_EXTENSION_NAME) )
			{
				append(&m_features, &m_rayQueryFeatures);
			}

			vkGetPhysicalDeviceFeatures2(m_handle, &m_features);

			m_hasPortabilitySubset = listed(extensions, "VK_KHR_portability_subset");

			if ( m_hasPortabilitySubset )
			{
				// A separate local chain fills this block, so m_features does not link to it. Code
				// that passes on the m_features chain has to add the portability block itself when
				// it wants it.
				VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &m_portabilitySubsetFeatures, {}};
				vkGetPhysicalDeviceFeatures2(m_handle, &query);
			}

			m_hasMeshShader = listed(extensions, VK_EXT_MESH_SHADER_EXTENSION_NAME);

			if ( m_hasMeshShader )
			{
				// Same method as for portability: the features and properties of mesh shaders are
				// read through local heads and stay outside the two stored chains.
				VkPhysicalDeviceFeatures2 featureQuery{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &m_meshShaderFeatures, {}};
				vkGetPhysicalDeviceFeatures2(m_handle, &featureQuery);

				VkPhysicalDeviceProperties2 propertyQuery{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &m_meshShaderProperties, {}};
				vkGetPhysicalDeviceProperties2(m_handle, &propertyQuery);
			}
		}
		else
		{
			// A 1.0 device fills only the core features; the other blocks keep what they had, with
			// their sType set.
			vkGetPhysicalDeviceFeatures(m_handle, &m_features.features);
		}

		/* Properties: the 1.1 and 1.2 blocks are where readers find the identifiers and the driver, whatever the version. */
		if ( m_extendedQueries )
		{
			if ( m_effectiveAPIVersion >= VK_API_VERSION_1_2 )
			{
				append(&m_properties, &m_vulkan11Properties);
				append(&m_properties, &m_vulkan12Properties);

				if ( m_effectiveAPIVersion >= VK_API_VERSION_1_3 )
				{
					append(&m_properties, &m_vulkan13Properties);
				}

				vkGetPhysicalDeviceProperties2(m_handle, &m_properties);
			}
			else
			{
				// On a 1.1 device the aggregate property blocks cannot be queried, so the older
				// individual structures are read and copied into them. Readers can then look in
				// m_vulkan11Properties and m_vulkan12Properties in both cases.
				VkPhysicalDeviceIDProperties identifiers{};
				identifiers.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
				VkPhysicalDeviceDriverProperties driver{};
				driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
				const bool driverListed = listed(extensions, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME);

				m_properties.pNext = &identifiers;

				if ( driverListed )
				{
					identifiers.pNext = &driver;
				}

				vkGetPhysicalDeviceProperties2(m_handle, &m_properties);
				// The chained structures are locals of this block; leaving the link would make
				// m_properties point to dead stack memory once the block ends.
				m_properties.pNext = nullptr;

				std::memcpy(m_vulkan11Properties.deviceUUID, identifiers.deviceUUID, VK_UUID_SIZE);
				std::memcpy(m_vulkan11Properties.driverUUID, identifiers.driverUUID, VK_UUID_SIZE);
				std::memcpy(m_vulkan11Properties.deviceLUID, identifiers.deviceLUID, VK_LUID_SIZE);
				m_vulkan11Properties.deviceNodeMask = identifiers.deviceNodeMask;
				m_vulkan11Properties.deviceLUIDValid = identifiers.deviceLUIDValid;

				// Without the driver properties extension the driver structure was never chained,
				// so nothing is copied and driverID keeps its initial value.
				if ( driverListed )
				{
					m_vulkan12Properties.driverID = driver.driverID;
					std::memcpy(m_vulkan12Properties.driverName, driver.driverName, VK_MAX_DRIVER_NAME_SIZE);
					std::memcpy(m_vulkan12Properties.driverInfo, driver.driverInfo, VK_MAX_DRIVER_INFO_SIZE);
					m_vulkan12Properties.conformanceVersion = driver.conformanceVersion;
				}
			}
		}

		/* Memory. */
		if ( m_extendedQueries )
		{
			vkGetPhysicalDeviceMemoryProperties2(m_handle, &m_memoryProperties);
		}
		else
		{
			vkGetPhysicalDeviceMemoryProperties(m_handle, &m_memoryProperties.memoryProperties);
		}

		/* Queue families, at most MaxQueueFamilies kept. */
		uint32_t familyCount = 0;

		if ( m_extendedQueries )
		{
			vkGetPhysicalDeviceQueueFamilyProperties2(m_handle, &familyCount, nullptr);

			// The count is cut before the second call, so the driver writes no more than the array
			// holds. Keeping the first families preserves their numbering, since a position in
			// this list is used as the Vulkan family index.
			if ( familyCount > MaxQueueFamilies )
			{
				TraceWarning{TracerTag} << "The physical device reports " << familyCount << " queue families: only the first " << MaxQueueFamilies << " are used.";

				familyCount = MaxQueueFamilies;
			}

			m_queueFamilyProperties.resize(familyCount);

			// Each output element needs its sType before the call, as the driver reads it from the
			// array it is given.
			for ( auto & family : m_queueFamilyProperties )
			{
				family = VkQueueFamilyProperties2{VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2, nullptr, {}};
			}

			vkGetPhysicalDeviceQueueFamilyProperties2(m_handle, &familyCount, m_queueFamilyProperties.data());
			// The second call may write fewer elements than asked and puts the real number in
			// familyCount.
			m_queueFamilyProperties.resize(familyCount);
		}
		else
		{
			vkGetPhysicalDeviceQueueFamilyProperties(m_handle, &familyCount, nullptr);

			// The old structures are read in full, then cut to the same limit and wrapped, so that
			// later code handles a single element type for every version.
			std::vector< VkQueueFamilyProperties > families(familyCount);
			vkGetPhysicalDeviceQueueFamilyProperties(m_handle, &familyCount, families.data());
			families.resize(std::min< size_t >(familyCount, MaxQueueFamilies));

			for ( const auto & family : families )
			{
				m_queueFamilyProperties.push_back(VkQueueFamilyProperties2{VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2, nullptr, family});
			}
		}

		/* Tools. */
		if ( m_effectiveAPIVersion >= VK_API_VERSION_1_3 && vkGetPhysicalDeviceToolProperties != nullptr )
		{
			// The prototype carries the sType that the driver expects in the output elements.
			VkPhysicalDeviceToolProperties prototype{};
			prototype.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TOOL_PROPERTIES;

			const auto result = enumerateItems(m_tools, [this] (uint32_t * count, VkPhysicalDeviceToolProperties * items) {
				return vkGetPhysicalDeviceToolProperties(m_handle, count, items);
			}, prototype);

			// Vulkan errors are negative, while VK_INCOMPLETE is positive and so is not reported
			// as a failure. The other enumerations here test the result in the same way.
			if ( result < 0 )
			{
				TraceError{TracerTag} << "Unable to get tool properties : " << vkResultToCString(result) << " !";
			}
		}
	}

	// Asks the driver on each call and keeps nothing. An error is only traced, so a caller cannot
	// tell it from the returned vector alone.
	std::vector< VkExtensionProperties >
	PhysicalDevice::getExtensions (const char * layerName) const
	{
		std::vector< VkExtensionProperties > extensions;

		const auto result = enumerateItems(extensions, [this, layerName] (uint32_t * count, VkExtensionProperties * items) {
			return vkEnumerateDeviceExtensionProperties(m_handle, layerName, count, items);
		});

		if ( result < 0 )
		{
			TraceError{TracerTag} << "Unable to get device extensions : " << vkResultToCString(result) << " !";
		}

		return extensions;
	}

	std::vector< VkLayerProperties >
	PhysicalDevice::getValidationLayers () const
	{
		std::vector< VkLayerProperties > layers;

		const auto result = enumerateItems(layers, [this] (uint32_t * count, VkLayerProperties * items) {
			return vkEnumerateDeviceLayerProperties(m_handle, count, items);
		});

		if ( result < 0 )
		{
			TraceError{TracerTag} << "Unable to get device validation layers : " << vkResultToCString(result) << " !";
		}

		return layers;
	}

	// Returns the first family that has at least one of the requested bits, not all of them:
	// asking for graphics and compute together may return a family that only has compute. A caller
	// that needs every bit has to check the family it gets. No match is traced as an error and
	// gives nullopt.
	std::optional< uint32_t >
	PhysicalDevice::getFamilyQueueIndex (VkQueueFlags flags) const
	{
		if ( m_queueFamilyProperties.empty() )
		{
			TraceError{TracerTag} << "The physical device " << static_cast< const void * >(m_handle) << " has no family queue !";

			return std::nullopt;
		}

		for ( uint32_t index = 0; index < m_queueFamilyProperties.size(); ++index )
		{
			if ( (m_queueFamilyProperties[index].queueFamilyProperties.queueFlags & flags) != 0 )
			{
				return index;
			}
		}

		TraceError{TracerTag} << "The physical device " << static_cast< const void * >(m_handle) << " don't have this family queue type (" << flags << ") !";

		return std::nullopt;
	}

	VkFormatProperties
	PhysicalDevice::getFormatProperties (VkFormat format) const noexcept
	{
		VkFormatProperties properties{};
		vkGetPhysicalDeviceFormatProperties(m_handle, format, &properties);

		return properties;
	}

	// Any result other than success, including a combination that the device does not support, is
	// traced and gives a zeroed structure. A maxExtent of 0 by 0 by 0 therefore means that the
	// combination is not usable.
	VkImageFormatProperties
	PhysicalDevice::getImageFormatProperties (VkFormat format, VkImageType type, VkImageTiling tiling, VkImageUsageFlags usage, VkImageCreateFlags flags) const
	{
		VkImageFormatProperties properties{};
		const auto result = vkGetPhysicalDeviceImageFormatProperties(m_handle, format, type, tiling, usage, flags, &properties);

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to get image format properties : " << vkResultToCString(result) << " !";

			return {};
		}

		return properties;
	}

	// This query returns no result code: the first call gives the count, the second fills the
	// array. A count of zero gives an empty vector, which is how a format without sparse support
	// shows.
	std::vector< VkSparseImageFormatProperties >
	PhysicalDevice::getSparseImageFormatProperties (VkFormat format, VkImageType type, VkImageTiling tiling, VkImageUsageFlags usage, VkSampleCountFlagBits samples) const
	{
		uint32_t count = 0;
		vkGetPhysicalDeviceSparseImageFormatProperties(m_handle, format, type, samples, usage, tiling, &count, nullptr);

		std::vector< VkSparseImageFormatProperties > properties(count);
		vkGetPhysicalDeviceSparseImageFormatProperties(m_handle, format, type, samples, usage, tiling, &count, properties.data());
		properties.resize(count);

		return properties;
	}

	// Two chains meet in one call: the handle type is added to the question, and the external
	// memory features come back behind the ordinary format properties. The create flags are fixed
	// at 0, so the answer holds for images created without flags.
	bool
	PhysicalDevice::supportsExternalImageImport (VkFormat format, VkImageType type, VkImageTiling tiling, VkImageUsageFlags usage,
		VkExternalMemoryHandleTypeFlagBits handleType) const
	{
		VkPhysicalDeviceExternalImageFormatInfo externalInfo{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO, nullptr, handleType};
		VkPhysicalDeviceImageFormatInfo2 info{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2, &externalInfo, format, type, tiling, usage, 0};
		VkExternalImageFormatProperties externalProperties{};
		externalProperties.sType = VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES;
		VkImageFormatProperties2 properties{VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2, &externalProperties, {}};

		const auto result = vkGetPhysicalDeviceImageFormatProperties2(m_handle, &info, &properties);

		// An unsupported format is an ordinary answer to this question, so it returns false
		// without the error trace that other failures get.
		if ( result == VK_ERROR_FORMAT_NOT_SUPPORTED )
		{
			return false;
		}

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to get external image format properties : " << vkResultToCString(result) << " !";

			return false;
		}

		// A supported format is not enough: the driver may allow export alone, so the importable
		// bit decides.
		return (externalProperties.externalMemoryProperties.externalMemoryFeatures & VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) != 0;
	}

	// Unsupported handle types are not an error here; they show as empty feature flags in the
	// returned structure. The fence and semaphore queries below work in the same way.
	VkExternalBufferProperties
	PhysicalDevice::getExternalBufferProperties (const VkPhysicalDeviceExternalBufferInfo & info) const noexcept
	{
		VkExternalBufferProperties properties{};
		properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_BUFFER_PROPERTIES;
		vkGetPhysicalDeviceExternalBufferProperties(m_handle, &info, &properties);

		return properties;
	}

	VkExternalFenceProperties
	PhysicalDevice::getExternalFenceProperties (const VkPhysicalDeviceExternalFenceInfo & info) const noexcept
	{
		VkExternalFenceProperties properties{};
		properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_FENCE_PROPERTIES;
		vkGetPhysicalDeviceExternalFenceProperties(m_handle, &info, &properties);

		return properties;
	}

	VkExternalSemaphoreProperties
	PhysicalDevice::getExternalSemaphoreProperties (const VkPhysicalDeviceExternalSemaphoreInfo & info) const noexcept
	{
		VkExternalSemaphoreProperties properties{};
		properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES;
		vkGetPhysicalDeviceExternalSemaphoreProperties(m_handle, &info, &properties);

		return properties;
	}

	VkExternalImageFormatPropertiesNV
	PhysicalDevice::getExternalFormatProperties (VkFormat, VkImageType, VkImageTiling, VkImageUsageFlags, VkImageCreateFlags, VkExternalMemoryHandleTypeFlagsNV) const noexcept
	{
		return {};
	}

	uint32_t
	PhysicalDevice::getQueueFamilyPerformanceQueryPasses (const VkQueryPoolPerformanceCreateInfoKHR &) const noexcept
	{
		return 0;
	}

	VkMultisamplePropertiesEXT
	PhysicalDevice::getMultisampleProperties (VkSampleCountFlagBits) const noexcept
	{
		return {};
	}

	// On a 1.0 device no query is made and the resolve modes stay 0, which reads as no supported
	// mode.
	VkPhysicalDeviceDepthStencilResolveProperties
	PhysicalDevice::getDepthStencilResolveProperties () const noexcept
	{
		VkPhysicalDeviceDepthStencilResolveProperties resolve{};
		resolve.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_STENCIL_RESOLVE_PROPERTIES;

		if ( m_extendedQueries )
		{
			VkPhysicalDeviceProperties2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &resolve, {}};
			vkGetPhysicalDeviceProperties2(m_handle, &query);
		}

		return resolve;
	}

	// Support belongs to a pair of surface and queue family, so a yes for one family says nothing
	// of another. A failed query counts as unsupported.
	bool
	PhysicalDevice::getSurfaceSupport (VkSurfaceKHR surface, uint32_t queueFamilyIndex) const
	{
		VkBool32 supported = VK_FALSE;
		const auto result = vkGetPhysicalDeviceSurfaceSupportKHR(m_handle, queueFamilyIndex, surface, &supported);

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to get surface support : " << vkResultToCString(result) << " !";

			return false;
		}

		return supported == VK_TRUE;
	}

	// On failure the structure is all zeros, so its maximum image extent is 0 by 0.
	VkSurfaceCapabilitiesKHR
	PhysicalDevice::getSurfaceCapabilities (VkSurfaceKHR surface) const
	{
		VkSurfaceCapabilitiesKHR capabilities{};
		const auto result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_handle, surface, &capabilities);

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to get surface capabilities : " << vkResultToCString(result) << " !";

			return {};
		}

		return capabilities;
	}

	std::vector< VkSurfaceFormatKHR >
	PhysicalDevice::getSurfaceFormats (VkSurfaceKHR surface) const
	{
		std::vector< VkSurfaceFormatKHR > formats;

		const auto result = enumerateItems(formats, [this, surface] (uint32_t * count, VkSurfaceFormatKHR * items) {
			return vkGetPhysicalDeviceSurfaceFormatsKHR(m_handle, surface, count, items);
		});

		if ( result < 0 )
		{
			TraceError{TracerTag} << "Unable to get surface formats : " << vkResultToCString(result) << " !";
		}

		return formats;
	}

	std::vector< VkPresentModeKHR >
	PhysicalDevice::getSurfacePresentModes (VkSurfaceKHR surface) const
	{
		std::vector< VkPresentModeKHR > modes;

		const auto result = enumerateItems(modes, [this, surface] (uint32_t * count, VkPresentModeKHR * items) {
			return vkGetPhysicalDeviceSurfacePresentModesKHR(m_handle, surface, count, items);
		});

		if ( result < 0 )
		{
			TraceError{TracerTag} << "Unable to get present modes : " << vkResultToCString(result) << " !";
		}

		return modes;
	}

	// The mappable heap must exceed 256 MiB and reach 80% of the largest device-local one. With 10
	// GiB device-local, 8 GiB mappable passes (80 against 80) and 7 GiB fails (70 against 80).
	// With both at 256 MiB the share is met, but the strict threshold refuses it.
	bool
	PhysicalDevice::isMappableShareSufficient (uint64_t largestDeviceLocal, uint64_t largestMappable) noexcept
	{
		/* 10 × M ≥ 8 × D without overflow for heaps below 2^60 bytes. */
		return largestMappable > MappableHeapThreshold && largestMappable * 10 >= largestDeviceLocal * 8;
	}

	// Goes through memory types rather than heaps, because host visibility is a property of the
	// type. Several types may share a heap; taking the maximum instead of a sum avoids counting it
	// twice. With no device-local type both sizes stay 0 and the answer is false.
	bool
	PhysicalDevice::hasMappableDeviceLocalMemory () const noexcept
	{
		const auto & memory = m_memoryProperties.memoryProperties;
		constexpr VkMemoryPropertyFlags Mappable = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		uint64_t largestDeviceLocal = 0;
		uint64_t largestMappable = 0;

		for ( uint32_t index = 0; index < std::min< uint32_t >(memory.memoryTypeCount, VK_MAX_MEMORY_TYPES); ++index )
		{
			const auto & type = memory.memoryTypes[index];

			if ( (type.propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) == 0 || type.heapIndex >= VK_MAX_MEMORY_HEAPS )
			{
				continue;
			}

			const auto heapSize = memory.memoryHeaps[type.heapIndex].size;
			largestDeviceLocal = std::max(largestDeviceLocal, heapSize);

			// All three bits are needed: a type that is visible but not coherent would require
			// explicit flushes and does not count.
			if ( (type.propertyFlags & Mappable) == Mappable )
			{
				largestMappable = std::max(largestMappable, heapSize);
			}
		}

		return isMappableShareSufficient(largestDeviceLocal, largestMappable);
	}

	// Counts the queues of the kept families only: families of 16, 2 and 8 queues give 26.
	uint64_t
	PhysicalDevice::getTotalQueueCount () const noexcept
	{
		uint64_t total = 0;

		for ( const auto & family : m_queueFamilyProperties )
		{
			total += family.queueFamilyProperties.queueCount;
		}

		return total;
	}

	// Selects heaps by their own flag and returns the size of the largest, not the total: 8 GiB
	// and 256 MiB give 8 GiB. Returns 0 when no heap is device-local.
	uint64_t
	PhysicalDevice::largestDeviceLocalHeap () const noexcept
	{
		const auto & memory = m_memoryProperties.memoryProperties;
		uint64_t largest = 0;

		for ( uint32_t index = 0; index < std::min(memory.memoryHeapCount, MaxHeapsLooked); ++index )
		{
			if ( (memory.memoryHeaps[index].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0 )
			{
				largest = std::max(largest, memory.memoryHeaps[index].size);
			}
		}

		return largest;
	}

	// The returned text is a literal, which the caller must not free; an unknown type falls under
	// "Other device".
	const char *
	PhysicalDevice::deviceTypeToString (VkPhysicalDeviceType type) noexcept
	{
		switch ( type )
		{
			case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU :
				return "Integrated GPU device";
			case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU :
				return "Discrete GPU device";
			case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU :
				return "Virtual GPU device";
			case VK_PHYSICAL_DEVICE_TYPE_CPU :
				return "CPU device";
			default :
				return "Other device";
		}
	}

	// Builds one indented line that ends with its own newline, so the report can join lines
	// directly. Flags 0x7 print as {Graphics | Compute | Transfer}; a bit absent from the table,
	// such as 0x80, is left out.
	std::string
	PhysicalDevice::queueFamilyLine (uint32_t index, const VkQueueFamilyProperties & family)
	{
		static constexpr std::pair< VkQueueFlags, const char * > FlagNames[]{
			{0x1, "Graphics"}, {0x2, "Compute"}, {0x4, "Transfer"}, {0x8, "SparseBinding"}, {0x10, "Protected"},
			{0x20, "VideoDecode"}, {0x40, "VideoEncode"}, {0x100, "OpticalFlow"}};

		std::string names;

		for ( const auto & [bit, name] : FlagNames )
		{
			if ( (family.queueFlags & bit) != 0 )
			{
				names += names.empty() ? "" : " | ";
				names += name;
			}
		}

		std::ostringstream line;
		line << "\t#" << index << " supports " << family.queueCount << "x {" << names << "}" << " timestampValidBits: " << family.timestampValidBits
			 << ", minImageTransferGranularity(" << family.minImageTransferGranularity.width << ", " << family.minImageTransferGranularity.height << ", "
			 << family.minImageTransferGranularity.depth << ")\n";

		return line.str();
	}

	// Formats stored values only and makes no driver call, so it describes the device as it was
	// when the object was built.
	std::string
	PhysicalDevice::getPhysicalDeviceInformation () const
	{
		const auto & core = m_properties.properties;
		std::string text;

		text += deviceTypeToString(core.deviceType);
		text += " '" + std::string{core.deviceName} + "' : \n";
		text += " - API driver : " + versionToString(core.apiVersion) + "\n";
		text += " - Driver version : " + this->DriverVersionString() + "\n";
		text += " - Vendor ID : " + this->vendorString() + "\n";
		text += " - Device ID : " + std::to_string(core.deviceID) + "\n";
		text += " - Pipeline cache UUID : " + UUIDToString(std::span< const uint8_t, VK_UUID_SIZE >{core.pipelineCacheUUID}) + "\n";

		if ( m_queueFamilyProperties.empty() )
		{
			text += " - Queue family count : None !\n";
		}
		else
		{
			text += " - Queue family count : " + std::to_string(m_queueFamilyProperties.size()) + "\n";

			for ( uint32_t index = 0; index < m_queueFamilyProperties.size(); ++index )
			{
				text += queueFamilyLine(index, m_queueFamilyProperties[index].queueFamilyProperties);
			}
		}

		return text;
	}

	std::string
	PhysicalDevice::driverVersionToString (uint32_t driverVersion, VkDriverId driverID, uint32_t vendorID)
	{
		/* Each driver family packs its version its own way. */
		if ( driverID == VK_DRIVER_ID_MOLTENVK )
		{
			// Two decimal digits are given to each of the last two parts: 10203 becomes "MoltenVK
			// 1.2.3". This test precedes the vendor test because MoltenVK reports the vendor of
			// the GPU beneath it.
			return "MoltenVK " + std::to_string(driverVersion / 10000) + "." + std::to_string(driverVersion / 100 % 100) + "." + std::to_string(driverVersion % 100);
		}

		if ( vendorID == 0x10DE )
		{
			return std::to_string(driverVersion >> 22) + "." + std::to_string((driverVersion >> 14) & 0xFF) + "." + std::to_string((driverVersion >> 6) & 0xFF) + "." +
				   std::to_string(driverVersion & 0x3F);
		}

		return versionToString(driverVersion);
	}

	// On a device below 1.2 without the driver properties extension, driverID was never filled, so
	// only the vendor can select a special layout.
	std::string
	PhysicalDevice::DriverVersionString () const
	{
		return driverVersionToString(m_properties.properties.driverVersion, m_vulkan12Properties.driverID, m_properties.properties.vendorID);
	}

	// The number is printed in decimal, with or without a known name: 0x8086 gives "Intel
	// (32902)", and an unlisted vendor gives its number alone.
	std::string
	PhysicalDevice::vendorToString (uint32_t vendorID)
	{
		static constexpr std::pair< uint32_t, const char * > Vendors[]{
			{0x1002, "AMD"}, {0x1010, "ImgTec"}, {0x106B, "Apple"}, {0x10DE, "Nvidia"}, {0x13B5, "ARM"}, {0x5143, "Qualcomm"}, {0x8086, "Intel"}};

		for ( const auto & [identifier, word] : Vendors )
		{
			if ( identifier == vendorID )
			{
				return std::string{word} + " (" + std::to_string(vendorID) + ")";
			}
		}

		return std::to_string(vendorID);
	}

	std::string
	PhysicalDevice::vendorString () const
	{
		return vendorToString(m_properties.properties.vendorID);
	}

	// Gives 32 lowercase digits in four groups of eight, 35 characters with the hyphens, which is
	// not the usual 8-4-4-4-12 grouping. Code that compares this text with another tool's output
	// must allow for that.
	std::string
	PhysicalDevice::UUIDToString (std::span< const uint8_t, VK_UUID_SIZE > uuid)
	{
		static constexpr char Digits[]{"0123456789abcdef"};
		std::string text;
		text.reserve(VK_UUID_SIZE * 2 + 3);

		for ( size_t index = 0; index < VK_UUID_SIZE; ++index )
		{
			if ( index == 4 || index == 8 || index == 12 )
			{
				text += '-';
			}

			// The high half of the byte comes first: 0xA7 gives "a7".
			text += Digits[uuid[index] >> 4];
			text += Digits[uuid[index] & 0xF];
		}

		return text;
	}

	// Fetches its functions through the loader's own getProcAddr and calls none of volk's global
	// pointers. Failures to open the loader or create the instance give an empty list, so an empty
	// result does not prove that the machine has no device.
	std::vector< PhysicalDeviceSummary >
	probePhysicalDevices (const std::filesystem::path & executableDirectory)
	{
		std::vector< PhysicalDeviceSummary > summaries;
		Loader loader;

		if ( !loader.open(executableDirectory, Loader::VolkBinding::None) )
		{
			return summaries;
		}

		const auto getProcAddr = loader.getInstanceProcAddr();
		// These two functions exist before any instance, so they are looked up with a null
		// instance; the later ones need the instance that was created.
		const auto enumerateExtensions = reinterpret_cast< PFN_vkEnumerateInstanceExtensionProperties >(getProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties"));
		const auto createInstance = reinterpret_cast< PFN_vkCreateInstance >(getProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));

		if ( enumerateExtensions == nullptr || createInstance == nullptr )
		{
			TraceError{ProbeTag} << "The Vulkan loader exports no vkCreateInstance !";
			loader.close();

			return summaries;
		}

		/* Portability enumeration, when the loader offers it, so that layered drivers are listed too. */
		bool portability = false;
		uint32_t extensionCount = 0;

		if ( enumerateExtensions(nullptr, &extensionCount, nullptr) == VK_SUCCESS && extensionCount > 0 )
		{
			std::vector< VkExtensionProperties > extensions(extensionCount);

			if ( enumerateExtensions(nullptr, &extensionCount, extensions.data()) >= 0 )
			{
				// The second call may return fewer extensions than the first announced; the
				// untouched tail is cut before the search.
				extensions.resize(extensionCount);
				portability = listed(extensions, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);
			}
		}

		// The creation structure wants the address of an array of names, and this variable serves
		// as an array of one.
		const char * portabilityName = VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME;
		const VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, "OvalisPhysicalDeviceProbe", 1, "Ovalis", 1, VK_API_VERSION_1_1};
		// The flag and the extension go together: the flag is valid only with the extension
		// enabled, and the extension without the flag would not list the layered drivers. Version
		// 1.1 is requested because vkGetPhysicalDeviceProperties2 is looked up under its core
		// name.
		const VkInstanceCreateInfo createInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, nullptr,
			portability ? static_cast< VkInstanceCreateFlags >(VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR) : 0U, &application, 0, nullptr,
			portability ? 1U : 0U, portability ? &portabilityName : nullptr};
		VkInstance instance = VK_NULL_HANDLE;

		if ( const auto result = createInstance(&createInfo, nullptr, &instance); result != VK_SUCCESS )
		{
			TraceError{ProbeTag} << "Unable to create the probe instance (" << static_cast< int32_t >(result) << ") !";
			loader.close();

			return summaries;
		}

		const auto destroyInstance = reinterpret_cast< PFN_vkDestroyInstance >(getProcAddr(instance, "vkDestroyInstance"));

		if ( destroyInstance == nullptr )
		{
			TraceError{ProbeTag} << "The probe instance exports no vkDestroyInstance !";
			loader.close();

			return summaries;
		}

		const auto enumerateDevices = reinterpret_cast< PFN_vkEnumeratePhysicalDevices >(getProcAddr(instance, "vkEnumeratePhysicalDevices"));
		const auto getProperties2 = reinterpret_cast< PFN_vkGetPhysicalDeviceProperties2 >(getProcAddr(instance, "vkGetPhysicalDeviceProperties2"));
		const auto getMemoryProperties = reinterpret_cast< PFN_vkGetPhysicalDeviceMemoryProperties >(getProcAddr(instance, "vkGetPhysicalDeviceMemoryProperties"));

		if ( enumerateDevices != nullptr && getProperties2 != nullptr && getMemoryProperties != nullptr )
		{
			constexpr uint32_t MaxProbedDevices{64};
			uint32_t deviceCount = 0;

			if ( enumerateDevices(instance, &deviceCount, nullptr) >= 0 )
			{
				// With 70 devices, 64 slots are offered and the second call answers VK_INCOMPLETE,
				// which is accepted below as a usable partial list.
				deviceCount = std::min(deviceCount, MaxProbedDevices);
				std::vector< VkPhysicalDevice > devices(deviceCount);
				const auto result = enumerateDevices(instance, &deviceCount, devices.data());

				if ( result == VK_SUCCESS || result == VK_INCOMPLETE )
				{
					devices.resize(std::min(deviceCount, MaxProbedDevices));

					for ( auto * device : devices )
					{
						// The identifiers come back through the chain in the same call as the
						// name, so they describe the same device.
						VkPhysicalDeviceIDProperties identifiers{};
						identifiers.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
						VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &identifiers, {}};
						getProperties2(device, &properties);

						VkPhysicalDeviceMemoryProperties memory{};
						getMemoryProperties(device, &memory);

						PhysicalDeviceSummary summary;
						summary.name = properties.properties.deviceName;
						std::copy_n(identifiers.deviceLUID, VK_LUID_SIZE, summary.luid.begin());
						std::copy_n(identifiers.deviceUUID, VK_UUID_SIZE, summary.uuid.begin());
						// Vulkan reports whether the LUID means anything, as many platforms have
						// none. It has no such flag for the UUID, which is why that one is marked
						// valid for each device.
						summary.luidValid = identifiers.deviceLUIDValid == VK_TRUE;
						summary.uuidValid = true;

						for ( uint32_t heap = 0; heap < std::min(memory.memoryHeapCount, MaxHeapsLooked); ++heap )
						{
							if ( (memory.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0 )
							{
								// Keeps the largest device-local heap, as largestDeviceLocalHeap()
								// does, so both give comparable sizes.
								summary.deviceLocalMemory = std::max(summary.deviceLocalMemory, memory.memoryHeaps[heap].size);
							}
						}

						summary.vendorID = properties.properties.vendorID;
						summary.deviceID = properties.properties.deviceID;
						summary.deviceType = properties.properties.deviceType;
						summaries.push_back(std::move(summary));
					}
				}
			}
		}

		// The instance goes first, because destroyInstance points into the library that close()
		// releases.
		destroyInstance(instance, nullptr);
		loader.close();

		return summaries;
	}
}
