/*
 * Feeds small JSON fragments to the free functions that read material components, and checks the
 * value returned, the output arguments and the messages traced. parse() turns any fragment into a
 * Json::Value, and a TraceCapture opened before a call records what that call reports. Most tests
 * are tables, where an empty error text means that the call must stay silent. Between them they
 * fix what each reader leaves behind on bad input: a default, a partly read colour, an untouched
 * output or an empty optional.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/Material/Helpers.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		/** @brief Any JSON value, parsed as the member of an object (the reader takes objects). */
		Json::Value
		parse (const std::string & text)
		{
			// The text is wrapped so that its root is an object: "0.5" becomes {"v": 0.5}, and the
			// member "v" is then taken out.
			const auto root = Base::FastJSON::getRootFromString("{\"v\": " + text + "}", 64, false);
			EXPECT_TRUE(root.has_value()) << text;

			// The expectation above does not stop the test, so a fragment that fails to parse goes
			// on as a JSON null instead of dereferencing an empty optional.
			return root.has_value() ? (*root)["v"] : Json::Value{};
		}

		struct ComponentCase
		{
			const char * label;
			const char * description;
			// Passed to parseComponentBase() and returned by it when the component is missing,
			// which is how a caller makes a component optional. It has no effect once the key
			// exists.
			bool resultWhenAbsent;
			bool result;
			// Expected content of the output argument, checked for failures too.
			FillingType type;
			/** @brief The one error traced under "MaterialHelpers"; empty for none. */
			const char * error;
		};
	}

	TEST(MaterialHelpersTest, ComponentBaseReadsTypeAndDataOrNamesWhatIsWrong)
	{
		// The type is written before "Data" is examined: {"Type": "Value"} without data returns
		// false but leaves FillingType::Value behind. An earlier failure, such as a missing
		// "Type", leaves None. The type "None" also returns false, yet without an error, since it
		// is a valid way to say there is no component.
		const std::vector< ComponentCase > cases{
			{"absent, accepted", R"({})", true, true, FillingType::None, ""},
			{"absent, refused", R"({})", false, false, FillingType::None, ""},
			{"not an object", R"({"Albedo": 3})", true, false, FillingType::None, "The component 'Albedo' JSON structure is not an object !"},
			{"no type", R"({"Albedo": {"Data": 1}})", true, false, FillingType::None, "The key 'Type' from component 'Albedo' JSON structure is not present or not a string !"},
			{"type not a string", R"({"Albedo": {"Type": 3, "Data": 1}})", true, false, FillingType::None, "The key 'Type' from component 'Albedo' JSON structure is not present or not a string !"},
			{"type None", R"({"Albedo": {"Type": "None"}})", false, false, FillingType::None, ""},
			{"value without data", R"({"Albedo": {"Type": "Value"}})", true, false, FillingType::Value, "The key 'Data' from component 'Albedo' JSON structure is not present !"},
			{"value of a string", R"({"Albedo": {"Type": "Value", "Data": "1"}})", true, false, FillingType::Value, "The key 'Data' from component 'Albedo' with Type 'Value' must be numeric !"},
			{"colour of a number", R"({"Albedo": {"Type": "Color", "Data": 1}})", true, false, FillingType::Color, "The key 'Data' from component 'Albedo' with Type 'Color' must be an array !"},
			{"texture of an array", R"({"Albedo": {"Type": "Texture", "Data": [1]}})", true, false, FillingType::Texture, "The key 'Data' from component 'Albedo' must be an object !"},
			{"value", R"({"Albedo": {"Type": "Value", "Data": 0.25}})", false, true, FillingType::Value, ""},
			{"texture", R"({"Albedo": {"Type": "Texture", "Data": {"Name": "a"}}})", false, true, FillingType::Texture, ""},
		};

		for ( const auto & testCase : cases )
		{
			Tests::TraceCapture traces;
			// Starts at a value other than None, so the rows expecting None prove that the
			// function resets the argument even when the component is absent.
			FillingType type{FillingType::Texture};
			Json::Value data;

			EXPECT_EQ(parseComponentBase(parse(testCase.description), "Albedo", type, data, testCase.resultWhenAbsent), testCase.result) << testCase.label;
			EXPECT_EQ(type, testCase.type) << testCase.label;

			const std::string error{testCase.error};
			const auto errors = traces.entries();
			size_t helperErrors = 0;

			for ( const auto & entry : errors )
			{
				// Only errors under the helpers' tag are counted; a message from another source
				// does not disturb the table.
				helperErrors += entry.severity == Base::Severity::Error && entry.tag == HelpersTracerTag ? 1 : 0;
			}

			EXPECT_EQ(helperErrors, error.empty() ? 0U : 1U) << testCase.label;

			if ( !error.empty() )
			{
				// The count above shows there is one error, this shows it is the right one.
				EXPECT_EQ(traces.count(Base::Severity::Error, HelpersTracerTag, error), 1U) << testCase.label;
			}
		}
	}

	TEST(MaterialHelpersTest, ComponentBaseHandsDataOrTheWholeAutomaticComponent)
	{
		FillingType type{FillingType::None};
		Json::Value data;

		// For an ordinary component the output is the content of "Data", not the object around it.
		ASSERT_TRUE(parseComponentBase(parse(R"({"Roughness": {"Type": "Value", "Data": 0.75}})"), "Roughness", type, data, false));
		EXPECT_FLOAT_EQ(data.asFloat(), 0.75F);

		/* "Automatic" needs no "Data": the object itself is the data. */
		ASSERT_TRUE(parseComponentBase(parse(R"({"Normal": {"Type": "Automatic", "Strength": 2}})"), "Normal", type, data, false));
		EXPECT_EQ(type, FillingType::Automatic);
		EXPECT_EQ(data["Strength"].asInt(), 2);
		EXPECT_EQ(data["Type"].asString(), "Automatic");
	}

	TEST(MaterialHelpersTest, ValuesBeyondTheFloatRangeAreNotNumbers)
	{
		// 3.4e38 sits just below the largest float, about 3.403e38, so it marks the upper side of
		// the accepted range.
		const std::vector< std::pair< std::string, float > > accepted{{"0.5", 0.5F}, {"-3", -3.0F}, {"3.4e38", 3.4e38F}};

		for ( const auto & [text, expected] : accepted )
		{
			Tests::TraceCapture traces;

			EXPECT_FLOAT_EQ(parseValueComponent(parse(text)), expected) << text;
			EXPECT_TRUE(traces.entries().empty()) << text;
		}

		// The first two are valid JSON numbers that fit a double but not a float. They get the
		// same treatment as a string, a null or an array: a result of 0 and one error.
		for ( const std::string text : {"1e39", "-1e39", "\"0.5\"", "null", "[1]"} )
		{
			Tests::TraceCapture traces;

			EXPECT_EQ(parseValueComponent(parse(text)), 0.0F) << text;
			EXPECT_EQ(traces.count(Base::Severity::Error, HelpersTracerTag, "The Json value is not a finite number !"), 1U) << text;
		}
	}

	TEST(MaterialHelpersTest, ColoursReadThreeOrFourChannelsAndStopAtTheFirstBadOne)
	{
		struct ColourCase
		{
			const char * data;
			// Red, green, blue, alpha.
			std::array< float, 4 > expected;
			const char * error;
		};

		// Reading starts from opaque black and replaces channels in order. In [1, "x", 0.25] red
		// becomes 1, then index 1 stops the reading, so blue stays 0 and alpha 1 although 0.25 is
		// valid. Fewer than three elements are refused outright, and a fifth one is ignored
		// without a message.
		const std::vector< ColourCase > cases{
			{"[1, 0.5]", {0.0F, 0.0F, 0.0F, 1.0F}, "Json value is not an array or invalid !"},
			{"{\"r\": 1}", {0.0F, 0.0F, 0.0F, 1.0F}, "Json value is not an array or invalid !"},
			{"[1, 0.5, 0.25]", {1.0F, 0.5F, 0.25F, 1.0F}, ""},
			{"[1, 0.5, 0.25, 0.5, 9]", {1.0F, 0.5F, 0.25F, 0.5F}, ""},
			{"[1, \"x\", 0.25]", {1.0F, 0.0F, 0.0F, 1.0F}, "Json array #1 value is not a finite number !"},
			{"[0.5, 0.5, 1e39, 0.5]", {0.5F, 0.5F, 0.0F, 1.0F}, "Json array #2 value is not a finite number !"},
		};

		for ( const auto & testCase : cases )
		{
			Tests::TraceCapture traces;
			const auto colour = parseColorComponent(parse(testCase.data));

			EXPECT_FLOAT_EQ(colour.red(), testCase.expected[0]) << testCase.data;
			EXPECT_FLOAT_EQ(colour.green(), testCase.expected[1]) << testCase.data;
			EXPECT_FLOAT_EQ(colour.blue(), testCase.expected[2]) << testCase.data;
			EXPECT_FLOAT_EQ(colour.alpha(), testCase.expected[3]) << testCase.data;

			const std::string error{testCase.error};
			EXPECT_EQ(traces.entries().size(), error.empty() ? 0U : 1U) << testCase.data;

			if ( !error.empty() )
			{
				EXPECT_EQ(traces.count(Base::Severity::Error, HelpersTracerTag, error), 1U) << testCase.data;
			}
		}
	}

	TEST(MaterialHelpersTest, ComponentAsValueTakesNumbersAndValueObjectsOnly)
	{
		const auto description = parse(R"({"A": 0.5, "B": {"Type": "Value", "Data": 2}, "C": {"Type": "Color", "Data": [1, 1, 1]}, "D": "x", "E": 1e39})");
		// Starts at a number found nowhere in the description, so a read that changes nothing
		// cannot pass.
		float value = -1.0F;

		EXPECT_TRUE(getComponentAsValue(description, "A", value));
		EXPECT_FLOAT_EQ(value, 0.5F);
		EXPECT_TRUE(getComponentAsValue(description, "B", value));
		EXPECT_FLOAT_EQ(value, 2.0F);

		// Capturing starts here: a component of another type and an absent one are ordinary
		// answers, refused without a message.
		Tests::TraceCapture traces;

		EXPECT_FALSE(getComponentAsValue(description, "C", value));
		EXPECT_FALSE(getComponentAsValue(description, "Absent", value));
		EXPECT_TRUE(traces.entries().empty());

		EXPECT_FALSE(getComponentAsValue(description, "D", value));
		EXPECT_FALSE(getComponentAsValue(description, "E", value));
		EXPECT_EQ(traces.count(Base::Severity::Error, "Interface", "The 'E' key in Json structure is not a finite number ! "), 1U);
		// None of the four refusals wrote to the output; it still holds the 2 read from "B".
		EXPECT_FLOAT_EQ(value, 2.0F);
	}

	TEST(MaterialHelpersTest, FillingTypesAndBlendingModesAreReadByExactName)
	{
		EXPECT_EQ(getFillingTypeFromJSON(parse(R"({"Type": "None"})")), FillingType::None);
		EXPECT_EQ(getFillingTypeFromJSON(parse(R"({"Type": "Cubemap"})")), FillingType::Cubemap);

		{
			Tests::TraceCapture traces;

			// "Automatic" is not a type this function returns, although parseComponentBase()
			// accepts it. Matching is case-sensitive, and a root that is not an object gives an
			// empty optional too, all without a message.
			EXPECT_FALSE(getFillingTypeFromJSON(parse(R"({"Type": "Automatic"})")).has_value());
			EXPECT_FALSE(getFillingTypeFromJSON(parse(R"({"Type": "texture"})")).has_value());
			EXPECT_FALSE(getFillingTypeFromJSON(parse(R"(["Texture"])")).has_value());
			EXPECT_FALSE(getBlendingModeFromJSON(parse(R"({"BlendingMode": "screen"})")).has_value());
			EXPECT_FALSE(getBlendingModeFromJSON(parse(R"({"BlendingMode": 1})")).has_value());
			EXPECT_TRUE(traces.entries().empty());
		}

		EXPECT_EQ(getBlendingModeFromJSON(parse(R"({"BlendingMode": "Multiply"})")), BlendingMode::Multiply);
		EXPECT_EQ(getBlendingModeFromJSON(parse(R"({"BlendingMode": "None"})")), BlendingMode::None);

		Tests::TraceCapture traces;

		// The obsolete name is still accepted so that it loads as "Add", with a warning. The
		// lower-case "screen" above is simply unknown.
		EXPECT_EQ(getBlendingModeFromJSON(parse(R"({"BlendingMode": "Screen"})")), BlendingMode::Add);
		EXPECT_EQ(traces.count(Base::Severity::Warning, HelpersTracerTag, "The 'BlendingMode' value 'Screen' is obsolete: that operator is undefined in an HDR (nits) target and subtracts the background instead of screening it. Loading it as 'Add'. Update the material manifest."), 1U);
	}
}
