/*
 * Shows one button per caller label and turns the label printed by the program back into its
 * index. The answer is reset first, so a reused object cannot keep an earlier choice when the
 * dialog fails.
 */
#include "CustomMessage.hpp"

#include "Message.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	bool
	CustomMessage::execute (const Window & window, bool /*enginePaused*/)
	{
		m_answer = -1;

		if ( m_labels.empty() )
		{
			return false;
		}

		/* Each label is a button of its own, printed when pressed; a dismissed dialog prints nothing. */
		std::vector< std::string > arguments{"--question", "--switch", "--icon-name=" + std::string{iconName(m_messageType)}, "--text=" + m_message};

		for ( const auto & label : m_labels )
		{
			arguments.emplace_back("--extra-button=" + label);
		}

		const auto answer = this->run(window, arguments);

		if ( !answer.has_value() )
		{
			return false;
		}

		if ( !endedAsDialog(*answer) )
		{
			this->traceFailure(*answer);

			return false;
		}

		const auto pressed = answer->line();

		for ( size_t index = 0; index < m_labels.size(); ++index )
		{
			// Labels are matched by text, so two equal ones both answer the lower index.
			if ( m_labels[index] == pressed )
			{
				m_answer = static_cast< int32_t >(index);

				break;
			}
		}

		return true;
	}
}
