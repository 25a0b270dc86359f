#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioServiceTesting.hpp"
#include "Audio/MusicResource.hpp"
#include "Audio/SoundfontResource.hpp"
#include "Audio/SoundfontTesting.hpp"
#include "Base/FastJSON.hpp"
#include "Base/WaveFactory/FileIO.hpp"
#include "Base/WaveFactory/MIDISequence.hpp"
#include "Base/WaveFactory/WaveTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Audio::MusicResource;
		using Audio::SoundfontResource;
		using Base::Severity;
		using Resources::Status;
		using namespace AudioTesting;

		constexpr auto Tag{"MusicResource"};
		/* The width of one bin of an 8192-point FFT at 48 kHz. */
		constexpr double BinWidth{48000.0 / 8192.0};

		/* The audio service over the audio containers, its "SoundBanks" store holding the sine bank ("Sine"), a
		 * definition naming it ("SineDefinition") and a truncated bank ("Broken"), its "Musics" store a procedural
		 * music of half a second ("Chime"). */
		class MusicServiceTest : public AudioServiceTest
		{
			protected:

				explicit MusicServiceTest (std::vector< std::string > arguments = {}) : AudioServiceTest{std::move(arguments)} {}

				void
				prepareStores () override
				{
					const auto bank = SoundfontTesting::sineBank();
					m_environment.writeData("SoundBanks/Sine.sf2", {reinterpret_cast< const char * >(bank.data()), bank.size()});
					m_environment.writeData("SoundBanks/Broken.sf2", {reinterpret_cast< const char * >(bank.data()), bank.size() / 2});
					m_environment.writeData("SoundBanks/SineDefinition.json", R"({"file": "Sine.sf2"})");
					m_environment.writeData("Musics/Chime.json", R"({"Duration": 0.5, "Steps": [{"Operation": "sine", "Frequency": 440}]})");
				}

				[[nodiscard]]
				std::shared_ptr< MusicResource >
				makeMusic (const std::string & name) const
				{
					return std::make_shared< MusicResource >(m_environment.manager(), name);
				}

				/** @brief Names the soundfont that MIDI files render through ("" for additive synthesis). */
				void
				useSoundfont (const std::string & name) const
				{
					ASSERT_TRUE(m_environment.settings().set< std::string >(MusicResource::SoundfontKey, name));
				}

				/** @brief Writes a file in the data directory and returns its path. */
				std::filesystem::path
				writeFile (const std::string & name, const std::vector< std::byte > & bytes) const
				{
					return m_environment.writeData(std::filesystem::path{"Tunes"} / name, {reinterpret_cast< const char * >(bytes.data()), bytes.size()});
				}

				/** @brief Makes a file with an outside program in the data directory and returns its path. */
				std::filesystem::path
				makeFile (const std::string & name, std::vector< std::string > arguments) const
				{
					const auto path = m_environment.dataStores() / "Tunes" / name;
					std::filesystem::create_directories(path.parent_path());
					arguments.push_back(path.string());
					EXPECT_EQ(runTool(arguments), 0) << arguments.front() << " could not make " << name;

					return path;
				}

				/** @brief Waits until the load of the resource has ended, either way. */
				[[nodiscard]]
				static bool
				settles (const Resources::ResourceTrait & resource)
				{
					return eventually([&resource] { return resource.status() == Status::Loaded || resource.status() == Status::Failed; });
				}
		};

		class MusicServiceDisabledTest : public MusicServiceTest
		{
			protected:

				MusicServiceDisabledTest () : MusicServiceTest{{"--disable-audio"}} {}
		};

		/* The wave factory's additive rendering of a MIDI file at 48 kHz, read without the music resource. */
		Wave< int16_t >
		additiveRendering (const std::filesystem::path & path)
		{
			Wave< int16_t > wave;
			EXPECT_TRUE(Base::WaveFactory::FileIO::read(path, wave));

			return wave;
		}

		/* The root mean square of the difference of two waves of one layout, over that of the second; infinite when their
		 * layouts differ. */
		double
		relativeDifference (const Wave< int16_t > & wave, const Wave< int16_t > & reference)
		{
			if ( wave.sampleCount() != reference.sampleCount() || wave.channelCount() != reference.channelCount() || reference.sampleCount() == 0 )
			{
				return std::numeric_limits< double >::infinity();
			}

			double difference = 0.0;
			double signal = 0.0;

			for ( size_t index = 0; index < reference.sampleCount(); ++index )
			{
				const double value = reference.data()[index];
				const double delta = wave.data()[index] - value;
				difference += delta * delta;
				signal += value * value;
			}

			return signal > 0.0 ? std::sqrt(difference / signal) : std::sqrt(difference);
		}

		/* The number of buffers of chunkSize samples that hold a wave of sampleCount samples. */
		size_t
		chunkCount (size_t sampleCount, size_t chunkSize)
		{
			return (sampleCount + chunkSize - 1) / chunkSize;
		}

		/* Files that ffmpeg tagged read their title and artist back (UTF-8), and are resampled to 48 kHz keeping their
		 * duration and their two channels; without a title the resource name stands for it, without an artist
		 * "Unknown". */
		TEST_F(MusicServiceTest, TagsOfFilesMadeByFfmpegAreReadBack)
		{
			OVALIS_REQUIRE_TOOL("ffmpeg");
			ASSERT_TRUE(m_manager->initialize());
			const QuietConversion conversion{false};

			struct Case
			{
				const char * file;
				std::vector< std::string > metadata;
				const char * title;
				const char * artist;
			};

			const std::vector< Case > cases{
				{"sonata.flac", {"title=Ünïcødé Sønata", "artist=Ensemble Ørsted"}, "Ünïcødé Sønata", "Ensemble Ørsted"},
				{"drive.ogg", {"title=Night Drive", "artist=Les Élèves"}, "Night Drive", "Les Élèves"},
				{"morning.mp3", {"title=Morning 晨", "artist=Quartet"}, "Morning 晨", "Quartet"},
				{"untitled.flac", {"artist=Nobody"}, nullptr, "Nobody"},
				{"plain.wav", {}, nullptr, "Unknown"}
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.file);
				std::vector< std::string > arguments{"ffmpeg", "-v", "error", "-bitexact", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=0.5", "-ac", "2"};

				for ( const auto & item : testCase.metadata )
				{
					arguments.insert(arguments.end(), {"-metadata", item});
				}

				const auto path = this->makeFile(testCase.file, arguments);
				const std::string name{std::filesystem::path{testCase.file}.stem().string()};
				const auto music = this->makeMusic(name);
				EXPECT_EQ(music->title(), name) << "before the load";
				EXPECT_EQ(music->artist(), "Unknown") << "before the load";
				TraceCapture capture;

				ASSERT_TRUE(music->load(path));

				EXPECT_TRUE(music->isLoaded());
				EXPECT_EQ(music->title(), testCase.title != nullptr ? testCase.title : name);
				EXPECT_EQ(music->artist(), testCase.artist);
				const auto & wave = music->localData();
				EXPECT_EQ(wave.channelCount(), 2U);
				EXPECT_EQ(wave.frequency(), 48000U);
				/* MP3 and Ogg pad their frames: the duration within 60 ms. */
				EXPECT_NEAR(wave.duration(), 0.5, 0.06);
				EXPECT_NEAR(WaveTesting::dominantFrequency(wave, 4096, 8192), 1000.0, BinWidth);
				EXPECT_EQ(capture.count(Severity::Warning, Tag, "Music '" + name + "' frequency mismatch the system ! Resampling the wave from 44100Hz to 48000Hz ..."), 1U);
				EXPECT_EQ(music->streamable(), chunkCount(wave.sampleCount(), Audio::Manager::DefaultMusicChunkSize));
			}

			const auto missing = this->makeMusic("Missing");
			TraceCapture capture;
			EXPECT_FALSE(missing->load(std::filesystem::path{"/nonexistent/music.flac"}));
			EXPECT_EQ(missing->status(), Status::Failed);
			EXPECT_EQ(missing->title(), "Missing");
			EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to load the music file '/nonexistent/music.flac' !"), 1U);
		}

		/* 100,000 samples in chunks of 8,192 make 13 buffers, the last holding the 1,696 samples left. */
		TEST_F(MusicServiceTest, BuffersHoldConsecutiveChunksOfTheTrack)
		{
			OVALIS_REQUIRE_TOOL("sox");
			ASSERT_TRUE(m_manager->initialize());
			const auto path = m_environment.dataStores() / "hundred.wav";
			ASSERT_EQ(runTool({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path.string(), "synth", "100000s", "sine", "440"}), 0);
			const auto music = this->makeMusic("Hundred");

			EXPECT_EQ(music->streamable(), 0U) << "before the load";
			ASSERT_TRUE(music->load(path));

			ASSERT_EQ(music->localData().sampleCount(), 100000U);
			ASSERT_EQ(music->streamable(), 13U);

			for ( size_t index = 0; index < 13; ++index )
			{
				SCOPED_TRACE(index);
				const auto buffer = music->buffer(index);
				ASSERT_NE(buffer, nullptr);
				EXPECT_TRUE(buffer->isCreated());
				EXPECT_EQ(buffer->channels(), 1);
				EXPECT_EQ(buffer->frequency(), 48000);
				EXPECT_EQ(buffer->size(), index < 12 ? 8192 * 2 : 1696 * 2);
			}

			EXPECT_EQ(music->buffer(13), nullptr);
			EXPECT_EQ(music->buffer(size_t{1} << 40), nullptr);

			/* Released before the device closes: the objects stay, their OpenAL buffers are gone. */
			music->releaseBuffers();
			EXPECT_EQ(music->streamable(), 13U);
			EXPECT_FALSE(music->buffer(0)->isCreated());
		}

		/* A music of the store, loaded by its container, loses its OpenAL buffers when the service stops, before the
		 * device closes. */
		TEST_F(MusicServiceTest, TheServiceDeletesTheMusicBuffersBeforeItsDeviceCloses)
		{
			ASSERT_TRUE(m_manager->initialize());
			const auto music = this->resource< MusicResource >("Chime");
			ASSERT_NE(music, nullptr);
			ASSERT_EQ(music->name(), "Chime");
			ASSERT_TRUE(settles(*music));
			ASSERT_TRUE(music->isLoaded());
			/* 24,000 samples: two chunks of 8,192 and one of 7,616. */
			ASSERT_EQ(music->streamable(), 3U);

			for ( size_t index = 0; index < 3; ++index )
			{
				EXPECT_TRUE(music->buffer(index)->isCreated());
			}

			ASSERT_TRUE(m_manager->terminate());
			m_manager.reset();

			for ( size_t index = 0; index < 3; ++index )
			{
				EXPECT_EQ(music->buffer(index)->identifier(), 0U) << "buffer " << index;
			}
		}

		/* An odd chunk size (the setting allows any from 1,024) cuts a stereo track on whole frames, which OpenAL takes. */
		TEST_F(MusicServiceTest, AnOddChunkSizeCutsWholeStereoFrames)
		{
			OVALIS_REQUIRE_TOOL("sox");
			ASSERT_TRUE(m_environment.settings().set< uint32_t >("Core/Audio/MusicChunkSize", 1025));
			ASSERT_TRUE(m_manager->initialize());
			ASSERT_EQ(m_manager->musicChunkSize(), 1025U);
			const auto path = m_environment.dataStores() / "stereo.wav";
			ASSERT_EQ(runTool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth", "10000s", "sine", "440"}), 0);
			const auto music = this->makeMusic("Stereo");

			ASSERT_TRUE(music->load(path));

			/* 20,000 samples in chunks of 1,024: 19 whole chunks and 544 samples. */
			ASSERT_EQ(music->streamable(), 20U);

			for ( size_t index = 0; index < 20; ++index )
			{
				SCOPED_TRACE(index);
				ASSERT_NE(music->buffer(index), nullptr);
				EXPECT_EQ(music->buffer(index)->channels(), 2);
				EXPECT_EQ(music->buffer(index)->size(), index < 19 ? 1024 * 2 : 544 * 2);
			}
		}

		/* The queued buffers play the whole track in OpenAL's own output, without a gap at the chunk seams. */
		TEST_F(MusicServiceTest, TheQueuedBuffersPlayTheWholeTrack)
		{
			OVALIS_REQUIRE_TOOL("sox");
			ASSERT_TRUE(m_manager->initialize());
			const auto path = m_environment.dataStores() / "tone.wav";
			/* 19,200 frames: two whole chunks of 8,192 and a shorter one. */
			ASSERT_EQ(runTool({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path.string(), "synth", "19200s", "sine", "1000", "vol", "0.5"}), 0);
			const auto music = this->makeMusic("Tone");
			ASSERT_TRUE(music->load(path));
			ASSERT_EQ(music->streamable(), 3U);

			m_manager->play(music);
			std::this_thread::sleep_for(std::chrono::milliseconds{700});
			ASSERT_TRUE(m_manager->terminate());
			m_manager.reset();

			const auto output = waveWriterOutput();
			ASSERT_EQ(output.channelCount(), 2U);
			size_t onset = 0;

			while ( onset < output.frameCount() && output.data()[onset * 2] == 0 )
			{
				++onset;
			}

			ASSERT_LT(onset + 19200 + 4800, output.frameCount());

			/* Every 512-frame window of the track sounds, the seams at 8,192 and 16,384 frames included; then silence. */
			for ( size_t window = onset; window + 512 <= onset + 19200; window += 512 )
			{
				EXPECT_GT(rms(output, window, window + 512, 0), 0.05) << "at frame " << window - onset;
			}

			EXPECT_LT(rms(output, onset + 19200 + 256, onset + 19200 + 4800, 0), 1e-3);
			EXPECT_NEAR(WaveTesting::dominantFrequency(output, onset + 6000, 8192), 1000.0, BinWidth);
		}

		/* A ".mid" file renders through the General MIDI bank named by the setting, exactly as the bank renders it;
		 * with the setting empty, or written ".MID", by additive synthesis (and a ".MID" has its tags looked for). */
		TEST_F(MusicServiceTest, MIDIRendersThroughTheGeneralMIDIBankOfTheSetting)
		{
			OVALIS_REQUIRE_FILE(WaveTesting::GeneralMIDIBank);
			ASSERT_TRUE(m_manager->initialize());

			const auto bank = std::make_shared< SoundfontResource >(m_environment.manager(), "GeneralMIDI");
			ASSERT_TRUE(bank->load(WaveTesting::GeneralMIDIBank));
			EXPECT_GT(bank->presetCount(), 128);
			EXPECT_EQ(bank->presetName(0), "Yamaha Grand Piano");
			ASSERT_TRUE(m_environment.manager().container< SoundfontResource >()->addResource(bank));

			const auto notes = WaveTesting::twoNoteFile();
			const auto lower = this->writeFile("notes.mid", notes);
			const auto upper = this->writeFile("notes.MID", notes);

			Base::WaveFactory::MIDISequence sequence;
			ASSERT_TRUE(sequence.parse(notes));
			Wave< int16_t > throughBank;
			ASSERT_TRUE(bank->soundfont()->render(sequence, throughBank, 48000));
			const auto additive = additiveRendering(lower);
			ASSERT_GT(relativeDifference(throughBank, additive), 1.0);

			struct Case
			{
				const char * description;
				const char * setting;
				std::filesystem::path path;
				const Wave< int16_t > & expected;
				double tolerance;
			};

			const std::vector< Case > cases{
				/* The synthesiser's effects keep some state from one rendering to the next: within 10 % of the signal. */
				{"through the bank", "GeneralMIDI", lower, throughBank, 0.1},
				{"setting empty", "", lower, additive, 0.0},
				{"capital extension", "GeneralMIDI", upper, additive, 0.0}
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.description);
				this->useSoundfont(testCase.setting);
				const auto music = this->makeMusic("Notes");
				TraceCapture capture;

				ASSERT_TRUE(music->load(testCase.path));
				ASSERT_TRUE(settles(*music));

				ASSERT_TRUE(music->isLoaded());
				EXPECT_EQ(music->localData().channelCount(), testCase.expected.channelCount());
				EXPECT_EQ(music->localData().frequency(), 48000U);
				EXPECT_LE(relativeDifference(music->localData(), testCase.expected), testCase.tolerance);
				EXPECT_EQ(music->streamable(), chunkCount(testCase.expected.sampleCount(), Audio::Manager::DefaultMusicChunkSize));
				EXPECT_EQ(capture.count(Severity::Info, Tag, "No audio tag read from '" + upper.string() + "'."), testCase.path == upper ? 1U : 0U);
				EXPECT_FALSE(capture.anyContains("Soundfont '"));
			}
		}

		/* A ".mid" file waits for the soundfont of the store that the setting names, then renders through it (a sine
		 * bank: the notes sound at their pitch); a soundfont without a bank or failing fails the music. */
		TEST_F(MusicServiceTest, MIDIWaitsForTheSoundfontOfTheSetting)
		{
			ASSERT_TRUE(m_manager->initialize());
			const auto path = this->writeFile("notes.mid", WaveTesting::twoNoteFile());

			struct Case
			{
				const char * setting;
				bool loads;
				const char * message;
			};

			const std::vector< Case > cases{
				{"Sine", true, nullptr},
				{"SineDefinition", true, nullptr},
				{"Default", false, "Soundfont dependency is not valid for MIDI rendering of 'Tune' !"},
				{"Absent", false, "Soundfont dependency is not valid for MIDI rendering of 'Tune' !"},
				{"Broken", false, nullptr}
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.setting);
				this->useSoundfont(testCase.setting);
				const auto music = this->makeMusic("Tune");
				TraceCapture capture;

				/* The load ends its reading at once; the rendering waits for the soundfont. */
				const bool read = music->load(path);
				ASSERT_TRUE(settles(*music));

				ASSERT_EQ(music->isLoaded(), testCase.loads);

				if ( testCase.loads )
				{
					EXPECT_TRUE(read);
					const auto & wave = music->localData();
					EXPECT_EQ(wave.channelCount(), 2U);
					EXPECT_EQ(wave.frequency(), 48000U);
					EXPECT_NEAR(WaveTesting::dominantFrequency(wave, 28800, 8192), 440.0, BinWidth);
					EXPECT_NEAR(WaveTesting::dominantFrequency(wave, 100800, 8192), 659.26, BinWidth);
					EXPECT_GT(music->streamable(), 0U);
				}
				else
				{
					EXPECT_EQ(music->streamable(), 0U);
					EXPECT_EQ(music->buffer(0), nullptr);
				}

				if ( testCase.message != nullptr )
				{
					EXPECT_EQ(capture.count(Severity::Error, Tag, testCase.message), 1U);
				}
			}
		}

		/* Every truncation of a MIDI file fails the music with a message, by additive synthesis and through a bank. */
		TEST_F(MusicServiceTest, EveryTruncatedMIDIFileFailsWithAMessage)
		{
			ASSERT_TRUE(m_manager->initialize());
			const auto notes = WaveTesting::twoNoteFile();

			for ( const auto * soundfont : {"", "Sine"} )
			{
				this->useSoundfont(soundfont);

				for ( size_t length = 0; length < notes.size(); ++length )
				{
					SCOPED_TRACE(std::string{soundfont} + " " + std::to_string(length));
					const auto path = this->writeFile("cut.mid", {notes.begin(), notes.begin() + static_cast< std::ptrdiff_t >(length)});
					const auto music = this->makeMusic("Cut");
					TraceCapture capture;

					static_cast< void >(music->load(path));
					ASSERT_TRUE(settles(*music));

					EXPECT_EQ(music->status(), Status::Failed);
					EXPECT_EQ(music->streamable(), 0U);
					const auto message = *soundfont == '\0' ? "Unable to load the MIDI file '" + path.string() + "' with additive synthesis !" : "Unable to render MIDI file '" + path.string() + "' !";
					EXPECT_EQ(capture.count(Severity::Error, Tag, message), 1U);
				}
			}
		}

		/* Without an audio system every load ends Loaded at once with nothing, whatever it was given: nobody waits on
		 * a music, and no soundfont is asked for. */
		TEST_F(MusicServiceDisabledTest, WithoutAudioEveryLoadEndsLoadedAtOnce)
		{
			ASSERT_TRUE(m_manager->initialize());
			this->useSoundfont("Sine");
			const auto notes = this->writeFile("notes.mid", WaveTesting::twoNoteFile());
			const auto script = Base::FastJSON::getRootFromString(R"({"Duration": 0.5, "Steps": [{"Operation": "sine", "Frequency": 440}]})", 8, false);
			ASSERT_TRUE(script.has_value());

			const std::vector< std::pair< const char *, std::function< bool (MusicResource &) > > > loads{
				{"default", [] (MusicResource & music) { return music.load(); }},
				{"missing file", [] (MusicResource & music) { return music.load(std::filesystem::path{"/nonexistent/music.flac"}); }},
				{"MIDI file", [&notes] (MusicResource & music) { return music.load(notes); }},
				{"script", [&script] (MusicResource & music) { return music.load(*script); }}
			};

			for ( const auto & [description, load] : loads )
			{
				SCOPED_TRACE(description);
				const auto music = this->makeMusic("Silent");

				EXPECT_TRUE(load(*music));

				EXPECT_TRUE(music->isLoaded());
				EXPECT_EQ(music->localData().sampleCount(), 0U);
				EXPECT_EQ(music->streamable(), 0U);
				EXPECT_EQ(music->buffer(0), nullptr);
				EXPECT_EQ(music->title(), "Silent");
				EXPECT_EQ(music->artist(), "Unknown");
			}

			const auto soundfonts = m_environment.manager().container< SoundfontResource >()->loadedResourceNames();
			EXPECT_EQ(std::find(soundfonts.begin(), soundfonts.end(), "Sine"), soundfonts.end());

			/* Through the container, on the thread pool: the load ends, its waiters go on. */
			const auto stored = m_environment.manager().container< MusicResource >()->getResource("Default", true);
			ASSERT_NE(stored, nullptr);
			EXPECT_TRUE(settles(*stored));
			EXPECT_TRUE(stored->isLoaded());
		}

		/* On a 44.1 kHz service, additive MIDI (made at 48 kHz) is resampled with a warning and keeps its duration;
		 * procedural music is made at 44.1 kHz directly; a bad script fails with its message. */
		TEST_F(MusicServiceTest, MusicIsMadeAtThePlaybackFrequency)
		{
			ASSERT_TRUE(m_environment.settings().set< int >("Core/Audio/PlaybackFrequency", 44100));
			ASSERT_TRUE(m_manager->initialize());
			ASSERT_EQ(m_manager->playbackFrequency(), 44100U);
			const QuietConversion conversion{false};
			const auto path = this->writeFile("notes.mid", WaveTesting::twoNoteFile());
			const auto reference = additiveRendering(path);

			const auto midi = this->makeMusic("Notes");
			TraceCapture capture;
			ASSERT_TRUE(midi->load(path));
			EXPECT_EQ(midi->localData().frequency(), 44100U);
			EXPECT_NEAR(midi->localData().duration(), reference.duration(), 0.001);
			EXPECT_NEAR(WaveTesting::dominantFrequency(midi->localData(), 26460, 8192) / 440.0, std::round(WaveTesting::dominantFrequency(reference, 28800, 8192) / 440.0), 0.02);
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "Music 'Notes' frequency mismatch the system ! Resampling the wave from 48000Hz to 44100Hz ..."), 1U);

			const auto script = Base::FastJSON::getRootFromString(R"({"Duration": 0.5, "Channels": 2, "Steps": [{"Operation": "sine", "Frequency": 440, "Amplitude": 0.5}]})", 8, false);
			const auto procedural = this->makeMusic("Procedural");
			capture.clear();
			ASSERT_TRUE(procedural->load(*script));
			EXPECT_EQ(procedural->localData().frequency(), 44100U);
			EXPECT_EQ(procedural->localData().frameCount(), 22050U);
			EXPECT_EQ(procedural->localData().channelCount(), 2U);
			EXPECT_GT(procedural->streamable(), 0U);
			EXPECT_FALSE(capture.anyContains("mismatch"));

			const auto bad = Base::FastJSON::getRootFromString(R"({"Steps": []})", 8, false);
			const auto failed = this->makeMusic("Bad");
			EXPECT_FALSE(failed->load(*bad));
			EXPECT_EQ(failed->status(), Status::Failed);
			EXPECT_EQ(capture.count(Severity::Error, Tag, "Failed to generate music 'Bad' from JSON data !"), 1U);
		}

		/* The default music at 48 kHz: five repetitions of a 19.1-beat melody at 72 beats per minute, the same on both
		 * channels, normalised to full scale, starting on C4 (the first note an octave lower). */
		TEST_F(MusicServiceTest, TheDefaultMusicIsALongStereoMelody)
		{
			ASSERT_TRUE(m_manager->initialize());
			const auto music = this->makeMusic("Default");

			ASSERT_TRUE(music->load());

			const auto & wave = music->localData();
			ASSERT_EQ(wave.frameCount(), 3820000U);
			EXPECT_EQ(wave.channelCount(), 2U);
			EXPECT_EQ(wave.frequency(), 48000U);
			EXPECT_NEAR(wave.duration(), 79.6, 0.02);
			EXPECT_NEAR(WaveTesting::peak(wave, 0, wave.frameCount()), 1.0F, 1e-4F);

			size_t differences = 0;

			for ( size_t frame = 0; frame < wave.frameCount(); ++frame )
			{
				differences += wave.data()[frame * 2] != wave.data()[frame * 2 + 1] ? 1 : 0;
			}

			EXPECT_EQ(differences, 0U);
			EXPECT_NEAR(WaveTesting::dominantFrequency(wave, 4000, 8192), 523.25 / 2.0, BinWidth);
			/* The second note, G5 an octave lower, from beat 0.58 (23,200 frames). */
			EXPECT_NEAR(WaveTesting::dominantFrequency(wave, 23200 + 2000, 8192), 783.99 / 2.0, BinWidth * 2.0);
			EXPECT_EQ(music->streamable(), chunkCount(wave.sampleCount(), Audio::Manager::DefaultMusicChunkSize));
		}
	}
}
