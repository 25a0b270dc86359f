/* Tool-call latency through a running host's main loop: the example host serves MCP and polls the console in its
 * loop, the official SDK client (1, 8 or 32 at once, each with its own event stream) calls a cheap command.
 * The peer is the same host with its loop's plain 10 ms sleep ("--no-wake-up"); the subject is the loop woken by
 * each queued request. A third row sends pings, which the network thread answers without the main loop: the floor
 * that the client and the network set. The last two rows repeat the woken loop and the pings with a minimal fetch
 * client: what the server and the host take without the SDK client's own cost. Counters: median and p99 latency in milliseconds, failed calls.
 *
 * Needs node and the SDK of tests/Console/MCP/client (scripts/setup.sh), and a display for the host's platform layer
 * (window-less, but it still opens its windowing library): run it under "xvfb-run -a" on a machine without one. */

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LocalServers.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace
{
	/* Calls of the cheap command over all clients of one run. */
	constexpr int TotalCalls{2000};

	enum Mode : int64_t
	{
		SleepingLoop = 0,
		WokenLoop = 1,
		PingFloor = 2,
		/* The woken loop and the ping floor again, with a minimal fetch client in place of the SDK's. */
		RawWokenLoop = 3,
		RawPingFloor = 4
	};

	/* One run of the load client against a fresh host; empty when the host or the client could not run. */
	std::optional< Json::Value >
	measure (int clients, Mode mode)
	{
		const Ovl::Tests::ScratchDirectory home;
		Ovl::Tests::ScopedEnvironment environment;
		environment.set("HOME", home.path().string());
		environment.set("XDG_CONFIG_HOME", (home / "config").string());
		environment.set("XDG_CACHE_HOME", (home / "cache").string());
		environment.set("XDG_DATA_HOME", (home / "data").string());

		const auto port = Ovl::Tests::freeLoopbackPort();
		std::vector< std::string > arguments{OVALIS_EXAMPLE_HOST, "-W", "--enable-mcp", std::to_string(port)};

		if ( mode == SleepingLoop )
		{
			arguments.emplace_back("--no-wake-up");
		}

		Ovl::Tests::ChildProcess host;

		if ( !host.start(arguments, home / "host.log") || !host.waitForPort(port) )
		{
			return std::nullopt;
		}

		const auto report = home / "load.txt";
		const auto endpoint = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
		const auto callsPerClient = (TotalCalls + clients - 1) / clients;
		const bool raw = mode == RawWokenLoop || mode == RawPingFloor;
		const bool ping = mode == PingFloor || mode == RawPingFloor;
		std::vector< std::string > client{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/load.mjs"};

		if ( raw )
		{
			client.emplace_back("--raw");
		}

		client.insert(client.end(), {endpoint, std::to_string(clients), std::to_string(callsPerClient), ping ? "ping" : "Arguments_get", R"({"index":0})"});
		Ovl::Tests::runTool(client, report);
		host.stop();

		return Ovl::Base::FastJSON::getRootFromString(Ovl::Tests::ScratchDirectory::read(report), 8, true);
	}

	void
	toolCallLatency (benchmark::State & state)
	{
		if ( !Ovl::Tests::toolAvailable("node") )
		{
			state.SkipWithError("node is missing: run scripts/setup.sh");

			return;
		}

		const auto clients = static_cast< int >(state.range(0));
		const auto mode = static_cast< Mode >(state.range(1));
		std::optional< Json::Value > result;

		for ( auto _ : state )
		{
			const auto start = std::chrono::steady_clock::now();
			result = measure(clients, mode);
			state.SetIterationTime(std::chrono::duration< double >(std::chrono::steady_clock::now() - start).count());
		}

		if ( !result || !result->isObject() )
		{
			state.SkipWithError("the host or the load client did not run");

			return;
		}

		static constexpr const char * Labels[]{"10 ms sleep (peer)", "woken loop", "ping floor (no main loop)", "woken loop, fetch client", "ping floor, fetch client"};

		state.SetLabel(Labels[mode]);
		state.counters["median_ms"] = (*result)["medianMs"].asDouble();
		state.counters["p99_ms"] = (*result)["p99Ms"].asDouble();
		state.counters["calls"] = (*result)["calls"].asDouble();
		state.counters["failures"] = (*result)["failures"].asDouble();
	}
}

BENCHMARK(toolCallLatency)
	->ArgNames({"clients", "mode"})
	->ArgsProduct({{1, 8, 32}, {SleepingLoop, WokenLoop, PingFloor, RawWokenLoop, RawPingFloor}})
	->Iterations(1)
	->UseManualTime()
	->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
