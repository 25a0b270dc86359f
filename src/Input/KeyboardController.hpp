#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "ControllerInterface.hpp"

struct GLFWwindow;

namespace Ovl::Input
{
	/**
	 * @brief The polled keyboard: one state per key code 0 to 348, read by any thread.
	 * @note A key held by injection (the console) stays down across the device refreshes until released by injection.
	 * The class-wide setters and readDeviceState() run on the main thread.
	 */
	class KeyboardController final : public ControllerInterface
	{
		public:

			/** @brief The number of entries of the tables: key codes 0 to 348. */
			static constexpr size_t KeyCount{349};

			KeyboardController () noexcept = default;

			void disable (bool state) noexcept override { m_disabled = state; }

			[[nodiscard]]
			bool disabled () const noexcept override { return m_disabled; }

			[[nodiscard]]
			bool isConnected () const noexcept override { return true; }

			/** @brief "Keyboard mapping.\n", then "Key #<code> : Pressed" or " : Released" per line for the codes 32 to 348. */
			[[nodiscard]]
			std::string getRawState () const override;

			/** @brief False outside 0 to 348 or when disabled; else the key's state. */
			[[nodiscard]]
			bool isKeyPressed (int32_t key) const noexcept;

			/** @brief True outside 0 to 348 or when disabled; else whether the key is up. */
			[[nodiscard]]
			bool isKeyReleased (int32_t key) const noexcept;

			/** @brief False when disabled; else whether any key is down. */
			[[nodiscard]]
			bool isAnyKeyPressed () const noexcept;

			/** @brief Sets the state read by the getters (codes outside 0 to 348 are ignored). Main thread. */
			static void changeKeyState (int32_t key, bool pressed) noexcept;

			/** @brief Holds or releases a key by injection: both the injected and the read state (codes outside 0 to 348 are ignored). Main thread. */
			static void injectKeyState (int32_t key, bool pressed) noexcept;

			/**
			 * @brief Refreshes the read state from the window's keys (a key pressed and released since the last read reads
			 * pressed once, with the window's sticky keys on), merged with the injected keys. Main thread.
			 */
			static void readDeviceState (GLFWwindow * window) noexcept;

			/** @brief Releases every key, injected ones included (a new session of a test or a tool). Main thread. */
			static void resetState () noexcept;

		private:

			static std::array< std::atomic_bool, KeyCount > s_deviceState;
			static std::array< std::atomic_bool, KeyCount > s_injectedState;

			bool m_disabled{false};
	};
}
