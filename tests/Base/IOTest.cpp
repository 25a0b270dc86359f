/*
 * Exercises the IO helpers on real entries of a scratch directory: queries, whole and ranged
 * reads, plain, atomic, new-only and numbered writes, directory creation and removal, and access
 * confined beneath a root. A test typically builds its entries with std::filesystem or POSIX
 * calls, calls IO, then checks the return value, the state left on disk and the messages logged.
 * The fixture holds the directory and the captured log. The log grows until it is cleared, so a
 * step that counts messages must clear it first or include the earlier ones. Tests that change the
 * umask or the working directory put the old value back, because both belong to the whole process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <span>
#include <sstream>
#include <thread>
#include <streambuf>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/IO.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/HostileFiles.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base;
using Ovl::Tests::FileSizeLimit;
namespace fs = std::filesystem;

namespace
{
	// Ends the messages about an entry that does not exist: error value 2, ENOENT, and the
	// system's text for it. The leading space belongs to the suffix, so expected messages are
	// built by plain concatenation after the path.
	const std::string MissingError{" (2: No such file or directory)"};

	/* Splits "<name>.writing-<16 hex digits>-<decimal>" into its token and its number; false for any other form. */
	bool
	parseTemporaryName (const std::string & text, const std::string & name, std::string & token, uint64_t & number)
	{
		const auto prefix = name + ".writing-";

		// The 18 characters asked after the prefix are the 16 of the token, the dash and at least
		// one digit. For "index.json" the prefix has 19 characters, so the shortest accepted text
		// has 37, with the dash at index 35. The length is tested before the index is used, since
		// a shorter text has no such position.
		if ( !text.starts_with(prefix) || text.size() < prefix.size() + 18 || text[prefix.size() + 16] != '-' )
		{
			return false;
		}

		// Assigned before its characters are checked, so a false result may leave the token
		// changed, while the number is written only on success.
		token = text.substr(prefix.size(), 16);
		const auto digits = text.substr(prefix.size() + 17);

		// Only lowercase hexadecimal passes for the token; the number takes no sign and no space.
		if ( token.find_first_not_of("0123456789abcdef") != std::string::npos || digits.find_first_not_of("0123456789") != std::string::npos )
		{
			return false;
		}

		// The length check guarantees at least one character here and the check above that all are
		// decimal digits, so the conversion has a number to read.
		number = std::stoull(digits);

		return true;
	}

	/* A stream buffer that reports a size of 0 when asked for its end, but has data: a pseudo-file. */
	class PseudoFileBuffer final : public std::streambuf
	{
		public:

			PseudoFileBuffer ()
			{
				// The read area covers all four bytes, so the inherited underflow() reports the
				// end of the data right after the last one.
				this->setg(m_data, m_data, m_data + sizeof(m_data));
			}

		protected:

			// Answers position 0 for every relative seek, including one to the end. A size
			// measured by seeking is therefore 0, although the next read still gives 'd'.
			pos_type
			seekoff (off_type, std::ios::seekdir, std::ios::openmode) override
			{
				return pos_type{0};
			}

			// Reports success without moving anything. The read area stays where it was, which is
			// the start as long as nothing has been read.
			pos_type
			seekpos (pos_type, std::ios::openmode) override
			{
				return pos_type{0};
			}

		private:

			char m_data[4]{'d', 'a', 't', 'a'};
	};
}

// Gives every test its own scratch directory and log. GoogleTest builds a new fixture object for
// each test, so neither files nor messages pass from one to the next.
class IOTest : public ::testing::Test
{
	protected:

		void
		SetUp () override
		{
			// A fatal failure in SetUp() keeps GoogleTest from running the test body. Without it,
			// paths joined to an empty directory would be relative and the tests would write into
			// the working directory.
			ASSERT_FALSE(m_directory.path().empty());
		}

		/* The texts of the messages received so far, all of which must be Errors under "IO". */
		std::vector< std::string >
		messages () const
		{
			std::vector< std::string > texts;

			// Reading does not empty the log: a later call returns the same texts again, followed
			// by the newer ones.
			for ( const auto & message : m_log.entries() )
			{
				// The non-fatal form is needed, because the ASSERT macros compile only in
				// functions that return void. A message with the wrong severity or tag is still
				// collected, so the caller's comparison shows it too.
				EXPECT_EQ(message.severity, Severity::Error) << message.message;
				EXPECT_EQ(message.tag, "IO") << message.message;
				texts.push_back(message.message);
			}

			return texts;
		}

		/* The names of the entries of a directory, sorted. */
		static std::vector< std::string >
		names (const fs::path & directory)
		{
			std::vector< std::string > result;

			for ( const auto & entry : fs::directory_iterator{directory} )
			{
				result.push_back(entry.path().filename().string());
			}

			// A directory iterator gives its entries in no defined order; sorting lets the callers
			// compare with a fixed list. Links appear under their own names, dangling ones
			// included, which makes a forgotten temporary file visible as well.
			std::sort(result.begin(), result.end());

			return result;
		}

		// Joining with / gives a path beneath the scratch directory without creating it; write()
		// creates the file, empty when no content is given, and returns its path.
		Ovl::Tests::ScratchDirectory m_directory;
		Ovl::Tests::CapturedLog m_log;
};

TEST_F(IOTest, EmptyPathAnswersAtOnceWithoutMessage)
{
	const fs::path empty;
	// Both outputs start with content in order to tell "left alone" from "emptied". A refused
	// whole-file read must leave the text as it was, while a refused range read must empty its
	// vector.
	std::string text{"kept"};
	std::vector< std::byte > bytes{std::byte{1}};

	EXPECT_FALSE(IO::exists(empty));
	EXPECT_FALSE(IO::fileExists(empty));
	EXPECT_FALSE(IO::directoryExists(empty));
	EXPECT_FALSE(IO::isDirectoryContentEmpty(empty));
	EXPECT_FALSE(IO::isReadableRegularFile(empty));
	EXPECT_FALSE(IO::isWritableTarget(empty));
	EXPECT_FALSE(IO::readable(empty));
	EXPECT_FALSE(IO::createFile(empty));
	EXPECT_FALSE(IO::eraseFile(empty));
	EXPECT_FALSE(IO::eraseDirectory(empty, true));
	EXPECT_FALSE(IO::renameFile(empty, m_directory / "x"));
	EXPECT_FALSE(IO::renameFile(m_directory / "x", empty));
	EXPECT_FALSE(IO::fileGetContents(empty, text));
	EXPECT_EQ(text, "kept");
	EXPECT_FALSE(IO::fileGetRange(empty, 0, 1, bytes));
	EXPECT_TRUE(bytes.empty());
	EXPECT_FALSE(IO::filePutContents(empty, "data"));
	EXPECT_FALSE(IO::filePutContents(empty, std::vector< std::byte >{}));
	EXPECT_FALSE(IO::filePutContentsAside(empty, {}));
	EXPECT_FALSE(IO::createDirectory(empty));
	EXPECT_FALSE(IO::confinedPath(m_directory.path(), empty).has_value());
	// Has to stand before the last two calls, which do log.
	EXPECT_TRUE(messages().empty());

	/* These two treat an empty path as a missing entry. */
	EXPECT_EQ(IO::filesize(empty), 0U);
	// The message expected for this call names forEachDirectoryEntry(): the listing reports its
	// failures through the walk.
	EXPECT_TRUE(IO::directoryEntries(empty).empty());
	// The empty path prints as nothing, so each text holds two spaces in a row, the one that ends
	// the phrase and the one that opens MissingError.
	EXPECT_EQ(messages(), (std::vector< std::string >{
		"IO::filesize(), unable to get the size of the file " + MissingError,
		"IO::forEachDirectoryEntry(), unable to walk the directory " + MissingError}));
}

TEST_F(IOTest, QueriesTellTheKindsOfEntries)
{
	const auto file = m_directory.write("file", "abc");
	const auto directory = m_directory / "directory";
	fs::create_directory(directory);
	fs::create_symlink(file, m_directory / "link");
	fs::create_symlink(m_directory / "nowhere", m_directory / "dangling");
	// std::filesystem has no call that makes a FIFO, hence the POSIX one. No query may open it for
	// reading and wait for a writer.
	ASSERT_EQ(::mkfifo((m_directory / "fifo").c_str(), 0600), 0);

	struct Case
	{
		std::string name;
		bool exists;
		bool fileExists;
		bool directoryExists;
		bool readableRegularFile;
		bool writableTarget;
	};

	// The queries follow links: "link" answers like the file it names and "dangling" like a
	// missing entry. A missing entry counts as a writable target, since the check refuses only
	// what exists and is not a regular file. That holds even for "file/below", whose parent is a
	// file.
	const std::vector< Case > cases{
		{"file", true, true, false, true, true},
		{"directory", true, false, true, false, false},
		{"link", true, true, false, true, true},
		{"dangling", false, false, false, false, true},
		{"fifo", true, false, false, false, false},
		{"missing", false, false, false, false, true},
		{"file/below", false, false, false, false, true},
	};

	for ( const auto & testCase : cases )
	{
		const auto path = m_directory / testCase.name;
		// Without this, the refusals of the earlier cases would be counted again in each later
		// one.
		m_log.clear();

		EXPECT_EQ(IO::exists(path), testCase.exists) << testCase.name;
		EXPECT_EQ(IO::fileExists(path), testCase.fileExists) << testCase.name;
		EXPECT_EQ(IO::directoryExists(path), testCase.directoryExists) << testCase.name;
		// Checked before the next two calls, because the first three queries must stay silent for
		// every kind of entry while the next two may log.
		EXPECT_TRUE(messages().empty()) << testCase.name;

		EXPECT_EQ(IO::isReadableRegularFile(path), testCase.readableRegularFile) << testCase.name;
		EXPECT_EQ(IO::isWritableTarget(path), testCase.writableTarget) << testCase.name;

		/* Only an existing entry that is not a regular file is refused aloud, once by each check. */
		const auto refusals = messages();
		// "directory" and "fifo" exist without being files, so each gives two refusals. "dangling"
		// gives none, although it is not readable either, because nothing exists behind it.
		const bool special = testCase.exists && !testCase.fileExists;
		ASSERT_EQ(refusals.size(), special ? 2U : 0U) << testCase.name;

		if ( special )
		{
			EXPECT_EQ(refusals[0], "IO::isReadableRegularFile(), " + path.string() + " is not a regular file (a FIFO, a device, a socket or a directory): refused.");
			EXPECT_EQ(refusals[1], "IO::isWritableTarget(), " + path.string() + " is not a regular file (a FIFO, a device, a socket or a directory): refused.");
		}
	}
}

TEST_F(IOTest, DirectoryContentEmptiness)
{
	const auto directory = m_directory / "directory";
	fs::create_directory(directory);

	EXPECT_TRUE(IO::isDirectoryContentEmpty(directory));
	m_directory.write("directory/file");
	EXPECT_FALSE(IO::isDirectoryContentEmpty(directory));
	// False does not mean that there are entries: a missing path and a plain file give it too,
	// without a message.
	EXPECT_FALSE(IO::isDirectoryContentEmpty(m_directory / "missing"));
	EXPECT_FALSE(IO::isDirectoryContentEmpty(m_directory / "directory/file"));
	EXPECT_TRUE(messages().empty());
}

TEST_F(IOTest, FilesizeMeasuresRegularFilesOnly)
{
	const auto file = m_directory.write("file", "12345");
	fs::create_directory(m_directory / "directory");

	EXPECT_EQ(IO::filesize(file), 5U);
	// An empty file gives 0 without a message, while a directory or a missing file gives 0 with
	// one. The value alone does not tell success from failure.
	EXPECT_EQ(IO::filesize(m_directory.write("empty")), 0U);
	EXPECT_TRUE(messages().empty());

	EXPECT_EQ(IO::filesize(m_directory / "directory"), 0U);
	EXPECT_EQ(IO::filesize(m_directory / "missing"), 0U);
	EXPECT_EQ(messages(), (std::vector< std::string >{
		"IO::filesize(), " + (m_directory / "directory").string() + " is not a regular file.",
		"IO::filesize(), unable to get the size of the file " + (m_directory / "missing").string() + MissingError}));
}

TEST_F(IOTest, AccessChecksFollowPermissionBits)
{
	const auto file = m_directory.write("file", "x");
	// Replaces all the permission bits, so the execute bit is off whatever the umask was when the
	// file was made.
	fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

	EXPECT_TRUE(IO::readable(file));
	EXPECT_TRUE(IO::writable(file));
	EXPECT_FALSE(IO::executable(file));

	// The add option keeps the read and write bits set above; without it the file would be left
	// with the execute bit alone.
	fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
	EXPECT_TRUE(IO::executable(file));

	EXPECT_FALSE(IO::readable(m_directory / "missing"));
	EXPECT_TRUE(messages().empty());
}

TEST_F(IOTest, FileExtensionFollowsTheStandardRules)
{
	// Only the last dot of the file name counts, and the dot itself is not returned:
	// "Archive.TAR.GZ" gives "GZ", or "gz" in lower case. A dot in a directory name does not
	// count, a leading dot belongs to the name, and "name." has nothing after its dot.
	const std::vector< std::tuple< std::string, bool, std::string > > cases{
		{"dir/Archive.TAR.GZ", true, "gz"},
		{"dir/Archive.TAR.GZ", false, "GZ"},
		{"dir.d/noextension", true, ""},
		{"dir/.profile", true, ""},
		{"name.", false, ""},
		{"", false, ""},
	};

	for ( const auto & [path, lowerCase, expected] : cases )
	{
		EXPECT_EQ(IO::getFileExtension(path, lowerCase), expected) << path;
	}
}

TEST_F(IOTest, CurrentWorkingDirectoryIsTheProcessOne)
{
	EXPECT_EQ(IO::getCurrentWorkingDirectory(), fs::current_path());
}

TEST_F(IOTest, WholeFileReadsIntoEveryContainer)
{
	// The length is given because a plain literal would end at the zero byte: 5 + 1 + 4 + 1 + 4 =
	// 15. The zero and the 0xFF must come back unchanged, which excludes any handling of the
	// content as text.
	const std::string content{"bytes\0with\xFFzero", 15};
	const auto file = m_directory.write("file", content);

	std::string text;
	ASSERT_TRUE(IO::fileGetContents(file, text));
	EXPECT_EQ(text, content);

	std::vector< uint8_t > unsignedBytes;
	ASSERT_TRUE(IO::fileGetContents(file, unsignedBytes));
	EXPECT_EQ(std::string(unsignedBytes.begin(), unsignedBytes.end()), content);

	std::vector< std::byte > bytes;
	ASSERT_TRUE(IO::fileGetContents(file, bytes));
	ASSERT_EQ(bytes.size(), content.size());
	EXPECT_EQ(std::memcmp(bytes.data(), content.data(), content.size()), 0);

	// Reading an empty file is a success and must still remove the previous text, unlike a refused
	// read, which leaves it.
	text = "previous";
	ASSERT_TRUE(IO::fileGetContents(m_directory.write("empty"), text));
	EXPECT_TRUE(text.empty());

	/* A file past the huge-page threshold, into containers that held nothing, less or more before: its bytes exactly. */
	std::string large(3 * 1024 * 1024 + 5, '\0');

	for ( size_t index = 0; index < large.size(); ++index )
	{
		// The pattern repeats every 251 bytes, a prime, so it never lines up with blocks whose
		// size is a power of two. A block shifted by 4096 = 16 * 251 + 80 bytes would differ from
		// what is expected and be noticed.
		large[index] = static_cast< char >(index * 131 % 251);
	}

	const auto largeFile = m_directory.write("large", large);

	// The last size is larger than the file, so the container has to shrink as well as grow. The
	// filler 0x55 would show wherever the read left old bytes in place.
	for ( const size_t before : {size_t{0}, size_t{7}, large.size() + 4096} )
	{
		std::vector< std::byte > into(before, std::byte{0x55});
		ASSERT_TRUE(IO::fileGetContents(largeFile, into)) << before;
		ASSERT_EQ(into.size(), large.size()) << before;
		EXPECT_EQ(std::memcmp(into.data(), large.data(), large.size()), 0) << before;
	}

	EXPECT_TRUE(messages().empty());
}

TEST_F(IOTest, WholeFileReadRefusesWhatIsNotARegularFile)
{
	const auto directory = m_directory / "directory";
	fs::create_directory(directory);
	const auto missing = m_directory / "missing";

	std::string text{"kept"};
	// Refused at the check of the entry's kind, whereas the missing file fails only when it is
	// opened. Neither touches the text.
	EXPECT_FALSE(IO::fileGetContents(directory, text));
	EXPECT_FALSE(IO::fileGetContents(missing, text));
	EXPECT_EQ(text, "kept");

	std::vector< std::byte > bytes;
	EXPECT_FALSE(IO::fileGetContents(missing, bytes));

	// The directory leaves two messages, one from the kind check and one from the read that gave
	// up on it. A missing file passes the kind check silently and leaves one. The last text is
	// worded differently because the byte vector goes through another overload than the string.
	EXPECT_EQ(messages(), (std::vector< std::string >{
		"IO::isReadableRegularFile(), " + directory.string() + " is not a regular file (a FIFO, a device, a socket or a directory): refused.",
		"IO::fileGetContents(), unable to read " + directory.string() + " file.",
		"IO::fileGetContents(), unable to read " + missing.string() + " file.",
		"fileGetContents: cannot open " + missing.string()}));
}

/* A reader's limit refuses a file past it, naming the file, its size, the limit and the setting that changes it; a sparse
 * file of gigabytes (which costs its maker nothing) is refused before a byte of it is allocated. */
TEST_F(IOTest, AFilePastAReaderLimitIsRefusedBeforeItIsRead)
{
	// A null refusal means that the size is within the limit: no text is produced and nothing is
	// logged.
	struct Case
	{
		uint64_t size;
		IO::ReadLimit limit;
		const char * refusal;
	};

	// The limit itself is allowed: 1024 bytes pass a limit of 1024 and 1025 do not, and a limit of
	// 0 still accepts an empty file. The largest 64-bit size must be compared and printed as
	// unsigned. The setting appears in parentheses only when the limit names one.
	const std::vector< Case > cases{
		{0, {"OBJ file", 0}, nullptr},
		{1024, {"OBJ file", 1024}, nullptr},
		{1025, {"OBJ file", 1024}, "The OBJ file 'a/b.obj' is 1025 bytes, above the cap of 1024 bytes, refused !"},
		{UINT64_MAX, {"glTF", 1ULL << 30, "Core/Import/GLTFMaxFileSize"}, "The glTF 'a/b.obj' is 18446744073709551615 bytes, above the cap of 1073741824 bytes (Core/Import/GLTFMaxFileSize), refused !"},
	};

	for ( const auto & [size, limit, refusal] : cases )
	{
		EXPECT_EQ(IO::readLimitRefusal("a/b.obj", size, limit), refusal == nullptr ? std::nullopt : std::optional< std::string >{refusal}) << size;
		EXPECT_EQ(IO::withinReadLimit("a/b.obj", size, limit, "Reader"), refusal == nullptr) << size;
	}

	// Four cases leave two entries, so only withinReadLimit() logs, and only when it refuses. They
	// are read through entries() because messages() accepts no tag but "IO", and the caller's tag
	// "Reader" is the one expected here.
	ASSERT_EQ(m_log.entries().size(), 2U);
	EXPECT_EQ(m_log.entries().front().tag, "Reader");
	EXPECT_EQ(m_log.entries().front().severity, Severity::Error);
	m_log.clear();

	const auto sparse = m_directory.write("sparse.json", "{}");
	// Growing the file this way leaves a hole where the file system supports it, so 8 << 30 =
	// 8589934592 bytes take up hardly any disk space.
	fs::resize_file(sparse, uint64_t{8} << 30);
	std::string text{"kept"};
	EXPECT_FALSE(IO::fileGetContents(sparse, text, {"JSON file", 1 << 20}));
	// A file refused for its size empties the text, unlike a missing file or a directory, which
	// leave it as it was.
	EXPECT_TRUE(text.empty());
	EXPECT_EQ(messages(), std::vector< std::string >{"The JSON file '" + sparse.string() + "' is 8589934592 bytes, above the cap of 1048576 bytes, refused !"});

	const auto small = m_directory.write("small.json", "{}");
	// Two bytes under a limit of two: the bound is inclusive in the read itself as well.
	ASSERT_TRUE(IO::fileGetContents(small, text, {"JSON file", 2}));
	EXPECT_EQ(text, "{}");
}

TEST_F(IOTest, PseudoFilesAreNotReadWhole)
{
	PseudoFileBuffer buffer;
	std::istream pseudo{&buffer};
	// Seeking reports a size of 0, yet a byte can be read, so the size is unknown rather than
	// zero. The empty stream below also reports 0 but has nothing to read, and there 0 is the true
	// answer.
	EXPECT_EQ(IO::fileSizeFromStream(pseudo), IO::UnknownSize);

	std::istringstream empty{""};
	EXPECT_EQ(IO::fileSizeFromStream(empty), 0U);

	std::istringstream sized{"12345"};
	// One character is taken first to show that the size counts from the start of the stream, 5
	// and not the 4 that remain. The stream is then rewound, so the next character is '1' and not
	// '2'.
	sized.get();
	EXPECT_EQ(IO::fileSizeFromStream(sized), 5U);
	EXPECT_EQ(sized.get(), '1') << "the stream is left at its start";

	/* A real pseudo-file of the system. */
	const fs::path status{"/proc/self/status"};

	// Systems without /proc skip this step. Where it exists, such a file has content although its
	// reported size is 0.
	if ( fs::exists(status) )
	{
		std::string text;
		EXPECT_FALSE(IO::fileGetContents(status, text));
		EXPECT_EQ(messages(), std::vector< std::string >{"IO::fileGetContents(), the size of " + status.string() + " is unknown (a pseudo-file is not read whole)."});
	}
}

TEST_F(IOTest, RangeReadChecksTheBoundsOfTheFile)
{
	const auto file = m_directory.write("file", "0123456789");

	struct Case
	{
		uint64_t offset;
		uint64_t length;
		std::string expected;
		bool logs;
	};

	constexpr auto Huge = std::numeric_limits< uint64_t >::max();

	// A range is within bounds when it ends at byte 10 or before, so offset 10 with length 0 is
	// still inside. The huge values check that the end is not computed with a sum that wraps: 1 +
	// (2^64 - 1) gives 0 and (2^64 - 1) + 2 gives 1, which would both seem to lie inside the file.
	const std::vector< Case > cases{
		{0, 10, "0123456789", false},
		{3, 4, "3456", false},
		{7, 3, "789", false},
		{10, 0, "", false},
		{0, 0, "", false},
		{7, 4, "", true},
		{11, 1, "", true},
		{1, Huge, "", true},
		{Huge, 2, "", true},
	};

	for ( const auto & testCase : cases )
	{
		m_log.clear();
		// Three filler bytes stand in the vector beforehand: a successful read must replace them,
		// and any other outcome must remove them.
		std::vector< std::byte > out(3, std::byte{9});

		const auto result = IO::fileGetRange(file, testCase.offset, testCase.length, out);

		// A length of 0 returns false even within the file, but without a message. An empty
		// expected text thus covers both the empty ranges and those out of bounds, and only the
		// log tells them apart.
		EXPECT_EQ(result, !testCase.expected.empty()) << testCase.offset << ", +" << testCase.length;
		EXPECT_EQ(std::string(reinterpret_cast< const char * >(out.data()), out.size()), testCase.expected) << testCase.offset << ", +" << testCase.length;

		const auto texts = messages();
		ASSERT_EQ(texts.size(), testCase.logs ? 1U : 0U);

		if ( testCase.logs )
		{
			EXPECT_EQ(texts[0], "fileGetRange: the range [" + std::to_string(testCase.offset) + ", +" + std::to_string(testCase.length) + ") is out of " + file.string());
		}
	}

	m_log.clear();
	std::vector< std::byte > out;
	EXPECT_FALSE(IO::fileGetRange(m_directory / "missing", 0, 1, out));
	EXPECT_EQ(messages(), std::vector< std::string >{"fileGetRange: cannot open " + (m_directory / "missing").string()});
}

TEST_F(IOTest, WholeFileWriteReplacesOrAppends)
{
	const auto file = m_directory / "file";

	ASSERT_TRUE(IO::filePutContents(file, "first"));
	ASSERT_TRUE(IO::filePutContents(file, "+second", true));
	EXPECT_EQ(m_directory.read(file), "first+second");

	ASSERT_TRUE(IO::filePutContents(file, "third"));
	EXPECT_EQ(m_directory.read(file), "third");

	// Empty content is still a write: it cuts the file to 0 bytes instead of leaving "third" in
	// place.
	ASSERT_TRUE(IO::filePutContents(file, std::string_view{}));
	EXPECT_TRUE(fs::exists(file));
	EXPECT_EQ(fs::file_size(file), 0U);

	const auto nested = m_directory / "a/b/c/file";
	// The two flags are append, then creation of the missing parents. Without the second, only the
	// opening of the file fails, which gives the single message below; with it, a/b/c is made
	// first.
	EXPECT_FALSE(IO::filePutContents(nested, "x", false, false));
	EXPECT_EQ(messages(), std::vector< std::string >{"IO::filePutContents(), unable to write into " + nested.string() + " file."});
	ASSERT_TRUE(IO::filePutContents(nested, "x", false, true));
	EXPECT_EQ(m_directory.read(nested), "x");
}

TEST_F(IOTest, GenericWriteAcceptsEveryByteContainer)
{
	const std::vector< uint8_t > unsignedBytes{'u', 0, 'v'};
	const std::vector< std::byte > bytes{std::byte{'b'}, std::byte{0xFF}};
	const std::string text{"text"};
	const auto file = m_directory / "file";

	ASSERT_TRUE(IO::filePutContents(file, text));
	ASSERT_TRUE(IO::filePutContents(file, unsignedBytes, true));
	ASSERT_TRUE(IO::filePutContents(file, bytes, true));
	// Dropping the first two of 'u', 0, 'v' leaves only 'v', so a view of part of a container
	// writes that part and no more.
	ASSERT_TRUE(IO::filePutContents(file, std::span< const uint8_t >{unsignedBytes}.subspan(2), true));
	// The length is needed because of the zero byte within: 4 + 3 + 2 + 1 = 10, one term for each
	// write.
	EXPECT_EQ(m_directory.read(file), std::string("textu\0vb\xFFv", 10));

	ASSERT_TRUE(IO::filePutContents(file, std::vector< std::byte >{}));
	EXPECT_EQ(fs::file_size(file), 0U);
	EXPECT_TRUE(messages().empty());
}

TEST_F(IOTest, WholeFileWriteRefusesDirectoriesAndFilesInThePath)
{
	fs::create_directory(m_directory / "directory");
	m_directory.write("file");
	const auto directory = m_directory / "directory";
	// The first component is a regular file, so no directory can be made below it, even when the
	// creation of parents is asked for.
	const auto belowFile = m_directory / "file/below/target";

	EXPECT_FALSE(IO::filePutContents(directory, std::string{"x"}));
	EXPECT_FALSE(IO::filePutContents(belowFile, "x", false, true));

	const auto texts = messages();
	// Two calls leave three messages: the directory is reported by the target check and again by
	// the write, the path below a file once by the directory creation. The last is compared only
	// up to the parenthesis, since the system's reason follows it.
	ASSERT_EQ(texts.size(), 3U);
	EXPECT_EQ(texts[0], "IO::isWritableTarget(), " + directory.string() + " is not a regular file (a FIFO, a device, a socket or a directory): refused.");
	EXPECT_EQ(texts[1], "filePutContents: cannot open " + directory.string() + " for writing");
	EXPECT_TRUE(texts[2].starts_with("IO::createDirectory(), unable to create the path " + belowFile.string() + " (")) << texts[2];
}

TEST_F(IOTest, WholeFileWriteReportsAFailedWriteAndAFailedClose)
{
	const auto file = m_directory / "file";

	/* Small content stays in the stream's buffer: only the close can see the failure. */
	const std::string small(100, 's');
	/* Large content goes to the system in the write itself. */
	const std::string large(1 << 16, 'L');

	{
		// Kept in a block of its own, so that the limit ends with the three writes and the checks
		// after it run without it.
		const FileSizeLimit limit{10};

		EXPECT_FALSE(IO::filePutContents(file, std::string_view{small}));
		EXPECT_FALSE(IO::filePutContents(file, std::string_view{large}));
		// The vector goes through the generic overload, whose message is worded differently from
		// that of the two string writes.
		EXPECT_FALSE(IO::filePutContents(file, std::vector< uint8_t >(small.begin(), small.end())));
	}

	EXPECT_EQ(messages(), (std::vector< std::string >{
		"IO::filePutContents(), error writing to " + file.string() + " file.",
		"IO::filePutContents(), error writing to " + file.string() + " file.",
		"filePutContents: write error on " + file.string()}));
}

TEST_F(IOTest, TemporarySiblingNamesDifferOnlyByTheCounter)
{
	const fs::path target{"/data/cache/index.json"};

	const auto first = IO::temporarySiblingPath(target);
	const auto second = IO::temporarySiblingPath(target);

	EXPECT_EQ(first.parent_path(), target.parent_path());

	std::string firstToken;
	std::string secondToken;
	uint64_t firstNumber = 0;
	uint64_t secondNumber = 0;
	ASSERT_TRUE(parseTemporaryName(first.filename().string(), "index.json", firstToken, firstNumber)) << first;
	ASSERT_TRUE(parseTemporaryName(second.filename().string(), "index.json", secondToken, secondNumber)) << second;
	// Names made in one process share their token. The number grows by exactly one only because no
	// other thread asks for a name between the two calls.
	EXPECT_EQ(firstToken, secondToken);
	EXPECT_EQ(secondNumber, firstNumber + 1);

	// A name without a directory gets a sibling without one, so the temporary file stays in the
	// same directory as its target, which a rename in one step requires.
	EXPECT_EQ(IO::temporarySiblingPath("bare").parent_path(), fs::path{});
}

TEST_F(IOTest, ConcurrentTemporaryNamesNeverCollide)
{
	constexpr size_t Threads = 4;
	constexpr size_t NamesPerThread = 200;
	// Given its full size before the threads start, so the references they hold stay valid. Each
	// thread fills only its own list, and no lock is needed.
	std::vector< std::vector< fs::path > > names(Threads);

	{
		// The std::jthread destructor joins, so at the end of this block every list is complete
		// and may be read.
		std::vector< std::jthread > workers;

		for ( auto & list : names )
		{
			// The captured reference is bound to the element of the outer vector, not to the loop
			// variable, which ends with each turn while the thread still runs.
			workers.emplace_back([&list] {
				for ( size_t index = 0; index < NamesPerThread; ++index )
				{
					list.push_back(IO::temporarySiblingPath("/data/target"));
				}
			});
		}
	}

	std::set< fs::path > distinct;

	for ( const auto & list : names )
	{
		distinct.insert(list.begin(), list.end());
	}

	// Equal names would merge in the set, so one collision would bring the count below 4 * 200 =
	// 800.
	EXPECT_EQ(distinct.size(), Threads * NamesPerThread);
}

TEST_F(IOTest, AtomicWriteReplacesTheTargetAndLeavesNoTemporary)
{
	const auto target = m_directory / "target.bin";
	m_directory.write("target.bin", "old");
	// The zero at the end must reach the file: the content is counted in bytes, not ended by a
	// zero as a C string is.
	const std::vector< std::byte > content{std::byte{'n'}, std::byte{'e'}, std::byte{'w'}, std::byte{0}};

	ASSERT_TRUE(IO::filePutContentsAside(target, content));
	EXPECT_EQ(m_directory.read(target), std::string("new\0", 4));
	// The target alone remains, so the temporary file was renamed rather than copied and left
	// beside it.
	EXPECT_EQ(names(m_directory.path()), std::vector< std::string >{"target.bin"});

	const auto nested = m_directory / "a/b/target.bin";
	// Without the flag a missing parent makes the write fail; with it, a/b is created first.
	EXPECT_FALSE(IO::filePutContentsAside(nested, content, false));
	ASSERT_TRUE(IO::filePutContentsAside(nested, content, true));
	EXPECT_EQ(names(m_directory / "a/b"), std::vector< std::string >{"target.bin"});
}

TEST_F(IOTest, FailedAtomicWriteKeepsTheOldFileAndRemovesTheTemporary)
{
	const std::string old(64, 'o');
	const auto target = m_directory.write("target.bin", old);

	/* One size of content fails in the write, the other in the close. */
	for ( const size_t size : {size_t{100}, size_t{1} << 16} )
	{
		m_log.clear();
		const std::vector< std::byte > content(size, std::byte{'n'});

		{
			const FileSizeLimit limit{16};

			// The content goes to the temporary file, so the error strikes there and the target
			// still holds its 64 old bytes.
			EXPECT_FALSE(IO::filePutContentsAside(target, content)) << size;
		}

		EXPECT_EQ(m_directory.read(target), old) << size;
		EXPECT_EQ(names(m_directory.path()), std::vector< std::string >{"target.bin"}) << size;

		// One message is expected, and it names the temporary file instead of the target. Its
		// token and number change from run to run, so the name is parsed and not compared with a
		// fixed text.
		const auto texts = messages();
		ASSERT_EQ(texts.size(), 1U) << size;
		const std::string prefix{"filePutContents: write error on " + m_directory.path().string() + "/"};
		std::string token;
		uint64_t number = 0;
		ASSERT_TRUE(texts[0].starts_with(prefix)) << texts[0];
		EXPECT_TRUE(parseTemporaryName(texts[0].substr(prefix.size()), "target.bin", token, number)) << texts[0];
	}
}

TEST_F(IOTest, FailedAtomicRenameRemovesTheTemporary)
{
	/* A directory with content cannot be replaced by a file. */
	const auto target = m_directory / "target";
	fs::create_directory(target);
	m_directory.write("target/inside", "kept");

	// Writing the temporary file succeeds and only the final rename fails, so the cleanup after
	// that last step is what is tested here. The message comes from renameFile().
	EXPECT_FALSE(IO::filePutContentsAside(target, {std::byte{1}}));
	EXPECT_EQ(names(m_directory.path()), std::vector< std::string >{"target"});
	EXPECT_EQ(m_directory.read(target / "inside"), "kept");

	const auto texts = messages();
	ASSERT_EQ(texts.size(), 1U);
	EXPECT_TRUE(texts[0].starts_with("IO::renameFile(), unable to rename ")) << texts[0];
}

TEST_F(IOTest, ANewFileNeverReplacesWhatHasItsName)
{
	const std::vector< std::byte > content{std::byte{'n'}, std::byte{'e'}, std::byte{'w'}};

	ASSERT_TRUE(IO::filePutContentsNew(m_directory / "fresh.bin", content));
	EXPECT_EQ(m_directory.read(m_directory / "fresh.bin"), "new");
	EXPECT_TRUE(messages().empty());

	/* A file, a directory and a dangling link keep the name; the outside target of the link is not created. */
	m_directory.write("file.bin", "old");
	fs::create_directory(m_directory / "directory");
	fs::create_symlink(m_directory / "outside.bin", m_directory / "link.bin");

	// The dangling link is the hard case: a check that follows links would find nothing there and
	// take the name for free. The name itself has to be tested, whatever it leads to.
	for ( const auto * name : {"file.bin", "directory", "link.bin"} )
	{
		m_log.clear();

		EXPECT_FALSE(IO::filePutContentsNew(m_directory / name, content)) << name;

		const auto texts = messages();
		ASSERT_EQ(texts.size(), 1U) << name;
		EXPECT_EQ(texts[0], "IO::filePutContentsNew(), the file " + (m_directory / name).string() + " already exists.");
	}

	EXPECT_EQ(m_directory.read(m_directory / "file.bin"), "old");
	EXPECT_FALSE(fs::exists(m_directory / "outside.bin"));
	EXPECT_EQ(names(m_directory.path()), (std::vector< std::string >{"directory", "file.bin", "fresh.bin", "link.bin"}));

	/* A failed write leaves no file and no temporary behind. */
	m_log.clear();
	{
		const FileSizeLimit limit{1};

		// 64 bytes against a limit of 1 make the write fail before the file can receive its final
		// name.
		EXPECT_FALSE(IO::filePutContentsNew(m_directory / "large.bin", std::vector< std::byte >(64, std::byte{1})));
	}
	EXPECT_FALSE(fs::exists(m_directory / "large.bin"));
	// The same four names as in the list above, so neither the target nor a temporary file was
	// added.
	EXPECT_EQ(names(m_directory.path()).size(), 4U);
	EXPECT_EQ(messages().size(), 1U);

	/* The rename itself: the source stays where it was when the name is taken. */
	std::error_code error;
	EXPECT_FALSE(IO::renameWithoutReplacing(m_directory / "fresh.bin", m_directory / "file.bin", error));
	// Compared with the portable condition and not with a system value. A caller can thus tell a
	// name already taken from any other failure.
	EXPECT_EQ(error, std::errc::file_exists);
	EXPECT_EQ(m_directory.read(m_directory / "fresh.bin"), "new");
	EXPECT_TRUE(IO::renameWithoutReplacing(m_directory / "fresh.bin", m_directory / "moved.bin", error));
	// The error variable still held the failure of the previous call: a successful rename must
	// clear it.
	EXPECT_FALSE(error);
	EXPECT_EQ(m_directory.read(m_directory / "moved.bin"), "new");
	EXPECT_FALSE(fs::exists(m_directory / "fresh.bin"));
}

/* Numbered files (reports of one second): the first free name of stem, stem-1 ... stem-N, never one already there,
 * whatever is there (a file, a directory, a dangling link); past N none, and nothing is left behind. */
TEST_F(IOTest, ANumberedFileTakesTheFirstFreeNameAndReplacesNothing)
{
	// The view copies nothing and leaves out the closing zero of the literal. It stays valid
	// because string literals live as long as the program.
	const auto bytes = [] (std::string_view text) { return std::as_bytes(std::span{text.data(), text.size()}); };
	fs::path attempted;

	// A last number of 3 allows four names: report.txt, then report-1.txt to report-3.txt. The
	// final argument receives the name tried last, and may be left out as in the next call.
	EXPECT_EQ(IO::filePutContentsNumbered(m_directory.path(), "report", ".txt", 3, bytes("first"), &attempted), m_directory / "report.txt");
	EXPECT_EQ(attempted, m_directory / "report.txt");
	EXPECT_EQ(IO::filePutContentsNumbered(m_directory.path(), "report", ".txt", 3, bytes("second")), m_directory / "report-1.txt");

	/* What appeared meanwhile under the next names is passed over, untouched. */
	fs::create_directory(m_directory / "report-2.txt");
	fs::create_symlink(m_directory / "outside.txt", m_directory / "report-3.txt");

	m_log.clear();
	// Both remaining names are taken, by a directory and by a dangling link, so the result is
	// empty and a single message gives the first and the last name tried.
	EXPECT_EQ(IO::filePutContentsNumbered(m_directory.path(), "report", ".txt", 3, bytes("third"), &attempted), std::nullopt);
	// Set on failure too, which lets a caller name the file it could not write.
	EXPECT_EQ(attempted, m_directory / "report-3.txt");
	const auto texts = messages();
	ASSERT_EQ(texts.size(), 1U);
	EXPECT_EQ(texts[0], "IO::filePutContentsNumbered(), every name from " + (m_directory / "report.txt").string() + " to " + (m_directory / "report-3.txt").string() + " is taken.");

	EXPECT_EQ(m_directory.read(m_directory / "report.txt"), "first");
	EXPECT_EQ(m_directory.read(m_directory / "report-1.txt"), "second");
	EXPECT_TRUE(fs::is_directory(m_directory / "report-2.txt"));
	EXPECT_FALSE(fs::exists(m_directory / "outside.txt"));
	// The plain name comes last because '-' sorts before '.'.
	EXPECT_EQ(names(m_directory.path()), (std::vector< std::string >{"report-1.txt", "report-2.txt", "report-3.txt", "report.txt"}));

	/* A stem of its own starts without a suffix; a missing directory gives none and creates nothing. */
	EXPECT_EQ(IO::filePutContentsNumbered(m_directory.path(), "other", ".json", 3, bytes("{}")), m_directory / "other.json");
	// A missing directory ends the attempt with no name at all; it is not taken for a name in use
	// and is not created.
	EXPECT_EQ(IO::filePutContentsNumbered(m_directory / "missing", "report", ".txt", 3, bytes("x")), std::nullopt);
	EXPECT_FALSE(fs::exists(m_directory / "missing"));
}

TEST_F(IOTest, AtomicWriteGivesTheNewFileExactlyTheRequestedPermissions)
{
	const auto target = m_directory.write("secret.json", "old");
	// Starts at 0644, readable by everyone, so the first replacement has bits to remove.
	fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

	// Returns the permission bits, with set-user-ID, set-group-ID and sticky, but without the file
	// type. If stat() fails, the zeroed structure gives 0, which matches none of the modes
	// expected below.
	const auto modeOf = [] (const fs::path & path) {
		struct stat status{};
		::stat(path.c_str(), &status);

		return status.st_mode & 07777;
	};

	/* A restrictive mode replaces a readable file; a wider one is not narrowed by the umask. */
	const auto previousMask = ::umask(077);

	// The checks from here until the umask is restored are non-fatal on purpose: an ASSERT would
	// leave the test at once and keep the mask 077 for the tests that follow.
	EXPECT_TRUE(IO::filePutContentsAside(target, {std::byte{'n'}}, false, fs::perms::owner_read | fs::perms::owner_write));
	EXPECT_EQ(modeOf(target), 0600U);
	EXPECT_EQ(m_directory.read(target), "n");

	EXPECT_TRUE(IO::filePutContentsAside(target, {std::byte{'w'}}, false, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read));
	// Creation alone would give 0640 & ~077 = 0600. The group bit is present only if the mode is
	// set explicitly after the file is made.
	EXPECT_EQ(modeOf(target), 0640U);

	/* Without a mode the creation default (here narrowed by the umask) applies. */
	EXPECT_TRUE(IO::filePutContentsAside(target, {std::byte{'d'}}));
	// The default 0666 & ~077 gives 0600. The 0640 of the replaced file is not carried over to the
	// new one.
	EXPECT_EQ(modeOf(target), 0600U);

	::umask(previousMask);

	EXPECT_EQ(names(m_directory.path()), std::vector< std::string >{"secret.json"});
	EXPECT_TRUE(messages().empty());
}

TEST_F(IOTest, AtomicWriteWithPermissionsInAMissingDirectoryFailsCleanly)
{
	const auto target = m_directory / "missing/secret.json";

	// With permissions given, the temporary file is created by the atomic write itself, which then
	// reports the failure under its own name and with the temporary path.
	EXPECT_FALSE(IO::filePutContentsAside(target, {std::byte{1}}, false, fs::perms::owner_read | fs::perms::owner_write));
	EXPECT_FALSE(fs::exists(m_directory / "missing"));

	const auto texts = messages();
	ASSERT_EQ(texts.size(), 1U);
	// Compared only up to the dash, since the token and the counter after it differ from run to
	// run.
	EXPECT_TRUE(texts[0].starts_with("IO::filePutContentsAside(), unable to create " + (m_directory / "missing").string() + "/secret.json.writing-")) << texts[0];
}

TEST_F(IOTest, AtomicWriteNeedsAFileName)
{
	// Appending an empty name only adds a separator, so the path ends without a file name. It is
	// refused even though the creation of directories is allowed, and nothing is made.
	EXPECT_FALSE(IO::filePutContentsAside(m_directory.path() / "", {std::byte{1}}, true));
	EXPECT_TRUE(names(m_directory.path()).empty());
}

TEST_F(IOTest, DirectoryCreationAndRemoval)
{
	const auto nested = m_directory / "a/b/c";

	EXPECT_TRUE(IO::createDirectory(nested));
	EXPECT_TRUE(fs::is_directory(nested));
	// A directory that already exists counts as success, so callers need no check beforehand.
	EXPECT_TRUE(IO::createDirectory(nested));
	// The flag says that the last component is a file name: p/q is made and "file" is left out.
	EXPECT_TRUE(IO::createDirectory(m_directory / "p/q/file", true));
	EXPECT_TRUE(fs::is_directory(m_directory / "p/q"));
	EXPECT_FALSE(fs::exists(m_directory / "p/q/file"));
	// Without its file name a bare name has no directory left to make, which is a success that
	// creates nothing.
	EXPECT_TRUE(IO::createDirectory("bare-name", true));
	EXPECT_FALSE(fs::exists("bare-name"));
	EXPECT_TRUE(messages().empty());

	const auto file = m_directory.write("file");
	EXPECT_FALSE(IO::createDirectory(file / "sub"));
	EXPECT_FALSE(IO::createDirectory(file / "sub/name", true));
	auto texts = messages();
	ASSERT_EQ(texts.size(), 2U);
	EXPECT_TRUE(texts[0].starts_with("IO::createDirectory(), unable to create the path " + (file / "sub").string() + " (")) << texts[0];
	// The message gives the path as it was passed, although only its parent was to be created.
	EXPECT_TRUE(texts[1].starts_with("IO::createDirectory(), unable to create the path " + (file / "sub/name").string() + " (")) << texts[1];

	m_log.clear();
	// Without the recursive flag a directory that still holds an entry is refused and its content
	// kept; "c" below is empty and goes.
	EXPECT_FALSE(IO::eraseDirectory(m_directory / "a", false));
	EXPECT_TRUE(fs::exists(nested));
	EXPECT_TRUE(IO::eraseDirectory(nested, false));
	EXPECT_TRUE(IO::eraseDirectory(m_directory / "a", true));
	EXPECT_FALSE(fs::exists(m_directory / "a"));
	texts = messages();
	ASSERT_EQ(texts.size(), 1U);
	EXPECT_TRUE(texts[0].starts_with("IO::eraseDirectory(), Unable to delete the directory " + (m_directory / "a").string() + " (")) << texts[0];
}

TEST_F(IOTest, RemovalRefusesTheWrongKindOfEntry)
{
	const auto file = m_directory.write("file");
	const auto directory = m_directory / "directory";
	fs::create_directory(directory);
	const auto missing = m_directory / "missing";

	EXPECT_FALSE(IO::eraseFile(directory));
	// The recursive flag must not open a way to delete files: std::filesystem::remove_all() takes
	// a plain file as well, so the kind has to be checked before it.
	EXPECT_FALSE(IO::eraseDirectory(file, true));
	EXPECT_FALSE(IO::eraseFile(missing));
	EXPECT_FALSE(IO::eraseDirectory(missing, false));
	EXPECT_TRUE(fs::exists(file));
	EXPECT_TRUE(fs::exists(directory));

	// An entry of the wrong kind and a missing one get different messages. For the latter the
	// check itself fails, so the system's error is included.
	EXPECT_EQ(messages(), (std::vector< std::string >{
		"IO::eraseFile(), the path " + directory.string() + " is not a regular file !",
		"IO::eraseDirectory(), the path " + file.string() + " is not a directory !",
		"IO::eraseFile(), unable to check the path " + missing.string() + MissingError,
		"IO::eraseDirectory(), unable to check the path " + missing.string() + MissingError}));

	EXPECT_TRUE(IO::eraseFile(file));
	EXPECT_FALSE(fs::exists(file));
}

TEST_F(IOTest, RenameReplacesTheTargetOrReports)
{
	const auto from = m_directory.write("from", "new");
	const auto to = m_directory.write("to", "old");

	ASSERT_TRUE(IO::renameFile(from, to));
	EXPECT_EQ(m_directory.read(to), "new");
	EXPECT_FALSE(fs::exists(from));

	// The first rename took the source away, so the same call now fails on a missing entry.
	EXPECT_FALSE(IO::renameFile(from, to));
	EXPECT_EQ(messages(), std::vector< std::string >{"IO::renameFile(), unable to rename " + from.string() + " to " + to.string() + MissingError});
}

TEST_F(IOTest, CreateFileEmptiesOrCreates)
{
	const auto file = m_directory.write("file", "content");

	// An existing file is not refused: its content is dropped and the call succeeds.
	EXPECT_TRUE(IO::createFile(file));
	EXPECT_EQ(fs::file_size(file), 0U);
	EXPECT_TRUE(IO::createFile(m_directory / "new"));
	EXPECT_TRUE(fs::is_regular_file(m_directory / "new"));
	// The parent directory is not created on the way, unlike the writes that have a flag for it.
	EXPECT_FALSE(IO::createFile(m_directory / "missing/new"));
}

TEST_F(IOTest, OpeningClosesThePreviousFileOfTheStream)
{
	const auto first = m_directory.write("first", "1");
	const auto second = m_directory.write("second", "2");

	std::ifstream stream;
	ASSERT_TRUE(IO::openInputFile(first, stream));
	// open() on a standard file stream fails while a file is still open, so this succeeds only if
	// the first one was closed before.
	ASSERT_TRUE(IO::openInputFile(second, stream));
	EXPECT_EQ(stream.get(), '2');

	EXPECT_FALSE(IO::openInputFile(m_directory / "missing", stream));
	// A failed opening leaves the stream closed, so a caller cannot go on reading the previous
	// file by mistake.
	EXPECT_FALSE(stream.is_open());

	std::ofstream output;
	ASSERT_TRUE(IO::openOutputFile(m_directory / "out", output));
	EXPECT_FALSE(IO::openOutputFile(m_directory.path(), output));
	EXPECT_FALSE(output.is_open());
}

TEST_F(IOTest, DirectoryListingsAndWalks)
{
	fs::create_directories(m_directory / "tree/sub/deeper");
	m_directory.write("tree/a");
	m_directory.write("tree/sub/b");
	m_directory.write("tree/sub/deeper/c");
	fs::create_directory(m_directory / "elsewhere");
	m_directory.write("elsewhere/hidden");
	// The link leads to a directory outside the tree. A walk that followed it would report
	// "hidden".
	fs::create_directory_symlink(m_directory / "elsewhere", m_directory / "tree/link");

	const auto tree = m_directory / "tree";

	auto listed = IO::directoryEntries(tree);
	std::sort(listed.begin(), listed.end());
	// One level only: "sub" is listed but not its content, and the link counts as an entry like
	// any other.
	EXPECT_EQ(listed, (std::vector< fs::path >{tree / "a", tree / "link", tree / "sub"}));

	std::vector< fs::path > oneLevel;
	EXPECT_TRUE(IO::forEachDirectoryEntry(tree, [&] (const fs::directory_entry & entry) { oneLevel.push_back(entry.path()); }));
	std::sort(oneLevel.begin(), oneLevel.end());
	EXPECT_EQ(oneLevel, listed);

	std::vector< fs::path > visited;
	EXPECT_TRUE(IO::forEachDirectoryEntry(tree, [&] (const fs::directory_entry & entry) { visited.push_back(entry.path()); }, true));

	// Gives the index at which the walk reported the path, or the number of visited entries if it
	// never did.
	const auto position = [&] (const fs::path & path) {
		return std::find(visited.begin(), visited.end(), path) - visited.begin();
	};

	// The six are a, link, sub, sub/b, sub/deeper and sub/deeper/c.
	EXPECT_EQ(visited.size(), 6U) << "the linked directory is not entered";
	// A directory comes before what it holds. Nothing is asked of the order among siblings, which
	// the file system decides.
	EXPECT_LT(position(tree / "sub"), position(tree / "sub/b"));
	EXPECT_LT(position(tree / "sub/deeper"), position(tree / "sub/deeper/c"));
	// An index equal to the number of entries means that the path was not found.
	EXPECT_EQ(position(tree / "link/hidden"), static_cast< long >(visited.size()));
	EXPECT_TRUE(messages().empty());

	const auto missing = m_directory / "missing";
	EXPECT_TRUE(IO::directoryEntries(missing).empty());
	EXPECT_FALSE(IO::forEachDirectoryEntry(missing, [] (const fs::directory_entry &) {}, true));
	EXPECT_EQ(messages(), (std::vector< std::string >{
		"IO::forEachDirectoryEntry(), unable to walk the directory " + missing.string() + MissingError,
		"IO::forEachDirectoryEntry(), unable to walk the directory " + missing.string() + MissingError}));
}

TEST_F(IOTest, ConfinedPathJoinsOnlyBeneathTheRootLexically)
{
	const fs::path root{"/srv"};

	// The joined path comes back without "." and "..", and a trailing separator is kept. In
	// "a/../../b" the first ".." cancels "a" and the second would climb above the root. An
	// absolute path is refused rather than joined, since joining it with / would replace the root
	// altogether.
	const std::vector< std::pair< std::string, std::optional< fs::path > > > cases{
		{"a/../b", fs::path{"/srv/b"}},
		{"a/./b", fs::path{"/srv/a/b"}},
		{"a/b/", fs::path{"/srv/a/b/"}},
		{"../b", std::nullopt},
		{"a/../../b", std::nullopt},
		{"..", std::nullopt},
		{"/etc/hosts", std::nullopt},
		{"//etc", std::nullopt},
		{"", std::nullopt},
	};

	for ( const auto & [relative, expected] : cases )
	{
		EXPECT_EQ(IO::confinedPath(root, relative), expected) << relative;
	}
}

TEST_F(IOTest, ConfinedPathRefusesSymbolicLinksLeadingOut)
{
	const auto root = m_directory / "root";
	fs::create_directories(root / "inside/deep");
	fs::create_directories(m_directory / "outside");
	// Its name begins like that of the root, so a comparison of the two paths as plain text would
	// take root2 for a place inside root. They have to be compared component by component.
	fs::create_directories(m_directory / "root2");
	m_directory.write("outside/secret", "secret");
	m_directory.write("root/inside/file", "ok");

	// A relative target is resolved from the directory of the link, not from the working
	// directory, so this one leads to root/inside.
	fs::create_directory_symlink("inside", root / "relative-in");
	fs::create_directory_symlink(root / "inside", root / "absolute-in");
	fs::create_directory_symlink("../outside", root / "relative-out");
	fs::create_directory_symlink("/etc", root / "absolute-out");
	fs::create_directory_symlink("../root2", root / "sibling");
	// Two steps up from root/inside reach the scratch directory, one level above the root. The
	// next link climbs one step and arrives at the root itself, which is still inside.
	fs::create_directory_symlink("../..", root / "inside/up-out");
	fs::create_directory_symlink("..", root / "inside/up-in");
	fs::create_symlink("../outside/secret", root / "file-out");
	fs::create_symlink("../outside/not-yet", root / "dangling-out");
	fs::create_symlink("inside/not-yet", root / "dangling-in");
	// The link names itself, so its resolution never ends and the system gives up with an error.
	fs::create_symlink("loop", root / "loop");

	struct Case
	{
		std::string relative;
		bool accepted;
	};

	// Missing names at the end are accepted, so that a path can be checked before its file is
	// created. A dangling link is refused even when its target would lie inside. In the last case
	// the ".." cancels "inside", and the link that remains leads out.
	const std::vector< Case > cases{
		{"inside/file", true},
		{"inside/new-file", true},
		{"inside/new/dir/file", true},
		{"relative-in/file", true},
		{"absolute-in/deep", true},
		{"inside/up-in/inside/file", true},
		{"relative-out", false},
		{"relative-out/secret", false},
		{"relative-out/new-file", false},
		{"absolute-out/passwd", false},
		{"sibling/file", false},
		{"inside/up-out/outside/secret", false},
		{"inside/up-out", false},
		{"file-out", false},
		{"dangling-out", false},
		{"dangling-in", false},
		{"loop/x", false},
		{"inside/../relative-out/secret", false},
	};

	for ( const auto & testCase : cases )
	{
		m_log.clear();
		const auto result = IO::confinedPath(root, testCase.relative);

		if ( testCase.accepted )
		{
			// The path returned is the root joined with the normalized request, with links left as
			// they are: "relative-in/file" comes back through "relative-in", not through "inside".
			EXPECT_EQ(result, root / fs::path{testCase.relative}.lexically_normal()) << testCase.relative;
			EXPECT_TRUE(messages().empty()) << testCase.relative;
		}
		else
		{
			EXPECT_FALSE(result.has_value()) << testCase.relative << " gave " << result.value_or("");
			EXPECT_EQ(messages().size(), 1U) << testCase.relative;
		}
	}

	/* A root that is itself a link is resolved as well. */
	fs::create_directory_symlink(root, m_directory / "root-link");
	// Both the root and the requested path are resolved before they are compared. With only one of
	// them resolved, files inside would seem to lie outside.
	EXPECT_TRUE(IO::confinedPath(m_directory / "root-link", "inside/file").has_value());
	EXPECT_FALSE(IO::confinedPath(m_directory / "root-link", "relative-out/secret").has_value());
}

TEST_F(IOTest, OpenBeneathKeepsEveryResolutionInsideTheRoot)
{
	const auto root = m_directory / "root";
	fs::create_directories(root / "inside/deep");
	fs::create_directories(m_directory / "outside");
	m_directory.write("outside/secret", "secret");
	m_directory.write("root/inside/file", "ok");

	fs::create_directory_symlink("inside", root / "relative-in");
	fs::create_directory_symlink(root / "inside", root / "absolute-in");
	fs::create_directory_symlink("../outside", root / "relative-out");
	fs::create_directory_symlink("/etc", root / "absolute-out");
	fs::create_directory_symlink("../..", root / "inside/up-out");
	fs::create_symlink("../outside/secret", root / "file-out");
	fs::create_symlink("inside/file", root / "file-in");
	fs::create_symlink("loop", root / "loop");

	struct Case
	{
		std::string relative;
		/* With the kernel's resolution, and with the walk that follows no link. */
		bool kernel;
		bool walk;
	};

	// The two columns differ where a link stays inside the root: the kernel's resolution follows
	// it, while the walk refuses any link. Going up with ".." is accepted by both as long as it
	// stays beneath the root.
	const std::vector< Case > cases{
		{"inside/file", true, true},
		{"inside/deep/../file", true, true},
		{"relative-in/file", true, false},
		{"file-in", true, false},
		/* An absolute link is refused even when it names a place inside. */
		{"absolute-in/file", false, false},
		{"relative-out/secret", false, false},
		{"absolute-out/passwd", false, false},
		{"inside/up-out/outside/secret", false, false},
		{"file-out", false, false},
		{"loop", false, false},
		{"../outside/secret", false, false},
		{"inside/../../outside/secret", false, false},
		{"/etc/passwd", false, false},
		{"", false, false},
	};

	for ( const auto & testCase : cases )
	{
		// Every case runs in both ways, since a caller who leaves the choice to Automatic must
		// never get more than the root holds, whichever way is taken.
		for ( const auto resolution : {IO::BeneathResolution::Automatic, IO::BeneathResolution::Walk} )
		{
			const bool walk = resolution == IO::BeneathResolution::Walk;
			SCOPED_TRACE(testCase.relative + (walk ? " (walk)" : " (kernel)"));
			m_log.clear();

			std::vector< std::byte > content;
			const bool read = IO::confinedGetContents(root, testCase.relative, content, 1024, false, resolution);

			EXPECT_EQ(read, walk ? testCase.walk : testCase.kernel);
			// One message for each refusal, whatever its cause, because a missing file is not
			// silenced in this loop.
			EXPECT_EQ(messages().size(), read ? 0U : 1U);

			if ( read )
			{
				EXPECT_EQ(std::string(reinterpret_cast< const char * >(content.data()), content.size()), "ok");
			}
			else
			{
				EXPECT_TRUE(content.empty());
			}
		}
	}

	/* A missing file is silent when asked; other refusals never are. */
	m_log.clear();
	std::vector< std::byte > content;
	// The flag silences a missing file only. The next call passes it too, yet "inside" is a
	// directory and is reported.
	EXPECT_FALSE(IO::confinedGetContents(root, "inside/missing", content, 1024, true));
	EXPECT_TRUE(messages().empty());
	EXPECT_FALSE(IO::confinedGetContents(root, "inside", content, 1024, true));
	EXPECT_EQ(messages().size(), 1U);
}

/* A reader opens the files beside its own beneath the directory part of the path it was given: for a bare name that
 * part is empty, and the working directory is meant, as for the bare name itself. Every form a user types opens the
 * same sibling; a climb or an absolute sibling stays refused. */
TEST_F(IOTest, TheRootOfABareFileNameIsTheWorkingDirectory)
{
	fs::create_directories(m_directory / "models/sub");
	m_directory.write("models/tri.gltf", "{}");
	m_directory.write("models/tri.bin", "buffer");
	m_directory.write("secret", "secret");

	/* The working directory is the process's: restored whatever the checks find. */
	const auto previous = fs::current_path();
	// Puts the directory back when it leaves the scope, also when an ASSERT ends the test early.
	// It holds a reference to the path declared just before it, which therefore outlives it.
	const Ovl::Base::ScopedRegistration restore{[&previous] { fs::current_path(previous); }};

	struct Case
	{
		/* Where the test stands, beneath the scratch directory, and the model's path as typed there. */
		std::string workingDirectory;
		std::string model;
	};

	const std::vector< Case > cases{
		{"models", "tri.gltf"},
		{"models", "./tri.gltf"},
		{"models/sub", "../tri.gltf"},
		{"", "models/tri.gltf"},
		{"", "./models/tri.gltf"},
		{"models", (m_directory / "models/tri.gltf").string()},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.model + " in '" + testCase.workingDirectory + "'");
		// An empty name keeps the scratch directory itself as the place to stand.
		fs::current_path(m_directory / testCase.workingDirectory);
		m_log.clear();

		// Gives "" for "tri.gltf", "." for "./tri.gltf" and ".." for "../tri.gltf". Only the first
		// is empty, and it has to mean the same place as the second.
		const auto root = fs::path{testCase.model}.parent_path();

		std::vector< std::byte > content;
		ASSERT_TRUE(IO::confinedGetContents(root, "tri.bin", content, 1024));
		EXPECT_EQ(std::string(reinterpret_cast< const char * >(content.data()), content.size()), "buffer");
		// The result keeps the form of the root: with an empty root it is plain "tri.bin", not an
		// absolute path.
		EXPECT_EQ(IO::confinedPath(root, "tri.bin"), root / "tri.bin");
		EXPECT_TRUE(IO::openBeneath(root, "tri.bin", O_RDONLY).isOpen());

		/* The confinement holds for the working directory as for any root. */
		EXPECT_FALSE(IO::confinedGetContents(root, "../secret", content, 1024));
		EXPECT_FALSE(IO::confinedGetContents(root, "/etc/passwd", content, 1024));
		EXPECT_FALSE(IO::confinedPath(root, "../secret").has_value());
		// Three refusals leave two messages: confinedPath() answers a climb without logging, while
		// the two reads each report theirs.
		EXPECT_EQ(messages().size(), 2U);
	}

	/* Written and made beside a bare name too. */
	fs::current_path(m_directory / "models");
	const std::string written{"written"};
	EXPECT_TRUE(IO::confinedPutContentsAside({}, "out.bin", std::as_bytes(std::span{written})));
	EXPECT_TRUE(fs::is_regular_file(m_directory / "models/out.bin"));
	EXPECT_TRUE(IO::createDirectoriesBeneath({}, "made/deep").isOpen());
	EXPECT_TRUE(fs::is_directory(m_directory / "models/made/deep"));
	// With both the root and the path empty, the working directory itself is opened and nothing is
	// made.
	EXPECT_TRUE(IO::createDirectoriesBeneath({}, "").isOpen());
}

/* What lies in a file's place may be anything: only a regular file within the bound is read, and nothing waits or
 * allocates for the rest. A FIFO that held the open is released after the bound so that the test itself ends. */
TEST_F(IOTest, ConfinedReadsRefuseWhatIsNoBoundedRegularFile)
{
	constexpr uint64_t Limit{4096};
	const auto root = m_directory / "root";
	fs::create_directories(root);

	ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
	// 64 << 30 = 68719476736 bytes, the number expected in the refusal. Its size is refused before
	// any memory is taken for it.
	Ovl::Tests::makeSparseFile(root / "sparse", uint64_t{64} << 30U);
	Ovl::Tests::makeSparseFile(root / "over", Limit + 1);
	Ovl::Tests::makeSparseFile(root / "at-limit", Limit);
	Ovl::Tests::makeSparseFile(root / "empty", 0);

	struct Case
	{
		const char * relative;
		bool read;
		const char * message;
	};

	// The limit is inclusive: 4096 bytes are read and 4097 refused. The empty file is a success
	// without content, so the size of the result does not tell whether the read worked.
	const std::vector< Case > cases{
		{"fifo", false, "is not a regular file: refused."},
		{"sparse", false, "holds 68719476736 bytes, more than the 4096 allowed: refused."},
		{"over", false, "holds 4097 bytes, more than the 4096 allowed: refused."},
		{"at-limit", true, nullptr},
		{"empty", true, nullptr},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.relative);
		m_log.clear();

		std::vector< std::byte > content;
		// Opening a FIFO for reading normally waits for a writer. After five seconds the result
		// has no value, so a read that waits fails the check below instead of hanging the test.
		const auto read = Ovl::Tests::readWithin(root / testCase.relative, std::chrono::seconds{5}, [&] { return IO::confinedGetContents(root, testCase.relative, content, Limit); });

		ASSERT_TRUE(read.has_value()) << "the read waited on what lies there";
		EXPECT_EQ(*read, testCase.read);

		if ( testCase.read )
		{
			EXPECT_TRUE(messages().empty());
			EXPECT_EQ(content.size(), fs::file_size(root / testCase.relative));
		}
		else
		{
			ASSERT_EQ(messages().size(), 1U);
			// Only the end of the message is looked for, since the path comes before it.
			EXPECT_NE(messages().front().find(testCase.message), std::string::npos) << messages().front();
			EXPECT_TRUE(content.empty());
		}
	}
}

/* Missing directories are made one by one beneath the root; a link on the way may stay inside (kernel resolution)
 * but never leads out, and nothing is created outside. */
TEST_F(IOTest, DirectoriesAreCreatedOnlyBeneathTheRoot)
{
	const auto root = m_directory / "root";
	fs::create_directories(root / "inside");
	fs::create_directories(m_directory / "outside");
	fs::create_directory_symlink("inside", root / "relative-in");
	fs::create_directory_symlink("../outside", root / "relative-out");
	m_directory.write("root/inside/file", "a file");

	struct Case
	{
		std::string relative;
		bool kernel;
		bool walk;
	};

	// The accepted paths of both ways run twice, and the second time the directories already
	// exist, which must succeed as well. "made/../../outside/made" starts inside and then climbs
	// out. "inside/file/made" fails because a file stands where a directory is needed.
	const std::vector< Case > cases{
		{"made/a/b", true, true},
		{"inside/deep/er", true, true},
		{"relative-in/made", true, false},
		{"relative-out/made", false, false},
		{"inside/file/made", false, false},
		{"../outside/made", false, false},
		{"made/../../outside/made", false, false},
		{"/tmp/made", false, false},
	};

	for ( const auto & testCase : cases )
	{
		for ( const auto resolution : {IO::BeneathResolution::Automatic, IO::BeneathResolution::Walk} )
		{
			const bool walk = resolution == IO::BeneathResolution::Walk;
			SCOPED_TRACE(testCase.relative + (walk ? " (walk)" : " (kernel)"));
			m_log.clear();

			const auto directory = IO::createDirectoriesBeneath(root, testCase.relative, resolution);

			EXPECT_EQ(directory.isOpen(), walk ? testCase.walk : testCase.kernel);
			// A failure gives a closed descriptor and exactly one message, so a caller needs no
			// other sign of it.
			EXPECT_EQ(messages().size(), directory.isOpen() ? 0U : 1U);

			if ( directory.isOpen() )
			{
				/* The descriptor is the directory made: a file made through it appears there. */
				const IO::FileDescriptor file{::openat(directory.get(), "probe", O_WRONLY | O_CREAT | O_CLOEXEC, 0600)};
				EXPECT_TRUE(file.isOpen());
				// The canonical path follows links: for "relative-in/made" the probe is looked for
				// in root/inside/made, where the directory was really created.
				EXPECT_TRUE(fs::is_regular_file(fs::canonical(root / testCase.relative) / "probe"));
				// Removed so that the second round cannot find the probe of the first and pass
				// without creating its own.
				fs::remove(fs::canonical(root / testCase.relative) / "probe");
			}
		}
	}

	EXPECT_TRUE(fs::is_empty(m_directory / "outside"));

	/* An empty path is the root itself. */
	EXPECT_TRUE(IO::createDirectoriesBeneath(root, "").isOpen());
}

TEST_F(IOTest, ConfinedWritesReplaceTheFileAndNeverLeaveTheRoot)
{
	const auto root = m_directory / "root";
	fs::create_directories(root / "inside");
	fs::create_directories(m_directory / "outside");
	m_directory.write("outside/secret", "secret");
	fs::create_directory_symlink("../outside", root / "relative-out");
	fs::create_symlink("../outside/secret", root / "file-out");

	const auto bytes = [] (std::string_view text) {
		return std::as_bytes(std::span{text.data(), text.size()});
	};

	// Each round removes what it wrote and puts the link back, so the second way starts from the
	// same entries as the first.
	for ( const auto resolution : {IO::BeneathResolution::Automatic, IO::BeneathResolution::Walk} )
	{
		SCOPED_TRACE(resolution == IO::BeneathResolution::Walk ? "walk" : "kernel");
		m_log.clear();

		/* A new file, then its replacement, with the asked permissions and nothing left beside it. */
		ASSERT_TRUE(IO::confinedPutContentsAside(root, "inside/file", bytes("first"), fs::perms::owner_read | fs::perms::owner_write, resolution));
		ASSERT_TRUE(IO::confinedPutContentsAside(root, "inside/file", bytes("second"), fs::perms::owner_read, resolution));
		EXPECT_EQ(Ovl::Tests::ScratchDirectory::read(root / "inside/file"), "second");
		// The second write asked for less than the first, so the mode comes from the call and not
		// from the file it replaced.
		EXPECT_EQ(fs::status(root / "inside/file").permissions() & fs::perms::all, fs::perms::owner_read);
		// A single entry shows that the temporary file is gone after both writes.
		EXPECT_EQ(IO::directoryEntries(root / "inside").size(), 1U);
		EXPECT_TRUE(messages().empty());
		fs::remove(root / "inside/file");

		/* Through a directory link leading out: refused, the outside untouched. */
		EXPECT_FALSE(IO::confinedPutContentsAside(root, "relative-out/secret", bytes("changed"), fs::perms::owner_read | fs::perms::owner_write, resolution));
		// The refusal concerns the directory part, which leads out of the root; the name of the
		// file is not reached.
		EXPECT_EQ(messages().size(), 1U);

		/* A link in the file's place is replaced as a name, never written through. */
		ASSERT_TRUE(IO::confinedPutContentsAside(root, "file-out", bytes("mine"), fs::perms::owner_read | fs::perms::owner_write, resolution));
		// The rename replaces the link itself, so the content lands in the root and the file
		// outside that the link named stays as it was.
		EXPECT_FALSE(fs::is_symlink(root / "file-out"));
		EXPECT_EQ(Ovl::Tests::ScratchDirectory::read(root / "file-out"), "mine");
		fs::remove(root / "file-out");
		fs::create_symlink("../outside/secret", root / "file-out");

		EXPECT_EQ(Ovl::Tests::ScratchDirectory::read(m_directory / "outside/secret"), "secret");
	}
}
