#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Network/HTTPServer.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief An embedded HTTP server on 127.0.0.1 with a few routes for tests:
	 * "/echo" answers the method and body, "/file" serves a 10-byte file ("0123456789"),
	 * "/empty" an empty file, "/large" a file of LargeFileBytes (largeFileContent()), "/taken" the same bytes as a body handed over
	 * (respondWithBody), "/taken-empty" an empty one, "/stream" opens an event stream, "/hold" keeps the
	 * request unanswered until answerHeld(), anything else 404 through respondEmpty.
	 */
	class TestHTTPServer final
	{
		public:

			static constexpr auto StreamHello{"data: hello\n\n"};
			/* Larger than what fits in one answer or one socket buffer, and not a round number. */
			static constexpr size_t LargeFileBytes{5 * 1024 * 1024 + 7};

			/**
			 * @brief The bytes of "/large": a pattern whose period is no power of two, so a misplaced slice shows. Made once:
			 * "/taken" copies it on the network thread for each request, which must stay cheap under the sanitizers.
			 */
			[[nodiscard]]
			static
			std::string
			largeFileContent ()
			{
				static const std::string content = [] {
					std::string bytes(LargeFileBytes, '\0');

					for ( size_t index = 0; index < bytes.size(); ++index )
					{
						bytes[index] = static_cast< char >((index * 7 + index / 251) % 251);
					}

					return bytes;
				}();

				return content;
			}

			explicit TestHTTPServer (Base::Network::HTTPServerOptions options = {}) : m_server{std::move(options)}
			{
				m_file = m_directory.path() / "ten.bin";
				std::ofstream{m_file, std::ios::binary} << "0123456789";
				m_emptyFile = m_directory.path() / "empty.bin";
				std::ofstream{m_emptyFile, std::ios::binary};
				m_largeFile = m_directory.path() / "large.bin";
				std::ofstream{m_largeFile, std::ios::binary} << largeFileContent();
			}

			bool
			start ()
			{
				return m_server.start(
					[this] (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection) {
						this->route(connection);
					},
					[this] (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection) {
						++streamsClosing;
						connection->sendStream("event: bye\n\n");
					},
					[this] (uint64_t id) {
						const std::lock_guard< std::mutex > lock{m_mutex};
						m_closedIds.push_back(id);
					});
			}

			[[nodiscard]]
			Base::Network::HTTPServer & server () noexcept { return m_server; }

			[[nodiscard]]
			uint16_t port () const noexcept { return m_server.port(); }

			[[nodiscard]]
			std::vector< uint64_t >
			closedIds () const
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				return m_closedIds;
			}

			/* Stream settings for "/stream". */
			std::string heartbeat{": ping\n\n"};
			uint32_t heartbeatSeconds{15};

			std::atomic< int > streamsClosing{0};
			std::atomic< uint64_t > lastStreamId{0};
			/* Requests to "/hold" not answered yet. */
			std::atomic< size_t > heldCount{0};

			/** @brief Answers every held request with 200 "held" (on the network thread). */
			void
			answerHeld ()
			{
				m_server.post([this] {
					for ( const auto & connection : m_held )
					{
						connection->respond(200, "text/plain", "held");
					}

					m_held.clear();
					heldCount = 0;
				});
			}

		private:

			void
			route (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection)
			{
				const auto path = connection->request().path();

				if ( path == "/echo" )
				{
					connection->respond(200, "text/plain", connection->request().method + ":" + connection->request().body);
				}
				else if ( path == "/file" )
				{
					connection->respondFile(m_file, "application/octet-stream", "X-Extra: 1\r\n");
				}
				else if ( path == "/empty" )
				{
					connection->respondFile(m_emptyFile, "application/octet-stream");
				}
				else if ( path == "/large" )
				{
					connection->respondFile(m_largeFile, "application/octet-stream");
				}
				else if ( path == "/taken" )
				{
					connection->respondWithBody(200, "application/octet-stream", largeFileContent(), "X-Extra: 2\r\n");
				}
				else if ( path == "/taken-empty" )
				{
					connection->respondWithBody(200, "text/plain", {});
				}
				else if ( path == "/missing" )
				{
					connection->respondFile(m_directory.path() / "nothing-here", "text/plain");
				}
				else if ( path == "/stream" )
				{
					lastStreamId = connection->id();

					if ( connection->startStream("text/event-stream", "Cache-Control: no-store\r\n", heartbeat, heartbeatSeconds) )
					{
						connection->sendStream(StreamHello);
					}
				}
				else if ( path == "/hold" )
				{
					m_held.push_back(connection);
					heldCount = m_held.size();
				}
				else
				{
					connection->respondEmpty(404);
				}
			}

			ScratchDirectory m_directory;
			std::filesystem::path m_file;
			std::filesystem::path m_emptyFile;
			std::filesystem::path m_largeFile;
			mutable std::mutex m_mutex;
			std::vector< uint64_t > m_closedIds;
			/* Network thread only. */
			std::vector< std::shared_ptr< Base::Network::HTTPServerConnection > > m_held;
			/* Last member: stopped (and its handlers finished) before the rest goes. */
			Base::Network::HTTPServer m_server;
	};
}
