#pragma once

#include <string>

#include "Abstract.hpp"
#include "Types.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	/**
	 * @brief A message box with a fixed button layout.
	 * @note Answers: OK → OK; OKCancel → OK or Cancel; YesNo → Yes or No; Quit → Cancel; NoButton leaves the answer. A
	 * dialog dismissed without a button (Escape, closed, timed out) or not shown answers the default answer, None unless
	 * set; a failed program answers DialogFailure. So None never stands for a choice of the user.
	 */
	class Message final : public Abstract
	{
		public:

			Message (std::string title, std::string message, ButtonLayout buttonLayout, MessageType messageType) noexcept
				: Abstract{std::move(title)}, m_message{std::move(message)}, m_buttonLayout{buttonLayout}, m_messageType{messageType}
			{
			}

			bool execute (const Window & window, bool enginePaused) override;

			/** @brief Sets the answer of a dismissed or unshown dialog; Cancel or No also makes the second button the Return key's. */
			void setDefaultAnswer (Answer answer) noexcept { m_defaultAnswer = answer; }

			[[nodiscard]]
			Answer defaultAnswer () const noexcept { return m_defaultAnswer; }

			[[nodiscard]]
			Answer getAnswer () const noexcept { return m_answer; }

			[[nodiscard]]
			const std::string & message () const noexcept { return m_message; }

			[[nodiscard]]
			ButtonLayout buttonLayout () const noexcept { return m_buttonLayout; }

			[[nodiscard]]
			MessageType messageType () const noexcept { return m_messageType; }

		private:

			/* The answers of the first and the second button; None for a layout without them. */
			[[nodiscard]]
			std::pair< Answer, Answer > buttonAnswers () const noexcept;

			std::string m_message;
			ButtonLayout m_buttonLayout;
			MessageType m_messageType;
			Answer m_answer{Answer::None};
			Answer m_defaultAnswer{Answer::None};
	};

	/** @brief The icon name of a message type ("dialog-information", "dialog-warning", "dialog-error", "dialog-question"). */
	[[nodiscard]]
	const char * iconName (MessageType messageType) noexcept;
}
