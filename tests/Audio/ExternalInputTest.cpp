/*
 * Records from a simulated microphone and compares the result byte for byte with the sound file
 * behind it. The fixture writes the settings, generates the input and points ALSA at it; only then
 * may a test initialize the capture, since that is when the device is selected. From there a test
 * starts a recording, to a file or to memory, waits for a moment, stops it and inspects the
 * samples, the files and the traces. A derived fixture runs the same setup with capture switched
 * off.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/ExternalInput.hpp"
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

		constexpr auto Tag{"AudioExternalInputService"};

		/*
		 * A microphone without a sound card: OpenAL's ALSA backend captures from the default ALSA device, which the
		 * test HOME's .asoundrc makes a "file" pcm reading a raw mono 16-bit 48 kHz input that sox made (a 2 s
		 * sweep without dither: every sample differs from its neighbours, so a shifted or dropped block shows).
		 */
		class ExternalInputTest : public testing::Test
		{
			protected:

				// The default argument lets TEST_F build the fixture without arguments. The checks
				// are EXPECT ones because gtest's ASSERT macros return from the function, which a
				// constructor does not allow.
				explicit ExternalInputTest (bool enabled = true) :
					m_services{Identification{"OvalisAudioTest", Base::Version{1, 0, 0}, "Example", "example.org"}, {}}
				{
					writeConfiguration("drivers = wave,alsa");
					EXPECT_TRUE(m_services.settings().set< bool >("Core/Audio/Capture/Enable", enabled));
					/* ALSA's file pcm hands its input over as fast as it is read: 4096 frames a pass bound the capture. */
					EXPECT_TRUE(m_services.settings().set< int >("Core/Audio/Capture/BufferSize", 4));
				}

				void
				SetUp () override
				{
					OVALIS_REQUIRE_TOOL("sox");

					const std::filesystem::path home{::getenv("HOME")};
					const auto input = home / "microphone.raw";
					ASSERT_EQ(runTool({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", "-D", input.string(), "synth", "2", "sine", "200-4000", "vol", "0.5"}), 0);
					m_input = readBytes(input);
					// 2 s at 48000 Hz make 96000 samples of 2 bytes, 192000 bytes in all.
					ASSERT_EQ(m_input.size(), 2U * 96000U);

					// The stream is a temporary, closed at the end of the statement, so the
					// configuration is fully written before a test opens the device.
					std::ofstream{home / ".asoundrc"}
						<< "pcm.!default {\n"
						<< "    type file\n"
						<< "    slave.pcm \"null\"\n"
						<< "    file \"/dev/null\"\n"
						<< "    infile \"" << input.string() << "\"\n"
						<< "    format \"raw\"\n"
						<< "}\n";
				}

				void
				TearDown () override
				{
					// Also runs after a failed assertion, so a recording left running is ended
					// before the members are destroyed.
					static_cast< void >(m_capture.terminate());
				}

				/* Whether the captured samples are the input's first ones, exactly. */
				[[nodiscard]]
				bool
				isInputPrefix (const uint8_t * samples, size_t byteCount) const
				{
					// Compares no more bytes than the input has. With a count of 0 the answer is
					// true, which is why the tests check the size separately.
					return std::memcmp(samples, m_input.data(), std::min(byteCount, m_input.size())) == 0;
				}

				ScratchDirectory m_scratch;
				PrimaryServicesHarness m_services;
				// Keeps to the order of declaration: it receives a pointer to the services, so
				// they must be built before it and outlive it.
				Audio::ExternalInput m_capture{&m_services.primaryServices()};
				std::vector< uint8_t > m_input;
		};

		class ExternalInputDisabledTest : public ExternalInputTest
		{
			protected:

				ExternalInputDisabledTest () : ExternalInputTest{false} {}
		};

		TEST_F(ExternalInputTest, AFileRecordingHoldsTheInputExactly)
		{
			TraceCapture capture;
			ASSERT_TRUE(m_capture.initialize());
			EXPECT_EQ(capture.count(Severity::Success, Tag, "The input audio device '" + m_capture.deviceName() + "' selected !"), 1U);
			const auto path = m_scratch / "voice.wav";

			ASSERT_TRUE(m_capture.start(path));
			// Neither form of start may interrupt the running recording, and the refused path must
			// not leave an empty file behind.
			EXPECT_FALSE(m_capture.start(m_scratch / "second.wav"));
			EXPECT_FALSE(m_capture.start());
			EXPECT_FALSE(std::filesystem::exists(m_scratch / "second.wav"));
			std::this_thread::sleep_for(std::chrono::milliseconds{300});
			m_capture.stop();
			// Stopping twice is allowed; the single "saved" message expected at the end shows that
			// the second call does not save again.
			m_capture.stop();

			const auto bytes = readBytes(path);
			// Guards the reads below: 44 bytes is the size of the WAV header in front of the
			// samples.
			ASSERT_GT(bytes.size(), 44U);
			const auto dataBytes = littleEndianField(bytes, 40);
			EXPECT_GT(dataBytes, 0U);
			EXPECT_EQ(bytes.size(), 44U + dataBytes);
			// The RIFF size leaves out its own 8 leading bytes. With 1000 bytes of samples, the
			// file has 1044 bytes, offset 40 holds 1000 and offset 4 holds 1036.
			EXPECT_EQ(littleEndianField(bytes, 4), 36U + dataBytes);
			EXPECT_EQ(littleEndianField(bytes, 24), 48000U);
			// Bytes per second: 48000 frames of one 2-byte sample.
			EXPECT_EQ(littleEndianField(bytes, 28), 96000U);
			EXPECT_TRUE(isInputPrefix(bytes.data() + 44, dataBytes));
			EXPECT_EQ(capture.count(Severity::Success, Tag, "Voice-over saved: " + std::to_string(dataBytes / 2) + " samples -> " + testing::PrintToString(path)), 1U);
		}

		TEST_F(ExternalInputTest, AnExistingFileIsRefusedAndLeftAsItWas)
		{
			ASSERT_TRUE(m_capture.initialize());
			const auto path = m_scratch.write("taken.wav", "kept");
			TraceCapture capture;

			EXPECT_FALSE(m_capture.start(path));

			EXPECT_FALSE(m_capture.isRecording());
			// The old content is compared, not just the file's presence, as opening it for writing
			// could have emptied it.
			EXPECT_EQ(ScratchDirectory::read(path), "kept");
			EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to open output file " + testing::PrintToString(path) + " for writing: the file already exists!"), 1U);
		}

		/* A memory recording keeps the input from its start (ALSA's file pcm reads on where an earlier capture stopped,
		 * so each case is one recording). */
		TEST_F(ExternalInputTest, AMemoryRecordingKeepsTheInput)
		{
			ASSERT_TRUE(m_capture.initialize());
			TraceCapture capture;

			ASSERT_TRUE(m_capture.start());
			std::this_thread::sleep_for(std::chrono::milliseconds{200});
			// Saving is refused while the recorder runs, and the recording goes on: its samples
			// are checked after the stop.
			EXPECT_FALSE(m_capture.saveRecord(m_scratch / "early.wav"));
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "The recorder is still running !"), 1U);
			m_capture.stop();

			const auto & samples = m_capture.recordedSamples();
			EXPECT_GT(samples.size(), 1000U);
			// Sizes are in samples of 2 bytes, so 1000 samples mean 2000 bytes to compare.
			EXPECT_TRUE(isInputPrefix(reinterpret_cast< const uint8_t * >(samples.data()), samples.size() * 2));
			EXPECT_FALSE(capture.anyContains("reached its limit"));
		}

		TEST_F(ExternalInputTest, AMemoryRecordingStopsKeepingAtItsCap)
		{
			ASSERT_TRUE(m_capture.initialize());
			// Must come before start. The simulated device delivers its data without waiting, so
			// 100 ms are enough to pass 1000 samples.
			m_capture.setMemoryLimitForTesting(1000);
			TraceCapture capture;

			ASSERT_TRUE(m_capture.start());
			std::this_thread::sleep_for(std::chrono::milliseconds{100});
			m_capture.stop();

			const auto & samples = m_capture.recordedSamples();
			EXPECT_EQ(samples.size(), 1000U);
			EXPECT_TRUE(isInputPrefix(reinterpret_cast< const uint8_t * >(samples.data()), samples.size() * 2));
			// One warning for the whole recording, however many blocks arrive after the limit.
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "The memory recording reached its limit of 1000 samples: the rest was left out."), 1U);
		}

		TEST_F(ExternalInputTest, SaveRecordWritesTheLastMemoryRecordingOnceAndNeverOverAFile)
		{
			ASSERT_TRUE(m_capture.initialize());
			TraceCapture capture;

			EXPECT_FALSE(m_capture.saveRecord(m_scratch / "nothing.wav"));
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "There is no record to save !"), 1U);

			ASSERT_TRUE(m_capture.start());
			std::this_thread::sleep_for(std::chrono::milliseconds{100});
			m_capture.stop();
			ASSERT_FALSE(m_capture.recordedSamples().empty());

			EXPECT_TRUE(m_capture.saveRecord(m_scratch / "memory.wav"));
			EXPECT_TRUE(std::filesystem::exists(m_scratch / "memory.wav"));
			// The same path again: the file now exists, so the save fails with an Error.
			EXPECT_FALSE(m_capture.saveRecord(m_scratch / "memory.wav"));
			EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to save the record to a file !"), 1U);
		}

		TEST_F(ExternalInputDisabledTest, DisabledByDefaultItStaysSilentAndRefusesToRecord)
		{
			TraceCapture capture;

			EXPECT_FALSE(m_capture.initialize());

			// The message of a selected device contains these words, so their absence shows that
			// no selection was reported.
			EXPECT_FALSE(capture.anyContains("input audio device"));
			EXPECT_FALSE(m_capture.start());
			EXPECT_FALSE(m_capture.start(m_scratch / "voice.wav"));
			EXPECT_FALSE(std::filesystem::exists(m_scratch / "voice.wav"));
		}
	}
}
