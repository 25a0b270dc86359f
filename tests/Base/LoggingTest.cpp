/*
 * Checks where Logging sends a message: to the installed sink, or, when none is installed, as one
 * plain line on stdout or stderr. The sink is static state shared by the whole program, so the
 * fixture empties it before each test and puts the old one back afterwards. Each test captures a
 * stream or installs a lambda that records into its locals, logs, then compares what arrived.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/Logging.hpp"

using namespace Ovl::Base;

namespace
{
	struct Received
	{
		Severity severity;
		std::string tag;
		std::string message;
	};

	/* Restores an empty logging sink around each test. */
	class LoggingTest : public ::testing::Test
	{
		protected:

			void SetUp () override { m_previous = Logging::setSink({}); }

			// Also drops a sink left by the test, whose lambda may hold references to locals that
			// no longer exist once the body has returned.
			void TearDown () override { Logging::setSink(m_previous); }

		private:

			Logging::Sink m_previous;
	};
}

TEST_F(LoggingTest, PlainFormBeforeAnySinkGoesToTheSeverityStream)
{
	const struct
	{
		Severity severity;
		// May be null: the Debug case then expects empty brackets, "[] (Debug) x".
		const char * tag;
		// Error, Warning and Fatal belong on stderr; Info, Debug and the out-of-range value 9
		// belong on stdout.
		bool onStandardError;
		const char * expected;
	} cases[] = {
		{Severity::Error, "T", true, "[T] (Error) x\n"},
		{Severity::Warning, "IO", true, "[IO] (Warning) x\n"},
		{Severity::Fatal, "IO", true, "[IO] (Fatal) x\n"},
		{Severity::Info, "IO", false, "[IO] (Info) x\n"},
		{Severity::Debug, nullptr, false, "[] (Debug) x\n"},
		{static_cast< Severity >(9), "T", false, "[T] (Unknown) x\n"},
	};

	for ( const auto & testCase : cases )
	{
		::testing::internal::CaptureStdout();
		::testing::internal::CaptureStderr();

		Logging::log(testCase.severity, testCase.tag, "x");
		std::fflush(stdout);
		std::fflush(stderr);

		const auto out = ::testing::internal::GetCapturedStdout();
		const auto err = ::testing::internal::GetCapturedStderr();

		// The other stream is checked as well, so a line written to both would fail.
		EXPECT_EQ(testCase.onStandardError ? err : out, testCase.expected) << to_cstring(testCase.severity);
		EXPECT_TRUE((testCase.onStandardError ? out : err).empty()) << to_cstring(testCase.severity);
	}
}

TEST_F(LoggingTest, InstalledSinkReceivesMessagesAndReplacesThePlainForm)
{
	std::vector< Received > received;

	Logging::setSink([&received] (Severity severity, const char * tag, std::string_view message) {
		// Copies the text, because a string_view does not own it and the entries are read after
		// the call has returned.
		received.push_back({severity, tag, std::string{message}});
	});

	::testing::internal::CaptureStderr();
	Logging::log(Severity::Error, "IO", "Unable to open !");
	Logging::fatal("Thread", "Joining itself !");
	EXPECT_TRUE(::testing::internal::GetCapturedStderr().empty());

	ASSERT_EQ(received.size(), 2U);
	EXPECT_EQ(received[0].severity, Severity::Error);
	EXPECT_EQ(received[0].tag, "IO");
	EXPECT_EQ(received[0].message, "Unable to open !");
	EXPECT_EQ(received[1].severity, Severity::Fatal);
	EXPECT_EQ(received[1].tag, "Thread");
}

TEST_F(LoggingTest, SetSinkReturnsThePreviousSinkAndEmptyUninstalls)
{
	int firstCalls = 0;

	EXPECT_FALSE(Logging::setSink([&firstCalls] (Severity, const char *, std::string_view) { ++firstCalls; }));

	auto previous = Logging::setSink({});
	ASSERT_TRUE(previous);
	// The returned sink stays callable and counts 1; the later log must go to stdout and leave
	// that count alone.
	previous(Severity::Info, "T", "m");
	EXPECT_EQ(firstCalls, 1);

	::testing::internal::CaptureStdout();
	Logging::log(Severity::Info, "T", "after");
	std::fflush(stdout);
	EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[T] (Info) after\n");
	EXPECT_EQ(firstCalls, 1);
}

TEST_F(LoggingTest, SinkMayBeReplacedWhileAMessageIsDelivered)
{
	/* The lock is not held during delivery: a sink that swaps the sink must not deadlock. */
	int secondCalls = 0;

	// "first" reaches the outer lambda, which counts nothing and installs the inner one; "second"
	// reaches the inner one, giving 1.
	Logging::setSink([&secondCalls] (Severity, const char *, std::string_view) {
		Logging::setSink([&secondCalls] (Severity, const char *, std::string_view) { ++secondCalls; });
	});

	Logging::log(Severity::Info, "T", "first");
	Logging::log(Severity::Info, "T", "second");

	EXPECT_EQ(secondCalls, 1);
}
