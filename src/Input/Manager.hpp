#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Console/ControllableTrait.hpp"
#include "KeyboardController.hpp"
#include "KeyboardListenerInterface.hpp"
#include "PointerController.hpp"
#include "PointerListenerInterface.hpp"
#include "ServiceInterface.hpp"

struct GLFWwindow;

namespace Ovl
{
	class PrimaryServices;
	class Window;
}

namespace Ovl::Input
{
	/**
	 * @brief The input service: takes every keyboard, character, button, cursor, scroll, enter/leave, file-drop and
	 * joystick event of the window, and dispatches them synchronously to ordered keyboard and pointer listeners
	 * (newest first; a priority pointer listener ahead of all). A listener that consumes an event ends the dispatch
	 * unless it propagates. It also refreshes the polled device states before each wait for events, locks the
	 * pointer, announces dropped files (FilesDropped) and lets the console and the host inject events.
	 * @note Every operation and every listener call runs on the main thread, except wakeUpEventsLoop() (any thread).
	 * Listeners may add or remove listeners, inject events or lock the pointer from inside a call: changes made
	 * during a dispatch are applied when the outermost dispatch ends. The manager never owns its listeners.
	 */
	class Manager final : public ServiceInterface, public Base::ObservableTrait, public Console::ControllableTrait
	{
		public:

			/** @brief The class identifier, also the service name, console name and trace tag. */
			OVL_DECLARE_CLASS_IDENTITY("InputManagerService");

			/** @brief The file of gamepad mappings looked up in every data directory at start. */
			static constexpr auto GamepadMappingsFile{"gamecontrollerdb.txt"};

			/** @brief The notifications sent to the observers. */
			enum NotificationCode : int32_t
			{
				/** @brief Files were dropped on the window; the payload is a std::vector< std::filesystem::path > of the regular files, in drop order. */
				FilesDropped = 0
			};

			/**
			 * @brief An unstarted service.
			 * @note The references must outlive the service.
			 */
			Manager (PrimaryServices & primaryServices, Window & window) noexcept;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			/** @brief Releases the window and joystick hooks; the listeners still registered are let go (never called again). */
			~Manager () override;

			/* Listener registry. */

			/**
			 * @brief Adds a keyboard listener ahead of the others (during a dispatch: when it ends).
			 * @return The registration whose reset removes the listener; empty (traced) for a null or an already added listener.
			 */
			[[nodiscard]]
			Base::ScopedRegistration addKeyboardListener (KeyboardListenerInterface * listener);

			/**
			 * @brief Adds a pointer listener ahead of the others but the priority one, or as the priority listener (which
			 * takes the place of a former one, traced; that one stays as an ordinary listener). During a dispatch: when it ends.
			 * @return The registration whose reset removes the listener; empty (traced) for a null or an already added listener.
			 */
			[[nodiscard]]
			Base::ScopedRegistration addPointerListener (PointerListenerInterface * listener, bool priority);

			/** @brief Removes a keyboard listener (also a pending one); unknown listeners are ignored. */
			void removeKeyboardListener (KeyboardListenerInterface * listener) noexcept;

			/** @brief Removes a pointer listener (also a pending one), giving up its priority and its tracking; unknown listeners are ignored. */
			void removePointerListener (PointerListenerInterface * listener) noexcept;

			/* Window linking. */

			/**
			 * @brief Attaches the manager to the window and installs its callbacks (key and character with keyboard; button,
			 * cursor, enter and scroll with pointer; drop always), and takes the joystick events unless another manager has them.
			 * @return false when the window already has an input manager (nothing installed).
			 */
			bool linkWindowCallbacks (bool keyboard, bool pointer);

			/** @brief Removes the callbacks, gives up the joystick events and detaches from the window. */
			void unlinkWindowCallbacks ();

			/** @brief Installs or removes the key and character callbacks; no effect window-less; Error when the window has not started. */
			void enableKeyboardListening (bool state);

			/** @brief Installs or removes the button, cursor, enter and scroll callbacks; no effect window-less; Error when the window has not started. */
			void enablePointerListening (bool state);

			/** @brief The manager attached to a library window; null for a null handle or a window without one. */
			[[nodiscard]]
			static Manager * fromHandle (GLFWwindow * handle) noexcept;

			/**
			 * @brief The pointer position of the event being handled, scaled by the pointer scale: (0.5, 0.5) while
			 * locked, else where the last cursor event put the pointer (the display server may have moved it since: a
			 * press and a move read in one batch keep their order), or the cursor position asked now before any such
			 * event and after the pointer left the window. Main thread.
			 */
			[[nodiscard]]
			std::array< float, 2 > pointerLocation (GLFWwindow * handle) const noexcept;

			/* Waiting, pointer lock and settings. */

			/**
			 * @brief Refreshes the polled states whose per-frame copy is on (keyboard, pointer, joysticks, gamepads), then
			 * waits for window-system events (PlatformManager::waitEvents(): without the windowing library, for a wake-up
			 * alone): at most timeout seconds when above 0, else without limit. The window's callbacks run inside.
			 */
			void waitSystemEvents (double timeout) const;

			/** @brief Ends a pending wait for events at once (no effect while the windowing library is down). Any thread. */
			static void wakeUpEventsLoop () noexcept;

			/** @brief Hides and grabs the cursor (raw motion when supported): pointer motion becomes deltas from here. */
			void lockPointer ();

			/** @brief Gives the cursor back. */
			void unlockPointer ();

			[[nodiscard]]
			bool isPointerLocked () const noexcept { return m_pointerLocked; }

			/**
			 * @brief Multiplies every position from the window by these factors from now on, so that listeners get
			 * framebuffer pixels: the framebuffer size over the window size. Under X11 the window's coordinates already
			 * are its pixels (factors of 1), whatever the content scale says.
			 */
			void setPointerScale (double xScale, double yScale) noexcept;

			[[nodiscard]]
			std::array< double, 2 > pointerScale () const noexcept { return m_pointerScale; }

			void enableKeyboardStateCopy (bool state) noexcept { m_keyboardStateCopy = state; }

			void enablePointerStateCopy (bool state) noexcept { m_pointerStateCopy = state; }

			void enableJoysticksStateCopy (bool state) noexcept { m_joysticksStateCopy = state; }

			void enableGamepadsStateCopy (bool state) noexcept { m_gamepadsStateCopy = state; }

			/* Dispatch (the window's callbacks end here). */

			/** @brief Action 1 press, 2 repeat (onKeyPress), 0 release (onKeyRelease); any other action reaches nobody. */
			void dispatchKeyEvent (int32_t key, int32_t scancode, int32_t action, int32_t modifiers);

			/** @brief onCharacterType() to the listeners that listen to characters. */
			void dispatchCharacter (uint32_t codepoint);

			/** @brief An absolute move: to the tracking listener alone, else to the listeners not in relative mode. */
			void dispatchAbsolutePointerPosition (double x, double y);

			/** @brief A move while locked: the delta from the last position, to the tracking listener alone, else to the relative-mode listeners. */
			void dispatchRelativePointerPosition (double x, double y);

			/** @brief A wheel event: to the tracking listener alone, else to the listeners. */
			void dispatchMouseWheel (const std::array< float, 2 > & position, float xOffset, float yOffset, int32_t modifiers);

			/** @brief A cursor position from the window (scaled here), absolute or relative after the lock. */
			void processCursorPosition (double x, double y);

			/** @brief The cursor entered (entered not 0) or left the window. */
			void processCursorEnter (GLFWwindow * handle, int32_t entered);

			/** @brief A button event from the window: a press may start a tracking, the next release ends it. */
			void processMouseButton (GLFWwindow * handle, int32_t button, int32_t action, int32_t modifiers);

			/** @brief A device connected to or disconnected from a slot. */
			void processJoystickEvent (int32_t jid, int32_t event);

			/** @brief Dropped paths: the regular files are announced (FilesDropped), the others traced and skipped. */
			void processDrop (int32_t count, const char * paths[]);

			/** @brief Records a connected device in its slot set (gamepad: with a gamepad mapping), leaving the other set. */
			void addGameDevice (int32_t jid, bool gamepad);

			/** @brief Forgets the device of a slot and clears the slot's polled states. */
			void removeGameDevice (int32_t jid);

			/* Injection (console, MCP, host code): the events are marked as injected for the listeners. */

			/** @brief A key event with scancode 0 (action 1 press, 0 release, 2 repeat). */
			void injectKeyEvent (int32_t key, int32_t modifiers, int32_t action);

			/** @brief A button pass at the position: press for action 1, else release; the tracking listener is neither consulted nor changed. */
			void injectMouseClickEvent (float x, float y, int32_t button, int32_t modifiers, int32_t action);

			/** @brief An absolute move pass (listeners not in relative mode); the tracking listener is not consulted. */
			void injectPointerMoveEvent (float x, float y);

			/** @brief A wheel event: to the tracking listener alone when there is one, else a pass. */
			void injectMouseWheelEvent (float x, float y, float xOffset, float yOffset, int32_t modifiers);

			/** @brief Whether the event being dispatched now was injected; false outside a dispatch. */
			[[nodiscard]]
			bool isEventInjected () const noexcept { return m_injectedEvent; }

			/* The windowing library's callbacks. */

			static void keyCallback (GLFWwindow * handle, int key, int scancode, int action, int modifiers);
			static void charCallback (GLFWwindow * handle, unsigned int codepoint);
			static void charModsCallback (GLFWwindow * handle, unsigned int codepoint, int modifiers);
			static void mouseButtonCallback (GLFWwindow * handle, int button, int action, int modifiers);
			static void cursorPositionCallback (GLFWwindow * handle, double x, double y);
			static void cursorEnterCallback (GLFWwindow * handle, int entered);
			static void scrollCallback (GLFWwindow * handle, double xOffset, double yOffset);
			static void dropCallback (GLFWwindow * handle, int count, const char * paths[]);
			static void joystickCallback (int jid, int event);

			/* State. */

			[[nodiscard]]
			const std::vector< KeyboardListenerInterface * > & keyboardListeners () const noexcept { return m_keyboardListeners; }

			[[nodiscard]]
			const std::vector< PointerListenerInterface * > & pointerListeners () const noexcept { return m_pointerListeners; }

			[[nodiscard]]
			PointerListenerInterface * priorityPointerListener () const noexcept { return m_priorityPointerListener; }

			[[nodiscard]]
			PointerListenerInterface * trackingListener () const noexcept { return m_trackingListener; }

			[[nodiscard]]
			const std::set< int32_t > & joystickSlots () const noexcept { return m_joystickSlots; }

			[[nodiscard]]
			const std::set< int32_t > & gamepadSlots () const noexcept { return m_gamepadSlots; }

			[[nodiscard]]
			int32_t dispatchDepth () const noexcept { return m_dispatchDepth; }

			[[nodiscard]]
			bool isWindowLess () const noexcept { return m_windowLess; }

			[[nodiscard]]
			bool callbacksLinked () const noexcept { return m_callbacksLinked; }

			[[nodiscard]]
			bool keyboardListening () const noexcept { return m_keyboardListening; }

			[[nodiscard]]
			bool pointerListening () const noexcept { return m_pointerListening; }

			/** @brief The manager receiving the joystick events (the library has one joystick callback), or null. */
			[[nodiscard]]
			static Manager * joystickCallbackReceiver () noexcept { return s_joystickCallbackReceiver; }

		private:

			/* Marks the events dispatched within its scope as injected or not, restoring the outer mark after. */
			class EventOriginScope;

			/* One dispatch pass: raises the depth, lowers it at the end and applies the pending changes at depth 0. */
			class DispatchScope;

			bool onInitialize () override;

			bool onTerminate () override;

			void onRegisterToConsole () override;

			/** @brief Reads "gamecontrollerdb.txt" of every data directory into the library's gamepad mappings. */
			void loadGamepadMappings () const;

			/** @brief Lists the devices present at start. */
			void scanGameDevices ();

			void installKeyboardCallbacks (bool install) const noexcept;

			void installPointerCallbacks (bool install) const noexcept;

			void insertPointerListener (PointerListenerInterface * listener, bool priority);

			void applyPendingListenerChanges ();

			/** @brief Removes a listener when the registration that added it is still the current one (guards against a reused address). */
			void removeRegisteredKeyboardListener (KeyboardListenerInterface * listener, uint64_t serial) noexcept;

			void removeRegisteredPointerListener (PointerListenerInterface * listener, uint64_t serial) noexcept;

			/** @brief The listener lets go of this manager (it is no longer registered here). */
			void forgetListener (KeyboardListenerInterface * listener) noexcept;

			void forgetListener (PointerListenerInterface * listener) noexcept;

			/** @brief One dispatch pass over a list: the listening listeners the filter keeps, until one consumes without propagating. */
			template< typename listener_t, typename filter_t, typename call_t >
			void dispatchPass (std::vector< listener_t * > & listeners, filter_t filter, call_t call);

			/** @brief Takes a listener out of a list (its slots emptied during a dispatch); whether it was there. */
			template< typename listener_t >
			bool takeOut (std::vector< listener_t * > & listeners, const listener_t * listener) noexcept;

			/** @brief The window's handle when the window is usable and not window-less, else null. */
			[[nodiscard]]
			GLFWwindow * usableHandle () const noexcept;

			static Manager * s_joystickCallbackReceiver;

			PrimaryServices & m_primaryServices;
			Window & m_window;
			std::vector< KeyboardListenerInterface * > m_keyboardListeners;
			std::vector< PointerListenerInterface * > m_pointerListeners;
			std::vector< KeyboardListenerInterface * > m_pendingKeyboardListeners;
			std::vector< std::pair< PointerListenerInterface *, bool > > m_pendingPointerListeners;
			PointerListenerInterface * m_priorityPointerListener{nullptr};
			PointerListenerInterface * m_trackingListener{nullptr};
			KeyboardController m_keyboardController;
			PointerController m_pointerController;
			std::set< int32_t > m_joystickSlots;
			std::set< int32_t > m_gamepadSlots;
			std::array< double, 2 > m_pointerScale{1.0, 1.0};
			std::array< double, 2 > m_lastPointerPosition{0.0, 0.0};
			/* Where the last cursor event put the pointer, in window coordinates; none before one and once it left. */
			std::optional< std::array< double, 2 > > m_reportedCursorPosition;
			Base::ScopedRegistration m_windowRegistration;
			Base::ScopedRegistration m_joystickRegistration;
			/* The registration serial of each listener, so that a stale registration cannot remove a newer listener at the same address. */
			std::map< const KeyboardListenerInterface *, uint64_t > m_keyboardSerials;
			std::map< const PointerListenerInterface *, uint64_t > m_pointerSerials;
			uint64_t m_nextRegistrationSerial{1};
			/* Expires with the manager: registrations that outlive it do nothing. */
			std::shared_ptr< char > m_lifeToken{std::make_shared< char >()};
			int32_t m_dispatchDepth{0};
			bool m_listenersDirty{false};
			bool m_showInformation{false};
			bool m_windowLess{false};
			bool m_callbacksLinked{false};
			bool m_keyboardListening{false};
			bool m_pointerListening{false};
			bool m_pointerLocked{false};
			bool m_pointerScalingEnabled{false};
			bool m_keyboardStateCopy{false};
			bool m_pointerStateCopy{false};
			bool m_joysticksStateCopy{false};
			bool m_gamepadsStateCopy{false};
			bool m_injectedEvent{false};
	};
}
