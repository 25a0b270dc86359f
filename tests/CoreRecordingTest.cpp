#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Console/Output.hpp"
#include "CoreTesting.hpp"
#include "Graphics/Recorder.hpp"
#include "Input/Types.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VideoFileTesting.hpp"

using namespace Ovl;
using namespace Ovl::Tests;
using namespace std::chrono_literals;

namespace
{
	using SteadyClock = std::chrono::steady_clock;

	constexpr int32_t ShiftControl{Input::ModKeyShift | Input::ModKeyControl};

	/* A window-less host in a scratch home, with video recording on or off. */
	class CoreRecordingTest : public testing::Test
	{
		protected:

			void
			enableVideo ()
			{
				m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
					R"({"Core":{"Reelwright":{"EnableVideo":true},"Video":{"Window":{"Width":160,"Height":120}}}})");
			}

			[[nodiscard]]
			std::filesystem::path captures () const { return m_home.userDataDirectory() / "captures"; }

			/* The files of the captures directory with that extension. */
			[[nodiscard]]
			std::vector< std::filesystem::path >
			capturedFiles (const std::string & extension) const
			{
				std::vector< std::filesystem::path > files;

				for ( const auto & entry : std::filesystem::directory_iterator{this->captures()} )
				{
					if ( entry.path().extension() == extension )
					{
						files.push_back(entry.path());
					}
				}

				std::ranges::sort(files);

				return files;
			}

			/* One console line; its first output's text. */
			static
			std::string
			runCommand (TestHost & host, const std::string & line)
			{
				std::vector< Console::Output > outputs;
				static_cast< void >(host.consoleController().executeCommand(line, outputs));

				return outputs.empty() ? std::string{} : outputs.front().message;
			}

			CoreHome m_home;
			TraceCapture m_traces;
	};
}

/* Shift+Ctrl+F12 starts a rush and stops it; the console's toggle starts the next one, and the stop of the run ends it with its file complete. */
TEST_F(CoreRecordingTest, TheShortcutAndTheConsoleToggleRushesAndTheStopEndsTheRunningOne)
{
	this->enableVideo();

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const auto start = SteadyClock::now();
	std::vector< std::string > steps;
	int phase = 0;
	auto phaseStart = start;

	const auto pressShortcut = [] (TestHost & self) {
		const bool consumed = self.onKeyRelease(Input::KeyF12, 0, ShiftControl);

		return std::string{"press: "} + (consumed ? "consumed" : "passed") + (self.rushRecording() ? ", recording" : ", idle");
	};

	/* Each step waits for frames to be recorded; the second rush starts in a later second than the first (they are named by the second). */
	/* A rush is stopped once it has taken a few captures, however slowly the frames come (a sanitized build renders a
	 * few frames a second), rather than after a fixed time. */
	const auto tookCaptures = [] (TestHost & self) {
		const auto * session = self.renderer().recorder().session();

		return session != nullptr && session->capturesSubmitted() >= 6;
	};

	host.mainLoopCycle = [&] (TestHost & self) {
		const auto now = SteadyClock::now();

		if ( now - start > 20s )
		{
			self.stop(1);

			return;
		}

		switch ( phase )
		{
			case 0 :
				if ( self.renderedFrames() >= 3 )
				{
					steps.push_back(pressShortcut(self));
					phase = 1;
					phaseStart = now;
				}
				break;

			case 1 :
				if ( now - phaseStart >= 400ms && tookCaptures(self) )
				{
					steps.push_back(pressShortcut(self));
					phase = 2;
					phaseStart = now;
				}
				break;

			case 2 :
				if ( now - phaseStart >= 1100ms && !self.renderer().recorder().isActive() )
				{
					steps.push_back("console: " + runCommand(self, "Core.toggleRecording()"));
					phase = 3;
					phaseStart = now;
				}
				break;

			case 3 :
				if ( now - phaseStart >= 400ms && tookCaptures(self) )
				{
					steps.push_back(std::string{"stop: "} + (self.rushRecording() ? "recording" : "idle"));
					self.stop(0);
					phase = 4;
				}
				break;

			default :
				break;
		}
	};

	ASSERT_EQ(host.run(), 0);
	EXPECT_LT(SteadyClock::now() - start, 20s);
	EXPECT_EQ(steps, (std::vector< std::string >{"press: consumed, recording", "press: consumed, idle", "console: Recording started.", "stop: recording"}));
	EXPECT_FALSE(host.rushRecording());

	/* Two rushes, each complete: its count in the header, in its records and in the recorder's closing message. */
	const auto rushes = this->capturedFiles(".ivf");
	ASSERT_EQ(rushes.size(), 2U);
	EXPECT_TRUE(this->capturedFiles(".part").empty());

	for ( const auto & rush : rushes )
	{
		const auto file = readIVFFile(rush);
		ASSERT_TRUE(file.has_value()) << rush;
		EXPECT_GE(file->records.size(), 6U) << rush;
		EXPECT_EQ(file->frameCount, file->records.size()) << rush;
		EXPECT_TRUE(m_traces.anyContains("Encoding session finalized: " + std::to_string(file->records.size()) + " frames written to " + rush.string() + " (")) << rush;

		/* Beside it, its assemble script: executable, copying the video into a webm marked BT.709. */
		auto script = rush;
		script.replace_extension();
		script += "_assemble.sh";
		ASSERT_TRUE(std::filesystem::exists(script)) << script;
		EXPECT_NE(std::filesystem::status(script).permissions() & std::filesystem::perms::owner_exec, std::filesystem::perms::none);

		std::stringstream text;
		text << std::ifstream{script}.rdbuf();
		const auto stem = rush.stem().string();
		EXPECT_EQ(text.str(), "#!/bin/bash\n"
			"# Reelwright - Auto-generated script to assemble the recording.\n"
			"# Run this script after stopping the recording.\n"
			"cd \"" + this->captures().string() + "\"\n"
			"ffmpeg -i \"" + stem + ".ivf\" -c:v copy -colorspace bt709 -color_primaries bt709 -color_trc bt709 \"" + stem + ".webm\"\n");
		EXPECT_EQ(m_traces.count(Base::Severity::Success, "Core", "Reelwright assemble script written to " + script.string()), 1U);
	}

	EXPECT_EQ(m_traces.count(Base::Severity::Success, "GraphicsRecorderService", "Recording stopped (encoding continues in background) -> " + rushes.back().string()), 1U);
}

/* Without a usable recorder the shortcut is still the core's, and the console's toggle answers the refusal; nothing is written. */
TEST_F(CoreRecordingTest, WithoutVideoRecordingTheToggleIsRefusedAndWritesNothing)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::string consumed;
	std::string answer;

	host.started = [&] (TestHost & self) {
		consumed = self.onKeyRelease(Input::KeyF12, 0, ShiftControl) ? "consumed" : "passed";
		answer = runCommand(self, "Core.toggleRecording()");
		self.stop(0);

		return true;
	};

	ASSERT_EQ(host.run(), 0);
	EXPECT_EQ(consumed, "consumed");
	EXPECT_EQ(answer, "Unable to start the recording !");
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "Core", "No recorder enabled!"), 2U);
	EXPECT_TRUE(!std::filesystem::exists(this->captures()) || std::filesystem::is_empty(this->captures()));
}

/* A rush never takes the name of a file already there, finished or still being written: it takes the next free stamp. */
TEST_F(CoreRecordingTest, ARushTakesTheNextFreeStampAndLeavesTheFilesThere)
{
	this->enableVideo();

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::vector< std::filesystem::path > planted;
	std::filesystem::path started;

	host.started = [&] (TestHost & self) {
		const auto now = std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();
		std::filesystem::create_directories(this->captures());

		/* The stamps of this second and the next two: one finished rush, one being written, one finished. */
		for ( const auto & name : {std::to_string(now) + ".ivf", std::to_string(now + 1) + ".ivf.part", std::to_string(now + 2) + ".ivf"} )
		{
			planted.push_back(this->captures() / name);
			std::ofstream{planted.back()} << "planted";
		}

		if ( self.startAudioVideoRecording() && self.rushRecording() )
		{
			started = std::to_string(now + 3) + ".ivf";
		}

		self.stop(0);

		return true;
	};

	ASSERT_EQ(host.run(), 0);
	ASSERT_FALSE(started.empty());

	for ( const auto & path : planted )
	{
		std::stringstream text;
		text << std::ifstream{path}.rdbuf();
		EXPECT_EQ(text.str(), "planted") << path;
	}

	/* Its own file beside them, complete, and nothing else but their scripts. */
	const auto rushes = this->capturedFiles(".ivf");
	ASSERT_EQ(rushes.size(), 3U);
	EXPECT_EQ(rushes.back().filename(), started);
	EXPECT_TRUE(readIVFFile(rushes.back()).has_value());
}
