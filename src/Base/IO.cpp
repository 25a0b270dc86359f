#include "IO.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <random>
#include <source_location>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "LargePages.hpp"
#include "Logging.hpp"

namespace Ovl::Base::IO
{
	namespace fs = std::filesystem;

	namespace
	{
		/* Each call is a site of its own, and its message (which names one file) is its subject: within a reading, a
		 * fault repeated on one file is bounded, another file's fault is still told. */
		void
		logError (std::string_view message, const std::source_location & location = std::source_location::current())
		{
			const Logging::Subject about{message};

			Logging::log(Severity::Error, TracerTag, message, location);
		}

		/* " (value: text)", the end of every message about a system error. */
		std::string
		errorSuffix (const std::error_code & errorCode)
		{
			return " (" + std::to_string(errorCode.value()) + ": " + systemErrorText(errorCode) + ")";
		}

		/* A missing entry, or a missing directory along its path. */
		[[nodiscard]]
		bool
		isAbsence (const std::error_code & errorCode) noexcept
		{
			return errorCode == std::errc::no_such_file_or_directory || errorCode == std::errc::not_a_directory;
		}

		/* The messages of one form of the whole-file read. */
		struct ReadMessages
		{
			std::string_view openPrefix;
			std::string_view openSuffix;
			std::string_view unknownSizePrefix;
			std::string_view unknownSizeSuffix;
			std::string_view readPrefix;
			std::string_view readSuffix;
		};

		constexpr ReadMessages StringReadMessages{
			"IO::fileGetContents(), unable to read ", " file.",
			"IO::fileGetContents(), the size of ", " is unknown (a pseudo-file is not read whole).",
			"IO::fileGetContents(), error reading ", " file."};

		constexpr ReadMessages VectorReadMessages{
			"fileGetContents: cannot open ", "",
			"fileGetContents: the size of ", " is unknown (a pseudo-file is not read whole)",
			"fileGetContents: read error on ", ""};

		std::string
		compose (std::string_view prefix, const fs::path & path, std::string_view suffix)
		{
			std::string message;
			message.reserve(prefix.size() + path.native().size() + suffix.size());
			message += prefix;
			message += path.native();
			message += suffix;

			return message;
		}

		/* Reads a whole regular file into a contiguous container of one-byte elements; a file past the limit (when one
		 * is given) is refused before anything is allocated. */
		template< typename container_t >
		bool
		readWholeFile (const fs::path & path, container_t & content, const ReadMessages & messages, const ReadLimit * limit = nullptr)
		{
			if ( path.empty() )
			{
				return false;
			}

			std::ifstream stream;

			if ( !openInputFile(path, stream, std::ios::binary) )
			{
				logError(compose(messages.openPrefix, path, messages.openSuffix));

				return false;
			}

			const auto size = fileSizeFromStream(stream);

			if ( size == UnknownSize )
			{
				logError(compose(messages.unknownSizePrefix, path, messages.unknownSizeSuffix));

				return false;
			}

			if ( limit != nullptr && !withinReadLimit(path, size, *limit, TracerTag) )
			{
				return false;
			}

			try
			{
				/* A large file is read into huge pages: far fewer page faults. */
				content.reserve(static_cast< size_t >(size));
				adviseLargePages(content.data(), content.capacity());
				content.resize(static_cast< size_t >(size));
			}
			catch ( const std::exception & )
			{
				logError(compose(messages.readPrefix, path, messages.readSuffix));

				return false;
			}

			stream.read(reinterpret_cast< char * >(content.data()), static_cast< std::streamsize >(size));

			if ( stream.fail() )
			{
				logError(compose(messages.readPrefix, path, messages.readSuffix));

				return false;
			}

			return true;
		}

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
					token[index] = digits[(seed >> (4 * index)) & 0xF];
				}

				return token;
			}();

			return s_token;
		}

		std::atomic< uint64_t > s_temporaryCounter{0};

		/* Creates a new, empty file with exactly these permissions (fchmod, so the umask does not narrow them). */
		bool
		createWithPermissions (const fs::path & path, fs::perms permissions)
		{
			const auto mode = static_cast< mode_t >(permissions & fs::perms::mask);
			const int descriptor = ::open(systemPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & (S_IRUSR | S_IWUSR));

			if ( descriptor < 0 )
			{
				logError("IO::filePutContentsAside(), unable to create " + path.native() + errorSuffix(std::error_code{errno, std::generic_category()}));

				return false;
			}

			const bool changed = ::fchmod(descriptor, mode) == 0;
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

		/* The directory a root names: an empty one, the directory part of a bare file name ("tri.gltf"), is the working
		 * directory, as it is to the system when the bare name itself is opened. */
		[[nodiscard]]
		fs::path
		namedRoot (const fs::path & root)
		{
			return root.empty() ? fs::path{"."} : root;
		}

		/* The root opened as a directory to resolve beneath (O_PATH); none, errno set, when it cannot be. */
		[[nodiscard]]
		int
		openRoot (const fs::path & root) noexcept
		{
			return ::open(root.empty() ? "." : systemPath(root).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		}

		/* Whether every component of base starts candidate (a trailing empty component of base is ignored). */
		[[nodiscard]]
		bool
		isBeneath (const fs::path & base, const fs::path & candidate)
		{
			auto candidateIt = candidate.begin();

			for ( auto baseIt = base.begin(); baseIt != base.end(); ++baseIt, ++candidateIt )
			{
				if ( baseIt->empty() && std::next(baseIt) == base.end() )
				{
					break;
				}

				if ( candidateIt == candidate.end() || *baseIt != *candidateIt )
				{
					return false;
				}
			}

			return true;
		}

		/*
		 * Resolves every symbolic link of an absolute, lexically normal path: the longest part that
		 * exists on disk (a dangling link counts as existing, and makes the resolution fail) is made
		 * canonical, the missing rest is appended as it is.
		 */
		std::optional< fs::path >
		resolveLinks (fs::path path, std::error_code & errorCode)
		{
			if ( !path.has_filename() && path.has_relative_path() )
			{
				path = path.parent_path();
			}

			fs::path missing;

			while ( true )
			{
				const auto status = fs::symlink_status(path, errorCode);

				if ( fs::status_known(status) && status.type() != fs::file_type::not_found )
				{
					break;
				}

				if ( errorCode && !isAbsence(errorCode) )
				{
					return std::nullopt;
				}

				if ( !path.has_relative_path() )
				{
					break;
				}

				missing = missing.empty() ? path.filename() : path.filename() / missing;
				path = path.parent_path();
			}

			auto resolved = fs::canonical(path, errorCode);

			if ( errorCode )
			{
				return std::nullopt;
			}

			if ( !missing.empty() )
			{
				resolved /= missing;
			}

			return resolved;
		}
	}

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

		extension.erase(0, 1);

		if ( lowerCase )
		{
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

		fs::rename(systemPath(from), systemPath(to), errorCode);

		if ( errorCode )
		{
			logError("IO::renameFile(), unable to rename " + from.native() + " to " + to.native() + errorSuffix(errorCode));

			return false;
		}

		return true;
	}

	bool
	fileGetContents (const fs::path & path, std::string & content)
	{
		return readWholeFile(path, content, StringReadMessages);
	}

	template< typename element_t >
	requires std::same_as< element_t, uint8_t > || std::same_as< element_t, std::byte >
	bool
	fileGetContents (const fs::path & path, std::vector< element_t > & content)
	{
		return readWholeFile(path, content, VectorReadMessages);
	}

	std::optional< std::string >
	readLimitRefusal (const fs::path & path, uint64_t size, const ReadLimit & limit)
	{
		if ( size <= limit.maximumBytes )
		{
			return std::nullopt;
		}

		std::string refusal{"The "};
		refusal += limit.kind;
		refusal += " '" + path.string() + "' is " + std::to_string(size) + " bytes, above the cap of " + std::to_string(limit.maximumBytes) + " bytes";

		if ( !limit.setting.empty() )
		{
			refusal += " (";
			refusal += limit.setting;
			refusal += ")";
		}

		return refusal + ", refused !";
	}

	bool
	withinReadLimit (const fs::path & path, uint64_t size, const ReadLimit & limit, const char * tag)
	{
		const auto refusal = readLimitRefusal(path, size, limit);

		if ( refusal.has_value() )
		{
			const Logging::Subject about{path.native()};

			Logging::log(Severity::Error, tag, *refusal);
		}

		return !refusal.has_value();
	}

	bool
	fileGetContents (const fs::path & path, std::string & content, const ReadLimit & limit)
	{
		if ( !readWholeFile(path, content, StringReadMessages, &limit) )
		{
			content.clear();

			return false;
		}

		return true;
	}

	bool
	fileGetRange (const fs::path & path, uint64_t offset, uint64_t length, std::vector< std::byte > & out)
	{
		out.clear();

		if ( length == 0 || path.empty() )
		{
			return false;
		}

		std::ifstream stream;

		if ( !openInputFile(path, stream, std::ios::binary) )
		{
			logError(compose("fileGetRange: cannot open ", path, ""));

			return false;
		}

		const auto size = fileSizeFromStream(stream);

		if ( size == UnknownSize )
		{
			logError(compose("fileGetRange: cannot read the size of ", path, ""));

			return false;
		}

		if ( offset > size || length > size - offset )
		{
			logError("fileGetRange: the range [" + std::to_string(offset) + ", +" + std::to_string(length) + ") is out of " + path.native());

			return false;
		}

		try
		{
			out.resize(static_cast< size_t >(length));
		}
		catch ( const std::exception & )
		{
			out.clear();
			logError(compose("fileGetRange: read error on ", path, ""));

			return false;
		}

		stream.seekg(static_cast< std::streamoff >(offset), std::ios::beg);
		stream.read(reinterpret_cast< char * >(out.data()), static_cast< std::streamsize >(length));

		if ( stream.fail() )
		{
			out.clear();
			logError(compose("fileGetRange: read error on ", path, ""));

			return false;
		}

		return true;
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

		if ( permissions != fs::perms::unknown && !createWithPermissions(temporary, permissions) )
		{
			return false;
		}

		if ( filePutContents(temporary, content, false, false) && renameFile(temporary, path) )
		{
			return true;
		}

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

		const auto nameOf = [&] (uint32_t suffix) {
			std::string name{stem};

			if ( suffix > 0 )
			{
				name += "-" + std::to_string(suffix);
			}

			name += extension;

			return directory / name;
		};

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

	bool
	createDirectory (const fs::path & path, bool parentOnly) noexcept
	{
		if ( path.empty() )
		{
			return false;
		}

		const auto target = parentOnly ? path.parent_path() : path;

		if ( target.empty() )
		{
			return true;
		}

		std::error_code errorCode;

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

	fs::path
	resolvedPath (const fs::path & path)
	{
		std::error_code error;
		auto resolved = fs::weakly_canonical(path, error);

		return error ? fs::path{} : resolved;
	}

	bool
	liesBeneath (const fs::path & resolved, const fs::path & root)
	{
		const auto [rootEnd, pathEnd] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());

		/* A root written with a trailing separator ends with an empty element. */
		const bool rootConsumed = rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());

		return rootConsumed && pathEnd != resolved.end();
	}

	std::optional< fs::path >
	confinedPath (const fs::path & root, const fs::path & relative)
	{
		if ( relative.empty() || relative.has_root_directory() || relative.has_root_name() )
		{
			return std::nullopt;
		}

		const auto normal = relative.lexically_normal();

		if ( normal.empty() || *normal.begin() == ".." )
		{
			return std::nullopt;
		}

		auto result = root / normal;

		/* The lexical check cannot see symbolic links: compare the resolved forms of the root and the result. */
		std::error_code errorCode;

		const auto absoluteRoot = fs::absolute(namedRoot(root), errorCode).lexically_normal();

		if ( errorCode )
		{
			logError("IO::confinedPath(), unable to resolve the root " + root.native() + errorSuffix(errorCode));

			return std::nullopt;
		}

		const auto resolvedRoot = resolveLinks(absoluteRoot, errorCode);

		if ( !resolvedRoot )
		{
			logError("IO::confinedPath(), unable to resolve the root " + root.native() + errorSuffix(errorCode));

			return std::nullopt;
		}

		const auto resolvedResult = resolveLinks(absoluteRoot / normal, errorCode);

		if ( !resolvedResult )
		{
			logError("IO::confinedPath(), unable to resolve " + result.native() + errorSuffix(errorCode) + ": refused.");

			return std::nullopt;
		}

		if ( !isBeneath(*resolvedRoot, *resolvedResult) )
		{
			logError("IO::confinedPath(), " + result.native() + " leads outside of " + root.native() + " through a symbolic link: refused.");

			return std::nullopt;
		}

		return result;
	}

	void
	FileDescriptor::reset (int descriptor) noexcept
	{
		if ( m_descriptor >= 0 )
		{
			::close(m_descriptor);
		}

		m_descriptor = descriptor;
	}

	namespace
	{
		/* openat2() with RESOLVE_BENEATH; ENOSYS where the kernel (or a sandbox) lacks it. */
		int
		openat2Beneath (int directory, const fs::path & relative, int flags, unsigned int mode) noexcept
		{
			open_how how{};
			how.flags = static_cast< uint64_t >(flags);
			how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
			how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

			long result = 0;

			do
			{
				result = ::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof(how));
			}
			while ( result < 0 && errno == EAGAIN );

			return static_cast< int >(result);
		}

		/* Opens each directory of the path in turn, then the file, refusing every symbolic link on the way. */
		int
		walkBeneath (int directory, const fs::path & relative, int flags, unsigned int mode) noexcept
		{
			FileDescriptor current;
			int at = directory;
			auto component = relative.begin();

			for ( auto next = std::next(component); next != relative.end(); component = next++ )
			{
				current.reset(::openat(at, component->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

				if ( !current.isOpen() )
				{
					/* A link to a directory opens as the link itself and is then no directory. */
					return -1;
				}

				at = current.get();
			}

			return ::openat(at, component->c_str(), flags | O_NOFOLLOW, mode);
		}

		/* Opens relative beneath the directory with the kernel's resolution, or the walk where it lacks it. */
		int
		resolveBeneath (int directory, const fs::path & relative, int flags, unsigned int mode, BeneathResolution resolution) noexcept
		{
			int descriptor = -1;

			if ( resolution == BeneathResolution::Automatic )
			{
				descriptor = openat2Beneath(directory, relative, flags, mode);
			}

			if ( resolution == BeneathResolution::Walk || (descriptor < 0 && (errno == ENOSYS || errno == EPERM)) )
			{
				descriptor = walkBeneath(directory, relative, flags, mode);
			}

			return descriptor;
		}

		/* What a failure of openBeneath() means to a user. */
		std::string
		beneathFailureText (int error)
		{
			switch ( error )
			{
				case EXDEV :
				case ELOOP :
				case ENOTDIR :
					return " leads out of it or through a symbolic link that cannot be followed: refused.";

				default :
					return errorSuffix(std::error_code{error, std::generic_category()});
			}
		}
	}

	fs::path
	descriptorPath (int descriptor)
	{
		return fs::path{"/proc/self/fd"} / std::to_string(descriptor);
	}

	std::optional< fs::path >
	beneathRelativePath (const fs::path & relative)
	{
		if ( relative.empty() || relative.has_root_directory() || relative.has_root_name() )
		{
			return std::nullopt;
		}

		auto normal = relative.lexically_normal();

		if ( normal.empty() || *normal.begin() == ".." || !normal.has_filename() || normal.filename() == "." || normal.filename() == ".." )
		{
			return std::nullopt;
		}

		return normal;
	}

	FileDescriptor
	openBeneath (const fs::path & root, const fs::path & relative, int flags, unsigned int mode, bool silentAbsence, BeneathResolution resolution)
	{
		const auto normal = beneathRelativePath(relative);

		if ( !normal.has_value() )
		{
			logError("IO::openBeneath(), the path '" + relative.native() + "' does not stay beneath " + root.native() + ": refused.");

			return {};
		}

		const FileDescriptor directory{openRoot(root)};

		if ( !directory.isOpen() )
		{
			logError("IO::openBeneath(), unable to open the root " + namedRoot(root).native() + errorSuffix(std::error_code{errno, std::generic_category()}));

			return {};
		}

		const int descriptor = resolveBeneath(directory.get(), *normal, flags | O_CLOEXEC, mode, resolution);

		if ( descriptor < 0 )
		{
			const auto error = errno;

			if ( !(silentAbsence && error == ENOENT) )
			{
				logError("IO::openBeneath(), '" + normal->native() + "' beneath " + root.native() + beneathFailureText(error));
			}

			return {};
		}

		return FileDescriptor{descriptor};
	}

	FileDescriptor
	createDirectoriesBeneath (const fs::path & root, const fs::path & relative, BeneathResolution resolution)
	{
		FileDescriptor rootDirectory{openRoot(root)};

		if ( !rootDirectory.isOpen() )
		{
			logError("IO::createDirectoriesBeneath(), unable to open the root " + namedRoot(root).native() + errorSuffix(std::error_code{errno, std::generic_category()}));

			return {};
		}

		if ( relative.empty() )
		{
			return rootDirectory;
		}

		const auto normal = beneathRelativePath(relative);

		if ( !normal.has_value() )
		{
			logError("IO::createDirectoriesBeneath(), the path '" + relative.native() + "' does not stay beneath " + root.native() + ": refused.");

			return {};
		}

		/* Each directory is made inside its parent held open, then resolved again from the root: whatever is swapped
		 * in meanwhile, the resolution keeps beneath the root. */
		FileDescriptor current;
		fs::path prefix;

		for ( const auto & component : *normal )
		{
			const int parent = current.isOpen() ? current.get() : rootDirectory.get();

			prefix /= component;

			if ( ::mkdirat(parent, component.c_str(), 0755) != 0 && errno != EEXIST )
			{
				logError("IO::createDirectoriesBeneath(), unable to create '" + prefix.native() + "' beneath " + root.native() + errorSuffix(std::error_code{errno, std::generic_category()}));

				return {};
			}

			const int descriptor = resolveBeneath(rootDirectory.get(), prefix, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, resolution);

			if ( descriptor < 0 )
			{
				logError("IO::createDirectoriesBeneath(), '" + prefix.native() + "' beneath " + root.native() + beneathFailureText(errno));

				return {};
			}

			current.reset(descriptor);
		}

		return current;
	}

	bool
	openOutputFileBeneath (const fs::path & root, const fs::path & relative, std::ofstream & stream)
	{
		if ( stream.is_open() )
		{
			stream.close();
		}

		const auto file = openBeneath(root, relative, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY, 0600);

		if ( !file.isOpen() )
		{
			return false;
		}

		/* The stream takes the open file through its descriptor's own entry, which names that file whatever
		 * happens to the path meanwhile. */
		stream.clear();
		stream.open(descriptorPath(file.get()), std::ios::binary | std::ios::out | std::ios::trunc);

		if ( !stream.is_open() )
		{
			logError("IO::openOutputFileBeneath(), unable to open '" + relative.native() + "' beneath " + root.native() + " as a stream.");

			return false;
		}

		return true;
	}

	bool
	confinedGetContents (const fs::path & root, const fs::path & relative, std::vector< std::byte > & content, uint64_t maximumBytes, bool silentAbsence, BeneathResolution resolution)
	{
		content.clear();

		/* Opened without waiting: a FIFO or a device put in the file's place would otherwise hold the open until a
		 * writer comes. What it is is asked of the opened file itself. */
		const auto file = openBeneath(root, relative, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, silentAbsence, resolution);

		if ( !file.isOpen() )
		{
			return false;
		}

		struct stat status{};

		if ( ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) )
		{
			logError("IO::confinedGetContents(), '" + relative.native() + "' beneath " + root.native() + " is not a regular file: refused.");

			return false;
		}

		/* Bounded before anything is allocated: a sparse file declares any size at no cost to whoever made it. */
		if ( status.st_size < 0 || static_cast< uint64_t >(status.st_size) > maximumBytes )
		{
			logError("IO::confinedGetContents(), '" + relative.native() + "' beneath " + root.native() + " holds " + std::to_string(status.st_size) + " bytes, more than the " + std::to_string(maximumBytes) + " allowed: refused.");

			return false;
		}

		try
		{
			content.resize(static_cast< size_t >(status.st_size));
		}
		catch ( const std::exception & )
		{
			logError("IO::confinedGetContents(), no memory for the " + std::to_string(status.st_size) + " bytes of '" + relative.native() + "' beneath " + root.native() + ": refused.");

			return false;
		}

		size_t done = 0;

		while ( done < content.size() )
		{
			const auto count = ::read(file.get(), content.data() + done, content.size() - done);

			if ( count < 0 && errno == EINTR )
			{
				continue;
			}

			if ( count <= 0 )
			{
				logError("IO::confinedGetContents(), unable to read '" + relative.native() + "' beneath " + root.native() + errorSuffix(std::error_code{count < 0 ? errno : EIO, std::generic_category()}));
				content.clear();

				return false;
			}

			done += static_cast< size_t >(count);
		}

		return true;
	}

	bool
	confinedPutContentsAside (const fs::path & root, const fs::path & relative, std::span< const std::byte > content, fs::perms permissions, BeneathResolution resolution)
	{
		const auto normal = beneathRelativePath(relative);

		if ( !normal.has_value() )
		{
			logError("IO::confinedPutContentsAside(), the path '" + relative.native() + "' does not stay beneath " + root.native() + ": refused.");

			return false;
		}

		/* Everything happens inside the file's own directory, held open: nothing swapped in later redirects it. */
		const auto parent = normal->parent_path();
		const auto directory = parent.empty() ? FileDescriptor{openRoot(root)} : openBeneath(root, parent, O_PATH | O_DIRECTORY, 0, false, resolution);

		if ( !directory.isOpen() )
		{
			if ( parent.empty() )
			{
				logError("IO::confinedPutContentsAside(), unable to open the root " + namedRoot(root).native() + errorSuffix(std::error_code{errno, std::generic_category()}));
			}

			return false;
		}

		const auto name = normal->filename();
		const auto temporary = temporarySiblingPath(name).filename();
		const auto mode = static_cast< mode_t >(permissions) & 07777;
		const FileDescriptor file{::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};

		const auto fail = [&] (const char * what, int error) {
			logError(std::string{"IO::confinedPutContentsAside(), unable to "} + what + " '" + normal->native() + "' beneath " + root.native() + errorSuffix(std::error_code{error, std::generic_category()}));
			::unlinkat(directory.get(), temporary.c_str(), 0);

			return false;
		};

		if ( !file.isOpen() )
		{
			logError("IO::confinedPutContentsAside(), unable to create a temporary file beside '" + normal->native() + "' beneath " + root.native() + errorSuffix(std::error_code{errno, std::generic_category()}));

			return false;
		}

		if ( ::fchmod(file.get(), mode) != 0 )
		{
			return fail("set the permissions of", errno);
		}

		size_t done = 0;

		while ( done < content.size() )
		{
			const auto count = ::write(file.get(), content.data() + done, content.size() - done);

			if ( count < 0 && errno == EINTR )
			{
				continue;
			}

			if ( count <= 0 )
			{
				return fail("write", count < 0 ? errno : EIO);
			}

			done += static_cast< size_t >(count);
		}

		if ( ::fsync(file.get()) != 0 )
		{
			return fail("flush", errno);
		}

		if ( ::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0 )
		{
			return fail("rename the temporary file over", errno);
		}

		return true;
	}

	template bool fileGetContents (const fs::path &, std::vector< uint8_t > &);
	template bool fileGetContents (const fs::path &, std::vector< std::byte > &);
	template bool filePutContents (const fs::path &, const std::string &, bool, bool);
	template bool filePutContents (const fs::path &, const std::vector< std::byte > &, bool, bool);
	template bool filePutContents (const fs::path &, const std::vector< uint8_t > &, bool, bool);
	template bool filePutContents (const fs::path &, const std::span< const uint8_t > &, bool, bool);
}
