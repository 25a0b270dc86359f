/*
 * A Vulkan instance and device layer that makes a healthy driver fail the way a sick one does, for the tests that check
 * how the engine ends its run. It is enabled only in the test children's environment (VK_ADD_LAYER_PATH pointing at the
 * manifest generated beside this library, VK_INSTANCE_LAYERS naming it) and reads its orders from these variables:
 *
 *   OVALIS_FAULT_LOSE_DEVICE_AFTER_SUBMITS=N   the first N successful vkQueueSubmit calls of a device once its first
 *                                              swap-chain image was acquired pass (the start-up's uploads are not frames
 *                                              and are not counted); the next call
 *                                              of the kind OVALIS_FAULT_LOSS_SEEN_BY names answers VK_ERROR_DEVICE_LOST:
 *                                              "submit" (the default) the next submission, "present" the next presentation,
 *                                              "wait" the next fence or semaphore wait or status query (submissions and
 *                                              presentations go on until then, as they may on a hung GPU). From then on
 *                                              the device is lost: every submission, wait, status query, image acquisition
 *                                              and presentation answers VK_ERROR_DEVICE_LOST (the idle waits still drain
 *                                              the real device first, then answer the same);
 *   OVALIS_FAULT_FAIL_ALLOCATIONS_AFTER=N      the first N vkAllocateMemory calls pass, every later one answers
 *                                              VK_ERROR_OUT_OF_DEVICE_MEMORY;
 *   OVALIS_FAULT_FAIL_ALLOCATIONS_ABOVE=BYTES  every vkAllocateMemory of more than BYTES answers VK_ERROR_OUT_OF_DEVICE_MEMORY;
 *   OVALIS_FAULT_FAIL_DEVICE_CREATION=1        vkCreateDevice answers VK_ERROR_INITIALIZATION_FAILED;
 *   OVALIS_FAULT_FAIL_DEVICE_CREATIONS_AFTER=N the first N vkCreateDevice calls pass (the renderer's graphics device is
 *                                              the first), every later one answers VK_ERROR_INITIALIZATION_FAILED;
 *   OVALIS_FAULT_FAIL_SWAPCHAIN_CREATION=1     vkCreateSwapchainKHR answers VK_ERROR_INITIALIZATION_FAILED;
 *   OVALIS_FAULT_HOLD_QUEUE_FROM=PATH          once that file exists, the next vkQueueSubmit of a device (a frame, an
 *                                              upload) is held on the device: it also waits for a timeline semaphore of
 *                                              the layer, signalled OVALIS_FAULT_HOLD_QUEUE_SECONDS later (default 600),
 *                                              or when the device is destroyed. Its fence and semaphores stay unsignalled
 *                                              and the queue's later work waits behind it, as behind a frame that the
 *                                              device runs that long; every call still answers as the driver does. The
 *                                              layer writes PATH.held once the held submission is made.
 *
 * A test that enables the layer in its own process (the same two variables, set before its instance is created) can also
 * give one order at run time, through the exported function found with dlsym in the loaded layer:
 *
 *   ovalisFaultLoseDeviceAtNextSubmit()        the next vkQueueSubmit of any device answers VK_ERROR_DEVICE_LOST, and
 *                                              that device is lost from then on as above;
 *   ovalisFaultLoseDeviceAtNextWait()          the same for the next wait: fence or semaphore wait, status query or
 *                                              queue idle wait (which drains the real queue first).
 *
 * Each injected failure is told once on the standard error, prefixed "[FaultLayer]", so that a test can tell the fault it
 * asked for from one of the engine's own making. Everything else goes down the chain untouched.
 */

#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#define OVALIS_FAULT_LAYER_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
	/* The kind of call that first sees a device loss. */
	enum class LossPoint
	{
		Submit,
		Present,
		Wait
	};

	/* The orders, read once from the environment. */
	struct Orders final
	{
		std::optional< uint64_t > loseDeviceAfterSubmits;
		LossPoint lossSeenBy{LossPoint::Submit};
		std::optional< uint64_t > failAllocationsAfter;
		std::optional< uint64_t > failAllocationsAbove;
		bool failDeviceCreation{false};
		std::optional< uint64_t > failDeviceCreationsAfter;
		bool failSwapchainCreation{false};
		std::optional< std::string > holdQueueFrom;
		uint64_t holdQueueSeconds{600};
	};

	std::optional< uint64_t >
	readCount (const char * name)
	{
		const char * value = std::getenv(name);

		if ( value == nullptr || *value == '\0' )
		{
			return std::nullopt;
		}

		char * end = nullptr;
		const auto number = std::strtoull(value, &end, 10);

		if ( end == value || *end != '\0' )
		{
			std::fprintf(stderr, "[FaultLayer] %s='%s' is not a count: ignored.\n", name, value);

			return std::nullopt;
		}

		return number;
	}

	const Orders &
	orders ()
	{
		static const Orders instance = [] {
			Orders read;
			read.loseDeviceAfterSubmits = readCount("OVALIS_FAULT_LOSE_DEVICE_AFTER_SUBMITS");

			if ( const char * point = std::getenv("OVALIS_FAULT_LOSS_SEEN_BY"); point != nullptr && *point != '\0' )
			{
				const std::string_view name{point};

				if ( name == "present" )
				{
					read.lossSeenBy = LossPoint::Present;
				}
				else if ( name == "wait" )
				{
					read.lossSeenBy = LossPoint::Wait;
				}
				else if ( name != "submit" )
				{
					std::fprintf(stderr, "[FaultLayer] OVALIS_FAULT_LOSS_SEEN_BY='%s' is none of submit, present, wait: submit.\n", point);
				}
			}

			read.failAllocationsAfter = readCount("OVALIS_FAULT_FAIL_ALLOCATIONS_AFTER");
			read.failAllocationsAbove = readCount("OVALIS_FAULT_FAIL_ALLOCATIONS_ABOVE");
			read.failDeviceCreation = readCount("OVALIS_FAULT_FAIL_DEVICE_CREATION").value_or(0) != 0;
			read.failDeviceCreationsAfter = readCount("OVALIS_FAULT_FAIL_DEVICE_CREATIONS_AFTER");
			read.failSwapchainCreation = readCount("OVALIS_FAULT_FAIL_SWAPCHAIN_CREATION").value_or(0) != 0;

			if ( const char * path = std::getenv("OVALIS_FAULT_HOLD_QUEUE_FROM"); path != nullptr && *path != '\0' )
			{
				read.holdQueueFrom = path;
				read.holdQueueSeconds = readCount("OVALIS_FAULT_HOLD_QUEUE_SECONDS").value_or(600);
			}

			return read;
		}();

		return instance;
	}

	/* Tells an injected failure on the standard error, once per kind of failure. */
	void
	tellOnce (std::atomic_bool & told, const char * text, uint64_t number)
	{
		if ( !told.exchange(true) )
		{
			std::fprintf(stderr, "[FaultLayer] %s (%llu).\n", text, static_cast< unsigned long long >(number));
			std::fflush(stderr);
		}
	}

	/* Dispatchable handles of one instance or device share the loader's dispatch table: its address is their key. */
	using DispatchKey = void *;

	template< typename handle_t >
	DispatchKey
	dispatchKey (handle_t handle) noexcept
	{
		return *reinterpret_cast< void ** >(handle);
	}

	struct InstanceData final
	{
		VkInstance handle{VK_NULL_HANDLE};
		PFN_vkGetInstanceProcAddr getInstanceProcAddr{nullptr};
		PFN_vkDestroyInstance destroyInstance{nullptr};
	};

	struct DeviceData final
	{
		PFN_vkGetDeviceProcAddr getDeviceProcAddr{nullptr};
		PFN_vkDestroyDevice destroyDevice{nullptr};
		PFN_vkQueueSubmit queueSubmit{nullptr};
		PFN_vkQueueSubmit2 queueSubmit2{nullptr};
		PFN_vkQueueSubmit2 queueSubmit2KHR{nullptr};
		PFN_vkQueueWaitIdle queueWaitIdle{nullptr};
		PFN_vkDeviceWaitIdle deviceWaitIdle{nullptr};
		PFN_vkWaitForFences waitForFences{nullptr};
		PFN_vkGetFenceStatus getFenceStatus{nullptr};
		PFN_vkWaitSemaphores waitSemaphores{nullptr};
		PFN_vkWaitSemaphores waitSemaphoresKHR{nullptr};
		PFN_vkGetSemaphoreCounterValue getSemaphoreCounterValue{nullptr};
		PFN_vkGetSemaphoreCounterValue getSemaphoreCounterValueKHR{nullptr};
		PFN_vkAcquireNextImageKHR acquireNextImage{nullptr};
		PFN_vkAcquireNextImage2KHR acquireNextImage2{nullptr};
		PFN_vkQueuePresentKHR queuePresent{nullptr};
		PFN_vkCreateSwapchainKHR createSwapchain{nullptr};
		PFN_vkAllocateMemory allocateMemory{nullptr};
		PFN_vkCreateSemaphore createSemaphore{nullptr};
		PFN_vkDestroySemaphore destroySemaphore{nullptr};
		PFN_vkSignalSemaphore signalSemaphore{nullptr};

		/* The held submission's semaphore (OVALIS_FAULT_HOLD_QUEUE_FROM), the thread that signals it at the end of the
		 * hold, and what ends that thread's wait early (the device's destruction). */
		VkDevice handle{VK_NULL_HANDLE};
		VkSemaphore holdSemaphore{VK_NULL_HANDLE};
		std::atomic_bool holdTaken{false};
		std::thread holdRelease;
		std::mutex holdLock;
		std::condition_variable holdEnded;
		bool holdReleased{false};
		bool holdSignalled{false};

		std::atomic_uint64_t successfulSubmits{0};
		std::atomic_bool framesStarted{false};
		std::atomic_uint64_t allocations{0};
		std::atomic_bool lost{false};
		std::atomic_bool toldLoss{false};
		std::atomic_bool toldAllocationCount{false};
		std::atomic_bool toldAllocationSize{false};
	};

	std::mutex s_lock;
	std::atomic_bool s_loseAtNextSubmit{false};
	std::atomic_bool s_loseAtNextWait{false};
	std::map< DispatchKey, InstanceData > s_instances;
	std::map< DispatchKey, std::unique_ptr< DeviceData > > s_devices;

	InstanceData
	instanceOf (DispatchKey key)
	{
		const std::lock_guard< std::mutex > lock{s_lock};

		const auto found = s_instances.find(key);

		return found != s_instances.end() ? found->second : InstanceData{};
	}

	/* Device records live until their device is destroyed; the application does not use a device after that. */
	template< typename handle_t >
	DeviceData &
	deviceOf (handle_t handle)
	{
		const std::lock_guard< std::mutex > lock{s_lock};

		return *s_devices.at(dispatchKey(handle));
	}

	/* Whether the device is lost: once lost it stays lost. */
	bool
	isLost (const DeviceData & device) noexcept
	{
		return device.lost.load(std::memory_order_acquire);
	}

	/* Whether a run-time order makes this submission or wait the one that loses the device. */
	bool
	seesRunTimeLoss (DeviceData & device, LossPoint point)
	{
		if ( point == LossPoint::Present || !(point == LossPoint::Submit ? s_loseAtNextSubmit : s_loseAtNextWait).exchange(false) )
		{
			return false;
		}

		device.lost.store(true, std::memory_order_release);

		tellOnce(device.toldLoss, point == LossPoint::Submit ? "VK_ERROR_DEVICE_LOST injected into a submission on the run-time order, after this many counted submissions" :
			"VK_ERROR_DEVICE_LOST injected into a wait on the run-time order, after this many counted submissions", device.successfulSubmits.load());

		return true;
	}

	/* Whether this call answers VK_ERROR_DEVICE_LOST: the device is lost, or this is the first call of the ordered kind
	 * after the allowed submissions, which loses it. */
	bool
	seesLoss (DeviceData & device, LossPoint point)
	{
		if ( isLost(device) )
		{
			return true;
		}

		if ( seesRunTimeLoss(device, point) )
		{
			return true;
		}

		const auto & ordered = orders();

		if ( point != ordered.lossSeenBy || !ordered.loseDeviceAfterSubmits.has_value() || device.successfulSubmits.load(std::memory_order_acquire) < *ordered.loseDeviceAfterSubmits )
		{
			return false;
		}

		device.lost.store(true, std::memory_order_release);

		static constexpr std::array< const char *, 3 > Texts{
			"VK_ERROR_DEVICE_LOST injected into a submission: the device is lost after this many successful submissions",
			"VK_ERROR_DEVICE_LOST injected into a presentation: the device is lost after this many successful submissions",
			"VK_ERROR_DEVICE_LOST injected into a wait: the device is lost after this many successful submissions"
		};

		tellOnce(device.toldLoss, Texts[static_cast< size_t >(point)], device.successfulSubmits.load());

		return true;
	}

	template< typename function_t >
	VkResult
	countSubmission (DeviceData & device, function_t && submit)
	{
		if ( seesLoss(device, LossPoint::Submit) )
		{
			return VK_ERROR_DEVICE_LOST;
		}

		const auto result = submit();

		if ( result == VK_SUCCESS && device.framesStarted.load(std::memory_order_acquire) )
		{
			device.successfulSubmits.fetch_add(1, std::memory_order_acq_rel);
		}

		return result;
	}

	/* The hold of OVALIS_FAULT_HOLD_QUEUE_FROM. */

	/* The timeline semaphore that the held submission waits for, at value 1; none when the device cannot make one. */
	void
	createHoldSemaphore (DeviceData & device)
	{
		VkSemaphoreTypeCreateInfo typeInfo{};
		typeInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
		typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
		typeInfo.initialValue = 0;

		VkSemaphoreCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
		createInfo.pNext = &typeInfo;

		if ( device.createSemaphore == nullptr || device.signalSemaphore == nullptr || device.createSemaphore(device.handle, &createInfo, nullptr, &device.holdSemaphore) != VK_SUCCESS )
		{
			device.holdSemaphore = VK_NULL_HANDLE;

			std::fprintf(stderr, "[FaultLayer] No timeline semaphore for OVALIS_FAULT_HOLD_QUEUE_FROM: no submission will be held.\n");
		}
	}

	/* Lets the held work run: signals the hold's semaphore, once. Under the device's hold lock. */
	void
	signalHold (DeviceData & device)
	{
		if ( device.holdSignalled || !device.holdTaken.load() )
		{
			return;
		}

		VkSemaphoreSignalInfo signalInfo{};
		signalInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
		signalInfo.semaphore = device.holdSemaphore;
		signalInfo.value = 1;

		static_cast< void >(device.signalSemaphore(device.handle, &signalInfo));

		device.holdSignalled = true;
	}

	/* The device goes: the held work runs now, the release thread ends, and the semaphore goes once the device is idle. */
	void
	releaseHold (DeviceData & device)
	{
		if ( device.holdSemaphore == VK_NULL_HANDLE )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > lock{device.holdLock};

			device.holdReleased = true;

			signalHold(device);
		}

		device.holdEnded.notify_all();

		if ( device.holdRelease.joinable() )
		{
			device.holdRelease.join();
		}

		static_cast< void >(device.deviceWaitIdle(device.handle));

		device.destroySemaphore(device.handle, device.holdSemaphore, nullptr);
		device.holdSemaphore = VK_NULL_HANDLE;
	}

	/* Whether this submission is the one held: the file exists and no submission of the device was held yet. */
	bool
	takesTheHold (DeviceData & device)
	{
		const auto & ordered = orders();
		std::error_code error;

		if ( !ordered.holdQueueFrom.has_value() || device.holdSemaphore == VK_NULL_HANDLE || device.holdTaken.load() || !std::filesystem::exists(*ordered.holdQueueFrom, error) )
		{
			return false;
		}

		return !device.holdTaken.exchange(true);
	}

	/* Submits the first batch waiting for the hold's semaphore too, and starts the thread that signals it at the hold's end. */
	VkResult
	submitHeld (DeviceData & device, VkQueue queue, uint32_t submitCount, const VkSubmitInfo * submits, VkFence fence)
	{
		std::vector< VkSubmitInfo > batches{submits, submits + submitCount};
		auto & held = batches.front();

		/* The batch's own timeline values, when it has some: first in its chain, as the engine gives them. */
		const auto * timeline = static_cast< const VkTimelineSemaphoreSubmitInfo * >(held.pNext);

		if ( timeline != nullptr && timeline->sType != VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO )
		{
			timeline = nullptr;

			for ( const auto * link = static_cast< const VkBaseInStructure * >(held.pNext); link != nullptr; link = link->pNext )
			{
				if ( link->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO )
				{
					std::fprintf(stderr, "[FaultLayer] The submission's timeline values are not first in its chain: it is not held.\n");

					return device.queueSubmit(queue, submitCount, submits, fence);
				}
			}
		}

		std::vector< VkSemaphore > waits{held.pWaitSemaphores, held.pWaitSemaphores + held.waitSemaphoreCount};
		std::vector< VkPipelineStageFlags > stages{held.pWaitDstStageMask, held.pWaitDstStageMask + held.waitSemaphoreCount};
		std::vector< uint64_t > waitValues(held.waitSemaphoreCount, 0);

		if ( timeline != nullptr && timeline->waitSemaphoreValueCount == held.waitSemaphoreCount && timeline->pWaitSemaphoreValues != nullptr )
		{
			waitValues.assign(timeline->pWaitSemaphoreValues, timeline->pWaitSemaphoreValues + timeline->waitSemaphoreValueCount);
		}

		waits.push_back(device.holdSemaphore);
		stages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
		waitValues.push_back(1);

		VkTimelineSemaphoreSubmitInfo values{};
		values.sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO;
		values.pNext = timeline != nullptr ? timeline->pNext : held.pNext;
		values.waitSemaphoreValueCount = static_cast< uint32_t >(waitValues.size());
		values.pWaitSemaphoreValues = waitValues.data();

		if ( timeline != nullptr )
		{
			values.signalSemaphoreValueCount = timeline->signalSemaphoreValueCount;
			values.pSignalSemaphoreValues = timeline->pSignalSemaphoreValues;
		}

		held.pNext = &values;
		held.waitSemaphoreCount = static_cast< uint32_t >(waits.size());
		held.pWaitSemaphores = waits.data();
		held.pWaitDstStageMask = stages.data();

		const auto result = device.queueSubmit(queue, submitCount, batches.data(), fence);

		if ( result != VK_SUCCESS )
		{
			return result;
		}

		const auto seconds = orders().holdQueueSeconds;

		std::fprintf(stderr, "[FaultLayer] A submission holds the queue for this many seconds (%llu).\n", static_cast< unsigned long long >(seconds));
		std::fflush(stderr);

		/* A test that waits for the hold reads it here, whatever the output's buffering. */
		std::ofstream{*orders().holdQueueFrom + ".held"} << "held\n";

		device.holdRelease = std::thread{[&device, seconds] {
			std::unique_lock< std::mutex > lock{device.holdLock};

			if ( !device.holdEnded.wait_for(lock, std::chrono::seconds{seconds}, [&device] { return device.holdReleased; }) )
			{
				signalHold(device);
			}
		}};

		return result;
	}

	/* Instance level. */

	VKAPI_ATTR VkResult VKAPI_CALL
	CreateInstance (const VkInstanceCreateInfo * createInfo, const VkAllocationCallbacks * allocator, VkInstance * instance)
	{
		auto * chainInfo = static_cast< VkLayerInstanceCreateInfo * >(const_cast< void * >(createInfo->pNext));

		while ( chainInfo != nullptr && !(chainInfo->sType == VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO && chainInfo->function == VK_LAYER_LINK_INFO) )
		{
			chainInfo = static_cast< VkLayerInstanceCreateInfo * >(const_cast< void * >(chainInfo->pNext));
		}

		if ( chainInfo == nullptr || chainInfo->u.pLayerInfo == nullptr )
		{
			return VK_ERROR_INITIALIZATION_FAILED;
		}

		const auto nextGetInstanceProcAddr = chainInfo->u.pLayerInfo->pfnNextGetInstanceProcAddr;
		const auto nextCreateInstance = reinterpret_cast< PFN_vkCreateInstance >(nextGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));

		if ( nextCreateInstance == nullptr )
		{
			return VK_ERROR_INITIALIZATION_FAILED;
		}

		/* The next layer reads its own link. */
		chainInfo->u.pLayerInfo = chainInfo->u.pLayerInfo->pNext;

		const auto result = nextCreateInstance(createInfo, allocator, instance);

		if ( result != VK_SUCCESS )
		{
			return result;
		}

		InstanceData data;
		data.handle = *instance;
		data.getInstanceProcAddr = nextGetInstanceProcAddr;
		data.destroyInstance = reinterpret_cast< PFN_vkDestroyInstance >(nextGetInstanceProcAddr(*instance, "vkDestroyInstance"));

		const std::lock_guard< std::mutex > lock{s_lock};

		s_instances[dispatchKey(*instance)] = data;

		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL
	DestroyInstance (VkInstance instance, const VkAllocationCallbacks * allocator)
	{
		if ( instance == VK_NULL_HANDLE )
		{
			return;
		}

		const auto key = dispatchKey(instance);
		const auto data = instanceOf(key);

		{
			const std::lock_guard< std::mutex > lock{s_lock};

			s_instances.erase(key);
		}

		if ( data.destroyInstance != nullptr )
		{
			data.destroyInstance(instance, allocator);
		}
	}

	template< typename function_t >
	void
	load (const DeviceData & data, VkDevice device, const char * name, function_t & function)
	{
		function = reinterpret_cast< function_t >(data.getDeviceProcAddr(device, name));
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	CreateDevice (VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo * createInfo, const VkAllocationCallbacks * allocator, VkDevice * device)
	{
		auto * chainInfo = static_cast< VkLayerDeviceCreateInfo * >(const_cast< void * >(createInfo->pNext));

		while ( chainInfo != nullptr && !(chainInfo->sType == VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO && chainInfo->function == VK_LAYER_LINK_INFO) )
		{
			chainInfo = static_cast< VkLayerDeviceCreateInfo * >(const_cast< void * >(chainInfo->pNext));
		}

		if ( chainInfo == nullptr || chainInfo->u.pLayerInfo == nullptr )
		{
			return VK_ERROR_INITIALIZATION_FAILED;
		}

		if ( orders().failDeviceCreation )
		{
			static std::atomic_bool told{false};

			tellOnce(told, "VK_ERROR_INITIALIZATION_FAILED injected into vkCreateDevice", 1);

			return VK_ERROR_INITIALIZATION_FAILED;
		}

		if ( const auto passing = orders().failDeviceCreationsAfter; passing.has_value() )
		{
			static std::atomic_uint64_t creations{0};

			if ( creations.fetch_add(1) >= *passing )
			{
				static std::atomic_bool told{false};

				tellOnce(told, "VK_ERROR_INITIALIZATION_FAILED injected into vkCreateDevice after this many creations", *passing);

				return VK_ERROR_INITIALIZATION_FAILED;
			}
		}

		/* A physical device shares the dispatch table of its instance. */
		const auto instance = instanceOf(dispatchKey(physicalDevice));
		const auto nextGetInstanceProcAddr = chainInfo->u.pLayerInfo->pfnNextGetInstanceProcAddr;
		const auto nextGetDeviceProcAddr = chainInfo->u.pLayerInfo->pfnNextGetDeviceProcAddr;
		const auto nextCreateDevice = reinterpret_cast< PFN_vkCreateDevice >(nextGetInstanceProcAddr(instance.handle, "vkCreateDevice"));

		if ( nextCreateDevice == nullptr )
		{
			return VK_ERROR_INITIALIZATION_FAILED;
		}

		chainInfo->u.pLayerInfo = chainInfo->u.pLayerInfo->pNext;

		const auto result = nextCreateDevice(physicalDevice, createInfo, allocator, device);

		if ( result != VK_SUCCESS )
		{
			return result;
		}

		auto data = std::make_unique< DeviceData >();
		data->getDeviceProcAddr = nextGetDeviceProcAddr;
		load(*data, *device, "vkDestroyDevice", data->destroyDevice);
		load(*data, *device, "vkQueueSubmit", data->queueSubmit);
		load(*data, *device, "vkQueueSubmit2", data->queueSubmit2);
		load(*data, *device, "vkQueueSubmit2KHR", data->queueSubmit2KHR);
		load(*data, *device, "vkQueueWaitIdle", data->queueWaitIdle);
		load(*data, *device, "vkDeviceWaitIdle", data->deviceWaitIdle);
		load(*data, *device, "vkWaitForFences", data->waitForFences);
		load(*data, *device, "vkGetFenceStatus", data->getFenceStatus);
		load(*data, *device, "vkWaitSemaphores", data->waitSemaphores);
		load(*data, *device, "vkWaitSemaphoresKHR", data->waitSemaphoresKHR);
		load(*data, *device, "vkGetSemaphoreCounterValue", data->getSemaphoreCounterValue);
		load(*data, *device, "vkGetSemaphoreCounterValueKHR", data->getSemaphoreCounterValueKHR);
		load(*data, *device, "vkAcquireNextImageKHR", data->acquireNextImage);
		load(*data, *device, "vkAcquireNextImage2KHR", data->acquireNextImage2);
		load(*data, *device, "vkQueuePresentKHR", data->queuePresent);
		load(*data, *device, "vkCreateSwapchainKHR", data->createSwapchain);
		load(*data, *device, "vkAllocateMemory", data->allocateMemory);
		load(*data, *device, "vkCreateSemaphore", data->createSemaphore);
		load(*data, *device, "vkDestroySemaphore", data->destroySemaphore);
		load(*data, *device, "vkSignalSemaphore", data->signalSemaphore);
		data->handle = *device;

		if ( orders().holdQueueFrom.has_value() )
		{
			createHoldSemaphore(*data);
		}

		const std::lock_guard< std::mutex > lock{s_lock};

		s_devices[dispatchKey(*device)] = std::move(data);

		return VK_SUCCESS;
	}

	/* Device level. */

	VKAPI_ATTR void VKAPI_CALL
	DestroyDevice (VkDevice device, const VkAllocationCallbacks * allocator)
	{
		if ( device == VK_NULL_HANDLE )
		{
			return;
		}

		std::unique_ptr< DeviceData > data;

		{
			const std::lock_guard< std::mutex > lock{s_lock};

			const auto found = s_devices.find(dispatchKey(device));

			if ( found == s_devices.end() )
			{
				return;
			}

			data = std::move(found->second);
			s_devices.erase(found);
		}

		releaseHold(*data);

		data->destroyDevice(device, allocator);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	QueueSubmit (VkQueue queue, uint32_t submitCount, const VkSubmitInfo * submits, VkFence fence)
	{
		auto & device = deviceOf(queue);

		return countSubmission(device, [&] {
			if ( submitCount > 0 && takesTheHold(device) )
			{
				return submitHeld(device, queue, submitCount, submits, fence);
			}

			return device.queueSubmit(queue, submitCount, submits, fence);
		});
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	QueueSubmit2 (VkQueue queue, uint32_t submitCount, const VkSubmitInfo2 * submits, VkFence fence)
	{
		auto & device = deviceOf(queue);

		return countSubmission(device, [&] { return device.queueSubmit2(queue, submitCount, submits, fence); });
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	QueueSubmit2KHR (VkQueue queue, uint32_t submitCount, const VkSubmitInfo2 * submits, VkFence fence)
	{
		auto & device = deviceOf(queue);

		return countSubmission(device, [&] { return device.queueSubmit2KHR(queue, submitCount, submits, fence); });
	}

	/* The idle waits of a lost device still let the real one finish what it was given before the loss: the objects the
	 * application destroys next are then no longer in use below this layer. */
	VKAPI_ATTR VkResult VKAPI_CALL
	QueueWaitIdle (VkQueue queue)
	{
		auto & device = deviceOf(queue);
		const auto result = device.queueWaitIdle(queue);

		return isLost(device) || seesRunTimeLoss(device, LossPoint::Wait) ? VK_ERROR_DEVICE_LOST : result;
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	DeviceWaitIdle (VkDevice handle)
	{
		auto & device = deviceOf(handle);
		const auto result = device.deviceWaitIdle(handle);

		return isLost(device) ? VK_ERROR_DEVICE_LOST : result;
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	WaitForFences (VkDevice handle, uint32_t fenceCount, const VkFence * fences, VkBool32 waitAll, uint64_t timeout)
	{
		auto & device = deviceOf(handle);

		return seesLoss(device, LossPoint::Wait) ? VK_ERROR_DEVICE_LOST : device.waitForFences(handle, fenceCount, fences, waitAll, timeout);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	GetFenceStatus (VkDevice handle, VkFence fence)
	{
		auto & device = deviceOf(handle);

		return seesLoss(device, LossPoint::Wait) ? VK_ERROR_DEVICE_LOST : device.getFenceStatus(handle, fence);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	WaitSemaphores (VkDevice handle, const VkSemaphoreWaitInfo * waitInfo, uint64_t timeout)
	{
		auto & device = deviceOf(handle);

		return seesLoss(device, LossPoint::Wait) ? VK_ERROR_DEVICE_LOST : device.waitSemaphores(handle, waitInfo, timeout);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	WaitSemaphoresKHR (VkDevice handle, const VkSemaphoreWaitInfo * waitInfo, uint64_t timeout)
	{
		auto & device = deviceOf(handle);

		return seesLoss(device, LossPoint::Wait) ? VK_ERROR_DEVICE_LOST : device.waitSemaphoresKHR(handle, waitInfo, timeout);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	GetSemaphoreCounterValue (VkDevice handle, VkSemaphore semaphore, uint64_t * value)
	{
		auto & device = deviceOf(handle);

		return seesLoss(device, LossPoint::Wait) ? VK_ERROR_DEVICE_LOST : device.getSemaphoreCounterValue(handle, semaphore, value);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	GetSemaphoreCounterValueKHR (VkDevice handle, VkSemaphore semaphore, uint64_t * value)
	{
		auto & device = deviceOf(handle);

		return seesLoss(device, LossPoint::Wait) ? VK_ERROR_DEVICE_LOST : device.getSemaphoreCounterValueKHR(handle, semaphore, value);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	AcquireNextImageKHR (VkDevice handle, VkSwapchainKHR swapchain, uint64_t timeout, VkSemaphore semaphore, VkFence fence, uint32_t * imageIndex)
	{
		auto & device = deviceOf(handle);

		if ( isLost(device) )
		{
			return VK_ERROR_DEVICE_LOST;
		}

		const auto result = device.acquireNextImage(handle, swapchain, timeout, semaphore, fence, imageIndex);
		device.framesStarted.store(true, std::memory_order_release);

		return result;
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	AcquireNextImage2KHR (VkDevice handle, const VkAcquireNextImageInfoKHR * acquireInfo, uint32_t * imageIndex)
	{
		auto & device = deviceOf(handle);

		if ( isLost(device) )
		{
			return VK_ERROR_DEVICE_LOST;
		}

		const auto result = device.acquireNextImage2(handle, acquireInfo, imageIndex);
		device.framesStarted.store(true, std::memory_order_release);

		return result;
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	QueuePresentKHR (VkQueue queue, const VkPresentInfoKHR * presentInfo)
	{
		auto & device = deviceOf(queue);

		return seesLoss(device, LossPoint::Present) ? VK_ERROR_DEVICE_LOST : device.queuePresent(queue, presentInfo);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	CreateSwapchainKHR (VkDevice handle, const VkSwapchainCreateInfoKHR * createInfo, const VkAllocationCallbacks * allocator, VkSwapchainKHR * swapchain)
	{
		auto & device = deviceOf(handle);

		if ( orders().failSwapchainCreation )
		{
			static std::atomic_bool told{false};

			tellOnce(told, "VK_ERROR_INITIALIZATION_FAILED injected into vkCreateSwapchainKHR", 1);

			return VK_ERROR_INITIALIZATION_FAILED;
		}

		return device.createSwapchain(handle, createInfo, allocator, swapchain);
	}

	VKAPI_ATTR VkResult VKAPI_CALL
	AllocateMemory (VkDevice handle, const VkMemoryAllocateInfo * allocateInfo, const VkAllocationCallbacks * allocator, VkDeviceMemory * memory)
	{
		auto & device = deviceOf(handle);
		const auto & ordered = orders();
		const auto index = device.allocations.fetch_add(1, std::memory_order_acq_rel);

		if ( ordered.failAllocationsAfter.has_value() && index >= *ordered.failAllocationsAfter )
		{
			tellOnce(device.toldAllocationCount, "VK_ERROR_OUT_OF_DEVICE_MEMORY injected into vkAllocateMemory after this many allocations", index);

			return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		}

		if ( ordered.failAllocationsAbove.has_value() && allocateInfo->allocationSize > *ordered.failAllocationsAbove )
		{
			tellOnce(device.toldAllocationSize, "VK_ERROR_OUT_OF_DEVICE_MEMORY injected into vkAllocateMemory of this many bytes", allocateInfo->allocationSize);

			return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		}

		return device.allocateMemory(handle, allocateInfo, allocator, memory);
	}

	/* The entry points this layer intercepts: an address, or nothing when the name is not one of them. */
	PFN_vkVoidFunction
	interceptedDeviceFunction (std::string_view name, const DeviceData * device)
	{
		/* A function the next link does not give (an extension not enabled) is not given by this layer either. */
		const auto whenBelow = [device] (auto next, auto own) {
			return device == nullptr || next != nullptr ? reinterpret_cast< PFN_vkVoidFunction >(own) : nullptr;
		};

		if ( name == "vkDestroyDevice" ) { return reinterpret_cast< PFN_vkVoidFunction >(DestroyDevice); }
		if ( name == "vkQueueSubmit" ) { return reinterpret_cast< PFN_vkVoidFunction >(QueueSubmit); }
		if ( name == "vkQueueWaitIdle" ) { return reinterpret_cast< PFN_vkVoidFunction >(QueueWaitIdle); }
		if ( name == "vkDeviceWaitIdle" ) { return reinterpret_cast< PFN_vkVoidFunction >(DeviceWaitIdle); }
		if ( name == "vkWaitForFences" ) { return reinterpret_cast< PFN_vkVoidFunction >(WaitForFences); }
		if ( name == "vkGetFenceStatus" ) { return reinterpret_cast< PFN_vkVoidFunction >(GetFenceStatus); }
		if ( name == "vkAllocateMemory" ) { return reinterpret_cast< PFN_vkVoidFunction >(AllocateMemory); }
		if ( name == "vkQueueSubmit2" ) { return whenBelow(device != nullptr ? device->queueSubmit2 : nullptr, QueueSubmit2); }
		if ( name == "vkQueueSubmit2KHR" ) { return whenBelow(device != nullptr ? device->queueSubmit2KHR : nullptr, QueueSubmit2KHR); }
		if ( name == "vkWaitSemaphores" ) { return whenBelow(device != nullptr ? device->waitSemaphores : nullptr, WaitSemaphores); }
		if ( name == "vkWaitSemaphoresKHR" ) { return whenBelow(device != nullptr ? device->waitSemaphoresKHR : nullptr, WaitSemaphoresKHR); }
		if ( name == "vkGetSemaphoreCounterValue" ) { return whenBelow(device != nullptr ? device->getSemaphoreCounterValue : nullptr, GetSemaphoreCounterValue); }
		if ( name == "vkGetSemaphoreCounterValueKHR" ) { return whenBelow(device != nullptr ? device->getSemaphoreCounterValueKHR : nullptr, GetSemaphoreCounterValueKHR); }
		if ( name == "vkAcquireNextImageKHR" ) { return whenBelow(device != nullptr ? device->acquireNextImage : nullptr, AcquireNextImageKHR); }
		if ( name == "vkAcquireNextImage2KHR" ) { return whenBelow(device != nullptr ? device->acquireNextImage2 : nullptr, AcquireNextImage2KHR); }
		if ( name == "vkQueuePresentKHR" ) { return whenBelow(device != nullptr ? device->queuePresent : nullptr, QueuePresentKHR); }
		if ( name == "vkCreateSwapchainKHR" ) { return whenBelow(device != nullptr ? device->createSwapchain : nullptr, CreateSwapchainKHR); }

		return nullptr;
	}
}

OVALIS_FAULT_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL
OvalisFaultLayer_GetDeviceProcAddr (VkDevice device, const char * name)
{
	if ( std::string_view{name} == "vkGetDeviceProcAddr" )
	{
		return reinterpret_cast< PFN_vkVoidFunction >(OvalisFaultLayer_GetDeviceProcAddr);
	}

	const DeviceData * data = nullptr;

	{
		const std::lock_guard< std::mutex > lock{s_lock};

		if ( const auto found = s_devices.find(dispatchKey(device)); found != s_devices.end() )
		{
			data = found->second.get();
		}
	}

	if ( data == nullptr )
	{
		return nullptr;
	}

	if ( const auto own = interceptedDeviceFunction(name, data); own != nullptr )
	{
		return own;
	}

	return data->getDeviceProcAddr(device, name);
}

OVALIS_FAULT_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL
OvalisFaultLayer_GetInstanceProcAddr (VkInstance instance, const char * name)
{
	const std::string_view function{name};

	if ( function == "vkGetInstanceProcAddr" )
	{
		return reinterpret_cast< PFN_vkVoidFunction >(OvalisFaultLayer_GetInstanceProcAddr);
	}

	if ( function == "vkGetDeviceProcAddr" )
	{
		return reinterpret_cast< PFN_vkVoidFunction >(OvalisFaultLayer_GetDeviceProcAddr);
	}

	if ( function == "vkCreateInstance" )
	{
		return reinterpret_cast< PFN_vkVoidFunction >(CreateInstance);
	}

	if ( function == "vkDestroyInstance" )
	{
		return reinterpret_cast< PFN_vkVoidFunction >(DestroyInstance);
	}

	if ( function == "vkCreateDevice" )
	{
		return reinterpret_cast< PFN_vkVoidFunction >(CreateDevice);
	}

	if ( const auto own = interceptedDeviceFunction(function, nullptr); own != nullptr )
	{
		return own;
	}

	if ( instance == VK_NULL_HANDLE )
	{
		return nullptr;
	}

	const auto data = instanceOf(dispatchKey(instance));

	return data.getInstanceProcAddr != nullptr ? data.getInstanceProcAddr(instance, name) : nullptr;
}

/* The loader's handshake: version 2 of the layer interface, without a physical-device entry of its own. */
OVALIS_FAULT_LAYER_EXPORT VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion (VkNegotiateLayerInterface * version)
{
	if ( version == nullptr || version->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT || version->loaderLayerInterfaceVersion < 2 )
	{
		return VK_ERROR_INITIALIZATION_FAILED;
	}

	version->loaderLayerInterfaceVersion = 2;
	version->pfnGetInstanceProcAddr = OvalisFaultLayer_GetInstanceProcAddr;
	version->pfnGetDeviceProcAddr = OvalisFaultLayer_GetDeviceProcAddr;
	version->pfnGetPhysicalDeviceProcAddr = nullptr;

	return VK_SUCCESS;
}

/* The run-time orders (see the top of this file). */
OVALIS_FAULT_LAYER_EXPORT void
ovalisFaultLoseDeviceAtNextSubmit ()
{
	s_loseAtNextSubmit.store(true);
}

OVALIS_FAULT_LAYER_EXPORT void
ovalisFaultLoseDeviceAtNextWait ()
{
	s_loseAtNextWait.store(true);
}
