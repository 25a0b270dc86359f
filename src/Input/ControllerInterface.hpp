#pragma once

#include <string>

namespace Ovl::Input
{
	/**
	 * @brief A polled view of one input device: keyboard, pointer, or a joystick or gamepad slot.
	 * @note The device states live in class-wide tables of each controller kind, refreshed by the input manager before
	 * each wait for window-system events (and set by the console's injections), all on the main thread. A controller
	 * only holds its binding and tuning; any thread may read through it (each table entry is a relaxed atomic: a
	 * reader sees the previous or the latest value of an entry, with no consistency across entries).
	 */
	class ControllerInterface
	{
		public:

			ControllerInterface (const ControllerInterface & copy) = default;
			ControllerInterface (ControllerInterface && other) = default;
			ControllerInterface & operator= (const ControllerInterface & copy) = default;
			ControllerInterface & operator= (ControllerInterface && other) = default;

			virtual ~ControllerInterface () = default;

			/** @brief A disabled controller reads every key and button released and every axis centred. */
			virtual void disable (bool state) noexcept = 0;

			[[nodiscard]]
			virtual bool disabled () const noexcept = 0;

			[[nodiscard]]
			virtual bool isConnected () const noexcept = 0;

			/** @brief A text report of the device state, one line per key, button, axis or hat. */
			[[nodiscard]]
			virtual std::string getRawState () const = 0;

		protected:

			ControllerInterface () noexcept = default;
	};
}
