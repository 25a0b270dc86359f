#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "Base/Logging.hpp"
#include "Support/TraceCapture.hpp"
#include "TraceReasons.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

/*
 * The bound on a message repeated within one reading: each call site and severity passes its first messages, the rest
 * are counted, and the reading's end tells how many were left out with the first of them, under the original's tag and
 * severity, to the sinks and the console alike. Readings nest, stay on their thread, and continue on another thread
 * only when handed over.
 */

using namespace Ovl;
using namespace Ovl::Tests;
using Base::Severity;

namespace
{
	/* Two fixed call sites, so that a loop traces "the same message from the same place". */
	const std::source_location SiteA = std::source_location::current();
	const std::source_location SiteB = std::source_location::current();

	void
	traceAt (const std::source_location & site, Severity severity, const std::string & message, const char * tag = "Reader")
	{
		Tracer::getInstance().trace(severity, tag, message, site);
	}

	/* The summary a reading tells of a call site. */
	std::string
	summary (uint64_t leftOut, const std::string & first)
	{
		return leftOut == 1 ? "1 more message of this kind was left out: " + first :
			std::to_string(leftOut) + " more messages of this kind were left out, the first of them: " + first;
	}

	size_t
	lineCount (const std::string & text)
	{
		size_t lines = 0;

		for ( const char character : text )
		{
			lines += character == '\n' ? 1 : 0;
		}

		return lines;
	}

	/* The sinks record, the console's two streams are captured (and counted) while a test runs. */
	class TraceRepetitionLimitTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				restoreTracerSetUp();
				testing::internal::CaptureStdout();
				testing::internal::CaptureStderr();
			}

			void
			TearDown () override
			{
				if ( !m_consoleRead )
				{
					static_cast< void >(this->console());
				}

				restoreTracerSetUp();
			}

			/* What the console received so far (once per test). */
			std::string
			console ()
			{
				std::cout.flush();
				std::cerr.flush();
				m_consoleRead = true;

				return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
			}

			TraceCapture m_traces;

		private:

			bool m_consoleRead{false};
	};
}

/* Below, at and past the bound: the first messages pass unchanged and in order, and only a reading that left some out
 * tells so, once, under the original's tag and severity, with the first message it left out. */
TEST_F(TraceRepetitionLimitTest, MessagesOfOneCallSitePassUpToTheBoundThenTheirCountIsToldOnce)
{
	struct Case
	{
		uint32_t bound;
		uint32_t messages;
	};

	const std::vector< Case > cases{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 50}, {1, 2}, {TraceRepetitionLimit::MessagesPerSite, TraceRepetitionLimit::MessagesPerSite + 1}};

	for ( const auto & [bound, messages] : cases )
	{
		m_traces.clear();

		{
			const TraceRepetitionLimit reading{bound};

			for ( uint32_t index = 0; index < messages; ++index )
			{
				traceAt(SiteA, Severity::Warning, "Node #" + std::to_string(index) + " without name, skipping.");
			}
		}

		const auto entries = m_traces.entries();
		const auto told = std::min(bound, messages);
		const auto leftOut = messages - told;
		ASSERT_EQ(entries.size(), told + (leftOut > 0 ? 1U : 0U)) << bound << " / " << messages;

		for ( uint32_t index = 0; index < told; ++index )
		{
			EXPECT_EQ(entries[index].message, "Node #" + std::to_string(index) + " without name, skipping.");
		}

		if ( leftOut > 0 )
		{
			EXPECT_EQ(entries.back().severity, Severity::Warning);
			EXPECT_EQ(entries.back().tag, "Reader");
			EXPECT_EQ(entries.back().message, summary(leftOut, "Node #" + std::to_string(told) + " without name, skipping.")) << bound << " / " << messages;
		}
	}
}

/* Each call site and each severity has a bound of its own, the summaries come in the order their sites first spoke,
 * and the console prints the same lines as the sinks receive. */
TEST_F(TraceRepetitionLimitTest, EachCallSiteAndSeverityIsBoundedOnItsOwn)
{
	{
		const TraceRepetitionLimit reading{2};

		for ( int index = 0; index < 5; ++index )
		{
			traceAt(SiteB, Severity::Error, "b" + std::to_string(index), "Other");
			traceAt(SiteA, Severity::Warning, "a" + std::to_string(index));
			traceAt(SiteA, Severity::Info, "i" + std::to_string(index));
		}

		traceAt(SiteA, Severity::Info, "i5");
	}

	const auto entries = m_traces.entries();
	std::vector< std::string > messages;

	for ( const auto & entry : entries )
	{
		messages.push_back(entry.message);
	}

	EXPECT_EQ(messages, (std::vector< std::string >{"b0", "a0", "i0", "b1", "a1", "i1", summary(3, "b2"), summary(3, "a2"), summary(4, "i2")}));
	ASSERT_EQ(entries.size(), 9U);
	EXPECT_EQ(entries[6].tag, "Other");
	EXPECT_EQ(entries[6].severity, Severity::Error);
	EXPECT_EQ(entries[8].severity, Severity::Info);

	const auto text = this->console();
	EXPECT_EQ(lineCount(text), 9U) << text;
	EXPECT_NE(text.find("[Error][Other] " + summary(3, "b2")), std::string::npos) << text;
}

/* Messages made without a call site (the windowing library's, a trace given none) are told apart by their tag; Base
 * messages keep the call site of their log() call, so two lines of one Base tag are two sites. */
TEST_F(TraceRepetitionLimitTest, MessagesWithoutACallSiteAreToldApartByTagAndBaseMessagesByTheirLine)
{
	Tracer::getInstance().installLoggingForwarder();

	{
		const TraceRepetitionLimit reading{1};

		for ( int index = 0; index < 3; ++index )
		{
			Tracer::getInstance().trace(Severity::Error, "GLFW", "g");
			Tracer::getInstance().trace(Severity::Error, "Other", "o");
			Base::Logging::log(Severity::Error, "FileFormatOBJ", "first line");
			Base::Logging::log(Severity::Error, "FileFormatOBJ", "second line");
		}
	}

	EXPECT_EQ(m_traces.count(Severity::Error, "GLFW", "g"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, "Other", "o"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, "FileFormatOBJ", "first line"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, "FileFormatOBJ", "second line"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, "GLFW", summary(2, "g")), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, "FileFormatOBJ", summary(2, "first line")), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, "FileFormatOBJ", summary(2, "second line")), 1U);
	EXPECT_EQ(m_traces.entries().size(), 8U);
}

/* An inner reading counts on its own and tells its summary when it ends; that summary and the messages around it are
 * counted against the outer reading, whose own counts the inner messages did not touch. */
TEST_F(TraceRepetitionLimitTest, AnInnerReadingCountsOnItsOwnAndItsSummaryIsToldAndCountedOutside)
{
	{
		const TraceRepetitionLimit outer{2};

		traceAt(SiteA, Severity::Warning, "outer 0");

		for ( int file = 0; file < 3; ++file )
		{
			const TraceRepetitionLimit inner{2};

			for ( int index = 0; index < 4; ++index )
			{
				traceAt(SiteA, Severity::Warning, "file " + std::to_string(file) + " entry " + std::to_string(index));
			}
		}

		traceAt(SiteA, Severity::Warning, "outer 1");
	}

	std::vector< std::string > messages;

	for ( const auto & entry : m_traces.entries() )
	{
		messages.push_back(entry.message);
	}

	/* Each file tells two entries and its summary; the summaries share their site with the outer messages: the outer
	 * reading passes two of those (its first message and the first summary) and counts the rest. */
	EXPECT_EQ(messages, (std::vector< std::string >{"outer 0",
		"file 0 entry 0", "file 0 entry 1", summary(2, "file 0 entry 2"),
		"file 1 entry 0", "file 1 entry 1",
		"file 2 entry 0", "file 2 entry 1",
		summary(3, summary(2, "file 1 entry 2"))}));
}

/* Another thread's messages are not counted against this thread's reading, and a thread without one tells them all. */
TEST_F(TraceRepetitionLimitTest, AnotherThreadsMessagesAreNotCountedAgainstTheReading)
{
	{
		const TraceRepetitionLimit reading{2};

		traceAt(SiteA, Severity::Warning, "here 0");

		std::thread other{[] {
			for ( int index = 0; index < 5; ++index )
			{
				traceAt(SiteA, Severity::Warning, "there " + std::to_string(index));
			}
		}};
		other.join();

		traceAt(SiteA, Severity::Warning, "here 1");
		traceAt(SiteA, Severity::Warning, "here 2");
	}

	EXPECT_EQ(m_traces.countStarting(Severity::Warning, "Reader", "there "), 5U);
	EXPECT_EQ(m_traces.count(Severity::Warning, "Reader", "here 1"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, "Reader", summary(1, "here 2")), 1U);
	EXPECT_EQ(m_traces.entries().size(), 8U);
}

/* Work handed to another thread with current() continues the reading there: one bound for both threads, and the
 * summary told once, when the reading's last scope ends (here the worker's, after this thread's). */
TEST_F(TraceRepetitionLimitTest, AReadingHandedToAnotherThreadSharesItsBoundAndEndsWithItsLastScope)
{
	EXPECT_EQ(TraceRepetitionLimit::current(), nullptr);

	std::thread worker;
	std::atomic< bool > go{false};

	{
		const TraceRepetitionLimit reading{3};

		traceAt(SiteA, Severity::Error, "main 0");
		traceAt(SiteA, Severity::Error, "main 1");

		worker = std::thread{[handed = TraceRepetitionLimit::current(), &go] () mutable {
			const TraceRepetitionLimit continued{std::move(handed)};

			while ( !go.load() )
			{
				std::this_thread::yield();
			}

			for ( int index = 0; index < 4; ++index )
			{
				traceAt(SiteA, Severity::Error, "worker " + std::to_string(index));
			}
		}};
	}

	/* This thread's scope has ended: nothing is told before the worker's does. */
	EXPECT_EQ(m_traces.entries().size(), 2U);
	go = true;
	worker.join();

	std::vector< std::string > messages;

	for ( const auto & entry : m_traces.entries() )
	{
		messages.push_back(entry.message);
	}

	EXPECT_EQ(messages, (std::vector< std::string >{"main 0", "main 1", "worker 0", summary(3, "worker 1")}));
	EXPECT_EQ(TraceRepetitionLimit::current(), nullptr);
}

/* A capture of reasons inside a reading keeps only what the reading tells: a flood cannot grow it without bound. */
TEST_F(TraceRepetitionLimitTest, AReasonCaptureKeepsOnlyTheMessagesTheReadingTells)
{
	std::vector< std::string > reasons;

	{
		const TraceReasons capture;

		{
			const TraceRepetitionLimit reading{2};

			for ( int index = 0; index < 1000; ++index )
			{
				traceAt(SiteA, Severity::Warning, "w" + std::to_string(index));
			}
		}

		reasons = capture.reasons();
	}

	EXPECT_EQ(reasons, (std::vector< std::string >{"w0", "w1", summary(998, "w2")}));
}

/* The first message left out is repeated whole up to a bound, then cut at a character boundary. */
TEST_F(TraceRepetitionLimitTest, ALongFirstMessageIsCutInItsSummaryAtACharacterBoundary)
{
	/* "é" is two bytes: the bound falls inside one of them. */
	std::string message(TraceRepetitionLimit::SummaryMessageLength - 1, 'x');
	message += "ééé";

	{
		const TraceRepetitionLimit reading{0};

		traceAt(SiteA, Severity::Warning, message);
	}

	const auto entries = m_traces.entries();
	ASSERT_EQ(entries.size(), 1U);
	EXPECT_EQ(entries[0].message, summary(1, std::string(TraceRepetitionLimit::SummaryMessageLength - 1, 'x') + "..."));
}

/* A message about a subject (a file, a key) is counted by its call site and its subject: past the site's bound, each
 * subject the site has not named yet is told once, up to the subjects a site names; a subject's repeats are counted. */
TEST_F(TraceRepetitionLimitTest, PastTheBoundEachNewSubjectOfACallSiteIsStillToldOnce)
{
	struct Case
	{
		const char * label;
		uint32_t bound;
		uint32_t subjectsPerSite;
		std::vector< std::string > subjects;
		std::vector< std::string > told;
	};

	/* Message i is "m<i> <subject>"; an empty subject is a message about nothing. */
	const std::vector< Case > cases{
		{"distinct subjects are all told", 2, 100, {"a", "b", "c", "d", "e"}, {"m0 a", "m1 b", "m2 c", "m3 d", "m4 e"}},
		{"one subject is bounded", 2, 100, {"a", "a", "a", "a", "a"}, {"m0 a", "m1 a", summary(3, "m2 a")}},
		{"a subject told within the bound is not told again", 2, 100, {"a", "a", "a", "b", "b", "c"}, {"m0 a", "m1 a", "m3 b", "m5 c", summary(2, "m2 a")}},
		{"the subjects a site names are bounded too", 1, 2, {"a", "b", "c", "d"}, {"m0 a", "m1 b", summary(2, "m2 c")}},
		{"messages about nothing keep the site's bound", 1, 100, {"", "", ""}, {"m0 ", summary(2, "m1 ")}},
		{"a subject already named past the bound is counted", 1, 100, {"a", "b", "b", "c", "b"}, {"m0 a", "m1 b", "m3 c", summary(2, "m2 b")}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		m_traces.clear();

		{
			const TraceRepetitionLimit reading{testCase.bound, testCase.subjectsPerSite};

			for ( size_t index = 0; index < testCase.subjects.size(); ++index )
			{
				const Base::Logging::Subject about{testCase.subjects[index]};

				traceAt(SiteA, Severity::Error, "m" + std::to_string(index) + " " + testCase.subjects[index]);
			}
		}

		std::vector< std::string > messages;

		for ( const auto & entry : m_traces.entries() )
		{
			messages.push_back(entry.message);
		}

		EXPECT_EQ(messages, testCase.told);
	}
}

/* The subject of a Base message is its scope's, the innermost of nested ones, and none once the scopes end: 150 files
 * refused at one line of a reader are 150 lines, and the same refusal of one file a hundred and a summary. */
TEST_F(TraceRepetitionLimitTest, ASubjectScopeNamesTheBaseMessagesItHolds)
{
	Tracer::getInstance().installLoggingForwarder();

	EXPECT_TRUE(Base::Logging::currentSubject().empty());

	{
		const TraceRepetitionLimit reading;

		for ( int index = 0; index < 150; ++index )
		{
			const auto file = "missing-" + std::to_string(index) + ".png";
			const Base::Logging::Subject about{file};

			Base::Logging::log(Severity::Error, "IO", "unable to open " + file);
		}

		for ( int index = 0; index < 1000; ++index )
		{
			const Base::Logging::Subject outer{"ignored"};
			const Base::Logging::Subject about{"same.png"};

			EXPECT_EQ(Base::Logging::currentSubject(), "same.png");

			Base::Logging::log(Severity::Error, "IO", "unable to read same.png");
		}

		EXPECT_TRUE(Base::Logging::currentSubject().empty());
	}

	EXPECT_EQ(m_traces.countStarting(Severity::Error, "IO", "unable to open missing-"), 150U);
	EXPECT_EQ(m_traces.count(Severity::Error, "IO", "unable to read same.png"), 100U);
	EXPECT_EQ(m_traces.count(Severity::Error, "IO", summary(900, "unable to read same.png")), 1U);
	EXPECT_EQ(m_traces.entries().size(), 251U);
}
