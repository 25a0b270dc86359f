#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Output.hpp"

namespace Ovl::Console
{
	/**
	 * @brief What a console command function returns: its outputs and a success flag.
	 * @note Built by the command, returned by value and consumed once by moveTo().
	 * Plain value, used by one thread at a time.
	 */
	class CommandResult final
	{
		public:

			/** @brief A result holding one output. */
			CommandResult (Output output, bool success)
				: m_success{success}
			{
				m_outputs.emplace_back(std::move(output));
			}

			/** @brief A result holding a list of outputs (moved in). */
			CommandResult (std::vector< Output > && outputs, bool success) noexcept
				: m_outputs{std::move(outputs)}, m_success{success}
			{
			}

			/** @brief A result holding a list of outputs (moved in). */
			[[nodiscard]]
			static CommandResult
			fromOutputs (std::vector< Output > && outputs, bool success) noexcept
			{
				return CommandResult{std::move(outputs), success};
			}

			/** @brief One Success text output; success. */
			[[nodiscard]]
			static CommandResult success (std::string message);

			/** @brief One Info text output; success. */
			[[nodiscard]]
			static CommandResult info (std::string message);

			/** @brief One Warning text output; a warning is still a success. */
			[[nodiscard]]
			static CommandResult warning (std::string message);

			/** @brief One Error text output; failure. */
			[[nodiscard]]
			static CommandResult error (std::string message);

			/** @brief One Info Json output whose message is the JSON text; success. */
			[[nodiscard]]
			static CommandResult json (std::string jsonText);

			/** @brief One Info Binary output carrying the bytes and their MIME type; success. */
			[[nodiscard]]
			static CommandResult binary (std::vector< uint8_t > bytes, std::string mimeType, std::string message);

			/** @brief One Success Image output naming the file and its MIME type; success. */
			[[nodiscard]]
			static CommandResult image (std::string path, std::string mimeType, std::string message);

			/** @brief Appends one output; the success flag does not change. Chainable on named and temporary results. */
			CommandResult &
			add (Output output) &
			{
				m_outputs.emplace_back(std::move(output));

				return *this;
			}

			/** @copydoc add */
			CommandResult &&
			add (Output output) &&
			{
				m_outputs.emplace_back(std::move(output));

				return std::move(*this);
			}

			/**
			 * @brief Moves every output, in order, to the end of the list and leaves this result without outputs.
			 * @return The success flag.
			 */
			bool moveTo (std::vector< Output > & outputs);

			[[nodiscard]]
			const std::vector< Output > & outputs () const noexcept { return m_outputs; }

			[[nodiscard]]
			bool isSuccess () const noexcept { return m_success; }

		private:

			std::vector< Output > m_outputs;
			bool m_success;
	};
}
