/*
 * Turns JSON texts and files into DefinitionResource objects, builds scenes from them and compares
 * the traced messages word for word with the expected ones, together with what the scene then
 * holds. Table-driven tests go through definitionOf(), which parses and loads a text under the
 * name 'Test', then usually buildScene() on a new Scene, then definitionMessages(), which filters
 * the fixture's trace capture by tag. That capture gathers messages for the whole test, so a test
 * that compares complete lists must clear it between cases. Texts given as strings are named by
 * the resource alone in the messages, while files are named with their path too. Limits on
 * nesting, value count, name length and components are tested at their edge and just past it.
 */
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/FastJSON.hpp"
#include "Base/FastJSONScan.hpp"
#include "Base/String.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/DefinitionResource.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/NodeChain.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "TraceRepetitionLimit.hpp"

/* The scene-definition document's value rules: what each unusable value traces (exactly) and what the scene gets
 * instead, over a scene built on a renderer that is not started (no mesh container: visuals are skipped). */

using namespace Ovl;
using Base::Severity;
using Scenes::DefinitionResource;
using Scenes::Scene;

namespace
{
	// The tag that separates the definition's messages from those of the other subsystems writing
	// to the same capture.
	constexpr auto Tag{"DefinitionResource"};

	struct Message
	{
		Severity severity;
		std::string text;
	};

	// Holds what a definition and a scene need, a renderer harness and an audio manager, along
	// with the capture that the tests read messages from.
	class DefinitionResourceTest : public testing::Test
	{
		protected:

			/** @brief A definition loaded from a text (a fresh resource each time). */
			[[nodiscard]]
			std::shared_ptr< DefinitionResource >
			definitionOf (const std::string & json)
			{
				// The text is parsed here and handed over as a value, so the resource knows no
				// file and its messages name only 'Test'. The stack limit is the definition's own.
				const auto root = Base::FastJSON::getRootFromString(json, DefinitionResource::StackLimit, false);

				EXPECT_TRUE(root.has_value()) << json;

				// The name is part of the expected texts: kind(), ignored() and the literal
				// messages below all spell 'Test'.
				auto definition = std::make_shared< DefinitionResource >(m_harness.resources(), "Test");

				// A failed expectation does not stop this helper. After a parse error a null value
				// is loaded instead of reading an empty optional, and the text is printed with the
				// failure.
				EXPECT_TRUE(definition->load(root.value_or(Json::Value{}))) << json;

				return definition;
			}

			/** @brief Only the messages of the definition itself. */
			[[nodiscard]]
			std::vector< std::pair< Severity, std::string > >
			definitionMessages () const
			{
				// The messages keep the order in which they were traced, so callers can compare
				// the result with an ordered list.
				std::vector< std::pair< Severity, std::string > > messages;

				for ( const auto & entry : m_traces.entries() )
				{
					if ( entry.tag == Tag )
					{
						messages.emplace_back(entry.severity, entry.message);
					}
				}

				return messages;
			}

			// Members are built in this order and destroyed in reverse. Scenes and definitions are
			// locals of the tests, so they are gone before the harness and the audio manager they
			// were given.
			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			Tests::TraceCapture m_traces;
	};

	/** @brief The warning of a value of the wrong kind: its path, the kind and what is used instead. */
	[[nodiscard]]
	std::string
	kind (const char * path, const char * kindText, const char * instead)
	{
		// For example kind("/Name", "a string", "the default (NoName)") gives "The key '/Name' in
		// the scene definition 'Test' must be a string ! Using the default (NoName)."
		return std::string{"The key '"} + path + "' in the scene definition 'Test' must be " + kindText + " ! Using " + instead + ".";
	}

	/** @brief The warning of a vector ignored: its path, the kind and what stands in its place. */
	[[nodiscard]]
	std::string
	ignored (const char * path, const char * kindText, const char * standing)
	{
		// Unlike kind(), the sentence names what stands in the scene already, since the value is
		// dropped rather than replaced.
		return std::string{"The key '"} + path + "' in the scene definition 'Test' must be " + kindText + " ! Ignored. " + standing + ".";
	}

	// The warning of a value replaced by a default: rule("/Boundary", "a finite number greater
	// than 0", "1000") ends in "Using the default (1000)."
	[[nodiscard]]
	std::string
	rule (const char * path, const char * text, const char * fallback)
	{
		// The temporary string behind c_str() lives until the end of this full expression, and
		// kind() has copied its characters into the result by then.
		return kind(path, text, (std::string{"the default ("} + fallback + ")").c_str());
	}
}

// Runs a table of documents, each with the exact messages it must trace and, where the scene or
// the definition shows the outcome, a check of the value that was used.
TEST_F(DefinitionResourceTest, EachUnusableValueTracesItsRuleAndTheSceneTakesTheDefault)
{
	struct Case
	{
		const char * name;
		std::string json;
		// The whole list in its order of tracing; empty for a document that must pass without a
		// word.
		std::vector< Message > messages;
		// May be left empty, as in the ground cases, where the messages alone are compared.
		std::function< void (const DefinitionResource &, Scene &) > check;
	};

	// The texts used by several cases are made once here. The default each one names must agree
	// with what the checks then find, such as 1000 for the boundary.
	const auto boundaryRule = rule("/Boundary", "a finite number greater than 0", "1000");
	const auto divisionRule = rule("/Ground/GridDivision", "an integer from 1 to 1024", "64");
	const auto scaleRule = rule("/Nodes/0/Components/0/Scale", "a finite number greater than 0", "1");
	const auto white = kind("/Lighting/Ambient/Color", "an array of three or four finite numbers, none negative", "white");
	// Makes a check for one expected value. The value is captured by copy because the check runs
	// later, in the loop, after this call has ended.
	const auto boundaryIs = [] (float expected) {
		return [expected] (const DefinitionResource & definition, Scene &) { EXPECT_EQ(definition.getBoundary(1000.0F), expected); };
	};
	// The intensity is expected to be 100 in each case using this check, whether the key is absent
	// or refused as -1. Exact comparison works because the channels used, 0, 0.5 and 1, have exact
	// float values.
	const auto ambientIs = [] (float r, float g, float b) {
		return [r, g, b] (const DefinitionResource &, Scene & scene) {
			const auto color = scene.lightSet().ambientLightColor();
			EXPECT_EQ(color.red(), r);
			EXPECT_EQ(color.green(), g);
			EXPECT_EQ(color.blue(), b);
			EXPECT_EQ(color.alpha(), 1.0F);
			EXPECT_EQ(scene.lightSet().ambientLightIntensity(), 100.0F);
		};
	};
	/* Without a material container the ground stops after its value rules. */
	const Message noMaterials{Severity::Error, "No material container !"};
	// Tells only whether the scene got a background at all. The cases pass false: unsupported
	// types, a missing resource and a missing container all leave it null.
	const auto backgroundIs = [] (bool expected) {
		return [expected] (const DefinitionResource &, Scene & scene) { EXPECT_EQ(scene.background() != nullptr, expected); };
	};
	// Compares the names of the root's direct children. Deeper nodes do not appear: the case with
	// M nested under N expects N alone.
	const auto childNames = [] (std::vector< std::string > expected) {
		return [expected = std::move(expected)] (const DefinitionResource &, Scene & scene) {
			std::vector< std::string > names;

			for ( const auto & [name, child] : scene.root()->children() )
			{
				names.push_back(name);
			}

			EXPECT_EQ(names, expected);
		};
	};

	// The values sit on both sides of each rule. 1e39 is valid JSON but exceeds the largest float,
	// about 3.4e38, so it is refused like a string. GridDivision 1024 is still accepted, so its
	// case lists the material error alone, while 2048 adds the warning before it. A colour of [1,
	// 0.5, -0.1] is clamped to [1, 0.5, 0, 1] and told, whereas a colour of two numbers is
	// replaced by white.
	const std::vector< Case > cases{
		{"Boundary 0", R"({"Name": "S", "Boundary": 0})", {{Severity::Warning, boundaryRule}}, boundaryIs(1000.0F)},
		{"Boundary -5", R"({"Name": "S", "Boundary": -5})", {{Severity::Warning, boundaryRule}}, boundaryIs(1000.0F)},
		{"Boundary as a string", R"({"Name": "S", "Boundary": "big"})", {{Severity::Warning, boundaryRule}}, boundaryIs(1000.0F)},
		{"Boundary beyond single precision", R"({"Name": "S", "Boundary": 1e39})", {{Severity::Warning, boundaryRule}}, boundaryIs(1000.0F)},
		{"Boundary usable", R"({"Name": "S", "Boundary": 250.5})", {}, boundaryIs(250.5F)},
		{"GridDivision 0", R"({"Name": "S", "Ground": {"GridDivision": 0}})", {{Severity::Warning, divisionRule}, noMaterials}, {}},
		{"GridDivision 2048", R"({"Name": "S", "Ground": {"GridDivision": 2048}})", {{Severity::Warning, divisionRule}, noMaterials}, {}},
		{"GridDivision -1 (a real at the lower limit)", R"({"Name": "S", "Ground": {"GridDivision": -1.0}})", {{Severity::Warning, divisionRule}, noMaterials}, {}},
		{"GridDivision 1024 (the upper bound)", R"({"Name": "S", "Ground": {"GridDivision": 1024}})", {noMaterials}, {}},
		{"GridDivision 12.7 truncated", R"({"Name": "S", "Ground": {"GridDivision": 12.7}})", {noMaterials}, {}},
		{"UVMultiplier and ShiftHeight unusable", R"({"Name": "S", "Ground": {"UVMultiplier": "x", "ShiftHeight": 1e39}})",
			{{Severity::Warning, rule("/Ground/UVMultiplier", "a finite number", "100")}, {Severity::Warning, rule("/Ground/ShiftHeight", "a finite number", "0")}, noMaterials}, {}},
		{"Ground as an array changes nothing but is told", R"({"Name": "S", "Ground": [1, 2]})", {{Severity::Warning, kind("/Ground", "an object", "no ground")}}, {}},
		{"Background type Color", R"({"Name": "S", "Background": {"Type": "Color", "Color": [0.25, 0.5, 0.75]}})",
			{{Severity::Warning, "Unknown key '/Background/Color' in the scene definition 'Test' ignored."}, {Severity::Warning, "Background type 'Color' not yet supported."}}, backgroundIs(false)},
		{"Background type DynamicSky", R"({"Name": "S", "Background": {"Type": "DynamicSky"}})", {{Severity::Warning, "Background type 'DynamicSky' not yet supported."}}, backgroundIs(false)},
		{"Background type unknown", R"({"Name": "S", "Background": {"Type": "Gradient"}})", {{Severity::Warning, "Background type 'Gradient' not yet supported."}}, backgroundIs(false)},
		{"Background SkyBox without Resource", R"({"Name": "S", "Background": {"Resource": 3}})",
			{{Severity::Warning, kind("/Background/Resource", "a string", "no sky box")}, {Severity::Warning, "Background SkyBox has no 'Resource' specified !"}}, backgroundIs(false)},
		{"Background SkyBox without a container stops silently", R"({"Name": "S", "Background": {"Resource": "Sky"}})", {}, backgroundIs(false)},
		{"Color clamped, told", R"({"Name": "S", "Lighting": {"Ambient": {"Color": [1, 0.5, -0.1]}}})",
			{{Severity::Warning, kind("/Lighting/Ambient/Color", "an array of three or four numbers from 0 to 1", "the colour within that range ([1, 0.5, 0, 1])")}}, ambientIs(1.0F, 0.5F, 0.0F)},
		{"Color of five numbers", R"({"Name": "S", "Lighting": {"Ambient": {"Color": [0, 0, 1, 1, 7]}}})",
			{{Severity::Warning, kind("/Lighting/Ambient/Color", "an array of three or four finite numbers, not of 5", "the first four ([0, 0, 1, 1])")}}, ambientIs(0.0F, 0.0F, 1.0F)},
		{"Color as a string", R"({"Name": "S", "Lighting": {"Ambient": {"Color": "red"}}})", {{Severity::Warning, white}}, ambientIs(1.0F, 1.0F, 1.0F)},
		{"Color with two numbers", R"({"Name": "S", "Lighting": {"Ambient": {"Color": [0.2, 0.3]}}})", {{Severity::Warning, white}}, ambientIs(1.0F, 1.0F, 1.0F)},
		{"Intensity negative", R"({"Name": "S", "Lighting": {"Ambient": {"Intensity": -1, "Color": [0, 0, 1]}}})",
			{{Severity::Warning, rule("/Lighting/Ambient/Intensity", "a finite illuminance of at least 0 lx", "100")}}, ambientIs(0.0F, 0.0F, 1.0F)},
		{"Lighting without Ambient", R"({"Name": "S", "Lighting": {}})",
			{{Severity::Warning, "The scene lighting block declares no 'Ambient' object. Lights are declared as entity components or derived from the background contract."}}, {}},
		{"nameless and empty-named nodes skipped with their children", R"({"Name": "S", "Nodes": [{"Nodes": [{"Name": "Child"}]}, {"Name": ""}, {"Name": "Kept"}]})",
			{{Severity::Warning, "Node without name, skipping."}, {Severity::Warning, "Node without name, skipping."}}, childNames({"Kept"})},
		{"a second sibling of one name", R"({"Name": "S", "Nodes": [{"Name": "Twin"}, {"Name": "Twin"}]})",
			{{Severity::Warning, "Failed to create node 'Twin'."}}, childNames({"Twin"})},
		{"nameless static entity", R"({"Name": "S", "StaticEntities": [{"Position": [1, 2, 3]}]})", {{Severity::Warning, "StaticEntity without name, skipping."}}, {}},
		{"Scale 0", R"({"Name": "S", "Nodes": [{"Name": "N", "Components": [{"Type": "Visual", "Mesh": "Cube", "Scale": 0}]}]})", {{Severity::Warning, scaleRule}}, {}},
		{"component types", R"({"Name": "S", "Nodes": [{"Name": "N", "Components": [{"Type": "Light"}, {"Name": "untyped"}]}],
			"StaticEntities": [{"Name": "E", "Components": [{"Type": "Camera"}]}]})",
			{{Severity::Warning, "Component type 'Light' not yet supported on nodes."}, {Severity::Warning, "Component type 'Camera' not yet supported on static entities."}}, {}},
		{"Position unusable", R"({"Name": "S", "Nodes": [{"Name": "N", "Position": [1, "x", 3]}]})",
			{{Severity::Warning, ignored("/Nodes/0/Position", "an array of three finite numbers", "The parent's origin ([0, 0, 0]) stands")}}, {}},
		{"Position of four numbers: the first three", R"({"Name": "S", "Nodes": [{"Name": "N", "Position": [1, 2, 3, 4]}], "StaticEntities": [{"Name": "E", "Position": "here"}]})",
			{{Severity::Warning, kind("/Nodes/0/Position", "an array of three finite numbers, not of 4", "the first three ([1, 2, 3])")},
				{Severity::Warning, ignored("/StaticEntities/0/Position", "an array of three finite numbers", "The origin ([0, 0, 0]) stands")}},
			[] (const DefinitionResource &, Scene & scene) { EXPECT_EQ(scene.root()->findChild("N")->localCoordinates().position(), (Base::Math::Vector< 3, float >{1.0F, 2.0F, 3.0F})); }},
		{"Properties: a gravity string", R"({"Name": "S", "Properties": {"SurfaceGravity": "strong", "PlanetRadius": 1000}})",
			{{Severity::Warning, rule("/Properties/SurfaceGravity", "a finite number", "9.807")}},
			[] (const DefinitionResource &, Scene & scene) {
				const auto & environment = scene.environmentPhysicalProperties();
				// The default is a magnitude, 9.807, and ends up negative on the Y axis.
				EXPECT_EQ(environment.surfaceGravity[1], -9.807F);
				// A usable key beside an unusable one is still applied: the radius is taken
				// although the gravity string was refused.
				EXPECT_EQ(environment.planetRadius, 1000.0F);
				// The per-update value must follow the default as well: -9.807 / 60 is about
				// -0.16345. It is compared with a tolerance because the division rounds.
				EXPECT_FLOAT_EQ(environment.gravityPerUpdate[1], -9.807F / 60.0F);
			}},
		{"only a name: an empty scene, no trace", R"({"Name": "S"})", {}, childNames({})},
		/* A value of the wrong kind for a string, a boolean, an object or an array: the default, told with its path. */
		{"the blocks of the wrong kind", R"({"Name": "S", "Properties": 1, "Background": "Sky", "Lighting": [], "Nodes": {"Name": "N"}, "StaticEntities": 5})",
			{{Severity::Warning, kind("/Properties", "an object", "the scene's own properties")}, {Severity::Warning, kind("/Background", "an object", "no background")},
				{Severity::Warning, kind("/Lighting", "an object", "no ambient light")}, {Severity::Warning, kind("/Nodes", "an array", "no node")},
				{Severity::Warning, kind("/StaticEntities", "an array", "no static entity")}}, childNames({})},
		{"a name of the wrong kind", R"({"Name": 5})", {{Severity::Warning, kind("/Name", "a string", "the default (NoName)")}},
			[] (const DefinitionResource & definition, Scene &) { EXPECT_EQ(definition.getSceneName(), "NoName"); }},
		{"the ground's type", R"({"Name": "S", "Ground": {"Type": 1, "Material": "Floor", "Noise": []}})",
			{{Severity::Warning, kind("/Ground/Type", "a string", "the default (Basic)")}, noMaterials}, {}},
		{"a background type of the wrong kind", R"({"Name": "S", "Background": {"Type": 3}})",
			{{Severity::Warning, kind("/Background/Type", "a string", "the default (SkyBox)")}, {Severity::Warning, "Background SkyBox has no 'Resource' specified !"}}, backgroundIs(false)},
		{"the components' strings and booleans", R"({"Name": "S", "Nodes": [{"Name": "N", "Nodes": [{"Name": "M", "Components": [{"Type": ["Camera"]},
				{"Type": "Microphone", "Name": 4, "Primary": 1}]}]}], "StaticEntities": [{"Name": "E", "Components": {"Type": "Visual"}}, {"Name": "F", "Components": [{"Type": "Visual", "Mesh": 7}]}]})",
			{{Severity::Warning, kind("/Nodes/0/Nodes/0/Components/0/Type", "a string", "no type: the component is skipped")},
				{Severity::Warning, kind("/Nodes/0/Nodes/0/Components/1/Name", "a string", "the default (MMicrophone)")},
				{Severity::Warning, kind("/Nodes/0/Nodes/0/Components/1/Primary", "true or false", "the default (false)")},
				{Severity::Warning, kind("/StaticEntities/0/Components", "an array", "no component")},
				{Severity::Warning, kind("/StaticEntities/1/Components/0/Mesh", "a string", "no mesh: the visual is skipped")}}, childNames({"N"})},
	};

	for ( const auto & [name, json, messages, check] : cases )
	{
		// The list is compared in full below, so messages of the previous case would make this one
		// fail.
		m_traces.clear();

		const auto definition = definitionOf(json);
		// A new scene for each case: nodes built by an earlier document would otherwise show up in
		// childNames() and could collide by name.
		Scene scene{m_harness.renderer(), m_audio, "S", 100.0F};

		// The build succeeds in each of these cases: an unusable value costs a warning, not the
		// scene.
		EXPECT_TRUE(definition->buildScene(scene)) << name;

		// Rewritten as pairs, which compare member by member, as Message defines no comparison.
		std::vector< std::pair< Severity, std::string > > expected;

		for ( const auto & message : messages )
		{
			expected.emplace_back(message.severity, message.text);
		}

		/* The check reads what the scene manager reads, which traces too. */
		if ( check )
		{
			// The check's own expectations do not know the case, so its name is attached to their
			// failures here.
			SCOPED_TRACE(name);
			check(*definition, scene);
		}

		// A missing, additional or reordered message fails the case, not just a wrong text.
		EXPECT_EQ(definitionMessages(), expected) << name;
	}
}

/* Each key the reader does not know is warned of once, when the definition loads, with its path and the key it is close
 * to; the document loads all the same and builds what it names rightly (a misspelt block is the one left out). */
TEST_F(DefinitionResourceTest, AnUnknownKeyIsWarnedOfWithItsPathAndTheKeyMeant)
{
	struct Case
	{
		const char * name;
		const char * json;
		// The complete warnings, in the order in which the reader finds them.
		std::vector< std::string > unknown;
		// The root's children after the build, which show that the rest of the document was still
		// used.
		std::vector< std::string > children;
	};

	// Without a close key the sentence ends at "ignored.", as for '/Frobnicate'. With one it goes
	// on: '/StaticEntites' ends in "ignored: did you mean 'StaticEntities' ?"
	const auto warning = [] (const std::string & path, const std::string & meant) {
		return "Unknown key '" + path + "' in the scene definition 'Test' ignored" + (meant.empty() ? std::string{"."} : ": did you mean '" + meant + "' ?");
	};

	// The expected order is the reader's, not the document's: in the nested case Properties is
	// told first although it is written last. An object's own keys come before those of the
	// objects inside it, so GridDivison precedes Material/Resorce. A misspelt key keeps its
	// misspelling in the path.
	const std::vector< Case > cases{
		{"every key known", R"({"Name": "S", "Boundary": 50, "Properties": {"SurfaceGravity": 1, "AtmosphericDensity": 1, "PlanetRadius": 1},
			"Background": {"Type": "SkyBox", "Resource": "X", "ApplyLighting": false}, "Lighting": {"Ambient": {"Color": [1, 1, 1], "Intensity": 1}},
			"Nodes": [{"Name": "A", "Position": [0, 0, 0], "LookAt": [0, 0, 1], "Components": [{"Type": "Camera", "Name": "C", "Primary": true}],
				"Nodes": [{"Name": "B", "Components": [{"Type": "Visual", "Mesh": "M", "Scale": 1}]}]}],
			"StaticEntities": [{"Name": "E", "Position": [0, 0, 0], "Components": []}], "ExtraData": {"Anything": 1}, "Stores": {}})",
			{}, {"A"}},
		{"a misspelt block", R"({"Name": "S", "StaticEntites": [{"Name": "E"}], "Nodes": [{"Name": "A"}]})", {warning("/StaticEntites", "StaticEntities")}, {"A"}},
		{"a key like none", R"({"Name": "S", "Frobnicate": 1})", {warning("/Frobnicate", "")}, {}},
		{"nested keys by their path", R"({"Name": "S", "Ground": {"Material": {"Resorce": "X"}, "Noise": {"Seeed": 1}, "GridDivison": 8},
			"Lighting": {"Ambient": {"Intensty": 5}}, "Properties": {"Gravity": 1}})",
			{warning("/Properties/Gravity", ""), warning("/Ground/GridDivison", "GridDivision"), warning("/Ground/Material/Resorce", "Resource"),
				warning("/Ground/Noise/Seeed", "Seed"), warning("/Lighting/Ambient/Intensty", "Intensity")}, {}},
		{"nodes, their children, their components and entities", R"({"Name": "S",
			"Nodes": [{"Name": "A", "Nodes": [{"Name": "B", "Componets": [], "Components": [{"Type": "Visual", "Mesh": "M", "Scael": 2}]}]}, {"Name": "C", "LookAT": [1, 0, 0]}],
			"StaticEntities": [{"Name": "E", "Nodes": []}]})",
			{warning("/Nodes/0/Nodes/0/Componets", "Components"), warning("/Nodes/0/Nodes/0/Components/0/Scael", "Scale"), warning("/Nodes/1/LookAT", "LookAt"),
				warning("/StaticEntities/0/Nodes", "")}, {"A", "C"}},
		{"the host's extra data is not looked into", R"({"Name": "S", "ExtraData": {"Lihgts": []}})", {}, {}},
	};

	for ( const auto & [name, json, unknown, children] : cases )
	{
		// Cleared before the load, because the load is where these warnings are expected.
		m_traces.clear();

		const auto definition = definitionOf(json);

		std::vector< std::string > warnings;

		for ( const auto & [severity, message] : definitionMessages() )
		{
			// Other messages of the definition are passed over here: this test is about unknown
			// keys and the first test compares the rest.
			if ( message.starts_with("Unknown key") )
			{
				EXPECT_EQ(severity, Severity::Warning) << name;
				warnings.push_back(message);
			}
		}

		// Compared before a scene even exists, which proves that the warnings come from the load.
		EXPECT_EQ(warnings, unknown) << name;

		Scene scene{m_harness.renderer(), m_audio, "S", 100.0F};
		// Drops the load's messages, so that what is found after the build was traced by the
		// build.
		m_traces.clear();

		EXPECT_TRUE(definition->buildScene(scene)) << name;

		std::vector< std::string > names;

		for ( const auto & [childName, child] : scene.root()->children() )
		{
			// Children whose name begins with "Default" are left out of the comparison. No
			// document in the table names a node that way, so none of its own nodes is hidden.
			if ( !childName.starts_with("Default") )
			{
				names.push_back(childName);
			}
		}

		EXPECT_EQ(names, children) << name;

		/* Warned of once, at the load: building again says nothing of them. */
		for ( const auto & [severity, message] : definitionMessages() )
		{
			EXPECT_FALSE(message.starts_with("Unknown key")) << name << ": " << message;
		}
	}
}

// Covers two rules at once: the name a camera gets when it has none, and the need for a real
// boolean true before it becomes the scene's active camera.
TEST_F(DefinitionResourceTest, APrimaryCameraWithoutNameIsNamedAfterItsNodeAndBecomesTheActiveCamera)
{
	struct Case
	{
		const char * name;
		// JSON text spliced into the document as it is, so a string value brings its own quotes.
		const char * primary;
		bool active;
	};

	const std::vector< Case > cases{
		{"Primary true", "true", true},
		{"Primary as a string counts as false", R"("yes")", false},
		{"Primary false", "false", false},
	};

	for ( const auto & [name, primary, active] : cases )
	{
		// The component has no name on purpose: the name is then made of the node's name and the
		// type, so "Cam" and "Camera" give "CamCamera".
		const auto definition = definitionOf(std::string{R"({"Name": "S", "Nodes": [{"Name": "Cam", "Components": [{"Type": "Camera", "Primary": )"} + primary + "}]}]}");
		Scene scene{m_harness.renderer(), m_audio, "S", 100.0F};

		ASSERT_TRUE(definition->buildScene(scene)) << name;

		const auto node = scene.root()->findChild("Cam");
		ASSERT_NE(node, nullptr) << name;

		// The lookup uses the generated name, so it fails if the naming rule changes. The cast
		// brings the component to its camera type for the comparison below.
		const auto camera = std::dynamic_pointer_cast< Scenes::Component::Camera >(node->getComponent("CamCamera"));
		ASSERT_NE(camera, nullptr) << name;

		// Checked in both directions: a camera that is not primary must exist on the node without
		// being the active one.
		EXPECT_EQ(scene.activeCamera() == camera, active) << name;
	}
}

/* A definition read from a file names it in each message of its values; a scene name that is no UTF-8 is escaped; a
 * vector of millions of numbers is refused without being read. */
TEST_F(DefinitionResourceTest, ValuesOfAFileAreToldWithTheFileAndNamesEscaped)
{
	const Tests::ScratchDirectory directory;
	// The loop adds 3999999 zeros to this first one, which makes 4000000. The file stays under the
	// 4194304 values a definition may hold, so it is the rule for vectors that refuses the array
	// and not the limit on the whole text.
	std::string numbers{"0"};

	for ( int index = 1; index < 4000000; ++index )
	{
		numbers += ",0";
	}

	// The byte E9 opens a three-byte sequence in UTF-8 but a quote follows it, so the name is not
	// valid UTF-8. The document loads all the same.
	const auto file = directory.write("Values.json", "{\"Name\": \"Caf\xE9\", \"Boundary\": -1, \"Nodes\": [{\"Name\": \"N\", \"Position\": [" + numbers + "]}]}");
	DefinitionResource definition{m_harness.resources(), "Values"};
	ASSERT_TRUE(definition.load(file));

	// A definition loaded from a file is told by its name and its path, where one loaded from a
	// value is told by its name alone.
	const auto place = "in the scene definition 'Values' of \"" + file.string() + "\"";
	// The bad byte has become four plain characters, a backslash, x, E and 9, and the valid
	// letters before it are unchanged.
	EXPECT_EQ(definition.getSceneName(), "Caf\\xE9");
	EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The key '/Name' " + place + " must be a string of valid UTF-8 ! Using it with its other bytes escaped ('Caf\\xE9')."), 1U);
	EXPECT_EQ(definition.getBoundary(1000.0F), 1000.0F);
	EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The key '/Boundary' " + place + " must be a finite number greater than 0 ! Using the default (1000)."), 1U);

	Scene scene{m_harness.renderer(), m_audio, "S", 100.0F};
	// The clock starts after the load, so writing and parsing the large file do not count: the two
	// seconds bound the build alone, where the position is judged.
	const auto started = std::chrono::steady_clock::now();
	ASSERT_TRUE(definition.buildScene(scene));
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{2});
	// Four numbers would be cut to the first three with a warning, as the table above shows. An
	// array this long is ignored outright, and the message gives its size.
	EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The key '/Nodes/0/Position' " + place + " must be an array of three finite numbers, not of 4000000 ! Ignored. The parent's origin ([0, 0, 0]) stands."), 1U);
	EXPECT_EQ(scene.root()->findChild("N")->localCoordinates().position(), (Base::Math::Vector< 3, float >{}));

	/* No message carries raw bytes that are no UTF-8. */
	for ( const auto & entry : m_traces.entries() )
	{
		EXPECT_TRUE(Base::String::isValidUTF8(entry.message)) << entry.message;
	}
}

// Compares three nodes: one whose target is its own position, one whose target lies straight ahead
// and one that has to tilt.
TEST_F(DefinitionResourceTest, ALookAtOnTheNodesOwnPositionIsIgnoredWhileAnotherTurnsTheNodeToIt)
{
	const auto definition = definitionOf(R"({"Name": "S", "Nodes": [
		{"Name": "Same", "Position": [2, 3, 4], "LookAt": [2, 3, 4]},
		{"Name": "Facing", "Position": [0, 0, 5], "LookAt": [0, 0, 0]},
		{"Name": "Above", "Position": [0, 10, 0], "LookAt": [3, 6, 0]}]})");
	Scene scene{m_harness.renderer(), m_audio, "S", 100.0F};

	ASSERT_TRUE(definition->buildScene(scene));

	// The direction would be the difference of two equal points, a zero vector that cannot be
	// normalised, hence the warning naming the node.
	EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The key 'LookAt' of the node 'Same' is the node's own position: there is no direction to face ! Ignored."), 1U);

	/* Ignored: the default orientation, finite. */
	const auto same = scene.root()->findChild("Same")->localCoordinates();
	// Ignoring the target does not cost the node its position.
	EXPECT_EQ(same.position(), (Base::Math::Vector< 3, float >{2.0F, 3.0F, 4.0F}));
	EXPECT_EQ(same.backwardVector(), (Base::Math::Vector< 3, float >{0.0F, 0.0F, 1.0F}));

	/* Applied: the backward axis is the unit vector from the target to the node. */
	const auto above = scene.root()->findChild("Above")->localCoordinates().backwardVector();
	// From the target (3, 6, 0) to the node (0, 10, 0) is (-3, 4, 0), of length 5, so the unit
	// vector is (-0.6, 0.8, 0).
	EXPECT_NEAR(above[0], -0.6F, 1e-6F);
	EXPECT_NEAR(above[1], 0.8F, 1e-6F);
	EXPECT_NEAR(above[2], 0.0F, 1e-6F);

	const auto facing = scene.root()->findChild("Facing")->localCoordinates().backwardVector();
	// From the origin to (0, 0, 5) the unit vector is +Z.
	EXPECT_NEAR(facing[2], 1.0F, 1e-6F);
}

// Goes through the ways a document can fail, from a wrong root to a missing file, and checks that
// each has its own message. An empty object is the odd one: it loads but cannot be built.
TEST_F(DefinitionResourceTest, DocumentsThatCannotDefineASceneFailTheLoadOrTheBuild)
{
	/* The reader's reason reaches the tracer, as in the engine. */
	Tracer::getInstance().installLoggingForwarder();
	const Tests::ScratchDirectory directory;
	const auto arrayFile = directory.path() / "array.json";
	const auto brokenFile = directory.path() / "broken.json";
	// The stream is a temporary: it is closed at the end of the statement, so the text is on disk
	// before the load reads it.
	std::ofstream{arrayFile} << R"([{"Name": "S"}])";
	std::ofstream{brokenFile} << R"({"Name": )";

	// One scene serves the whole test, as the builds tried on it are expected to refuse.
	Scene scene{m_harness.renderer(), m_audio, "S", 100.0F};

	/* A file holding an array: the load fails, the resource is Failed, its build has no data. */
	DefinitionResource fromArray{m_harness.resources(), "array"};
	EXPECT_FALSE(fromArray.load(arrayFile));
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "The resource file \"" + arrayFile.string() + "\" does not hold a JSON object !"), 1U);
	EXPECT_EQ(fromArray.status(), Resources::Status::Failed);
	// Building after a failed load returns false with a message of its own, so a caller that
	// overlooked the load's result still gets a reason.
	EXPECT_FALSE(fromArray.buildScene(scene));
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "No data ! Load a JSON file or set a JSON string before."), 1U);

	DefinitionResource fromBroken{m_harness.resources(), "broken"};
	// The text stops after the colon, so this is a syntax error, unlike the well-formed array
	// above.
	EXPECT_FALSE(fromBroken.load(brokenFile));
	/* The reader's reason follows the file's name. */
	EXPECT_TRUE(m_traces.anyContains("Unable to parse the resource file \"" + brokenFile.string() + "\" ! unable to parse JSON string: "));
	EXPECT_EQ(fromBroken.status(), Resources::Status::Failed);

	/* A file that is not there is said so, not "unable to parse". */
	const auto missingFile = arrayFile.parent_path() / "missing.json";
	// The directory exists and only the file is absent, so the message can only be about the file.
	DefinitionResource fromMissing{m_harness.resources(), "missing"};
	EXPECT_FALSE(fromMissing.load(missingFile));
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "The scene definition file \"" + missingFile.string() + "\" does not exist !"), 1U);
	EXPECT_FALSE(m_traces.anyContains("Unable to parse the resource file \"" + missingFile.string()));

	/* A parsed value that is not an object. */
	DefinitionResource fromNumber{m_harness.resources(), "number"};
	// A value handed over directly has no path, so the message names the definition instead of a
	// file.
	EXPECT_FALSE(fromNumber.load(Json::Value{3}));
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "The scene definition 'number' is not a JSON object !"), 1U);

	/* An empty object loads and names "NoName", but builds nothing. */
	m_traces.clear();
	// The capture was cleared just before because the array case already traced "No data !" once,
	// and the count below must start from zero.
	DefinitionResource empty{m_harness.resources(), "empty"};
	EXPECT_TRUE(empty.load(Json::Value{Json::objectValue}));
	EXPECT_EQ(empty.getSceneName(), "NoName");
	// With no boundary in the document the caller's own value comes back.
	EXPECT_EQ(empty.getBoundary(1000.0F), 1000.0F);
	EXPECT_FALSE(empty.buildScene(scene));
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "No data ! Load a JSON file or set a JSON string before."), 1U);

	/* A definition loads once. */
	EXPECT_FALSE(empty.load(Json::Value{Json::objectValue}));
}

// Neither document has a scene name, which does not keep it from loading or from giving out its
// extra data.
TEST_F(DefinitionResourceTest, ExtraDataIsHandedBackAsACopyAndANonObjectIsNull)
{
	const auto withData = definitionOf(R"({"ExtraData": {"level": 3}})");
	EXPECT_EQ(withData->getExtraData()["level"].asInt(), 3);

	const auto withArray = definitionOf(R"({"ExtraData": [3]})");
	// The array was present in the document, yet the caller gets null: a host can rely on
	// receiving an object or nothing.
	EXPECT_TRUE(withArray->getExtraData().isNull());
}

/* Each node takes two levels of nesting ("Nodes", then its entry): a definition holds a hierarchy of 30 nested nodes and
 * their leaf, read and built whole (the reader and the scene graph recurse that deep), and a level more is refused,
 * naming the file and the nesting. */
TEST_F(DefinitionResourceTest, ANodeTreeThirtyLevelsDeepIsBuiltWholeAndOneLevelMoreIsRefusedNamingTheFile)
{
	/* The reader's reason reaches the tracer, as in the engine. */
	Tracer::getInstance().installLoggingForwarder();
	const Tests::ScratchDirectory directory;
	// Both files come from the same generator and differ by one node, so the limit lies exactly
	// between them.
	const auto deepest = directory.write("deepest.json", Tests::nodeChainDefinition(30));
	const auto deeper = directory.write("deeper.json", Tests::nodeChainDefinition(31));

	{
		// The block ends the first definition and its scene before the second definition of the
		// same variable name is made.
		DefinitionResource definition{m_harness.resources(), "deepest"};
		ASSERT_TRUE(definition.load(deepest));
		Scene scene{m_harness.renderer(), m_audio, "Chain", 100.0F};
		ASSERT_TRUE(definition.buildScene(scene));

		std::vector< std::string > path;

		// Goes down as long as a node has exactly one child. The leaf has none and ends the walk,
		// while a second child or a missing level would end it early and leave the path too short.
		for ( auto node = scene.root(); node->children().size() == 1; node = node->children().begin()->second )
		{
			path.push_back(node->children().begin()->first);
		}

		// Thirty nodes, N0 to N29, and the leaf make 31.
		ASSERT_EQ(path.size(), 31U);
		EXPECT_EQ(path.front(), "N0");
		EXPECT_EQ(path[29], "N29");
		EXPECT_EQ(path.back(), "Leaf");
	}

	// Loading and building the accepted chain traced nothing, so the list compared below belongs
	// to the refused file alone.
	EXPECT_TRUE(definitionMessages().empty());

	DefinitionResource definition{m_harness.resources(), "deeper"};
	EXPECT_FALSE(definition.load(deeper));
	// The complete list is one message: the refusal is told once and nothing follows from it.
	EXPECT_EQ(definitionMessages(), (std::vector< std::pair< Severity, std::string > >{
		{Severity::Error, "Unable to parse the resource file \"" + deeper.string() + "\" ! JSON rejected: nesting depth exceeds the stack limit."}}));
	EXPECT_EQ(definition.status(), Resources::Status::Failed);
}

/* What refuses a definition or cuts what is read of it is checked before anything is built: a file of more values than a
 * definition may hold (refused before it is parsed, naming the file), a scene name past its length, an entity with more
 * components than it carries (told once, the first ones read). 10^5 point lights for the host are within the count. */
TEST_F(DefinitionResourceTest, WhatRefusesADefinitionIsCheckedBeforeItIsBuilt)
{
	// The refusal awaited below carries the reader's own reason, which reaches the capture through
	// this forwarder.
	Tracer::getInstance().installLoggingForwarder();
	const Tests::ScratchDirectory directory;

	/* 1 for the root, 2 for each container, 1 for each comma: the zeros take the rest. */
	const auto zeros = [] (uint64_t values) {
		// Three containers count 6, the root 1 and the comma after the name 1, which makes 8 with
		// a single zero in the array.
		std::string text{R"({"Name": "S", "ExtraData": {"x": [0)"};

		// Starting from those 8, each pass adds one comma and so one value: the text reaches
		// exactly the number asked for.
		for ( uint64_t value = 8; value < values; ++value )
		{
			text += ",0";
		}

		return text + "]}}";
	};
	const auto tooMany = directory.write("many.json", zeros(DefinitionResource::MaxValues + 1));
	// Confirms the premise before the load is tried: the file is one value over the limit, not far
	// beyond it.
	ASSERT_EQ(Base::FastJSON::Scan::valueBound(Tests::ScratchDirectory::read(tooMany)), DefinitionResource::MaxValues + 1);

	DefinitionResource many{m_harness.resources(), "many"};
	EXPECT_FALSE(many.load(tooMany));
	// The figures are written out, so a change of MaxValues needs this text changed too.
	EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Unable to parse the resource file \"" + tooMany.string() + "\" ! JSON rejected: the text holds some 4194305 values, more than the 4194304 allowed."), 1U);

	std::string lights{R"({"Name": "Lights", "ExtraData": {"Lights": [)"};

	// By the same count a light takes 12: 4 for its two containers, 7 for the commas inside it and
	// 1 for the comma before it. The whole is about 1.2 million, well under the limit.
	for ( int light = 0; light < 100000; ++light )
	{
		// The positions form a grid of 100 by 100 from -50 to 49, gone over ten times. Light 1234
		// stands at x = 34 - 50 = -16 and z = 12 - 50 = -38.
		lights += (light == 0 ? "" : ", ") + std::string{R"({"Type": "Point", "Name": "L)"} + std::to_string(light) + R"(", "Position": [)" +
			std::to_string(light % 100 - 50) + ", 3, " + std::to_string(light / 100 % 100 - 50) + R"(], "Intensity": 1.0, "Reach": 10, "ShadowMap": 0})";
	}

	DefinitionResource lit{m_harness.resources(), "lights"};
	ASSERT_TRUE(lit.load(directory.write("lights.json", lights + "]}}")));
	// The entries are counted in the extra data itself: none was dropped on the way to the host.
	EXPECT_EQ(lit.extraData()["Lights"].size(), 100000U);

	/* A name is copied into each message and object naming the scene. */
	m_traces.clear();
	Json::Value longName{Json::objectValue};
	// Parentheses are needed: braces would make a list of two characters instead of a repeated
	// one.
	longName["Name"] = std::string(DefinitionResource::MaxSceneNameBytes + 1, 'S');
	DefinitionResource named{m_harness.resources(), "long"};
	// A name too long is refused with the whole definition, not shortened.
	EXPECT_FALSE(named.load(longName));
	EXPECT_EQ(definitionMessages(), (std::vector< std::pair< Severity, std::string > >{
		{Severity::Error, "The scene name of the definition 'long' is 256 bytes long, more than the 255 a scene name may take: refused !"}}));
	// A name of exactly 255 bytes still loads and comes back whole, so the limit is inclusive.
	EXPECT_EQ(definitionOf(R"({"Name": ")" + std::string(DefinitionResource::MaxSceneNameBytes, 'S') + R"("})")->getSceneName().size(), 255U);

	/* Ten cameras on a node, three on the child: the first eight of the node's, told once; no link refused. */
	m_traces.clear();
	std::string cameras;

	// The cameras are named C0 to C9, two more than an entity carries.
	for ( int camera = 0; camera < 10; ++camera )
	{
		cameras += (camera == 0 ? "" : ", ") + std::string{R"({"Type": "Camera", "Name": "C)"} + std::to_string(camera) + R"("})";
	}

	const auto crowded = definitionOf(R"({"Name": "S", "Nodes": [{"Name": "Crowded", "Components": [)" + cameras + R"(], "Nodes": [{"Name": "Child", "Components": [{"Type": "Camera"}]}]}]})");
	// Compared before the build, so the cut is told when the definition loads.
	EXPECT_EQ(definitionMessages(), (std::vector< std::pair< Severity, std::string > >{
		{Severity::Warning, "The entry '/Nodes/0' of the scene definition 'Test' declares 10 components, more than the 8 an entity carries: only the first 8 are read."}}));
	Scene scene{m_harness.renderer(), m_audio, "S", 100.0F};
	ASSERT_TRUE(crowded->buildScene(scene));
	const auto node = scene.root()->children().at("Crowded");
	// Of the ten cameras declared, eight reach the node.
	EXPECT_EQ(node->componentCount(), 8U);
	// The child has its own allowance: the full parent takes nothing from it.
	EXPECT_EQ(node->children().at("Child")->componentCount(), 1U);
	// The definition stops at eight by itself. Had it tried to link a ninth, the entity would have
	// refused it with this error.
	EXPECT_EQ(m_traces.count(Severity::Error, "AbstractEntity", "Unable to add a new component !"), 0U);
}

/* What a host makes for the definition: the meshes its visuals name, on nodes at any depth and on static entities,
 * among the components an entity carries; other components and entries that are not visuals name nothing. */
TEST_F(DefinitionResourceTest, TheMeshesTheVisualsNameAreTheOnesAHostMakes)
{
	// The table pairs documents with the names expected from them. In the last one M8 is the ninth
	// component, so it is left out just as the build would leave it out. In the one before, a
	// camera's mesh, a number as a mesh, a bare 7 and a visual without a mesh give no name.
	const struct
	{
		const char * label;
		const char * json;
		std::vector< std::string > names;
	} cases[] = {
		{"no entity", R"({"Name": "A"})", {}},
		{"a static entity and a nested node",
			R"({"Name": "A", "StaticEntities": [{"Name": "E", "Components": [{"Type": "Visual", "Mesh": "Ball"}]}],
			    "Nodes": [{"Name": "N", "Nodes": [{"Name": "M", "Nodes": [{"Name": "L", "Components": [{"Type": "Visual", "Mesh": "Box"}]}]}]}]})",
			{"Ball", "Box"}},
		{"a mesh named twice is one name", R"({"Name": "A", "StaticEntities": [{"Name": "E", "Components": [{"Type": "Visual", "Mesh": "Ball"}, {"Type": "Visual", "Mesh": "Ball"}]}]})", {"Ball"}},
		{"no visual, no string, no object",
			R"({"Name": "A", "StaticEntities": [{"Name": "E", "Components": [{"Type": "Camera", "Mesh": "NotMe"}, {"Type": "Visual", "Mesh": 3}, 7, {"Type": "Visual"}]}], "Nodes": 5})",
			{}},
		{"past the components an entity carries",
			R"({"Name": "A", "StaticEntities": [{"Name": "E", "Components": [{"Type": "Visual", "Mesh": "M0"}, {"Type": "Visual", "Mesh": "M1"}, {"Type": "Visual", "Mesh": "M2"},
			    {"Type": "Visual", "Mesh": "M3"}, {"Type": "Visual", "Mesh": "M4"}, {"Type": "Visual", "Mesh": "M5"}, {"Type": "Visual", "Mesh": "M6"}, {"Type": "Visual", "Mesh": "M7"},
			    {"Type": "Visual", "Mesh": "M8"}]}]})",
			{"M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7"}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		// No scene is built: the names come from the loaded document. They are copied into a local
		// because the definition returned by the helper is gone at the end of this statement.
		const auto names = this->definitionOf(testCase.json)->visualMeshNames();

		// Compared as sets, so the order in which the names are returned is left open.
		EXPECT_EQ(std::set< std::string >(names.begin(), names.end()), std::set< std::string >(testCase.names.begin(), testCase.names.end()));
	}
}

/* Within a reading, the same misspelt key in every entry is told a hundred times and counted, while distinct unknown
 * keys are each named, however many the warning's line has told. */
TEST_F(DefinitionResourceTest, TheSameMisspeltKeyIsBoundedAndDistinctUnknownKeysAreEachNamed)
{
	// The text holds 300 nodes with the same misspelt key, and the first 150 also have an unknown
	// key of their own.
	std::string json{R"({"Name": "S", "Nodes": [)"};

	for ( int index = 0; index < 300; ++index )
	{
		json += std::string{index > 0 ? ", " : ""} + R"({"Name": "N)" + std::to_string(index) + R"(", "Postion": [0, 0, 0])";
		// Either branch closes the node's object. Node 7 gets the key "Zq7x", which resembles no
		// known key and so brings no suggestion.
		json += index < 150 ? R"(, "Zq)" + std::to_string(index) + R"(x": 1})" : "}";
	}

	json += "]}";

	{
		// The limit is in force for the life of this object, so the block encloses just the load,
		// and the messages are counted after it has closed.
		const TraceRepetitionLimit reading;

		static_cast< void >(this->definitionOf(json));
	}

	size_t misspelt = 0;
	size_t distinct = 0;

	for ( const auto & [severity, text] : this->definitionMessages() )
	{
		// The path before the key differs from node to node, so the search begins at the key
		// itself. It also matches the closing summary, which quotes a message in full.
		misspelt += text.find("/Postion' in the scene definition 'Test' ignored: did you mean 'Position' ?") != std::string::npos ? 1 : 0;
		// The start of the text must match here, which keeps the summary line out of this count.
		distinct += text.starts_with("Unknown key '/Nodes/") && text.find("/Zq") != std::string::npos && text.ends_with("x' in the scene definition 'Test' ignored.") ? 1 : 0;
	}

	// The warnings told one by one, plus the summary that quotes the first one left out.
	EXPECT_EQ(misspelt, TraceRepetitionLimit::MessagesPerSite + 1U);
	// More keys than the misspelt one was told times, yet each is named: sharing a kind of warning
	// does not use up the allowance of a different key.
	EXPECT_EQ(distinct, 150U);
	// Nodes 0 to 99 are told, so of 300 messages 200 remain and the first of them is for node 100.
	EXPECT_EQ(m_traces.countStarting(Severity::Warning, Tag, "200 more messages of this kind were left out, the first of them: Unknown key '/Nodes/100/Postion'"), 1U);
}
