#pragma once

/* The clients of the console's network side in a test: the settings that open the remote listener and the MCP server
 * on loopback, and a batch of console lines sent with socat, answered in the remote console's JSON lines. */

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/FastJSON.hpp"
#include "Base/Severity.hpp"
#include "Settings.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ExternalTool.hpp"

namespace Ovl::Tests
{
	/** @brief Opens the remote listener and the MCP server on 127.0.0.1, each on a port the system chooses (start-up settings). */
	inline
	void
	enableLoopbackConsoles (Settings & settings)
	{
		settings.setValue("Core/Console/EnableRemoteListener", true);
		settings.setValue("Core/Console/RemoteListenerAddress", std::string{"127.0.0.1"});
		settings.setValue("Core/Console/RemoteListenerPort", uint16_t{0});
		settings.setValue("Core/MCP/Enabled", true);
		settings.setValue("Core/MCP/Port", uint16_t{0});
	}

	/**
	 * @brief Sends the lines to the remote listener on the port with socat, one connection per batch of
	 * SocatBatchLines (below the listener's limit of pending lines per client), calling poll while socat runs (the
	 * console answers when polled), and returns one reply per line: its "ok" flag, the messages and severities of its
	 * outputs. The files of the exchange go to the directory. A failed socat, a missing answer or one that is not JSON
	 * fails the test (the replies stop there).
	 */
	inline
	std::vector< CommandReply >
	sendOverSocat (uint16_t port, const std::vector< std::string > & lines, const std::filesystem::path & directory, const std::function< void () > & poll);

	/** @brief The most lines sendOverSocat() sends over one connection. */
	constexpr size_t SocatBatchLines{30};

	namespace Detail
	{
		/** @brief One batch of sendOverSocat() over one connection. */
		inline
		std::vector< CommandReply >
		sendSocatBatch (uint16_t port, const std::vector< std::string > & lines, const std::filesystem::path & directory, const std::function< void () > & poll)
		{
			const auto input = directory / "socat-lines.txt";
			const auto output = directory / "socat-answers.txt";

			{
				std::ofstream file{input};

				for ( const auto & line : lines )
				{
					file << line << "\n";
				}
			}

			/* As a console is scripted ("echo ... | socat"): socat reads the batch from the file, ends its sending side at the
			 * file's end and writes the answers to its standard output until the console closes, after its last answer. */
			const auto client = startTool({"socat", "-t", "10", "OPEN:" + input.string() + ",rdonly!!STDOUT", "TCP:127.0.0.1:" + std::to_string(port)}, output);
			std::vector< CommandReply > replies;

			if ( client <= 0 )
			{
				ADD_FAILURE() << "socat did not start";

				return replies;
			}

			if ( const auto status = awaitTool(client, std::chrono::seconds{20}, poll); status != 0 )
			{
				ADD_FAILURE() << "socat ended with " << status;

				return replies;
			}

			std::ifstream answers{output};
			std::string text;

			/* The welcome line. */
			if ( !std::getline(answers, text) )
			{
				ADD_FAILURE() << "no welcome line";

				return replies;
			}

			for ( const auto & line : lines )
			{
				if ( !std::getline(answers, text) )
				{
					ADD_FAILURE() << "no answer to " << line;

					break;
				}

				const auto root = Base::FastJSON::getRootFromString(text, 16, false);

				if ( !root.has_value() )
				{
					ADD_FAILURE() << "not JSON: " << text;

					break;
				}

				CommandReply reply;
				reply.success = (*root)["ok"].asBool();

				for ( const auto & item : (*root)["outputs"] )
				{
					const auto severity = item["severity"].asString();
					reply.messages.push_back(item["message"].asString());
					reply.severities.push_back(severity == Base::to_cstring(Base::Severity::Info) ? Base::Severity::Info
						: severity == Base::to_cstring(Base::Severity::Success) ? Base::Severity::Success
						: severity == Base::to_cstring(Base::Severity::Warning) ? Base::Severity::Warning
						: Base::Severity::Error);
				}

				replies.push_back(std::move(reply));
			}

			return replies;
		}
	}

	inline
	std::vector< CommandReply >
	sendOverSocat (uint16_t port, const std::vector< std::string > & lines, const std::filesystem::path & directory, const std::function< void () > & poll)
	{
		std::vector< CommandReply > replies;

		for ( size_t first = 0; first < lines.size(); first += SocatBatchLines )
		{
			const auto last = std::min(first + SocatBatchLines, lines.size());
			auto batch = Detail::sendSocatBatch(port, {lines.begin() + static_cast< std::ptrdiff_t >(first), lines.begin() + static_cast< std::ptrdiff_t >(last)}, directory, poll);
			const bool complete = batch.size() == last - first;
			replies.insert(replies.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));

			if ( !complete )
			{
				break;
			}
		}

		return replies;
	}
}
