#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Input/Manager.hpp"
#include "Support/PlatformTesting.hpp"

namespace Ovl::Tests
{
	/** @brief The calls received by every recording listener of a test, in order, as "name.call arguments [injected]". */
	using CallLog = std::vector< std::string >;

	/** @brief What a recording listener answers and how it listens. */
	struct ListenerSetup
	{
		bool consume{false};
		bool propagate{false};
		bool listening{true};
		/* Keyboard: listens to characters. Pointer: relative mode. */
		bool characters{true};
		bool relativeMode{false};
		bool trackingOnPress{false};
	};

	namespace Detail
	{
		template< typename... values_t >
		std::string
		describe (const std::string & name, const char * call, bool injected, values_t... values)
		{
			std::ostringstream text;
			text << name << "." << call;
			((text << " " << values), ...);

			if ( injected )
			{
				text << " injected";
			}

			return text.str();
		}
	}

	/** @brief A keyboard listener that logs every call and answers its setup's consume flag; an optional action runs inside each call. */
	class RecordingKeyboardListener final : public Input::KeyboardListenerInterface
	{
		public:

			RecordingKeyboardListener (std::string name, CallLog & log, ListenerSetup setup = {})
				: KeyboardListenerInterface{setup.listening, setup.propagate, setup.characters}, m_name{std::move(name)}, m_log{log}, m_consume{setup.consume}
			{
			}

			bool
			onKeyPress (int32_t key, int32_t scancode, int32_t modifiers, bool repeat) override
			{
				return this->record(Detail::describe(m_name, repeat ? "repeat" : "press", this->isEventInjected(), key, scancode, modifiers));
			}

			bool
			onKeyRelease (int32_t key, int32_t scancode, int32_t modifiers) override
			{
				return this->record(Detail::describe(m_name, "release", this->isEventInjected(), key, scancode, modifiers));
			}

			bool
			onCharacterType (uint32_t unicode) override
			{
				return this->record(Detail::describe(m_name, "char", this->isEventInjected(), unicode));
			}

			/** @brief Runs inside every later call, after the call is logged. */
			std::function< void () > action;

		private:

			bool
			record (std::string entry)
			{
				m_log.push_back(std::move(entry));

				/* The action may destroy this listener: read the answer first. */
				const bool consume = m_consume;

				if ( action )
				{
					auto run = action;
					run();
				}

				return consume;
			}

			std::string m_name;
			CallLog & m_log;
			bool m_consume;
	};

	/** @brief A pointer listener that logs every call and answers its setup's consume flag; an optional action runs inside each call. */
	class RecordingPointerListener final : public Input::PointerListenerInterface
	{
		public:

			RecordingPointerListener (std::string name, CallLog & log, ListenerSetup setup = {})
				: PointerListenerInterface{setup.listening, setup.propagate, setup.relativeMode, setup.trackingOnPress}, m_name{std::move(name)}, m_log{log}, m_consume{setup.consume}
			{
			}

			bool onPointerEnter (float x, float y) override { return this->record(Detail::describe(m_name, "enter", this->isEventInjected(), x, y)); }

			bool onPointerLeave (float x, float y) override { return this->record(Detail::describe(m_name, "leave", this->isEventInjected(), x, y)); }

			bool onPointerMove (float x, float y) override { return this->record(Detail::describe(m_name, "move", this->isEventInjected(), x, y)); }

			bool
			onButtonPress (float x, float y, int32_t button, int32_t modifiers) override
			{
				return this->record(Detail::describe(m_name, "press", this->isEventInjected(), x, y, button, modifiers));
			}

			bool
			onButtonRelease (float x, float y, int32_t button, int32_t modifiers) override
			{
				return this->record(Detail::describe(m_name, "release", this->isEventInjected(), x, y, button, modifiers));
			}

			bool
			onMouseWheel (float x, float y, float xOffset, float yOffset, int32_t modifiers) override
			{
				return this->record(Detail::describe(m_name, "wheel", this->isEventInjected(), x, y, xOffset, yOffset, modifiers));
			}

			void setListening (bool state) noexcept { this->enableListening(state); }

			std::function< void () > action;

		private:

			bool
			record (std::string entry)
			{
				m_log.push_back(std::move(entry));

				const bool consume = m_consume;

				if ( action )
				{
					auto run = action;
					run();
				}

				return consume;
			}

			std::string m_name;
			CallLog & m_log;
			bool m_consume;
	};

	/**
	 * @brief The window's start-up chain with an input manager on top, none of it started: enough for the dispatch,
	 * registry and injection paths, which need no window. The manager goes before the window.
	 */
	class InputHarness
	{
		public:

			explicit InputHarness (std::vector< std::string > items = {})
				: m_platform{std::move(items)}, m_manager{std::make_unique< Input::Manager >(m_platform.primaryServices(), m_platform.window())}
			{
				Input::KeyboardController::resetState();
				Input::PointerController::resetState();
			}

			InputHarness (const InputHarness &) = delete;
			InputHarness & operator= (const InputHarness &) = delete;

			virtual ~InputHarness ()
			{
				this->stopManager();
				Input::KeyboardController::resetState();
				Input::PointerController::resetState();
			}

			/** @brief Stops and destroys the manager (before the window goes). */
			void
			stopManager ()
			{
				if ( m_manager != nullptr && m_manager->usable() )
				{
					m_manager->terminate();
				}

				m_manager.reset();
			}

			[[nodiscard]]
			Input::Manager & manager () noexcept { return *m_manager; }

			[[nodiscard]]
			PlatformHarness & platform () noexcept { return m_platform; }

		protected:

			PlatformHarness m_platform;
			std::unique_ptr< Input::Manager > m_manager;
	};
}
