/*
 * Runs the dialog program as a child process for the concrete dialogs, and holds the process-wide
 * policy and scripted runner that decide whether it is started. A dialog's execute() hands its own
 * arguments to run(), which adds the common ones, checks that somebody can answer, and waits. The
 * dialog then sorts the result with endedAsDialog() before reading the exit code or line(); file
 * choosers share these last steps in concludeChooser(). An empty result from run() has already
 * been traced and means that the default answer stands.
 */
#include "Abstract.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "PlatformSpecific/NativeWindow.hpp"
#include "PlatformSpecific/TerminationSignals.hpp"
#include "Tracer.hpp"
#include "Window.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	namespace
	{
		// Relaxed order is enough for its loads and stores: the value stands alone and no other
		// data is published through it.
		std::atomic< Policy > s_policy{Policy::Interactive};

		// Guards s_runner, since a std::function must not be copied while another thread assigns
		// it.
		std::mutex s_runnerAccess;
		Runner s_runner;

		/* The scripted runner, when a test installed one. */
		Runner
		scriptedRunner ()
		{
			// The caller gets a copy and the lock ends with this function, so a runner is called
			// unlocked and may itself call setRunner() without a deadlock.
			const std::lock_guard lock{s_runnerAccess};

			return s_runner;
		}
	}

	void
	setPolicy (Policy value) noexcept
	{
		s_policy.store(value, std::memory_order_relaxed);
	}

	Policy
	policy () noexcept
	{
		return s_policy.load(std::memory_order_relaxed);
	}

	void
	setRunner (Runner runner)
	{
		const std::lock_guard lock{s_runnerAccess};

		s_runner = std::move(runner);
	}

	std::vector< std::string >
	reduceFilterExtensions (const std::vector< FileFilter > & filters)
	{
		std::vector< std::string > extensions;

		for ( const auto & filter : filters )
		{
			for ( const auto & extension : filter.second )
			{
				// Only the last dot counts: "*.tar.gz" gives "gz". Without a dot the text stays
				// whole.
				const auto dot = extension.rfind('.');
				auto reduced = dot == std::string::npos ? extension : extension.substr(dot + 1);

				// The comparison is exact, so "PNG" and "png" both stay. Appending only unseen
				// texts keeps the first-seen order.
				if ( std::find(extensions.begin(), extensions.end(), reduced) == extensions.end() )
				{
					extensions.push_back(std::move(reduced));
				}
			}
		}

		return extensions;
	}

	std::string
	Abstract::ProgramAnswer::line () const
	{
		// Just one line feed goes: "a\n\n" gives "a\n", and an empty output stays empty.
		return output.ends_with('\n') ? output.substr(0, output.size() - 1) : output;
	}

	std::optional< Abstract::ProgramAnswer >
	Abstract::run (const Window & window, const std::vector< std::string > & dialogArguments) const
	{
		std::vector< std::string > arguments{ProgramName};
		arguments.insert(arguments.end(), dialogArguments.begin(), dialogArguments.end());
		/* The texts are shown as they are: never read as markup. */
		arguments.emplace_back("--no-markup");
		arguments.emplace_back("--modal");

		if ( !m_title.empty() )
		{
			arguments.emplace_back("--title=" + m_title);
		}

		if ( const auto parent = window.getX11Window(); parent != 0 )
		{
			arguments.emplace_back("--attach=" + std::to_string(parent));
		}

		if ( m_timeout.count() > 0 )
		{
			arguments.emplace_back("--timeout=" + std::to_string(m_timeout.count()));
		}

		ProgramAnswer answer;

		// Taken before the checks below, so a scripted answer needs no display or program. Its
		// outcome goes back as it is, without the sorting of ends done after a real run.
		if ( const auto runner = scriptedRunner(); runner )
		{
			answer.outcome = runner(arguments, answer.output);

			return answer;
		}

		// Returns std::nullopt so that each check can trace and leave in one statement. The flag
		// separates an expected silence (information) from an environment that prevents the dialog
		// (warning).
		const auto answerDefault = [this] (const char * reason, bool warning) {
			if ( warning )
			{
				TraceWarning{TracerTag} << "The dialog '" << m_title << "' answers its default at once : " << reason << ".";
			}
			else
			{
				TraceInfo{TracerTag} << "The dialog '" << m_title << "' answers its default at once : " << reason << ".";
			}

			return std::nullopt;
		};

		// The policy and the window are tested before the display: an unattended run on a machine
		// without one then leaves an information, not a warning.
		if ( policy() == Policy::AnswerDefaults )
		{
			return answerDefault("the run is not interactive", false);
		}

		if ( window.isWindowless() )
		{
			return answerDefault("the engine runs without a window", false);
		}

		if ( !isDisplayReachable() )
		{
			return answerDefault("there is no display", true);
		}

		if ( findProgram(ProgramName).empty() )
		{
			return answerDefault("the program 'zenity' is missing", true);
		}

		/* Nobody would be there to answer: the system asks the application to quit. */
		if ( TerminationSignalCatcher::isSignalPending() )
		{
			return answerDefault("the system asks the application to quit", true);
		}

		ProcessOptions options;

		/* The program closes the dialog itself at its time limit; the margin only catches a program that hangs. */
		if ( m_timeout.count() > 0 )
		{
			// A limit of 30 seconds lets the process run for 35. With equal limits, a dialog
			// closing on time could be taken for a hung program. Without a limit, options.timeout
			// keeps its initial value.
			options.timeout = m_timeout + ProgramTimeMargin;
		}

		/* The signal stays pending: the engine takes it as the system's stop request once the dialog is closed. */
		options.abandonWhen = [] { return TerminationSignalCatcher::isSignalPending(); };

		answer.outcome = runProcess(arguments, options, &answer.output);

		switch ( answer.outcome.end )
		{
			case ProcessOutcome::End::Abandoned :
				TraceWarning{TracerTag} << "The dialog '" << m_title << "' is closed unanswered : the system asks the application to quit.";

				return std::nullopt;

			case ProcessOutcome::End::TimedOut :
				TraceWarning{TracerTag} << "The dialog '" << m_title << "' did not close at its time limit : it is closed, its default answer stands.";

				return std::nullopt;

			// Other ends go back as an answer, even without an exit code; the caller must still
			// pass them to endedAsDialog().
			default :
				return answer;
		}
	}

	bool
	Abstract::endedAsDialog (const ProgramAnswer & answer) noexcept
	{
		const auto code = answer.exitCode();

		// An absent exit code equals none of the three, so a program that did not exit by itself
		// counts as failed.
		return code == ExitAccepted || code == ExitRefused || code == ExitTimedOut;
	}

	bool
	Abstract::concludeChooser (const std::optional< ProgramAnswer > & answer, const std::function< void (const std::string & line) > & onAccepted) const
	{
		if ( !answer.has_value() )
		{
			return false;
		}

		if ( !endedAsDialog(*answer) )
		{
			this->traceFailure(*answer);

			return false;
		}

		// The handler runs before this method returns, and only here. A cancellation also returns
		// true, so a chooser can tell it from a choice only by the handler not having run.
		if ( answer->exitCode() == ExitAccepted )
		{
			onAccepted(answer->line());
		}
		else
		{
			TraceInfo{TracerTag} << "File picker canceled";
		}

		return true;
	}

	void
	Abstract::traceFailure (const ProgramAnswer & answer) const
	{
		if ( const auto code = answer.exitCode(); code.has_value() )
		{
			TraceError{TracerTag} << "The dialog '" << m_title << "' failed (exit code " << *code << ") !";
		}
		else
		{
			TraceError{TracerTag} << "The dialog '" << m_title << "' failed (not run) !";
		}
	}
}
