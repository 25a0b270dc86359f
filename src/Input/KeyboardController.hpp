#pragma once

#include <cstdint>
#include <string>

#include "ButtonTableController.hpp"

struct GLFWwindow;

namespace Ovl::Input
{
	/**
	 * @brief The polled keyboard: one state per key code 0 to 348, read by any thread.
	 * @note A key held by injection (the console) stays down across the device refreshes until released by injection.
	 * The class-wide setters and readDeviceState() run on the main thread.
	 */
	class KeyboardController final : public ButtonTableController< KeyboardController, 349 >
	{
		public:

			/** @brief The number of entries of the tables: key codes 0 to 348. */
			static constexpr size_t KeyCount{EntryCount};

			KeyboardController () noexcept = default;

			/** @brief "Keyboard mapping.\n", then "Key #<code> : Pressed" or " : Released" per line for the codes 32 to 348. */
			[[nodiscard]]
			std::string getRawState () const override;

			/** @brief False outside 0 to 348 or when disabled; else the key's state. */
			[[nodiscard]]
			bool isKeyPressed (int32_t key) const noexcept { return this->isEntryPressed(key); }

			/** @brief True outside 0 to 348 or when disabled; else whether the key is up. */
			[[nodiscard]]
			bool isKeyReleased (int32_t key) const noexcept { return !this->isEntryPressed(key); }

			/** @brief False when disabled; else whether any key is down. */
			[[nodiscard]]
			bool isAnyKeyPressed () const noexcept { return this->isAnyEntryPressed(); }

			/** @brief Sets the state read by the getters (codes outside 0 to 348 are ignored). Main thread. */
			static void changeKeyState (int32_t key, bool pressed) noexcept { changeEntryState(key, pressed); }

			/** @brief Holds or releases a key by injection: both the injected and the read state (codes outside 0 to 348 are ignored). Main thread. */
			static void injectKeyState (int32_t key, bool pressed) noexcept { injectEntryState(key, pressed); }

			/**
			 * @brief Refreshes the read state from the window's keys (a key pressed and released since the last read reads
			 * pressed once, with the window's sticky keys on), merged with the injected keys. Main thread.
			 */
			static void readDeviceState (GLFWwindow * window) noexcept;

			/** @brief Releases every key, injected ones included (a new session of a test or a tool). Main thread. */
			static void resetState () noexcept { resetEntries(); }
	};
}
