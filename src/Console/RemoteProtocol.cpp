#include "RemoteProtocol.hpp"

#include <algorithm>
#include <span>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/String.hpp"

namespace Ovl::Console::RemoteProtocol
{
	namespace
	{
		const char *
		kindName (OutputKind kind) noexcept
		{
			switch ( kind )
			{
				case OutputKind::Json :
					return "json";

				case OutputKind::Binary :
					return "binary";

				case OutputKind::Image :
					return "image";

				default :
					return "text";
			}
		}

		/* The answer object shared by every line the console writes. */
		Json::Value
		makeResponse (bool success, const std::vector< Output > & outputs)
		{
			Json::Value list{Json::arrayValue};

			for ( const auto & output : outputs )
			{
				Json::Value item{Json::objectValue};
				item["severity"] = Base::to_cstring(output.severity);
				item["kind"] = kindName(output.kind);
				item["message"] = output.message;

				if ( output.kind == OutputKind::Binary )
				{
					item["mimeType"] = output.mimeType;
					item["data"] = Base::String::encodeBase64(std::as_bytes(std::span{output.data}));
				}
				else if ( output.kind == OutputKind::Image )
				{
					item["mimeType"] = output.mimeType;
					item["path"] = output.path;
				}

				list.append(std::move(item));
			}

			Json::Value response{Json::objectValue};
			response["ok"] = success;
			response["outputs"] = std::move(list);

			return response;
		}

		constexpr bool
		isTokenCharacter (char character) noexcept
		{
			if ( (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') )
			{
				return true;
			}

			return std::string_view{"!#$%&'*+-.^_`|~"}.find(character) != std::string_view::npos;
		}

		constexpr bool
		isToken (std::string_view text) noexcept
		{
			return !text.empty() && std::ranges::all_of(text, isTokenCharacter);
		}
	}

	std::string
	serializeResponse (bool success, const std::vector< Output > & outputs)
	{
		return Base::FastJSON::stringify(makeResponse(success, outputs));
	}

	std::string
	serializeError (std::string_view message)
	{
		return serializeResponse(false, {Output{Base::Severity::Error, std::string{message}}});
	}

	std::string
	serializeWelcome ()
	{
		auto response = makeResponse(true, {Output{Base::Severity::Info, std::string{WelcomeMessage}}});
		response["protocol"] = ProtocolVersion;

		return Base::FastJSON::stringify(response);
	}

	bool
	looksLikeHTTP (std::string_view line) noexcept
	{
		/* A request line: a method token, a target without blanks, and an HTTP version. */
		if ( const auto firstBlank = line.find(' '); firstBlank != std::string_view::npos && isToken(line.substr(0, firstBlank)) )
		{
			const auto rest = line.substr(firstBlank + 1);
			const auto secondBlank = rest.find(' ');

			if ( secondBlank != std::string_view::npos && secondBlank > 0 && rest.substr(secondBlank + 1).starts_with("HTTP/") )
			{
				return true;
			}
		}

		/* A header line: a field-name token directly followed by a colon. */
		const auto colon = line.find(':');

		return colon != std::string_view::npos && isToken(line.substr(0, colon));
	}
}
