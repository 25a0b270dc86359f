/* The console controller's commands that continue off the main thread: their worker, their answers given back on the
 * main thread by poll(), and the remote console lines that wait for them so that each client reads its answers in order. */

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "CommandResult.hpp"
#include "CommandSteps.hpp"
#include "Controller.Background.hpp"
#include "RemoteProtocol.hpp"
#include "TraceRepetitionLimit.hpp"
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

		const bool brief = deferred->deferred != nullptr && deferred->deferred->brief;

		/* A short wait is the end of a command whose change is made: refused, its answer would deny what was done. */
		if ( !brief && m_longBackgroundCommands >= MaxBackgroundCommands )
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
		auto & pool = brief ? background->briefWorker : background->worker;
		auto job = [background, brief, success, outputs = std::move(outputs), answer = std::move(answer), wakeUp = m_wakeUp] () mutable {
			const bool answered = completeDeferred(success, outputs);

			{
				const std::lock_guard< std::mutex > guard{background->finishedMutex};
				background->finished.push_back({[answer = std::move(answer), answered, outputs = std::move(outputs)] () mutable {
					answer(answered, outputs);
				}, brief});
			}

			if ( wakeUp )
			{
				wakeUp();
			}
		};

		++m_backgroundCommands;
		m_longBackgroundCommands += brief ? 0 : 1;

		if ( !pool.submitDetached(std::move(job)) )
		{
			/* Only a stopping pool refuses, and this one stops with the controller: the job is gone, its answer with it. */
			--m_backgroundCommands;
			m_longBackgroundCommands -= brief ? 0 : 1;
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

		std::vector< Background::Finished > finished;

		{
			const std::lock_guard< std::mutex > guard{m_background->finishedMutex};
			finished.swap(m_background->finished);
		}

		for ( auto & [answer, brief] : finished )
		{
			--m_backgroundCommands;
			m_longBackgroundCommands -= brief ? 0 : 1;
			answer();
		}
	}

	void
	Controller::finishBackgroundCommands ()
	{
		if ( m_background == nullptr )
		{
			this->runConsoleThreadTasks();

			return;
		}

		/* A command's work may wait for a step on this thread: those steps run while the work ends. */
		while ( m_backgroundCommands > 0 )
		{
			this->runConsoleThreadTasks();
			this->deliverFinishedCommands();

			if ( m_backgroundCommands == 0 )
			{
				break;
			}

			std::unique_lock< std::mutex > lock{m_consoleThreadTasks->mutex};
			m_consoleThreadTasks->changed.wait_for(lock, std::chrono::milliseconds{5}, [this] {
				return !m_consoleThreadTasks->queued.empty();
			});
		}

		m_background->worker.wait();
		m_background->briefWorker.wait();
		this->runConsoleThreadTasks();
		this->deliverFinishedCommands();
	}

	bool
	Controller::onConsoleThread () const noexcept
	{
		return std::this_thread::get_id() == m_consoleThread;
	}

	bool
	Controller::runOnConsoleThread (const std::function< void () > & task)
	{
		if ( this->onConsoleThread() )
		{
			task();

			return true;
		}

		auto & tasks = *m_consoleThreadTasks;
		const auto entry = std::make_shared< ConsoleThreadTasks::Entry >();
		/* A step of a command continues its reading on the console's thread. */
		entry->task = [task, reading = TraceRepetitionLimit::current()] {
			const TraceRepetitionLimit limit{reading};

			task();
		};
		std::function< void () > wakeUp;

		{
			const std::lock_guard< std::mutex > guard{tasks.mutex};

			if ( tasks.closed )
			{
				return false;
			}

			tasks.queued.push_back(entry);
			wakeUp = tasks.wakeUp;
		}

		tasks.changed.notify_all();

		if ( wakeUp )
		{
			wakeUp();
		}

		std::unique_lock< std::mutex > lock{tasks.mutex};
		tasks.changed.wait(lock, [&entry] { return entry->finished; });

		return entry->ran;
	}

	void
	Controller::runConsoleThreadTasks ()
	{
		auto & tasks = *m_consoleThreadTasks;
		std::deque< std::shared_ptr< ConsoleThreadTasks::Entry > > queued;

		{
			const std::lock_guard< std::mutex > guard{tasks.mutex};
			queued.swap(tasks.queued);
		}

		if ( queued.empty() )
		{
			return;
		}

		for ( const auto & entry : queued )
		{
			/* As a command that throws: the caller learns it did not run as asked, the console goes on. */
			bool ran = true;

			try
			{
				entry->task();
			}
			catch ( const std::exception & exception )
			{
				TraceError{ClassId} << "A step handed to the console's thread failed : " << exception.what() << " !";
				ran = false;
			}
			catch ( ... )
			{
				TraceError{ClassId} << "A step handed to the console's thread failed with an unknown exception !";
				ran = false;
			}

			const std::lock_guard< std::mutex > guard{tasks.mutex};
			entry->finished = true;
			entry->ran = ran;
		}

		tasks.changed.notify_all();
	}

	void
	Controller::closeConsoleThreadTasks ()
	{
		auto & tasks = *m_consoleThreadTasks;

		{
			const std::lock_guard< std::mutex > guard{tasks.mutex};
			tasks.closed = true;

			for ( const auto & entry : tasks.queued )
			{
				entry->finished = true;
			}

			tasks.queued.clear();
		}

		tasks.changed.notify_all();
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
				/* A definition builds a whole scene, which may take long: off the main thread, as a long import. */
				CommandResult::offMainThread([handler = m_jsonHandler, line = pending.line] {
					std::vector< Output > definitionOutputs;
					bool built = false;

					/* As a command that throws (ControllableTrait::run()): the definition answers an error. */
					try
					{
						built = handler(line, definitionOutputs);
					}
					catch ( const std::exception & exception )
					{
						definitionOutputs.emplace_back(Base::Severity::Error, std::string{"The scene definition failed : "} + exception.what() + " !");
					}
					catch ( ... )
					{
						definitionOutputs.emplace_back(Base::Severity::Error, "The scene definition failed with an unknown exception !");
					}

					return CommandResult::fromOutputs(std::move(definitionOutputs), built);
				}).moveTo(outputs);
				/* The name a refusal or a failure of that work gives. */
				outputs.back().message = "loadSceneFromJson";
				success = true;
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
