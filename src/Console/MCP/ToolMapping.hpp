#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "Console/ControllableTrait.hpp"
#include "Console/Output.hpp"
#include "Console/Parameter.hpp"

namespace Ovl::Console
{
	class Controller;
}

/*
 * Translation between the console (objects, commands, parameters, outputs) and the
 * Model Context Protocol: tool names, schemas and annotations, JSON arguments, tool
 * results, JSON-RPC envelopes. Stateless free functions; none throws.
 */
namespace Ovl::Console::MCP
{
	/** @brief Longest accepted tool name. */
	inline constexpr size_t MaxToolNameLength{49};

	/** @brief Images attached to tool results are reduced to this many pixels on their long edge. */
	inline constexpr uint32_t ImageLongEdgeLimit{1568};

	inline constexpr auto ServerName{"ovalis-engine"};
	inline constexpr auto ServerVersion{"1.3.0"};

	/** @brief The protocol version of the handshake-free generation. */
	inline constexpr auto CurrentVersion{"2026-07-28"};

	/** @brief The newest protocol version of the generation that starts with "initialize". */
	inline constexpr auto NewestLegacyVersion{"2025-11-25"};

	/** @brief The "_meta" key carrying the protocol version of a request. */
	inline constexpr auto ProtocolVersionKey{"io.modelcontextprotocol/protocolVersion"};

	/** @brief The "_meta" key carrying a subscription identifier. */
	inline constexpr auto SubscriptionIdKey{"io.modelcontextprotocol/subscriptionId"};

	/** @brief The "_meta" key carrying the server information of a result. */
	inline constexpr auto ServerInfoKey{"io.modelcontextprotocol/serverInfo"};

	/** @brief One console command offered as a tool. */
	struct Tool final
	{
		/** @brief The tool name, derived from the console path. */
		std::string name;
		/** @brief The dotted console path of the command (sent as the tool's title). */
		std::string path;
		/** @brief The command; owned by its console object and valid while the console tree does not change. */
		const Command * command{nullptr};
	};

	/** @brief The tool name of a dotted console path: "Core" dropped, "Service" trimmed from long object names, parts joined with "_". */
	[[nodiscard]]
	std::string toolName (std::string_view consolePath);

	/** @brief 1 to 49 characters, each an ASCII letter, digit, "_" or "-". */
	[[nodiscard]]
	bool isValidToolName (std::string_view name) noexcept;

	/**
	 * @brief Every command of the console tree whose tool name is valid and unique, sorted by name.
	 * @param skipped Receives one reason per command left out (invalid or colliding name).
	 * @note Main thread (reads the console tree).
	 */
	[[nodiscard]]
	std::vector< Tool > collectTools (const Controller & controller, std::vector< std::string > & skipped);

	/** @brief Appends the candidates of an object and of its children, recursively (helper of collectTools). */
	void appendTools (const ControllableTrait & object, const std::string & objectPath, std::vector< Tool > & tools);

	/** @brief The entry of a tool in a "tools/list" answer. Main thread. */
	[[nodiscard]]
	Json::Value toolDefinition (const Tool & tool);

	/** @brief The JSON schema of one value of a parameter type; an empty object for an unknown type. */
	[[nodiscard]]
	Json::Value scalarSchema (ParameterType type);

	/**
	 * @brief Converts the JSON "arguments" of a tool call into console arguments, in parameter order.
	 * @note The reason of unknown arguments names each, with the parameter it was likely meant for when one is ("did
	 * you mean 'name' ?"), and the parameters the tool takes (unknownArgumentsError()).
	 * @return false with the reason in error; the out vector must then not be used. Main thread (the parameters are the console tree's).
	 */
	bool jsonToArguments (const std::vector< Parameter > & parameters, const Json::Value & arguments, std::vector< Argument > & out, std::string & error);

	/**
	 * @brief The parameters an unknown argument name was likely meant for: the names AI clients use for a list of files,
	 * a colour, a point or a size ("files" for "filepaths", "color" for "red", "green" and "blue"), when the tool has
	 * them all; else the one nearest by edits or by words ("sceneName" for "name", "camera" for "cameraNode"); else none.
	 */
	[[nodiscard]]
	std::vector< std::string > guessedParameters (const std::string & argument, const std::vector< Parameter > & parameters);

	/**
	 * @brief The refusal of a call's unknown arguments: each named, with the parameters it was likely meant for, then
	 * the parameters the tool takes with their types ("Unknown argument 'files': did you mean 'filepaths' ? The tool
	 * takes: filepaths (string array, required).").
	 */
	[[nodiscard]]
	std::string unknownArgumentsError (const std::vector< std::string > & unknown, const std::vector< Parameter > & parameters);

	/** @brief Converts one JSON value by its JSON type; false with the reason (naming the parameter) in error. */
	bool scalarArgument (const Json::Value & value, const std::string & parameterName, Argument & out, std::string & error);

	/** @brief The member, or a shared null value when the value is not an object or lacks the key. */
	[[nodiscard]]
	const Json::Value & member (const Json::Value & value, const char * key) noexcept;

	/** @brief The member's text when it is a string, else empty. */
	[[nodiscard]]
	std::string stringMember (const Json::Value & value, const char * key);

	/** @brief The member when it is a boolean, else the fallback. */
	[[nodiscard]]
	bool boolMember (const Json::Value & value, const char * key, bool fallback) noexcept;

	/**
	 * @brief The "tools/call" result of a command's outputs: text, image and structured content.
	 * @note Reads and re-encodes image files (slow for large ones): keep it off threads that must stay responsive.
	 */
	[[nodiscard]]
	Json::Value callResult (bool success, const std::vector< Output > & outputs, bool currentEra);

	/**
	 * @brief The JSON-RPC text of a "tools/call" answer: byte for byte serialize(makeResult(id, callResult(success,
	 * outputs, currentEra), currentEra)), written directly (a listing of ten thousand entities is one large text item).
	 * The caller that has made every message valid UTF-8 (Output::replaceInvalidUTF8()) says so: the answer is then not
	 * read again whole for invalid sequences, only its other parts.
	 * @note Reads and re-encodes image files as callResult() does. Any thread.
	 */
	[[nodiscard]]
	std::string callAnswer (const Json::Value & id, bool success, const std::vector< Output > & outputs, bool currentEra, bool messagesValidUTF8 = false);

	/** @brief A text content item. */
	[[nodiscard]]
	Json::Value textContent (const std::string & text);

	/** @brief An image content item (Base64 data and MIME type). */
	[[nodiscard]]
	Json::Value imageContent (const std::vector< uint8_t > & bytes, const std::string & mimeType);

	/**
	 * @brief Reads an image file and encodes it as PNG, reduced to at most longEdgeLimit pixels on its long edge; when
	 * given, wasReduced tells whether the image was larger than that. Any thread.
	 * @return false with "unable to read the image file", "unable to reduce the image" or "unable to encode the image" in error.
	 */
	bool reducedPNG (const std::filesystem::path & path, uint32_t longEdgeLimit, std::vector< uint8_t > & bytes, std::string & error, bool * wasReduced = nullptr);

	/** @brief True when a command's outputs need reducedPNG (an image file is named). */
	[[nodiscard]]
	bool hasImageOutput (const std::vector< Output > & outputs) noexcept;

	/** @brief The supported protocol versions, newest first. */
	[[nodiscard]]
	Json::Value supportedVersions ();

	/** @brief True for the versions served after an "initialize" handshake. */
	[[nodiscard]]
	bool isLegacyVersion (std::string_view version) noexcept;

	/** @brief The fixed instructions given to clients. */
	[[nodiscard]]
	const std::string & instructions () noexcept;

	/** @brief A JSON-RPC result object; with extras, the result also gets "resultType" and the server information. */
	[[nodiscard]]
	Json::Value makeResult (const Json::Value & id, Json::Value result, bool extras);

	/** @brief A JSON-RPC error object; "data" only when not null. */
	[[nodiscard]]
	Json::Value makeError (const Json::Value & id, int code, const std::string & message, const Json::Value & data = Json::Value{});

	/** @brief One line of compact JSON, members in key order, non-ASCII text as UTF-8 (each invalid sequence replaced with U+FFFD). */
	[[nodiscard]]
	std::string serialize (const Json::Value & value);

	/** @brief Decodes a header value of the form "=?base64?...?="; any other value is returned unchanged. */
	[[nodiscard]]
	std::string decodeHeaderValue (std::string_view value);
}
