#pragma once

#include "Support/LoopbackSocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Ovl::Tests
{
	/**
	 * @brief A blocking loopback TCP client for server tests: every receive waits at most a few seconds,
	 * so a server that stays silent fails the test instead of hanging it.
	 */
	class RawHTTPClient final
	{
		public:

			explicit RawHTTPClient (uint16_t port, int receiveTimeoutSeconds = 5)
			{
				m_descriptor = connectLoopback(port, receiveTimeoutSeconds * 1000);
			}

			RawHTTPClient (const RawHTTPClient &) = delete;
			RawHTTPClient & operator= (const RawHTTPClient &) = delete;

			~RawHTTPClient () { this->close(); }

			[[nodiscard]]
			bool isConnected () const noexcept { return m_descriptor >= 0; }

			void
			close () noexcept
			{
				if ( m_descriptor >= 0 )
				{
					::close(m_descriptor);
					m_descriptor = -1;
				}
			}

			bool
			send (std::string_view bytes) const
			{
				while ( !bytes.empty() )
				{
					const auto sent = ::send(m_descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);

					if ( sent <= 0 )
					{
						return false;
					}

					bytes.remove_prefix(static_cast< size_t >(sent));
				}

				return true;
			}

			/** @brief Tells the server that nothing more will be sent (the reading side stays open). */
			void
			finishSending () const noexcept
			{
				::shutdown(m_descriptor, SHUT_WR);
			}

			/** @brief Reads one response: the head, then as many body bytes as Content-Length says (none when headOnly). */
			std::string
			readResponse (bool headOnly = false)
			{
				while ( m_pending.find("\r\n\r\n") == std::string::npos )
				{
					if ( !this->receiveMore() )
					{
						return std::exchange(m_pending, {});
					}
				}

				const auto headEnd = m_pending.find("\r\n\r\n") + 4;
				size_t bodyLength = 0;

				if ( !headOnly )
				{
					const auto head = m_pending.substr(0, headEnd);
					const auto field = head.find("Content-Length: ");

					if ( field != std::string::npos )
					{
						bodyLength = std::stoull(head.substr(field + 16));
					}
				}

				while ( m_pending.size() < headEnd + bodyLength )
				{
					if ( !this->receiveMore() )
					{
						break;
					}
				}

				const auto length = std::min(m_pending.size(), headEnd + bodyLength);
				auto response = m_pending.substr(0, length);
				m_pending.erase(0, length);

				return response;
			}

			/** @brief Reads until the peer closes (or the receive time-out passes); true when the peer closed. */
			bool
			readUntilClosed (std::string & received)
			{
				received = std::exchange(m_pending, {});
				char buffer[4096];

				while ( true )
				{
					const auto count = ::recv(m_descriptor, buffer, sizeof(buffer), 0);

					if ( count == 0 )
					{
						return true;
					}

					if ( count < 0 )
					{
						return errno == ECONNRESET;
					}

					received.append(buffer, static_cast< size_t >(count));
				}
			}

			/** @brief Reads until the text has arrived (or the receive time-out passes). */
			bool
			readUntil (std::string_view text, std::string & received)
			{
				while ( m_pending.find(text) == std::string::npos )
				{
					if ( !this->receiveMore() )
					{
						received = m_pending;

						return false;
					}
				}

				received = std::exchange(m_pending, {});

				return true;
			}

		private:

			bool
			receiveMore ()
			{
				char buffer[4096];
				const auto count = ::recv(m_descriptor, buffer, sizeof(buffer), 0);

				if ( count <= 0 )
				{
					return false;
				}

				m_pending.append(buffer, static_cast< size_t >(count));

				return true;
			}

			int m_descriptor{-1};
			std::string m_pending;
	};
}
