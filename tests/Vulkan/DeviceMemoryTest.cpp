/*
 * Allocates GPU memory on the fixture's Vulkan device and checks it from both ends: that a
 * successful allocation can be bound, mapped and given back, and that an impossible one fails with
 * the right trace. The usual path runs from a buffer, through the requirements Vulkan reports for
 * it, to a memory object or an allocator block, and then to the bind. Teardown goes the other way,
 * with the buffer destroyed before the memory beneath it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DeviceMemory.hpp"
#include "Vulkan/MemoryAllocator.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using DeviceMemoryTest = Ovl::Tests::VulkanDeviceFixture;
}

TEST_F(DeviceMemoryTest, OwnMemoryObjectIsAllocatedMappedAndFreed)
{
	const auto buffer = this->createBuffer(1000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
	ASSERT_NE(buffer, VK_NULL_HANDLE);

	// The size reported here can be larger than the 1000 bytes asked for, since drivers round up,
	// so the memory is sized from the requirements and not from the buffer's own size.
	VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, nullptr, this->bufferRequirements(buffer)};

	{
		// Mapping needs host-visible memory, and coherence lets the write below go without an
		// explicit flush.
		DeviceMemory memory{m_device, requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT};
		ASSERT_TRUE(memory.createOnHardware());
		ASSERT_TRUE(this->bindBuffer(buffer, memory.handle(), 0));

		auto * data = memory.mapMemory(0, VK_WHOLE_SIZE);
		ASSERT_NE(data, nullptr);
		std::memset(data, 0xAB, 1000);
		memory.unmapMemory();

		// The bound buffer goes first, so that no live buffer refers to freed memory. The memory
		// is then destroyed by hand, before its scope ends, to check the result and the cleared
		// handle.
		this->destroyBuffer(buffer);
		EXPECT_TRUE(memory.destroyFromHardware());
		EXPECT_EQ(memory.handle(), VK_NULL_HANDLE);
	}
}

/* No memory type answering the requirements fails the creation, but is not taken for a shortage of device memory
 * (which the renderer would read as video-memory exhaustion). */
TEST_F(DeviceMemoryTest, NoQualifyingTypeFailsWithoutNotingAShortage)
{
	Ovl::Tests::TraceCapture capture;
	// A type mask of 0 excludes every memory type, so the creation fails even though the property
	// flags below ask for nothing.
	VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, nullptr, VkMemoryRequirements{4096, 256, 0}};

	DeviceMemory memory{m_device, requirements, 0};
	EXPECT_FALSE(memory.createOnHardware());
	EXPECT_FALSE(memory.isCreated());
	EXPECT_TRUE(capture.anyContains("Unable to allocate 4096 bytes (alignment:256 bytes) in the device memory"));
	EXPECT_TRUE(capture.anyContains("no memory type qualifies"));
	// A time point still at zero means that no shortage was recorded on the device.
	EXPECT_EQ(m_device->lastOutOfDeviceMemory().time_since_epoch().count(), 0);
}

/* A buffer whose device address is taken (acceleration-structure inputs, scratch, instance data) needs memory allocated
 * for device addresses: the memory of the device's allocator and hand-made memory alike carry it. */
TEST_F(DeviceMemoryTest, MemoryOfAddressableBuffersAllowsTheirDeviceAddress)
{
	ASSERT_TRUE(m_device->bufferDeviceAddressEnabled());
	const auto getAddress = reinterpret_cast< PFN_vkGetBufferDeviceAddress >(m_harness->loader().getInstanceProcAddr()(m_harness->instance().handle(), "vkGetBufferDeviceAddress"));
	ASSERT_NE(getAddress, nullptr);

	const auto addressOf = [this, getAddress] (VkBuffer buffer) {
		VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO, nullptr, buffer};

		return getAddress(m_device->handle(), &info);
	};

	// Vulkan requires the device-address usage bit on any buffer whose address is queried.
	constexpr VkBufferUsageFlags Usage{VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT};

	/* Hand-made memory. */
	{
		const auto buffer = this->createBuffer(4096, Usage);
		ASSERT_NE(buffer, VK_NULL_HANDLE);
		VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, nullptr, this->bufferRequirements(buffer)};

		// Nothing in these arguments mentions device addresses, so the memory object has to
		// request that allocation flag by itself.
		DeviceMemory memory{m_device, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT};
		ASSERT_TRUE(memory.createOnHardware());
		ASSERT_TRUE(this->bindBuffer(buffer, memory.handle(), 0));
		EXPECT_NE(addressOf(buffer), 0U);
		this->destroyBuffer(buffer);
	}

	/* A block of the allocator. */
	{
		ASSERT_NE(m_device->allocator(), nullptr);
		const auto buffer = this->createBuffer(4096, Usage);
		ASSERT_NE(buffer, VK_NULL_HANDLE);

		AllocationCreateInfo createInfo{};
		createInfo.kind = AllocationKind::Buffer;
		createInfo.usage = Usage;
		createInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
		auto * allocation = m_device->allocator()->allocate(this->bufferRequirements(buffer), createInfo);
		ASSERT_NE(allocation, nullptr);
		// An allocation is a range inside a larger block, so the bind needs its offset as well as
		// its memory handle.
		ASSERT_TRUE(this->bindBuffer(buffer, allocation->memory, allocation->offset));
		EXPECT_NE(addressOf(buffer), 0U);
		this->destroyBuffer(buffer);
		m_device->allocator()->free(allocation);
	}
}
