/*
 * Writes real log files into scratch directories and compares their bytes with what a reader of
 * the text, JSON or HTML form must find. The first group of tests drives a logger directly, mostly
 * through a helper that fills a file, lets the logger go out of scope and returns the content. The
 * second group goes through the single tracer of the process, whose logger, format and directory
 * are reset around each test because they outlive it. In both groups the order matters: a file is
 * complete, footer included, only once its logger is destroyed or disabled, so nearly every read
 * comes after that.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/Thread.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Tracer.hpp"
#include "TracerLogger.hpp"

using namespace Ovl;
using Base::Severity;

namespace
{
	/* Messages that must not break a log document or a terminal. */
	const std::string Hostile{"<script>alert(\"x\")</script> & 'quoted' \\ back\ttab\nline \x01\x1B[2J \xFF\xFE end"};

	// Counts matches that do not overlap: the search resumes after the end of the last match, so
	// "aa" is found once in "aaa". The needle must not be empty, since its length is what moves
	// the search on.
	size_t
	countOf (const std::string & text, const std::string & needle)
	{
		size_t count = 0;

		for ( auto position = text.find(needle); position != std::string::npos; position = text.find(needle, position + needle.size()) )
		{
			++count;
		}

		return count;
	}

	/* Fills and finishes one log file of the given format. */
	std::string
	writeLog (const Tests::ScratchDirectory & directory, LogFormat format, const std::vector< std::string > & messages)
	{
		// The name is fixed, so a caller can find the file again in its directory, as the HTML
		// test does with "journal-test.html".
		const auto path = directory / (std::string{"journal-test"} + logFileExtension(format));

		{
			// The inner scope ends the logger before the file is read: its destruction has to
			// write out what is still queued and close the document.
			TracerLogger logger{path, format};

			// These checks do not stop the helper: the ASSERT forms return without a value, which
			// a function returning a string cannot do.
			EXPECT_TRUE(logger.isFileUsable());
			EXPECT_TRUE(logger.start());

			for ( const auto & message : messages )
			{
				// The location is this very line, which is why the text test looks for this file's
				// name and the JSON test for a line number above zero.
				logger.push(Severity::Warning, "Core", message, std::source_location::current());
			}
		}

		return Tests::ScratchDirectory::read(path);
	}

	/* Puts the tracer back to its defaults and without a log file around each test. */
	class TracerLogFileTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// The tracer is shared by the whole process, so a logger left on by an earlier
				// test would make the next enableLogger() keep that file instead of opening the
				// one asked for.
				tracer().disableLogger();
				tracer().setLogFormat(LogFormat::Text);
				tracer().setLogDirectory(m_directory.path());
			}

			void
			TearDown () override
			{
				// The log is closed while the scratch directory still exists: the fixture's
				// members are destroyed after TearDown().
				tracer().disableLogger();
				tracer().setLogFormat(LogFormat::Text);
				tracer().setLogDirectory({});
			}

			static Tracer & tracer () { return Tracer::getInstance(); }

			Tests::ScratchDirectory m_directory;
	};
}

TEST(TracerLoggerTest, LogFormatTextsAreExact)
{
	EXPECT_EQ(to_LogFormat("Text"), LogFormat::Text);
	EXPECT_EQ(to_LogFormat("JSON"), LogFormat::JSON);
	EXPECT_EQ(to_LogFormat("HTML"), LogFormat::HTML);
	// Only the exact spelling matches: another case, a trailing space or no text at all falls back
	// to the text format.
	EXPECT_EQ(to_LogFormat("html"), LogFormat::Text);
	EXPECT_EQ(to_LogFormat("Json "), LogFormat::Text);
	EXPECT_EQ(to_LogFormat(""), LogFormat::Text);
	EXPECT_STREQ(logFileExtension(LogFormat::Text), ".log");
	EXPECT_STREQ(logFileExtension(LogFormat::JSON), ".json");
	EXPECT_STREQ(logFileExtension(LogFormat::HTML), ".html");
}

TEST(TracerLoggerTest, TextFileHoldsEveryQueuedEntryThenTheFooter)
{
	const Tests::ScratchDirectory directory;
	std::vector< std::string > messages;

	// Pushing this many entries in a row and then ending the logger at once checks that stopping
	// drains the queue rather than dropping its tail.
	for ( int index = 0; index < 500; ++index )
	{
		messages.push_back("message " + std::to_string(index));
	}

	const auto content = writeLog(directory, LogFormat::Text, messages);

	EXPECT_EQ(content.rfind("====== Ovalis 1.3.0 execution. Beginning at ", 0), 0U);
	// The footer line is 39 bytes with its line feed. A shorter file must stop the test here,
	// because the unsigned subtraction below would wrap and make substr() throw.
	ASSERT_GE(content.size(), 39U);
	EXPECT_EQ(content.substr(content.size() - 39), "====== Log file closed properly ======\n");
	EXPECT_EQ(countOf(content, "][Core][Warning]["), messages.size());
	EXPECT_NE(content.find("TracerLoggerTest.cpp:"), std::string::npos);
	// The last message pushed stands directly before the footer, so nothing is written after the
	// close and the final entry is not cut.
	EXPECT_NE(content.find("]\nmessage 499\n====== Log file closed properly"), std::string::npos);
}

TEST(TracerLoggerTest, JSONFileParsesWithEveryEntryAndMessageIntact)
{
	const Tests::ScratchDirectory directory;
	const auto content = writeLog(directory, LogFormat::JSON, {"first", Hostile, "third"});

	EXPECT_EQ(content.rfind("{\n", 0), 0U);

	const auto root = Base::FastJSON::getRootFromString(content, 8, false);
	ASSERT_TRUE(root.has_value()) << content;

	const auto & entries = (*root)["entries"];
	ASSERT_TRUE(entries.isArray());
	ASSERT_EQ(entries.size(), 3U);
	EXPECT_EQ(entries[0]["message"].asString(), "first");
	EXPECT_EQ(entries[0]["tag"].asString(), "Core");
	EXPECT_EQ(entries[0]["severity"].asString(), "Warning");
	EXPECT_GT(entries[0]["line"].asUInt(), 0U);
	EXPECT_EQ(entries[2]["message"].asString(), "third");

	/* Invalid bytes are repaired, everything else survives the escaping. */
	const auto message = entries[1]["message"].asString();
	// The first 61 bytes of the hostile message end just before its 0xFF byte, so quotes,
	// backslash, tab, line feed and control characters must all come back unchanged.
	EXPECT_EQ(message.substr(0, 61), Hostile.substr(0, 61));
	// These three bytes are U+FFFD, the replacement character, standing in for the invalid bytes.
	EXPECT_NE(message.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(TracerLoggerTest, EmptyJSONFileIsStillValid)
{
	const Tests::ScratchDirectory directory;
	const auto content = writeLog(directory, LogFormat::JSON, {});

	const auto root = Base::FastJSON::getRootFromString(content, 8, false);
	ASSERT_TRUE(root.has_value()) << content;
	// With no entry pushed, the opening and the closing alone must still form a document with an
	// empty array.
	EXPECT_EQ((*root)["entries"].size(), 0U);
}

TEST(TracerLoggerTest, HTMLFileIsOneDivPerEntryAndEscapesMessages)
{
	const Tests::ScratchDirectory directory;
	const auto content = writeLog(directory, LogFormat::HTML, {"first", Hostile});

	EXPECT_EQ(content.rfind("<!DOCTYPE html>\n<html>\n\t<head>\n\t\t<title>Ovalis 1.3.0 execution</title>", 0), 0U);
	// Matching counts of opening and closing lines show that the markup inside the hostile message
	// neither opens nor ends a block.
	EXPECT_EQ(countOf(content, "\t\t<div>\n"), 2U);
	EXPECT_EQ(countOf(content, "\t\t</div>\n"), 2U);
	EXPECT_EQ(content.find("<script>"), std::string::npos);
	EXPECT_NE(content.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp;"), std::string::npos);
	EXPECT_NE(content.find("</body>\n</html>\n"), std::string::npos);

	const auto path = directory / "journal-test.html";
	OVALIS_REQUIRE_TOOL("xmllint");
	EXPECT_EQ(Tests::runTool({"xmllint", "--html", "--noout", path.string()}, "/dev/null"), 0) << content;
}

TEST(TracerLoggerTest, SynchronousFallbackFlushesEachEntryAtOnce)
{
	const Tests::ScratchDirectory directory;
	const auto path = directory / "journal-sync.log";

	TracerLogger logger{path, LogFormat::Text};

	// Must come before start(): the logger's thread then fails to start, and start() still
	// succeeds by writing from the caller's thread.
	Base::Thread::failNextStartsForTesting(1);
	ASSERT_TRUE(logger.start());
	EXPECT_TRUE(logger.isSynchronous());

	logger.push(Severity::Info, "Core", "on disk now", std::nullopt);

	// Read while the logger is still alive, so the entry cannot owe its presence to the flush at
	// destruction.
	const auto content = Tests::ScratchDirectory::read(path);
	// A message without a location keeps the header's shape, with an empty file name, zeros for
	// line and column, and an empty function name.
	EXPECT_NE(content.find("][Core][Info][:0:0 ``]\non disk now\n"), std::string::npos) << content;
}

TEST(TracerLoggerTest, ClearDropsQueuedEntries)
{
	const Tests::ScratchDirectory directory;
	const auto path = directory / "journal-clear.log";

	{
		TracerLogger logger{path, LogFormat::Text};

		/* Not started: entries stay queued until cleared. */
		logger.push(Severity::Info, "Core", "dropped", std::nullopt);
		logger.clear();
		ASSERT_TRUE(logger.start());
		// Pushed after the clear, this entry shows that clearing empties the queue without
		// disabling the logger.
		logger.push(Severity::Info, "Core", "kept", std::nullopt);
	}

	const auto content = Tests::ScratchDirectory::read(path);
	EXPECT_EQ(content.find("dropped"), std::string::npos);
	EXPECT_NE(content.find("kept"), std::string::npos);
}

TEST(TracerLoggerTest, UnwritableFileIsNotUsable)
{
	const Tests::ScratchDirectory directory;
	// The "missing" folder is never created, and the logger is expected not to create it either.
	TracerLogger logger{directory / "missing" / "journal.log", LogFormat::Text};

	EXPECT_FALSE(logger.isFileUsable());
	EXPECT_FALSE(logger.start());
}

TEST_F(TracerLogFileTest, GeneratedPathsFollowTheFormat)
{
	EXPECT_EQ(tracer().generateLogFilepath("main"), m_directory / "journal-main.log");

	tracer().setLogFormat(LogFormat::HTML);
	EXPECT_EQ(tracer().generateLogFilepath("main"), m_directory / "journal-main.html");

	// The marker goes between the stem and the extension, and the folder is kept; a bare file name
	// stays bare.
	EXPECT_EQ(Tracer::previousLogFilepath("/a/b/journal-main.log"), std::filesystem::path{"/a/b/journal-main.previous.log"});
	EXPECT_EQ(Tracer::previousLogFilepath("journal-main.json"), std::filesystem::path{"journal-main.previous.json"});
}

TEST_F(TracerLogFileTest, EnablingKeepsThePreviousFileAndStartsAFreshOne)
{
	const auto path = tracer().generateLogFilepath("main");
	const auto previous = m_directory / "journal-main.previous.log";

	// Both files exist beforehand, so the rotation has to replace an older previous file: "last
	// run" takes the place of "older".
	m_directory.write("journal-main.previous.log", "older");
	m_directory.write("journal-main.log", "last run");

	ASSERT_TRUE(tracer().enableLogger(path));
	// Enabling again while a logger is active reports success but changes nothing: the second path
	// is never created and the first file stays in use.
	EXPECT_TRUE(tracer().enableLogger(m_directory / "other.log"));
	EXPECT_FALSE(std::filesystem::exists(m_directory / "other.log"));

	::testing::internal::CaptureStdout();
	TraceInfo{"LogTest"} << "into the file";
	std::cout.flush();
	::testing::internal::GetCapturedStdout();

	tracer().disableLogger();

	EXPECT_EQ(Tests::ScratchDirectory::read(previous), "last run");

	const auto content = Tests::ScratchDirectory::read(path);
	EXPECT_EQ(content.rfind("====== Ovalis 1.3.0 execution. Beginning at ", 0), 0U);
	EXPECT_NE(content.find("][LogTest][Info]["), std::string::npos);
	EXPECT_NE(content.find("into the file\n====== Log file closed properly ======\n"), std::string::npos);
}

TEST_F(TracerLogFileTest, FilteredMessagesStayOutOfTheFile)
{
	const auto path = tracer().generateLogFilepath("main");

	// The two settings differ in reach: errors-only limits the console alone, while the tag filter
	// also decides what enters the file. Hence an Info under a kept tag is written, and an Error
	// under another tag is not.
	tracer().enablePrintOnlyErrors(true);
	tracer().addTagFilter("Kept");
	ASSERT_TRUE(tracer().enableLogger(path));

	::testing::internal::CaptureStderr();
	TraceInfo{"Kept"} << "info in file only";
	TraceError{"Dropped"} << "filtered out";
	::testing::internal::GetCapturedStderr();

	tracer().disableLogger();
	// The fixture does not reset these two settings, so they are undone here before they can
	// silence later tests.
	tracer().clearTagFilters();
	tracer().enablePrintOnlyErrors(false);

	const auto content = Tests::ScratchDirectory::read(path);
	EXPECT_NE(content.find("info in file only"), std::string::npos);
	EXPECT_EQ(content.find("filtered out"), std::string::npos);
}

/* A log file that cannot be made is said with its path and the reason, then the fixed line; tracing goes on. */
TEST_F(TracerLogFileTest, AnUnwritableLogFileIsNamedWithItsReasonAndTracingGoesOn)
{
	struct Case
	{
		const char * name;
		std::filesystem::path path;
		std::string reason;
	};

	static_cast< void >(m_directory.write("plain-file", "not a folder"));

	const Case cases[]{
		{"a missing folder", m_directory / "missing" / "journal-main.log", "its folder '" + (m_directory / "missing").string() + "' does not exist"},
		{"a file for a folder", m_directory / "plain-file" / "journal-main.log", "Not a directory"}};

	for ( const auto & [name, path, reason] : cases )
	{
		// Made anew for each case, so the two entries expected below belong to this path alone.
		const Tests::TraceCapture capture;

		::testing::internal::CaptureStderr();
		EXPECT_FALSE(tracer().enableLogger(path)) << name;
		::testing::internal::GetCapturedStderr();

		EXPECT_FALSE(tracer().isLoggerEnabled()) << name;

		const auto entries = capture.entries();
		// Stops the test before the indexing below if an entry is lacking.
		ASSERT_EQ(entries.size(), 2U) << name;
		EXPECT_EQ(entries[0].severity, Severity::Error) << name;
		EXPECT_EQ(entries[0].tag, "Tracer") << name;
		EXPECT_EQ(entries[0].message, "Unable to create the log file '" + path.string() + "': " + reason + ".") << name;
		EXPECT_EQ(entries[1].severity, Severity::Error) << name;
		EXPECT_EQ(entries[1].message, "Unable to enable the tracer logger!") << name;
	}
}

TEST_F(TracerLogFileTest, ConsoleNeutralisesControlCharacters)
{
	/* C0 controls in caret notation; C1 controls in meta notation, whether raw bytes or UTF-8 code points;
	 * every well-formed character beside them untouched, even where its bytes are 0x80 to 0x9F. */
	const struct
	{
		const char * label;
		// A literal is split where a hex escape is followed by a hex digit: unsplit, "\x9B2J"
		// would read the 2 as part of the escape.
		std::string message;
		// In meta notation a C1 byte is shown as "M-" and the caret form of the byte less 0x80:
		// 0x9B gives 0x1B, so "M-^[".
		std::string shown;
	} cases[] = {
		{"C0 and DEL", "a\x1B[2Jb\x07\x7F\tc\nd", "a^[[2Jb^G^?\tc\nd"},
		{"raw CSI byte", "a\x9B" "2J", "aM-^[2J"},
		{"raw C1 bounds", "\x80|\x9F", "M-^@|M-^_"},
		{"U+009B (CSI) as UTF-8", "\xC2\x9B" "31m", "M-^[31m"},
		{"U+0085 (NEL) as UTF-8", "a\xC2\x85" "b", "aM-^Eb"},
		{"U+0080 and U+009F as UTF-8", "\xC2\x80\xC2\x9F", "M-^@M-^_"},
		{"U+00A0 is no control", "\xC2\xA0", "\xC2\xA0"},
		{"0x9B inside a character (U+011B)", "\xC4\x9B", "\xC4\x9B"},
		{"0x82 inside the euro sign", "\xE2\x82\xAC", "\xE2\x82\xAC"},
		{"0x80 after a cut-short lead", "\xE2\x80x", "\xE2M-^@x"},
		{"0x9B after an invalid byte", "\xFF\x9B", "\xFFM-^["},
		{"0x9B after an overlong lead", "\xC1\x9B", "\xC1M-^["},
		{"a lead byte at the end", "a\xC2", "a\xC2"},
	};

	for ( const auto & testCase : cases )
	{
		::testing::internal::CaptureStdout();
		tracer().trace(Severity::Info, "T", testCase.message);
		std::cout.flush();

		// The console line ends with a space before its line feed, and the comparison is exact, so
		// that space counts.
		EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Info][T] " + testCase.shown + " \n") << testCase.label;
	}
}
