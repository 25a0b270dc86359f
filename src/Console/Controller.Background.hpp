#pragma once

/* The state behind the console controller's background commands, shared by its two source files. */

#include <algorithm>
#include <deque>
#include <functional>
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
		/* Guarded by finishedMutex: the answers of the finished commands, each bound to its outputs. */
		std::vector< std::function< void () > > finished;
		/* Main thread: the remote clients waiting for an answer, and their lines taken meanwhile, oldest first. */
		std::vector< RemoteListener::Client > waitingClients;
		std::deque< RemoteListener::PendingCommand > heldLines;
		/* One worker: two self-tests never share the device's time, and their answers come in the order they were asked.
		 * Declared last: joined first, before what its jobs touch goes. */
		Base::ThreadPool worker{1};

		[[nodiscard]]
		bool
		isWaiting (const RemoteListener::Client & client) const noexcept
		{
			return client != nullptr && std::ranges::find(waitingClients, client) != waitingClients.end();
		}
	};
}
