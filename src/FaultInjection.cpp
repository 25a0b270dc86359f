#include "FaultInjection.hpp"

namespace Ovl
{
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
		return false;
	}

	bool
	FaultInjection::deviceLossInjected () noexcept
	{
		return false;
	}

	bool
	FaultInjection::displayLossInjected () noexcept
	{
		return false;
	}

	bool
	FaultInjection::frameSubmitFailureInjected () noexcept
	{
		return false;
	}

	uint32_t
	FaultInjection::swapChainImageCountInjected () noexcept
	{
		return 0;
	}

	uint32_t
	FaultInjection::runtimeFailureDelay () noexcept
	{
		return 5;
	}
}
