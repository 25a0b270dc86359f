/*
 * Translates a fixed button layout into program arguments, then the program's result back into an
 * Answer. For two buttons there are two forms: one answers by exit code, the other by printed
 * label. execute() picks the form once, in secondIsDefault, and must use the same value to build
 * the arguments and to read the result.
 */
#include "Message.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	const char *
	iconName (MessageType messageType) noexcept
	{
		switch ( messageType )
		{
			case MessageType::Warning :
				return "dialog-warning";

			case MessageType::Error :
				return "dialog-error";

			case MessageType::Question :
				return "dialog-question";

			case MessageType::Info :
			default :
				return "dialog-information";
		}
	}

	// None in first place marks a layout without a pair; execute() tests only that to choose
	// between the two kinds of dialog.
	std::pair< Answer, Answer >
	Message::buttonAnswers () const noexcept
	{
		switch ( m_buttonLayout )
		{
			case ButtonLayout::OKCancel :
				return {Answer::OK, Answer::Cancel};

			case ButtonLayout::YesNo :
				return {Answer::Yes, Answer::No};

			case ButtonLayout::OK :
			case ButtonLayout::Quit :
			case ButtonLayout::NoButton :
			default :
				return {Answer::None, Answer::None};
		}
	}

	bool
	Message::execute (const Window & window, bool /*enginePaused*/)
	{
		std::vector< std::string > arguments;
		const auto [first, second] = this->buttonAnswers();
		const bool twoButtons = first != Answer::None;
		/* The second button as the Return key's: the program's own two buttons, with the refusal focused. Escape and
		 * closing then answer the second button too, which is the default answer anyway. */
		const bool secondIsDefault = twoButtons && m_defaultAnswer == second;

		if ( !twoButtons )
		{
			arguments.emplace_back("--info");
			arguments.emplace_back("--icon-name=" + std::string{iconName(m_messageType)});

			// OK and NoButton add no label, so the program's own button text stays.
			if ( m_buttonLayout == ButtonLayout::Quit )
			{
				arguments.emplace_back("--ok-label=Quit");
			}
		}
		else
		{
			arguments.emplace_back("--question");
			arguments.emplace_back("--icon-name=" + std::string{iconName(m_messageType)});

			if ( secondIsDefault )
			{
				arguments.emplace_back("--ok-label=" + std::string{to_cstring(first)});
				arguments.emplace_back("--cancel-label=" + std::string{to_cstring(second)});
				arguments.emplace_back("--default-cancel");
			}
			else
			{
				/* Buttons of their own print their label: a dismissed dialog prints nothing and is told apart from a refusal. */
				arguments.emplace_back("--switch");
				// These texts must be the ones compared with the output below, so both places take
				// them from to_cstring().
				arguments.emplace_back("--extra-button=" + std::string{to_cstring(first)});
				arguments.emplace_back("--extra-button=" + std::string{to_cstring(second)});
			}
		}

		arguments.emplace_back("--text=" + m_message);

		const auto answer = this->run(window, arguments);

		if ( !answer.has_value() )
		{
			// NoButton keeps its earlier answer even when nothing could be shown.
			if ( m_buttonLayout != ButtonLayout::NoButton )
			{
				m_answer = m_defaultAnswer;
			}

			return false;
		}

		if ( !endedAsDialog(*answer) )
		{
			this->traceFailure(*answer);
			// Replaces the default answer too, whatever the layout, so the caller can tell a
			// broken program from a dismissed dialog.
			m_answer = Answer::DialogFailure;

			return false;
		}

		switch ( m_buttonLayout )
		{
			case ButtonLayout::OK :
				m_answer = Answer::OK;
				break;

			case ButtonLayout::Quit :
				m_answer = Answer::Cancel;
				break;

			case ButtonLayout::NoButton :
				break;

			case ButtonLayout::OKCancel :
			case ButtonLayout::YesNo :
				if ( secondIsDefault )
				{
					// With YesNo and No as default, exit code 0 gives Yes, while 1 (refused or
					// dismissed) and 5 (timed out) give No. The default equals the second button
					// here.
					m_answer = answer->exitCode() == ExitAccepted ? first : m_defaultAnswer;
				}
				else if ( const auto label = answer->line(); label == to_cstring(first) )
				{
					m_answer = first;
				}
				else if ( label == to_cstring(second) )
				{
					m_answer = second;
				}
				else
				{
					// Neither label was printed: the dialog was dismissed or timed out. The exit
					// code is not consulted in this form.
					m_answer = m_defaultAnswer;
				}
				break;
		}

		return true;
	}
}
