/*
 * Wraps file system calls so that a failure reported by the system becomes a return value, in many
 * cases with a logged error. Paths handed to the system go through systemPath or systemTreePath,
 * while the log messages show the caller's own path. The open helpers look at the kind of entry
 * first and then open; whole-file reading and writing rest on them and on the size taken from the
 * open stream.
 */
#include "IO.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "IO.Internal.hpp"

namespace Ovl::Base::IO
{
	std::string
	systemErrorText (const std::error_code & errorCode)
	{
		return errorCode.message();
	}

	bool
	exists (const fs::path & path) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		std::error_code errorCode;

		// A missing entry is a known status, so fs::exists clears errorCode and no error is logged
		// for it.
		const auto result = fs::exists(systemPath(path), errorCode);

		if ( errorCode )
		{
			logError("IO::exists(), unable to check the existence of the entry " + path.native() + errorSuffix(errorCode));

			return false;
		}

		return result;
	}

	bool
	fileExists (const fs::path & path) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		std::error_code errorCode;

		if ( !fs::exists(systemPath(path), errorCode) || errorCode )
		{
			return false;
		}

		const auto result = fs::is_regular_file(systemPath(path), errorCode);

		if ( errorCode )
		{
			logError("IO::fileExists(), unable to check the existence of the file " + path.native() + errorSuffix(errorCode));

			return false;
		}

		return result;
	}

	bool
	directoryExists (const fs::path & path) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		std::error_code errorCode;

		const auto status = fs::status(systemPath(path), errorCode);

		if ( errorCode )
		{
			// fs::status puts a missing path in errorCode too; filtering it out keeps plain
			// absence out of the log.
			if ( !isAbsence(errorCode) )
			{
				logError("IO::directoryExists(), unable to check if the path " + path.native() + " is a directory" + errorSuffix(errorCode));
			}

			return false;
		}

		return fs::is_directory(status);
	}

	bool
	isDirectoryContentEmpty (const fs::path & path) noexcept
	{
		// False covers a missing path and a non-directory as well, so it does not prove that there
		// is content.
		if ( !directoryExists(path) )
		{
			return false;
		}

		std::error_code errorCode;

		const auto result = fs::is_empty(systemPath(path), errorCode);

		if ( errorCode )
		{
			logError("IO::isDirectoryContentEmpty(), unable to check the content of directory " + path.native() + errorSuffix(errorCode));

			return false;
		}

		return result;
	}

	bool
	isReadableRegularFile (const fs::path & path) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		std::error_code errorCode;

		const auto status = fs::status(systemPath(path), errorCode);

		if ( errorCode || status.type() == fs::file_type::not_found )
		{
			return false;
		}

		if ( fs::is_regular_file(status) )
		{
			return true;
		}

		logError("IO::isReadableRegularFile(), " + path.native() + " is not a regular file (a FIFO, a device, a socket or a directory): refused.");

		return false;
	}

	bool
	isWritableTarget (const fs::path & path) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		std::error_code errorCode;

		const auto status = fs::status(systemPath(path), errorCode);

		// A missing file passes because the open will create it, and a status that cannot be read
		// passes so that the open itself decides.
		if ( !fs::status_known(status) || status.type() == fs::file_type::not_found || fs::is_regular_file(status) )
		{
			return true;
		}

		logError("IO::isWritableTarget(), " + path.native() + " is not a regular file (a FIFO, a device, a socket or a directory): refused.");

		return false;
	}

	uint64_t
	filesize (const fs::path & path) noexcept
	{
		std::error_code errorCode;

		const auto status = fs::status(systemPath(path), errorCode);

		// Absence falls through to file_size, whose error gives the log text. The returned 0
		// stands for a failure as well as for an empty file.
		if ( !errorCode && status.type() != fs::file_type::not_found && !fs::is_regular_file(status) )
		{
			logError("IO::filesize(), " + path.native() + " is not a regular file.");

			return 0;
		}

		const auto size = fs::file_size(systemPath(path), errorCode);

		if ( errorCode )
		{
			logError("IO::filesize(), unable to get the size of the file " + path.native() + errorSuffix(errorCode));

			return 0;
		}

		return size;
	}

	bool
	readable (const fs::path & path) noexcept
	{
		// access tests the real user and group, not the effective ones, and its answer can be
		// outdated by the time the file is opened.
		return !path.empty() && ::access(systemPath(path).c_str(), R_OK) == 0;
	}

	bool
	writable (const fs::path & path) noexcept
	{
		return !path.empty() && ::access(systemPath(path).c_str(), W_OK) == 0;
	}

	bool
	executable (const fs::path & path) noexcept
	{
		return !path.empty() && ::access(systemPath(path).c_str(), X_OK) == 0;
	}

	std::string
	getFileExtension (const fs::path & path, bool lowerCase)
	{
		auto extension = path.extension().string();

		if ( extension.empty() )
		{
			return extension;
		}

		// The dot goes: Photo.JPG gives .JPG, then JPG, or jpg when lowered. A name such as
		// .profile has no extension for std::filesystem and returned empty above.
		extension.erase(0, 1);

		if ( lowerCase )
		{
			// The parameter is unsigned char because std::tolower has undefined behaviour for
			// negative values other than EOF, which a signed char can hold.
			std::transform(extension.begin(), extension.end(), extension.begin(), [] (unsigned char character) {
				return static_cast< char >(std::tolower(character));
			});
		}

		return extension;
	}

	fs::path
	getCurrentWorkingDirectory () noexcept
	{
		std::error_code errorCode;

		auto directory = fs::current_path(errorCode);

		if ( errorCode )
		{
			logError("IO::getCurrentWorkingDirectory(), unable to get the current working directory" + errorSuffix(errorCode));

			return {};
		}

		return directory;
	}

	bool
	openInputFile (const fs::path & path, std::ifstream & stream, std::ios::openmode mode)
	{
		if ( stream.is_open() )
		{
			stream.close();
		}

		// Opening a FIFO for reading can block until a writer appears, which is why the kind is
		// checked before the open.
		if ( !isReadableRegularFile(path) )
		{
			return false;
		}

		stream.open(systemPath(path), mode | std::ios::in);

		return stream.is_open();
	}

	bool
	openOutputFile (const fs::path & path, std::ofstream & stream, std::ios::openmode mode)
	{
		if ( stream.is_open() )
		{
			stream.close();
		}

		if ( !isWritableTarget(path) )
		{
			return false;
		}

		stream.open(systemPath(path), mode | std::ios::out);

		return stream.is_open();
	}

	uint64_t
	fileSizeFromStream (std::istream & stream)
	{
		stream.seekg(0, std::ios::end);
		// tellg gives -1 when the seek failed. The state is cleared before going back to the
		// start, because a stream in the fail state would ignore that seek.
		const auto position = static_cast< std::streamoff >(stream.tellg());
		stream.clear();
		stream.seekg(0, std::ios::beg);

		if ( position < 0 || stream.fail() )
		{
			return UnknownSize;
		}

		if ( position == 0 && !std::istream::traits_type::eq_int_type(stream.peek(), std::istream::traits_type::eof()) )
		{
			/* A pseudo-file: it reports no size but has data. */
			return UnknownSize;
		}

		// The peek at an empty file sets eofbit; left set, even a read of zero bytes would fail
		// afterwards, and an empty file would be reported as a read error.
		stream.clear();

		return static_cast< uint64_t >(position);
	}

	bool
	createFile (const fs::path & path) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		// An existing file is emptied, not kept: trunc applies whether or not the file is new.
		const std::ofstream stream{systemPath(path), std::ios::out | std::ios::trunc};

		return stream.is_open();
	}

	bool
	eraseFile (const fs::path & path) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		std::error_code errorCode;

		const auto status = fs::status(systemPath(path), errorCode);

		if ( errorCode )
		{
			logError("IO::eraseFile(), unable to check the path " + path.native() + errorSuffix(errorCode));

			return false;
		}

		if ( !fs::is_regular_file(status) )
		{
			logError("IO::eraseFile(), the path " + path.native() + " is not a regular file !");

			return false;
		}

		// fs::remove returns false without an error when the entry is already gone, for example
		// erased by another process after the check; that counts as a failure here.
		if ( !fs::remove(systemPath(path), errorCode) || errorCode )
		{
			logError("IO::eraseFile(), unable to delete the file " + path.native() + errorSuffix(errorCode));

			return false;
		}

		return true;
	}

	bool
	renameFile (const fs::path & from, const fs::path & to) noexcept
	{
		if ( from.empty() || to.empty() )
		{
			return false;
		}

		std::error_code errorCode;

		// An existing file at the target is replaced; renameWithoutReplacing is the form that
		// refuses.
		fs::rename(systemPath(from), systemPath(to), errorCode);

		if ( errorCode )
		{
			logError("IO::renameFile(), unable to rename " + from.native() + " to " + to.native() + errorSuffix(errorCode));

			return false;
		}

		return true;
	}

	bool
	createDirectory (const fs::path & path, bool parentOnly) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		const auto target = parentOnly ? path.parent_path() : path;

		// With parentOnly, a/b/c.txt gives a/b, and a bare c.txt gives an empty parent: nothing to
		// create, so this is a success.
		if ( target.empty() )
		{
			return true;
		}

		std::error_code errorCode;

		// The return value is ignored, as it is false when the directories already exist; only
		// errorCode tells a failure.
		fs::create_directories(systemPath(target), errorCode);

		if ( errorCode )
		{
			logError("IO::createDirectory(), unable to create the path " + path.native() + errorSuffix(errorCode));

			return false;
		}

		return true;
	}

	bool
	eraseDirectory (const fs::path & path, bool recursive) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		std::error_code errorCode;

		const auto status = fs::status(systemPath(path), errorCode);

		if ( errorCode )
		{
			logError("IO::eraseDirectory(), unable to check the path " + path.native() + errorSuffix(errorCode));

			return false;
		}

		if ( !fs::is_directory(status) )
		{
			logError("IO::eraseDirectory(), the path " + path.native() + " is not a directory !");

			return false;
		}

		if ( recursive )
		{
			fs::remove_all(systemTreePath(path), errorCode);
		}
		else
		{
			// Fails on a directory that still has entries, unlike the recursive branch.
			fs::remove(systemPath(path), errorCode);
		}

		if ( errorCode )
		{
			logError("IO::eraseDirectory(), Unable to delete the directory " + path.native() + errorSuffix(errorCode));

			return false;
		}

		return true;
	}

	std::vector< fs::path >
	directoryEntries (const fs::path & directory)
	{
		std::vector< fs::path > entries;

		// Each path is copied, so the list stays valid after the walk and the caller may change
		// the directory while going through it.
		forEachDirectoryEntry(directory, [&entries] (const fs::directory_entry & entry) {
			entries.emplace_back(entry.path());
		});

		return entries;
	}

	void
	logDirectoryWalkError (const fs::path & directory, const std::error_code & errorCode)
	{
		logError("IO::forEachDirectoryEntry(), unable to walk the directory " + directory.native() + errorSuffix(errorCode));
	}
}
