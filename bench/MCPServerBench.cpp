/*
 * Measures the round trip of one JSON-RPC tool call over loopback TCP, with the server and its
 * clients in the same process. A single Engine, built on first use and kept until the process
 * exits, owns the console, the server and a thread that keeps handing pending requests to the
 * controller. Each benchmark thread opens its own Client, sends a prepared request and blocks
 * until the whole answer has arrived. Every thread then sorts its own samples, and the library
 * combines the counters.
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/LoopbackSocket.hpp"
#include "Tracer.hpp"

using namespace Ovl::Console;

namespace
{
	/* The engine side: a console with one command, the MCP server, and a main loop that polls as fast as it can. */
	struct Engine
	{
		Engine ()
		{
			Ovl::Tracer::getInstance().disableTracer(true);
			core.bindCommand("add", "Adds two integers.", CommandHint::ReadOnly,
				[] (int32_t a, int32_t b) { return CommandResult::success(std::to_string(a + b)); }, Parameter{"a", "First."}, Parameter{"b", "Second."});
			core.registerToConsole(controller);
			// Port 0 lets the system pick a free port, so the real one has to be read back from
			// the endpoint.
			server = std::make_unique< MCP::Server >("127.0.0.1", 0, "");
			const auto endpoint = server->endpoint();
			const auto colon = endpoint.rfind(':');
			port = static_cast< uint16_t >(std::stoi(endpoint.substr(colon + 1)));
			// Started last, because the loop uses the server and the controller from its first
			// pass.
			mainLoop = std::thread{[this] {
				// Relaxed order is enough: the flag carries no other data, and join provides the
				// synchronisation at shutdown.
				while ( !stopping.load(std::memory_order_relaxed) )
				{
					server->processPendingRequests(controller);
					std::this_thread::yield();
				}
			}};
		}

		~Engine ()
		{
			// The thread must be stopped and joined before the server is reset, since its loop
			// dereferences the server on every pass.
			stopping = true;
			mainLoop.join();
			server.reset();
			Ovl::Tracer::getInstance().disableTracer(false);
		}

		Controller controller;
		Ovl::Tests::TestControllable core{"Core"};
		std::unique_ptr< MCP::Server > server;
		uint16_t port{0};
		std::atomic< bool > stopping{false};
		std::thread mainLoop;
	};

	Engine &
	engine ()
	{
		// Initialisation of a local static is thread-safe: when eight benchmark threads arrive
		// together, one builds the engine and the others wait.
		static Engine instance;

		return instance;
	}

	/* A keep-alive HTTP/1.1 client sending the same POST again and again. */
	class Client final
	{
		public:

			explicit Client (uint16_t port)
			{
				m_socket = Ovl::Tests::connectLoopback(port);
				m_connected = m_socket >= 0;

				const std::string body{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add","arguments":{"a":2,"b":3}}})"};
				m_request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Type: application/json\r\nMCP-Protocol-Version: 2025-11-25\r\n" +
							"Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
			}

			~Client () { ::close(m_socket); }

			// A copy would share the descriptor, and both destructors would close it.
			Client (const Client &) = delete;
			Client & operator= (const Client &) = delete;

			[[nodiscard]]
			bool connected () const noexcept { return m_connected; }

			/* Sends the request and reads one whole answer (headers and Content-Length body). */
			bool
			call ()
			{
				// MSG_NOSIGNAL turns a connection closed by the peer into an error return instead
				// of a SIGPIPE that would end the process. A partial send counts as a failure.
				if ( ::send(m_socket, m_request.data(), m_request.size(), MSG_NOSIGNAL) != static_cast< ssize_t >(m_request.size()) )
				{
					return false;
				}

				while ( true )
				{
					// The buffer is checked before each read, because an answer can arrive in
					// several pieces.
					if ( const auto end = m_buffer.find("\r\n\r\n"); end != std::string::npos )
					{
						const auto field = m_buffer.find("Content-Length: ");

						// The field must lie before the blank line, so that the same text inside a
						// body is not taken for the header.
						if ( field != std::string::npos && field < end )
						{
							// 16 is the length of "Content-Length: " with its space; stoul stops
							// at the carriage return.
							const auto length = std::stoul(m_buffer.substr(field + 16));

							// With the blank line at offset 120 and a length of 80, the answer is
							// complete at 120 + 4 + 80 = 204 bytes.
							if ( m_buffer.size() >= end + 4 + length )
							{
								// "HTTP/1.1 " takes nine characters, so the status code starts at
								// offset 9.
								const bool ok = m_buffer.compare(9, 3, "200") == 0;
								// Removes exactly one answer; bytes after it stay for the next
								// call.
								m_buffer.erase(0, end + 4 + length);

								return ok;
							}
						}
					}

					char chunk[8192];
					const auto received = ::recv(m_socket, chunk, sizeof(chunk), 0);

					if ( received <= 0 )
					{
						return false;
					}

					m_buffer.append(chunk, static_cast< size_t >(received));
				}
			}

		private:

			int m_socket{-1};
			std::string m_request;
			std::string m_buffer;
			bool m_connected{false};
	};

	/* One client per benchmark thread; each iteration is one tools/call, timed from send to the whole answer. */
	void
	MCPToolsCallLatency (benchmark::State & state)
	{
		Client client{engine().port};

		if ( !client.connected() )
		{
			state.SkipWithError("cannot connect to the MCP server");

			return;
		}

		std::vector< double > latencies;
		latencies.reserve(1 << 16);

		for ( auto _ : state )
		{
			const auto start = std::chrono::steady_clock::now();

			if ( !client.call() )
			{
				state.SkipWithError("tools/call failed");

				break;
			}

			latencies.push_back(std::chrono::duration< double, std::micro >(std::chrono::steady_clock::now() - start).count());
		}

		// Reached with no samples when the first call fails; the lookup below needs at least one.
		if ( latencies.empty() )
		{
			return;
		}

		std::sort(latencies.begin(), latencies.end());
		const auto at = [&latencies] (double fraction) {
			// With 200 sorted samples, 0.50 picks index 100 and 0.99 picks index 198. The minimum
			// keeps a fraction of 1.0 at the last index, 199.
			return latencies[std::min(latencies.size() - 1, static_cast< size_t >(fraction * static_cast< double >(latencies.size())))];
		};

		/* Per client, averaged over the clients. */
		state.counters["median_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
		state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
		// Summed over the threads and divided by the elapsed time, so it is the throughput of all
		// clients together.
		state.counters["calls_per_s"] = benchmark::Counter(static_cast< double >(state.iterations()), benchmark::Counter::kIsRate);
	}
}

// Wall time is needed because a client mostly waits in recv while other threads do the work.
BENCHMARK(MCPToolsCallLatency)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
