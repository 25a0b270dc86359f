/*
 * Asks the user for text through an external program, in one of three input modes. execute() picks
 * the arguments from the mode, passes them to run(), then maps the exit code to the entered text
 * or the cancelled flag. The multi-line editor gets its default text through a temporary file, the
 * other modes through an argument.
 */
#include "TextInput.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <optional>

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	namespace
	{
		/* A private file (mode 0600) holding the text that a multi-line editor opens with; removed with the object. */
		class DefaultTextFile final
		{
			public:

				explicit DefaultTextFile (const std::string & text)
				{
					std::error_code errorCode;
					auto pattern = (std::filesystem::temp_directory_path(errorCode) / "ovalis-text-XXXXXX").string();
					// mkstemp() replaces the X's in place, so from here pattern holds the real
					// file name.
					const int descriptor = ::mkstemp(pattern.data());

					if ( descriptor < 0 )
					{
						return;
					}

					size_t written = 0;

					// write() may take fewer bytes than asked; the loop resumes after those
					// already written.
					while ( written < text.size() )
					{
						const auto bytes = ::write(descriptor, text.data() + written, text.size() - written);

						if ( bytes <= 0 )
						{
							break;
						}

						written += static_cast< size_t >(bytes);
					}

					::close(descriptor);

					// The path is set only for a completely written file. An empty path therefore
					// means that there is no file to pass on or to remove.
					if ( written == text.size() )
					{
						m_path = pattern;
					}
					else
					{
						::unlink(pattern.c_str());
					}
				}

				DefaultTextFile (const DefaultTextFile & copy) = delete;
				DefaultTextFile & operator= (const DefaultTextFile & copy) = delete;

				~DefaultTextFile ()
				{
					if ( !m_path.empty() )
					{
						::unlink(m_path.c_str());
					}
				}

				[[nodiscard]]
				const std::string & path () const noexcept { return m_path; }

			private:

				std::string m_path;
		};
	}

	bool
	TextInput::execute (const Window & window, bool /*enginePaused*/)
	{
		if ( m_inputMode != SingleLine && m_inputMode != MultiLine && m_inputMode != Secret )
		{
			return true;
		}

		std::vector< std::string > arguments;
		// Declared outside the branch so that the file still exists while run() has the editor
		// open; it is removed when execute() returns.
		std::optional< DefaultTextFile > defaultTextFile;

		if ( m_inputMode == MultiLine )
		{
			defaultTextFile.emplace(m_defaultText);
			arguments = {"--text-info", "--editable"};

			if ( !defaultTextFile->path().empty() )
			{
				arguments.emplace_back("--filename=" + defaultTextFile->path());
			}
		}
		else
		{
			arguments = {"--entry", "--text=" + m_message, "--entry-text=" + m_defaultText};

			if ( m_inputMode == Secret )
			{
				arguments.emplace_back("--hide-text");
			}
		}

		const auto answer = this->run(window, arguments);

		if ( !answer.has_value() )
		{
			m_cancelled = true;

			return false;
		}

		const auto code = answer->exitCode();

		if ( code == ExitAccepted )
		{
			/* A single line comes with a line feed of the program's; a multi-line text is taken whole. */
			m_text = m_inputMode == MultiLine ? answer->output : answer->line();

			return true;
		}

		m_cancelled = true;

		// Refusing and timing out are regular outcomes: the result is true and only the cancelled
		// flag tells them from an accepted text.
		if ( code == ExitRefused || code == ExitTimedOut )
		{
			return true;
		}

		this->traceFailure(*answer);

		return false;
	}
}
