/*
 * Builds the results a command returns and carries their outputs to the caller's list. A result
 * can hold a Deferred output, whose work gives the real answer later; completeDeferred() takes
 * such an output out of the list, runs its work and appends what it returns through moveTo(),
 * until none is left. A work that throws becomes an Error output and a failure flag.
 */
#include "CommandResult.hpp"
#include "CommandSteps.hpp"

#include <algorithm>
#include <exception>
#include <iterator>

#include "TraceRepetitionLimit.hpp"

namespace Ovl::Console
{
	using Base::Severity;

	std::vector< Output >::iterator
	findDeferred (std::vector< Output > & outputs) noexcept
	{
		return std::ranges::find(outputs, OutputKind::Deferred, &Output::kind);
	}

	void
	appendCommandFailure (const std::string & commandName, std::vector< Output > & outputs)
	{
		try
		{
			// Rethrows the exception being handled so that its type can be sorted here; with none
			// being handled, this would call std::terminate().
			throw;
		}
		catch ( const std::exception & exception )
		{
			outputs.emplace_back(Severity::Error, "The command '" + commandName + "()' failed : " + exception.what() + " !");
		}
		catch ( ... )
		{
			outputs.emplace_back(Severity::Error, "The command '" + commandName + "()' failed with an unknown exception !");
		}
	}

	bool
	replaceInvalidUTF8 (std::vector< Output > & outputs)
	{
		bool repaired = false;

		for ( auto & output : outputs )
		{
			// The repair stands left of the || so that it runs for each output, even after one was
			// repaired.
			repaired = output.replaceInvalidUTF8() || repaired;
		}

		return repaired;
	}

	CommandResult
	CommandResult::success (std::string message)
	{
		return {Output{Severity::Success, std::move(message)}, true};
	}

	CommandResult
	CommandResult::info (std::string message)
	{
		return {Output{Severity::Info, std::move(message)}, true};
	}

	CommandResult
	CommandResult::warning (std::string message)
	{
		return {Output{Severity::Warning, std::move(message)}, true};
	}

	CommandResult
	CommandResult::error (std::string message)
	{
		return {Output{Severity::Error, std::move(message)}, false};
	}

	CommandResult
	CommandResult::json (std::string jsonText)
	{
		Output output{Severity::Info, std::move(jsonText)};
		output.kind = OutputKind::Json;

		return {std::move(output), true};
	}

	CommandResult
	CommandResult::binary (std::vector< uint8_t > bytes, std::string mimeType, std::string message)
	{
		Output output{Severity::Info, std::move(message)};
		output.mimeType = std::move(mimeType);
		output.data = std::move(bytes);
		output.kind = OutputKind::Binary;

		return {std::move(output), true};
	}

	CommandResult
	CommandResult::image (std::string path, std::string mimeType, std::string message)
	{
		Output output{Severity::Success, std::move(message)};
		output.mimeType = std::move(mimeType);
		output.path = std::move(path);
		output.kind = OutputKind::Image;

		return {std::move(output), true};
	}

	CommandResult
	CommandResult::offMainThread (std::function< CommandResult () > work)
	{
		// The empty message is a slot: ControllableTrait::run() writes the command's name there,
		// and completeDeferred() uses it when the work fails.
		Output output{Severity::Info, std::string{}};
		output.kind = OutputKind::Deferred;
		/* The work continues the command's reading on the thread that runs it: a message repeated for each entry of
		 * what the command reads is told a bounded number of times, whichever part of the command tells it. */
		output.deferred = std::make_shared< DeferredWork >(DeferredWork{[work = std::move(work), reading = TraceRepetitionLimit::current()] {
			const TraceRepetitionLimit limit{reading};

			return work();
		}});

		return {std::move(output), true};
	}

	CommandResult
	CommandResult::waitOffMainThread (std::function< CommandResult () > work)
	{
		auto result = offMainThread(std::move(work));
		// offMainThread() gives exactly one output with its work set, so front() and deferred are
		// valid here.
		result.m_outputs.front().deferred->brief = true;

		return result;
	}

	bool
	CommandResult::moveTo (std::vector< Output > & outputs)
	{
		outputs.insert(outputs.end(), std::make_move_iterator(m_outputs.begin()), std::make_move_iterator(m_outputs.end()));
		// The insertion leaves moved-from outputs behind; once they are cleared, a second call
		// appends nothing and returns the same flag.
		m_outputs.clear();

		return m_success;
	}

	bool
	completeDeferred (bool success, std::vector< Output > & outputs)
	{
		/* The work's own result may continue off the main thread again: it is run here too, until an answer remains. */
		for ( auto deferred = findDeferred(outputs); deferred != outputs.end(); deferred = findDeferred(outputs) )
		{
			const auto work = std::move(deferred->deferred);
			const auto name = std::move(deferred->message);
			// The work and the name are taken first, as erasing destroys the output that held
			// them. With [A, Deferred, B] and a work answering C, the list ends as [A, B, C].
			outputs.erase(deferred);

			/* As ControllableTrait::run() does for the command's first part: a throw answers an error naming the command. */
			try
			{
				CommandResult result = work != nullptr && work->work ? work->work() : CommandResult::error("The command '" + name + "()' left no work !");
				// The flag given for a deferred result was provisional; the work's own flag
				// replaces it.
				success = result.moveTo(outputs);
			}
			catch ( ... )
			{
				appendCommandFailure(name, outputs);
				success = false;
			}
		}

		return success;
	}
}
