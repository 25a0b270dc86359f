#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Console/Output.hpp"
#include "CoreTesting.hpp"
#include "Graphics/Recorder.hpp"
#include "Input/Types.hpp"
#include "Support/ExternalTool.hpp"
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
	EXPECT_EQ(answer, "Unable to start the recording ! No recorder enabled!");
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

/* The assemble script of each combination of a rush's parts, for both video paths. */
TEST(CoreAssembleScript, EachCombinationOfPartsMuxesItsInputs)
{
	const std::string head{"#!/bin/bash\n"
		"# Reelwright - Auto-generated script to assemble the recording.\n"
		"# Run this script after stopping the recording.\n"
		"cd \"/data/captures \\\"x\\\"\"\n"};
	const std::string colours{" -colorspace bt709 -color_primaries bt709 -color_trc bt709 "};

	struct Case
	{
		const char * name;
		const char * extension;
		bool sound;
		bool voice;
		std::string command;
	};

	const Case cases[]{
		{"H.265, sound and voice", "h265", true, true,
			"ffmpeg -framerate 30 -i \"17.h265\" -i \"17.wav\" -i \"17-voice.wav\" \\\n"
			"  -filter_complex \"[1:a][2:a]amix=inputs=2:duration=longest:normalize=0[aout]\" \\\n"
			"  -map 0:v -map \"[aout]\" -c:v copy -c:a aac -b:a 384k" + colours + "\"17.mp4\"\n"},
		{"H.265, sound", "h265", true, false, "ffmpeg -framerate 30 -i \"17.h265\" -i \"17.wav\" -c:v copy -c:a aac -b:a 384k" + colours + "\"17.mp4\"\n"},
		{"H.265, voice", "h265", false, true, "ffmpeg -framerate 30 -i \"17.h265\" -i \"17-voice.wav\" -c:v copy -c:a aac -b:a 384k" + colours + "\"17.mp4\"\n"},
		{"H.265 alone", "h265", false, false, "ffmpeg -framerate 30 -i \"17.h265\" -c:v copy" + colours + "\"17.mp4\"\n"},
		{"VP9, sound", "ivf", true, false, "ffmpeg -i \"17.ivf\" -i \"17.wav\" -c:v copy -c:a libopus -b:a 384k" + colours + "\"17.webm\"\n"},
		{"VP9 alone", "ivf", false, false, "ffmpeg -i \"17.ivf\" -c:v copy" + colours + "\"17.webm\"\n"}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		const Core::AssemblePlan plan{"/data/captures \"x\"", "17", testCase.extension, 30, 384, testCase.sound, testCase.voice};

		EXPECT_EQ(Core::assembleScriptText(plan), head + testCase.command);
	}

	/* The bitrate: 128 kbit/s without the engine's sound, else the recommended stereo rate per pair of channels. */
	EXPECT_EQ(Core::assembleAudioBitrate(false, 256, 6), 128U);
	EXPECT_EQ(Core::assembleAudioBitrate(true, 192, 2), 192U);
	EXPECT_EQ(Core::assembleAudioBitrate(true, 192, 6), 576U);
}

/* A rush with the engine's sound beside the video, and a voice-over asked without the audio capture: the warning, no
 * voice file, a script with the sound input alone; sox reads the sound file the stop completed. */
TEST_F(CoreRecordingTest, ARushRecordsTheEnginesSoundBesideTheVideoAndWarnsOfAMissingMicrophone)
{
	OVALIS_REQUIRE_TOOL("sox");

	m_home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"Reelwright":{"EnableVideo":true,"EnableAudio":true,"EnableVoiceOver":true},"Video":{"Window":{"Width":160,"Height":120}}}})");

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::vector< std::string > notices;
	bool recordingAfterStart = false;
	bool recordingAfterStop = true;
	uint16_t channels = 0;
	uint32_t frequency = 0;
	const auto start = SteadyClock::now();
	int phase = 0;

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( SteadyClock::now() - start > 20s )
		{
			self.stop(1);

			return;
		}

		if ( phase == 0 && self.renderedFrames() >= 2 )
		{
			EXPECT_TRUE(self.onKeyRelease(Input::KeyF12, 0, ShiftControl));
			recordingAfterStart = self.rushRecording();

			for ( const auto & notice : self.notifier().notices() )
			{
				notices.push_back(notice.first);
			}

			channels = self.audioManager().recorder().channelCount();
			frequency = self.audioManager().recorder().frequency();
			phase = 1;
		}
		else if ( phase == 1 )
		{
			const auto * session = self.renderer().recorder().session();

			if ( session != nullptr && session->capturesSubmitted() >= 3 )
			{
				EXPECT_TRUE(self.onKeyRelease(Input::KeyF12, 0, ShiftControl));
				recordingAfterStop = self.rushRecording();
				self.stop(0);
				phase = 2;
			}
		}
	};

	ASSERT_EQ(host.run(), 0);
	ASSERT_EQ(phase, 2);
	EXPECT_TRUE(recordingAfterStart);
	EXPECT_FALSE(recordingAfterStop);
	EXPECT_EQ(notices, (std::vector< std::string >{"Video recording started...", "Audio recording started..."}));
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "Core", "Voice-over is enabled but the audio capture service is not available. Ensure 'Core/Audio/Capture/Enable' is set to true in settings to allow microphone access."), 1U);
	EXPECT_TRUE(host.voiceOverFilepath().empty());

	const auto rushes = this->capturedFiles(".ivf");
	ASSERT_EQ(rushes.size(), 1U);
	const auto stem = rushes[0].stem().string();
	const auto sound = this->captures() / (stem + ".wav");
	ASSERT_TRUE(std::filesystem::exists(sound));
	EXPECT_FALSE(std::filesystem::exists(this->captures() / (stem + "-voice.wav")));

	/* The default preset recommends 192 kbit/s for two channels. */
	std::stringstream script;
	script << std::ifstream{this->captures() / (stem + "_assemble.sh")}.rdbuf();
	EXPECT_EQ(script.str(), "#!/bin/bash\n"
		"# Reelwright - Auto-generated script to assemble the recording.\n"
		"# Run this script after stopping the recording.\n"
		"cd \"" + this->captures().string() + "\"\n"
		"ffmpeg -i \"" + stem + ".ivf\" -i \"" + stem + ".wav\" -c:v copy -c:a libopus -b:a " + std::to_string(192 * channels / 2) + "k"
		" -colorspace bt709 -color_primaries bt709 -color_trc bt709 \"" + stem + ".webm\"\n");

	/* sox reads the sound file as the recorder described it. */
	const ScratchDirectory scratch;
	const auto details = scratch / "details.txt";
	ASSERT_EQ(runTool({"sox", "--i", "-c", sound.string()}, details), 0);
	EXPECT_EQ(ScratchDirectory::read(details), std::to_string(channels) + "\n");
	ASSERT_EQ(runTool({"sox", "--i", "-r", sound.string()}, details), 0);
	EXPECT_EQ(ScratchDirectory::read(details), std::to_string(frequency) + "\n");
}

/* A start whose every part refuses (here the video recorder, already recording a file of the test's) is a failure,
 * traced once, and leaves no assemble script: it used to answer as a started rush. */
TEST_F(CoreRecordingTest, AStartWhoseEveryPartRefusesFailsAndWritesNoScript)
{
	this->enableVideo();
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	const auto start = SteadyClock::now();
	const auto own = m_home.userDataDirectory() / "own.ivf";
	std::optional< bool > ownStarted;
	std::optional< bool > rushStarted;

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( SteadyClock::now() - start > 20s )
		{
			self.stop(1);

			return;
		}

		if ( self.renderedFrames() >= 3 )
		{
			ownStarted = self.renderer().recorder().startRecording(own);
			rushStarted = self.startAudioVideoRecording();
			static_cast< void >(self.renderer().recorder().stopRecording());
			self.stop(0);
		}
	};

	ASSERT_EQ(host.run(), 0);
	ASSERT_EQ(ownStarted, std::optional< bool >{true});
	EXPECT_EQ(rushStarted, std::optional< bool >{false});
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "GraphicsRecorderService", "Already recording !"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "Core", "No part of the rush started !"), 1U);
	if ( std::filesystem::exists(this->captures()) )
	{
		EXPECT_TRUE(this->capturedFiles(".sh").empty());
		EXPECT_TRUE(this->capturedFiles(".ivf").empty());
	}
}
