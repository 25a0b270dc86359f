/*
 * Builds a Vulkan instance, a device and a few raw objects for each test, and takes them down
 * again. The fixtures are layered: device, then command pool, then transfer manager. Each derived
 * SetUp() runs its base first and stops if that failed or skipped; each derived TearDown()
 * releases its own objects first and runs its base last. The raw calls go through one table that
 * the device fixture loads, so the helpers work only after its SetUp(). Tests can also hold a
 * queue: submitted work waits on an event until HeldQueue::release() sets it.
 */
#include "VulkanDeviceTesting.hpp"

#include "Vulkan/Instance.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Tests
{
	namespace
	{
		/* The library keeps its Vulkan entry points to itself: the tests load their own from the loader. */
		struct Dispatch
		{
		PFN_vkCreateCommandPool vkCreateCommandPool{nullptr};
		PFN_vkDestroyCommandPool vkDestroyCommandPool{nullptr};
		PFN_vkCreateBuffer vkCreateBuffer{nullptr};
		PFN_vkDestroyBuffer vkDestroyBuffer{nullptr};
		PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements{nullptr};
		PFN_vkAllocateMemory vkAllocateMemory{nullptr};
		PFN_vkFreeMemory vkFreeMemory{nullptr};
		PFN_vkBindBufferMemory vkBindBufferMemory{nullptr};
		PFN_vkAllocateCommandBuffers vkAllocateCommandBuffers{nullptr};
		PFN_vkBeginCommandBuffer vkBeginCommandBuffer{nullptr};
		PFN_vkEndCommandBuffer vkEndCommandBuffer{nullptr};
		PFN_vkCmdFillBuffer vkCmdFillBuffer{nullptr};
		PFN_vkCmdWaitEvents vkCmdWaitEvents{nullptr};
		PFN_vkDeviceWaitIdle vkDeviceWaitIdle{nullptr};

			// Resolves the names through the instance, so the device-level pointers it yields work
			// with any device created from that instance.
			void
			load (PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance)
			{
			vkCreateCommandPool = reinterpret_cast< PFN_vkCreateCommandPool >(getInstanceProcAddr(instance, "vkCreateCommandPool"));
			vkDestroyCommandPool = reinterpret_cast< PFN_vkDestroyCommandPool >(getInstanceProcAddr(instance, "vkDestroyCommandPool"));
			vkCreateBuffer = reinterpret_cast< PFN_vkCreateBuffer >(getInstanceProcAddr(instance, "vkCreateBuffer"));
			vkDestroyBuffer = reinterpret_cast< PFN_vkDestroyBuffer >(getInstanceProcAddr(instance, "vkDestroyBuffer"));
			vkGetBufferMemoryRequirements = reinterpret_cast< PFN_vkGetBufferMemoryRequirements >(getInstanceProcAddr(instance, "vkGetBufferMemoryRequirements"));
			vkAllocateMemory = reinterpret_cast< PFN_vkAllocateMemory >(getInstanceProcAddr(instance, "vkAllocateMemory"));
			vkFreeMemory = reinterpret_cast< PFN_vkFreeMemory >(getInstanceProcAddr(instance, "vkFreeMemory"));
			vkBindBufferMemory = reinterpret_cast< PFN_vkBindBufferMemory >(getInstanceProcAddr(instance, "vkBindBufferMemory"));
			vkAllocateCommandBuffers = reinterpret_cast< PFN_vkAllocateCommandBuffers >(getInstanceProcAddr(instance, "vkAllocateCommandBuffers"));
			vkBeginCommandBuffer = reinterpret_cast< PFN_vkBeginCommandBuffer >(getInstanceProcAddr(instance, "vkBeginCommandBuffer"));
			vkEndCommandBuffer = reinterpret_cast< PFN_vkEndCommandBuffer >(getInstanceProcAddr(instance, "vkEndCommandBuffer"));
			vkCmdFillBuffer = reinterpret_cast< PFN_vkCmdFillBuffer >(getInstanceProcAddr(instance, "vkCmdFillBuffer"));
			vkCmdWaitEvents = reinterpret_cast< PFN_vkCmdWaitEvents >(getInstanceProcAddr(instance, "vkCmdWaitEvents"));
			vkDeviceWaitIdle = reinterpret_cast< PFN_vkDeviceWaitIdle >(getInstanceProcAddr(instance, "vkDeviceWaitIdle"));
			}
		};

		// Shared by the fixtures here and reloaded in each SetUp(), because every test creates its
		// own instance and the pointers belong to it.
		Dispatch vk;
	}
	void
	VulkanDeviceFixture::SetUp ()
	{
		m_harness = std::make_unique< VulkanInstanceHarness >(std::vector< std::string >{}, [this] (Settings & settings) { this->configureSettings(settings); });
		ASSERT_TRUE(m_harness->ready());

		vk.load(m_harness->loader().getInstanceProcAddr(), m_harness->instance().handle());

		this->createDevice();

		// A fatal assertion or a skip inside createDevice() returns from that function alone, so
		// SetUp() has to check for it before using the device.
		if ( this->HasFatalFailure() || this->IsSkipped() )
		{
			return;
		}

		ASSERT_NE(m_device, nullptr);

		const auto * queue = m_device->getPrimaryQueue(Vulkan::QueuePriority::High);
		ASSERT_NE(queue, nullptr);

		VkCommandPoolCreateInfo poolInfo{};
		poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
		// Lets command buffers from this pool be reset one by one instead of only with the whole
		// pool.
		poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
		poolInfo.queueFamilyIndex = queue->familyIndex();
		ASSERT_EQ(vk.vkCreateCommandPool(m_device->handle(), &poolInfo, nullptr, &m_commandPool), VK_SUCCESS);

		VkBufferCreateInfo bufferInfo{};
		bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		bufferInfo.size = 4096;
		// Transfer destination is the one usage needed: the buffer merely gives vkCmdFillBuffer
		// something to write to.
		bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		ASSERT_EQ(vk.vkCreateBuffer(m_device->handle(), &bufferInfo, nullptr, &m_fillBuffer), VK_SUCCESS);

		VkMemoryRequirements requirements{};
		vk.vkGetBufferMemoryRequirements(m_device->handle(), m_fillBuffer, &requirements);

		// Asks for no memory property, so any type the buffer allows will do; the contents are
		// never mapped here.
		const auto typeIndex = m_device->findMemoryType(requirements.memoryTypeBits, 0);
		ASSERT_TRUE(typeIndex.has_value());

		VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, *typeIndex};
		ASSERT_EQ(vk.vkAllocateMemory(m_device->handle(), &allocateInfo, nullptr, &m_fillMemory), VK_SUCCESS);
		ASSERT_EQ(vk.vkBindBufferMemory(m_device->handle(), m_fillBuffer, m_fillMemory, 0), VK_SUCCESS);
	}

	// Must leave a device in m_device, or fail or skip the test; SetUp() asserts that the pointer
	// is not null afterwards.
	void
	VulkanDeviceFixture::createDevice ()
	{
		m_device = m_harness->instance().getGraphicsDevice(nullptr);
	}

	void
	VulkanDeviceFixture::TearDown ()
	{
		if ( m_device != nullptr && m_device->handle() != VK_NULL_HANDLE )
		{
			// Objects may not be destroyed while submitted work still uses them, so the device has
			// to finish first.
			m_device->waitIdle("VulkanDeviceFixture::TearDown");

			// Destroying the pool also frees the command buffers allocated from it, which is why
			// the record helpers never free theirs.
			vk.vkDestroyCommandPool(m_device->handle(), m_commandPool, nullptr);
			vk.vkDestroyBuffer(m_device->handle(), m_fillBuffer, nullptr);
			vk.vkFreeMemory(m_device->handle(), m_fillMemory, nullptr);
		}

		// The device goes before the harness, which owns the instance the device was created from.
		m_device.reset();
		m_harness.reset();
	}

	VkCommandBuffer
	VulkanDeviceFixture::allocateCommandBuffer ()
	{
		VkCommandBufferAllocateInfo allocateInfo{};
		allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
		allocateInfo.commandPool = m_commandPool;
		allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
		allocateInfo.commandBufferCount = 1;

		VkCommandBuffer commandBuffer{VK_NULL_HANDLE};
		// EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
		// returning void. On failure the test is marked as failed and execution continues to the
		// return.
		EXPECT_EQ(vk.vkAllocateCommandBuffers(m_device->handle(), &allocateInfo, &commandBuffer), VK_SUCCESS);

		return commandBuffer;
	}

	// Records a small piece of real GPU work, filling the whole buffer with value, and returns it
	// ended but not submitted. Without the one-time flag it may be submitted again once it has
	// completed.
	VkCommandBuffer
	VulkanDeviceFixture::recordFill (uint32_t value)
	{
		auto commandBuffer = this->allocateCommandBuffer();

		VkCommandBufferBeginInfo beginInfo{};
		beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		vk.vkBeginCommandBuffer(commandBuffer, &beginInfo);
		vk.vkCmdFillBuffer(commandBuffer, m_fillBuffer, 0, VK_WHOLE_SIZE, value);
		vk.vkEndCommandBuffer(commandBuffer);

		return commandBuffer;
	}

	// Calls the driver directly instead of going through the device object's own waitIdle(); false
	// without a device or when the driver reports an error.
	bool
	VulkanDeviceFixture::waitIdleOnHardware ()
	{
		return m_device != nullptr && vk.vkDeviceWaitIdle(m_device->handle()) == VK_SUCCESS;
	}

	VkCommandBuffer
	VulkanDeviceFixture::recordWaitForHostEvent (VkEvent event)
	{
		auto commandBuffer = this->allocateCommandBuffer();

		VkCommandBufferBeginInfo beginInfo{};
		beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		vk.vkBeginCommandBuffer(commandBuffer, &beginInfo);
		// The source stage must be HOST because the event is set by the CPU. The fill below is a
		// transfer command, so it cannot start until then. Anything that waits for this work
		// blocks until the event is set.
		vk.vkCmdWaitEvents(commandBuffer, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
		vk.vkCmdFillBuffer(commandBuffer, m_fillBuffer, 0, VK_WHOLE_SIZE, 7);
		vk.vkEndCommandBuffer(commandBuffer);

		return commandBuffer;
	}

	// Keeps the high-priority primary queue busy until release() is called. On failure it reports
	// a test failure and returns a HeldQueue whose queue was not assigned.
	HeldQueue
	VulkanDeviceFixture::holdPrimaryQueue ()
	{
		HeldQueue held;
		held.event = std::make_unique< Vulkan::Sync::Event >(m_device);

		if ( !held.event->createOnHardware() )
		{
			ADD_FAILURE() << "unable to create the event that holds the queue";

			return held;
		}

		// Dereferenced without a test because SetUp() already asserted that this queue exists.
		auto & queue = *m_device->getPrimaryQueue(Vulkan::QueuePriority::High);
		Vulkan::SynchInfo synchInfo;
		synchInfo.trackedValue = &held.value;

		if ( !queue.submit(this->recordWaitForHostEvent(held.event->handle()), synchInfo) )
		{
			ADD_FAILURE() << "unable to submit the work that holds the queue";

			return held;
		}

		// Assigned last, so a non-null queue means that the event exists and the blocking work was
		// submitted.
		held.queue = &queue;

		return held;
	}

	bool
	HeldQueue::release (uint64_t timeoutNanoseconds) const
	{
		// The order matters: the null test guards the event and value of a failed hold, and the
		// event must be set before waiting, or the work could never reach its value and the wait
		// would run to its timeout.
		return queue != nullptr && event->set() && queue->waitUntilReached(value, timeoutNanoseconds);
	}

	// Returns a buffer with no memory bound, or VK_NULL_HANDLE on failure. The caller owns it and
	// must pass it to destroyBuffer() before TearDown(), which destroys only the fixture's own
	// fill buffer.
	VkBuffer
	VulkanDeviceFixture::createBuffer (VkDeviceSize size, VkBufferUsageFlags usage)
	{
		VkBufferCreateInfo bufferInfo{};
		bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		bufferInfo.size = size;
		bufferInfo.usage = usage;

		VkBuffer buffer{VK_NULL_HANDLE};

		return vk.vkCreateBuffer(m_device->handle(), &bufferInfo, nullptr, &buffer) == VK_SUCCESS ? buffer : VK_NULL_HANDLE;
	}

	VkMemoryRequirements
	VulkanDeviceFixture::bufferRequirements (VkBuffer buffer)
	{
		VkMemoryRequirements requirements{};
		vk.vkGetBufferMemoryRequirements(m_device->handle(), buffer, &requirements);

		return requirements;
	}

	// The offset must be a multiple of the alignment given by bufferRequirements(), and the memory
	// type must be among those it allows. Vulkan lets a buffer be bound only once.
	bool
	VulkanDeviceFixture::bindBuffer (VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset)
	{
		return vk.vkBindBufferMemory(m_device->handle(), buffer, memory, offset) == VK_SUCCESS;
	}

	void
	VulkanDeviceFixture::destroyBuffer (VkBuffer buffer)
	{
		vk.vkDestroyBuffer(m_device->handle(), buffer, nullptr);
	}

	void
	VulkanCommandPoolFixture::SetUp ()
	{
		VulkanDeviceFixture::SetUp();

		if ( this->HasFatalFailure() || this->IsSkipped() )
		{
			return;
		}

		// Created for the family of the queue that submitAndWait() uses, as command buffers may be
		// submitted only to queues of their pool's family.
		m_pool = std::make_shared< Vulkan::CommandPool >(m_device, this->queue().familyIndex(), true, true);
		ASSERT_TRUE(m_pool->createOnHardware());
	}

	void
	VulkanCommandPoolFixture::TearDown ()
	{
		// A SetUp() that failed early may leave no device, yet TearDown() still runs.
		if ( m_device != nullptr )
		{
			m_device->waitIdle("VulkanCommandPoolFixture::TearDown");
		}

		// Dropped before the base releases the device the pool was created from.
		m_pool.reset();
		VulkanDeviceFixture::TearDown();
	}

	// Runs record between begin and end, submits the result and blocks until the GPU is done or
	// GPUWaitLimit passes. The callback runs before this function returns, so it may capture
	// locals by reference. False when any step fails.
	bool
	VulkanCommandPoolFixture::submitAndWait (const std::function< void (const Vulkan::CommandBuffer &) > & record) const
	{
		const Vulkan::CommandBuffer commandBuffer{m_pool};

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		record(commandBuffer);

		if ( !commandBuffer.end() )
		{
			return false;
		}

		Vulkan::Sync::Fence fence{m_device};

		if ( !fence.createOnHardware() )
		{
			return false;
		}

		Vulkan::SynchInfo synchInfo;
		synchInfo.fence = fence.handle();

		// Waits only after a successful submit: without one, nothing would signal the fence.
		return this->queue().submit(commandBuffer.handle(), synchInfo) && fence.wait(Ovl::Tests::GPUWaitLimit);
	}

	void
	TransferManagerFixture::SetUp ()
	{
		VulkanCommandPoolFixture::SetUp();

		if ( this->HasFatalFailure() || this->IsSkipped() )
		{
			return;
		}

		m_manager = std::make_unique< Vulkan::TransferManager >();
		m_manager->setDevice(m_device);
		// The manager reads time from m_now, so a test moves the clock by changing that member
		// instead of sleeping. The lambda refers to the fixture, which must therefore outlive the
		// manager.
		m_manager->setClock([this] { return m_now; });
		ASSERT_TRUE(m_manager->initialize());
	}

	void
	TransferManagerFixture::TearDown ()
	{
		// SetUp() may have stopped before the manager was created or made usable; terminating is
		// tried only on a usable one.
		if ( m_manager != nullptr && m_manager->usable() )
		{
			EXPECT_TRUE(m_manager->terminate());
		}

		// Released while the device and command pool still exist, since the base TearDown() drops
		// both.
		m_manager.reset();
		VulkanCommandPoolFixture::TearDown();
	}
}
