#pragma once

#include <cstdint>
#include <string_view>

namespace Ovl
{
	class Arguments;

	/**
	 * @brief Hooks through which the engine core and the renderer ask whether a failure is to be simulated.
	 * @note The engine itself never simulates a fault: every query answers "no fault" unless a test of this process armed
	 * one runtime fault with armRuntimeFaultForTesting(). Any thread.
	 */
	class FaultInjection final
	{
		public:

			/** @brief The runtime faults a test may arm (one at a time). */
			enum class RuntimeFault : uint8_t
			{
				None,
				SwapChainOutOfVideoMemory,
				DeviceLoss,
				DisplayLoss,
				FrameSubmitFailure
			};

			FaultInjection () = delete;

			/**
			 * @brief Arms one runtime fault for the rest of the process, asked for without delay; None disarms it and
			 * restores the delay. A test's seam: nothing in the engine calls it. Any thread.
			 */
			static void armRuntimeFaultForTesting (RuntimeFault fault) noexcept;

			/** @brief Reads the fault options of the main process's command line. Does nothing. */
			static void configure (const Arguments & arguments) noexcept;

			/** @brief Whether the start-up step of this name is to fail. Always false. */
			[[nodiscard]]
			static bool startupFailureInjected (std::string_view step) noexcept;

			/** @brief Whether the swap chain is to run out of video memory (its recreations fail). False unless armed. */
			[[nodiscard]]
			static bool swapChainOutOfVideoMemoryInjected () noexcept;

			/** @brief Whether the device is to be lost. False unless armed. */
			[[nodiscard]]
			static bool deviceLossInjected () noexcept;

			/** @brief Whether the display is to be lost. False unless armed. */
			[[nodiscard]]
			static bool displayLossInjected () noexcept;

			/** @brief Whether a frame submission is to fail. False unless armed. */
			[[nodiscard]]
			static bool frameSubmitFailureInjected () noexcept;

			/** @brief The swap-chain image count to force, 0 for none. Always 0. */
			[[nodiscard]]
			static uint32_t swapChainImageCountInjected () noexcept;

			/** @brief The seconds of main loop after which the runtime failures are asked for: 5, or 0 while a fault is armed. */
			[[nodiscard]]
			static uint32_t runtimeFailureDelay () noexcept;
	};
}
