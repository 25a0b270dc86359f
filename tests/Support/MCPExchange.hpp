#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <string>

#include "Base/FastJSON.hpp"
#include "Base/String.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "Support/LineClient.hpp"

namespace Ovl::Tests
{
	/** @brief One HTTP answer of the MCP server, its body parsed when it is JSON. */
	struct MCPReply
	{
		int status{0};
		std::map< std::string, std::string > headers;
		std::string body;
		Json::Value json;
	};

	/** @brief The port of an endpoint URL such as "http://127.0.0.1:1234/mcp". */
	inline
	uint16_t
	portOf (const std::string & endpoint)
	{
		const auto colon = endpoint.rfind(':');
		const auto slash = endpoint.find('/', colon);

		return static_cast< uint16_t >(std::stoi(endpoint.substr(colon + 1, slash - colon - 1)));
	}

	/** @brief Reads one HTTP response (status line, headers, Content-Length body) from the client. */
	inline
	MCPReply
	readMCPReply (LineClient & client)
	{
		MCPReply reply;
		const auto statusLine = client.readLine();

		if ( !statusLine || statusLine->size() < 12 )
		{
			return reply;
		}

		reply.status = std::stoi(statusLine->substr(9, 3));

		while ( const auto line = client.readLine() )
		{
			const auto text = Base::String::trim(*line, "\r");

			if ( text.empty() )
			{
				break;
			}

			const auto colon = text.find(':');
			reply.headers[Base::String::toLower(text.substr(0, colon))] = Base::String::trim(text.substr(colon + 1), " ");
		}

		if ( const auto length = reply.headers.find("content-length"); length != reply.headers.end() )
		{
			reply.body = client.readExactly(std::stoul(length->second)).value_or("");
		}

		if ( !reply.body.empty() )
		{
			reply.json = Base::FastJSON::getRootFromString(reply.body, 64, true).value_or(Json::Value{});
		}

		return reply;
	}

	/** @brief The raw bytes of a request to "/mcp" carrying the body. */
	inline
	std::string
	mcpRequest (const std::string & method, const std::string & body, uint16_t port, const std::string & extraHeaders = "Content-Type: application/json\r\n")
	{
		return method + " /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) +
			   "\r\n\r\n" + body;
	}

	/** @brief Sends the raw request and waits for its answer while playing the main thread (running the queued MCP requests). */
	inline
	MCPReply
	exchangeWithMCP (LineClient & client, const std::string & raw, Console::MCP::Server & server, Console::Controller & controller)
	{
		if ( !client.send(raw) )
		{
			return {};
		}

		auto answer = std::async(std::launch::async, [&client] { return readMCPReply(client); });

		for ( int cycle = 0; cycle < 10000 && answer.wait_for(std::chrono::milliseconds{1}) != std::future_status::ready; ++cycle )
		{
			server.processPendingRequests(controller);
		}

		return answer.get();
	}
}
