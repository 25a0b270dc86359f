/*
 * Runs the resource manager's commands in three ways: directly from a controllable object, over a
 * remote text connection, and as MCP tools called by an external client. The fixture writes two
 * files and merges one inline definition, so 'GraphResource' has three resources available. It
 * registers the manager under 'Core' and 'Core' with the controller before the controller is
 * initialized. The two network tests keep calling poll() while they wait, so that the commands get
 * answered.
 */
#include <gtest/gtest.h>

#include <future>

#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/RemoteListener.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LineClient.hpp"
#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;

namespace
{
	/* The manager attached under "Core" of a console whose remote console and MCP server listen on loopback. */
	class ManagerConsoleTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				// The sizes matter: 'file a' is 6 bytes and the inline payload 'cannot come back'
				// is 16, and the lease and census answers below are built from them.
				m_environment.writeData("Graphs/a.bin", "file a");
				m_environment.writeData("Graphs/b.bin", "file b, a little longer");

				auto & settings = m_environment.settings();
				settings.set("Core/Console/EnableRemoteListener", true);
				// Port 0 lets the system pick a free port, so runs side by side do not collide;
				// the tests ask the listener and the server where they are.
				settings.set("Core/Console/RemoteListenerPort", uint16_t{0});
				settings.set("Core/MCP/Enabled", true);
				settings.set("Core/MCP/Port", uint16_t{0});

				auto & manager = m_environment.start();
				ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Graphs": [{"Name": "pinned", "Source": "DirectData", "Data": {"Payload": "cannot come back", "Releasable": true}}]}})"));

				m_controller = std::make_unique< Console::Controller >(m_environment.services());
				// This chain gives the commands their full path, Core.ResourcesManagerService, as
				// the remote client sends it.
				ASSERT_TRUE(manager.registerToObject(m_core));
				ASSERT_TRUE(m_core.registerToConsole(*m_controller));
				ASSERT_TRUE(m_controller->initialize());
			}

			void
			TearDown () override
			{
				// Still null when an assertion stopped SetUp() early, since TearDown() runs even
				// then.
				if ( m_controller != nullptr )
				{
					m_controller->terminate();
				}
			}

			/* Runs a line from "Core" and answers (ok, first message). */
			std::pair< bool, std::string >
			run (const std::string & line)
			{
				const auto [ok, outputs] = Tests::executeLine(m_core, "ResourcesManagerService." + line);

				// front() on an empty list is undefined, so a command without output answers an
				// empty text.
				return {ok, outputs.empty() ? std::string{} : outputs.front().message};
			}

			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
			Tests::TestControllable m_core{"Core"};
			// Declared last and so destroyed before the core object and the services it was given.
			std::unique_ptr< Console::Controller > m_controller;
	};
}

TEST_F(ManagerConsoleTest, CommandsAnswerWithTheirTexts)
{
	struct Case
	{
		const char * line;
		bool ok;
		const char * answer;
	};

	// Answers are compared in full. A container is found by its identifier or its name, with exact
	// case. No row loads a resource, which keeps the counts in listContainers() and memoryCensus()
	// at zero.
	const std::vector< Case > cases{
		{R"(listContainers())", true, R"([{"available":3,"id":"GraphResource","loaded":0,"name":"Graph manager"},{"available":0,"id":"AssemblyResource","loaded":0,"name":"Assembly manager"}])"},
		{R"(resourceStatus("GraphResource", "a"))", true, "Unloaded"},
		{R"(resourceStatus("Graph manager", "a"))", true, "Unloaded"},
		{R"(resourceStatus("graphresource", "a"))", false, "Container 'graphresource' not found ! The containers are 'GraphResource' ('Graph manager'), 'AssemblyResource' ('Assembly manager')."},
		{R"(listResources("nothing"))", false, "Container 'nothing' not found ! The containers are 'GraphResource' ('Graph manager'), 'AssemblyResource' ('Assembly manager')."},
		{R"(resourceStatus("GraphResource", "zzz"))", false, "No resource 'zzz' in container 'GraphResource' !"},
		{R"(listResources("AssemblyResource"))", true, "[]"},
		{R"(loadResource("GraphResource", "zzz"))", false, "No resource 'zzz' in container 'GraphResource' !"},
		{R"(loadResource("GraphResource", "a", "b"))", false, "Too many arguments: 3 given, at most 2 accepted."},
		{R"(acquireLocalData("GraphResource", "b"))", false, "The container 'GraphResource' holds no resource 'b' !"},
		{R"(sharingStatus())", true, R"({"peer":"","serverURL":"","serving":false})"},
		{R"(fetchFromPeer(""))", false, "No peer: set 'Core/Resources/Peer/URL' (and its BearerToken), then restart."},
		{R"(peerFetchStatus())", false, "No peer: 'Core/Resources/Peer/URL' is empty."},
		{R"(cancelPeerFetch())", false, "No peer: 'Core/Resources/Peer/URL' is empty."},
		{R"(releaseLocalData())", true, "0 CPU copies released."},
		{R"(memoryCensus())", true, R"({"containers":[{"bytes":0,"id":"GraphResource","loaded":0,"unusedBytes":0},{"bytes":0,"id":"AssemblyResource","loaded":0,"unusedBytes":0}],"totalBytes":0,"totalUnusedBytes":0})"},
	};

	for ( const auto & entry : cases )
	{
		const auto [ok, answer] = this->run(entry.line);

		EXPECT_EQ(ok, entry.ok) << entry.line;
		EXPECT_EQ(answer, entry.answer) << entry.line;
	}

	const auto [ok, missing] = this->run("fetchFromPeer()");
	EXPECT_FALSE(ok);
	EXPECT_FALSE(missing.empty()) << "the binding refuses a missing argument";
}

TEST_F(ManagerConsoleTest, LoadingReleasingAndLeasesThroughTheConsole)
{
	EXPECT_EQ(this->run(R"(loadResource("GraphResource", "a"))").second, "Loading of 'a' requested. Poll with resourceStatus(GraphResource, a).");
	// The command only requests the load, so the status is polled until the pool has finished.
	ASSERT_TRUE(Tests::eventually([this] { return this->run(R"(resourceStatus("GraphResource", "a"))").second == "Loaded"; }));
	EXPECT_EQ(this->run(R"(loadResource("GraphResource", "a"))").second, "Loading of 'a' requested. Poll with resourceStatus(GraphResource, a).");

	(void)m_environment.graphs().getResource("pinned", false);

	/* Only the copy that can come back is released: the inline one has nothing to reload from. */
	EXPECT_EQ(this->run("releaseLocalData()").second, "1 CPU copies released.");
	EXPECT_TRUE(m_environment.graphs().findResource("pinned")->isLocalDataResident());
	EXPECT_FALSE(m_environment.graphs().findResource("a")->isLocalDataResident());

	// The copy of 'a' was released just before, so the lease has to bring it back: 0 bytes before,
	// 6 leased.
	EXPECT_EQ(this->run(R"(acquireLocalData("GraphResource", "a"))").second, R"({"bytesBefore":0,"bytesLeased":6,"leased":true,"residentAfter":true,"residentBefore":false})");
	EXPECT_EQ(this->run(R"(requestLocalData("GraphResource", "a"))").second, R"({"bytes":6,"leased":true})");

	const auto [ok, census] = this->run("memoryCensus()");
	EXPECT_TRUE(ok);
	// 22 bytes are the 6 of 'a' plus the 16 of 'pinned'. Only the beginning is compared, which
	// leaves the value of unusedBytes open.
	EXPECT_TRUE(census.starts_with(R"({"containers":[{"bytes":22,"id":"GraphResource","loaded":2,"unusedBytes":)")) << census;
}

TEST_F(ManagerConsoleTest, TheCommandsAnswerOverTheRemoteConsole)
{
	ASSERT_NE(m_controller->remoteListener(), nullptr);

	Tests::LineClient client{m_controller->remoteListener()->port()};
	ASSERT_TRUE(client.isConnected());
	// The greeting has to be read first, or it would be taken for the answer to the command.
	ASSERT_TRUE(client.readLine().value_or("").find("Welcome") != std::string::npos);
	ASSERT_TRUE(client.send("Core.ResourcesManagerService.resourceStatus(\"GraphResource\", \"b\")\n"));

	// readLine() waits for the answer, so it runs on a second thread while this one calls poll()
	// to have the command handled.
	auto line = std::async(std::launch::async, [&client] { return client.readLine(); });

	for ( int cycle = 0; cycle < 5000 && line.wait_for(std::chrono::milliseconds{1}) != std::future_status::ready; ++cycle )
	{
		m_controller->poll();
	}

	EXPECT_EQ(line.get(), R"({"ok":true,"outputs":[{"kind":"text","message":"Unloaded","severity":"Info"}]})");
}

TEST_F(ManagerConsoleTest, TheCommandsAreMCPToolsForTheOfficialClient)
{
	OVALIS_REQUIRE_TOOL("node");

	const std::string script = std::string{OVALIS_MCP_CLIENT_DIR} + "/resources.mjs";

	if ( !std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk") )
	{
		// A missing SDK fails the test on CI, where a skip could go unnoticed, and skips it
		// elsewhere.
		if ( Tests::runningUnderCI() )
		{
			FAIL() << "The MCP SDK is missing: scripts/setup.sh installs it.";
		}

		GTEST_SKIP() << "The MCP SDK is missing: run scripts/setup.sh";
	}

	ASSERT_NE(m_controller->mcpServer(), nullptr);

	const auto output = m_environment.scratch() / "client.txt";
	const pid_t client = Tests::startTool({"node", script, m_controller->mcpServer()->endpoint()}, output);
	ASSERT_GT(client, 0);

	// The client is a separate process whose requests are handled here, so the callback keeps
	// polling the console and dispatching completed network work while the test waits, with a
	// limit of 60 seconds.
	const int exitStatus = Tests::awaitTool(client, std::chrono::seconds{60}, [this] {
		m_controller->poll();
		m_environment.services().netManager().dispatchCompleted();
	});

	const auto report = Tests::ScratchDirectory::read(output);
	EXPECT_EQ(exitStatus, 0) << report;
	EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
	// Exit status 0 alone would also fit a script that left out its checks, so two of its report
	// lines are required by their text.
	EXPECT_NE(report.find("ok tools/list: fetchFromPeer is destructive"), std::string::npos) << report;
	EXPECT_NE(report.find("ok tools/call: resourceStatus reaches Loaded"), std::string::npos) << report;
}
