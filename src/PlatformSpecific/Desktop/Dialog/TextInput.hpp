#pragma once

#include <cstdint>
#include <string>

#include "Abstract.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	/**
	 * @brief A text prompt: one line, several lines or a secret (hidden characters), opened with a default text.
	 * @note Accepted: the entered text is the field's. Refused, dismissed, timed out, not shown or failed: cancelled,
	 * and the entered text is left as it was.
	 */
	class TextInput final : public Abstract
	{
		public:

			static constexpr uint8_t SingleLine{0};
			static constexpr uint8_t MultiLine{1};
			static constexpr uint8_t Secret{2};

			TextInput (std::string title, std::string message, std::string defaultText, uint8_t inputMode = SingleLine) noexcept
				: Abstract{std::move(title)}, m_message{std::move(message)}, m_defaultText{std::move(defaultText)}, m_inputMode{inputMode}
			{
			}

			/** @brief An unknown input mode shows nothing and answers true at once. */
			bool execute (const Window & window, bool enginePaused) override;

			[[nodiscard]]
			const std::string & getText () const noexcept { return m_text; }

			[[nodiscard]]
			bool isCancelled () const noexcept { return m_cancelled; }

			[[nodiscard]]
			uint8_t inputMode () const noexcept { return m_inputMode; }

		private:

			std::string m_message;
			std::string m_defaultText;
			std::string m_text;
			uint8_t m_inputMode;
			bool m_cancelled{false};
	};
}
