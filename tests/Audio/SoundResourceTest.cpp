/*
 * Checks sounds from end to end, both the built-in ones of the audio service and files loaded
 * through a sound resource. The fixture hands over a service that is built but not initialized, so
 * each test calls initialize() first. Results are measured on the samples themselves, by frame
 * count, peak and dominant frequency, and messages are counted by a trace capture that has to be
 * open before the traced call. One test goes as far as reading back the wave file that OpenAL
 * wrote.
 */
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioServiceTesting.hpp"
#include "Audio/Manager.hpp"
#include "Audio/SoundResource.hpp"
#include "Base/WaveFactory/WaveTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;

		constexpr auto Tag{"AudioManagerService"};
		/* The width of one bin of a 4096-point FFT at 48 kHz. */
		constexpr double BinWidth{48000.0 / 4096.0};

		using SoundServiceTest = SoundServiceFixture;

		// Same fixture with audio switched off by an argument. In this mode initialize() still
		// returns true, and the tests go on from there.
		class SoundServiceDisabledTest : public SoundServiceFixture
		{
			protected:

				SoundServiceDisabledTest () : SoundServiceFixture{{"--disable-audio"}} {}
		};

		/* Each built-in sound, its length at 48 kHz and the notes of its steps (a 4096-frame window inside each). */
		TEST_F(SoundServiceTest, GeneratesTheFourBuiltinSoundsOnceAtThePlaybackFrequency)
		{
			struct Case
			{
				const char * name;
				size_t frames;
				size_t step;
				std::vector< double > notes;
			};

			// Frames are steps times notes where notes are listed: 2 × 9600 = 19200 and 3 × 6000 =
			// 18000. A step of 0 with no notes skips the frequency loop, so those sounds are
			// checked for length, format and peak.
			const std::vector< Case > cases{
				{"builtin.info", 19200, 9600, {523.25, 783.99}},
				{"builtin.error", 12000, 0, {}},
				{"builtin.warning", 10400, 0, {}},
				{"builtin.success", 18000, 6000, {523.25, 659.25, 783.99}}
			};

			// Opened before initialize(), so the count of one below covers both calls: generation
			// has to be reported once across them.
			TraceCapture capture;
			ASSERT_TRUE(m_manager->initialize());
			m_manager->generateBuiltinSounds();

			EXPECT_EQ(capture.count(Severity::Success, Tag, "Builtin sounds generated: builtin.info, builtin.error, builtin.warning, builtin.success"), 1U);

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(item.name);
				const auto resource = sound(item.name);
				ASSERT_NE(resource, nullptr);
				ASSERT_EQ(resource->name(), item.name);
				EXPECT_TRUE(resource->isLoaded());
				const auto & wave = resource->localData();
				EXPECT_EQ(wave.frameCount(), item.frames);
				EXPECT_EQ(wave.channelCount(), 1U);
				EXPECT_EQ(wave.frequency(), 48000U);
				ASSERT_NE(resource->buffer(7), nullptr);
				// A sound is one static buffer, so the index passed does not matter: 7 gives the
				// same buffer as 0.
				EXPECT_EQ(resource->buffer(7), resource->buffer(0));
				EXPECT_TRUE(resource->buffer(0)->isCreated());
				EXPECT_NEAR(WaveTesting::peak(wave, 0, wave.frameCount()), 1.0, 0.01);

				for ( size_t index = 0; index < item.notes.size(); ++index )
				{
					// The window starts 500 frames into its step, past the note's onset. For the
					// third note of "builtin.success" it covers frames 12500 to 16596, inside the
					// step from 12000 to 18000.
					EXPECT_NEAR(WaveTesting::dominantFrequency(wave, index * item.step + 500, 4096), item.notes[index], BinWidth);
				}
			}

			/* The warning's two beeps stand apart by a silence of 2400 frames. */
			const auto & warning = sound("builtin.warning")->localData();
			// The layout is 4000 + 2400 + 4000 = 10400 frames. The window below shrinks to 2048
			// frames because a 4096-frame one would run out of the first beep, and the tolerance
			// widens to that window's bin, about 23.4 Hz.
			EXPECT_EQ(WaveTesting::peak(warning, 4000, 6400), 0.0);
			EXPECT_NEAR(WaveTesting::dominantFrequency(warning, 0, 2048), 440.0, 48000.0 / 2048.0);
		}

		/* Named play goes through OpenAL's own output: the wave writer's file holds the two notes of "builtin.info". */
		TEST_F(SoundServiceTest, PlayByNameSoundsABuiltinThroughOpenAL)
		{
			ASSERT_TRUE(m_manager->initialize());

			m_manager->play("builtin.info");
			// The sound lasts 19200 / 48000 = 0.4 s, so 600 ms leaves room for it to start late
			// and still finish.
			std::this_thread::sleep_for(std::chrono::milliseconds{600});
			// The service is shut down and destroyed before the file is read, so that nothing is
			// still writing to it.
			ASSERT_TRUE(m_manager->terminate());
			m_manager.reset();

			const auto output = waveWriterOutput();
			ASSERT_EQ(output.channelCount(), 2U);

			// Playback starts after an unknown stretch of silence. Samples are interleaved in
			// stereo, so index frame * 2 looks at the left channel.
			size_t onset = 0;

			while ( onset < output.frameCount() && output.data()[onset * 2] == 0 )
			{
				++onset;
			}

			ASSERT_LT(onset + 19200, output.frameCount());
			EXPECT_NEAR(WaveTesting::dominantFrequency(output, onset + 1000, 4096), 523.25, BinWidth);
			EXPECT_NEAR(WaveTesting::dominantFrequency(output, onset + 9600 + 1000, 4096), 783.99, BinWidth);
		}

		/* Without an audio system nothing is generated or played, and a sound's load ends Loaded (its waiters go on). */
		TEST_F(SoundServiceDisabledTest, WithoutAudioASoundLoadEndsAtOnce)
		{
			ASSERT_TRUE(m_manager->initialize());
			TraceCapture capture;

			m_manager->play("builtin.info");
			const auto resource = std::make_shared< Audio::SoundResource >(m_environment.manager(), "Silent");

			// The path does not exist, yet the load succeeds with no samples, because without
			// audio the file is not needed.
			EXPECT_TRUE(resource->load(std::filesystem::path{"/nonexistent/sound.wav"}));
			EXPECT_TRUE(resource->isLoaded());
			EXPECT_EQ(resource->localData().sampleCount(), 0U);
			EXPECT_FALSE(capture.anyContains("Builtin sounds generated"));
		}

		/* Files that sox made, 44.1 kHz stereo, become mono 48 kHz sounds of the same duration, with both warnings. */
		TEST_F(SoundServiceTest, SoundFilesAreMixedDownAndResampledToThePlaybackFrequency)
		{
			OVALIS_REQUIRE_TOOL("sox");
			ASSERT_TRUE(m_manager->initialize());
			const QuietConversion conversion{false};

			for ( const auto * extension : {"wav", "flac", "ogg", "mp3"} )
			{
				SCOPED_TRACE(extension);
				const auto path = m_environment.dataStores() / (std::string{"tone."} + extension);
				// Half a second at 44100 Hz is 22050 stereo frames, which should become about
				// 24000 mono frames at 48000 Hz.
				ASSERT_EQ(runTool({"sox", "-n", "-r", "44100", "-c", "2", path.string(), "synth", "0.5", "sine", "1000"}), 0);
				const auto name = std::string{"Tone-"} + extension;
				const auto resource = std::make_shared< Audio::SoundResource >(m_environment.manager(), name);
				// A new capture for each format keeps the counts of one below from adding up over
				// the loop.
				TraceCapture capture;

				ASSERT_TRUE(resource->load(path));

				const auto & wave = resource->localData();
				EXPECT_EQ(wave.channelCount(), 1U);
				EXPECT_EQ(wave.frequency(), 48000U);
				/* MP3 and Ogg pad their frames: the duration within 60 ms. */
				EXPECT_NEAR(static_cast< double >(wave.frameCount()) / 48000.0, 0.5, 0.06);
				EXPECT_NEAR(WaveTesting::dominantFrequency(wave, 4096, 4096), 1000.0, BinWidth);
				EXPECT_EQ(capture.count(Severity::Warning, "SoundResource", "The sound '" + name + "' is multichannel ! Performing a mix down ..."), 1U);
				EXPECT_EQ(capture.count(Severity::Warning, "SoundResource", "Sound '" + name + "' frequency mismatch the system ! Resampling the wave from 44100Hz to 48000Hz ..."), 1U);
			}

			const auto missing = std::make_shared< Audio::SoundResource >(m_environment.manager(), "Missing");
			TraceCapture capture;
			EXPECT_FALSE(missing->load(std::filesystem::path{"/nonexistent/sound.wav"}));
			EXPECT_EQ(capture.count(Severity::Error, "SoundResource", "Unable to load the sound file '/nonexistent/sound.wav' !"), 1U);
		}
	}
}
