#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Thread.hpp"
#include "CoreTiming.hpp"

namespace Ovl
{
	/**
	 * @brief Bounds the stop of a run. Once a stop begins (the stop sequence, or a termination signal that the main thread
	 * has not taken up yet), the process ends within the timeout whatever it still waits for: a frame that the device
	 * runs for minutes cannot be cancelled, nor its objects destroyed while it runs. One bound holds from the start of
	 * the stop to the watchdog's destruction, the owner's last step: the end of a run does not end it. Past the deadline
	 * the watchdog's thread says what the stop gave up waiting for (the waits that the stop named, each with how long it
	 * lasted) and the report of watchRun() or setReport() as last words, which wait on nothing (the log file gets them,
	 * the console only when it takes them at once), then calls the end function given to start() with the forced exit
	 * code; by default endProcess() closes the log and ends the process at once, running no destructor.
	 * @note start(), watchRun() and the destructor: the owner's thread. begin(), cancel(), runEnded(), setReport() and the
	 * waits: any thread.
	 */
	class StopWatchdog final
	{
		public:

			/** @brief The trace tag of its lines: the core's. */
			static constexpr auto TracerTag{"Core"};

			/** @brief How often the watchdog looks for a caught termination signal while no stop runs. */
			static constexpr std::chrono::milliseconds SignalPollInterval{100};

			/** @brief Called once, on the watchdog's thread, with the exit code a forced end gives. */
			using EndFunction = std::function< void (int32_t exitCode) >;

			/** @brief The text that a forced end prints last (empty: none), asked on the watchdog's thread with its exit code. */
			using ReportFunction = std::function< std::string (int32_t exitCode) >;

			/**
			 * @brief A wait of the stop, named for as long as it lasts ("the rendering thread to end"): past the deadline the
			 * watchdog says it gave up waiting for it. Made and destroyed on the waiting thread.
			 */
			class Wait final
			{
				public:

					Wait (StopWatchdog & watchdog, std::string what);

					Wait (const Wait & copy) = delete;
					Wait (Wait && other) = delete;
					Wait & operator= (const Wait & copy) = delete;
					Wait & operator= (Wait && other) = delete;

					~Wait ();

				private:

					StopWatchdog & m_watchdog;
					uint64_t m_identifier;
			};

			/** @brief An open wait as the give-up line names it. */
			struct OpenWait final
			{
				std::string what;
				std::chrono::steady_clock::duration lasted{};
			};

			StopWatchdog () noexcept = default;

			StopWatchdog (const StopWatchdog & copy) = delete;
			StopWatchdog (StopWatchdog && other) = delete;
			StopWatchdog & operator= (const StopWatchdog & copy) = delete;
			StopWatchdog & operator= (StopWatchdog && other) = delete;

			/** @brief Stops and joins the watchdog's thread (a stop that ends before its deadline ends here). */
			~StopWatchdog ();

			/**
			 * @brief Starts the watchdog's thread, idle until watchRun(); an empty end function is endProcess(). False when
			 * it runs already or the system refused the thread (traced: the stop is then not bounded). Owner's thread.
			 */
			bool start (EndFunction end = {});

			/**
			 * @brief A run begins: its stops end within the timeout. From now on a termination signal caught while no stop
			 * runs begins the bound (one pending now too), with signalExitCode as its forced exit code. The report (may be
			 * empty) is asked before the end until setReport() replaces it. Does nothing unless the thread runs. Owner's
			 * thread.
			 */
			void watchRun (std::chrono::nanoseconds timeout, int32_t signalExitCode, ReportFunction report);

			/**
			 * @brief Replaces the report of a forced end (empty: none); once it returns, the previous one is neither running
			 * nor asked any more (what it read may go). Any thread.
			 */
			void setReport (ReportFunction report);

			/**
			 * @brief Begins the bound now unless a stop already began it (its deadline stays), and sets the exit code a
			 * forced end gives. Does nothing before watchRun() (no run, no stop to bound). Any thread.
			 */
			void begin (StopDeadline::Origin origin, int32_t forcedExitCode);

			/** @brief Drops a bound that only a system request began (the application runs on). Any thread. */
			void cancel ();

			/**
			 * @brief The run that watchRun() watched is over: a signal begins no bound any more (nobody would take it up). The
			 * bound of its stop goes on: what the owner still waits for (its destruction) counts against the same deadline,
			 * and a later begin() keeps it. Any thread.
			 */
			void runEnded ();

			/**
			 * @brief The line of a forced end: "The stop did not end within 20 s : it gave up waiting for ..." with each
			 * open wait and how long it lasted; with none open, what the main thread had not come back to (systemRequest:
			 * the stop asked by the system was not taken up yet). Pure.
			 */
			[[nodiscard]]
			static std::string giveUpLine (std::chrono::nanoseconds timeout, const std::vector< OpenWait > & waits, bool systemRequest, int32_t exitCode);

			/**
			 * @brief The default end: closes the log (its queued lines written), flushes what the standard streams hold when
			 * that goes without waiting, and ends the process with the code at once. Any thread.
			 */
			[[noreturn]]
			static void endProcess (int32_t exitCode) noexcept;

		private:

			struct Entry final
			{
				uint64_t identifier{0};
				std::string what;
				std::chrono::steady_clock::time_point since{};
			};

			/** @brief The watchdog's thread: waits for a signal or the deadline; past it, ends the run. */
			void watch (const std::stop_token & stopToken);

			/** @brief Begins the bound for a termination signal caught since the last look. Under m_lock. */
			void lookForSignal (std::chrono::steady_clock::time_point now);

			/** @brief The give-up line, the report and the end. */
			void giveUp (std::chrono::steady_clock::time_point now);

			uint64_t openWait (std::string what);

			void closeWait (uint64_t identifier);

			mutable std::mutex m_lock;
			std::condition_variable_any m_condition;
			StopDeadline m_deadline;
			std::vector< Entry > m_waits;
			uint64_t m_nextIdentifier{1};
			std::chrono::nanoseconds m_timeout{0};
			int32_t m_signalExitCode{0};
			int32_t m_forcedExitCode{0};
			uint32_t m_signalsSeen{0};
			bool m_watchingSignals{false};
			/* Counts the changes of the bound: they wake the watchdog's wait. */
			uint64_t m_changes{0};
			bool m_started{false};
			/* A run was watched: its timeout and its signal's code are known. */
			bool m_runWatched{false};
			/* Held while the report runs, and by runEnded(). */
			std::mutex m_reportLock;
			ReportFunction m_report;
			EndFunction m_end;
			Base::Thread m_thread;
	};
}
