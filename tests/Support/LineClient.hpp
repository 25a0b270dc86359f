#pragma once

#include "Support/LoopbackSocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ovl::Tests
{
	/**
	 * @brief A plain blocking TCP client of a line protocol on 127.0.0.1, for tests and benchmarks.
	 * @note Every receive waits at most the given time-out, so that a server that never answers fails the test instead of hanging it.
	 */
	class LineClient final
	{
		public:

			explicit LineClient (uint16_t port, int timeoutMilliseconds = 5000)
			{
				m_socket = connectLoopback(port, timeoutMilliseconds, true);
			}

			LineClient (const LineClient &) = delete;
			LineClient & operator= (const LineClient &) = delete;

			~LineClient () { this->close(); }

			[[nodiscard]]
			bool isConnected () const noexcept { return m_socket >= 0; }

			/** @brief Sends all of the text; false on failure. */
			bool
			send (std::string_view text)
			{
				while ( !text.empty() && m_socket >= 0 )
				{
					const auto sent = ::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL);

					if ( sent <= 0 )
					{
						return false;
					}

					text.remove_prefix(static_cast< size_t >(sent));
				}

				return text.empty();
			}

			/** @brief The next line without its "\n"; empty when the connection ended or the time-out passed first. */
			std::optional< std::string >
			readLine ()
			{
				while ( true )
				{
					if ( const auto end = m_buffer.find('\n'); end != std::string::npos )
					{
						auto line = m_buffer.substr(0, end);
						m_buffer.erase(0, end + 1);

						return line;
					}

					if ( !this->receive() )
					{
						return std::nullopt;
					}
				}
			}

			/** @brief Exactly count bytes; empty when the connection ended or the time-out passed first. */
			std::optional< std::string >
			readExactly (size_t count)
			{
				while ( m_buffer.size() < count )
				{
					if ( !this->receive() )
					{
						return std::nullopt;
					}
				}

				auto bytes = m_buffer.substr(0, count);
				m_buffer.erase(0, count);

				return bytes;
			}

			/** @brief True when the server closed the connection (after any lines still unread, which are dropped). */
			bool
			closedByPeer ()
			{
				m_buffer.clear();

				while ( this->receive() )
				{
					m_buffer.clear();
				}

				return m_peerClosed;
			}

			/** @brief Half-closes the sending direction. */
			void shutdownSend () { ::shutdown(m_socket, SHUT_WR); }

			void
			close ()
			{
				if ( m_socket >= 0 )
				{
					::close(m_socket);
					m_socket = -1;
				}
			}

		private:

			bool
			receive ()
			{
				if ( m_socket < 0 )
				{
					return false;
				}

				char chunk[4096];
				const auto received = ::recv(m_socket, chunk, sizeof(chunk), 0);

				if ( received > 0 )
				{
					m_buffer.append(chunk, static_cast< size_t >(received));

					return true;
				}

				/* 0: orderly end; a reset also means the server closed it. Time-outs leave the flag clear. */
				m_peerClosed = received == 0 || errno == ECONNRESET;

				return false;
			}

			int m_socket{-1};
			std::string m_buffer;
			bool m_peerClosed{false};
	};
}
