/* The input service's console commands: injection of keys, clicks, wheel and moves, and the polled state reports. */

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GamepadController.hpp"
#include "JoystickController.hpp"
#include "Manager.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"
#include "Window.hpp"

namespace Ovl::Input
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		constexpr auto ModifiersHelp{"The GLFW modifier bit mask (1 Shift, 2 Control, 4 Alt, 8 Super)."};
		constexpr auto XHelp{"Horizontal position, in PHYSICAL pixels from the left of the framebuffer."};
		constexpr auto YHelp{"Vertical position, in PHYSICAL pixels from the top of the framebuffer."};
		constexpr auto ButtonHelp{"The GLFW mouse button (0 left, 1 right, 2 middle)."};

		/* The modifier bits of the windowing library (locks included): 0 to 63. */
		constexpr uint32_t ModifierMaskLimit{64};

		/* The refusal of a key command, or nothing. */
		std::optional< std::string >
		checkModifiers (int32_t modifiers)
		{
			// The cast folds two tests into one: a negative mask turns into a huge unsigned number
			// and fails the same comparison. So 63 passes, 64 is refused, and -1 becomes
			// 4294967295 and is refused too.
			if ( static_cast< uint32_t >(modifiers) >= ModifierMaskLimit )
			{
				return "Modifiers " + std::to_string(modifiers) + " is not a GLFW modifier bit mask (0 to 63).";
			}

			return std::nullopt;
		}

		// The key is judged before the modifiers, so a call with both wrong reports only the key.
		// The lower bound also turns away -1, the library's code for an unknown key.
		std::optional< std::string >
		checkKey (int32_t key, int32_t modifiers)
		{
			if ( key < FirstKeyCode || key > LastKeyCode )
			{
				return "Key code " + std::to_string(key) + " is not a GLFW key (" + std::to_string(FirstKeyCode) + " to " + std::to_string(LastKeyCode) + ").";
			}

			return checkModifiers(modifiers);
		}

		std::optional< std::string >
		checkButton (int32_t button, int32_t modifiers)
		{
			// As with the modifiers, a negative button becomes a large unsigned value, so one
			// comparison covers both ends of the range. The last button itself is accepted.
			if ( static_cast< uint32_t >(button) > static_cast< uint32_t >(LastMouseButton) )
			{
				return "Mouse button " + std::to_string(button) + " is not a GLFW button (0 to " + std::to_string(LastMouseButton) + ").";
			}

			return checkModifiers(modifiers);
		}

		const char *
		cursorModeName (int mode) noexcept
		{
			switch ( mode )
			{
				case GLFW_CURSOR_NORMAL :
					return "NORMAL (cursor visible, not grabbed)";

				case GLFW_CURSOR_HIDDEN :
					return "HIDDEN (cursor invisible, not grabbed)";

				case GLFW_CURSOR_DISABLED :
					return "DISABLED (cursor invisible, grabbed)";

				case GLFW_CURSOR_CAPTURED :
					return "CAPTURED (cursor visible, confined)";

				default :
					return "unknown";
			}
		}

		/* " none", or a blank before each connected slot. */
		std::string
		slotList (const std::set< int32_t > & slots)
		{
			// The text starts with its own blank because callers write it right after a colon, as
			// in "(connected: none)".
			if ( slots.empty() )
			{
				return " none";
			}

			std::string list;

			// A std::set iterates in ascending order, so the report is stable whatever the order
			// of connection: slots 3 then 0 give " 0 3".
			for ( const auto slot : slots )
			{
				list += " " + std::to_string(slot);
			}

			return list;
		}

		/* The report of one slot of a device kind, read from the device first when no per-frame copy does it. */
		template< typename controller_t >
		CommandResult
		deviceReport (const char * kind, int32_t slot, const std::set< int32_t > & slots, bool perFrameCopy)
		{
			// Membership is tested before the device or its record is touched. Without this, an
			// empty slot would report a record full of zeros as if a device were there. A gamepad
			// asked for as a joystick is refused as well, since each kind has its own set.
			if ( !slots.contains(slot) )
			{
				return CommandResult::error(std::string{"No "} + kind + " at slot " + std::to_string(slot) + " (connected:" + slotList(slots) + ").");
			}

			std::string text;

			if ( perFrameCopy )
			{
				text = "Per-frame copy enabled.\n";
			}
			else
			{
				// Nobody else refreshes the slot when the per-frame copy is off, so the record
				// could be stale. Reading here writes the class-wide record, which is the one
				// getRawState() reads below.
				controller_t::readDeviceState(slot);

				text = "Per-frame copy disabled: read from the device now.\n";
			}

			// A throwaway controller is enough: the slot records are class-wide, so any instance
			// attached to the slot sees the same state as the controllers used elsewhere.
			controller_t controller;
			controller.attachDeviceID(slot);

			return CommandResult::success(text + controller.getRawState());
		}
	}

	void
	Manager::onRegisterToConsole ()
	{
		// Only the listeners learn of this press and release. The polled key table is not touched,
		// so code that polls the keyboard sees nothing; keyDown and keyUp serve that case.
		this->bindCommand("keyPress", "Injects a key press then release. It reaches Core-level bindings, never a focused CEF field (the letters run as application shortcuts).", CommandHint::None, [this] (int32_t key, int32_t modifiers) {
			if ( const auto refusal = checkKey(key, modifiers) )
			{
				return CommandResult::error(*refusal);
			}

			this->injectKeyEvent(key, modifiers, GLFW_PRESS);
			this->injectKeyEvent(key, modifiers, GLFW_RELEASE);

			return CommandResult::success("Key event injected.");
		}, Parameter{"key", "The GLFW key code (e.g. 298 for F9, 256 for Escape)."}, Parameter{"modifiers", ModifiersHelp, 0});

		this->bindCommand("keyDown", "Injects a key press and keeps the key held until keyUp. It reaches Core-level bindings, never a focused CEF field.", CommandHint::None, [this] (int32_t key, int32_t modifiers) {
			if ( const auto refusal = checkKey(key, modifiers) )
			{
				return CommandResult::error(*refusal);
			}

			// The polled state is set before the event goes out, so a listener that polls the key
			// from inside onKeyPress() already finds it down. The injected hold survives the
			// device refreshes, which would otherwise release the key at the next read.
			KeyboardController::injectKeyState(key, true);
			this->injectKeyEvent(key, modifiers, GLFW_PRESS);

			return CommandResult::success("Key held.");
		}, Parameter{"key", "The GLFW key code (e.g. 87 for W)."}, Parameter{"modifiers", ModifiersHelp, 0});

		this->bindCommand("keyUp", "Injects a key release (the end of a keyDown).", CommandHint::None, [this] (int32_t key, int32_t modifiers) {
			if ( const auto refusal = checkKey(key, modifiers) )
			{
				return CommandResult::error(*refusal);
			}

			// Same order as keyDown: the hold is lifted first, then the listeners are told. No
			// earlier keyDown is required; without one the listeners still receive a release
			// event.
			KeyboardController::injectKeyState(key, false);
			this->injectKeyEvent(key, modifiers, GLFW_RELEASE);

			return CommandResult::success("Key released.");
		}, Parameter{"key", "The GLFW key code."}, Parameter{"modifiers", ModifiersHelp, 0});

		this->bindCommand("pointerState", "Reports the pointer lock state and the GLFW cursor mode, and flags a desync between them.", CommandHint::ReadOnly, [this] () {
			// The handle is null in window-less mode as well as for an unusable window, and the
			// cursor mode can't be queried without one.
			auto * handle = this->usableHandle();

			if ( handle == nullptr )
			{
				return CommandResult::error("No usable window \u2014 pointer state is meaningless.");
			}

			const int mode = glfwGetInputMode(handle, GLFW_CURSOR);
			std::vector< Console::Output > outputs;

			outputs.emplace_back(Base::Severity::Info, std::string{"isPointerLocked(): "} + (m_pointerLocked ? "true" : "false") + " | GLFW cursor mode: " + cursorModeName(mode) +
				" | dispatch: " + (m_pointerLocked ? "relative (FPS)" : "absolute"));

			// Only the DISABLED mode matches a lock, as lockPointer() sets it. HIDDEN or CAPTURED
			// with the flag set therefore counts as a disagreement, and so does DISABLED with the
			// flag clear.
			if ( (mode == GLFW_CURSOR_DISABLED) != m_pointerLocked )
			{
				outputs.emplace_back(Base::Severity::Error, "DESYNC \u2014 the lock flag and the GLFW cursor mode disagree. This is the defect, not a display quirk.");
			}

			return CommandResult::fromOutputs(std::move(outputs), true);
		});

		this->bindCommand("gamepadState", "Reports the buttons and axes of a connected gamepad (the state the actors poll).", CommandHint::ReadOnly, [this] (int32_t slot) {
			// The per-frame flag decides whether the report trusts the existing record or reads
			// the device first, so the command works with the copy on or off.
			return deviceReport< GamepadController >("gamepad", slot, m_gamepadSlots, m_gamepadsStateCopy);
		}, Parameter{"slot", "The gamepad slot (GLFW joystick ID, 0-15)."});

		this->bindCommand("joystickState", "Reports the axes, buttons and hats of a connected joystick (the state the actors poll).", CommandHint::ReadOnly, [this] (int32_t slot) {
			return deviceReport< JoystickController >("joystick", slot, m_joystickSlots, m_joysticksStateCopy);
		}, Parameter{"slot", "The joystick slot (GLFW joystick ID, 0-15)."});

		this->bindCommand("mouseClick", "Injects a mouse click (press then release, so it cannot hold a drag nor be seen by a POLLED button state: use mousePress / mouseRelease for that).", CommandHint::None, [this] (float x, float y, int32_t button, int32_t modifiers) {
			if ( const auto refusal = checkButton(button, modifiers) )
			{
				return CommandResult::error(*refusal);
			}

			// Press and release run back to back within this one command, and neither changes the
			// polled button state nor makes a listener the tracking one.
			this->injectMouseClickEvent(x, y, button, modifiers, GLFW_PRESS);
			this->injectMouseClickEvent(x, y, button, modifiers, GLFW_RELEASE);

			return CommandResult::success("Mouse click injected.");
		}, Parameter{"x", XHelp}, Parameter{"y", YHelp}, Parameter{"button", ButtonHelp, 0}, Parameter{"modifiers", ModifiersHelp, 0});

		this->bindCommand("mousePress", "Injects a mouse button PRESS and leaves it down until mouseRelease: a drag with mouseMove, and a button held for the code that POLLS it (the player's weapons fire while the left button is held).", CommandHint::None, [this] (float x, float y, int32_t button, int32_t modifiers) {
			if ( const auto refusal = checkButton(button, modifiers) )
			{
				return CommandResult::error(*refusal);
			}

			// Set before the dispatch, so a listener polling the button during onButtonPress()
			// agrees with the event it is handling. mouseRelease must follow to lift this hold.
			PointerController::injectButtonState(button, true);
			this->injectMouseClickEvent(x, y, button, modifiers, GLFW_PRESS);

			return CommandResult::success("Mouse button press injected (it stays DOWN until mouseRelease).");
		}, Parameter{"x", XHelp}, Parameter{"y", YHelp}, Parameter{"button", ButtonHelp, 0}, Parameter{"modifiers", ModifiersHelp, 0});

		this->bindCommand("mouseRelease", "Injects a mouse button RELEASE, ending a drag started with mousePress.", CommandHint::None, [this] (float x, float y, int32_t button, int32_t modifiers) {
			if ( const auto refusal = checkButton(button, modifiers) )
			{
				return CommandResult::error(*refusal);
			}

			// The polled button goes up before the listeners hear of the release, mirroring
			// mousePress. The position given here is the one the listeners receive, whatever
			// position the press had.
			PointerController::injectButtonState(button, false);
			this->injectMouseClickEvent(x, y, button, modifiers, GLFW_RELEASE);

			return CommandResult::success("Mouse button release injected.");
		}, Parameter{"x", XHelp}, Parameter{"y", YHelp}, Parameter{"button", ButtonHelp, 0}, Parameter{"modifiers", ModifiersHelp, 0});

		// The vertical offset comes before the horizontal one on the command line because only the
		// horizontal one has a default. The call below puts them back in x, y order.
		this->bindCommand("mouseWheel", "Injects a mouse wheel scroll (as the GLFW scroll callback: to the tracking listener, else to the pointer listeners).", CommandHint::None, [this] (float x, float y, float yOffset, float xOffset, int32_t modifiers) {
			if ( const auto refusal = checkModifiers(modifiers) )
			{
				return CommandResult::error(*refusal);
			}

			this->injectMouseWheelEvent(x, y, xOffset, yOffset, modifiers);

			return CommandResult::success("Mouse wheel injected.");
		}, Parameter{"x", XHelp}, Parameter{"y", YHelp}, Parameter{"yOffset", "The vertical scroll, in wheel notches (positive: away from the user, i.e. scrolling up)."},
			Parameter{"xOffset", "The horizontal scroll, in notches.", 0.0}, Parameter{"modifiers", ModifiersHelp, 0});

		this->bindCommand("mouseMove", "Injects a pointer move (absolute dispatch; ignored by a listener in relative mode).", CommandHint::None, [this] (float x, float y) {
			// The move goes straight to the absolute listeners, even while the pointer is locked
			// or a tracking listener is set. The remembered cursor position stays as the device
			// last reported it, so later device events are not placed at the injected spot.
			this->injectPointerMoveEvent(x, y);

			return CommandResult::success("Mouse move injected.");
		}, Parameter{"x", XHelp}, Parameter{"y", YHelp});
	}
}
