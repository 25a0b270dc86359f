#pragma once

#include <pthread.h>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/LoopbackSocket.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A small HTTPS server on 127.0.0.1 (ephemeral port) for client tests: one connection at a
	 * time on its own thread, one request per connection (head and a Content-Length body), answered
	 * with the bytes the handler returns, then closed.
	 * @note Every request is recorded. hold() keeps the next answers back until open(), so a test can
	 * see calls in flight; the destructor opens the gate before it stops.
	 */
	class TLSTestServer final
	{
		public:

			struct Request
			{
				std::string method;
				std::string target;
				/** @brief The head as received, up to and including the blank line. */
				std::string head;
				std::string body;

				/** @brief The value of the first header of that name (any case), empty when absent. */
				[[nodiscard]]
				std::string
				header (const std::string & name) const
				{
					const auto lowered = lower(name + ":");
					size_t start = head.find("\r\n");

					while ( start != std::string::npos && start + 2 < head.size() )
					{
						const auto end = head.find("\r\n", start + 2);
						const auto line = head.substr(start + 2, end - start - 2);

						if ( lower(line.substr(0, lowered.size())) == lowered )
						{
							auto value = line.substr(lowered.size());
							value.erase(0, value.find_first_not_of(' '));

							return value;
						}

						start = end;
					}

					return {};
				}
			};

			/** @brief Returns the raw answer bytes for a request. */
			using Handler = std::function< std::string (const Request &) >;

			/** @brief A complete answer that closes the connection. */
			[[nodiscard]]
			static std::string
			answer (int status, const std::string & contentType, const std::string & body, const std::string & extraHeaders = {})
			{
				std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";

				if ( !contentType.empty() )
				{
					text += "Content-Type: " + contentType + "\r\n";
				}

				return text + extraHeaders + "\r\n" + body;
			}

			TLSTestServer (const std::filesystem::path & certificate, const std::filesystem::path & key, Handler handler)
				: m_handler{std::move(handler)}
			{
				m_context = SSL_CTX_new(TLS_server_method());

				if ( m_context == nullptr || SSL_CTX_use_certificate_chain_file(m_context, certificate.c_str()) != 1 ||
					SSL_CTX_use_PrivateKey_file(m_context, key.c_str(), SSL_FILETYPE_PEM) != 1 )
				{
					return;
				}

				m_listener = listenLoopback(16, SOCK_CLOEXEC, m_port);

				if ( m_listener < 0 )
				{
					return;
				}

				m_thread = std::thread{[this] {
					/* A client that cancels closes its end: an answer written afterwards fails, rather than ending the tests. */
					sigset_t brokenPipe;
					sigemptyset(&brokenPipe);
					sigaddset(&brokenPipe, SIGPIPE);
					pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);

					this->serve();
				}};
			}

			TLSTestServer (const TLSTestServer &) = delete;
			TLSTestServer & operator= (const TLSTestServer &) = delete;

			~TLSTestServer ()
			{
				this->open();

				stopListening(m_listener, m_thread);

				SSL_CTX_free(m_context);
			}

			/** @brief 0 when the server could not start. */
			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

			/** @brief "https://127.0.0.1:port" followed by the path. */
			[[nodiscard]]
			std::string url (const std::string & path) const { return "https://127.0.0.1:" + std::to_string(m_port) + path; }

			/** @brief Keeps the answers back (requests are still read and recorded). */
			void
			hold ()
			{
				const std::lock_guard lock{m_mutex};
				m_held = true;
			}

			/** @brief Lets the held and later answers go. */
			void
			open ()
			{
				{
					const std::lock_guard lock{m_mutex};
					m_held = false;
				}

				m_condition.notify_all();
			}

			/** @brief A copy of the requests read so far. */
			[[nodiscard]]
			std::vector< Request >
			requests () const
			{
				const std::lock_guard lock{m_mutex};

				return m_requests;
			}

			[[nodiscard]]
			size_t
			requestCount () const
			{
				const std::lock_guard lock{m_mutex};

				return m_requests.size();
			}

		private:

			static std::string
			lower (std::string text)
			{
				std::ranges::transform(text, text.begin(), [] (unsigned char byte) {
					return static_cast< char >(std::tolower(byte));
				});

				return text;
			}

			void
			serve ()
			{
				while ( true )
				{
					const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);

					if ( descriptor < 0 )
					{
						return;
					}

					SSL * connection = SSL_new(m_context);
					SSL_set_fd(connection, descriptor);

					if ( SSL_accept(connection) == 1 )
					{
						this->exchange(connection);
						SSL_shutdown(connection);
					}

					SSL_free(connection);
					::close(descriptor);
					ERR_clear_error();
				}
			}

			void
			exchange (SSL * connection)
			{
				std::string received;
				char buffer[4096];

				while ( received.find("\r\n\r\n") == std::string::npos && received.size() < 65536 )
				{
					const int count = SSL_read(connection, buffer, sizeof(buffer));

					if ( count <= 0 )
					{
						return;
					}

					received.append(buffer, static_cast< size_t >(count));
				}

				Request request;
				const auto headEnd = received.find("\r\n\r\n");

				if ( headEnd == std::string::npos )
				{
					return;
				}

				request.head = received.substr(0, headEnd + 4);
				request.body = received.substr(headEnd + 4);
				request.method = request.head.substr(0, request.head.find(' '));
				const auto targetStart = request.method.size() + 1;
				request.target = request.head.substr(targetStart, request.head.find(' ', targetStart) - targetStart);

				const auto lengthText = request.header("Content-Length");
				const size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);

				while ( request.body.size() < length )
				{
					const int count = SSL_read(connection, buffer, sizeof(buffer));

					if ( count <= 0 )
					{
						return;
					}

					request.body.append(buffer, static_cast< size_t >(count));
				}

				{
					std::unique_lock lock{m_mutex};
					m_requests.push_back(request);
					m_condition.wait(lock, [this] {
						return !m_held;
					});
				}

				const auto bytes = m_handler(request);
				size_t sent = 0;

				while ( sent < bytes.size() )
				{
					const int count = SSL_write(connection, bytes.data() + sent, static_cast< int >(std::min< size_t >(bytes.size() - sent, 1U << 20)));

					if ( count <= 0 )
					{
						return;
					}

					sent += static_cast< size_t >(count);
				}
			}

			Handler m_handler;
			SSL_CTX * m_context{nullptr};
			int m_listener{-1};
			uint16_t m_port{0};
			mutable std::mutex m_mutex;
			std::condition_variable m_condition;
			std::vector< Request > m_requests;
			bool m_held{false};
			std::thread m_thread;
	};
}
