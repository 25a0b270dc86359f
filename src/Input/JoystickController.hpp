#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "GameDeviceController.hpp"
#include "Types.hpp"

namespace Ovl::Input
{
	/**
	 * @brief A polled plain joystick (a device without a gamepad mapping) in one slot: 6 axes, 16 buttons, 4 hats.
	 * @note The slot records are class-wide, written on the main thread and read by any thread.
	 */
	class JoystickController final : public GameDeviceController
	{
		public:

			static constexpr size_t AxisCount{6};
			static constexpr size_t ButtonCount{16};
			static constexpr size_t HatCount{4};

			/** @brief The state of one slot. */
			struct DeviceState
			{
				std::array< std::atomic< float >, AxisCount > axes{};
				std::array< std::atomic_bool, ButtonCount > buttons{};
				std::array< std::atomic_uint8_t, HatCount > hats{};
			};

			JoystickController () noexcept : GameDeviceController{"JoystickController"} { }

			/** @brief "No joystick connected !\n" when unbound; else the slot's axes, buttons and hats, one per line. */
			[[nodiscard]]
			std::string getRawState () const override;

			/** @brief 0 when unbound, disabled or the axis is above 5; else the axis value times the sensitivity outside the dead zone (inside or on its bounds: 0). */
			[[nodiscard]]
			float axeValue (JoystickAxis axis) const noexcept;

			/** @brief False when unbound, disabled or the button is above 15; else the button's state. */
			[[nodiscard]]
			bool isButtonPressed (int32_t button) const noexcept;

			/** @brief True when unbound, disabled or the button is above 15; else whether the button is up. */
			[[nodiscard]]
			bool isButtonReleased (int32_t button) const noexcept;

			/** @brief The hat's bits (JoystickHatDirection); 0 (centred) when unbound, disabled or the hat is above 3. */
			[[nodiscard]]
			uint8_t hatValue (int32_t hat) const noexcept;

			/** @brief Copies the device's axes, buttons and hats from the windowing library into the slot (ids above 15 are ignored). Main thread. */
			static void readDeviceState (int32_t deviceID) noexcept;

			/**
			 * @brief Copies reported arrays into the slot: the first 6 axes, 16 buttons (pressed when the value is 1) and
			 * 4 hats; entries beyond the reported counts keep their values. Ids outside 0 to 15 are ignored. Main thread.
			 */
			static void storeDeviceState (int32_t deviceID, std::span< const float > axes, std::span< const unsigned char > buttons, std::span< const unsigned char > hats) noexcept;

			/** @brief The slot back to zero (released, centred). Main thread. */
			static void clearDeviceState (int32_t deviceID) noexcept;

		private:

			[[nodiscard]]
			const DeviceState * boundState () const noexcept;

			static std::array< DeviceState, SlotCount > s_devicesState;
	};
}
