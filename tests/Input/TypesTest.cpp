/*
 * Checks the input vocabulary without a window: the texts of the enumerators, reading them back,
 * the mapping to virtual-key codes and the modifier words. Most cases sit in tables of input and
 * expected result that a loop walks through. Values without a name are tested as well, and they
 * give null, an unknown constant, 0 or an empty text, depending on the function.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Input/Types.hpp"

using namespace Ovl::Input;

namespace
{
	std::string
	nameOrNull (const char * name)
	{
		// A std::string must not be built from null. The replacement text also lets the comparison
		// work on contents instead of pointer addresses.
		return name != nullptr ? name : "(null)";
	}
}

TEST(InputTypesTest, EveryKeyNameReadsBackToItsCode)
{
	int named = 0;

	// Starts at -1, the value of KeyUnknown, and runs past the last key, KeyMenu at 348, to catch
	// names given to codes outside the range.
	for ( int code = -1; code <= 400; ++code )
	{
		const auto * name = to_cstring(static_cast< Key >(code));

		// Codes without a name are skipped, so a key that lost its name would go unnoticed here;
		// the final count catches it.
		if ( name == nullptr )
		{
			continue;
		}

		++named;
		EXPECT_EQ(convertKey(name), code) << name;
	}

	/* 120 keys and KeyUnknown. */
	EXPECT_EQ(named, 121);
}

TEST(InputTypesTest, NamesOfTheVocabulary)
{
	struct Case
	{
		const char * actual;
		const char * expected;
	};

	// The null rows cover a gap (100), the value after the last (349) and combined bits: ModKey 3
	// joins two modifiers. In GLFW's hat bits 5 is up with down and 10 is right with left, while
	// the diagonal UpRight has a name.
	const Case cases[]{
		{to_cstring(KeyA), "KeyA"},
		{to_cstring(static_cast< Key >(-1)), "KeyUnknown"},
		{to_cstring(static_cast< Key >(349)), nullptr},
		{to_cstring(static_cast< Key >(100)), nullptr},
		{to_cstring(KeyPadEqual), "KeyPadEqual"},
		{to_cstring(ModKeyCapsLock), "ModKeyCapsLock"},
		{to_cstring(static_cast< ModKey >(3)), nullptr},
		{to_cstring(Button8Extra), "Button8Extra"},
		{to_cstring(static_cast< MouseButton >(8)), nullptr},
		{to_cstring(ThrottleC), "ThrottleC"},
		{to_cstring(static_cast< JoystickAxis >(6)), nullptr},
		{to_cstring(JoystickHatDirection::UpRight), "UpRight"},
		{to_cstring(JoystickHatDirection::Center), "Center"},
		{to_cstring(static_cast< JoystickHatDirection >(5)), nullptr},
		{to_cstring(static_cast< JoystickHatDirection >(7)), nullptr},
		{to_cstring(static_cast< JoystickHatDirection >(10)), nullptr},
		{to_cstring(static_cast< JoystickHatDirection >(11)), nullptr},
		{to_cstring(AxisRightTrigger), "AxisRightTrigger"},
		{to_cstring(ButtonDPadLeft), "ButtonDPadLeft"},
		{to_cstring(static_cast< GamepadButton >(15)), nullptr},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(nameOrNull(testCase.actual), nameOrNull(testCase.expected));
	}
}

// Upper and lower case and surrounding spaces count. "KeyUnknown" reads back to the same value as
// a failed parse, so the result alone cannot tell the two apart.
TEST(InputTypesTest, ParsingIsExact)
{
	EXPECT_EQ(convertKey("KeyMenu"), 348);
	EXPECT_EQ(convertKey("keya"), KeyUnknown);
	EXPECT_EQ(convertKey(" KeyA"), KeyUnknown);
	EXPECT_EQ(convertKey("KeyA "), KeyUnknown);
	EXPECT_EQ(convertKey(""), KeyUnknown);
	EXPECT_EQ(convertKey("KeyUnknown"), KeyUnknown);
	EXPECT_EQ(convertModKey("ModKeyAlt"), ModKeyAlt);
	EXPECT_EQ(convertModKey("ModKeyalt"), ModKeyUnknown);
	EXPECT_EQ(convertModKey("KeyA"), ModKeyUnknown);
}

TEST(InputTypesTest, VirtualKeyCodes)
{
	struct Case
	{
		int32_t key;
		uint8_t code;
	};

	// The mapping cannot be reversed: both Shift keys give 16 and both Enter keys 13, while the
	// right Alt has its own 225. Keys without a code and numbers that are no key give 0.
	const Case cases[]{
		{KeySpace, 32}, {Key0, 48}, {Key9, 57}, {KeyA, 65}, {KeyZ, 90},
		{KeySemicolon, 186}, {KeyEqual, 187}, {KeyComma, 188}, {KeyMinus, 189}, {KeyPeriod, 190}, {KeySlash, 191}, {KeyGraveAccent, 192},
		{KeyLeftBracket, 219}, {KeyBackSlash, 220}, {KeyRightBracket, 221}, {KeyApostrophe, 222},
		{KeyBackspace, 8}, {KeyTab, 9}, {KeyEnter, 13}, {KeyPadEnter, 13}, {KeyPause, 19}, {KeyCapsLock, 20}, {KeyEscape, 27},
		{KeyPageUp, 33}, {KeyPageDown, 34}, {KeyEnd, 35}, {KeyHome, 36}, {KeyLeft, 37}, {KeyUp, 38}, {KeyRight, 39}, {KeyDown, 40},
		{KeyInsert, 45}, {KeyDelete, 46}, {KeyLeftShift, 16}, {KeyRightShift, 16}, {KeyLeftControl, 17}, {KeyRightControl, 17},
		{KeyLeftAlt, 18}, {KeyRightAlt, 225}, {KeyLeftSuper, 91}, {KeyRightSuper, 92}, {KeyMenu, 93},
		{KeyPad0, 96}, {KeyPad9, 105}, {KeyPadMultiply, 106}, {KeyPadAdd, 107}, {KeyPadSubtract, 109}, {KeyPadDecimal, 110}, {KeyPadDivide, 111},
		{KeyF1, 112}, {KeyF12, 123}, {KeyNumLock, 144}, {KeyScrollLock, 145},
		/* No virtual-key code. */
		{KeyWorld1, 0}, {KeyWorld2, 0}, {KeyPrintScreen, 0}, {KeyF13, 0}, {KeyF25, 0}, {KeyPadEqual, 0}, {KeyUnknown, 0}, {100, 0}, {1000, 0},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(ASCII(testCase.key), testCase.code) << "key " << testCase.key;
	}
}

TEST(InputTypesTest, ModifierWords)
{
	EXPECT_EQ(getModifierListString(0), "");
	// Bits without a word are ignored: 64 gives nothing, and 4 + 32 + 128 gives just ALT and
	// NUMLOCK. A word brings a space on both sides, hence the two spaces between neighbours.
	EXPECT_EQ(getModifierListString(64), "");
	EXPECT_EQ(getModifierListString(3), " SHIFT  CTRL ");
	EXPECT_EQ(getModifierListString(63), " SHIFT  CTRL  ALT  SUPER  CAPSLOCK  NUMLOCK ");
	EXPECT_EQ(getModifierListString(4 | 32 | 128), " ALT  NUMLOCK ");

	EXPECT_TRUE(isKeyboardModifierPressed(ModKeyControl, 3));
	EXPECT_FALSE(isKeyboardModifierPressed(ModKeyAlt, 3));
	// ModKeyUnknown must not count as pressed, even with all six modifier bits set.
	EXPECT_FALSE(isKeyboardModifierPressed(ModKeyUnknown, 63));
}
