#pragma once

#include <cstdint>

namespace Ovl::Vulkan
{
	/**
	 * @brief The state of the swap chain, shared by the rendering thread (acquisition, presentation, recreation) and the
	 * window's resize handling; stored in a std::atomic.
	 */
	enum class SwapChainStatus : uint8_t
	{
		/** @brief No usable chain: before creation, after destruction or release of its images, after a "not ready" acquisition. */
		Uninitialized = 0,
		/** @brief Images can be acquired and presented. */
		Ready = 1,
		/** @brief The chain does not fit the window or the surface any more: the renderer must recreate it. */
		Degraded = 2,
		/** @brief A creation or recreation is running. */
		Creating = 3,
		/** @brief Creation, acquisition or presentation failed for good. */
		Failed = 4
	};

	/** @brief The enumerator's name ("Uninitialized", "Ready", ...); "Unknown" for any other value. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (SwapChainStatus status) noexcept
	{
		switch ( status )
		{
			case SwapChainStatus::Uninitialized :
				return "Uninitialized";

			case SwapChainStatus::Ready :
				return "Ready";

			case SwapChainStatus::Degraded :
				return "Degraded";

			case SwapChainStatus::Creating :
				return "Creating";

			case SwapChainStatus::Failed :
				return "Failed";
		}

		return "Unknown";
	}
}
