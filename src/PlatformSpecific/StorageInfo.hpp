#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ovl::PlatformSpecific::StorageInfo
{
	/** @brief One mounted file system backed by a device. */
	struct DriveInfo final
	{
		/** @brief The mounted device path, beginning with "/dev/". */
		std::string device;
		std::string mountPoint;
		/** @brief The file-system type (as "ext4", "vfat"). */
		std::string fileSystemType;
		uint64_t totalBytes{0};
		uint64_t usedBytes{0};
		/** @brief The bytes that an unprivileged user may still write. */
		uint64_t availableBytes{0};
		/** @brief Whether the medium can be removed (the block device's, or its parent disk's, "removable" flag). */
		bool removable{false};
	};

	/**
	 * @brief The mounted file systems whose source is a device under "/dev/", in the order of the system's mount table
	 * (/proc/self/mounts); network and synthetic file systems are left out. An unreadable table gives an empty list.
	 * @note The sizes come from statvfs() of each mount point (zero when it fails). Any thread.
	 */
	[[nodiscard]]
	std::vector< DriveInfo > listDrives ();

	/**
	 * @brief Whether the block device of a "/dev/" path has removable media, from sysfs; a partition answers for its disk.
	 * False when the device is unknown.
	 */
	[[nodiscard]]
	bool isRemovableDevice (const std::string & devicePath);
}
