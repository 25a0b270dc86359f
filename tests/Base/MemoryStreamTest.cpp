/*
 * Tests the memory-backed byte stream in its two forms: reading from a pointer and size, and
 * writing into a caller's vector. Both forms share one position, moved by read, write and seek,
 * and refused calls must leave position and content as they were. The last tests run
 * SampleRecord's encoding through the stream with cut, altered and intact bytes. The stream works
 * on the caller's memory, so buffers are declared before the streams that use them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/MemoryStream.hpp"
#include "Support/SampleRecord.hpp"

using namespace Ovl::Base::IO;

namespace
{
	// Copies the text into a byte vector of its own. The length comes from the view, so embedded
	// zeros survive when the caller gives a size. The braces select the iterator-pair constructor,
	// since a pointer cannot convert to std::byte.
	std::vector< std::byte >
	bytesOf (std::string_view text)
	{
		const auto * first = reinterpret_cast< const std::byte * >(text.data());

		return {first, first + text.size()};
	}
}

TEST(MemoryStreamTest, ReadingFormCopiesExactlyWhatRemains)
{
	const auto bytes = bytesOf("abcd");
	MemoryStream stream{bytes.data(), bytes.size()};
	// Zero-filled and longer than the four bytes read, so the string comparison below finds its
	// terminator.
	char destination[8]{};

	EXPECT_TRUE(stream.isOpen());
	EXPECT_TRUE(stream.isMemoryBacked());
	EXPECT_EQ(stream.data(), bytes.data());
	EXPECT_EQ(stream.size(), 4U);

	ASSERT_TRUE(stream.read(destination, 4));
	EXPECT_STREQ(destination, "abcd");
	// At the end, one more byte is refused but a read of zero bytes succeeds, and the position
	// stays at 4.
	EXPECT_FALSE(stream.read(destination, 1));
	EXPECT_TRUE(stream.read(destination, 0));
	EXPECT_EQ(stream.tell(), 4);

	EXPECT_FALSE(stream.write("x", 1));
	EXPECT_EQ(stream.size(), 4U);
}

TEST(MemoryStreamTest, ReadingFormSeeksWithinItsBlock)
{
	const auto bytes = bytesOf("abcd");
	MemoryStream stream{bytes.data(), bytes.size()};

	struct Case
	{
		int64_t offset;
		int origin;
		int64_t expected;
	};

	/* Each case starts where the previous one left the stream. */
	const std::vector< Case > cases{
		{4, ByteStream::FromStart, 4},
		{5, ByteStream::FromStart, -1},
		{-1, ByteStream::FromEnd, 3},
		{-5, ByteStream::FromEnd, -1},
		{-2, ByteStream::FromCurrent, 1},
		{-2, ByteStream::FromCurrent, -1},
		{2, 7, 0},
		{INT64_MAX, ByteStream::FromEnd, -1},
		{-1, ByteStream::FromStart, -1},
	};

	// The position runs 4, 4, 3, 3, 1, 1, 0, 0, 0. Seeking to the size itself is allowed, one past
	// it is not. The unknown origin 7 rewinds to the start and answers 0 whatever the offset.
	// INT64_MAX from the end would overflow when added to 4, so it must be refused.
	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(stream.seek(testCase.offset, testCase.origin), testCase.expected) << testCase.offset << " from " << testCase.origin;
	}

	EXPECT_EQ(stream.tell(), 0) << "refused seeks change nothing";

	char byte = 0;
	ASSERT_EQ(stream.seek(2, ByteStream::FromStart), 2);
	ASSERT_TRUE(stream.read(&byte, 1));
	EXPECT_EQ(byte, 'c');
}

TEST(MemoryStreamTest, WritingFormOverwritesAndGrowsWithZeros)
{
	// Old content shows that constructing the writing form empties the vector.
	std::vector< std::byte > output = bytesOf("stale content");
	MemoryStream stream{output};

	EXPECT_TRUE(output.empty());
	EXPECT_TRUE(stream.isOpen());
	EXPECT_TRUE(stream.isMemoryBacked());
	EXPECT_EQ(stream.data(), nullptr);

	ASSERT_TRUE(stream.write("abc", 3));
	EXPECT_EQ(stream.seek(10, ByteStream::FromStart), 10);
	EXPECT_EQ(output.size(), 10U) << "a seek past the end lengthens the vector";
	ASSERT_TRUE(stream.write("yz", 2));

	EXPECT_EQ(stream.size(), 12U);
	EXPECT_EQ(stream.tell(), 12);
	// The seek from 3 to 10 leaves seven zero bytes in the gap. The explicit length 12 is needed,
	// as a plain literal would end at the first of them.
	EXPECT_EQ(output, bytesOf(std::string_view{"abc\0\0\0\0\0\0\0yz", 12}));

	EXPECT_EQ(stream.seek(1, ByteStream::FromStart), 1);
	ASSERT_TRUE(stream.write("X", 1));
	EXPECT_EQ(stream.tell(), 2);
	// One before the end of 12 bytes is 11, so the next two-byte write replaces the z and adds one
	// byte, for 13 in total.
	EXPECT_EQ(stream.seek(-1, ByteStream::FromEnd), 11);
	ASSERT_TRUE(stream.write("!!", 2));
	EXPECT_EQ(output, bytesOf(std::string_view{"aXc\0\0\0\0\0\0\0y!!", 13}));

	EXPECT_EQ(stream.seek(5, 9), 0);
	EXPECT_EQ(stream.seek(-1, ByteStream::FromStart), -1);
	EXPECT_EQ(stream.tell(), 0);

	char byte = 0;
	// Bytes are available after position 0, yet the writing form does not read.
	EXPECT_FALSE(stream.read(&byte, 1));
	EXPECT_TRUE(stream.write(nullptr, 0));
}

TEST(MemoryStreamTest, WritingRefusesAnOverflowingPosition)
{
	std::vector< std::byte > output;
	MemoryStream stream{output};

	ASSERT_TRUE(stream.write("ab", 2));
	// The position 2 plus UINT64_MAX wraps around to 1, so a bounds test on the plain sum would
	// let the write through. The refusal has to come before any byte is copied.
	EXPECT_FALSE(stream.write("x", UINT64_MAX));
	EXPECT_EQ(stream.seek(INT64_MAX, ByteStream::FromCurrent), -1);
	EXPECT_EQ(stream.tell(), 2);
	EXPECT_EQ(output.size(), 2U);
}

TEST(MemoryStreamTest, StreamWithoutMemoryAnswersNeutrally)
{
	// A size without memory must not be believed: the stream reports size 0 and position -1.
	MemoryStream stream{nullptr, 16};
	char byte = 0;

	EXPECT_FALSE(stream.isOpen());
	EXPECT_FALSE(stream.read(&byte, 1));
	EXPECT_FALSE(stream.write(&byte, 1));
	EXPECT_EQ(stream.size(), 0U);
	EXPECT_EQ(stream.tell(), -1);
	EXPECT_EQ(stream.seek(0, ByteStream::FromStart), -1);
}

TEST(MemoryStreamTest, EveryTruncationOfAValidRecordFailsCleanly)
{
	// The empty middle entry adds a zero-length string to the cut positions.
	const Ovl::Tests::SampleRecord original{{"first", "", "third entry"}};
	const auto encoded = original.encode();

	/* A copy of each prefix in its own allocation, so that a read past it is caught by the address sanitizer. */
	for ( size_t length = 0; length < encoded.size(); ++length )
	{
		const std::vector< std::byte > prefix(encoded.begin(), encoded.begin() + static_cast< std::ptrdiff_t >(length));
		MemoryStream stream{prefix.data(), prefix.size()};
		Ovl::Tests::SampleRecord record;

		EXPECT_FALSE(record.decode(stream)) << "length " << length;
	}

	MemoryStream whole{encoded.data(), encoded.size()};
	Ovl::Tests::SampleRecord record;
	// Decoding the whole record shows that the failures above come from the missing bytes and not
	// from the record itself.
	ASSERT_TRUE(record.decode(whole));
	EXPECT_EQ(record.entries, original.entries);
}

TEST(MemoryStreamTest, HostileLengthsFailCleanly)
{
	auto encoded = Ovl::Tests::SampleRecord{{"abc"}}.encode();

	for ( const uint32_t hostile : {uint32_t{4}, uint32_t{0x7FFFFFFF}, UINT32_MAX} )
	{
		// Overwrites a length inside the encoding; the offset 6 depends on SampleRecord's layout
		// and must follow it. The value 4 is just one more than the three characters of the entry,
		// the others are far beyond the buffer. memcpy is used since the offset need not suit a
		// uint32_t.
		std::memcpy(encoded.data() + 6, &hostile, sizeof(hostile));
		MemoryStream stream{encoded.data(), encoded.size()};
		Ovl::Tests::SampleRecord record;

		EXPECT_FALSE(record.decode(stream)) << hostile;
	}
}

TEST(MemoryStreamTest, EncodingIntoMemoryRoundTrips)
{
	const Ovl::Tests::SampleRecord original{{"one", "two"}};
	const auto expected = original.encode();

	std::vector< std::byte > output;
	MemoryStream writer{output};
	ASSERT_TRUE(writer.write(expected.data(), expected.size()));
	EXPECT_EQ(output, expected);

	// The reader is made after the write, because growing the vector may move its storage and
	// leave an earlier pointer dangling.
	MemoryStream reader{output.data(), output.size()};
	Ovl::Tests::SampleRecord copy;
	ASSERT_TRUE(copy.decode(reader));
	EXPECT_EQ(copy.entries, original.entries);
}
