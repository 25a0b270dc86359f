#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Audio/TrackMixer.hpp"
#include "CoreTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Tests;

namespace
{
	constexpr auto Tag{Audio::Manager::ClassId};

	/* What a running engine showed of its audio, read on the main thread at the third logic cycle. */
	struct RunningAudio
	{
		int exitCode{0};
		bool usable{false};
		bool systemAvailable{false};
		bool enabled{false};
		bool registeredUnderCore{false};
	};

	/* A window-less host with these switches, stopped with 42 after three logic cycles. */
	RunningAudio
	runThreeCycles (std::vector< std::string > switches = {})
	{
		switches.insert(switches.begin(), "--window-less");
		const Argv argv{switches};
		TestHost host{argv};
		RunningAudio seen;

		host.mainLoopCycle = [&seen] (TestHost & self) {
			if ( self.logicsCycleCount() >= 3 )
			{
				seen.usable = self.audioManager().usable();
				seen.systemAvailable = Audio::Manager::isAudioSystemAvailable();
				seen.enabled = Audio::Manager::isAudioEnabled();
				seen.registeredUnderCore = self.children().contains(Tag) && self.children().at(Tag) == &self.audioManager();
				self.stop(42);
			}
		};

		seen.exitCode = host.run();

		return seen;
	}
}

/* The core starts the service after physics and before the overlay, plays through OpenAL's device while it runs, and
 * stops it with the other secondary services. */
TEST(CoreAudioServiceTest, TheCoreStartsItAfterPhysicsAndStopsItAtTheEnd)
{
	CoreHome home;
	TraceCapture traces;

	const auto seen = runThreeCycles();

	EXPECT_EQ(seen.exitCode, 42);
	EXPECT_TRUE(seen.usable);
	EXPECT_TRUE(seen.systemAvailable);
	EXPECT_TRUE(seen.enabled);
	EXPECT_TRUE(seen.registeredUnderCore);
	EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "The output audio device 'No Output' selected !"), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Success, "Core", "AudioManagerService service up!"), 1U);
	EXPECT_FALSE(traces.anyContains("AudioManagerService is not built yet"));
	EXPECT_EQ(traces.count(Base::Severity::Success, "Core", "AudioManagerService secondary service terminated gracefully!"), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "The output audio device 'No Output' closed !"), 1U);
	EXPECT_FALSE(Audio::Manager::isAudioSystemAvailable());

	const auto physicsUp = traces.positionOf(Base::Severity::Success, "Core", "PhysicsManagerService service up!");
	const auto audioUp = traces.positionOf(Base::Severity::Success, "Core", "AudioManagerService service up!");
	const auto overlayUp = traces.positionOf(Base::Severity::Success, "Core", "OverlayManagerService service up!");
	ASSERT_TRUE(physicsUp.has_value());
	ASSERT_TRUE(audioUp.has_value());
	ASSERT_TRUE(overlayUp.has_value());
	EXPECT_LT(*physicsUp, *audioUp);
	EXPECT_LT(*audioUp, *overlayUp);
}

/* A device that grants too few sources fails the start: the engine runs on to the host's stop without sound, the
 * service is neither registered nor stopped again. The sound library reads its configuration once per process: the
 * run goes in a child process of its own (a death-test child, whose failures it prints), so that the home's
 * configuration is the one read, whichever tests of the binary ran before. */
TEST(CoreAudioServiceTest, AFailedStartLeavesTheEngineRunningWithoutSound)
{
	const auto scenario = [] {
		CoreHome home;
		static_cast< void >(home.root().write("alsoft.conf", "[general]\ndrivers = null\nsources = 6\n"));
		TraceCapture traces;

		const auto seen = runThreeCycles();

		EXPECT_EQ(seen.exitCode, 42);
		EXPECT_FALSE(seen.usable);
		EXPECT_FALSE(seen.systemAvailable);
		EXPECT_FALSE(seen.enabled);
		EXPECT_FALSE(seen.registeredUnderCore);
		EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "No audio source available at all! Disabling th audio layer."), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Warning, "Core", "AudioManagerService service failed to execute, no audio available!"), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Success, "Core", "AudioManagerService service up!"), 0U);
		EXPECT_FALSE(traces.anyContains("AudioManagerService secondary service"));

		return ::testing::Test::HasFailure() ? 1 : 0;
	};

	EXPECT_EXIT(std::_Exit(scenario()), ::testing::ExitedWithCode(0), "");
}

/* "--disable-audio" counts as started, silent: nothing of OpenAL is opened. */
TEST(CoreAudioServiceTest, TheDisableSwitchStartsItSilent)
{
	CoreHome home;
	TraceCapture traces;

	const auto seen = runThreeCycles({"--disable-audio"});

	EXPECT_EQ(seen.exitCode, 42);
	EXPECT_TRUE(seen.usable);
	EXPECT_FALSE(seen.systemAvailable);
	EXPECT_FALSE(seen.enabled);
	EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "Audio manager disabled at startup."), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Success, "Core", "AudioManagerService service up!"), 1U);
	EXPECT_FALSE(traces.anyContains("output audio device"));
}

/* The service starts its music player, whose console object hangs under the service's; the core observes the player
 * and shows what it announces as notices (a track's own text, and the three transport words). */
TEST(CoreAudioServiceTest, TheTrackMixerStartsWithItAndItsAnnouncesBecomeNotices)
{
	CoreHome home;
	TraceCapture traces;
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	bool usable = false;
	bool observed = false;
	bool attached = false;
	std::vector< std::string > notices;

	host.mainLoopCycle = [&] (TestHost & self) {
		if ( self.logicsCycleCount() < 3 )
		{
			return;
		}

		auto * mixer = self.audioManager().trackMixer();

		if ( mixer != nullptr )
		{
			usable = mixer->usable();
			observed = self.isObserving(mixer);
			attached = self.audioManager().children().contains(Audio::TrackMixer::ClassId);
			mixer->notify(Audio::TrackMixer::TrackStarted, std::string{"Now playing 'A' track from 'B'."});
			mixer->notify(Audio::TrackMixer::Paused);
			mixer->notify(Audio::TrackMixer::Resumed);
			mixer->notify(Audio::TrackMixer::Stopped);
			mixer->notify(Audio::TrackMixer::TrackIndexChanged, size_t{1});

			for ( const auto & notice : self.notifier().notices() )
			{
				notices.push_back(notice.first);
			}
		}

		self.stop(42);
	};

	EXPECT_EQ(host.run(), 42);
	EXPECT_TRUE(usable);
	EXPECT_TRUE(observed);
	EXPECT_TRUE(attached);
	EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "TrackMixerService service up !"), 1U);
	/* The index change shows nothing; whatever the core showed before comes first. */
	const std::vector< std::string > expected{"Now playing 'A' track from 'B'.", "Music paused!", "Music resumed!", "Music stopped!"};
	ASSERT_GE(notices.size(), expected.size());
	EXPECT_EQ((std::vector< std::string >{notices.end() - 4, notices.end()}), expected);
}

/* An audio file opened by the user becomes the music "+" + stem, joins the mixer's playlist and plays once decoded on
 * the music container's loading thread (the main loop cycling meanwhile), with its notice. One whose header announces
 * more channels than the player takes (an 8-channel file made by sox) is refused at once, before it is decoded. */
TEST(CoreAudioServiceTest, AnOpenedAudioFilePlaysThroughTheTrackMixerWithItsNotice)
{
	CoreHome home;
	TraceCapture traces;
	const auto tone = home.root().path() / "home" / "tone.wav";
	const auto eight = home.root().path() / "home" / "eight.flac";
	ASSERT_EQ(runTool({"sox", "-n", "-r", "48000", "-c", "2", tone.string(), "synth", "1", "sine", "440"}), 0);
	ASSERT_EQ(runTool({"sox", "-n", "-r", "96000", "-c", "8", "-b", "16", eight.string(), "synth", "1", "sine", "440"}), 0);

	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	bool playing = false;
	std::optional< uint64_t > openedAt;
	uint64_t cycles = 0;
	std::vector< std::string > notices;

	host.mainLoopCycle = [&] (TestHost & self) {
		++cycles;

		if ( self.logicsCycleCount() < 3 )
		{
			return;
		}

		if ( !openedAt )
		{
			EXPECT_EQ(self.openFiles({eight}), 1U);
			EXPECT_EQ(self.openFiles({tone}), 0U);
			openedAt = cycles;
		}

		if ( const auto * mixer = self.audioManager().trackMixer(); mixer != nullptr )
		{
			playing = mixer->isPlaying();
		}

		for ( const auto & notice : self.notifier().notices() )
		{
			notices.push_back(notice.first);
		}

		/* The track plays once decoded on its loading thread, and its notice may come a cycle after. */
		const bool told = std::ranges::find(notices, "Playing '+tone' ...") != notices.end();

		if ( (playing && told) || cycles > *openedAt + 2000 )
		{
			self.stop(42);
		}
	};

	EXPECT_EQ(host.run(), 42);
	EXPECT_TRUE(playing);
	EXPECT_NE(std::ranges::find(notices, "Playing '+tone' ..."), notices.end());
	EXPECT_EQ(traces.count(Base::Severity::Warning, "Core", "The track mixer is unavailable to play the file '" + tone.string() + "' !"), 0U);
	EXPECT_EQ(traces.count(Base::Severity::Error, "MusicResource", "The music file '" + eight.string() + "' is refused from its header !"), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Error, "Core", "Unable to read the audio file '" + eight.string() + "' !"), 1U);
}
