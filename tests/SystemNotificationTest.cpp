/*
 * Checks how the notification service asks for permission, remembers the answer and sends or
 * refuses notifications. Each fixture test scripts the dialog's exit code and output, calls the
 * service, then compares three places: the number of questions asked, the permission stored in the
 * settings and what the notification server received. The dialog runner is global state that
 * points back into the fixture, so it is cleared at tear-down. The last test uses no session bus,
 * because it looks at a service that is not started or already stopped.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PlatformSpecific/Desktop/Dialog/Abstract.hpp"
#include "Settings.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/SessionBusFixture.hpp"
#include "Support/TraceCapture.hpp"
#include "SystemNotification.hpp"

using namespace Ovl;
using namespace Ovl::PlatformSpecific;
using Ovl::Base::Severity;
using Ovl::Tests::NotificationServer;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{SystemNotification::ClassId};

	/*
	 * The service over a built (unstarted) window and in-memory settings, with a notification server on a private session
	 * bus; the permission question is answered by a scripted dialog program that counts the questions.
	 */
	class SystemNotificationTest : public Ovl::Tests::SessionBusFixture
	{
		protected:

			void
			SetUp () override
			{
				SessionBusFixture::SetUp();

				// A skip or fatal failure in the base SetUp() only returns from that function, so
				// it has to be tested here before the bus is used.
				if ( this->IsSkipped() || this->HasFatalFailure() )
				{
					return;
				}

				m_server = std::make_unique< NotificationServer >(false);
				ASSERT_TRUE(m_server->ready());
				ASSERT_TRUE(m_service.initialize());
			}

			void
			TearDown () override
			{
				// The runner captures this fixture, so it must be removed before the fixture is
				// destroyed; the next test also starts without a scripted answer.
				Desktop::Dialog::setRunner({});
				m_service.terminate();
			}

			/* The permission dialog answers with this exit code and output from now on. */
			void
			answerDialogs (std::optional< int32_t > exitCode, std::string output)
			{
				// The exit code and output are captured by value, as the runner is called after
				// this method has returned. The counter is reached through the fixture.
				Desktop::Dialog::setRunner([this, exitCode, output] (const std::vector< std::string > &, std::string & standardOutput) {
					++m_questions;
					standardOutput = output;

					ProcessOutcome outcome;
					// No exit code stands for a program that could not be started; the 0 stored
					// below is then only a filler.
					outcome.end = exitCode.has_value() ? ProcessOutcome::End::Exited : ProcessOutcome::End::NotStarted;
					outcome.exitCode = exitCode.value_or(0);

					return outcome;
				});
			}

			[[nodiscard]]
			std::optional< std::string >
			permission ()
			{
				// Tells a key that was never written (nullopt) from one that holds an empty
				// string, which get() with its default could not do.
				if ( !m_harness.settings().variableExists(SystemNotification::PermissionKey) )
				{
					return std::nullopt;
				}

				return m_harness.settings().get< std::string >(SystemNotification::PermissionKey, "");
			}

			// Built from the harness of the base class, which is constructed before the members of
			// this class.
			SystemNotification m_service{m_harness.settings(), m_harness.window()};
			std::unique_ptr< NotificationServer > m_server;
			int m_questions{0};
	};
}

TEST_F(SystemNotificationTest, AYesIsRememberedAndTheQuestionComesOnce)
{
	const TraceCapture capture;
	// Yes and No are both scripted with exit code 1, so only the printed word tells them apart.
	this->answerDialogs(1, "Yes\n");

	EXPECT_TRUE(m_service.show("First", "one"));
	EXPECT_TRUE(m_service.show("Second", "two"));

	// Two notifications, one question: the second call relies on the stored "allow".
	EXPECT_EQ(m_questions, 1);
	EXPECT_EQ(this->permission(), "allow");
	ASSERT_EQ(m_server->received().size(), 2U);
	EXPECT_EQ(m_server->received()[1].summary, "Second");
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Showing notification permission dialog..."), 1U);
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "User granted notification permission."), 1U);
}

TEST_F(SystemNotificationTest, ANoIsRememberedAndBlocksEveryLaterNotification)
{
	const TraceCapture capture;
	this->answerDialogs(1, "No\n");

	EXPECT_FALSE(m_service.show("First", "one"));
	EXPECT_FALSE(m_service.show("Second", "two"));

	EXPECT_EQ(m_questions, 1);
	EXPECT_EQ(this->permission(), "deny");
	EXPECT_TRUE(m_server->received().empty());
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "User denied notification permission."), 1U);
	// One blocked line for two refused calls: the call that asks logs the user's denial, the later
	// one is stopped by the stored "deny".
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "Notification blocked: permission denied."), 1U);
}

struct UnansweredCase
{
	// Becomes the suffix of the test's name, so it may hold only letters and digits.
	const char * name;
	std::optional< int32_t > exitCode;
	const char * output;
};

class SystemNotificationUnansweredTest : public SystemNotificationTest, public testing::WithParamInterface< UnansweredCase >
{
};

TEST_P(SystemNotificationUnansweredTest, StoresNothingAndAsksAgain)
{
	const TraceCapture capture;
	this->answerDialogs(GetParam().exitCode, GetParam().output);

	EXPECT_FALSE(m_service.show("First", "one"));
	// Read between the two calls, to show that the first one left nothing behind that could answer
	// for the second.
	EXPECT_FALSE(this->permission().has_value());
	EXPECT_FALSE(m_service.show("Second", "two"));

	// One question per call: unlike a No, a missing answer is not taken as a denial.
	EXPECT_EQ(m_questions, 2);
	EXPECT_TRUE(m_server->received().empty());
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "User denied notification permission."), 0U);
	EXPECT_TRUE(capture.anyContains("it will be asked again."));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SystemNotificationUnansweredTest, testing::Values(
	UnansweredCase{"Dismissed", 1, ""},
	UnansweredCase{"TimedOut", 5, ""},
	UnansweredCase{"ProgramFailed", 255, ""},
	UnansweredCase{"ProgramNotRun", std::nullopt, ""}),
	[] (const testing::TestParamInfo< UnansweredCase > & testCase) { return std::string{testCase.param.name}; });

TEST_F(SystemNotificationTest, ADialogThatCannotBeShownStoresNothing)
{
	/* No scripted program: the tests' policy answers the default at once. */
	EXPECT_FALSE(m_service.requestPermission());
	EXPECT_FALSE(this->permission().has_value());
}

TEST_F(SystemNotificationTest, AnUnexpectedWordShowsWithoutAskingWhileTheExplicitRequestAsks)
{
	this->answerDialogs(1, "No\n");
	// A word that is neither "allow" nor "deny" does not block show(), whereas requestPermission()
	// asks anyway and replaces it with the answer.
	m_harness.settings().set< std::string >(SystemNotification::PermissionKey, "maybe");

	EXPECT_TRUE(m_service.show("Title", "text"));
	EXPECT_EQ(m_questions, 0);

	EXPECT_FALSE(m_service.requestPermission());
	EXPECT_EQ(m_questions, 1);
	EXPECT_EQ(this->permission(), "deny");
}

TEST_F(SystemNotificationTest, AnEmptyTitleIsRefusedBeforeAnything)
{
	const TraceCapture capture;
	// A Yes is ready, so a service that asked before checking the title would show up as one
	// question and a stored "allow".
	this->answerDialogs(1, "Yes\n");

	EXPECT_FALSE(m_service.show("", "text"));
	EXPECT_EQ(m_questions, 0);
	EXPECT_FALSE(this->permission().has_value());
	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "Cannot show notification: title is empty."), 1U);
}

TEST_F(SystemNotificationTest, WithoutANotificationCentreAnAllowedNotificationFails)
{
	// Permission is granted beforehand, so the refusal can only come from the server removed on
	// the next line.
	m_harness.settings().set< std::string >(SystemNotification::PermissionKey, "allow");
	m_server.reset();

	EXPECT_FALSE(m_service.show("Title", "text"));
}

TEST(SystemNotificationService, AServiceNotStartedRefusesEverything)
{
	const TraceCapture capture;
	PlatformHarness harness;
	SystemNotification service{harness.settings(), harness.window()};

	EXPECT_FALSE(service.show("Title", "text"));
	EXPECT_FALSE(service.requestPermission());
	// Counted before the last show() of this test, which is refused as well once the service is
	// terminated.
	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "Cannot show notification: service not initialized."), 1U);
	EXPECT_EQ(capture.count(Severity::Warning, TracerTag, "Cannot request permission: service not initialized."), 1U);

	ASSERT_TRUE(service.initialize());
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "System notification service initialized."), 1U);
	ASSERT_TRUE(service.terminate());
	EXPECT_EQ(capture.count(Severity::Info, TracerTag, "System notification service terminated."), 1U);
	EXPECT_FALSE(service.show("Title", "text"));
}
