#pragma once

#include <cstdint>
#include <string>

#include "ButtonTableController.hpp"
#include "Types.hpp"

struct GLFWwindow;

namespace Ovl::Input
{
	/**
	 * @brief The polled mouse buttons 0 to 7, read by any thread.
	 * @note A button held by injection (the console) stays down across the device refreshes until released by injection.
	 * The class-wide setters and readDeviceState() run on the main thread.
	 */
	class PointerController final : public ButtonTableController< PointerController, 8 >
	{
		public:

			/** @brief The number of entries of the tables: buttons 0 to 7. */
			static constexpr size_t ButtonCount{EntryCount};

			PointerController () noexcept = default;

			/** @brief "Pointer mapping.\n", then "Button #<n> : Pressed" or " : Released" per line for the buttons 0 to 7. */
			[[nodiscard]]
			std::string getRawState () const override;

			/** @brief False above 7 or when disabled; else the button's state. */
			[[nodiscard]]
			bool isButtonPressed (MouseButton button) const noexcept { return this->isEntryPressed(button); }

			/** @brief True above 7 or when disabled; else whether the button is up. */
			[[nodiscard]]
			bool isButtonReleased (MouseButton button) const noexcept { return !this->isEntryPressed(button); }

			/** @brief False when disabled; else whether any button is down. */
			[[nodiscard]]
			bool isAnyButtonPressed () const noexcept { return this->isAnyEntryPressed(); }

			/** @brief Holds or releases a button by injection: both the injected and the read state (others than 0 to 7 are ignored). Main thread. */
			static void injectButtonState (int32_t button, bool pressed) noexcept { injectEntryState(button, pressed); }

			/** @brief Refreshes the read state from the window's buttons (sticky: a click since the last read reads pressed once), merged with the injected buttons. Main thread. */
			static void readDeviceState (GLFWwindow * window) noexcept;

			/** @brief Releases every button, injected ones included. Main thread. */
			static void resetState () noexcept { resetEntries(); }
	};
}
