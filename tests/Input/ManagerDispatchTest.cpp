/*
 * Feeds keyboard, pointer, drop and game device events straight into the input manager and
 * compares the calls logged by recording listeners with the expected ones. A dispatch walks the
 * registered listeners from the newest to the oldest, with a priority pointer listener at the
 * head, until a consumer stops it. A tracking listener or a locked pointer changes who gets an
 * event and whether its numbers are positions or deltas. Listeners added from inside a callback
 * join the list when the outermost dispatch ends. Log entries hold the listener's name, the call
 * and its numbers, then "injected" for events made by the program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/ObserverTrait.hpp"
#include "Input/GamepadController.hpp"
#include "Input/JoystickController.hpp"
#include "Input/InputDoubles.hpp"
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
	constexpr auto TracerTag{"InputManagerService"};

	/* A manager over an unstarted window: every path here runs without the windowing library. */
	class InputDispatchTest : public ::testing::Test, protected Ovl::Tests::InputHarness
	{
		protected:

			CallLog m_log;
	};

	/* The files announced by the manager, per notification. */
	class DropLog final : public Ovl::Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Ovl::Base::ObservableTrait * /*observable*/, int32_t code, const Ovl::Base::Any & data) override
			{
				if ( code == Manager::FilesDropped )
				{
					if ( const auto * files = data.get< std::vector< std::filesystem::path > >(); files != nullptr )
					{
						drops.push_back(*files);
					}
				}

				return true;
			}

			// One entry per notification, so a drop announced in several parts, or announced
			// empty, would show up in the count.
			std::vector< std::vector< std::filesystem::path > > drops;
	};
}

TEST_F(InputDispatchTest, KeyboardListenersNewestFirstWithConsumptionAndPropagation)
{
	struct Case
	{
		const char * label;
		/* Oldest first, as added. */
		std::vector< ListenerSetup > setups;
		std::vector< std::string > expected;
	};

	// Consuming ends the pass unless propagate is set too. In the deaf case L2 is skipped and its
	// own consume flag has no effect; L1 is called and consumes, so L0 gets nothing.
	const std::vector< Case > cases{
		{"nobody consumes", {{}, {}, {}}, {"L2.press 65 0 0", "L1.press 65 0 0", "L0.press 65 0 0"}},
		{"the newest consumes", {{}, {}, {.consume = true}}, {"L2.press 65 0 0"}},
		{"a consumer that propagates", {{}, {}, {.consume = true, .propagate = true}}, {"L2.press 65 0 0", "L1.press 65 0 0", "L0.press 65 0 0"}},
		{"a deaf listener is skipped", {{}, {.consume = true}, {.consume = true, .listening = false}}, {"L1.press 65 0 0"}},
		{"propagation without consumption changes nothing", {{}, {.propagate = true}}, {"L1.press 65 0 0", "L0.press 65 0 0"}},
	};

	for ( const auto & testCase : cases )
	{
		CallLog log;
		// The manager is given raw pointers, so the listeners live on the heap: growing a vector
		// of plain objects would move them. The registrations are declared after them and go first
		// when a case ends.
		std::vector< std::unique_ptr< RecordingKeyboardListener > > listeners;
		std::vector< Ovl::Base::ScopedRegistration > registrations;

		for ( const auto & setup : testCase.setups )
		{
			listeners.push_back(std::make_unique< RecordingKeyboardListener >("L" + std::to_string(listeners.size()), log, setup));
			registrations.push_back(this->manager().addKeyboardListener(listeners.back().get()));
		}

		this->manager().dispatchKeyEvent(GLFW_KEY_A, 0, GLFW_PRESS, 0);

		EXPECT_EQ(log, testCase.expected) << testCase.label;
	}

	EXPECT_TRUE(this->manager().keyboardListeners().empty());
}

TEST_F(InputDispatchTest, KeyActionsAndCharacters)
{
	RecordingKeyboardListener typist{"T", m_log};
	RecordingKeyboardListener keysOnly{"K", m_log, {.characters = false}};
	const auto first = this->manager().addKeyboardListener(&typist);
	const auto second = this->manager().addKeyboardListener(&keysOnly);

	// W is 87, 25 is the scan code and Shift is modifier 1, hence "87 25 1". K is added last and
	// comes first.
	this->manager().dispatchKeyEvent(GLFW_KEY_W, 25, GLFW_PRESS, GLFW_MOD_SHIFT);
	this->manager().dispatchKeyEvent(GLFW_KEY_W, 25, GLFW_REPEAT, GLFW_MOD_SHIFT);
	this->manager().dispatchKeyEvent(GLFW_KEY_W, 25, GLFW_RELEASE, 0);
	/* Action values outside 0 to 2 reach nobody. */
	this->manager().dispatchKeyEvent(GLFW_KEY_W, 25, 3, 0);
	this->manager().dispatchKeyEvent(GLFW_KEY_W, 25, -1, 0);
	// 0xE9 is 233 in the log. K has characters switched off, so it is passed over for this event
	// but not for keys.
	this->manager().dispatchCharacter(0x00E9);

	const CallLog expected{"K.press 87 25 1", "T.press 87 25 1", "K.repeat 87 25 1", "T.repeat 87 25 1", "K.release 87 25 0", "T.release 87 25 0", "T.char 233"};
	EXPECT_EQ(m_log, expected);
}

TEST_F(InputDispatchTest, RefusedRegistrations)
{
	const Ovl::Tests::TraceCapture traces;
	RecordingKeyboardListener keyboard{"K", m_log};
	RecordingPointerListener pointer{"P", m_log};

	EXPECT_FALSE(this->manager().addKeyboardListener(nullptr));
	EXPECT_FALSE(this->manager().addPointerListener(nullptr, false));
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "A null keyboard listener cannot be added !"), 1U);
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "A null pointer listener cannot be added !"), 1U);

	auto keyboardRegistration = this->manager().addKeyboardListener(&keyboard);
	auto pointerRegistration = this->manager().addPointerListener(&pointer, false);
	ASSERT_TRUE(keyboardRegistration);

	auto duplicate = this->manager().addKeyboardListener(&keyboard);
	EXPECT_FALSE(duplicate);
	// Asking for priority with a listener already added is refused as a whole: it does not promote
	// the existing entry, as the null priority listener below shows.
	EXPECT_FALSE(this->manager().addPointerListener(&pointer, true));
	// The warning names the listener by address. Printing the same void pointer through a stream
	// gives the text to look for, which also keeps the pointer listener's refusal out of the
	// count.
	std::ostringstream address;
	address << static_cast< const void * >(&keyboard);
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "Listener @" + address.str() + " already added!"), 1U);

	/* The refused registration is empty: resetting it leaves the first one in place. */
	duplicate.reset();
	EXPECT_EQ(this->manager().keyboardListeners().size(), 1U);
	EXPECT_EQ(this->manager().priorityPointerListener(), nullptr);

	keyboardRegistration.reset();
	pointerRegistration.reset();
	EXPECT_TRUE(this->manager().keyboardListeners().empty());
	EXPECT_TRUE(this->manager().pointerListeners().empty());
}

TEST_F(InputDispatchTest, ChangesDuringADispatchApplyWhenItEnds)
{
	RecordingKeyboardListener adder{"A", m_log};
	RecordingKeyboardListener late{"Late", m_log};
	Ovl::Base::ScopedRegistration lateRegistration;
	const auto adderRegistration = this->manager().addKeyboardListener(&adder);

	// The callback runs on both dispatches; the test on lateRegistration limits the addition to
	// the first. The registration is declared outside, so that it lives on after the callback
	// returns.
	adder.action = [&] () {
		if ( !lateRegistration )
		{
			lateRegistration = this->manager().addKeyboardListener(&late);
			/* Pending, not yet in the list. */
			EXPECT_EQ(this->manager().keyboardListeners().size(), 1U);
		}
	};

	this->manager().dispatchKeyEvent(GLFW_KEY_A, 0, GLFW_PRESS, 0);
	// Late is absent: a listener added during a pass does not get the event of that pass. With the
	// next event it is the newest and comes first.
	EXPECT_EQ(m_log, CallLog{"A.press 65 0 0"});

	m_log.clear();
	this->manager().dispatchKeyEvent(GLFW_KEY_A, 0, GLFW_RELEASE, 0);
	EXPECT_EQ(m_log, (CallLog{"Late.release 65 0 0", "A.release 65 0 0"}));
	EXPECT_EQ(this->manager().dispatchDepth(), 0);
}

TEST_F(InputDispatchTest, PriorityTakenDuringADispatchAppliesAtTheOutermostEnd)
{
	const Ovl::Tests::TraceCapture traces;
	RecordingPointerListener ordinary{"O", m_log};
	RecordingPointerListener oldPriority{"P1", m_log};
	RecordingPointerListener newPriority{"P2", m_log};
	RecordingPointerListener newcomer{"N", m_log};
	const auto first = this->manager().addPointerListener(&ordinary, false);
	const auto second = this->manager().addPointerListener(&oldPriority, true);
	Ovl::Base::ScopedRegistration third;
	Ovl::Base::ScopedRegistration fourth;

	ordinary.action = [&] () {
		// Cleared before the nested event, which reaches this listener again and would otherwise
		// recurse without end.
		ordinary.action = nullptr;
		/* A nested injected event: the changes wait for the outermost pass. */
		this->manager().injectPointerMoveEvent(1.0F, 2.0F);
		// The nested pass is over at this point, but the outer one is not, so both additions still
		// wait.
		third = this->manager().addPointerListener(&newPriority, true);
		fourth = this->manager().addPointerListener(&newcomer, false);
		EXPECT_EQ(this->manager().priorityPointerListener(), &oldPriority);
	};

	this->manager().dispatchAbsolutePointerPosition(5.0, 6.0);

	// The list was P1, O. P2 takes the head with the priority, N goes in just behind it although
	// it was added later, and P1 stays ahead of O as an ordinary listener: P2, N, P1, O.
	const std::vector< Ovl::Input::PointerListenerInterface * > order{&newPriority, &newcomer, &oldPriority, &ordinary};
	EXPECT_EQ(this->manager().pointerListeners(), order);
	EXPECT_EQ(this->manager().priorityPointerListener(), &newPriority);
	EXPECT_TRUE(traces.anyContains(" loses its priority to @"));

	/* The former priority listener stays as an ordinary one; removing the priority one leaves none. */
	third.reset();
	EXPECT_EQ(this->manager().priorityPointerListener(), nullptr);
	EXPECT_EQ(this->manager().pointerListeners().front(), &newcomer);
}

TEST_F(InputDispatchTest, SelfRemovalDuringACall)
{
	struct Case
	{
		bool consume;
		std::vector< std::string > expected;
	};

	/* The remover propagates: only its own removal ends the pass when it consumed. */
	const Case cases[]{
		{true, {"R.press 65 0 0"}},
		{false, {"R.press 65 0 0", "Next.press 65 0 0"}},
	};

	for ( const auto & testCase : cases )
	{
		CallLog log;
		RecordingKeyboardListener next{"Next", log};
		RecordingKeyboardListener remover{"R", log, {.consume = testCase.consume, .propagate = true}};
		const auto nextRegistration = this->manager().addKeyboardListener(&next);
		auto removerRegistration = this->manager().addKeyboardListener(&remover);

		// Resets the registration while the manager is still in this listener's call. Without
		// consumption the pass then goes on to Next; with it, the pass ends there.
		remover.action = [&removerRegistration] () {
			removerRegistration.reset();
		};

		this->manager().dispatchKeyEvent(GLFW_KEY_A, 0, GLFW_PRESS, 0);

		EXPECT_EQ(log, testCase.expected);
		EXPECT_EQ(this->manager().keyboardListeners().size(), 1U);
	}
}

TEST_F(InputDispatchTest, DestroyedListenersAreNeverCalled)
{
	/* Listeners destroyed without resetting their registration, one by itself during its call and one by the listener
	 * before it; AddressSanitizer reports any later use. */
	auto selfDestroying = std::make_unique< RecordingKeyboardListener >("Self", m_log);
	auto victim = std::make_unique< RecordingKeyboardListener >("Victim", m_log);
	auto killer = std::make_unique< RecordingKeyboardListener >("Killer", m_log);
	RecordingKeyboardListener survivor{"Survivor", m_log};

	// The order of these four lines sets the call order: Killer, Self, Victim, Survivor. Killer
	// thus destroys Victim before the pass reaches it, and Self is destroyed while the pass stands
	// on it.
	const auto survivorRegistration = this->manager().addKeyboardListener(&survivor);
	auto victimRegistration = this->manager().addKeyboardListener(victim.get());
	auto selfRegistration = this->manager().addKeyboardListener(selfDestroying.get());
	auto killerRegistration = this->manager().addKeyboardListener(killer.get());

	killer->action = [&victim] () {
		victim.reset();
	};
	selfDestroying->action = [&selfDestroying] () {
		selfDestroying.reset();
	};

	this->manager().dispatchKeyEvent(GLFW_KEY_A, 0, GLFW_PRESS, 0);
	EXPECT_EQ(m_log, (CallLog{"Killer.press 65 0 0", "Self.press 65 0 0", "Survivor.press 65 0 0"}));

	m_log.clear();
	// Destroyed outside a dispatch this time: its entry has to be gone before the next event,
	// which follows directly.
	killer.reset();
	this->manager().dispatchKeyEvent(GLFW_KEY_A, 0, GLFW_RELEASE, 0);
	EXPECT_EQ(m_log, CallLog{"Survivor.release 65 0 0"});
	EXPECT_EQ(this->manager().keyboardListeners().size(), 1U);

	/* The stale registrations do nothing. */
	victimRegistration.reset();
	selfRegistration.reset();
	killerRegistration.reset();
	EXPECT_EQ(this->manager().keyboardListeners().size(), 1U);
}

TEST_F(InputDispatchTest, AStaleRegistrationLeavesANewListenerAtTheSameAddress)
{
	// Raw storage used for two listeners in turn makes the second one take the address of the
	// first, which the heap would not guarantee.
	alignas(RecordingPointerListener) std::byte storage[sizeof(RecordingPointerListener)];

	auto * first = new (storage) RecordingPointerListener{"First", m_log};
	auto stale = this->manager().addPointerListener(first, false);
	// The destructor takes the listener off the manager's list while the registration object lives
	// on.
	first->~RecordingPointerListener();

	auto * second = new (storage) RecordingPointerListener{"Second", m_log};
	const auto current = this->manager().addPointerListener(second, false);
	ASSERT_EQ(static_cast< void * >(first), static_cast< void * >(second));

	// Must not remove Second: a match by address alone would, as both listeners share it.
	stale.reset();
	this->manager().dispatchAbsolutePointerPosition(3.0, 4.0);
	EXPECT_EQ(m_log, CallLog{"Second.move 3 4"});

	// Placement new leaves destruction to the caller. The list empties through the destructor
	// while the registration in current still exists.
	second->~RecordingPointerListener();
	EXPECT_TRUE(this->manager().pointerListeners().empty());
}

TEST_F(InputDispatchTest, ListenersAndRegistrationsOutliveTheManager)
{
	RecordingKeyboardListener keyboard{"K", m_log};
	auto pointer = std::make_unique< RecordingPointerListener >("P", m_log);
	auto keyboardRegistration = this->manager().addKeyboardListener(&keyboard);
	auto pointerRegistration = this->manager().addPointerListener(pointer.get(), true);

	// Destroys the manager with both listeners still registered. The resets below then cover the
	// two orders: registration before listener for the keyboard, listener before registration for
	// the pointer.
	this->stopManager();

	/* Neither the registrations nor the listeners' destruction reach the destroyed manager. */
	keyboardRegistration.reset();
	pointer.reset();
	pointerRegistration.reset();
}

TEST_F(InputDispatchTest, TrackingListenerTakesThePointerBetweenPressAndRelease)
{
	RecordingPointerListener plain{"Plain", m_log};
	RecordingPointerListener tracker{"Tracker", m_log, {.relativeMode = true, .trackingOnPress = true}};
	const auto first = this->manager().addPointerListener(&tracker, false);
	const auto second = this->manager().addPointerListener(&plain, false);

	/* The press makes the tracker track although it does not consume it. */
	this->manager().processMouseButton(nullptr, 0, GLFW_PRESS, 0);
	EXPECT_EQ(this->manager().trackingListener(), &tracker);

	// Plain is the newest, yet the move, the wheel, the leave and the release that follow reach
	// the tracker alone. Leaving the window does not end the tracking; the release does.
	this->manager().processCursorPosition(10.0, 20.0);
	this->manager().dispatchMouseWheel({1.0F, 2.0F}, 0.0F, 1.0F, 0);
	this->manager().processCursorEnter(nullptr, 0);
	this->manager().processMouseButton(nullptr, 0, GLFW_RELEASE, 0);
	EXPECT_EQ(this->manager().trackingListener(), nullptr);

	/* Without a tracker, a release goes to every listening listener. */
	this->manager().processMouseButton(nullptr, 1, GLFW_RELEASE, 0);

	// Presses and releases are logged at 0 0, as they come with a null window, while the move and
	// the wheel carry their own positions.
	const CallLog expected{
		"Plain.press 0 0 0 0", "Tracker.press 0 0 0 0",
		"Tracker.move 10 20", "Tracker.wheel 1 2 0 1 0", "Tracker.leave 0 0", "Tracker.release 0 0 0 0",
		"Plain.release 0 0 1 0", "Tracker.release 0 0 1 0"};
	EXPECT_EQ(m_log, expected);
}

TEST_F(InputDispatchTest, ReEnteringWithEveryButtonUpEndsTheTracking)
{
	RecordingPointerListener tracker{"Tracker", m_log, {.relativeMode = true, .trackingOnPress = true}};
	const auto registration = this->manager().addPointerListener(&tracker, false);

	this->manager().processMouseButton(nullptr, 0, GLFW_PRESS, 0);
	this->manager().processCursorEnter(nullptr, 0);
	// Sets the polled button state by hand, like a drag still going on when the cursor comes back:
	// the tracker is kept. Once the state says that every button is up, the next entry ends the
	// tracking, so a release that never reached the manager does not leave a tracker behind.
	Ovl::Input::PointerController::injectButtonState(0, true);
	this->manager().processCursorEnter(nullptr, 1);
	EXPECT_EQ(this->manager().trackingListener(), &tracker);

	Ovl::Input::PointerController::injectButtonState(0, false);
	this->manager().processCursorEnter(nullptr, 1);
	EXPECT_EQ(this->manager().trackingListener(), nullptr);
	EXPECT_EQ(m_log, (CallLog{"Tracker.press 0 0 0 0", "Tracker.leave 0 0", "Tracker.enter 0 0", "Tracker.enter 0 0"}));
}

TEST_F(InputDispatchTest, LockedPointerMovesAsDeltasAndClicksAtTheCentre)
{
	RecordingPointerListener absolute{"Abs", m_log};
	RecordingPointerListener relative{"Rel", m_log, {.relativeMode = true}};
	const auto first = this->manager().addPointerListener(&absolute, false);
	const auto second = this->manager().addPointerListener(&relative, false);

	// Scales of 2 and 3 keep the axes apart: 10, 10 arrives as 20 30. While the pointer is
	// unlocked, Rel gets no moves even though it is the newest.
	this->manager().setPointerScale(2.0, 3.0);
	this->manager().processCursorPosition(10.0, 10.0);

	this->manager().lockPointer();
	// The first move under the lock counts from zero, not from the earlier 10, 10: 12 times 2 and
	// 11 times 3 give 24 33. The next one is the difference, 1 and -2, scaled to 2 -6.
	this->manager().processCursorPosition(12.0, 11.0);
	this->manager().processCursorPosition(13.0, 9.0);
	// Moves are split by mode, but a button goes to both kinds of listener. Under the lock its
	// position is the centre, 0.5 0.5 here, and not the cursor's.
	this->manager().processMouseButton(nullptr, 0, GLFW_PRESS, 0);
	EXPECT_EQ(this->manager().pointerLocation(nullptr), (std::array< float, 2 >{0.5F, 0.5F}));

	this->manager().unlockPointer();
	this->manager().processCursorPosition(1.0, 1.0);

	const CallLog expected{"Abs.move 20 30", "Rel.move 24 33", "Rel.move 2 -6", "Rel.press 0.5 0.5 0 0", "Abs.press 0.5 0.5 0 0", "Abs.move 2 3"};
	EXPECT_EQ(m_log, expected);
}

TEST_F(InputDispatchTest, InjectedEventsAreMarkedAndDeviceEventsAreNot)
{
	RecordingKeyboardListener keyboard{"K", m_log};
	const auto registration = this->manager().addKeyboardListener(&keyboard);
	EXPECT_FALSE(this->manager().isEventInjected());

	/* A device event whose listener injects another: the inner one is marked, the outer one is not, before and after. */
	bool outerBefore = true;
	// Both flags start as true, so the checks below fail if the callback never runs.
	bool outerAfter = true;
	keyboard.action = [&] () {
		keyboard.action = nullptr;
		outerBefore = this->manager().isEventInjected();
		this->manager().injectKeyEvent(GLFW_KEY_ESCAPE, 0, GLFW_PRESS);
		outerAfter = this->manager().isEventInjected();
	};
	this->manager().dispatchKeyEvent(GLFW_KEY_C, 0, GLFW_PRESS, 0);

	EXPECT_FALSE(outerBefore);
	EXPECT_FALSE(outerAfter);
	EXPECT_EQ(m_log, (CallLog{"K.press 67 0 0", "K.press 256 0 0 injected"}));
	EXPECT_FALSE(this->manager().isEventInjected());
}

TEST_F(InputDispatchTest, InjectionMarksReachTheListeners)
{
	RecordingKeyboardListener keyboard{"K", m_log};
	RecordingPointerListener pointer{"P", m_log};
	RecordingPointerListener relative{"R", m_log, {.relativeMode = true}};
	const auto first = this->manager().addKeyboardListener(&keyboard);
	const auto second = this->manager().addPointerListener(&relative, false);
	const auto third = this->manager().addPointerListener(&pointer, false);

	// This call takes the modifiers before the action, unlike dispatchKeyEvent, and has no scan
	// code: key 298 with modifiers 1 is logged as "298 0 1".
	this->manager().injectKeyEvent(GLFW_KEY_F9, 1, GLFW_PRESS);
	this->manager().injectMouseClickEvent(4.0F, 5.0F, 1, 0, GLFW_PRESS);
	this->manager().injectPointerMoveEvent(6.0F, 7.0F);
	this->manager().injectMouseWheelEvent(1.0F, 1.0F, 0.0F, -2.0F, 2);

	const CallLog expected{
		"K.press 298 0 1 injected",
		"P.press 4 5 1 0 injected", "R.press 4 5 1 0 injected",
		/* Absolute moves skip the relative listener. */
		"P.move 6 7 injected",
		"P.wheel 1 1 0 -2 2 injected", "R.wheel 1 1 0 -2 2 injected"};
	EXPECT_EQ(m_log, expected);
}

TEST_F(InputDispatchTest, DroppedFilesAreAnnouncedInOrder)
{
	const Ovl::Tests::TraceCapture traces;
	const Ovl::Tests::ScratchDirectory scratch;
	// The names are out of alphabetical order, so a list sorted on the way would not match.
	const auto first = scratch.path() / "b.glb";
	const auto second = scratch.path() / "a.json";
	std::ofstream{first} << "x";
	std::ofstream{second} << "{}";
	const auto directory = scratch.path().string();
	const auto missing = (scratch.path() / "missing.png").string();

	DropLog observer;
	observer.observe(&this->manager());

	// Named strings, because the arrays hold bare character pointers that must stay valid during
	// the calls.
	const std::string firstText = first.string();
	const std::string secondText = second.string();
	const char * mixed[]{firstText.c_str(), directory.c_str(), secondText.c_str()};
	this->manager().processDrop(3, mixed);

	const char * invalid[]{directory.c_str(), missing.c_str()};
	// Nothing valid is left in this drop, and the next one has a count of 0 whatever its array
	// holds; neither is announced, not even as an empty list.
	this->manager().processDrop(2, invalid);
	this->manager().processDrop(0, mixed);

	ASSERT_EQ(observer.drops.size(), 1U);
	EXPECT_EQ(observer.drops[0], (std::vector< std::filesystem::path >{first, second}));
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "The file '" + missing + "' does not exist or is not a regular file! Skipping ..."), 1U);
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "The file '" + directory + "' does not exist or is not a regular file! Skipping ..."), 2U);
}

TEST_F(InputDispatchTest, GameDevicesJoinTheirSetAndLeaveClean)
{
	const Ovl::Tests::TraceCapture traces;
	const std::array< unsigned char, 1 > pressed{GLFW_PRESS};
	// Stored first so that there is something to wipe: button 0 of slot 2 is down until the
	// disconnection.
	Ovl::Input::JoystickController::storeDeviceState(2, {}, pressed, {});

	this->manager().addGameDevice(0, true);
	this->manager().addGameDevice(3, true);
	this->manager().addGameDevice(2, false);
	EXPECT_EQ(this->manager().gamepadSlots(), (std::set< int32_t >{0, 3}));
	EXPECT_EQ(this->manager().joystickSlots(), (std::set< int32_t >{2}));

	/* A slot changes kind when its device does. */
	this->manager().addGameDevice(3, false);
	EXPECT_EQ(this->manager().gamepadSlots(), (std::set< int32_t >{0}));
	EXPECT_EQ(this->manager().joystickSlots(), (std::set< int32_t >{2, 3}));

	this->manager().processJoystickEvent(2, GLFW_DISCONNECTED);
	EXPECT_EQ(traces.count(Severity::Info, TracerTag, "Game device #2 disconnected!"), 1U);
	EXPECT_EQ(this->manager().joystickSlots(), (std::set< int32_t >{3}));

	Ovl::Input::JoystickController joystick;
	joystick.attachDeviceID(2);
	// The disconnection has cleared the stored state too. If it stayed, the next device in that
	// slot would start with a held button.
	EXPECT_FALSE(joystick.isButtonPressed(0));
}

TEST_F(InputDispatchTest, ATrackerTakesTheDeltasAloneWhileLocked)
{
	RecordingPointerListener relative{"Rel", m_log, {.relativeMode = true}};
	RecordingPointerListener tracker{"Tracker", m_log, {.relativeMode = true, .trackingOnPress = true}};
	const auto first = this->manager().addPointerListener(&relative, false);
	const auto second = this->manager().addPointerListener(&tracker, false);

	this->manager().lockPointer();
	this->manager().processMouseButton(nullptr, 0, GLFW_PRESS, 0);
	m_log.clear();

	this->manager().processCursorPosition(4.0, 3.0);
	this->manager().processCursorPosition(5.0, 1.0);
	// Rel is in relative mode as well, yet gets none of the deltas. The first counts from zero (4
	// 3), the second is 5 - 4 and 1 - 3.
	EXPECT_EQ(m_log, (CallLog{"Tracker.move 4 3", "Tracker.move 1 -2"}));

	this->manager().processMouseButton(nullptr, 0, GLFW_RELEASE, 0);
	m_log.clear();
	// The release ends the tracking but keeps the last position 5, 1: this move is 1 0, and both
	// relative listeners get it, the newest first.
	this->manager().processCursorPosition(6.0, 1.0);
	EXPECT_EQ(m_log, (CallLog{"Tracker.move 1 0", "Rel.move 1 0"}));
}

TEST_F(InputDispatchTest, ModifierKeysAreFollowedForPollingWhateverTheWindow)
{
	const Ovl::Input::KeyboardController keyboard;

	/* No window record names a manager here: the modifier state is kept all the same, other keys are not. */
	Manager::keyCallback(nullptr, GLFW_KEY_LEFT_SHIFT, 50, GLFW_PRESS, GLFW_MOD_SHIFT);
	// Menu is followed like a modifier, next to Shift; A takes the same path and is not kept.
	Manager::keyCallback(nullptr, GLFW_KEY_MENU, 135, GLFW_PRESS, 0);
	Manager::keyCallback(nullptr, GLFW_KEY_A, 38, GLFW_PRESS, 0);
	EXPECT_TRUE(keyboard.isKeyPressed(Ovl::Input::KeyLeftShift));
	EXPECT_TRUE(keyboard.isKeyPressed(Ovl::Input::KeyMenu));
	EXPECT_FALSE(keyboard.isKeyPressed(Ovl::Input::KeyA));

	/* A repeat is not a press. */
	Manager::keyCallback(nullptr, GLFW_KEY_LEFT_SHIFT, 50, GLFW_REPEAT, GLFW_MOD_SHIFT);
	Manager::keyCallback(nullptr, GLFW_KEY_MENU, 135, GLFW_RELEASE, 0);
	// The state is true for a press alone, so the repeat turns the held Shift off for polling.
	EXPECT_FALSE(keyboard.isKeyPressed(Ovl::Input::KeyLeftShift));
	EXPECT_FALSE(keyboard.isKeyPressed(Ovl::Input::KeyMenu));
}
