#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/String.hpp"
#include "CoreTesting.hpp"
#include "PrimaryServices.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/LineClient.hpp"
#include "Support/LocalServers.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Tests;

namespace
{
	/* A constructed host (its console runs; no engine thread) in a scratch home. */
	class CoreCommandsTest : public testing::Test
	{
		protected:

			CoreHome m_home;
			TraceCapture m_traces;
	};

	/* The command's answer as one line: success, then each output's message. */
	std::vector< std::string >
	answer (TestHost & host, const std::string & line)
	{
		const auto reply = runCommand(host, line);
		std::vector< std::string > texts{reply.success ? "ok" : "failed"};
		texts.insert(texts.end(), reply.messages.begin(), reply.messages.end());

		return texts;
	}
}

/* The remote console's state as JSON: closed, then open on loopback (no MCP server in either). */
TEST_F(CoreCommandsTest, RemoteConsoleStatusTellsWhetherAndWhereTheConsoleListens)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	auto reply = runCommand(host, "remoteConsoleStatus()");
	ASSERT_TRUE(reply.success);
	ASSERT_EQ(reply.kinds, std::vector< Console::OutputKind >{Console::OutputKind::Json});
	EXPECT_EQ(reply.messages.front(), R"({"mcp":null,"running":false})");

	const auto port = freeLoopbackPort();
	ASSERT_NE(port, 0);
	ASSERT_TRUE(host.consoleController().startRemoteListener("127.0.0.1", port));

	reply = runCommand(host, "remoteConsoleStatus()");
	ASSERT_TRUE(reply.success);
	EXPECT_EQ(reply.messages.front(), R"({"endpoint":"127.0.0.1:)" + std::to_string(port) + R"(","mcp":null,"running":true})");
}

/* restartRemoteConsole refuses what is not an endpoint and every address of another machine before anything moves;
 * a loopback endpoint or a bare port moves the console at the next poll, where a real client then reaches it. */
TEST_F(CoreCommandsTest, RestartRemoteConsoleMovesOnLoopbackOnly)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	auto & controller = host.consoleController();
	const auto port = freeLoopbackPort();
	const auto otherPort = freeLoopbackPort();
	ASSERT_NE(port, 0);
	ASSERT_NE(otherPort, 0);
	const auto portText = std::to_string(port);
	const auto otherText = std::to_string(otherPort);
	const std::string invalid{"Invalid endpoint. Expected a port (1-65535), address:port or [ipv6]:port."};

	struct Case
	{
		std::string argument;
		std::vector< std::string > answer;
		/* Where the console listens after the next poll; empty: closed. */
		std::string endpoint;
	};

	const Case cases[]{
		{"0", {"failed", invalid}, ""},
		{"70000", {"failed", invalid}, ""},
		{"not-a-port", {"failed", invalid}, ""},
		{"192.0.2.1:" + portText, {"failed", "The remote console listens on loopback addresses only (127.0.0.0/8 or ::1): '192.0.2.1' is refused."}, ""},
		{"[2001:db8::1]:" + portText, {"failed", "The remote console listens on loopback addresses only (127.0.0.0/8 or ::1): '2001:db8::1' is refused."}, ""},
		{"0.0.0.0:" + portText, {"failed", "The remote console listens on loopback addresses only (127.0.0.0/8 or ::1): '0.0.0.0' is refused."}, ""},
		{"127.0.0.1:" + portText, {"ok", "The remote console will move to 127.0.0.1:" + portText + " on the next cycle; this connection closes. Reconnect there."}, "127.0.0.1:" + portText},
		{otherText, {"ok", "The remote console will move to 127.0.0.1:" + otherText + " on the next cycle; this connection closes. Reconnect there."}, "127.0.0.1:" + otherText}};

	std::string listening;

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.argument);

		EXPECT_EQ(answer(host, "restartRemoteConsole(\"" + testCase.argument + "\")"), testCase.answer);

		controller.poll();

		if ( !testCase.endpoint.empty() )
		{
			listening = testCase.endpoint;
		}

		EXPECT_EQ(controller.remoteListenerEndpoint(), listening);
	}

	/* The move left the first port; the client reaches the second. */
	EXPECT_FALSE(loopbackPortAccepts(port));
	LineClient client{otherPort};
	ASSERT_TRUE(client.isConnected());
	EXPECT_TRUE(client.readLine().has_value());

	EXPECT_EQ(answer(host, "restartRemoteConsole()").front(), "failed");
}

/* Twice inverts the switch the logics thread reads, and back. */
TEST_F(CoreCommandsTest, TogglePhysicalSimulationInvertsTheCollisionSwitch)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	ASSERT_TRUE(host.m_collisionsEnabled.load());
	EXPECT_EQ(answer(host, "togglePhysicalSimulation()"), (std::vector< std::string >{"ok", "Physical simulation DISABLED (entities move, nothing collides)."}));
	EXPECT_FALSE(host.m_collisionsEnabled.load());
	EXPECT_EQ(answer(host, "togglePhysicalSimulation()"), (std::vector< std::string >{"ok", "Physical simulation ENABLED."}));
	EXPECT_TRUE(host.m_collisionsEnabled.load());
	EXPECT_EQ(answer(host, "togglePhysicalSimulation(1)").front(), "failed");
	EXPECT_TRUE(host.m_collisionsEnabled.load());
}

/* Without a model viewer the animation commands answer their refusals; recording without a recorder is refused; a
 * relative file to open is skipped. */
TEST_F(CoreCommandsTest, CommandsWithNothingToActOnAnswerTheirRefusals)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	EXPECT_EQ(answer(host, "cycleAnimation()"), (std::vector< std::string >{"failed", "Nothing to cycle: the model viewer must be the active scene and its asset must carry animations."}));
	EXPECT_EQ(answer(host, "resetAnimation()"), (std::vector< std::string >{"failed", "The model viewer is not the active scene."}));
	EXPECT_EQ(answer(host, "toggleRecording()"), (std::vector< std::string >{"failed", "Unable to start the recording ! No recorder enabled!"}));
	/* The console's openFiles goes through the confined opening: a relative path is skipped before any look-up. */
	EXPECT_EQ(answer(host, "openFiles(\"relative.png\")"), (std::vector< std::string >{"failed", "The path 'relative.png' is not absolute! Skipping ...", "No usable file to open !"}));
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "Core", "No recorder enabled!"), 1U);
}

/* The core's commands (the aliases of exit too) with their hints, as the console describes them to its clients. */
TEST_F(CoreCommandsTest, TheCoreCommandsAreDescribedWithTheirHints)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};

	const auto list = Base::FastJSON::getRootFromString(host.consoleController().describeCommands(), 16, false);
	ASSERT_TRUE(list.has_value());

	std::vector< std::string > commands;

	for ( const auto & command : *list )
	{
		const auto path = command["path"].asString();

		if ( path.starts_with("Core.") && path.find('.', 5) == std::string::npos )
		{
			commands.push_back(path + " " + Base::FastJSON::stringify(command["hints"]));
		}
	}

	EXPECT_EQ(commands, (std::vector< std::string >{
		R"(Core.cycleAnimation [])",
		R"(Core.exit ["destructive"])",
		R"(Core.openFiles [])",
		R"(Core.quit ["destructive"])",
		R"(Core.remoteConsoleStatus ["readOnly"])",
		R"(Core.resetAnimation ["idempotent"])",
		R"(Core.restartRemoteConsole [])",
		R"(Core.shutdown ["destructive"])",
		R"(Core.togglePhysicalSimulation [])",
		R"(Core.toggleRecording [])"}));
}

/* Every command of the running engine that takes a file path states the one rule the console applies to them all: an
 * absolute path beneath the console's root (a relative one would depend on the host's working directory). */
TEST_F(CoreCommandsTest, EveryCommandThatTakesAFilePathStatesTheOneRule)
{
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::vector< std::string > described;

	host.mainLoopCycle = [&described] (TestHost & self) {
		const auto list = Base::FastJSON::getRootFromString(self.consoleController().describeCommands(), 16, false);

		if ( list.has_value() )
		{
			for ( const auto & command : *list )
			{
				for ( const auto & parameter : command["parameters"] )
				{
					if ( const auto name = Base::String::toLower(parameter["name"].asString()); name == "filepath" || name == "filepaths" )
					{
						described.push_back(command["path"].asString() + ": " + parameter["description"].asString());
					}
				}
			}
		}

		self.stop(0);
	};

	ASSERT_EQ(host.run(), 0);
	EXPECT_EQ(described, (std::vector< std::string >{
		std::string{"Core.openFiles: Absolute paths of the files to open, "} + PrimaryServices::ConsoleFilesRootRule + "; quote a path that contains a comma or a parenthesis.",
		std::string{"Core.SceneManagerService.loadGLTF: Absolute path of the .gltf/.glb file, "} + PrimaryServices::ConsoleFilesRootRule + "; a relative path is refused."}));
}
