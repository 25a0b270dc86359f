/*
 * The MCP round trip of SceneManager_listEntities on an active scene of 10^4 entities (5,000 nodes, 5,000 static
 * entities), against the round trip of Window_getState, on the same keep-alive client, the same server and the same
 * main loop, in the same run. The goal is a ratio of at most 10; main prints it for each repetition after the runs,
 * then their median (run with --benchmark_repetitions).
 *
 * The scene is built so that the addressing has work to do: 500 cars at the root, each with a body and eight wheels
 * whose names repeat from car to car (their addresses are "CarN/WheelK"), and 5,000 props with unique names.
 * Four more benchmarks cut the round trip into its parts: the transport alone (a bare HTTP server sending the listing's
 * answer text), the console line alone (also on a scene evicted from the caches, as a round trip finds it), the
 * addresses alone, and the server's answer (the tools/call result and its JSON text) to the listing's outputs.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/Network/HTTPServer.hpp"
#include "Console/Controller.hpp"
#include "Console/Expression.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Component/EntityAddressing.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/MCPExchange.hpp"
#include "Support/RawHTTPClient.hpp"
#include "Support/RendererTesting.hpp"
#include "Tracer.hpp"

using namespace Ovl;

namespace
{
	constexpr int Cars{500};
	constexpr int WheelsPerCar{8};
	constexpr int Props{5000};
	/* Fixed counts, so that each repetition is one run of the function and its mean is one figure of the ratio. */
	constexpr benchmark::IterationCount ListingCalls{200};
	constexpr benchmark::IterationCount WindowStateCalls{5000};

	/* The mean round trip of each run (one per repetition). */
	std::vector< double > g_listingSeconds;
	std::vector< double > g_windowStateSeconds;

	/** @brief The engine side: the scene manager and the window under "Core", the MCP server, and a main loop polling it. */
	struct Engine
	{
		Engine ()
		{
			Tracer::getInstance().disableTracer(true);

			static_cast< void >(manager.registerToObject(core));
			static_cast< void >(harness.platform().window().registerToObject(core));
			core.registerToConsole(controller);

			scene = manager.newScene("Bench", 1000.0F);
			static_cast< void >(scene->AVConsoleManager().addVideoDevice(std::make_shared< Tests::FakeRenderTarget >("Output"), true));
			static_cast< void >(manager.enableScene(scene));
			static_cast< void >(scene->root()->destroyChild(Scenes::Scene::DefaultCameraNodeName));
			static_cast< void >(scene->root()->destroyChild(Scenes::Scene::DefaultMicrophoneNodeName));
			this->populate();

			server = std::make_unique< Console::MCP::Server >("127.0.0.1", 0, "");
			port = Tests::portOf(server->endpoint());
			mainLoop = std::thread{[this] {
				while ( !stopping.load(std::memory_order_relaxed) )
				{
					server->processPendingRequests(controller);
					std::this_thread::yield();
				}
			}};
		}

		~Engine ()
		{
			stopping = true;
			mainLoop.join();
			server.reset();
			Tracer::getInstance().disableTracer(false);
		}

		Engine (const Engine &) = delete;
		Engine & operator= (const Engine &) = delete;

		/** @brief 500 cars of nine parts each (4,500 + 500 nodes) and 5,000 props, spread over the scene. */
		void
		populate () const
		{
			for ( int car = 0; car < Cars; ++car )
			{
				Scenes::Node::Frame frame;
				frame.setPosition(static_cast< float >(car % 25) * 20.0F - 250.0F, 0.0F, static_cast< float >(car / 25) * 20.0F - 200.0F);
				const auto node = scene->root()->createChild("Car" + std::to_string(car), frame, 0);
				static_cast< void >(node->createChild("Body"));

				for ( int wheel = 0; wheel < WheelsPerCar; ++wheel )
				{
					static_cast< void >(node->createChild("Wheel" + std::to_string(wheel)));
				}
			}

			for ( int prop = 0; prop < Props; ++prop )
			{
				Scenes::Node::Frame frame;
				frame.setPosition(static_cast< float >(prop % 100) * 8.0F - 400.0F, 0.0F, static_cast< float >(prop / 100) * 8.0F - 400.0F);
				static_cast< void >(scene->createStaticEntity("Prop" + std::to_string(prop), frame));
			}
		}

		Tests::RendererHarness harness{{"--window-less"}};
		Audio::Manager audio;
		Input::Manager input{harness.platform().primaryServices(), harness.platform().window()};
		Overlay::Manager overlay{harness.platform().primaryServices(), harness.resources()};
		Notifier notifier{overlay, 0};
		Scenes::Manager manager{harness.platform().primaryServices(), harness.resources(), input, audio, notifier};
		Tests::TestControllable core{"Core"};
		Console::Controller controller;
		std::shared_ptr< Scenes::Scene > scene;
		std::unique_ptr< Console::MCP::Server > server;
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

	/** @brief The HTTP request of one tools/call without arguments. */
	std::string
	toolCall (const std::string & tool, uint16_t port)
	{
		const std::string body{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":{}}})"};

		return Tests::mcpRequest("POST", body, port, "Content-Type: application/json\r\nMCP-Protocol-Version: 2025-11-25\r\n");
	}

	/** @brief Whether a whole HTTP answer is a 200 whose tool result is not an error. */
	bool
	succeeded (const std::string & response)
	{
		return response.compare(0, 12, "HTTP/1.1 200") == 0 && response.find(R"("isError":true)") == std::string::npos;
	}

	/** @brief Times one request on a keep-alive client, send to the whole answer; the mean of the run goes to the figure when given. */
	void
	timeExchanges (benchmark::State & state, uint16_t port, const std::string & request, const std::string & label, std::vector< double > * meanSeconds)
	{
		Tests::RawHTTPClient client{port};

		if ( !client.isConnected() )
		{
			state.SkipWithError("cannot connect to the server");

			return;
		}

		size_t answerBytes = 0;
		double total = 0.0;

		for ( auto _ : state )
		{
			const auto start = std::chrono::steady_clock::now();

			if ( !client.send(request) )
			{
				state.SkipWithError("send failed");

				return;
			}

			const auto response = client.readResponse();
			const std::chrono::duration< double > elapsed = std::chrono::steady_clock::now() - start;

			if ( !succeeded(response) )
			{
				state.SkipWithError((label + " failed: " + response.substr(0, 300)).c_str());

				return;
			}

			state.SetIterationTime(elapsed.count());
			total += elapsed.count();
			answerBytes = response.size();
		}

		if ( meanSeconds != nullptr )
		{
			meanSeconds->push_back(total / static_cast< double >(state.iterations()));
		}

		state.counters["answer_bytes"] = static_cast< double >(answerBytes);
	}

	/** @brief Times tools/call of one tool, send to the whole answer; the mean goes to the given figure. */
	void
	roundTrip (benchmark::State & state, const std::string & tool, std::vector< double > & meanSeconds)
	{
		const auto & instance = engine();

		timeExchanges(state, instance.port, toolCall(tool, instance.port), tool, &meanSeconds);
	}

	void
	listEntitiesRoundTrip (benchmark::State & state)
	{
		roundTrip(state, "SceneManager_listEntities", g_listingSeconds);
	}

	void
	windowGetStateRoundTrip (benchmark::State & state)
	{
		roundTrip(state, "Window_getState", g_windowStateSeconds);
	}

	/**
	 * @brief The transport alone: a bare HTTP server answers the listing's own answer text from its network thread, the
	 * body handed over as the MCP server hands its answers, to the same request on the same kind of client. What the
	 * listing's round trip costs beyond this, the console line and its answer text, is the main loop's.
	 */
	void
	listingTransport (benchmark::State & state)
	{
		auto & instance = engine();
		const auto [success, outputs] = Tests::executeLine(instance.core, "SceneManagerService.listEntities()");
		const auto answer = Console::MCP::callAnswer(Json::Value{1}, success, outputs, false);

		Base::Network::HTTPServer server{Base::Network::HTTPServerOptions{}};

		if ( !server.start([&answer] (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection) {
				connection->respondWithBody(200, "application/json", answer, "Cache-Control: no-store\r\n");
			}) )
		{
			state.SkipWithError("cannot start the HTTP server");

			return;
		}

		timeExchanges(state, server.port(), toolCall("SceneManager_listEntities", server.port()), "the bare answer", nullptr);
		server.stop();
	}

	/** @brief The console line alone, on the calling thread: the listing without the transport. */
	void
	listEntitiesLine (benchmark::State & state)
	{
		auto & instance = engine();
		size_t bytes = 0;

		for ( auto _ : state )
		{
			const auto [success, outputs] = Tests::executeLine(instance.core, "SceneManagerService.listEntities()");

			if ( !success || outputs.empty() )
			{
				state.SkipWithError("listEntities() failed");

				return;
			}

			bytes = outputs.front().message.size();
		}

		state.counters["json_bytes"] = static_cast< double >(bytes);
	}

	/**
	 * @brief Evicts the scene from the caches: writes a line of every 64 bytes of a buffer twice the size of the
	 * largest last-level cache in use here, as the megabyte answers, the network and the other threads of a round trip
	 * do between two listings.
	 */
	void
	evictCaches ()
	{
		static std::vector< char > buffer(64U << 20U);

		for ( size_t offset = 0; offset < buffer.size(); offset += 64 )
		{
			buffer[offset] = static_cast< char >(buffer[offset] + 1);
		}

		benchmark::ClobberMemory();
	}

	/** @brief The console line alone on a scene out of the caches, as a round trip finds it. */
	void
	listEntitiesLineCold (benchmark::State & state)
	{
		auto & instance = engine();

		for ( auto _ : state )
		{
			state.PauseTiming();
			evictCaches();
			state.ResumeTiming();

			const auto [success, outputs] = Tests::executeLine(instance.core, "SceneManagerService.listEntities()");

			if ( !success || outputs.empty() )
			{
				state.SkipWithError("listEntities() failed");

				return;
			}
		}
	}

	/** @brief The addresses alone, as the listing visits them (the walk and the suffix counts). */
	void
	entityAddresses (benchmark::State & state)
	{
		auto & instance = engine();

		for ( auto _ : state )
		{
			size_t addressBytes = 0;

			Scenes::Component::visitAddressedEntities(*instance.scene, [&addressBytes] (const Scenes::Component::AddressedEntity & addressed) {
				addressBytes += addressed.address.size();
			});

			benchmark::DoNotOptimize(addressBytes);
		}
	}

	/**
	 * @brief The server's answer to the listing's outputs alone: the tools/call result and its JSON-RPC text, from
	 * outputs whose UTF-8 is repaired, as the server hands them.
	 */
	void
	listEntitiesAnswer (benchmark::State & state)
	{
		auto & instance = engine();
		auto [success, outputs] = Tests::executeLine(instance.core, "SceneManagerService.listEntities()");
		size_t bytes = 0;

		for ( auto & output : outputs )
		{
			static_cast< void >(output.replaceInvalidUTF8());
		}

		for ( auto _ : state )
		{
			const auto text = Console::MCP::callAnswer(Json::Value{1}, success, outputs, false, true);
			bytes = text.size();
		}

		state.counters["answer_bytes"] = static_cast< double >(bytes);
	}
}

int
main (int argc, char ** argv)
{
	benchmark::Initialize(&argc, argv);

	/* Built before the timing starts. */
	static_cast< void >(engine());

	benchmark::RegisterBenchmark("MCPRoundTrip/SceneManager_listEntities/10000", listEntitiesRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(ListingCalls);
	benchmark::RegisterBenchmark("MCPRoundTrip/Window_getState", windowGetStateRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(WindowStateCalls);
	benchmark::RegisterBenchmark("HTTPTransport/listEntitiesAnswer/10000", listingTransport)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(ListingCalls);
	benchmark::RegisterBenchmark("ConsoleLine/listEntities/10000", listEntitiesLine)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("ConsoleLine/listEntities/10000/cold", listEntitiesLineCold)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("EntityAddresses/10000", entityAddresses)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("MCPAnswer/listEntities/10000", listEntitiesAnswer)->Unit(benchmark::kMicrosecond);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	/* Repetitions run one benchmark's runs in a row: the n-th listing run is paired with the n-th getState run. */
	const size_t runs = std::min(g_listingSeconds.size(), g_windowStateSeconds.size());
	std::vector< double > ratios;
	ratios.reserve(runs);

	for ( size_t run = 0; run < runs; ++run )
	{
		ratios.push_back(g_listingSeconds[run] / g_windowStateSeconds[run]);
		std::printf("listEntities / getState, run %zu: %.1f us / %.1f us = %.2f (goal <= 10)\n", run + 1,
			g_listingSeconds[run] * 1e6, g_windowStateSeconds[run] * 1e6, ratios.back());
	}

	/* Both round trips drift with the machine from run to run: the median of the paired ratios is the figure. */
	if ( !ratios.empty() )
	{
		std::ranges::sort(ratios);
		const size_t middle = ratios.size() / 2;
		const double median = ratios.size() % 2 != 0 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) * 0.5;
		const auto met = std::ranges::count_if(ratios, [] (double ratio) { return ratio <= 10.0; });

		std::printf("listEntities / getState, median of %zu runs: %.2f (goal <= 10; %td of %zu runs within it)\n", ratios.size(), median, met, ratios.size());
	}

	return 0;
}
