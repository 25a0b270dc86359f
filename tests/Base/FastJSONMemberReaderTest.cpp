/*
 * Runs JSON texts through MemberReader and checks both what each read answers and what it tells.
 * The fixture's readerOf() parses a text, keeps the document in the fixture and builds a reader
 * over it, whose teller files each message and its line in two vectors. The tests compare those
 * vectors whole, so an extra, missing or reordered message fails. They grow with each read, so a
 * test that reads several documents must empty the one it compares.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/FastJSONMemberReader.hpp"

using namespace Ovl::Base;
using FastJSON::MemberReader;
using Vector3 = Math::Vector< 3, float >;
using Color = PixelFactory::Color< float >;

namespace
{
	/* A document read under "/Shapes/0" of "Scene.json", each message kept with the line of the read that told it. */
	class FastJSONMemberReaderTest : public testing::Test
	{
		protected:

			MemberReader
			readerOf (const char * json, std::string path = "/Shapes/0")
			{
				auto root = FastJSON::getRootFromString(json, 16, true);
				// ASSERT_TRUE needs a void function, so a text that does not parse is recorded as
				// a failure here and the test goes on with a null value, which has no member.
				EXPECT_TRUE(root.has_value()) << json;
				m_document = root.value_or(Json::Value{});

				return {m_document, std::move(path), m_place, m_teller};
			}

			std::vector< std::string > m_messages;
			// Filled together with m_messages, so equal indices belong to the same message as long
			// as neither is cleared alone.
			std::vector< uint_least32_t > m_lines;

		private:

			// Held by the fixture, like the place and the teller, so that it outlives readerOf()
			// and stays valid while the test uses the reader.
			Json::Value m_document;
			std::string m_place{"in \"Scene.json\""};
			MemberReader::Teller m_teller = [this] (std::string_view message, const std::source_location & location) {
				m_messages.emplace_back(message);
				m_lines.push_back(location.line());
			};
	};

	// Builds the message expected for a key under the default path and place: told("Size", "a
	// finite number", "1") gives "The key '/Shapes/0/Size' in "Scene.json" must be a finite number
	// ! Using 1.". The key is inserted as it is, without escaping.
	std::string
	told (const std::string & key, const std::string & kind, const std::string & instead)
	{
		return "The key '/Shapes/0/" + key + "' in \"Scene.json\" must be " + kind + " ! Using " + instead + ".";
	}
}

/* Each kind the readers convert: a usable member is answered in silence, an unusable one told with its path, its kind and
 * what the caller uses instead, a missing one neither answered nor told. */
TEST_F(FastJSONMemberReaderTest, AValueOfTheWrongKindIsToldWithItsPathAndWhatIsUsedInstead)
{
	struct Case
	{
		const char * json;
		// Wraps the typed read, so that one table can hold reads of floats, texts, flags, vectors
		// and colours.
		std::function< std::optional< std::string > (const MemberReader &) > read;
		std::optional< std::string > expected;
		std::vector< std::string > messages;
	};

	// Turns an answer of whatever type into the text the messages would show, so a vector of 1, 2
	// and 3 compares as "[1, 2, 3]". An empty answer stays nullopt and cannot be confused with an
	// empty text.
	const auto asText = [] (const auto & value) -> std::optional< std::string > {
		if ( !value.has_value() )
		{
			return std::nullopt;
		}

		return MemberReader::shown(*value);
	};
	// The second argument of read() is only wording for the message: the answer to an unusable
	// member is nullopt, not that value.
	const auto number = [asText] (const MemberReader & reader) { return asText(reader.read< float >("Size", "1")); };
	const auto text = [asText] (const MemberReader & reader) { return asText(reader.read< std::string >("Shape", "Sphere")); };
	const auto flag = [asText] (const MemberReader & reader) { return asText(reader.read< bool >("Shadows", "false")); };
	const auto count = [asText] (const MemberReader & reader) { return asText(reader.read< unsigned int >("Cascades", "0")); };
	const auto vector = [asText] (const MemberReader & reader) { return asText(reader.read< Vector3 >("Position", "the origin")); };
	const auto color = [asText] (const MemberReader & reader) { return asText(reader.read< Color >("Color", "white")); };
	const auto finite = told("Size", "a finite number", "1");

	// A null member is present, so it is told, unlike a missing one. 1e39 is a valid double but
	// exceeds the largest float, about 3.4e38, and is refused. For the integer, 2.7 is cut to 2 in
	// silence while -2 is out of range. A message does not always mean an empty answer: the colour
	// [2, -1, 0.5] is told, yet answered as [1, 0, 0.5, 1], each channel clamped and the absent
	// alpha set to 1.
	const std::vector< Case > cases{
		{R"({"Size": 2.5})", number, "2.5", {}},
		{R"({})", number, std::nullopt, {}},
		{R"({"Size": {}})", number, std::nullopt, {finite}},
		{R"({"Size": "1e9"})", number, std::nullopt, {finite}},
		{R"({"Size": null})", number, std::nullopt, {finite}},
		{R"({"Size": 1e39})", number, std::nullopt, {finite}},
		{R"({"Size": NaN})", number, std::nullopt, {finite}},
		{R"({"Shape": "Cube"})", text, "Cube", {}},
		{R"({"Shape": []})", text, std::nullopt, {told("Shape", "a string", "Sphere")}},
		{R"({"Shadows": true})", flag, "true", {}},
		{R"({"Shadows": 1})", flag, std::nullopt, {told("Shadows", "true or false", "false")}},
		{R"({"Cascades": 2.7})", count, "2", {}},
		{R"({"Cascades": -2})", count, std::nullopt, {told("Cascades", "an integer from 0 to 4294967295", "0")}},
		{R"({"Cascades": "Infinity"})", count, std::nullopt, {told("Cascades", "an integer from 0 to 4294967295", "0")}},
		/* Numbers past the kind's are told, the first ones used; past MaxNumbersOfAVector refused unread. */
		{R"({"Position": [1, 2, 3, 4]})", vector, "[1, 2, 3]", {told("Position", "an array of three finite numbers, not of 4", "the first three ([1, 2, 3])")}},
		{R"({"Position": [1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})", vector, std::nullopt, {told("Position", "an array of three finite numbers, not of 17", "the origin")}},
		{R"({"Position": ["NaN", 3, 0]})", vector, std::nullopt, {told("Position", "an array of three finite numbers", "the origin")}},
		{R"({"Position": [1, 2]})", vector, std::nullopt, {told("Position", "an array of three finite numbers", "the origin")}},
		{R"({"Color": [2, -1, 0.5]})", color, "[1, 0, 0.5, 1]", {told("Color", "an array of three or four numbers from 0 to 1", "the colour within that range ([1, 0, 0.5, 1])")}},
		{R"({"Color": [0.5, 0.5, 0.5, 1]})", color, "[0.5, 0.5, 0.5, 1]", {}},
		{R"({"Color": {}})", color, std::nullopt, {told("Color", "an array of three or four finite numbers", "white")}},
		{R"({"Color": [1, 1, 1, 1, 1]})", color, "[1, 1, 1, 1]", {told("Color", "an array of three or four finite numbers, not of 5", "the first four ([1, 1, 1, 1])")}},
		/* A value that is no object has no member: nothing is read, nothing told. */
		{R"([{"Size": {}}])", number, std::nullopt, {}},
	};

	for ( const auto & [json, read, expected, messages] : cases )
	{
		// The cases share one fixture; without this, each case would also be compared against the
		// messages of those before it.
		m_messages.clear();

		EXPECT_EQ(read(this->readerOf(json)), expected) << json;
		EXPECT_EQ(m_messages, messages) << json;
	}
}

/* A rule's words replace the kind's, for a value of another kind and for one the rule refuses; its default is used. */
TEST_F(FastJSONMemberReaderTest, ARuleIsToldInItsOwnWords)
{
	constexpr MemberReader::Rule< float > NotNegative{"a finite number of at least 0", [] (const float & value) noexcept { return value >= 0.0F; }};
	const auto reader = this->readerOf(R"({"Intensity": -5, "Reach": "far", "Bias": 0, "Distance": 4})");

	// -5 converts to a float and is refused by the rule, whereas "far" below already fails the
	// conversion; both are told in the rule's words.
	EXPECT_EQ(reader.readOr("Intensity", 1.0F, NotNegative), 1.0F);
	EXPECT_EQ(reader.readOr("Reach", 0.0F, NotNegative), 0.0F);
	// Zero meets the rule, so the member's 0 must win over the fallback of 0.5.
	EXPECT_EQ(reader.readOr("Bias", 0.5F, NotNegative), 0.0F);
	EXPECT_EQ(reader.read("Distance", "the default", NotNegative), std::optional< float >{4.0F});
	EXPECT_EQ(reader.read("Missing", "the default", NotNegative), std::nullopt);

	const std::vector< std::string > expected{
		told("Intensity", "a finite number of at least 0", "the default (1)"),
		told("Reach", "a finite number of at least 0", "the default (0)"),
	};
	EXPECT_EQ(m_messages, expected);
}

/* What readOr() says it uses instead is the fallback as the messages print it. */
TEST_F(FastJSONMemberReaderTest, AFallbackIsToldAsTheDefaultItIs)
{
	const auto reader = this->readerOf(R"({"A": "x", "B": "x", "C": "x", "D": "x", "E": [], "F": [], "G": 5})");

	// The message shows the number with six significant digits, hence 6.371e+06, while the answer
	// is the exact fallback.
	EXPECT_EQ(reader.readOr("A", 6371000.0F), 6371000.0F);
	// The expected vector needs its own parentheses: the preprocessor does not group by braces and
	// would split the macro's arguments at the commas.
	EXPECT_EQ(reader.readOr("B", Vector3{0.0F, 10.0F, -0.5F}), (Vector3{0.0F, 10.0F, -0.5F}));
	EXPECT_EQ(reader.readOr("C", Color{1.0F, 1.0F, 1.0F, 1.0F}).red(), 1.0F);
	EXPECT_FALSE(reader.readOr("D", false));
	// The unsigned literal selects the kind read, and with it the range from 0 to 4294967295 in
	// the message.
	EXPECT_EQ(reader.readOr("E", 7U), 7U);
	// The type is named because the literal "Sphere" would not be deduced as std::string.
	EXPECT_EQ(reader.readOr< std::string >("F", "Sphere"), "Sphere");
	EXPECT_EQ(reader.readOr("G", 2.0F), 5.0F);
	EXPECT_EQ(reader.readOr("Missing", 2.0F), 2.0F);

	const std::vector< std::string > expected{
		told("A", "a finite number", "the default (6.371e+06)"),
		told("B", "an array of three finite numbers", "the default ([0, 10, -0.5])"),
		told("C", "an array of three or four finite numbers", "the default ([1, 1, 1, 1])"),
		told("D", "true or false", "the default (false)"),
		told("E", "an integer from 0 to 4294967295", "the default (7)"),
		told("F", "a string", "the default (Sphere)")};

	EXPECT_EQ(m_messages, expected);
}

/* Nested readers carry the path (RFC 6901 escapes included); an object or an array of another kind is told, a missing one
 * is not; the messages of a document without a place name only the key. */
TEST_F(FastJSONMemberReaderTest, NestedReadersCarryThePathOfWhatTheyRead)
{
	const auto reader = this->readerOf(R"({"Lights": [{"Color": 5}, 3], "Sky": [], "a/b~c": {"Yaw": []}, "Orbit": {}})", "/ExtraData");

	const auto lights = reader.member("Lights");
	// Stops the test when there is no array, since the checks below rely on its two elements.
	ASSERT_TRUE(lights.expectArray("no light"));
	ASSERT_EQ(lights.size(), 2U);
	EXPECT_EQ(lights.element(0).path(), "/ExtraData/Lights/0");
	EXPECT_TRUE(lights.element(0).expectObject("no light"));
	// Only the message matters here, so the answer is discarded explicitly.
	static_cast< void >(lights.element(0).read< Color >("Color", "white"));
	EXPECT_FALSE(lights.element(1).expectObject("no light"));
	// Index 2 is past the two elements: the reader it gives is absent, so expectObject() answers
	// false without a message.
	EXPECT_FALSE(lights.element(2).present());
	EXPECT_FALSE(lights.element(2).expectObject("no light"));

	EXPECT_FALSE(reader.member("Sky").expectObject("no sky"));
	EXPECT_FALSE(reader.member("Missing").present());
	EXPECT_FALSE(reader.member("Missing").expectObject("nothing"));
	// Orbit is an empty object and Sky an empty array: being empty does not let one pass for the
	// other.
	EXPECT_FALSE(reader.member("Orbit").expectArray("nothing"));
	// The key is given unescaped; in the path its "/" becomes "~1" and its "~" becomes "~0",
	// giving a~1b~0c.
	EXPECT_EQ(reader.member("a/b~c").readOr("Yaw", 0.0F), 0.0F);

	const std::vector< std::string > expected{
		"The key '/ExtraData/Lights/0/Color' in \"Scene.json\" must be an array of three or four finite numbers ! Using white.",
		"The key '/ExtraData/Lights/1' in \"Scene.json\" must be an object ! Using no light.",
		"The key '/ExtraData/Sky' in \"Scene.json\" must be an object ! Using no sky.",
		"The key '/ExtraData/Orbit' in \"Scene.json\" must be an array ! Using nothing.",
		"The key '/ExtraData/a~1b~0c/Yaw' in \"Scene.json\" must be a finite number ! Using the default (0)."};

	EXPECT_EQ(m_messages, expected);

	/* No place: the key alone. */
	std::vector< std::string > bare;
	const MemberReader::Teller teller = [&bare] (std::string_view message, const std::source_location &) { bare.emplace_back(message); };
	const auto document = FastJSON::getRootFromString(R"({"Tint": {}})", 16, true);
	ASSERT_TRUE(document.has_value());

	// With an empty path the reader stands at the document's root, so the key's path is "/Tint",
	// with a single slash.
	static_cast< void >(MemberReader{*document, "", "", teller}.read< Color >("Tint", "white"));
	EXPECT_EQ(bare, (std::vector< std::string >{"The key '/Tint' must be an array of three or four finite numbers ! Using white."}));
}

/* The teller is handed the line that read, not one inside the reader: a tracer limiting each call site's repetitions holds
 * one flooding key without silencing the others. */
TEST_F(FastJSONMemberReaderTest, TheTellerIsHandedTheCallSiteOfTheRead)
{
	const auto reader = this->readerOf(R"({"Size": {}, "Shape": [], "Inner": {"Yaw": []}, "Sky": 1})");

	// Each "+ 1" names the line right after it, so a read must stay directly below its line
	// constant; anything inserted between the two breaks the comparison.
	const auto sizeLine = std::source_location::current().line() + 1;
	static_cast< void >(reader.read< float >("Size", "1"));
	const auto shapeLine = std::source_location::current().line() + 1;
	static_cast< void >(reader.readOr< std::string >("Shape", "Sphere"));
	// The read goes through a nested reader, and the next one is a check of kind rather than a
	// read; both must still report the line in this test.
	const auto yawLine = std::source_location::current().line() + 1;
	static_cast< void >(reader.member("Inner").readOr("Yaw", 0.0F));
	const auto skyLine = std::source_location::current().line() + 1;
	static_cast< void >(reader.member("Sky").expectObject("no sky"));

	// The lines are compared in the order of the reads, and all four differ, so a location taken
	// inside the reader would not match.
	EXPECT_EQ(m_lines, (std::vector< uint_least32_t >{sizeLine, shapeLine, yawLine, skyLine}));
}
