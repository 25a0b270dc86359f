/*
 * Checks what keyboard, pointer, joystick and gamepad controllers report from state tables that
 * belong to their classes, not to the objects. Each test fills a table through static calls, then
 * reads it through controller objects, which add their own disabled flag and, for game devices, a
 * slot number and axis settings. Joystick and gamepad objects must be attached to a slot before
 * they see its record. Neither a window nor a physical device is needed, since states are stored
 * or injected directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Input/GamepadController.hpp"
#include "Input/JoystickController.hpp"
#include "Input/KeyboardController.hpp"
#include "Input/PointerController.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::Input;
using Ovl::Base::Severity;

namespace
{
	/* The class-wide tables are shared by the whole program: every case starts and ends with them clear. */
	class InputControllersTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				this->clearTables();
			}

			void
			TearDown () override
			{
				this->clearTables();
			}

			static void
			clearTables ()
			{
				KeyboardController::resetState();
				PointerController::resetState();

				// Joystick and gamepad records are kept per slot, so each slot is cleared for both
				// classes; the keyboard and pointer have a single table each.
				for ( int32_t slot = 0; slot < GameDeviceController::SlotCount; ++slot )
				{
					JoystickController::clearDeviceState(slot);
					GamepadController::clearDeviceState(slot);
				}
			}
	};
}

TEST_F(InputControllersTest, KeyboardRangesAndDisabledController)
{
	KeyboardController keyboard;
	KeyboardController disabled;
	disabled.disable(true);

	KeyboardController::changeKeyState(KeyW, true);
	// 349 is one past the last key code, 348. Codes outside the table must read as released even
	// right after a press was reported for them.
	KeyboardController::changeKeyState(349, true);
	KeyboardController::changeKeyState(-1, true);

	EXPECT_TRUE(keyboard.isKeyPressed(KeyW));
	EXPECT_FALSE(keyboard.isKeyReleased(KeyW));
	EXPECT_TRUE(keyboard.isAnyKeyPressed());

	for ( const int32_t outside : {349, -1, 100000} )
	{
		EXPECT_FALSE(keyboard.isKeyPressed(outside)) << outside;
		EXPECT_TRUE(keyboard.isKeyReleased(outside)) << outside;
	}

	/* A disabled controller sees nothing, the other one the same table normally. */
	EXPECT_FALSE(disabled.isKeyPressed(KeyW));
	EXPECT_TRUE(disabled.isKeyReleased(KeyW));
	EXPECT_FALSE(disabled.isAnyKeyPressed());
}

TEST_F(InputControllersTest, InjectedKeysAndButtonsOutliveDeviceReads)
{
	KeyboardController keyboard;
	PointerController pointer;

	/* Without a window the device reads every key and button as up: only the injected layer stays. */
	KeyboardController::injectKeyState(KeyW, true);
	// This press goes to the device state, not the injected layer, so the next device read wipes
	// it while the injected W stays.
	KeyboardController::changeKeyState(KeyA, true);
	PointerController::injectButtonState(Button2Right, true);

	KeyboardController::readDeviceState(nullptr);
	PointerController::readDeviceState(nullptr);

	EXPECT_TRUE(keyboard.isKeyPressed(KeyW));
	EXPECT_FALSE(keyboard.isKeyPressed(KeyA));
	EXPECT_TRUE(pointer.isButtonPressed(Button2Right));
	EXPECT_TRUE(pointer.isAnyButtonPressed());

	// Once the injections are released, the next read has nothing left to keep and both
	// controllers see no press at all.
	KeyboardController::injectKeyState(KeyW, false);
	PointerController::injectButtonState(Button2Right, false);
	KeyboardController::readDeviceState(nullptr);
	PointerController::readDeviceState(nullptr);

	EXPECT_FALSE(keyboard.isAnyKeyPressed());
	EXPECT_FALSE(pointer.isAnyButtonPressed());

	/* Out of range: ignored. */
	PointerController::injectButtonState(8, true);
	PointerController::injectButtonState(-1, true);
	EXPECT_FALSE(pointer.isAnyButtonPressed());
	// Buttons run from 0 to 7, so 8 is the first invalid index; the cast is needed to pass it as a
	// MouseButton.
	EXPECT_FALSE(pointer.isButtonPressed(static_cast< MouseButton >(8)));
	EXPECT_TRUE(pointer.isButtonReleased(static_cast< MouseButton >(8)));
}

TEST_F(InputControllersTest, KeyboardAndPointerReports)
{
	KeyboardController::changeKeyState(KeySpace, true);
	PointerController::injectButtonState(Button3Middle, true);

	const auto keyboard = KeyboardController{}.getRawState();
	// KeySpace has code 32, the first one listed. The 40 characters are the title line (18), the
	// line of key 32 (18) and the start of the next line (4).
	EXPECT_EQ(keyboard.substr(0, 40), "Keyboard mapping.\nKey #32 : Pressed\nKey ");
	EXPECT_NE(keyboard.find("Key #33 : Released\n"), std::string::npos);
	EXPECT_TRUE(keyboard.ends_with("Key #348 : Released\n"));
	/* One line per code from 32 to 348 after the title. */
	EXPECT_EQ(std::count(keyboard.begin(), keyboard.end(), '\n'), 1 + 317);

	// The report numbers buttons from zero while the names count from one, so Button3Middle
	// appears as Button #2.
	EXPECT_EQ(PointerController{}.getRawState(),
		"Pointer mapping.\nButton #0 : Released\nButton #1 : Released\nButton #2 : Pressed\nButton #3 : Released\n"
		"Button #4 : Released\nButton #5 : Released\nButton #6 : Released\nButton #7 : Released\n");
}

TEST_F(InputControllersTest, JoystickAxesFollowDeadZoneAndSensitivity)
{
	const std::array< float, 8 > axes{0.15F, 0.5F, -0.15F, -0.16F, 0.1F, 1.0F, 0.9F, 0.9F};
	// The empty button and hat lists mean that only axes are reported for slot 3.
	JoystickController::storeDeviceState(3, axes, {}, {});

	JoystickController joystick;
	joystick.attachDeviceID(3);

	struct Case
	{
		JoystickAxis axis;
		float expected;
	};

	// Values outside the dead zone are multiplied by a default sensitivity of 4, without clamping
	// to 1: 0.5 gives 2.0, -0.16 gives -0.64 and 1.0 gives 4.0. The zone works on the magnitude,
	// so -0.15 reads 0 just like 0.15. Index 6 reads 0 although 0.9 was reported for it.
	const Case cases[]{
		/* The dead zone's bound itself reads 0. */
		{AxisX, 0.0F},
		{AxisY, 2.0F},
		{AxisZ, 0.0F},
		{ThrottleA, -0.64F},
		{ThrottleB, 0.0F},
		{ThrottleC, 4.0F},
		{static_cast< JoystickAxis >(6), 0.0F},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_FLOAT_EQ(joystick.axeValue(testCase.axis), testCase.expected) << static_cast< int >(testCase.axis);
	}

	// Both settings are applied when an axis is read, so the record stored earlier now yields its
	// raw 0.15 without being stored again.
	joystick.setDeadZone(0.0F);
	joystick.setSensitivity(1.0F);
	EXPECT_FLOAT_EQ(joystick.axeValue(AxisX), 0.15F);

	joystick.disable(true);
	EXPECT_FLOAT_EQ(joystick.axeValue(AxisY), 0.0F);

	/* Only the first six axes exist: the seventh and eighth reported ones are dropped. */
	EXPECT_EQ(JoystickController{}.getRawState(), "No joystick connected !\n");
	// The joystick is still disabled here, yet the raw report shows the stored values: disabling
	// blocks axis reads, not the report. The text is cut at the first button line to compare the
	// axes alone.
	const auto report = joystick.getRawState();
	EXPECT_EQ(report.substr(0, report.find("Button #0")),
		"Joystick #3 mapping.\nAxe #0 : 0.15\nAxe #1 : 0.5\nAxe #2 : -0.15\nAxe #3 : -0.16\nAxe #4 : 0.1\nAxe #5 : 1\n");
}

TEST_F(InputControllersTest, JoystickButtonsAndHatsKeepWhatADeviceDoesNotReport)
{
	const std::array< unsigned char, 16 > allDown{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
	const std::array< unsigned char, 4 > hats{GLFW_HAT_RIGHT_UP, GLFW_HAT_LEFT, 0, GLFW_HAT_DOWN};
	JoystickController::storeDeviceState(1, {}, allDown, hats);

	/* A device that reports two buttons (and two hats) leaves the others as they were. */
	const std::array< unsigned char, 2 > twoUp{0, 0};
	const std::array< unsigned char, 2 > twoHats{GLFW_HAT_CENTERED, GLFW_HAT_UP};
	// Only indices 0 and 1 are overwritten. Hat 1 goes from left to up, while button 2 and hat 3
	// keep the values of the first store.
	JoystickController::storeDeviceState(1, {}, twoUp, twoHats);

	JoystickController joystick;
	joystick.attachDeviceID(1);

	EXPECT_FALSE(joystick.isButtonPressed(0));
	EXPECT_TRUE(joystick.isButtonReleased(1));
	EXPECT_TRUE(joystick.isButtonPressed(2));
	EXPECT_TRUE(joystick.isButtonPressed(15));
	// Sixteen buttons exist, 0 to 15; an index on either side reads as released instead of
	// failing.
	EXPECT_FALSE(joystick.isButtonPressed(16));
	EXPECT_FALSE(joystick.isButtonPressed(-1));
	EXPECT_TRUE(joystick.isButtonReleased(-1));
	EXPECT_EQ(joystick.hatValue(0), static_cast< uint8_t >(JoystickHatDirection::Center));
	EXPECT_EQ(joystick.hatValue(1), static_cast< uint8_t >(JoystickHatDirection::Up));
	EXPECT_EQ(joystick.hatValue(3), static_cast< uint8_t >(JoystickHatDirection::Down));
	EXPECT_EQ(joystick.hatValue(4), 0);

	const auto report = joystick.getRawState();
	EXPECT_NE(report.find("Button #1 : Released\nButton #2 : Pressed\n"), std::string::npos);
	// Hat values are the library's direction bits: up is 1 and down is 4, with 0 for centered.
	EXPECT_TRUE(report.ends_with("Hat #0 : 0\nHat #1 : 1\nHat #2 : 0\nHat #3 : 4\n")) << report;

	/* A disconnection clears the slot. */
	JoystickController::clearDeviceState(1);
	EXPECT_FALSE(joystick.isButtonPressed(2));
	EXPECT_EQ(joystick.hatValue(3), 0);
}

TEST_F(InputControllersTest, DeviceSlotsAreBoundWithinTheLibrarysSixteen)
{
	// Created before the attach calls so that the errors they trace are counted.
	const Ovl::Tests::TraceCapture traces;
	JoystickController joystick;
	GamepadController gamepad;

	EXPECT_FALSE(joystick.isConnected());
	EXPECT_FALSE(joystick.usable());

	// Attaching only binds the slot number: the controller becomes usable although no device is
	// plugged in. 15 is the highest slot accepted.
	joystick.attachDeviceID(15);
	EXPECT_TRUE(joystick.usable());

	// A refused ID leaves the earlier binding in place, so the joystick stays on slot 15.
	joystick.attachDeviceID(16);
	EXPECT_EQ(joystick.deviceID(), 15);
	EXPECT_EQ(traces.count(Severity::Error, "JoystickController", "Unable to attach a device ID higher than 16"), 1U);

	// A negative ID is not an error but a way to detach: the controller is no longer connected.
	joystick.attachDeviceID(-3);
	EXPECT_FALSE(joystick.isConnected());

	gamepad.attachDeviceID(40);
	EXPECT_EQ(traces.count(Severity::Error, "GamepadController", "Unable to attach a device ID higher than 16"), 1U);
	EXPECT_EQ(gamepad.getRawState(), "No gamepad connected !\n");

	// Being connected depends on the binding alone; being usable also requires the controller to
	// be enabled.
	gamepad.attachDeviceID(0);
	gamepad.disable(true);
	EXPECT_TRUE(gamepad.isConnected());
	EXPECT_FALSE(gamepad.usable());
}

TEST_F(InputControllersTest, GamepadRecordsFollowTheLibraryLayout)
{
	// Zero-initialized, so every button and axis not set below is released or at rest.
	GLFWgamepadstate state{};
	state.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_PRESS;
	state.buttons[GLFW_GAMEPAD_BUTTON_DPAD_LEFT] = GLFW_PRESS;
	state.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = -0.25F;
	state.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] = 1.0F;
	GamepadController::storeDeviceState(2, state);

	GamepadController gamepad;
	gamepad.attachDeviceID(2);

	// The record was filled with the library's indices and is read with the engine's own
	// enumerators, so these checks fail if the two orders ever diverge.
	EXPECT_TRUE(gamepad.isButtonPressed(ButtonA));
	EXPECT_TRUE(gamepad.isButtonPressed(ButtonDPadLeft));
	EXPECT_FALSE(gamepad.isButtonPressed(ButtonB));
	// Unlike a joystick axis with its default settings, a gamepad axis comes back exactly as
	// stored.
	EXPECT_FLOAT_EQ(gamepad.axisValue(AxisLeftX), -0.25F);
	EXPECT_FLOAT_EQ(gamepad.axisValue(AxisRightTrigger), 1.0F);

	const auto report = gamepad.getRawState();
	EXPECT_TRUE(report.starts_with("Gamepad #2 mapping.\nButton #0 : Pressed\nButton #1 : Released\n")) << report;
	// Button 14, the left direction of the pad, is the last button, so the axis lines follow it
	// directly.
	EXPECT_NE(report.find("Button #14 : Pressed\nAxe #0 : -0.25\n"), std::string::npos);
	EXPECT_TRUE(report.ends_with("Axe #5 : 1\n"));

	/* A slot without a device keeps its record (the library is not even started here). */
	const Ovl::Tests::TraceCapture traces;
	// The failed read traces one error and returns without touching slot 2, which is why button A
	// is still pressed afterwards.
	GamepadController::readDeviceState(2);
	EXPECT_EQ(traces.count(Severity::Error, "GamepadController", "Gamepad device #2 is not connected !"), 1U);
	EXPECT_TRUE(gamepad.isButtonPressed(ButtonA));

	// The record still holds the press and the full trigger; the disabled flag alone makes them
	// read as released and 0.
	gamepad.disable(true);
	EXPECT_FALSE(gamepad.isButtonPressed(ButtonA));
	EXPECT_FLOAT_EQ(gamepad.axisValue(AxisRightTrigger), 0.0F);
}
