#pragma once

#include <cstdint>
#include <string>

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	/** @brief The buttons of a message dialog. */
	enum class ButtonLayout : uint8_t
	{
		NoButton = 0,
		OK = 1,
		OKCancel = 2,
		YesNo = 3,
		Quit = 4
	};

	/** @brief The kind of a message, which chooses its icon. */
	enum class MessageType : uint8_t
	{
		Info = 0,
		Warning = 1,
		Error = 2,
		Question = 3
	};

	/** @brief The answer of a message dialog. */
	enum class Answer : uint8_t
	{
		/** @brief Not answered: not executed yet, dismissed without a button, or not shown (no default answer set). */
		None = 0,
		OK = 1,
		Cancel = 2,
		Yes = 3,
		No = 4,
		/** @brief The dialog could not be shown because its program failed. */
		DialogFailure = 5
	};

	/** @brief The text form of a value ("NoButton", "OK", ...); null for a value outside the table. */
	[[nodiscard]]
	const char * to_cstring (ButtonLayout value) noexcept;

	/** @brief The text form of a value ("Info", "Warning", "Error", "Question"); null for a value outside the table. */
	[[nodiscard]]
	const char * to_cstring (MessageType value) noexcept;

	/** @brief The text form of a value ("None", "OK", "Cancel", "Yes", "No", "DialogFailure"); null for a value outside the table. */
	[[nodiscard]]
	const char * to_cstring (Answer value) noexcept;

	/** @brief The value whose text equals the argument exactly; any other text gives OK with an Error trace. */
	[[nodiscard]]
	ButtonLayout to_ButtonLayout (const std::string & text);

	/** @brief The value whose text equals the argument exactly; any other text gives Info with an Error trace. */
	[[nodiscard]]
	MessageType to_MessageType (const std::string & text);

	/** @brief The value whose text equals the argument exactly; any other text gives None with an Error trace. */
	[[nodiscard]]
	Answer to_Answer (const std::string & text);
}
