/* Static-file throughput of the embedded HTTP server.
 * Without arguments: a Google Benchmark of keep-alive GETs of a 64 KiB file on loopback.
 * With "--serve FILE SECONDS": serves FILE as "/file" on 127.0.0.1 (ephemeral port, printed on the
 * first line) for SECONDS, for the comparison with nginx in http_static_vs_nginx.sh. */

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Base/Network/HTTPServer.hpp"
#include "Support/LoopbackSocket.hpp"

using namespace Ovl::Base::Network;

namespace
{
	bool
	startFileServer (HTTPServer & server, const std::filesystem::path & file)
	{
		return server.start([file] (const std::shared_ptr< HTTPServerConnection > & connection) {
			if ( connection->request().path() == "/file" )
			{
				connection->respondFile(file, "application/octet-stream");
			}
			else
			{
				connection->respondEmpty(404);
			}
		});
	}

	void
	BM_StaticFileKeepAlive (benchmark::State & state)
	{
		const auto file = std::filesystem::temp_directory_path() / "ovalis-http-bench.bin";
		const auto size = static_cast< size_t >(state.range(0));
		std::ofstream{file, std::ios::binary} << std::string(size, 'x');

		HTTPServerOptions options;
		options.name = "Bench server";
		HTTPServer server{options};

		if ( !startFileServer(server, file) )
		{
			state.SkipWithError("the server did not start");

			return;
		}

		const int descriptor = Ovl::Tests::connectLoopback(server.port());

		if ( descriptor < 0 )
		{
			state.SkipWithError("connect failed");

			return;
		}

		const std::string request = "GET /file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
		/* Room for the head and the whole body. */
		std::string buffer(size + 4096, '\0');

		for ( auto _ : state )
		{
			::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL);

			/* Read the head, then the body of the known size. */
			size_t received = 0;
			size_t expected = std::string::npos;

			while ( received < expected )
			{
				const auto count = ::recv(descriptor, buffer.data() + received, buffer.size() - received, 0);

				if ( count <= 0 )
				{
					state.SkipWithError("connection lost");

					break;
				}

				received += static_cast< size_t >(count);

				if ( expected == std::string::npos )
				{
					const std::string_view view{buffer.data(), received};
					const auto end = view.find("\r\n\r\n");

					if ( end != std::string_view::npos )
					{
						expected = end + 4 + size;
					}
				}
			}
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * size));
		::close(descriptor);
		server.stop();
		std::filesystem::remove(file);
	}

	int
	serve (const char * path, const char * seconds)
	{
		HTTPServerOptions options;
		options.name = "Bench server";
		options.maxConnections = 1024;
		HTTPServer server{options};

		if ( !startFileServer(server, path) )
		{
			return 1;
		}

		std::printf("%u\n", static_cast< unsigned >(server.port()));
		std::fflush(stdout);
		std::this_thread::sleep_for(std::chrono::seconds{std::atoi(seconds)});
		server.stop();

		return 0;
	}
}

BENCHMARK(BM_StaticFileKeepAlive)->Arg(1024)->Arg(65536)->Arg(1 << 20)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( argc == 4 && std::strcmp(argv[1], "--serve") == 0 )
	{
		return serve(argv[2], argv[3]);
	}

	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	return 0;
}
