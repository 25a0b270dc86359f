#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Severity.hpp"

namespace Ovl::Console
{
	/** @brief What an output carries besides its message. */
	enum class OutputKind : uint8_t
	{
		Text = 0,
		Json = 1,
		Binary = 2,
		Image = 3,
		/** @brief Not an answer yet: the rest of the command, to run off the main thread (see CommandResult::offMainThread()). */
		Deferred = 4
	};

	/* The work of a Deferred output, defined beside CommandResult. */
	struct DeferredWork;

	/**
	 * @brief One item of a console answer: a message with a severity and, for richer
	 * answers, a JSON document (in the message), a block of bytes or an image file.
	 * @note Plain value, used by one thread at a time.
	 */
	struct Output final
	{
		Output () noexcept = default;

		/** @brief A text output. */
		Output (Base::Severity outputSeverity, std::string text) noexcept
			: message{std::move(text)}, severity{outputSeverity}
		{
		}

		/** @brief A text output from a C string (null gives an empty message). */
		Output (Base::Severity outputSeverity, const char * text)
			: message{text != nullptr ? text : ""}, severity{outputSeverity}
		{
		}

		/** @brief A text output holding the content of a string stream. */
		Output (Base::Severity outputSeverity, const std::ostringstream & text)
			: message{text.str()}, severity{outputSeverity}
		{
		}

		/** @brief A text output holding the content of a string stream. */
		Output (Base::Severity outputSeverity, const std::stringstream & text)
			: message{text.str()}, severity{outputSeverity}
		{
		}

		/**
		 * @brief Repairs a message that is not valid UTF-8: every invalid sequence becomes U+FFFD.
		 * @return true when the message was changed; a valid message is left byte for byte unchanged.
		 */
		bool replaceInvalidUTF8 ();

		/** @brief The text shown to the user; for a Json output the JSON document itself. */
		std::string message;
		/** @brief Set for Binary and Image outputs (for example "image/png"). */
		std::string mimeType;
		/** @brief The payload of a Binary output. */
		std::vector< uint8_t > data;
		/** @brief The file of an Image output. */
		std::string path;
		/** @brief The work of a Deferred output; its message is the command's name (set by ControllableTrait::run()). */
		std::shared_ptr< DeferredWork > deferred;
		Base::Severity severity{Base::Severity::Info};
		OutputKind kind{OutputKind::Text};
	};
}
