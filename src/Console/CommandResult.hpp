#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Output.hpp"

namespace Ovl::Console
{
	class CommandResult;

	/** @brief What a command left to run off the main thread: the work whose result is the command's answer. */
	struct DeferredWork final
	{
		std::function< CommandResult () > work;
		/** @brief A short, bounded wait rather than long work (CommandResult::waitOffMainThread()). */
		bool brief{false};
	};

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

			/**
			 * @brief A result whose answer comes later: the work runs off the main thread, on the console's background
			 * worker (one command at a time), while the main loop goes on serving the other clients; the remote console,
			 * MCP and a caller giving an answer callable answer once it is done (Controller::invoke()).
			 * @note A synchronous call (invoke() or executeCommand() with an output list) runs the work before it returns.
			 * The work must not use what only the main thread may use, and what it uses must live until
			 * Controller::finishBackgroundCommands() returns. Outputs added to this result come before the work's.
			 */
			[[nodiscard]]
			static CommandResult offMainThread (std::function< CommandResult () > work);

			/**
			 * @brief As offMainThread(), for a short wait whose bound the work keeps (a frame to come, a few seconds at most):
			 * it runs on a worker of its own, so that it never waits behind a long import or self-test. It is never refused for
			 * the commands already off the main thread. Called in a command's function (main thread).
			 */
			[[nodiscard]]
			static CommandResult waitOffMainThread (std::function< CommandResult () > work);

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
			 * @return The success flag (true for a result of offMainThread(), whose one Deferred output is moved).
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

	/**
	 * @brief Runs, here and now, the work of a Deferred output among the outputs (and of any its work leaves in turn):
	 * the output is replaced by the work's outputs, at the end. A work that throws appends an error naming the command.
	 * @return The answer's success: the given one when no Deferred output is there.
	 */
	bool completeDeferred (bool success, std::vector< Output > & outputs);
}
