/*
 * Chooses the physical devices for graphics and for compute, and creates one logical device for
 * each use. Enumerated devices go through refusal checks and gather a score; makeScoredDevice()
 * packs the survivors and rankDevices() sorts them from worst to best, so the default choice is
 * the last entry. getGraphicsDevice() tries the picked candidate and then falls back to the
 * others, while getComputeDevice() tries a single one. Both keep a created device in the instance
 * and return it on later calls. Graphics creation edits m_requiredDeviceExtensions, so
 * getGraphicsDevice() restores that list between attempts.
 */
#include "Instance.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Device.hpp"
#include "DeviceRequirements.hpp"
#include "AttachmentFormats.hpp"
#include "Diagnostics.hpp"
#include "GraphicsDeviceFeatures.hpp"
#include "PhysicalDevice.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Surface.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Keeps the major and minor numbers: the low 12 bits (patch) and the top 3 bits (variant)
		// are cleared. A packed 1.3.250 becomes 1.3.0, so versions compare without regard to the
		// patch.
		constexpr uint32_t VersionMask{0x1FFFF000};
		constexpr uint32_t NvidiaVendorID{0x10DE};

		// The names must follow the declaration order of VkPhysicalDeviceFeatures, because
		// checkDevicesFeaturesForGraphics() reads that structure as an array and uses the same
		// index here. The assertion below checks the count alone: two swapped names would compile
		// and mislabel the trace.
		constexpr const char * CoreFeatureNames[]{"robustBufferAccess", "fullDrawIndexUint32", "imageCubeArray", "independentBlend", "geometryShader",
			"tessellationShader", "sampleRateShading", "dualSrcBlend", "logicOp", "multiDrawIndirect", "drawIndirectFirstInstance", "depthClamp", "depthBiasClamp",
			"fillModeNonSolid", "depthBounds", "wideLines", "largePoints", "alphaToOne", "multiViewport", "samplerAnisotropy", "textureCompressionETC2",
			"textureCompressionASTC_LDR", "textureCompressionBC", "occlusionQueryPrecise", "pipelineStatisticsQuery", "vertexPipelineStoresAndAtomics",
			"fragmentStoresAndAtomics", "shaderTessellationAndGeometryPointSize", "shaderImageGatherExtended", "shaderStorageImageExtendedFormats",
			"shaderStorageImageMultisample", "shaderStorageImageReadWithoutFormat", "shaderStorageImageWriteWithoutFormat", "shaderUniformBufferArrayDynamicIndexing",
			"shaderSampledImageArrayDynamicIndexing", "shaderStorageBufferArrayDynamicIndexing", "shaderStorageImageArrayDynamicIndexing", "shaderClipDistance",
			"shaderCullDistance", "shaderFloat64", "shaderInt64", "shaderInt16", "shaderResourceResidency", "shaderResourceMinLod", "sparseBinding",
			"sparseResidencyBuffer", "sparseResidencyImage2D", "sparseResidencyImage3D", "sparseResidency2Samples", "sparseResidency4Samples",
			"sparseResidency8Samples", "sparseResidency16Samples", "sparseResidencyAliased", "variableMultisampleRate", "inheritedQueries"};

		static_assert(std::size(CoreFeatureNames) * sizeof(VkBool32) == sizeof(VkPhysicalDeviceFeatures), "one name per core feature");

		bool
		listed (const std::vector< VkExtensionProperties > & extensions, const char * name) noexcept
		{
			return std::any_of(extensions.begin(), extensions.end(), [name] (const auto & extension) {
				return std::strcmp(extension.extensionName, name) == 0;
			});
		}

		// Compares by text, since equal names may sit at different addresses. Only the pointer is
		// stored, so the name must outlive the list; the extension macros are string literals and
		// do.
		void
		addOnce (std::vector< const char * > & extensions, const char * name)
		{
			if ( std::none_of(extensions.begin(), extensions.end(), [name] (const char * entry) { return std::strcmp(entry, name) == 0; }) )
			{
				extensions.push_back(name);
			}
		}

		/** The surface to present to: a usable window's surface with a handle; otherwise the run is window-less. */
		Surface *
		presentationSurface (const PresentationTarget & target) noexcept
		{
			if ( !target.usable || target.surface == nullptr || target.surface->handle() == VK_NULL_HANDLE )
			{
				return nullptr;
			}

			return target.surface;
		}

		// Gives lower-case digits without a prefix or padding: 4318 becomes "10de". The callers
		// write the "0x" themselves.
		std::string
		hexadecimal (uint32_t value)
		{
			std::ostringstream text;
			text << std::hex << value;

			return text.str();
		}
	}

	// The version usable on the device is the lower of what it reports and what the instance
	// targets: a 1.3.250 device under a 1.2 target gives 1.2.0. Both sides are masked, so the
	// result compares directly with VK_API_VERSION_1_2.
	uint32_t
	Instance::effectiveAPIVersion (const PhysicalDevice & physicalDevice) const noexcept
	{
		return std::min(physicalDevice.properties().properties.apiVersion & VersionMask, m_targetAPIVersion & VersionMask);
	}

	// Appends to the refusal list and never clears it here, so a device that is refused by both
	// the graphics and the compute selection appears twice.
	void
	Instance::recordDeviceRefusal (const PhysicalDevice & physicalDevice, DeviceRefusal::Reason reason, std::string detail)
	{
		const auto & properties = physicalDevice.properties().properties;

		m_deviceRefusals.push_back({properties.deviceName, physicalDevice.DriverVersionString(), std::move(detail), properties.vendorID, properties.apiVersion, reason});
	}

	bool
	Instance::isLikelyMobileGPU (std::string_view name) noexcept
	{
		// The search is case-sensitive and finds a marker anywhere in the name. The leading space
		// of " MX" makes it match only at the start of a word: "Model MX150" matches, "ModelMX150"
		// does not.
		static constexpr std::string_view Markers[]{"Mobile", "Laptop", "Max-Q", " MX"};

		return std::any_of(std::begin(Markers), std::end(Markers), [name] (std::string_view marker) {
			return name.find(marker) != std::string_view::npos;
		});
	}

	// Looks for an integrated device of any vendor next to a discrete one of the Nvidia vendor.
	// When several devices fit one role, the last enumerated gives its name. The names may be
	// filled while both flags stay false, so callers should go by the flags.
	HybridGPUConfig
	Instance::detectHybridGPUConfiguration () const
	{
		HybridGPUConfig config;
		bool integratedFound = false;
		bool discreteFound = false;

		for ( const auto & physicalDevice : m_physicalDevices )
		{
			const auto & properties = physicalDevice->properties().properties;

			if ( properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU )
			{
				config.integratedName = properties.deviceName;
				config.integratedVendorID = properties.vendorID;
				integratedFound = true;
			}
			else if ( properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU && properties.vendorID == NvidiaVendorID )
			{
				config.discreteName = properties.deviceName;
				config.discreteVendorID = properties.vendorID;
				discreteFound = true;
			}
		}

		// At most one flag is set, and only when both kinds were found; the discrete device's name
		// alone separates the laptop case from the desktop one.
		if ( integratedFound && discreteFound )
		{
			if ( !config.discreteName.empty() && isLikelyMobileGPU(config.discreteName) )
			{
				config.isOptimusLaptop = true;
			}
			else
			{
				config.isDesktopHybrid = true;
			}
		}

		return config;
	}

	// Returns true only for a discrete Nvidia device on a configuration detected as a laptop
	// hybrid, and only without the exemption. The caller tests m_failsafeEnabled before it asks.
	bool
	Instance::shouldExcludeForFailsafe (const HybridGPUConfig & config, const PhysicalDevice & physicalDevice) const
	{
		const auto & properties = physicalDevice.properties().properties;

		if ( m_failsafeExempted || !config.isOptimusLaptop || properties.vendorID != NvidiaVendorID || properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU )
		{
			return false;
		}

		TraceWarning{ClassId} << "Failsafe: Excluding '" << properties.deviceName << "' (Nvidia Optimus + windowed mode - known driver issues with swap-chain resize)";

		return true;
	}

	// Refuses a device that is below the required version or that lacks timeline semaphores, and
	// records the reason for later reporting. Graphics and compute selection both call it before
	// any scoring; detail stays empty as long as nothing is wrong.
	bool
	Instance::checkDeviceAPIVersion (const PhysicalDevice & physicalDevice)
	{
		const auto & properties = physicalDevice.properties().properties;
		// The requirement is capped at 1.2: a 1.3 target still accepts a 1.2 device, while a 1.1
		// target asks for 1.1 only.
		const auto required = std::min(m_targetAPIVersion & VersionMask, VK_API_VERSION_1_2);
		const auto reported = properties.apiVersion & VersionMask;
		std::string detail;

		if ( reported < required )
		{
			detail = "Vulkan " + versionToString(properties.apiVersion) + " reported, " + std::to_string(VK_API_VERSION_MAJOR(required)) + "." +
					 std::to_string(VK_API_VERSION_MINOR(required)) + " required";
		}
		else
		{
			// Timeline semaphores are core from 1.2, but the version in use counts, not the
			// reported one: a 1.3 device under a 1.1 target still needs the extension. The feature
			// bit is then accepted from either structure that can carry it.
			const bool offered = std::min(reported, m_targetAPIVersion & VersionMask) >= VK_API_VERSION_1_2 || physicalDevice.hasTimelineSemaphoreExtension();
			const bool reportedFeature = physicalDevice.vulkan12Features().timelineSemaphore == VK_TRUE || physicalDevice.timelineSemaphoreFeatures().timelineSemaphore == VK_TRUE;

			if ( !offered || !reportedFeature )
			{
				detail = "no timeline semaphores (VK_KHR_timeline_semaphore)";
			}
		}

		if ( detail.empty() )
		{
			return true;
		}

		TraceError{ClassId} << "The physical device '" << properties.deviceName << "' (driver " << physicalDevice.DriverVersionString() << "): " << detail
							<< ". Its graphics driver is too old: update the graphics driver. The device is not used.";

		this->recordDeviceRefusal(physicalDevice, DeviceRefusal::Reason::DriverTooOld, detail);

		return false;
	}

	// One queue family with at least one of the given bits is enough, so passing several bits asks
	// for any of them, not all. The score is left alone.
	bool
	Instance::checkDeviceCompatibility (const PhysicalDevice & physicalDevice, VkQueueFlags flags, uint64_t & /*score*/) const
	{
		const auto & families = physicalDevice.queueFamilyProperties();

		return std::any_of(families.begin(), families.end(), [flags] (const auto & family) {
			return (family.queueFamilyProperties.queueFlags & flags) != 0;
		});
	}

	// The update must succeed before the formats and modes are read, which the order of the tests
	// ensures. A device offering 2 formats and 3 present modes gains 5 points; a null surface
	// counts as no presentation.
	bool
	Instance::checkDeviceCompatibility (const std::shared_ptr< PhysicalDevice > & physicalDevice, Surface * surface, uint64_t & score) const
	{
		const auto name = physicalDevice->deviceName();

		/* The surface's answers are refreshed for this device here: answers left from another device never decide. */
		if ( surface != nullptr && surface->update(physicalDevice) && !surface->formats().empty() && !surface->presentModes().empty() )
		{
			TraceSuccess{ClassId} << "'" << name << "' support presentation!";

			score += surface->formats().size() + surface->presentModes().size();

			return true;
		}

		TraceWarning{ClassId} << "'" << name << "' no not support presentation!";

		return false;
	}

	// Missing core features are only reported; the single ground for refusal here is
	// multisampling. Features that are truly mandatory are checked later, when
	// createGraphicsDevice() builds its request.
	bool
	Instance::checkDevicesFeaturesForGraphics (const PhysicalDevice & physicalDevice, uint64_t & /*score*/) const
	{
		const auto name = physicalDevice.deviceName();
		// VkPhysicalDeviceFeatures consists solely of VkBool32 members, which is what allows
		// reading it as an array parallel to CoreFeatureNames.
		const auto * flags = reinterpret_cast< const VkBool32 * >(&physicalDevice.features().features);
		std::string absent;
		size_t absentCount = 0;

		for ( size_t index = 0; index < std::size(CoreFeatureNames); ++index )
		{
			if ( flags[index] != VK_TRUE )
			{
				absent += " ";
				absent += CoreFeatureNames[index];
				++absentCount;
			}
		}

		if ( absentCount > 0 )
		{
			TraceInfo{ClassId} << "The physical device '" << name << "' does not advertise " << absentCount << " of the " << std::size(CoreFeatureNames) << " Vulkan 1.0 core features:" << absent;
		}

		// The sample count is looked up only when the feature is absent, because the left test
		// comes first. A count of 1 lets such a device through; 2 or more refuses it.
		if ( physicalDevice.features().features.sampleRateShading != VK_TRUE && m_primaryServices.settings().getOrSetDefault< uint32_t >(FramebufferSamplesKey, 1) > 1 )
		{
			TraceError{ClassId} << "MSAA is enabled in settings !The physical device '" << name << "' cannot perform multisampling !";

			return false;
		}

		/* Descriptor indexing is optional: without it the bindless texture table is off on that device. */
		if ( m_targetAPIVersion >= VK_API_VERSION_1_2 )
		{
			const auto & vulkan12 = physicalDevice.vulkan12Features();
			const std::pair< VkBool32, const char * > bindless[]{{vulkan12.descriptorIndexing, "descriptorIndexing"},
				{vulkan12.descriptorBindingPartiallyBound, "descriptorBindingPartiallyBound"},
				{vulkan12.descriptorBindingSampledImageUpdateAfterBind, "descriptorBindingSampledImageUpdateAfterBind"},
				{vulkan12.runtimeDescriptorArray, "runtimeDescriptorArray"}, {vulkan12.shaderSampledImageArrayNonUniformIndexing, "shaderSampledImageArrayNonUniformIndexing"}};

			// The texture table needs all five features, so the first one missing settles the
			// matter and the loop stops after one message.
			for ( const auto & [present, feature] : bindless )
			{
				if ( present != VK_TRUE )
				{
					TraceInfo{ClassId} << "The physical device '" << name << "' is missing '" << feature << "' feature : the bindless texture table is unavailable on it.";

					break;
				}
			}
		}

		return true;
	}

	// The score grows by the number of available extensions before the required ones are checked.
	// This does no harm on refusal, since the callers then drop the device with its score. An
	// empty list of required extensions always passes.
	bool
	Instance::checkDeviceForRequiredExtensions (const PhysicalDevice & physicalDevice, const std::vector< const char * > & extensions, uint64_t & score)
	{
		const auto available = physicalDevice.getExtensions(nullptr);

		score += available.size();

		for ( const auto * extension : extensions )
		{
			if ( !listed(available, extension) )
			{
				TraceError{ClassId} << "The physical device '" << physicalDevice.deviceName() << "' is missing the required '" << extension << "' extension !";

				return false;
			}
		}

		return true;
	}

	bool
	Instance::checkDevicesFeaturesForCompute (const std::shared_ptr< PhysicalDevice > & physicalDevice)
	{
		if ( physicalDevice->vulkan12Features().timelineSemaphore == VK_TRUE || physicalDevice->timelineSemaphoreFeatures().timelineSemaphore == VK_TRUE )
		{
			return true;
		}

		TraceError{ClassId} << "The physical device '" << physicalDevice->deviceName() << "' is missing 'timelineSemaphore' feature !";

		return false;
	}

	void
	Instance::modulateDeviceScoring (const VkPhysicalDeviceProperties & properties, uint64_t totalQueueCount, uint64_t & score) const noexcept
	{
		modulateDeviceScoring(m_autoSelectMode, properties.deviceType, totalQueueCount, score);
	}

	// Adds a bonus from the queue count first and multiplies by the device type afterwards, so the
	// type also weighs the points gathered by the earlier checks. DontCare and RawPerformance
	// leave the score as it is; RawPerformance gets its effect in rankDevices().
	void
	Instance::modulateDeviceScoring (DeviceAutoSelectMode mode, VkPhysicalDeviceType type, uint64_t totalQueueCount, uint64_t & score) noexcept
	{
		switch ( mode )
		{
			case DeviceAutoSelectMode::Performance :
				// With a score of 130 and 16 queues, a discrete device reaches (130 + 160) × 5 =
				// 1450 and an integrated one (130 + 160) × 3 = 870. Types not listed below keep
				// 290.
				score += 10 * totalQueueCount;

				switch ( type )
				{
					case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU :
						score *= 5;
						break;
					case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU :
						score *= 3;
						break;
					case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU :
						score *= 2;
						break;
					default :
						break;
				}
				break;

			case DeviceAutoSelectMode::PowerSaving :
				// Fewer queues earn more: 1 queue adds 100, 16 queues add 100 / 16 = 6, and more
				// than 100 add nothing. The lower bound of 1 prevents a division by zero. A
				// discrete device gets no multiplier in this mode.
				score += totalQueueCount > 100 ? 0 : 100 / std::max< uint64_t >(totalQueueCount, 1);

				switch ( type )
				{
					case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU :
						score *= 5;
						break;
					case VK_PHYSICAL_DEVICE_TYPE_CPU :
						score *= 3;
						break;
					case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU :
						score *= 2;
						break;
					default :
						break;
				}
				break;

			case DeviceAutoSelectMode::DontCare :
			case DeviceAutoSelectMode::RawPerformance :
				break;
		}
	}

	// Collects everything rankDevices() compares, so that sorting needs no further device queries.
	// Unlisted device types keep rank 0, below a CPU device.
	Instance::ScoredPhysicalDevice
	Instance::makeScoredDevice (const std::shared_ptr< PhysicalDevice > & physicalDevice, uint64_t score, uint64_t enumerationIndex)
	{
		const auto & properties = physicalDevice->properties().properties;
		ScoredPhysicalDevice candidate{physicalDevice, score, physicalDevice->largestDeviceLocalHeap(), enumerationIndex, 0, false};

		switch ( properties.deviceType )
		{
			case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU :
				candidate.typeRank = 4;
				break;
			case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU :
				candidate.typeRank = 3;
				break;
			case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU :
				candidate.typeRank = 2;
				break;
			case VK_PHYSICAL_DEVICE_TYPE_CPU :
				candidate.typeRank = 1;
				break;
			default :
				break;
		}

		const std::string_view name{properties.deviceName};
		// Either sign is enough: the driver ID, or the name prefix for a device whose driver ID
		// does not tell. The length test demands at least the 22 characters of the prefix.
		candidate.isTranslationLayer = physicalDevice->vulkan12Properties().driverID == VK_DRIVER_ID_MESA_DOZEN || (name.size() > 21 && name.starts_with("Microsoft Direct3D12 ("));

		return candidate;
	}

	void
	Instance::rankDevices (std::vector< ScoredPhysicalDevice > & candidates) const
	{
		rankDevices(candidates, m_autoSelectMode);
	}

	// The comparison goes through three levels: translation layer, then the keys of the mode, then
	// enumeration order. Callers rely on the result running from worst to best and read it from
	// the back.
	void
	Instance::rankDevices (std::vector< ScoredPhysicalDevice > & candidates, DeviceAutoSelectMode mode)
	{
		/* "Less" means worse: the best candidate ends last. */
		std::stable_sort(candidates.begin(), candidates.end(), [mode] (const ScoredPhysicalDevice & left, const ScoredPhysicalDevice & right) {
			// This outranks the score in every mode: a translation layer with 1450 points still
			// sorts below a native device with 200.
			if ( left.isTranslationLayer != right.isTranslationLayer )
			{
				return left.isTranslationLayer;
			}

			const auto keys = [mode] (const ScoredPhysicalDevice & candidate) {
				// Tuples compare from left to right, so a later value counts only when the earlier
				// ones are equal. In RawPerformance a discrete device (rank 4) with 4 GiB beats an
				// integrated one (rank 3) with 16 GiB whatever their scores; in the other modes
				// the score comes first.
				return mode == DeviceAutoSelectMode::RawPerformance
						   ? std::tuple< uint64_t, uint64_t, uint64_t >{candidate.typeRank, candidate.deviceLocalMemory, candidate.score}
						   : std::tuple< uint64_t, uint64_t, uint64_t >{candidate.score, candidate.typeRank, candidate.deviceLocalMemory};
			};

			if ( keys(left) != keys(right) )
			{
				return keys(left) < keys(right);
			}

			// On a full tie the device enumerated first wins: index 0 is "greater" than index 1
			// and therefore ends nearer the back.
			return left.enumerationIndex > right.enumerationIndex;
		});
	}

	// Asks for the feature in every case, and for the extension only where the version in use
	// predates 1.2. Adding it once matters because the list may already name it.
	void
	Instance::requestTimelineSemaphore (const PhysicalDevice & physicalDevice, std::vector< const char * > & extensions, DeviceRequirements & requirements) const
	{
		requirements.vulkan12Features().timelineSemaphore = VK_TRUE;

		if ( this->effectiveAPIVersion(physicalDevice) < VK_API_VERSION_1_2 )
		{
			addOnce(extensions, VK_KHR_TIMELINE_SEMAPHORE_EXTENSION_NAME);
		}
	}

	// Vulkan demands that this extension be enabled on a device that advertises it, so the request
	// must be made before the device is created.
	bool
	Instance::requestPortabilitySubset (const PhysicalDevice & physicalDevice, std::vector< const char * > & extensions, DeviceRequirements & requirements)
	{
		return requestPortabilitySubsetFeatures(physicalDevice.hasPortabilitySubset(), physicalDevice.portabilitySubsetFeatures(), extensions, requirements);
	}

	// Returns the devices that passed every check, ranked from worst to best, or an empty list
	// when none did. Each check may add to the score, so the type multiplier is applied only after
	// the last of them.
	std::vector< Instance::ScoredPhysicalDevice >
	Instance::getScoredGraphicsDevices (const PresentationTarget & target)
	{
		std::vector< ScoredPhysicalDevice > candidates;
		auto * presentation = presentationSurface(target);
		const auto hybrid = this->detectHybridGPUConfiguration();

		for ( uint64_t index = 0; index < m_physicalDevices.size(); ++index )
		{
			const auto & physicalDevice = m_physicalDevices[index];
			const auto name = physicalDevice->deviceName();
			// Starting at 1 rather than 0 gives the type multipliers something to act on even when
			// no check adds a point.
			uint64_t score = 1;

			if ( m_showInformation )
			{
				TraceInfo{ClassId} << physicalDevice->getPhysicalDeviceInformation();
			}

			// The failsafe test comes first, so a device it excludes is not examined by
			// checkDeviceAPIVersion() and leaves no refusal record.
			if ( (m_failsafeEnabled && this->shouldExcludeForFailsafe(hybrid, *physicalDevice)) || !this->checkDeviceAPIVersion(*physicalDevice) )
			{
				continue;
			}

			// With a surface the device is judged on presentation, which also adds points; a
			// window-less run asks for a graphics queue instead.
			if ( presentation != nullptr )
			{
				if ( !this->checkDeviceCompatibility(physicalDevice, presentation, score) )
				{
					continue;
				}
			}
			else if ( !this->checkDeviceCompatibility(*physicalDevice, VK_QUEUE_GRAPHICS_BIT, score) )
			{
				continue;
			}

			if ( !this->checkDevicesFeaturesForGraphics(*physicalDevice, score) || !checkDeviceForRequiredExtensions(*physicalDevice, m_requiredDeviceExtensions, score) )
			{
				continue;
			}

			this->modulateDeviceScoring(physicalDevice->properties().properties, physicalDevice->getTotalQueueCount(), score);

			const auto candidate = makeScoredDevice(physicalDevice, score, index);

			if ( candidate.isTranslationLayer )
			{
				TraceInfo{ClassId} << "Physical device '" << name << "' is a translation layer over another graphics API: it ranks below every native device.";
			}

			if ( m_showInformation )
			{
				TraceInfo{ClassId} << "Physical device '" << name << "' reached a score of " << score << " (type rank " << candidate.typeRank << ", "
								   << candidate.deviceLocalMemory / (1024 * 1024) << " MiB device-local) !";
			}

			candidates.push_back(candidate);
		}

		this->rankDevices(candidates);

		if ( m_showInformation )
		{
			if ( hybrid.isOptimusLaptop )
			{
				TraceWarning{ClassId} << "Nvidia Optimus (LAPTOP) detected: iGPU '" << hybrid.integratedName << "' + dGPU '" << hybrid.discreteName
									  << "' (mobile). Failsafe mode will avoid dGPU in windowed mode.";
			}
			else if ( hybrid.isDesktopHybrid )
			{
				TraceInfo{ClassId} << "Hybrid GPU (Desktop, non-Optimus): iGPU '" << hybrid.integratedName << "' + dGPU '" << hybrid.discreteName << "'. All modes safe.";
			}
		}

		return candidates;
	}

	std::shared_ptr< Device >
	Instance::createGraphicsDevice (const PresentationTarget & target, const std::shared_ptr< PhysicalDevice > & physicalDevice)
	{
		return this->createGraphicsDevice(target, physicalDevice, describe(*physicalDevice));
	}

	// Builds the feature and extension request, then creates the device. It returns null for an
	// unusable window, missing required features or a failed creation; the last two are also
	// recorded as refusals. The caller's description decides which features are requested, so it
	// must describe the same physical device.
	std::shared_ptr< Device >
	Instance::createGraphicsDevice (const PresentationTarget & target, const std::shared_ptr< PhysicalDevice > & physicalDevice, const GraphicsDeviceDescription & description)
	{
		auto device = std::make_shared< Device >(*this, physicalDevice->deviceName(), physicalDevice, m_showInformation);
		VkSurfaceKHR surfaceHandle = VK_NULL_HANDLE;

		if ( !target.usable )
		{
			TraceError{ClassId} << "The window is not usable !";

			return nullptr;
		}

		/* A window-less window service has no surface: the device is made without presentation. */
		if ( auto * surface = target.surface; surface != nullptr && surface->handle() != VK_NULL_HANDLE )
		{
			// Scoring updated this same surface for one candidate after another, so its answers
			// may belong to another device and are taken again for this one.
			surface->update(physicalDevice);
			surfaceHandle = surface->handle();
		}
		else if ( !target.windowless )
		{
			TraceError{DeviceRequirements::TracerTag} << "The window surface pointer is null!";
		}

		DeviceRequirements requirements{true, surfaceHandle, false};
		// This is a reference to the member, not a copy: what is added or erased below remains in
		// the instance after the return. getGraphicsDevice() depends on this knowledge when it
		// resets the list before each attempt.
		auto & extensions = m_requiredDeviceExtensions;
		const auto effectiveVersion = this->effectiveAPIVersion(*physicalDevice);
		const auto request = requestGraphicsFeatures(description, requirements, m_targetAPIVersion, effectiveVersion);

		this->requestTimelineSemaphore(*physicalDevice, extensions, requirements);

		// The check stands before vkCreateDevice() is reached, so the refusal can name the absent
		// features, joined as "a, b", instead of reporting a bare driver error.
		if ( !request.missing.empty() )
		{
			std::string names;

			for ( const auto & feature : request.missing )
			{
				names += names.empty() ? feature : ", " + feature;
			}

			TraceError{ClassId} << "The physical device '" << description.name << "' (driver " << description.driverVersion << ") does not advertise "
								<< request.missing.size() << " required feature(s): " << names << ". It is not created.";

			this->recordDeviceRefusal(*physicalDevice, DeviceRefusal::Reason::MissingFeatures, names);

			return nullptr;
		}

		/* Swap chains exist only over surfaces: without the surface extension on the instance (a run before the
		 * windowing library started) the swap-chain extension would be refused by the driver's contract. */
		if ( std::none_of(m_instanceExtensions.begin(), m_instanceExtensions.end(), [] (const char * name) { return std::strcmp(name, VK_KHR_SURFACE_EXTENSION_NAME) == 0; }) )
		{
			// The number of erased entries tells whether the list held the extension, so the
			// message appears only when something was removed.
			if ( std::erase_if(extensions, [] (const char * name) { return std::strcmp(name, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0; }) > 0 )
			{
				TraceInfo{ClassId} << "The instance has no surface extension : the graphics device is created without " << VK_KHR_SWAPCHAIN_EXTENSION_NAME << ".";
			}
		}

		requestOptionalExtensions(description, requirements, extensions, m_targetAPIVersion, effectiveVersion, [this, &physicalDevice] () {
			reportVideoEncodeCapabilities(m_instance, physicalDevice->handle());
		});

		if ( !device->create(requirements, extensions, m_useVMA) )
		{
			this->recordDeviceRefusal(*physicalDevice, DeviceRefusal::Reason::CreationFailed, "vkCreateDevice() failed (see the error above)");

			return nullptr;
		}

		return device;
	}

	// Selects in order of priority: the name forced in the settings, the device preferred by the
	// application, then the best rank. A forced or preferred device must still be among the
	// compatible candidates. Only success is cached, so a call after a failure runs the whole
	// selection again.
	std::shared_ptr< Device >
	Instance::getGraphicsDevice (const PresentationTarget & target)
	{
		if ( m_graphicsDevice != nullptr )
		{
			return m_graphicsDevice;
		}

		// Set before the first possible failure, so it marks that a graphics device was asked for,
		// not that one exists.
		m_graphicsDeviceRequested = true;

		const auto forcedName = m_primaryServices.settings().getOrSetDefault< std::string >(ForceGPUKey, "");

		// The array is emptied first so that repeated calls do not pile up names. It then lists
		// all enumerated devices, including those the checks below refuse.
		m_primaryServices.settings().clearArray(AvailableGPUsKey);

		for ( const auto & physicalDevice : m_physicalDevices )
		{
			m_primaryServices.settings().setInArray(AvailableGPUsKey, physicalDevice->deviceName());
		}

		const auto candidates = this->getScoredGraphicsDevices(target);

		if ( candidates.empty() )
		{
			TraceError{ClassId} << "There is no physical device (Graphics) compatible with Vulkan.";

			return nullptr;
		}

		std::optional< size_t > selected;

		if ( !forcedName.empty() )
		{
			for ( size_t index = 0; index < candidates.size(); ++index )
			{
				if ( candidates[index].device->deviceName() == forcedName )
				{
					selected = index;

					TraceSuccess{ClassId} << "Graphics capable physical device selected: " << forcedName << " (FORCED)";

					break;
				}
			}
		}

		if ( !selected.has_value() && m_preferredDeviceSet )
		{
			// Runs from best to worst, so the better-ranked of two matches is taken. The test
			// decrements after comparing: 3 candidates give ranks 2, 1, 0, and the unsigned
			// counter is not used after it wraps.
			for ( size_t rank = candidates.size(); rank-- > 0; )
			{
				const auto & identifiers = candidates[rank].device->vulkan11Properties();
				bool matches = false;

				// The LUID decides alone when both sides have a valid one: a mismatch is not
				// reconsidered through the UUID, which serves only when either LUID is
				// unavailable.
				if ( identifiers.deviceLUIDValid == VK_TRUE && m_preferredLUIDValid )
				{
					matches = std::equal(m_preferredLUID.begin(), m_preferredLUID.end(), identifiers.deviceLUID);
				}
				else
				{
					matches = m_preferredUUIDValid && std::equal(m_preferredUUID.begin(), m_preferredUUID.end(), identifiers.deviceUUID);
				}

				if ( matches )
				{
					selected = rank;

					TraceSuccess{ClassId} << "Graphics capable physical device selected: " << candidates[rank].device->deviceName() << " (PREFERRED by the application)";

					break;
				}
			}

			if ( !selected.has_value() )
			{
				TraceWarning{ClassId} << "The physical device preferred by the application is absent or not compatible : the score decides.";
			}
		}

		if ( !selected.has_value() )
		{
			selected = candidates.size() - 1;

			TraceSuccess{ClassId} << "Graphics capable physical device selected: " << candidates.back().device->deviceName() << " (" << to_cstring(m_autoSelectMode) << " mode)";
		}

		/* The selected candidate first, then the others from the best to the worst. */
		std::vector< size_t > attempts{*selected};

		// With 4 candidates and rank 1 selected, the attempts become 1, 3, 2, 0. Skipping the
		// selected rank avoids trying it twice.
		for ( size_t rank = candidates.size(); rank-- > 0; )
		{
			if ( rank != *selected )
			{
				attempts.push_back(rank);
			}
		}

		const auto originalExtensions = m_requiredDeviceExtensions;

		for ( const auto rank : attempts )
		{
			const auto & physicalDevice = candidates[rank].device;
			const auto name = physicalDevice->deviceName();

			// createGraphicsDevice() edits this list for one device. Without the reset, extensions
			// added for a failed candidate would be demanded from the next one, and a removed one
			// would stay missing.
			m_requiredDeviceExtensions = originalExtensions;

			if ( rank != *selected )
			{
				TraceWarning{ClassId} << "Trying the next compatible physical device: '" << name << "' ...";
			}

			auto device = this->createGraphicsDevice(target, physicalDevice);

			if ( device == nullptr )
			{
				TraceError{ClassId} << "The physical device '" << name << "' could not be used for graphics.";

				continue;
			}

			const auto & properties = physicalDevice->properties().properties;
			const auto & driver = physicalDevice->vulkan12Properties();
			const std::string driverName{driver.driverName};

			TraceInfo{ClassId} << "Graphics device: '" << name << "' (" << PhysicalDevice::deviceTypeToString(properties.deviceType) << ", vendor 0x" << hexadecimal(properties.vendorID)
							   << ", device 0x" << hexadecimal(properties.deviceID) << "), driver '" << (driverName.empty() ? std::string{"n/a"} : driverName) << "' ("
							   << driver.driverInfo << "), driver version " << physicalDevice->DriverVersionString() << ", Vulkan " << versionToString(properties.apiVersion) << ".";

			// The instance takes the device only after creation succeeded; the extension list then
			// stays as that device was created with.
			m_graphicsDevice = std::move(device);

			return m_graphicsDevice;
		}

		// After the last failure the list returns to its state before the selection, so a later
		// call starts from the same requirements.
		m_requiredDeviceExtensions = originalExtensions;

		TraceError{ClassId} << "No compatible physical device could be created for graphics.";

		return nullptr;
	}

	// Selects by forced name or by rank, without regard to the application's preferred device, and
	// makes one creation attempt: when it fails, null is returned and no other candidate is tried.
	// As for graphics, only a created device is cached.
	std::shared_ptr< Device >
	Instance::getComputeDevice ()
	{
		if ( m_computeDevice != nullptr )
		{
			return m_computeDevice;
		}

		const auto modeText = m_primaryServices.settings().getOrSetDefault< std::string >(AutoSelectModeKey, "Performance");
		const auto forcedName = m_primaryServices.settings().getOrSetDefault< std::string >(ForceGPUKey, "");
		const auto useVMA = m_primaryServices.settings().getOrSetDefault< bool >(UseVMAKey, true);

		std::vector< ScoredPhysicalDevice > candidates;

		for ( uint64_t index = 0; index < m_physicalDevices.size(); ++index )
		{
			const auto & physicalDevice = m_physicalDevices[index];
			uint64_t score = 1;

			// No extension is required for compute, so the last check cannot refuse a device and
			// serves to add its extension count to the score.
			if ( !this->checkDeviceAPIVersion(*physicalDevice) || !this->checkDeviceCompatibility(*physicalDevice, VK_QUEUE_COMPUTE_BIT, score) ||
				 !checkDevicesFeaturesForCompute(physicalDevice) || !checkDeviceForRequiredExtensions(*physicalDevice, {}, score) )
			{
				continue;
			}

			this->modulateDeviceScoring(physicalDevice->properties().properties, physicalDevice->getTotalQueueCount(), score);

			TraceInfo{ClassId} << "Physical device '" << physicalDevice->deviceName() << "' reached score of " << score;

			candidates.push_back(makeScoredDevice(physicalDevice, score, index));
		}

		this->rankDevices(candidates);

		if ( candidates.empty() )
		{
			TraceFatal{ClassId} << "There is no physical device (Compute) compatible with Vulkan.";

			return nullptr;
		}

		const ScoredPhysicalDevice * chosen = nullptr;

		if ( !forcedName.empty() )
		{
			for ( const auto & candidate : candidates )
			{
				if ( candidate.device->deviceName() == forcedName )
				{
					chosen = &candidate;

					TraceSuccess{ClassId} << "Compute capable physical device '" << forcedName << "' selected (FORCED)";

					break;
				}
			}

			if ( chosen == nullptr )
			{
				TraceWarning{ClassId} << "The forced physical device '" << forcedName << "' is not a compatible compute device ! Selecting by score.";
			}
		}

		if ( chosen == nullptr )
		{
			// Points into candidates, which must not be changed from here on: growing or sorting
			// the vector would invalidate the pointer or make it name another entry.
			chosen = &candidates.back();

			TraceSuccess{ClassId} << "Compute capable physical device '" << chosen->device->deviceName() << "' selected (" << modeText << " mode)";
		}

		const auto & physicalDevice = chosen->device;
		auto device = std::make_shared< Device >(*this, physicalDevice->deviceName(), physicalDevice, m_showInformation);
		DeviceRequirements requirements{false, VK_NULL_HANDLE, true};
		// A local list keeps the compute request apart from m_requiredDeviceExtensions, so the
		// order in which the two devices are created does not matter to it.
		std::vector< const char * > extensions;

		this->requestTimelineSemaphore(*physicalDevice, extensions, requirements);

		if ( requestPortabilitySubset(*physicalDevice, extensions, requirements) )
		{
			TraceInfo{ClassId} << "VK_KHR_portability_subset detected and enabled on the compute device.";
		}

		if ( !device->create(requirements, extensions, useVMA) )
		{
			return nullptr;
		}

		m_computeDevice = std::move(device);

		return m_computeDevice;
	}

	VkFormat
	Instance::findColorFormat (const Device & device, uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits)
	{
		// The namespace must be written out: an unqualified call would find this member first and
		// recurse without end.
		return Vulkan::findColorFormat(device, redBits, greenBits, blueBits, alphaBits);
	}

	VkFormat
	Instance::findDepthStencilFormat (const Device & device, uint32_t depthBits, uint32_t stencilBits)
	{
		// Qualified for the same reason as in findColorFormat(): the free function is meant, not
		// this member.
		return Vulkan::findDepthStencilFormat(device, depthBits, stencilBits);
	}
}
