#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <volk.h>

#include "AbstractObject.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/StaticVector.hpp"
#include "DeviceQueueConfiguration.hpp"
#include "MemoryAllocator.hpp"
#include "SubmissionPoint.hpp"

namespace Ovl::Vulkan
{
	class DeferredDestructor;
	class DeviceRequirements;
	class Instance;
	class PhysicalDevice;
	class Queue;

	/**
	 * @brief A logical device made by the instance from one physical device: its queues in four role configurations
	 * (graphics, compute, transfer, video encode), its memory allocator, its pipeline caches, device-wide waits,
	 * device-lost diagnostics, format helpers and the upload frontier.
	 * @note Always held by a shared pointer. Created and destroyed on the main thread; the other operations say their threads.
	 */
	class Device final : public std::enable_shared_from_this< Device >, public AbstractObject, public Base::NameableTrait
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanDevice"};

			/** @brief Queues a device may own; points of the upload frontier. */
			static constexpr size_t MaxQueues{32};

			/** @brief Queues created per family. */
			static constexpr uint32_t MaxQueuesPerFamily{16};

			/** @brief The wait per submission point of a release made without a deferred destructor, in nanoseconds. */
			static constexpr uint64_t DestructionWaitTimeout{10'000'000'000ULL};

			/** @brief The budget of one memory heap. */
			struct MemoryHeapBudget
			{
				uint32_t heapIndex{0};
				uint64_t budget{0};
				uint64_t usage{0};
				uint64_t allocationBytes{0};
				uint64_t blockBytes{0};
				uint64_t heapSize{0};
				bool deviceLocal{false};
			};

			/**
			 * @brief Nothing is created on the GPU yet.
			 * @param instance The instance that made it; must outlive the device.
			 * @param name The physical device's name.
			 * @param physicalDevice The shared snapshot.
			 * @param showInformation Verbose reports.
			 */
			Device (const Instance & instance, std::string name, std::shared_ptr< PhysicalDevice > physicalDevice, bool showInformation) noexcept;

			Device (const Device & copy) = delete;
			Device (Device && other) = delete;
			Device & operator= (const Device & copy) = delete;
			Device & operator= (Device && other) = delete;

			/** @brief Destroys the device when it is still created. */
			~Device () override;

			/**
			 * @brief Chooses the queue families, creates the logical device with the requirements' feature chain and the
			 * extensions, creates the memory allocator and installs the queues.
			 * @param useAllocator Whether resources take their memory from the allocator (else one memory object each).
			 * @return false, with an Error, on failure (the owner drops the device).
			 */
			bool create (DeviceRequirements & requirements, const std::vector< const char * > & extensions, bool useAllocator);

			/** @brief Destroys the queues, the allocator, the pipeline caches and the logical device. Harmless when not created. */
			void destroy () noexcept;

			/** @brief Waits until the whole device is idle; the location is quoted by the error messages. */
			void waitIdle (const char * location) const;

			/** @brief Waits for every transfer queue (else graphics queue); true when every wait succeeded or there is none. */
			bool waitTransferQueuesIdle () const;

			/** @brief A graphics queue, else a compute queue; null when neither exists. Any thread. */
			[[nodiscard]]
			Queue * getPrimaryQueue (QueuePriority priority) const noexcept;

			/** @brief Traces the device-lost report once per device (the first call also marks the device lost). Any thread. */
			void dumpDeviceLostDiagnostics (const char * location) const;

			/** @brief Records a checkpoint marker (static storage) when the checkpoint extension is loaded. */
			void setCheckpoint (VkCommandBuffer commandBuffer, const char * marker) const noexcept;

			/** @brief The first candidate whose features for the tiling hold the required bits; VK_FORMAT_UNDEFINED when none. */
			[[nodiscard]]
			VkFormat findSupportedFormat (std::span< const VkFormat > candidates, VkImageTiling tiling, VkFormatFeatureFlags features) const;

			/** @brief The largest supported sample count not above the request (1 below Vulkan 1.2, with a warning for a request above 1). */
			[[nodiscard]]
			uint32_t checkMultisampleCount (uint32_t samples) const;

			/** @brief 2, 4, 8, 16, 32, 64 give their bit; any other count the single-sample bit. */
			[[nodiscard]]
			static VkSampleCountFlagBits getSampleCountFlag (uint32_t samples) noexcept;

			/** @brief Publishes an upload's completion point (0 ignored; a queue keeps its larger value). Any thread. */
			void publishUploadPoint (const Queue & queue, uint64_t value);

			/** @brief A copy of the upload frontier. Any thread. */
			[[nodiscard]]
			Base::StaticVector< SubmissionPoint, MaxQueues > uploadFrontier () const;

			/* Memory. */

			/**
			 * @brief The first memory type allowed by the bits whose flags hold every required flag.
			 * @return Empty when no type qualifies.
			 */
			[[nodiscard]]
			std::optional< uint32_t > findMemoryType (uint32_t allowedTypeBits, VkMemoryPropertyFlags requiredFlags) const noexcept;

			/** @brief "GPU memory: ... MiB used in ... allocations, ... MiB reserved in ... blocks." or "No memory allocator.". Any thread. */
			[[nodiscard]]
			std::string memoryStatisticsString () const;

			/** @brief One record per memory heap (at most 16), in heap order; empty without the allocator. Any thread. */
			[[nodiscard]]
			std::vector< MemoryHeapBudget > memoryBudgets () const;

			/** @brief The allocator's statistics document with every block and allocation; empty without the allocator. Any thread. */
			[[nodiscard]]
			std::string memoryDetailedStatisticsJSON () const;

			/** @brief The heap of a memory type; empty without the allocator or for an index out of range. */
			[[nodiscard]]
			std::optional< uint32_t > memoryTypeHeapIndex (uint32_t memoryTypeIndex) const noexcept;

			/** @brief Creates the memory allocator. @return false, with an Error, without a logical device. */
			bool createMemoryAllocator ();

			/** @brief Destroys the memory allocator when there is one. */
			void destroyMemoryAllocator () noexcept;

			/** @brief The memory allocator; null in hand-made mode or before creation. */
			[[nodiscard]]
			MemoryAllocator * allocator () const noexcept { return m_allocator.get(); }

			/** @brief Remembers that an allocation failed for lack of device memory, now. Any thread. */
			void noteOutOfDeviceMemory () noexcept;

			/** @brief When an allocation last failed for lack of device memory (epoch when never). */
			[[nodiscard]]
			std::chrono::steady_clock::time_point lastOutOfDeviceMemory () const noexcept;

			/* Pipeline caches. */

			/** @brief Creates the empty live cache, which becomes the active one (a warning and true when it exists). */
			bool createPipelineCache ();

			/** @brief Creates the restored cache from saved bytes; it becomes the active one. At most once; restore thread. */
			bool restorePipelineCache (std::span< const std::byte > data);

			/** @brief The bytes to save: the merge of the restored and live caches, or the one that exists. */
			bool getPipelineCacheData (std::vector< std::byte > & data) const;

			/** @brief The cache every pipeline creation passes to the driver (may be null). Any thread. */
			[[nodiscard]]
			VkPipelineCache pipelineCache () const noexcept { return m_activePipelineCache.load(std::memory_order_acquire); }

			/* Deferred destruction. */

			/** @brief Installs or removes (null) the renderer's deferred destructor. Any thread. */
			void setDeferredDestructor (DeferredDestructor * destructor);

			/**
			 * @brief Runs the action once every point is reached: queued on the installed destructor, else after a blocking
			 * wait of at most 10 s per point. A wait that fails on a living device keeps the action and its points (with an
			 * Error): they are handed to the next installed destructor, retried by the next release, or run by destroy()
			 * once the device is idle. A lost device reaches every point. Any thread.
			 */
			void destroyAfter (const SubmissionPoints & points, std::function< void () > action);

			/** @brief The releases kept after a failed wait, not yet run. */
			[[nodiscard]]
			size_t heldReleaseCount () const;

			/** @brief The wait per point of a release made without a deferred destructor (10 s by default). */
			void setDestructionWaitTimeout (uint64_t nanoseconds) noexcept { m_destructionWaitTimeout.store(nanoseconds, std::memory_order_relaxed); }

			/* State. */

			[[nodiscard]]
			VkDevice handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const std::shared_ptr< PhysicalDevice > & physicalDevice () const noexcept { return m_physicalDevice; }

			[[nodiscard]]
			const Instance & instance () const noexcept { return m_instance; }

			/** @brief The Vulkan version in use (major and minor): 1.1 until created. */
			[[nodiscard]]
			uint32_t apiVersion () const noexcept { return m_apiVersion; }

			[[nodiscard]]
			const std::vector< std::string > & enabledExtensions () const noexcept { return m_enabledExtensions; }

			[[nodiscard]]
			bool hasExtension (std::string_view name) const noexcept;

			[[nodiscard]]
			const DeviceQueueConfiguration & graphicsQueues () const noexcept { return m_graphicsConfiguration; }

			[[nodiscard]]
			const DeviceQueueConfiguration & computeQueues () const noexcept { return m_computeConfiguration; }

			[[nodiscard]]
			const DeviceQueueConfiguration & transferQueues () const noexcept { return m_transferConfiguration; }

			[[nodiscard]]
			const DeviceQueueConfiguration & videoEncodeQueues () const noexcept { return m_videoEncodeConfiguration; }

			/** @brief The graphics family when graphics queues are installed. */
			[[nodiscard]]
			std::optional< uint32_t > graphicsFamilyIndex () const noexcept;

			/** @brief The compute family when compute queues are installed. */
			[[nodiscard]]
			std::optional< uint32_t > computeFamilyIndex () const noexcept;

			[[nodiscard]]
			const Base::StaticVector< std::unique_ptr< Queue >, MaxQueues > & queues () const noexcept { return m_queues; }

			/** @brief The lock of every submission, present and idle wait of this device's queues. */
			[[nodiscard]]
			std::mutex & queueLock () const noexcept { return m_queueLock; }

			[[nodiscard]]
			bool isDeviceLost () const noexcept { return m_deviceLost.load(std::memory_order_acquire); }

			[[nodiscard]]
			bool useVMA () const noexcept { return m_allocatorInUse; }

			[[nodiscard]]
			bool isSingleQueueFamily () const noexcept { return m_singleQueueFamily; }

			[[nodiscard]]
			bool memoryBudgetEnabled () const noexcept { return m_memoryBudget; }

			[[nodiscard]]
			bool bufferDeviceAddressEnabled () const noexcept { return m_bufferDeviceAddress; }

			[[nodiscard]]
			bool rayTracingEnabled () const noexcept { return m_rayTracing; }

			[[nodiscard]]
			bool meshShadersUsable () const noexcept { return m_meshShaders; }

			[[nodiscard]]
			bool hostQueryResetEnabled () const noexcept { return m_hostQueryReset; }

			/**
			 * @brief Whether a multiview pass on this device draws the primitives it must clip into the first view only
			 * (Mesa's lavapipe): layered targets then draw their layers one pass each.
			 */
			[[nodiscard]]
			bool multiviewLosesClippedPrimitives () const noexcept { return m_multiviewLosesClippedPrimitives; }

			/** @brief Whether shaders may lay blocks out with the scalar rules (GL_EXT_scalar_block_layout). */
			[[nodiscard]]
			bool scalarBlockLayoutEnabled () const noexcept { return m_scalarBlockLayout; }

			[[nodiscard]]
			bool geometryShaderEnabled () const noexcept { return m_geometryShader; }

			[[nodiscard]]
			bool samplerAnisotropyEnabled () const noexcept { return m_samplerAnisotropy; }

			[[nodiscard]]
			bool hardwareVideoEncodeReady () const noexcept { return m_videoEncodeReady; }

			/** @brief Whether memory shared by other processes and APIs can be imported (VK_KHR_external_memory_fd enabled). */
			[[nodiscard]]
			bool externalMemoryImportEnabled () const noexcept { return m_externalMemoryFd; }

			/** @brief Whether the descriptor-indexing features of the bindless texture table are enabled. */
			[[nodiscard]]
			bool bindlessAvailable () const noexcept { return m_bindless; }

			/* Mesh-shader draws, loaded when mesh shading was enabled (null otherwise). */

			[[nodiscard]]
			PFN_vkCmdDrawMeshTasksEXT cmdDrawMeshTasks () const noexcept { return m_cmdDrawMeshTasks; }

			[[nodiscard]]
			PFN_vkCmdDrawMeshTasksIndirectEXT cmdDrawMeshTasksIndirect () const noexcept { return m_cmdDrawMeshTasksIndirect; }

			[[nodiscard]]
			PFN_vkCmdDrawMeshTasksIndirectCountEXT cmdDrawMeshTasksIndirectCount () const noexcept { return m_cmdDrawMeshTasksIndirectCount; }

			/** @brief Marks the device lost without a report (tests of the lost paths). */
			void markDeviceLost () noexcept { m_deviceLost.store(true, std::memory_order_release); }

			/* Queue family choice, on the families' capability bits (exposed for tests). */

			/** @brief The graphics and compute families of a graphics-and-compute device. */
			[[nodiscard]]
			static std::optional< std::pair< uint32_t, uint32_t > > chooseGraphicsAndComputeFamilies (std::span< const VkQueueFlags > families, std::span< const bool > presentable) noexcept;

			/** @brief The graphics family of a graphics-only device. */
			[[nodiscard]]
			static std::optional< uint32_t > chooseGraphicsFamily (std::span< const VkQueueFlags > families, std::span< const bool > presentable) noexcept;

			/** @brief The compute family of a compute-only device. */
			[[nodiscard]]
			static std::optional< uint32_t > chooseComputeFamily (std::span< const VkQueueFlags > families) noexcept;

			/** @brief The last transfer-only family (sparse binding aside). */
			[[nodiscard]]
			static std::optional< uint32_t > chooseTransferFamily (std::span< const VkQueueFlags > families) noexcept;

		private:

			/** @brief Adds a family to the queue create-infos once; returns its queue count. */
			uint32_t addQueueFamily (uint32_t familyIndex);

			bool installQueues (DeviceQueueConfiguration & configuration);

			/* The steps of create(). */

			/** @brief Chooses the graphics, compute, transfer-only and video-encode families the requirements ask for; false (traced) when none fits. */
			bool configureQueueFamilies (const DeviceRequirements & requirements, const std::vector< const char * > & extensions, std::optional< uint32_t > & transferFamily,
				std::optional< uint32_t > & videoEncodeFamily);

			/** @brief Reads what the created device enables: extensions, optional commands and features. */
			void readEnabledCapabilities (DeviceRequirements & requirements, const std::vector< const char * > & extensions);

			/** @brief Makes the queues of every configured family; false (traced) on failure. */
			bool installConfiguredQueues (const DeviceRequirements & requirements, const std::vector< const char * > & extensions, const std::optional< uint32_t > & transferFamily,
				const std::optional< uint32_t > & videoEncodeFamily);

			/** @brief Traces the queue configuration of the device. */
			void traceQueueConfiguration () const;

			bool readPipelineCache (VkPipelineCache cache, std::vector< std::byte > & data) const;

			const Instance & m_instance;
			std::shared_ptr< PhysicalDevice > m_physicalDevice;
			VkDevice m_handle{VK_NULL_HANDLE};
			std::unique_ptr< MemoryAllocator > m_allocator;
			std::atomic< VkPipelineCache > m_livePipelineCache{VK_NULL_HANDLE};
			std::atomic< VkPipelineCache > m_restoredPipelineCache{VK_NULL_HANDLE};
			std::atomic< VkPipelineCache > m_activePipelineCache{VK_NULL_HANDLE};
			uint32_t m_apiVersion{VK_API_VERSION_1_1};
			PFN_vkGetDeviceFaultInfoEXT m_getDeviceFaultInfo{nullptr};
			PFN_vkGetQueueCheckpointDataNV m_getQueueCheckpointData{nullptr};
			PFN_vkCmdSetCheckpointNV m_cmdSetCheckpoint{nullptr};
			PFN_vkCmdDrawMeshTasksEXT m_cmdDrawMeshTasks{nullptr};
			PFN_vkCmdDrawMeshTasksIndirectEXT m_cmdDrawMeshTasksIndirect{nullptr};
			PFN_vkCmdDrawMeshTasksIndirectCountEXT m_cmdDrawMeshTasksIndirectCount{nullptr};
			Base::StaticVector< std::unique_ptr< Queue >, MaxQueues > m_queues;
			DeviceQueueConfiguration m_graphicsConfiguration;
			DeviceQueueConfiguration m_computeConfiguration;
			DeviceQueueConfiguration m_transferConfiguration;
			DeviceQueueConfiguration m_videoEncodeConfiguration;
			std::map< uint32_t, Base::StaticVector< float, MaxQueuesPerFamily > > m_queuePriorities;
			Base::StaticVector< VkDeviceQueueCreateInfo, 8 > m_queueCreateInfos;
			mutable std::mutex m_queueLock;
			mutable std::mutex m_destructorLock;
			DeferredDestructor * m_deferredDestructor{nullptr};
			std::vector< std::pair< SubmissionPoints, std::function< void () > > > m_heldReleases;
			std::atomic< uint64_t > m_destructionWaitTimeout{DestructionWaitTimeout};
			mutable std::mutex m_frontierLock;
			Base::StaticVector< SubmissionPoint, MaxQueues > m_uploadFrontier;
			std::atomic< int64_t > m_outOfDeviceMemoryTicks{0};
			std::vector< std::string > m_enabledExtensions;
			mutable std::atomic_bool m_deviceLost{false};
			std::atomic_bool m_pipelineCacheRestoreRunning{false};
			bool m_showInformation{false};
			bool m_singleQueueFamily{false};
			bool m_videoEncodeReady{false};
			bool m_allocatorInUse{false};
			bool m_rayTracing{false};
			bool m_meshShaders{false};
			bool m_hostQueryReset{false};
			bool m_geometryShader{false};
			bool m_samplerAnisotropy{false};
			bool m_externalMemoryFd{false};
			bool m_memoryBudget{false};
			bool m_bufferDeviceAddress{false};
			bool m_scalarBlockLayout{false};
			bool m_multiviewLosesClippedPrimitives{false};
			bool m_bindless{false};
	};
}
