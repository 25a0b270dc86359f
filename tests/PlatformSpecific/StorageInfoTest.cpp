/*
 * Checks StorageInfo's drive list against two system tools run as child processes: findmnt gives
 * the expected mounts and their order, lsblk the removable flags. Two helpers turn the tools' text
 * into records and undo the raw escapes, so that paths compare equal; when the tool's result is
 * not 0 they return an empty container. The main test compares index by index, so the drive list
 * has to match findmnt's filtered rows in order as well as in number. The remaining tests need
 * neither tool.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformSpecific/Process.hpp"
#include "PlatformSpecific/StorageInfo.hpp"
#include "Support/ExternalTool.hpp"

using namespace Ovl::PlatformSpecific;

namespace
{
	/* findmnt's raw output escapes blanks and other characters as \xHH. */
	std::string
	unescapeRaw (const std::string & text)
	{
		std::string plain;

		for ( size_t index = 0; index < text.size(); ++index )
		{
			// The bound requires all four characters of an escape, so a cut one at the end is
			// copied as plain text. In "/mnt/a\x20b" the backslash is at index 6: "20" gives 32, a
			// blank, the index moves to 9 and the loop goes on with "b" at 10.
			if ( text[index] == '\\' && index + 3 < text.size() && text[index + 1] == 'x' )
			{
				plain += static_cast< char >(std::stoi(text.substr(index + 2, 2), nullptr, 16));
				index += 3;
			}
			else
			{
				plain += text[index];
			}
		}

		return plain;
	}

	struct MountLine
	{
		std::string source;
		std::string target;
		std::string type;
		uint64_t size{0};
		uint64_t available{0};
	};

	/* The kernel's mount table as findmnt reads it, in its order, with the sizes it measures itself. */
	std::vector< MountLine >
	findmntDeviceMounts ()
	{
		std::string output;
		const auto code = runProcessCapturingOutput({"findmnt", "--tab-file", "/proc/self/mounts", "--raw", "--noheadings", "--bytes", "--output", "SOURCE,TARGET,FSTYPE,SIZE,AVAIL"}, output);
		std::vector< MountLine > lines;

		if ( code != 0 )
		{
			return lines;
		}

		std::istringstream stream{output};
		std::string line;

		while ( std::getline(stream, line) )
		{
			std::istringstream fields{line};
			MountLine mount;
			fields >> mount.source >> mount.target >> mount.type >> mount.size >> mount.available;
			mount.source = unescapeRaw(mount.source);
			mount.target = unescapeRaw(mount.target);

			// Drops sources such as proc or tmpfs, so that the rows left are the ones the drive
			// list is compared with.
			if ( mount.source.starts_with("/dev/") )
			{
				lines.push_back(mount);
			}
		}

		return lines;
	}

	/* lsblk's removable flag of every block device it lists, by device path. */
	std::map< std::string, bool >
	lsblkRemovableFlags ()
	{
		std::string output;
		std::map< std::string, bool > flags;

		if ( runProcessCapturingOutput({"lsblk", "--raw", "--noheadings", "--output", "PATH,RM"}, output) != 0 )
		{
			return flags;
		}

		std::istringstream stream{output};
		std::string path;
		int removable = 0;

		while ( stream >> path >> removable )
		{
			flags[unescapeRaw(path)] = removable != 0;
		}

		return flags;
	}
}

TEST(StorageInfo, TheDriveListAgreesWithFindmntAndLsblk)
{
	OVALIS_REQUIRE_TOOL("findmnt");
	OVALIS_REQUIRE_TOOL("lsblk");

	const auto expected = findmntDeviceMounts();
	const auto drives = StorageInfo::listDrives();
	const auto removableFlags = lsblkRemovableFlags();

	ASSERT_FALSE(expected.empty()) << "This machine mounts no device.";
	// Must stop the test here, because the loop indexes both lists with the size of the first.
	ASSERT_EQ(drives.size(), expected.size());

	for ( size_t index = 0; index < drives.size(); ++index )
	{
		const auto & drive = drives[index];
		const auto & mount = expected[index];

		EXPECT_EQ(drive.device, mount.source);
		EXPECT_EQ(drive.mountPoint, mount.target);
		EXPECT_EQ(drive.fileSystemType, mount.type);
		EXPECT_EQ(drive.totalBytes, mount.size) << drive.mountPoint;
		EXPECT_LE(drive.usedBytes, drive.totalBytes);
		EXPECT_LE(drive.availableBytes, drive.totalBytes);
		/* Other programs write meanwhile: the free space agrees to within 1 %. */
		const auto difference = drive.availableBytes > mount.available ? drive.availableBytes - mount.available : mount.available - drive.availableBytes;
		// The figures are unsigned, so the smaller is subtracted from the larger. The added 1
		// keeps a margin when the division gives 0.
		EXPECT_LE(difference, mount.size / 100 + 1) << drive.mountPoint;

		// A source that lsblk does not list under the same path has no flag to compare and is
		// passed over.
		if ( const auto flag = removableFlags.find(drive.device); flag != removableFlags.end() )
		{
			EXPECT_EQ(drive.removable, flag->second) << drive.device;
		}
	}
}

TEST(StorageInfo, SyntheticFileSystemsAreNotListed)
{
	for ( const auto & drive : StorageInfo::listDrives() )
	{
		EXPECT_TRUE(drive.device.starts_with("/dev/")) << drive.device;
		EXPECT_NE(drive.mountPoint, "/proc");
		EXPECT_NE(drive.mountPoint, "/sys");
		EXPECT_NE(drive.fileSystemType, "tmpfs");
	}
}

TEST(StorageInfo, AnUnknownDeviceIsNotRemovable)
{
	EXPECT_FALSE(StorageInfo::isRemovableDevice("/dev/ovalis-no-such-device"));
	EXPECT_FALSE(StorageInfo::isRemovableDevice(""));
}
