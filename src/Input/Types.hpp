#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/*
 * The input vocabulary: keys, modifiers, mouse buttons, joystick axes and hats, gamepad axes and buttons.
 * Every value is the windowing library's own code (checked at compile time beside the name tables), so
 * codes pass between the library's callbacks and the engine unchanged. Pure functions, any thread.
 */
namespace Ovl::Input
{
	/** @brief A keyboard key (the windowing library's key code). */
	enum Key : int16_t
	{
		KeyUnknown = -1,
		KeySpace = 32,
		KeyApostrophe = 39,
		KeyComma = 44,
		KeyMinus = 45,
		KeyPeriod = 46,
		KeySlash = 47,
		Key0 = 48,
		Key1 = 49,
		Key2 = 50,
		Key3 = 51,
		Key4 = 52,
		Key5 = 53,
		Key6 = 54,
		Key7 = 55,
		Key8 = 56,
		Key9 = 57,
		KeySemicolon = 59,
		KeyEqual = 61,
		KeyA = 65,
		KeyB = 66,
		KeyC = 67,
		KeyD = 68,
		KeyE = 69,
		KeyF = 70,
		KeyG = 71,
		KeyH = 72,
		KeyI = 73,
		KeyJ = 74,
		KeyK = 75,
		KeyL = 76,
		KeyM = 77,
		KeyN = 78,
		KeyO = 79,
		KeyP = 80,
		KeyQ = 81,
		KeyR = 82,
		KeyS = 83,
		KeyT = 84,
		KeyU = 85,
		KeyV = 86,
		KeyW = 87,
		KeyX = 88,
		KeyY = 89,
		KeyZ = 90,
		KeyLeftBracket = 91,
		KeyBackSlash = 92,
		KeyRightBracket = 93,
		KeyGraveAccent = 96,
		KeyWorld1 = 161,
		KeyWorld2 = 162,
		KeyEscape = 256,
		KeyEnter = 257,
		KeyTab = 258,
		KeyBackspace = 259,
		KeyInsert = 260,
		KeyDelete = 261,
		KeyRight = 262,
		KeyLeft = 263,
		KeyDown = 264,
		KeyUp = 265,
		KeyPageUp = 266,
		KeyPageDown = 267,
		KeyHome = 268,
		KeyEnd = 269,
		KeyCapsLock = 280,
		KeyScrollLock = 281,
		KeyNumLock = 282,
		KeyPrintScreen = 283,
		KeyPause = 284,
		KeyF1 = 290,
		KeyF2 = 291,
		KeyF3 = 292,
		KeyF4 = 293,
		KeyF5 = 294,
		KeyF6 = 295,
		KeyF7 = 296,
		KeyF8 = 297,
		KeyF9 = 298,
		KeyF10 = 299,
		KeyF11 = 300,
		KeyF12 = 301,
		KeyF13 = 302,
		KeyF14 = 303,
		KeyF15 = 304,
		KeyF16 = 305,
		KeyF17 = 306,
		KeyF18 = 307,
		KeyF19 = 308,
		KeyF20 = 309,
		KeyF21 = 310,
		KeyF22 = 311,
		KeyF23 = 312,
		KeyF24 = 313,
		KeyF25 = 314,
		KeyPad0 = 320,
		KeyPad1 = 321,
		KeyPad2 = 322,
		KeyPad3 = 323,
		KeyPad4 = 324,
		KeyPad5 = 325,
		KeyPad6 = 326,
		KeyPad7 = 327,
		KeyPad8 = 328,
		KeyPad9 = 329,
		KeyPadDecimal = 330,
		KeyPadDivide = 331,
		KeyPadMultiply = 332,
		KeyPadSubtract = 333,
		KeyPadAdd = 334,
		KeyPadEnter = 335,
		KeyPadEqual = 336,
		KeyLeftShift = 340,
		KeyLeftControl = 341,
		KeyLeftAlt = 342,
		KeyLeftSuper = 343,
		KeyRightShift = 344,
		KeyRightControl = 345,
		KeyRightAlt = 346,
		KeyRightSuper = 347,
		KeyMenu = 348
	};

	/** @brief The lowest and the highest key code of the keyboard tables. */
	static constexpr int32_t FirstKeyCode{KeySpace};
	static constexpr int32_t LastKeyCode{KeyMenu};

	/** @brief The bits of the windowing library's modifier mask. */
	enum ModKey : int32_t
	{
		ModKeyUnknown = 0,
		ModKeyShift = 1,
		ModKeyControl = 2,
		ModKeyAlt = 4,
		ModKeySuper = 8,
		ModKeyCapsLock = 16,
		ModKeyNumLock = 32
	};

	/** @brief A mouse button (the windowing library's button number). */
	enum MouseButton : uint8_t
	{
		Button1Left = 0,
		Button2Right = 1,
		Button3Middle = 2,
		Button4Extra = 3,
		Button5Extra = 4,
		Button6Extra = 5,
		Button7Extra = 6,
		Button8Extra = 7
	};

	/** @brief The highest mouse button number. */
	static constexpr int32_t LastMouseButton{Button8Extra};

	/** @brief The axes of a plain joystick, in the order the library reports them. */
	enum JoystickAxis : uint8_t
	{
		AxisX = 0,
		AxisY = 1,
		AxisZ = 2,
		ThrottleA = 3,
		ThrottleB = 4,
		ThrottleC = 5
	};

	/** @brief A joystick hat position: the library's hat bits (up 1, right 2, down 4, left 8). */
	enum class JoystickHatDirection : uint8_t
	{
		Center = 0,
		Up = 1,
		Right = 2,
		UpRight = 3,
		Down = 4,
		DownRight = 6,
		Left = 8,
		UpLeft = 9,
		DownLeft = 12
	};

	/** @brief The axes of a mapped gamepad. */
	enum GamepadAxis : uint8_t
	{
		AxisLeftX = 0,
		AxisLeftY = 1,
		AxisRightX = 2,
		AxisRightY = 3,
		AxisLeftTrigger = 4,
		AxisRightTrigger = 5
	};

	/** @brief The buttons of a mapped gamepad. */
	enum GamepadButton : uint8_t
	{
		ButtonA = 0,
		ButtonB = 1,
		ButtonX = 2,
		ButtonY = 3,
		ButtonLeftBumper = 4,
		ButtonRightBumper = 5,
		ButtonBack = 6,
		ButtonStart = 7,
		ButtonGuide = 8,
		ButtonLeftThumb = 9,
		ButtonRightThumb = 10,
		ButtonDPadUp = 11,
		ButtonDPadRight = 12,
		ButtonDPadDown = 13,
		ButtonDPadLeft = 14
	};

	/** @brief The enumerator's name ("KeyA", "KeyUnknown" for -1); null for a value without a name. */
	[[nodiscard]]
	const char * to_cstring (Key key) noexcept;

	/** @brief The modifier's name ("ModKeyShift"); null for a value that is not one of the listed bits. */
	[[nodiscard]]
	const char * to_cstring (ModKey modifier) noexcept;

	/** @brief The button's name ("Button1Left"); null above 7. */
	[[nodiscard]]
	const char * to_cstring (MouseButton button) noexcept;

	/** @brief The axis name ("AxisX"); null above 5. */
	[[nodiscard]]
	const char * to_cstring (JoystickAxis axis) noexcept;

	/** @brief The hat position's name ("UpRight"); null for a bit combination without a name (5, 7, 10, ...). */
	[[nodiscard]]
	const char * to_cstring (JoystickHatDirection direction) noexcept;

	/** @brief The axis name ("AxisLeftX"); null above 5. */
	[[nodiscard]]
	const char * to_cstring (GamepadAxis axis) noexcept;

	/** @brief The button's name ("ButtonA"); null above 14. */
	[[nodiscard]]
	const char * to_cstring (GamepadButton button) noexcept;

	/** @brief The key named exactly so (case-sensitive, no trimming); KeyUnknown for any other text. */
	[[nodiscard]]
	Key convertKey (std::string_view name) noexcept;

	/** @brief The modifier named exactly so; ModKeyUnknown for any other text. */
	[[nodiscard]]
	ModKey convertModKey (std::string_view name) noexcept;

	/** @brief The virtual-key code that Windows and web browsers report for the key; 0 when it has none. */
	[[nodiscard]]
	uint8_t ASCII (int32_t key) noexcept;

	/** @brief Whether the modifier mask has a bit in common with the modifier. */
	[[nodiscard]]
	constexpr bool
	isKeyboardModifierPressed (ModKey modifier, int32_t modifiers) noexcept
	{
		return (static_cast< int32_t >(modifier) & modifiers) != 0;
	}

	/** @brief " SHIFT ", " CTRL ", " ALT ", " SUPER ", " CAPSLOCK ", " NUMLOCK " for the set bits, in that order; empty when none. */
	[[nodiscard]]
	std::string getModifierListString (int32_t modifiers);
}
