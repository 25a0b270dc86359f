#pragma once

#include "Support/LoopbackSocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Ovl::Tests
{
	/**
	 * @brief A blocking loopback TCP client for server tests: every receive waits at most a few seconds,
	 * so a server that stays silent fails the test instead of hanging it.
	 */
	class RawHTTPClient final
	{
		public:

			/** @param receiveBufferBytes When positive, a receive buffer that small (see connectLoopback()). */
			explicit RawHTTPClient (uint16_t port, int receiveTimeoutSeconds = 5, int receiveBufferBytes = 0)
			{
				m_descriptor = connectLoopback(port, receiveTimeoutSeconds * 1000, false, receiveBufferBytes);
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

			/** @brief From now on every receive takes at most that many bytes, after that pause: a reader slower than the server. */
			void
			readSlowly (size_t pieceBytes, std::chrono::microseconds pause) noexcept
			{
				m_pieceBytes = pieceBytes;
				m_pause = pause;
			}

			/** @brief Tells the server that nothing more will be sent (the reading side stays open). */
			void
			finishSending () const noexcept
			{
				::shutdown(m_descriptor, SHUT_WR);
			}

			/**
			 * @brief Reads one response: the head, then as many body bytes as Content-Length says (none when headOnly).
			 * The body is received straight into the answer, sized from Content-Length; bytes that came behind it stay
			 * for the next call. A head that never completes gives back what came; a body cut short, what came of it.
			 */
			std::string
			readResponse (bool headOnly = false)
			{
				const auto headEnd = this->receiveUntil(HeadEnd);

				if ( !headEnd )
				{
					return this->takePending(m_pending.size());
				}

				const auto length = *headEnd + (headOnly ? 0 : contentLength(std::string_view{m_pending}.substr(0, *headEnd)));

				if ( m_pending.size() >= length )
				{
					return this->takePending(length);
				}

				auto response = this->takePending(m_pending.size());
				auto received = response.size();
				response.resize(length);

				while ( received < length )
				{
					const auto count = this->receive(response.data() + received, length - received);

					if ( count <= 0 )
					{
						break;
					}

					received += static_cast< size_t >(count);
				}

				response.resize(received);

				return response;
			}

			/** @brief Reads until the peer closes (or the receive time-out passes); true when the peer closed. */
			bool
			readUntilClosed (std::string & received)
			{
				while ( true )
				{
					const auto count = this->receiveMore();

					if ( count == 0 )
					{
						received = this->takePending(m_pending.size());

						return true;
					}

					if ( count < 0 )
					{
						const bool reset = errno == ECONNRESET;
						received = this->takePending(m_pending.size());

						return reset;
					}
				}
			}

			/** @brief Reads until the text has arrived (or the receive time-out passes). */
			bool
			readUntil (std::string_view text, std::string & received)
			{
				if ( !this->receiveUntil(text) )
				{
					received = m_pending;

					return false;
				}

				received = this->takePending(m_pending.size());

				return true;
			}

		private:

			static constexpr std::string_view HeadEnd{"\r\n\r\n"};
			/* One receive takes up to this much (the body of a response is received straight into it, not through here). */
			static constexpr size_t ReceiveBytes{65536};

			/* The value of the head's Content-Length field; 0 without one. */
			static size_t
			contentLength (std::string_view head)
			{
				constexpr std::string_view Field{"Content-Length: "};
				const auto field = head.find(Field);

				return field != std::string_view::npos ? std::stoull(std::string{head.substr(field + Field.size(), 20)}) : 0;
			}

			/* Receives until the pending bytes hold the text, searching only what came since the last look;
			 * the offset just past the text, or nothing when the peer closed or went silent first. */
			std::optional< size_t >
			receiveUntil (std::string_view text)
			{
				while ( true )
				{
					const auto from = m_searched > text.size() ? m_searched - (text.size() - 1) : 0;

					if ( const auto found = std::string_view{m_pending}.find(text, from); found != std::string_view::npos )
					{
						return found + text.size();
					}

					m_searched = m_pending.size();

					if ( this->receiveMore() <= 0 )
					{
						return std::nullopt;
					}
				}
			}

			/* One receive appended to the pending bytes: its count, 0 when the peer closed, negative on an error or a time-out. */
			ssize_t
			receiveMore ()
			{
				if ( m_buffer.empty() )
				{
					m_buffer.resize(ReceiveBytes);
				}

				const auto count = this->receive(m_buffer.data(), m_buffer.size());

				if ( count > 0 )
				{
					m_pending.append(m_buffer.data(), static_cast< size_t >(count));
				}

				return count;
			}

			/* One recv() into the target, as slowly as readSlowly() asked. */
			ssize_t
			receive (char * target, size_t capacity) const
			{
				if ( m_pause.count() > 0 )
				{
					std::this_thread::sleep_for(m_pause);
				}

				return ::recv(m_descriptor, target, m_pieceBytes > 0 ? std::min(capacity, m_pieceBytes) : capacity, 0);
			}

			/* The first bytes of the pending ones, taken out (moved when they are all of them). */
			std::string
			takePending (size_t length)
			{
				m_searched = 0;

				if ( length >= m_pending.size() )
				{
					return std::exchange(m_pending, {});
				}

				auto taken = m_pending.substr(0, length);
				m_pending.erase(0, length);

				return taken;
			}

			int m_descriptor{-1};
			std::string m_pending;
			/* How much of the pending bytes was already searched. */
			size_t m_searched{0};
			std::vector< char > m_buffer;
			/* readSlowly(): 0, no pause: as fast as the socket gives. */
			size_t m_pieceBytes{0};
			std::chrono::microseconds m_pause{0};
	};
}
