#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

/**
 * @brief Files and directories: free functions over the standard file-system library and file streams.
 * @note No function throws for a file-system failure. Each answers with a bool, a size, an optional or an
 * empty value, and reports what went wrong in one Error message under the tag "IO" through
 * Ovl::Base::Logging. An empty path gives false, 0 or an empty result at once, without a message
 * (filesize(), directoryEntries() and forEachDirectoryEntry() treat it as a missing entry and log).
 * Every function is re-entrant and may be called from any thread.
 */
namespace Ovl::Base::IO
{
	/** @brief The tag of every message of this facility. */
	static constexpr auto TracerTag{"IO"};

	/** @brief The size answered by fileSizeFromStream() when the size is not known (every bit set). */
	static constexpr auto UnknownSize{std::numeric_limits< uint64_t >::max()};

	/** @brief The form of a path handed to the operating system for single files and one-level walks. */
	[[nodiscard]]
	inline
	const std::filesystem::path &
	systemPath (const std::filesystem::path & path) noexcept
	{
		return path;
	}

	/** @brief The form of a path handed to the operating system for listings and recursive walks. */
	[[nodiscard]]
	inline
	const std::filesystem::path &
	systemTreePath (const std::filesystem::path & path) noexcept
	{
		return path;
	}

	/** @brief Returns the message text of a system error code. */
	[[nodiscard]]
	std::string systemErrorText (const std::error_code & errorCode);

	/* Queries. */

	/** @brief True when any kind of entry exists at the path. A failed status query other than absence logs; false. */
	[[nodiscard]]
	bool exists (const std::filesystem::path & path) noexcept;

	/** @brief True only for an existing regular file (symbolic links followed). */
	[[nodiscard]]
	bool fileExists (const std::filesystem::path & path) noexcept;

	/** @brief True for an existing directory. Absence is silent; any other status failure logs. */
	[[nodiscard]]
	bool directoryExists (const std::filesystem::path & path) noexcept;

	/** @brief True for an existing directory without entries; false when it does not exist or cannot be checked (logs). */
	[[nodiscard]]
	bool isDirectoryContentEmpty (const std::filesystem::path & path) noexcept;

	/** @brief True for an existing regular file. Absence is silent; any other kind of entry is refused with a message. */
	[[nodiscard]]
	bool isReadableRegularFile (const std::filesystem::path & path) noexcept;

	/** @brief True when nothing exists at the path, when it is a regular file or when its status is unknown; any other kind of entry is refused with a message. */
	[[nodiscard]]
	bool isWritableTarget (const std::filesystem::path & path) noexcept;

	/** @brief The size of a regular file in bytes; 0 and a message for anything else, a missing file included. */
	[[nodiscard]]
	uint64_t filesize (const std::filesystem::path & path) noexcept;

	/** @brief True when the process may read the path (POSIX access check). No message. */
	[[nodiscard]]
	bool readable (const std::filesystem::path & path) noexcept;

	/** @brief True when the process may write the path (POSIX access check). No message. */
	[[nodiscard]]
	bool writable (const std::filesystem::path & path) noexcept;

	/** @brief True when the process may execute the path (POSIX access check). No message. */
	[[nodiscard]]
	bool executable (const std::filesystem::path & path) noexcept;

	/** @brief The extension of the file name without its dot, empty when there is none ("a/.profile" has none). */
	[[nodiscard]]
	std::string getFileExtension (const std::filesystem::path & path, bool lowerCase = false);

	/** @brief The process's current directory; an empty path and a message on failure. */
	[[nodiscard]]
	std::filesystem::path getCurrentWorkingDirectory () noexcept;

	/* Files. */

	/**
	 * @brief Opens a regular file for reading (mode plus "in"), closing what the stream had open first.
	 * @return Whether the stream is open. An entry that is not a regular file is refused with a message.
	 */
	bool openInputFile (const std::filesystem::path & path, std::ifstream & stream, std::ios::openmode mode = std::ios::binary);

	/**
	 * @brief Opens a file for writing (mode plus "out"), closing what the stream had open first.
	 * @return Whether the stream is open. An existing entry that is not a regular file is refused with a message.
	 */
	bool openOutputFile (const std::filesystem::path & path, std::ofstream & stream, std::ios::openmode mode = std::ios::binary | std::ios::trunc);

	/**
	 * @brief The size of an open input stream, which is left at its start.
	 * @return UnknownSize when the size cannot be measured or for a pseudo-file that reports 0 but has data.
	 */
	[[nodiscard]]
	uint64_t fileSizeFromStream (std::istream & stream);

	/** @brief Creates an empty file or empties an existing one; true when the open succeeded. */
	bool createFile (const std::filesystem::path & path) noexcept;

	/** @brief Removes a regular file; anything else, a missing path included, is refused with a message. */
	bool eraseFile (const std::filesystem::path & path) noexcept;

	/** @brief One file-system rename, replacing an existing target (atomic within one file system). */
	bool renameFile (const std::filesystem::path & from, const std::filesystem::path & to) noexcept;

	/**
	 * @brief Reads a whole regular file into a string in one read.
	 * @note content is untouched when the file cannot be opened or measured; after a failed read it holds what was read.
	 */
	bool fileGetContents (const std::filesystem::path & path, std::string & content);

	/** @brief Reads a whole regular file into a vector of bytes in one read (T is uint8_t or std::byte). */
	template< typename element_t >
	requires std::same_as< element_t, uint8_t > || std::same_as< element_t, std::byte >
	bool fileGetContents (const std::filesystem::path & path, std::vector< element_t > & content);

	/**
	 * @brief Reads the bytes [offset, offset + length) of a file; the range must lie inside the file.
	 * @note out is emptied first, and again after a failed read. A length of 0 gives false without a message.
	 */
	bool fileGetRange (const std::filesystem::path & path, uint64_t offset, uint64_t length, std::vector< std::byte > & out);

	/** @brief The largest file a reader takes of one kind, named for its refusal. */
	struct ReadLimit
	{
		/** @brief What the files are, as the refusal names them ("glTF", "OBJ file", "scene definition"). */
		std::string_view kind;
		/** @brief The largest file read. */
		uint64_t maximumBytes{0};
		/** @brief The setting that changes the limit, named in the refusal; empty when none does. */
		std::string_view setting{};
	};

	/**
	 * @brief The refusal of a file of that many bytes past the limit: "The <kind> '<path>' is <size> bytes, above the
	 * cap of <maximum> bytes (<setting>), refused !" (without the parenthesis when no setting is named).
	 * @return Nothing when the size is within the limit. Any thread.
	 */
	[[nodiscard]]
	std::optional< std::string > readLimitRefusal (const std::filesystem::path & path, uint64_t size, const ReadLimit & limit);

	/**
	 * @brief Whether a file may be read, its size measured by the caller on what it opened (a sparse file declares any
	 * size at no cost to whoever made it: nothing is allocated before this answers).
	 * @return False past the limit, after readLimitRefusal() as one Error under the tag. Any thread.
	 */
	[[nodiscard]]
	bool withinReadLimit (const std::filesystem::path & path, uint64_t size, const ReadLimit & limit, const char * tag);

	/**
	 * @brief Reads a whole regular file into a string as fileGetContents() does, a file past the limit refused by
	 * withinReadLimit() (tag "IO") before anything is allocated.
	 * @return False after a message; content is then emptied. Any thread.
	 */
	bool fileGetContents (const std::filesystem::path & path, std::string & content, const ReadLimit & limit);

	/**
	 * @brief Writes a whole file in one write, truncating it or appending to it.
	 * @param createParentDirectories Creates the missing directories above the file first.
	 * @return True when the write and the close both succeeded; a failure logs.
	 */
	bool filePutContents (const std::filesystem::path & path, std::string_view content, bool append = false, bool createParentDirectories = false);

	/** @brief The byte containers accepted by the generic filePutContents(). */
	template< typename content_t >
	concept WritableBytes = std::same_as< content_t, std::string > || std::same_as< content_t, std::vector< std::byte > > ||
							std::same_as< content_t, std::vector< uint8_t > > || std::same_as< content_t, std::span< const uint8_t > >;

	/** @brief The generic form of filePutContents() for a byte container. Empty content creates or empties the file. */
	template< typename content_t >
	requires WritableBytes< content_t >
	bool filePutContents (const std::filesystem::path & path, const content_t & content, bool append = false, bool createParentDirectories = false);

	/**
	 * @brief The name of a temporary file beside path: its file name followed by ".writing-", a 16-digit
	 * hexadecimal process token, "-" and a process-wide counter. Never the same twice in one process.
	 */
	[[nodiscard]]
	std::filesystem::path temporarySiblingPath (const std::filesystem::path & path);

	/**
	 * @brief Replaces a file atomically: writes a temporary sibling, then renames it over the target.
	 * @param permissions The exact permissions of the new file (the umask does not apply), given to the
	 * temporary file when it is created, before any byte is written; perms::unknown keeps the default
	 * creation mode.
	 * @return False on any failure, after which the target keeps its previous content and the
	 * temporary file is removed. A reader sees the old file or the complete new one.
	 */
	bool filePutContentsAside (const std::filesystem::path & path, const std::vector< std::byte > & content, bool createParentDirectories = false, std::filesystem::perms permissions = std::filesystem::perms::unknown);

	/**
	 * @brief Renames a file to a name that must be free: nothing changes when anything already has that name (a file,
	 * a directory, a symbolic link, even a dangling one). A file system without the no-replace rename gets a hard link
	 * followed by the removal of the old name, which is refused the same way.
	 * @return False, without a message, with the system's error in errorCode (EEXIST when the name is taken).
	 */
	bool renameWithoutReplacing (const std::filesystem::path & from, const std::filesystem::path & to, std::error_code & errorCode) noexcept;

	/**
	 * @brief Creates a file that must not exist yet: writes a temporary sibling, then gives it its name with
	 * renameWithoutReplacing(). A reader never sees the file half-written, and an existing entry is never replaced.
	 * @return False after a message (also when the name is taken); the temporary file is then removed.
	 */
	bool filePutContentsNew (const std::filesystem::path & path, std::span< const std::byte > content);

	/**
	 * @brief Creates a new file of directory named stem + extension or, when that name is taken, the first free one of
	 * stem + "-1" + extension up to stem + "-" + maxSuffix + extension (reports of the same second, say). The content is
	 * written to a temporary sibling, then given each name in turn with renameWithoutReplacing(): no file is ever
	 * replaced, not even one that appears meanwhile, and no reader sees it half-written.
	 * @param attempted When given, receives the last name tried (for a caller's message).
	 * @return The path written; none after a message when every name is taken or the file cannot be written (the
	 * temporary file is then removed). Any thread.
	 */
	[[nodiscard]]
	std::optional< std::filesystem::path > filePutContentsNumbered (const std::filesystem::path & directory, std::string_view stem, std::string_view extension, uint32_t maxSuffix, std::span< const std::byte > content, std::filesystem::path * attempted = nullptr);

	/* Directories. */

	/**
	 * @brief Creates a directory with all its missing ancestors, or only the parent of path when parentOnly is true.
	 * @return True when the directory exists afterwards (a path without a parent gives true with parentOnly).
	 */
	bool createDirectory (const std::filesystem::path & path, bool parentOnly = false) noexcept;

	/** @brief Removes a directory, with everything below it when recursive; anything else is refused with a message. */
	bool eraseDirectory (const std::filesystem::path & path, bool recursive = false) noexcept;

	/** @brief The paths of a directory's entries, in the order the system yields them; a failure logs and ends the listing. */
	[[nodiscard]]
	std::vector< std::filesystem::path > directoryEntries (const std::filesystem::path & directory);

	/** @brief Logs the failure of a directory walk. */
	void logDirectoryWalkError (const std::filesystem::path & directory, const std::error_code & errorCode);

	/**
	 * @brief Calls the visitor with each entry of a directory (a std::filesystem::directory_entry with its cached type).
	 * @param recursive Walks every subdirectory too (a directory before its contents), skipping unreadable
	 * ones and not following symbolic links to directories.
	 * @return False when opening or advancing failed, which ends the walk after a message.
	 */
	template< typename visitor_t >
	requires std::invocable< visitor_t &, const std::filesystem::directory_entry & >
	bool
	forEachDirectoryEntry (const std::filesystem::path & directory, visitor_t && visitor, bool recursive = false)
	{
		std::error_code errorCode;

		const auto walk = [&] (auto iterator) {
			for ( decltype(iterator) end{}; !errorCode && iterator != end; iterator.increment(errorCode) )
			{
				visitor(*iterator);
			}
		};

		if ( recursive )
		{
			walk(std::filesystem::recursive_directory_iterator{systemTreePath(directory), std::filesystem::directory_options::skip_permission_denied, errorCode});
		}
		else
		{
			walk(std::filesystem::directory_iterator{systemPath(directory), errorCode});
		}

		if ( errorCode )
		{
			logDirectoryWalkError(directory, errorCode);

			return false;
		}

		return true;
	}

	/** @brief The path with its existing part resolved (links followed) and the rest normalised; empty when it cannot be. */
	[[nodiscard]]
	std::filesystem::path resolvedPath (const std::filesystem::path & path);

	/** @brief Whether a resolved path lies beneath a resolved root (the root itself is not beneath it). */
	[[nodiscard]]
	bool liesBeneath (const std::filesystem::path & resolved, const std::filesystem::path & root);

	/**
	 * @brief Joins a relative path that comes from outside (data, a peer, the console) beneath a root.
	 * @return root / the normal form of relative, or nothing when relative is empty, absolute, climbs above
	 * the root with "..", or resolves, through symbolic links existing on disk, to a place outside the root.
	 * An empty root is the working directory (see openBeneath()).
	 * @note The resolution happens at call time, and a link swapped in afterwards is not seen: it names a path for
	 * messages and listings. Read and write confined files through openBeneath() and the functions built on it.
	 */
	[[nodiscard]]
	std::optional< std::filesystem::path > confinedPath (const std::filesystem::path & root, const std::filesystem::path & relative);

	/** @brief An open file descriptor, closed with the object. Move-only. */
	class FileDescriptor final
	{
		public:

			FileDescriptor () noexcept = default;

			explicit FileDescriptor (int descriptor) noexcept : m_descriptor{descriptor} { }

			FileDescriptor (const FileDescriptor &) = delete;
			FileDescriptor & operator= (const FileDescriptor &) = delete;

			FileDescriptor (FileDescriptor && other) noexcept : m_descriptor{std::exchange(other.m_descriptor, -1)} { }

			FileDescriptor &
			operator= (FileDescriptor && other) noexcept
			{
				if ( this != &other )
				{
					this->reset(std::exchange(other.m_descriptor, -1));
				}

				return *this;
			}

			~FileDescriptor () { this->reset(); }

			/** @brief The descriptor, -1 when none. */
			[[nodiscard]] int get () const noexcept { return m_descriptor; }

			/** @brief Whether a descriptor is held. */
			[[nodiscard]] bool isOpen () const noexcept { return m_descriptor >= 0; }

			/** @brief Closes the held descriptor and takes another (-1 for none). */
			void reset (int descriptor = -1) noexcept;

			/** @brief Gives the descriptor up to the caller, who closes it; -1 when none was held. */
			[[nodiscard]] int release () noexcept { return std::exchange(m_descriptor, -1); }

		private:

			int m_descriptor{-1};
	};

	/** @brief How openBeneath() keeps the resolution beneath the root. */
	enum class BeneathResolution : uint8_t
	{
		/** @brief The kernel's (openat2 with RESOLVE_BENEATH), else the walk where the kernel lacks it. */
		Automatic,
		/** @brief One component at a time, following no symbolic link at all (tests of kernels without openat2). */
		Walk
	};

	/**
	 * @brief Opens relative beneath root in one resolution that nothing can change half-way: with the kernel's
	 * openat2() and RESOLVE_BENEATH, a symbolic link may lead anywhere beneath the root but never out of it; without
	 * it, a walk that opens each directory in turn and refuses every symbolic link.
	 * An empty root is the working directory: the directory part of a bare file name ("tri.gltf") is empty, and the
	 * files beside such a file are opened beneath "." (so for every function below that takes a root).
	 * @param flags The open(2) flags (O_CLOEXEC is added); mode The permissions of a created file.
	 * @return The descriptor, or none after a message for an empty, absolute or climbing path, a way out of the
	 * root, or any failure of the system. A missing file is refused silently when silentAbsence is true.
	 * Any thread.
	 */
	[[nodiscard]]
	FileDescriptor openBeneath (const std::filesystem::path & root, const std::filesystem::path & relative, int flags, unsigned int mode = 0600, bool silentAbsence = false, BeneathResolution resolution = BeneathResolution::Automatic);

	/**
	 * @brief The path of an open descriptor's own entry ("/proc/self/fd/N"): opening it opens that same file or
	 * directory, whatever its former path names meanwhile. Valid while the descriptor stays open.
	 */
	[[nodiscard]]
	std::filesystem::path descriptorPath (int descriptor);

	/**
	 * @brief The normal form of a relative path that stays beneath its root by its text alone (symbolic links are not
	 * looked at): nothing when it is empty, absolute, climbs above the root with "..", or names no file.
	 */
	[[nodiscard]]
	std::optional< std::filesystem::path > beneathRelativePath (const std::filesystem::path & relative);

	/**
	 * @brief Opens the directory relative beneath root (an O_PATH descriptor, the root itself for an empty path),
	 * creating the missing directories (mode 0755 before the umask) one at a time inside their opened parent, each
	 * resolved as openBeneath() resolves: a symbolic link never leads out of the root.
	 * @return The directory, or none after a message. Any thread.
	 */
	[[nodiscard]]
	FileDescriptor createDirectoriesBeneath (const std::filesystem::path & root, const std::filesystem::path & relative, BeneathResolution resolution = BeneathResolution::Automatic);

	/**
	 * @brief Opens a file beneath root for writing into a stream, created or truncated, through openBeneath(): the
	 * file itself may not be a symbolic link. Closes what the stream had open first.
	 * @return Whether the stream is open; false after a message.
	 */
	bool openOutputFileBeneath (const std::filesystem::path & root, const std::filesystem::path & relative, std::ofstream & stream);

	/**
	 * @brief Reads a whole regular file beneath root, opened by openBeneath() (see there for what is refused) without
	 * waiting: a FIFO, a device or a socket in its place is refused at once, never read.
	 * @param maximumBytes The largest file read: a larger one is refused before anything is allocated.
	 * @return False, with content emptied, after a message; a missing file is refused silently when silentAbsence is true.
	 * Any thread.
	 */
	bool confinedGetContents (const std::filesystem::path & root, const std::filesystem::path & relative, std::vector< std::byte > & content, uint64_t maximumBytes, bool silentAbsence = false, BeneathResolution resolution = BeneathResolution::Automatic);

	/**
	 * @brief Replaces a file beneath root atomically: a temporary sibling is created exclusively in the file's
	 * directory (opened by openBeneath()), written, then renamed over the file within that directory.
	 * @param permissions The exact permissions of the new file (the umask does not apply).
	 * @return False after a message, the previous file then untouched and the temporary one removed.
	 */
	bool confinedPutContentsAside (const std::filesystem::path & root, const std::filesystem::path & relative, std::span< const std::byte > content, std::filesystem::perms permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, BeneathResolution resolution = BeneathResolution::Automatic);

	extern template bool fileGetContents (const std::filesystem::path &, std::vector< uint8_t > &);
	extern template bool fileGetContents (const std::filesystem::path &, std::vector< std::byte > &);
	extern template bool filePutContents (const std::filesystem::path &, const std::string &, bool, bool);
	extern template bool filePutContents (const std::filesystem::path &, const std::vector< std::byte > &, bool, bool);
	extern template bool filePutContents (const std::filesystem::path &, const std::vector< uint8_t > &, bool, bool);
	extern template bool filePutContents (const std::filesystem::path &, const std::span< const uint8_t > &, bool, bool);
}
