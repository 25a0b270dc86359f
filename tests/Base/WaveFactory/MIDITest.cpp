/*
 * Parses small MIDI files built in memory and renders them by additive synthesis and through a
 * SoundFont bank. The sequence tests fix how ticks, tempos, time divisions and running status
 * become events in seconds; the rendering tests take a parsed sequence and measure level and pitch
 * in chosen stretches of the wave. The recurring input is twoNoteFile(), whose notes sound from
 * 0.5 to 1.0 s and from 2.0 to 2.5 s in a sequence of 3 s. A refusal is a false or null result,
 * mostly checked together with the entries of a CapturedLog made before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Base/WaveFactory/AdditiveSynthesis.hpp"
#include "Base/WaveFactory/MIDISequence.hpp"
#include "Base/WaveFactory/Soundfont.hpp"
#include "Support/CapturedLog.hpp"
#include "WaveTesting.hpp"

using namespace Ovl::Base::WaveFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;
using Ovl::Tests::WaveTesting::dominantFrequency;
using Ovl::Tests::WaveTesting::GeneralMIDIBank;
using Ovl::Tests::WaveTesting::MIDIFileBuilder;
using Ovl::Tests::WaveTesting::peak;
using Ovl::Tests::WaveTesting::twoNoteFile;

namespace
{
	constexpr uint32_t Rate{48000};

	size_t
	frameAt (double seconds)
	{
		return static_cast< size_t >(seconds * Rate);
	}

	/** @brief The two notes of twoNoteFile() sound, and the silences around them hold. */
	void
	expectTwoNotes (const Wave< int16_t > & wave, double quietAfterFirst, double quietAfterSecond)
	{
		EXPECT_EQ(wave.channelCount(), 2);
		EXPECT_EQ(wave.frequency(), Rate);
		EXPECT_GE(wave.duration(), 2.5);

		EXPECT_LT(peak(wave, 0, frameAt(0.49)), 1e-4F) << "silence before the first note";
		EXPECT_GT(peak(wave, frameAt(0.55), frameAt(0.95)), 0.02F) << "the first note";
		// The note ends at 1.0 s, but its release goes on for a time that depends on the
		// synthesiser. The caller therefore says when quiet begins: 1.26 s for the additive one,
		// 1.3 s for the bank.
		EXPECT_LT(peak(wave, frameAt(quietAfterFirst), frameAt(1.99)), 2e-3F) << "silence between the notes";
		EXPECT_GT(peak(wave, frameAt(2.05), frameAt(2.45)), 0.02F) << "the second note";
		EXPECT_LT(peak(wave, frameAt(quietAfterSecond), wave.frameCount()), 2e-3F) << "silence after the last note";

		/* The strongest component of each note is a harmonic of its pitch: A4, then E5. */
		for ( const auto & [start, pitch] : {std::pair{0.55, 440.0}, std::pair{2.05, 659.26}} )
		{
			// 16384 frames last 0.34 s, so each window stays inside its half-second note. An
			// overtone may be stronger than the fundamental: 880 Hz over 440 Hz gives 2 and
			// passes. The lower bound rules out a ratio near 0, which would also be close to a
			// whole number.
			const auto ratio = dominantFrequency(wave, frameAt(start), 16384) / pitch;
			EXPECT_GE(ratio, 0.99);
			EXPECT_NEAR(ratio, std::round(ratio), 0.01) << "at " << start << " s";
		}
	}
}

TEST(MIDISequenceTest, EventsAreTimedInSeconds)
{
	MIDISequence sequence;
	ASSERT_TRUE(sequence.parse(twoNoteFile()));

	const auto & events = sequence.events();
	ASSERT_EQ(events.size(), 5U);
	// kind() is the upper half of the status byte; 0xC is a program change.
	EXPECT_EQ(events[0].kind(), 0xC);
	EXPECT_DOUBLE_EQ(events[1].time, 0.5);
	EXPECT_DOUBLE_EQ(events[2].time, 1.0);
	EXPECT_DOUBLE_EQ(events[3].time, 2.0);
	/* Running status: the last message repeats the note-on status with velocity 0. */
	EXPECT_EQ(events[4].status, 0x90);
	EXPECT_EQ(events[4].data1, 76);
	EXPECT_EQ(events[4].data2, 0);
	EXPECT_DOUBLE_EQ(events[4].time, 2.5);
	// The duration runs on past the last event, at 2.5 s, to the end of the track.
	EXPECT_DOUBLE_EQ(sequence.duration(), 3.0);
}

TEST(MIDISequenceTest, TemposTrackFormatsAndSMPTEDivisions)
{
	/* Format 1: the tempo track halves the quarter note after the first beat; it applies to the other track. */
	MIDIFileBuilder format1{1, 480};
	format1.track().tempo(0, 500000).tempo(960, 250000).end();
	format1.track().event(480, {0x91, 60, 90}).event(960, {0x81, 60, 0}).end();
	MIDISequence sequence;
	ASSERT_TRUE(sequence.parse(format1.bytes()));
	ASSERT_EQ(sequence.events().size(), 2U);
	EXPECT_DOUBLE_EQ(sequence.events()[0].time, 0.5);
	// This is tick 1440. The first 960 ticks are two quarter notes of 0.5 s, and the other 480 are
	// one quarter note of 0.25 s at the new tempo.
	EXPECT_DOUBLE_EQ(sequence.events()[1].time, 1.25);
	EXPECT_EQ(sequence.events()[1].channel(), 1);

	/* Format 2: the tracks play one after the other. */
	MIDIFileBuilder format2{2, 480};
	format2.track().event(0, {0x90, 60, 90}).event(480, {0x80, 60, 0}).end(480);
	format2.track().event(0, {0x90, 62, 90}).event(480, {0x80, 62, 0}).end();
	// The same sequence is parsed into again, and the count of 4 shows that the two events of the
	// format 1 file are gone.
	ASSERT_TRUE(sequence.parse(format2.bytes()));
	ASSERT_EQ(sequence.events().size(), 4U);
	// Without a tempo event a quarter note lasts 0.5 s. The first track ends at tick 960, 480 past
	// its last note-off, so the second one starts at 1.0 s.
	EXPECT_DOUBLE_EQ(sequence.events()[2].time, 1.0);
	EXPECT_DOUBLE_EQ(sequence.duration(), 1.5);

	/* 25 frames per second of 40 ticks: 1000 ticks per second, whatever the tempo. */
	MIDIFileBuilder smpte{0, 0xE728};
	// 0xE7 is -25 as a signed byte, which gives the frame rate, and 0x28 is 40. The tempo event is
	// there to have no effect: tick 500 stays at 0.5 s.
	smpte.track().tempo(0, 250000).event(500, {0x90, 60, 90}).end(250);
	ASSERT_TRUE(sequence.parse(smpte.bytes()));
	EXPECT_DOUBLE_EQ(sequence.events()[0].time, 0.5);
	EXPECT_DOUBLE_EQ(sequence.duration(), 0.75);

	/* System exclusive messages and other meta events are skipped; an unknown chunk is passed over. */
	MIDIFileBuilder extras{0, 96};
	extras.track().event(0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}).event(0, {0xFF, 0x03, 0x02, 'h', 'i'}).event(96, {0xE0, 0x00, 0x40})
		.event(0, {0xFF, 0x01, 0x01, '!'}).event(0, {0x10, 0x40}).end();
	auto bytes = extras.bytes();
	const std::vector< std::byte > unknown{std::byte{'X'}, std::byte{'Y'}, std::byte{'Z'}, std::byte{'W'}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{1}, std::byte{0x55}};
	// The header chunk takes 14 bytes, so the unknown chunk lands between it and the track. It has
	// a 4-byte name, a big-endian length of 1 and one byte of data.
	bytes.insert(bytes.begin() + 14, unknown.begin(), unknown.end());
	ASSERT_TRUE(sequence.parse(bytes));
	// Two pitch bends are left: the one written with its status byte, and the pair 0x10, 0x40,
	// which relies on the running status.
	ASSERT_EQ(sequence.events().size(), 2U);
	EXPECT_EQ(sequence.events()[0].kind(), 0xE);
	EXPECT_EQ(sequence.events()[1].status, 0xE0) << "a meta event keeps the running status";
}

TEST(MIDISequenceTest, MalformedFilesAreRefusedWithAMessage)
{
	const auto valid = twoNoteFile();
	// Changes one byte of a copy, so the cases do not affect each other. The format is at offset
	// 8, the track count at 10, the division at 12 and the track's length at 18, each with its
	// high byte first.
	const auto withByte = [&valid] (size_t offset, uint8_t value) {
		auto copy = valid;
		copy[offset] = static_cast< std::byte >(value);
		return copy;
	};
	/* The first event of the track (delta 0, 0xFF 0x51 …) begins at offset 22. */
	struct Case
	{
		const char * name;
		std::vector< std::byte > bytes;
		// Null where only the number of entries and their tag are checked, not the wording.
		const char * message;
	};

	// A delta-time byte with its top bit set, such as 0x81, says that another follows, so five in
	// a row pass the limit of four. The zero division needs a second edit because withByte()
	// changes only one of its two bytes.
	const Case cases[] = {
		{"not a MIDI file", withByte(0, 'R'), "MIDISequence::parse(), the file does not start with a MIDI header !"},
		{"unknown format", withByte(9, 3), "MIDISequence::parse(), the format 3 is unknown !"},
		{"no track", withByte(11, 0), "MIDISequence::parse(), the track count 0 lies outside [1, 4096] !"},
		{"zero division", [&] { auto copy = withByte(12, 0); copy[13] = std::byte{0}; return copy; }(), "MIDISequence::parse(), the time division is 0 ticks per quarter note !"},
		{"track longer than the file", withByte(20, 0x7F), nullptr},
		{"data byte without a status", withByte(23, 0x40), "MIDISequence::parse(), a data byte at offset 23 follows no status byte !"},
		{"system common status", withByte(23, 0xF4), "MIDISequence::parse(), an unexpected status byte 0xf4 at offset 24 !"},
		{"data byte above 127", withByte(31, 0x80), nullptr},
		{"delta time of five bytes", [&] { auto copy = valid; for ( size_t index = 22; index < 27; ++index ) { copy[index] = std::byte{0x81}; } return copy; }(), "MIDISequence::parse(), a delta time at offset 22 is truncated or longer than 4 bytes !"},
		{"larger than the limit", std::vector< std::byte >(MIDISequence::MaximumFileSize + 1), nullptr},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		MIDISequence sequence;
		CapturedLog log;

		EXPECT_FALSE(sequence.parse(testCase.bytes));
		EXPECT_TRUE(sequence.events().empty());
		const auto entries = log.entries();
		ASSERT_EQ(entries.size(), 1U);
		EXPECT_EQ(entries[0].tag, "WaveFactory::MIDISequence");

		if ( testCase.message != nullptr )
		{
			EXPECT_EQ(entries[0].message, testCase.message);
		}
	}
}

TEST(MIDISequenceTest, EveryTruncationIsRefused)
{
	const auto bytes = twoNoteFile();

	// The lengths go from an empty input to one byte short of the whole, so losing only the last
	// byte must be refused too.
	for ( size_t length = 0; length < bytes.size(); ++length )
	{
		SCOPED_TRACE(length);
		MIDISequence sequence;
		CapturedLog log;

		EXPECT_FALSE(sequence.parse(std::span{bytes.data(), length}));
		EXPECT_EQ(log.size(), 1U);
	}
}

TEST(AdditiveSynthesisTest, NotesSoundInTheirTimeRangesOnly)
{
	MIDISequence sequence;
	ASSERT_TRUE(sequence.parse(twoNoteFile()));

	Wave< int16_t > wave;
	CapturedLog log;
	ASSERT_TRUE(renderAdditive(sequence, wave, Rate));
	EXPECT_EQ(log.size(), 0U);

	/* The piano family releases over 0.25 s. */
	expectTwoNotes(wave, 1.26, 2.76);
	EXPECT_NEAR(wave.duration(), 3.0, 0.01);
}

TEST(AdditiveSynthesisTest, ControllersAndPercussionShapeTheNotes)
{
	/* Pan hard left on channel 0, a drum on channel 10, a note held by the pedal past its note-off. */
	MIDIFileBuilder builder{0, 480};
	// With no tempo event 240 ticks last 0.25 s. The left note sounds from 0 to 0.25 s, the drum
	// and note 72 start at 0.5 s, note 72 is released at 0.75 s and the pedal at 1.25 s. The low
	// half of 0x99 is 9, which is channel 10 when counted from one.
	builder.track()
		.event(0, {0xB0, 10, 0})
		.event(0, {0x90, 60, 127})
		.event(240, {0x80, 60, 0})
		.event(240, {0x99, 38, 127})
		.event(0, {0xB1, 64, 127})
		.event(0, {0x91, 72, 100})
		.event(240, {0x81, 72, 0})
		.event(480, {0xB1, 64, 0})
		.end(480);

	MIDISequence sequence;
	ASSERT_TRUE(sequence.parse(builder.bytes()));
	Wave< int16_t > wave;
	ASSERT_TRUE(renderAdditive(sequence, wave, Rate));

	EXPECT_GT(peak(wave, 0, frameAt(0.24), 0), 0.05F);
	// The last argument picks the channel, 1 being the right one. Hard left has to give exact
	// zeros there, not just a low level.
	EXPECT_EQ(peak(wave, 0, frameAt(0.24), 1), 0.0F) << "panned hard left";
	EXPECT_GT(peak(wave, frameAt(0.5), frameAt(0.55), 1), 0.05F) << "the drum and the held note";
	EXPECT_GT(peak(wave, frameAt(1.0), frameAt(1.2), 1), 0.01F) << "the pedal holds the note after its note-off at 0.75 s";
	// The pedal goes up at 1.25 s, so the held note has 0.4 s to fade; the sequence itself lasts
	// until 1.75 s.
	EXPECT_LT(peak(wave, frameAt(1.65), wave.frameCount()), 1e-4F);
}

TEST(AdditiveSynthesisTest, RefusalsBeforeRendering)
{
	MIDISequence sequence;
	ASSERT_TRUE(sequence.parse(twoNoteFile()));
	Wave< int16_t > wave;
	CapturedLog log;

	EXPECT_FALSE(renderAdditive(sequence, wave, 500));
	// The sequence lasts 3.0 s, over the 2.0 s allowed here. In the next call the duration fits,
	// but 144000 frames are far more than 1000.
	EXPECT_FALSE(renderAdditive(sequence, wave, Rate, RenderLimits{2.0, size_t{1} << 28}));
	EXPECT_FALSE(renderAdditive(sequence, wave, Rate, RenderLimits{1800.0, 1000}));

	std::stop_source stop;
	// The stop is requested before the call, so the outcome does not depend on timing.
	stop.request_stop();
	EXPECT_FALSE(renderAdditive(sequence, wave, Rate, {}, stop.get_token()));
	EXPECT_EQ(log.size(), 4U);
	EXPECT_FALSE(wave.isValid());

	/* Thousands of notes held together: refused by the work they would take. */
	MIDIFileBuilder crowd{0, 480};
	auto & track = crowd.track();
	// No note-off follows, so all 400 notes are held from tick 0 to the end, above the 256 allowed
	// on average. Channel and key repeat together after 128 steps, so the same key is struck three
	// or four times on its channel.
	for ( size_t index = 0; index < 400; ++index )
	{
		track.event(0, {static_cast< uint8_t >(0x90 | (index % 16)), static_cast< uint8_t >(index % 128), 100});
	}
	track.end(960);
	ASSERT_TRUE(sequence.parse(crowd.bytes()));
	log.clear();
	EXPECT_FALSE(renderAdditive(sequence, wave, Rate));
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::AdditiveSynthesis", "renderAdditive(), the notes would sound more than 256 voices at a time on average !"), 1U);

	/* A long rest between two notes is refused by its length, not rendered. */
	MIDIFileBuilder builder{0, 1};
	// At one tick per quarter note, 0x0FFFFFFF ticks of 0.5 s make about 134 million seconds. It
	// is the largest delta time that four bytes of 7 bits can hold.
	builder.track().event(0, {0x90, 60, 100}).event(0x0FFFFFFF, {0x80, 60, 0}).end();
	ASSERT_TRUE(sequence.parse(builder.bytes()));
	log.clear();
	EXPECT_FALSE(renderAdditive(sequence, wave, Rate));
	EXPECT_EQ(log.size(), 1U);
}

TEST(SoundfontTest, TheGeneralMIDIBankRendersTheNotes)
{
	OVALIS_REQUIRE_FILE(GeneralMIDIBank);

	const auto bank = Soundfont::fromFile(GeneralMIDIBank);
	ASSERT_NE(bank, nullptr);
	EXPECT_GT(bank->presetCount(), 128);
	EXPECT_EQ(bank->presetName(0), "Yamaha Grand Piano");
	// Valid indexes run from 0 to presetCount() - 1; the one just outside at either end gives an
	// empty name.
	EXPECT_TRUE(bank->presetName(-1).empty());
	EXPECT_TRUE(bank->presetName(bank->presetCount()).empty());

	MIDISequence sequence;
	ASSERT_TRUE(sequence.parse(twoNoteFile()));
	Wave< int16_t > wave;
	ASSERT_TRUE(bank->render(sequence, wave, Rate));
	expectTwoNotes(wave, 1.3, 2.9);

	/* Another frequency rebuilds the synthesiser; the same again reuses it. */
	Wave< int16_t > lower;
	ASSERT_TRUE(bank->render(sequence, lower, 22050));
	EXPECT_EQ(lower.frequency(), 22050U);
	// Frame 13230 is at 0.6 s and the window lasts 0.37 s, so it ends before the first note does
	// at 1.0 s.
	EXPECT_NEAR(dominantFrequency(lower, 13230, 8192), 440.0, 6.0);

	CapturedLog log;
	EXPECT_FALSE(bank->render(sequence, wave, 4000));
	// The sequence lasts 3.0 s and is still refused under a limit of 4.0 s: the bank's check takes
	// in more than the sequence's own duration.
	EXPECT_FALSE(bank->render(sequence, wave, Rate, RenderLimits{4.0, size_t{1} << 28}));
	EXPECT_EQ(log.size(), 2U);
	EXPECT_EQ(wave.frequency(), Rate) << "a refused rendering leaves the wave";
}

TEST(SoundfontTest, BytesThatAreNotABankAreRefused)
{
	CapturedLog log;
	EXPECT_EQ(Soundfont::fromBytes({}), nullptr);

	std::vector< std::byte > riff(64, std::byte{0});
	// The length is given because the text holds zero bytes, at which a plain C string would end.
	// 0x38 is 56, the 64 bytes less the first 8, so the outer size is right and only the contents
	// are missing.
	const std::string header{"RIFF\x38\0\0\0sfbkLIST", 16};
	std::transform(header.begin(), header.end(), riff.begin(), [] (char value) { return static_cast< std::byte >(value); });
	EXPECT_EQ(Soundfont::fromBytes(riff), nullptr);
	EXPECT_EQ(Soundfont::fromFile("/nonexistent/bank.sf2"), nullptr);
	EXPECT_GE(log.size(), 3U);
}

TEST(SoundfontTest, TruncatedBanksAndStopsAreRefused)
{
	OVALIS_REQUIRE_FILE(GeneralMIDIBank);

	/* The start of a real bank: its chunk sizes promise more than there is. */
	std::vector< std::byte > bytes;
	ASSERT_TRUE(Ovl::Base::IO::fileGetRange(GeneralMIDIBank, 0, 1 << 20, bytes));

	// Each length lies within the 1 MiB read above, which keeps the end iterator inside the
	// vector.
	for ( const size_t length : {size_t{4}, size_t{12}, size_t{100}, size_t{4096}, size_t{1} << 20} )
	{
		SCOPED_TRACE(length);
		CapturedLog log;
		EXPECT_EQ(Soundfont::fromBytes({bytes.begin(), bytes.begin() + static_cast< std::ptrdiff_t >(length)}), nullptr);
		EXPECT_GE(log.count(Severity::Error, "WaveFactory::Soundfont", "Soundfont::fromBytes(), the bytes are not a valid SoundFont 2 bank !"), 1U);
	}

	const auto bank = Soundfont::fromFile(GeneralMIDIBank);
	ASSERT_NE(bank, nullptr);
	MIDISequence sequence;
	ASSERT_TRUE(sequence.parse(twoNoteFile()));
	std::stop_source stop;
	stop.request_stop();
	Wave< int16_t > wave;
	CapturedLog log;
	EXPECT_FALSE(bank->render(sequence, wave, Rate, {}, stop.get_token()));
	EXPECT_FALSE(wave.isValid());
	// A stop is logged as a warning, unlike the refusals above, which are errors.
	EXPECT_EQ(log.count(Severity::Warning, "WaveFactory::Soundfont", "Soundfont::render(), stopped before the end !"), 1U);
}
