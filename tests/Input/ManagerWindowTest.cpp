/*
 * Drives an input manager on an X11 window and checks what listeners, observers and console
 * commands get from it. Where device input is needed, an external xdotool process sends it to the
 * display server, and pumpUntil() then lets the manager read events until an awaited entry stands
 * in the log. The recording listeners of a test append to one shared log, so its order is also the
 * order of dispatch between them. The window has to be started before the manager is initialized;
 * a test with several steps clears the log between them, so that a whole-log comparison covers one
 * step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/ObserverTrait.hpp"
#include "Input/InputDoubles.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::Severity;
using Ovl::Input::Manager;
using Ovl::Tests::CallLog;
using Ovl::Tests::ListenerSetup;
using Ovl::Tests::RecordingKeyboardListener;
using Ovl::Tests::RecordingPointerListener;

namespace
{
	// The tag that count() matches together with severity and text. The refusal of a second
	// manager is counted under "WindowService" instead, as the window reports it.
	constexpr auto TracerTag{"InputManagerService"};

	// Passes each argument as its own element, so nothing has to be quoted. Callers compare the
	// result with 0, the exit status of a successful run.
	int
	xdotool (const std::vector< std::string > & arguments)
	{
		std::vector< std::string > command{"xdotool"};
		command.insert(command.end(), arguments.begin(), arguments.end());

		return Ovl::Tests::runTool(command);
	}

	/* The log without the scan codes of key entries ("K.press 65 38 0" becomes "K.press 65 0"): they belong to the keyboard layout. */
	CallLog
	withoutScancodes (const CallLog & log)
	{
		CallLog result;

		for ( const auto & entry : log )
		{
			std::istringstream words{entry};
			std::vector< std::string > parts;

			for ( std::string word; words >> word; )
			{
				parts.push_back(word);
			}

			/* Key entries have four words, pointer entries more. */
			const bool keyEntry = parts.size() == 4 && (parts[0].ends_with(".press") || parts[0].ends_with(".release") || parts[0].ends_with(".repeat"));

			// The word count tells "P.press 30 40 0 0" (five words, kept whole) from "K.press 65
			// 38 0" (four words, the scan code at index 2). "K.char 97" has two words and passes
			// unchanged.
			if ( keyEntry )
			{
				parts.erase(parts.begin() + 2);
			}

			std::string text;

			for ( const auto & part : parts )
			{
				// The separator goes before each part but the first, so an entry is rebuilt
				// without a leading or trailing space and can equal a literal.
				text += (text.empty() ? "" : " ") + part;
			}

			result.push_back(text);
		}

		return result;
	}

	/* A started input manager on a started window of 200×150 at (10, 20) on the 320×240 virtual screen. */
	class InputWindowTest : public ::testing::Test, protected Ovl::Tests::InputHarness
	{
		protected:

			// The default argument keeps the fixture default-constructible, which TEST_F needs. A
			// derived fixture passes command line items through it.
			explicit InputWindowTest (std::vector< std::string > items = {})
				: InputHarness{std::move(items)}
			{
			}

			void
			SetUp () override
			{
				// The geometry is set before startWindow(), since the window is created there. A
				// failed ASSERT in SetUp() ends it, and GoogleTest then skips the test body.
				auto & settings = m_platform.settings();
				settings.set< int >("Core/Video/Window/Width", 200);
				settings.set< int >("Core/Video/Window/Height", 150);
				settings.set< int >("Core/Video/Window/XPosition", 10);
				settings.set< int >("Core/Video/Window/YPosition", 20);

				ASSERT_TRUE(m_platform.startPlatform());
				ASSERT_TRUE(m_platform.startWindow());
				// The window system maps and resizes the window asynchronously, so its events have
				// to be read before the size can be relied on.
				ASSERT_TRUE(this->pumpUntil([this] () {
					return m_platform.window().isVisible() && m_platform.window().state().windowWidth == 200;
				}));
				// Comes last because the manager needs the handle of a started window: without
				// one, initialize() returns false, as InputStartTest checks.
				ASSERT_TRUE(this->manager().initialize());
			}

			/* Runs the manager's event wait until the condition holds (bounded). */
			template< typename predicate_t >
			bool
			pumpUntil (predicate_t predicate)
			{
				// Events are handled first and the predicate is asked afterwards, so a dispatch
				// has run to its end before the log is looked at. A predicate that stays false
				// gives false after ten seconds, not a hang.
				return Ovl::Tests::eventually([this, &predicate] () {
					if ( m_manager != nullptr && m_manager->usable() )
					{
						// GLFW runs its callbacks inside the event call, on the calling thread.
						// The listeners therefore write the log on the test's own thread, and it
						// needs no lock.
						m_manager->waitSystemEvents(0.01);
					}
					else
					{
						// Until a usable manager exists, as during SetUp(), the events are read
						// through GLFW directly.
						glfwWaitEventsTimeout(0.01);
					}

					return predicate();
				}, std::chrono::seconds{10});
			}

			/* Whether some entry of the log equals the text. */
			bool
			logged (const std::string & entry) const
			{
				// The whole entry has to match, with the scan code left out: "K.release 69 0" is
				// found, "K.release 69" is not. Tests wait for the last entry they expect, so the
				// earlier ones are present by then.
				const auto log = withoutScancodes(m_log);

				return std::find(log.begin(), log.end(), entry) != log.end();
			}

			// The X11 window id in decimal, a form that xdotool accepts for its window arguments.
			[[nodiscard]]
			std::string windowId () { return std::to_string(m_platform.window().getX11Window()); }

			// Shared by the listeners of a test. Whole-log comparisons depend on that: with a log
			// per listener, the order between two listeners would be lost.
			CallLog m_log;
	};

	// Starts with "--window-less" and replaces SetUp(): there is no visible window to wait for,
	// and initialize() is left to the test, which checks its result.
	class InputWindowLessTest : public InputWindowTest
	{
		protected:

			InputWindowLessTest ()
				: InputWindowTest{{"--window-less"}}
			{
			}

			void
			SetUp () override
			{
				ASSERT_TRUE(m_platform.startPlatform());
				ASSERT_TRUE(m_platform.startWindow());
			}
	};
}

// Follows the link between window and manager through its life: set by initialize(), kept when
// another manager tries to take it, and gone after stopManager().
TEST_F(InputWindowTest, StartLinksTheWindowAndASecondManagerIsRefused)
{
	EXPECT_TRUE(this->manager().callbacksLinked());
	EXPECT_TRUE(this->manager().keyboardListening());
	EXPECT_TRUE(this->manager().pointerListening());
	EXPECT_EQ(Manager::fromHandle(m_platform.window().handle()), &this->manager());
	EXPECT_EQ(Manager::joystickCallbackReceiver(), &this->manager());
	// Sticky keys make GLFW report a press until it is read once, even if the key is already up.
	// PolledKeysFollowTheDeviceWithStickyPresses depends on this mode.
	EXPECT_EQ(glfwGetInputMode(m_platform.window().handle(), GLFW_STICKY_KEYS), GLFW_TRUE);

	// Created before the second manager starts, so that the error of the refused start is
	// captured.
	const Ovl::Tests::TraceCapture traces;
	Manager second{m_platform.primaryServices(), m_platform.window()};

	/* The window has one set of input callbacks: the second manager takes nothing from the first. */
	EXPECT_FALSE(second.initialize());
	EXPECT_EQ(traces.count(Severity::Error, "WindowService", "An input manager is already attached to this window !"), 1U);
	// The failed start must leave the window's link as it was; otherwise events would go to a
	// manager that is not running.
	EXPECT_EQ(Manager::fromHandle(m_platform.window().handle()), &this->manager());

	/* Switching listening off and on again removes and reinstalls the callbacks. */
	this->manager().enableKeyboardListening(false);
	EXPECT_FALSE(this->manager().keyboardListening());
	this->manager().enableKeyboardListening(true);
	EXPECT_TRUE(this->manager().keyboardListening());

	this->stopManager();
	// Both lookups must give null once the manager has stopped, or a later GLFW callback would
	// reach a stopped manager.
	EXPECT_EQ(Manager::fromHandle(m_platform.window().handle()), nullptr);
	EXPECT_EQ(Manager::joystickCallbackReceiver(), nullptr);
}

// Dispatch runs from the newest listener to the oldest. Newest consumes but also propagates, so
// Consumer is reached; Consumer consumes without propagating, so Oldest must get nothing.
TEST_F(InputWindowTest, TypedKeysReachTheKeyboardListenersNewestFirst)
{
	OVALIS_REQUIRE_TOOL("xdotool");

	RecordingKeyboardListener oldest{"Oldest", m_log};
	RecordingKeyboardListener consumer{"Consumer", m_log, {.consume = true}};
	RecordingKeyboardListener newest{"Newest", m_log, {.consume = true, .propagate = true}};
	const auto first = this->manager().addKeyboardListener(&oldest);
	const auto second = this->manager().addKeyboardListener(&consumer);
	const auto third = this->manager().addKeyboardListener(&newest);

	// The display server sends key events to the focused window, so keys sent before the focus has
	// arrived would be lost.
	ASSERT_EQ(xdotool({"windowfocus", "--sync", this->windowId()}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return m_platform.window().isFocused(); }));
	ASSERT_EQ(xdotool({"key", "--delay", "0", "a"}), 0);
	// Consumer's release is the last entry expected. Had Oldest been called in the same dispatch,
	// its entry would already be in the log when the predicate runs.
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Consumer.release 65 0"); })) << testing::PrintToString(m_log);

	// One keystroke gives three events: the press and release carry the key code 65, the char
	// event carries the character code of "a", 97.
	const CallLog expected{"Newest.press 65 0", "Consumer.press 65 0", "Newest.char 97", "Consumer.char 97", "Newest.release 65 0", "Consumer.release 65 0"};
	EXPECT_EQ(withoutScancodes(m_log), expected);
}

TEST_F(InputWindowTest, KeysStopWhenKeyboardListeningIsOff)
{
	OVALIS_REQUIRE_TOOL("xdotool");

	RecordingKeyboardListener keyboard{"K", m_log};
	RecordingPointerListener pointer{"P", m_log};
	const auto first = this->manager().addKeyboardListener(&keyboard);
	const auto second = this->manager().addPointerListener(&pointer, false);
	const auto id = this->windowId();

	ASSERT_EQ(xdotool({"windowfocus", "--sync", id}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return m_platform.window().isFocused(); }));

	/* The display server keeps the order of events: once the later pointer move is read, so is the key. */
	this->manager().enableKeyboardListening(false);
	ASSERT_EQ(xdotool({"key", "--delay", "0", "d"}), 0);
	ASSERT_EQ(xdotool({"mousemove", "--window", id, "33", "44"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("P.move 33 44"); })) << testing::PrintToString(m_log);

	// The log already holds the later move, so an entry of K for the "d" key would have to be here
	// by now.
	for ( const auto & entry : m_log )
	{
		EXPECT_TRUE(entry.starts_with("P.")) << entry;
	}

	// Drops the move before listening is switched on again. A "d" delivered late would then show
	// up as an extra entry in the exact comparison below.
	m_log.clear();
	this->manager().enableKeyboardListening(true);
	ASSERT_EQ(xdotool({"key", "--delay", "0", "e"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("K.release 69 0"); })) << testing::PrintToString(m_log);
	// 69 is the code of the E key and 101 the character "e". The full press, char and release
	// sequence is back after the callbacks were reinstalled.
	EXPECT_EQ(withoutScancodes(m_log), (CallLog{"K.press 69 0", "K.char 101", "K.release 69 0"}));
}

// Top is registered last and therefore asked first. As it consumes without propagating, Bottom
// stays silent until Top stops listening.
TEST_F(InputWindowTest, ClicksAndWheelArriveAtPixelPositions)
{
	OVALIS_REQUIRE_TOOL("xdotool");

	RecordingPointerListener bottom{"Bottom", m_log};
	RecordingPointerListener top{"Top", m_log, {.consume = true}};
	const auto first = this->manager().addPointerListener(&bottom, false);
	const auto second = this->manager().addPointerListener(&top, false);

	/* The framebuffer has the window's size here: window coordinates are its pixels. */
	ASSERT_EQ(m_platform.window().getFramebufferSize(false), m_platform.window().getSize());

	ASSERT_EQ(xdotool({"mousemove", "--window", this->windowId(), "30", "40"}), 0);
	// The move has to be read before the log is cleared, or it would land among the click entries.
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Top.move 30 40"); })) << testing::PrintToString(m_log);

	m_log.clear();
	// X11 counts buttons from 1 and sends the wheel as buttons: 1 is the left button, logged as 0,
	// and 4 is one step up, logged as the vertical offset 1.
	ASSERT_EQ(xdotool({"click", "1"}), 0);
	ASSERT_EQ(xdotool({"click", "4"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Top.wheel 30 40 0 1 0"); })) << testing::PrintToString(m_log);

	/* The consumer ends every dispatch. */
	const CallLog expected{"Top.press 30 40 0 0", "Top.release 30 40 0 0", "Top.wheel 30 40 0 1 0"};
	EXPECT_EQ(m_log, expected);

	/* With the consumer gone, the older listener is reached. */
	m_log.clear();
	top.setListening(false);
	// X11 button 3 is the right one, which GLFW numbers 1; hence the 1 after the position in
	// "Bottom.press 30 40 1 0".
	ASSERT_EQ(xdotool({"click", "3"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Bottom.release 30 40 1 0"); })) << testing::PrintToString(m_log);
	EXPECT_EQ(m_log, (CallLog{"Bottom.press 30 40 1 0", "Bottom.release 30 40 1 0"}));
}

/* A drag the display server has finished before the manager reads it: each event keeps the position of its own time,
 * not where the pointer is when the batch is read. */
TEST_F(InputWindowTest, AButtonEventReadInABatchKeepsThePositionOfItsTime)
{
	OVALIS_REQUIRE_TOOL("xdotool");

	RecordingPointerListener listener{"P", m_log};
	const auto registration = this->manager().addPointerListener(&listener, false);
	const auto id = this->windowId();

	ASSERT_EQ(xdotool({"mousemove", "--window", id, "30", "40"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("P.move 30 40"); })) << testing::PrintToString(m_log);

	/* Press, move, release, wheel and press again, all sent before the next pump. */
	m_log.clear();
	// A single xdotool run performs the chain in order, and "--sync" waits until the pointer has
	// moved before the next command. The call returns before the manager pumps again, so the
	// events are all waiting in the queue.
	ASSERT_EQ(xdotool({"mousedown", "1", "mousemove", "--window", id, "--sync", "130", "45", "mouseup", "1", "click", "5", "mousemove", "--window", id, "--sync", "70", "20", "click", "3"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("P.release 70 20 1 0"); })) << testing::PrintToString(m_log);

	// The first press keeps 30 40 although the pointer rests at 70 20 when the batch is read. The
	// release and the wheel step (X11 button 5, so -1) belong to 130 45, and the last click to 70
	// 20.
	const CallLog expected{"P.press 30 40 0 0", "P.move 130 45", "P.release 130 45 0 0", "P.wheel 130 45 0 -1 0", "P.move 70 20", "P.press 70 20 1 0", "P.release 70 20 1 0"};
	EXPECT_EQ(m_log, expected);
}

// Plain is the newer listener and does not consume, so it sees the press first and Tracker second.
// Tracker then becomes the tracking listener until the button is released.
TEST_F(InputWindowTest, APressCapturesThePointerUntilItsRelease)
{
	OVALIS_REQUIRE_TOOL("xdotool");

	RecordingPointerListener tracker{"Tracker", m_log, {.relativeMode = true, .trackingOnPress = true}};
	RecordingPointerListener plain{"Plain", m_log};
	const auto first = this->manager().addPointerListener(&tracker, false);
	const auto second = this->manager().addPointerListener(&plain, false);
	const auto id = this->windowId();

	ASSERT_EQ(xdotool({"mousemove", "--window", id, "50", "50"}), 0);
	// Waits on Plain because Tracker is in relative mode and gets no absolute move while it does
	// not track.
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Plain.move 50 50"); }));

	m_log.clear();
	ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
	// Has to be seen while the button is still down. Once the release is dispatched,
	// trackingListener() is null again, and one batch with press and release would hide the
	// capture.
	ASSERT_TRUE(this->pumpUntil([this, &tracker] () { return this->manager().trackingListener() == &tracker; }));
	ASSERT_EQ(xdotool({"mousemove", "--window", id, "60", "70"}), 0);
	ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Tracker.release 60 70 0 0"); })) << testing::PrintToString(m_log);
	EXPECT_EQ(this->manager().trackingListener(), nullptr);

	/* While captured, the moves and the release reach the tracker alone. */
	const CallLog expected{"Plain.press 50 50 0 0", "Tracker.press 50 50 0 0", "Tracker.move 60 70", "Tracker.release 60 70 0 0"};
	EXPECT_EQ(m_log, expected);

	/* Afterwards, absolute moves skip the relative tracker again. */
	m_log.clear();
	ASSERT_EQ(xdotool({"mousemove", "--window", id, "20", "25"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Plain.move 20 25"); }));
	// A single entry shows both that Plain gets moves again and that Tracker no longer does.
	EXPECT_EQ(m_log, CallLog{"Plain.move 20 25"});
}

TEST_F(InputWindowTest, LockedPointerSendsDeltasToRelativeListeners)
{
	OVALIS_REQUIRE_TOOL("xdotool");

	RecordingPointerListener absolute{"Abs", m_log};
	RecordingPointerListener relative{"Rel", m_log, {.relativeMode = true}};
	const auto first = this->manager().addPointerListener(&absolute, false);
	const auto second = this->manager().addPointerListener(&relative, false);
	auto * handle = m_platform.window().handle();

	// On X11, GLFW grabs a disabled cursor for a focused window, so the focus comes before
	// lockPointer().
	ASSERT_EQ(xdotool({"windowfocus", "--sync", this->windowId()}), 0);
	ASSERT_EQ(xdotool({"mousemove", "--window", this->windowId(), "100", "75"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Abs.move 100 75"); }));

	this->manager().lockPointer();
	EXPECT_TRUE(this->manager().isPointerLocked());
	EXPECT_EQ(glfwGetInputMode(handle, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
	/* The virtual display's test pointer sends no raw motion events: the plain motion of the grabbed cursor is read instead. */
	glfwSetInputMode(handle, GLFW_RAW_MOUSE_MOTION, GLFW_FALSE);

	/* The deltas add up to the motion, from the first one on (no jump from an earlier lock's position). */
	m_log.clear();
	// The display server may split one motion into several events, so the sums are compared and
	// not a single entry.
	float sumX = 0.0F;
	float sumY = 0.0F;
	relative.action = [&] () {
		// Reads the entry just recorded, so it relies on the listener writing to the log before it
		// runs its action. "Rel.move 15 -5" yields the call name, 15 and -5.
		std::istringstream words{m_log.back()};
		std::string call;
		float x = 0.0F;
		float y = 0.0F;
		words >> call >> x >> y;

		// Presses and releases also carry a position, 0.5 0.5 while locked, which must not be
		// added to the motion.
		if ( call == "Rel.move" )
		{
			sumX += x;
			sumY += y;
		}
	};

	// The "--" ends the options, so that xdotool takes "-5" as a number and not as a switch.
	ASSERT_EQ(xdotool({"mousemove_relative", "--", "15", "-5"}), 0);
	// The wait ends at 15 or more; the exact check after it then fails if a jump made the sum
	// overshoot.
	ASSERT_TRUE(this->pumpUntil([&] () { return sumX >= 15.0F; })) << testing::PrintToString(m_log);
	EXPECT_FLOAT_EQ(sumX, 15.0F);
	EXPECT_FLOAT_EQ(sumY, -5.0F);

	/* Clicks while locked are at the centre constant; the absolute listener gets no move. */
	ASSERT_EQ(xdotool({"click", "1"}), 0);
	// Rel is asked first but does not consume, so the click also reaches Abs, and its release is
	// the last entry of the dispatch.
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("Abs.release 0.5 0.5 0 0"); })) << testing::PrintToString(m_log);

	for ( const auto & entry : m_log )
	{
		EXPECT_FALSE(entry.starts_with("Abs.move")) << entry;
	}

	this->manager().unlockPointer();
	EXPECT_FALSE(this->manager().isPointerLocked());
	EXPECT_EQ(glfwGetInputMode(handle, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
}

// The command compares the manager's own lock flag with the cursor mode that GLFW reports. An
// error line follows when exactly one of them says locked: flag false with DISABLED is a desync,
// flag false with HIDDEN is not.
TEST_F(InputWindowTest, PointerStateReportsTheLockAndADesync)
{
	Ovl::Tests::TestControllable core{"Core"};
	ASSERT_TRUE(this->manager().registerToObject(core));
	auto * handle = m_platform.window().handle();

	struct Case
	{
		// The flag is set through the manager, the mode afterwards through GLFW, and outputs lists
		// the lines expected in this order.
		bool locked;
		int mode;
		std::vector< std::pair< Severity, std::string > > outputs;
	};

	const Case cases[]{
		{false, GLFW_CURSOR_NORMAL, {{Severity::Info, "isPointerLocked(): false | GLFW cursor mode: NORMAL (cursor visible, not grabbed) | dispatch: absolute"}}},
		{true, GLFW_CURSOR_DISABLED, {{Severity::Info, "isPointerLocked(): true | GLFW cursor mode: DISABLED (cursor invisible, grabbed) | dispatch: relative (FPS)"}}},
		{true, GLFW_CURSOR_NORMAL, {
			{Severity::Info, "isPointerLocked(): true | GLFW cursor mode: NORMAL (cursor visible, not grabbed) | dispatch: relative (FPS)"},
			{Severity::Error, "DESYNC \u2014 the lock flag and the GLFW cursor mode disagree. This is the defect, not a display quirk."}}},
		{false, GLFW_CURSOR_HIDDEN, {{Severity::Info, "isPointerLocked(): false | GLFW cursor mode: HIDDEN (cursor invisible, not grabbed) | dispatch: absolute"}}},
		{false, GLFW_CURSOR_DISABLED, {
			{Severity::Info, "isPointerLocked(): false | GLFW cursor mode: DISABLED (cursor invisible, grabbed) | dispatch: absolute"},
			{Severity::Error, "DESYNC \u2014 the lock flag and the GLFW cursor mode disagree. This is the defect, not a display quirk."}}},
	};

	for ( const auto & testCase : cases )
	{
		// The lock state is set first because lockPointer() and unlockPointer() change the cursor
		// mode too; the other way round, the forced mode would be overwritten.
		if ( testCase.locked )
		{
			this->manager().lockPointer();
		}
		else
		{
			this->manager().unlockPointer();
		}

		/* The cursor mode set behind the manager's back. */
		glfwSetInputMode(handle, GLFW_CURSOR, testCase.mode);

		const auto [success, outputs] = Ovl::Tests::executeLine(core, "InputManagerService.pointerState()");
		// A desync is reported as an extra output line; the command itself still succeeds.
		EXPECT_TRUE(success);
		// Stops the test on a different count, as the loop uses one index for both lists.
		ASSERT_EQ(outputs.size(), testCase.outputs.size());

		for ( size_t index = 0; index < outputs.size(); ++index )
		{
			EXPECT_EQ(outputs[index].severity, testCase.outputs[index].first);
			EXPECT_EQ(outputs[index].message, testCase.outputs[index].second);
		}
	}

	this->manager().unlockPointer();
}

// Calls the static callback directly, since xdotool has no command for a file drop. The callback
// gets a window handle and has to find the manager from it.
TEST_F(InputWindowTest, AFileDroppedOnTheWindowReachesTheDropObservers)
{
	const Ovl::Tests::ScratchDirectory scratch;
	const auto file = scratch.path() / "scene.json";
	// The temporary stream is closed at the end of the statement, so the file is complete before
	// it is dropped.
	std::ofstream{file} << "{}";

	class Observer final : public Ovl::Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Ovl::Base::ObservableTrait * /*observable*/, int32_t code, const Ovl::Base::Any & data) override
			{
				// Takes the data just for the FilesDropped code and the expected type. In other
				// cases files keeps its value, which is empty at the start, and the final
				// comparison fails.
				if ( const auto * paths = data.get< std::vector< std::filesystem::path > >(); code == Manager::FilesDropped && paths != nullptr )
				{
					files = *paths;
				}

				return true;
			}

			std::vector< std::filesystem::path > files;
	} observer;

	observer.observe(&this->manager());

	/* As the windowing library calls it for a drop on the window. */
	const auto path = file.string();
	// The array points into the string path, which therefore has to be a named variable that lives
	// until the callback has returned.
	const char * paths[]{path.c_str()};
	Manager::dropCallback(m_platform.window().handle(), 1, paths);

	// Checked without pumping: the notification has to arrive before dropCallback() returns.
	EXPECT_EQ(observer.files, std::vector< std::filesystem::path >{file});
}

TEST_F(InputWindowTest, PolledKeysFollowTheDeviceWithStickyPresses)
{
	OVALIS_REQUIRE_TOOL("xdotool");

	RecordingKeyboardListener listener{"K", m_log};
	const auto registration = this->manager().addKeyboardListener(&listener);
	const Ovl::Input::KeyboardController keyboard;
	// The controller is given no manager or window; it reads the copy of the key states, which is
	// therefore switched on before the first key is sent.
	this->manager().enableKeyboardStateCopy(true);

	ASSERT_EQ(xdotool({"windowfocus", "--sync", this->windowId()}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return m_platform.window().isFocused(); }));

	/* A press and release between two reads reads pressed once. */
	ASSERT_EQ(xdotool({"key", "--delay", "0", "w"}), 0);
	ASSERT_TRUE(this->pumpUntil([this] () { return this->logged("K.release 87 0"); }));
	this->manager().waitSystemEvents(0.001);
	// The copy runs one step behind the events. The pump above delivered the release, this wait's
	// copy still finds the sticky press, and reading it clears it, so the next copy shows the key
	// as up.
	EXPECT_TRUE(keyboard.isKeyPressed(Ovl::Input::KeyW));
	this->manager().waitSystemEvents(0.001);
	EXPECT_FALSE(keyboard.isKeyPressed(Ovl::Input::KeyW));

	/* A held key reads pressed until released. */
	ASSERT_EQ(xdotool({"keydown", "w"}), 0);
	ASSERT_TRUE(this->pumpUntil([&keyboard] () { return keyboard.isKeyPressed(Ovl::Input::KeyW); }));
	ASSERT_EQ(xdotool({"keyup", "w"}), 0);
	// Polls again and again, because after the release the sticky press may still be read as
	// pressed once.
	ASSERT_TRUE(this->pumpUntil([&keyboard] () { return keyboard.isKeyReleased(Ovl::Input::KeyW); }));
}

// A timeout of 0.0 means waiting without limit, so the wake-up from the other thread has to end
// the wait.
TEST_F(InputWindowTest, WakingTheLoopFromAnotherThreadEndsAnUnlimitedWait)
{
	using Clock = std::chrono::steady_clock;

	/* Empty the queue first, so that only the wake-up ends the wait. */
	this->manager().waitSystemEvents(0.01);

	// Tells the waker that the wait has returned, so that it can finish without its late second
	// wake-up.
	std::promise< void > finished;
	auto waited = finished.get_future();
	std::thread waker{[&waited] () {
		// Gives the main thread time to enter the wait, so that the wake-up normally meets a
		// sleeping loop.
		std::this_thread::sleep_for(std::chrono::milliseconds{50});
		Manager::wakeUpEventsLoop();

		/* Should the wake-up be lost, a late one keeps the test from hanging (and the time check fails). */
		if ( waited.wait_for(std::chrono::seconds{10}) != std::future_status::ready )
		{
			Manager::wakeUpEventsLoop();
		}
	}};

	const auto start = Clock::now();
	this->manager().waitSystemEvents(0.0);
	const auto elapsed = Clock::now() - start;
	// Comes before join(); otherwise the waker would sit out its ten seconds while this thread
	// waits for it.
	finished.set_value();
	waker.join();

	// A working wake-up ends the wait after about 50 ms. With a lost one the rescue comes after
	// some ten seconds, well over this limit.
	EXPECT_LT(elapsed, std::chrono::seconds{5});

	/* A bounded wait without events returns by itself. */
	const auto boundedStart = Clock::now();
	this->manager().waitSystemEvents(0.01);
	EXPECT_LT(Clock::now() - boundedStart, std::chrono::seconds{5});
}

TEST_F(InputWindowLessTest, AWindowLessRunLinksNothingAndStillWaits)
{
	const Ovl::Tests::TraceCapture traces;

	ASSERT_TRUE(this->manager().initialize());
	EXPECT_TRUE(this->manager().isWindowLess());
	EXPECT_FALSE(this->manager().callbacksLinked());

	Ovl::Tests::TestControllable core{"Core"};
	ASSERT_TRUE(this->manager().registerToObject(core));
	const auto [success, outputs] = Ovl::Tests::executeLine(core, "InputManagerService.pointerState()");
	// Unlike a desync, a missing window makes the command fail, with a single explaining line.
	EXPECT_FALSE(success);
	ASSERT_EQ(outputs.size(), 1U);
	EXPECT_EQ(outputs[0].message, "No usable window \u2014 pointer state is meaningless.");

	// The wake-up is posted first and stays pending, so the unlimited wait on the same thread
	// returns at once. In the reverse order nothing would end that wait.
	Manager::wakeUpEventsLoop();
	this->manager().waitSystemEvents(0.0);

	// Without a window there was nothing to unlink, and that still counts as a clean stop;
	// InputStartTest gets false for a window that should have been there.
	EXPECT_TRUE(this->manager().terminate());
}

// The harness is used without startPlatform() and startWindow(), so the manager has a window
// object but no handle to link to.
TEST(InputStartTest, AWindowThatDidNotStartIsRefused)
{
	const Ovl::Tests::TraceCapture traces;
	Ovl::Tests::InputHarness harness;

	EXPECT_FALSE(harness.manager().initialize());
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "No handle available, cannot link input listeners!"), 1U);

	// The link error is counted once over both calls, so the pair must not report it twice.
	harness.manager().enablePointerListening(false);
	harness.manager().enableKeyboardListening(true);
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "The window is not usable ! Unable to link callbacks to it."), 1U);

	EXPECT_FALSE(harness.manager().terminate());
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "No handle was available!"), 1U);
}

TEST(InputMappingsTest, GamepadMappingsAreReadFromTheDataDirectory)
{
	struct Case
	{
		const char * label;
		/* The mapping file's text; null: no file. */
		const char * mappings;
		Severity severity;
		// The text around the quoted file path; the message is put together as before, path,
		// after.
		const char * before;
		const char * after;
		bool noMappingWarning;
	};

	const Case cases[]{
		{"a mapping file", "030000005e0400008e02000010010000,Ovalis Test Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,platform:Linux,\n",
			Severity::Success, "Update input devices from ", " succeed!", false},
		{"no mapping file", nullptr, Severity::Info, "The file ", " is not present there!", true},
	};

	for ( const auto & testCase : cases )
	{
		// A new directory per case keeps the mapping file of the first case from being found in
		// the second.
		const Ovl::Tests::ScratchDirectory scratch;
		const auto data = scratch.path() / "data";
		std::filesystem::create_directories(data);
		std::filesystem::create_directories(scratch.path() / "home");
		const auto file = data / Manager::GamepadMappingsFile;

		if ( testCase.mappings != nullptr )
		{
			std::ofstream{file} << testCase.mappings;
		}

		/* The user's directories go to the scratch home; the data directory is the given one. */
		Ovl::Tests::ScopedEnvironment environment;
		// With the XDG variables unset, the user directories are derived from HOME. The harness is
		// built after this, so that it sees the changed environment.
		environment.set("HOME", (scratch.path() / "home").string()).unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME");

		const Ovl::Tests::TraceCapture traces;
		Ovl::Tests::InputHarness harness{{"--data-directory", data.string(), "--show-input-infos"}};
		ASSERT_TRUE(harness.platform().primaryServices().initialize()) << testCase.label;
		harness.platform().settings().set< int >("Core/Video/Window/Width", 64);
		harness.platform().settings().set< int >("Core/Video/Window/Height", 48);
		ASSERT_TRUE(harness.platform().startPlatform());
		ASSERT_TRUE(harness.platform().startWindow());
		ASSERT_TRUE(harness.manager().initialize()) << testCase.label;

		std::ostringstream quoted;
		// Streaming a path writes it in double quotes with escapes. Using the same operator here
		// gives the form in which the message shows the path.
		quoted << file;
		EXPECT_EQ(traces.count(testCase.severity, TracerTag, testCase.before + quoted.str() + testCase.after), 1U) << testCase.label;
		EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "There was no gamecontrollerdb.txt file available!"), testCase.noMappingWarning ? 1U : 0U) << testCase.label;

		// Stops in the reverse order of the start: the manager lets go of the window before the
		// platform and the primary services end.
		harness.stopManager();
		harness.platform().stop();
		harness.platform().primaryServices().terminate();
		Ovl::Tests::restoreTracerSetUp();
	}
}
