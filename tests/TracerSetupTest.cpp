/*
 * Runs the tracer's two set-up steps against real services built over a scratch home, then checks
 * what the process-wide tracer, its log file and the settings hold afterwards. Each test first
 * calls start() with a command line, may store settings, and then calls setUpTracer(), which
 * returns what was printed. The tracer is a singleton shared by the whole test program, so the
 * fixture restores it after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Arguments.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Tracer.hpp"

using namespace Ovl;

namespace
{
	/* The services the two set-up steps read, over a scratch home, with the tracer restored afterwards. */
	class TracerSetupTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// Must precede the initialisation of the user information: with HOME moved and the
				// XDG variables unset, the directories cannot come from the environment of whoever
				// runs the tests.
				m_environment.set("HOME", m_home.path().string()).unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME");
				ASSERT_TRUE(m_userInfo.initialize());
			}

			void
			TearDown () override
			{
				Tests::restoreTracerSetUp();
			}

			/* Parses the command line and starts the file system and the settings over it. */
			void
			start (std::vector< std::string > options)
			{
				m_commandLine = std::make_unique< Tests::CommandLine >(std::move(options));
				// A failed ASSERT here leaves start() only, and the test body goes on. The order
				// is fixed: the file system takes the parsed arguments, and the settings take
				// both.
				ASSERT_TRUE((*m_commandLine)->initialize());
				m_fileSystem = std::make_unique< FileSystem >(**m_commandLine, m_userInfo, m_identification, false);
				ASSERT_TRUE(m_fileSystem->initialize());
				m_settings = std::make_unique< Settings >(**m_commandLine, *m_fileSystem, "1.0.0");
				ASSERT_TRUE(m_settings->initialize());
			}

			/* Runs both set-up steps with standard output captured. */
			std::string
			setUpTracer ()
			{
				::testing::internal::CaptureStdout();
				// The early step gets the arguments alone; the late one also needs the file system
				// and the settings, so both must have been started before.
				Tracer::getInstance().earlySetup(**m_commandLine, "main", false);
				Tracer::getInstance().lateSetup(**m_commandLine, *m_fileSystem, *m_settings);
				// The capture works on the descriptor, so text still waiting in the stream's
				// buffer would be missing from the returned string.
				std::cout.flush();

				return ::testing::internal::GetCapturedStdout();
			}

			// Members are destroyed in reverse order: the settings go before the file system and
			// the command line they were built from, and the scratch directory goes last.
			Tests::ScratchDirectory m_home;
			Tests::ScopedEnvironment m_environment;
			PlatformSpecific::UserInfo m_userInfo;
			Identification m_identification{"TracerSetup", Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
			std::unique_ptr< Tests::CommandLine > m_commandLine;
			std::unique_ptr< FileSystem > m_fileSystem;
			std::unique_ptr< Settings > m_settings;
	};
}

TEST_F(TracerSetupTest, FilterTagsAreSplitTrimmedAndEmptyPartsDropped)
{
	// Cut at the commas this gives " Core ", " " and "RendererService"; trimming turns the first
	// into "Core" and leaves nothing of the second, so two tags remain.
	start({"--filter-tags", " Core , ,RendererService"});
	setUpTracer();

	const auto & tracer = Tracer::getInstance();
	EXPECT_TRUE(tracer.filterTag("Core"));
	EXPECT_TRUE(tracer.filterTag("RendererService"));
	EXPECT_FALSE(tracer.filterTag(" Core "));
	EXPECT_FALSE(tracer.filterTag(""));
	EXPECT_FALSE(tracer.filterTag("SceneManagerService"));
}

TEST_F(TracerSetupTest, DisablingSwitchReadsAndWritesNoTracerSetting)
{
	start({"-q"});

	const auto output = setUpTracer();

	EXPECT_EQ(output, "Tracer disabled on startup !\n");
	EXPECT_TRUE(Tracer::getInstance().isTracerDisabled());
	EXPECT_FALSE(Tracer::getInstance().isLoggerEnabled());

	// Reading a setting with a default writes it back, as the next test shows, so a dump without
	// the word proves that no tracer setting was even read.
	const auto dump = m_settings->toJsonString(false);
	EXPECT_EQ(dump.find("Tracer"), std::string::npos) << dump;
}

TEST_F(TracerSetupTest, LateSetupReadsDecorationsWithDefaultsWrittenBack)
{
	start({});
	// Stored before the set-up, so it must win over the default; the four keys looked for below
	// are absent at this point and can only come from the late step.
	ASSERT_TRUE(m_settings->set("Core/Tracer/EnableSourceLocation", true));

	setUpTracer();

	const auto & tracer = Tracer::getInstance();
	EXPECT_TRUE(tracer.isSourceLocationEnabled());
	EXPECT_FALSE(tracer.isPrintOnlyErrorsEnabled());
	EXPECT_FALSE(tracer.isThreadInfosEnabled());
	EXPECT_FALSE(tracer.isLoggerEnabled());

	const auto dump = m_settings->toJsonString(false);
	for ( const auto * key : {"PrintOnlyErrors", "EnableThreadInfos", "LogFormat", "EnableLogger"} )
	{
		EXPECT_NE(dump.find(key), std::string::npos) << key << " in " << dump;
	}
}

TEST_F(TracerSetupTest, SettingEnablesTheLogInTheCacheDirectoryInItsFormat)
{
	start({});
	ASSERT_TRUE(m_settings->set("Core/Tracer/EnableLogger", true));
	ASSERT_TRUE(m_settings->set("Core/Tracer/LogFormat", std::string{"HTML"}));

	setUpTracer();

	// "main" is the name given to earlySetup() by setUpTracer(), and the extension follows the
	// LogFormat setting.
	const auto path = m_fileSystem->cacheDirectory() / "journal-main.html";
	ASSERT_TRUE(Tracer::getInstance().isLoggerEnabled());
	// Stops the logger before the file is read, so that the check does not run on a log still
	// being written.
	Tracer::getInstance().disableLogger();

	EXPECT_EQ(Tests::ScratchDirectory::read(path).rfind("<!DOCTYPE html>", 0), 0U);
}

TEST_F(TracerSetupTest, LogOptionNamesTheFileAndDisableLogWins)
{
	const auto named = m_home / "named.log";

	start({"--enable-log", named.string()});
	setUpTracer();
	ASSERT_TRUE(Tracer::getInstance().isLoggerEnabled());
	Tracer::getInstance().disableLogger();
	EXPECT_TRUE(std::filesystem::exists(named));

	// Called by hand to put the tracer back between two set-ups in one test; otherwise the logger
	// state of the first run could leak into the second. The framework calls it again at the end.
	TearDown();
	start({"--enable-log", (m_home / "other.log").string(), "--disable-log"});
	setUpTracer();
	EXPECT_FALSE(Tracer::getInstance().isLoggerEnabled());
	EXPECT_FALSE(std::filesystem::exists(m_home / "other.log"));
}

TEST_F(TracerSetupTest, BaseLoggingReachesTheTracerAfterEarlySetup)
{
	start({});
	setUpTracer();

	std::vector< std::string > received;
	Tracer::getInstance().addSink([&received] (Base::Severity, const char * tag, std::string_view message) {
		received.push_back(std::string{tag} + ":" + std::string{message});
	});

	::testing::internal::CaptureStderr();
	Base::Logging::log(Base::Severity::Error, "IO", "Unable to read !");
	::testing::internal::GetCapturedStderr();
	// The sink refers to a local vector, so it must be gone before this test returns.
	Tracer::getInstance().removeAllSinks();

	EXPECT_EQ(received, std::vector< std::string >{"IO:Unable to read !"});
}
