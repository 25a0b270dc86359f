/*
 * Runs FileStream against real files in a scratch directory: reading, seeking, failed and refused
 * opens, and writing, then feeds it to SampleRecord's decoder. The usual path is to write bytes
 * through the directory helper, pass the returned path to the stream and compare its answers.
 * googletest builds a new fixture object for each test, so each has its own directory object and
 * log capture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Base/FileStream.hpp"
#include "Base/IO.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/SampleRecord.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::IO;
namespace fs = std::filesystem;

class FileStreamTest : public ::testing::Test
{
	protected:

		Ovl::Tests::ScratchDirectory m_directory;
		Ovl::Tests::CapturedLog m_log;
};

TEST_F(FileStreamTest, ReadModeReadsAndSeeksAFile)
{
	FileStream stream{m_directory.write("file", "abcdef"), FileStream::Mode::Read};
	char buffer[8]{};

	ASSERT_TRUE(stream.isOpen());
	EXPECT_EQ(stream.size(), 6U);
	EXPECT_FALSE(stream.isMemoryBacked());
	EXPECT_EQ(stream.data(), nullptr);
	EXPECT_EQ(stream.tell(), 0);

	ASSERT_TRUE(stream.read(buffer, 2));
	EXPECT_EQ(std::string(buffer, 2), "ab");
	EXPECT_EQ(stream.seek(1, ByteStream::FromCurrent), 3);
	// Traced on six bytes: the first read leaves position 2, one step forward gives 3, and two
	// back from the end gives 4. The next read takes exactly the last two bytes and does not fail.
	EXPECT_EQ(stream.seek(-2, ByteStream::FromEnd), 4);
	ASSERT_TRUE(stream.read(buffer, 2));
	EXPECT_EQ(std::string(buffer, 2), "ef");
	EXPECT_EQ(stream.seek(1, 7), 1) << "an unknown origin counts from the start";
	ASSERT_TRUE(stream.read(buffer, 5));
	EXPECT_EQ(std::string(buffer, 5), "bcdef");

	EXPECT_FALSE(stream.write("x", 1));
	// Neither the refused write nor the unknown seek origin logs a message.
	EXPECT_TRUE(m_log.entries().empty());
}

TEST_F(FileStreamTest, ShortReadLeavesTheStreamFailed)
{
	FileStream stream{m_directory.write("file", "123456"), FileStream::Mode::Read};
	char buffer[10]{};

	// Ten bytes are asked of six: the call fails, yet the six that exist are still delivered to
	// the buffer.
	EXPECT_FALSE(stream.read(buffer, 10));
	EXPECT_EQ(std::string(buffer, 6), "123456");

	EXPECT_EQ(stream.tell(), -1);
	EXPECT_EQ(stream.seek(0, ByteStream::FromStart), -1) << "a seek clears only the end-of-file state";
	EXPECT_FALSE(stream.read(buffer, 1));
	EXPECT_EQ(stream.size(), 6U);
}

TEST_F(FileStreamTest, ReadModeRefusesMissingFilesAndDirectories)
{
	const auto directory = m_directory / "directory";
	fs::create_directory(directory);

	for ( const auto & path : {m_directory / "missing", directory} )
	{
		FileStream stream{path, FileStream::Mode::Read};
		char byte = 0;

		EXPECT_FALSE(stream.isOpen()) << path;
		EXPECT_EQ(stream.size(), 0U) << path;
		EXPECT_FALSE(stream.read(&byte, 1)) << path;
		EXPECT_EQ(stream.tell(), -1) << path;
	}

	// Two paths are refused but one message is expected: the missing file is silent, the directory
	// is reported.
	const auto messages = m_log.entries();
	ASSERT_EQ(messages.size(), 1U);
	EXPECT_EQ(messages[0].message, "IO::isReadableRegularFile(), " + directory.string() + " is not a regular file (a FIFO, a device, a socket or a directory): refused.");
}

TEST_F(FileStreamTest, WriteModeCreatesTheFileAndKeepsNoSize)
{
	const auto path = m_directory.write("file", "previous content");

	{
		FileStream stream{path, FileStream::Mode::Write};

		ASSERT_TRUE(stream.isOpen());
		EXPECT_TRUE(fs::exists(path));
		// Opening alone empties the file, before the first write.
		EXPECT_EQ(fs::file_size(path), 0U);

		ASSERT_TRUE(stream.write("hello", 5));
		EXPECT_EQ(stream.tell(), 5);
		EXPECT_EQ(stream.seek(0, ByteStream::FromStart), 0);
		ASSERT_TRUE(stream.write("J", 1));
		// The J has replaced the h, giving "Jello", so the end is still at 5 and the next write
		// appends.
		EXPECT_EQ(stream.seek(0, ByteStream::FromEnd), 5);
		ASSERT_TRUE(stream.write("!", 1));
		EXPECT_EQ(stream.size(), 0U);

		char byte = 0;
		EXPECT_FALSE(stream.read(&byte, 1));
	}

	EXPECT_EQ(m_directory.read(path), "Jello!");

	FileStream refused{m_directory.path(), FileStream::Mode::Write};
	EXPECT_FALSE(refused.isOpen());
	EXPECT_FALSE(refused.write("x", 1));
	EXPECT_EQ(refused.tell(), -1);
}

TEST_F(FileStreamTest, EveryTruncationOfAValidFileFailsCleanly)
{
	const Ovl::Tests::SampleRecord original{{"first", "", "third entry"}};
	const auto encoded = original.encode();
	const std::string_view whole{reinterpret_cast< const char * >(encoded.data()), encoded.size()};

	// Stops one short of the full length, which must decode and is checked after the loop.
	for ( size_t length = 0; length < encoded.size(); ++length )
	{
		FileStream stream{m_directory.write("truncated", whole.substr(0, length)), FileStream::Mode::Read};
		Ovl::Tests::SampleRecord record;

		// Even the empty file at length 0 opens, so the failure must come from the decoder.
		ASSERT_TRUE(stream.isOpen());
		EXPECT_FALSE(record.decode(stream)) << "length " << length;
	}

	FileStream stream{m_directory.write("whole", whole), FileStream::Mode::Read};
	Ovl::Tests::SampleRecord record;
	ASSERT_TRUE(record.decode(stream));
	EXPECT_EQ(record.entries, original.entries);
}

TEST_F(FileStreamTest, MemoryEncodedFileIsStoredAtomically)
{
	const auto path = m_directory / "record.bin";
	const Ovl::Tests::SampleRecord original{{"payload"}};
	const auto encoded = original.encode();

	ASSERT_TRUE(filePutContentsAside(path, encoded, false));

	FileStream stream{path, FileStream::Mode::Read};
	Ovl::Tests::SampleRecord record;
	ASSERT_TRUE(record.decode(stream));
	EXPECT_EQ(record.entries, original.entries);
}
