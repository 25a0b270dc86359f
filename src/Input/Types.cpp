/*
 * Translates input codes to names and back, and key codes to the virtual-key codes of Windows and
 * web browsers. One macro list per enumeration feeds both the compile-time checks against GLFW and
 * the name table, so the two cannot drift apart. The to_cstring overloads search a table by value
 * through nameOf; convertKey and convertModKey search the same tables by name through valueOf, so
 * a name printed by the first can be read back by the second. All data is constant: the functions
 * share no changing state and can be called in any order.
 */
#include "Types.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "PlatformSpecific/WindowingLibrary.hpp"

namespace Ovl::Input
{
	namespace
	{
		/* Every named value with the windowing library's constant it must equal. Each list serves the name
		 * table and the compile-time checks below. */
#define OVL_INPUT_KEYS(entry) \
	entry(KeySpace, GLFW_KEY_SPACE) \
	entry(KeyApostrophe, GLFW_KEY_APOSTROPHE) \
	entry(KeyComma, GLFW_KEY_COMMA) \
	entry(KeyMinus, GLFW_KEY_MINUS) \
	entry(KeyPeriod, GLFW_KEY_PERIOD) \
	entry(KeySlash, GLFW_KEY_SLASH) \
	entry(Key0, GLFW_KEY_0) \
	entry(Key1, GLFW_KEY_1) \
	entry(Key2, GLFW_KEY_2) \
	entry(Key3, GLFW_KEY_3) \
	entry(Key4, GLFW_KEY_4) \
	entry(Key5, GLFW_KEY_5) \
	entry(Key6, GLFW_KEY_6) \
	entry(Key7, GLFW_KEY_7) \
	entry(Key8, GLFW_KEY_8) \
	entry(Key9, GLFW_KEY_9) \
	entry(KeySemicolon, GLFW_KEY_SEMICOLON) \
	entry(KeyEqual, GLFW_KEY_EQUAL) \
	entry(KeyA, GLFW_KEY_A) \
	entry(KeyB, GLFW_KEY_B) \
	entry(KeyC, GLFW_KEY_C) \
	entry(KeyD, GLFW_KEY_D) \
	entry(KeyE, GLFW_KEY_E) \
	entry(KeyF, GLFW_KEY_F) \
	entry(KeyG, GLFW_KEY_G) \
	entry(KeyH, GLFW_KEY_H) \
	entry(KeyI, GLFW_KEY_I) \
	entry(KeyJ, GLFW_KEY_J) \
	entry(KeyK, GLFW_KEY_K) \
	entry(KeyL, GLFW_KEY_L) \
	entry(KeyM, GLFW_KEY_M) \
	entry(KeyN, GLFW_KEY_N) \
	entry(KeyO, GLFW_KEY_O) \
	entry(KeyP, GLFW_KEY_P) \
	entry(KeyQ, GLFW_KEY_Q) \
	entry(KeyR, GLFW_KEY_R) \
	entry(KeyS, GLFW_KEY_S) \
	entry(KeyT, GLFW_KEY_T) \
	entry(KeyU, GLFW_KEY_U) \
	entry(KeyV, GLFW_KEY_V) \
	entry(KeyW, GLFW_KEY_W) \
	entry(KeyX, GLFW_KEY_X) \
	entry(KeyY, GLFW_KEY_Y) \
	entry(KeyZ, GLFW_KEY_Z) \
	entry(KeyLeftBracket, GLFW_KEY_LEFT_BRACKET) \
	entry(KeyBackSlash, GLFW_KEY_BACKSLASH) \
	entry(KeyRightBracket, GLFW_KEY_RIGHT_BRACKET) \
	entry(KeyGraveAccent, GLFW_KEY_GRAVE_ACCENT) \
	entry(KeyWorld1, GLFW_KEY_WORLD_1) \
	entry(KeyWorld2, GLFW_KEY_WORLD_2) \
	entry(KeyEscape, GLFW_KEY_ESCAPE) \
	entry(KeyEnter, GLFW_KEY_ENTER) \
	entry(KeyTab, GLFW_KEY_TAB) \
	entry(KeyBackspace, GLFW_KEY_BACKSPACE) \
	entry(KeyInsert, GLFW_KEY_INSERT) \
	entry(KeyDelete, GLFW_KEY_DELETE) \
	entry(KeyRight, GLFW_KEY_RIGHT) \
	entry(KeyLeft, GLFW_KEY_LEFT) \
	entry(KeyDown, GLFW_KEY_DOWN) \
	entry(KeyUp, GLFW_KEY_UP) \
	entry(KeyPageUp, GLFW_KEY_PAGE_UP) \
	entry(KeyPageDown, GLFW_KEY_PAGE_DOWN) \
	entry(KeyHome, GLFW_KEY_HOME) \
	entry(KeyEnd, GLFW_KEY_END) \
	entry(KeyCapsLock, GLFW_KEY_CAPS_LOCK) \
	entry(KeyScrollLock, GLFW_KEY_SCROLL_LOCK) \
	entry(KeyNumLock, GLFW_KEY_NUM_LOCK) \
	entry(KeyPrintScreen, GLFW_KEY_PRINT_SCREEN) \
	entry(KeyPause, GLFW_KEY_PAUSE) \
	entry(KeyF1, GLFW_KEY_F1) \
	entry(KeyF2, GLFW_KEY_F2) \
	entry(KeyF3, GLFW_KEY_F3) \
	entry(KeyF4, GLFW_KEY_F4) \
	entry(KeyF5, GLFW_KEY_F5) \
	entry(KeyF6, GLFW_KEY_F6) \
	entry(KeyF7, GLFW_KEY_F7) \
	entry(KeyF8, GLFW_KEY_F8) \
	entry(KeyF9, GLFW_KEY_F9) \
	entry(KeyF10, GLFW_KEY_F10) \
	entry(KeyF11, GLFW_KEY_F11) \
	entry(KeyF12, GLFW_KEY_F12) \
	entry(KeyF13, GLFW_KEY_F13) \
	entry(KeyF14, GLFW_KEY_F14) \
	entry(KeyF15, GLFW_KEY_F15) \
	entry(KeyF16, GLFW_KEY_F16) \
	entry(KeyF17, GLFW_KEY_F17) \
	entry(KeyF18, GLFW_KEY_F18) \
	entry(KeyF19, GLFW_KEY_F19) \
	entry(KeyF20, GLFW_KEY_F20) \
	entry(KeyF21, GLFW_KEY_F21) \
	entry(KeyF22, GLFW_KEY_F22) \
	entry(KeyF23, GLFW_KEY_F23) \
	entry(KeyF24, GLFW_KEY_F24) \
	entry(KeyF25, GLFW_KEY_F25) \
	entry(KeyPad0, GLFW_KEY_KP_0) \
	entry(KeyPad1, GLFW_KEY_KP_1) \
	entry(KeyPad2, GLFW_KEY_KP_2) \
	entry(KeyPad3, GLFW_KEY_KP_3) \
	entry(KeyPad4, GLFW_KEY_KP_4) \
	entry(KeyPad5, GLFW_KEY_KP_5) \
	entry(KeyPad6, GLFW_KEY_KP_6) \
	entry(KeyPad7, GLFW_KEY_KP_7) \
	entry(KeyPad8, GLFW_KEY_KP_8) \
	entry(KeyPad9, GLFW_KEY_KP_9) \
	entry(KeyPadDecimal, GLFW_KEY_KP_DECIMAL) \
	entry(KeyPadDivide, GLFW_KEY_KP_DIVIDE) \
	entry(KeyPadMultiply, GLFW_KEY_KP_MULTIPLY) \
	entry(KeyPadSubtract, GLFW_KEY_KP_SUBTRACT) \
	entry(KeyPadAdd, GLFW_KEY_KP_ADD) \
	entry(KeyPadEnter, GLFW_KEY_KP_ENTER) \
	entry(KeyPadEqual, GLFW_KEY_KP_EQUAL) \
	entry(KeyLeftShift, GLFW_KEY_LEFT_SHIFT) \
	entry(KeyLeftControl, GLFW_KEY_LEFT_CONTROL) \
	entry(KeyLeftAlt, GLFW_KEY_LEFT_ALT) \
	entry(KeyLeftSuper, GLFW_KEY_LEFT_SUPER) \
	entry(KeyRightShift, GLFW_KEY_RIGHT_SHIFT) \
	entry(KeyRightControl, GLFW_KEY_RIGHT_CONTROL) \
	entry(KeyRightAlt, GLFW_KEY_RIGHT_ALT) \
	entry(KeyRightSuper, GLFW_KEY_RIGHT_SUPER) \
	entry(KeyMenu, GLFW_KEY_MENU) \
	entry(KeyUnknown, GLFW_KEY_UNKNOWN)

// The library has no constant for the empty mask, so ModKeyUnknown is checked against a plain 0.
// Its row gives the value 0 a name; a combination such as 3 (shift and control) has no row and so
// no name.
#define OVL_INPUT_MODIFIERS(entry) \
	entry(ModKeyShift, GLFW_MOD_SHIFT) \
	entry(ModKeyControl, GLFW_MOD_CONTROL) \
	entry(ModKeyAlt, GLFW_MOD_ALT) \
	entry(ModKeySuper, GLFW_MOD_SUPER) \
	entry(ModKeyCapsLock, GLFW_MOD_CAPS_LOCK) \
	entry(ModKeyNumLock, GLFW_MOD_NUM_LOCK) \
	entry(ModKeyUnknown, 0)

// The library names the first three buttons and numbers the rest from 1, so GLFW_MOUSE_BUTTON_4
// has the value 3, as Button4Extra does.
#define OVL_INPUT_MOUSE_BUTTONS(entry) \
	entry(Button1Left, GLFW_MOUSE_BUTTON_LEFT) \
	entry(Button2Right, GLFW_MOUSE_BUTTON_RIGHT) \
	entry(Button3Middle, GLFW_MOUSE_BUTTON_MIDDLE) \
	entry(Button4Extra, GLFW_MOUSE_BUTTON_4) \
	entry(Button5Extra, GLFW_MOUSE_BUTTON_5) \
	entry(Button6Extra, GLFW_MOUSE_BUTTON_6) \
	entry(Button7Extra, GLFW_MOUSE_BUTTON_7) \
	entry(Button8Extra, GLFW_MOUSE_BUTTON_8)

// The library has no constants for the axes of a plain joystick. The numbers written here only pin
// each enumerator to its position in the reported axis array.
#define OVL_INPUT_JOYSTICK_AXES(entry) \
	entry(AxisX, 0) \
	entry(AxisY, 1) \
	entry(AxisZ, 2) \
	entry(ThrottleA, 3) \
	entry(ThrottleB, 4) \
	entry(ThrottleC, 5)

// A diagonal is the sum of two hat bits: up 1 and right 2 make UpRight 3. The library writes the
// horizontal part first and the enumerators the vertical one, with the same value.
#define OVL_INPUT_HAT_DIRECTIONS(entry) \
	entry(JoystickHatDirection::Center, GLFW_HAT_CENTERED) \
	entry(JoystickHatDirection::Up, GLFW_HAT_UP) \
	entry(JoystickHatDirection::Right, GLFW_HAT_RIGHT) \
	entry(JoystickHatDirection::UpRight, GLFW_HAT_RIGHT_UP) \
	entry(JoystickHatDirection::Down, GLFW_HAT_DOWN) \
	entry(JoystickHatDirection::DownRight, GLFW_HAT_RIGHT_DOWN) \
	entry(JoystickHatDirection::Left, GLFW_HAT_LEFT) \
	entry(JoystickHatDirection::UpLeft, GLFW_HAT_LEFT_UP) \
	entry(JoystickHatDirection::DownLeft, GLFW_HAT_LEFT_DOWN)

#define OVL_INPUT_GAMEPAD_AXES(entry) \
	entry(AxisLeftX, GLFW_GAMEPAD_AXIS_LEFT_X) \
	entry(AxisLeftY, GLFW_GAMEPAD_AXIS_LEFT_Y) \
	entry(AxisRightX, GLFW_GAMEPAD_AXIS_RIGHT_X) \
	entry(AxisRightY, GLFW_GAMEPAD_AXIS_RIGHT_Y) \
	entry(AxisLeftTrigger, GLFW_GAMEPAD_AXIS_LEFT_TRIGGER) \
	entry(AxisRightTrigger, GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER)

// The number of rows is checked for the key list alone. An enumerator left out of this list still
// compiles, and to_cstring then returns null for it.
#define OVL_INPUT_GAMEPAD_BUTTONS(entry) \
	entry(ButtonA, GLFW_GAMEPAD_BUTTON_A) \
	entry(ButtonB, GLFW_GAMEPAD_BUTTON_B) \
	entry(ButtonX, GLFW_GAMEPAD_BUTTON_X) \
	entry(ButtonY, GLFW_GAMEPAD_BUTTON_Y) \
	entry(ButtonLeftBumper, GLFW_GAMEPAD_BUTTON_LEFT_BUMPER) \
	entry(ButtonRightBumper, GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER) \
	entry(ButtonBack, GLFW_GAMEPAD_BUTTON_BACK) \
	entry(ButtonStart, GLFW_GAMEPAD_BUTTON_START) \
	entry(ButtonGuide, GLFW_GAMEPAD_BUTTON_GUIDE) \
	entry(ButtonLeftThumb, GLFW_GAMEPAD_BUTTON_LEFT_THUMB) \
	entry(ButtonRightThumb, GLFW_GAMEPAD_BUTTON_RIGHT_THUMB) \
	entry(ButtonDPadUp, GLFW_GAMEPAD_BUTTON_DPAD_UP) \
	entry(ButtonDPadRight, GLFW_GAMEPAD_BUTTON_DPAD_RIGHT) \
	entry(ButtonDPadDown, GLFW_GAMEPAD_BUTTON_DPAD_DOWN) \
	entry(ButtonDPadLeft, GLFW_GAMEPAD_BUTTON_DPAD_LEFT)

// The cast lets scoped and unscoped enumerators be compared with the library's integer constants.
// The # operator takes its argument unexpanded, so a failing check shows both names and not their
// numbers.
#define OVL_INPUT_CHECK(value, libraryValue) static_assert(static_cast< int >(value) == (libraryValue), #value " differs from the windowing library's " #libraryValue);
// The spelling of the enumerator becomes the name in the table, so renaming an enumerator also
// changes the text that to_cstring returns and convertKey or convertModKey accepts.
#define OVL_INPUT_NAME(value, libraryValue) {value, #value},
// A scoped enumerator is written with its enumeration in front, which the name must not show.
// sizeof counts the terminating null, so 23 - 1 = 22 characters are skipped and
// "JoystickHatDirection::Up" becomes "Up". The pointer stays inside the same literal.
#define OVL_INPUT_SCOPED_NAME(value, libraryValue) {value, &(#value)[sizeof("JoystickHatDirection::") - 1]},

		// Each row expands to one static_assert, so a library header with a different value stops
		// the build and names the row.
		OVL_INPUT_KEYS(OVL_INPUT_CHECK)
		OVL_INPUT_MODIFIERS(OVL_INPUT_CHECK)
		OVL_INPUT_MOUSE_BUTTONS(OVL_INPUT_CHECK)
		OVL_INPUT_JOYSTICK_AXES(OVL_INPUT_CHECK)
		OVL_INPUT_HAT_DIRECTIONS(OVL_INPUT_CHECK)
		OVL_INPUT_GAMEPAD_AXES(OVL_INPUT_CHECK)
		OVL_INPUT_GAMEPAD_BUTTONS(OVL_INPUT_CHECK)

		static_assert(LastKeyCode == GLFW_KEY_LAST, "The keyboard tables end at the library's last key.");
		// The row checks compare known values and cannot notice a button added by the library.
		// This one can, because the library's last constant would move.
		static_assert(LastMouseButton == GLFW_MOUSE_BUTTON_LAST, "The pointer tables end at the library's last button.");
		static_assert(ButtonDPadLeft == GLFW_GAMEPAD_BUTTON_LAST && AxisRightTrigger == GLFW_GAMEPAD_AXIS_LAST, "The gamepad records follow the library's layout.");

		// The array size comes from the list, but the element type must be spelled out, since it
		// cannot be deduced from nested braces. The row order has no effect on the result, as the
		// search is linear and the values are distinct.
		constexpr auto KeyNames = std::to_array< std::pair< Key, const char * > >({OVL_INPUT_KEYS(OVL_INPUT_NAME)});
		constexpr auto ModifierNames = std::to_array< std::pair< ModKey, const char * > >({OVL_INPUT_MODIFIERS(OVL_INPUT_NAME)});
		constexpr auto MouseButtonNames = std::to_array< std::pair< MouseButton, const char * > >({OVL_INPUT_MOUSE_BUTTONS(OVL_INPUT_NAME)});
		constexpr auto JoystickAxisNames = std::to_array< std::pair< JoystickAxis, const char * > >({OVL_INPUT_JOYSTICK_AXES(OVL_INPUT_NAME)});
		// Needs the scoped variant of the row macro; the plain one would put the enumeration's
		// name into every entry.
		constexpr auto HatNames = std::to_array< std::pair< JoystickHatDirection, const char * > >({OVL_INPUT_HAT_DIRECTIONS(OVL_INPUT_SCOPED_NAME)});
		constexpr auto GamepadAxisNames = std::to_array< std::pair< GamepadAxis, const char * > >({OVL_INPUT_GAMEPAD_AXES(OVL_INPUT_NAME)});
		constexpr auto GamepadButtonNames = std::to_array< std::pair< GamepadButton, const char * > >({OVL_INPUT_GAMEPAD_BUTTONS(OVL_INPUT_NAME)});

#undef OVL_INPUT_SCOPED_NAME
#undef OVL_INPUT_NAME
#undef OVL_INPUT_CHECK

		// The count is 120 keys plus KeyUnknown. It catches a row dropped from the list, which the
		// value checks cannot see, and must be raised when a key is added.
		static_assert(KeyNames.size() == 121, "Every key has its name.");

		// Returns the name in the first row holding the value, or null when there is none. The
		// names are string literals, so the pointer stays valid for the whole run and the caller
		// must not free it.
		template< typename value_t, size_t count_t >
		const char *
		nameOf (const std::array< std::pair< value_t, const char * >, count_t > & table, value_t value) noexcept
		{
			const auto found = std::find_if(table.begin(), table.end(), [value] (const auto & entry) {
				return entry.first == value;
			});

			return found != table.end() ? found->second : nullptr;
		}

		// The reverse search of nameOf. The whole length is compared, so the view needs no
		// terminating null, and an empty or partial name such as "Key" matches no row and yields
		// the caller's fallback.
		template< typename value_t, size_t count_t >
		value_t
		valueOf (const std::array< std::pair< value_t, const char * >, count_t > & table, std::string_view name, value_t unknown) noexcept
		{
			const auto found = std::find_if(table.begin(), table.end(), [name] (const auto & entry) {
				// The view on the left makes this compare characters; two plain pointers would
				// compare addresses.
				return name == entry.second;
			});

			return found != table.end() ? found->first : unknown;
		}
	}

	// Test the result before streaming it or building a string from it: a code between the named
	// ones, such as 40, gives null.
	const char *
	to_cstring (Key key) noexcept
	{
		return nameOf(KeyNames, key);
	}

	// Meant for a single modifier. A mask with several bits set gives null here;
	// getModifierListString handles those.
	const char *
	to_cstring (ModKey modifier) noexcept
	{
		return nameOf(ModifierNames, modifier);
	}

	const char *
	to_cstring (MouseButton button) noexcept
	{
		return nameOf(MouseButtonNames, button);
	}

	const char *
	to_cstring (JoystickAxis axis) noexcept
	{
		return nameOf(JoystickAxisNames, axis);
	}

	// Returns the bare position, "Up" and not "JoystickHatDirection::Up".
	const char *
	to_cstring (JoystickHatDirection direction) noexcept
	{
		return nameOf(HatNames, direction);
	}

	const char *
	to_cstring (GamepadAxis axis) noexcept
	{
		return nameOf(GamepadAxisNames, axis);
	}

	const char *
	to_cstring (GamepadButton button) noexcept
	{
		return nameOf(GamepadButtonNames, button);
	}

	// "KeyA" gives 65, while "A" gives KeyUnknown. The text "KeyUnknown" is itself a row, so its
	// result cannot be told apart from a failed lookup.
	Key
	convertKey (std::string_view name) noexcept
	{
		return valueOf(KeyNames, name, KeyUnknown);
	}

	// An unknown name gives 0, which shares no bit with any mask, so isKeyboardModifierPressed
	// then answers false.
	ModKey
	convertModKey (std::string_view name) noexcept
	{
		return valueOf(ModifierNames, name, ModKeyUnknown);
	}

	// Takes a plain integer, so a raw library code can be passed without a cast. The mapping
	// cannot be reversed: both Shift keys give 16, both Control keys 17 and both Enter keys 13.
	uint8_t
	ASCII (int32_t key) noexcept
	{
		/* Letters, digits and the space bar keep their code. */
		if ( key == KeySpace || (key >= Key0 && key <= Key9) || (key >= KeyA && key <= KeyZ) )
		{
			// The letter range must stop at KeyZ. KeyLeftBracket is 91, but 91 is the result for
			// KeyLeftSuper, so punctuation has to go through the switch.
			return static_cast< uint8_t >(key);
		}

		if ( key >= KeyPad0 && key <= KeyPad9 )
		{
			// The keypad digits are consecutive in both numberings: KeyPad3 is 323, which gives 96
			// + 3 = 99. Key3 of the main row gives 51, so the two stay distinct.
			return static_cast< uint8_t >(96 + (key - KeyPad0));
		}

		if ( key >= KeyF1 && key <= KeyF12 )
		{
			// KeyF5 is 294, which gives 112 + (294 - 290) = 116.
			return static_cast< uint8_t >(112 + (key - KeyF1));
		}

		switch ( key )
		{
			// Punctuation cannot keep its own code: KeyApostrophe is 39, the result for KeyRight,
			// so it becomes 222.
			case KeySemicolon : return 186;
			case KeyEqual : return 187;
			case KeyComma : return 188;
			case KeyMinus : return 189;
			case KeyPeriod : return 190;
			case KeySlash : return 191;
			case KeyGraveAccent : return 192;
			case KeyLeftBracket : return 219;
			case KeyBackSlash : return 220;
			case KeyRightBracket : return 221;
			case KeyApostrophe : return 222;
			case KeyBackspace : return 8;
			case KeyTab : return 9;
			case KeyEnter :
			case KeyPadEnter : return 13;
			case KeyPause : return 19;
			case KeyCapsLock : return 20;
			case KeyEscape : return 27;
			case KeyPageUp : return 33;
			case KeyPageDown : return 34;
			case KeyEnd : return 35;
			case KeyHome : return 36;
			case KeyLeft : return 37;
			case KeyUp : return 38;
			case KeyRight : return 39;
			case KeyDown : return 40;
			case KeyInsert : return 45;
			case KeyDelete : return 46;
			case KeyLeftShift :
			case KeyRightShift : return 16;
			case KeyLeftControl :
			case KeyRightControl : return 17;
			// Unlike Shift and Control, the left and right Alt keys have separate results, and so
			// do the two Super keys.
			case KeyLeftAlt : return 18;
			case KeyRightAlt : return 225;
			case KeyLeftSuper : return 91;
			case KeyRightSuper : return 92;
			case KeyMenu : return 93;
			case KeyPadMultiply : return 106;
			case KeyPadAdd : return 107;
			case KeyPadSubtract : return 109;
			case KeyPadDecimal : return 110;
			case KeyPadDivide : return 111;
			case KeyNumLock : return 144;
			case KeyScrollLock : return 145;
			// Also reached by KeyUnknown (-1) and by numbers outside the enumeration. No case
			// above returns 0, so the caller can take it as no code.
			default : return 0;
		}
	}

	// Each word brings a space on both sides, so neighbours are two spaces apart: the mask 3 gives
	// " SHIFT  CTRL ".
	std::string
	getModifierListString (int32_t modifiers)
	{
		// The row order is the order of the words in the text. ModKeyUnknown has no row, because
		// its value 0 could never match a bit.
		static constexpr std::array< std::pair< ModKey, const char * >, 6 > Words{{
			{ModKeyShift, " SHIFT "},
			{ModKeyControl, " CTRL "},
			{ModKeyAlt, " ALT "},
			{ModKeySuper, " SUPER "},
			{ModKeyCapsLock, " CAPSLOCK "},
			{ModKeyNumLock, " NUMLOCK "}
		}};

		std::string text;

		for ( const auto & [modifier, word] : Words )
		{
			// Bits without a row are passed over in silence, so a mask of 64 gives an empty text.
			if ( isKeyboardModifierPressed(modifier, modifiers) )
			{
				text += word;
			}
		}

		return text;
	}
}
