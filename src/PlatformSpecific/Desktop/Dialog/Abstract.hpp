#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PlatformSpecific/Process.hpp"

namespace Ovl
{
	class Window;
}

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	/** @brief Whether dialogs are shown to the user. */
	enum class Policy : uint8_t
	{
		/** @brief Shown when a display and the dialog program are there. */
		Interactive,
		/** @brief Never shown: every dialog answers its default at once, with a trace (unattended runs, tests). */
		AnswerDefaults
	};

	/** @brief Sets the process-wide dialog policy (Interactive at start). Any thread. */
	void setPolicy (Policy policy) noexcept;

	/** @brief The process-wide dialog policy. Any thread. */
	[[nodiscard]]
	Policy policy () noexcept;

	/**
	 * @brief The program run that shows a dialog: given the argument vector of the dialog program ("zenity" first), it
	 * fills the standard output and tells how the program ended.
	 */
	using Runner = std::function< ProcessOutcome (const std::vector< std::string > & arguments, std::string & output) >;

	/**
	 * @brief Replaces the dialog program with a scripted answer (tests); an empty function restores the program. A scripted
	 * runner answers whatever the policy, the display or the window. Main thread.
	 */
	void setRunner (Runner runner);

	/** @brief A file filter: its name and its extensions ("*.png", ".png" and "png" alike; "*" for any file). */
	using FileFilter = std::pair< std::string, std::vector< std::string > >;

	/**
	 * @brief The extensions of all filters reduced to the text after their last "." ("*.png", ".png", "png" give "png";
	 * "*" stays), without duplicates, in first-seen order.
	 */
	[[nodiscard]]
	std::vector< std::string > reduceFilterExtensions (const std::vector< FileFilter > & filters);

	/**
	 * @brief The base of the modal dialogs: a title, and an optional time limit after which the dialog closes unanswered.
	 * @note A dialog runs the program "zenity" as a child (argument vector, never a shell, no markup) attached to the
	 * window, and blocks the calling thread (the main thread) until answered. With the AnswerDefaults policy, a window-less
	 * window, no display, no "zenity" or a pending termination signal, it answers its default at once with a trace. A
	 * termination signal caught while it waits (TerminationSignalCatcher) closes it unanswered, the signal left pending;
	 * a program that outlives its time limit is stopped and the default answer stands. Objects have no lock.
	 */
	class Abstract
	{
		public:

			/** @brief The trace tag of the dialogs. */
			static constexpr auto TracerTag{"Dialog"};

			/** @brief The program that shows the dialogs. */
			static constexpr auto ProgramName{"zenity"};

			/** @brief How much longer than its own time limit the program may run before it is stopped. */
			static constexpr std::chrono::seconds ProgramTimeMargin{5};

			Abstract (const Abstract & copy) = default;
			Abstract (Abstract && other) noexcept = default;
			Abstract & operator= (const Abstract & copy) = default;
			Abstract & operator= (Abstract && other) noexcept = default;

			virtual ~Abstract () = default;

			/**
			 * @brief Shows the dialog over the window and waits for the answer, read afterwards from the object.
			 * @param window The parent window (a window-less window shows nothing).
			 * @param enginePaused Whether the caller paused the engine around the dialog (informative).
			 * @return true when the dialog was shown and ended (answered, dismissed or timed out); false when it could not be
			 * shown, was closed by a termination signal or hung past its time limit (its default answer stands), or its
			 * program failed (traced). Main thread.
			 */
			virtual bool execute (const Window & window, bool enginePaused) = 0;

			[[nodiscard]]
			const std::string & title () const noexcept { return m_title; }

			/** @brief Closes the dialog unanswered after that long; zero (the default) waits for the user however long. */
			void setTimeout (std::chrono::seconds timeout) noexcept { m_timeout = timeout; }

			[[nodiscard]]
			std::chrono::seconds timeout () const noexcept { return m_timeout; }

		protected:

			/** @brief What the program answered: how it ended and its standard output. */
			struct ProgramAnswer final
			{
				ProcessOutcome outcome;
				std::string output;

				/** @brief The exit code, when the program exited by itself. */
				[[nodiscard]]
				std::optional< int32_t > exitCode () const noexcept { return outcome.exitCodeIfExited(); }

				/** @brief The output without its one final line feed. */
				[[nodiscard]]
				std::string line () const;
			};

			/* The program's exit codes. */
			static constexpr int32_t ExitAccepted{0};
			static constexpr int32_t ExitRefused{1};
			static constexpr int32_t ExitTimedOut{5};

			explicit Abstract (std::string title) noexcept : m_title{std::move(title)} { }

			/**
			 * @brief Runs the program with the common arguments (title, no markup, attachment, time limit) followed by the
			 * dialog's own. Empty, traced, when the dialog cannot be shown, is closed by a termination signal or hangs past
			 * its time limit: the caller then answers its default.
			 */
			[[nodiscard]]
			std::optional< ProgramAnswer > run (const Window & window, const std::vector< std::string > & dialogArguments) const;

			/** @brief Whether the program ended as a dialog ends: accepted, refused (or dismissed) or timed out. */
			[[nodiscard]]
			static bool endedAsDialog (const ProgramAnswer & answer) noexcept;

			/** @brief Traces that the program failed (it did not end as a dialog). */
			void traceFailure (const ProgramAnswer & answer) const;

			/**
			 * @brief Ends a file chooser: accepted, the handler receives the output line; refused or timed out, the cancellation is
			 * traced; failed, the failure. Returns what execute() answers.
			 */
			bool concludeChooser (const std::optional< ProgramAnswer > & answer, const std::function< void (const std::string & line) > & onAccepted) const;

		private:

			std::string m_title;
			std::chrono::seconds m_timeout{0};
	};
}
