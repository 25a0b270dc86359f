/*
 * Checks how a termination signal raised in the process becomes a quit request of the window. The
 * signal is only recorded at first; processSystemQuitRequest(), called from the main thread, takes
 * it, notifies the observers and returns its name. The first name stays held as the pending
 * request until cancelQuitRequest() or terminate() releases it. The observer collects the
 * notification codes in m_codes, which the tests compare with exact lists.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "PlatformSpecific/TerminationSignals.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Window;
using Ovl::Base::Severity;
using Ovl::PlatformSpecific::TerminationSignalCatcher;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::RecordingObserver;
using Ovl::Tests::TraceCapture;

namespace
{
	/* A window-less window with an observer of its notifications and the signal catcher the main loop holds. */
	class WindowQuitRequestTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// The pending signal belongs to the whole process and not to a fixture, so one
				// left by an earlier test is taken out here. The call in the condition does the
				// work, hence the empty body.
				while ( TerminationSignalCatcher::takePendingSignalName() != nullptr )
				{
				}

				ASSERT_TRUE(m_harness.startPlatform());
				ASSERT_TRUE(m_harness.startWindow());
				// Attached after the start, so the codes sent while the window opens stay out of
				// m_codes.
				m_observer.observe(&m_harness.window());
			}

			void
			TearDown () override
			{
				// Members are destroyed in reverse order, so m_codes and the observer go before
				// the harness. Detaching first keeps a notification sent while the window stops
				// from reaching them.
				m_observer.forget(&m_harness.window());
			}

			PlatformHarness m_harness{{"-W"}};
			RecordingObserver m_observer{[this] (RecordingObserver &, const Ovl::Base::ObservableTrait *, int32_t code, const Ovl::Base::Any &) {
				m_codes.push_back(code);

				return true;
			}};
			std::vector< int32_t > m_codes;
			// Has to exist before a test raises a signal: the default action of SIGTERM, SIGINT
			// and SIGHUP ends the process.
			TerminationSignalCatcher m_catcher;
	};
}

TEST_F(WindowQuitRequestTest, ASignalBecomesTheSystemsQuitRequestOnTheMainThread)
{
	const TraceCapture capture;

	/* Nothing pending: nothing happens. */
	EXPECT_EQ(m_harness.window().processSystemQuitRequest(), nullptr);
	EXPECT_TRUE(m_codes.empty());

	::raise(SIGTERM);

	/* The handler only recorded it: the notification waits for the main thread's poll. */
	EXPECT_TRUE(m_codes.empty());
	EXPECT_STREQ(m_harness.window().processSystemQuitRequest(), "SIGTERM");
	EXPECT_EQ(m_codes, (std::vector< int32_t >{Window::SystemQuitRequested}));
	EXPECT_STREQ(m_harness.window().pendingQuitRequest(), "SIGTERM");
	EXPECT_EQ(capture.count(Severity::Info, Window::ClassId, "The system asks the application to quit: SIGTERM received."), 1U);

	/* Reported once. */
	EXPECT_EQ(m_harness.window().processSystemQuitRequest(), nullptr);
	EXPECT_EQ(m_codes.size(), 1U);
}

TEST_F(WindowQuitRequestTest, ASecondRequestIsPassedOnAndTheFirstStaysHeld)
{
	::raise(SIGHUP);
	// Polled before the next signal is raised, so that SIGHUP is already held when SIGINT arrives.
	m_harness.window().processSystemQuitRequest();
	::raise(SIGINT);

	EXPECT_STREQ(m_harness.window().processSystemQuitRequest(), "SIGINT");
	EXPECT_EQ(m_codes, (std::vector< int32_t >{Window::SystemQuitRequested, Window::SystemQuitRequested}));
	EXPECT_STREQ(m_harness.window().pendingQuitRequest(), "SIGHUP");
}

TEST_F(WindowQuitRequestTest, CancellingReleasesTheHeldRequestOnce)
{
	const TraceCapture capture;

	/* Nothing held: nothing to answer. */
	m_harness.window().cancelQuitRequest();
	EXPECT_TRUE(capture.entries().empty());

	::raise(SIGINT);
	m_harness.window().processSystemQuitRequest();
	m_harness.window().cancelQuitRequest();

	// Cancelling clears the held name, which is why the second cancel below adds no trace and the
	// count stays at 1.
	EXPECT_EQ(m_harness.window().pendingQuitRequest(), nullptr);
	EXPECT_EQ(capture.count(Severity::Info, Window::ClassId, "The quit request of the system (SIGINT) is cancelled : the application runs on."), 1U);

	m_harness.window().cancelQuitRequest();
	EXPECT_EQ(capture.count(Severity::Info, Window::ClassId, "The quit request of the system (SIGINT) is cancelled : the application runs on."), 1U);

	/* A later signal is a new request. */
	::raise(SIGTERM);
	EXPECT_STREQ(m_harness.window().processSystemQuitRequest(), "SIGTERM");
	EXPECT_STREQ(m_harness.window().pendingQuitRequest(), "SIGTERM");
}

TEST_F(WindowQuitRequestTest, StoppingTheWindowLetsAHeldRequestGoOn)
{
	::raise(SIGTERM);
	m_harness.window().processSystemQuitRequest();

	m_observer.forget(&m_harness.window());
	m_harness.window().terminate();

	// The request was never cancelled: terminate() alone released it.
	EXPECT_EQ(m_harness.window().pendingQuitRequest(), nullptr);
}
