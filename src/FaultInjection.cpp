/*
 * Answers the engine's failure queries from one process-wide atomic that holds a single fault
 * value. Arming overwrites that value, so a new fault replaces the previous one, and the runtime
 * queries compare it with their own fault through isArmed(). The start-up and image-count queries
 * return constants.
 */
#include "FaultInjection.hpp"

#include <atomic>

namespace Ovl
{
	namespace
	{
		/* The fault a test armed; the engine's own runs never change it. */
		std::atomic< FaultInjection::RuntimeFault > ArmedRuntimeFault{FaultInjection::RuntimeFault::None};

		bool
		isArmed (FaultInjection::RuntimeFault fault) noexcept
		{
			return ArmedRuntimeFault.load(std::memory_order_acquire) == fault;
		}
	}

	void
	FaultInjection::armRuntimeFaultForTesting (RuntimeFault fault) noexcept
	{
		ArmedRuntimeFault.store(fault, std::memory_order_release);
	}

	void
	FaultInjection::configure (const Arguments & /*arguments*/) noexcept
	{
	}

	bool
	FaultInjection::startupFailureInjected (std::string_view /*step*/) noexcept
	{
		return false;
	}

	bool
	FaultInjection::swapChainOutOfVideoMemoryInjected () noexcept
	{
		return isArmed(RuntimeFault::SwapChainOutOfVideoMemory);
	}

	bool
	FaultInjection::deviceLossInjected () noexcept
	{
		return isArmed(RuntimeFault::DeviceLoss);
	}

	bool
	FaultInjection::displayLossInjected () noexcept
	{
		return isArmed(RuntimeFault::DisplayLoss);
	}

	bool
	FaultInjection::frameSubmitFailureInjected () noexcept
	{
		return isArmed(RuntimeFault::FrameSubmitFailure);
	}

	uint32_t
	FaultInjection::swapChainImageCountInjected () noexcept
	{
		return 0;
	}

	uint32_t
	FaultInjection::runtimeFailureDelay () noexcept
	{
		// None counts as armed while no fault is set, which gives 5; after DeviceLoss is armed the
		// comparison fails and the delay is 0.
		return isArmed(RuntimeFault::None) ? 5 : 0;
	}
}
