#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "OpeningStop.hpp"
#include "PlatformSpecific/TerminationSignals.hpp"
#include "Support/Eventually.hpp"

using namespace std::chrono_literals;
using Ovl::OpeningStop;
using Ovl::Tests::eventually;

namespace
{
	/* The signal handlers installed for the test's signals; no signal left pending before or after a case. */
	class OpeningStopTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				while ( Ovl::PlatformSpecific::TerminationSignalCatcher::takePendingSignalName() != nullptr )
				{
				}
			}

			void
			TearDown () override
			{
				while ( Ovl::PlatformSpecific::TerminationSignalCatcher::takePendingSignalName() != nullptr )
				{
				}
			}

			const Ovl::PlatformSpecific::TerminationSignalCatcher m_catcher;
	};
}

/* A signal caught while an opening holds the main loop stops the opening within a look, the signal left pending for the
 * main loop to take up. */
TEST_F(OpeningStopTest, ASignalCaughtDuringTheOpeningStopsItAndStaysPending)
{
	OpeningStop stop;
	const auto token = stop.token();
	const OpeningStop::Watch watch{stop, std::nullopt};

	std::this_thread::sleep_for(3 * OpeningStop::LookInterval);
	EXPECT_FALSE(token.stop_requested());

	ASSERT_EQ(::raise(SIGTERM), 0);

	EXPECT_TRUE(eventually([&token] { return token.stop_requested(); }, 2s));
	EXPECT_TRUE(Ovl::PlatformSpecific::TerminationSignalCatcher::isSignalPending());
}

/* The run's deadline stops an opening that runs past it, but one begun at or past it has DeadlineGrace first (a file
 * refused at once is told as such); a deadline far ahead stops nothing, and the watch's end leaves the stop as it is. */
TEST_F(OpeningStopTest, TheRunsDeadlineStopsAnOpeningPastItsGrace)
{
	{
		OpeningStop stop;
		const auto begun = std::chrono::steady_clock::now();
		const OpeningStop::Watch watch{stop, begun - 1s};

		std::this_thread::sleep_for(OpeningStop::DeadlineGrace / 2);
		EXPECT_FALSE(stop.requested()) << "an opening begun past the deadline was stopped before its grace";

		ASSERT_TRUE(eventually([&stop] { return stop.requested(); }, OpeningStop::DeadlineGrace + 5s));
		EXPECT_GE(std::chrono::steady_clock::now() - begun, OpeningStop::DeadlineGrace);
	}

	{
		OpeningStop stop;

		{
			const OpeningStop::Watch watch{stop, std::chrono::steady_clock::now() + 1h};

			std::this_thread::sleep_for(3 * OpeningStop::LookInterval);
		}

		EXPECT_FALSE(stop.requested());

		stop.request();
		EXPECT_TRUE(stop.token().stop_requested());
	}
}
