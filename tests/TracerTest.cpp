#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Base/SourcePath.hpp"
#include "Support/StalledStandardOutput.hpp"
#include "TraceReasons.hpp"
#include "Tracer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace Ovl;
using Base::Severity;

namespace
{
	struct Received
	{
		Severity severity;
		std::string tag;
		std::string message;
	};

	struct Captured
	{
		std::string out;
		std::string err;
	};

	/* Runs a block with both console streams captured. */
	template< typename function_t >
	Captured
	capture (function_t && function)
	{
		::testing::internal::CaptureStdout();
		::testing::internal::CaptureStderr();

		function();

		std::cout.flush();
		std::cerr.flush();

		Captured result;
		result.out = ::testing::internal::GetCapturedStdout();
		result.err = ::testing::internal::GetCapturedStderr();

		return result;
	}

	/* Puts the process-wide tracer back to its defaults around each test, with a recording sink. */
	class TracerTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				this->reset();

				tracer().addSink([this] (Severity severity, const char * tag, std::string_view message) {
					m_received.push_back({severity, tag, std::string{message}});
				});
			}

			void TearDown () override { this->reset(); }

			static Tracer & tracer () { return Tracer::getInstance(); }

			std::vector< Received > m_received;

		private:

			static
			void
			reset ()
			{
				tracer().removeAllSinks();
				tracer().clearTagFilters();
				tracer().disableTracer(false);
				tracer().enablePrintOnlyErrors(false);
				tracer().enableSourceLocation(false);
				tracer().enableThreadInfos(false);
				tracer().setProcessIdentifiers(-1, -1);
			}
	};

	/* Points a standard stream's descriptor at another file while it lives (flushing what was written before). */
	class RedirectedStream final
	{
		public:

			RedirectedStream (int stream, int descriptor)
				: m_stream{stream}
			{
				std::cout.flush();
				std::cerr.flush();
				m_saved = ::dup(stream);
				::dup2(descriptor, stream);
			}

			RedirectedStream (const RedirectedStream &) = delete;
			RedirectedStream & operator= (const RedirectedStream &) = delete;

			~RedirectedStream ()
			{
				std::cout.flush();
				std::cerr.flush();
				::dup2(m_saved, m_stream);
				::close(m_saved);
			}

		private:

			int m_stream;
			int m_saved{-1};
	};

	/* A pseudo-terminal in raw mode (bytes come back as written, no "\r" added): what a user's terminal is to the tracer. */
	class Terminal final
	{
		public:

			Terminal ()
				: m_controller{::posix_openpt(O_RDWR | O_NOCTTY)}
			{
				if ( m_controller < 0 || ::grantpt(m_controller) != 0 || ::unlockpt(m_controller) != 0 )
				{
					return;
				}

				m_side = ::open(::ptsname(m_controller), O_RDWR | O_NOCTTY);
				termios settings{};

				if ( m_side >= 0 && ::tcgetattr(m_side, &settings) == 0 )
				{
					::cfmakeraw(&settings);
					::tcsetattr(m_side, TCSANOW, &settings);
				}
			}

			Terminal (const Terminal &) = delete;
			Terminal & operator= (const Terminal &) = delete;

			~Terminal ()
			{
				::close(m_side);
				::close(m_controller);
			}

			[[nodiscard]]
			bool usable () const noexcept { return m_side >= 0 && ::isatty(m_side) == 1; }

			/* The descriptor a program writes to. */
			[[nodiscard]]
			int side () const noexcept { return m_side; }

			/* The descriptor the terminal reads what was written from. */
			[[nodiscard]]
			int controller () const noexcept { return m_controller; }

		private:

			int m_controller;
			int m_side{-1};
	};

	/* What a descriptor holds, read without flushing anything of this process: waits up to firstWait milliseconds for the
	 * first bytes (a pseudo-terminal passes them on a moment later), then takes what is already there. */
	std::string
	readAvailable (int descriptor, int firstWait)
	{
		std::string text;
		std::array< char, 4096 > buffer{};

		while ( true )
		{
			pollfd ready{descriptor, POLLIN, 0};

			if ( ::poll(&ready, 1, text.empty() ? firstWait : 20) != 1 )
			{
				break;
			}

			const auto count = ::read(descriptor, buffer.data(), buffer.size());

			if ( count <= 0 )
			{
				break;
			}

			text.append(buffer.data(), static_cast< size_t >(count));
		}

		return text;
	}
}

/* On a terminal each severity but Info has its colour, on its stream only. */
TEST_F(TracerTest, EachSeverityIsColouredAndWrittenToItsStream)
{
	const struct
	{
		Severity severity;
		bool onStandardError;
		const char * expected;
	} cases[] = {
		{Severity::Debug, false, "[Debug][T] \x1B[1;36mx\x1B[0m \n"},
		{Severity::Success, false, "[Success][T] \x1B[1;92mx\x1B[0m \n"},
		{Severity::Info, false, "[Info][T] x \n"},
		{Severity::Warning, true, "[Warning][T] \x1B[1;35mx\x1B[0m \n"},
		{Severity::Error, true, "[Error][T] \x1B[1;91mx\x1B[0m \n"},
		{Severity::Fatal, true, "[Fatal][T] \x1B[1;41mx\x1B[0m \n"},
	};

	const Terminal output;
	const Terminal error;
	ASSERT_TRUE(output.usable() && error.usable());

	for ( const auto & testCase : cases )
	{
		{
			const RedirectedStream toOutput{STDOUT_FILENO, output.side()};
			const RedirectedStream toError{STDERR_FILENO, error.side()};

			tracer().trace(testCase.severity, "T", "x");
		}

		/* The expected stream first: once its line came, a line written to the other would be there too. */
		const auto & expectedSide = testCase.onStandardError ? error : output;
		const auto & otherSide = testCase.onStandardError ? output : error;

		EXPECT_EQ(readAvailable(expectedSide.controller(), 1000), testCase.expected) << to_cstring(testCase.severity);
		EXPECT_TRUE(readAvailable(otherSide.controller(), 0).empty()) << to_cstring(testCase.severity);
	}

	ASSERT_EQ(m_received.size(), std::size(cases));
	EXPECT_EQ(m_received[4].severity, Severity::Error);
	EXPECT_EQ(m_received[4].tag, "T");
	EXPECT_EQ(m_received[4].message, "x");
}

/* Written to a pipe (a log file of a redirected run), lines carry no colour code, and each line from Info up is there at
 * once: nothing of this process is flushed between the trace and the read. On a terminal the API lines keep their colour. */
TEST_F(TracerTest, RedirectedOutputIsPlainAndInfoLinesAreFlushed)
{
	std::array< int, 2 > pipeEnds{-1, -1};
	ASSERT_EQ(::pipe(pipeEnds.data()), 0);

	const struct
	{
		Severity severity;
		const char * expected;
	} cases[] = {
		{Severity::Info, "[Info][T] x \n"},
		{Severity::Success, "[Success][T] x \n"},
		{Severity::Debug, "[Debug][T] x \n"}};

	for ( const auto & [severity, expected] : cases )
	{
		std::string written;
		{
			const RedirectedStream redirected{STDOUT_FILENO, pipeEnds[1]};

			tracer().trace(severity, "T", "x");

			if ( severity >= Severity::Info )
			{
				written = readAvailable(pipeEnds[0], 1000);
			}
		}

		/* Below Info the line may wait for the next flush (the redirection's end here). */
		if ( severity < Severity::Info )
		{
			written = readAvailable(pipeEnds[0], 1000);
		}

		EXPECT_EQ(written, expected) << to_cstring(severity);
	}

	{
		const RedirectedStream redirected{STDOUT_FILENO, pipeEnds[1]};

		tracer().traceAPI("Vulkan", "vkCreateDevice", "");

		EXPECT_EQ(readAvailable(pipeEnds[0], 1000), "[Vulkan] vkCreateDevice() called ! \n");
	}

	const Terminal terminal;
	ASSERT_TRUE(terminal.usable());
	{
		const RedirectedStream redirected{STDOUT_FILENO, terminal.side()};

		tracer().traceAPI("Vulkan", "vkCreateDevice", "");
	}

	EXPECT_EQ(readAvailable(terminal.controller(), 1000), "[Vulkan] \x1B[1;93mvkCreateDevice() called !\x1B[0m \n");

	::close(pipeEnds[0]);
	::close(pipeEnds[1]);
}

/* The last words of a forced end reach the console (and the sinks) when it takes them at once, and wait for nothing
 * when it does not: a full pipe nobody reads, or another thread holding the console while its write waits there. */
TEST_F(TracerTest, LastWordsNeverWaitForTheConsole)
{
	using namespace std::chrono_literals;
	constexpr auto AtOnce{500ms};

	{
		SCOPED_TRACE("a console that takes them");

		std::array< int, 2 > pipeEnds{-1, -1};
		ASSERT_EQ(::pipe(pipeEnds.data()), 0);
		{
			const RedirectedStream redirected{STDERR_FILENO, pipeEnds[1]};

			tracer().traceLastWords(Severity::Fatal, "Core", "The last words.");
		}
		EXPECT_EQ(readAvailable(pipeEnds[0], 1000), "[Fatal][Core] The last words. \n");
		::close(pipeEnds[0]);
		::close(pipeEnds[1]);
		ASSERT_EQ(m_received.size(), 1U);
		EXPECT_EQ(m_received.back().message, "The last words.");
	}

	{
		SCOPED_TRACE("a full console");

		Ovl::Tests::StalledStandardOutput console;
		ASSERT_TRUE(console.stalled());
		/* What the C stream holds stays there too. */
		std::fputs("pending", stdout);

		const auto start = std::chrono::steady_clock::now();
		EXPECT_FALSE(Tracer::writeToConsoleAtOnce("not taken\n", false));
		tracer().traceLastWords(Severity::Info, "Core", "Not taken either.");
		Tracer::flushConsoleAtOnce();
		EXPECT_LT(std::chrono::steady_clock::now() - start, AtOnce);

		console.release();
		std::fflush(stdout);
		/* Nobody held the console: the sinks have the words. */
		ASSERT_EQ(m_received.size(), 2U);
		EXPECT_EQ(m_received.back().message, "Not taken either.");
	}

	{
		SCOPED_TRACE("a console held by a waiting write");

		Ovl::Tests::StalledStandardOutput console;
		ASSERT_TRUE(console.stalled());
		std::atomic< bool > written{false};
		std::thread writer{[&written] {
			tracer().trace(Severity::Info, "Writer", "A line that waits for a reader.");
			written = true;
		}};
		std::this_thread::sleep_for(200ms);
		EXPECT_FALSE(written.load());

		const auto start = std::chrono::steady_clock::now();
		tracer().traceLastWords(Severity::Fatal, "Core", "Said while the console is held.");
		EXPECT_LT(std::chrono::steady_clock::now() - start, AtOnce);

		console.release();
		writer.join();
		/* The sinks are the console's too: held, they were passed by. */
		ASSERT_EQ(m_received.size(), 3U);
		EXPECT_EQ(m_received.back().message, "A line that waits for a reader.");
	}
}

TEST_F(TracerTest, UnknownSeverityReachesSinksButNotTheConsole)
{
	const auto console = capture([] { tracer().trace(static_cast< Severity >(6), "T", "x"); });

	EXPECT_TRUE(console.out.empty());
	EXPECT_TRUE(console.err.empty());
	ASSERT_EQ(m_received.size(), 1U);
	EXPECT_EQ(static_cast< int >(m_received[0].severity), 6);
}

TEST_F(TracerTest, MessageIsWrittenUnchanged)
{
	const auto console = capture([] { tracer().trace(Severity::Info, "Core", "two\nlines %s {}"); });

	EXPECT_EQ(console.out, "[Info][Core] two\nlines %s {} \n");
}

TEST_F(TracerTest, FilteredTagReachesNoSinkAndNoConsole)
{
	tracer().addTagFilter("Core");
	tracer().addTagFilter("RendererService");

	const auto dropped = capture([] { tracer().trace(Severity::Error, "SceneManagerService", "dropped"); });

	EXPECT_TRUE(dropped.out.empty());
	EXPECT_TRUE(dropped.err.empty());
	EXPECT_TRUE(m_received.empty());

	const auto passed = capture([] { tracer().trace(Severity::Info, "Core", "Ready"); });

	EXPECT_EQ(passed.out, "[Info][Core] Ready \n");
	ASSERT_EQ(m_received.size(), 1U);
	EXPECT_EQ(m_received[0].tag, "Core");
}

TEST_F(TracerTest, FilterComparesWholeCaseSensitiveTags)
{
	EXPECT_TRUE(tracer().filterTag("Anything"));

	tracer().addTagFilter("Core");
	tracer().addTagFilter("Core");

	EXPECT_TRUE(tracer().filterTag("Core"));
	EXPECT_FALSE(tracer().filterTag("core"));
	EXPECT_FALSE(tracer().filterTag("Cor"));
	EXPECT_FALSE(tracer().filterTag("CoreX"));
	EXPECT_FALSE(tracer().filterTag(""));
}

TEST_F(TracerTest, DisabledTracerDropsEverything)
{
	tracer().disableTracer(true);

	const auto console = capture([] { tracer().trace(Severity::Fatal, "T", "x"); });

	EXPECT_TRUE(console.out.empty());
	EXPECT_TRUE(console.err.empty());
	EXPECT_TRUE(m_received.empty());
}

TEST_F(TracerTest, PrintOnlyErrorsKeepsWarningsAndFeedsSinks)
{
	tracer().enablePrintOnlyErrors(true);

	const auto console = capture([] {
		tracer().trace(Severity::Info, "T", "info");
		tracer().trace(Severity::Success, "T", "success");
		tracer().trace(Severity::Debug, "T", "debug");
		tracer().trace(Severity::Warning, "T", "warning");
	});

	EXPECT_TRUE(console.out.empty());
	EXPECT_EQ(console.err, "[Warning][T] warning \n");
	EXPECT_EQ(m_received.size(), 4U);
}

TEST_F(TracerTest, SourceLocationSuffixWithoutRecordIsEmpty)
{
	tracer().enableSourceLocation(true);

	const auto console = capture([] { tracer().trace(Severity::Info, "T", "x"); });

	EXPECT_EQ(console.out, "[Info][T] x [:0:0 ``]\n");
}

TEST_F(TracerTest, TraceHelperCapturesItsConstructionSite)
{
	tracer().enableSourceLocation(true);

	unsigned line = 0;
	const auto console = capture([&line] {
		line = std::source_location::current().line() + 1;
		TraceWarning{"Helper"} << "value " << 42 << '!';
	});

	/* The file as it lies in the source tree, not the build machine's path to it. */
	EXPECT_NE(console.err.find("[Warning][Helper] value 42! [tests/TracerTest.cpp:" + std::to_string(line) + ":"), std::string::npos) << console.err;
	ASSERT_EQ(m_received.size(), 1U);
	EXPECT_EQ(m_received[0].severity, Severity::Warning);
	EXPECT_EQ(m_received[0].message, "value 42!");
}

TEST_F(TracerTest, HelpersTraceWithTheirSeverityOnceAtTheEndOfTheExpression)
{
	capture([] {
		TraceSuccess{"A"} << "s";
		TraceInfo{"A"} << "i";
		TraceError{"A"} << "e";
		TraceFatal{"A"} << "f";
	});

	ASSERT_EQ(m_received.size(), 4U);
	EXPECT_EQ(m_received[0].severity, Severity::Success);
	EXPECT_EQ(m_received[1].severity, Severity::Info);
	EXPECT_EQ(m_received[2].severity, Severity::Error);
	EXPECT_EQ(m_received[3].severity, Severity::Fatal);
	EXPECT_EQ(m_received[3].message, "f");
}

TEST_F(TracerTest, ThreadInformationFollowsOnATabbedLine)
{
	tracer().enableThreadInfos(true);
	tracer().setProcessIdentifiers(10, 20);

	const auto console = capture([] { tracer().trace(Severity::Info, "T", "x"); });

	const auto expected = "[Info][T] x \n\t[PPID:10][PID:20][TID:" + std::to_string(Tracer::currentThreadID()) + "]\n";
	EXPECT_EQ(console.out, expected);
}

TEST_F(TracerTest, ThreadIdentifierDiffersBetweenThreads)
{
	uint64_t other = 0;
	std::thread{[&other] { other = Tracer::currentThreadID(); }}.join();

	EXPECT_NE(other, 0U);
	EXPECT_NE(other, Tracer::currentThreadID());
}

TEST_F(TracerTest, TraceAPIPrintsEvenWhenDisabledOrFiltered)
{
	tracer().disableTracer(true);
	tracer().addTagFilter("Other");

	const auto console = capture([] {
		tracer().traceAPI("Vulkan", "vkCreateDevice", "");
		tracer().traceAPI("Vulkan", "vkCreateDevice", "with layers");
	});

	EXPECT_EQ(console.out,
		"[Vulkan] vkCreateDevice() called ! \n"
		"[Vulkan] vkCreateDevice(), with layers \n");

	ASSERT_EQ(m_received.size(), 2U);
	EXPECT_EQ(m_received[0].severity, Severity::Info);
	EXPECT_EQ(m_received[0].message, "vkCreateDevice() called !");
	EXPECT_EQ(m_received[1].message, "vkCreateDevice() : with layers");
}

TEST_F(TracerTest, TraceAPIPutsTheLocationOnItsOwnLine)
{
	tracer().enableSourceLocation(true);

	const auto console = capture([] { tracer().traceAPI("T", "f", "m"); });

	EXPECT_EQ(console.out, "[T] f(), m \n\t[:0:0 ``]\n");
}

TEST_F(TracerTest, TraceGLFWIsAnErrorWithTheCode)
{
	const auto console = capture([] { Tracer::traceGLFW(65544, "X"); });

	EXPECT_EQ(console.err, "[Error][GLFW] X (errno:65544) \n");
	ASSERT_EQ(m_received.size(), 1U);
	EXPECT_EQ(m_received[0].message, "X (errno:65544)");
}

TEST_F(TracerTest, RemoveAllSinksLeavesNoSinkCalled)
{
	tracer().removeAllSinks();

	capture([] { tracer().trace(Severity::Info, "T", "x"); });

	EXPECT_TRUE(m_received.empty());
}

TEST_F(TracerTest, LoggingForwarderRoutesBaseMessagesThroughTheTracer)
{
	auto previous = Base::Logging::setSink({});
	tracer().installLoggingForwarder();
	tracer().addTagFilter("IO");

	const auto console = capture([] {
		Base::Logging::log(Severity::Error, "IO", "Unable to read !");
		Base::Logging::log(Severity::Error, "Thread", "filtered");
	});

	EXPECT_EQ(console.err, "[Error][IO] Unable to read ! \n");
	ASSERT_EQ(m_received.size(), 1U);
	EXPECT_EQ(m_received[0].tag, "IO");

	Base::Logging::setSink(previous);
}

TEST_F(TracerTest, ConcurrentTracesKeepLinesWhole)
{
	constexpr int Threads = 8;
	constexpr int PerThread = 200;

	const auto console = capture([] {
		std::vector< std::thread > threads;

		for ( int index = 0; index < Threads; ++index )
		{
			threads.emplace_back([index] {
				for ( int message = 0; message < PerThread; ++message )
				{
					TraceInfo{"T"} << "thread " << index << " message " << message;
				}
			});
		}

		for ( auto & thread : threads )
		{
			thread.join();
		}
	});

	EXPECT_EQ(m_received.size(), static_cast< size_t >(Threads * PerThread));

	size_t lines = 0;
	size_t position = 0;

	while ( (position = console.out.find('\n', position)) != std::string::npos )
	{
		++lines;
		++position;
	}

	EXPECT_EQ(lines, static_cast< size_t >(Threads * PerThread));

	for ( size_t start = 0; start < console.out.size(); )
	{
		const auto end = console.out.find('\n', start);
		const auto line = console.out.substr(start, end - start);

		ASSERT_EQ(line.rfind("[Info][T] thread ", 0), 0U) << line;
		start = end + 1;
	}
}

/* What a command answers a failure with: the warnings and errors its callees traced on its thread while the capture
 * lived, kept also when tracing is disabled or the tag filtered; the innermost of nested captures receives, and another
 * thread's traces never reach it. */
TEST_F(TracerTest, AReasonCaptureKeepsTheWarningsAndErrorsOfItsThreadOnly)
{
	tracer().trace(Severity::Error, "T", "before");
	TraceReasons outer;

	tracer().trace(Severity::Info, "T", "info");
	tracer().trace(Severity::Success, "T", "success");
	tracer().trace(Severity::Warning, "T", "warned.");
	{
		const TraceReasons inner;
		tracer().trace(Severity::Error, "T", "inner error !");
		EXPECT_EQ(inner.reasons(), std::vector< std::string >{"inner error !"});
	}

	tracer().addTagFilter("Other");
	tracer().trace(Severity::Error, "Filtered", "filtered.");
	tracer().clearTagFilters();
	tracer().disableTracer(true);
	tracer().trace(Severity::Fatal, "T", "disabled.");
	tracer().disableTracer(false);

	std::thread{[] { tracer().trace(Severity::Error, "T", "elsewhere"); }}.join();

	EXPECT_EQ(outer.reasons(), (std::vector< std::string >{"warned.", "filtered.", "disabled."}));
	EXPECT_EQ(outer.joined(), "warned. filtered. disabled.");
	EXPECT_EQ(TraceReasons{}.joined(), "");

	/* A failure's answer carries them after its own text, and stays as it was without any. */
	EXPECT_EQ(outer.after("Refused !"), "Refused ! warned. filtered. disabled.");
	EXPECT_EQ(TraceReasons{}.after("Refused !"), "Refused !");

	/* An answer to a client that sees no console counts them, then gives the first few. */
	EXPECT_EQ(outer.summary(), (std::vector< std::string >{"The opening told 3 warning(s) or error(s):", "warned.", "filtered.", "disabled."}));
	EXPECT_EQ(outer.summary(2), (std::vector< std::string >{"The opening told 3 warning(s) or error(s), the first 2 follow (the host's log holds them all):", "warned.", "filtered."}));
	EXPECT_TRUE(TraceReasons{}.summary().empty());
}

/* A capture that holds its messages back keeps them untold, for its owner to tell after what it knows (a reader's
 * reason after the file's name); what is below a Warning, and everything once the capture ends, is told as before. */
TEST_F(TracerTest, AHoldingCaptureKeepsItsWarningsAndErrorsUntold)
{
	std::vector< std::string > held;

	const auto console = capture([&held] {
		{
			const TraceReasons reasons{TraceReasons::Keeping::Held};
			tracer().trace(Severity::Error, "T", "held error !");
			tracer().trace(Severity::Warning, "T", "held warning.");
			tracer().trace(Severity::Info, "T", "told info.");
			held = reasons.reasons();
		}

		tracer().trace(Severity::Error, "T", "told error !");
	});

	EXPECT_EQ(held, (std::vector< std::string >{"held error !", "held warning."}));
	EXPECT_EQ(console.out.find("held"), std::string::npos) << console.out;
	EXPECT_EQ(console.err.find("held"), std::string::npos) << console.err;
	EXPECT_NE((console.out + console.err).find("told info."), std::string::npos);
	EXPECT_NE((console.out + console.err).find("told error !"), std::string::npos);

	for ( const auto & entry : m_received )
	{
		EXPECT_EQ(entry.message.find("held"), std::string::npos) << "a sink received '" << entry.message << "'";
	}
}

/* Only the way to the engine's own tree is cut off (the build machine's root, or the way up from the build directory):
 * another path is shown as it is. */
TEST(SourceRelativePath, CutsTheSourceRootOnly)
{
	EXPECT_EQ(Base::sourceRelativePath(__FILE__), "tests/TracerTest.cpp");
	EXPECT_EQ(Base::sourceRelativePath("../../src/Tracer.cpp"), "src/Tracer.cpp");
	EXPECT_EQ(Base::sourceRelativePath("/usr/include/c++/12/bits/shared_ptr.h"), "/usr/include/c++/12/bits/shared_ptr.h");
	EXPECT_EQ(Base::sourceRelativePath(""), "");
	EXPECT_EQ(Base::sourceRelativePath("tests/TracerTest.cpp"), "tests/TracerTest.cpp");
}
