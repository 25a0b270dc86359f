#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Base/Network/HTTPServer.hpp"
#include "Base/Network/HTTPServerConnection.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Resources/PeerStore.hpp"
#include "Settings.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/MCPExchange.hpp"
#include "ResourcesTesting.hpp"

using namespace Ovl;

namespace
{
	constexpr auto User{"alice"};
	constexpr auto Password{"s3cret-pw"};

	/* A peer whose URL carries a user and a password: it lists nothing and gives an index that is no object, so that
	 * every trace about it is written. The engine reaches it under "Core" of a console with the MCP server on. */
	class PeerURLMaskingTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				ASSERT_TRUE(m_server.start([] (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection) {
					const auto path = connection->request().path();

					if ( path.starts_with("/list/") )
					{
						connection->respond(200, "application/json", R"({"files": [], "truncated": false})");
					}
					else if ( path == "/index.json" )
					{
						connection->respond(200, "application/json", "[]");
					}
					else
					{
						connection->respondEmpty(404);
					}
				}));

				const auto address = m_server.baseURL().substr(std::string_view{"http://"}.size());
				m_shownURL = "http://***@" + address;

				auto & settings = m_environment.settings();
				settings.set("Core/Resources/Peer/URL", "http://" + std::string{User} + ":" + Password + "@" + address + "/");
				settings.set("Core/MCP/Enabled", true);
				settings.set("Core/MCP/Port", uint16_t{0});

				auto & manager = m_environment.start();
				ASSERT_NE(manager.peerStore(), nullptr);

				m_controller = std::make_unique< Console::Controller >(m_environment.services());
				ASSERT_TRUE(manager.registerToObject(m_core));
				ASSERT_TRUE(m_core.registerToConsole(*m_controller));
				ASSERT_TRUE(m_controller->initialize());
				ASSERT_NE(m_controller->mcpServer(), nullptr);
			}

			void
			TearDown () override
			{
				if ( m_controller != nullptr )
				{
					m_controller->terminate();
				}

				m_environment.stop();
				m_server.stop();
			}

			/* The first message of a console line run from "Core". */
			std::string
			answer (const std::string & line)
			{
				const auto [ok, outputs] = Tests::executeLine(m_core, line);

				return outputs.empty() ? std::string{} : outputs.front().message;
			}

			/* The text of an MCP tool's answer, called without arguments while the test plays the main thread. */
			std::string
			toolAnswer (const std::string & consolePath)
			{
				Json::Value message{Json::objectValue};
				message["jsonrpc"] = "2.0";
				message["id"] = 1;
				message["method"] = "tools/call";
				message["params"]["name"] = Console::MCP::toolName(consolePath);
				message["params"]["arguments"] = Json::Value{Json::objectValue};

				const auto port = Tests::portOf(m_controller->mcpServer()->endpoint());
				Tests::LineClient client{port};

				if ( !client.send(Tests::mcpRequest("POST", Console::MCP::serialize(message), port)) )
				{
					return {};
				}

				auto reply = std::async(std::launch::async, [&client] { return Tests::readMCPReply(client); });

				for ( int cycle = 0; cycle < 10000 && reply.wait_for(std::chrono::milliseconds{1}) != std::future_status::ready; ++cycle )
				{
					m_controller->poll();
				}

				return reply.get().json["result"]["content"][0]["text"].asString();
			}

			/* The first trace holding the text. */
			std::string
			trace (std::string_view text) const
			{
				for ( const auto & entry : m_traces.entries() )
				{
					if ( entry.message.find(text) != std::string::npos )
					{
						return entry.message;
					}
				}

				return {};
			}

			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
			Base::Network::HTTPServer m_server{Base::Network::HTTPServerOptions{}};
			Tests::TestControllable m_core{"Core"};
			std::unique_ptr< Console::Controller > m_controller;
			std::string m_shownURL;
	};
}

/* The user information of the peer URL is masked wherever the URL is shown: the settings dumps, the console and MCP
 * answers, the fetch status and the traces. The requests themselves still go to the peer. */
TEST_F(PeerURLMaskingTest, ThePeerURLIsShownWithItsUserInformationMasked)
{
	auto & peer = *m_environment.manager().peerStore();

	ASSERT_TRUE(Tests::eventually([this] { return !this->trace("is not reachable").empty(); }));
	ASSERT_TRUE(peer.fetch(""));
	ASSERT_TRUE(Tests::eventually([&peer] { return !peer.status()["running"].asBool(); }));
	ASSERT_TRUE(Tests::eventually([this] { return !this->trace("Fetch of '' done").empty(); }));

	struct Place
	{
		const char * name;
		std::string text;
	};

	const std::vector< Place > places{
		{"the settings printed", to_string(m_environment.settings())},
		{"the settings as JSON", m_environment.settings().toJsonString()},
		{"the console's sharingStatus", this->answer("ResourcesManagerService.sharingStatus()")},
		{"the MCP sharingStatus", this->toolAnswer("Core.ResourcesManagerService.sharingStatus")},
		{"the console's fetchFromPeer", this->answer(R"(ResourcesManagerService.fetchFromPeer("Graphs"))")},
		{"the fetch status", this->answer("ResourcesManagerService.peerFetchStatus()")},
		{"the trace of an index that is no object", this->trace("is not a JSON object")},
		{"the trace of an unreachable index", this->trace("is not reachable")},
		{"the trace of a fetch", this->trace("file(s) of '' from")},
	};

	for ( const auto & place : places )
	{
		SCOPED_TRACE(place.name);

		EXPECT_NE(place.text.find(m_shownURL), std::string::npos) << place.text;
		EXPECT_EQ(place.text.find(Password), std::string::npos) << place.text;
		EXPECT_EQ(place.text.find(User), std::string::npos) << place.text;
	}

	ASSERT_TRUE(Tests::eventually([&peer] { return !peer.status()["running"].asBool(); }));

	for ( const auto & entry : m_traces.entries() )
	{
		EXPECT_EQ(entry.message.find(Password), std::string::npos) << entry.message;
	}

	/* What is written to disk keeps the URL whole: the next run needs it. */
	EXPECT_NE(m_environment.settings().toJsonString(false).find(std::string{User} + ":" + Password + "@"), std::string::npos);
}
