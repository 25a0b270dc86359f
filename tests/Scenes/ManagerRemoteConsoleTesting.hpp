#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Console/RemoteListener.hpp"
#include "ManagerConsoleTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RemoteConsoleSession.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief The scene manager under "Core" over a started window-less renderer (lavapipe, validation on), in a console
	 * controller with its remote listener and MCP server on loopback.
	 */
	class SceneManagerRemoteConsoleFixture : public SceneManagerConsoleFixture
	{
		protected:

			SceneManagerRemoteConsoleFixture () : SceneManagerConsoleFixture{true} { }

			void
			SetUp () override
			{
				enableLoopbackConsoles(m_harness.platform().settings());

				SceneManagerConsoleFixture::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				m_controller = std::make_unique< Console::Controller >(m_harness.platform().primaryServices());
				ASSERT_TRUE(m_core.registerToConsole(*m_controller));
				ASSERT_TRUE(m_controller->initialize());
			}

			void
			TearDown () override
			{
				if ( m_controller != nullptr )
				{
					m_controller->terminate();
				}

				SceneManagerConsoleFixture::TearDown();
			}

			/**
			 * @brief Runs the official client's script of the MCP client folder on the server's endpoint and the arguments,
			 * polling the console (and calling eachPoll after each poll, when given); its exit status and what it printed.
			 */
			std::pair< int, std::string >
			runMCPClient (const std::string & script, const std::vector< std::string > & arguments = {}, const std::function< void () > & eachPoll = {})
			{
				std::vector< std::string > command{"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/" + script, m_controller->mcpServer()->endpoint()};
				command.insert(command.end(), arguments.begin(), arguments.end());
				const auto output = m_scratch.path() / "client.txt";
				const pid_t client = startTool(command, output);
				EXPECT_GT(client, 0) << script;
				const int exitStatus = client > 0 ? awaitTool(client, std::chrono::seconds{60}, [this, &eachPoll] {
					m_controller->poll();

					if ( eachPoll )
					{
						eachPoll();
					}
				}) : -1;

				return {exitStatus, ScratchDirectory::read(output)};
			}

			ScratchDirectory m_scratch;
			std::unique_ptr< Console::Controller > m_controller;
	};
}
