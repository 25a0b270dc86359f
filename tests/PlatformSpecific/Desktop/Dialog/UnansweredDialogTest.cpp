#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

#include "PlatformSpecific/Desktop/Dialog/Message.hpp"
#include "PlatformSpecific/Process.hpp"
#include "PlatformSpecific/TerminationSignals.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/SilentDialogProgram.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::PlatformSpecific;
using namespace Ovl::PlatformSpecific::Desktop::Dialog;
using namespace std::chrono_literals;
using Ovl::Base::Severity;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::SilentDialogProgram;
using Ovl::Tests::TraceCapture;

namespace
{
	using Clock = std::chrono::steady_clock;

	/* Whether a process of that identifier still exists (a zombie still does). */
	bool
	processExists (pid_t process)
	{
		return ::kill(process, 0) == 0;
	}

	/*
	 * A dialog shown for real (the interactive policy, the suite's virtual display) by a program that never answers: only
	 * the dialog's own bounds end the wait. Each case ends with no signal pending and the policy as it was.
	 */
	class UnansweredDialogTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				m_previousPolicy = policy();
				setPolicy(Policy::Interactive);
				drainPendingSignals();
			}

			void
			TearDown () override
			{
				drainPendingSignals();
				setPolicy(m_previousPolicy);
			}

			static void
			drainPendingSignals ()
			{
				while ( TerminationSignalCatcher::takePendingSignalName() != nullptr )
				{
				}
			}

			/* A question whose default answer is No, so that the default is told apart from an unset answer. */
			static Message
			question ()
			{
				Message dialog{"Nobody answers", "Stop?", ButtonLayout::YesNo, MessageType::Question};
				dialog.setDefaultAnswer(Answer::No);

				return dialog;
			}

			SilentDialogProgram m_program;
			PlatformHarness m_harness;
			Policy m_previousPolicy{Policy::Interactive};
	};
}

/* The program ignores its own time limit: the wait stops it at the limit plus the margin, and the default answer stands. */
TEST_F(UnansweredDialogTest, AHungProgramIsStoppedAtTheTimeLimitAndTheDefaultStands)
{
	const TraceCapture capture;
	auto dialog = question();
	dialog.setTimeout(1s);
	const auto start = Clock::now();

	EXPECT_FALSE(dialog.execute(m_harness.window(), false));
	const auto elapsed = Clock::now() - start;

	const auto program = m_program.waitForStart(0ms);
	ASSERT_TRUE(program.has_value()) << "The dialog program was not run.";
	EXPECT_FALSE(processExists(*program));
	EXPECT_EQ(dialog.getAnswer(), Answer::No);
	EXPECT_GE(elapsed, 1s + Abstract::ProgramTimeMargin);
	EXPECT_LT(elapsed, 1s + Abstract::ProgramTimeMargin + ProcessStopGracePeriod + 2s);
	EXPECT_EQ(capture.count(Severity::Warning, Abstract::TracerTag, "The dialog 'Nobody answers' did not close at its time limit : it is closed, its default answer stands."), 1U);
}

/* A termination signal, delivered to whichever thread (no wake-up of the waiting one), closes a dialog that would wait a
 * minute; the signal stays pending for the main loop. */
TEST_F(UnansweredDialogTest, ATerminationSignalClosesTheDialogAndStaysPending)
{
	const TerminationSignalCatcher catcher;
	const TraceCapture capture;
	auto dialog = question();
	dialog.setTimeout(60s);

	std::optional< pid_t > program;
	Clock::time_point signalled{};
	std::thread system{[&] {
		program = m_program.waitForStart(5s);
		signalled = Clock::now();
		::kill(::getpid(), SIGTERM);
	}};

	EXPECT_FALSE(dialog.execute(m_harness.window(), false));
	const auto closed = Clock::now();
	system.join();

	ASSERT_TRUE(program.has_value()) << "The dialog program was not run.";
	EXPECT_LT(closed - signalled, 1s);
	EXPECT_FALSE(processExists(*program));
	EXPECT_EQ(dialog.getAnswer(), Answer::No);
	EXPECT_STREQ(TerminationSignalCatcher::takePendingSignalName(), "SIGTERM");
	EXPECT_EQ(capture.count(Severity::Warning, Abstract::TracerTag, "The dialog 'Nobody answers' is closed unanswered : the system asks the application to quit."), 1U);
}

/* Nobody would answer a dialog opened after the system asked the application to quit: it is not shown. */
TEST_F(UnansweredDialogTest, APendingSignalShowsNoDialog)
{
	const TerminationSignalCatcher catcher;
	const TraceCapture capture;
	::raise(SIGTERM);
	auto dialog = question();
	dialog.setTimeout(60s);
	const auto start = Clock::now();

	EXPECT_FALSE(dialog.execute(m_harness.window(), false));

	EXPECT_LT(Clock::now() - start, 1s);
	EXPECT_FALSE(m_program.wasStarted());
	EXPECT_EQ(dialog.getAnswer(), Answer::No);
	EXPECT_TRUE(TerminationSignalCatcher::isSignalPending());
	EXPECT_EQ(capture.count(Severity::Warning, Abstract::TracerTag, "The dialog 'Nobody answers' answers its default at once : the system asks the application to quit."), 1U);
}
