#pragma once

#include <cstdint>
#include <vector>

namespace Ovl::Input
{
	class Manager;

	/**
	 * @brief Receives the keyboard events of the input manager it is added to (Manager::addKeyboardListener).
	 * @note Every call runs on the main thread. Each operation returns true when the listener consumed the event,
	 * which ends the dispatch unless the listener propagates. Key codes, scan codes and modifier bits are the
	 * windowing library's. A listener destroyed while registered leaves its managers at once (even in the middle of
	 * a dispatch): it is never called afterwards.
	 */
	class KeyboardListenerInterface
	{
		public:

			KeyboardListenerInterface (const KeyboardListenerInterface & copy) = delete;
			KeyboardListenerInterface (KeyboardListenerInterface && other) = delete;
			KeyboardListenerInterface & operator= (const KeyboardListenerInterface & copy) = delete;
			KeyboardListenerInterface & operator= (KeyboardListenerInterface && other) = delete;

			/** @brief Leaves every manager the listener is still registered with. */
			virtual ~KeyboardListenerInterface ();

			/** @brief A key went down (repeat: held down and repeated by the system). */
			virtual bool onKeyPress (int32_t /*key*/, int32_t /*scancode*/, int32_t /*modifiers*/, bool /*repeat*/) { return false; }

			/** @brief A key went up. */
			virtual bool onKeyRelease (int32_t /*key*/, int32_t /*scancode*/, int32_t /*modifiers*/) { return false; }

			/** @brief A character was typed (only with listeningCharacters()). */
			virtual bool onCharacterType (uint32_t /*unicode*/) { return false; }

			/** @brief Whether the listener receives keyboard events at all. */
			[[nodiscard]]
			bool isListening () const noexcept { return m_listening; }

			/** @brief Whether a consumed event still goes on to the next listeners. */
			[[nodiscard]]
			bool isPropagating () const noexcept { return m_propagate; }

			/** @brief Whether the listener receives onCharacterType(). */
			[[nodiscard]]
			bool isListeningCharacters () const noexcept { return m_listeningCharacters; }

		protected:

			KeyboardListenerInterface (bool listening, bool propagate, bool listeningCharacters) noexcept
				: m_listening{listening}, m_propagate{propagate}, m_listeningCharacters{listeningCharacters}
			{
			}

			void enableListening (bool state) noexcept { m_listening = state; }

			void enablePropagation (bool state) noexcept { m_propagate = state; }

			void enableCharacterListening (bool state) noexcept { m_listeningCharacters = state; }

			/**
			 * @brief Whether the event being delivered now was injected (console, MCP, host code) rather than typed on the
			 * device. Actions that start programs, open dialogs or change settings must refuse injected events.
			 * @note Meaningful during a listener call only; false outside.
			 */
			[[nodiscard]]
			bool isEventInjected () const noexcept;

		private:

			friend class Manager;

			/* The managers holding this listener (usually one), so that destruction can leave them. */
			std::vector< Manager * > m_managers;
			bool m_listening;
			bool m_propagate;
			bool m_listeningCharacters;
	};
}
