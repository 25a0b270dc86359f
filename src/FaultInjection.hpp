#pragma once

#include <cstdint>
#include <string_view>

namespace Ovl
{
	class Arguments;

	/**
	 * @brief Hooks through which the engine core and the renderer ask whether a failure is to be simulated.
	 * @note No fault is ever simulated: every query answers "no fault", so the callers' fault paths
	 * are never taken. Stateless; any thread.
	 */
	class FaultInjection final
	{
		public:

			FaultInjection () = delete;

			/** @brief Reads the fault options of the main process's command line. Does nothing. */
			static void configure (const Arguments & arguments) noexcept;

			/** @brief Whether the start-up step of this name is to fail. Always false. */
			[[nodiscard]]
			static bool startupFailureInjected (std::string_view step) noexcept;

			/** @brief Whether the swap chain is to run out of video memory. Always false. */
			[[nodiscard]]
			static bool swapChainOutOfVideoMemoryInjected () noexcept;

			/** @brief Whether the device is to be lost. Always false. */
			[[nodiscard]]
			static bool deviceLossInjected () noexcept;

			/** @brief Whether the display is to be lost. Always false. */
			[[nodiscard]]
			static bool displayLossInjected () noexcept;

			/** @brief Whether a frame submission is to fail. Always false. */
			[[nodiscard]]
			static bool frameSubmitFailureInjected () noexcept;

			/** @brief The swap-chain image count to force, 0 for none. Always 0. */
			[[nodiscard]]
			static uint32_t swapChainImageCountInjected () noexcept;

			/** @brief The seconds of main loop after which the runtime failures are asked for. Always 5. */
			[[nodiscard]]
			static uint32_t runtimeFailureDelay () noexcept;
	};
}
