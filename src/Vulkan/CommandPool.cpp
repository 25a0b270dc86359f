/*
 * Wraps one Vulkan command pool: the constructor only fills the create info, createOnHardware()
 * turns it into a handle, and the buffer calls then work on that handle until it is destroyed.
 * Vulkan requires a pool to be externally synchronized, so allocation, freeing, reset and
 * destruction hold m_lock across their Vulkan call. Without a handle or a device, allocation and
 * reset report an error and freeing does nothing.
 */
#include "CommandPool.hpp"

#include "Device.hpp"
#include "Diagnostics.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	CommandPool::CommandPool (std::shared_ptr< Device > device, uint32_t queueFamilyIndex, bool transientBuffers, bool resettableBuffers) noexcept
		: AbstractDeviceDependentObject{std::move(device)}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
		m_createInfo.queueFamilyIndex = queueFamilyIndex;

		if ( transientBuffers )
		{
			m_createInfo.flags |= VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
		}

		// Without this bit, Vulkan forbids resetting a single buffer, including the implicit reset
		// when recording begins again; resetCommandBuffers() works either way.
		if ( resettableBuffers )
		{
			m_createInfo.flags |= VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
		}
	}

	CommandPool::~CommandPool ()
	{
		// Must happen here: the handle belongs to this class and is gone by the time the base
		// destructor runs.
		this->destroyFromHardware();
	}

	bool
	CommandPool::createOnHardware ()
	{
		return this->createHandle(m_handle, TracerTag, "command pool", [this] (VkDevice device, auto * handle) {
			return vkCreateCommandPool(device, &m_createInfo, nullptr, handle);
		});
	}

	bool
	CommandPool::destroyFromHardware ()
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return this->destroyHandle(m_handle, TracerTag, "command pool", [] (VkDevice device, auto handle) {
			vkDestroyCommandPool(device, handle, nullptr);
		});
	}

	VkCommandBuffer
	CommandPool::allocateCommandBuffer (bool primaryLevel) const
	{
		VkCommandBufferAllocateInfo allocateInfo{};
		allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
		allocateInfo.commandPool = m_handle;
		allocateInfo.level = primaryLevel ? VK_COMMAND_BUFFER_LEVEL_PRIMARY : VK_COMMAND_BUFFER_LEVEL_SECONDARY;
		allocateInfo.commandBufferCount = 1;

		VkCommandBuffer commandBuffer{VK_NULL_HANDLE};

		const std::lock_guard< std::mutex > guard{m_lock};

		// The device is only dereferenced once both tests pass; otherwise a substitute error code
		// sends the case through the same trace as a real Vulkan failure.
		const auto result = m_handle != VK_NULL_HANDLE && this->hasDevice() ? vkAllocateCommandBuffers(this->device()->handle(), &allocateInfo, &commandBuffer) : VK_ERROR_INITIALIZATION_FAILED;

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to allocate a command buffer : " << vkResultToCString(result) << " !";

			return VK_NULL_HANDLE;
		}

		return commandBuffer;
	}

	void
	CommandPool::freeCommandBuffer (VkCommandBuffer commandBuffer) const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		// A buffer freed after its pool is skipped, since destroying the pool already released it.
		if ( commandBuffer != VK_NULL_HANDLE && m_handle != VK_NULL_HANDLE && this->hasDevice() )
		{
			vkFreeCommandBuffers(this->device()->handle(), m_handle, 1, &commandBuffer);
		}
	}

	bool
	CommandPool::resetCommandBuffers (bool releaseResources) const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		// Vulkan requires that no buffer of the pool is still pending execution here. With flag 0
		// the pool keeps its memory for the next recordings.
		const auto result = m_handle != VK_NULL_HANDLE && this->hasDevice()
			? vkResetCommandPool(this->device()->handle(), m_handle, releaseResources ? VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT : 0)
			: VK_ERROR_INITIALIZATION_FAILED;

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to reset the command pool : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}
}
