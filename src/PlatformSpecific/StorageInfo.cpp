#include "StorageInfo.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <mntent.h>
#include <sys/statvfs.h>

namespace Ovl::PlatformSpecific::StorageInfo
{
	namespace
	{
		constexpr auto MountTable{"/proc/self/mounts"};
		constexpr auto BlockClassDirectory{"/sys/class/block"};

		/* Room for one line of the mount table (the escaped fields of one mount). */
		constexpr size_t MountEntryBufferSize{8192};

		/* The "removable" flag of a sysfs block device directory; empty when it holds none. */
		std::optional< bool >
		readRemovableFlag (const std::filesystem::path & directory)
		{
			std::ifstream file{directory / "removable"};
			char flag = 0;

			if ( !(file >> flag) )
			{
				return std::nullopt;
			}

			return flag == '1';
		}
	}

	bool
	isRemovableDevice (const std::string & devicePath)
	{
		std::error_code errorCode;

		/* "/dev/mapper/x" and "/dev/disk/by-*" are links to the kernel's own device name. */
		auto resolved = std::filesystem::canonical(devicePath, errorCode);

		if ( errorCode )
		{
			resolved = devicePath;
		}

		const auto deviceDirectory = std::filesystem::canonical(std::filesystem::path{BlockClassDirectory} / resolved.filename(), errorCode);

		if ( errorCode )
		{
			return false;
		}

		if ( const auto flag = readRemovableFlag(deviceDirectory); flag.has_value() )
		{
			return *flag;
		}

		/* A partition lies inside the directory of its disk, which holds the flag. */
		return readRemovableFlag(deviceDirectory.parent_path()).value_or(false);
	}

	std::vector< DriveInfo >
	listDrives ()
	{
		std::vector< DriveInfo > drives;

		FILE * table = ::setmntent(MountTable, "r");

		if ( table == nullptr )
		{
			return drives;
		}

		struct mntent entry{};
		std::array< char, MountEntryBufferSize > buffer{};

		while ( ::getmntent_r(table, &entry, buffer.data(), static_cast< int >(buffer.size())) != nullptr )
		{
			const std::string_view source{entry.mnt_fsname};

			if ( !source.starts_with("/dev/") )
			{
				continue;
			}

			DriveInfo drive;
			drive.device = source;
			drive.mountPoint = entry.mnt_dir;
			drive.fileSystemType = entry.mnt_type;

			if ( struct statvfs status{}; ::statvfs(entry.mnt_dir, &status) == 0 )
			{
				const uint64_t blockSize = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;

				drive.totalBytes = blockSize * status.f_blocks;
				drive.usedBytes = blockSize * (status.f_blocks - status.f_bfree);
				drive.availableBytes = blockSize * status.f_bavail;
			}

			drive.removable = isRemovableDevice(drive.device);

			drives.push_back(std::move(drive));
		}

		::endmntent(table);

		return drives;
	}
}
