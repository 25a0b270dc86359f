#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <sys/types.h>

#include "Console/MCP/Server.hpp"
#include "CoreTesting.hpp"
#include "Support/ExternalTool.hpp"

namespace Ovl::Tests
{
	/** @brief How a run beside an MCP client ended: the run's result, and the client's exit status (-1 if it never started). */
	struct MCPClientRun
	{
		int runResult{-1};
		int exitStatus{-1};
	};

	/**
	 * @brief Runs host with a client that startClient starts, given the MCP server's endpoint, once the core has started
	 * (it gives the client's pid, or -1). The run stops with 0 when the client ends and with 3 past limit; each main-loop
	 * cycle calls eachCycle (when set) while the client runs. A client still running then is awaited for 10 s. Main thread.
	 */
	inline
	MCPClientRun
	runBesideMCPClient (TestHost & host, const std::function< pid_t (const std::string & endpoint) > & startClient, std::chrono::seconds limit, const std::function< void (TestHost &) > & eachCycle = {})
	{
		pid_t client = -1;
		MCPClientRun result;
		const auto start = std::chrono::steady_clock::now();

		host.started = [&] (TestHost & self) {
			const auto * server = self.consoleController().mcpServer();

			if ( server == nullptr )
			{
				ADD_FAILURE() << "The MCP server did not start.";

				return false;
			}

			client = startClient(server->endpoint());

			return client > 0;
		};

		host.mainLoopCycle = [&] (TestHost & self) {
			if ( result.exitStatus < 0 && toolEnded(client, result.exitStatus) )
			{
				self.stop(0);

				return;
			}

			if ( eachCycle )
			{
				eachCycle(self);
			}

			if ( std::chrono::steady_clock::now() - start > limit )
			{
				self.stop(3);
			}
		};

		result.runResult = host.run();

		if ( result.exitStatus < 0 && client > 0 )
		{
			result.exitStatus = awaitTool(client, std::chrono::seconds{10});
		}

		return result;
	}
}
