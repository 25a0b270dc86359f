/*
 * Checks how a star catalogue in JSON becomes a list of unit directions with magnitude and colour
 * index. Small helpers wrap entries in a valid document, so that a test varies one thing and
 * passes the result straight to load(); the file-based tests write theirs to a scratch directory
 * first. Each load reads stars, status and names back from the resource, and where messages matter
 * a trace capture is set up before it. Bad entries are dropped with a warning while the load
 * succeeds, whereas a bad document fails it. The last test feeds randomly damaged text through the
 * parser and the loader together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/Severity.hpp"
#include "Graphics/StarCatalogueResource.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Graphics::StarCatalogueResource;
using Ovl::Resources::Status;

namespace
{
	/* Debian's interpreter, where python3-ephem installs its module. */
	constexpr auto Python{"/usr/bin/python3"};

	// Puts a valid format and version around whatever is given as stars, which need not be a list.
	// It sets neither name nor credit, so a test of those adds them itself.
	Json::Value
	document (const Json::Value & stars)
	{
		Json::Value root{Json::objectValue};
		root["format"] = "OvalisStarCatalogue";
		root["version"] = 1;
		root["stars"] = stars;

		return root;
	}

	/* A list of one entry (Json::Value::append answers the appended item, not the list). */
	Json::Value
	listOf (const Json::Value & item)
	{
		Json::Value list{Json::arrayValue};
		list.append(item);

		return list;
	}

	// The order is right ascension and declination in degrees, magnitude, colour index. The number
	// of values is free, which lets a test build an entry that is too short.
	Json::Value
	entry (std::initializer_list< double > values)
	{
		Json::Value array{Json::arrayValue};

		for ( const auto value : values )
		{
			array.append(value);
		}

		return array;
	}
}

/* The stars python3-ephem knows, written by python3 into a catalogue file, load as they were written. */
TEST(StarCatalogueResourceTest, LoadsTheCatalogueWrittenFromEphem)
{
	// Probing the import first tells an absent module apart from a failure of the script below.
	OVALIS_REQUIRE_INSTALLED(Ovl::Tests::runTool({Python, "-c", "import ephem.stars"}) == 0, "The Python module 'ephem' (python3-ephem)");

	Ovl::Tests::ScratchDirectory scratch;
	const auto path = scratch.path() / "ephem-stars.json";
	// The body's angles are in radians and the catalogue takes degrees, hence math.degrees. The
	// colour index is written as 0.0 for every star. With -c, sys.argv[1] is the first argument
	// after the script, here the output path.
	const std::string script =
		"import ephem, ephem.stars, json, math, sys\n"
		"stars = []\n"
		"for name in sorted(ephem.stars.stars):\n"
		"    body = ephem.star(name)\n"
		"    body.compute('2000/1/1')\n"
		"    stars.append([math.degrees(body._ra), math.degrees(body._dec), body.mag, 0.0])\n"
		"json.dump({'format': 'OvalisStarCatalogue', 'version': 1, 'name': 'Ephem stars', 'credit': 'PyEphem', 'stars': stars}, open(sys.argv[1], 'w'))\n";
	ASSERT_EQ(Ovl::Tests::runTool({Python, "-c", script, path.string()}), 0);

	Ovl::Tests::ResourceProviderDouble provider;
	StarCatalogueResource catalogue{provider, "EphemStars"};
	Ovl::Tests::TraceCapture traces;
	ASSERT_TRUE(catalogue.load(path));
	EXPECT_EQ(catalogue.status(), Status::Loaded);
	ASSERT_EQ(catalogue.stars().size(), 115U);
	EXPECT_EQ(catalogue.displayName(), "Ephem stars");
	EXPECT_EQ(catalogue.credit(), "PyEphem");
	EXPECT_EQ(traces.count(Ovl::Base::Severity::Info, StarCatalogueResource::ClassId, "Star catalogue 'Ephem stars': 115 stars."), 1U);

	/* Sirius, as written: α 101.287°, δ −16.716°, magnitude −1.44; the names were sorted, so find it by its magnitude. */
	std::ifstream file{path};
	Json::Value written;
	file >> written;
	const StarCatalogueResource::Star * sirius{nullptr};
	const Json::Value * siriusEntry{nullptr};

	// One index serves both lists. That holds only because kept stars keep the file's order and
	// none was refused: a single refused entry would shift all the stars after it.
	for ( Json::ArrayIndex index = 0; index < written["stars"].size(); ++index )
	{
		if ( std::abs(written["stars"][index][2].asDouble() + 1.44) < 1.0e-6 )
		{
			sirius = &catalogue.stars()[index];
			siriusEntry = &written["stars"][index];
		}
	}

	ASSERT_NE(sirius, nullptr);
	const auto alpha = (*siriusEntry)[0].asDouble();
	const auto delta = (*siriusEntry)[1].asDouble();
	EXPECT_NEAR(alpha, 101.287, 1.0e-3);
	EXPECT_NEAR(delta, -16.716, 1.0e-3);

	const auto a = alpha * std::numbers::pi / 180.0;
	const auto d = delta * std::numbers::pi / 180.0;
	// The direction is x = cos δ cos α, y = cos δ sin α, z = sin δ. For α 101.287° and δ −16.716°
	// this gives about (−0.187, 0.939, −0.288).
	EXPECT_NEAR(sirius->direction[0], std::cos(d) * std::cos(a), 1.0e-6);
	EXPECT_NEAR(sirius->direction[1], std::cos(d) * std::sin(a), 1.0e-6);
	EXPECT_NEAR(sirius->direction[2], std::sin(d), 1.0e-6);
	// The way back from direction to angle: atan2 answers between −180° and 180°, and 101.287°
	// lies inside that range, so no wrap has to be undone.
	EXPECT_NEAR(std::atan2(sirius->direction[1], sirius->direction[0]) * 180.0 / std::numbers::pi + 360.0, alpha + 360.0, 1.0e-4);
	EXPECT_FLOAT_EQ(sirius->magnitude, -1.44F);
}

/* Which entries are kept: the bounds included, anything beyond, short, non-numeric or non-finite refused and counted once. */
TEST(StarCatalogueResourceTest, EntriesAcceptedAndRefused)
{
	struct Case
	{
		Json::Value entry;
		bool accepted;
		const char * what;
	};

	Json::Value extra = entry({10, 20, 5, 0.6});
	extra.append("extra");
	// Three numbers and a numeric string make four items, so the length is right and only the type
	// of the last one can cause the refusal.
	Json::Value textual = entry({10, 20, 5});
	textual.append("0.5");

	// The order and the number of rows matter. The checks after the loop expect the first two rows
	// to be the first two kept stars, and the warning text holds the count of refused rows: 14
	// rows, 3 accepted, 11 refused. A new refused row means a new number in that text.
	const std::vector< Case > cases{
		{entry({360, 90, -27, -0.6}), true, "every upper or lower bound"},
		{entry({0, -90, 30, 6}), true, "the other bounds"},
		{extra, true, "further items are ignored"},
		{entry({360.0001, 0, 0, 0}), false, "right ascension past 360"},
		{entry({-0.0001, 0, 0, 0}), false, "right ascension below 0"},
		{entry({0, -90.5, 0, 0}), false, "declination below -90"},
		{entry({0, 0, 31, 0}), false, "magnitude past 30"},
		{entry({0, 0, -27.5, 0}), false, "magnitude below -27"},
		{entry({0, 0, 0, 6.5}), false, "colour index past 6"},
		{entry({0, 0, 0, 1.0e300}), false, "a colour index no float holds"},
		{entry({0, 0, 0}), false, "three numbers"},
		{textual, false, "a string among the first four"},
		{Json::Value{5}, false, "not an array"},
		{Json::Value{Json::objectValue}, false, "an object"}
	};

	Json::Value stars{Json::arrayValue};
	size_t expectedStars{0};

	for ( const auto & entryCase : cases )
	{
		stars.append(entryCase.entry);
		expectedStars += entryCase.accepted ? 1 : 0;

		/* Each entry on its own as well, so that a failure names it. */
		Ovl::Tests::ResourceProviderDouble provider;
		StarCatalogueResource single{provider, "Single"};
		Ovl::Tests::TraceCapture traces;
		// The load succeeds even when its only entry is refused; acceptance shows in the number of
		// stars alone.
		ASSERT_TRUE(single.load(document(listOf(entryCase.entry))));
		EXPECT_EQ(single.stars().size(), entryCase.accepted ? 1U : 0U) << entryCase.what;
	}

	Ovl::Tests::ResourceProviderDouble provider;
	StarCatalogueResource catalogue{provider, "Mixed"};
	Ovl::Tests::TraceCapture traces;
	ASSERT_TRUE(catalogue.load(document(stars)));
	EXPECT_EQ(catalogue.stars().size(), expectedStars);
	// One warning carries the total, instead of one message per refused entry.
	EXPECT_EQ(traces.count(Ovl::Base::Severity::Warning, StarCatalogueResource::ClassId, "The star catalogue 'Mixed' refused 11 malformed or out-of-range entries."), 1U);

	/* The kept stars keep their order: the first is the pole, α 360 δ 90. */
	const auto & pole = catalogue.stars()[0];
	// The cosine of 90° computed from a rounded π is not exactly zero, so x and y get a tolerance.
	// At the pole that cosine scales both, which makes the α of 360 irrelevant.
	EXPECT_NEAR(pole.direction[0], 0.0F, 1.0e-7F);
	EXPECT_NEAR(pole.direction[1], 0.0F, 1.0e-7F);
	EXPECT_FLOAT_EQ(pole.direction[2], 1.0F);
	EXPECT_FLOAT_EQ(pole.magnitude, -27.0F);
	EXPECT_FLOAT_EQ(pole.colorIndex, -0.6F);
	EXPECT_FLOAT_EQ(catalogue.stars()[1].direction[2], -1.0F);

	/* α 90 on the equator points along y. */
	StarCatalogueResource quarter{provider, "Quarter"};
	ASSERT_TRUE(quarter.load(document(listOf(entry({90, 0, 1, 0})))));
	ASSERT_EQ(quarter.stars().size(), 1U);
	EXPECT_NEAR(quarter.stars()[0].direction[0], 0.0F, 1.0e-7F);
	EXPECT_FLOAT_EQ(quarter.stars()[0].direction[1], 1.0F);
	EXPECT_NEAR(quarter.stars()[0].direction[2], 0.0F, 1.0e-7F);
}

/* Documents that are no catalogue fail with one error and keep no star. */
TEST(StarCatalogueResourceTest, DocumentsRefused)
{
	// Starts from a document that would load and overwrites one key, so the refusal can only come
	// from that key.
	const auto with = [] (const char * key, const Json::Value & value) {
		auto root = document(listOf(entry({1, 2, 3, 0})));
		root[key] = value;
		return root;
	};
	auto withoutStars = document(Json::Value{Json::arrayValue});
	withoutStars.removeMember("stars");

	struct Case
	{
		Json::Value root;
		const char * message;
		const char * what;
	};

	// The version must be the number 1, not its text, and the format is compared with letter case.
	// A missing 'stars' and one of the wrong type give the same message.
	const std::vector< Case > cases{
		{Json::Value{Json::arrayValue}, "The star catalogue 'Bad' is not a JSON object !", "an array root"},
		{with("version", 2), "The star catalogue 'Bad' is not an OvalisStarCatalogue v1 document !", "version 2"},
		{with("version", "1"), "The star catalogue 'Bad' is not an OvalisStarCatalogue v1 document !", "a version in text"},
		{with("format", "ovalisStarCatalogue"), "The star catalogue 'Bad' is not an OvalisStarCatalogue v1 document !", "another letter case"},
		{with("stars", Json::Value{Json::objectValue}), "The star catalogue 'Bad' has no 'stars' array !", "stars as an object"},
		{withoutStars, "The star catalogue 'Bad' has no 'stars' array !", "no stars"}
	};

	for ( const auto & entryCase : cases )
	{
		Ovl::Tests::ResourceProviderDouble provider;
		StarCatalogueResource catalogue{provider, "Bad"};
		Ovl::Tests::TraceCapture traces;
		EXPECT_FALSE(catalogue.load(entryCase.root)) << entryCase.what;
		EXPECT_EQ(catalogue.status(), Status::Failed) << entryCase.what;
		EXPECT_TRUE(catalogue.stars().empty()) << entryCase.what;
		EXPECT_EQ(traces.count(Ovl::Base::Severity::Error, StarCatalogueResource::ClassId, entryCase.message), 1U) << entryCase.what;
	}

	/* Files: missing, and not JSON. */
	Ovl::Tests::ScratchDirectory scratch;
	Ovl::Tests::ResourceProviderDouble provider;
	StarCatalogueResource missing{provider, "Missing"};
	Ovl::Tests::TraceCapture traces;
	EXPECT_FALSE(missing.load(scratch.path() / "none.json"));
	EXPECT_TRUE(traces.anyContains("Unable to open the star catalogue '"));

	// The temporary stream is destroyed at the end of this statement, which flushes and closes the
	// file before the load opens it.
	std::ofstream{scratch.path() / "broken.json"} << "{\"format\": ";
	StarCatalogueResource broken{provider, "Broken"};
	EXPECT_FALSE(broken.load(scratch.path() / "broken.json"));
	EXPECT_TRUE(traces.anyContains("Failed to parse the star catalogue '"));
}

/* Names and credit, the empty default resource, and a zero-star catalogue that loads. */
TEST(StarCatalogueResourceTest, NamesDefaultsAndEmptyCatalogues)
{
	Ovl::Tests::ResourceProviderDouble provider;

	StarCatalogueResource defaults{provider, "Default"};
	ASSERT_TRUE(defaults.load());
	EXPECT_TRUE(defaults.stars().empty());
	EXPECT_EQ(defaults.displayName(), "Default");

	// Magnitude 40 is past the limit of 30, so the only star is refused. The name and the credit
	// get wrong types, which must not fail the load: the display name falls back to the resource's
	// own.
	auto root = document(listOf(entry({0, 0, 40, 0})));
	root["name"] = 5;
	root["credit"] = Json::Value{Json::arrayValue};
	StarCatalogueResource unnamed{provider, "Unnamed"};
	ASSERT_TRUE(unnamed.load(root));
	EXPECT_TRUE(unnamed.stars().empty()) << "a catalogue of refused stars is empty, not failed";
	EXPECT_EQ(unnamed.displayName(), "Unnamed");
	EXPECT_EQ(unnamed.credit(), "");
	EXPECT_GE(unnamed.memoryOccupied(), sizeof(StarCatalogueResource));
}

/* Mutated documents (bytes changed, cut short) either fail or load what stays valid: never a crash. */
TEST(StarCatalogueResourceTest, MutatedDocumentsNeverCrash)
{
	const std::string valid{R"({"format": "OvalisStarCatalogue", "version": 1, "name": "Few", "stars": [[101.287, -16.716, -1.44, 0.0], [279.2, 38.8, 0.03, 0.0], [10, 20, 5, 0.6, "x"]]})"};
	// Mostly JSON punctuation and characters found in numbers, so that many edits change the
	// structure or a value, plus a control byte and a byte that is never valid in UTF-8.
	const std::string replacements{"[]{}\",:0-9eE.+-nNaI \x01\xff"};
	// A fixed seed makes every run produce the same 400 texts, so a failing round can be repeated.
	uint32_t state{12345};
	// A linear congruential generator whose unsigned product wraps modulo 2^32. The shift drops
	// the low 8 bits, which repeat after short periods with such a modulus and would show in the
	// remainders taken below.
	const auto next = [&state] {
		state = state * 1664525U + 1013904223U;
		return state >> 8;
	};

	Ovl::Tests::ResourceProviderDouble provider;
	Ovl::Tests::TraceCapture traces;
	size_t loaded{0};

	for ( int round = 0; round < 400; ++round )
	{
		auto text = valid;
		const auto edits = 1 + next() % 4;

		for ( uint32_t edit = 0; edit < edits; ++edit )
		{
			text[next() % text.size()] = replacements[next() % replacements.size()];
		}

		if ( round % 5 == 0 )
		{
			// Every fifth round, 80 of the 400, is also cut. The new length runs from 0 to one
			// less than the old, so the text always gets shorter and may end up empty.
			text.resize(next() % text.size());
		}

		const auto root = Ovl::Base::FastJSON::getRootFromString(text, 64, true);
		StarCatalogueResource catalogue{provider, "Mutated"};

		if ( root.has_value() && catalogue.load(*root) )
		{
			++loaded;
			EXPECT_LE(catalogue.stars().size(), 3U);

			for ( const auto & star : catalogue.stars() )
			{
				// Whatever angles survive the edits, a kept star must still have a direction of
				// length 1 and finite values.
				const auto length = std::sqrt(star.direction[0] * star.direction[0] + star.direction[1] * star.direction[1] + star.direction[2] * star.direction[2]);
				EXPECT_NEAR(length, 1.0F, 1.0e-6F);
				EXPECT_TRUE(std::isfinite(star.magnitude) && std::isfinite(star.colorIndex));
			}
		}
	}

	// Goes into the test report for information; no minimum is asserted.
	RecordProperty("loadedMutations", static_cast< int >(loaded));
}
