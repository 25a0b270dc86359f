#include "IO.hpp"

/* Paths confined beneath a root: their resolution, and files opened, read and written beneath it. */

#include <cerrno>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "IO.Internal.hpp"

namespace Ovl::Base::IO
{
	namespace
	{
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
}
