/*
 * Runs Node client scripts as child processes against a live MCP server and judges them by their
 * exit status and the report each leaves in a scratch file. Two tests open the server through a
 * Controller configured by settings, and poll that controller on the test thread while the client
 * runs, because tool calls are answered from there. The token test uses a bare Server, since a
 * refusal needs no polling.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Base/MemoryStream.hpp"
#include "Base/WakeUpSignal.hpp"
#include "Base/PixelFactory/FileFormatPNG.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Identification.hpp"
#include "Settings.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Console;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TestControllable;

namespace
{
	/* Starts node on a script of the client folder; its standard output goes to a file. */
	pid_t
	startClient (const std::string & endpoint, const std::filesystem::path & output, const char * scriptName = "check.mjs",
		const std::vector< std::string > & extra = {})
	{
		// The child receives the script path, the endpoint and then the extra arguments in order.
		// The endpoint is only known at run time, as the servers here are opened on port 0.
		std::vector< std::string > arguments{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/" + scriptName, endpoint};
		arguments.insert(arguments.end(), extra.begin(), extra.end());

		return Ovl::Tests::startTool(arguments, output);
	}
}

/* A small host: the console controller opened from the settings and polled in a loop, as the engine's main loop does. */
TEST(SDKClientTest, OfficialTypeScriptClientDrivesTheConsole)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	const ScratchDirectory scratch;
	const auto picture = scratch / "picture.png";

	{
		using namespace Ovl::Base::PixelFactory;
		Pixmap< uint8_t > image{2400, 1600, ChannelMode::RGB};
		std::vector< std::byte > bytes;
		Ovl::Base::IO::MemoryStream stream{bytes};
		ASSERT_TRUE(FileFormatPNG< uint8_t >{}.writeStream(stream, image, WriteOptions{}));
		// The picture command below only names this file, so it must be written before the client
		// calls the tool. The explicit length matters because PNG data contains zero bytes.
		scratch.write("picture.png", std::string_view{reinterpret_cast< const char * >(bytes.data()), bytes.size()});
	}

	Ovl::Tests::PrimaryServicesHarness services{Ovl::Identification{"SDKClientTest", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"}, {}};
	// Both settings must be in place before controller.initialize(), which opens the server from
	// them. Port 0 lets the system pick a free port, so parallel runs do not collide.
	services.settings().setValue("Core/MCP/Enabled", true);
	services.settings().setValue("Core/MCP/Port", uint16_t{0});

	Controller controller{services.primaryServices()};
	TestControllable core{"Core"};
	TestControllable host{"HostService"};
	// Kept outside the handler so that each bindExtra call makes a new name: extra1, then extra2.
	int extras = 0;

	host.bindCommand("echo", "Echoes the text.", CommandHint::ReadOnly | CommandHint::Idempotent,
		[] (std::string text) { return CommandResult::success(text); }, Parameter{"text", "What to echo."});
	host.bindCommand("report", "A JSON report.", CommandHint::ReadOnly,
		[] (int32_t count) { return CommandResult::json(R"({"count":)" + std::to_string(count) + "}"); }, Parameter{"count", "How many."});
	host.bindCommand("picture", "An image file.", CommandHint::ReadOnly,
		[&picture] { return CommandResult::image(picture.string(), "image/png", "Picture saved."); });
	// The return type is spelled out because a lambda that only throws would be deduced to return
	// void.
	host.bindCommand("explode", "Throws.", CommandHint::None, [] () -> CommandResult { throw std::runtime_error{"planted fault"}; });
	// Binding a command while the server runs changes the tool list, which the client must learn
	// through the tools/list_changed notification checked in the report.
	host.bindCommand("bindExtra", "Binds one more command.", CommandHint::None, [&host, &extras] {
		host.bindCommand("extra" + std::to_string(++extras), "An added command.", CommandHint::None, [] { return CommandResult::success("extra"); });
		return CommandResult::success("bound");
	});
	ASSERT_TRUE(host.registerToObject(core));
	ASSERT_TRUE(core.registerToConsole(controller));
	ASSERT_TRUE(controller.initialize());
	ASSERT_NE(controller.mcpServer(), nullptr);

	const auto output = scratch / "client.txt";
	const pid_t client = startClient(controller.mcpServer()->endpoint(), output);
	ASSERT_GT(client, 0);

	// The callback runs on this thread during the wait. Without poll(), the client's tool calls
	// would stay queued until the 60 seconds ran out.
	const int exitStatus = Ovl::Tests::awaitTool(client, std::chrono::seconds{60}, [&controller] { controller.poll(); });

	const auto report = ScratchDirectory::read(output);
	EXPECT_EQ(exitStatus, 0) << report;
	// The absence of FAIL does not prove that a check ran, so two of the expected "ok" lines are
	// looked for as well.
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	EXPECT_NE(report.find("ok notifications/tools/list_changed received"), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/call: image output as PNG content"), std::string::npos) << report;

	// core and host are declared after the controller and destroyed before it, so it is terminated
	// while their handlers still exist.
	controller.terminate();
}

/* A client without the bearer token, or with a wrong one, learns which it is from the error the SDK raises. */
TEST(SDKClientTest, ARefusedTokenIsExplainedToTheClient)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	const ScratchDirectory scratch;
	const MCP::Server server{"127.0.0.1", 0, "the-right-token"};
	ASSERT_TRUE(server.isRunning());

	const auto output = scratch / "unauthorized.txt";
	const pid_t client = startClient(server.endpoint(), output, "unauthorized.mjs", {"a-guessed-token"});
	ASSERT_GT(client, 0);

	// No callback is passed: the token is refused before anything is queued for a main thread.
	const int exitStatus = Ovl::Tests::awaitTool(client, std::chrono::seconds{30});
	const auto report = ScratchDirectory::read(output);
	EXPECT_EQ(exitStatus, 0) << report;
	EXPECT_NE(report.find("ok wrong token: the error does not repeat the token"), std::string::npos) << report;
}

/* Agents each keep an event stream open beside their calls: 32 of them at once are all served, every call answered. */
TEST(SDKClientTest, ThirtyTwoConcurrentClientsAreAllServed)
{
	OVALIS_REQUIRE_TOOL("node");
	ASSERT_TRUE(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk")) << "run scripts/setup.sh";

	const ScratchDirectory scratch;
	Ovl::Tests::PrimaryServicesHarness services{Ovl::Identification{"SDKClientTest", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"}, {}};
	services.settings().setValue("Core/MCP/Enabled", true);
	services.settings().setValue("Core/MCP/Port", uint16_t{0});

	Controller controller{services.primaryServices()};
	TestControllable core{"Core"};
	TestControllable host{"HostService"};
	host.bindCommand("echo", "Echoes the text.", CommandHint::ReadOnly | CommandHint::Idempotent,
		[] (std::string text) { return CommandResult::success(text); }, Parameter{"text", "What to echo."});
	ASSERT_TRUE(host.registerToObject(core));
	ASSERT_TRUE(core.registerToConsole(controller));
	ASSERT_TRUE(controller.initialize());
	ASSERT_NE(controller.mcpServer(), nullptr);

	/* The main loop as a host runs it: woken by each queued request. */
	Ovl::Base::WakeUpSignal wakeUp;
	controller.setWakeUp([&wakeUp] { wakeUp.notify(); });

	const auto output = scratch / "load.txt";
	// 32 clients with 100 calls each to Host_echo make 32 x 100 = 3200 calls, the total expected
	// in the report below.
	const pid_t client = startClient(controller.mcpServer()->endpoint(), output, "load.mjs", {"32", "100", "Host_echo"});
	ASSERT_GT(client, 0);

	const int exitStatus = Ovl::Tests::awaitTool(client, std::chrono::seconds{60}, [&controller, &wakeUp] {
		controller.poll();
		// Sleeps until a request is queued or 10 ms have passed. The limit lets the wait notice
		// the child's exit when no request comes. The result is dropped because both outcomes lead
		// to the next poll.
		static_cast< void >(wakeUp.waitFor(std::chrono::milliseconds{10}));
	});

	const auto report = ScratchDirectory::read(output);
	EXPECT_EQ(exitStatus, 0) << report;
	EXPECT_NE(report.find(R"("calls":3200,"failures":0,)"), std::string::npos) << report;

	// The callback refers to wakeUp, which is declared after the controller and destroyed first.
	// It is removed here so that nothing can notify a dead object.
	controller.setWakeUp({});
	controller.terminate();
}
