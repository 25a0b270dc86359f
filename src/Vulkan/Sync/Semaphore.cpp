/*
 * Creates and destroys one semaphore by passing the Vulkan call as a lambda to inherited helpers,
 * together with the handle member they work on.
 */
#include "Semaphore.hpp"

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan::Sync
{
	Semaphore::Semaphore (std::shared_ptr< Device > device, VkSemaphoreCreateFlags flags) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_createInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, flags}
	{
	}

	Semaphore::~Semaphore ()
	{
		// Called here because a virtual call from the base destructor would no longer reach this
		// override.
		this->destroyFromHardware();
	}

	bool
	Semaphore::createOnHardware ()
	{
		return this->createHandle(m_handle, TracerTag, "semaphore", [this] (VkDevice device, auto * handle) {
			return vkCreateSemaphore(device, &m_createInfo, nullptr, handle);
		});
	}

	bool
	Semaphore::destroyFromHardware ()
	{
		return this->destroyHandle(m_handle, TracerTag, "semaphore", [] (VkDevice device, auto handle) {
			vkDestroySemaphore(device, handle, nullptr);
		});
	}
}
