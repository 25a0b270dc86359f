/* TCP echo over loopback: round trips per second and throughput of the host TCP client, with socat as the echo
 * peer, measured beside a plain POSIX socket against the same socat (the peer's own cost) and beside the
 * engine's TCP server as the echo peer. */

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Net/TCPClient.hpp"
#include "Net/TCPServer.hpp"
#include "Support/LocalServers.hpp"
#include "Support/LoopbackSocket.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Net;

namespace
{
	/* socat echoing every connection on a loopback port through cat (its PIPE echo can stall under a two-way
	 * stream), started once for the whole run. */
	class SocatEcho final
	{
		public:

			static SocatEcho &
			instance ()
			{
				// Google Benchmark may call a benchmark function several times while it settles
				// the iteration count, so the function-local static keeps one socat for all these
				// calls.
				static SocatEcho echo;

				return echo;
			}

			[[nodiscard]]
			bool running () const noexcept { return m_running; }

			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

		private:

			SocatEcho ()
			{
				m_port = Ovl::Tests::freeLoopbackPort();
				// The chain stops at the first failure, so socat is launched only with a nonzero
				// port and the tool present. The fork option lets the listener go on accepting
				// after the first connection, which the successive benchmarks rely on.
				m_running = m_port != 0 && Ovl::Tests::toolAvailable("socat") &&
					m_process.start({"socat", "TCP4-LISTEN:" + std::to_string(m_port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay", "EXEC:cat"}, m_directory / "socat.log") &&
					m_process.waitForPort(m_port);
			}

			// Declared before the process, so it is destroyed after it: the directory holding
			// socat.log outlives the child process object.
			Ovl::Tests::ScratchDirectory m_directory;
			Ovl::Tests::ChildProcess m_process;
			uint16_t m_port{0};
			bool m_running{false};
	};

	/* The engine's server echoing one connection on its own thread. */
	class ServerEcho final
	{
		public:

			ServerEcho ()
			{
				std::string address;

				// On failure no thread is started. If listen fails, the port stays 0, which the
				// benchmark templates report as a missing peer.
				if ( !m_server.listen(0) || !m_server.getLocalAddress(address, m_port) )
				{
					return;
				}

				m_thread = std::thread{[this] {
					auto connection = m_server.accept(5000);

					if ( !connection )
					{
						return;
					}

					connection->setNoDelay(true);
					// 65536 bytes, the block size of the throughput runs. A larger message would
					// simply be echoed in several pieces.
					std::vector< char > buffer(1 << 16);

					while ( true )
					{
						const auto received = connection->receive(buffer.data(), buffer.size(), 0);

						// A closed connection, a receive error or a short send ends the echo
						// thread, so closing the client is what normally lets the destructor's
						// join return.
						if ( received <= 0 || connection->send(buffer.data(), static_cast< size_t >(received)) != received )
						{
							return;
						}
					}
				}};
			}

			// The thread's lambda captures this, so the object must stay at one address.
			ServerEcho (const ServerEcho &) = delete;
			ServerEcho & operator= (const ServerEcho &) = delete;

			~ServerEcho ()
			{
				// Destroying a std::thread that is still joinable terminates the program; the
				// check covers the case where the constructor returned before starting one.
				if ( m_thread.joinable() )
				{
					m_thread.join();
				}
			}

			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

		private:

			TCPServer m_server;
			std::thread m_thread;
			uint16_t m_port{0};
	};

	/* The two clients compared: the engine's, and a plain POSIX socket. */
	struct EngineClient
	{
		TCPClient client;

		bool
		connect (uint16_t port)
		{
			return client.connect("127.0.0.1", port, 2000) && client.setNoDelay(true);
		}

		int send (const char * data, size_t size) { return client.send(data, size); }

		int receive (char * data, size_t size) { return client.receive(data, size, 5000); }

		void close () { client.close(); }
	};

	struct PlainSocket
	{
		int descriptor{-1};

		bool
		connect (uint16_t port)
		{
			descriptor = Ovl::Tests::connectLoopback(port, 5000);

			return descriptor >= 0;
		}

		// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
		// that would end the whole benchmark program.
		int send (const char * data, size_t size) { return static_cast< int >(::send(descriptor, data, size, MSG_NOSIGNAL)); }

		int receive (char * data, size_t size) { return static_cast< int >(::recv(descriptor, data, size, 0)); }

		void
		close ()
		{
			::close(descriptor);
			descriptor = -1;
		}
	};

	// TCP keeps no message boundaries, so a 65536-byte echo may arrive as, say, 40000 and then
	// 25536 bytes; the loop adds up the pieces until the size is reached. A result of zero or less
	// means failure, even after partial data.
	template< typename client_t >
	bool
	receiveAll (client_t & client, char * data, size_t size)
	{
		size_t received = 0;

		while ( received < size )
		{
			const auto result = client.receive(data + received, size - received);

			if ( result <= 0 )
			{
				return false;
			}

			received += static_cast< size_t >(result);
		}

		return true;
	}

	/* One message out, its echo back, per iteration. */
	template< typename client_t >
	void
	roundTrips (benchmark::State & state, uint16_t port)
	{
		client_t client;

		if ( port == 0 || !client.connect(port) )
		{
			state.SkipWithError("no echo peer");

			return;
		}

		const auto size = static_cast< size_t >(state.range(0));
		std::string message(size, 'r');
		std::string echo(size, '\0');

		for ( auto _ : state )
		{
			if ( client.send(message.data(), size) != static_cast< int >(size) || !receiveAll(client, echo.data(), size) )
			{
				state.SkipWithError("the echo broke off");

				break;
			}
		}

		client.close();
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations()));
		// kIsRate divides the count by the elapsed time: 20000 iterations in 2 s are shown as
		// 10000 per second.
		state.counters["round_trips_per_s"] = benchmark::Counter(static_cast< double >(state.iterations()), benchmark::Counter::kIsRate);
	}

	/* A writer thread streams blocks while this thread reads the echo. */
	template< typename client_t >
	void
	throughput (benchmark::State & state, uint16_t port)
	{
		client_t client;

		if ( port == 0 || !client.connect(port) )
		{
			state.SkipWithError("no echo peer");

			return;
		}

		const auto block = static_cast< size_t >(state.range(0));
		std::string out(block, 't');
		std::string in(block, '\0');
		/* The writer may run a few blocks ahead, as a streaming sender would. */
		std::atomic< int64_t > blocksToSend{4};
		// Both atomics are shared with the writer thread, which captures them by reference.
		std::atomic< bool > done{false};

		std::thread writer{[&] {
			while ( !done )
			{
				if ( blocksToSend.load() <= 0 )
				{
					std::this_thread::yield();

					continue;
				}

				// Only the writer decrements, so the count cannot drop below zero between the
				// check above and this line.
				--blocksToSend;

				if ( client.send(out.data(), block) != static_cast< int >(block) )
				{
					return;
				}
			}
		}};

		for ( auto _ : state )
		{
			// Each iteration grants one more block before reading one. After n iterations the
			// writer has been allowed n + 4 blocks and n have been read back, so at most 4 blocks
			// (256 KiB at 64 KiB each) are outstanding between iterations.
			++blocksToSend;

			if ( !receiveAll(client, in.data(), block) )
			{
				state.SkipWithError("the echo broke off");

				break;
			}
		}

		// Set before the join, since a writer without credit would otherwise keep yielding
		// forever. The join must precede the return because the writer uses this function's
		// locals.
		done = true;
		client.close();
		writer.join();
		// Each block counts once, although it crosses the loopback in both directions.
		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * static_cast< int64_t >(block));
	}

	// The port is chosen before socat is launched and stays nonzero if the launch fails, so
	// running() decides; passing 0 makes the template skip with an error.
	void BM_RoundTrip_TCPClient_Socat (benchmark::State & state) { roundTrips< EngineClient >(state, SocatEcho::instance().running() ? SocatEcho::instance().port() : 0); }
	void BM_RoundTrip_PlainSocket_Socat (benchmark::State & state) { roundTrips< PlainSocket >(state, SocatEcho::instance().running() ? SocatEcho::instance().port() : 0); }

	void
	BM_RoundTrip_TCPClient_TCPServer (benchmark::State & state)
	{
		// Outlives the client, which is local to the template, so the connection is already closed
		// when this destructor joins the echo thread.
		ServerEcho server;
		roundTrips< EngineClient >(state, server.port());
	}

	void BM_Throughput_TCPClient_Socat (benchmark::State & state) { throughput< EngineClient >(state, SocatEcho::instance().running() ? SocatEcho::instance().port() : 0); }
	void BM_Throughput_PlainSocket_Socat (benchmark::State & state) { throughput< PlainSocket >(state, SocatEcho::instance().running() ? SocatEcho::instance().port() : 0); }

	void
	BM_Throughput_TCPClient_TCPServer (benchmark::State & state)
	{
		ServerEcho server;
		throughput< EngineClient >(state, server.port());
	}
}

// Wall-clock time is used because much of the work happens in the peer's process or thread, which
// this thread's CPU time would miss.
BENCHMARK(BM_RoundTrip_TCPClient_Socat)->Arg(64)->UseRealTime();
BENCHMARK(BM_RoundTrip_PlainSocket_Socat)->Arg(64)->UseRealTime();
BENCHMARK(BM_RoundTrip_TCPClient_TCPServer)->Arg(64)->UseRealTime();
BENCHMARK(BM_Throughput_TCPClient_Socat)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_Throughput_PlainSocket_Socat)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_Throughput_TCPClient_TCPServer)->Arg(64 << 10)->UseRealTime();

BENCHMARK_MAIN();
