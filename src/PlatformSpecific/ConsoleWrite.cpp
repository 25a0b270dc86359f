#include "ConsoleWrite.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>

namespace Ovl::PlatformSpecific
{
	namespace
	{
		/* Writes until the text is gone or the descriptor would wait (or fails); the count written. */
		size_t
		writeUntilFull (int descriptor, std::string_view text, bool socket) noexcept
		{
			size_t written = 0;

			while ( written < text.size() )
			{
				const auto count = socket ?
					::send(descriptor, text.data() + written, text.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL) :
					::write(descriptor, text.data() + written, text.size() - written);

				if ( count < 0 && errno == EINTR )
				{
					continue;
				}

				if ( count <= 0 )
				{
					break;
				}

				written += static_cast< size_t >(count);
			}

			return written;
		}

		/* The descriptor's own path under /proc, to reopen its pipe or terminal with a mode of its own. */
		std::array< char, 32 >
		descriptorPath (int descriptor) noexcept
		{
			std::array< char, 32 > path{};
			static_cast< void >(std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", descriptor));

			return path;
		}
	}

	bool
	writeWithoutWaiting (int descriptor, std::string_view text) noexcept
	{
		if ( text.empty() )
		{
			return true;
		}

		struct stat status{};

		if ( ::fstat(descriptor, &status) != 0 )
		{
			return false;
		}

		/* A file or a disk never waits for a reader. */
		if ( S_ISREG(status.st_mode) || S_ISBLK(status.st_mode) )
		{
			return writeUntilFull(descriptor, text, false) == text.size();
		}

		if ( S_ISSOCK(status.st_mode) )
		{
			return writeUntilFull(descriptor, text, true) == text.size();
		}

		/* A pipe or a terminal: a description of its own, non-blocking (setting the flag on the shared one would change
		 * the mode of every process that writes through it). */
		const auto path = descriptorPath(descriptor);
		const int own = ::open(path.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

		if ( own >= 0 )
		{
			const bool whole = writeUntilFull(own, text, false) == text.size();

			::close(own);

			return whole;
		}

		/* Not reopenable (a pipe without a reader, no /proc): a write that fits the room the poll saw goes without waiting. */
		pollfd entry{descriptor, POLLOUT, 0};

		if ( ::poll(&entry, 1, 0) != 1 || (entry.revents & POLLOUT) == 0 || (entry.revents & (POLLERR | POLLHUP)) != 0 )
		{
			return false;
		}

		const auto part = text.substr(0, PIPE_BUF);

		return writeUntilFull(descriptor, part, false) == text.size();
	}

	void
	flushWithoutWaiting (std::FILE * stream) noexcept
	{
		/* A thread writing through the stream holds its lock: that write may be the one waiting for a reader. */
		if ( stream == nullptr || ::ftrylockfile(stream) != 0 )
		{
			return;
		}

		if ( const auto pending = ::__fpending(stream); pending > 0 )
		{
			const int descriptor = ::fileno_unlocked(stream);
			struct stat status{};
			bool flushable = descriptor >= 0 && ::fstat(descriptor, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));

			/* A pipe, terminal or socket: only what fits the room the poll saw (at most a pipe's atomic write). */
			if ( !flushable && descriptor >= 0 && pending <= PIPE_BUF )
			{
				pollfd entry{descriptor, POLLOUT, 0};
				flushable = ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) != 0 && (entry.revents & (POLLERR | POLLHUP)) == 0;
			}

			if ( flushable )
			{
				static_cast< void >(::fflush_unlocked(stream));
			}
		}

		::funlockfile(stream);
	}
}
