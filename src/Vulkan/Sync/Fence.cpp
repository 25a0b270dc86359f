/*
 * Wraps a fence that lets the CPU learn when submitted GPU work has finished. The member waits
 * share waitSignalled(), which handles the missing device, the lost device, the time-out and the
 * other failures; waitAndReset() adds the reset that a fence needs before its next submission. The
 * two static waits work on raw handles from a given device and need no Fence object. Time-outs are
 * in nanoseconds, so 1 ms is 1000000, and 0 checks the state without blocking.
 */
#include "Fence.hpp"

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan::Sync
{
	const char *
	to_cstring (FenceStatus status) noexcept
	{
		switch ( status )
		{
			case FenceStatus::Ready : return "Ready";
			case FenceStatus::Busy : return "Busy";
			case FenceStatus::Error : return "Error";
			default : return "Unknown";
		}
	}

	// The flags are kept for createOnHardware(), so a fence built with the signalled bit starts
	// signalled each time it is created.
	Fence::Fence (std::shared_ptr< Device > device, VkFenceCreateFlags flags) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_createInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, flags}
	{
	}

	Fence::~Fence ()
	{
		this->destroyFromHardware();
	}

	bool
	Fence::createOnHardware ()
	{
		return this->createHandle(m_handle, TracerTag, "fence", [this] (VkDevice device, auto * handle) {
			return vkCreateFence(device, &m_createInfo, nullptr, handle);
		});
	}

	bool
	Fence::destroyFromHardware ()
	{
		return this->destroyHandle(m_handle, TracerTag, "fence", [] (VkDevice device, auto handle) {
			vkDestroyFence(device, handle, nullptr);
		});
	}

	FenceStatus
	Fence::getStatus () const
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to get status from this fence !";

			return FenceStatus::Error;
		}

		const auto device = this->device();

		switch ( const auto result = vkGetFenceStatus(device->handle(), m_handle) )
		{
			case VK_SUCCESS :
				return FenceStatus::Ready;

			case VK_NOT_READY :
				return FenceStatus::Busy;

			default :
				// A lost device can first show up in a plain status query, so the diagnostics are
				// dumped here as well as in waitSignalled().
				if ( result == VK_ERROR_DEVICE_LOST )
				{
					device->dumpDeviceLostDiagnostics("Fence::getStatus");
				}

				return FenceStatus::Error;
		}
	}

	bool
	Fence::reset () const
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to reset this fence !";

			return false;
		}

		const auto device = this->device();

		// Vulkan forbids resetting a fence that a pending submission still uses, so callers wait
		// for that work first.
		if ( device->isDeviceLost() )
		{
			return false;
		}

		if ( const auto result = vkResetFences(device->handle(), 1, &m_handle); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to reset the fence : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	bool
	Fence::waitSignalled (uint64_t timeoutNanoseconds, const char * location, bool timeoutHasItsOwnMessage) const
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to use this fence !";

			return false;
		}

		const auto device = this->device();

		if ( device->isDeviceLost() )
		{
			return false;
		}

		const auto result = vkWaitForFences(device->handle(), 1, &m_handle, VK_TRUE, timeoutNanoseconds);

		// Only waitAndReset() asks for this message, which gives the duration. For wait(), a
		// time-out falls to the next test and is traced by its result name.
		if ( result == VK_TIMEOUT && timeoutHasItsOwnMessage )
		{
			TraceError{TracerTag} << "The fence exceeded the waiting timeout (" << timeoutNanoseconds << " ns) !";

			return false;
		}

		// VK_TIMEOUT is a positive code, not a negative error, so comparing with VK_SUCCESS is
		// what makes a time-out count as a failure here.
		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to wait the fence : " << vkResultToCString(result) << " !";

			if ( result == VK_ERROR_DEVICE_LOST )
			{
				device->dumpDeviceLostDiagnostics(location);
			}

			return false;
		}

		return true;
	}

	bool
	Fence::wait (uint64_t timeoutNanoseconds) const
	{
		return this->waitSignalled(timeoutNanoseconds, "Fence::wait", false);
	}

	bool
	Fence::waitAndReset (uint64_t timeoutNanoseconds) const
	{
		if ( !this->waitSignalled(timeoutNanoseconds, "Fence::waitAndReset", true) )
		{
			return false;
		}

		// Reached only once the fence has signalled. Resetting after a time-out would touch a
		// fence that the GPU may still have to signal.
		if ( const auto result = vkResetFences(this->device()->handle(), 1, &m_handle); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to reset the fence : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	bool
	Fence::waitForAll (const Device & device, std::span< const VkFence > fences, uint64_t timeoutNanoseconds)
	{
		// Vulkan requires at least one fence per wait, so an empty list is answered here: with
		// nothing pending, all are done.
		if ( fences.empty() )
		{
			return true;
		}

		if ( const auto result = vkWaitForFences(device.handle(), static_cast< uint32_t >(fences.size()), fences.data(), VK_TRUE, timeoutNanoseconds); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to wait fences : " << vkResultToCString(result) << " !";

			return false;
		}

		return true;
	}

	VkFence
	Fence::waitForAnyOf (const Device & device, std::span< const VkFence > fences, uint64_t timeoutNanoseconds)
	{
		if ( fences.empty() )
		{
			// Null also stands for a time-out or a failure, so a caller that must tell these apart
			// checks for an empty list itself.
			return VK_NULL_HANDLE;
		}

		// VK_FALSE ends the wait at the first signalled fence, but the call doesn't say which one
		// it was.
		if ( const auto result = vkWaitForFences(device.handle(), static_cast< uint32_t >(fences.size()), fences.data(), VK_FALSE, timeoutNanoseconds); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to wait fences : " << vkResultToCString(result) << " !";

			return VK_NULL_HANDLE;
		}

		for ( const auto fence : fences )
		{
			// Asks each fence in turn to find one that is signalled. With the states busy,
			// signalled, signalled, the second fence is returned, even if the third finished
			// earlier.
			if ( vkGetFenceStatus(device.handle(), fence) == VK_SUCCESS )
			{
				return fence;
			}
		}

		return VK_NULL_HANDLE;
	}
}
