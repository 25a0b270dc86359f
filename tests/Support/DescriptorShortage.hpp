#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ovl::Tests
{
	/**
	 * @brief A server run in a forked child under a low descriptor limit, which the child exhausts right after the start,
	 * then frees on the parent's word; the parent (the test) is the client. Two pipes order the steps: the child tells
	 * the port once short of descriptors, release() gives them back, finish() ends the child.
	 * @note The test ignores SIGPIPE from then on: a peer closing during the shortage must not end the test process
	 * (the servers write with MSG_NOSIGNAL; the test's own sockets may not). Use supported() first.
	 */
	class DescriptorShortage final
	{
		public:

			/** @brief The descriptor limit of the child. */
			static constexpr rlim_t DescriptorLimit{64};

			/** @brief Why the shortage cannot be made here, or null when it can. */
			[[nodiscard]]
			static
			const char *
			unsupportedReason () noexcept
			{
#if defined(__SANITIZE_ADDRESS__)
				/* Its memory probes (the vptr check's among them) open pipes: with no descriptor left they see valid
				 * objects as unreadable and report what is no fault. */
				return "AddressSanitizer's runtime needs descriptors that a process short of them does not have.";
#else
				return nullptr;
#endif
			}

			/**
			 * @brief Forks the child, which lowers its limit, calls start() (a started server, owned, whose port() is
			 * served; null when it could not start: the child then ends with 2), exhausts its descriptors and tells the port.
			 */
			template< typename start_t >
			explicit
			DescriptorShortage (start_t start)
			{
				::signal(SIGPIPE, SIG_IGN);

				if ( ::pipe(m_toParent) != 0 || ::pipe(m_toChild) != 0 )
				{
					return;
				}

				m_child = ::fork();

				if ( m_child == 0 )
				{
					::close(m_toParent[0]);
					::close(m_toChild[1]);

					const rlimit limit{DescriptorLimit, DescriptorLimit};
					::setrlimit(RLIMIT_NOFILE, &limit);

					auto server = start();

					if ( server == nullptr )
					{
						::_exit(2);
					}

					std::vector< int > filler;

					for ( int descriptor = ::dup(0); descriptor >= 0; descriptor = ::dup(0) )
					{
						filler.push_back(descriptor);
					}

					/* Short of descriptors: tell the port, wait for the word. */
					const uint16_t port = server->port();
					char step = 0;
					static_cast< void >(::write(m_toParent[1], &port, sizeof(port)));
					static_cast< void >(::read(m_toChild[0], &step, 1));

					for ( const auto descriptor : filler )
					{
						::close(descriptor);
					}

					/* Descriptors are back: say so, wait until the parent is done. */
					static_cast< void >(::write(m_toParent[1], &step, 1));
					static_cast< void >(::read(m_toChild[0], &step, 1));
					server.reset();
					::_exit(0);
				}

				::close(m_toParent[1]);
				::close(m_toChild[0]);
				m_toParent[1] = -1;
				m_toChild[0] = -1;

				if ( m_child > 0 && ::read(m_toParent[0], &m_port, sizeof(m_port)) != static_cast< ssize_t >(sizeof(m_port)) )
				{
					m_port = 0;
				}
			}

			DescriptorShortage (const DescriptorShortage &) = delete;
			DescriptorShortage & operator= (const DescriptorShortage &) = delete;

			~DescriptorShortage ()
			{
				if ( m_child > 0 )
				{
					::kill(m_child, SIGKILL);
					::waitpid(m_child, nullptr, 0);
				}

				for ( const int descriptor : {m_toParent[0], m_toParent[1], m_toChild[0], m_toChild[1]} )
				{
					if ( descriptor >= 0 )
					{
						::close(descriptor);
					}
				}
			}

			/** @brief The port of the server short of descriptors; 0 when the child or its server did not start. */
			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

			/** @brief Gives the child its descriptors back; true once it says they are. */
			bool
			release () noexcept
			{
				char step = 1;

				return ::write(m_toChild[1], &step, 1) == 1 && ::read(m_toParent[0], &step, 1) == 1;
			}

			/** @brief Ends the child: its exit status, -1 when it did not exit normally. */
			int
			finish () noexcept
			{
				char step = 1;
				int status = 0;

				static_cast< void >(::write(m_toChild[1], &step, 1));

				const bool ended = ::waitpid(m_child, &status, 0) == m_child;
				m_child = -1;

				return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
			}

		private:

			int m_toParent[2]{-1, -1};
			int m_toChild[2]{-1, -1};
			pid_t m_child{-1};
			uint16_t m_port{0};
	};
}
