/*
 * Measures how many command round trips per second loopback clients get from a remote console,
 * with one and with eight client threads. The client threads share a single Engine, built on first
 * use, whose own thread polls the controller. Each thread owns a Client that sends one line and
 * blocks until one line comes back, so it has at most one command in flight.
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/RemoteListener.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/LoopbackSocket.hpp"
#include "Tracer.hpp"

using namespace Ovl::Console;

namespace
{
	/* The engine side: a console with one command, its remote console, and a main loop that polls as fast as it can. */
	struct Engine
	{
		Engine ()
		{
			Ovl::Tracer::getInstance().disableTracer(true);
			core.bindCommand("ping", "Answers pong.", CommandHint::ReadOnly, [] { return CommandResult::success("pong"); });
			core.registerToConsole(controller);
			controller.startRemoteListener("127.0.0.1", 0);
			port = controller.remoteListener()->port();
			// Started last in the constructor: the thread uses the controller and the stop flag
			// through this, so both must be ready.
			mainLoop = std::thread{[this] {
				while ( !stopping.load(std::memory_order_relaxed) )
				{
					controller.poll();
					std::this_thread::yield();
				}
			}};
		}

		// The loop thread must be joined before the listener stops, because it keeps calling
		// poll() on the same controller until then.
		~Engine ()
		{
			stopping = true;
			mainLoop.join();
			controller.stopRemoteListener();
			Ovl::Tracer::getInstance().disableTracer(false);
		}

		Controller controller;
		Ovl::Tests::TestControllable core{"Core"};
		uint16_t port{0};
		std::atomic< bool > stopping{false};
		std::thread mainLoop;
	};

	Engine &
	engine ()
	{
		static Engine instance;

		return instance;
	}

	/* A blocking loopback client of the line protocol. */
	class Client final
	{
		public:

			explicit Client (uint16_t port)
			{
				m_socket = Ovl::Tests::connectLoopback(port);
				m_connected = m_socket >= 0;
				// One line must arrive before the client counts as connected. Consuming it here
				// keeps the first roundTrip() from taking it for its answer.
				m_connected = m_connected && this->readLine();
			}

			~Client () { ::close(m_socket); }

			Client (const Client &) = delete;
			Client & operator= (const Client &) = delete;

			[[nodiscard]]
			bool connected () const noexcept { return m_connected; }

			bool
			roundTrip (std::string_view line)
			{
				return ::send(m_socket, line.data(), line.size(), MSG_NOSIGNAL) == static_cast< ssize_t >(line.size()) && this->readLine();
			}

		private:

			bool
			readLine ()
			{
				while ( true )
				{
					// The buffer is searched before receiving, since one recv() may bring more
					// than a line: "a\nb" yields one line and keeps "b" for the next call.
					if ( const auto end = m_buffer.find('\n'); end != std::string::npos )
					{
						m_buffer.erase(0, end + 1);

						return true;
					}

					char chunk[4096];
					const auto received = ::recv(m_socket, chunk, sizeof(chunk), 0);

					if ( received <= 0 )
					{
						return false;
					}

					m_buffer.append(chunk, static_cast< size_t >(received));
				}
			}

			int m_socket{-1};
			std::string m_buffer;
			bool m_connected{false};
	};

	/* One client per benchmark thread: a command line out, its JSON answer back. */
	void
	RemoteConsoleRoundTrip (benchmark::State & state)
	{
		Client client{engine().port};

		if ( !client.connected() )
		{
			state.SkipWithError("cannot connect to the remote console");

			return;
		}

		for ( auto _ : state )
		{
			if ( !client.roundTrip("Core.ping()\n") )
			{
				state.SkipWithError("the remote console closed the connection");

				break;
			}
		}

		state.counters["round_trips_per_s"] = benchmark::Counter(static_cast< double >(state.iterations()), benchmark::Counter::kIsRate);
	}
}

// Wall time is needed because a client mostly sleeps in recv(), which its CPU time would leave
// out.
BENCHMARK(RemoteConsoleRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
