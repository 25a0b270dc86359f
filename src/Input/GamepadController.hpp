#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "GameDeviceController.hpp"
#include "Types.hpp"

struct GLFWgamepadstate;

namespace Ovl::Input
{
	/**
	 * @brief A polled gamepad (a device with a gamepad mapping) in one slot: 15 buttons and 6 axes in the windowing
	 * library's gamepad layout.
	 * @note The slot records are class-wide, written on the main thread and read by any thread.
	 */
	class GamepadController final : public GameDeviceController
	{
		public:

			static constexpr size_t ButtonCount{15};
			static constexpr size_t AxisCount{6};

			/** @brief The state of one slot: the library's button bytes (1 when down) and its axes. */
			struct DeviceState
			{
				std::array< std::atomic_uint8_t, ButtonCount > buttons{};
				std::array< std::atomic< float >, AxisCount > axes{};
			};

			GamepadController () noexcept : GameDeviceController{"GamepadController"} { }

			/** @brief "No gamepad connected !\n" when unbound; else the slot's buttons then axes, one per line. */
			[[nodiscard]]
			std::string getRawState () const override;

			/** @brief Whether the button is down: usable and its byte equals 1. */
			[[nodiscard]]
			bool isButtonPressed (GamepadButton button) const noexcept;

			/** @brief The raw axis value; 0 when not usable or the axis is above 5. */
			[[nodiscard]]
			float axisValue (GamepadAxis axis) const noexcept;

			/** @brief Reads the slot's gamepad state from the windowing library; a device that does not answer is traced (Error) and the slot keeps its values. Main thread. */
			static void readDeviceState (int32_t deviceID);

			/** @brief Replaces the slot's buttons and axes (ids outside 0 to 15 are ignored). Main thread. */
			static void storeDeviceState (int32_t deviceID, const GLFWgamepadstate & state) noexcept;

			/** @brief The slot's buttons and axes back to zero. Main thread. */
			static void clearDeviceState (int32_t deviceID) noexcept;

		private:

			static std::array< DeviceState, SlotCount > s_devicesState;
	};
}
