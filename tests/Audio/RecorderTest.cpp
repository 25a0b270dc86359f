/*
 * Records the mix of Audio::Manager through its recorder and checks the resulting WAV files byte
 * by byte, along with messages and states. The fixture's constructor writes the OpenAL
 * configuration and the settings; a test then calls initialize(), usually plays a looping tone,
 * records for a while and reads the header fields and samples back. TearDown() lets go of the
 * sound and the source before it terminates the manager. A derived fixture repeats this with
 * surround output, and the last test builds its own services without the recorder setting.
 */
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Buffer.hpp"
#include "Audio/Manager.hpp"
#include "Audio/Recorder.hpp"
#include "Base/WaveFactory/WaveTesting.hpp"
#include "Identification.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;

		constexpr auto Tag{"AudioRecorderService"};
		// One stereo chunk: 1024 frames of 2 channels with 2 bytes a sample.
		constexpr size_t ChunkBytesStereo{4096};

		/* A sound of one static buffer. */
		class StaticSound final : public Audio::PlayableInterface
		{
			public:

				explicit StaticSound (const Wave< int16_t > & wave) : m_buffer{std::make_shared< Audio::Buffer >()}
				{
					EXPECT_TRUE(m_buffer->feedData(wave));
				}

				// Nothing to stream: the whole sound is the buffer at index 0, and buffer()
				// answers null for any other index.
				size_t streamable () const noexcept override { return 0; }

				std::shared_ptr< Audio::Buffer > buffer (size_t index) const noexcept override { return index == 0 ? m_buffer : nullptr; }

				void releaseBuffers () noexcept override { m_buffer.reset(); }

			private:

				std::shared_ptr< Audio::Buffer > m_buffer;
		};

		/* The channel 0 of a recorded WAV file as a wave of its channel count. */
		Wave< int16_t >
		recordedWave (const std::vector< uint8_t > & bytes, size_t channels)
		{
			// Skips the 44-byte header and takes two bytes per sample. The subtraction is
			// unsigned, so a caller must first check that the file has at least 44 bytes.
			std::vector< int16_t > samples((bytes.size() - 44) / 2);
			std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
			Wave< int16_t > wave;
			EXPECT_TRUE(wave.initialize(std::move(samples), channels, Frequency));

			return wave;
		}

		/* What ffprobe reads of the file's first stream: "sample_rate,channels". */
		std::string
		probe (const ScratchDirectory & scratch, const std::filesystem::path & path)
		{
			const auto report = scratch / "probe.txt";

			// With csv=p=0 ffprobe leaves out the section name, so a stereo file gives just
			// "48000,2".
			if ( runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", path.string()}, report) != 0 )
			{
				// An empty text matches no expected value, so a failed run of the tool fails the
				// comparison in the test.
				return {};
			}

			auto text = ScratchDirectory::read(report);

			// The line end is removed in either form, LF or CRLF, to allow an exact comparison.
			while ( !text.empty() && (text.back() == '\n' || text.back() == '\r') )
			{
				text.pop_back();
			}

			return text;
		}

		/* The engine's mix rerouted through the recorder's loopback device; the passthrough plays on the null
		 * backend, in real time (two wave writers would share one file). */
		class RecorderTest : public testing::Test
		{
			protected:

				explicit RecorderTest (const std::string & outputMode = "Auto") :
					m_services{Identification{"OvalisAudioTest", Base::Version{1, 0, 0}, "Example", "example.org"}, {}}
				{
					// The members, m_manager among them, are already built when this body runs.
					// The configuration and settings still count because the manager is only
					// started later, by initialize() in the test.
					writeConfiguration("drivers = null");
					EXPECT_TRUE(m_services.settings().set< bool >("Core/Reelwright/EnableAudio", true));
					EXPECT_TRUE(m_services.settings().set< std::string >("Core/Audio/OutputMode", outputMode));
				}

				void
				TearDown () override
				{
					// The sound and the source go first, while the manager's OpenAL context still
					// exists to release them in.
					m_sound.reset();
					m_request.reset();
					// The result is ignored, since a test may have terminated the manager itself.
					static_cast< void >(m_manager.terminate());
				}

				/* Plays a looping tone on a pooled source. */
				void
				playTone (double hertz)
				{
					m_request = m_manager.requestSource();
					// A fatal assertion in a helper only returns from the helper; the test goes
					// on, without a tone.
					ASSERT_TRUE(m_request);
					// Half a second holds whole periods of the tones used, 500 at 1000 Hz and 220
					// at 440 Hz, so the loop has no jump where it restarts.
					m_sound = std::make_shared< StaticSound >(sine(hertz, 0.5));
					ASSERT_TRUE(m_request->play(m_sound, Audio::PlayMode::Loop));
				}

				/* Records for this long into a new file of the scratch directory. */
				std::filesystem::path
				record (std::chrono::milliseconds duration, const char * name = "mix.wav")
				{
					// The name must be new within the test, because startRecording() refuses a
					// file that exists.
					const auto path = m_scratch / name;
					EXPECT_TRUE(m_manager.recorder().startRecording(path));
					// The recorder's own thread writes during this time. Sleeping may last longer
					// than asked, so tests compare sizes with a tolerance or by multiples.
					std::this_thread::sleep_for(duration);
					EXPECT_TRUE(m_manager.recorder().stopRecording());

					return path;
				}

				ScratchDirectory m_scratch;
				PrimaryServicesHarness m_services;
				// Declared after m_services, from which it is built, so it is also destroyed
				// before them.
				Audio::Manager m_manager{m_services.primaryServices()};
				Audio::SourceRequest m_request;
				std::shared_ptr< StaticSound > m_sound;
		};

		class RecorderSurroundTest : public RecorderTest
		{
			protected:

				// Only the output mode differs; it has to be set before initialize(), hence the
				// constructor argument.
				RecorderSurroundTest () : RecorderTest{"Surround51"} {}
		};

		TEST_F(RecorderTest, RecordsTheEngineMixInWholeChunks)
		{
			// Opened before initialize(), which traces the messages checked next.
			TraceCapture capture;
			ASSERT_TRUE(m_manager.initialize());
			ASSERT_TRUE(m_manager.recorder().usable());
			EXPECT_EQ(capture.count(Severity::Success, Tag, "ALC_SOFT_loopback available, using loopback passthrough."), 1U);
			EXPECT_EQ(capture.count(Severity::Info, Tag, "Audio recorder using 2 channel(s)."), 1U);
			EXPECT_EQ(m_manager.recorder().channelCount(), 2U);
			playTone(1000.0);

			const auto path = record(std::chrono::milliseconds{1000});

			const auto bytes = readBytes(path);
			ASSERT_GE(bytes.size(), 44U);
			// Offset 40 holds the size of the sample data, which is all that follows the 44-byte
			// header.
			const auto dataBytes = littleEndianField(bytes, 40);
			EXPECT_EQ(bytes.size(), 44U + dataBytes);
			// The file must hold whole chunks only, so stopping may not cut one short.
			EXPECT_EQ(dataBytes % ChunkBytesStereo, 0U);
			/* One second is 46.9 chunks; the render thread keeps four ahead and wakes every 5 ms. */
			EXPECT_NEAR(static_cast< double >(dataBytes), 192000.0, 0.15 * 192000.0);
			// The RIFF size at offset 4 leaves out the first 8 bytes of the file: 44 - 8 = 36 plus
			// the data.
			EXPECT_EQ(littleEndianField(bytes, 4), dataBytes + 36U);
			EXPECT_EQ(littleEndianField(bytes, 22, 2), 2U);
			EXPECT_EQ(littleEndianField(bytes, 24), 48000U);
			// Bytes per second: 48000 frames of 2 channels with 2 bytes each.
			EXPECT_EQ(littleEndianField(bytes, 28), 192000U);
			// The "samples" of the message are frames: a stereo frame takes 4 bytes.
			EXPECT_EQ(capture.count(Severity::Success, Tag, "Audio recording saved : " + std::to_string(dataBytes / 4) + " samples -> " + testing::PrintToString(path)), 1U);

			const auto wave = recordedWave(bytes, 2);
			// Enough for the analysis below, which skips 2048 frames and reads 4096.
			ASSERT_GE(wave.frameCount(), 8192U);
			// The tolerance is two steps of the frequency resolution: 2 * 48000 / 4096, about 23
			// Hz.
			EXPECT_NEAR(WaveTesting::dominantFrequency(wave, 2048, 4096), 1000.0, 2.0 * Frequency / 4096.0);
			EXPECT_GT(rms(wave, 2048, wave.frameCount(), 0), 0.05);

			if ( toolAvailableForExtraCheck("ffprobe") )
			{
				EXPECT_EQ(probe(m_scratch, path), "48000,2");
			}
		}

		/* A chunk rendered beside the render thread is a whole chunk of the same mix in the same file; a chunk of another
		 * size, or any chunk before the start, is refused without touching the buffer. */
		TEST_F(RecorderTest, AChunkRenderedBesideTheThreadLandsWholeInTheRecording)
		{
			auto & recorder = m_manager.recorder();
			// The value 7 is a marker: if it is still there after a refused call, the buffer was
			// not written to.
			std::vector< int16_t > chunk(static_cast< size_t >(Audio::Recorder::ChunkFrames) * 2, 7);
			EXPECT_FALSE(recorder.renderChunk(chunk));
			EXPECT_EQ(chunk.front(), 7);

			ASSERT_TRUE(m_manager.initialize());
			playTone(1000.0);
			// One stereo frame short of a chunk.
			std::vector< int16_t > shortChunk(chunk.size() - 2, 7);
			EXPECT_FALSE(recorder.renderChunk(shortChunk));
			EXPECT_EQ(shortChunk.front(), 7);

			const auto path = m_scratch / "beside.wav";
			ASSERT_TRUE(recorder.startRecording(path));

			// These chunks are rendered without waiting, while the recorder's thread goes on
			// adding its own to the same file.
			for ( int index = 0; index < 16; ++index )
			{
				ASSERT_TRUE(recorder.renderChunk(chunk));
			}

			EXPECT_TRUE(recorder.stopRecording());
			Wave< int16_t > mixed;
			ASSERT_TRUE(mixed.initialize(std::vector< int16_t >{chunk}, 2, Frequency));
			// The chunk holds the last rendered piece. Left at the marker value of 7 it would be
			// almost silent and stay under this level.
			EXPECT_GT(rms(mixed, 0, mixed.frameCount(), 0), 0.05) << "the tone was mixed into the chunk";

			const auto bytes = readBytes(path);
			ASSERT_GE(bytes.size(), 44U);
			const auto dataBytes = littleEndianField(bytes, 40);
			EXPECT_EQ(bytes.size(), 44U + dataBytes);
			EXPECT_EQ(dataBytes % ChunkBytesStereo, 0U);
			// At least the 16 chunks from this thread, 65536 bytes. How many the render thread
			// adds depends on timing, so there is no upper bound.
			EXPECT_GE(dataBytes, 16U * ChunkBytesStereo);
		}

		TEST_F(RecorderTest, ARecordingCanBeRepeatedIntoANewFileButNeverOverAnExistingOne)
		{
			ASSERT_TRUE(m_manager.initialize());
			auto & recorder = m_manager.recorder();
			TraceCapture capture;

			// Without a recording in progress there is nothing to stop, and the call says so by
			// returning false.
			EXPECT_FALSE(recorder.stopRecording());

			const auto first = record(std::chrono::milliseconds{200}, "first.wav");
			const auto firstBytes = readBytes(first);

			ASSERT_TRUE(recorder.startRecording(m_scratch / "second.wav"));
			// The refusal must come before the file is opened, which the check for "third.wav"
			// shows, and must leave the running recording alone.
			EXPECT_FALSE(recorder.startRecording(m_scratch / "third.wav"));
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "Audio recording is already in progress !"), 1U);
			EXPECT_TRUE(recorder.isRecording());
			EXPECT_FALSE(std::filesystem::exists(m_scratch / "third.wav"));
			EXPECT_TRUE(recorder.stopRecording());

			/* The first file stays as it was recorded. */
			EXPECT_FALSE(recorder.startRecording(first));
			EXPECT_FALSE(recorder.isRecording());
			// Comparing all bytes shows that the refused start didn't truncate or rewrite the
			// file.
			EXPECT_EQ(readBytes(first), firstBytes);
			EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to open output file " + testing::PrintToString(first) + " for writing: the file already exists !"), 1U);

			// Here the directory is absent, so opening fails for another reason and the message
			// lacks the part about an existing file.
			EXPECT_FALSE(recorder.startRecording(m_scratch / "missing" / "out.wav"));
			EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to open output file " + testing::PrintToString(m_scratch / "missing" / "out.wav") + " for writing !"), 1U);
		}

		/* The 4 GiB limit of the size fields, scaled down: the file ends on a whole frame with sizes that match it. */
		TEST_F(RecorderTest, ARecordingStopsWritingAtTheSizeLimitAndIsStillCompleted)
		{
			ASSERT_TRUE(m_manager.initialize());
			// 12388 bytes: three whole chunks and 100 bytes more, which are 25 stereo frames. The
			// limit thus falls inside the fourth chunk but on a frame boundary.
			m_manager.recorder().setDataLimitForTesting(3 * ChunkBytesStereo + 100);
			TraceCapture capture;
			playTone(440.0);

			// 300 ms is about 14 chunks, far beyond the limit.
			const auto path = record(std::chrono::milliseconds{300});

			const auto bytes = readBytes(path);
			EXPECT_EQ(bytes.size(), 44U + 3 * ChunkBytesStereo + 100);
			EXPECT_EQ(littleEndianField(bytes, 40), 3 * ChunkBytesStereo + 100);
			// The RIFF size again: 100 bytes past the three chunks plus the 36 header bytes it
			// counts.
			EXPECT_EQ(littleEndianField(bytes, 4), 3 * ChunkBytesStereo + 136);
			// One warning, although many more chunks arrive after the limit is reached.
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "The audio recording " + testing::PrintToString(path) + " reached the largest size of a WAV file: the rest of the recording is left out."), 1U);
		}

		TEST_F(RecorderTest, StoppingTheServiceDuringARecordingCompletesTheFile)
		{
			ASSERT_TRUE(m_manager.initialize());
			const auto path = m_scratch / "cut.wav";
			ASSERT_TRUE(m_manager.recorder().startRecording(path));
			// No tone is played: the mix is recorded as silence, which still fills the file.
			std::this_thread::sleep_for(std::chrono::milliseconds{200});
			TraceCapture capture;

			m_request.reset();
			// terminate() has to end the open recording itself, as stopRecording() is not called
			// here.
			EXPECT_TRUE(m_manager.terminate());

			EXPECT_FALSE(m_manager.recorder().isRecording());
			EXPECT_FALSE(m_manager.recorder().usable());
			EXPECT_EQ(capture.count(Severity::Success, Tag, "Loopback passthrough terminated."), 1U);
			EXPECT_EQ(capture.count(Severity::Success, "AudioManagerService", "AudioRecorderService sub-service terminated gracefully!"), 1U);
			// The manager must leave no OpenAL context current behind it.
			EXPECT_EQ(::alcGetCurrentContext(), nullptr);

			const auto bytes = readBytes(path);
			ASSERT_GT(bytes.size(), 44U);
			// Both size fields match the real length of the file, so they were brought up to date
			// although the recording was cut off.
			EXPECT_EQ(littleEndianField(bytes, 40), bytes.size() - 44U);
			EXPECT_EQ(littleEndianField(bytes, 4), bytes.size() - 8U);
		}

		TEST_F(RecorderSurroundTest, SurroundOutputRecordsSixChannels)
		{
			TraceCapture capture;
			ASSERT_TRUE(m_manager.initialize());
			ASSERT_TRUE(m_manager.recorder().usable());
			EXPECT_EQ(capture.count(Severity::Success, Tag, "5.1 surround loopback format supported, using 6 channels."), 1U);
			EXPECT_EQ(m_manager.recorder().channelCount(), 6U);
			playTone(1000.0);

			const auto path = record(std::chrono::milliseconds{300});

			const auto bytes = readBytes(path);
			ASSERT_GT(bytes.size(), 44U);
			EXPECT_EQ(littleEndianField(bytes, 22, 2), 6U);
			// 48000 frames of 6 channels with 2 bytes each.
			EXPECT_EQ(littleEndianField(bytes, 28), 576000U);
			// The size of one frame: 6 channels of 2 bytes.
			EXPECT_EQ(littleEndianField(bytes, 32, 2), 12U);
			// One surround chunk is 12288 bytes: the same 1024 frames as in stereo, at 12 bytes
			// each.
			EXPECT_EQ(littleEndianField(bytes, 40) % (6 * 2048), 0U);

			if ( toolAvailableForExtraCheck("ffprobe") )
			{
				EXPECT_EQ(probe(m_scratch, path), "48000,6");
			}
		}

		/* Off by default: the service plays on its own device, and the recorder refuses to record. */
		TEST(RecorderDisabledTest, WithoutTheSettingTheServiceKeepsItsOwnDevice)
		{
			writeConfiguration();
			// The recorder setting is not touched here, so its default applies.
			PrimaryServicesHarness services{Identification{"OvalisAudioTest", Base::Version{1, 0, 0}, "Example", "example.org"}, {}};
			Audio::Manager manager{services.primaryServices()};
			TraceCapture capture;

			ASSERT_TRUE(manager.initialize());

			EXPECT_FALSE(manager.recorder().usable());
			// Being switched off must be told as information, not as a failed start.
			EXPECT_EQ(capture.count(Severity::Warning, "AudioManagerService", "AudioRecorderService service failed or disabled at startup!"), 0U);
			EXPECT_EQ(capture.count(Severity::Info, "AudioManagerService", "AudioRecorderService service disabled (Core/Reelwright/EnableAudio = false)."), 1U);
			EXPECT_GT(manager.getAvailableSourceCount(), 0U);
			const auto * context = ::alcGetCurrentContext();
			ASSERT_NE(context, nullptr);
			// The name shows that the context belongs to an ordinary output device and not to the
			// recorder's loopback. The cast is needed because alcGetContextsDevice() takes a
			// pointer to a non-const context.
			EXPECT_STREQ(::alcGetString(::alcGetContextsDevice(const_cast< ALCcontext * >(context)), ALC_ALL_DEVICES_SPECIFIER), "Wave File Writer");

			// The path is in the shared temporary directory, so the check below also relies on no
			// such file being there beforehand.
			EXPECT_FALSE(manager.recorder().startRecording(std::filesystem::temp_directory_path() / "never.wav"));
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "The audio recorder was not initialized."), 1U);
			EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "never.wav"));

			EXPECT_TRUE(manager.terminate());
		}
	}
}
