/*
 * Turns a physical device into a logical one and manages what depends on it until teardown.
 * Creation picks queue families, records their create infos, makes the Vulkan device, reads which
 * capabilities were really enabled, and only then wraps the queues, as each step needs the result
 * of the one before. Afterwards the device answers format and sample count queries, tracks the
 * latest upload per queue, and postpones destructions until the GPU has passed given submission
 * points. Separate mutexes guard queue access, the upload frontier and the postponed releases. A
 * creation that fails midway leaves its partial state for the destructor to release.
 */
#include "Device.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Base/Contract.hpp"
#include "DeferredDestructor.hpp"
#include "DeviceRequirements.hpp"
#include "Diagnostics.hpp"
#include "Instance.hpp"
#include "PendingSubmissions.hpp"
#include "PhysicalDevice.hpp"
#include "Queue.hpp"
#include "Tracer.hpp"
#include "VideoEncodeH265Declarations.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Keeps bits 12 to 28 of a Vulkan version, the minor and major numbers, and clears the
		// patch below and the variant above: 1.3.250 compares as 1.3.0.
		constexpr uint32_t MajorMinorMask{0x1FFFF000U};

		// Compares the text, not the pointers, as the same extension name may come from different
		// string literals.
		bool
		listed (const std::vector< const char * > & extensions, const char * name) noexcept
		{
			return std::any_of(extensions.begin(), extensions.end(), [name] (const char * item) { return std::strcmp(item, name) == 0; });
		}

		// An empty presentable span means presentation was not requested, so it rules nothing out.
		// Otherwise it must hold one entry per family, as it is read at the same index.
		bool
		isGraphicsCandidate (std::span< const VkQueueFlags > families, std::span< const bool > presentable, size_t index) noexcept
		{
			return (families[index] & VK_QUEUE_GRAPHICS_BIT) != 0 && (presentable.empty() || presentable[index]);
		}
	}

	Device::Device (const Instance & instance, std::string name, std::shared_ptr< PhysicalDevice > physicalDevice, bool showInformation) noexcept
		: NameableTrait{std::move(name)}, m_instance{instance}, m_physicalDevice{std::move(physicalDevice)}, m_showInformation{showInformation}
	{
	}

	Device::~Device ()
	{
		/* Also a half-built device, whose creation failed after the logical device existed. */
		if ( !this->isDestroyed() )
		{
			this->destroy();
		}
	}

	// Makes one pass for both roles. The first capable family is a fallback, which a later, more
	// specialised family replaces: graphics without compute, or compute without graphics. With
	// {graphics|compute, compute} the result is (0, 1); with a single graphics|compute family it
	// is (0, 0), and the caller must handle that sharing. If either role finds no family, nothing
	// is returned.
	std::optional< std::pair< uint32_t, uint32_t > >
	Device::chooseGraphicsAndComputeFamilies (std::span< const VkQueueFlags > families, std::span< const bool > presentable) noexcept
	{
		std::optional< uint32_t > graphics;
		std::optional< uint32_t > compute;

		for ( uint32_t index = 0; index < families.size(); ++index )
		{
			if ( isGraphicsCandidate(families, presentable, index) && (!graphics.has_value() || (families[index] & VK_QUEUE_COMPUTE_BIT) == 0) )
			{
				graphics = index;
			}

			if ( (families[index] & VK_QUEUE_COMPUTE_BIT) != 0 && (!compute.has_value() || (families[index] & VK_QUEUE_GRAPHICS_BIT) == 0) )
			{
				compute = index;
			}
		}

		if ( !graphics.has_value() || !compute.has_value() )
		{
			return std::nullopt;
		}

		return std::make_pair(*graphics, *compute);
	}

	// The first candidate is kept as a fallback while the scan looks for a later one without
	// compute, which is returned at once. With {graphics|compute, graphics} the result is 1; with
	// {graphics|compute, graphics|compute} it is 0.
	std::optional< uint32_t >
	Device::chooseGraphicsFamily (std::span< const VkQueueFlags > families, std::span< const bool > presentable) noexcept
	{
		std::optional< uint32_t > graphics;

		for ( uint32_t index = 0; index < families.size(); ++index )
		{
			if ( !isGraphicsCandidate(families, presentable, index) )
			{
				continue;
			}

			if ( !graphics.has_value() )
			{
				graphics = index;
			}
			else if ( (families[index] & VK_QUEUE_COMPUTE_BIT) == 0 )
			{
				return index;
			}
		}

		return graphics;
	}

	// Mirrors the graphics choice with the roles exchanged: {graphics|compute, compute|transfer}
	// gives 1, and a lone graphics|compute family gives 0. Presentation plays no part.
	std::optional< uint32_t >
	Device::chooseComputeFamily (std::span< const VkQueueFlags > families) noexcept
	{
		std::optional< uint32_t > compute;

		for ( uint32_t index = 0; index < families.size(); ++index )
		{
			if ( (families[index] & VK_QUEUE_COMPUTE_BIT) == 0 )
			{
				continue;
			}

			if ( !compute.has_value() )
			{
				compute = index;
			}
			else if ( (families[index] & VK_QUEUE_GRAPHICS_BIT) == 0 )
			{
				return index;
			}
		}

		return compute;
	}

	std::optional< uint32_t >
	Device::chooseTransferFamily (std::span< const VkQueueFlags > families) noexcept
	{
		std::optional< uint32_t > transfer;

		for ( uint32_t index = 0; index < families.size(); ++index )
		{
			// Sparse binding is masked out before the comparison, so transfer|sparse qualifies
			// while compute|transfer does not. A bit other than these two also disqualifies the
			// family. When several match, the last one wins.
			if ( (families[index] & ~static_cast< VkQueueFlags >(VK_QUEUE_SPARSE_BINDING_BIT)) == VK_QUEUE_TRANSFER_BIT )
			{
				transfer = index;
			}
		}

		return transfer;
	}

	// Records that a family's queues are to be created with the device and returns how many. It
	// must run before vkCreateDevice, which consumes the create infos gathered here.
	uint32_t
	Device::addQueueFamily (uint32_t familyIndex)
	{
		// Vulkan wants a family to appear once among the create infos, so a family already added
		// for another role only reports its count.
		if ( const auto priorityIt = m_queuePriorities.find(familyIndex); priorityIt != m_queuePriorities.end() )
		{
			return static_cast< uint32_t >(priorityIt->second.size());
		}

		const auto reported = m_physicalDevice->queueFamilyProperties()[familyIndex].queueFamilyProperties.queueCount;
		const auto count = std::min(reported, MaxQueuesPerFamily);

		if ( reported > MaxQueuesPerFamily )
		{
			TraceInfo{TracerTag} << "Queue family #" << familyIndex << " reports " << reported << " queues: " << MaxQueuesPerFamily << " are created.";
		}

		// The create info below points into this stored vector, whose contents must therefore stay
		// in place until vkCreateDevice has read them. All queues get the same top priority, 1.0.
		auto & priorities = m_queuePriorities[familyIndex];
		priorities.resize(count);
		std::fill(priorities.begin(), priorities.end(), 1.0F);

		VkDeviceQueueCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
		createInfo.queueFamilyIndex = familyIndex;
		createInfo.queueCount = count;
		createInfo.pQueuePriorities = priorities.data();
		m_queueCreateInfos.push_back(createInfo);

		return count;
	}

	// Fetches the queues created for the configuration's family, gives each a timeline semaphore
	// and registers it. The number comes from the priorities stored by addQueueFamily, so a family
	// never added there yields false. After a failure, the queues already wrapped stay in m_queues
	// until destroy().
	bool
	Device::installQueues (DeviceQueueConfiguration & configuration)
	{
		const auto familyIndex = configuration.familyIndex();
		const auto priorityIt = m_queuePriorities.find(familyIndex);

		if ( priorityIt == m_queuePriorities.end() )
		{
			return false;
		}

		for ( uint32_t queueIndex = 0; queueIndex < priorityIt->second.size(); ++queueIndex )
		{
			VkQueue handle{VK_NULL_HANDLE};
			vkGetDeviceQueue(m_handle, familyIndex, queueIndex, &handle);

			if ( handle == VK_NULL_HANDLE )
			{
				TraceError{TracerTag} << "Unable to retrieve the queue #" << queueIndex << " (family #" << familyIndex << ") from the device  !";

				return false;
			}

			// m_queues owns the wrapper while the configuration gets a raw pointer to it, which is
			// why destroy() clears the configurations before the queues.
			m_queues.push_back(std::make_unique< Queue >(*this, handle, familyIndex));
			auto * queue = m_queues.back().get();

			if ( !queue->createTimeline() )
			{
				TraceError{TracerTag} << "Unable to create the timeline semaphore of the queue #" << queueIndex << " (family #" << familyIndex << ") !";

				return false;
			}

			configuration.registerQueue(queue, QueuePriority::High);
		}

		return true;
	}

	// Runs the creation steps in order and marks the object created only at the very end. A
	// failure after vkCreateDevice returns false with the handle still set; that blocks a second
	// attempt and lets the destructor tear down what exists.
	bool
	Device::create (DeviceRequirements & requirements, const std::vector< const char * > & extensions, bool useAllocator)
	{
		if ( m_physicalDevice == nullptr || m_handle != VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "The logical device '" << this->name() << "' has no physical device or is already created !";

			return false;
		}

		// The lower of what the hardware supports and what the instance targets: a 1.3 device
		// under a 1.2 instance is used as 1.2. Version checks further down rely on this value, not
		// on the hardware's own.
		m_apiVersion = std::min(m_physicalDevice->properties().properties.apiVersion & MajorMinorMask, m_instance.targetAPIVersion() & MajorMinorMask);

		if ( m_showInformation )
		{
			TraceInfo{TracerTag} << "Creation of the logical device from the physical device '" << this->name() << "':\n"
				<< getItemListAsString("Device", m_physicalDevice->getExtensions(nullptr)) << "The requirements for creation:\n" << to_string(requirements);
		}

		std::optional< uint32_t > transferFamily;
		std::optional< uint32_t > videoEncodeFamily;

		if ( !this->configureQueueFamilies(requirements, extensions, transferFamily, videoEncodeFamily) )
		{
			return false;
		}

		// Linked before the chain is read for the create info, with the effective version and the
		// extension list to go by.
		requirements.linkFeatureChain(m_apiVersion, extensions);

		m_memoryBudget = listed(extensions, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
		// The feature request alone is not enough: the effective version must also be high enough.
		m_bufferDeviceAddress = requirements.vulkan12Features().bufferDeviceAddress == VK_TRUE && m_apiVersion > 4202495;

		VkDeviceCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
		createInfo.pNext = requirements.chain();
		createInfo.queueCreateInfoCount = static_cast< uint32_t >(m_queueCreateInfos.size());
		createInfo.pQueueCreateInfos = m_queueCreateInfos.data();
		createInfo.enabledExtensionCount = static_cast< uint32_t >(extensions.size());
		createInfo.ppEnabledExtensionNames = extensions.data();

		if ( const auto result = vkCreateDevice(m_physicalDevice->handle(), &createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			// Reset so that the destructor does not treat a leftover value as a live device.
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create a logical device : " << vkResultToCString(result) << " !";
			TraceError{TracerTag} << "Logical device creation failed!";

			return false;
		}

		// Needs the new handle, since the extension commands are looked up on the device itself.
		this->readEnabledCapabilities(requirements, extensions);

		/* A device whose allocator cannot be made is refused rather than left half-usable. */
		if ( useAllocator && !this->createMemoryAllocator() )
		{
			return false;
		}

		if ( !this->installConfiguredQueues(requirements, extensions, transferFamily, videoEncodeFamily) )
		{
			return false;
		}

		if ( m_showInformation )
		{
			this->traceQueueConfiguration();
		}

		this->setCreated();

		return true;
	}

	// Chooses a family for each requested role and records it for creation. Graphics and compute
	// are requirements, so a missing one fails the call, as does requesting neither. Transfer and
	// video encode are extras: their output arguments stay empty when no family fits, and
	// installConfiguredQueues later reads them to decide what to set up.
	bool
	Device::configureQueueFamilies (const DeviceRequirements & requirements, const std::vector< const char * > & extensions, std::optional< uint32_t > & transferFamily,
		std::optional< uint32_t > & videoEncodeFamily)
	{
		const auto & familyProperties = m_physicalDevice->queueFamilyProperties();

		if ( familyProperties.empty() )
		{
			TraceError{TracerTag} << "The physical device '" << this->name() << "' has no family queue !";

			return false;
		}

		m_singleQueueFamily = familyProperties.size() == 1;

		std::vector< VkQueueFlags > families;
		std::vector< bool > presentableList;

		for ( uint32_t index = 0; index < familyProperties.size(); ++index )
		{
			families.push_back(familyProperties[index].queueFamilyProperties.queueFlags);

			// Surface support is queried only when presentation is requested. The list otherwise
			// stays empty, which the selection functions take as no restriction.
			if ( requirements.requestPresentation() )
			{
				presentableList.push_back(m_physicalDevice->getSurfaceSupport(requirements.surface(), index));
			}
		}

		/* std::vector< bool > has no contiguous storage. */
		std::unique_ptr< bool[] > presentableStorage{new bool[presentableList.size() + 1]};
		// The extra element keeps the allocation non-empty even for an empty list, while the span
		// below covers only the real entries.
		std::copy(presentableList.begin(), presentableList.end(), presentableStorage.get());
		const std::span< const bool > presentable{presentableStorage.get(), presentableList.size()};

		// Sets the role's family and adds it to the create infos. Using it for a family that
		// another role already added is fine, because addQueueFamily does not add it twice.
		const auto configured = [this] (const char * role, DeviceQueueConfiguration & configuration, uint32_t family) {
			configuration.setFamilyIndex(family);
			const auto count = this->addQueueFamily(family);
			TraceSuccess{TracerTag} << role << " configured with queue family index #" << family << " (queue count: " << count << ").";
		};

		if ( requirements.requestGraphics() && requirements.requestCompute() )
		{
			TraceInfo{TracerTag} << "Create a device requiring both graphics and compute capabilities !";

			const auto chosen = chooseGraphicsAndComputeFamilies(families, presentable);

			if ( !chosen.has_value() )
			{
				TraceError{TracerTag} << "Unable to found a graphics and compute capable configuration for this device!";

				return false;
			}

			// One family serves both roles, so it is added once and compute only records the
			// index. Its queues are found later through the priorities stored for that same
			// family.
			if ( chosen->first == chosen->second )
			{
				configured("Graphics and compute", m_graphicsConfiguration, chosen->first);
				m_computeConfiguration.setFamilyIndex(chosen->second);
			}
			else
			{
				configured("Graphics", m_graphicsConfiguration, chosen->first);
				configured("Compute", m_computeConfiguration, chosen->second);
			}
		}
		else if ( requirements.requestGraphics() )
		{
			TraceInfo{TracerTag} << "Create a device requiring graphics capabilities !";

			const auto chosen = chooseGraphicsFamily(families, presentable);

			if ( !chosen.has_value() )
			{
				TraceError{TracerTag} << "Unable to found a graphics capable configuration for this device!";

				return false;
			}

			configured("Graphics", m_graphicsConfiguration, *chosen);
		}
		else if ( requirements.requestCompute() )
		{
			TraceInfo{TracerTag} << "Create a device requiring compute capabilities !";

			const auto chosen = chooseComputeFamily(families);

			if ( !chosen.has_value() )
			{
				TraceError{TracerTag} << "Unable to found a compute capable configuration for this device!";

				return false;
			}

			configured("Compute", m_computeConfiguration, *chosen);
		}
		else
		{
			TraceError{TracerTag} << "No queue requirement for this device!";

			return false;
		}

		transferFamily = chooseTransferFamily(families);

		if ( transferFamily.has_value() )
		{
			configured("Transfer-only", m_transferConfiguration, *transferFamily);
		}

		// Only looked for when the H.265 encode extension is enabled; the first family with the
		// encode bit is taken.
		if ( listed(extensions, "VK_KHR_video_encode_h265") )
		{
			for ( uint32_t index = 0; index < families.size(); ++index )
			{
				if ( (families[index] & VK_QUEUE_VIDEO_ENCODE_BIT_KHR) != 0 )
				{
					videoEncodeFamily = index;
					configured("Video-encode", m_videoEncodeConfiguration, index);

					break;
				}
			}
		}

		return true;
	}

	// Records what the created device can do, so that other code tests plain flags instead of
	// features and extensions. It reads the same requirements and extension list that were given
	// to vkCreateDevice, and so must run after it succeeded.
	void
	Device::readEnabledCapabilities (DeviceRequirements & requirements, const std::vector< const char * > & extensions)
	{
		m_enabledExtensions.assign(extensions.begin(), extensions.end());

		// vkGetDeviceProcAddr returns null for commands of extensions that were not enabled. These
		// three pointers therefore double as availability flags for the checkpoint and device lost
		// code.
		m_getDeviceFaultInfo = reinterpret_cast< PFN_vkGetDeviceFaultInfoEXT >(vkGetDeviceProcAddr(m_handle, "vkGetDeviceFaultInfoEXT"));
		m_getQueueCheckpointData = reinterpret_cast< PFN_vkGetQueueCheckpointDataNV >(vkGetDeviceProcAddr(m_handle, "vkGetQueueCheckpointDataNV"));
		m_cmdSetCheckpoint = reinterpret_cast< PFN_vkCmdSetCheckpointNV >(vkGetDeviceProcAddr(m_handle, "vkCmdSetCheckpointNV"));

		m_rayTracing = listed(extensions, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
		m_hostQueryReset = requirements.vulkan12Features().hostQueryReset == VK_TRUE;
		m_scalarBlockLayout = requirements.vulkan12Features().scalarBlockLayout == VK_TRUE;
		/* lavapipe's clipper hands the primitives it clips to the first view only (Mesa 22.3). */
		m_multiviewLosesClippedPrimitives = m_apiVersion >= VK_API_VERSION_1_2 && m_physicalDevice->vulkan12Properties().driverID == VK_DRIVER_ID_MESA_LLVMPIPE;
		m_geometryShader = requirements.chain()->features.geometryShader == VK_TRUE;
		m_samplerAnisotropy = requirements.chain()->features.samplerAnisotropy == VK_TRUE;

		const auto & indexing = requirements.vulkan12Features();
		// Set only if the whole group of descriptor indexing features is enabled; one of them
		// missing, or a version below 1.2, turns it off.
		m_bindless = m_apiVersion >= VK_API_VERSION_1_2 && indexing.descriptorIndexing == VK_TRUE && indexing.descriptorBindingPartiallyBound == VK_TRUE
			&& indexing.descriptorBindingSampledImageUpdateAfterBind == VK_TRUE && indexing.runtimeDescriptorArray == VK_TRUE && indexing.shaderSampledImageArrayNonUniformIndexing == VK_TRUE;

		if ( listed(extensions, VK_EXT_MESH_SHADER_EXTENSION_NAME) )
		{
			m_cmdDrawMeshTasks = reinterpret_cast< PFN_vkCmdDrawMeshTasksEXT >(vkGetDeviceProcAddr(m_handle, "vkCmdDrawMeshTasksEXT"));
			m_cmdDrawMeshTasksIndirect = reinterpret_cast< PFN_vkCmdDrawMeshTasksIndirectEXT >(vkGetDeviceProcAddr(m_handle, "vkCmdDrawMeshTasksIndirectEXT"));
			m_cmdDrawMeshTasksIndirectCount = reinterpret_cast< PFN_vkCmdDrawMeshTasksIndirectCountEXT >(vkGetDeviceProcAddr(m_handle, "vkCmdDrawMeshTasksIndirectCountEXT"));
			// The indirect count command is not part of the test, so mesh shaders can be available
			// while that one pointer is null.
			m_meshShaders = m_cmdDrawMeshTasks != nullptr && m_cmdDrawMeshTasksIndirect != nullptr;

			if ( !m_meshShaders )
			{
				TraceError{TracerTag} << "VK_EXT_mesh_shader is enabled but its draw commands cannot be loaded: mesh shaders stay unavailable !";
			}
		}

		m_externalMemoryFd = listed(extensions, VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME);
	}

	// Wraps the queues of each configured role once the device exists. Graphics and compute follow
	// the requirements, while transfer and video encode follow the families found earlier. A role
	// without a family is only reported, but a queue that cannot be set up fails the creation.
	bool
	Device::installConfiguredQueues (const DeviceRequirements & requirements, const std::vector< const char * > & extensions, const std::optional< uint32_t > & transferFamily,
		const std::optional< uint32_t > & videoEncodeFamily)
	{
		if ( requirements.requestGraphics() && !this->installQueues(m_graphicsConfiguration) )
		{
			return false;
		}

		if ( requirements.requestCompute() && !this->installQueues(m_computeConfiguration) )
		{
			return false;
		}

		if ( transferFamily.has_value() )
		{
			if ( !this->installQueues(m_transferConfiguration) )
			{
				return false;
			}
		}
		else
		{
			TraceInfo{TracerTag} << "No queue transfer-only queue available with this device!";
		}

		if ( videoEncodeFamily.has_value() )
		{
			if ( !this->installQueues(m_videoEncodeConfiguration) )
			{
				return false;
			}

			// Set only after the encode queues are installed, so the flag implies usable queues
			// and not just an enabled extension.
			m_videoEncodeReady = true;

			TraceSuccess{TracerTag} << "Vulkan Video H.265 hardware encode ready (dedicated video-encode queue).";
		}
		else if ( listed(extensions, "VK_KHR_video_encode_h265") )
		{
			TraceInfo{TracerTag} << "Vulkan Video extensions enabled but no video-encode queue family: falling back to software VP9.";
		}

		return true;
	}

	void
	Device::traceQueueConfiguration () const
	{
		std::stringstream report;
		report << (m_singleQueueFamily ? "The physical device has basic hardware capabilities.\n" : "The physical device has advanced hardware capabilities.\n")
			<< "Logical device queue configuration: \n";

		for ( const auto & [role, configuration] : {std::pair< const char *, const DeviceQueueConfiguration * >{"Graphics", &m_graphicsConfiguration}, {"Compute", &m_computeConfiguration}, {"Transfer", &m_transferConfiguration}} )
		{
			if ( !configuration->enabled() )
			{
				report << role << " disabled.\n";

				continue;
			}

			report << role << " enabled with family #" << configuration->familyIndex() << ".\n"
				<< " - High priority: " << configuration->queues(QueuePriority::High).size() << " queue(s).\n"
				<< " - Medium priority: " << configuration->queues(QueuePriority::Medium).size() << " queue(s).\n"
				<< " - Low priority: " << configuration->queues(QueuePriority::Low).size() << " queue(s).\n";
		}

		TraceInfo{TracerTag} << report.str();
	}

	// Tears the device down from dependents to owner: kept releases, queue configurations, queues,
	// allocator, pipeline caches, then the Vulkan device. It also works on a half-built device,
	// since the Vulkan calls made directly here are skipped when the handle is null. The owner of
	// a running pipeline cache restore must have joined it before.
	void
	Device::destroy () noexcept
	{
		/* What was kept after a failed wait goes once the device is idle, before the queues and the allocator. */
		decltype(m_heldReleases) held;

		{
			const std::lock_guard< std::mutex > guard{m_destructorLock};

			// The list is taken under the lock and run outside it, so a release that comes back to
			// destroyAfter() does not lock the same mutex twice.
			held.swap(m_heldReleases);
		}

		if ( !held.empty() )
		{
			if ( m_handle != VK_NULL_HANDLE )
			{
				// These releases were kept because their submissions could not be waited for, so
				// the whole device is drained before they run.
				this->waitIdle("Releasing the kept destructions !");
			}

			for ( auto & release : held )
			{
				release.second();
			}
		}

		m_graphicsConfiguration.clear();
		m_computeConfiguration.clear();
		m_transferConfiguration.clear();
		m_videoEncodeConfiguration.clear();

		for ( auto & queue : m_queues )
		{
			queue->destroyTimeline();
			queue.reset();
		}

		m_queues.clear();

		this->destroyMemoryAllocator();

		// A restore still in progress uses the device handle and would publish its cache after the
		// cleanup below, so going on is not an option.
		if ( m_pipelineCacheRestoreRunning.load(std::memory_order_acquire) )
		{
			Base::abortOnContractViolation(TracerTag, "Device::destroy(), contract violation: a pipeline cache restore is still running (its owner must join it first) ! Aborting.");
		}

		// This handle only aliases the live or the restored cache. It is cleared and not
		// destroyed, as the loop below destroys the caches it may refer to.
		m_activePipelineCache.store(VK_NULL_HANDLE, std::memory_order_release);

		if ( m_handle != VK_NULL_HANDLE )
		{
			for ( auto * cache : {&m_restoredPipelineCache, &m_livePipelineCache} )
			{
				if ( const auto handle = cache->exchange(VK_NULL_HANDLE); handle != VK_NULL_HANDLE )
				{
					vkDestroyPipelineCache(m_handle, handle, nullptr);
				}
			}

			this->waitIdle("Destroying the logical device !");

			vkDestroyDevice(m_handle, nullptr);
			m_handle = VK_NULL_HANDLE;
		}

		m_queuePriorities.clear();
		m_queueCreateInfos.clear();
		// Without a physical device create() refuses to run, so a destroyed device cannot be
		// created again.
		m_physicalDevice.reset();

		this->setDestroyed();
	}

	// Blocks until the GPU has finished all work on the device. It returns nothing: failures are
	// traced with the caller's location text, and the first device loss also triggers the
	// diagnostics dump.
	void
	Device::waitIdle (const char * location) const
	{
		if ( m_handle == VK_NULL_HANDLE )
		{
			TraceFatal{TracerTag} << "The device is gone ! Call location:\n" << location;

			return;
		}

		VkResult result;

		{
			// vkDeviceWaitIdle requires that no other thread uses any queue of the device
			// meanwhile, hence the queue lock. It is released before the result is examined.
			const std::lock_guard< std::mutex > guard{m_queueLock};

			result = vkDeviceWaitIdle(m_handle);
		}

		if ( result == VK_SUCCESS )
		{
			return;
		}

		if ( result == VK_ERROR_DEVICE_LOST )
		{
			// A loss that is already known has been reported, so repeated waits stay silent.
			if ( this->isDeviceLost() )
			{
				return;
			}

			this->dumpDeviceLostDiagnostics("Device::waitIdle");
		}

		TraceError{TracerTag} << "Unable to wait the device " << m_handle << " : " << vkResultToCString(result) << " ! Call location:\n" << location;
	}

	bool
	Device::waitTransferQueuesIdle () const
	{
		// Without a dedicated transfer family, the graphics queues are waited for instead.
		const auto & configuration = m_transferConfiguration.enabled() ? m_transferConfiguration : m_graphicsConfiguration;
		bool success = true;

		for ( const auto priority : {QueuePriority::High, QueuePriority::Medium, QueuePriority::Low} )
		{
			for ( const auto * queue : configuration.queues(priority) )
			{
				// The wait stands on the left of && so that the remaining queues are still waited
				// for after one has failed.
				success = queue->waitIdle() && success;
			}
		}

		return success;
	}

	// Graphics comes first; compute serves as the primary role only on a device configured without
	// graphics.
	Queue *
	Device::getPrimaryQueue (QueuePriority priority) const noexcept
	{
		if ( m_graphicsConfiguration.enabled() )
		{
			return m_graphicsConfiguration.queue(priority);
		}

		return m_computeConfiguration.queue(priority);
	}

	std::optional< uint32_t >
	Device::graphicsFamilyIndex () const noexcept
	{
		return m_graphicsConfiguration.enabled() ? std::optional< uint32_t >{m_graphicsConfiguration.familyIndex()} : std::nullopt;
	}

	std::optional< uint32_t >
	Device::computeFamilyIndex () const noexcept
	{
		return m_computeConfiguration.enabled() ? std::optional< uint32_t >{m_computeConfiguration.familyIndex()} : std::nullopt;
	}

	bool
	Device::hasExtension (std::string_view name) const noexcept
	{
		return std::find(m_enabledExtensions.begin(), m_enabledExtensions.end(), name) != m_enabledExtensions.end();
	}

	// Writes one report on why the GPU was lost, from whichever of the two diagnostic extensions
	// is present. It also marks the device as lost, even when there is nothing to report.
	void
	Device::dumpDeviceLostDiagnostics (const char * location) const
	{
		// The exchange lets only the first caller through, so several threads noticing the same
		// loss produce a single report.
		if ( m_deviceLost.exchange(true) || m_handle == VK_NULL_HANDLE )
		{
			return;
		}

		if ( m_getDeviceFaultInfo == nullptr && m_getQueueCheckpointData == nullptr )
		{
			TraceError{TracerTag} << "DEVICE LOST (" << location << "): no GPU diagnostic extension available (VK_EXT_device_fault / VK_NV_device_diagnostic_checkpoints) — cannot retrieve fault details.";

			return;
		}

		// Indexed by the numeric value of the address type, so the order must follow the Vulkan
		// enumeration.
		static constexpr std::array< const char *, 7 > AddressTypes{
			"VK_DEVICE_FAULT_ADDRESS_TYPE_NONE_KHR",
			"VK_DEVICE_FAULT_ADDRESS_TYPE_READ_INVALID_KHR",
			"VK_DEVICE_FAULT_ADDRESS_TYPE_WRITE_INVALID_KHR",
			"VK_DEVICE_FAULT_ADDRESS_TYPE_EXECUTE_INVALID_KHR",
			"VK_DEVICE_FAULT_ADDRESS_TYPE_INSTRUCTION_POINTER_UNKNOWN_KHR",
			"VK_DEVICE_FAULT_ADDRESS_TYPE_INSTRUCTION_POINTER_INVALID_KHR",
			"VK_DEVICE_FAULT_ADDRESS_TYPE_INSTRUCTION_POINTER_FAULT_KHR"
		};

		std::stringstream report;
		report << "DEVICE LOST (" << location << ") — GPU diagnostics follow:\n";

		if ( m_getDeviceFaultInfo != nullptr )
		{
			VkDeviceFaultCountsEXT counts{};
			counts.sType = VK_STRUCTURE_TYPE_DEVICE_FAULT_COUNTS_EXT;

			// The first call returns only the counts; the second fills arrays of that size.
			if ( m_getDeviceFaultInfo(m_handle, &counts, nullptr) == VK_SUCCESS )
			{
				std::vector< VkDeviceFaultAddressInfoEXT > addresses(counts.addressInfoCount);
				std::vector< VkDeviceFaultVendorInfoEXT > vendors(counts.vendorInfoCount);
				// No buffer is supplied for the vendor's binary dump, so none is requested.
				counts.vendorBinarySize = 0;

				VkDeviceFaultInfoEXT info{};
				info.sType = VK_STRUCTURE_TYPE_DEVICE_FAULT_INFO_EXT;
				info.pAddressInfos = addresses.data();
				info.pVendorInfos = vendors.data();

				if ( m_getDeviceFaultInfo(m_handle, &counts, &info) == VK_SUCCESS )
				{
					report << "\t[device_fault] " << info.description << "\n";

					for ( const auto & address : addresses )
					{
						report << "\t  - addr=0x" << std::hex << address.reportedAddress << std::dec << " type="
							<< (static_cast< size_t >(address.addressType) < AddressTypes.size() ? AddressTypes[address.addressType] : "")
							<< " precision=0x" << std::hex << address.addressPrecision << std::dec << "\n";
					}

					for ( const auto & vendor : vendors )
					{
						report << "\t  - vendor: " << vendor.description << " code=" << vendor.vendorFaultCode << " data=" << vendor.vendorFaultData << "\n";
					}
				}
			}
		}
		else
		{
			report << "\t[device_fault] extension not available on this driver.\n";
		}

		if ( m_getQueueCheckpointData != nullptr )
		{
			report << "\t[checkpoints] last GPU markers reached per queue:\n";

			for ( const auto & queue : m_queues )
			{
				uint32_t count = 0;
				m_getQueueCheckpointData(queue->handle(), &count, nullptr);

				std::vector< VkCheckpointDataNV > checkpoints(count, VkCheckpointDataNV{VK_STRUCTURE_TYPE_CHECKPOINT_DATA_NV, nullptr, VK_PIPELINE_STAGE_NONE, nullptr});
				m_getQueueCheckpointData(queue->handle(), &count, checkpoints.data());

				// The second call may lower the count, so the loop stops at whichever is smaller,
				// the count or the array.
				for ( uint32_t index = 0; index < count && index < checkpoints.size(); ++index )
				{
					const auto * marker = static_cast< const char * >(checkpoints[index].pCheckpointMarker);

					report << "\t  - queue 0x" << std::hex << reinterpret_cast< uintptr_t >(queue->handle()) << " stage=0x" << checkpoints[index].stage << std::dec
						<< " marker='" << (marker != nullptr ? marker : "(none)") << "'\n";
				}
			}
		}
		else
		{
			report << "\t[checkpoints] extension not available on this driver.\n";
		}

		report << "\tNOTE: a checkpoint marker above is the LAST GPU region reached before the loss (TOP_OF_PIPE: started, BOTTOM_OF_PIPE: completed); the faulting work follows it, before the next marker.";

		TraceError{TracerTag} << report.str();
	}

	// Records a marker in the command buffer, or does nothing without the checkpoint extension.
	// Vulkan keeps the pointer and not the text, and the device lost report reads it back as a C
	// string. The marker must therefore outlive the GPU work; a string literal does.
	void
	Device::setCheckpoint (VkCommandBuffer commandBuffer, const char * marker) const noexcept
	{
		if ( m_cmdSetCheckpoint != nullptr && commandBuffer != VK_NULL_HANDLE )
		{
			m_cmdSetCheckpoint(commandBuffer, marker);
		}
	}

	// Candidates are tried in order, so the caller lists them by preference. For optimal and
	// linear tiling, a format must offer all the requested features. VK_FORMAT_UNDEFINED comes
	// back when none fits, when the list is empty, or for an unknown tiling.
	VkFormat
	Device::findSupportedFormat (std::span< const VkFormat > candidates, VkImageTiling tiling, VkFormatFeatureFlags features) const
	{
		for ( const auto format : candidates )
		{
			const auto properties = m_physicalDevice->getFormatProperties(format);

			switch ( tiling )
			{
				case VK_IMAGE_TILING_OPTIMAL :
					if ( (properties.optimalTilingFeatures & features) == features )
					{
						return format;
					}
					break;

				case VK_IMAGE_TILING_LINEAR :
					if ( (properties.linearTilingFeatures & features) == features )
					{
						return format;
					}
					break;

				case VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT :
					if ( (properties.optimalTilingFeatures & features) == features || (properties.linearTilingFeatures & features) != 0 )
					{
						return format;
					}
					break;

				default :
					break;
			}
		}

		return VK_FORMAT_UNDEFINED;
	}

	// Lowers a requested sample count to one the device can use for colour and depth attachments
	// together. The result is at least 1, even for a request of 0.
	uint32_t
	Device::checkMultisampleCount (uint32_t samples) const
	{
		if ( m_apiVersion < VK_API_VERSION_1_2 )
		{
			if ( samples > 1 )
			{
				TraceWarning{TracerTag} << samples << " samples requested, but the targeted Vulkan version is below 1.2: multisampling is disabled.";
			}

			return 1;
		}

		const auto & limits = m_physicalDevice->properties().properties.limits;
		// The bit of each sample count has the count as its value, so the masks can be tested with
		// plain numbers.
		const auto supported = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;

		uint32_t granted = 1;

		// Goes from the largest down, so the first match is the best one. With 6 requested and 1,
		// 2, 4 and 8 supported, 64 to 8 exceed the request and 4 is granted, with a warning as 4
		// is below 6.
		for ( const uint32_t count : {64U, 32U, 16U, 8U, 4U, 2U} )
		{
			if ( count <= samples && (supported & count) != 0 )
			{
				granted = count;

				break;
			}
		}

		if ( granted < samples )
		{
			TraceWarning{TracerTag} << samples << " samples requested, which the device cannot draw colour and depth with: " << granted << " sample(s) used, the largest count below it that it can.";
		}

		return granted;
	}

	// Any number that is not a listed power of two, such as 0 or 3, falls back to one sample. Pass
	// the result of checkMultisampleCount() to stay within what the device supports.
	VkSampleCountFlagBits
	Device::getSampleCountFlag (uint32_t samples) noexcept
	{
		switch ( samples )
		{
			case 2 : return VK_SAMPLE_COUNT_2_BIT;
			case 4 : return VK_SAMPLE_COUNT_4_BIT;
			case 8 : return VK_SAMPLE_COUNT_8_BIT;
			case 16 : return VK_SAMPLE_COUNT_16_BIT;
			case 32 : return VK_SAMPLE_COUNT_32_BIT;
			case 64 : return VK_SAMPLE_COUNT_64_BIT;
			default : return VK_SAMPLE_COUNT_1_BIT;
		}
	}

	// Keeps one entry per queue with the highest timeline value published for it. A value of 0
	// marks no submission and is ignored.
	void
	Device::publishUploadPoint (const Queue & queue, uint64_t value)
	{
		if ( value == 0 )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_frontierLock};

		for ( auto & point : m_uploadFrontier )
		{
			if ( point.queue == &queue )
			{
				// Threads may publish out of order, so a lower value never moves the point back: 7
				// followed by 5 stays 7.
				point.value = std::max(point.value, value);

				return;
			}
		}

		if ( m_uploadFrontier.full() )
		{
			Base::abortOnContractViolation(TracerTag, "The upload frontier holds more queues than the device owns !");
		}

		m_uploadFrontier.push_back(SubmissionPoint{&queue, value});
	}

	// Returns a copy taken under the lock, so the caller can wait on it while other threads go on
	// publishing.
	Base::StaticVector< SubmissionPoint, Device::MaxQueues >
	Device::uploadFrontier () const
	{
		const std::lock_guard< std::mutex > guard{m_frontierLock};

		return m_uploadFrontier;
	}

	// Installs the object that runs postponed releases, or removes it with null. Without one,
	// destroyAfter() waits in the calling thread, and releases already kept stay where they are.
	void
	Device::setDeferredDestructor (DeferredDestructor * destructor)
	{
		const std::lock_guard< std::mutex > guard{m_destructorLock};

		m_deferredDestructor = destructor;

		/* Releases kept after a failed wait now wait on the destructor's ticks. */
		if ( destructor != nullptr )
		{
			for ( auto & [points, action] : m_heldReleases )
			{
				// The points are copied into the condition because the entry they come from is
				// erased right after the loop.
				destructor->retireActionWhen([points = points] { return PendingSubmissions::areReached(points); }, std::move(action));
			}

			m_heldReleases.clear();
		}
	}

	size_t
	Device::heldReleaseCount () const
	{
		const std::lock_guard< std::mutex > guard{m_destructorLock};

		return m_heldReleases.size();
	}

	// Runs a release once the given submissions are complete. With points and a deferred
	// destructor, it is handed over and the call returns at once. Otherwise the call waits, up to
	// the timeout, and runs it here. If that wait fails on a device that is not lost, the release
	// is kept and retried by a later destroyAfter(), passed on by setDeferredDestructor(), or run
	// by destroy().
	void
	Device::destroyAfter (const SubmissionPoints & points, std::function< void () > action)
	{
		// Calling an empty std::function would throw, so there is nothing to schedule.
		if ( !action )
		{
			return;
		}

		// Filled under the lock and run after it is dropped, as a release may itself call
		// destroyAfter().
		std::vector< std::function< void () > > ready;

		{
			std::unique_lock< std::mutex > guard{m_destructorLock};

			if ( !points.empty() && m_deferredDestructor != nullptr )
			{
				/* A flush runs the release whatever its condition (a stop with work still queued): it waits for the
				 * points first. Once they are reached the wait returns at once, and it is a completion the validation
				 * layer observes before the release. */
				m_deferredDestructor->retireActionWhen([points] { return PendingSubmissions::areReached(points); },
					[points, timeout = m_destructionWaitTimeout.load(std::memory_order_relaxed), release = std::move(action)] {
						PendingSubmissions::waitUntilReached(points, timeout);
						release();
					});

				return;
			}

			/* Kept releases whose points are reached meanwhile go now. */
			for ( auto heldIt = m_heldReleases.begin(); heldIt != m_heldReleases.end(); )
			{
				if ( PendingSubmissions::areReached(heldIt->first) )
				{
					ready.emplace_back(std::move(heldIt->second));
					heldIt = m_heldReleases.erase(heldIt);
				}
				else
				{
					++heldIt;
				}
			}
		}

		for ( auto & heldAction : ready )
		{
			heldAction();
		}

		// The mutex is not held during this wait, which may be long, so other threads can still
		// schedule destructions.
		if ( !PendingSubmissions::waitUntilReached(points, m_destructionWaitTimeout.load(std::memory_order_relaxed)) )
		{
			TraceError{TracerTag} << "A pending submission could not be waited for before a destruction !";

			/* Releasing under work the GPU still runs would corrupt it: keep the release, unless the device is lost. */
			if ( !this->isDeviceLost() )
			{
				const std::lock_guard< std::mutex > guard{m_destructorLock};

				m_heldReleases.emplace_back(points, std::move(action));

				return;
			}
		}

		// Reached when the wait succeeded or the device is lost; in the latter case no GPU work is
		// left to protect.
		action();
	}
}
