#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "Base/MemoryStream.hpp"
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

extern char ** environ;

using namespace Ovl::Console;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TestControllable;

namespace
{
	/* Starts node on the check script with an argument vector; its standard output goes to a file. */
	pid_t
	startClient (const std::string & endpoint, const std::filesystem::path & output)
	{
		const std::string script = std::string{OVALIS_MCP_CLIENT_DIR} + "/check.mjs";
		std::vector< std::string > arguments{"node", script, endpoint};
		std::vector< char * > argv;

		for ( auto & argument : arguments )
		{
			argv.push_back(argument.data());
		}

		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

		pid_t child = -1;
		const int spawned = posix_spawnp(&child, "node", &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);

		return spawned == 0 ? child : -1;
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
		scratch.write("picture.png", std::string_view{reinterpret_cast< const char * >(bytes.data()), bytes.size()});
	}

	Ovl::Tests::PrimaryServicesHarness services{Ovl::Identification{"SDKClientTest", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"}, {}};
	services.settings().setValue("Core/MCP/Enabled", true);
	services.settings().setValue("Core/MCP/Port", uint16_t{0});

	Controller controller{services.primaryServices()};
	TestControllable core{"Core"};
	TestControllable host{"HostService"};
	int extras = 0;

	host.bindCommand("echo", "Echoes the text.", CommandHint::ReadOnly | CommandHint::Idempotent,
		[] (std::string text) { return CommandResult::success(text); }, Parameter{"text", "What to echo."});
	host.bindCommand("report", "A JSON report.", CommandHint::ReadOnly,
		[] (int32_t count) { return CommandResult::json(R"({"count":)" + std::to_string(count) + "}"); }, Parameter{"count", "How many."});
	host.bindCommand("picture", "An image file.", CommandHint::ReadOnly,
		[&picture] { return CommandResult::image(picture.string(), "image/png", "Picture saved."); });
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

	int status = -1;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};

	while ( std::chrono::steady_clock::now() < deadline )
	{
		controller.poll();

		if ( ::waitpid(client, &status, WNOHANG) == client )
		{
			break;
		}

		std::this_thread::sleep_for(std::chrono::milliseconds{1});
	}

	if ( ::waitpid(client, &status, WNOHANG) == 0 )
	{
		::kill(client, SIGKILL);
		::waitpid(client, &status, 0);
		ADD_FAILURE() << "the client did not finish in time";
	}

	const auto report = ScratchDirectory::read(output);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	EXPECT_NE(report.find("ok notifications/tools/list_changed received"), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/call: image output as PNG content"), std::string::npos) << report;

	controller.terminate();
}
