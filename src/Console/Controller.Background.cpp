/* The console controller's commands that continue off the main thread: their worker, their answers given back on the
 * main thread by poll(), and the remote console lines that wait for them so that each client reads its answers in order. */

#include <algorithm>
#include <exception>

#include "CommandResult.hpp"
#include "CommandSteps.hpp"
#include "Controller.Background.hpp"
#include "RemoteProtocol.hpp"
#include "Tracer.hpp"

namespace Ovl::Console
{
	bool
	Controller::answerOrDefer (bool success, std::vector< Output > && outputs, Answer answer)
	{
		const auto deferred = findDeferred(outputs);

		if ( deferred == outputs.end() )
		{
			answer(success, outputs);

			return false;
		}

		if ( m_backgroundCommands >= MaxBackgroundCommands )
		{
			const auto name = std::move(deferred->message);
			outputs.erase(deferred);
			outputs.emplace_back(Base::Severity::Error, "The command '" + name + "()' is refused : " + std::to_string(MaxBackgroundCommands) +
				" commands already run off the main thread. Retry once one has answered.");
			answer(false, outputs);

			return false;
		}

		if ( m_background == nullptr )
		{
			m_background = std::make_unique< Background >();
		}

		auto * background = m_background.get();
		auto job = [background, success, outputs = std::move(outputs), answer = std::move(answer), wakeUp = m_wakeUp] () mutable {
			const bool answered = completeDeferred(success, outputs);

			{
				const std::lock_guard< std::mutex > guard{background->finishedMutex};
				background->finished.emplace_back([answer = std::move(answer), answered, outputs = std::move(outputs)] () mutable {
					answer(answered, outputs);
				});
			}

			if ( wakeUp )
			{
				wakeUp();
			}
		};

		++m_backgroundCommands;

		if ( !background->worker.submitDetached(std::move(job)) )
		{
			/* Only a stopping pool refuses, and this one stops with the controller: the job is gone, its answer with it. */
			--m_backgroundCommands;
			TraceError{ClassId} << "The console's background worker refused a command : it stays unanswered.";
		}

		return true;
	}

	void
	Controller::deliverFinishedCommands ()
	{
		if ( m_background == nullptr )
		{
			return;
		}

		std::vector< std::function< void () > > finished;

		{
			const std::lock_guard< std::mutex > guard{m_background->finishedMutex};
			finished.swap(m_background->finished);
		}

		for ( auto & answer : finished )
		{
			--m_backgroundCommands;
			answer();
		}
	}

	void
	Controller::finishBackgroundCommands ()
	{
		if ( m_background == nullptr )
		{
			return;
		}

		m_background->worker.wait();
		this->deliverFinishedCommands();
	}

	void
	Controller::invoke (const std::string & command, const std::vector< Argument > & arguments, CommandOrigin origin, Answer answer)
	{
		std::vector< Output > outputs;
		const bool success = this->dispatch(command, arguments, outputs, origin);

		static_cast< void >(this->answerOrDefer(success, std::move(outputs), std::move(answer)));
	}

	void
	Controller::executeCommand (const std::string & commandLine, CommandOrigin origin, Answer answer)
	{
		std::vector< Output > outputs;
		const bool success = this->dispatchLine(commandLine, outputs, origin);

		static_cast< void >(this->answerOrDefer(success, std::move(outputs), std::move(answer)));
	}

	void
	Controller::runRemoteLines ()
	{
		if ( m_remoteListener == nullptr )
		{
			return;
		}

		auto * listener = m_remoteListener.get();
		const auto generation = m_listenerGeneration;

		const auto runLine = [this, listener, generation] (RemoteListener::PendingCommand && pending) {
			std::vector< Output > outputs;
			bool success = false;

			if ( pending.line.starts_with('{') && m_jsonHandler )
			{
				/* As a command that throws (ControllableTrait::run()): the definition answers an error. */
				try
				{
					success = m_jsonHandler(pending.line, outputs);
				}
				catch ( const std::exception & exception )
				{
					outputs.emplace_back(Base::Severity::Error, std::string{"The scene definition failed : "} + exception.what() + " !");
				}
				catch ( ... )
				{
					outputs.emplace_back(Base::Severity::Error, "The scene definition failed with an unknown exception !");
				}
			}
			else
			{
				success = this->dispatchLine(pending.line, outputs, CommandOrigin::RemoteConsole);
			}

			auto answer = [this, listener, generation, line = pending.line, client = pending.client] (bool answered, std::vector< Output > & answerOutputs) {
				if ( replaceInvalidUTF8(answerOutputs) )
				{
					TraceWarning{ClassId} << "The command '" << line << "' answered invalid UTF-8 : each invalid sequence was replaced with U+FFFD. Fix its source.";
				}

				if ( m_background != nullptr )
				{
					std::erase(m_background->waitingClients, client);
				}

				/* A late answer for a client of a remote console since replaced has nowhere to go: that client is gone. */
				if ( client != nullptr && generation == m_listenerGeneration )
				{
					listener->respond(client, RemoteProtocol::serializeResponse(answered, answerOutputs));
				}
			};

			if ( this->answerOrDefer(success, std::move(outputs), std::move(answer)) && pending.client != nullptr )
			{
				m_background->waitingClients.push_back(pending.client);
			}
		};

		m_polling = true;

		/* First the lines held for clients whose answer has come since, oldest first; a client still waiting keeps its own. */
		if ( m_background != nullptr && !m_background->heldLines.empty() )
		{
			auto held = std::exchange(m_background->heldLines, {});

			for ( auto & pending : held )
			{
				/* A line replaced the remote console: the held lines of its clients went with them. */
				if ( generation != m_listenerGeneration )
				{
					break;
				}

				if ( m_background->isWaiting(pending.client) )
				{
					m_background->heldLines.push_back(std::move(pending));

					continue;
				}

				runLine(std::move(pending));
			}
		}

		/* Only the lines queued by now: a client flooding the console cannot hold the main loop here. The lines of a client
		 * waiting for an answer stay in the listener's queue, under its limits. */
		auto lines = listener->popCommands([this] (const RemoteListener::Client & client) {
			return m_background != nullptr && m_background->isWaiting(client);
		});

		for ( auto & pending : lines )
		{
			/* A line of this batch left its client waiting: the client's later lines wait with it. */
			if ( generation == m_listenerGeneration && m_background != nullptr && m_background->isWaiting(pending.client) )
			{
				m_background->heldLines.push_back(std::move(pending));

				continue;
			}

			runLine(std::move(pending));
		}

		lines.clear();
		m_polling = false;
		m_retiredListeners.clear();
	}
}
