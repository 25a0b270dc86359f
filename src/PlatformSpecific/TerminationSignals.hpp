#pragma once

#include <array>
#include <csignal>
#include <cstdint>

namespace Ovl::PlatformSpecific
{
	/**
	 * @brief Catches the termination signals (SIGTERM, SIGHUP, SIGINT) while it lives, so that the engine can stop
	 * cleanly: the handler only records the signal number; the main thread takes it with takePendingSignalName().
	 * @note Built and destroyed on the main thread. Catchers nest: each restores the actions it replaced. Not copyable.
	 */
	class TerminationSignalCatcher final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"TerminationSignalCatcher"};

			/** @brief Installs the handlers; a signal that cannot be caught is traced (Warning) and the others are still tried. */
			TerminationSignalCatcher () noexcept;

			TerminationSignalCatcher (const TerminationSignalCatcher & copy) = delete;
			TerminationSignalCatcher (TerminationSignalCatcher && other) = delete;
			TerminationSignalCatcher & operator= (const TerminationSignalCatcher & copy) = delete;
			TerminationSignalCatcher & operator= (TerminationSignalCatcher && other) = delete;

			/** @brief Puts back the actions that were in force before, in the order of installation. */
			~TerminationSignalCatcher ();

			/**
			 * @brief Takes the pending signal and names it: "SIGHUP", "SIGINT", "SIGTERM", "a termination signal" for
			 * another number; null when none is pending. A signal is reported once; of two signals not yet taken, only
			 * the later one is. Any thread (the engine asks on the main thread).
			 */
			[[nodiscard]]
			static const char * takePendingSignalName () noexcept;

			/**
			 * @brief Whether a caught signal waits to be taken, leaving it pending: a blocking wait (a dialog) ends on it and
			 * the main loop still takes it afterwards. Any thread.
			 */
			[[nodiscard]]
			static bool isSignalPending () noexcept;

			/** @brief The name of the signal caught and not taken yet ("SIGTERM"), without taking it; null when none. Any thread. */
			[[nodiscard]]
			static const char * pendingSignalName () noexcept;

			/**
			 * @brief How many termination signals the handlers caught since the process started, taken or not (never
			 * reset): a thread that must not miss one while the main thread is held elsewhere compares it. Any thread.
			 */
			[[nodiscard]]
			static uint32_t caughtSignalCount () noexcept;

			/** @brief Whether the handler of the signal is in place. */
			[[nodiscard]]
			bool isCatching (int signalNumber) const noexcept;

		private:

			struct Entry final
			{
				int32_t signalNumber{0};
				struct sigaction previousAction{};
				bool installed{false};
			};

			std::array< Entry, 3 > m_entries{{{SIGTERM, {}, false}, {SIGHUP, {}, false}, {SIGINT, {}, false}}};
	};

	/**
	 * @brief Catches SIGPIPE while it lives and does nothing with it, so that a write to a pipe or socket whose reader
	 * went away (the display's connection once its server died, a peer that left) fails with EPIPE where it is made
	 * instead of ending the process. A handler rather than SIG_IGN: the programs the engine starts get the default
	 * action back at their exec.
	 * @note Built and destroyed on the main thread. Catchers nest: each restores the action it replaced. Not copyable.
	 */
	class BrokenPipeSignalCatcher final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"BrokenPipeSignalCatcher"};

			/** @brief Installs the handler; when it cannot, traces a warning and the default action stays. */
			BrokenPipeSignalCatcher () noexcept;

			BrokenPipeSignalCatcher (const BrokenPipeSignalCatcher & copy) = delete;
			BrokenPipeSignalCatcher (BrokenPipeSignalCatcher && other) = delete;
			BrokenPipeSignalCatcher & operator= (const BrokenPipeSignalCatcher & copy) = delete;
			BrokenPipeSignalCatcher & operator= (BrokenPipeSignalCatcher && other) = delete;

			/** @brief Puts back the action that was in force before. */
			~BrokenPipeSignalCatcher ();

			/** @brief Whether the handler is in place. */
			[[nodiscard]]
			bool
			isCatching () const noexcept
			{
				return m_installed;
			}

		private:

			struct sigaction m_previousAction{};
			bool m_installed{false};
	};
}
