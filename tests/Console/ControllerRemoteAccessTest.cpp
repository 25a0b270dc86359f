#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <memory>
#include <thread>

#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/RemoteListener.hpp"
#include "Console/RemoteProtocol.hpp"
#include "Identification.hpp"
#include "Settings.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/LineClient.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;
using Ovl::Tests::LineClient;
using Ovl::Tests::TestControllable;
using Ovl::Tests::TraceCapture;

namespace
{
	constexpr auto TracerTag{"ConsoleControllerService"};

	/* A port that was free a moment ago (1024 or above, as the options require). */
	uint16_t
	freePort ()
	{
		const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		::bind(probe, reinterpret_cast< const sockaddr * >(&address), sizeof(address));
		socklen_t length = sizeof(address);
		::getsockname(probe, reinterpret_cast< sockaddr * >(&address), &length);
		::close(probe);

		return ntohs(address.sin_port);
	}

	/* Primary services over a parsed command line (settings in memory, nothing written to disk) and a controller built on them. */
	class Host final
	{
		public:

			explicit Host (std::vector< std::string > options = {}, std::vector< std::pair< std::string, Ovl::SettingValue > > values = {})
				: services{Ovl::Identification{"RemoteAccessTest", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"}, std::move(options)},
				  settings{&services.settings()}
			{

				for ( auto & [key, value] : values )
				{
					settings->setValue(key, std::move(value));
				}

				controller = std::make_unique< Controller >(services.primaryServices());
				hostObject.bindCommand("echo", "Echoes.", CommandHint::ReadOnly, [] (std::string text) { return CommandResult::success(text); },
					Parameter{"text", "Text."});
				hostObject.bindCommand("mark", "Counts.", CommandHint::None, [this] { ++marks; return CommandResult::success("marked"); });
				hostObject.bindCommand("garble", "Invalid UTF-8.", CommandHint::None, [] { return CommandResult::success("f\x80"); });
				EXPECT_TRUE(hostObject.registerToObject(core));
				EXPECT_TRUE(core.registerToConsole(*controller));
			}

			~Host ()
			{
				controller->terminate();
			}

			Ovl::Tests::PrimaryServicesHarness services;
			Ovl::Settings * settings;
			std::unique_ptr< Controller > controller;
			TestControllable core{"Core"};
			TestControllable hostObject{"HostService"};
			int marks{0};
	};

	/* Remote console enabled on an ephemeral loopback port. */
	std::vector< std::pair< std::string, Ovl::SettingValue > >
	remoteConsoleSettings (const std::string & address = "127.0.0.1")
	{
		return {{"Core/Console/EnableRemoteListener", true}, {"Core/Console/RemoteListenerAddress", address}, {"Core/Console/RemoteListenerPort", uint16_t{0}}};
	}

	/* Polls until the client has an answer line (bounded). */
	std::optional< std::string >
	answer (Controller & controller, LineClient & client)
	{
		auto line = std::async(std::launch::async, [&client] { return client.readLine(); });

		for ( int cycle = 0; cycle < 5000 && line.wait_for(std::chrono::milliseconds{1}) != std::future_status::ready; ++cycle )
		{
			controller.poll();
		}

		return line.get();
	}

	bool
	traced (const TraceCapture & traces, Severity severity, std::string_view start)
	{
		for ( const auto & entry : traces.entries() )
		{
			if ( entry.severity == severity && entry.message.starts_with(start) )
			{
				return true;
			}
		}

		return false;
	}
}

TEST(ControllerRemoteAccessTest, ParseEndpoint)
{
	const struct
	{
		const char * text;
		bool valid;
		const char * address;
		uint16_t port;
	} cases[] = {
		{"8080", true, "127.0.0.1", 8080},
		{" 127.0.0.1:9000\n", true, "127.0.0.1", 9000},
		{"0.0.0.0:9000", true, "0.0.0.0", 9000},
		{"[::1]:9000", true, "::1", 9000},
		{"1.2.3.4:65535", true, "1.2.3.4", 65535},
		{"::1:9000", false, "", 0},
		{"localhost:9000", false, "localhost", 0},
		{"1.2.3.4:0", false, "1.2.3.4", 0},
		{"1.2.3.4:65536", false, "1.2.3.4", 0},
		{"1.2.3.4:123456", false, "1.2.3.4", 0},
		{":9000", false, "", 0},
		{"1.2.3.4:", false, "1.2.3.4", 0},
		{"[::1]9000", false, "", 0},
		{"[::1:9000", false, "", 0},
		{"1.2.3.4:+80", false, "1.2.3.4", 0},
		{"  ", false, "", 0},
	};

	for ( const auto & entry : cases )
	{
		std::string address;
		uint16_t port = 0;

		EXPECT_EQ(Controller::parseEndpoint(entry.text, "127.0.0.1", address, port), entry.valid) << entry.text;
		EXPECT_EQ(address, entry.address) << entry.text;
		EXPECT_EQ(port, entry.port) << entry.text;
	}
}

TEST(ControllerRemoteAccessTest, NothingOpensByDefault)
{
	TraceCapture traces;
	Host host;
	ASSERT_TRUE(host.controller->initialize());

	EXPECT_EQ(host.controller->remoteListener(), nullptr);
	EXPECT_EQ(host.controller->mcpServer(), nullptr);
	EXPECT_TRUE(host.controller->remoteListenerEndpoint().empty());
	EXPECT_EQ(traces.count(Severity::Info, TracerTag, "MCP server disabled (Core/MCP/Enabled = false)."), 1U);
	EXPECT_EQ(traces.count(Severity::Info, TracerTag,
				  "Remote console disabled (Core/Console/EnableRemoteListener = false). Set it to true, or press Shift+F10 in the application, to drive it over TCP."),
		1U);
	EXPECT_EQ(host.settings->get< uint16_t >("Core/MCP/Port", 0), 17778);
	EXPECT_EQ(host.settings->get< uint16_t >("Core/Console/RemoteListenerPort", 0), 7777);
	host.controller->poll();
}

TEST(ControllerRemoteAccessTest, OptionsOpenBothForThisRunOnly)
{
	const auto mcpPort = freePort();
	const auto consolePort = freePort();
	TraceCapture traces;
	Host host{{"--enable-mcp=" + std::to_string(mcpPort), "--enable-remote-console=" + std::to_string(consolePort)},
		{{"Core/Console/RemoteListenerAddress", std::string{"0.0.0.0"}}}};
	ASSERT_TRUE(host.controller->initialize());

	ASSERT_NE(host.controller->mcpServer(), nullptr);
	EXPECT_EQ(host.controller->mcpServer()->endpoint(), "http://127.0.0.1:" + std::to_string(mcpPort) + "/mcp");
	EXPECT_FALSE(host.settings->get< bool >("Core/MCP/Enabled", true));
	EXPECT_EQ(host.controller->remoteListenerEndpoint(), "127.0.0.1:" + std::to_string(consolePort));
	EXPECT_FALSE(host.settings->get< bool >("Core/Console/EnableRemoteListener", true));
	EXPECT_EQ(traces.count(Severity::Info, TracerTag, "--enable-mcp : the MCP server opens on 127.0.0.1:" + std::to_string(mcpPort) + " for this run (settings untouched)."), 1U);
}

/* A port already taken: the warning names where the port came from, the option or the settings, and nothing speaks of
 * another platform. */
TEST(ControllerRemoteAccessTest, ATakenPortIsReportedWithWhereItCameFrom)
{
	/* Holds a loopback port for the whole test. */
	const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(holder, 0);
	sockaddr_in bound{};
	bound.sin_family = AF_INET;
	bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(::bind(holder, reinterpret_cast< const sockaddr * >(&bound), sizeof(bound)), 0);
	ASSERT_EQ(::listen(holder, 1), 0);
	socklen_t length = sizeof(bound);
	ASSERT_EQ(::getsockname(holder, reinterpret_cast< sockaddr * >(&bound), &length), 0);
	const auto taken = ntohs(bound.sin_port);
	const auto endpoint = "127.0.0.1:" + std::to_string(taken);

	struct Case
	{
		std::vector< std::string > options;
		std::vector< std::pair< std::string, Ovl::SettingValue > > settings;
		std::string warning;
	};

	const Case cases[]{
		{{"--enable-mcp=" + std::to_string(taken)}, {},
			"The MCP server failed to start on " + endpoint + ", the port given by --enable-mcp (see above); MCP clients will be refused."},
		{{}, {{"Core/MCP/Enabled", true}, {"Core/MCP/Port", taken}},
			"The MCP server failed to start on " + endpoint + ", from the settings Core/MCP/Address and Core/MCP/Port (see above); MCP clients will be refused."},
		{{"--enable-remote-console=" + std::to_string(taken)}, {},
			"The remote console failed to open on " + endpoint + ", the port given by --enable-remote-console (see above); it stays unavailable."},
		{{}, {{"Core/Console/EnableRemoteListener", true}, {"Core/Console/RemoteListenerPort", taken}},
			"The remote console failed to open on " + endpoint +
				", from the settings Core/Console/RemoteListenerAddress and Core/Console/RemoteListenerPort (see above); it stays unavailable."}};

	for ( const auto & [options, settings, warning] : cases )
	{
		SCOPED_TRACE(warning);

		TraceCapture traces;
		{
			Host host{options, settings};
			ASSERT_TRUE(host.controller->initialize());

			EXPECT_EQ(host.controller->mcpServer(), nullptr);
			EXPECT_EQ(host.controller->remoteListener(), nullptr);
		}

		EXPECT_EQ(traces.count(Severity::Warning, TracerTag, warning), 1U);
		EXPECT_FALSE(traces.anyContains("Windows"));
		/* The option's run does not point at the settings. */
		EXPECT_EQ(traces.anyContains("Core/MCP/Port") || traces.anyContains("Core/Console/RemoteListenerPort"), options.empty());
	}

	::close(holder);
}

TEST(ControllerRemoteAccessTest, RemoteLinesRunOnPollAndAreAnswered)
{
	TraceCapture traces;
	Host host{{}, remoteConsoleSettings()};
	ASSERT_TRUE(host.controller->initialize());
	ASSERT_NE(host.controller->remoteListener(), nullptr);

	LineClient client{host.controller->remoteListener()->port()};
	EXPECT_EQ(client.readLine(), RemoteProtocol::serializeWelcome());

	ASSERT_TRUE(client.send("Core.HostService.echo(\"hi\")\nCore.nothing()\nCore.HostService.garble()\n"));
	EXPECT_EQ(answer(*host.controller, client), R"({"ok":true,"outputs":[{"kind":"text","message":"hi","severity":"Success"}]})");
	EXPECT_EQ(answer(*host.controller, client), R"({"ok":false,"outputs":[{"kind":"text","message":"Object command 'nothing()' not found !","severity":"Error"}]})");
	EXPECT_EQ(answer(*host.controller, client), "{\"ok\":true,\"outputs\":[{\"kind\":\"text\",\"message\":\"f\xEF\xBF\xBD\",\"severity\":\"Success\"}]}");
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag,
				  "The command 'Core.HostService.garble()' answered invalid UTF-8 : each invalid sequence was replaced with U+FFFD. Fix its source."),
		1U);

	/* Without a JSON handler a "{" line is an ordinary (invalid) command; with one, the handler gets it. */
	ASSERT_TRUE(client.send("{\"scene\":1}\n"));
	EXPECT_EQ(answer(*host.controller, client), R"({"ok":false,"outputs":[{"kind":"text","message":"Invalid command !","severity":"Error"}]})");

	std::string handled;
	host.controller->setJsonHandler([&handled] (const std::string & line, std::vector< Output > & outputs) {
		handled = line;
		outputs.emplace_back(Severity::Success, "scene loaded");
		return true;
	});
	ASSERT_TRUE(client.send("{\"scene\":2}\n"));
	EXPECT_EQ(answer(*host.controller, client), R"({"ok":true,"outputs":[{"kind":"text","message":"scene loaded","severity":"Success"}]})");
	EXPECT_EQ(handled, "{\"scene\":2}");
}

TEST(ControllerRemoteAccessTest, PollRunsOnlyTheLinesQueuedWhenItStarts)
{
	Host host{{}, remoteConsoleSettings()};
	ASSERT_TRUE(host.controller->initialize());
	auto * listener = const_cast< RemoteListener * >(host.controller->remoteListener());
	ASSERT_NE(listener, nullptr);

	LineClient first{listener->port()};
	LineClient second{listener->port()};
	ASSERT_TRUE(first.readLine());
	ASSERT_TRUE(second.readLine());

	/* While the first line runs, another client's line arrives: it waits for the next poll. */
	host.hostObject.bindCommand("flood", "Sends a line from another client.", CommandHint::None, [&] {
		second.send("Core.HostService.mark()\n");

		for ( int attempt = 0; attempt < 5000 && listener->pendingCount() == 0; ++attempt )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{1});
		}

		return CommandResult::success("flooded");
	});

	ASSERT_TRUE(first.send("Core.HostService.flood()\n"));

	for ( int attempt = 0; attempt < 5000 && listener->pendingCount() == 0; ++attempt )
	{
		std::this_thread::sleep_for(std::chrono::milliseconds{1});
	}

	host.controller->poll();
	EXPECT_EQ(first.readLine(), R"({"ok":true,"outputs":[{"kind":"text","message":"flooded","severity":"Success"}]})");
	EXPECT_EQ(host.marks, 0);
	EXPECT_EQ(listener->pendingCount(), 1U);

	host.controller->poll();
	EXPECT_EQ(host.marks, 1);
	EXPECT_EQ(second.readLine(), R"({"ok":true,"outputs":[{"kind":"text","message":"marked","severity":"Success"}]})");
}

TEST(ControllerRemoteAccessTest, HTTPPostToTheConsoleRunsNothing)
{
	Host host{{}, remoteConsoleSettings()};
	ASSERT_TRUE(host.controller->initialize());
	const auto port = host.controller->remoteListener()->port();

	LineClient browser{port};
	ASSERT_TRUE(browser.readLine());
	ASSERT_TRUE(browser.send("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
							 "\r\nContent-Type: text/plain\r\nContent-Length: 25\r\n\r\nCore.HostService.mark()\n"));
	EXPECT_TRUE(browser.closedByPeer());

	for ( int cycle = 0; cycle < 20; ++cycle )
	{
		host.controller->poll();
	}

	EXPECT_EQ(host.marks, 0);
}

TEST(ControllerRemoteAccessTest, RemoteConsoleListensOnLoopbackOnly)
{
	TraceCapture traces;
	Host host{{}, remoteConsoleSettings("0.0.0.0")};
	ASSERT_TRUE(host.controller->initialize());

	EXPECT_EQ(host.controller->remoteListener(), nullptr);
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag,
				  "The remote console failed to open on 0.0.0.0:0, from the settings Core/Console/RemoteListenerAddress and Core/Console/RemoteListenerPort (see above); it stays unavailable."),
		1U);
	EXPECT_FALSE(host.controller->startRemoteListener("192.168.1.10", 0));
	EXPECT_FALSE(host.controller->startRemoteListener("::ffff:127.0.0.1", 0));
	EXPECT_TRUE(host.controller->startRemoteListener("127.0.0.2", 0));
	EXPECT_TRUE(host.controller->remoteListenerEndpoint().starts_with("127.0.0.2:"));
}

TEST(ControllerRemoteAccessTest, RestartRequestsActAtTheNextPoll)
{
	TraceCapture traces;
	Host host{{}, remoteConsoleSettings()};
	ASSERT_TRUE(host.controller->initialize());
	const auto original = host.controller->remoteListenerEndpoint();
	ASSERT_FALSE(original.empty());

	/* A refused address and a port in use both leave the old console serving. */
	host.controller->requestRemoteListenerRestart("0.0.0.0", 9000);
	host.controller->poll();
	EXPECT_EQ(host.controller->remoteListenerEndpoint(), original);
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "Remote console restart on 0.0.0.0:9000 failed (port in use, privileged or address not local); staying on " + original + "."), 1U);

	const auto busyPort = host.controller->remoteListener()->port();
	host.controller->requestRemoteListenerRestart("127.0.0.1", busyPort);
	host.controller->poll();
	EXPECT_EQ(host.controller->remoteListenerEndpoint(), original);
	EXPECT_TRUE(traced(traces, Severity::Error, "Remote console restart on 127.0.0.1:" + std::to_string(busyPort) + " failed"));

	LineClient client{busyPort};
	ASSERT_TRUE(client.readLine());

	/* Of two requests, only the second is performed. */
	const auto target = freePort();
	host.controller->requestRemoteListenerRestart("127.0.0.1", freePort());
	host.controller->requestRemoteListenerRestart("127.0.0.1", target);
	host.controller->poll();
	EXPECT_EQ(host.controller->remoteListenerEndpoint(), "127.0.0.1:" + std::to_string(target));
	EXPECT_EQ(traces.count(Severity::Success, TracerTag, "Remote console restarted on 127.0.0.1:" + std::to_string(target) + "."), 1U);
	EXPECT_EQ(traces.count(Severity::Info, TracerTag, "Stopping the remote console on " + original + "."), 1U);
	EXPECT_TRUE(client.closedByPeer());

	host.controller->stopRemoteListener();
	EXPECT_TRUE(host.controller->remoteListenerEndpoint().empty());
	host.controller->requestRemoteListenerRestart("0.0.0.0", 9000);
	host.controller->poll();
	EXPECT_TRUE(traced(traces, Severity::Error, "Remote console restart on 0.0.0.0:9000 failed (port in use, privileged or address not local); staying on nothing \u2014 the console is closed."));
}
