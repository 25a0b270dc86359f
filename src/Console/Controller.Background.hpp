#pragma once

/* The state behind the console controller's background commands, shared by its two source files. */

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Controller.hpp"
#include "RemoteListener.hpp"

namespace Ovl::Console
{
	/**
	 * @brief The worker of the commands that continue off the main thread, the answers it finished and the remote clients
	 * waiting for one.
	 * @note The worker's jobs only touch finished (under finishedMutex); the rest is the main thread's.
	 */
	struct Controller::Background final
	{
		std::mutex finishedMutex;
		/** @brief A finished command's answer, bound to its outputs, and whether it was a short wait. */
		struct Finished
		{
			std::function< void () > answer;
			bool brief{false};
		};

		/* Guarded by finishedMutex: the answers of the finished commands. */
		std::vector< Finished > finished;
		/* Main thread: the remote clients waiting for an answer, and their lines taken meanwhile, oldest first. */
		std::vector< RemoteListener::Client > waitingClients;
		std::deque< RemoteListener::PendingCommand > heldLines;
		/* One worker: two self-tests or imports never share the device's time, and their answers come in the order they
		 * were asked. Another for the short waits, which never queue behind them. Declared last: joined first, before
		 * what their jobs touch goes. */
		Base::ThreadPool worker{1};
		Base::ThreadPool briefWorker{1};

		[[nodiscard]]
		bool
		isWaiting (const RemoteListener::Client & client) const noexcept
		{
			return client != nullptr && std::ranges::find(waitingClients, client) != waitingClients.end();
		}
	};

	/**
	 * @brief The tasks that other threads hand to the console's thread, each waited for by the thread that gave it.
	 * @note Everything here is guarded by mutex; a task runs without it.
	 */
	struct Controller::ConsoleThreadTasks final
	{
		/** @brief One task and whether it has run (or will never run). */
		struct Entry
		{
			std::function< void () > task;
			bool finished{false};
			bool ran{false};
		};

		std::mutex mutex;
		/* Signals a finished entry to the threads that wait for one, and a new entry to finishBackgroundCommands(). */
		std::condition_variable changed;
		std::deque< std::shared_ptr< Entry > > queued;
		/* The main loop's wake-up, copied here by setWakeUp() for the other threads. */
		std::function< void () > wakeUp;
		bool closed{false};
	};
}
