/*
 * Checks the settings service from its key syntax up to its console commands by comparing typed
 * reads, the JSON text and the file on disk. A Harness builds one service over its own command
 * line, so writing with one Harness and reading with another proves that a value went through the
 * file and not through memory. TraceCapture collects the messages, and tests clear it just before
 * the step they judge. Tests of a whole run go through initialize(), reads and writes, then
 * terminate(), where the file is saved; tests of the format alone call writeFile() and readFile()
 * on a service that was not started.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Arguments.hpp"
#include "Base/FastJSON.hpp"
#include "Console/Controller.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/NumericLocale.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Arguments;
using Ovl::Settings;
using Ovl::SettingValue;
using Ovl::Base::Severity;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TraceCapture;
namespace fs = std::filesystem;

namespace
{
	constexpr auto TracerTag{"SettingsService"};

	/** A settings service over a parsed command line; the file-system layout is not started. */
	class Harness final
	{
		public:

			// The command line is parsed first, then the file system is built from it, then the
			// settings from both. The last two are created in the body and held by pointer because
			// they have to wait for that parsing.
			explicit Harness (std::vector< std::string > options = {})
				: commandLine{std::move(options)}
			{
				commandLine->initialize();
				fileSystem = std::make_unique< Ovl::FileSystem >(*commandLine, userInfo, identification, false);
				settings = std::make_unique< Settings >(*commandLine, *fileSystem, "2.4.6");
			}

			// The order of these members matters at destruction too: they go in reverse, so the
			// settings are released before the file system, and both before the command line they
			// were built from.
			Ovl::Tests::CommandLine commandLine;
			Ovl::PlatformSpecific::UserInfo userInfo;
			Ovl::Identification identification{"SettingsTest", Ovl::Base::Version{2, 4, 6}, "Ovalis", "ovalis.example"};
			std::unique_ptr< Ovl::FileSystem > fileSystem;
			std::unique_ptr< Settings > settings;
	};

	// Gives the permission bits as four octal digits, such as 0600, or the word missing when
	// stat() fails, so that a failed comparison shows which of the two happened.
	std::string
	modeOf (const fs::path & path)
	{
		struct stat status{};

		if ( ::stat(path.c_str(), &status) != 0 )
		{
			return "missing";
		}

		char text[8];
		// The mask drops the file type bits, which leaves at most 7777: four digits and the
		// terminator fit in the eight bytes.
		std::snprintf(text, sizeof(text), "%04o", status.st_mode & 07777);

		return text;
	}

	Json::Value
	parse (const std::string & text)
	{
		// Text that does not parse becomes a null value. A caller that must tell a parse failure
		// from an empty result has to check isObject() itself.
		return Ovl::Base::FastJSON::getRootFromString(text, 16, false).value_or(Json::Value{});
	}

	std::vector< std::string >
	namesIn (const fs::path & directory)
	{
		std::vector< std::string > names;

		for ( const auto & entry : fs::directory_iterator{directory} )
		{
			names.push_back(entry.path().filename().string());
		}

		// A directory iterator gives its entries in no fixed order; sorting makes the list
		// comparable with a literal one.
		std::sort(names.begin(), names.end());

		return names;
	}

	class SettingsTest : public ::testing::Test
	{
		protected:

			ScratchDirectory m_directory;
			TraceCapture m_traces;
	};
}

/* Keys and JSON forms. */

TEST(SettingsKeyTest, KeysSplitAtTheirLastSlash)
{
	// Only the last slash splits. A leading slash leaves the store empty, so /Theme and Theme both
	// name a root value; a trailing one leaves the name empty; a doubled slash inside the store is
	// kept as it stands.
	const struct
	{
		std::string_view key;
		std::string_view store;
		std::string_view name;
	} cases[]{
		{"Core/Video/Window/Width", "Core/Video/Window", "Width"},
		{"Theme", "", "Theme"},
		{"/Theme", "", "Theme"},
		{"Core/", "Core", ""},
		{"A//B/C", "A//B", "C"},
		{"", "", ""},
	};

	for ( const auto & testCase : cases )
	{
		const auto [store, name] = Settings::parseAccessKey(testCase.key);
		EXPECT_EQ(store, testCase.store) << testCase.key;
		EXPECT_EQ(name, testCase.name) << testCase.key;
	}
}

TEST(SettingsKeyTest, JsonNumbersTakeTheNarrowestIntegerThenDouble)
{
	// The integer types are tried from int32 through uint32 and int64 to uint64. 4294967295 is
	// above the int32 maximum and fits uint32, 4294967296 is one more and needs int64, and
	// -2147483649 is one below the int32 minimum. 3.0 has no fraction, so it becomes an integer as
	// well.
	const struct
	{
		const char * member;
		// Empty for what cannot be one setting value: null, objects, arrays and the non-finite
		// numbers, which the parser accepts but the conversion turns down.
		std::optional< SettingValue > expected;
	} cases[]{
		{"true", SettingValue{true}},
		{"1280", SettingValue{int32_t{1280}}},
		{"3.0", SettingValue{int32_t{3}}},
		{"-2147483648", SettingValue{std::numeric_limits< int32_t >::min()}},
		{"4294967295", SettingValue{uint32_t{4294967295U}}},
		{"4294967296", SettingValue{int64_t{4294967296}}},
		{"-2147483649", SettingValue{int64_t{-2147483649}}},
		{"18446744073709551615", SettingValue{std::numeric_limits< uint64_t >::max()}},
		{"1.5", SettingValue{1.5}},
		{"1e300", SettingValue{1e300}},
		{"\"dark\"", SettingValue{std::string{"dark"}}},
		{"null", std::nullopt},
		{"{}", std::nullopt},
		{"[1]", std::nullopt},
		{"NaN", std::nullopt},
		{"-Infinity", std::nullopt},
	};

	for ( const auto & testCase : cases )
	{
		const auto document = parse(std::string{"{\"v\":"} + testCase.member + "}");
		// Without this check a document that failed to parse would also give nothing, and the rows
		// expecting no value would pass for the wrong reason.
		ASSERT_TRUE(document.isObject()) << testCase.member;
		EXPECT_EQ(Settings::jsonToSettingValue(document["v"]), testCase.expected) << testCase.member;
	}
}

/* The settings file. */

TEST_F(SettingsTest, EveryAlternativeReadsBackFromTheFile)
{
	Harness writer;
	// The extreme values are chosen so that a number passing through a narrower type, or through a
	// double for the 64-bit ones, would come back changed.
	auto & settings = *writer.settings;
	settings.set("Types/Bool", true);
	settings.set("Types/Int16", int16_t{-300});
	settings.set("Types/UInt16", uint16_t{65535});
	settings.set("Types/Int32", std::numeric_limits< int32_t >::min());
	settings.set("Types/UInt32", std::numeric_limits< uint32_t >::max());
	settings.set("Types/Int64", std::numeric_limits< int64_t >::min());
	settings.set("Types/UInt64", std::numeric_limits< uint64_t >::max());
	settings.set("Types/Float", 0.1F);
	settings.set("Types/Double", 0.1);
	settings.set("Types/Third", 1.0 / 3.0);
	settings.set("Types/Text", std::string{"Grüße \"quoted\"\n"});
	// The two elements have different types on purpose: each typed read of the list below returns
	// just the element of its own kind.
	settings.setInArray("Types/List", "a");
	settings.setInArray("Types/List", int32_t{2});

	const auto file = m_directory / "settings.json";
	ASSERT_TRUE(settings.writeFile(file));
	// The saved file is readable and writable by its owner alone, and the directory holds nothing
	// beside it, so no intermediate file is left behind.
	EXPECT_EQ(modeOf(file), "0600");
	EXPECT_EQ(namesIn(m_directory.path()), std::vector< std::string >{"settings.json"});

	Harness reader;
	ASSERT_TRUE(reader.settings->readFile(file));
	const auto & loaded = *reader.settings;

	EXPECT_TRUE(loaded.get("Types/Bool", false));
	// The file does not record integer widths: -300 is read back as an int32 and get() converts it
	// to the type of the default. The defaults here differ from the stored values, so a missing
	// key could not pass.
	EXPECT_EQ(loaded.get("Types/Int16", int16_t{0}), -300);
	EXPECT_EQ(loaded.get("Types/UInt16", uint16_t{0}), 65535);
	EXPECT_EQ(loaded.get("Types/Int32", int32_t{0}), std::numeric_limits< int32_t >::min());
	EXPECT_EQ(loaded.get("Types/UInt32", uint32_t{0}), std::numeric_limits< uint32_t >::max());
	EXPECT_EQ(loaded.get("Types/Int64", int64_t{0}), std::numeric_limits< int64_t >::min());
	EXPECT_EQ(loaded.get("Types/UInt64", uint64_t{0}), std::numeric_limits< uint64_t >::max());
	// Read from the text 0.1 as a double and then narrowed, which gives the same float as the one
	// written.
	EXPECT_EQ(loaded.get("Types/Float", 0.0F), 0.1F);
	EXPECT_EQ(loaded.get("Types/Double", 0.0), 0.1);
	EXPECT_EQ(loaded.get("Types/Third", 0.0), 1.0 / 3.0);
	EXPECT_EQ(loaded.get("Types/Text", std::string{}), "Grüße \"quoted\"\n");
	EXPECT_EQ(loaded.getArrayAs< std::string >("Types/List"), std::vector< std::string >{"a"});
	EXPECT_EQ(loaded.getArrayAs< int32_t >("Types/List"), std::vector< int32_t >{2});
}

TEST_F(SettingsTest, NumbersAreWrittenInTheShortestTextThatReadsBackToTheirType)
{
	struct Case
	{
		const char * name;
		SettingValue value;
		/* The text in the file: what a user sees and edits (the list written last keeps every other value followed by a comma). */
		const char * text;
	};

	// The shortest text depends on the type of the value. 0.1F is written as 0.1, since that is
	// enough to find the same float again, while the same number held as a double needs
	// 0.10000000149011612. Whole floating-point values keep a .0, so that they stay distinct from
	// integers in the text.
	const Case cases[] = {
		{"FloatTenth", SettingValue{0.1F}, "0.1"},
		{"FloatThird", SettingValue{1.0F / 3.0F}, "0.33333334"},
		{"FloatWhole", SettingValue{2.0F}, "2.0"},
		{"FloatLarge", SettingValue{3.4028235e38F}, "3.4028235e+38"},
		{"FloatSmallest", SettingValue{std::numeric_limits< float >::denorm_min()}, "1e-45"},
		/* Floats 0.125 apart there: ".2" already names this one. */
		{"FloatNegative", SettingValue{-1234567.25F}, "-1234567.2"},
		{"DoubleTenth", SettingValue{0.1}, "0.1"},
		{"DoubleThird", SettingValue{1.0 / 3.0}, "0.3333333333333333"},
		{"DoubleFloatTenth", SettingValue{static_cast< double >(0.1F)}, "0.10000000149011612"},
		{"DoubleWhole", SettingValue{-3.0}, "-3.0"},
		{"DoubleLarge", SettingValue{1e300}, "1e+300"},
		{"DoubleSmallest", SettingValue{std::numeric_limits< double >::denorm_min()}, "5e-324"},
		{"Integer", SettingValue{int64_t{-9007199254740993}}, "-9007199254740993"},
	};

	Harness writer;
	for ( const auto & testCase : cases )
	{
		// Unpacks the variant, so that set() is called with the concrete type of each case and the
		// value is stored as that type.
		std::visit([&] (const auto & value) {
			writer.settings->set(std::string{"Numbers/"} + testCase.name, value);
		}, testCase.value);
	}
	// As doubles these two numbers differ, yet each is shortened by the rule of its own type, so
	// both show as 0.7.
	writer.settings->setInArray("Numbers/List", 0.7F);
	writer.settings->setInArray("Numbers/List", 0.7);

	const auto file = m_directory / "settings.json";
	ASSERT_TRUE(writer.settings->writeFile(file));
	const auto text = ScratchDirectory::read(file);

	Harness reader;
	ASSERT_TRUE(reader.settings->readFile(file));

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		// The search runs from the quoted name to the comma and line end. Without that end, an
		// expected 0.1 would also match a longer text such as 0.10000000149011612.
		EXPECT_NE(text.find(std::string{"\""} + testCase.name + "\" : " + testCase.text + ",\n"), std::string::npos) << text;

		const auto key = std::string{"Numbers/"} + testCase.name;
		std::visit([&] (const auto & written) {
			using Written = std::remove_cvref_t< decltype(written) >;
			// The default is the zero of the written type and no case is zero, so a key lost on
			// the way cannot pass as a match.
			EXPECT_EQ(reader.settings->get(key, Written{}), written);
		}, testCase.value);
	}

	/* Array elements too; the file does not keep their type, both read back as the double 0.7. */
	EXPECT_NE(text.find("\"List\" : [ 0.7, 0.7 ]"), std::string::npos) << text;
	EXPECT_EQ(reader.settings->getArrayAs< double >("Numbers/List"), (std::vector< double >{0.7, 0.7}));
}

TEST_F(SettingsTest, FilesReadInTurnAppendToArraysAndReplaceValues)
{
	// Both files contain b, so the expected list a, b, b, c tells plain appending from a merge
	// that removes duplicates.
	const auto first = m_directory.write("first.json", R"({"Paths": ["a", "b"], "Scale": 1.5})");
	const auto second = m_directory.write("second.json", R"({"Paths": ["b", "c"], "Scale": 2.5})");

	Harness harness;
	auto & settings = *harness.settings;
	ASSERT_TRUE(settings.readFile(first));
	ASSERT_TRUE(settings.readFile(second));

	/* Arrays keep every element of both files, duplicates included; a value takes the last file's. */
	EXPECT_EQ(settings.getArrayAs< std::string >("Paths"), (std::vector< std::string >{"a", "b", "b", "c"}));
	EXPECT_EQ(settings.get("Scale", 0.0), 2.5);
}

TEST_F(SettingsTest, TheFileNestsStoresAndCarriesTheHeaderStamps)
{
	Harness harness;
	auto & settings = *harness.settings;
	settings.set("Core/Video/Window/Width", int32_t{1280});
	settings.set("A//B/C", std::string{"c"});
	settings.setInArray("Empty/List", "x");
	// Adding an element and clearing it is how an existing but empty array is made: clearArray()
	// on a key that is absent creates nothing.
	settings.clearArray("Empty/List");

	const auto file = m_directory / "settings.json";
	ASSERT_TRUE(settings.writeFile(file));
	const auto document = Ovl::Base::FastJSON::getRootFromFile(file, 16, false).value_or(Json::Value{});

	// The slash-separated store becomes one nested object per segment. The empty segment of A//B
	// is skipped, so its value lands in A, then B.
	EXPECT_EQ(document["Core"]["Video"]["Window"]["Width"], Json::Value{1280});
	EXPECT_EQ(document["A"]["B"]["C"], Json::Value{"c"});
	EXPECT_TRUE(document["Empty"]["List"].isArray());
	EXPECT_EQ(document["Empty"]["List"].size(), 0U);
	EXPECT_EQ(document["WrittenByEngineVersion"], Json::Value{"1.3.0"});
	// The application version is the text the Harness gave to Settings, whereas the engine version
	// expected above is a literal that has to agree with the engine's own.
	EXPECT_EQ(document["WrittenByApplicationVersion"], Json::Value{"2.4.6"});

	const auto now = std::time(nullptr);
	std::tm local{};
	::localtime_r(&now, &local);
	// The stamp has no leading zeros, as in 2020-1-1. tm_year counts from 1900 and tm_mon from 0,
	// hence the two additions.
	const auto today = std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" + std::to_string(local.tm_mday);
	EXPECT_EQ(document["WrittenAtDate"], Json::Value{today});

	/* 'A//B' is filed as written in memory and comes back normalised. */
	Harness reader;
	ASSERT_TRUE(reader.settings->readFile(file));
	EXPECT_EQ(reader.settings->get("A/B/C", std::string{}), "c");
	EXPECT_FALSE(reader.settings->variableExists("A//B/C"));
	/* An array without elements yields nothing to read. */
	EXPECT_FALSE(reader.settings->arrayExists("Empty/List"));
	// The stamps sit at the root of the file, so after a read they are ordinary root settings like
	// the rest.
	EXPECT_EQ(reader.settings->get("WrittenByApplicationVersion", std::string{}), "2.4.6");
}

TEST_F(SettingsTest, WritingTwiceGivesTheSameDocument)
{
	Harness harness;
	harness.settings->set("Audio/Volume", 0.75F);
	harness.settings->set("Audio/Device", std::string{"default"});

	ASSERT_TRUE(harness.settings->writeFile(m_directory / "first.json"));
	ASSERT_TRUE(harness.settings->writeFile(m_directory / "second.json"));

	// The files are compared as text and not as parsed documents, so the order of the members and
	// the form of the numbers must be stable from one save to the next.
	EXPECT_EQ(ScratchDirectory::read(m_directory / "first.json"), ScratchDirectory::read(m_directory / "second.json"));
}

TEST_F(SettingsTest, NonFiniteValuesAreWrittenAndDroppedAtTheNextRead)
{
	Harness writer;
	// JSON has no number for NaN or infinity. The writer still emits them as the words NaN and
	// Infinity, the parser takes the words back, and the conversion to a setting drops them, so
	// the reader is left without the key.
	writer.settings->set("Render/Gamma", std::numeric_limits< float >::quiet_NaN());
	writer.settings->set("Render/Far", std::numeric_limits< double >::infinity());

	const auto file = m_directory / "settings.json";
	ASSERT_TRUE(writer.settings->writeFile(file));
	const auto text = ScratchDirectory::read(file);
	EXPECT_NE(text.find("NaN"), std::string::npos) << text;
	EXPECT_NE(text.find("Infinity"), std::string::npos) << text;

	Harness reader;
	ASSERT_TRUE(reader.settings->readFile(file));
	EXPECT_FALSE(reader.settings->variableExists("Render/Gamma"));
	// Since the key was dropped, the default is stored as for a new key, and the plain get() that
	// follows finds 2.2 instead of its own default of 0.
	EXPECT_EQ(reader.settings->getOrSetDefault("Render/Gamma", 2.2F), 2.2F);
	EXPECT_EQ(reader.settings->get("Render/Gamma", 0.0F), 2.2F);
}

TEST_F(SettingsTest, ReadingMergesWithoutMessagesForValuesThatAreNotSettings)
{
	// Mixes values that can be settings with null, an object and an array inside a list. The
	// latter are skipped one by one without a message, and the rest of the same list is still
	// taken.
	const auto file = m_directory.write("settings.json", R"({
		"Core": {"Video": {"Window": {"Width": 1280}}, "Nothing": null},
		"List": [null, {"a": 1}, [2], "kept", 3],
		"Void": [null, {}],
		"Ratio": 1.5
	})");

	Harness harness;
	auto & settings = *harness.settings;
	settings.setInArray("List", "before");
	settings.set("Untouched", true);
	// The two writes above may have their own traces; clearing here makes the check below speak of
	// the read alone.
	m_traces.clear();

	ASSERT_TRUE(settings.readFile(file));
	EXPECT_TRUE(m_traces.entries().empty());

	EXPECT_EQ(settings.get("Core/Video/Window/Width", int32_t{0}), 1280);
	EXPECT_FALSE(settings.variableExists("Core/Nothing"));
	/* Arrays are appended to, nothing is removed. */
	EXPECT_EQ(settings.getArrayAs< std::string >("List"), (std::vector< std::string >{"before", "kept"}));
	EXPECT_EQ(settings.getArrayAs< int32_t >("List"), std::vector< int32_t >{3});
	// None of the elements of Void can be stored, so no array is created for the key, not even an
	// empty one.
	EXPECT_FALSE(settings.arrayExists("Void"));
	EXPECT_TRUE(settings.get("Untouched", false));
	EXPECT_EQ(settings.get("Ratio", 0.0), 1.5);
}

TEST_F(SettingsTest, UnreadableFilesAreRefusedWithTheirMessages)
{
	const struct
	{
		const char * name;
		const char * content;
		// A fragment of the expected message. The first text parses but its root is an array, the
		// second ends too early, and the third nests sixteen objects, from a to p, and is refused
		// for its depth with the same ending as the second.
		const char * message;
	} cases[]{
		{"array.json", "[1, 2]", "\" does not hold a JSON object !"},
		{"broken.json", "{\"a\": ", "\" !\n"},
		{"deep.json", "{\"a\":{\"b\":{\"c\":{\"d\":{\"e\":{\"f\":{\"g\":{\"h\":{\"i\":{\"j\":{\"k\":{\"l\":{\"m\":{\"n\":{\"o\":{\"p\":1}}}}}}}}}}}}}}}}", "\" !\n"},
	};

	for ( const auto & testCase : cases )
	{
		const auto file = m_directory.write(testCase.name, testCase.content);
		Harness harness;
		m_traces.clear();

		EXPECT_FALSE(harness.settings->readFile(file)) << testCase.name;
		EXPECT_TRUE(m_traces.anyContains(testCase.message)) << testCase.name;
		// Each case has a new Harness, so an empty text proves that the refused file was not
		// merged in part.
		EXPECT_EQ(harness.settings->toJsonString(), "") << testCase.name;
	}
}

TEST_F(SettingsTest, TruncatedFilesNeverCrashTheReader)
{
	const std::string valid{R"({"Core":{"Port":8080,"Name":"x","List":[1,2.5,"s"],"On":true}})"};

	// Cuts the text at each length from 0, an empty file, to one short of the whole. The final
	// character closes the root object, so each of these cuts is unfinished and must be refused.
	for ( size_t length = 0; length < valid.size(); ++length )
	{
		const auto file = m_directory.write("truncated.json", valid.substr(0, length));
		Harness harness;

		EXPECT_FALSE(harness.settings->readFile(file)) << length;
	}

	// The control case: the uncut text is accepted, so the refusals above come from the cutting
	// and not from the content.
	const auto file = m_directory.write("whole.json", valid);
	Harness harness;
	EXPECT_TRUE(harness.settings->readFile(file));
	EXPECT_EQ(harness.settings->get("Core/Port", uint16_t{0}), 8080);
}

/* The dump and the JSON text. */

TEST_F(SettingsTest, TheDumpListsStoresInOrderWithValueTexts)
{
	// The keys are set out of order to show that the dump sorts them. The root store comes first,
	// then the stores by name, so Core is followed by Core/Keys and Core/MCP.
	Harness harness;
	auto & settings = *harness.settings;
	settings.set("Theme", std::string{"dark"});
	settings.set("Core/Ratio", 0.5);
	settings.set("Core/Scale", 2.0F);
	settings.set("Core/Fullscreen", false);
	settings.set("Core/Count", int32_t{-3});
	settings.setInArray("Core/List", int32_t{1});
	settings.setInArray("Core/List", int32_t{2});
	settings.setInArray("Core/None", "x");
	settings.clearArray("Core/None");
	settings.set("Core/MCP/BearerToken", std::string{"s3cr3t"});
	settings.set("Core/MCP/EmptyToken", std::string{});
	settings.setInArray("Core/Keys/ApiSecret", "k1");

	// Inside a store the single values come before the arrays, which is why List and None follow
	// Scale. Floating-point values have six decimals and booleans show as On or Off style words. A
	// non-empty secret becomes three stars, also inside an array, while an empty one is shown as
	// empty.
	EXPECT_EQ(Ovl::to_string(settings),
		"Settings () :\n"
		"*(ROOT)*\n"
		"  Theme = dark\n"
		"[Core]\n"
		"  Count = -3\n"
		"  Fullscreen = Off\n"
		"  Ratio = 0.500000\n"
		"  Scale = 2.000000\n"
		"  List = [1, 2, ]\n"
		"  None = []\n"
		"[Core/Keys]\n"
		"  ApiSecret = [***, ]\n"
		"[Core/MCP]\n"
		"  BearerToken = ***\n"
		"  EmptyToken = \n");
}

TEST_F(SettingsTest, TheJsonTextIsCompactAndMasksSecrets)
{
	Harness harness;
	auto & settings = *harness.settings;

	// A service without settings gives an empty text and not an empty object; other tests rely on
	// this to state that nothing was stored.
	EXPECT_EQ(settings.toJsonString(), "");

	settings.set("Core/MCP/BearerToken", std::string{"s3cr3t"});
	settings.set("Core/MCP/Port", int32_t{8765});

	EXPECT_EQ(settings.toJsonString(), R"({"Core":{"MCP":{"BearerToken":"***","Port":8765}}})");
	// Masking is the default, so a caller has to ask for the clear text by passing false. The
	// tests use that form when they need to notice a change to a secret too.
	EXPECT_EQ(settings.toJsonString(false), R"({"Core":{"MCP":{"BearerToken":"s3cr3t","Port":8765}}})");
}

/* Typed access. */

TEST_F(SettingsTest, StoredValuesConvertByKind)
{
	Harness harness;
	auto & settings = *harness.settings;
	settings.set("Negative", int32_t{-3});
	settings.set("Half", 0.5);
	settings.set("Text", std::string{"12"});
	settings.set("Yes", true);
	settings.set("Big", uint64_t{4294967296});

	// A number read as a boolean is true when it is above zero: -3 gives false, while 0.5 and
	// 4294967296 give true. The last one has its low 32 bits at zero, so cutting it to 32 bits
	// first would wrongly give false.
	EXPECT_EQ(settings.get("Negative", true), false);
	EXPECT_EQ(settings.get("Negative", 9.0F), -3.0F);
	EXPECT_EQ(settings.get("Negative", int64_t{9}), -3);
	// A fraction is not cut to fit an integer: 0.5 read as an int32 gives the default 7 and not 0.
	EXPECT_EQ(settings.get("Half", int32_t{7}), 7);
	EXPECT_EQ(settings.get("Half", 9.0F), 0.5F);
	EXPECT_EQ(settings.get("Half", true), true);
	EXPECT_EQ(settings.get("Half", std::string{"d"}), "d");
	// Text is not parsed as a number, even when it holds digits: the string 12 read as a number
	// gives the default.
	EXPECT_EQ(settings.get("Text", int32_t{7}), 7);
	EXPECT_EQ(settings.get("Text", 1.0F), 1.0F);
	EXPECT_EQ(settings.get("Text", std::string{}), "12");
	// A boolean reads as 1 in the numeric types, but it does not become a string.
	EXPECT_EQ(settings.get("Yes", int32_t{7}), 1);
	EXPECT_EQ(settings.get("Yes", 0.0), 1.0);
	EXPECT_EQ(settings.get("Yes", std::string{"d"}), "d");
	EXPECT_EQ(settings.get("Big", true), true);
	EXPECT_EQ(settings.get("Big", uint64_t{0}), 4294967296U);
	EXPECT_EQ(settings.get("Big", 0.0), 4294967296.0);

	/* A kind that the read never takes is warned of once per key, with the default of the first read. */
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'Half' is a floating-point number, not an integer ! Using 7 (the stored value is kept)."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'Text' is a string, not an integer ! Using 7 (the stored value is kept)."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'Yes' is a boolean, not a string ! Using d (the stored value is kept)."), 1U);
	// Half and Text are each refused twice above, with two different types, and still give one
	// message each; with the one for Yes that makes three.
	EXPECT_EQ(m_traces.entries().size(), 3U);
}

/* A hand-edited file with values of the wrong kind: each key is warned of once with the value used, and the file stays as it is. */
TEST_F(SettingsTest, AStoredValueOfTheWrongKindIsWarnedOfAndKept)
{
	const std::string content{R"({"Core":{"Console":{"Enabled":"yes","RemoteListenerPort":"seven"},"MCP":{"BearerToken":12345}}})"};
	const auto file = m_directory.write("settings.json", content);
	// Naming the file on the command line makes initialize() read it and terminate() write to the
	// same path.
	Harness harness{{"--settings-filepath=" + file.string()}};
	auto & settings = *harness.settings;
	ASSERT_TRUE(settings.initialize());

	// Three rounds show that the message is given once per key and not once per read.
	for ( int reading = 0; reading < 3; ++reading )
	{
		EXPECT_FALSE(settings.getOrSetDefault("Core/Console/Enabled", false));
		EXPECT_EQ(settings.getOrSetDefault("Core/Console/RemoteListenerPort", uint16_t{7777}), 7777);
		// The same key read with another type still returns the default of this call, 1.5,
		// although the warning already given names 7777.
		EXPECT_EQ(settings.get("Core/Console/RemoteListenerPort", 1.5F), 1.5F);
		EXPECT_EQ(settings.getOrSetDefault("Core/MCP/BearerToken", std::string{"fallback-token"}), "fallback-token");
	}

	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'Core/Console/Enabled' is a string, not a boolean ! Using false (the stored value is kept)."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'Core/Console/RemoteListenerPort' is a string, not an integer ! Using 7777 (the stored value is kept)."), 1U);
	/* A secret's default is masked. */
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag,
				  "'Core/MCP/BearerToken' is an integer, not a string ! Using " + std::string{Ovl::Console::MaskedSecret} + " (the stored value is kept)."),
		1U);
	EXPECT_EQ(m_traces.entries().size(), 3U);

	/* Reading leaves the file alone, and the values used are not written in place of the user's at exit. */
	EXPECT_EQ(ScratchDirectory::read(file), content);
	// Writes the file again. getOrSetDefault() found the keys present, so it returned its defaults
	// without storing them, and the values of the wrong kind are what goes back to disk.
	EXPECT_TRUE(settings.terminate());
	const auto document = Ovl::Base::FastJSON::getRootFromFile(file, 16, false).value_or(Json::Value{});
	EXPECT_EQ(document["Core"]["Console"]["Enabled"], Json::Value{"yes"});
	EXPECT_EQ(document["Core"]["Console"]["RemoteListenerPort"], Json::Value{"seven"});
	EXPECT_EQ(document["Core"]["MCP"]["BearerToken"], Json::Value{12345});
}

TEST_F(SettingsTest, IntegersOutsideTheTypeRangeGiveTheDefaultWithAWarning)
{
	Harness harness;
	auto & settings = *harness.settings;
	// 70000 cut to 16 bits would be 4464, so a wrapped value cannot be taken for a default here.
	// 4294967297 cut to 32 bits is 1, which equals the default of one case below; there the
	// warning is what tells the two apart.
	settings.set("Net/Port", int32_t{70000});
	settings.set("Net/Negative", int32_t{-3});
	settings.set("Net/Huge", uint64_t{4294967297});

	const struct
	{
		// The reads have different result types; int64_t is wide enough for each of them, so one
		// table can hold them.
		std::function< int64_t () > read;
		int64_t expected;
		const char * message;
	} cases[]{
		{[&] { return settings.getOrSetDefault("Net/Port", uint16_t{8080}); }, 8080, "'Net/Port' = 70000 is outside [0, 65535] ! Using 8080."},
		{[&] { return settings.get("Net/Port", int16_t{5}); }, 5, "'Net/Port' = 70000 is outside [-32768, 32767] ! Using 5."},
		{[&] { return settings.getOrSetDefault("Net/Negative", uint32_t{4}); }, 4, "'Net/Negative' = -3 is outside [0, 4294967295] ! Using 4."},
		{[&] { return settings.get("Net/Huge", uint32_t{1}); }, 1, "'Net/Huge' = 4294967297 is outside [0, 4294967295] ! Using 1."},
		{[&] { return settings.get("Net/Huge", int32_t{2}); }, 2, "'Net/Huge' = 4294967297 is outside [-2147483648, 2147483647] ! Using 2."},
	};

	for ( const auto & testCase : cases )
	{
		// Unlike a value of the wrong kind, a value out of range is reported again when the same
		// key is read as another type, so each case starts with no traces.
		m_traces.clear();
		EXPECT_EQ(testCase.read(), testCase.expected) << testCase.message;
		EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, testCase.message), 1U) << testCase.message;
	}

	/* The stored value is kept for the user to fix. */
	EXPECT_EQ(settings.get("Net/Port", int32_t{0}), 70000);
}

TEST_F(SettingsTest, GetOrSetDefaultStoresOnlyAbsentKeys)
{
	Harness harness;
	auto & settings = *harness.settings;

	// Stores false under the new key. The next call offers true and must still get false, which
	// shows that an existing value wins even when it equals the empty value of its type.
	EXPECT_FALSE(settings.getOrSetDefault("Flag", false));
	EXPECT_FALSE(settings.getOrSetDefault("Flag", true));
	EXPECT_EQ(settings.getOrSetDefault("Editor/Name", std::string{"vi"}), "vi");

	EXPECT_EQ(settings.get("Absent", int32_t{3}), 3);
	EXPECT_FALSE(settings.variableExists("Absent"));

	// The key now holds an integer. The string read gets its own default and the 4 stays in place,
	// so a present key is kept even when it cannot be used.
	settings.set("Editor/Name", int32_t{4});
	EXPECT_EQ(settings.getOrSetDefault("Editor/Name", std::string{"vi"}), "vi");
	EXPECT_EQ(settings.get("Editor/Name", int32_t{0}), 4);

	// Absent is not in the text: get() returns its default without storing it.
	EXPECT_EQ(settings.toJsonString(), R"({"Editor":{"Name":4},"Flag":false})");
}

TEST_F(SettingsTest, RangeChecksFallBackToTheDefaultWithTheBoundsShown)
{
	Harness harness;
	auto & settings = *harness.settings;

	const struct
	{
		int32_t stored;
		// Leaves the lower bound itself out of the range. With the bounds 1 and 8 the value 1 is
		// then refused, and the message opens with a round bracket instead of a square one. The
		// upper bound belongs to the range in both forms.
		bool excludeLower;
		int32_t expected;
		const char * message;
	} cases[]{
		{0, false, 4, "'Range/Int' = 0 is outside [1, 8] ! Using 4."},
		{1, true, 4, "'Range/Int' = 1 is outside (1, 8] ! Using 4."},
		{9, true, 4, "'Range/Int' = 9 is outside (1, 8] ! Using 4."},
		{8, false, 8, nullptr},
		{8, true, 8, nullptr},
		{1, false, 1, nullptr},
	};

	for ( const auto & testCase : cases )
	{
		settings.set("Range/Int", testCase.stored);
		m_traces.clear();

		EXPECT_EQ(settings.getOrSetDefaultInRange("Range/Int", int32_t{4}, int32_t{1}, int32_t{8}, testCase.excludeLower), testCase.expected) << testCase.stored;
		EXPECT_EQ(settings.getInRange("Range/Int", int32_t{4}, int32_t{1}, int32_t{8}, testCase.excludeLower), testCase.expected) << testCase.stored;

		if ( testCase.message != nullptr )
		{
			// The value is read twice above, by getOrSetDefaultInRange() and by getInRange(), and
			// each read gives its own message.
			EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, testCase.message), 2U) << testCase.message;
		}
		else
		{
			EXPECT_TRUE(m_traces.entries().empty()) << testCase.stored;
		}
	}

	// NaN compares false with each bound, so a test for below the minimum or above the maximum
	// would let it through. The range check has to refuse it all the same.
	settings.set("Range/Float", std::numeric_limits< float >::quiet_NaN());
	m_traces.clear();
	EXPECT_EQ(settings.getOrSetDefaultInRange("Range/Float", 0.25F, 0.0F, 7.0F), 0.25F);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'Range/Float' = nan is outside [0, 7] ! Using 0.25."), 1U);

	settings.set("Range/Float", std::numeric_limits< float >::infinity());
	// Infinity is accepted when it is the upper bound itself, since that bound is included.
	EXPECT_EQ(settings.getOrSetDefaultInRange("Range/Float", 1.0F, 0.0F, std::numeric_limits< float >::infinity()), std::numeric_limits< float >::infinity());

	/* A secret's value never reaches the trace. */
	settings.set("Core/PinSecret", int32_t{1234});
	m_traces.clear();
	EXPECT_EQ(settings.getInRange("Core/PinSecret", int32_t{5}, int32_t{0}, int32_t{99}), 5);
	// The value and the default are both masked; the bounds are shown, as they come from the code
	// and not from the user.
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'Core/PinSecret' = *** is outside [0, 99] ! Using ***."), 1U);
}

TEST(SettingsPrintableTest, NumbersInMessages)
{
	// Whole numbers are written in full up to a size: 1e14F prints as 100000000376832, the float
	// nearest to it, whereas 1e20F takes an exponent. Other numbers are rounded to six significant
	// digits, so 123456.789F gives 123457.
	const struct
	{
		float value;
		const char * text;
	} cases[]{
		{7.0F, "7"},
		{-3.0F, "-3"},
		{0.25F, "0.25"},
		{1e20F, "1e+20"},
		{1e14F, "100000000376832"},
		{123456.789F, "123457"},
		{std::numeric_limits< float >::quiet_NaN(), "nan"},
		{std::numeric_limits< float >::infinity(), "inf"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(Settings::printable(testCase.value), testCase.text) << testCase.text;
	}

	EXPECT_EQ(Settings::printable(int32_t{-42}), "-42");
	EXPECT_EQ(Settings::printable(std::numeric_limits< uint64_t >::max()), "18446744073709551615");
}

TEST_F(SettingsTest, ArraysKeepDuplicatesAndFilterByAlternative)
{
	Harness harness;
	auto & settings = *harness.settings;

	// An array that does not exist counts as empty, and clearing it does not create it.
	// arrayExists() is the call that separates absent from empty.
	EXPECT_TRUE(settings.isArrayEmpty("Files/Recent"));
	settings.clearArray("Files/Recent");
	EXPECT_FALSE(settings.arrayExists("Files/Recent"));

	settings.setInArray("Files/Recent", int32_t{3});
	settings.setInArray("Files/Recent", "a.txt");
	settings.setInArray("Files/Recent", std::string{"a.txt"});
	// A null C string is accepted and stored as an empty string, the third element of the list
	// expected below.
	settings.setInArray("Files/Recent", static_cast< const char * >(nullptr));

	EXPECT_EQ(settings.getArrayAs< std::string >("Files/Recent"), (std::vector< std::string >{"a.txt", "a.txt", ""}));
	// Arrays filter by the exact stored type and do not convert: the 3 was added as an int32, so
	// reading as uint32 finds nothing, where get() on a single value would have converted it.
	EXPECT_EQ(settings.getArrayAs< uint32_t >("Files/Recent"), std::vector< uint32_t >{});
	EXPECT_FALSE(settings.isArrayEmpty("Files/Recent"));

	// The key survives the clearing, so the array now exists and is empty.
	settings.clearArray("Files/Recent");
	EXPECT_TRUE(settings.arrayExists("Files/Recent"));
	EXPECT_TRUE(settings.isArrayEmpty("Files/Recent"));
}

TEST_F(SettingsTest, KeysThatWouldChangeTheShapeOfTheSettingsAreRefused)
{
	Harness harness;
	auto & settings = *harness.settings;
	// Makes Core/Video a group and Width a value inside it; the array added next counts as a value
	// too. A JSON object member cannot be both a value and a group, and the cases below try to
	// force that.
	ASSERT_TRUE(settings.set("Core/Video/Width", int32_t{1280}));
	ASSERT_TRUE(settings.setInArray("Core/Plugins", "a"));
	const auto before = settings.toJsonString();

	const struct
	{
		// Each entry attempts one write by a different route: set(), setInArray(),
		// getOrSetDefault() and importJSON(). getOrSetDefault() still hands back its default of 5
		// although it could not store it. The key with the doubled slash is compared without its
		// empty segment, so it collides with Core/Plugins.
		std::function< bool () > write;
		const char * message;
	} cases[]{
		{[&] { return settings.set("Core/Video", true); }, "Unable to set 'Core/Video': 'Core/Video' is a group of settings, not a value !"},
		{[&] { return settings.set("Core", int32_t{1}); }, "Unable to set 'Core': 'Core' is a group of settings, not a value !"},
		{[&] { return settings.setInArray("Core/Video", "x"); }, "Unable to set 'Core/Video': 'Core/Video' is a group of settings, not a value !"},
		{[&] { return settings.set("Core/Video/Width/Max", int32_t{1}); }, "Unable to set 'Core/Video/Width/Max': 'Core/Video/Width' holds a value, not a group of settings !"},
		{[&] { return settings.set("Core//Plugins/Extra/X", int32_t{1}); }, "Unable to set 'Core//Plugins/Extra/X': 'Core/Plugins' holds a value, not a group of settings !"},
		{[&] { return settings.getOrSetDefault("Core/Video/Width/Max", int32_t{5}) == 5; }, "Unable to set 'Core/Video/Width/Max': 'Core/Video/Width' holds a value, not a group of settings !"},
		{[&] { return !settings.importJSON(parse(R"({"Width": {"Max": 1}})"), "Core/Video"); }, "Unable to set 'Core/Video/Width/Max': 'Core/Video/Width' holds a value, not a group of settings !"},
	};

	for ( const auto & testCase : cases )
	{
		m_traces.clear();
		// The result is not compared here; a case is judged by its message and by the settings
		// text staying the same.
		const bool result = testCase.write();
		(void)result;
		EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, testCase.message), 1U) << testCase.message;
		EXPECT_EQ(settings.toJsonString(), before) << testCase.message;
	}

	EXPECT_FALSE(settings.set("Core/Video", true));
	// Changing the type of an existing value from code is allowed: the rule protects the shape of
	// the tree and not the kind of a value. The console is stricter on this point.
	EXPECT_TRUE(settings.set("Core/Video/Width", std::string{"replaced"}));
	EXPECT_TRUE(settings.set("Core/Video/Height", int32_t{720}));

	/* A group that holds nothing is not in the file, so it can become a value. */
	settings.getOrSetDefault("Empty/Group/Key", int32_t{1});
	// Removes the values. The read after it asks for a key inside the group and must not bring the
	// group back, or the last set() would be refused.
	settings.clear();
	(void)settings.get("Empty/Group/Key", 0);
	EXPECT_TRUE(settings.set("Empty/Group", int32_t{1}));
}

/* Start and stop. */

TEST_F(SettingsTest, WithoutAFileTheDefaultsReadDuringTheRunAreWrittenAtExit)
{
	Ovl::Tests::ScopedEnvironment environment;
	// Points the home directory into the scratch directory and unsets the XDG variables before the
	// user info is read, so that the test does not depend on the account that runs it.
	environment.set("HOME", m_directory.path().string()).unset("XDG_CONFIG_HOME").unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME");
	const auto configDirectory = m_directory / "config";
	Harness harness{{"--config-directory=" + configDirectory.string()}};
	// The layout has to be started in this order, user info and then file system, before the
	// settings look for settings.json in the configuration directory.
	ASSERT_TRUE(harness.userInfo.initialize());
	ASSERT_TRUE(harness.fileSystem->initialize());
	const auto file = configDirectory / "settings.json";
	m_traces.clear();

	ASSERT_TRUE(harness.settings->initialize());
	EXPECT_EQ(harness.settings->filepath(), file);
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "Settings file \"" + file.string() + "\" doesn't exist.\nThe file will be written at the application successful exit."), 1U);
	EXPECT_TRUE(harness.settings->saveAtExit());

	// This default and the one of the ranged read are stored as they are read and therefore reach
	// the file. The plain get() after them stores nothing, and its key must be missing from the
	// document.
	EXPECT_EQ(harness.settings->getOrSetDefault("Core/Tracer/EnableLogger", true), true);
	EXPECT_EQ(harness.settings->getOrSetDefaultInRange("Core/MCP/Port", uint32_t{7777}, uint32_t{1024}, uint32_t{65535}), 7777U);
	EXPECT_EQ(harness.settings->get("Core/NotRequested", 1.5F), 1.5F);
	// Up to here the file does not exist: reading defaults does not write, terminate() does.
	EXPECT_FALSE(fs::exists(file));

	EXPECT_TRUE(harness.settings->terminate());

	const auto document = Ovl::Base::FastJSON::getRootFromFile(file, 16, false).value_or(Json::Value{});
	EXPECT_EQ(document["Core"]["Tracer"]["EnableLogger"], Json::Value{true});
	EXPECT_EQ(document["Core"]["MCP"]["Port"], Json::Value{7777});
	EXPECT_FALSE(document["Core"].isMember("NotRequested"));
	EXPECT_EQ(document["WrittenByEngineVersion"], Json::Value{"1.3.0"});
	EXPECT_EQ(document["WrittenByApplicationVersion"], Json::Value{"2.4.6"});
	EXPECT_TRUE(document["WrittenAtDate"].isString());
	EXPECT_EQ(modeOf(file), "0600");
}

TEST_F(SettingsTest, ANamedFileThatIsMissingStopsTheStartAndIsNeverWritten)
{
	const auto missing = m_directory / "missing.json";

	// Covers both ways to name the file, by full path and by name alone. In contrast to a missing
	// default file, which gives a warning and is created at exit, a missing named file makes the
	// start fail.
	for ( const auto & option : {"--settings-filepath=" + missing.string(), std::string{"--settings-filename=missing-settings.json"}} )
	{
		Harness harness{{option}};
		m_traces.clear();

		EXPECT_FALSE(harness.settings->initialize()) << option;
		EXPECT_TRUE(harness.settings->namedFileMissing()) << option;
		EXPECT_FALSE(harness.settings->saveAtExit()) << option;
		EXPECT_EQ(m_traces.count(Severity::Fatal, TracerTag, "The settings file \"" + harness.settings->filepath().string() + "\" named on the command line doesn't exist: the engine stops."), 1U)
			<< option;

		// A change is made on purpose, so that terminate() has something it could save; it reports
		// success and still creates no file.
		harness.settings->set("Core/Any", true);
		EXPECT_TRUE(harness.settings->terminate());
		EXPECT_FALSE(fs::exists(harness.settings->filepath())) << option;
	}
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsNeverOverwritten)
{
	// Well-formed JSON whose root is an array: the text can be parsed, but it cannot be settings.
	const auto file = m_directory.write("settings.json", "[\"not\", \"an\", \"object\"]");
	Harness harness{{"--settings-filepath=" + file.string()}};

	EXPECT_FALSE(harness.settings->initialize());
	EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "The settings file \"" + file.string() + "\" does not hold a JSON object !"), 1U);
	EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "Unable to read settings file from \"" + file.string() + "\"'path !"), 1U);
	// This is what protects the file: after a failed read the service holds none of its content,
	// and a save at exit would replace the user's text with nearly nothing.
	EXPECT_FALSE(harness.settings->saveAtExit());

	harness.settings->terminate();
	EXPECT_EQ(ScratchDirectory::read(file), "[\"not\", \"an\", \"object\"]");
}

TEST_F(SettingsTest, DisabledAutosaveReadsTheFileAndNeverRewritesIt)
{
	const std::string content{R"({"Core":{"Port":9000}})"};
	const auto file = m_directory.write("settings.json", content);
	// The file is still read and the defaults are still stored in memory, as Core/Other shows;
	// what the option removes is the write in terminate().
	Harness harness{{"--settings-filepath=" + file.string(), "--disable-settings-autosave"}};

	ASSERT_TRUE(harness.settings->initialize());
	EXPECT_EQ(harness.settings->getOrSetDefault("Core/Port", uint16_t{1}), 9000);
	EXPECT_EQ(harness.settings->getOrSetDefault("Core/Other", int32_t{1}), 1);
	EXPECT_TRUE(harness.settings->terminate());

	EXPECT_EQ(ScratchDirectory::read(file), content);
}

TEST_F(SettingsTest, AResetRequestLeavesTheFileToTheCore)
{
	const std::string content{R"({"Core":{"Port":9000}})"};
	const auto file = m_directory.write("settings.json", content);
	// With the reset option the service starts and stops with success but does not write, so the
	// changed port stays in memory and the file keeps 9000.
	Harness harness{{"--settings-filepath=" + file.string(), "--reset-settings"}};

	ASSERT_TRUE(harness.settings->initialize());
	harness.settings->set("Core/Port", int32_t{1});
	EXPECT_TRUE(harness.settings->terminate());

	EXPECT_EQ(ScratchDirectory::read(file), content);
}

TEST_F(SettingsTest, AnExistingFileIsRewrittenAtExitWithEveryDefaultRead)
{
	const auto file = m_directory.write("settings.json", R"({"Core":{"Port":9000},"WrittenAtDate":"1999-1-1"})");
	::chmod(file.c_str(), 0644);
	// The file was made readable for others just before. The save ends with mode 0600, so
	// rewriting also tightens the permissions of an older file.
	Harness harness{{"--settings-filepath=" + file.string()}};

	ASSERT_TRUE(harness.settings->initialize());
	EXPECT_TRUE(harness.settings->saveAtExit());
	// Before the save the old stamp reads as a normal setting. The save then puts the current date
	// in its place, so a stamp that was loaded is not carried over.
	EXPECT_EQ(harness.settings->get("WrittenAtDate", std::string{}), "1999-1-1");
	EXPECT_EQ(harness.settings->getOrSetDefault("Core/Tracer/LogFormat", std::string{"Text"}), "Text");
	// The value of the file wins over the default offered, and 9000 is what is written back.
	EXPECT_EQ(harness.settings->getOrSetDefault("Core/Port", uint16_t{1}), 9000);

	EXPECT_TRUE(harness.settings->terminate());
	EXPECT_EQ(m_traces.count(Severity::Success, TracerTag, "Settings file saved to \"" + file.string() + "\" !"), 1U);

	const auto document = Ovl::Base::FastJSON::getRootFromFile(file, 16, false).value_or(Json::Value{});
	EXPECT_EQ(document["Core"]["Tracer"]["LogFormat"], Json::Value{"Text"});
	EXPECT_EQ(document["Core"]["Port"], Json::Value{9000});
	EXPECT_NE(document["WrittenAtDate"], Json::Value{"1999-1-1"});
	EXPECT_EQ(modeOf(file), "0600");
}

/* The stop writes the settings as it begins (a stop that has to be forced keeps them); the end of the service writes
 * them again only when they changed since: once when nothing changed, twice when a default was read in between. */
TEST_F(SettingsTest, TheStopsSaveIsRepeatedAtTheEndOnlyWhenTheSettingsChanged)
{
	// Counts the success messages for one path, which stand for the number of times that file was
	// written.
	const auto saved = [this] (const std::filesystem::path & file) {
		return m_traces.count(Severity::Success, TracerTag, "Settings file saved to \"" + file.string() + "\" !");
	};

	{
		const auto file = m_directory / "unchanged.json";
		Harness harness{{"--settings-filepath=" + file.string()}};
		// Must be in place before initialize(), since a file named on the command line that does
		// not exist makes the start fail.
		m_directory.write("unchanged.json", R"({"Core":{"Port":9000}})");
		ASSERT_TRUE(harness.settings->initialize());

		EXPECT_TRUE(harness.settings->saveForTheRunsEnd());
		EXPECT_EQ(saved(file), 1U);
		// Kept to compare with the file after terminate(): the message count shows that nothing
		// was announced, the text shows that nothing was changed.
		const auto written = ScratchDirectory::read(file);
		EXPECT_NE(written.find("9000"), std::string::npos);

		EXPECT_TRUE(harness.settings->terminate());
		EXPECT_EQ(saved(file), 1U);
		EXPECT_EQ(ScratchDirectory::read(file), written);
	}

	{
		const auto file = m_directory / "changed.json";
		Harness harness{{"--settings-filepath=" + file.string()}};
		m_directory.write("changed.json", R"({"Core":{"Port":9000}})");
		ASSERT_TRUE(harness.settings->initialize());

		EXPECT_TRUE(harness.settings->saveForTheRunsEnd());
		// The key is new, so its default is stored and counts as a change since the first save.
		// That is enough for terminate() to write a second time.
		EXPECT_EQ(harness.settings->getOrSetDefault("Core/Tracer/LogFormat", std::string{"Text"}), "Text");

		EXPECT_TRUE(harness.settings->terminate());
		EXPECT_EQ(saved(file), 2U);
		const auto document = Ovl::Base::FastJSON::getRootFromFile(file, 16, false).value_or(Json::Value{});
		EXPECT_EQ(document["Core"]["Tracer"]["LogFormat"], Json::Value{"Text"});
	}
}

TEST_F(SettingsTest, AFailedWriteIsReportedAndNeverCalledSaved)
{
	// Its parent directory is not created anywhere. writeFile() must fail at the end of the test
	// without making that directory's file.
	const auto file = m_directory / "no-such-directory" / "settings.json";
	Harness harness{{"--settings-filepath=" + (m_directory / "settings.json").string()}};
	m_directory.write("settings.json", "{}");
	ASSERT_TRUE(harness.settings->initialize());

	/* The directory of the file is replaced by a file: nothing can be written there. */
	fs::remove(m_directory / "settings.json");
	fs::create_directory(m_directory / "settings.json");
	// The file inside keeps the directory from being empty, so it can neither be overwritten by a
	// renamed file nor removed as an empty directory.
	m_directory.write("settings.json/inside", "x");
	m_traces.clear();

	EXPECT_FALSE(harness.settings->save());
	EXPECT_FALSE(harness.settings->terminate());
	// save() and terminate() both fail above, and one error is expected for the two.
	EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "Unable to write settings file to \"" + (m_directory / "settings.json").string() + "\" !"), 1U);
	EXPECT_FALSE(m_traces.anyContains("Settings file saved"));

	EXPECT_FALSE(harness.settings->writeFile(file));
	EXPECT_FALSE(fs::exists(file));
}

/* The atomic write would rename a new file over one the user cannot write (the folder allows it): such a file is left
 * as it is, with a warning, and the stop is no failure. The owner and the mode decide, also for root (the tests run as
 * root, whom the system lets write anything). */
TEST_F(SettingsTest, AFileTheUserCannotWriteIsLeftAlone)
{
	const std::string content{R"({"Core":{"Port":9000}})"};

	const struct
	{
		const char * name;
		uid_t owner;
		mode_t mode;
		// The part of the message in brackets. It depends on the case: the first is refused
		// because of the owner, the second because of the mode.
		const char * reason;
	} cases[]{
		{"owned by another user", 65534, 0644, "it belongs to another user"},
		{"read-only for its owner", ::geteuid(), 0444, "it is read-only"}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		const auto file = m_directory.write("settings.json", content);
		// The mode is set while the file still belongs to the test; after the change of owner an
		// ordinary user could no longer do it.
		ASSERT_EQ(::chmod(file.c_str(), testCase.mode), 0);

		/* Only root can give a file away; another user meets such files without making them. */
		if ( testCase.owner != ::geteuid() && ::chown(file.c_str(), testCase.owner, static_cast< gid_t >(-1)) != 0 )
		{
			// A refused chown() is accepted for an ordinary user, and the case is skipped. For
			// root it would mean that the case was not set up, so it fails the test.
			ASSERT_NE(::geteuid(), 0U);

			continue;
		}

		Harness harness{{"--settings-filepath=" + file.string()}};
		ASSERT_TRUE(harness.settings->initialize());
		EXPECT_EQ(harness.settings->getOrSetDefault("Core/Port", uint16_t{1}), 9000);
		// Gives the service a change to save, so that leaving the file alone is a decision and not
		// the lack of anything to write.
		harness.settings->set("Core/Other", true);
		m_traces.clear();

		// An explicit save() answers false because the caller asked for a write that did not
		// happen. terminate() below answers true, and its message adds that the changes of the run
		// are lost.
		EXPECT_FALSE(harness.settings->save());
		EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "The settings file \"" + file.string() + "\" cannot be written by this user (" + testCase.reason + ") : it is left as it is."), 1U);

		EXPECT_TRUE(harness.settings->terminate());
		EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag,
			"The settings file \"" + file.string() + "\" cannot be written by this user (" + testCase.reason + ") : it is left as it is, the changes of this run are not saved."), 1U);
		EXPECT_FALSE(m_traces.anyContains("Settings file saved"));

		// Renaming a new file over the old one would give it the owner and the mode of the new
		// one, so these two are checked along with the content.
		struct stat status{};
		ASSERT_EQ(::stat(file.c_str(), &status), 0);
		EXPECT_EQ(status.st_uid, testCase.owner);
		EXPECT_EQ(status.st_mode & 07777, testCase.mode);
		EXPECT_EQ(ScratchDirectory::read(file), content);
		/* Nothing was left beside it either. */
		EXPECT_EQ(std::distance(fs::directory_iterator{m_directory.path()}, fs::directory_iterator{}), 1);

		// Removed so that the next case writes a new file, which again belongs to the test.
		fs::remove(file);
	}
}

TEST_F(SettingsTest, SaveNeedsAPath)
{
	// No file is named and initialize() is not called, so the service has no path to write to.
	Harness harness;

	EXPECT_FALSE(harness.settings->save());
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "No filepath was used to read config !"), 1U);
}

TEST_F(SettingsTest, AChildProcessNeverSaves)
{
	const auto file = m_directory.write("settings.json", "{}");
	Harness harness{{"--settings-filepath=" + file.string()}};
	// Chosen before the start. The child still reads the file and accepts changes, and its
	// terminate() succeeds, but the file is left to the process that is not in this mode.
	harness.settings->enableChildProcessMode();

	ASSERT_TRUE(harness.settings->initialize());
	harness.settings->set("Core/Child", true);
	EXPECT_TRUE(harness.settings->terminate());

	EXPECT_EQ(ScratchDirectory::read(file), "{}");
}

/* Console. */

namespace
{
	// Sends text commands to a settings service through a console controller. run() executes one
	// line and answer() gives its last message, while the traces and the scratch directory come
	// from the base fixture. The service is registered but not started, so no settings file takes
	// part.
	class SettingsConsoleTest : public SettingsTest
	{
		protected:

			void
			SetUp () override
			{
				// A fatal failure in SetUp() makes the test framework skip the test body, so no
				// command is sent to a service that was not registered.
				ASSERT_TRUE(m_harness.settings->registerToConsole(m_controller));
			}

			bool
			run (const std::string & line)
			{
				// Cleared for each line, so that the last output belongs to this command and not
				// to an earlier one.
				m_outputs.clear();

				return m_controller.executeCommand("SettingsService." + line, m_outputs);
			}

			[[nodiscard]]
			std::string
			answer () const
			{
				return m_outputs.empty() ? std::string{} : m_outputs.back().message;
			}

			// Declared ahead of the controller and so destroyed after it: the settings outlive the
			// object their commands were registered with.
			Harness m_harness;
			Ovl::Console::Controller m_controller;
			std::vector< Ovl::Console::Output > m_outputs;
	};
}

TEST_F(SettingsConsoleTest, SetStoresTheKindOfTheArgument)
{
	auto & settings = *m_harness.settings;

	const struct
	{
		const char * key;
		const char * value;
		// Tells whether the value has the right kind and not just the right text. 1280 must read
		// as an integer and refuse to be a string, while the quoted 12 must read as a string and
		// refuse to be an integer.
		std::function< bool (const char *) > stored;
	} cases[]{
		{"Core/Video/Width", "1280", [&] (const char * key) { return settings.get(key, int32_t{0}) == 1280 && settings.get(key, std::string{"d"}) == "d"; }},
		/* A double: integer reads ignore it in favour of their default. */
		{"Core/Video/Scale", "1.5", [&] (const char * key) { return settings.get(key, 0.0) == 1.5 && settings.get(key, int32_t{800}) == 800; }},
		{"Core/Video/Gamma", "0.1", [&] (const char * key) { return settings.get(key, 0.0) == 0.1; }},
		{"Core/Video/Enabled", "true", [&] (const char * key) { return settings.get(key, false) && settings.get(key, std::string{"d"}) == "d"; }},
		{"Core/Video/Mode", "'auto'", [&] (const char * key) { return settings.get(key, std::string{}) == "auto"; }},
		{"Core/Video/Count", "'12'", [&] (const char * key) { return settings.get(key, std::string{}) == "12" && settings.get(key, int32_t{3}) == 3; }},
	};

	for ( const auto & testCase : cases )
	{
		// Gives lines such as set('Core/Video/Width', 1280). The quotes around a value are part of
		// the table, since they are what makes it a string.
		const auto line = std::string{"set('"} + testCase.key + "', " + testCase.value + ")";

		/* A key a service reads (without a value held yet). */
		static_cast< void >(settings.get(testCase.key, std::string{}));

		ASSERT_TRUE(this->run(line)) << line;
		EXPECT_EQ(this->answer(), std::string{"Setting '"} + testCase.key + "' updated.") << line;
		EXPECT_EQ(m_outputs.back().severity, Severity::Success) << line;
		EXPECT_TRUE(testCase.stored(testCase.key)) << line;
	}

	// This key was not read and resembles none that was, so it is stored all the same; the dump
	// shows it under its new store.
	ASSERT_TRUE(this->run("set('New/Store/Key', 2)"));
	ASSERT_TRUE(this->run("getAll()"));
	EXPECT_NE(this->answer().find("[New/Store]\n  Key = 2\n"), std::string::npos) << this->answer();
}

/* A key close to one read is a misspelling: refused with the key meant, nothing stored. A key close to none is set, the
 * answer saying that nothing reads it yet (a service started later may). */
TEST_F(SettingsConsoleTest, SetOfAKeyNothingReadsSaysSo)
{
	auto & settings = *m_harness.settings;
	// The two keys become known in different ways: this call stores a value, the next one only
	// reads and leaves no value behind.
	static_cast< void >(settings.getOrSetDefault("Core/Graphics/ShadowMapping/MemoryBudget", int32_t{256}));
	static_cast< void >(settings.get("Core/Graphics/ShadowMapping/Resolution", int32_t{2048}));

	// Taken without masking, so that no change could hide behind the stars.
	const auto before = settings.toJsonString(false);
	// Here the mistake is in the name of a store and not in the last segment: the comparison
	// covers the whole key.
	EXPECT_FALSE(this->run("set('Core/Graphics/ShadowMaping/MemoryBudget', 512)"));
	EXPECT_EQ(this->answer(), "Setting 'Core/Graphics/ShadowMaping/MemoryBudget' not updated: nothing reads this key, did you mean 'Core/Graphics/ShadowMapping/MemoryBudget' ?");
	EXPECT_EQ(settings.toJsonString(false), before);

	/* Read without a value held: known all the same. */
	ASSERT_TRUE(this->run("set('Core/Graphics/ShadowMapping/Resolution', 1024)"));
	EXPECT_EQ(this->answer(), "Setting 'Core/Graphics/ShadowMapping/Resolution' updated.");
	EXPECT_FALSE(this->run("set('Core/Graphics/ShadowMapping/Resolutoin', 1024)"));
	EXPECT_EQ(this->answer(), "Setting 'Core/Graphics/ShadowMapping/Resolutoin' not updated: nothing reads this key, did you mean 'Core/Graphics/ShadowMapping/Resolution' ?");

	ASSERT_TRUE(this->run("set('Plugin/Later/Option', true)"));
	EXPECT_EQ(this->answer(), "Setting 'Plugin/Later/Option' updated. Nothing has read this key yet: unless a service reads it later, it is saved but not used.");
	EXPECT_EQ(m_outputs.back().severity, Severity::Warning);
	// The answer was a warning, yet the command succeeded and the value is in place.
	EXPECT_TRUE(settings.get("Plugin/Later/Option", false));
}

TEST_F(SettingsConsoleTest, SetKeepsTheKindOfAnExistingValue)
{
	auto & settings = *m_harness.settings;
	settings.set("Kind/Flag", true);
	// Stored as a uint16 and changed later by the plain 8080 of the console: the integer widths
	// count as one kind.
	settings.set("Kind/Port", uint16_t{7790});
	settings.set("Kind/Scale", 1.5);
	settings.set("Kind/Name", std::string{"main"});

	const struct
	{
		const char * key;
		const char * value;
		/* Empty when the value is stored. */
		const char * refusal;
	} cases[]{
		{"Kind/Port", "'abc'", "it holds an integer, and the value given is a string"},
		{"Kind/Port", "2.5", "it holds an integer, and the value given is a floating-point number"},
		{"Kind/Port", "true", "it holds an integer, and the value given is a boolean"},
		{"Kind/Port", "8080", ""},
		{"Kind/Flag", "1", "it holds a boolean, and the value given is an integer"},
		{"Kind/Flag", "'yes'", "it holds a boolean, and the value given is a string"},
		{"Kind/Flag", "false", ""},
		{"Kind/Scale", "'big'", "it holds a floating-point number, and the value given is a string"},
		{"Kind/Scale", "true", "it holds a floating-point number, and the value given is a boolean"},
		{"Kind/Name", "7", "it holds a string, and the value given is an integer"},
		{"Kind/Name", "'second'", ""},
	};

	for ( const auto & testCase : cases )
	{
		const auto line = std::string{"set('"} + testCase.key + "', " + testCase.value + ")";
		const auto before = settings.toJsonString(false);
		// An empty text marks a row whose value must be stored; this one flag then decides both
		// the expected result and the expected answer.
		const bool refused = testCase.refusal[0] != '\0';

		EXPECT_EQ(this->run(line), !refused) << line;

		if ( refused )
		{
			EXPECT_EQ(this->answer(), std::string{"Setting '"} + testCase.key + "' not updated: " + testCase.refusal + ".") << line;
			EXPECT_EQ(settings.toJsonString(false), before) << line;
		}
		else
		{
			EXPECT_EQ(this->answer(), std::string{"Setting '"} + testCase.key + "' updated.") << line;
		}
	}

	EXPECT_EQ(settings.get("Kind/Port", int32_t{0}), 8080);
	EXPECT_FALSE(settings.get("Kind/Flag", true));
	EXPECT_EQ(settings.get("Kind/Name", std::string{}), "second");

	/* A whole number for a floating-point value is the number meant: it keeps the kind of the key. */
	ASSERT_TRUE(this->run("set('Kind/Scale', 2)"));
	ASSERT_TRUE(this->run("getJson()"));
	// Json::Value compares the type as well as the number, so an integer 2 in the text would not
	// equal 2.0 here. The whole number given was turned into the floating-point kind the key
	// already had.
	EXPECT_EQ(parse(this->answer())["Kind"]["Scale"], Json::Value{2.0});
	EXPECT_TRUE(parse(this->answer())["Kind"]["Scale"].isDouble());
	EXPECT_EQ(settings.get("Kind/Scale", 0.0F), 2.0F);
}

/* A refused change never reaches the file, even when the settings are saved afterwards. */
TEST_F(SettingsTest, ARefusedKindChangeIsNeverSaved)
{
	// The port is an integer that comes from the file and not from code: the kind rule holds for
	// loaded values too.
	const auto file = m_directory.write("settings.json", R"({"Core":{"MCP":{"Port":7790}}})");
	Harness harness{{"--settings-filepath=" + file.string()}};
	ASSERT_TRUE(harness.settings->initialize());
	Ovl::Console::Controller controller;
	ASSERT_TRUE(harness.settings->registerToConsole(controller));

	std::vector< Ovl::Console::Output > outputs;
	EXPECT_FALSE(controller.executeCommand("SettingsService.set('Core/MCP/Port', 'abc')", outputs));
	ASSERT_FALSE(outputs.empty());
	EXPECT_EQ(outputs.back().message, "Setting 'Core/MCP/Port' not updated: it holds an integer, and the value given is a string.");

	// Two chances to write follow the refused change, the save command and the end of the service,
	// and neither may carry abc into the file.
	EXPECT_TRUE(controller.executeCommand("SettingsService.save()", outputs));
	EXPECT_TRUE(harness.settings->terminate());

	const auto document = Ovl::Base::FastJSON::getRootFromFile(file, 16, false).value_or(Json::Value{});
	EXPECT_EQ(document["Core"]["MCP"]["Port"], Json::Value{7790});
}

TEST_F(SettingsConsoleTest, RefusedChangesAnswerErrors)
{
	auto & settings = *m_harness.settings;
	// Setting the program from code works; the refusals below concern the console alone. The next
	// line makes Core/Video a group for the two cases about shape.
	settings.set("Core/TextEditor", std::string{"nano"});
	settings.set("Core/Video/Width", int32_t{1});

	const struct
	{
		// The first four lines are refused by the name of the key, whether or not it holds a
		// value, and the check ignores case, as the lower-case spelling shows. The answer repeats
		// the key as it was typed.
		const char * line;
		const char * answer;
	} cases[]{
		{"set('Core/TextEditor', 'rm')", "The setting 'Core/TextEditor' names a program to run: it cannot be changed from the console."},
		{"set('Tools/ImageViewerProgram', 'sh')", "The setting 'Tools/ImageViewerProgram' names a program to run: it cannot be changed from the console."},
		{"set('Core/Console/OpenFilesRoot', '/')", "The setting 'Core/Console/OpenFilesRoot' confines the files the console opens: it cannot be changed from the console."},
		{"set('core/console/openfilesroot', '/etc')", "The setting 'core/console/openfilesroot' confines the files the console opens: it cannot be changed from the console."},
		{"set('Core/Video', 1)", "Setting 'Core/Video' not updated: it would turn a value into a group of settings or a group into a value."},
		{"set('Core/Video/Width/Max', 1)", "Setting 'Core/Video/Width/Max' not updated: it would turn a value into a group of settings or a group into a value."},
		{"set('OnlyKey')", "Missing argument 'value' (any: The new value; its type (boolean, integer, float, string) is the one stored, and must be the type of the value already there.)"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_FALSE(this->run(testCase.line)) << testCase.line;
		EXPECT_EQ(this->answer(), testCase.answer) << testCase.line;
		EXPECT_EQ(m_outputs.back().severity, Severity::Error) << testCase.line;
	}

	EXPECT_EQ(settings.get("Core/TextEditor", std::string{}), "nano");
	// The refused keys must not exist afterwards: a refusal that still created the entry would
	// leave the forbidden value in the settings.
	EXPECT_FALSE(settings.variableExists("Tools/ImageViewerProgram"));
	EXPECT_FALSE(settings.variableExists("Core/Console/OpenFilesRoot"));

	/* An undefined argument is refused without a change (only code builds one). */
	std::vector< Ovl::Console::Output > outputs;
	// Takes the registered command and calls its binding directly, without going through the
	// parsing of a line. at() throws when no command has this name, so a renamed command fails
	// here at once.
	const auto & command = settings.commands().at("set");
	EXPECT_FALSE(command.binding({Ovl::Console::Argument{"Core/New"}, Ovl::Console::Argument{}}, outputs));
	EXPECT_FALSE(settings.variableExists("Core/New"));
}

TEST_F(SettingsConsoleTest, DumpsAnswerWithSecretsMasked)
{
	auto & settings = *m_harness.settings;

	ASSERT_TRUE(this->run("getJson()"));
	EXPECT_EQ(this->answer(), "");
	// The output is marked as JSON even when its text is empty, as it is for a service without
	// settings.
	EXPECT_EQ(m_outputs.back().kind, Ovl::Console::OutputKind::Json);

	m_traces.clear();
	// The secret is stored in clear for the code that needs it, but neither the traces nor the
	// answers of the commands below show it.
	ASSERT_TRUE(this->run("set('Core/MCP/BearerToken', 'hunter2')"));
	EXPECT_EQ(settings.get("Core/MCP/BearerToken", std::string{}), "hunter2");
	EXPECT_FALSE(m_traces.anyContains("hunter2"));

	ASSERT_TRUE(this->run("getJson()"));
	EXPECT_EQ(this->answer(), R"({"Core":{"MCP":{"BearerToken":"***"}}})");

	ASSERT_TRUE(this->run("getAll()"));
	const auto all = this->answer();
	// getAll() and print() give the same text as to_string(), so the masking of the dump holds for
	// the console too.
	EXPECT_EQ(all, Ovl::to_string(settings));
	EXPECT_EQ(all.find("hunter2"), std::string::npos);
	EXPECT_EQ(m_outputs.back().severity, Severity::Info);

	ASSERT_TRUE(this->run("print()"));
	EXPECT_EQ(this->answer(), all);
}

TEST_F(SettingsConsoleTest, SaveWritesTheFileOnDemand)
{
	const auto file = m_directory.write("settings.json", "{}");
	// Automatic saving is off, so a change in the file can only come from the save command.
	Harness harness{{"--settings-filepath=" + file.string(), "--disable-settings-autosave"}};
	Ovl::Console::Controller controller;
	ASSERT_TRUE(harness.settings->initialize());
	ASSERT_TRUE(harness.settings->registerToConsole(controller));

	std::vector< Ovl::Console::Output > outputs;
	ASSERT_TRUE(controller.executeCommand("SettingsService.set('Core/Video/Window/Width', 1920)", outputs));
	// Setting a value from the console changes the memory alone; the file still holds its first
	// text.
	EXPECT_EQ(ScratchDirectory::read(file), "{}");

	ASSERT_TRUE(controller.executeCommand("SettingsService.save()", outputs));
	EXPECT_EQ(outputs.back().message, "Settings saved.");

	const auto document = Ovl::Base::FastJSON::getRootFromFile(file, 16, false).value_or(Json::Value{});
	EXPECT_EQ(document["Core"]["Video"]["Window"]["Width"], Json::Value{1920});
	EXPECT_EQ(document["WrittenByApplicationVersion"], Json::Value{"2.4.6"});

	fs::remove(file);
	// A directory with a file inside now has the name of the settings file, which makes the next
	// save fail and lets the test see the error answer.
	fs::create_directory(file);
	m_directory.write("settings.json/inside");
	EXPECT_FALSE(controller.executeCommand("SettingsService.save()", outputs));
	EXPECT_EQ(outputs.back().message, "Failed to save settings !");
}

/* Locale and threads. */

TEST_F(SettingsTest, TextsAndTheFileDoNotDependOnTheNumericLocale)
{
	Harness harness;
	auto & settings = *harness.settings;
	const auto file = m_directory / "settings.json";

	{
		// The comma locale is in force for this block. The reading at the end is done outside it,
		// so a file written with decimal commas would be found out there.
		const Ovl::Tests::ScopedCommaDecimalLocale locale;

		settings.set("Ratio", 0.5);
		settings.set("Scale", 1234567.25F);
		settings.set("Count", int32_t{1234567});
		settings.set("Range", 9.5F);

		// Neither a decimal comma nor a grouping of the digits may appear, which is why the count
		// has seven digits.
		EXPECT_EQ(Ovl::to_string(settings), "Settings () :\n*(ROOT)*\n  Count = 1234567\n  Range = 9.500000\n  Ratio = 0.500000\n  Scale = 1234567.250000\n");
		EXPECT_EQ(Settings::printable(0.25F), "0.25");

		m_traces.clear();
		EXPECT_EQ(settings.getInRange("Range", 1.5F, 0.0F, 2.5F), 1.5F);
		EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "'Range' = 9.5 is outside [0, 2.5] ! Using 1.5."), 1U);

		ASSERT_TRUE(settings.writeFile(file));
		// The dump above has 1234567.250000 with its fixed decimals, while the JSON text has the
		// shortest form, 1234567.2. Floats are 0.125 apart at this size, so .2 is nearest to .25
		// and the reader gets the exact value back.
		EXPECT_EQ(settings.toJsonString(false), R"({"Count":1234567,"Range":9.5,"Ratio":0.5,"Scale":1234567.2})");
	}

	Harness reader;
	ASSERT_TRUE(reader.settings->readFile(file));
	EXPECT_EQ(reader.settings->get("Ratio", 0.0), 0.5);
	EXPECT_EQ(reader.settings->get("Scale", 0.0F), 1234567.25F);
	EXPECT_EQ(reader.settings->get("Count", int32_t{0}), 1234567);
}

TEST_F(SettingsTest, ConcurrentReadsWritesAndSavesStayConsistent)
{
	Harness harness;
	auto & settings = *harness.settings;
	const auto file = m_directory / "settings.json";

	{
		// A jthread joins when it is destroyed. Closing this block therefore waits for the four
		// workers, and the checks after it see the finished state.
		std::vector< std::jthread > workers;

		for ( int worker = 0; worker < 4; ++worker )
		{
			workers.emplace_back([&, worker] {
				for ( int index = 0; index < 50; ++index )
				{
					// Each worker has ten keys of its own and writes each of them five times, so
					// no two threads compete for a key. The shared list and the file are what they
					// contend for.
					const auto key = "Worker" + std::to_string(worker) + "/Key" + std::to_string(index % 10);
					settings.getOrSetDefault(key, index);
					settings.set(key, index);
					(void)settings.get(key, 0);
					settings.setInArray("Shared/List", int32_t{worker});

					if ( index % 10 == 0 )
					{
						// Reached at the indexes 0, 10, 20, 30 and 40, so the four threads make
						// twenty saves to the same path, which may overlap with each other and
						// with the writes.
						EXPECT_TRUE(settings.writeFile(file));
					}
				}
			});
		}
	}

	// Four workers add 50 elements each. Fewer than 200 would mean that an addition was lost.
	EXPECT_EQ(settings.getArrayAs< int32_t >("Shared/List").size(), 200U);
	// Overlapping saves must clean up after themselves: one file is left, with no intermediate
	// ones.
	EXPECT_EQ(namesIn(m_directory.path()), std::vector< std::string >{"settings.json"});
	// Written once more after the threads have ended, because their last save may be older than
	// the last change.
	ASSERT_TRUE(settings.writeFile(file));

	Harness reader;
	ASSERT_TRUE(reader.settings->readFile(file));
	auto reloaded = parse(reader.settings->toJsonString());

	for ( const auto * stamp : {Settings::WrittenAtDateKey, Settings::WrittenByEngineVersionKey, Settings::WrittenByApplicationVersionKey} )
	{
		EXPECT_TRUE(reloaded.isMember(stamp)) << stamp;
		// The writer's memory has no stamps, since they are added to the document on saving. They
		// are taken out of the reloaded copy so that the two can be compared.
		reloaded.removeMember(stamp);
	}

	EXPECT_EQ(reloaded, parse(settings.toJsonString()));
}

/* A key of the file that nothing read is warned of once the reading is done, with the key it is close to (the whole key,
 * its store's name included); a key close to none, or read, is not; the misspelt key stays in the file. */
TEST_F(SettingsTest, AMisspeltKeyOfTheFileIsWarnedOfWithTheKeyMeant)
{
	// Three spellings are wrong: a key, the name of a store and a root array. Core/Host/Theme is
	// right but unread, and the version stamp is unread as well; neither is expected in the
	// messages.
	const std::string content{R"({"Core": {"MCP": {"Enabeld": true, "Port": 17778}, "Vidoe": {"ShowInformation": true}, "Host": {"Theme": "dark"}},
		"WrittenByEngineVersion": "1.3.0", "List": ["a"], "Lsit": ["b"]})"};
	const auto file = m_directory.write("settings.json", content);
	Harness harness{{"--settings-filepath=" + file.string()}};
	auto & settings = *harness.settings;
	ASSERT_TRUE(settings.initialize());

	EXPECT_FALSE(settings.getOrSetDefault("Core/MCP/Enabled", false));
	EXPECT_EQ(settings.get("Core/MCP/Port", uint16_t{0}), 17778);
	// Gives false although the file says true, because the true sits under the misspelt store.
	// Reading the right key is also what lets the service suggest it later.
	EXPECT_FALSE(settings.getOrSetDefault("Core/Video/ShowInformation", false));
	EXPECT_EQ(settings.getArrayAs< std::string >("List"), std::vector< std::string >{"a"});
	m_traces.clear();

	// An explicit call, to be made after the services have read their keys: a key is judged by
	// what has been read so far.
	settings.warnOfMisspeltKeys();

	const auto warning = [&file] (const std::string & key, const std::string & meant) {
		return "Unknown setting '" + key + "' in the settings file \"" + file.string() + "\" ignored: did you mean '" + meant + "' ?";
	};
	// The whole list is compared, so a message too many or another order fails as well. Arrays
	// take part in the check like single values do.
	std::vector< std::pair< Severity, std::string > > messages;

	for ( const auto & entry : m_traces.entries() )
	{
		messages.emplace_back(entry.severity, entry.message);
	}

	/* "Core/Host/Theme" is close to no key read: a host's key read later, or none, is not warned of. */
	EXPECT_EQ(messages, (std::vector< std::pair< Severity, std::string > >{
		{Severity::Warning, warning("Core/MCP/Enabeld", "Core/MCP/Enabled")},
		{Severity::Warning, warning("Core/Vidoe/ShowInformation", "Core/Video/ShowInformation")},
		{Severity::Warning, warning("Lsit", "List")}}));

	/* Read at last, a key is known: it is no longer warned of. */
	EXPECT_TRUE(settings.get("Core/MCP/Enabeld", false));
	m_traces.clear();
	settings.warnOfMisspeltKeys();
	// Counted by the start of the message, since the other two keys are still unread and may be
	// reported again.
	EXPECT_EQ(m_traces.countStarting(Severity::Warning, TracerTag, "Unknown setting 'Core/MCP/Enabeld'"), 0U);

	EXPECT_TRUE(settings.terminate());
	const auto document = Ovl::Base::FastJSON::getRootFromFile(file, 16, false).value_or(Json::Value{});
	EXPECT_EQ(document["Core"]["MCP"]["Enabeld"], Json::Value{true});
	// The default stored under the right key is written beside the misspelt one, whose true is
	// kept and not moved over.
	EXPECT_EQ(document["Core"]["MCP"]["Enabled"], Json::Value{false});
}
