#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/PlaylistResource.hpp"
#include "Audio/TrackMixerTesting.hpp"
#include "Base/WaveFactory/WaveTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Audio::PlayMode;
		using Audio::TrackMixer;
		using Base::Severity;
		using namespace AudioTesting;
		using namespace std::chrono_literals;

		constexpr auto Tag{"TrackMixerService"};

		/* The tone windows: 4096 frames (a bin of 11.7 Hz) every 1024 frames. */
		constexpr size_t ToneWindow{4096};
		constexpr size_t ToneHop{1024};

		/** @brief A tone ruling consecutive windows of the output (the windows of silence between two removed first). */
		struct ToneRun
		{
			double tone;
			size_t firstFrame;
			size_t windows;

			/** @brief The frames its windows' starts span, a hop each. */
			[[nodiscard]]
			size_t frames () const noexcept { return windows * ToneHop; }
		};

		/**
		 * @brief Cuts the output into the runs of the tones that rule its windows, in order; a window ruled by none of
		 * them (silence, a change of track) is left out. The tracks are found where they sound, not at times counted
		 * from the first: the next track starts once OpenAL has told the end of the last one, and when the process stands
		 * still meanwhile, OpenAL's wave writer then writes the time it owes at once, the silence after the ended track
		 * included. Under ThreadSanitizer beside twenty other tests, the whole process stood still for up to a second
		 * while the sanitizer matched a race in OpenAL against its suppressions, and the third track came that late.
		 */
		[[nodiscard]]
		std::vector< ToneRun >
		toneRuns (const Base::WaveFactory::Wave< int16_t > & output, std::initializer_list< double > tones)
		{
			constexpr double BinWidth{static_cast< double >(Frequency) / ToneWindow};
			std::vector< ToneRun > runs;

			for ( size_t first = 0; first + ToneWindow <= output.frameCount(); first += ToneHop )
			{
				const auto dominant = WaveTesting::dominantFrequency(output, first, ToneWindow);
				const auto tone = std::ranges::find_if(tones, [dominant] (double candidate) { return std::abs(dominant - candidate) <= BinWidth; });

				if ( tone == tones.end() )
				{
					continue;
				}

				if ( !runs.empty() && runs.back().tone == *tone )
				{
					++runs.back().windows;
				}
				else
				{
					runs.push_back({*tone, first, 1});
				}
			}

			return runs;
		}

		/** @brief The runs as "400 Hz from 0.021 s for 0.320 s; ...", for a failure's message. */
		[[nodiscard]]
		std::string
		describe (const std::vector< ToneRun > & runs)
		{
			std::ostringstream text;
			text << std::fixed << std::setprecision(3);

			for ( const auto & run : runs )
			{
				text << run.tone << " Hz from " << static_cast< double >(run.firstFrame) / Frequency << " s for " << static_cast< double >(run.frames()) / Frequency << " s; ";
			}

			return text.str();
		}

		/* With the crossfade off and OpenAL's source events, the playlist plays through by itself: each track is
		 * announced with code 0 as it starts, in playlist order, and OpenAL's own output holds the three tones one after
		 * the other. */
		TEST_F(TrackMixerTest, ThreeTracksPlayThroughByThemselves)
		{
			TraceCapture traces;
			this->startAudio();
			ASSERT_TRUE(Audio::OpenAL::g_isEventsAvailable) << "OpenAL Soft publishes source events (AL_SOFT_events or AL_SOFTX_events)";
			EXPECT_EQ(traces.count(Severity::Success, Tag, "Events for source are enabled !"), 1U);
			/* Only the events let a track end be seen: the mixer plays each track once. */
			EXPECT_EQ(this->mixer().playMode(), PlayMode::Once);

			this->mixer().enableCrossFader(false);
			this->addTrio();
			ASSERT_TRUE(this->mixer().play());

			/* The fourth start is the first track again: the playlist wraps. */
			ASSERT_TRUE(eventually([this] { return m_log.count(TrackMixer::TrackStarted) >= 4; }, 5s)) << m_log.codes().size();
			/* The wave writer's file holds what it mixed so far. */
			std::this_thread::sleep_for(250ms);
			this->mixer().stop();

			/* A step announces the new index after the start of its track. */
			const auto entries = m_log.entries();
			ASSERT_GE(entries.size(), 7U);
			const std::vector< int32_t > expectedCodes{TrackMixer::TrackStarted, TrackMixer::TrackStarted, TrackMixer::TrackIndexChanged, TrackMixer::TrackStarted,
				TrackMixer::TrackIndexChanged, TrackMixer::TrackStarted, TrackMixer::TrackIndexChanged};
			const auto allCodes = m_log.codes();
			EXPECT_EQ((std::vector< int32_t >{allCodes.begin(), allCodes.begin() + 7}), expectedCodes);
			/* The procedural tracks have no tags: the resource name and "Unknown" stand for them. */
			EXPECT_EQ(entries[0].text, "Now playing 'One' track from 'Unknown'.");
			EXPECT_EQ(entries[1].text, "Now playing 'Two' track from 'Unknown'.");
			EXPECT_EQ(entries[2].index, 1U);
			EXPECT_EQ(entries[3].text, "Now playing 'Three' track from 'Unknown'.");
			EXPECT_EQ(entries[4].index, 2U);
			EXPECT_EQ(entries[5].text, "Now playing 'One' track from 'Unknown'.");
			EXPECT_EQ(entries[6].index, 0U);

			ASSERT_TRUE(m_manager->terminate());
			m_manager.reset();

			/* The tones as they follow each other in OpenAL's output: each track whole, once, in playlist order. */
			const auto runs = toneRuns(waveWriterOutput(), {400.0, 800.0, 1200.0});
			ASSERT_GE(runs.size(), 3U) << describe(runs);
			EXPECT_EQ(runs[0].tone, 400.0) << describe(runs);
			EXPECT_EQ(runs[1].tone, 800.0) << describe(runs);
			EXPECT_EQ(runs[2].tone, 1200.0) << describe(runs);

			/* Each track sounded whole and once: its tone rules every window wholly inside its 0.3 s, and, beside a
			 * silence, each window that holds any of it (up to a window more at either end), never a second 0.3 s. */
			constexpr auto TrackFrames{static_cast< size_t >(TrackSeconds * Frequency)};

			for ( size_t index = 0; index < 3; ++index )
			{
				EXPECT_GE(runs[index].frames(), TrackFrames - ToneWindow) << describe(runs);
				EXPECT_LE(runs[index].frames(), TrackFrames + 2 * ToneWindow) << describe(runs);
			}

			/* What followed is the first track again (the wrap), however much of it the stop left. */
			if ( runs.size() > 3 )
			{
				EXPECT_EQ(runs[3].tone, 400.0) << describe(runs);
			}
		}

		/* A crossfade at volume 0.5 moves both gains by 0.01 a step: the incoming track is at the volume and the outgoing
		 * one stopped after exactly 50 steps; the first track, with nothing to fade from, came in at once and still was
		 * announced as a fade. */
		TEST_F(TrackMixerTest, ACrossfadeAtHalfVolumeTakesFiftySteps)
		{
			this->startAudio();
			/* The device grants two stereo sources by default: the service switches the crossfade on. */
			EXPECT_TRUE(this->mixer().isCrossFaderEnabled());
			EXPECT_FLOAT_EQ(this->mixer().volume(), TrackMixer::DefaultAudioMusicVolume);
			/* Looping, no track ends during the fade. */
			this->mixer().setPlayMode(PlayMode::Loop);

			ASSERT_TRUE(this->mixer().play(this->track("One")));
			EXPECT_EQ(this->mixer().fadeStepCount(), 0U);

			const auto start = std::chrono::steady_clock::now();
			ASSERT_TRUE(this->mixer().play(this->track("Two")));
			ASSERT_TRUE(eventually([this] { return this->mixer().fadeStepCount() >= 50; }, 5s));
			const auto elapsed = std::chrono::steady_clock::now() - start;
			std::this_thread::sleep_for(200ms);

			EXPECT_EQ(this->mixer().fadeStepCount(), 50U);
			/* 50 pauses of 16 ms. */
			EXPECT_GE(elapsed, 49 * 16ms);
			EXPECT_EQ(m_log.codes(), (std::vector< int32_t >{TrackMixer::TrackFading, TrackMixer::TrackFading}));
			EXPECT_EQ(m_log.entries().back().text, "Fading to 'Two' track from 'Unknown'.");
			EXPECT_TRUE(this->mixer().isPlaying());

			/* stop() silences both and says so once. */
			this->mixer().stop();
			EXPECT_FALSE(this->mixer().isPlaying());
			EXPECT_EQ(m_log.count(TrackMixer::Stopped), 1U);
			this->mixer().stop();
			EXPECT_EQ(m_log.count(TrackMixer::Stopped), 1U);
		}

		/* Switching the crossfade off during a fade ends it at once; a termination during a fade returns promptly. */
		TEST_F(TrackMixerTest, ACrossfadeEndsWhenSwitchedOffOrTerminated)
		{
			this->startAudio();
			this->mixer().setPlayMode(PlayMode::Loop);
			ASSERT_TRUE(this->mixer().play(this->track("One")));
			ASSERT_TRUE(this->mixer().play(this->track("Two")));
			ASSERT_TRUE(eventually([this] { return this->mixer().fadeStepCount() >= 5; }, 5s));

			this->mixer().enableCrossFader(false);
			const auto steps = this->mixer().fadeStepCount();
			std::this_thread::sleep_for(100ms);
			EXPECT_EQ(this->mixer().fadeStepCount(), steps);
			EXPECT_LT(steps, 50U);

			this->mixer().enableCrossFader(true);
			ASSERT_TRUE(this->mixer().play(this->track("Three")));
			ASSERT_TRUE(eventually([this, steps] { return this->mixer().fadeStepCount() > steps + 2; }, 5s));

			const auto start = std::chrono::steady_clock::now();
			EXPECT_TRUE(this->mixer().terminate());
			EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
			EXPECT_FALSE(this->mixer().isPlaying());
		}

		/* The cursor's stepping rule, with nothing playing: forward and backward wrap, a track outside the playlist steps
		 * to the first or the last entry, and each move is announced with its index (code 5) without starting anything. */
		TEST_F(TrackMixerTest, StepsMoveTheCursorAndWrap)
		{
			this->startAudio();
			this->addTrio();

			struct Step
			{
				bool forward;
				size_t expected;
			};

			/* From 0: next 1, 2, wraps to 0; previous from 0 gives the last. */
			const std::vector< Step > steps{{true, 1}, {true, 2}, {true, 0}, {false, 2}, {false, 1}, {false, 0}, {false, 2}};

			for ( const auto & step : steps )
			{
				ASSERT_TRUE(step.forward ? this->mixer().next() : this->mixer().previous());
				EXPECT_EQ(this->mixer().status().currentIndex, step.expected) << (step.forward ? "next" : "previous");
				EXPECT_EQ(m_log.entries().back().code, TrackMixer::TrackIndexChanged);
				EXPECT_EQ(m_log.entries().back().index, step.expected);
			}

			EXPECT_FALSE(this->mixer().isPlaying());

			/* A music outside the playlist leaves the index at npos: next gives 0, previous the last. */
			const auto outsider = std::make_shared< Audio::MusicResource >(m_environment.manager(), "+Outsider");
			ASSERT_TRUE(outsider->load());
			this->mixer().setPlayMode(PlayMode::Loop);

			for ( const bool forward : {true, false} )
			{
				ASSERT_TRUE(this->mixer().play(outsider));
				EXPECT_EQ(this->mixer().status().currentIndex, TrackMixer::npos);
				EXPECT_FALSE(this->mixer().status().currentTrack);
				ASSERT_TRUE(forward ? this->mixer().next() : this->mixer().previous());
				EXPECT_EQ(this->mixer().status().currentIndex, forward ? 0U : 2U);
				this->mixer().stop();
			}
		}

		/* Shuffle: next follows a permutation of the entries and comes back to the start after n steps; adding a track
		 * reshuffles and keeps the current entry. */
		TEST_F(TrackMixerTest, ShuffleVisitsEveryEntryOnce)
		{
			this->startAudio();
			this->addTrio();
			ASSERT_TRUE(this->mixer().addToPlaylist(this->track("One")));
			ASSERT_TRUE(this->mixer().playIndex(2));
			this->mixer().stop();
			this->mixer().enableShuffle(true);

			std::vector< size_t > visited;

			for ( int step = 0; step < 4; ++step )
			{
				ASSERT_TRUE(this->mixer().next());
				visited.push_back(this->mixer().status().currentIndex);
			}

			EXPECT_EQ(visited.back(), 2U) << "four steps through four entries come back to the current one";
			std::sort(visited.begin(), visited.end());
			EXPECT_EQ(visited, (std::vector< size_t >{0, 1, 2, 3}));

			ASSERT_TRUE(this->mixer().addToPlaylist(this->track("Two")));
			EXPECT_EQ(this->mixer().status().currentIndex, 2U);
			visited.clear();

			for ( int step = 0; step < 5; ++step )
			{
				ASSERT_TRUE(this->mixer().next());
				visited.push_back(this->mixer().status().currentIndex);
			}

			EXPECT_EQ(visited.back(), 2U);
			std::sort(visited.begin(), visited.end());
			EXPECT_EQ(visited, (std::vector< size_t >{0, 1, 2, 3, 4}));
		}

		/* What the mixer refuses, each with its message: an empty playlist, an index outside, steps while paused, a null
		 * track (never put into the playlist, whose readers take each entry as a track). */
		TEST_F(TrackMixerTest, RefusalsLeaveTheStateAsItWas)
		{
			this->startAudio();
			TraceCapture traces;

			EXPECT_FALSE(this->mixer().play());
			EXPECT_FALSE(this->mixer().next());
			EXPECT_FALSE(this->mixer().previous());
			EXPECT_FALSE(this->mixer().playIndex(0));
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "The playlist is empty !"), 4U);

			EXPECT_FALSE(this->mixer().play(nullptr));
			EXPECT_FALSE(this->mixer().addToPlaylist(nullptr));
			EXPECT_EQ(traces.count(Severity::Error, Tag, "The track is a null pointer !"), 2U);
			EXPECT_EQ(this->mixer().playlistSize(), 0U);

			this->addTrio();
			EXPECT_FALSE(this->mixer().playIndex(3));
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "Invalid playlist index !"), 1U);

			this->mixer().setPlayMode(PlayMode::Loop);
			ASSERT_TRUE(this->mixer().playIndex(1));
			this->mixer().pause();
			EXPECT_EQ(this->mixer().status().state, TrackMixer::PlaybackState::Paused);
			/* Paused: the steps refuse, play() answers true and resumes nothing, resume() does. */
			EXPECT_FALSE(this->mixer().next());
			EXPECT_FALSE(this->mixer().previous());
			EXPECT_EQ(this->mixer().status().currentIndex, 1U);
			EXPECT_TRUE(this->mixer().play());
			EXPECT_EQ(this->mixer().status().state, TrackMixer::PlaybackState::Paused);
			this->mixer().resume();
			EXPECT_EQ(this->mixer().status().state, TrackMixer::PlaybackState::Playing);
			EXPECT_EQ(m_log.count(TrackMixer::Paused), 1U);
			EXPECT_EQ(m_log.count(TrackMixer::Resumed), 1U);

			for ( const auto & [asked, kept] : std::vector< std::pair< float, float > >{{2.0F, 1.0F}, {-1.0F, 0.0F}, {0.25F, 0.25F}} )
			{
				this->mixer().setVolume(asked);
				EXPECT_FLOAT_EQ(this->mixer().volume(), kept) << asked;
			}
		}

		/* A manifest replaces the playlist with the names the music store knows, skipping the others with one warning
		 * each; one that resolves to nothing keeps the previous playlist; playing, the new playlist starts at its first
		 * entry. */
		TEST_F(TrackMixerTest, ManifestsReplaceThePlaylist)
		{
			this->startAudio();
			auto * playlists = m_environment.manager().container< Audio::PlaylistResource >();
			ASSERT_NE(playlists, nullptr);
			TraceCapture traces;

			ASSERT_TRUE(this->mixer().loadPlaylist(playlists->getResource("Trio", false)));
			EXPECT_EQ(this->mixer().playlistSize(), 3U);
			EXPECT_EQ(traces.count(Severity::Success, Tag, "Loaded playlist 'Trio' with 3 track(s)."), 1U);
			EXPECT_EQ(m_log.entries().back().code, TrackMixer::PlaylistLoaded);
			EXPECT_EQ(m_log.entries().back().text, "Trio");
			EXPECT_FALSE(this->mixer().isPlaying());

			EXPECT_FALSE(this->mixer().loadPlaylist(playlists->getResource("Ghosts", false)));
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "Playlist manifest 'Ghosts' references unknown track 'Nowhere'. Skipped."), 1U);
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "Playlist manifest 'Ghosts' references unknown track 'Nobody'. Skipped."), 1U);
			EXPECT_EQ(traces.count(Severity::Error, Tag, "Playlist manifest 'Ghosts' resolved to zero valid tracks. Previous playlist preserved."), 1U);
			EXPECT_EQ(this->mixer().playlistSize(), 3U);
			EXPECT_EQ(this->mixer().status().playlistManifest->name(), "Trio");

			EXPECT_FALSE(this->mixer().loadPlaylist(nullptr));
			EXPECT_EQ(traces.count(Severity::Error, Tag, "The playlist manifest is a null pointer !"), 1U);

			/* The manifest's tracks load in the background. */
			ASSERT_TRUE(eventually([this] {
				const auto tracks = this->mixer().status().playlist;
				return std::all_of(tracks.begin(), tracks.end(), [] (const auto & track) { return track->isLoaded(); });
			}, 5s));
			this->mixer().setPlayMode(PlayMode::Loop);
			ASSERT_TRUE(this->mixer().playIndex(2));
			ASSERT_TRUE(this->mixer().isPlaying());
			ASSERT_TRUE(this->mixer().loadPlaylist(playlists->getResource("Partly", false)));
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "Playlist manifest 'Partly' references unknown track 'Nowhere'. Skipped."), 1U);
			const auto status = this->mixer().status();
			ASSERT_EQ(status.playlist.size(), 1U);
			EXPECT_EQ(status.playlist.front()->name(), "Two");
			EXPECT_EQ(status.currentIndex, 0U);
			EXPECT_EQ(status.state, TrackMixer::PlaybackState::Playing);
			/* The stop inside is announced, then the restart. */
			EXPECT_EQ(m_log.count(TrackMixer::Stopped), 1U);

			/* An ad hoc change drops the manifest. */
			this->mixer().clearPlaylist();
			EXPECT_FALSE(this->mixer().status().playlistManifest);
			/* Sorted, once each: the store's and the loaded ones (the container's "Default" among them when made). */
			auto names = this->mixer().availablePlaylistNames();
			std::erase(names, "Default");
			EXPECT_EQ(names, (std::vector< std::string >{"Ghosts", "Partly", "Trio"}));
		}

		/* A track still loading is played once it has loaded; a second request before that replaces it. */
		TEST_F(TrackMixerTest, ATrackStillLoadingStartsWhenLoaded)
		{
			this->startAudio();
			this->mixer().setPlayMode(PlayMode::Loop);
			auto * musics = m_environment.manager().container< Audio::MusicResource >();
			ASSERT_NE(musics, nullptr);

			ASSERT_TRUE(this->mixer().play(musics->getResource("Two", true)));
			ASSERT_TRUE(this->mixer().play(musics->getResource("Three", true)));
			/* "Two" may have loaded before "Three" was asked for, and then played first; "Three" comes last. */
			ASSERT_TRUE(eventually([this] {
				const auto entries = m_log.entries();
				return !entries.empty() && entries.back().text == "Fading to 'Three' track from 'Unknown'.";
			}, 5s));
			std::this_thread::sleep_for(100ms);
			EXPECT_EQ(m_log.entries().back().text, "Fading to 'Three' track from 'Unknown'.");
			EXPECT_EQ(this->mixer().status().currentIndex, TrackMixer::npos);
			EXPECT_TRUE(this->mixer().isPlaying());
		}

		/* The duration of the current entry: the frames over the frequency once loaded; 0 out of the playlist. */
		TEST_F(TrackMixerTest, DurationAndLookUp)
		{
			this->startAudio();
			EXPECT_FLOAT_EQ(this->mixer().currentDuration(), 0.0F);
			this->addTrio();
			EXPECT_NEAR(this->mixer().currentDuration(), TrackSeconds, 1.0 / Frequency);

			EXPECT_FALSE(this->mixer().findPlaylistTrack(""));
			EXPECT_FALSE(this->mixer().findPlaylistTrack("four"));
			/* The first entry containing the text, ignoring case, even before an exact match. */
			ASSERT_TRUE(this->mixer().findPlaylistTrack("O"));
			EXPECT_EQ(this->mixer().findPlaylistTrack("O")->name(), "One");
			ASSERT_TRUE(this->mixer().findPlaylistTrack("tHr"));
			EXPECT_EQ(this->mixer().findPlaylistTrack("tHr")->name(), "Three");
		}

		class TrackMixerDisabledTest : public TrackMixerTest
		{
			protected:

				TrackMixerDisabledTest () : TrackMixerTest{{"--disable-audio"}} {}
		};

		/* Without audio the mixer does not start, and every operation refuses or does nothing. */
		TEST_F(TrackMixerDisabledTest, WithoutAudioTheMixerIsUnavailable)
		{
			TraceCapture traces;
			ASSERT_TRUE(m_manager->initialize());
			ASSERT_NE(m_manager->trackMixer(), nullptr);
			EXPECT_FALSE(m_manager->trackMixer()->usable());

			EXPECT_FALSE(this->mixer().play(this->resource< Audio::MusicResource >("One")));
			EXPECT_FALSE(this->mixer().loadPlaylist(this->resource< Audio::PlaylistResource >("Trio")));
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "The track mixer is unavailable !"), 2U);
			EXPECT_FALSE(this->mixer().isPlaying());
			EXPECT_FLOAT_EQ(this->mixer().currentPosition(), 0.0F);
		}
	}
}
