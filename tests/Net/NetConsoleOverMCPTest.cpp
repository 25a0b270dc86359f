#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "Base/FastJSON.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Support/APIClientHarness.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/MCPExchange.hpp"
#include "Support/NetManagerHarness.hpp"

using namespace Ovl;

namespace
{
	/* The download manager and the API client under "Core" of a console, reached as MCP tools on a loopback server. */
	class NetConsoleOverMCPTest : public Ovl::Tests::APIClientHarness
	{
		protected:

			void
			setUpWithCertificates () override
			{
				Ovl::Tests::APIClientHarness::setUpWithCertificates();

				ASSERT_TRUE(m_core.registerToConsole(m_console));
				ASSERT_TRUE(m_managers.start().registerToObject(m_core));
				ASSERT_TRUE(this->startClient().registerToObject(m_core));

				m_server = std::make_unique< Console::MCP::Server >("127.0.0.1", 0, "");
				ASSERT_TRUE(m_server->isRunning());
			}

			void
			TearDown () override
			{
				m_server.reset();
				Ovl::Tests::APIClientHarness::TearDown();
			}

			/* One JSON-RPC call, answered while the test plays the main thread. */
			Ovl::Tests::MCPReply
			call (const std::string & method, const Json::Value & params)
			{
				Json::Value message{Json::objectValue};
				message["jsonrpc"] = "2.0";
				message["id"] = 1;
				message["method"] = method;
				message["params"] = params;

				const auto port = Ovl::Tests::portOf(m_server->endpoint());
				Ovl::Tests::LineClient client{port};

				return Ovl::Tests::exchangeWithMCP(client, Ovl::Tests::mcpRequest("POST", Console::MCP::serialize(message), port), *m_server, m_console);
			}

			/* The answer of a tool called without arguments: the text of its first content block, empty on a protocol error. */
			std::string
			callTool (const std::string & name)
			{
				Json::Value params{Json::objectValue};
				params["name"] = name;
				params["arguments"] = Json::Value{Json::objectValue};
				const auto reply = this->call("tools/call", params);

				EXPECT_EQ(reply.status, 200) << name;
				EXPECT_FALSE(reply.json["result"]["isError"].asBool()) << reply.body;

				return reply.json["result"]["content"][0]["text"].asString();
			}

			Console::Controller m_console;
			Ovl::Tests::TestControllable m_core{"Core"};
			Ovl::Tests::NetManagerHarness m_managers;
			std::unique_ptr< Console::MCP::Server > m_server;
	};
}

TEST_F(NetConsoleOverMCPTest, ServiceCommandsAreListedAndCalledAsTools)
{
	const auto listed = this->call("tools/list", Json::Value{Json::objectValue});
	ASSERT_EQ(listed.status, 200) << listed.body;

	std::set< std::string > names;

	for ( const auto & tool : listed.json["result"]["tools"] )
	{
		names.insert(tool["name"].asString());
	}

	for ( const auto * expected : {"NetManager_download", "NetManager_status", "NetManager_listCache", "NetManager_clearCache", "NetManager_isEnabled",
			 "NetAPIClient_get", "NetAPIClient_request", "NetAPIClient_headers"} )
	{
		EXPECT_TRUE(names.contains(expected)) << expected << " in " << listed.body;
	}

	EXPECT_EQ(this->callTool("NetManager_isEnabled"), R"({"cacheBudgetBytes":2147483648,"enabled":true})");
	EXPECT_EQ(this->callTool("NetManager_listCache"), "[]");

	/* A credential header keeps its mask on the way out through the tool answer. */
	ASSERT_TRUE(m_client->setDefaultHeader("Authorization", "Bearer tool-secret"));
	ASSERT_TRUE(m_client->setDefaultHeader("Accept", "text/plain"));
	const auto headers = this->callTool("NetAPIClient_headers");
	EXPECT_EQ(headers, R"([{"name":"Authorization","value":"***"},{"name":"Accept","value":"text/plain"}])");
}
