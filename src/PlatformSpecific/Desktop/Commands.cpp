/*
 * Opens links, files, folders and text files by starting external programs, and converts progress
 * modes to and from text. The opening commands check their input first, then go through
 * runDefaultDesktopApplication() or runDesktopApplication(), which build the argument vector and
 * wait in runCommand(). succeeded() turns the process outcome into the boolean that travels back
 * unchanged to the caller. The only state kept between calls is the one-shot flag of
 * setTaskbarIconProgression().
 */
#include "Commands.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <string_view>

#include "Base/IO.hpp"
#include "Base/Network/URI.hpp"
#include "PlatformSpecific/Process.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Window.hpp"

namespace Ovl::PlatformSpecific::Desktop
{
	namespace
	{
		constexpr auto TracerTag{"DesktopCommand"};

		// Indexed by the numeric value of ProgressMode, so the order must follow the enumerators:
		// position 3 is Error and holds "error". Both conversions below rely on it.
		constexpr std::array< const char *, 5 > ProgressModeNames{"none", "normal", "indeterminate", "error", "paused"};

		/* "exit code N", or "not run" when the program gave none. */
		std::string
		describeEnd (const ProcessOutcome & outcome)
		{
			if ( const auto code = outcome.exitCodeIfExited(); code.has_value() )
			{
				return "exit code " + std::to_string(*code);
			}

			return "not run";
		}

		// With LeaveRunning, reaching the timeout does not stop the program: an editor still open
		// by then stays open, and succeeded() counts that end as a success.
		ProcessOutcome
		runCommand (const std::vector< std::string > & arguments)
		{
			return runProcess(arguments, ProcessOptions{DesktopCommandTimeout, TimeoutAction::LeaveRunning});
		}

		bool
		succeeded (const ProcessOutcome & outcome) noexcept
		{
			// An empty optional never equals 0, so a program that gave no exit code succeeds only
			// by being left running.
			return outcome.exitCodeIfExited() == 0 || outcome.end == ProcessOutcome::End::LeftRunning;
		}

		/* Whether the text begins with the prefix, compared case-insensitively, and has something after it. */
		bool
		startsWithFollowed (std::string_view text, std::string_view prefix) noexcept
		{
			return text.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [] (char left, char right) {
				// std::tolower takes only values of unsigned char or EOF; a non-ASCII byte in a
				// signed char would be negative, hence the casts.
				return std::tolower(static_cast< unsigned char >(left)) == std::tolower(static_cast< unsigned char >(right));
			});
		}

		/* An absolute path: a relative one beginning with '-' would be read as an option by the program. */
		std::string
		argumentOf (const std::filesystem::path & path)
		{
			std::error_code errorCode;
			const auto absolute = std::filesystem::absolute(path, errorCode);

			// The error code overload reports failure instead of throwing. The fallback still
			// hides a leading dash: "-a.txt" becomes "./-a.txt".
			return errorCode ? ("./" / path).string() : absolute.string();
		}

		void
		traceMissing (const std::filesystem::path & path)
		{
			TraceWarning{TracerTag} << "The file '" << path.string() << "' does not exist !";
		}
	}

	const char *
	to_cstring (ProgressMode mode) noexcept
	{
		const auto index = static_cast< size_t >(mode);

		// A value cast from outside the enumerators, such as 5, fails the bound and gives null
		// instead of reading past the table; callers must be ready for null.
		return index < ProgressModeNames.size() ? ProgressModeNames[index] : nullptr;
	}

	ProgressMode
	to_ProgressMode (const std::string & text) noexcept
	{
		for ( size_t index = 0; index < ProgressModeNames.size(); ++index )
		{
			if ( text == ProgressModeNames[index] )
			{
				return static_cast< ProgressMode >(index);
			}
		}

		return ProgressMode::Normal;
	}

	bool
	runDefaultDesktopApplication (const std::string & argument)
	{
		if ( argument.empty() )
		{
			TraceError{TracerTag} << "No argument to open with desktop terminal.";

			return false;
		}

		// The argument is one element of the vector, so spaces and shell characters in it need no
		// quoting.
		const auto outcome = runCommand({DesktopOpener, argument});

		if ( !succeeded(outcome) )
		{
			TraceError{TracerTag} << "Failed to open '" << argument << "' with " << DesktopOpener << " (" << describeEnd(outcome) << ") !";

			return false;
		}

		return true;
	}

	bool
	runDesktopApplication (const std::string & program, const std::string & argument)
	{
		if ( program.empty() )
		{
			TraceError{TracerTag} << "No executable to run!";

			return false;
		}

		std::vector< std::string > arguments{program};

		// An empty string in the vector would still reach the program as an argument of its own,
		// so it is left out.
		if ( !argument.empty() )
		{
			arguments.push_back(argument);
		}

		const auto outcome = runCommand(arguments);

		if ( !succeeded(outcome) )
		{
			TraceError{TracerTag} << "Failed to run '" << program << "' (" << describeEnd(outcome) << ") !";

			return false;
		}

		return true;
	}

	bool
	openURL (const std::string & url)
	{
		const Base::Network::URI uri{url};

		// The parsed URI serves this test only; what gets opened is the text of the URL, with its
		// scheme lowered.
		if ( uri.scheme().empty() || !uri.hasHost() )
		{
			TraceWarning{TracerTag} << "The URL '" << url << "' is invalid !";

			return false;
		}

		if ( startsWithFollowed(url, "http://") || startsWithFollowed(url, "https://") )
		{
			/* Schemes ignore case, the desktop's handler tables do not: the link goes with its canonical lower-case scheme. */
			auto canonical = url;
			const auto schemeEnd = canonical.find(':');
			std::transform(canonical.begin(), canonical.begin() + static_cast< std::ptrdiff_t >(schemeEnd), canonical.begin(), [] (unsigned char character) {
				return static_cast< char >(std::tolower(character));
			});

			return runDefaultDesktopApplication(canonical);
		}

		TraceWarning{TracerTag} << "The URL '" << url << "' is refused: only http:// and https:// links are opened !";

		return false;
	}

	bool
	openFile (const std::filesystem::path & path)
	{
		if ( !Base::IO::fileExists(path) )
		{
			traceMissing(path);

			return false;
		}

		return runDefaultDesktopApplication(argumentOf(path));
	}

	bool
	openFolder (const std::filesystem::path & path)
	{
		if ( !Base::IO::directoryExists(path) )
		{
			traceMissing(path);

			return false;
		}

		return runDefaultDesktopApplication(argumentOf(path));
	}

	bool
	showInFolder (const std::filesystem::path & path)
	{
		if ( !Base::IO::fileExists(path) )
		{
			traceMissing(path);

			return false;
		}

		// The path is made absolute before its parent is taken: the parent of a plain "notes.txt"
		// is empty, which runDefaultDesktopApplication() refuses.
		return runDefaultDesktopApplication(std::filesystem::path{argumentOf(path)}.parent_path().string());
	}

	// If the setting yields an empty text, runDesktopApplication() refuses it and nothing is
	// started.
	bool
	openTextFile (Settings & settings, const std::filesystem::path & path)
	{
		if ( !Base::IO::fileExists(path) )
		{
			traceMissing(path);

			return false;
		}

		/* One program, started directly with the file as its only argument: the setting is never a command line. */
		return runDesktopApplication(settings.getOrSetDefault< std::string >(TextEditorKey, DefaultTextEditor), argumentOf(path));
	}

	void
	flashTaskbarIcon (const Window & window, bool state)
	{
		window.setUrgencyHint(state);
	}

	void
	setTaskbarIconProgression (const Window & /*window*/, float /*progress*/, ProgressMode /*mode*/)
	{
		static std::atomic_bool s_traced{false};

		// exchange() reads and sets the flag in one step, so even with concurrent callers only the
		// one that saw false traces.
		if ( !s_traced.exchange(true) )
		{
			TraceInfo{TracerTag} << "The taskbar icon shows no progress on this desktop.";
		}
	}
}
