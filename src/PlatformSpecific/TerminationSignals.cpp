#include "TerminationSignals.hpp"

#include <atomic>

#include "Tracer.hpp"

namespace Ovl::PlatformSpecific
{
	namespace
	{
		/* The last signal caught and not yet taken; 0 when none. */
		std::atomic< int32_t > s_pendingSignal{0};

		/* The signals caught since the process started. */
		std::atomic< uint32_t > s_caughtSignals{0};

		static_assert(std::atomic< int32_t >::is_always_lock_free && std::atomic< uint32_t >::is_always_lock_free, "The signal handler may only touch lock-free atomics.");

		/* Async-signal-safe: it only records the number and counts it. */
		extern "C" void
		onTerminationSignal (int signalNumber)
		{
			s_pendingSignal.store(signalNumber, std::memory_order_relaxed);
			s_caughtSignals.fetch_add(1, std::memory_order_relaxed);
		}

		/* Nothing to do: being caught is what turns the signal into the write's EPIPE. */
		extern "C" void
		onBrokenPipeSignal (int /*signalNumber*/)
		{
		}

		/* Installs a handler, keeping the action it replaces; false when the system refuses. Interrupted system calls
		 * restart: the rest of the engine never sees EINTR because of a caught signal. */
		bool
		installHandler (int signalNumber, void (*handler) (int), struct sigaction & previousAction) noexcept
		{
			struct sigaction action{};
			action.sa_handler = handler;
			sigemptyset(&action.sa_mask);
			action.sa_flags = SA_RESTART;

			return ::sigaction(signalNumber, &action, &previousAction) == 0;
		}
	}

	TerminationSignalCatcher::TerminationSignalCatcher () noexcept
	{
		for ( auto & entry : m_entries )
		{
			if ( !installHandler(entry.signalNumber, onTerminationSignal, entry.previousAction) )
			{
				TraceWarning{TracerTag} << "Unable to catch the signal #" << entry.signalNumber << " : the system may end the process without a clean stop.";

				continue;
			}

			entry.installed = true;
		}
	}

	TerminationSignalCatcher::~TerminationSignalCatcher ()
	{
		for ( auto & entry : m_entries )
		{
			if ( entry.installed )
			{
				::sigaction(entry.signalNumber, &entry.previousAction, nullptr);
				entry.installed = false;
			}
		}
	}

	namespace
	{
		const char *
		signalName (int32_t signalNumber) noexcept
		{
			switch ( signalNumber )
			{
				case 0 :
					return nullptr;

				case SIGHUP :
					return "SIGHUP";

				case SIGINT :
					return "SIGINT";

				case SIGTERM :
					return "SIGTERM";

				default :
					return "a termination signal";
			}
		}
	}

	const char *
	TerminationSignalCatcher::pendingSignalName () noexcept
	{
		return signalName(s_pendingSignal.load(std::memory_order_relaxed));
	}

	const char *
	TerminationSignalCatcher::takePendingSignalName () noexcept
	{
		return signalName(s_pendingSignal.exchange(0, std::memory_order_relaxed));
	}

	bool
	TerminationSignalCatcher::isSignalPending () noexcept
	{
		return s_pendingSignal.load(std::memory_order_relaxed) != 0;
	}

	uint32_t
	TerminationSignalCatcher::caughtSignalCount () noexcept
	{
		return s_caughtSignals.load(std::memory_order_relaxed);
	}

	bool
	TerminationSignalCatcher::isCatching (int signalNumber) const noexcept
	{
		for ( const auto & entry : m_entries )
		{
			if ( entry.signalNumber == signalNumber )
			{
				return entry.installed;
			}
		}

		return false;
	}

	BrokenPipeSignalCatcher::BrokenPipeSignalCatcher () noexcept
	{
		if ( !installHandler(SIGPIPE, onBrokenPipeSignal, m_previousAction) )
		{
			TraceWarning{TracerTag} << "Unable to catch the broken pipe signal : a write to a closed connection may end the process.";

			return;
		}

		m_installed = true;
	}

	BrokenPipeSignalCatcher::~BrokenPipeSignalCatcher ()
	{
		if ( m_installed )
		{
			::sigaction(SIGPIPE, &m_previousAction, nullptr);
			m_installed = false;
		}
	}
}
