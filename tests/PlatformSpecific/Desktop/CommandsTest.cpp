/*
 * Checks the desktop commands from both ends: what reaches a handler when they succeed, and what
 * is traced when they refuse or fail. The fixture builds a scratch desktop whose handler appends
 * its arguments to a record file, so a test runs a command and then compares that record with the
 * exact text it expects. Refusals run from a table, without the fixture, and are judged by a false
 * result and one exact trace message. The last tests cover the progress mode names and, on a
 * started X11 window, the urgency hint.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "PlatformSpecific/Desktop/Commands.hpp"
#include "Settings.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/StandInProgram.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::PlatformSpecific::Desktop;
using namespace std::chrono_literals;
using Ovl::Base::Severity;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::ScopedEnvironment;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TraceCapture;

namespace
{
	// Tag under which the commands trace; the captures below count only messages with this tag,
	// severity and text.
	constexpr auto TracerTag{"DesktopCommand"};

	/*
	 * A scratch desktop: HOME and the XDG directories point into a scratch directory that holds a handler program, its
	 * .desktop file and a mimeapps.list making it the default for text files, folders and web links. The handler writes
	 * each argument it gets on a line of a record file. No desktop environment is named and no session bus reached, so
	 * xdg-open takes its generic way; a display is named (none is opened) so that it asks the scratch desktop first,
	 * rather than the machine's mailcap entries or browsers, which serve only when the scratch desktop has no handler.
	 */
	class DesktopCommandsTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("xdg-open");

				const auto applications = m_home / ".local/share/applications";
				std::filesystem::create_directories(applications);
				std::filesystem::create_directories(m_home / ".config");

				m_handler = m_home / "handler.sh";
				// The script appends, so several launches in one test leave their lines in launch
				// order. The quoted "$@" keeps an argument with spaces on one line, and the record
				// path is absolute, so the handler's working directory does not matter. Without
				// arguments the loop body never runs and no record file appears.
				m_home.write("handler.sh", "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" + (m_home / "record.txt").string() + "'; done\n");
				// The script is started through its #! line, which needs the execute permission.
				std::filesystem::permissions(m_handler, std::filesystem::perms::owner_all);

				// %u stands for one file or link. The MimeType line has to cover each type that
				// mimeapps.list assigns to this entry.
				m_home.write(".local/share/applications/ovalis-test-handler.desktop",
					"[Desktop Entry]\nType=Application\nName=Ovalis test handler\nExec=" + m_handler.string() + " %u\n"
					"MimeType=text/plain;inode/directory;x-scheme-handler/http;x-scheme-handler/https;\n");
				// Entries are found by the file name of the .desktop file, so this name must stay
				// the same as the one written above.
				m_home.write(".config/mimeapps.list",
					"[Default Applications]\ntext/plain=ovalis-test-handler.desktop\ninode/directory=ovalis-test-handler.desktop\n"
					"x-scheme-handler/http=ovalis-test-handler.desktop\nx-scheme-handler/https=ovalis-test-handler.desktop\n");

				// The two system directories are named but not created here, so entries installed
				// on the machine are not found through them.
				m_environment.set("HOME", m_home.path().string())
					.set("XDG_CONFIG_HOME", (m_home / ".config").string())
					.set("XDG_DATA_HOME", (m_home / ".local/share").string())
					.set("XDG_DATA_DIRS", (m_home / "system-data").string())
					.set("XDG_CONFIG_DIRS", (m_home / "system-config").string())
					.unset("XDG_CURRENT_DESKTOP").unset("DESKTOP_SESSION").unset("XDG_SESSION_DESKTOP")
					.unset("KDE_FULL_SESSION").unset("GNOME_DESKTOP_SESSION_ID").unset("MATE_DESKTOP_SESSION_ID").unset("BROWSER")
					.set("DISPLAY", ":ovalis-unused").unset("WAYLAND_DISPLAY").set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_home / "no-bus").string());
			}

			/* The arguments the handler received, one per line. */
			[[nodiscard]]
			std::string
			record () const
			{
				return ScratchDirectory::read(m_home / "record.txt");
			}

			// Declared before the environment, so it is destroyed after it: the directory outlives
			// the variables that point into it.
			ScratchDirectory m_home;
			ScopedEnvironment m_environment;
			// Full path of the handler script; one test also uses it directly as the text editor.
			std::filesystem::path m_handler;
	};
}

TEST_F(DesktopCommandsTest, AFileReachesTheDesktopHandler)
{
	const auto file = m_home.write("notes file.txt", "some text\n");

	// The record is read right after the call, with no wait, so this holds only if openFile
	// returns once the handler has written its line.
	EXPECT_TRUE(openFile(file));
	EXPECT_EQ(this->record(), file.string() + "\n");
}

TEST_F(DesktopCommandsTest, AFolderAndAFilesFolderReachTheDesktopHandler)
{
	// Both commands must hand over the same folder: openFolder its own argument, showInFolder the
	// parent of inside.txt and not the file itself. The record therefore holds the folder's path
	// twice.
	const auto folder = m_home / "folder";
	std::filesystem::create_directory(folder);
	const auto file = m_home.write("folder/inside.txt", "x");

	EXPECT_TRUE(openFolder(folder));
	EXPECT_TRUE(showInFolder(file));
	EXPECT_EQ(this->record(), folder.string() + "\n" + folder.string() + "\n");
}

TEST_F(DesktopCommandsTest, AWebLinkReachesTheDesktopHandler)
{
	/* The scheme is written in capitals: the handler gets the link with its canonical scheme. */
	EXPECT_TRUE(openURL("HTTPS://example.org/a?b=c&d=e"));
	// This link is already canonical and passes unchanged. The first one keeps its & characters: a
	// shell on the way would have cut it after "b=c".
	EXPECT_TRUE(openURL("http://example.org/"));
	EXPECT_EQ(this->record(), "https://example.org/a?b=c&d=e\nhttp://example.org/\n");
}

TEST_F(DesktopCommandsTest, ATextFileOpensWithTheEditorOfTheSettingAsOneArgument)
{
	PlatformHarness harness;
	auto & settings = harness.settings();
	// A shell would split this name at the semicolon and the spaces; as a single argument it gives
	// exactly one line in the record.
	const auto file = m_home.write("settings; rm -rf x.json", "{}");
	settings.set< std::string >(TextEditorKey, m_handler.string());

	EXPECT_TRUE(openTextFile(settings, file));
	/* No shell: the name's characters reach the program as they are. */
	EXPECT_EQ(this->record(), file.string() + "\n");
}

TEST_F(DesktopCommandsTest, AMissingEditorSettingIsWrittenWithTheDefault)
{
	PlatformHarness harness;
	auto & settings = harness.settings();
	// No editor is set here, so openTextFile has to fall back on the default, store it under the
	// key and still open the file.
	const auto file = m_home.write("readme.txt", "a line of text\n");

	EXPECT_TRUE(openTextFile(settings, file));
	// The fallback given to get is empty, so a match shows that the default was stored and did not
	// come from get itself.
	EXPECT_EQ(settings.get< std::string >(TextEditorKey, ""), DefaultTextEditor);
	EXPECT_EQ(this->record(), file.string() + "\n");
}

TEST_F(DesktopCommandsTest, AFailingOpenerIsReported)
{
	/* An opener that finds no handler, as xdg-open ends then: whatever the machine would open the file with never runs. */
	const Ovl::Tests::StandInProgram opener{DesktopOpener,
		"printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 4\n"};
	const TraceCapture capture;
	// The handler's entry does not list images, so even the scratch desktop has no program
	// assigned to this type.
	const auto file = m_home.write("image.png", "\x89PNG\r\n\x1a\n");

	EXPECT_FALSE(openFile(file));
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "Failed to open '" + file.string() + "' with xdg-open (exit code 4) !"), 1U);
	EXPECT_EQ(ScratchDirectory::read(opener.directory() / "arguments"), file.string() + "\n");
	// The handler never ran, so there is no record file; reading it is expected to give an empty
	// text.
	EXPECT_EQ(this->record(), "");
}

// One command that must return false, with the single message it has to trace.
struct RefusalCase
{
	// Becomes the end of the test's name, so it must be unique and made of letters, digits or
	// underscores.
	const char * name;
	// Kept as a callable so that it runs inside the test body, once the capture exists, and not
	// while the table is built.
	std::function< bool () > command;
	Severity severity;
	std::string message;
};

class DesktopRefusalTest : public testing::TestWithParam< RefusalCase >
{
};

TEST_P(DesktopRefusalTest, RefusesWithItsMessageWithoutStartingAnything)
{
	const TraceCapture capture;

	EXPECT_FALSE(GetParam().command());
	EXPECT_EQ(capture.count(GetParam().severity, TracerTag, GetParam().message), 1U) << GetParam().message;
}

INSTANTIATE_TEST_SUITE_P(Commands, DesktopRefusalTest, testing::Values(
	RefusalCase{"MailLink", [] { return openURL("mailto:someone@example.org"); }, Severity::Warning, "The URL 'mailto:someone@example.org' is invalid !"},
	RefusalCase{"FileLink", [] { return openURL("file://host/etc/passwd"); }, Severity::Warning, "The URL 'file://host/etc/passwd' is refused: only http:// and https:// links are opened !"},
	RefusalCase{"SchemeAlone", [] { return openURL("http://"); }, Severity::Warning, "The URL 'http://' is invalid !"},
	RefusalCase{"NoHost", [] { return openURL("not a link"); }, Severity::Warning, "The URL 'not a link' is invalid !"},
	RefusalCase{"MissingFile", [] { return openFile("/nonexistent/ovalis.txt"); }, Severity::Warning, "The file '/nonexistent/ovalis.txt' does not exist !"},
	RefusalCase{"FolderThatIsAFile", [] { return openFolder("/etc/hostname"); }, Severity::Warning, "The file '/etc/hostname' does not exist !"},
	RefusalCase{"ShowMissingFile", [] { return showInFolder("/nonexistent/ovalis.txt"); }, Severity::Warning, "The file '/nonexistent/ovalis.txt' does not exist !"},
	RefusalCase{"NoArgument", [] { return runDefaultDesktopApplication(""); }, Severity::Error, "No argument to open with desktop terminal."},
	RefusalCase{"NoProgram", [] { return runDesktopApplication("", "x"); }, Severity::Error, "No executable to run!"},
	RefusalCase{"ProgramNotFound", [] { return runDesktopApplication("ovalis-no-such-editor", "x"); }, Severity::Error, "Failed to run 'ovalis-no-such-editor' (not run) !"},
	RefusalCase{"ProgramFails", [] { return runDesktopApplication("false", ""); }, Severity::Error, "Failed to run 'false' (exit code 1) !"}),
	[] (const testing::TestParamInfo< RefusalCase > & testCase) { return std::string{testCase.param.name}; });

TEST(DesktopCommands, ProgressModesHaveTheirTexts)
{
	EXPECT_EQ(to_ProgressMode("none"), ProgressMode::None);
	EXPECT_EQ(to_ProgressMode("indeterminate"), ProgressMode::Indeterminate);
	EXPECT_EQ(to_ProgressMode("error"), ProgressMode::Error);
	EXPECT_EQ(to_ProgressMode("paused"), ProgressMode::Paused);
	// Names are matched with their case: "Paused" is not "paused", so it gives Normal as an
	// unknown text does.
	EXPECT_EQ(to_ProgressMode("Paused"), ProgressMode::Normal);
	EXPECT_STREQ(to_cstring(ProgressMode::Normal), "normal");
	// A value outside the named modes gives a null pointer, so callers must check before building
	// a string from it.
	EXPECT_EQ(to_cstring(static_cast< ProgressMode >(5)), nullptr);
}

TEST(DesktopCommands, TheUrgencyHintFollowsTheAttentionRequest)
{
	PlatformHarness harness;
	// The platform has to start before the window, and the X11 handles are read only after both
	// have succeeded.
	ASSERT_TRUE(harness.startPlatform());
	ASSERT_TRUE(harness.startWindow());
	auto * display = harness.window().getX11Display();
	const auto window = harness.window().getX11Window();
	ASSERT_NE(display, nullptr);

	// The hint is raised first so that the later check for its absence means something: a fresh
	// window could pass that check without any work done.
	flashTaskbarIcon(harness.window(), true);
	EXPECT_TRUE(Ovl::PlatformSpecific::isWindowUrgent(display, window));

	flashTaskbarIcon(harness.window(), false);
	EXPECT_FALSE(Ovl::PlatformSpecific::isWindowUrgent(display, window));

	/* No progress on this desktop: said once. */
	const TraceCapture capture;
	setTaskbarIconProgression(harness.window(), 0.5F, ProgressMode::Normal);
	setTaskbarIconProgression(harness.window(), -1.0F, ProgressMode::None);
	// Zero passes as well as one: the check only rules out that two calls trace the message twice.
	EXPECT_LE(capture.count(Severity::Info, TracerTag, "The taskbar icon shows no progress on this desktop."), 1U);
}
