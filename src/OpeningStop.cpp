/*
 * A polling thread turns a pending termination signal or a passed deadline into a stop request
 * while an opening keeps the main thread busy.
 */
#include "OpeningStop.hpp"

#include <algorithm>

#include "Base/StopAwareSleep.hpp"
#include "PlatformSpecific/TerminationSignals.hpp"

namespace Ovl
{
	OpeningStop::Watch::Watch (OpeningStop & stop, std::optional< std::chrono::steady_clock::time_point > deadline)
	{
		if ( deadline.has_value() )
		{
			// With 2 s left the deadline moves to 5 s from now; with 60 s left it stays.
			deadline = std::max(*deadline, std::chrono::steady_clock::now() + DeadlineGrace);
		}

		// The lambda keeps a reference to the stop, which must therefore outlive the watch.
		static_cast< void >(m_thread.start([&stop, deadline] (const std::stop_token & stopToken) {
			while ( !stop.requested() )
			{
				if ( PlatformSpecific::TerminationSignalCatcher::isSignalPending() || (deadline.has_value() && std::chrono::steady_clock::now() >= *deadline) )
				{
					stop.request();

					return;
				}

				if ( !Base::sleepFor(stopToken, LookInterval) )
				{
					return;
				}
			}
		}));
	}
}
