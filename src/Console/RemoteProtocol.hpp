#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Output.hpp"

/*
 * The answers of the remote console's line protocol: one compact JSON object per line
 * (the caller appends the newline), members in ascending key order.
 * Stateless; any thread.
 */
namespace Ovl::Console::RemoteProtocol
{
	/** @brief The protocol number announced in the welcome line. */
	inline constexpr unsigned ProtocolVersion{1};

	/** @brief The text of the welcome line's output. */
	inline constexpr std::string_view WelcomeMessage{
		"Welcome to Ovalis-Engine AI Remote Console. One command per line; one JSON response per line."};

	/** @brief {"ok": success, "outputs": [...]}: one object per output with severity, kind, message and the kind's payload. */
	[[nodiscard]]
	std::string serializeResponse (bool success, const std::vector< Output > & outputs);

	/** @brief A failed answer holding one Error text output with the message. */
	[[nodiscard]]
	std::string serializeError (std::string_view message);

	/** @brief The first line sent to a new client: a successful answer with the welcome text and "protocol" 1. */
	[[nodiscard]]
	std::string serializeWelcome ();

	/**
	 * @brief True when a received line is an HTTP request line ("METHOD target HTTP/x.y") or an HTTP header line ("Name: value").
	 * @note Such a first line means a browser or an HTTP client reached the console: the connection is closed, nothing runs.
	 */
	[[nodiscard]]
	bool looksLikeHTTP (std::string_view line) noexcept;
}
