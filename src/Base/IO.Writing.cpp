/*
 * Puts bytes on disk either straight into the target or through a temporary file in the target's
 * directory, which takes its final name only once it is written and closed. The direct forms share
 * one writer. The temporary-file forms go through it too, then differ in the last step: one
 * replaces an existing target, the others refuse a taken name. When a step fails after the
 * temporary exists, it is erased before returning.
 */
#include "IO.hpp"

/* Writing files: whole, beside their target and renamed over it, new, or numbered. */

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "IO.Internal.hpp"

namespace Ovl::Base::IO
{
	namespace
	{
		/* The messages of one form of the whole-file write. */
		struct WriteMessages
		{
			std::string_view openPrefix;
			std::string_view openSuffix;
			std::string_view writePrefix;
			std::string_view writeSuffix;
		};

		constexpr WriteMessages ViewWriteMessages{
			"IO::filePutContents(), unable to write into ", " file.",
			"IO::filePutContents(), error writing to ", " file."};

		constexpr WriteMessages GenericWriteMessages{
			"filePutContents: cannot open ", " for writing",
			"filePutContents: write error on ", ""};

		/* Writes all bytes in one write, then checks the close, which flushes what the stream still buffers. */
		bool
		writeWholeFile (const fs::path & path, std::string_view bytes, bool append, bool createParentDirectories, const WriteMessages & messages)
		{
			if ( path.empty() )
			{
				return false;
			}

			if ( createParentDirectories && !createDirectory(path, true) )
			{
				return false;
			}

			std::ofstream stream;

			if ( !openOutputFile(path, stream, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) )
			{
				logError(compose(messages.openPrefix, path, messages.openSuffix));

				return false;
			}

			stream.write(bytes.data(), static_cast< std::streamsize >(bytes.size()));

			// Closed here and not by the destructor, since only an explicit close can report a
			// failed flush, for instance on a full disk. After a failed write the close is skipped
			// and the fail state stands.
			if ( !stream.fail() )
			{
				stream.close();
			}

			if ( stream.fail() )
			{
				logError(compose(messages.writePrefix, path, messages.writeSuffix));

				return false;
			}

			return true;
		}

		template< typename content_t >
		std::string_view
		asBytes (const content_t & content) noexcept
		{
			// The view borrows the content's memory and must not outlive it. size() counts
			// elements, which equals bytes only because the types instantiated below have one-byte
			// elements.
			return {reinterpret_cast< const char * >(content.data()), content.size()};
		}

		/* 16 lower-case hexadecimal digits drawn once per process, least significant nibble first. */
		const std::string &
		processToken ()
		{
			static const std::string s_token = [] {
				const auto ticks = static_cast< uint64_t >(std::chrono::steady_clock::now().time_since_epoch().count());
				uint64_t seed = ticks;

				try
				{
					std::random_device device{"/dev/urandom"};
					const uint64_t high = static_cast< uint32_t >(device());
					const uint64_t low = static_cast< uint32_t >(device());
					// Two 32-bit draws fill the 64 bits, and the clock is mixed in on top. If the
					// device cannot be opened or read, it throws before this assignment and seed
					// still holds the ticks alone.
					seed = ((high << 32) | low) ^ ticks;
				}
				catch ( const std::exception & )
				{
					/* No random device: the clock and the process identifier still tell processes apart. */
					seed ^= static_cast< uint64_t >(::getpid()) << 40;
				}

				constexpr std::string_view digits{"0123456789abcdef"};

				std::string token(16, '0');

				for ( size_t index = 0; index < token.size(); ++index )
				{
					// A seed of 0x2F gives 'f' at index 0 and '2' at index 1, then zeros: the text
					// reads backwards compared with the usual hexadecimal form.
					token[index] = digits[(seed >> (4 * index)) & 0xF];
				}

				return token;
			}();

			return s_token;
		}

		// Shared by all threads, it keeps temporary names apart within the process, while the
		// token keeps processes apart.
		std::atomic< uint64_t > s_temporaryCounter{0};

		/* Creates a new, empty file with exactly these permissions (fchmod, so the umask does not narrow them). */
		bool
		createWithPermissions (const fs::path & path, fs::perms permissions)
		{
			const auto mode = static_cast< mode_t >(permissions & fs::perms::mask);
			// O_EXCL makes the call fail if the name exists, a symbolic link included. The file
			// starts with at most the owner's read and write bits; fchmod below grants the rest of
			// the mode.
			const int descriptor = ::open(systemPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & (S_IRUSR | S_IWUSR));

			if ( descriptor < 0 )
			{
				logError("IO::filePutContentsAside(), unable to create " + path.native() + errorSuffix(std::error_code{errno, std::generic_category()}));

				return false;
			}

			const bool changed = ::fchmod(descriptor, mode) == 0;
			// errno is saved before close, which may overwrite it.
			const std::error_code errorCode{changed ? 0 : errno, std::generic_category()};

			::close(descriptor);

			if ( !changed )
			{
				logError("IO::filePutContentsAside(), unable to set the permissions of " + path.native() + errorSuffix(errorCode));
				::unlink(systemPath(path).c_str());

				return false;
			}

			return true;
		}
	}

	bool
	filePutContents (const fs::path & path, std::string_view content, bool append, bool createParentDirectories)
	{
		return writeWholeFile(path, content, append, createParentDirectories, ViewWriteMessages);
	}

	template< typename content_t >
	requires WritableBytes< content_t >
	bool
	filePutContents (const fs::path & path, const content_t & content, bool append, bool createParentDirectories)
	{
		return writeWholeFile(path, asBytes(content), append, createParentDirectories, GenericWriteMessages);
	}

	fs::path
	temporarySiblingPath (const fs::path & path)
	{
		const auto number = s_temporaryCounter.fetch_add(1, std::memory_order_relaxed);

		// The temporary stays in the target's directory because a rename cannot cross file
		// systems. For maps/a.bin and number 0 the result is maps/a.bin.writing-, the 16 digits,
		// then -0.
		auto name = path.filename().native();
		name += ".writing-";
		name += processToken();
		name += '-';
		name += std::to_string(number);

		return path.parent_path() / name;
	}

	bool
	filePutContentsAside (const fs::path & path, const std::vector< std::byte > & content, bool createParentDirectories, fs::perms permissions)
	{
		if ( path.empty() )
		{
			return false;
		}

		if ( !path.has_filename() )
		{
			logError("IO::filePutContentsAside(), the path " + path.native() + " does not name a file.");

			return false;
		}

		if ( createParentDirectories && !createDirectory(path, true) )
		{
			return false;
		}

		const auto temporary = temporarySiblingPath(path);

		// The empty file is made first, with its mode; the write below then truncates and fills
		// it, which keeps that mode. With perms::unknown this step is skipped and the stream
		// creates the file under the umask.
		if ( permissions != fs::perms::unknown && !createWithPermissions(temporary, permissions) )
		{
			return false;
		}

		// The rename runs only after the write and close succeeded. It swaps the name in one step,
		// so a reader opening path finds the old content or the new, not a partial file.
		if ( filePutContents(temporary, content, false, false) && renameFile(temporary, path) )
		{
			return true;
		}

		// eraseFile logs an error for a missing entry, and the temporary may not exist if its open
		// failed.
		if ( fileExists(temporary) )
		{
			eraseFile(temporary);
		}

		return false;
	}

	bool
	renameWithoutReplacing (const fs::path & from, const fs::path & to, std::error_code & errorCode) noexcept
	{
		errorCode.clear();

		if ( from.empty() || to.empty() )
		{
			errorCode = std::make_error_code(std::errc::invalid_argument);

			return false;
		}

		const auto source = systemPath(from);
		const auto target = systemPath(to);

		// The kernel checks and renames in one step; an exists() test before a plain rename would
		// leave a gap in which another process could take the name.
		if ( ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 )
		{
			return true;
		}

		auto error = errno;

		/* A file system without the no-replace rename: a hard link fails the same way on a taken name. */
		if ( error == EINVAL || error == ENOSYS )
		{
			if ( ::link(source.c_str(), target.c_str()) == 0 )
			{
				::unlink(source.c_str());

				return true;
			}

			// From here the error is that of link, so a taken name still reaches the caller as
			// file_exists.
			error = errno;
		}

		errorCode = std::error_code{error, std::generic_category()};

		return false;
	}

	bool
	filePutContentsNew (const fs::path & path, std::span< const std::byte > content)
	{
		if ( path.empty() )
		{
			return false;
		}

		if ( !path.has_filename() )
		{
			logError("IO::filePutContentsNew(), the path " + path.native() + " does not name a file.");

			return false;
		}

		const auto temporary = temporarySiblingPath(path);

		if ( filePutContents(temporary, std::string_view{reinterpret_cast< const char * >(content.data()), content.size()}, false, false) )
		{
			std::error_code errorCode;

			if ( renameWithoutReplacing(temporary, path, errorCode) )
			{
				return true;
			}

			if ( errorCode == std::errc::file_exists )
			{
				logError("IO::filePutContentsNew(), the file " + path.native() + " already exists.");
			}
			else
			{
				logError("IO::filePutContentsNew(), unable to give " + temporary.native() + " the name " + path.native() + errorSuffix(errorCode));
			}
		}

		if ( fileExists(temporary) )
		{
			eraseFile(temporary);
		}

		return false;
	}

	std::optional< fs::path >
	filePutContentsNumbered (const fs::path & directory, std::string_view stem, std::string_view extension, uint32_t maxSuffix, std::span< const std::byte > content, fs::path * attempted)
	{
		if ( directory.empty() || stem.empty() )
		{
			return std::nullopt;
		}

		// Suffix 0 leaves the stem bare: with stem shot and extension .png, 0 gives shot.png and 2
		// gives shot-2.png. The extension is appended as it is, so it must bring its own dot.
		const auto nameOf = [&] (uint32_t suffix) {
			std::string name{stem};

			if ( suffix > 0 )
			{
				name += "-" + std::to_string(suffix);
			}

			name += extension;

			return directory / name;
		};

		// The content is written once; the loop below only retries the rename, so a taken name
		// costs no second write.
		const auto temporary = temporarySiblingPath(nameOf(0));

		if ( attempted != nullptr )
		{
			*attempted = nameOf(0);
		}

		if ( !filePutContents(temporary, std::string_view{reinterpret_cast< const char * >(content.data()), content.size()}, false, false) )
		{
			if ( fileExists(temporary) )
			{
				eraseFile(temporary);
			}

			return std::nullopt;
		}

		for ( uint32_t suffix = 0; suffix <= maxSuffix; ++suffix )
		{
			const auto path = nameOf(suffix);

			if ( attempted != nullptr )
			{
				*attempted = path;
			}

			std::error_code errorCode;

			if ( renameWithoutReplacing(temporary, path, errorCode) )
			{
				return path;
			}

			// Only a taken name is worth another number. Another error, such as a denied
			// permission, would probably meet the next names too, so the search stops.
			if ( errorCode != std::errc::file_exists )
			{
				logError("IO::filePutContentsNumbered(), unable to give " + temporary.native() + " the name " + path.native() + errorSuffix(errorCode));

				break;
			}

			if ( suffix == maxSuffix )
			{
				logError("IO::filePutContentsNumbered(), every name from " + nameOf(0).native() + " to " + path.native() + " is taken.");
			}
		}

		eraseFile(temporary);

		return std::nullopt;
	}

	template bool filePutContents (const fs::path &, const std::string &, bool, bool);
	template bool filePutContents (const fs::path &, const std::vector< std::byte > &, bool, bool);
	template bool filePutContents (const fs::path &, const std::vector< uint8_t > &, bool, bool);
	template bool filePutContents (const fs::path &, const std::span< const uint8_t > &, bool, bool);
}
