#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Ovl::PlatformSpecific
{
	/** @brief The most bytes of a child's standard output that a capture keeps; what follows is read and dropped. */
	inline constexpr size_t MaxCapturedOutputSize{1048576};

	/** @brief How long a child that outlived its time limit gets between the polite request (SIGTERM) and SIGKILL. */
	inline constexpr std::chrono::milliseconds ProcessStopGracePeriod{1000};

	/** @brief What happens to a child that is still running when its time limit is reached. */
	enum class TimeoutAction : uint8_t
	{
		/** @brief Its process group gets SIGTERM, then SIGKILL after the grace period; it is reaped before the call returns. */
		Stop,
		/** @brief It runs on (a desktop application opened for the user); a background waiter reaps it when it ends. */
		LeaveRunning
	};

	/** @brief How often a wait with an abandon condition asks it (a signal caught on another thread wakes nobody). */
	inline constexpr std::chrono::milliseconds ProcessAbandonCheckInterval{50};

	/** @brief How a child is waited for. */
	struct ProcessOptions final
	{
		/** @brief The longest wait; zero waits for the end, however long it takes. */
		std::chrono::milliseconds timeout{0};
		TimeoutAction onTimeout{TimeoutAction::Stop};
		/**
		 * @brief When set, asked at least every ProcessAbandonCheckInterval on the waiting thread: true stops the child as
		 * at the time limit (SIGTERM, then SIGKILL after the grace period) and ends the wait as Abandoned.
		 */
		std::function< bool () > abandonWhen{};
		/** @brief The most bytes of the standard output a capture keeps (what follows is read and dropped). */
		size_t maxOutputSize{MaxCapturedOutputSize};
	};

	/** @brief How a child ended, for the callers that must tell the cases apart. */
	struct ProcessOutcome final
	{
		enum class End : uint8_t
		{
			/** @brief It exited by itself; exitCode holds its code. */
			Exited,
			/** @brief It ended otherwise (a signal); rawStatus holds the wait status. */
			Abnormal,
			/** @brief It could not be started (no program, no such program, no resources). */
			NotStarted,
			/** @brief It outlived its time limit and was stopped and reaped. */
			TimedOut,
			/** @brief It outlived its time limit and runs on (TimeoutAction::LeaveRunning). */
			LeftRunning,
			/** @brief Waiting for it failed. */
			WaitFailed,
			/** @brief The abandon condition came true while it ran: it was stopped and reaped. */
			Abandoned
		};

		End end{End::NotStarted};
		int32_t exitCode{0};
		int32_t rawStatus{0};

		/** @brief The exit code when the child exited by itself. */
		[[nodiscard]]
		std::optional< int32_t >
		exitCodeIfExited () const noexcept
		{
			return end == End::Exited ? std::optional< int32_t >{exitCode} : std::nullopt;
		}
	};

	/**
	 * @brief Starts a program with an argument vector (the program first, looked up in PATH; never through a shell) and waits.
	 * @note The child inherits the standard input, output and error only (every other descriptor is closed in it), gets
	 * the default action of every signal and an empty signal mask, and leads a process group of its own. A child is always
	 * reaped: by the call, or in the background when left running. Failures are traced under "Process". Blocks the
	 * calling thread; any thread.
	 * @param output When not null, cleared, then receives what the child writes on its standard output (at most
	 * options.maxOutputSize bytes, the rest is drained and dropped); the standard error is inherited. The capture ends
	 * when the child ends, even if a process it started keeps the pipe open.
	 */
	ProcessOutcome runProcess (const std::vector< std::string > & arguments, const ProcessOptions & options = {}, std::string * output = nullptr);

	/** @brief runProcess() without capture: the exit code when the child ran and exited by itself; empty otherwise (traced). */
	std::optional< int32_t > runProcessAndWait (const std::vector< std::string > & arguments, const ProcessOptions & options = {});

	/** @brief runProcess() capturing the standard output: the exit code when the child exited by itself; empty otherwise (traced). */
	std::optional< int32_t > runProcessCapturingOutput (const std::vector< std::string > & arguments, std::string & output, const ProcessOptions & options = {});

	/**
	 * @brief Whether the process was started with a standard input at all (descriptor 0 open when the engine's library
	 * loaded; a /dev/null input is one). Later, another file may hold that number. Any thread.
	 */
	[[nodiscard]]
	bool hadStandardInputAtStart () noexcept;

	/** @brief How many descriptors a process must still be able to open not to be short of them. */
	inline constexpr int DescriptorHeadroom{16};

	/**
	 * @brief Whether the process is short of file descriptors now: EMFILE or ENFILE when it cannot open DescriptorHeadroom
	 * more (its limit or the system's is reached, or nearly), 0 otherwise. Opens and closes them. Any thread.
	 */
	[[nodiscard]]
	int descriptorShortage () noexcept;

	/** @brief The path of the executable that a start would run: the first match in PATH, or the name itself when it holds a '/'; empty when none. */
	[[nodiscard]]
	std::string findProgram (const std::string & name);
}
