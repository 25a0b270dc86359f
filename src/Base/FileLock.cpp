/*
 * Takes an exclusive flock on a file and ties it to one descriptor, where -1 means that nothing is
 * held. acquire() opens the file, polls for the lock without blocking and hands the descriptor to
 * the returned object; a move passes it on and release() closes it.
 */
#include "FileLock.hpp"

#include <cerrno>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Ovl::Base
{
	FileLock::FileLock (FileLock && other) noexcept
		: m_descriptor{std::exchange(other.m_descriptor, -1)}
	{
	}

	FileLock &
	FileLock::operator= (FileLock && other) noexcept
	{
		if ( this != &other )
		{
			// Gives back the lock held so far; overwriting its descriptor would leave that file
			// open and locked.
			this->release();

			m_descriptor = std::exchange(other.m_descriptor, -1);
		}

		return *this;
	}

	FileLock
	FileLock::acquire (const std::filesystem::path & path, std::chrono::milliseconds wait, std::error_code & errorCode) noexcept
	{
		errorCode.clear();

		const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

		if ( descriptor < 0 )
		{
			errorCode = std::error_code{errno, std::generic_category()};

			return {};
		}

		const auto deadline = std::chrono::steady_clock::now() + wait;

		while ( true )
		{
			if ( ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 )
			{
				return FileLock{descriptor};
			}

			const int error = errno;

			if ( error == EINTR )
			{
				continue;
			}

			// The deadline is tested after a try, so a wait of zero still makes one attempt.
			// Errors other than a busy lock end the loop at once.
			if ( error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline )
			{
				errorCode = error == EWOULDBLOCK ? std::make_error_code(std::errc::resource_unavailable_try_again) : std::error_code{error, std::generic_category()};

				::close(descriptor);

				return {};
			}

			std::this_thread::sleep_for(RetryInterval);
		}
	}

	void
	FileLock::release () noexcept
	{
		if ( m_descriptor < 0 )
		{
			return;
		}

		/* Closing the only descriptor of the open file gives the lock back. */
		::close(std::exchange(m_descriptor, -1));
	}
}
