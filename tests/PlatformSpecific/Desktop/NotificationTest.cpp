/*
 * Sends notifications over a session bus and reads back what a server on that bus received. The
 * fixture by itself puts no notification server there, so the delivery tests construct a
 * NotificationServer and assert that it is ready before anything is shown. The refusal tests leave
 * the server or the bus out and expect show() to return false and leave a trace.
 */
#include <gtest/gtest.h>

#include "PlatformSpecific/Desktop/Notification.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/SessionBusFixture.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::PlatformSpecific::Desktop;
using Ovl::Base::Severity;
using Ovl::Tests::NotificationServer;
using Ovl::Tests::ScopedEnvironment;
using Ovl::Tests::TraceCapture;

using NotificationTest = Ovl::Tests::SessionBusFixture;

TEST_F(NotificationTest, ReachesTheServerOfTheSessionBus)
{
	const NotificationServer server{false};
	ASSERT_TRUE(server.ready());

	const Notification notification{&m_harness.window(), "Download finished", "3 files <b>&</b> 1 folder", NotificationIcon::Warning};

	EXPECT_TRUE(notification.show());
	EXPECT_EQ(notification.identifier(), 1U);

	const auto received = server.received();
	ASSERT_EQ(received.size(), 1U);
	EXPECT_EQ(received[0].summary, "Download finished");
	/* A server that reads no markup gets the text as it is. */
	EXPECT_EQ(received[0].body, "3 files <b>&</b> 1 folder");
	EXPECT_EQ(received[0].application, m_harness.window().title());
	EXPECT_EQ(received[0].icon, "dialog-warning");
	// In the freedesktop protocol 1 is normal urgency and 2 critical: a warning stays normal, an
	// error is critical.
	EXPECT_EQ(received[0].urgency, 1);
	// -1 leaves the display time to the server, and a replaced identifier of 0 asks for a new
	// notification.
	EXPECT_EQ(received[0].expiry, -1);
	EXPECT_EQ(received[0].replacesIdentifier, 0U);
}

TEST_F(NotificationTest, AServerThatReadsMarkupGetsTheTextEscaped)
{
	const NotificationServer server{true};
	ASSERT_TRUE(server.ready());

	// With no window to take a title from, the application name falls back to "Ovalis".
	EXPECT_TRUE(Notification(nullptr, "Error", "<i>a</i> & b", NotificationIcon::Error).show());
	EXPECT_TRUE(Notification(nullptr, "Plain", "").show());

	const auto received = server.received();
	ASSERT_EQ(received.size(), 2U);
	EXPECT_EQ(received[0].body, "&lt;i&gt;a&lt;/i&gt; &amp; b");
	EXPECT_EQ(received[0].icon, "dialog-error");
	EXPECT_EQ(received[0].urgency, 2);
	EXPECT_EQ(received[0].application, "Ovalis");
	EXPECT_EQ(received[1].body, "");
	EXPECT_EQ(received[1].icon, "");
}

TEST_F(NotificationTest, WithoutANotificationCentreItIsRefusedWithATrace)
{
	const TraceCapture capture;

	EXPECT_FALSE(Notification(&m_harness.window(), "Title", "Text").show());
	EXPECT_EQ(capture.count(Severity::Warning, Notification::TracerTag, "No notification centre: nobody owns 'org.freedesktop.Notifications' on the session bus !"), 1U);
}

// A plain TEST under another suite name: the fixture would provide a bus, and GoogleTest refuses
// TEST and TEST_F in one suite.
TEST(NotificationWithoutBus, WithoutASessionBusItIsRefusedWithATrace)
{
	const TraceCapture capture;
	ScopedEnvironment environment;
	environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ovalis-bus").unset("XDG_RUNTIME_DIR");

	EXPECT_FALSE(Notification(nullptr, "Title", "Text").show());
	EXPECT_TRUE(capture.anyContains("No notification centre: the session bus"));
}
