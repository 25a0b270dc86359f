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
}
