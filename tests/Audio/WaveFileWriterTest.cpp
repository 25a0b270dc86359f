/*
 * Checks a 16-bit PCM wave writer by reading back the bytes it leaves on disk. Each case follows
 * the same path: open a file in a scratch directory, append interleaved samples, call finish, then
 * compare the 44-byte header and the data that follows. The sizes are read only after finish,
 * because they depend on how much was appended. The other cases cover refused opens, the data
 * limit and a write that the system rejects.
 */
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/WaveFileWriter.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Audio::WaveFileWriter;
		using AudioTesting::readBytes;
		using AudioTesting::littleEndianField;

		// Gives samples that rise by one from -32768 and wrap after 65536 values. Neighbours
		// always differ, so a lost, repeated or shifted sample shows up in a byte comparison.
		std::vector< int16_t >
		ramp (size_t count)
		{
			std::vector< int16_t > samples(count);

			for ( size_t index = 0; index < count; ++index )
			{
				// The inner cast to int comes before the subtraction: in size_t, 0 - 32768 would
				// wrap to a huge value. Index 0 gives -32768 and index 65535 gives 32767.
				samples[index] = static_cast< int16_t >(static_cast< int >(index % 65536) - 32768);
			}

			return samples;
		}

		/* The header of each layout the two writers of the engine produce, checked field by field once completed. */
		TEST(WaveFileWriterTest, WritesTheCanonicalHeaderAndCompletesBothSizes)
		{
			struct Case
			{
				uint16_t channels;
				uint32_t frequency;
				// Bytes per second, the frequency times the block size: 48000 * 12 = 576000 for
				// six channels.
				uint32_t byteRate;
				uint32_t blockAlign;
			};

			constexpr Case cases[]{
				{1, 48000, 96000, 2},
				{2, 48000, 192000, 4},
				{6, 48000, 576000, 12},
				{2, 44100, 176400, 4}
			};

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(item.channels);
				ScratchDirectory scratch;
				const auto path = scratch / "out.wav";
				// 300 whole frames whatever the layout. Six channels give 1800 samples, hence 3600
				// data bytes and a file of 3644.
				const auto samples = ramp(static_cast< size_t >(item.channels) * 300);
				WaveFileWriter writer{item.channels, item.frequency};

				ASSERT_EQ(writer.open(path), WaveFileWriter::OpenResult::Opened);
				ASSERT_EQ(writer.append(samples.data(), samples.size()), WaveFileWriter::AppendResult::Written);
				ASSERT_TRUE(writer.finish());

				const auto bytes = readBytes(path);
				const auto dataBytes = static_cast< uint32_t >(samples.size() * 2);
				ASSERT_EQ(bytes.size(), 44U + dataBytes);
				EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
				// The RIFF size leaves out its own tag and size field, 8 bytes in all, so it is 44
				// - 8 = 36 plus the data.
				EXPECT_EQ(littleEndianField(bytes, 4), 36U + dataBytes);
				EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
				EXPECT_EQ(littleEndianField(bytes, 16), 16U);
				EXPECT_EQ(littleEndianField(bytes, 20, 2), 1U);
				EXPECT_EQ(littleEndianField(bytes, 22, 2), item.channels);
				EXPECT_EQ(littleEndianField(bytes, 24), item.frequency);
				EXPECT_EQ(littleEndianField(bytes, 28), item.byteRate);
				EXPECT_EQ(littleEndianField(bytes, 32, 2), item.blockAlign);
				EXPECT_EQ(littleEndianField(bytes, 34, 2), 16U);
				EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
				EXPECT_EQ(littleEndianField(bytes, 40), dataBytes);
				EXPECT_EQ(std::memcmp(bytes.data() + 44, samples.data(), dataBytes), 0);
			}
		}

		TEST(WaveFileWriterTest, AFileClosedBeforeAnySampleHoldsTheBareHeader)
		{
			ScratchDirectory scratch;
			WaveFileWriter writer{1, 48000};

			ASSERT_EQ(writer.open(scratch / "empty.wav"), WaveFileWriter::OpenResult::Opened);
			ASSERT_TRUE(writer.finish());

			const auto bytes = readBytes(scratch / "empty.wav");
			ASSERT_EQ(bytes.size(), 44U);
			EXPECT_EQ(littleEndianField(bytes, 4), 36U);
			EXPECT_EQ(littleEndianField(bytes, 40), 0U);
		}

		TEST(WaveFileWriterTest, RefusesAnExistingFileAndLeavesItAsItWas)
		{
			ScratchDirectory scratch;
			const auto path = scratch.write("taken.wav", "someone else's recording");
			WaveFileWriter writer{2, 48000};

			EXPECT_EQ(writer.open(path), WaveFileWriter::OpenResult::AlreadyExists);
			EXPECT_FALSE(writer.isOpen());
			// With no file opened there is nothing to complete, so finish reports failure.
			EXPECT_FALSE(writer.finish());

			const auto bytes = readBytes(path);
			EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "someone else's recording");

			// The same writer can try again after a refusal. A missing parent directory is
			// reported differently from a taken name.
			EXPECT_EQ(writer.open(scratch / "missing" / "out.wav"), WaveFileWriter::OpenResult::CreationFailed);
		}

		/* The limit stands for the 4 GiB of the size fields: only whole frames below it are written, then nothing. */
		TEST(WaveFileWriterTest, StopsAtTheDataLimitOnAWholeFrame)
		{
			ScratchDirectory scratch;
			const auto samples = ramp(6 * 10);
			/* 3.5 frames of 12 bytes fit under 42 bytes: 3 are written. */
			WaveFileWriter writer{6, 48000, 42};

			ASSERT_EQ(writer.open(scratch / "limit.wav"), WaveFileWriter::OpenResult::Opened);
			// Two frames, 24 bytes, leaving 18 of the 42.
			EXPECT_EQ(writer.append(samples.data(), 12), WaveFileWriter::AppendResult::Written);
			// Eight frames are offered but only one more fits in 18 bytes. The append keeps that
			// frame and still reports the limit, which brings the total to 36.
			EXPECT_EQ(writer.append(samples.data() + 12, 48), WaveFileWriter::AppendResult::LimitReached);
			EXPECT_EQ(writer.append(samples.data(), 6), WaveFileWriter::AppendResult::LimitReached);
			EXPECT_EQ(writer.dataBytes(), 36U);
			// Reaching the limit is not an error for finish: the header is completed for the 36
			// bytes kept.
			ASSERT_TRUE(writer.finish());

			const auto bytes = readBytes(scratch / "limit.wav");
			ASSERT_EQ(bytes.size(), 44U + 36U);
			EXPECT_EQ(littleEndianField(bytes, 4), 72U);
			EXPECT_EQ(littleEndianField(bytes, 40), 36U);
			EXPECT_EQ(std::memcmp(bytes.data() + 44, samples.data(), 36), 0);
		}

		/* A file size limit of the process makes the system refuse the write (EFBIG, the signal ignored). */
		TEST(WaveFileWriterTest, AWriteRefusedByTheSystemFailsTheAppendAndTheFinish)
		{
			ScratchDirectory scratch;
			// 16384 bytes, four times the file size allowed below.
			const auto samples = ramp(8192);
			WaveFileWriter writer{2, 48000};
			ASSERT_EQ(writer.open(scratch / "full.wav"), WaveFileWriter::OpenResult::Opened);

			rlimit previous{};
			ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
			// The default action of SIGXFSZ would end the whole test process instead of letting
			// the write return an error.
			const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
			// Only the soft limit is lowered. Keeping the hard one lets an unprivileged process
			// raise the soft limit again afterwards.
			rlimit small{4096, previous.rlim_max};
			ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

			// Results are stored and checked only once the limit and the handler are restored,
			// since a failed ASSERT returns at once and would leave both in place for later tests.
			const auto result = writer.append(samples.data(), samples.size());
			const auto after = writer.append(samples.data(), 2);
			const bool finished = writer.finish();

			::setrlimit(RLIMIT_FSIZE, &previous);
			std::signal(SIGXFSZ, previousHandler);

			EXPECT_EQ(result, WaveFileWriter::AppendResult::WriteFailed);
			EXPECT_EQ(after, WaveFileWriter::AppendResult::WriteFailed);
			EXPECT_FALSE(finished);
		}
	}
}
