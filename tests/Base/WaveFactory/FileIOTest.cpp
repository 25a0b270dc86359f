/*
 * Sends sound files through FileIO::read() and FileIO::write() and checks the rate, channels,
 * length, pitch and level of what comes back. The input comes from sox, ffmpeg, the synthesiser or
 * bytes built by hand, and the files made here live in the fixture's scratch directory. Exact
 * samples are compared only where the format keeps them; lossy formats are judged by their
 * dominant frequency. Refusals are checked by the returned false, by the state of the wave or the
 * target file, and in many cases by a CapturedLog, which has to exist before the call it observes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Base/WaveFactory/FileIO.hpp"
#include "Base/WaveFactory/Processor.hpp"
#include "Base/WaveFactory/Synthesizer.hpp"
#include "Support/ByteBuilder.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "WaveTesting.hpp"

using namespace Ovl::Base::WaveFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;
using Ovl::Tests::runTool;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::WaveTesting::dominantFrequency;
using Ovl::Tests::WaveTesting::GeneralMIDIBank;
using Ovl::Tests::WaveTesting::peak;

namespace
{
	// GoogleTest builds a new fixture for each test, so a test cannot count on files that another
	// one wrote.
	class WaveFileIOTest : public ::testing::Test
	{
		protected:

			/** @brief A tone of seconds at the rate on the channels, made by sox into a file of the scratch directory. */
			std::filesystem::path
			soxTone (const std::string & name, uint32_t rate, uint32_t channels, double seconds, int frequency = 1000)
			{
				const auto path = m_scratch / name;
				// A failing tool is only recorded here: ASSERT_ macros need a function that
				// returns void. The path is returned all the same, and the caller's own read then
				// fails. The volume of 0.5 is the level that callers compare with peak().
				EXPECT_EQ(runTool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), path.string(), "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.5"}), 0);
				return path;
			}

			/** @brief One number that "sox --i" tells of a file (-r rate, -c channels, -s samples per channel). */
			static long long
			soxInfo (const std::filesystem::path & path, const char * option, const ScratchDirectory & scratch)
			{
				const auto output = scratch / "info.txt";
				if ( runTool({"sox", "--i", option, path.string()}, output) != 0 )
				{
					// No rate, channel count or length is -1, so the caller's comparison fails.
					// Going on would let std::stoll() throw on output that holds no number.
					return -1;
				}
				// std::stoll() stops at the first character that is not a digit, so a line end
				// after the number does no harm.
				return std::stoll(ScratchDirectory::read(output));
			}

			Wave< int16_t >
			tone (size_t frames, uint8_t channels, uint32_t rate)
			{
				// The length is in frames, one sample for each channel: 24000 stereo frames are
				// 48000 samples, or 96000 bytes of 16-bit data.
				Wave< int16_t > wave;
				EXPECT_TRUE(wave.initialize(frames, channels, rate));
				EXPECT_TRUE(Synthesizer{wave}.sineWave(440.0F, 0.5F));
				return wave;
			}

			ScratchDirectory m_scratch;
	};
}

TEST_F(WaveFileIOTest, FilesMadeBySoxReadBackWithTheirRateChannelsAndLength)
{
	OVALIS_REQUIRE_TOOL("sox");

	struct Case
	{
		const char * name;
		uint32_t rate;
		uint32_t channels;
		/* MP3 adds the coder's delay and pads its last frame (sox writes no gapless header to take them off). */
		size_t tolerance;
	};

	const Case cases[] = {
		{"tone.wav", 44100, 2, 0},
		{"tone.flac", 48000, 1, 0},
		{"tone.ogg", 22050, 2, 0},
		{"tone.mp3", 44100, 2, 2 * 1152},
		{"tone.aiff", 32000, 1, 0},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		const auto path = this->soxTone(testCase.name, testCase.rate, testCase.channels, 1.5);

		Wave< int16_t > wave;
		ASSERT_TRUE(FileIO::read(path, wave));
		EXPECT_EQ(wave.frequency(), testCase.rate);
		EXPECT_EQ(wave.channelCount(), testCase.channels);
		// 1.5 s at 44100 Hz are 66150 frames and at 22050 Hz 33075. Each rate in the table gives a
		// whole number, so the cast drops nothing.
		const auto expected = static_cast< size_t >(1.5 * testCase.rate);
		// Frame counts are unsigned, so the larger one is put first; a plain subtraction would
		// wrap to a huge value whenever the file came back short.
		EXPECT_LE(wave.frameCount() > expected ? wave.frameCount() - expected : expected - wave.frameCount(), testCase.tolerance) << wave.frameCount();
		// The window starts a quarter of a second in, past any delay that a coder puts at the
		// front. The tolerance is the frequency step that 8192 frames can resolve, about 5.4 Hz at
		// 44100 Hz.
		EXPECT_NEAR(dominantFrequency(wave, testCase.rate / 4, 8192), 1000.0, static_cast< double >(testCase.rate) / 8192.0);
		EXPECT_NEAR(peak(wave, testCase.rate / 4, testCase.rate), 0.5F, 0.05F);
	}
}

TEST_F(WaveFileIOTest, FilesMadeByFFmpegReadBackWithTheirRateChannelsAndLength)
{
	OVALIS_REQUIRE_TOOL("ffmpeg");

	struct Case
	{
		const char * name;
		uint32_t rate;
		uint32_t channels;
		const char * codec;
		/* ffmpeg writes the MP3 coder's delay and padding in a header, which the decoder takes off. */
		size_t tolerance;
	};

	const Case cases[] = {
		{"ffmpeg.wav", 44100, 2, "pcm_s16le", 0},
		{"ffmpeg.flac", 22050, 1, "flac", 0},
		{"ffmpeg.ogg", 48000, 2, "libvorbis", 0},
		{"ffmpeg.mp3", 44100, 2, "libmp3lame", 0},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		const auto path = m_scratch / testCase.name;
		// The command sets no level for the tone, so this test compares pitch but not peak. The
		// assertion ends the whole test at the first file that ffmpeg cannot make, not just that
		// round of the loop.
		ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:duration=1.5:sample_rate=" + std::to_string(testCase.rate), "-ac", std::to_string(testCase.channels), "-c:a", testCase.codec, path.string()}), 0);

		Wave< int16_t > wave;
		ASSERT_TRUE(FileIO::read(path, wave));
		EXPECT_EQ(wave.frequency(), testCase.rate);
		EXPECT_EQ(wave.channelCount(), testCase.channels);
		const auto expected = static_cast< size_t >(1.5 * testCase.rate);
		EXPECT_LE(wave.frameCount() > expected ? wave.frameCount() - expected : expected - wave.frameCount(), testCase.tolerance) << wave.frameCount();
		EXPECT_NEAR(dominantFrequency(wave, testCase.rate / 4, 8192), 1000.0, static_cast< double >(testCase.rate) / 8192.0);
	}
}

TEST_F(WaveFileIOTest, A44kStereoFileBecomes48kMonoWithItsDuration)
{
	OVALIS_REQUIRE_TOOL("sox");

	for ( const double seconds : {1.0, 7.3} )
	{
		SCOPED_TRACE(seconds);
		Wave< int16_t > wave;
		// The same file name is used in both rounds, so music.wav holds the tone of the current
		// duration when sox converts it further down.
		ASSERT_TRUE(FileIO::read(this->soxTone("music.wav", 44100, 2, seconds, 1000), wave));

		Processor processor;
		ASSERT_TRUE(processor.fromWave(wave));
		// Mixing down before resampling leaves one channel to convert instead of two.
		ASSERT_TRUE(processor.mixDown());
		ASSERT_TRUE(processor.resample(48000));
		Wave< int16_t > converted;
		ASSERT_TRUE(processor.toWave(converted));

		EXPECT_EQ(converted.channelCount(), 1);
		EXPECT_EQ(converted.frequency(), 48000U);
		// One frame of drift is allowed for each second begun: 1 frame for 1.0 s, and 8 for 7.3 s,
		// where 350400 frames are expected.
		EXPECT_LE(std::abs(static_cast< double >(converted.frameCount()) - seconds * 48000.0), std::ceil(seconds));
		EXPECT_NEAR(dominantFrequency(converted, 4800, 16384), 1000.0, 48000.0 / 16384.0);

		/* sox converts the same file: the two results hold the same signal, sample for sample, away from the ends. */
		const auto reference = m_scratch / "sox-48k.wav";
		ASSERT_EQ(runTool({"sox", (m_scratch / "music.wav").string(), "-r", "48000", "-c", "1", reference.string()}), 0);
		Wave< int16_t > soxWave;
		ASSERT_TRUE(FileIO::read(reference, soxWave));
		EXPECT_LE(std::abs(static_cast< long long >(soxWave.frameCount()) - static_cast< long long >(converted.frameCount())), 1);

		double squares = 0.0;
		// A tenth of a second is left out at each end, where two resamplers may treat the missing
		// neighbours differently. The shorter wave sets the limit so that both indexes stay in
		// range. With about 48000 frames in the shorter case, the unsigned subtraction does not
		// wrap.
		const auto last = std::min(soxWave.frameCount(), converted.frameCount()) - 4800;
		for ( size_t frame = 4800; frame < last; ++frame )
		{
			// Both waves are mono, so a frame index is also a sample index. The 16-bit operands
			// are promoted to int, so their difference cannot overflow; the division brings full
			// level to 1.
			const auto difference = (converted.data()[frame] - soxWave.data()[frame]) / 32767.0;
			squares += difference * difference;
		}
		// This is the root mean square of the difference. 0.002 is about 66 steps of the 16-bit
		// scale, against a tone that peaks near 16384.
		EXPECT_LT(std::sqrt(squares / static_cast< double >(last - 4800)), 0.002);
	}
}

TEST_F(WaveFileIOTest, WrittenFilesReadBackInSoxAndHere)
{
	OVALIS_REQUIRE_TOOL("sox");

	struct Case
	{
		const char * name;
		bool lossless;
		/* The packaged sox has no Opus reader. */
		bool soxReads;
	};

	const Case cases[] = {{"out.wav", true, true}, {"out.flac", true, true}, {"out.aiff", true, true}, {"out.ogg", false, true}, {"out.mp3", false, true}, {"out.opus", false, false}};
	// Half a second of sound: 24000 frames at 48000 Hz.
	const auto source = this->tone(24000, Channels::Stereo, 48000);

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		const auto path = m_scratch / testCase.name;
		ASSERT_TRUE(FileIO::write(source, path));

		if ( testCase.soxReads )
		{
			EXPECT_EQ(soxInfo(path, "-r", m_scratch), 48000);
			EXPECT_EQ(soxInfo(path, "-c", m_scratch), 2);
		}

		Wave< int16_t > back;
		ASSERT_TRUE(FileIO::read(path, back));
		EXPECT_EQ(back.frequency(), 48000U);
		EXPECT_EQ(back.channelCount(), 2);

		if ( testCase.lossless )
		{
			// Each lossless row of the table is also one that sox reads, so soxReads is not asked
			// again. A new lossless format without a sox reader would fail here.
			EXPECT_EQ(soxInfo(path, "-s", m_scratch), 24000);
			EXPECT_EQ(back.data(), source.data());
		}
		else
		{
			// A lossy coder changes the samples and may change the length, so only the pitch is
			// compared, to within about 5.9 Hz.
			EXPECT_NEAR(dominantFrequency(back, 4800, 8192), 440.0, 48000.0 / 8192.0);
		}
	}

	/* The WAV file has the canonical 44-byte header before its samples. */
	EXPECT_EQ(std::filesystem::file_size(m_scratch / "out.wav"), 44U + 24000U * 4U);
}

TEST_F(WaveFileIOTest, WAVFilesHaveTheCanonicalHeader)
{
	/* What the microphone recorder saves: mono 16-bit at 48 kHz, a 44-byte header, then the samples. */
	const auto path = m_scratch / "voice.wav";
	ASSERT_TRUE(FileIO::write(this->tone(1000, 1, 48000), path));
	const auto bytes = ScratchDirectory::read(path);
	// The fixed offsets below index into this string, so a wrong size has to end the test here.
	ASSERT_EQ(bytes.size(), 44U + 2000U);

	// Puts a little-endian number together from its lowest byte up: the bytes 80 BB 00 00 at
	// offset 24 give 0xBB80, which is 48000. The inner cast to uint8_t matters where char is
	// signed, since 0x80 would otherwise spread ones over the higher bits.
	const auto field = [&bytes] (size_t offset, size_t width) {
		uint32_t value = 0;
		for ( size_t index = 0; index < width; ++index )
		{
			value |= static_cast< uint32_t >(static_cast< uint8_t >(bytes[offset + index])) << (8 * index);
		}
		return value;
	};

	EXPECT_EQ(bytes.substr(0, 4), "RIFF");
	// The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header, plus the
	// samples.
	EXPECT_EQ(field(4, 4), 36U + 2000U);
	EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
	EXPECT_EQ(field(16, 4), 16U);
	// Format tag 1 is uncompressed PCM; the field after it is the channel count.
	EXPECT_EQ(field(20, 2), 1U);
	EXPECT_EQ(field(22, 2), 1U);
	EXPECT_EQ(field(24, 4), 48000U);
	// Bytes per second: 48000 frames of one 2-byte sample. The next field, 2, is the size of one
	// such frame.
	EXPECT_EQ(field(28, 4), 96000U);
	EXPECT_EQ(field(32, 2), 2U);
	EXPECT_EQ(field(34, 2), 16U);
	EXPECT_EQ(bytes.substr(36, 4), "data");
	EXPECT_EQ(field(40, 4), 2000U);
}

TEST_F(WaveFileIOTest, WritingNeverReplacesAFileUnlessAsked)
{
	const auto path = m_scratch / "record.wav";
	const auto first = this->tone(100, 1, 8000);
	ASSERT_TRUE(FileIO::write(first, path));
	const auto before = ScratchDirectory::read(path);

	CapturedLog log;
	EXPECT_FALSE(FileIO::write(this->tone(200, 1, 8000), path));
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::FileIO", "write(), the file '" + path.string() + "' already exists !"), 1U);
	EXPECT_EQ(ScratchDirectory::read(path), before);

	/* A failed encoding leaves the existing file too. */
	Wave< int16_t > manyChannels;
	// MP3 carries at most two channels, so a wave of 200 is valid in memory but cannot be encoded.
	// The target did not exist before the call and must not exist after it, not even as an empty
	// file.
	ASSERT_TRUE(manyChannels.initialize(10, 200, 8000));
	EXPECT_FALSE(FileIO::write(manyChannels, m_scratch / "record.mp3"));
	EXPECT_FALSE(std::filesystem::exists(m_scratch / "record.mp3"));

	// The third argument allows the replacement. The new tone has 200 frames and the old one 100,
	// so the length read back tells which of them is in the file.
	ASSERT_TRUE(FileIO::write(this->tone(200, 1, 8000), path, true));
	Wave< int16_t > back;
	ASSERT_TRUE(FileIO::read(path, back));
	EXPECT_EQ(back.frameCount(), 200U);

	/* Nothing but the target is left beside it. */
	size_t entries = 0;
	for ( const auto & entry : std::filesystem::directory_iterator{m_scratch.path()} )
	{
		// Marks the loop variable as used, which keeps the compiler from warning about it.
		static_cast< void >(entry);
		++entries;
	}
	EXPECT_EQ(entries, 1U);
}

TEST_F(WaveFileIOTest, ReadOnlyAndUnknownFormatsAreRefused)
{
	const auto wave = this->tone(100, 1, 8000);

	struct Case
	{
		const char * name;
		const char * reason;
	};

	// The song.MIDI row expects 'midi' in its message: the extension is reported in lower case,
	// while the path keeps its own spelling.
	const Case cases[] = {
		{"song.mid", "the format 'mid' of '{}' is read-only"},
		{"song.MIDI", "the format 'midi' of '{}' is read-only"},
		{"sound.json", "the format 'json' of '{}' is read-only"},
		{"sound.xyz", "the file '{}' format is not handled"},
		{"noextension", "the file '{}' format is not handled"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		const auto path = m_scratch / testCase.name;
		std::string reason{testCase.reason};
		// The path is known only at run time, so it takes the place of the braces here. Each
		// reason must hold them once: without them find() gives npos and replace() throws.
		reason.replace(reason.find("{}"), 2, path.string());

		CapturedLog log;
		EXPECT_FALSE(FileIO::write(wave, path));
		EXPECT_EQ(log.count(Severity::Error, "WaveFactory::FileIO", "write(), " + reason + " !"), 1U);
		EXPECT_FALSE(std::filesystem::exists(path));
	}

	CapturedLog log;
	// A default-constructed wave has no samples. Its refusal logs a single entry and no other.
	EXPECT_FALSE(FileIO::write(Wave< int16_t >{}, m_scratch / "empty.wav"));
	EXPECT_EQ(log.size(), 1U);
}

TEST_F(WaveFileIOTest, ReadersAreChosenByTheExtensionInAnyCase)
{
	/* A script renders at the options' frequency. */
	const auto script = m_scratch.write("beep.JSON", R"({"Duration": 0.5, "Steps": [{"Operation": "sine", "Frequency": 880, "Amplitude": 0.5}]})");
	// This one wave goes through all the reads below. The two failing reads at the end are checked
	// by what it still holds from the MIDI rendering: 48000 Hz and two channels.
	Wave< int16_t > wave;
	ReadOptions options;
	options.frequency = 22050;
	ASSERT_TRUE(FileIO::read(script, wave, options));
	EXPECT_EQ(wave.frequency(), 22050U);
	EXPECT_EQ(wave.frameCount(), 11025U);

	/* A MIDI file without a soundfont: additive synthesis at the options' frequency. */
	const auto bytes = Ovl::Tests::WaveTesting::twoNoteFile();
	const auto midi = m_scratch / "tune.MID";
	ASSERT_TRUE(Ovl::Base::IO::filePutContents(midi, bytes));
	// No options are passed this time, so the rendering takes the default frequency, 48000 Hz, and
	// no soundfont.
	ASSERT_TRUE(FileIO::read(midi, wave));
	EXPECT_EQ(wave.frequency(), 48000U);
	EXPECT_EQ(wave.channelCount(), 2);
	EXPECT_GT(peak(wave, 24000, 48000), 0.02F);

	/* The missing file is told apart from the unreadable one. */
	CapturedLog log;
	const auto missing = m_scratch / "missing.wav";
	EXPECT_FALSE(FileIO::read(missing, wave));
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::FileIO", "read(), the file '" + missing.string() + "' doesn't exist !"), 1U);
	EXPECT_EQ(wave.frequency(), 48000U) << "a failed read leaves the wave";

	log.clear();
	const auto garbage = m_scratch.write("noise.wav", "this is not a sound file at all");
	EXPECT_FALSE(FileIO::read(garbage, wave));
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::FileIO", "read(), unable to read '" + garbage.string() + "' !"), 1U);
	EXPECT_EQ(wave.channelCount(), 2);
}

TEST_F(WaveFileIOTest, MIDIFilesRenderThroughTheOptionsSoundfont)
{
	OVALIS_REQUIRE_FILE(GeneralMIDIBank);

	const auto midi = m_scratch / "tune.mid";
	ASSERT_TRUE(Ovl::Base::IO::filePutContents(midi, Ovl::Tests::WaveTesting::twoNoteFile()));

	ReadOptions options;
	options.soundfont = Soundfont::fromFile(GeneralMIDIBank);
	// Without a soundfont the file would still render, by additive synthesis, and the pitch check
	// below could pass without the bank being used.
	ASSERT_NE(options.soundfont, nullptr);
	options.frequency = 44100;

	Wave< int16_t > wave;
	ASSERT_TRUE(FileIO::read(midi, wave, options));
	EXPECT_EQ(wave.frequency(), 44100U);
	// Frame 26460 is at 0.6 s, and 8192 frames last 0.19 s, so the window lies inside the first
	// note, which sounds from 0.5 to 1.0 s.
	EXPECT_NEAR(dominantFrequency(wave, 26460, 8192), 440.0, 44100.0 / 8192.0);
}

/* What a player cannot take is refused from the header, before anything is decoded, naming the cause: more channels
 * than it takes (an 8-channel 96 kHz FLAC made by sox), and an AU header that declares more samples than the file
 * holds. A header-only read of a file that is taken decodes nothing and leaves the wave untouched. */
TEST_F(WaveFileIOTest, WhatThePlayerCannotTakeIsRefusedFromTheHeader)
{
	OVALIS_REQUIRE_TOOL("sox");

	const auto eight = m_scratch / "eight.flac";
	ASSERT_EQ(runTool({"sox", "-n", "-r", "96000", "-c", "8", "-b", "16", eight.string(), "synth", "2", "sine", "440", "vol", "0.5"}), 0);
	const auto stereo = this->soxTone("stereo.wav", 44100, 2, 0.5);
	const auto au = this->soxTone("small.au", 8000, 1, 0.25);
	ASSERT_EQ(soxInfo(au, "-s", m_scratch), 2000);

	/* The AU data offset (big-endian, at byte 4) moved to 1 GiB, past the file's 2,000 samples; and the data size
	 * (at byte 8) raised to 1 GiB, which the library reads as the samples that are there. */
	const auto bytes = ScratchDirectory::read(au);
	// The edits below overwrite bytes 4 to 11, so the file must reach past them.
	ASSERT_GT(bytes.size(), 12U);
	auto farOffset = bytes;
	// In a big-endian field the first byte is the highest: 40 00 00 00 is 1073741824, the number
	// that the expected message names.
	farOffset[4] = '\x40';
	farOffset[5] = farOffset[6] = farOffset[7] = '\0';
	const auto claims = m_scratch.write("claims.au", farOffset);
	auto largeSize = bytes;
	largeSize[8] = '\x40';
	largeSize[9] = largeSize[10] = largeSize[11] = '\0';
	const auto sized = m_scratch.write("sized.au", largeSize);

	struct Case
	{
		const char * name;
		std::filesystem::path path;
		// 0 sets no bound, as the third row shows: eight channels are then taken.
		uint8_t maximumChannels;
		bool headerOnly;
		bool readable;
		// Left empty where the file is taken, which skips the message checks.
		std::string message;
	};

	const Case cases[]{
		{"8 channels for a stereo player", eight, 2, false, false, "FileFormatSNDFile::readStream(), the file holds 8 channels, more than the 2 its player takes (refused before decoding) !"},
		{"8 channels, header only", eight, 2, true, false, "the file holds 8 channels, more than the 2 its player takes"},
		{"8 channels for any player", eight, 0, true, true, {}},
		{"stereo, header only", stereo, 2, true, true, {}},
		{"an AU header past its file", claims, 0, false, false, "FileFormatSNDFile::readStream(), the AU header puts its samples at byte 1073741824, past the end of the file's " + std::to_string(bytes.size()) + " bytes !"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		ReadOptions options;
		options.maximumChannels = testCase.maximumChannels;
		options.headerOnly = testCase.headerOnly;
		Wave< int16_t > wave;
		CapturedLog log;

		EXPECT_EQ(FileIO::read(testCase.path, wave, options), testCase.readable);
		EXPECT_FALSE(wave.isValid()) << "a refusal or a header-only read decodes nothing";

		// Looks for the text anywhere in an entry, so a row may give only the cause and leave out
		// the words around it.
		const auto containing = [&log] (std::string_view text) {
			const auto entries = log.entries();

			return std::count_if(entries.begin(), entries.end(), [text] (const CapturedLog::Entry & entry) { return entry.severity == Severity::Error && entry.message.find(text) != std::string::npos; });
		};

		if ( !testCase.message.empty() )
		{
			// The cause must be logged exactly once, and the general message about a file without
			// sound must not be added to it.
			EXPECT_EQ(containing(testCase.message), 1);
			EXPECT_EQ(containing("the file holds no sound"), 0);
		}
	}

	/* The same files read whole where nothing bounds them; the AU of a large data size reads its 2,000 samples. */
	Wave< int16_t > wave;
	ASSERT_TRUE(FileIO::read(eight, wave));
	EXPECT_EQ(wave.channelCount(), 8);
	EXPECT_EQ(wave.frameCount(), static_cast< size_t >(soxInfo(eight, "-s", m_scratch)));
	ASSERT_TRUE(FileIO::read(sized, wave));
	EXPECT_EQ(wave.frameCount(), 2000U);
}

TEST_F(WaveFileIOTest, HostileAndOversizedFilesFailWithAMessage)
{
	/* Every truncation of a small WAV file: a refusal with a message, or fewer frames, never a crash. */
	const auto source = this->tone(64, Channels::Stereo, 8000);
	const auto path = m_scratch / "small.wav";
	ASSERT_TRUE(FileIO::write(source, path));
	const auto bytes = ScratchDirectory::read(path);

	// 64 stereo frames make 44 + 256 = 300 bytes, so the cuts run from 0 to 299 and fall in the
	// header as well as in the samples.
	for ( size_t length = 0; length < bytes.size(); ++length )
	{
		SCOPED_TRACE(length);
		const auto cut = m_scratch.write("cut.wav", std::string_view{bytes}.substr(0, length));
		Wave< int16_t > wave;
		CapturedLog log;

		if ( FileIO::read(cut, wave) )
		{
			EXPECT_LE(wave.frameCount(), 64U);
			EXPECT_EQ(wave.channelCount(), 2);
		}
		else
		{
			EXPECT_GE(log.size(), 1U);
			EXPECT_FALSE(wave.isValid());
		}
	}

	/* Headers that lie: no channel, an absurd rate, a data size far past the end. */
	const auto header = [] (uint16_t channels, uint32_t rate, uint32_t dataBytes) {
		Ovl::Tests::ByteBuilder builder;
		builder.text("RIFF").u32(36 + dataBytes).text("WAVE").text("fmt ").u32(16).u16(1).u16(channels).u32(rate)
			.u32(rate * channels * 2).u16(static_cast< uint16_t >(channels * 2)).u16(16).text("data").u32(dataBytes).zeros(64);
		return builder.bytes();
	};

	struct Case
	{
		const char * name;
		std::string bytes;
		bool readable;
	};

	const Case cases[] = {
		{"no channel", header(0, 8000, 64), false},
		{"absurd rate", header(1, 0xFFFFFFF0U, 64), false},
		{"data size past the end", header(2, 8000, 0xFFFFFFF0U), true},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		Wave< int16_t > wave;
		CapturedLog log;
		const auto result = FileIO::read(m_scratch.write("lying.wav", testCase.bytes), wave);
		EXPECT_EQ(result, testCase.readable);
		// An entry is expected exactly when the file is refused; the overlong data size is
		// accepted without a word in the log.
		EXPECT_EQ(log.size() > 0, !testCase.readable);
		if ( result )
		{
			// A stereo frame takes 4 bytes, so the 64 bytes present are 16 frames.
			EXPECT_EQ(wave.frameCount(), 16U) << "only the samples that are there";
		}
	}

	/* The read limits refuse a long file before decoding it whole. */
	ReadOptions options;
	// At 8000 Hz this allows 16 frames, while small.wav, which the cuts above left whole, holds
	// 64, or 0.008 s.
	options.limits.maximumDuration = 0.002;
	Wave< int16_t > wave;
	CapturedLog log;
	EXPECT_FALSE(FileIO::read(path, wave, options));
	EXPECT_FALSE(wave.isValid());
	EXPECT_GE(log.size(), 1U);
}
