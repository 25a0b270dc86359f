#include "ToolMapping.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>

#include "Base/FastJSON.hpp"
#include "Base/FastJSONQuoting.hpp"
#include "Base/MemoryStream.hpp"
#include "Base/PixelFactory/FileFormatPNG.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Base/PixelFactory/Processor.hpp"
#include "Base/String.hpp"
#include "Console/Controller.hpp"

namespace Ovl::Console::MCP
{
	namespace
	{
		constexpr std::string_view ServiceSuffix{"Service"};

		/* The largest magnitude a 32-bit float holds. */
		constexpr double FloatMagnitudeLimit{3.4028234663852886e38};

		const Json::Value &
		sharedNull () noexcept
		{
			static const Json::Value null{};

			return null;
		}

		const char *
		severityPrefix (Base::Severity severity) noexcept
		{
			switch ( severity )
			{
				case Base::Severity::Warning :
					return "[Warning] ";

				case Base::Severity::Error :
					return "[Error] ";

				case Base::Severity::Fatal :
					return "[Fatal] ";

				default :
					return "";
			}
		}

		const Json::StreamWriterBuilder &
		writerSettings ()
		{
			static const Json::StreamWriterBuilder builder = [] {
				Json::StreamWriterBuilder settings;
				settings["commentStyle"] = "None";
				settings["indentation"] = "";
				settings["enableYAMLCompatibility"] = false;
				settings["dropNullPlaceholders"] = false;
				settings["useSpecialFloats"] = false;
				settings["precision"] = 17;
				settings["precisionType"] = "significant";
				settings["emitUTF8"] = true;

				return settings;
			}();

			return builder;
		}

		/** @brief Whether a JSON text opens with '[' after its leading white space: it can only be an array, or invalid. */
		[[nodiscard]]
		bool
		isArrayText (std::string_view text) noexcept
		{
			const auto first = text.find_first_not_of(" \t\n\r");

			return first != std::string_view::npos && text[first] == '[';
		}

		/* Names past this length are not guessed for, as String::nearestName() compares none. */
		constexpr size_t MaxGuessedArgumentName{64};

		/** @brief Whether a word of a parameter's name starts at that byte: an upper-case letter, or one after '_' or '-'. */
		[[nodiscard]]
		bool
		startsWord (std::string_view name, size_t position) noexcept
		{
			return (name[position] >= 'A' && name[position] <= 'Z') || (position > 0 && (name[position - 1] == '_' || name[position - 1] == '-'));
		}

		/**
		 * @brief The parameter an unknown argument name was meant for: the nearest by edits (String::nearestName()), else,
		 * letter case aside, the one parameter named by the argument's last words ("sceneName" for "name") or by the
		 * argument and more words ("camera" for "cameraNode"). A client that guesses a parameter's name qualifies it or
		 * drops a word, which is more than the two edits of a misspelling. Empty when none fits, or several do by words.
		 */
		[[nodiscard]]
		std::string
		guessedByWords (const std::string & argument, const std::vector< Parameter > & parameters)
		{
			std::vector< std::string_view > names;
			names.reserve(parameters.size());

			for ( const auto & parameter : parameters )
			{
				names.emplace_back(parameter.name());
			}

			if ( const auto nearest = Base::String::nearestName(argument, names); !nearest.empty() )
			{
				return std::string{nearest};
			}

			if ( argument.empty() || argument.size() > MaxGuessedArgumentName )
			{
				return {};
			}

			const auto lowerArgument = Base::String::toLower(argument);
			const std::string * fitting = nullptr;

			for ( const auto & parameter : parameters )
			{
				const auto & name = parameter.name();

				if ( name.empty() )
				{
					continue;
				}

				const auto lowerName = Base::String::toLower(name);

				/* The same name in other letter cases; the argument's last words ("sceneName" for "name"); the argument
				 * followed by further words ("camera" for "cameraNode"). */
				const bool fits = lowerName == lowerArgument ||
					(argument.size() > name.size() && lowerArgument.ends_with(lowerName) && startsWord(argument, argument.size() - name.size())) ||
					(name.size() > argument.size() && lowerName.starts_with(lowerArgument) && startsWord(name, argument.size()));

				if ( !fits )
				{
					continue;
				}

				/* "ground" for groundMaterial and groundLevel: no guess among several. */
				if ( fitting != nullptr )
				{
					return {};
				}

				fitting = &name;
			}

			return fitting != nullptr ? *fitting : std::string{};
		}

		/** @brief A name AI clients use for one or several parameters of a common shape (a list of files, a colour, a point, a size). */
		struct CommonGuess
		{
			std::string_view argument;
			/* The parameters meant, in order; the empty ones end the list. */
			std::array< std::string_view, 4 > meant;
		};

		/* Matched letter case aside; a guess holds only when the tool has every parameter it names. */
		constexpr CommonGuess CommonGuesses[]{
			{"files", {"filepaths"}}, {"paths", {"filepaths"}}, {"path", {"filepaths"}}, {"file", {"filepaths"}},
			{"filenames", {"filepaths"}}, {"filename", {"filepaths"}}, {"filepath", {"filepaths"}},
			{"r", {"red"}}, {"g", {"green"}}, {"b", {"blue"}}, {"a", {"alpha"}},
			{"color", {"red", "green", "blue"}}, {"colour", {"red", "green", "blue"}}, {"rgb", {"red", "green", "blue"}},
			{"rgba", {"red", "green", "blue", "alpha"}},
			{"position", {"x", "y", "z"}}, {"pos", {"x", "y", "z"}}, {"location", {"x", "y", "z"}}, {"point", {"x", "y", "z"}},
			{"xyz", {"x", "y", "z"}},
			{"size", {"width", "height"}}, {"dimensions", {"width", "height"}}, {"resolution", {"width", "height"}},
			{"w", {"width"}}, {"h", {"height"}},
		};

		[[nodiscard]]
		bool
		hasParameter (const std::vector< Parameter > & parameters, std::string_view name) noexcept
		{
			return std::ranges::any_of(parameters, [name] (const Parameter & parameter) { return parameter.name() == name; });
		}
	}

	std::vector< std::string >
	guessedParameters (const std::string & argument, const std::vector< Parameter > & parameters)
	{
		if ( argument.size() <= MaxGuessedArgumentName )
		{
			const auto lowerArgument = Base::String::toLower(argument);

			for ( const auto & guess : CommonGuesses )
			{
				if ( guess.argument != lowerArgument )
				{
					continue;
				}

				std::vector< std::string > meant;

				for ( const auto name : guess.meant )
				{
					if ( !name.empty() )
					{
						meant.emplace_back(name);
					}
				}

				if ( std::ranges::all_of(meant, [&parameters] (const std::string & name) { return hasParameter(parameters, name); }) )
				{
					return meant;
				}
			}
		}

		if ( auto guess = guessedByWords(argument, parameters); !guess.empty() )
		{
			return {std::move(guess)};
		}

		return {};
	}

	std::string
	unknownArgumentsError (const std::vector< std::string > & unknown, const std::vector< Parameter > & parameters)
	{
		std::string error;

		for ( const auto & name : unknown )
		{
			error.append(error.empty() ? "" : " ").append("Unknown argument '").append(name).append("'");

			const auto meant = guessedParameters(name, parameters);

			if ( meant.empty() )
			{
				error.append(".");

				continue;
			}

			error.append(": did you mean ");

			for ( size_t index = 0; index < meant.size(); ++index )
			{
				error.append(index == 0 ? "" : (index + 1 == meant.size() ? " and " : ", ")).append("'").append(meant[index]).append("'");
			}

			error.append(" ?");
		}

		if ( parameters.empty() )
		{
			return error.append(" The tool takes no argument.");
		}

		error.append(" The tool takes: ");

		for ( size_t index = 0; index < parameters.size(); ++index )
		{
			const auto & parameter = parameters[index];
			const bool required = (parameter.arity() == ParameterArity::Required && !parameter.defaultValue()) || (parameter.arity() == ParameterArity::Variadic && parameter.needsOne());

			error.append(index == 0 ? "" : ", ").append(parameter.name()).append(" (").append(to_cstring(parameter.type()));

			if ( parameter.arity() == ParameterArity::Variadic )
			{
				error.append(" array");
			}

			error.append(required ? ", required)" : ")");
		}

		return error.append(".");
	}

	std::string
	toolName (std::string_view consolePath)
	{
		auto parts = Base::String::explode(std::string{consolePath}, '.', true);

		if ( parts.size() >= 2 && parts.front() == "Core" )
		{
			parts.erase(parts.begin());
		}

		for ( size_t index = 0; index + 1 < parts.size(); ++index )
		{
			auto & part = parts[index];

			if ( part.size() > ServiceSuffix.size() && part.ends_with(ServiceSuffix) )
			{
				part.resize(part.size() - ServiceSuffix.size());
			}
		}

		return Base::String::implode(parts, '_');
	}

	bool
	isValidToolName (std::string_view name) noexcept
	{
		if ( name.empty() || name.size() > MaxToolNameLength )
		{
			return false;
		}

		return std::ranges::all_of(name, [] (char character) {
			return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') ||
				   character == '_' || character == '-';
		});
	}

	void
	appendTools (const ControllableTrait & object, const std::string & objectPath, std::vector< Tool > & tools)
	{
		for ( const auto & [key, command] : object.commands() )
		{
			/* An alias entry: the command is listed once, under its primary name. */
			if ( key != command.primaryName )
			{
				continue;
			}

			auto path = objectPath + "." + key;
			auto name = toolName(path);
			tools.push_back(Tool{std::move(name), std::move(path), &command});
		}

		for ( const auto & [childName, child] : object.children() )
		{
			if ( child != nullptr )
			{
				appendTools(*child, objectPath + "." + childName, tools);
			}
		}
	}

	std::vector< Tool >
	collectTools (const Controller & controller, std::vector< std::string > & skipped)
	{
		std::vector< Tool > candidates;

		for ( const auto & [name, object] : controller.objects() )
		{
			if ( object != nullptr )
			{
				appendTools(*object, name, candidates);
			}
		}

		std::map< std::string, size_t > nameCounts;

		for ( const auto & candidate : candidates )
		{
			++nameCounts[candidate.name];
		}

		std::vector< Tool > tools;
		tools.reserve(candidates.size());

		for ( auto & candidate : candidates )
		{
			if ( !isValidToolName(candidate.name) )
			{
				std::ostringstream reason;
				reason << "'" << candidate.path << "' \u2192 '" << candidate.name << "': not a valid tool name (1 to " << MaxToolNameLength
					   << " characters of A-Za-z0-9_-).";
				skipped.emplace_back(reason.str());

				continue;
			}

			if ( nameCounts[candidate.name] > 1 )
			{
				skipped.emplace_back("'" + candidate.path + "' \u2192 '" + candidate.name + "': the name collides with another command.");

				continue;
			}

			tools.emplace_back(std::move(candidate));
		}

		std::ranges::sort(tools, {}, &Tool::name);

		return tools;
	}

	Json::Value
	scalarSchema (ParameterType type)
	{
		Json::Value schema{Json::objectValue};

		switch ( type )
		{
			case ParameterType::Any :
			{
				Json::Value types{Json::arrayValue};
				types.append("boolean");
				types.append("integer");
				types.append("number");
				types.append("string");
				schema["type"] = std::move(types);

				break;
			}

			case ParameterType::Boolean :
				schema["type"] = "boolean";
				break;

			case ParameterType::Integer :
				schema["type"] = "integer";
				schema["minimum"] = std::numeric_limits< int32_t >::min();
				schema["maximum"] = std::numeric_limits< int32_t >::max();
				break;

			case ParameterType::Float :
				schema["type"] = "number";
				break;

			case ParameterType::String :
				schema["type"] = "string";
				break;

			default :
				break;
		}

		return schema;
	}

	Json::Value
	toolDefinition (const Tool & tool)
	{
		Json::Value properties{Json::objectValue};
		Json::Value required{Json::arrayValue};

		for ( const auto & parameter : tool.command->parameters )
		{
			Json::Value property;

			if ( parameter.arity() == ParameterArity::Variadic )
			{
				property = Json::Value{Json::objectValue};
				property["type"] = "array";
				property["items"] = scalarSchema(parameter.type());

				if ( parameter.needsOne() )
				{
					property["minItems"] = 1;
				}
			}
			else
			{
				property = scalarSchema(parameter.type());
			}

			property["description"] = parameter.description();

			/* A secret's default is never shown, not even masked: a client could send the mask back. */
			if ( parameter.defaultValue() && !parameter.isSecret() )
			{
				property["default"] = toJson(*parameter.defaultValue());
			}

			/* A list that may not be empty is required too: a client sending {} learns it from the schema. */
			if ( (parameter.arity() == ParameterArity::Required && !parameter.defaultValue()) || (parameter.arity() == ParameterArity::Variadic && parameter.needsOne()) )
			{
				required.append(parameter.name());
			}

			properties[parameter.name()] = std::move(property);
		}

		Json::Value inputSchema{Json::objectValue};
		inputSchema["type"] = "object";
		inputSchema["properties"] = std::move(properties);

		if ( !required.empty() )
		{
			inputSchema["required"] = std::move(required);
		}

		inputSchema["additionalProperties"] = false;

		const auto hints = tool.command->hints;

		Json::Value annotations{Json::objectValue};
		annotations["readOnlyHint"] = hasHint(hints, CommandHint::ReadOnly);
		annotations["destructiveHint"] = hasHint(hints, CommandHint::Destructive);
		annotations["idempotentHint"] = hasHint(hints, CommandHint::Idempotent);
		annotations["openWorldHint"] = false;

		Json::Value definition{Json::objectValue};
		definition["name"] = tool.name;
		definition["title"] = tool.path;
		definition["description"] = tool.command->description;
		definition["inputSchema"] = std::move(inputSchema);
		definition["annotations"] = std::move(annotations);

		return definition;
	}

	bool
	scalarArgument (const Json::Value & value, const std::string & parameterName, Argument & out, std::string & error)
	{
		if ( value.isBool() )
		{
			out = Argument{value.asBool()};

			return true;
		}

		if ( value.isString() )
		{
			out = Argument{value.asString()};

			return true;
		}

		if ( value.isNumeric() )
		{
			if ( value.isDouble() && !std::isfinite(value.asDouble()) )
			{
				error = "Argument '" + parameterName + "' is not a finite number.";

				return false;
			}

			if ( value.isIntegral() )
			{
				if ( !value.isInt() )
				{
					error = "Argument '" + parameterName + "' is outside the 32-bit integer range.";

					return false;
				}

				out = Argument{static_cast< int32_t >(value.asInt())};

				return true;
			}

			const auto number = value.asDouble();

			/* Past the largest float, or so close to 0 that the float would be 0 (a 0 often means "none" or "unbounded"). */
			if ( std::fabs(number) > FloatMagnitudeLimit || (number != 0.0 && static_cast< float >(number) == 0.0F) )
			{
				error = "Argument '" + parameterName + "' is outside the 32-bit floating point range.";

				return false;
			}

			out = Argument{static_cast< float >(number)};

			return true;
		}

		error = "Argument '" + parameterName + "' must be a boolean, a number or a string.";

		return false;
	}

	bool
	jsonToArguments (const std::vector< Parameter > & parameters, const Json::Value & arguments, std::vector< Argument > & out, std::string & error)
	{
		out.clear();

		if ( !arguments.isNull() && !arguments.isObject() )
		{
			error = "'arguments' must be an object.";

			return false;
		}

		if ( arguments.isObject() )
		{
			std::vector< std::string > unknown;

			for ( const auto & name : arguments.getMemberNames() )
			{
				if ( !hasParameter(parameters, name) )
				{
					unknown.emplace_back(name);
				}
			}

			if ( !unknown.empty() )
			{
				error = unknownArgumentsError(unknown, parameters);

				return false;
			}
		}

		for ( const auto & parameter : parameters )
		{
			const auto & value = member(arguments, parameter.name().c_str());

			if ( value.isNull() )
			{
				out.emplace_back();

				continue;
			}

			if ( parameter.arity() == ParameterArity::Variadic )
			{
				if ( !value.isArray() )
				{
					error = "Argument '" + parameter.name() + "' must be an array.";

					return false;
				}

				for ( const auto & entry : value )
				{
					Argument argument;

					if ( !scalarArgument(entry, parameter.name(), argument, error) )
					{
						return false;
					}

					out.emplace_back(std::move(argument));
				}

				return true;
			}

			Argument argument;

			/* A whole number past the 32-bit integers is a float for a float parameter (1e10 nits); for the others it
			 * is refused as past the integers. Every whole number JSON reads as one fits a float. */
			if ( parameter.type() == ParameterType::Float && value.isIntegral() && !value.isInt() )
			{
				argument = Argument{static_cast< float >(value.asDouble())};
			}
			else if ( !scalarArgument(value, parameter.name(), argument, error) )
			{
				return false;
			}

			out.emplace_back(std::move(argument));
		}

		while ( !out.empty() && out.back().type() == ArgumentType::Undefined )
		{
			out.pop_back();
		}

		return true;
	}

	const Json::Value &
	member (const Json::Value & value, const char * key) noexcept
	{
		if ( !value.isObject() )
		{
			return sharedNull();
		}

		const auto * found = value.find(key, key + std::char_traits< char >::length(key));

		return found != nullptr ? *found : sharedNull();
	}

	std::string
	stringMember (const Json::Value & value, const char * key)
	{
		const auto & found = member(value, key);

		return found.isString() ? found.asString() : std::string{};
	}

	bool
	boolMember (const Json::Value & value, const char * key, bool fallback) noexcept
	{
		const auto & found = member(value, key);

		return found.isBool() ? found.asBool() : fallback;
	}

	Json::Value
	textContent (const std::string & text)
	{
		Json::Value item{Json::objectValue};
		item["type"] = "text";
		item["text"] = text;

		return item;
	}

	Json::Value
	imageContent (const std::vector< uint8_t > & bytes, const std::string & mimeType)
	{
		Json::Value item{Json::objectValue};
		item["type"] = "image";
		item["data"] = Base::String::encodeBase64(std::as_bytes(std::span{bytes}));
		item["mimeType"] = mimeType;

		return item;
	}

	bool
	reducedPNG (const std::filesystem::path & path, uint32_t longEdgeLimit, std::vector< uint8_t > & bytes, std::string & error, bool * wasReduced)
	{
		using namespace Base::PixelFactory;

		Pixmap< uint8_t > image;

		if ( !FileIO::read(path, image) || image.width() == 0 || image.height() == 0 || image.data().empty() )
		{
			error = "unable to read the image file";

			return false;
		}

		const auto longEdge = std::max(image.width(), image.height());

		if ( wasReduced != nullptr )
		{
			*wasReduced = longEdgeLimit < longEdge;
		}

		if ( longEdgeLimit < longEdge )
		{
			const auto scale = static_cast< double >(longEdgeLimit) / static_cast< double >(longEdge);
			const auto width = std::max< long >(1, std::lround(static_cast< double >(image.width()) * scale));
			const auto height = std::max< long >(1, std::lround(static_cast< double >(image.height()) * scale));

			Pixmap< uint8_t > reduced;

			if ( !Processor< uint8_t >::downsample(image, static_cast< uint32_t >(width), static_cast< uint32_t >(height), reduced, ReductionFilter::Box, false) )
			{
				error = "unable to reduce the image";

				return false;
			}

			image = std::move(reduced);
		}

		bytes.clear();

		std::vector< std::byte > encoded;
		Base::IO::MemoryStream stream{encoded};

		if ( !FileFormatPNG< uint8_t >{}.writeStream(stream, image, WriteOptions{}) )
		{
			error = "unable to encode the image";

			return false;
		}

		bytes.resize(encoded.size());
		std::ranges::transform(encoded, bytes.begin(), [] (std::byte value) { return static_cast< uint8_t >(value); });

		return true;
	}

	bool
	hasImageOutput (const std::vector< Output > & outputs) noexcept
	{
		return std::ranges::any_of(outputs, [] (const Output & output) { return output.kind == OutputKind::Image; });
	}

	namespace
	{
		/**
		 * @brief Walks the content items of a command's outputs in order, the text items as prefix, message and suffix
		 * (onText(prefix, message, suffix)), the images as bytes (onImage(bytes, mimeType)), and gives the structured
		 * content: the walk of callResult() and of callAnswer().
		 */
		template< typename text_t, typename image_t >
		[[nodiscard]]
		std::optional< Json::Value >
		walkContent (const std::vector< Output > & outputs, bool currentEra, text_t && onText, image_t && onImage)
		{
			std::optional< Json::Value > structured;

			for ( const auto & output : outputs )
			{
				const std::string_view prefix{severityPrefix(output.severity)};

				switch ( output.kind )
				{
					case OutputKind::Text :
						onText(prefix, output.message, std::string_view{});
						break;

					case OutputKind::Json :
						onText(prefix, output.message, std::string_view{});

						/* Before the current era only an object becomes structured content: an array is not parsed for
						 * nothing (a listing of ten thousand entities would spend most of its round trip there). */
						if ( !structured && (currentEra || !isArrayText(output.message)) )
						{
							if ( auto document = Base::FastJSON::getRootFromString(output.message, 64, true); document && (currentEra || document->isObject()) )
							{
								structured = std::move(document);
							}
						}
						break;

					case OutputKind::Binary :
						if ( output.mimeType.starts_with("image/") )
						{
							onImage(output.data, output.mimeType);
						}

						onText(prefix, output.message, std::string_view{});
						break;

					case OutputKind::Image :
					{
						std::vector< uint8_t > png;
						std::string error;
						bool wasReduced{false};

						if ( reducedPNG(output.path, ImageLongEdgeLimit, png, error, &wasReduced) )
						{
							onImage(png, "image/png");

							/* Only a reduced image says so: one at its file's resolution carries the message alone. */
							if ( wasReduced )
							{
								onText(prefix, output.message, " (shown reduced to " + std::to_string(ImageLongEdgeLimit) + " px on its long edge; the file is full resolution)");
							}
							else
							{
								onText(prefix, output.message, std::string_view{});
							}
						}
						else
						{
							onText(prefix, output.message, " (the image could not be attached: " + error + ")");
						}
						break;
					}

					default :
						break;
				}
			}

			return structured;
		}

		/** @brief Appends a value as serialize() writes it, before the UTF-8 repair. */
		void
		appendCompact (std::string & json, const Json::Value & value)
		{
			const std::unique_ptr< Json::StreamWriter > writer{writerSettings().newStreamWriter()};
			std::ostringstream stream;
			writer->write(value, &stream);
			json += stream.view();
		}

		/** @brief serialize()'s repair: every invalid UTF-8 sequence becomes U+FFFD. */
		void
		repairUTF8 (std::string & text)
		{
			/* Names and ids are echoed from the request: an invalid sequence there must not make the answer invalid.
			 * Every JSON delimiter is ASCII, so replacing invalid sequences with U+FFFD leaves the document well formed. */
			if ( !Base::String::isValidUTF8(text) )
			{
				text = Base::String::utf16ToUTF8(Base::String::utf8ToUTF16(text));
			}
		}
	}

	Json::Value
	callResult (bool success, const std::vector< Output > & outputs, bool currentEra)
	{
		Json::Value content{Json::arrayValue};

		auto structured = walkContent(outputs, currentEra,
			[&content] (std::string_view prefix, const std::string & message, std::string_view suffix) {
				std::string text;
				text.reserve(prefix.size() + message.size() + suffix.size());
				text += prefix;
				text += message;
				text += suffix;
				content.append(textContent(text));
			},
			[&content] (const std::vector< uint8_t > & bytes, const std::string & mimeType) { content.append(imageContent(bytes, mimeType)); });

		Json::Value result{Json::objectValue};
		result["content"] = std::move(content);
		result["isError"] = !success;

		if ( structured )
		{
			result["structuredContent"] = std::move(*structured);
		}

		return result;
	}

	std::string
	callAnswer (const Json::Value & id, bool success, const std::vector< Output > & outputs, bool currentEra, bool messagesValidUTF8)
	{
		using Base::FastJSON::appendEscaped;
		using Base::FastJSON::appendQuoted;

		/* The writer's order: members by name ("id", "jsonrpc", "result"; "_meta", "content", "isError", "resultType",
		 * "structuredContent"), items as {"text", "type"} and {"data", "mimeType", "type"}. */
		size_t estimate = 512;

		for ( const auto & output : outputs )
		{
			/* Quoting a JSON document adds about one byte in five. */
			estimate += output.message.size() + output.message.size() / 4 + 64;
		}

		std::string json;
		json.reserve(estimate);
		json += R"({"id":)";
		appendCompact(json, id);

		/* Whether the answer is valid UTF-8 without its repair: escaping leaves every byte from 0x80 up as it is, so
		 * valid pieces make a valid whole. The messages are the bulk; the rest is short, looked at piece by piece. */
		bool validUTF8 = messagesValidUTF8 && Base::String::isValidUTF8(json);

		json += R"(,"jsonrpc":"2.0","result":{)";

		if ( currentEra )
		{
			json += R"("_meta":{)";
			appendQuoted(json, ServerInfoKey);
			json += R"(:{"name":)";
			appendQuoted(json, ServerName);
			json += R"(,"version":)";
			appendQuoted(json, ServerVersion);
			json += "}},";
		}

		json += R"("content":[)";
		bool first = true;

		const auto structured = walkContent(outputs, currentEra,
			[&json, &first, &validUTF8] (std::string_view prefix, const std::string & message, std::string_view suffix) {
				validUTF8 = validUTF8 && Base::String::isValidUTF8(prefix) && Base::String::isValidUTF8(suffix);
				json += first ? R"({"text":")" : R"(,{"text":")";
				appendEscaped(json, prefix);
				appendEscaped(json, message);
				appendEscaped(json, suffix);
				json += R"(","type":"text"})";
				first = false;
			},
			[&json, &first, &validUTF8] (const std::vector< uint8_t > & bytes, const std::string & mimeType) {
				validUTF8 = validUTF8 && Base::String::isValidUTF8(mimeType);
				json += first ? R"({"data":)" : R"(,{"data":)";
				appendQuoted(json, Base::String::encodeBase64(std::as_bytes(std::span{bytes})));
				json += R"(,"mimeType":)";
				appendQuoted(json, mimeType);
				json += R"(,"type":"image"})";
				first = false;
			});

		json += success ? R"(],"isError":false)" : R"(],"isError":true)";

		if ( currentEra )
		{
			json += R"(,"resultType":"complete")";
		}

		if ( structured )
		{
			json += R"(,"structuredContent":)";
			const auto start = json.size();
			appendCompact(json, *structured);
			validUTF8 = validUTF8 && Base::String::isValidUTF8(std::string_view{json}.substr(start));
		}

		json += "}}";

		if ( !validUTF8 )
		{
			repairUTF8(json);
		}

		return json;
	}

	Json::Value
	supportedVersions ()
	{
		Json::Value versions{Json::arrayValue};
		versions.append(CurrentVersion);
		versions.append("2025-11-25");
		versions.append("2025-06-18");
		versions.append("2025-03-26");

		return versions;
	}

	bool
	isLegacyVersion (std::string_view version) noexcept
	{
		return version == "2025-11-25" || version == "2025-06-18" || version == "2025-03-26";
	}

	const std::string &
	instructions () noexcept
	{
		static const std::string text{
			"Drives a RUNNING Ovalis engine: every tool is one of its console commands, executed on the engine's main thread between two frames. "
			"The world is Y-UP (a lookAt target with a higher Y looks up). "
			"Call SceneManager_targetActiveScene before the node and entity tools. "
			"Renderer_screenshot returns the next presented frame as an image at full resolution (reduced to " + std::to_string(ImageLongEdgeLimit) +
			" px on its long edge only when it is larger, and its text then says so) plus the path of the full-resolution PNG. "
			"A setting written with Settings_set is usually read at launch only. "
			"Tools with readOnlyHint change nothing."};

		return text;
	}

	Json::Value
	makeResult (const Json::Value & id, Json::Value result, bool extras)
	{
		if ( extras )
		{
			Json::Value serverInfo{Json::objectValue};
			serverInfo["name"] = ServerName;
			serverInfo["version"] = ServerVersion;

			result["resultType"] = "complete";
			result["_meta"][ServerInfoKey] = std::move(serverInfo);
		}

		Json::Value message{Json::objectValue};
		message["jsonrpc"] = "2.0";
		message["id"] = id;
		message["result"] = std::move(result);

		return message;
	}

	Json::Value
	makeError (const Json::Value & id, int code, const std::string & message, const Json::Value & data)
	{
		Json::Value error{Json::objectValue};
		error["code"] = code;
		error["message"] = message;

		if ( !data.isNull() )
		{
			error["data"] = data;
		}

		Json::Value envelope{Json::objectValue};
		envelope["jsonrpc"] = "2.0";
		envelope["id"] = id;
		envelope["error"] = std::move(error);

		return envelope;
	}

	std::string
	serialize (const Json::Value & value)
	{
		std::string text;
		appendCompact(text, value);
		repairUTF8(text);

		return text;
	}

	std::string
	decodeHeaderValue (std::string_view value)
	{
		constexpr std::string_view prefix{"=?base64?"};
		constexpr std::string_view suffix{"?="};

		if ( value.size() < prefix.size() + suffix.size() || !value.starts_with(prefix) || !value.ends_with(suffix) )
		{
			return std::string{value};
		}

		return Base::String::decodeBase64(value.substr(prefix.size(), value.size() - prefix.size() - suffix.size()));
	}
}
