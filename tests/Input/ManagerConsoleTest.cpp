/*
 * Drives the input service through console command lines, then as MCP tool calls, and compares the
 * answers with the calls logged by listeners and the state that controllers poll. The first
 * fixture registers the manager under a console object, and its run helper executes a command
 * there and returns success and text. Listeners write into one shared log, so an expected list
 * also fixes the order of calls. The second fixture derives from the first and adds a console and
 * a server, so the same commands arrive as JSON messages. Device state lives outside the fixtures
 * and is therefore wiped before and after a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Input/GamepadController.hpp"
#include "Input/InputDoubles.hpp"
#include "Input/JoystickController.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/MCPExchange.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::Severity;
using Ovl::Console::CommandHint;
using Ovl::Console::ParameterType;
using Ovl::Input::GamepadController;
using Ovl::Input::JoystickController;
using Ovl::Input::KeyboardController;
using Ovl::Input::PointerController;
using Ovl::Tests::CallLog;
using Ovl::Tests::ListenerSetup;
using Ovl::Tests::RecordingKeyboardListener;
using Ovl::Tests::RecordingPointerListener;

namespace
{
	/* The input service under a "Core" console object, as the engine attaches it; the window is not started. */
	class InputConsoleTest : public ::testing::Test, protected Ovl::Tests::InputHarness
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(this->manager().registerToObject(m_core));
				this->clearDevices();
			}

			void
			TearDown () override
			{
				// Slot state belongs to the controller classes, not to this fixture, so a state
				// stored by one test would still be there in the next.
				this->clearDevices();
			}

			static void
			clearDevices ()
			{
				for ( int32_t slot = 0; slot < Ovl::Input::GameDeviceController::SlotCount; ++slot )
				{
					JoystickController::clearDeviceState(slot);
					GamepadController::clearDeviceState(slot);
				}
			}

			/* A command of the service: its success and its single output's text (every answer here has one output). */
			std::pair< bool, std::string >
			run (const std::string & command)
			{
				// The service name is prefixed here: run("keyPress(32)") executes
				// "InputManagerService.keyPress(32)" from m_core.
				const auto [success, outputs] = Ovl::Tests::executeLine(m_core, "InputManagerService." + command);

				EXPECT_EQ(outputs.size(), 1U) << command;
				// Debug stands for an absent output: it equals neither Success nor Error, so the
				// check fails without calling front() on an empty list.
				EXPECT_EQ(outputs.empty() ? Severity::Debug : outputs.front().severity, success ? Severity::Success : Severity::Error) << command;

				return {success, outputs.empty() ? std::string{} : outputs.front().message};
			}

			Ovl::Tests::TestControllable m_core{"Core"};
			CallLog m_log;
	};
}

// The size check and the lookup by name work together: with as many commands as rows and each
// distinct name found, no unlisted command can exist. A new command therefore needs a row here.
TEST_F(InputConsoleTest, ElevenCommandsWithTheirParametersAndHints)
{
	struct Expected
	{
		const char * name;
		CommandHint hints;
		// In declaration order, since they are compared by index; the arguments of a command line
		// follow the same order.
		std::vector< std::pair< std::string, ParameterType > > parameters;
		/* The parameters that may be left out. */
		std::set< std::string > optional;
	};

	const std::vector< Expected > expected{
		{"keyPress", CommandHint::None, {{"key", ParameterType::Integer}, {"modifiers", ParameterType::Integer}}, {"modifiers"}},
		{"keyDown", CommandHint::None, {{"key", ParameterType::Integer}, {"modifiers", ParameterType::Integer}}, {"modifiers"}},
		{"keyUp", CommandHint::None, {{"key", ParameterType::Integer}, {"modifiers", ParameterType::Integer}}, {"modifiers"}},
		{"pointerState", CommandHint::ReadOnly, {}, {}},
		{"gamepadState", CommandHint::ReadOnly, {{"slot", ParameterType::Integer}}, {}},
		{"joystickState", CommandHint::ReadOnly, {{"slot", ParameterType::Integer}}, {}},
		{"mouseClick", CommandHint::None, {{"x", ParameterType::Float}, {"y", ParameterType::Float}, {"button", ParameterType::Integer}, {"modifiers", ParameterType::Integer}}, {"button", "modifiers"}},
		{"mousePress", CommandHint::None, {{"x", ParameterType::Float}, {"y", ParameterType::Float}, {"button", ParameterType::Integer}, {"modifiers", ParameterType::Integer}}, {"button", "modifiers"}},
		{"mouseRelease", CommandHint::None, {{"x", ParameterType::Float}, {"y", ParameterType::Float}, {"button", ParameterType::Integer}, {"modifiers", ParameterType::Integer}}, {"button", "modifiers"}},
		{"mouseWheel", CommandHint::None, {{"x", ParameterType::Float}, {"y", ParameterType::Float}, {"yOffset", ParameterType::Float}, {"xOffset", ParameterType::Float}, {"modifiers", ParameterType::Integer}}, {"xOffset", "modifiers"}},
		{"mouseMove", CommandHint::None, {{"x", ParameterType::Float}, {"y", ParameterType::Float}}, {}},
	};

	const auto & commands = this->manager().commands();
	ASSERT_EQ(commands.size(), expected.size());

	for ( const auto & command : expected )
	{
		const auto found = commands.find(command.name);
		ASSERT_NE(found, commands.end()) << command.name;
		EXPECT_EQ(found->second.hints, command.hints) << command.name;
		// Fatal, because the loop below indexes the command's own list with the bounds of the
		// expected one.
		ASSERT_EQ(found->second.parameters.size(), command.parameters.size()) << command.name;

		for ( size_t index = 0; index < command.parameters.size(); ++index )
		{
			const auto & parameter = found->second.parameters[index];
			EXPECT_EQ(parameter.name(), command.parameters[index].first) << command.name;
			EXPECT_EQ(parameter.type(), command.parameters[index].second) << command.name << "." << parameter.name();
			// Checked both ways: for keyPress, "modifiers" must be optional and "key" must not be.
			EXPECT_EQ(parameter.isOptional(), command.optional.contains(parameter.name())) << command.name << "." << parameter.name();
		}
	}

	EXPECT_EQ(commands.at("mouseMove").description, "Injects a pointer move (absolute dispatch; ignored by a listener in relative mode).");
	EXPECT_EQ(commands.at("mouseWheel").parameters[2].description(), "The vertical scroll, in wheel notches (positive: away from the user, i.e. scrolling up).");
	EXPECT_EQ(commands.at("keyPress").parameters[1].description(), "The GLFW modifier bit mask (1 Shift, 2 Control, 4 Alt, 8 Super).");
	EXPECT_EQ(commands.at("mouseClick").parameters[0].description(), "Horizontal position, in PHYSICAL pixels from the left of the framebuffer.");
}

TEST_F(InputConsoleTest, RefusedArgumentsInjectNothing)
{
	RecordingKeyboardListener keyboard{"K", m_log};
	RecordingPointerListener pointer{"P", m_log};
	// The registrations are kept in variables for the whole test, so the listeners stay attached
	// and the empty log at the end means that nothing was dispatched.
	const auto first = this->manager().addKeyboardListener(&keyboard);
	const auto second = this->manager().addPointerListener(&pointer, false);

	// The values sit next to the limits: 31 and 349 around 32 to 348, -1 and 64 around 0 to 63, -1
	// and 8 around 0 to 7. In mouseRelease(1, 2, 9, 99) both the button and the modifiers are
	// wrong and the answer names the button alone, so the order of the checks is tested too.
	const std::pair< const char *, const char * > cases[]{
		{"keyPress(31)", "Key code 31 is not a GLFW key (32 to 348)."},
		{"keyPress(349)", "Key code 349 is not a GLFW key (32 to 348)."},
		{"keyDown(-5)", "Key code -5 is not a GLFW key (32 to 348)."},
		{"keyPress(65, 64)", "Modifiers 64 is not a GLFW modifier bit mask (0 to 63)."},
		{"keyUp(65, -1)", "Modifiers -1 is not a GLFW modifier bit mask (0 to 63)."},
		/* A wrong key with wrong modifiers: only the key. */
		{"keyDown(31, 64)", "Key code 31 is not a GLFW key (32 to 348)."},
		{"mouseClick(1, 2, 8)", "Mouse button 8 is not a GLFW button (0 to 7)."},
		{"mousePress(1, 2, -1)", "Mouse button -1 is not a GLFW button (0 to 7)."},
		{"mouseRelease(1, 2, 9, 99)", "Mouse button 9 is not a GLFW button (0 to 7)."},
		{"mouseClick(1, 2, 0, 64)", "Modifiers 64 is not a GLFW modifier bit mask (0 to 63)."},
		{"mouseWheel(1, 2, 1, 0, 64)", "Modifiers 64 is not a GLFW modifier bit mask (0 to 63)."},
		/* The console's own argument checks. */
		{"keyPress()", "Missing argument 'key' (integer: The GLFW key code (e.g. 298 for F9, 256 for Escape).)"},
		{"keyPress(65, 0, 1)", "Too many arguments: 3 given, at most 2 accepted."},
		{"mouseMove(\"left\", 1)", "Argument 'x' expects a float, got 'left'."},
		{"keyDown(65.5)", "Argument 'key' expects an integer, got '65.5'."},
	};

	for ( const auto & [command, text] : cases )
	{
		const auto [success, message] = this->run(command);
		EXPECT_FALSE(success) << command;
		EXPECT_EQ(message, text) << command;
	}

	EXPECT_TRUE(m_log.empty()) << testing::PrintToString(m_log);
	// The controllers poll shared state, so objects created only now would still see a key or
	// button left down by an earlier command.
	EXPECT_FALSE(KeyboardController{}.isAnyKeyPressed());
	EXPECT_FALSE(PointerController{}.isAnyButtonPressed());
}

TEST_F(InputConsoleTest, KeyCommandsReachTheListenersAndThePolledState)
{
	RecordingKeyboardListener keyboard{"K", m_log};
	const auto registration = this->manager().addKeyboardListener(&keyboard);
	const KeyboardController polled;

	// The calls must match the log exactly, so an extra or missing call fails the step; wHeld is
	// the polled state of W once the command has finished.
	struct Step
	{
		const char * command;
		const char * answer;
		CallLog calls;
		bool wHeld;
	};

	// The rows depend on each other. keyDown(87) holds W; keyPress(87) then sends a press and a
	// release to the listener, yet W still polls as held until keyUp(87, 1). The numbers in an
	// entry are key, scan code and modifiers, so that last command gives "87 0 1". The codes 32
	// and 348 are the two ends of the accepted range.
	const Step steps[]{
		{"keyPress(32)", "Key event injected.", {"K.press 32 0 0 injected", "K.release 32 0 0 injected"}, false},
		{"keyPress(348, 63)", "Key event injected.", {"K.press 348 0 63 injected", "K.release 348 0 63 injected"}, false},
		{"keyDown(87)", "Key held.", {"K.press 87 0 0 injected"}, true},
		{"keyPress(87)", "Key event injected.", {"K.press 87 0 0 injected", "K.release 87 0 0 injected"}, true},
		{"keyUp(87, 1)", "Key released.", {"K.release 87 0 1 injected"}, false},
		/* A key that was never held is released all the same. */
		{"keyUp(65)", "Key released.", {"K.release 65 0 0 injected"}, false},
	};

	for ( const auto & step : steps )
	{
		m_log.clear();
		const auto [success, message] = this->run(step.command);

		EXPECT_TRUE(success) << step.command;
		EXPECT_EQ(message, step.answer) << step.command;
		EXPECT_EQ(m_log, step.calls) << step.command;
		EXPECT_EQ(polled.isKeyPressed(Ovl::Input::KeyW), step.wHeld) << step.command;
		EXPECT_FALSE(polled.isKeyPressed(Ovl::Input::KeySpace)) << step.command;
	}

	/* No command types characters. */
	for ( const auto & entry : m_log )
	{
		EXPECT_EQ(entry.find(".char"), std::string::npos);
	}
}

TEST_F(InputConsoleTest, ButtonCommandsReachTheListenersAndThePolledState)
{
	RecordingPointerListener older{"Older", m_log};
	RecordingPointerListener consumer{"Consumer", m_log, {.consume = true}};
	const auto first = this->manager().addPointerListener(&older, false);
	// Added last, so called first, and it consumes: Older appears in none of the expected lists,
	// although it is registered all along.
	const auto second = this->manager().addPointerListener(&consumer, false);
	const PointerController polled;

	struct Step
	{
		const char * command;
		const char * answer;
		CallLog calls;
		bool rightHeld;
	};

	// Button entries read x, y, button, modifiers, so mouseClick(1, 2) shows 0 and 0 as the
	// defaults. mousePress(3, 4, 1, 2) keeps button 1 down through the following mouseMove until
	// mouseRelease, which makes the order of the rows matter. The move to -50, 5000 arrives
	// unchanged: positions are not clamped.
	const Step steps[]{
		/* The release pass starts again at the head: the consumer of the press gets the release too. */
		{"mouseClick(10.5, 20, 7)", "Mouse click injected.", {"Consumer.press 10.5 20 7 0 injected", "Consumer.release 10.5 20 7 0 injected"}, false},
		{"mouseClick(1, 2)", "Mouse click injected.", {"Consumer.press 1 2 0 0 injected", "Consumer.release 1 2 0 0 injected"}, false},
		{"mousePress(3, 4, 1, 2)", "Mouse button press injected (it stays DOWN until mouseRelease).", {"Consumer.press 3 4 1 2 injected"}, true},
		{"mouseMove(-50, 5000)", "Mouse move injected.", {"Consumer.move -50 5000 injected"}, true},
		{"mouseRelease(6, 7, 1)", "Mouse button release injected.", {"Consumer.release 6 7 1 0 injected"}, false},
		{"mouseWheel(5, 6, 2)", "Mouse wheel injected.", {"Consumer.wheel 5 6 0 2 0 injected"}, false},
		/* The vertical offset comes first in the command, second in the call. */
		{"mouseWheel(5, 6, 2, -1, 1)", "Mouse wheel injected.", {"Consumer.wheel 5 6 -1 2 1 injected"}, false},
	};

	for ( const auto & step : steps )
	{
		m_log.clear();
		const auto [success, message] = this->run(step.command);

		EXPECT_TRUE(success) << step.command;
		EXPECT_EQ(message, step.answer) << step.command;
		EXPECT_EQ(m_log, step.calls) << step.command;
		EXPECT_EQ(polled.isButtonPressed(Ovl::Input::Button2Right), step.rightHeld) << step.command;
		EXPECT_FALSE(polled.isButtonPressed(Ovl::Input::Button8Extra)) << step.command;
	}

	/* No button command touches the tracking. */
	EXPECT_EQ(this->manager().trackingListener(), nullptr);
}

TEST_F(InputConsoleTest, WheelGoesToTheTrackerAloneAndMovesStayAbsolute)
{
	RecordingPointerListener tracker{"Tracker", m_log, {.relativeMode = true, .trackingOnPress = true}};
	RecordingPointerListener plain{"Plain", m_log};
	const auto first = this->manager().addPointerListener(&tracker, false);
	// The plain listener is the newest and would come first in an ordinary pass, so its absence
	// from the wheel log shows that a tracker bypasses the order.
	const auto second = this->manager().addPointerListener(&plain, false);

	/* A press from the window starts the tracking; the tracker then stops listening: the wheel still reaches it alone. */
	this->manager().processMouseButton(nullptr, 0, GLFW_PRESS, 0);
	ASSERT_EQ(this->manager().trackingListener(), &tracker);
	tracker.setListening(false);

	m_log.clear();
	EXPECT_TRUE(this->run("mouseWheel(1, 2, 3)").first);
	EXPECT_EQ(m_log, CallLog{"Tracker.wheel 1 2 0 3 0 injected"});

	/* An injected move neither consults the tracker nor the lock: an absolute pass. */
	this->manager().lockPointer();
	m_log.clear();
	EXPECT_TRUE(this->run("mouseMove(8, 9)").first);
	// The coordinates arrive as given even with the pointer locked, where a cursor move from the
	// window would arrive as a delta. The tracker is left out: it is in relative mode and no
	// longer listening.
	EXPECT_EQ(m_log, CallLog{"Plain.move 8 9 injected"});
	this->manager().unlockPointer();
}

TEST_F(InputConsoleTest, DeviceReportsListTheConnectedSlots)
{
	const std::pair< const char *, const char * > empty[]{
		{"gamepadState(0)", "No gamepad at slot 0 (connected: none)."},
		{"joystickState(0)", "No joystick at slot 0 (connected: none)."},
	};

	for ( const auto & [command, text] : empty )
	{
		EXPECT_EQ(this->run(command), std::make_pair(false, std::string{text}));
	}

	// The flag chooses the kind: true puts slots 0 and 3 among the gamepads, false puts slot 5
	// among the joysticks.
	this->manager().addGameDevice(0, true);
	this->manager().addGameDevice(3, true);
	this->manager().addGameDevice(5, false);

	// Slots 16 and -1 get the same sentence as the free slot 1: such a number is reported as not
	// connected, without an error of its own.
	const std::pair< const char *, const char * > refused[]{
		{"gamepadState(1)", "No gamepad at slot 1 (connected: 0 3)."},
		{"gamepadState(16)", "No gamepad at slot 16 (connected: 0 3)."},
		{"gamepadState(-1)", "No gamepad at slot -1 (connected: 0 3)."},
		/* Each report finds its own kind only. */
		{"gamepadState(5)", "No gamepad at slot 5 (connected: 0 3)."},
		{"joystickState(3)", "No joystick at slot 3 (connected: 5)."},
	};

	for ( const auto & [command, text] : refused )
	{
		EXPECT_EQ(this->run(command), std::make_pair(false, std::string{text}));
	}
}

TEST_F(InputConsoleTest, DeviceReportsReadTheDeviceUnlessTheFrameCopyDoes)
{
	// Zeroed first, so the report shows Released and 0 for whatever is not set below. Button B and
	// the left Y axis both have index 1, which gives "Button #1 : Pressed" and "Axe #1 : 0.5".
	GLFWgamepadstate state{};
	state.buttons[GLFW_GAMEPAD_BUTTON_B] = GLFW_PRESS;
	state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = 0.5F;
	// Stored before the slot is announced: adding the device must keep the state, as the reports
	// below show it.
	GamepadController::storeDeviceState(3, state);
	this->manager().addGameDevice(3, true);

	/* Copy off: the device is read now (it does not answer here, traced, and the slot keeps its state). */
	{
		const Ovl::Tests::TraceCapture traces;
		const auto [success, text] = this->run("gamepadState(3)");

		EXPECT_TRUE(success);
		EXPECT_TRUE(text.starts_with("Per-frame copy disabled: read from the device now.\nGamepad #3 mapping.\nButton #0 : Released\nButton #1 : Pressed\n")) << text;
		EXPECT_TRUE(text.ends_with("Axe #0 : 0\nAxe #1 : 0.5\nAxe #2 : 0\nAxe #3 : 0\nAxe #4 : 0\nAxe #5 : 0\n")) << text;
		// The single trace proves that a read was tried; the text above still comes from the
		// stored state, because the failed read does not overwrite it.
		EXPECT_EQ(traces.count(Severity::Error, "GamepadController", "Gamepad device #3 is not connected !"), 1U);
	}

	/* Copy on: the state of the last wait, without a read. */
	{
		this->manager().enableGamepadsStateCopy(true);
		const Ovl::Tests::TraceCapture traces;
		const auto [success, text] = this->run("gamepadState(3)");

		EXPECT_TRUE(success);
		EXPECT_TRUE(text.starts_with("Per-frame copy enabled.\nGamepad #3 mapping.\n")) << text;
		// No trace means that no read was tried, although the same device would have failed to
		// answer again.
		EXPECT_EQ(traces.count(Severity::Error, "GamepadController", "Gamepad device #3 is not connected !"), 0U);
	}

	const std::array< float, 2 > axes{-1.0F, 0.25F};
	// GLFW_HAT_LEFT_UP combines left (8) and up (1), hence "Hat #0 : 9" in the report. Just one
	// hat is stored, and hats 1 to 3 read 0.
	const std::array< unsigned char, 1 > hats{GLFW_HAT_LEFT_UP};
	JoystickController::storeDeviceState(5, axes, {}, hats);
	this->manager().addGameDevice(5, false);
	this->manager().enableJoysticksStateCopy(true);

	const auto [success, text] = this->run("joystickState(5)");
	EXPECT_TRUE(success);
	EXPECT_TRUE(text.starts_with("Per-frame copy enabled.\nJoystick #5 mapping.\nAxe #0 : -1\nAxe #1 : 0.25\n")) << text;
	EXPECT_TRUE(text.ends_with("Hat #0 : 9\nHat #1 : 0\nHat #2 : 0\nHat #3 : 0\n")) << text;
}

namespace
{
	/* The service reached as MCP tools through a loopback server, the test playing the main thread. */
	class InputConsoleOverMCPTest : public InputConsoleTest
	{
		protected:

			// m_core joins the console first, then the base fixture hangs the service under it,
			// and the server starts last, when the commands it offers as tools are in place.
			void
			SetUp () override
			{
				ASSERT_TRUE(m_core.registerToConsole(m_console));
				InputConsoleTest::SetUp();

				// Port 0 lets the system pick a free port, so parallel runs do not collide; call()
				// reads the real one back from the endpoint.
				m_server = std::make_unique< Ovl::Console::MCP::Server >("127.0.0.1", 0, "");
				ASSERT_TRUE(m_server->isRunning());
			}

			void
			TearDown () override
			{
				// The server goes first, before the device state is cleared and before the console
				// is destroyed.
				m_server.reset();
				InputConsoleTest::TearDown();
			}

			// Sends one JSON-RPC request through a new client and returns the reply. With a single
			// request per client, the constant id is enough.
			Ovl::Tests::MCPReply
			call (const std::string & method, const Json::Value & params)
			{
				Json::Value message{Json::objectValue};
				message["jsonrpc"] = "2.0";
				message["id"] = 1;
				message["method"] = method;
				message["params"] = params;

				const auto port = Ovl::Tests::portOf(m_server->endpoint());
				Ovl::Tests::LineClient client{port};

				return Ovl::Tests::exchangeWithMCP(client, Ovl::Tests::mcpRequest("POST", Ovl::Console::MCP::serialize(message), port), *m_server, m_console);
			}

			// Arguments travel by parameter name inside the "tools/call" parameters, so optional
			// ones are simply left out, unlike the positional console lines.
			Ovl::Tests::MCPReply
			callTool (const std::string & name, const Json::Value & arguments)
			{
				Json::Value params{Json::objectValue};
				params["name"] = name;
				params["arguments"] = arguments;

				return this->call("tools/call", params);
			}

			Ovl::Console::Controller m_console;
			std::unique_ptr< Ovl::Console::MCP::Server > m_server;
	};
}

TEST_F(InputConsoleOverMCPTest, ToolsInjectAndAnswerTheCommandTexts)
{
	const auto listed = this->call("tools/list", Json::Value{Json::objectValue});
	ASSERT_EQ(listed.status, 200) << listed.body;

	std::set< std::string > names;

	for ( const auto & tool : listed.json["result"]["tools"] )
	{
		names.insert(tool["name"].asString());
	}

	// Tools carry the prefix "InputManager_" where command lines use "InputManagerService.".
	// Presence alone is checked, so further tools in the list do no harm.
	for ( const auto * command : {"keyPress", "keyDown", "keyUp", "pointerState", "gamepadState", "joystickState", "mouseClick", "mousePress", "mouseRelease", "mouseWheel", "mouseMove"} )
	{
		EXPECT_TRUE(names.contains(std::string{"InputManager_"} + command)) << command << " in " << listed.body;
	}

	RecordingKeyboardListener keyboard{"K", m_log};
	const auto registration = this->manager().addKeyboardListener(&keyboard);

	Json::Value held{Json::objectValue};
	held["key"] = 87;
	const auto down = this->callTool("InputManager_keyDown", held);
	ASSERT_EQ(down.status, 200) << down.body;
	// A refused command also answers with a result object, so it is isError, and not the presence
	// of a result, that tells the two apart.
	EXPECT_FALSE(down.json["result"]["isError"].asBool()) << down.body;
	EXPECT_EQ(down.json["result"]["content"][0]["text"].asString(), "Key held.");
	EXPECT_TRUE(KeyboardController{}.isKeyPressed(Ovl::Input::KeyW));
	EXPECT_EQ(m_log, CallLog{"K.press 87 0 0 injected"});

	// 31 is one below the lowest key code. The refusal text gets an "[Error] " prefix here, while
	// the success texts arrive bare.
	Json::Value wrong{Json::objectValue};
	wrong["key"] = 31;
	const auto refused = this->callTool("InputManager_keyUp", wrong);
	EXPECT_TRUE(refused.json["result"]["isError"].asBool()) << refused.body;
	EXPECT_EQ(refused.json["result"]["content"][0]["text"].asString(), "[Error] Key code 31 is not a GLFW key (32 to 348).");
	// The refused keyUp has released nothing; W goes up with the valid call below.
	EXPECT_TRUE(KeyboardController{}.isKeyPressed(Ovl::Input::KeyW));

	const auto up = this->callTool("InputManager_keyUp", held);
	EXPECT_EQ(up.json["result"]["content"][0]["text"].asString(), "Key released.");
	EXPECT_FALSE(KeyboardController{}.isKeyPressed(Ovl::Input::KeyW));

	Json::Value click{Json::objectValue};
	click["x"] = 12.5;
	click["y"] = 7;
	click["button"] = 1;
	const auto pressed = this->callTool("InputManager_mousePress", click);
	EXPECT_EQ(pressed.json["result"]["content"][0]["text"].asString(), "Mouse button press injected (it stays DOWN until mouseRelease).");
	// No pointer listener is registered in this test: the press changes the polled state all the
	// same.
	EXPECT_TRUE(PointerController{}.isButtonPressed(Ovl::Input::Button2Right));
}
