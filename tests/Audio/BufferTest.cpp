/*
 * Checks how Audio::Buffer cuts a wave into chunks, uploads them to OpenAL and reports its state.
 * The chunk arithmetic is tested alone first, then through real uploads on a loopback device,
 * whose rendered output shows which samples were taken. The availability flag that LoopbackDevice
 * raises decides what a new buffer is: a real OpenAL name while it is up, a placeholder while it
 * is down. The order in which buffers and devices are created therefore matters in the last tests.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Buffer.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;

		/* A stereo wave of frames counting up from start, the right channel the negated left. */
		Wave< int16_t >
		stereoRamp (size_t frames, int16_t start = 1000)
		{
			std::vector< int16_t > samples;

			for ( size_t frame = 0; frame < frames; ++frame )
			{
				// Each value identifies its frame: with the default start, frame 8 holds 1800 and
				// frame 9 holds 1900. No sample is zero, so playback can be told from silence. The
				// default start fits 16 bits up to frame 317 (32700).
				const auto value = static_cast< int16_t >(start + 100 * static_cast< int >(frame));
				samples.push_back(value);
				samples.push_back(static_cast< int16_t >(-value));
			}

			Wave< int16_t > wave;
			static_cast< void >(wave.initialize(std::move(samples), 2, Frequency));

			return wave;
		}

		TEST(BufferChunkTest, CutsTheWaveIntoFixedChunksWithAShorterLastOne)
		{
			struct Case
			{
				size_t sampleCount, chunkIndex, chunkSize;
				Audio::BufferChunk expected;
			};

			// Counts are in samples, not frames. 20 samples in chunks of 8 start at 0, 8 and 16,
			// the last holding 4. An index past the end falls back to the last chunk, which is a
			// full one when the size divides evenly (16 by 8), and a chunk size of 0 means the
			// whole wave.
			const Case cases[]{
				{20, 0, 8, {0, 8}},
				{20, 1, 8, {8, 8}},
				{20, 2, 8, {16, 4}},
				{20, 7, 8, {16, 4}},
				{16, 1, 8, {8, 8}},
				{16, 2, 8, {8, 8}},
				{20, 0, 0, {0, 20}},
				{20, 5, 0, {0, 20}},
				{5, 0, 8, {0, 5}},
			};

			for ( const auto & test : cases )
			{
				const auto chunk = Audio::bufferChunk(test.sampleCount, test.chunkIndex, test.chunkSize);

				EXPECT_EQ(chunk.first, test.expected.first) << test.sampleCount << " samples, chunk " << test.chunkIndex << " of " << test.chunkSize;
				EXPECT_EQ(chunk.count, test.expected.count) << test.sampleCount << " samples, chunk " << test.chunkIndex << " of " << test.chunkSize;
			}
		}

		class BufferTest : public testing::Test
		{
			protected:

				// The device constructor returns early on failure instead of throwing, so this
				// assertion is what keeps the test bodies from running without a context.
				void SetUp () override { ASSERT_TRUE(m_loopback.ready()); }

				LoopbackDevice m_loopback;
		};

		TEST_F(BufferTest, UploadsTheWholeWaveOrOneChunkAtTheWaveFrequency)
		{
			const auto wave = stereoRamp(10);

			struct Case
			{
				size_t chunkIndex, chunkSize;
				int bytes;
			};

			// Ten stereo frames are 20 samples of 2 bytes, hence 40 bytes whole, 16 for a chunk of
			// 8 samples and 8 for the last 4.
			for ( const Case test : {Case{0, 0, 40}, Case{3, 0, 40}, Case{0, 8, 16}, Case{1, 8, 16}, Case{2, 8, 8}, Case{7, 8, 8}} )
			{
				Audio::Buffer buffer;
				ASSERT_TRUE(buffer.isCreated());
				ASSERT_TRUE(buffer.feedData(wave, test.chunkIndex, test.chunkSize));

				EXPECT_EQ(buffer.size(), test.bytes) << "chunk " << test.chunkIndex << " of " << test.chunkSize;
				EXPECT_EQ(buffer.channels(), 2);
				EXPECT_EQ(buffer.bits(), 16);
				EXPECT_EQ(buffer.frequency(), 48000);
			}
		}

		/* The samples OpenAL plays are those of the chunk asked for: an index past the end plays the last chunk. */
		TEST_F(BufferTest, TheLastChunkPlaysTheWaveTail)
		{
			const auto wave = stereoRamp(10);
			Audio::Buffer buffer;
			ASSERT_TRUE(buffer.feedData(wave, 7, 8));

			// Declared after the buffer so that it is destroyed first: OpenAL refuses to delete a
			// buffer still attached to a source. Direct channels keep left and right unmixed, so
			// the output can be compared with the ramp.
			RawSource source;
			::alSourcei(source.identifier(), AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
			::alSourcei(source.identifier(), AL_BUFFER, static_cast< ALint >(buffer.identifier()));
			::alSourcePlay(source.identifier());
			const auto output = m_loopback.render(64);
			ASSERT_EQ(::alGetError(), AL_NO_ERROR);

			/* Frames 8 and 9 of the ramp, then silence. */
			std::vector< int16_t > played;

			for ( size_t frame = 0; frame < output.frameCount(); ++frame )
			{
				if ( output.data()[frame * 2] != 0 )
				{
					played.push_back(output.data()[frame * 2]);
					EXPECT_NEAR(output.data()[frame * 2 + 1], -output.data()[frame * 2], 1);
				}
			}

			ASSERT_EQ(played.size(), 2U);
			EXPECT_NEAR(played[0], 1800, 1);
			EXPECT_NEAR(played[1], 1900, 1);
		}

		TEST_F(BufferTest, RefusesEmptyWavesAndChannelCountsWithoutA16BitFormat)
		{
			Audio::Buffer buffer;

			{
				TraceCapture capture;
				EXPECT_FALSE(buffer.feedData(Wave< int16_t >{}));
				EXPECT_EQ(capture.count(Severity::Error, "AudioBuffer", "Wave object is not usable to load in buffer."), 1U);
			}

			{
				TraceCapture capture;
				Wave< int16_t > surround;
				// Six channels match neither the mono nor the stereo 16-bit format.
				ASSERT_TRUE(surround.initialize(size_t{16}, 6, Frequency));

				EXPECT_FALSE(buffer.feedData(surround));
				EXPECT_EQ(capture.count(Severity::Error, "AudioBuffer", "Unable to load data to OpenAL buffer !"), 1U);
				EXPECT_TRUE(capture.anyContains("[alBufferData():"));
			}
		}

		TEST_F(BufferTest, ADestroyedBufferReportsNotCreatedAndWarnsOnQueries)
		{
			Audio::Buffer buffer;
			ASSERT_TRUE(buffer.feedData(stereoRamp(4)));
			// Kept because destroy() resets the identifier to 0, and OpenAL must still be asked
			// about the old name.
			const auto name = buffer.identifier();

			buffer.destroy();

			EXPECT_FALSE(buffer.isCreated());
			EXPECT_EQ(buffer.identifier(), 0U);
			EXPECT_EQ(::alIsBuffer(name), AL_FALSE);

			const std::pair< int (Audio::Buffer::*)() const noexcept, const char * > queries[]{
				{&Audio::Buffer::frequency, "Trying to get frequency from an unloaded audio source !"},
				{&Audio::Buffer::bits, "Trying to get bits from an unloaded audio source !"},
				{&Audio::Buffer::channels, "Trying to get channels from an unloaded audio source !"},
				{&Audio::Buffer::size, "Trying to get size from an unloaded audio source !"},
			};

			for ( const auto & [query, warning] : queries )
			{
				// A new capture for each query, so the count of one belongs to that query alone.
				TraceCapture capture;
				EXPECT_EQ((buffer.*query)(), -1);
				EXPECT_EQ(capture.count(Severity::Warning, "AudioBuffer", warning), 1U);
			}
		}

		/* A placeholder made before the device opened never deletes the real buffer that later took its number. */
		TEST(BufferWithoutAudioTest, APlaceholderLeavesTheRealBufferOfItsNumberAlone)
		{
			// Held by pointer so it can be destroyed while the device is still open.
			auto placeholder = std::make_unique< Audio::Buffer >();
			ASSERT_EQ(placeholder->identifier(), Audio::AbstractObject::Placeholder);

			LoopbackDevice loopback;
			ASSERT_TRUE(loopback.ready());
			RawBuffer real{stereoRamp(4)};
			// The test means something only if both share the same number.
			ASSERT_EQ(real.name(), Audio::AbstractObject::Placeholder);

			placeholder.reset();

			EXPECT_EQ(::alIsBuffer(real.name()), AL_TRUE);
		}

		TEST(BufferWithoutAudioTest, IsAPlaceholderWhoseOperationsSucceedSilently)
		{
			ASSERT_FALSE(Audio::Manager::isAudioSystemAvailable());
			TraceCapture capture;

			Audio::Buffer buffer;

			EXPECT_EQ(buffer.identifier(), Audio::AbstractObject::Placeholder);
			EXPECT_TRUE(buffer.feedData(stereoRamp(4), 0, 2));
			// The upload reported success but stored nothing, and unlike a destroyed buffer the
			// placeholder answers -1 without a warning.
			EXPECT_EQ(buffer.frequency(), -1);
			EXPECT_EQ(buffer.size(), -1);
			EXPECT_TRUE(capture.entries().empty());

			/* The empty wave is refused even so. */
			EXPECT_FALSE(buffer.feedData(Wave< int16_t >{}));
			EXPECT_EQ(capture.count(Severity::Error, "AudioBuffer", "Wave object is not usable to load in buffer."), 1U);
		}
	}
}
