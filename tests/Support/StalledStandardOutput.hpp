#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>

namespace Ovl::Tests
{
	/**
	 * @brief Points the standard output (descriptor 1) at a 4 KiB pipe filled to the brim that nobody reads, as a paused
	 * pager or a stalled log collector leaves it: the next write to it waits. release() reads the pipe until every
	 * writer's bytes are through (a writer that waited meanwhile can then end) and gives the standard output back; the
	 * destructor does it too. Used by one test at a time (the descriptor is the process's).
	 */
	class StalledStandardOutput final
	{
		public:

			StalledStandardOutput () noexcept
			{
				if ( ::pipe2(m_pipe.data(), O_CLOEXEC) != 0 )
				{
					return;
				}

				static_cast< void >(::fcntl(m_pipe[1], F_SETPIPE_SZ, 4096));

				/* Filled without waiting, then back to the blocking mode that a standard output has. */
				const int flags = ::fcntl(m_pipe[1], F_GETFL);
				static_cast< void >(::fcntl(m_pipe[1], F_SETFL, flags | O_NONBLOCK));

				const std::array< char, 512 > filler{};

				while ( ::write(m_pipe[1], filler.data(), filler.size()) > 0 )
				{
				}

				while ( ::write(m_pipe[1], filler.data(), 1) > 0 )
				{
				}

				static_cast< void >(::fcntl(m_pipe[1], F_SETFL, flags));

				m_saved = ::dup(STDOUT_FILENO);
				m_stalled = m_saved >= 0 && ::dup2(m_pipe[1], STDOUT_FILENO) == STDOUT_FILENO;
			}

			StalledStandardOutput (const StalledStandardOutput &) = delete;
			StalledStandardOutput & operator= (const StalledStandardOutput &) = delete;

			~StalledStandardOutput ()
			{
				this->release();

				for ( const int descriptor : m_pipe )
				{
					if ( descriptor >= 0 )
					{
						::close(descriptor);
					}
				}
			}

			/** @brief Whether the standard output is the full pipe. */
			[[nodiscard]]
			bool stalled () const noexcept { return m_stalled; }

			/** @brief Gives the standard output back, then drains the pipe until nothing more comes (a waiting writer ends). */
			void
			release () noexcept
			{
				if ( !m_stalled )
				{
					return;
				}

				static_cast< void >(::dup2(m_saved, STDOUT_FILENO));
				::close(m_saved);
				m_saved = -1;
				m_stalled = false;

				/* The writers that waited hold the pipe's write end through their write: once its last holder closes it
				 * (ours below), a read returns 0. The writers' bytes are taken meanwhile. */
				::close(m_pipe[1]);
				m_pipe[1] = -1;

				std::array< char, 4096 > buffer{};

				while ( ::read(m_pipe[0], buffer.data(), buffer.size()) > 0 )
				{
				}
			}

		private:

			std::array< int, 2 > m_pipe{-1, -1};
			int m_saved{-1};
			bool m_stalled{false};
	};
}
