#pragma once

#include <cstdint>
#include <string>

#include "Abstract.hpp"
#include "Base/StaticVector.hpp"
#include "Types.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	/**
	 * @brief A message box with the caller's button labels (at most MaxButtons), the first being the Return key's.
	 * @note The answer is the index of the pressed button, −1 when no button was pressed (dismissed, timed out, not shown,
	 * failed) or there are no labels.
	 */
	class CustomMessage final : public Abstract
	{
		public:

			static constexpr size_t MaxButtons{6};

			using Labels = Base::StaticVector< std::string, MaxButtons >;

			CustomMessage (std::string title, std::string message, Labels labels, MessageType messageType) noexcept
				: Abstract{std::move(title)}, m_message{std::move(message)}, m_labels{std::move(labels)}, m_messageType{messageType}
			{
			}

			/** @brief false without labels (nothing shown), else as Abstract::execute(). */
			bool execute (const Window & window, bool enginePaused) override;

			[[nodiscard]]
			int32_t getAnswer () const noexcept { return m_answer; }

			[[nodiscard]]
			const Labels & labels () const noexcept { return m_labels; }

		private:

			std::string m_message;
			Labels m_labels;
			MessageType m_messageType;
			int32_t m_answer{-1};
	};
}
