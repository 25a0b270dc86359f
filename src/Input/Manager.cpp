/*
 * Turns windowing library callbacks and injected events into calls on registered listeners, and
 * refreshes the device states that other code polls. A window callback finds its manager through
 * the window's user pointer, marks the event as coming from the device, and passes it to a method
 * that walks a listener list until one consumes it without propagating. Listeners may be added,
 * removed or destroyed during a walk, so additions are parked and removals leave null slots until
 * the outermost walk ends. A tracking listener takes device moves, wheel and releases alone.
 * Listeners and managers link to each other, and whichever dies first cuts the links.
 */
#include "Manager.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Arguments.hpp"
#include "Base/IO.hpp"
#include "FileSystem.hpp"
#include "GamepadController.hpp"
#include "JoystickController.hpp"
#include "PlatformManager.hpp"
#include "PlatformSpecific/WindowingLibrary.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Window.hpp"

namespace Ovl::Input
{
	namespace
	{
		constexpr auto ShowInformationKey{"Core/Input/ShowInformation"};

		/* The library's text, or an empty one for a null answer. */
		const char *
		orEmpty (const char * text) noexcept
		{
			return text != nullptr ? text : "";
		}

		template< typename listener_t >
		bool
		contains (const std::vector< listener_t * > & list, const listener_t * listener) noexcept
		{
			return std::find(list.begin(), list.end(), listener) != list.end();
		}
	}

	// The library's joystick callback carries no window, so the manager can't be found through a
	// handle as for the other events. One manager at a time holds this place.
	Manager * Manager::s_joystickCallbackReceiver{nullptr};

	// Marks the origin of the event for as long as the scope lives, which is what
	// isEventInjected() reports to the listeners. The previous value is restored rather than
	// cleared: if a listener injects a key while handling a device event, the rest of the outer
	// dispatch reads "not injected" again.
	class Manager::EventOriginScope final
	{
		public:

			EventOriginScope (Manager & manager, bool injected) noexcept
				: m_manager{manager}, m_outer{manager.m_injectedEvent}
			{
				m_manager.m_injectedEvent = injected;
			}

			EventOriginScope (const EventOriginScope &) = delete;
			EventOriginScope & operator= (const EventOriginScope &) = delete;

			~EventOriginScope ()
			{
				m_manager.m_injectedEvent = m_outer;
			}

		private:

			Manager & m_manager;
			bool m_outer;
	};

	// Counts the dispatches in progress. A listener may trigger another dispatch from inside its
	// call, so the depth can go 0, 1, 2, 1, 0, and the lists may only be reshaped at the final 0,
	// when no loop is indexing them.
	class Manager::DispatchScope final
	{
		public:

			explicit DispatchScope (Manager & manager) noexcept
				: m_manager{manager}
			{
				++m_manager.m_dispatchDepth;
			}

			DispatchScope (const DispatchScope &) = delete;
			DispatchScope & operator= (const DispatchScope &) = delete;

			~DispatchScope ()
			{
				// Run from a destructor so that the parked changes are applied on every way out of
				// the pass, an early break included.
				if ( --m_manager.m_dispatchDepth == 0 )
				{
					m_manager.applyPendingListenerChanges();
				}
			}

		private:

			Manager & m_manager;
	};

	KeyboardListenerInterface::~KeyboardListenerInterface ()
	{
		/* Each removal erases its manager from the list: work on a copy. */
		const auto managers = m_managers;

		for ( auto * manager : managers )
		{
			manager->removeKeyboardListener(this);
		}
	}

	// A listener may belong to several managers and does not know which one is calling, so one of
	// them delivering an injected event is enough. With no manager left the answer is false.
	bool
	KeyboardListenerInterface::isEventInjected () const noexcept
	{
		return std::any_of(m_managers.begin(), m_managers.end(), [] (const Manager * manager) {
			return manager->isEventInjected();
		});
	}

	PointerListenerInterface::~PointerListenerInterface ()
	{
		const auto managers = m_managers;

		for ( auto * manager : managers )
		{
			manager->removePointerListener(this);
		}
	}

	bool
	PointerListenerInterface::isEventInjected () const noexcept
	{
		return std::any_of(m_managers.begin(), m_managers.end(), [] (const Manager * manager) {
			return manager->isEventInjected();
		});
	}

	Manager::Manager (PrimaryServices & primaryServices, Window & window) noexcept
		: ServiceInterface{ClassId}, ControllableTrait{ClassId}, m_primaryServices{primaryServices}, m_window{window}
	{
	}

	Manager::~Manager ()
	{
		/* The listeners outlive the manager: they must not come back to it. */
		for ( auto * listener : m_keyboardListeners )
		{
			// A slot may be null here if a listener was removed during a dispatch and the list has
			// not been compacted yet.
			if ( listener != nullptr )
			{
				std::erase(listener->m_managers, this);
			}
		}

		// Parked listeners already hold a link to this manager, set when they were added, so they
		// need the same cut as the listed ones.
		for ( auto * listener : m_pendingKeyboardListeners )
		{
			std::erase(listener->m_managers, this);
		}

		for ( auto * listener : m_pointerListeners )
		{
			if ( listener != nullptr )
			{
				std::erase(listener->m_managers, this);
			}
		}

		for ( const auto & pending : m_pendingPointerListeners )
		{
			std::erase(pending.first->m_managers, this);
		}

		// The joystick registration's release code reads this manager's address, so it is run
		// here, while the object still exists.
		m_joystickRegistration.reset();
		m_windowRegistration.reset();
	}

	/* Service. */

	bool
	Manager::onInitialize ()
	{
		const auto & arguments = m_primaryServices.arguments();

		m_showInformation = m_primaryServices.settings().getOrSetDefault< bool >(ShowInformationKey, false) ||
			arguments.isSwitchPresent("--show-all-infos") || arguments.isSwitchPresent("--show-input-infos");

		// Window-less is a successful start, not a failure: no callback is linked and no device is
		// scanned, and the flag makes later window operations return early. Injection still works,
		// since it goes straight to the listener lists.
		if ( arguments.isSwitchPresent("-W", "--window-less") || (m_window.usable() && m_window.isWindowless()) )
		{
			m_windowLess = true;

			return true;
		}

		if ( !m_window.usable() || m_window.handle() == nullptr )
		{
			TraceError{ClassId} << "No handle available, cannot link input listeners!";

			return false;
		}

		if ( !this->linkWindowCallbacks(true, true) )
		{
			return false;
		}

		// The mappings must be loaded before the scan: they decide whether the library calls a
		// device a gamepad, and therefore which of the two slot sets it joins.
		this->loadGamepadMappings();
		this->scanGameDevices();

		return true;
	}

	bool
	Manager::onTerminate ()
	{
		// The window can go before this service. Its callbacks can't be uninstalled then, but both
		// registrations are still dropped so that nothing keeps pointing at this manager.
		if ( !m_window.usable() )
		{
			TraceWarning{ClassId} << "No handle was available!";

			m_joystickRegistration.reset();
			m_windowRegistration.reset();

			return false;
		}

		if ( !m_windowLess )
		{
			this->unlinkWindowCallbacks();
		}

		return true;
	}

	void
	Manager::loadGamepadMappings () const
	{
		std::string mappings;

		// Each directory holding the file is applied in turn, not just the first. The library
		// replaces a mapping it already has for the same device, so a later directory overrides an
		// earlier one.
		for ( const auto & directory : m_primaryServices.fileSystem().dataDirectories() )
		{
			const auto path = directory / GamepadMappingsFile;

			if ( !Base::IO::fileExists(path) )
			{
				if ( m_showInformation )
				{
					TraceInfo{ClassId} << "The file " << path << " is not present there!";
				}

				// An absent file is normal in any single directory. The warning after the loop
				// covers the case where none of them gave any content.
				continue;
			}

			if ( !Base::IO::fileGetContents(path, mappings) )
			{
				TraceError{ClassId} << "Unable to read " << path << " !";

				continue;
			}

			if ( glfwUpdateGamepadMappings(mappings.c_str()) != GLFW_TRUE )
			{
				TraceError{ClassId} << "Update input devices from " << path << " failed!";
			}
			else if ( m_showInformation )
			{
				TraceSuccess{ClassId} << "Update input devices from " << path << " succeed!";
			}
		}

		if ( mappings.empty() )
		{
			TraceWarning{ClassId} << "There was no " << GamepadMappingsFile << " file available!";
		}
	}

	void
	Manager::scanGameDevices ()
	{
		// Devices plugged in before the callback was set raise no connection event, so every slot
		// from 0 to 15 is asked once here. Later arrivals come through processJoystickEvent().
		for ( int32_t jid = GLFW_JOYSTICK_1; jid <= GLFW_JOYSTICK_LAST; ++jid )
		{
			if ( glfwJoystickPresent(jid) != GLFW_TRUE )
			{
				continue;
			}

			const bool gamepad = glfwJoystickIsGamepad(jid) == GLFW_TRUE;

			this->addGameDevice(jid, gamepad);

			if ( m_showInformation )
			{
				TraceSuccess{ClassId} << (gamepad ? "Gamepad '" : "Joystick '") << orEmpty(gamepad ? glfwGetGamepadName(jid) : glfwGetJoystickName(jid)) <<
					"' (GUID:" << orEmpty(glfwGetJoystickGUID(jid)) << ") available at slot #" << jid;
			}
		}
	}

	/* Listener registry. */

	Base::ScopedRegistration
	Manager::addKeyboardListener (KeyboardListenerInterface * listener)
	{
		if ( listener == nullptr )
		{
			TraceError{ClassId} << "A null keyboard listener cannot be added !";

			return {};
		}

		// Both lists are searched, as a listener added earlier in the same dispatch is still only
		// parked. The duplicate gets an empty registration, so dropping it doesn't remove the
		// listener that the first registration holds.
		if ( contains(m_keyboardListeners, listener) || contains(m_pendingKeyboardListeners, listener) )
		{
			TraceWarning{ClassId} << "Listener @" << static_cast< const void * >(listener) << " already added!";

			return {};
		}

		if ( m_dispatchDepth > 0 )
		{
			m_pendingKeyboardListeners.push_back(listener);
		}
		else
		{
			// The newest listener goes first and so sees events before the older ones: adding A
			// then B gives [B, A].
			m_keyboardListeners.insert(m_keyboardListeners.begin(), listener);
		}

		listener->m_managers.push_back(this);

		// The serial names this one registration. If a listener is added with serial 7, removed
		// directly, then added again with serial 8, the first registration still carries 7 and its
		// release no longer matches, so the second one stays in force.
		const auto serial = m_nextRegistrationSerial++;
		m_keyboardSerials[listener] = serial;

		// The weak token expires with the manager. It is tested before anything else because the
		// registration may outlive the manager, and the captured pointer must not be used then.
		return Base::ScopedRegistration{[this, listener, serial, token = std::weak_ptr< char >{m_lifeToken}] () {
			if ( !token.expired() )
			{
				this->removeRegisteredKeyboardListener(listener, serial);
			}
		}};
	}

	Base::ScopedRegistration
	Manager::addPointerListener (PointerListenerInterface * listener, bool priority)
	{
		if ( listener == nullptr )
		{
			TraceError{ClassId} << "A null pointer listener cannot be added !";

			return {};
		}

		const bool pending = std::any_of(m_pendingPointerListeners.begin(), m_pendingPointerListeners.end(), [listener] (const auto & entry) {
			return entry.first == listener;
		});

		if ( pending || contains(m_pointerListeners, listener) )
		{
			TraceWarning{ClassId} << "Listener @" << static_cast< const void * >(listener) << " already added!";

			return {};
		}

		// The priority is parked along with the listener, since the priority listener changes only
		// at insertion. Until the pass ends, the current priority listener keeps its place.
		if ( m_dispatchDepth > 0 )
		{
			m_pendingPointerListeners.emplace_back(listener, priority);
		}
		else
		{
			this->insertPointerListener(listener, priority);
		}

		listener->m_managers.push_back(this);

		const auto serial = m_nextRegistrationSerial++;
		m_pointerSerials[listener] = serial;

		return Base::ScopedRegistration{[this, listener, serial, token = std::weak_ptr< char >{m_lifeToken}] () {
			if ( !token.expired() )
			{
				this->removeRegisteredPointerListener(listener, serial);
			}
		}};
	}

	void
	Manager::insertPointerListener (PointerListenerInterface * listener, bool priority)
	{
		if ( priority )
		{
			// Losing the priority doesn't remove a listener: it stays in the list, one place
			// behind the new one. With P first in [P, A], giving priority to Q yields [Q, P, A].
			if ( m_priorityPointerListener != nullptr && m_priorityPointerListener != listener )
			{
				TraceWarning{ClassId} << "Pointer listener @" << static_cast< const void * >(m_priorityPointerListener) << " loses its priority to @" << static_cast< const void * >(listener) << ".";
			}

			m_priorityPointerListener = listener;
			m_pointerListeners.insert(m_pointerListeners.begin(), listener);

			return;
		}

		// An ordinary listener goes in front of the other ordinary ones but behind the priority
		// one: adding B to [P, A] gives [P, B, A]. This relies on the priority listener being at
		// index 0.
		const auto offset = m_priorityPointerListener != nullptr && !m_pointerListeners.empty() ? 1 : 0;

		m_pointerListeners.insert(m_pointerListeners.begin() + offset, listener);
	}

	template< typename listener_t >
	bool
	Manager::takeOut (std::vector< listener_t * > & listeners, const listener_t * listener) noexcept
	{
		/* A dispatch walks the list by index: its slots are emptied, and the list is compacted when the dispatch ends. */
		if ( m_dispatchDepth > 0 )
		{
			bool found = false;

			for ( auto & slot : listeners )
			{
				if ( slot == listener )
				{
					slot = nullptr;
					found = true;
					m_listenersDirty = true;
				}
			}

			return found;
		}

		return std::erase(listeners, listener) > 0;
	}

	void
	Manager::removeKeyboardListener (KeyboardListenerInterface * listener) noexcept
	{
		if ( listener == nullptr )
		{
			return;
		}

		/* The listener is only touched when found: a destroyed one is in no list any more. */
		const bool pending = std::erase(m_pendingKeyboardListeners, listener) > 0;

		if ( this->takeOut(m_keyboardListeners, listener) || pending )
		{
			this->forgetListener(listener);
		}
	}

	void
	Manager::removePointerListener (PointerListenerInterface * listener) noexcept
	{
		if ( listener == nullptr )
		{
			return;
		}

		// Both pointers are dropped before the lists are searched, even in the middle of a
		// dispatch. Device events use the tracking pointer directly, without the list, so a stale
		// one would lead to a call on a destroyed listener.
		if ( m_priorityPointerListener == listener )
		{
			m_priorityPointerListener = nullptr;
		}

		if ( m_trackingListener == listener )
		{
			m_trackingListener = nullptr;
		}

		const bool pending = std::erase_if(m_pendingPointerListeners, [listener] (const auto & entry) {
			return entry.first == listener;
		}) > 0;

		if ( this->takeOut(m_pointerListeners, listener) || pending )
		{
			this->forgetListener(listener);
		}
	}

	void
	Manager::removeRegisteredKeyboardListener (KeyboardListenerInterface * listener, uint64_t serial) noexcept
	{
		// Only the address is used as a key here, never the object, because the listener may
		// already be destroyed. Its entry is erased on removal, so a late release finds nothing
		// and does nothing.
		if ( const auto entry = m_keyboardSerials.find(listener); entry != m_keyboardSerials.end() && entry->second == serial )
		{
			this->removeKeyboardListener(listener);
		}
	}

	void
	Manager::removeRegisteredPointerListener (PointerListenerInterface * listener, uint64_t serial) noexcept
	{
		if ( const auto entry = m_pointerSerials.find(listener); entry != m_pointerSerials.end() && entry->second == serial )
		{
			this->removePointerListener(listener);
		}
	}

	void
	Manager::forgetListener (KeyboardListenerInterface * listener) noexcept
	{
		std::erase(listener->m_managers, this);
		m_keyboardSerials.erase(listener);
	}

	void
	Manager::forgetListener (PointerListenerInterface * listener) noexcept
	{
		std::erase(listener->m_managers, this);
		m_pointerSerials.erase(listener);
	}

	void
	Manager::applyPendingListenerChanges ()
	{
		// Compaction comes before the insertions: an emptied slot at the front would otherwise
		// upset the index at which ordinary pointer listeners are placed.
		if ( m_listenersDirty )
		{
			std::erase(m_keyboardListeners, nullptr);
			std::erase(m_pointerListeners, nullptr);

			m_listenersDirty = false;
		}

		// Inserting one by one at the front gives the order that immediate additions would have
		// given: [C] with A then B parked becomes [B, A, C].
		for ( auto * listener : m_pendingKeyboardListeners )
		{
			m_keyboardListeners.insert(m_keyboardListeners.begin(), listener);
		}

		m_pendingKeyboardListeners.clear();

		for ( const auto & [listener, priority] : m_pendingPointerListeners )
		{
			this->insertPointerListener(listener, priority);
		}

		m_pendingPointerListeners.clear();
	}

	/* Window linking. */

	Manager *
	Manager::fromHandle (GLFWwindow * handle) noexcept
	{
		if ( handle == nullptr )
		{
			return nullptr;
		}

		// The window's user pointer must hold a UserPointerRecord, as the cast checks nothing.
		// Storing another type there would break every window callback below.
		const auto * record = static_cast< const Window::UserPointerRecord * >(glfwGetWindowUserPointer(handle));

		return record != nullptr ? record->inputManager : nullptr;
	}

	GLFWwindow *
	Manager::usableHandle () const noexcept
	{
		return !m_windowLess && m_window.usable() ? m_window.handle() : nullptr;
	}

	void
	Manager::installKeyboardCallbacks (bool install) const noexcept
	{
		auto * handle = m_window.handle();

		glfwSetKeyCallback(handle, install ? keyCallback : nullptr);
		glfwSetCharCallback(handle, install ? charCallback : nullptr);
	}

	void
	Manager::installPointerCallbacks (bool install) const noexcept
	{
		auto * handle = m_window.handle();

		glfwSetMouseButtonCallback(handle, install ? mouseButtonCallback : nullptr);
		glfwSetCursorPosCallback(handle, install ? cursorPositionCallback : nullptr);
		glfwSetCursorEnterCallback(handle, install ? cursorEnterCallback : nullptr);
		glfwSetScrollCallback(handle, install ? scrollCallback : nullptr);
	}

	bool
	Manager::linkWindowCallbacks (bool keyboard, bool pointer)
	{
		auto * handle = m_window.handle();

		if ( handle == nullptr )
		{
			TraceError{ClassId} << "The window is not usable ! Unable to link callbacks to it.";

			return false;
		}

		/* A window has one set of input callbacks: a second manager would take them from the first. */
		auto registration = m_window.attachInputManager(*this);

		// Checked before any callback is installed, so a refusal leaves the window's present
		// callbacks as they are.
		if ( !registration )
		{
			return false;
		}

		m_windowRegistration = std::move(registration);

		if ( keyboard )
		{
			this->installKeyboardCallbacks(true);
			// Sticky keys hold a short press until it is read, so a key tapped between two reads
			// of the polled state isn't lost. The lock modifiers add the Caps Lock and Num Lock
			// bits to the key and button events.
			glfwSetInputMode(handle, GLFW_STICKY_KEYS, GLFW_TRUE);
			glfwSetInputMode(handle, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
			m_keyboardListening = true;
		}

		if ( pointer )
		{
			this->installPointerCallbacks(true);
			glfwSetInputMode(handle, GLFW_STICKY_MOUSE_BUTTONS, GLFW_TRUE);
			m_pointerListening = true;
		}

		glfwSetDropCallback(handle, dropCallback);

		// Not getting the joystick events is reported but doesn't fail the linking: keyboard,
		// pointer and drops work without them.
		if ( s_joystickCallbackReceiver != nullptr )
		{
			TraceError{ClassId} << "Another input manager already receives the joystick events : this one will not.";
		}
		else
		{
			s_joystickCallbackReceiver = this;
			glfwSetJoystickCallback(joystickCallback);

			m_joystickRegistration = Base::ScopedRegistration{[this] () {
				// The static receiver is cleared only if it is still this manager. The library may
				// have been shut down by then, so it is called only while ready, but the receiver
				// is cleared in both cases.
				if ( s_joystickCallbackReceiver == this )
				{
					if ( PlatformManager::isGLFWReady() )
					{
						glfwSetJoystickCallback(nullptr);
					}

					s_joystickCallbackReceiver = nullptr;
				}
			}};
		}

		m_callbacksLinked = true;

		return true;
	}

	void
	Manager::unlinkWindowCallbacks ()
	{
		if ( m_callbacksLinked )
		{
			// The handle may be gone although the callbacks were linked. The registrations below
			// are released regardless.
			if ( auto * handle = m_window.handle(); handle != nullptr )
			{
				this->installKeyboardCallbacks(false);
				this->installPointerCallbacks(false);
				glfwSetDropCallback(handle, nullptr);
			}
		}

		m_joystickRegistration.reset();
		m_windowRegistration.reset();
		m_callbacksLinked = false;
	}

	void
	Manager::enableKeyboardListening (bool state)
	{
		if ( m_windowLess || state == m_keyboardListening )
		{
			return;
		}

		if ( !m_window.usable() || m_window.handle() == nullptr )
		{
			TraceError{ClassId} << "The window is not usable ! Unable to link callbacks to it.";

			return;
		}

		// Only the callbacks are switched. The sticky mode stays as linking set it, so the polled
		// state keeps working while the listeners receive no device events.
		this->installKeyboardCallbacks(state);
		m_keyboardListening = state;
	}

	void
	Manager::enablePointerListening (bool state)
	{
		if ( m_windowLess || state == m_pointerListening )
		{
			return;
		}

		if ( !m_window.usable() || m_window.handle() == nullptr )
		{
			TraceError{ClassId} << "The window is not usable ! Unable to link callbacks to it.";

			return;
		}

		this->installPointerCallbacks(state);
		m_pointerListening = state;
	}

	std::array< float, 2 >
	Manager::pointerLocation (GLFWwindow * handle) const noexcept
	{
		// A locked pointer has no meaningful place in the window, so a fixed point is returned,
		// and it is not scaled.
		if ( m_pointerLocked )
		{
			return {0.5F, 0.5F};
		}

		double x = 0.0;
		double y = 0.0;

		if ( m_reportedCursorPosition )
		{
			/* The library asks the display server, which may already hold the pointer where later events put it. */
			x = (*m_reportedCursorPosition)[0];
			y = (*m_reportedCursorPosition)[1];
		}
		else if ( handle != nullptr )
		{
			glfwGetCursorPos(handle, &x, &y);
		}

		// The scale applies to both sources, as each holds the library's own coordinates: with a
		// scale of 2 by 2, a cursor at (400, 300) is returned as (800, 600).
		if ( m_pointerScalingEnabled )
		{
			x *= m_pointerScale[0];
			y *= m_pointerScale[1];
		}

		return {static_cast< float >(x), static_cast< float >(y)};
	}

	/* Waiting, pointer lock and settings. */

	void
	Manager::waitSystemEvents (double timeout) const
	{
		if ( !m_windowLess )
		{
			auto * handle = m_window.handle();

			// The copies are taken before the wait, so while this thread sleeps the other threads
			// read the key and button state left by the events already processed.
			if ( m_keyboardStateCopy )
			{
				KeyboardController::readDeviceState(handle);
			}

			if ( m_pointerStateCopy )
			{
				PointerController::readDeviceState(handle);
			}

			if ( m_joysticksStateCopy )
			{
				for ( const auto jid : m_joystickSlots )
				{
					JoystickController::readDeviceState(jid);
				}
			}

			if ( m_gamepadsStateCopy )
			{
				for ( const auto jid : m_gamepadSlots )
				{
					GamepadController::readDeviceState(jid);
				}
			}
		}

		PlatformManager::waitEvents(timeout);
	}

	void
	Manager::wakeUpEventsLoop () noexcept
	{
		PlatformManager::postEmptyEvent();
	}

	void
	Manager::lockPointer ()
	{
		if ( auto * handle = this->usableHandle(); handle != nullptr )
		{
			glfwSetInputMode(handle, GLFW_CURSOR, GLFW_CURSOR_DISABLED);

			if ( glfwRawMouseMotionSupported() == GLFW_TRUE )
			{
				TraceSuccess{ClassId} << "Raw mouse motion enabled!";

				glfwSetInputMode(handle, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
			}

			/* The deltas start from where the (now virtual) cursor is, not from where an earlier lock left it:
			 * the first motion after a lock would otherwise jump by the whole distance between the two. */
			double x = 0.0;
			double y = 0.0;

			glfwGetCursorPos(handle, &x, &y);

			if ( m_pointerScalingEnabled )
			{
				x *= m_pointerScale[0];
				y *= m_pointerScale[1];
			}

			// Stored scaled because processCursorPosition() scales before the delta is taken. With
			// a scale of 2 and the cursor at 100, storing 100 would make a motion to 101 give 202
			// - 100 = 102 instead of 2.
			m_lastPointerPosition = {x, y};
		}

		// Set even without a usable window, so the flag records the request while the cursor mode
		// is left alone.
		m_pointerLocked = true;
	}

	void
	Manager::unlockPointer ()
	{
		if ( auto * handle = this->usableHandle(); handle != nullptr )
		{
			glfwSetInputMode(handle, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
			/* The library puts the cursor back where the lock took it. */
			m_reportedCursorPosition.reset();

			if ( glfwRawMouseMotionSupported() == GLFW_TRUE )
			{
				glfwSetInputMode(handle, GLFW_RAW_MOUSE_MOTION, GLFW_FALSE);
			}
		}

		m_pointerLocked = false;
	}

	void
	Manager::setPointerScale (double xScale, double yScale) noexcept
	{
		m_pointerScale = {xScale, yScale};
		m_pointerScalingEnabled = true;
	}

	/* Dispatch. */

	template< typename listener_t, typename filter_t, typename call_t >
	void
	Manager::dispatchPass (std::vector< listener_t * > & listeners, filter_t filter, call_t call)
	{
		const DispatchScope scope{*this};

		/* Additions wait for the end of the pass and removals only empty slots: the indices stay valid. */
		for ( size_t index = 0; index < listeners.size(); ++index )
		{
			auto * listener = listeners[index];

			if ( listener == nullptr || !listener->isListening() || !filter(*listener) )
			{
				continue;
			}

			// The slot is tested again after the call because the listener may have been removed
			// or destroyed inside it. A null slot means it must not be asked isPropagating();
			// having consumed the event, it then ends the pass.
			if ( call(*listener) && (listeners[index] == nullptr || !listener->isPropagating()) )
			{
				break;
			}
		}
	}

	namespace
	{
		constexpr auto Everyone = [] (const auto & /*listener*/) {
			return true;
		};

		constexpr auto AbsoluteOnly = [] (const PointerListenerInterface & listener) {
			return !listener.isRelativeMode();
		};

		constexpr auto RelativeOnly = [] (const PointerListenerInterface & listener) {
			return listener.isRelativeMode();
		};
	}

	void
	Manager::dispatchKeyEvent (int32_t key, int32_t scancode, int32_t action, int32_t modifiers)
	{
		switch ( action )
		{
			case GLFW_PRESS :
			case GLFW_REPEAT :
			{
				// A repeat reaches the same method as a first press, with only the flag to tell
				// them apart, so a listener that must act once per press has to test it.
				const bool repeat = action == GLFW_REPEAT;

				this->dispatchPass(m_keyboardListeners, Everyone, [=] (KeyboardListenerInterface & listener) {
					return listener.onKeyPress(key, scancode, modifiers, repeat);
				});
			}
				break;

			case GLFW_RELEASE :
				this->dispatchPass(m_keyboardListeners, Everyone, [=] (KeyboardListenerInterface & listener) {
					return listener.onKeyRelease(key, scancode, modifiers);
				});
				break;

			default :
				break;
		}
	}

	void
	Manager::dispatchCharacter (uint32_t codepoint)
	{
		this->dispatchPass(m_keyboardListeners, [] (const KeyboardListenerInterface & listener) {
			return listener.isListeningCharacters();
		}, [codepoint] (KeyboardListenerInterface & listener) {
			return listener.onCharacterType(codepoint);
		});
	}

	void
	Manager::dispatchAbsolutePointerPosition (double x, double y)
	{
		const auto pointerX = static_cast< float >(x);
		const auto pointerY = static_cast< float >(y);

		// Tracking is exclusive: the listener gets the move whatever its mode, its answer is
		// ignored and the list is not walked.
		if ( m_trackingListener != nullptr )
		{
			m_trackingListener->onPointerMove(pointerX, pointerY);

			return;
		}

		this->dispatchPass(m_pointerListeners, AbsoluteOnly, [=] (PointerListenerInterface & listener) {
			return listener.onPointerMove(pointerX, pointerY);
		});
	}

	void
	Manager::dispatchRelativePointerPosition (double x, double y)
	{
		// The motion since the last position: from (100, 50) to (103, 48) gives (3, -2). The
		// subtraction is done in double before narrowing, which keeps small motions exact when the
		// virtual cursor has travelled far.
		const auto deltaX = static_cast< float >(x - m_lastPointerPosition[0]);
		const auto deltaY = static_cast< float >(y - m_lastPointerPosition[1]);

		if ( m_trackingListener != nullptr )
		{
			m_trackingListener->onPointerMove(deltaX, deltaY);
		}
		else
		{
			this->dispatchPass(m_pointerListeners, RelativeOnly, [=] (PointerListenerInterface & listener) {
				return listener.onPointerMove(deltaX, deltaY);
			});
		}

		// Updated whether or not a listener took the motion; otherwise the next delta would
		// contain this one again.
		m_lastPointerPosition = {x, y};
	}

	void
	Manager::dispatchMouseWheel (const std::array< float, 2 > & position, float xOffset, float yOffset, int32_t modifiers)
	{
		const auto [x, y] = position;

		if ( m_trackingListener != nullptr )
		{
			m_trackingListener->onMouseWheel(x, y, xOffset, yOffset, modifiers);

			return;
		}

		this->dispatchPass(m_pointerListeners, Everyone, [=] (PointerListenerInterface & listener) {
			return listener.onMouseWheel(x, y, xOffset, yOffset, modifiers);
		});
	}

	void
	Manager::processCursorPosition (double x, double y)
	{
		// Kept unscaled, since pointerLocation() applies the scale itself. Storing the scaled
		// value would apply it twice: at a scale of 2, 100 would come back as 400 instead of 200.
		m_reportedCursorPosition = std::array< double, 2 >{x, y};

		if ( m_pointerScalingEnabled )
		{
			x *= m_pointerScale[0];
			y *= m_pointerScale[1];
		}

		if ( m_pointerLocked )
		{
			this->dispatchRelativePointerPosition(x, y);
		}
		else
		{
			this->dispatchAbsolutePointerPosition(x, y);
		}
	}

	void
	Manager::processCursorEnter (GLFWwindow * handle, int32_t entered)
	{
		/* The pointer was elsewhere meanwhile: ask where it comes in. */
		m_reportedCursorPosition.reset();

		const auto [x, y] = this->pointerLocation(handle);

		if ( m_trackingListener != nullptr )
		{
			if ( entered != 0 )
			{
				m_trackingListener->onPointerEnter(x, y);

				/* Back in the window with every button up: the drag ended outside. */
				if ( !m_pointerController.isAnyButtonPressed() )
				{
					m_trackingListener = nullptr;
				}
			}
			else
			{
				m_trackingListener->onPointerLeave(x, y);
			}

			return;
		}

		if ( entered != 0 )
		{
			this->dispatchPass(m_pointerListeners, Everyone, [x, y] (PointerListenerInterface & listener) {
				return listener.onPointerEnter(x, y);
			});
		}
		else
		{
			this->dispatchPass(m_pointerListeners, Everyone, [x, y] (PointerListenerInterface & listener) {
				return listener.onPointerLeave(x, y);
			});
		}
	}

	void
	Manager::processMouseButton (GLFWwindow * handle, int32_t button, int32_t action, int32_t modifiers)
	{
		const auto [x, y] = this->pointerLocation(handle);

		// Releasing any button ends the tracking, and the other listeners don't hear of it. The
		// pointer is cleared before the call, so nothing refers to the listener afterwards, even
		// if it destroys itself while handling the release.
		if ( m_trackingListener != nullptr && action == GLFW_RELEASE )
		{
			auto * tracking = m_trackingListener;

			m_trackingListener = nullptr;
			tracking->onButtonRelease(x, y, button, modifiers);

			return;
		}

		if ( action == GLFW_PRESS )
		{
			this->dispatchPass(m_pointerListeners, Everyone, [=, this] (PointerListenerInterface & listener) {
				// The tracking listener is set before onButtonPress(), so that if the listener is
				// removed inside that call, removePointerListener() can clear it again. Set
				// afterwards, it could point at a destroyed object. If several such listeners let
				// the press through, the last one called keeps the tracking.
				if ( listener.isRelativeMode() && listener.isTrackingOnPress() )
				{
					m_trackingListener = &listener;
				}

				return listener.onButtonPress(x, y, button, modifiers);
			});

			return;
		}

		this->dispatchPass(m_pointerListeners, Everyone, [=] (PointerListenerInterface & listener) {
			return listener.onButtonRelease(x, y, button, modifiers);
		});
	}

	void
	Manager::addGameDevice (int32_t jid, bool gamepad)
	{
		(gamepad ? m_joystickSlots : m_gamepadSlots).erase(jid);
		(gamepad ? m_gamepadSlots : m_joystickSlots).insert(jid);
	}

	void
	Manager::removeGameDevice (int32_t jid)
	{
		// Both kinds are cleared, as the slot number alone doesn't say which one the device was.
		// Without the reset, a button held when the device was unplugged would stay down for the
		// code that polls it.
		JoystickController::clearDeviceState(jid);
		GamepadController::clearDeviceState(jid);

		m_joystickSlots.erase(jid);
		m_gamepadSlots.erase(jid);
	}

	void
	Manager::processJoystickEvent (int32_t jid, int32_t event)
	{
		if ( event == GLFW_DISCONNECTED )
		{
			TraceInfo{ClassId} << "Game device #" << jid << " disconnected!";

			this->removeGameDevice(jid);

			return;
		}

		if ( event != GLFW_CONNECTED )
		{
			return;
		}

		// Asked at connection time, since a slot may now hold a device of the other kind.
		// addGameDevice() takes the slot out of one set and puts it in the other, so it is never
		// in both.
		const bool gamepad = glfwJoystickIsGamepad(jid) == GLFW_TRUE;

		TraceInfo{ClassId} << (gamepad ? "Gamepad '" : "Joystick '") << orEmpty(gamepad ? glfwGetGamepadName(jid) : glfwGetJoystickName(jid)) <<
			"' (GUID:" << orEmpty(glfwGetJoystickGUID(jid)) << ") connected at slot #" << jid << " !";

		this->addGameDevice(jid, gamepad);
	}

	void
	Manager::processDrop (int32_t count, const char * paths[])
	{
		if ( count <= 0 || paths == nullptr )
		{
			return;
		}

		// The library's strings are valid only during the callback, so the paths are copied before
		// observers are notified.
		std::vector< std::filesystem::path > files;

		for ( int32_t index = 0; index < count; ++index )
		{
			const char * path = paths[index];

			if ( path != nullptr && Base::IO::fileExists(path) )
			{
				files.emplace_back(path);
			}
			else
			{
				TraceWarning{ClassId} << "The file '" << orEmpty(path) << "' does not exist or is not a regular file! Skipping ...";
			}
		}

		// If every path was rejected no notification is sent, so an observer never receives an
		// empty list.
		if ( !files.empty() )
		{
			this->notify(FilesDropped, Base::Any{std::move(files)});
		}
	}

	/* Injection. */

	void
	Manager::injectKeyEvent (int32_t key, int32_t modifiers, int32_t action)
	{
		const EventOriginScope origin{*this, true};

		// The scan code is 0 because no physical key is behind the event; listeners must identify
		// injected keys by key code.
		this->dispatchKeyEvent(key, 0, action, modifiers);
	}

	void
	Manager::injectMouseClickEvent (float x, float y, int32_t button, int32_t modifiers, int32_t action)
	{
		const EventOriginScope origin{*this, true};

		if ( action == GLFW_PRESS )
		{
			// Goes directly to the list instead of through processMouseButton(): the position is
			// the caller's, and an injected click neither starts nor ends the tracking of a device
			// drag.
			this->dispatchPass(m_pointerListeners, Everyone, [=] (PointerListenerInterface & listener) {
				return listener.onButtonPress(x, y, button, modifiers);
			});
		}
		else
		{
			this->dispatchPass(m_pointerListeners, Everyone, [=] (PointerListenerInterface & listener) {
				return listener.onButtonRelease(x, y, button, modifiers);
			});
		}
	}

	void
	Manager::injectPointerMoveEvent (float x, float y)
	{
		const EventOriginScope origin{*this, true};

		this->dispatchPass(m_pointerListeners, AbsoluteOnly, [=] (PointerListenerInterface & listener) {
			return listener.onPointerMove(x, y);
		});
	}

	void
	Manager::injectMouseWheelEvent (float x, float y, float xOffset, float yOffset, int32_t modifiers)
	{
		const EventOriginScope origin{*this, true};

		// Unlike injected clicks and moves, the wheel takes the same path as the device's, so a
		// tracking listener receives it alone.
		this->dispatchMouseWheel({x, y}, xOffset, yOffset, modifiers);
	}

	/* The windowing library's callbacks: events of the device, never injected. */

	void
	Manager::keyCallback (GLFWwindow * handle, int key, int scancode, int action, int modifiers)
	{
		/* The modifier keys and Menu are followed whatever the window, for the code that polls them. */
		if ( key >= KeyLeftShift && key <= KeyMenu )
		{
			KeyboardController::changeKeyState(key, action == GLFW_PRESS);
		}

		if ( auto * manager = fromHandle(handle); manager != nullptr )
		{
			const EventOriginScope origin{*manager, false};

			manager->dispatchKeyEvent(key, scancode, action, modifiers);
		}
	}

	void
	Manager::charCallback (GLFWwindow * handle, unsigned int codepoint)
	{
		if ( auto * manager = fromHandle(handle); manager != nullptr )
		{
			const EventOriginScope origin{*manager, false};

			manager->dispatchCharacter(codepoint);
		}
	}

	void
	Manager::charModsCallback (GLFWwindow * handle, unsigned int codepoint, int /*modifiers*/)
	{
		charCallback(handle, codepoint);
	}

	void
	Manager::mouseButtonCallback (GLFWwindow * handle, int button, int action, int modifiers)
	{
		if ( auto * manager = fromHandle(handle); manager != nullptr )
		{
			const EventOriginScope origin{*manager, false};

			manager->processMouseButton(handle, button, action, modifiers);
		}
	}

	void
	Manager::cursorPositionCallback (GLFWwindow * handle, double x, double y)
	{
		if ( auto * manager = fromHandle(handle); manager != nullptr )
		{
			const EventOriginScope origin{*manager, false};

			manager->processCursorPosition(x, y);
		}
	}

	void
	Manager::cursorEnterCallback (GLFWwindow * handle, int entered)
	{
		if ( auto * manager = fromHandle(handle); manager != nullptr )
		{
			const EventOriginScope origin{*manager, false};

			manager->processCursorEnter(handle, entered);
		}
	}

	void
	Manager::scrollCallback (GLFWwindow * handle, double xOffset, double yOffset)
	{
		auto * manager = fromHandle(handle);

		if ( manager == nullptr )
		{
			return;
		}

		const auto held = [handle] (int left, int right) {
			return glfwGetKey(handle, left) == GLFW_PRESS || glfwGetKey(handle, right) == GLFW_PRESS;
		};

		// The library gives no modifiers with a scroll, so they are rebuilt from the keys held
		// now, either side counting. Left Shift with right Alt gives 1 | 4 = 5.
		int32_t modifiers = 0;
		modifiers |= held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT) ? GLFW_MOD_SHIFT : 0;
		modifiers |= held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL) ? GLFW_MOD_CONTROL : 0;
		modifiers |= held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT) ? GLFW_MOD_ALT : 0;
		modifiers |= held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER) ? GLFW_MOD_SUPER : 0;

		const EventOriginScope origin{*manager, false};

		manager->dispatchMouseWheel(manager->pointerLocation(handle), static_cast< float >(xOffset), static_cast< float >(yOffset), modifiers);
	}

	void
	Manager::dropCallback (GLFWwindow * handle, int count, const char * paths[])
	{
		if ( auto * manager = fromHandle(handle); manager != nullptr )
		{
			// No origin is marked here: a drop goes to the observers as a notification, not to the
			// listeners that could ask for it.
			manager->processDrop(count, paths);
		}
	}

	void
	Manager::joystickCallback (int jid, int event)
	{
		if ( s_joystickCallbackReceiver != nullptr )
		{
			s_joystickCallbackReceiver->processJoystickEvent(jid, event);
		}
	}
}
