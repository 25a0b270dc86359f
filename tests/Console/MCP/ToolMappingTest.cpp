/*
 * Exercises the path from a tree of console commands to MCP tools and back to JSON-RPC answers.
 * Command paths become tool names and definitions, JSON arguments become positional console
 * arguments that run through the command's binding, and the outputs become content items wrapped
 * in an envelope. The fixture tests share a small tree that SetUp() registers before
 * collectTools() walks the controller, while the plain tests call the mapping functions on values
 * they build themselves. Many expectations compare exact message text or exact JSON, so rewording
 * a refusal in the mapping means changing it here too. Image tests work on real PNG files in a
 * scratch directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

#include "Base/FastJSON.hpp"
#include "Base/MemoryStream.hpp"
#include "Base/PixelFactory/FileFormatPNG.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Base/String.hpp"
#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Console;
using namespace Ovl::Console::MCP;
using Ovl::Base::Severity;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TestControllable;

namespace
{
	// Text that does not parse gives a null value, not a test failure. A broken literal in an
	// expectation therefore shows up as an unexpected null in the comparison that uses it.
	Json::Value
	parse (const std::string & text)
	{
		auto value = Ovl::Base::FastJSON::getRootFromString(text, 64, false);

		return value ? *value : Json::Value{};
	}

	/* Writes a grey image of the given size as a PNG file and returns its path. */
	std::filesystem::path
	writePNG (const ScratchDirectory & directory, const std::string & name, uint32_t width, uint32_t height)
	{
		using namespace Ovl::Base::PixelFactory;

		// The callers look at the size only, so no pixel is set here.
		Pixmap< uint8_t > image{width, height, ChannelMode::Grayscale};
		std::vector< std::byte > bytes;
		// The stream writes into the vector above it, which is declared first so that it outlives
		// the stream and can be read once the encoder is done.
		Ovl::Base::IO::MemoryStream stream{bytes};
		// EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
		// in a function that returns a path.
		EXPECT_TRUE(FileFormatPNG< uint8_t >{}.writeStream(stream, image, WriteOptions{}));

		// The length is passed explicitly because PNG data holds zero bytes, and a view built from
		// the pointer alone would end at the first of them.
		return directory.write(name, std::string_view{reinterpret_cast< const char * >(bytes.data()), bytes.size()});
	}

	/* An output naming an image file, as the screenshot commands answer. */
	Output
	imageOutput (const std::filesystem::path & path, const char * message)
	{
		Output output{Severity::Success, message};
		output.kind = OutputKind::Image;
		output.mimeType = "image/png";
		// The output carries the path and no pixels. The file is read when the result is built, so
		// it has to exist until then; a path without a file ends as a text item that gives the
		// reason.
		output.path = path.string();

		return output;
	}

	/* Reads the size of a PNG from its header. */
	std::pair< uint32_t, uint32_t >
	pngSize (const std::string & bytes)
	{
		// A PNG opens with an 8-byte signature whose letters stand at offset 1, then the IHDR
		// chunk with the width in bytes 16 to 19 and the height in bytes 20 to 23. That makes 24
		// bytes the least that can be read. Anything else gives {0, 0}, a size no valid PNG has,
		// so the comparison fails without reading past the end.
		if ( bytes.size() < 24 || bytes.substr(1, 3) != "PNG" )
		{
			return {0, 0};
		}

		const auto read = [&bytes] (size_t offset) {
			uint32_t value = 0;
			for ( size_t index = 0; index < 4; ++index )
			{
				// PNG stores its integers with the highest byte first: 00 00 06 20 gives 6 * 256 +
				// 32 = 1568. The cast to uint8_t is needed because char may be signed, and a byte
				// from 0x80 up would then be sign-extended over the bits already gathered.
				value = (value << 8U) | static_cast< uint8_t >(bytes[offset + index]);
			}
			return value;
		};

		return {read(16), read(20)};
	}

	/* A console tree: Core with services below it, one command per interesting shape. */
	class ToolMappingTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// The comma separates two names of one command. The tests expect a single tool for
				// it, under the first name.
				scenes.bindCommand("targetActiveScene,target", "Selects the active scene.", CommandHint::Idempotent,
					[] (std::string name) { return CommandResult::success("scene " + name); }, Parameter{"name", "The scene's name."});
				// One required value, one with a default and one list, so that a single command
				// covers the three ways a parameter can appear in a schema. The answer prints the
				// width, the scale and the number of tags, which lets a test see what reached the
				// lambda.
				renderer.bindCommand("screenshot", "Takes a screenshot.", CommandHint::ReadOnly | CommandHint::Idempotent,
					[] (int32_t width, float scale, std::vector< std::string > tags) {
						return CommandResult::success(std::to_string(width) + " " + std::to_string(scale) + " " + std::to_string(tags.size()));
					},
					Parameter{"width", "Width in pixels."}, Parameter{"scale", "Scale factor.", 0.1F}, Parameter{"tags", "Tags."});
				// A fatal failure in SetUp() keeps GoogleTest from running the test body, so no
				// test works on a half-registered tree.
				ASSERT_TRUE(scenes.registerToObject(core));
				ASSERT_TRUE(renderer.registerToObject(core));
				ASSERT_TRUE(core.registerToConsole(controller));
			}

			// Compares the whole name and gives nullptr when no tool has it. The pointer leads
			// into the vector passed in, so that vector must stay alive and unchanged while the
			// result is used.
			const Tool *
			find (const std::vector< Tool > & tools, const std::string & name)
			{
				for ( const auto & tool : tools )
				{
					if ( tool.name == name )
					{
						return &tool;
					}
				}

				return nullptr;
			}

			// Members are destroyed in reverse order of declaration: the services go first, then
			// core, and the controller they are registered with goes last.
			Controller controller;
			TestControllable core{"Core"};
			TestControllable scenes{"SceneManagerService"};
			TestControllable renderer{"RendererService"};
	};
}

// A leading "Core" goes when something follows it, and dots become underscores. A "Service" ending
// is cut from the object names, but neither from the command's own name nor where nothing would be
// left. So "Core.AudioService.MixerService.setService" becomes "Audio_Mixer_setService", while
// "Core.Service.x" keeps "Service", and "Other.Core.x" keeps "Core" because it is not in front.
TEST(ToolMappingNameTest, ConsolePathsBecomeToolNames)
{
	const struct
	{
		const char * path;
		const char * name;
	} cases[] = {
		{"Core.SceneManagerService.targetActiveScene", "SceneManager_targetActiveScene"},
		{"Core.RendererService.screenshot", "Renderer_screenshot"},
		{"Core", "Core"},
		{"Core.help", "help"},
		{"Core.Service.x", "Service_x"},
		{"Other.Core.x", "Other_Core_x"},
		{"Core.AudioService.MixerService.setService", "Audio_Mixer_setService"},
		{"Core.XService.y", "X_y"},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(toolName(entry.path), entry.name) << entry.path;
	}
}

TEST(ToolMappingNameTest, ValidNamesHaveOneToFortyNineSafeCharacters)
{
	EXPECT_TRUE(isValidToolName("a"));
	EXPECT_TRUE(isValidToolName("Scene-Manager_target9"));
	// The pair of 49 and 50 characters pins the limit on both sides.
	EXPECT_TRUE(isValidToolName(std::string(49, 'x')));
	EXPECT_FALSE(isValidToolName(std::string(50, 'x')));
	EXPECT_FALSE(isValidToolName(""));

	// The dot is refused, so a console path of several parts is no valid tool name until it is
	// mapped. The accented letter is two UTF-8 bytes, both outside ASCII.
	for ( const char * name : {"a.b", "a b", "a/b", "caf\xC3\xA9", "a:b"} )
	{
		EXPECT_FALSE(isValidToolName(name)) << name;
	}
}

TEST_F(ToolMappingTest, CollectsEachCommandOnceSortedByName)
{
	std::vector< std::string > skipped;
	// The vector passed in receives one reason for each command left out, so an empty one means
	// that nothing was dropped.
	const auto tools = collectTools(controller, skipped);

	EXPECT_TRUE(skipped.empty());
	ASSERT_EQ(tools.size(), 2U);
	// "Renderer" comes before "SceneManager" although the scene service is registered first: the
	// order is that of the names. The path stays the full console path, with the "Service" ending
	// that the name lost.
	EXPECT_EQ(tools[0].name, "Renderer_screenshot");
	EXPECT_EQ(tools[0].path, "Core.RendererService.screenshot");
	EXPECT_EQ(tools[1].name, "SceneManager_targetActiveScene");
	ASSERT_NE(tools[1].command, nullptr);
	EXPECT_EQ(tools[1].command->description, "Selects the active scene.");
}

TEST_F(ToolMappingTest, CollidingAndInvalidNamesAreSkippedWithReasons)
{
	/* "Core.Renderer" maps to the same tool names as "Core.RendererService". */
	TestControllable twin{"Renderer"};
	twin.bindCommand("screenshot", "Another screenshot.", CommandHint::None, [] { return CommandResult::success("x"); });
	// Fifty characters break the limit of 49 even before the "Renderer_" prefix is added.
	const std::string longName(50, 'n');
	twin.bindCommand(longName, "Too long.", CommandHint::None, [] { return CommandResult::success("x"); });
	ASSERT_TRUE(twin.registerToObject(core));

	std::vector< std::string > skipped;
	const auto tools = collectTools(controller, skipped);

	// Both sides of a collision are dropped, not just the later one, so the name never silently
	// stands for one of two commands. Only the scene command is left.
	ASSERT_EQ(tools.size(), 1U);
	EXPECT_EQ(tools[0].name, "SceneManager_targetActiveScene");

	// The messages follow the order of the console paths: within "Core.Renderer" the long name
	// starts with 'n' and precedes "screenshot", and the '.' after "Renderer" sorts before the 'S'
	// of "RendererService".
	const std::vector< std::string > expected{
		"'Core.Renderer." + longName + "' \u2192 'Renderer_" + longName + "': not a valid tool name (1 to 49 characters of A-Za-z0-9_-).",
		"'Core.Renderer.screenshot' \u2192 'Renderer_screenshot': the name collides with another command.",
		"'Core.RendererService.screenshot' \u2192 'Renderer_screenshot': the name collides with another command.",
	};
	EXPECT_EQ(skipped, expected);
}

TEST_F(ToolMappingTest, DefinitionCarriesSchemaDefaultsAndHints)
{
	std::vector< std::string > skipped;
	const auto tools = collectTools(controller, skipped);
	const auto * screenshot = find(tools, "Renderer_screenshot");
	ASSERT_NE(screenshot, nullptr);

	const auto definition = toolDefinition(*screenshot);
	// The integer's bounds are those of a signed 32-bit value, -2^31 and 2^31 - 1. The default
	// reads 0.10000000149011612 because 0.1F is widened to a double, and that is the value a float
	// really holds for 0.1. Only "width" is required: "scale" has a default, and "tags" may be
	// left empty.
	const auto expected = parse(R"({
		"name": "Renderer_screenshot",
		"title": "Core.RendererService.screenshot",
		"description": "Takes a screenshot.",
		"inputSchema": {
			"type": "object",
			"properties": {
				"width": {"type": "integer", "minimum": -2147483648, "maximum": 2147483647, "description": "Width in pixels."},
				"scale": {"type": "number", "description": "Scale factor.", "default": 0.10000000149011612},
				"tags": {"type": "array", "items": {"type": "string"}, "description": "Tags."}
			},
			"required": ["width"],
			"additionalProperties": false
		},
		"annotations": {"readOnlyHint": true, "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}
	})");
	EXPECT_EQ(definition, expected) << serialize(definition);
	// The comparison above works on parsed values, so this one looks at the digits as they are
	// written.
	EXPECT_NE(serialize(definition).find(R"("default":0.10000000149011612)"), std::string::npos);
}

TEST_F(ToolMappingTest, DefinitionWithoutParametersHasNoRequiredListAndHidesSecretDefaults)
{
	TestControllable vault{"VaultService"};
	// No flag marks this parameter as secret; the binding gives just its name, description and
	// default.
	vault.bindCommand("open", "Opens.", CommandHint::Destructive,
		[] (std::string accessToken) { return CommandResult::success(accessToken); },
		Parameter{"accessToken", "The token.", "hunter2"});
	vault.bindCommand("close", "Closes.", CommandHint::None, [] { return CommandResult::success("closed"); });
	ASSERT_TRUE(vault.registerToObject(core));

	std::vector< std::string > skipped;
	const auto tools = collectTools(controller, skipped);

	const auto * close = find(tools, "Vault_close");
	ASSERT_NE(close, nullptr);
	// The plain auto copies the schema out of the temporary definition, which is gone at the end
	// of the statement.
	const auto closeSchema = toolDefinition(*close)["inputSchema"];
	// The key is left out altogether, not written as an empty array, whereas "properties" stays as
	// an empty object. The isObject() check matters because empty() would also hold for a null
	// value.
	EXPECT_FALSE(closeSchema.isMember("required"));
	EXPECT_TRUE(closeSchema["properties"].isObject());
	EXPECT_TRUE(closeSchema["properties"].empty());

	const auto * open = find(tools, "Vault_open");
	ASSERT_NE(open, nullptr);
	const auto definition = toolDefinition(*open);
	EXPECT_TRUE(definition["annotations"]["destructiveHint"].asBool());
	EXPECT_FALSE(definition["inputSchema"]["properties"]["accessToken"].isMember("default"));
	// Checking the "default" key alone would miss a value that leaks through another field, so the
	// whole serialized definition is searched.
	EXPECT_EQ(serialize(definition).find("hunter2"), std::string::npos);
}

/* A list that may not be empty (openFiles of no file is refused) is required, with one item at least; another list is not. */
TEST_F(ToolMappingTest, AListThatNeedsOneValueIsRequired)
{
	TestControllable files{"FilesService"};
	files.bindCommand("open", "Opens.", CommandHint::None,
		[] (const std::vector< std::string > & filepaths) { return CommandResult::success(std::to_string(filepaths.size())); },
		Parameter{"filepaths", "The files."}.needingOne());
	ASSERT_TRUE(files.registerToObject(core));

	std::vector< std::string > skipped;
	const auto tools = collectTools(controller, skipped);
	const auto * open = find(tools, "Files_open");
	ASSERT_NE(open, nullptr);

	const auto schema = toolDefinition(*open)["inputSchema"];
	EXPECT_EQ(schema["required"], parse(R"(["filepaths"])")) << serialize(schema);
	// JsonCpp compares the type along with the value, so "minItems" has to be a signed integer to
	// equal this one.
	EXPECT_EQ(schema["properties"]["filepaths"]["minItems"], Json::Value{1}) << serialize(schema);

	// The fixture's list was bound without needingOne() and serves as the counterpart.
	const auto screenshot = toolDefinition(*find(tools, "Renderer_screenshot"))["inputSchema"];
	EXPECT_FALSE(screenshot["properties"]["tags"].isMember("minItems"));

	/* The refusal of a guessed name says it as well. */
	std::vector< Argument > arguments;
	std::string error;
	// The refusal describes the parameter as "string array, required"; the second word comes from
	// needingOne(), as it does in the schema.
	EXPECT_FALSE(jsonToArguments(open->command->parameters, parse(R"({"files": ["/a.obj"]})"), arguments, error));
	EXPECT_EQ(error, "Unknown argument 'files': did you mean 'filepaths' ? The tool takes: filepaths (string array, required).");
}

TEST(ToolMappingSchemaTest, ScalarSchemas)
{
	// "Any" covers the four scalar kinds and leaves out arrays and objects, which scalarArgument()
	// refuses as well.
	EXPECT_EQ(scalarSchema(ParameterType::Any), parse(R"({"type": ["boolean", "integer", "number", "string"]})"));
	EXPECT_EQ(scalarSchema(ParameterType::Boolean), parse(R"({"type": "boolean"})"));
	EXPECT_EQ(scalarSchema(ParameterType::Float), parse(R"({"type": "number"})"));
	EXPECT_EQ(scalarSchema(ParameterType::String), parse(R"({"type": "string"})"));
	// A value without a schema of its own gives an empty object, which JSON Schema reads as no
	// constraint, and not null.
	EXPECT_EQ(scalarSchema(static_cast< ParameterType >(9)), Json::Value{Json::objectValue});
}

TEST(ToolMappingArgumentTest, ScalarValuesConvertByTheirJSONType)
{
	// Whole numbers count as integers even when written as 3.0. The limits are tight:
	// -2147483648.0 passes and 2147483648.0 is one too many. 1e20 lies beyond even 64-bit integers
	// and becomes a float. For floats, 1e39 exceeds the largest value, about 3.4e38, and 5e-324 or
	// -1e-46 would collapse to zero, while 1.5e-45 still fits just above the smallest subnormal.
	// NaN and infinity have no JSON notation, so they are built directly.
	const struct
	{
		Json::Value value;
		// Undefined doubles as the mark of a refusal: the loop derives the expected return value
		// from it.
		ArgumentType type;
		const char * error;
	} cases[] = {
		{Json::Value{true}, ArgumentType::Boolean, ""},
		{Json::Value{3}, ArgumentType::Integer, ""},
		{Json::Value{3.0}, ArgumentType::Integer, ""},
		{Json::Value{-2147483648.0}, ArgumentType::Integer, ""},
		{Json::Value{2.5}, ArgumentType::Float, ""},
		{Json::Value{1e20}, ArgumentType::Float, ""},
		{Json::Value{"text"}, ArgumentType::String, ""},
		{Json::Value{2147483648.0}, ArgumentType::Undefined, "Argument 'p' is outside the 32-bit integer range."},
		{Json::Value{Json::UInt64{18446744073709551615ULL}}, ArgumentType::Undefined, "Argument 'p' is outside the 32-bit integer range."},
		{Json::Value{1e39}, ArgumentType::Undefined, "Argument 'p' is outside the 32-bit floating point range."},
		{Json::Value{5e-324}, ArgumentType::Undefined, "Argument 'p' is outside the 32-bit floating point range."},
		{Json::Value{-1e-46}, ArgumentType::Undefined, "Argument 'p' is outside the 32-bit floating point range."},
		{Json::Value{1.5e-45}, ArgumentType::Float, ""},
		{Json::Value{std::nan("")}, ArgumentType::Undefined, "Argument 'p' is not a finite number."},
		{Json::Value{-std::numeric_limits< double >::infinity()}, ArgumentType::Undefined, "Argument 'p' is not a finite number."},
		{Json::Value{}, ArgumentType::Undefined, "Argument 'p' must be a boolean, a number or a string."},
		{Json::Value{Json::arrayValue}, ArgumentType::Undefined, "Argument 'p' must be a boolean, a number or a string."},
		{Json::Value{Json::objectValue}, ArgumentType::Undefined, "Argument 'p' must be a boolean, a number or a string."},
	};

	for ( const auto & entry : cases )
	{
		// A fresh argument for each case, so that a refusal can be seen to leave it undefined.
		Argument argument;
		std::string error;
		const bool converted = scalarArgument(entry.value, "p", argument, error);

		EXPECT_EQ(converted, entry.type != ArgumentType::Undefined) << entry.value.toStyledString();
		EXPECT_EQ(argument.type(), entry.type) << entry.value.toStyledString();
		EXPECT_EQ(error, entry.error) << entry.value.toStyledString();
		EXPECT_TRUE(argument.sourceText().empty());
	}
}

TEST_F(ToolMappingTest, ArgumentsFollowTheSignatureAndRunThroughTheBinding)
{
	std::vector< std::string > skipped;
	const auto tools = collectTools(controller, skipped);
	const auto * screenshot = find(tools, "Renderer_screenshot");
	ASSERT_NE(screenshot, nullptr);
	// The command is reached through the vector of tools, which has to stay in scope as long as
	// the reference is used.
	const auto & command = *screenshot->command;

	/* 3.0 for the integer and 3 for the float: the console converts further. */
	std::vector< Argument > arguments;
	std::string error;
	ASSERT_TRUE(jsonToArguments(command.parameters, parse(R"({"width": 3.0, "scale": 3, "tags": ["a", "b"]})"), arguments, error)) << error;
	// Arguments are positional and a list spreads over the end: the width, the scale and one
	// argument for each of the two tags.
	ASSERT_EQ(arguments.size(), 4U);
	EXPECT_EQ(arguments[0].type(), ArgumentType::Integer);
	EXPECT_EQ(arguments[1].type(), ArgumentType::Integer);

	std::vector< Output > outputs;
	// This is the binding made in SetUp(), so the converted values go through the console's own
	// conversion into the lambda's parameter types.
	ASSERT_TRUE(command.binding(arguments, outputs));
	ASSERT_EQ(outputs.size(), 1U);
	// The width, the integer 3 turned into a float and printed with six decimals, then the number
	// of tags.
	EXPECT_EQ(outputs[0].message, "3 3.000000 2");

	/* An absent optional in the middle stays empty so that its default applies; trailing empties go. */
	ASSERT_TRUE(jsonToArguments(command.parameters, parse(R"({"width": 7, "scale": null})"), arguments, error));
	// A null counts as absent, so just the width is left. The vector still held four arguments
	// from the call before, which shows that jsonToArguments() starts over and does not append.
	ASSERT_EQ(arguments.size(), 1U);
	ASSERT_TRUE(jsonToArguments(command.parameters, parse(R"({"width": 7, "tags": ["x"]})"), arguments, error));
	// The width, an empty place for the scale, and the tag. Without the empty place "x" would
	// slide into the position of the scale.
	ASSERT_EQ(arguments.size(), 3U);
	EXPECT_EQ(arguments[1].type(), ArgumentType::Undefined);
	// Cleared so that the first entry read below is the answer to this call and not the earlier
	// one.
	outputs.clear();
	ASSERT_TRUE(command.binding(arguments, outputs));
	EXPECT_EQ(outputs[0].message, "7 0.100000 1");

	/* A whole number past the 32-bit integers is a float for the float parameter (the integer's is refused below). */
	for ( const auto * json : {R"({"width": 1, "scale": 10000000000})", R"({"width": 1, "scale": -18446744073709551615})", R"({"width": 1, "scale": 18446744073709551616})"} )
	{
		// The three values are above the 32-bit range, near the end of the 64-bit one on the
		// negative side, and 2^64, which no 64-bit integer holds.
		ASSERT_TRUE(jsonToArguments(command.parameters, parse(json), arguments, error)) << json << ": " << error;
		ASSERT_EQ(arguments.size(), 2U) << json;
		EXPECT_EQ(arguments[1].type(), ArgumentType::Float) << json;
		// The expected value takes the route from double to float, so an exact comparison holds
		// even where digits are lost: -18446744073709551615 turns into -2^64 on the way.
		EXPECT_EQ(arguments[1].get< float >(), static_cast< float >(parse(json)["scale"].asDouble())) << json;
	}

	/* No arguments at all. */
	ASSERT_TRUE(jsonToArguments(command.parameters, Json::Value{}, arguments, error));
	// The call succeeds although the width is required: jsonToArguments() converts what is there
	// and does not check that required values are present.
	EXPECT_TRUE(arguments.empty());
}

TEST_F(ToolMappingTest, ArgumentRefusals)
{
	std::vector< std::string > skipped;
	const auto tools = collectTools(controller, skipped);
	const auto & parameters = find(tools, "Renderer_screenshot")->command->parameters;

	// JsonCpp keeps the members of an object sorted by key, which is why the refusal lists "size",
	// "tag" and "w" although the text starts with "w". For a bad element inside a list, the
	// message names the parameter and not the position.
	const struct
	{
		const char * json;
		const char * error;
	} cases[] = {
		{R"([1, 2])", "'arguments' must be an object."},
		{R"({"width": 1, "height": 2})", "Unknown argument 'height'. The tool takes: width (integer, required), scale (float), tags (string array)."},
		/* Every unknown argument is named, each with its guess. */
		{R"({"w": 1, "size": 2, "tag": ["a"]})", "Unknown argument 'size'. Unknown argument 'tag': did you mean 'tags' ? Unknown argument 'w': did you mean 'width' ? The tool takes: width (integer, required), scale (float), tags (string array)."},
		{R"({"width": 1, "tags": "a"})", "Argument 'tags' must be an array."},
		{R"({"width": 1, "tags": ["a", {}]})", "Argument 'tags' must be a boolean, a number or a string."},
		{R"({"width": 2147483648})", "Argument 'width' is outside the 32-bit integer range."},
		{R"({"scale": 1e39})", "Argument 'scale' is outside the 32-bit floating point range."},
		{R"({"width": 1, "scale": 5e-324})", "Argument 'scale' is outside the 32-bit floating point range."},
	};

	for ( const auto & entry : cases )
	{
		std::vector< Argument > arguments;
		std::string error;
		EXPECT_FALSE(jsonToArguments(parameters, parse(entry.json), arguments, error)) << entry.json;
		EXPECT_EQ(error, entry.error) << entry.json;
	}

	std::vector< Argument > arguments;
	std::string error;
	// With no parameters to match, the shape of the arguments is still checked first.
	EXPECT_FALSE(jsonToArguments({}, Json::Value{"text"}, arguments, error));
	EXPECT_EQ(error, "'arguments' must be an object.");
	// A tool without parameters has nothing to list, so the refusal ends with a sentence of its
	// own.
	EXPECT_FALSE(jsonToArguments({}, parse(R"({"x": 1})"), arguments, error));
	EXPECT_EQ(error, "Unknown argument 'x'. The tool takes no argument.");
}

/*
 * An unknown argument names the parameter it was likely meant for: a misspelling (String::nearestName()), or the words a
 * client guessed around a parameter's name (a qualifier before it, a word left out after it, another letter case). A
 * name that fits no parameter, or several by words, keeps the plain refusal.
 */
TEST(ToolMappingGuessTest, UnknownArgumentsNameTheParameterMeant)
{
	/* createScene's signature. */
	const std::vector< Parameter > scene{Parameter{"name", ""}, Parameter{"boundary", ""}, Parameter{"cameraNode", ""}, Parameter{"camX", ""},
		Parameter{"camY", ""}, Parameter{"camZ", ""}, Parameter{"backgroundName", ""}, Parameter{"groundMaterial", ""}};
	// Both names begin with the word "ground", which makes that word alone ambiguous, while a
	// misspelling of the longer name is still close to just one of them.
	const std::vector< Parameter > ground{Parameter{"groundMaterial", ""}, Parameter{"groundLevel", ""}};
	const std::vector< Parameter > files{Parameter{"filepaths", ""}};
	const std::vector< Parameter > color{Parameter{"entity", ""}, Parameter{"red", ""}, Parameter{"green", ""}, Parameter{"blue", ""}};
	const std::vector< Parameter > point{Parameter{"node", ""}, Parameter{"x", ""}, Parameter{"y", ""}, Parameter{"z", ""}};
	const std::vector< Parameter > size{Parameter{"width", ""}, Parameter{"height", ""}};

	// Words are told apart by a capital or an underscore: "sceneName" and "scene_name" contain the
	// word "name", but "filename" does not. A group such as "color" is answered with all three of
	// its parameters at once, so it needs a tool that has them.
	const struct
	{
		const std::vector< Parameter > * parameters;
		const char * argument;
		const char * error;
	} cases[] = {
		{&scene, "sceneName", "Unknown argument 'sceneName': did you mean 'name' ?"},
		{&scene, "scene_name", "Unknown argument 'scene_name': did you mean 'name' ?"},
		{&scene, "nmae", "Unknown argument 'nmae': did you mean 'name' ?"},
		{&scene, "boundry", "Unknown argument 'boundry': did you mean 'boundary' ?"},
		{&scene, "camera", "Unknown argument 'camera': did you mean 'cameraNode' ?"},
		{&scene, "background", "Unknown argument 'background': did you mean 'backgroundName' ?"},
		{&scene, "CAMY", "Unknown argument 'CAMY': did you mean 'camY' ?"},
		/* Not a word of its own, too far, or too long to compare. */
		{&scene, "filename", "Unknown argument 'filename'."},
		{&scene, "cameraX", "Unknown argument 'cameraX'."},
		{&scene, "", "Unknown argument ''."},
		{&scene, "a", "Unknown argument 'a'."},
		{&scene, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaName", "Unknown argument 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaName'."},
		/* Two parameters start with the word. */
		{&ground, "ground", "Unknown argument 'ground'."},
		{&ground, "groundLevl", "Unknown argument 'groundLevl': did you mean 'groundLevel' ?"},
		/* The names AI clients use for a list of files, a colour, a point and a size, when the tool has those parameters. */
		{&files, "files", "Unknown argument 'files': did you mean 'filepaths' ?"},
		{&files, "paths", "Unknown argument 'paths': did you mean 'filepaths' ?"},
		{&files, "path", "Unknown argument 'path': did you mean 'filepaths' ?"},
		{&color, "r", "Unknown argument 'r': did you mean 'red' ?"},
		{&color, "G", "Unknown argument 'G': did you mean 'green' ?"},
		{&color, "b", "Unknown argument 'b': did you mean 'blue' ?"},
		{&color, "color", "Unknown argument 'color': did you mean 'red', 'green' and 'blue' ?"},
		{&point, "position", "Unknown argument 'position': did you mean 'x', 'y' and 'z' ?"},
		{&size, "size", "Unknown argument 'size': did you mean 'width' and 'height' ?"},
		{&size, "w", "Unknown argument 'w': did you mean 'width' ?"},
		{&size, "h", "Unknown argument 'h': did you mean 'height' ?"},
		/* A guess of parameters the tool lacks is no guess. */
		{&scene, "position", "Unknown argument 'position'."},
		{&size, "color", "Unknown argument 'color'."},
	};

	for ( const auto & entry : cases )
	{
		Json::Value arguments{Json::objectValue};
		// The value does not matter, since the refusal is about the name.
		arguments[entry.argument] = 1;
		std::vector< Argument > converted;
		std::string error;
		EXPECT_FALSE(jsonToArguments(*entry.parameters, arguments, converted, error)) << entry.argument;
		/* The refusal goes on with the parameters the tool takes. */
		EXPECT_EQ(error.substr(0, error.find(" The tool takes: ")), entry.error) << entry.argument;
		// If the list of parameters were missing, the cut above would keep the whole message and
		// still match, so the list is checked on its own. These parameters have neither a bound
		// type nor a default, hence "any, required"; for the size the text goes on with "width
		// (any, required)".
		EXPECT_NE(error.find(" The tool takes: " + (*entry.parameters)[0].name() + " (any, required)"), std::string::npos) << error;
	}
}

TEST(ToolMappingMemberTest, MembersOfAnythingAreSafe)
{
	const auto object = parse(R"({"s": "text", "b": true, "n": 1})");

	EXPECT_EQ(member(object, "s"), Json::Value{"text"});
	EXPECT_TRUE(member(object, "missing").isNull());
	// JsonCpp treats looking up a key in a string or an array as an error, so member() has to
	// check the type before it looks.
	EXPECT_TRUE(member(Json::Value{"string"}, "s").isNull());
	EXPECT_TRUE(member(Json::Value{Json::arrayValue}, "s").isNull());
	// The addresses are compared, not the values: both misses refer to one shared null. The
	// reference therefore does not depend on the temporary that was passed in.
	EXPECT_EQ(&member(Json::Value{}, "a"), &member(object, "missing"));
	EXPECT_EQ(stringMember(object, "s"), "text");
	// A number is not turned into text; a member of another type reads like a missing one.
	EXPECT_EQ(stringMember(object, "n"), "");
	EXPECT_TRUE(boolMember(object, "b", false));
	EXPECT_TRUE(boolMember(object, "n", true));
	// The third argument is what comes back when there is no such member.
	EXPECT_FALSE(boolMember(Json::Value{}, "b", false));
}

TEST(ToolMappingResultTest, OutputsBecomeContentItems)
{
	std::vector< Output > outputs;
	outputs.emplace_back(Severity::Info, "plain");
	outputs.emplace_back(Severity::Warning, "careful");
	outputs.emplace_back(Severity::Error, "broken");
	outputs.emplace_back(Severity::Fatal, "dead");
	outputs.emplace_back(Severity::Success, "done");
	outputs.emplace_back(Severity::Debug, "trace");

	Output binary{Severity::Info, "bytes"};
	binary.kind = OutputKind::Binary;
	binary.mimeType = "image/webp";
	binary.data = {1, 2, 3};
	outputs.push_back(binary);
	// push_back() copied the output, so the first one keeps its image type while this one changes.
	binary.mimeType = "application/octet-stream";
	outputs.push_back(binary);

	// Eight outputs give nine items: the binary with an image type yields an image item followed
	// by its message, the other binary only its message. Just Warning, Error and Fatal put their
	// severity before the text. The first argument is the success of the call, so false turns into
	// "isError": true.
	const auto result = callResult(false, outputs, false);
	const auto expected = parse(R"({
		"content": [
			{"type": "text", "text": "plain"},
			{"type": "text", "text": "[Warning] careful"},
			{"type": "text", "text": "[Error] broken"},
			{"type": "text", "text": "[Fatal] dead"},
			{"type": "text", "text": "done"},
			{"type": "text", "text": "trace"},
			{"type": "image", "data": "AQID", "mimeType": "image/webp"},
			{"type": "text", "text": "bytes"},
			{"type": "text", "text": "bytes"}
		],
		"isError": true
	})");
	EXPECT_EQ(result, expected) << serialize(result);
	EXPECT_FALSE(callResult(true, {}, true)["isError"].asBool());
	// Without any output the content is still present, as an empty array.
	EXPECT_TRUE(callResult(true, {}, true)["content"].isArray());
}

TEST(ToolMappingResultTest, StructuredContentIsTheFirstQualifyingJSONOutput)
{
	const auto json = [] (const char * text) {
		Output output{Severity::Info, text};
		output.kind = OutputKind::Json;
		return output;
	};

	/* An array qualifies in the current era only; a later object may still qualify. */
	const std::vector< Output > outputs{json("not json"), json("[1, 2]"), json(R"({"a": 1})"), json(R"({"b": 2})")};

	// The legacy era wants an object: the text that does not parse and the array are passed over,
	// and the first object wins over the later one. All four outputs remain as text items
	// regardless.
	const auto legacy = callResult(true, outputs, false);
	EXPECT_EQ(legacy["structuredContent"], parse(R"({"a": 1})"));
	EXPECT_EQ(legacy["content"].size(), 4U);
	EXPECT_EQ(legacy["content"][0]["text"], "not json");

	// Here the array qualifies too and comes before both objects.
	const auto current = callResult(true, outputs, true);
	EXPECT_EQ(current["structuredContent"], parse("[1, 2]"));

	/* An array after leading white space is still an array; an object after it still qualifies. */
	const auto arrayOnly = callResult(true, {json("[3]"), json(" \r\n\t[4]")}, false);
	// With no object among the outputs the key is left out, not set to null.
	EXPECT_FALSE(arrayOnly.isMember("structuredContent"));
	EXPECT_EQ(callResult(true, {json(" \r\n\t[4]")}, true)["structuredContent"], parse("[4]"));
	EXPECT_EQ(callResult(true, {json(" \n[5]"), json(" \n{\"c\": 3}")}, false)["structuredContent"], parse(R"({"c": 3})"));
}

/* The answer written directly reads byte for byte as the result built as a value and serialized, over every kind of
 * output, both eras, both outcomes and every kind of id. */
TEST(ToolMappingAnswerTest, DirectAnswerIsTheSerializedResultByteForByte)
{
	const ScratchDirectory directory;
	const auto picture = writePNG(directory, "picture.png", 40, 30);

	const auto json = [] (std::string text) {
		Output output{Severity::Info, std::move(text)};
		output.kind = OutputKind::Json;
		return output;
	};
	// The message holds quotes that need escaping, and the five bytes are no multiple of three, so
	// their Base64 form ends with padding.
	const auto binary = [] (const char * mimeType) {
		Output output{Severity::Warning, "bytes \"b\""};
		output.kind = OutputKind::Binary;
		output.mimeType = mimeType;
		output.data = {0, 1, 2, 250, 255};
		return output;
	};
	const auto image = [] (const std::filesystem::path & path) { return imageOutput(path, "Screenshot 'a\\b' saved."); };

	// An array and not a pointer, because the text has a zero byte inside. The case below takes
	// its length from sizeof, less the terminator, and so keeps what follows that byte.
	constexpr char Controls[]{"q\" b\\ s/ \b\f\n\r\t \x01\x1F \x7F caf\xC3\xA9 \xF0\x9F\x9A\x97 nul\0end"};

	/* A listing as the scene manager writes it: a quote every few bytes. */
	std::string listing{"["};

	for ( int index = 0; index < 300; ++index )
	{
		// The comma goes before each entry but the first, so the text stays a valid JSON array and
		// also takes the way through structured content in the current era.
		listing += (index > 0 ? "," : "") + std::string{R"({"address":"Car)"} + std::to_string(index) + R"(/Wheel0","components":[],"kind":"node","name":"Wheel0"})";
	}

	listing += ']';

	const std::vector< std::pair< const char *, std::vector< Output > > > cases{
		{"nothing", {}},
		{"texts of every severity", {{Severity::Info, "plain"}, {Severity::Warning, "careful"}, {Severity::Error, "broken"}, {Severity::Fatal, "dead"}, {Severity::Success, "done"}, {Severity::Debug, "trace"}}},
		{"escapes, controls, DEL and UTF-8", {{Severity::Info, std::string{Controls, sizeof(Controls) - 1}}}},
		{"invalid UTF-8 in a message", {{Severity::Error, "cut \xE2\x82 and lone \x80"}}},
		{"an object and an array", {json("[1, 2.5]"), json(R"({"b": [true, null], "a": 0.1, "c": "\u00e9"})")}},
		{"an array after white space", {json(" \n[3]")}},
		{"not JSON", {json("{not json")}},
		{"a listing", {json(listing)}},
		{"binaries", {binary("image/webp"), binary("application/octet-stream")}},
		{"images", {image(picture), image(directory / "missing.png")}},
		/* Invalid UTF-8 beside valid messages (a MIME type), and a lone surrogate's escape in structured content. */
		{"invalid UTF-8 outside the messages", {binary("image/\xFF"), json(R"(["lone \ud800 surrogate"])")}},
	};

	// The large negative number is -(2^53 + 1), which a double cannot hold exactly, so it shows
	// whether ids are written as integers. The others are a string with a quote, one with invalid
	// UTF-8, and null.
	const std::vector< Json::Value > ids{Json::Value{1}, Json::Value{Json::Int64{-9007199254740993}}, Json::Value{"id \" \xC3\xA9"}, Json::Value{"bad \xFF id"}, Json::Value{}};

	// Eleven cases, five ids, two eras and two outcomes make 220 combinations, and each is
	// compared twice, with the messages as they are and repaired.
	for ( const auto & [name, outputs] : cases )
	{
		for ( const auto & id : ids )
		{
			for ( const bool currentEra : {false, true} )
			{
				for ( const bool success : {true, false} )
				{
					// The right side is the reference, built in three steps: the result, its
					// envelope, then the text. A change to any of these has to be matched in
					// callAnswer().
					EXPECT_EQ(callAnswer(id, success, outputs, currentEra), serialize(makeResult(id, callResult(success, outputs, currentEra), currentEra)))
						<< name << ", id " << serialize(id) << (currentEra ? ", current era" : ", legacy era") << (success ? ", success" : ", failure");

					/* The same once the messages are repaired, as the server hands them: the rest is still repaired. */
					auto repaired = outputs;

					// The repair works on a copy, since the next combinations need the messages in
					// their original state.
					for ( auto & output : repaired )
					{
						static_cast< void >(output.replaceInvalidUTF8());
					}

					// The last argument tells callAnswer() that the messages are already repaired.
					// The reference gets no such hint and must still come out the same.
					EXPECT_EQ(callAnswer(id, success, repaired, currentEra, true), serialize(makeResult(id, callResult(success, repaired, currentEra), currentEra)))
						<< name << ", messages repaired, id " << serialize(id) << (currentEra ? ", current era" : ", legacy era") << (success ? ", success" : ", failure");
				}
			}
		}
	}
}

TEST(ToolMappingImageTest, ImagesAreAttachedReducedToTheLongEdgeLimit)
{
	const ScratchDirectory directory;
	const auto large = writePNG(directory, "large.png", 2000, 1500);
	const auto small = writePNG(directory, "small.png", 40, 30);

	const auto image = [] (const std::filesystem::path & path) { return imageOutput(path, "Screenshot saved."); };

	// The long edge of the large image shrinks from 2000 to 1568, a factor of 0.784, and 1500 *
	// 0.784 gives the 1176 expected below.
	const auto result = callResult(true, {image(large), image(small), image(directory / "missing.png")}, true);
	const auto & content = result["content"];
	// Two readable images give an image item and a text item each, and the missing file gives a
	// text item alone.
	ASSERT_EQ(content.size(), 5U) << serialize(result);

	EXPECT_EQ(content[0]["type"], "image");
	EXPECT_EQ(content[0]["mimeType"], "image/png");
	const auto reduced = Ovl::Base::String::decodeBase64(content[0]["data"].asString());
	EXPECT_EQ(pngSize(reduced), (std::pair< uint32_t, uint32_t >{1568, 1176}));
	EXPECT_EQ(content[1]["text"], "Screenshot saved. (shown reduced to 1568 px on its long edge; the file is full resolution)");

	/* An image within the limit is attached as it is, and its text does not claim a reduction. */
	EXPECT_EQ(pngSize(Ovl::Base::String::decodeBase64(content[2]["data"].asString())), (std::pair< uint32_t, uint32_t >{40, 30}));
	EXPECT_EQ(content[3]["text"], "Screenshot saved.");

	EXPECT_EQ(content[4]["type"], "text");
	EXPECT_EQ(content[4]["text"], "Screenshot saved. (the image could not be attached: unable to read the image file)");

	/* The file on disk is untouched. */
	EXPECT_EQ(pngSize(ScratchDirectory::read(large)), (std::pair< uint32_t, uint32_t >{2000, 1500}));
}

TEST(ToolMappingImageTest, ExtremeAspectRatiosKeepOnePixel)
{
	const ScratchDirectory directory;
	// Scaled by 1568 / 4000, a height of 1 would come to 0.392 and vanish, so the reduction has to
	// keep at least one pixel.
	const auto strip = writePNG(directory, "strip.png", 4000, 1);

	// Starts with two stray bytes to show that the content is replaced. Were they kept in front,
	// the PNG letters would no longer stand at offset 1 and pngSize() would give {0, 0}.
	std::vector< uint8_t > bytes{9, 9};
	std::string error;
	bool wasReduced{false};
	ASSERT_TRUE(reducedPNG(strip, 1568, bytes, error, &wasReduced)) << error;
	EXPECT_EQ(pngSize(std::string{bytes.begin(), bytes.end()}), (std::pair< uint32_t, uint32_t >{1568, 1}));
	EXPECT_TRUE(wasReduced);

	/* Exactly at the limit is not a reduction. */
	const auto edge = writePNG(directory, "edge.png", 1568, 20);
	ASSERT_TRUE(reducedPNG(edge, 1568, bytes, error, &wasReduced)) << error;
	EXPECT_EQ(pngSize(std::string{bytes.begin(), bytes.end()}), (std::pair< uint32_t, uint32_t >{1568, 20}));
	// The flag was still true from the strip, so false here has to come from this call.
	EXPECT_FALSE(wasReduced);

	const auto garbage = directory.write("garbage.png", "not a png");
	// The flag is optional and is left out here. The file exists but holds no PNG, and it gets the
	// same message as a missing one.
	EXPECT_FALSE(reducedPNG(garbage, 1568, bytes, error));
	EXPECT_EQ(error, "unable to read the image file");
}

TEST(ToolMappingEnvelopeTest, ResultsErrorsAndSerialization)
{
	const auto plain = makeResult(Json::Value{7}, Json::Value{Json::objectValue}, false);
	// The keys come out in alphabetical order, as JsonCpp stores them, and not in the order they
	// were set.
	EXPECT_EQ(serialize(plain), R"({"id":7,"jsonrpc":"2.0","result":{}})");

	// The current era adds the server's details and a result type inside the result; the legacy
	// form above stays bare. The id keeps its type, so a string comes back as a string.
	const auto extras = makeResult(Json::Value{"a"}, Json::Value{Json::objectValue}, true);
	EXPECT_EQ(serialize(extras),
		R"({"id":"a","jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"ovalis-engine","version":"1.3.0"}},"resultType":"complete"}})");

	// The id is written as null and not dropped, as JSON-RPC asks when the request's id is
	// unknown. Without extra data, the "data" key does not appear.
	EXPECT_EQ(serialize(makeError(Json::Value{}, -32600, "Bad.")), R"({"error":{"code":-32600,"message":"Bad."},"id":null,"jsonrpc":"2.0"})");

	Json::Value data{Json::objectValue};
	data["requested"] = "x";
	EXPECT_EQ(serialize(makeError(Json::Value{1}, -32022, "Unsupported protocol version", data)),
		R"({"error":{"code":-32022,"data":{"requested":"x"},"message":"Unsupported protocol version"},"id":1,"jsonrpc":"2.0"})");

	/* One line, UTF-8 kept, control characters escaped. */
	Json::Value text{Json::objectValue};
	text["t"] = "caf\xC3\xA9\nline";
	EXPECT_EQ(serialize(text), "{\"t\":\"caf\xC3\xA9\\nline\"}");
}

TEST(ToolMappingVersionTest, VersionsAndInstructions)
{
	const auto versions = supportedVersions();
	// The size is asserted first because the first and last entries are read by index afterwards.
	// The newest version stands first.
	ASSERT_EQ(versions.size(), 4U);
	EXPECT_EQ(versions[0], "2026-07-28");
	EXPECT_EQ(versions[3], "2025-03-26");

	for ( const char * legacy : {"2025-11-25", "2025-06-18", "2025-03-26"} )
	{
		EXPECT_TRUE(isLegacyVersion(legacy));
	}

	// The newest version is supported but not legacy. The trailing space shows that the comparison
	// is exact, with no trimming.
	for ( const char * other : {"2026-07-28", "2024-11-05", "", "2025-11-25 "} )
	{
		EXPECT_FALSE(isLegacyVersion(other));
	}

	// Only the parts of the text that clients rely on are pinned, so the sentences between them
	// can change freely.
	EXPECT_TRUE(instructions().starts_with("Drives a RUNNING Ovalis engine"));
	EXPECT_TRUE(instructions().ends_with("Tools with readOnlyHint change nothing."));
	/* A screenshot is the full frame unless it is larger than the limit: the instructions say so, not "a reduced image". */
	EXPECT_NE(instructions().find("as an image at full resolution (reduced to 1568 px on its long edge only when it is larger"), std::string::npos) << instructions();
	EXPECT_EQ(instructions().find("a reduced image"), std::string::npos) << instructions();
}

TEST(ToolMappingHeaderTest, Base64HeaderValuesAreDecoded)
{
	const struct
	{
		const char * header;
		const char * decoded;
	} cases[] = {
		{"=?base64?UmVuZGVyZXJfc2NyZWVuc2hvdA==?=", "Renderer_screenshot"},
		{"=?base64?" "?=", ""},
		{"Renderer_screenshot", "Renderer_screenshot"},
		{"=?BASE64?UmVuZGVyZXI=?=", "=?BASE64?UmVuZGVyZXI=?="},
		{"=?base64?UmVuZGVyZXI=", "=?base64?UmVuZGVyZXI="},
		{"=?base64?=", "=?base64?="},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(decodeHeaderValue(entry.header), entry.decoded) << entry.header;
	}
}
