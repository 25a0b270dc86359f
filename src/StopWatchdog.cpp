#include "StopWatchdog.hpp"

#include <unistd.h>

#include <iomanip>
#include <sstream>
#include <utility>

#include "PlatformSpecific/TerminationSignals.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	StopWatchdog::Wait::Wait (StopWatchdog & watchdog, std::string what)
		: m_watchdog{watchdog}, m_identifier{watchdog.openWait(std::move(what))}
	{
	}

	StopWatchdog::Wait::~Wait ()
	{
		m_watchdog.closeWait(m_identifier);
	}

	StopWatchdog::~StopWatchdog ()
	{
		/* The stop token wakes the watchdog's wait. */
		m_thread.requestStop();
		m_thread.join();
	}

	bool
	StopWatchdog::start (EndFunction end)
	{
		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( m_started )
			{
				return false;
			}

			m_end = std::move(end);
			m_started = true;
		}

		if ( m_thread.start([this] (const std::stop_token & stopToken) { this->watch(stopToken); }) )
		{
			return true;
		}

		TraceWarning{TracerTag} << "The system refused the stop's watchdog thread : a stop that the device or a service holds may not end.";

		const std::lock_guard< std::mutex > lock{m_lock};

		m_started = false;

		return false;
	}

	void
	StopWatchdog::watchRun (std::chrono::nanoseconds timeout, int32_t signalExitCode, ReportFunction report)
	{
		this->setReport(std::move(report));

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( !m_started )
			{
				return;
			}

			m_timeout = timeout;
			m_signalExitCode = signalExitCode;
			m_forcedExitCode = signalExitCode;
			/* A signal still pending was caught before the watchdog looked: it counts from now. */
			m_signalsSeen = PlatformSpecific::TerminationSignalCatcher::caughtSignalCount() - (PlatformSpecific::TerminationSignalCatcher::isSignalPending() ? 1U : 0U);
			m_runWatched = true;
			m_watchingSignals = true;
			++m_changes;
		}

		m_condition.notify_all();
	}

	void
	StopWatchdog::setReport (ReportFunction report)
	{
		/* The previous one is destroyed outside the lock. */
		ReportFunction previous;

		{
			const std::lock_guard< std::mutex > lock{m_reportLock};

			previous = std::exchange(m_report, std::move(report));
		}
	}

	void
	StopWatchdog::begin (StopDeadline::Origin origin, int32_t forcedExitCode)
	{
		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( !m_started || !m_runWatched )
			{
				return;
			}

			m_deadline.begin(origin, std::chrono::steady_clock::now(), std::chrono::duration_cast< std::chrono::steady_clock::duration >(m_timeout));
			m_forcedExitCode = forcedExitCode;
			/* The stop that the main thread took up answers the signals caught so far (a later one stays pending for it). */
			m_signalsSeen = PlatformSpecific::TerminationSignalCatcher::caughtSignalCount();
			++m_changes;
		}

		m_condition.notify_all();
	}

	void
	StopWatchdog::cancel ()
	{
		{
			const std::lock_guard< std::mutex > lock{m_lock};

			/* The request cancelled answers the signals caught so far: one caught since stays pending for the main loop. */
			m_signalsSeen = PlatformSpecific::TerminationSignalCatcher::caughtSignalCount();

			if ( !m_deadline.cancel() )
			{
				return;
			}

			m_forcedExitCode = m_signalExitCode;
			++m_changes;
		}

		m_condition.notify_all();
	}

	void
	StopWatchdog::runEnded ()
	{
		{
			const std::lock_guard< std::mutex > lock{m_lock};

			m_watchingSignals = false;
			++m_changes;
		}

		m_condition.notify_all();
	}

	uint64_t
	StopWatchdog::openWait (std::string what)
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		const auto identifier = m_nextIdentifier++;

		m_waits.push_back({identifier, std::move(what), std::chrono::steady_clock::now()});

		return identifier;
	}

	void
	StopWatchdog::closeWait (uint64_t identifier)
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		std::erase_if(m_waits, [identifier] (const Entry & entry) { return entry.identifier == identifier; });
	}

	void
	StopWatchdog::lookForSignal (std::chrono::steady_clock::time_point now)
	{
		const auto caught = PlatformSpecific::TerminationSignalCatcher::caughtSignalCount();

		if ( caught == m_signalsSeen || !m_watchingSignals )
		{
			return;
		}

		m_signalsSeen = caught;

		/* A stop that runs already keeps its deadline and its code. */
		if ( !m_deadline.start().has_value() )
		{
			m_deadline.begin(StopDeadline::Origin::SystemRequest, now, std::chrono::duration_cast< std::chrono::steady_clock::duration >(m_timeout));
			m_forcedExitCode = m_signalExitCode;
		}
	}

	void
	StopWatchdog::watch (const std::stop_token & stopToken)
	{
		std::unique_lock< std::mutex > lock{m_lock};

		while ( !stopToken.stop_requested() )
		{
			const auto now = std::chrono::steady_clock::now();

			this->lookForSignal(now);

			if ( m_deadline.expired(now) )
			{
				lock.unlock();

				this->giveUp(now);

				return;
			}

			/* With a deadline, until it; without one, until the next look for a signal, or for good outside a run. A
			 * change of the bound wakes the wait, and so does the owner's stop. */
			const auto changed = [this, seen = m_changes] { return m_changes != seen; };

			if ( const auto deadline = m_deadline.deadline(); deadline.has_value() )
			{
				static_cast< void >(m_condition.wait_until(lock, stopToken, *deadline, changed));
			}
			else if ( m_watchingSignals )
			{
				static_cast< void >(m_condition.wait_for(lock, stopToken, SignalPollInterval, changed));
			}
			else
			{
				static_cast< void >(m_condition.wait(lock, stopToken, changed));
			}
		}
	}

	void
	StopWatchdog::giveUp (std::chrono::steady_clock::time_point now)
	{
		std::vector< OpenWait > waits;
		bool systemRequest = false;
		int32_t exitCode = 0;
		std::chrono::nanoseconds timeout{0};
		EndFunction end;

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			for ( const auto & entry : m_waits )
			{
				waits.push_back({entry.what, now - entry.since});
			}

			systemRequest = !m_deadline.firm();
			exitCode = m_forcedExitCode;
			timeout = m_timeout;
			end = m_end;
		}

		/* Last words: a console that nobody reads (the main thread may be waiting in its write) holds nothing up. */
		Tracer::getInstance().traceLastWords(Base::Severity::Fatal, TracerTag, giveUpLine(timeout, waits, systemRequest, exitCode));

		{
			const std::lock_guard< std::mutex > lock{m_reportLock};

			if ( m_report )
			{
				try
				{
					static_cast< void >(Tracer::writeToConsoleAtOnce(m_report(exitCode), false));
				}
				catch ( ... )
				{
					/* The end comes without its report. */
				}
			}
		}

		if ( end )
		{
			end(exitCode);

			return;
		}

		endProcess(exitCode);
	}

	std::string
	StopWatchdog::giveUpLine (std::chrono::nanoseconds timeout, const std::vector< OpenWait > & waits, bool systemRequest, int32_t exitCode)
	{
		std::ostringstream line;
		line << std::fixed << std::setprecision(1);

		line << "The stop did not end within ";

		/* Whole seconds as such ("20 s"), a shorter bound with its tenths. */
		if ( timeout % std::chrono::seconds{1} == std::chrono::nanoseconds::zero() )
		{
			line << std::chrono::duration_cast< std::chrono::seconds >(timeout).count();
		}
		else
		{
			line << std::chrono::duration< double >{timeout}.count();
		}

		line << " s : it gave up waiting for ";

		if ( waits.empty() )
		{
			line << (systemRequest ? "the main thread to take up the system's stop request (it has not come back to the main loop since)" :
				"the main thread to come back to the stop (it is held outside the stop's own waits: a hook, a command or the rest of a main-loop cycle)");
		}

		for ( size_t index = 0; index < waits.size(); ++index )
		{
			line << (index == 0 ? "" : ", and ") << waits[index].what << " for " << std::chrono::duration< double >{waits[index].lasted}.count() << " s";
		}

		line << ". The process ends now with the exit code " << exitCode << ".";

		return line.str();
	}

	void
	StopWatchdog::endProcess (int32_t exitCode) noexcept
	{
		/* The log file is finished (its queued lines and its footer written), then what the standard streams hold, unless
		 * that would wait for a reader. */
		Tracer::getInstance().disableLogger();
		Tracer::flushConsoleAtOnce();

		::_exit(exitCode);
	}
}
