/*
 * Writes USDC crates from JSON descriptions, reads them back and checks the layers, single values,
 * composed stages and refusal messages. The descriptions in Crates feed the comparison with the
 * USDA form, and later tests pick entries from the same table by index, so its order matters.
 * readBytes wraps the in-memory reader, and expectSameLayer walks two layers side by side with
 * expectSameValue for the values. The hostile tests start from a crate that is known to read, then
 * patch, cut or randomly damage its bytes and expect a reason for each refusal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "Scenes/Loaders/USDParser.hpp"
#include "Scenes/Loaders/USDReader.hpp"
#include "Scenes/Loaders/USDTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

/* USDC crates written by the tests' own writer (python3 and python3-lz4, after the published layout): our reading of a
 * crate equals our USDA reading of what the tinyusdz wasm reader prints of the same crate, which also shows that the
 * wasm reads every crate the writer makes. */

using namespace Ovl;
namespace USD = Ovl::Scenes::Loaders::USD;
namespace Reader = Ovl::Scenes::Loaders::USD::Reader;

namespace
{
	// The directory comes from a build-time macro and is expected to hold both the to-usda.mjs
	// script and the node_modules tree with the wasm reader.
	std::filesystem::path
	usdTools ()
	{
		return OVALIS_USD_TOOLS_DIR;
	}

	// Outcome of one read. The tests look at read before relying on layer; on failure, errors
	// holds the reason.
	struct Read
	{
		bool read{false};
		Reader::Layer layer;
		std::string warnings;
		std::string errors;
	};

	// The name heads the messages, as in "mesh.usdc: ...", so expected texts must use the name
	// passed here. The budget is in MiB; the hostile tests lower it to 16. The bytes are borrowed
	// for the length of the call.
	Read
	readBytes (std::string_view bytes, std::string_view name, uint32_t budgetMB = Reader::DefaultMemoryLimitMB)
	{
		Read result;
		result.read = Reader::loadLayerFromMemory({reinterpret_cast< const std::byte * >(bytes.data()), bytes.size()}, name, {budgetMB}, result.layer, result.warnings, result.errors);

		return result;
	}

	using Tests::USDTesting::writeCrate;

	// An ASSERT in here leaves this helper alone: the caller goes on with its next property.
	void
	expectSameValue (const Reader::Property & ours, const Reader::Property & theirs, const std::string & where)
	{
		// A property may be declared without a value. Both sides must agree on that before either
		// value is dereferenced.
		ASSERT_EQ(ours.value.has_value(), theirs.value.has_value()) << where;

		if ( !ours.value )
		{
			return;
		}

		// reals holds flat scalars, sixteen of them for one matrix4d, so equal scalars do not
		// prove equal grouping; the element count is compared as well.
		EXPECT_EQ(ours.value->elementCount(), theirs.value->elementCount()) << where;
		EXPECT_EQ(ours.value->integers, theirs.value->integers) << where;
		EXPECT_EQ(ours.value->texts, theirs.value->texts) << where;
		ASSERT_EQ(ours.value->reals.size(), theirs.value->reals.size()) << where;

		for ( size_t index = 0; index < ours.value->reals.size(); ++index )
		{
			/* The text form prints floats in their shortest form: read back as floats, they are the same. */
			EXPECT_EQ(static_cast< float >(ours.value->reals[index]), static_cast< float >(theirs.value->reals[index])) << where << " scalar " << index;
		}
	}

	/** @brief A crate description whose records are written last to first. */
	std::string
	reversedRecords (const std::string & description)
	{
		// Drops the opening brace of the description and puts a new one in front with the extra
		// member. The description must therefore start with "{" and hold at least one member, or
		// the comma would be left dangling.
		return R"({"reverseRecords": true, )" + description.substr(1);
	}

	/** @brief A copy of a layer whose variants are in name order in every variant set. */
	Reader::Layer
	variantsByName (Reader::Layer layer)
	{
		// The parameter is a copy, so the caller's layer keeps its order. The stack holds pointers
		// to sibling lists still to be visited, which replaces recursion.
		std::vector< std::vector< Reader::PrimSpec > * > stack{&layer.primSpecs};

		while ( !stack.empty() )
		{
			auto * prims = stack.back();
			stack.pop_back();

			for ( auto & prim : *prims )
			{
				stack.push_back(&prim.children);

				for ( auto & set : prim.variantSets )
				{
					// Sorting moves the variants, so it has to happen before pointers into them
					// are taken. Their children are pushed later, when the sorted list is popped.
					std::ranges::sort(set.variants, {}, &Reader::PrimSpec::name);
					// Variants are prim specs themselves, so walking them also reaches the variant
					// sets nested inside.
					stack.push_back(&set.variants);
				}
			}
		}

		return layer;
	}

	/** @brief Two layers hold the same prims (names, types), properties (by name) and metadata. */
	void
	expectSameLayer (const Reader::Layer & ours, const Reader::Layer & theirs)
	{
		EXPECT_EQ(ours.metadata.upAxis, theirs.metadata.upAxis);
		EXPECT_EQ(ours.metadata.metersPerUnit, theirs.metadata.metersPerUnit);
		EXPECT_EQ(ours.metadata.defaultPrim, theirs.metadata.defaultPrim);

		// Each entry pairs two sibling lists with the path of their parent, which is used in
		// failure messages alone.
		std::vector< std::tuple< const std::vector< Reader::PrimSpec > *, const std::vector< Reader::PrimSpec > *, std::string > > stack{{&ours.primSpecs, &theirs.primSpecs, ""}};

		while ( !stack.empty() )
		{
			const auto [left, right, parent] = stack.back();
			stack.pop_back();
			// The lists are indexed together below, so a difference in length ends the whole
			// comparison here.
			ASSERT_EQ(left->size(), right->size()) << parent;

			// Prims are matched by position, not by name: the order of siblings, and of variants
			// within a set, is part of what is compared. Callers that expect another variant order
			// sort both layers with variantsByName first.
			for ( size_t index = 0; index < left->size(); ++index )
			{
				const auto & a = (*left)[index];
				const auto & b = (*right)[index];
				const auto path = parent + "/" + b.name;
				EXPECT_EQ(a.name, b.name) << path;
				EXPECT_EQ(a.typeName, b.typeName) << path;
				EXPECT_EQ(a.references, b.references) << path;
				EXPECT_EQ(a.apiSchemas, b.apiSchemas) << path;
				EXPECT_EQ(a.variantSetNames, b.variantSetNames) << path;
				EXPECT_EQ(a.variantSelections, b.variantSelections) << path;
				/* tinyusdz 0.9.0-rc10 prints every prim it read from a crate as "def": specifiers are checked on our reading alone. */
				ASSERT_EQ(a.properties.size(), b.properties.size()) << path;

				for ( const auto & property : b.properties )
				{
					// Properties are looked up by name, so their order may differ between a crate
					// and its text.
					const auto * mine = a.property(property.name);
					ASSERT_NE(mine, nullptr) << path << "." << property.name;
					EXPECT_EQ(mine->isRelationship, property.isRelationship) << path << "." << property.name;
					EXPECT_EQ(mine->targets, property.targets) << path << "." << property.name;

					// The type name of a relationship is left out of the comparison; its targets
					// are what counts.
					if ( !property.isRelationship )
					{
						EXPECT_EQ(mine->typeName, property.typeName) << path << "." << property.name;
					}

					expectSameValue(*mine, property, path + "." + property.name);
				}

				stack.emplace_back(&a.children, &b.children, path);
				ASSERT_EQ(a.variantSets.size(), b.variantSets.size()) << path;

				for ( size_t set = 0; set < a.variantSets.size(); ++set )
				{
					EXPECT_EQ(a.variantSets[set].name, b.variantSets[set].name) << path;
					// A variant set enters the path as "{name=}", so a failure inside a variant
					// reads like "/World{set=}/variant".
					stack.emplace_back(&a.variantSets[set].variants, &b.variantSets[set].variants, path + "{" + b.variantSets[set].name + "=}");
				}
			}
		}
	}

	// Later tests use 1 (arcs), 2 (mesh), 3 (kinds) and 4 (dictionaries) by index, so new entries
	// belong at the end. The first entry mixes integer arrays with jumps in both directions, a
	// short array of three, floats that are all whole, and arrays that repeat a few values, so
	// that different ways of storing an array are covered.
	const std::vector< std::pair< std::string, std::string > > Crates{
		{"compressed", R"({"compressIntArrays": true, "metadata": {"upAxis": "Z"}, "prims": [{"name": "Grid", "typeName": "Mesh", "attributes": [
      {"name": "faceVertexIndices", "type": "int[]", "value": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 5, -3, 100000, 7, 5, -3, -2000000000, 7, 2, 2, 2, 2]},
      {"name": "faceVertexCounts", "type": "int[]", "value": [3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3]},
      {"name": "short", "type": "int[]", "value": [1, 2, 3]},
      {"name": "whole", "type": "float[]", "value": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16, 17]},
      {"name": "few", "type": "float[]", "value": [0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125, 9.75]},
      {"name": "wide", "type": "double[]", "value": [0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2]}]}]})"},
		{"arcs", R"({"metadata": {"upAxis": "Z"}, "prims": [{"name": "A", "typeName": "Xform", "references": [["./part.usda", "/Part"], ["other.usda", ""]]},
  {"name": "B", "references": [["x.usda", "/X"]], "referenceOperation": "explicit"}]})"},
		{"mesh", R"({"metadata": {"upAxis": "Z", "metersPerUnit": 0.01, "defaultPrim": "World"},
 "prims": [{"name": "World", "typeName": "Xform", "attributes": [{"name": "xformOp:translate", "type": "double3", "value": [1, 2.5, -3]}, {"name": "xformOpOrder", "type": "token[]", "value": ["xformOp:translate"]}],
   "children": [{"name": "Box", "typeName": "Mesh", "attributes": [
      {"name": "faceVertexCounts", "type": "int[]", "value": [4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3]},
      {"name": "faceVertexIndices", "type": "int[]", "value": [0, 1, 3, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3, 0, 1, 2, 2]},
      {"name": "points", "type": "point3f[]", "value": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0.1]]},
      {"name": "primvars:st", "type": "texCoord2f[]", "value": [[0, 0], [1, 0], [0, 1], [1, 1]]},
      {"name": "doubleSided", "type": "bool", "value": true}],
     "relationships": [{"name": "material:binding", "targets": ["/World/Looks/Paint"]}]},
    {"name": "Looks", "typeName": "Scope", "children": [{"name": "Paint", "typeName": "Material", "children": [{"name": "Surface", "typeName": "Shader", "attributes": [
      {"name": "info:id", "type": "token", "value": "UsdPreviewSurface"},
      {"name": "inputs:diffuseColor", "type": "color3f", "value": [0.8, 0.25, 0.1]},
      {"name": "inputs:roughness", "type": "float", "value": 0.3},
      {"name": "inputs:file", "type": "asset", "value": "textures/paint.png"}]}]}]}]}]})"},
		{"kinds", R"({"metadata": {"upAxis": "Y"},
 "prims": [{"name": "A", "typeName": "Xform", "attributes": [
     {"name": "xformOp:transform", "type": "matrix4d", "value": [[1, 0, 0, 0], [0, 2, 0, 0], [0, 0, 3, 0], [4, 5, 6, 1]]},
     {"name": "xformOp:orient", "type": "quatf", "value": [0.5, 0.5, 0.5, 0.5]},
     {"name": "count", "type": "int", "value": -7},
     {"name": "weight", "type": "double", "value": 0.1},
     {"name": "label", "type": "string", "value": "a label"},
     {"name": "names", "type": "token[]", "value": ["one", "two", "three"]},
     {"name": "scales", "type": "float[]", "value": [0.5, 1.5, -2.25]}],
   "children": [{"name": "B", "specifier": "over", "children": [{"name": "C", "typeName": "Sphere"}]}, {"name": "D", "typeName": "Cube"}]},
  {"name": "Base", "specifier": "class", "typeName": "Xform"}]})"},
		{"dictionaries", R"({"compressIntArrays": true, "metadata": {"upAxis": "Z"}, "prims": [{"name": "Tagged", "typeName": "Xform",
 "apiSchemas": ["MaterialBindingAPI", "GeomModelAPI"],
 "customData": {"note": "a note", "count": 3, "weight": 0.5, "flag": true, "nested": {"deeper": {"leaf": "x"}, "n": 1}},
 "assetInfo": {"identifier": "tagged.usd", "version": "2"},
 "attributes": [
   {"name": "ids", "type": "int64[]", "value": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -5000000000, 9000000000000000000, -9000000000000000000]},
   {"name": "flags", "type": "uint[]", "value": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 4000000000]},
   {"name": "big", "type": "uint64[]", "value": [7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 9000000000000000000]},
   {"name": "halves", "type": "half[]", "value": [0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125, 9.75]},
   {"name": "wholeHalves", "type": "half[]", "value": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16]},
   {"name": "one", "type": "half", "value": 1.5},
   {"name": "u", "type": "uint", "value": 4000000000},
   {"name": "i64", "type": "int64", "value": -5000000000},
   {"name": "noted", "type": "float", "value": 1.5, "customData": {"why": "because"}}]}]})"}};
}

TEST(USDCReader, CratesReadAsTheirUSDAFormReads)
{
	OVALIS_REQUIRE_TOOLS("node", Tests::PythonInterpreter);
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(usdTools() / "node_modules/tinyusdz/tinyusdz.wasm"), "The USD tools (scripts/setup.sh)");

	const Tests::ScratchDirectory scratch;

	/* Each crate also with its records last to first: the orders come from the lists the records hold. */
	std::vector< std::pair< std::string, std::string > > crates{Crates.begin(), Crates.end()};

	// Iterates over the constant table, not over the vector being extended, whose iterators could
	// be invalidated by emplace_back.
	for ( const auto & [name, description] : Crates )
	{
		crates.emplace_back(name + "-reversed", reversedRecords(description));
	}

	for ( const auto & [name, description] : crates )
	{
		// Returns the bytes and also leaves them in the scratch directory as name + ".usdc", where
		// the wasm tool picks them up below.
		const auto crate = writeCrate(scratch, description, name);
		ASSERT_FALSE(crate.empty()) << name;

		const auto ours = readBytes(crate, name + ".usdc");
		ASSERT_TRUE(ours.read) << name << ": " << ours.errors;
		// A skipped value is reported as a warning, so an empty string shows that nothing was left
		// out on reading.
		EXPECT_TRUE(ours.warnings.empty()) << ours.warnings;

		/* The wasm prints the crate as USDA (and fails if it cannot read it). */
		const auto text = scratch / (name + ".usda");
		// The output of the tool goes to the file given last, which is read back on the next line
		// as the USDA form.
		ASSERT_EQ(Tests::runTool({"node", (usdTools() / "to-usda.mjs").string(), (scratch / (name + ".usdc")).string()}, text), 0) << name;
		const auto theirs = readBytes(Tests::ScratchDirectory::read(text), name + ".usda");
		ASSERT_TRUE(theirs.read) << name << ": " << theirs.errors;

		// An ASSERT that fails inside the comparison returns from the helper alone, so the
		// remaining crates are still compared.
		expectSameLayer(ours.layer, theirs.layer);
	}
}

TEST(USDCReader, ValuesOfTheCrate)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;
	// Entry 3 is "kinds": one attribute per value type, plus "over" and "class" prims.
	const auto crate = writeCrate(scratch, Crates[3].second, "kinds");
	ASSERT_FALSE(crate.empty());
	const auto result = readBytes(crate, "kinds.usdc");
	ASSERT_TRUE(result.read) << result.errors;

	const auto * prim = result.layer.find("/A");
	ASSERT_NE(prim, nullptr);
	// Integers are kept as 64-bit signed values whatever width the crate declares, so an int is
	// compared with an int64_t.
	EXPECT_EQ(prim->property("count")->value->integers, std::vector< int64_t >{-7});
	// 0.1 is compared as an exact double. A detour through float would change it, which the float
	// comparison in expectSameValue would not notice.
	EXPECT_EQ(prim->property("weight")->value->reals, std::vector< double >{0.1});
	EXPECT_EQ(prim->property("label")->value->texts, std::vector< std::string >{"a label"});
	EXPECT_EQ(prim->property("scales")->value->reals, (std::vector< double >{0.5, 1.5, -2.25}));
	// The matrix is stored row by row: index 13 is row 3, column 1, the 5 of the translation (4,
	// 5, 6).
	EXPECT_EQ(prim->property("xformOp:transform")->value->reals.at(13), 5.0);
	/* Written (w, x, y, z) = (0.5, 0.5, 0.5, 0.5): kept as x, y, z, w. */
	EXPECT_EQ(prim->property("xformOp:orient")->value->reals.size(), 4U);
	// Specifiers are checked here because the comparison with the wasm output cannot cover them.
	EXPECT_EQ(result.layer.find("/A/B")->specifier, Reader::Specifier::Over);
	EXPECT_EQ(result.layer.find("/A/B/C")->typeName, "Sphere");
	EXPECT_EQ(result.layer.find("/Base")->specifier, Reader::Specifier::Class);
	EXPECT_EQ(result.layer.metadata.upAxis, "Y");

	const auto arcs = readBytes(writeCrate(scratch, Crates[1].second, "arcs"), "arcs.usdc");
	ASSERT_TRUE(arcs.read) << arcs.errors;
	// A reference that names no prim keeps an empty prim path.
	EXPECT_EQ(arcs.layer.find("/A")->references, (std::vector< Reader::Arc >{{"./part.usda", "/Part"}, {"other.usda", ""}}));
	EXPECT_EQ(arcs.layer.find("/B")->references, (std::vector< Reader::Arc >{{"x.usda", "/X"}}));
	// Reading records the references without following them, so they are still unresolved at this
	// point.
	EXPECT_TRUE(arcs.layer.hasUnresolvedReferences(1));
}

TEST(USDCReader, ValuesOfTheCompressedKinds)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;
	const auto result = readBytes(writeCrate(scratch, Crates[4].second, "dictionaries"), "dictionaries.usdc");
	ASSERT_TRUE(result.read) << result.errors;
	EXPECT_TRUE(result.warnings.empty()) << result.warnings;

	/* Past the 32-bit range, both ways: the 64-bit coding's int64 deltas. */
	const auto * prim = result.layer.find("/Tagged");
	ASSERT_NE(prim, nullptr);
	// From 9e18 down to -9e18 the step is -1.8e19, which no int64 can hold. Modulo 2^64 it is
	// 446744073709551616, and adding that with wrap-around to 9e18 arrives at -9e18. A decoder
	// that saturates, or adds without wrap-around, would miss the last entry.
	EXPECT_EQ(prim->property("ids")->value->integers.at(17), 9000000000000000000);
	EXPECT_EQ(prim->property("ids")->value->integers.at(18), -9000000000000000000);
	EXPECT_EQ(prim->property("ids")->value->integers.at(16), -5000000000);
	// 4000000000 is past the int32 range. Widened as a signed 32-bit number it would come out as
	// -294967296.
	EXPECT_EQ(prim->property("flags")->value->integers.back(), 4000000000);
	// 9.75 and -16 are exactly representable as halves, so exact comparison is right here.
	EXPECT_EQ(prim->property("halves")->value->reals.back(), 9.75);
	EXPECT_EQ(prim->property("wholeHalves")->value->reals.back(), -16.0);
	EXPECT_EQ(prim->apiSchemas, (std::vector< std::string >{"MaterialBindingAPI", "GeomModelAPI"}));
}

TEST(USDCReader, VariantSetsReadAsTheirTextForm)
{
	OVALIS_REQUIRE_TOOLS("node", Tests::PythonInterpreter);
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(usdTools() / "node_modules/tinyusdz/tinyusdz.wasm"), "The USD tools (scripts/setup.sh)");

	const Tests::ScratchDirectory scratch;
	// The description and VariantsText in USDTesting stand for the same layer. Changing one means
	// changing the other.
	const auto ours = readBytes(writeCrate(scratch, Tests::USDTesting::VariantsDescription, "variants"), "variants.usdc");
	ASSERT_TRUE(ours.read) << ours.errors;
	EXPECT_TRUE(ours.warnings.empty()) << ours.warnings;

	/* tinyusdz 0.9.0-rc10 refuses every crate with a variant path, in its layer and its stage readers alike ("Invalid
	 * Prim name", even for one empty variant): the reference is the text the crate stands for, as we read it and as
	 * the wasm prints it back (variants in name order there). */
	const auto text = readBytes(Tests::USDTesting::VariantsText, "variants.usda");
	ASSERT_TRUE(text.read) << text.errors;
	expectSameLayer(ours.layer, text.layer);

	/* Records last to first: the variant sets and variants keep the orders their prims list. */
	const auto reversed = readBytes(writeCrate(scratch, reversedRecords(Tests::USDTesting::VariantsDescription), "variants-reversed"), "variants-reversed.usdc");
	ASSERT_TRUE(reversed.read) << reversed.errors;
	expectSameLayer(reversed.layer, text.layer);

	const auto source = scratch.write("variants.usda", Tests::USDTesting::VariantsText);
	const auto printed = scratch / "variants-printed.usda";
	ASSERT_EQ(Tests::runTool({"node", (usdTools() / "to-usda.mjs").string(), source.string()}, printed), 0);
	const auto theirs = readBytes(Tests::ScratchDirectory::read(printed), "variants-printed.usda");
	ASSERT_TRUE(theirs.read) << theirs.errors;
	// Both sides are sorted because the printed text has its variants in name order, while our
	// layer keeps the order listed in the crate.
	expectSameLayer(variantsByName(ours.layer), variantsByName(theirs.layer));

	/* The wasm on the crate itself: it fails for that reason alone (a fault of the writer would show otherwise), or,
	 * in a version that reads it, prints what the text gives. */
	const auto direct = scratch / "variants-direct.txt";
	// The shell is there to merge standard error into the captured output, so the reason for a
	// failure can be searched. The arguments after the command become $0 and $1, which avoids
	// quoting the paths, and exec makes the exit status that of node.
	const auto status = Tests::runTool({"/bin/sh", "-c", "exec node \"$0\" \"$1\" 2>&1", (usdTools() / "to-usda.mjs").string(), (scratch / "variants.usdc").string()}, direct);
	const auto output = Tests::ScratchDirectory::read(direct);

	if ( status == 0 )
	{
		const auto fromCrate = readBytes(output, "variants-direct.usda");
		ASSERT_TRUE(fromCrate.read) << fromCrate.errors;
		expectSameLayer(variantsByName(ours.layer), variantsByName(fromCrate.layer));
	}
	else
	{
		EXPECT_NE(output.find("Invalid Prim name"), std::string::npos) << output;
	}

	const auto * world = ours.layer.find("/World");
	ASSERT_NE(world, nullptr);
	// From here on the layer is checked directly, independent of the text form: two sets, one of
	// them with a further set on a prim inside its first variant.
	ASSERT_EQ(world->variantSets.size(), 2U);
	const auto & shape = world->variantSets[0];
	ASSERT_EQ(shape.variants.size(), 2U);
	EXPECT_EQ(shape.variants[0].name, "tall");
	ASSERT_EQ(shape.variants[0].children.size(), 1U);
	const auto & body = shape.variants[0].children[0];
	// The selection is authored on a prim within a variant, so it has to be kept there and not on
	// the enclosing prim.
	EXPECT_EQ(body.variantSelections, (std::vector< std::pair< std::string, std::string > >{{"lod", "high"}}));
	ASSERT_EQ(body.variantSets.size(), 1U);
	ASSERT_EQ(body.variantSets[0].variants.size(), 2U);
	EXPECT_NE(body.variantSets[0].variants[0].child("Extra"), nullptr);
	// A variant without opinions is still listed, with no properties.
	EXPECT_TRUE(world->variantSets[1].variants[0].properties.empty());
	// Reading keeps the variant sets as they are. Choosing among them is the work of composition,
	// tested next.
	EXPECT_TRUE(ours.layer.hasUnresolvedVariants(1));
}

/* Composed, the crate of variant sets gives what its text gives: the selected variant's opinions and prims, the
 * variant selected inside it, and nothing of the variants left out. */
TEST(USDCReader, VariantSetsComposeAsTheirTextForm)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;
	ASSERT_FALSE(writeCrate(scratch, Tests::USDTesting::VariantsDescription, "variants").empty());
	scratch.write("variants.usda", Tests::USDTesting::VariantsText);
	Reader::AssetResolver resolver;
	// Both files are loaded from the scratch directory, and the resolver is confined to it.
	resolver.setConfinementDirectory(scratch.path());

	// Composition writes straight into the map entries. The pointers to prims taken further down
	// stay valid because no stage is changed after this loop.
	std::map< std::string, Reader::Stage > stages;

	for ( const auto * file : {"variants.usdc", "variants.usda"} )
	{
		Reader::Layer layer;
		std::string warnings;
		std::string errors;
		ASSERT_TRUE(Reader::loadLayerFromFile(scratch / file, {}, layer, warnings, errors)) << errors;
		USD::StageMetrics metrics;
		ASSERT_TRUE(USD::composeStage(resolver, layer, true, file, stages[file], metrics)) << file;
	}

	for ( const auto & [file, stage] : stages )
	{
		SCOPED_TRACE(file);
		const auto * world = stage.find("/World");
		ASSERT_NE(world, nullptr);
		ASSERT_NE(world->property("xformOp:translate"), nullptr);
		// The value expected from the selected variant, identical for both files.
		EXPECT_EQ(world->property("xformOp:translate")->value->reals, (std::vector< double >{0.0, 0.0, 2.0}));
		const auto * body = stage.find("/World/Body");
		ASSERT_NE(body, nullptr);
		EXPECT_EQ(body->property("points")->value->elementCount(), 5U);
		// Extra belongs to a variant nested inside another variant, so finding it shows that the
		// inner selection was applied once the outer variant had been brought in.
		EXPECT_NE(stage.find("/World/Body/Extra"), nullptr);
		EXPECT_NE(stage.find("/World/Base"), nullptr);
		// A composed prim holds no variant sets any more: the selection has been folded into its
		// properties and children.
		EXPECT_TRUE(world->variantSets.empty());
	}

	/* The same prims, in the same order, on both. */
	std::vector< std::pair< const Reader::PrimSpec *, const Reader::PrimSpec * > > pending;

	// Bounded by both sizes so that a stage with fewer roots is not indexed past its end. The
	// difference itself is reported by the check after the loop.
	for ( size_t index = 0; index < stages["variants.usdc"].rootPrims.size() && index < stages["variants.usda"].rootPrims.size(); ++index )
	{
		pending.emplace_back(&stages["variants.usdc"].rootPrims[index], &stages["variants.usda"].rootPrims[index]);
	}

	EXPECT_EQ(stages["variants.usdc"].rootPrims.size(), stages["variants.usda"].rootPrims.size());

	while ( !pending.empty() )
	{
		// Copies the pair before pop_back destroys it; the two pointers refer to prims owned by
		// the stages.
		const auto [crate, text] = pending.back();
		pending.pop_back();
		EXPECT_EQ(crate->name, text->name);
		EXPECT_EQ(crate->typeName, text->typeName) << text->name;
		// The children are paired by index below, so their counts must agree first.
		ASSERT_EQ(crate->children.size(), text->children.size()) << text->name;
		ASSERT_EQ(crate->properties.size(), text->properties.size()) << text->name;

		for ( size_t index = 0; index < crate->children.size(); ++index )
		{
			pending.emplace_back(&crate->children[index], &text->children[index]);
		}
	}
}

TEST(USDCReader, ReferencesWithCustomDataReadWhole)
{
	OVALIS_REQUIRE_TOOLS("node", Tests::PythonInterpreter);
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(usdTools() / "node_modules/tinyusdz/tinyusdz.wasm"), "The USD tools (scripts/setup.sh)");

	const Tests::ScratchDirectory scratch;
	// The dictionaries differ in shape: one nested, one empty, one with a double. Each is stored
	// between two references, so misjudging its length would shift the references behind it.
	const auto crate = writeCrate(scratch, R"({"prims": [{"name": "A", "references": [["./part.usda", "/Part", {"source": "library", "depth": {"level": 2, "name": "x"}}], ["other.usda", "", {}], ["last.usda", "/L", {"k": 1.5}]]}]})", "arcdata");
	const auto result = readBytes(crate, "arcdata.usdc");
	ASSERT_TRUE(result.read) << result.errors;
	EXPECT_TRUE(result.warnings.empty()) << result.warnings;
	// Custom data is not part of the arcs compared here. The third reference coming out right
	// shows that the two dictionaries before it were passed over completely.
	EXPECT_EQ(result.layer.find("/A")->references, (std::vector< Reader::Arc >{{"./part.usda", "/Part"}, {"other.usda", ""}, {"last.usda", "/L"}}));

	/* The wasm reads the crate too (its text form of reference custom data is not USDA, so only its success and the
	 * references it names are compared). */
	const auto text = scratch / "arcdata.usda";
	ASSERT_EQ(Tests::runTool({"node", (usdTools() / "to-usda.mjs").string(), (scratch / "arcdata.usdc").string()}, text), 0);
	const auto printed = Tests::ScratchDirectory::read(text);

	// The first three are the references as USDA writes them; "library" comes from the custom data
	// of the first one.
	for ( const auto * named : {"@./part.usda@</Part>", "@other.usda@", "@last.usda@</L>", "library"} )
	{
		EXPECT_NE(printed.find(named), std::string::npos) << named << "\n" << printed;
	}
}

/* The crate compresses arrays of scalars only: a plain array of vectors flagged compressed is skipped with a warning,
 * and the prim's other values stay. */
TEST(USDCReaderHostile, AnArrayOfVectorsFlaggedCompressedIsSkipped)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;
	std::string points;

	// Builds "[0, 1, 2], [1, 1, 2], ..." as the inside of a JSON array. The brackets of the array
	// itself are in the description below.
	for ( int point = 0; point < 20; ++point )
	{
		points += (point == 0 ? "[" : ", [") + std::to_string(point) + ", 1, 2]";
	}

	// markCompressed makes the writer set the flag on an array stored plainly. The float after it
	// must still be read correctly.
	const auto result = readBytes(writeCrate(scratch, R"({"prims": [{"name": "A", "attributes": [{"name": "points", "type": "point3f[]", "markCompressed": true, "value": [)" + points + R"(]}, {"name": "width", "type": "float", "value": 0.5}]}]})", "flagged"), "flagged.usdc");
	ASSERT_TRUE(result.read) << result.errors;
	EXPECT_EQ(result.warnings, "flagged.usdc: an array of 'point3f[]' is marked compressed, which the crate never compresses; it is skipped\n");
	const auto * prim = result.layer.find("/A");
	ASSERT_NE(prim, nullptr);
	ASSERT_NE(prim->property("points"), nullptr);
	// The property stays declared and loses its value alone, so a caller must test has_value()
	// before using it.
	EXPECT_FALSE(prim->property("points")->value.has_value());
	EXPECT_EQ(prim->property("width")->value->reals, std::vector< double >{0.5});
}

/* A few bytes per entry may name a long text, or a record's fields, over and over: every copy counts against the
 * budget, so that each small crate is refused at 16 MiB and read with a larger budget. */
TEST(USDCReaderHostile, SmallCratesNamingTextsOrFieldsOverAndOverAreRefusedAtTheBudget)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	// Joins the copies with commas and adds no enclosing brackets; zero copies would give an empty
	// string.
	const auto repeated = [] (size_t copies, const std::string & item) {
		std::string list;

		for ( size_t copy = 0; copy < copies; ++copy )
		{
			list += (copy == 0 ? "" : ", ") + item;
		}

		return list;
	};

	struct Case
	{
		std::string name;
		std::string description;
		// Upper bound on the size of the crate, so that the case proves its point: a small file
		// that asks for far more memory than it occupies.
		size_t maximumBytes;
		std::string error;
		// A budget large enough for the same crate, which shows that the refusal was about the
		// budget and not about the content.
		uint32_t budgetMB;
		// Counts what the case repeated, or the single value left at the end, to show that the
		// crate was read whole.
		std::function< size_t (const Reader::PrimSpec &) > countOf;
		size_t count;
	};

	// The copies decide the outcome, not the file: 400,000 × 64 bytes is 25.6 MB and 20,000 ×
	// 1,000 is 20 MB, both past 16 MiB, or 16,777,216 bytes, and both below the 64 MiB of the
	// second read.
	const std::vector< Case > cases{
		/* 1.6 MB of indices: 400,000 copies of a 64-byte token. */
		{"names", R"({"prims": [{"name": "A", "attributes": [{"name": "names", "type": "token[]", "value": [)" + repeated(400'000, "\"" + std::string(64, 'n') + "\"") + "]}]}]}",
			2'000'000, "names.usdc: a text of 64 elements exceeds the memory budget of 16 MiB\n", 64,
			[] (const Reader::PrimSpec & prim) { return prim.property("names")->value->texts.size(); }, 400'000},
		/* 20,000 references of 32 bytes naming one asset path of 1,000 characters. */
		{"references", R"({"prims": [{"name": "A", "references": [)" + repeated(20'000, "[\"" + std::string(996, 'p') + ".usd\", \"\"]") + "]}]}",
			1'000'000, "references.usdc: an arc of 1 elements exceeds the memory budget of 16 MiB\n", 64,
			[] (const Reader::PrimSpec & prim) { return prim.references.size(); }, 20'000},
		/* One record whose field set names its two fields 400,000 times over, in a few kilobytes. */
		{"fields", R"({"prims": [{"name": "A", "attributes": [{"name": "width", "type": "float", "value": 0.5, "repeatFields": 400000}]}]})",
			100'000, "fields.usdc: the fields of the records of 1 elements exceeds the memory budget of 16 MiB\n", 256,
			[] (const Reader::PrimSpec & prim) { return prim.property("width")->value->reals.size(); }, 1}};

	const Tests::ScratchDirectory scratch;

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);
		const auto crate = writeCrate(scratch, entry.description, entry.name);
		ASSERT_FALSE(crate.empty());
		EXPECT_LT(crate.size(), entry.maximumBytes);

		// The same bytes are read twice with different budgets, so the budget is the one thing
		// that differs between the two outcomes.
		const auto refused = readBytes(crate, entry.name + ".usdc", 16);
		EXPECT_FALSE(refused.read);
		EXPECT_EQ(refused.errors, entry.error);

		const auto read = readBytes(crate, entry.name + ".usdc", entry.budgetMB);
		ASSERT_TRUE(read.read) << read.errors;
		ASSERT_NE(read.layer.find("/A"), nullptr);
		EXPECT_EQ(entry.countOf(*read.layer.find("/A")), entry.count);
	}
}

/* A dictionary nested as deep as the limit reads; one level more is refused. */
TEST(USDCReaderHostile, DictionariesNestNoDeeperThanTheLimit)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;

	// Wraps from the inside out: a depth of 2 gives {"a": {"a": "leaf"}}. The outermost dictionary
	// counts as a level.
	const auto nested = [] (size_t depth) {
		std::string dictionary{"\"leaf\""};

		for ( size_t level = 0; level < depth; ++level )
		{
			dictionary = "{\"a\": " + dictionary + "}";
		}

		return R"({"prims": [{"name": "Deep", "customData": )" + dictionary + "}]}";
	};

	// Exactly MaxNestingDepth levels must be accepted, which pins the limit as inclusive.
	const auto limit = readBytes(writeCrate(scratch, nested(Reader::MaxNestingDepth), "limit"), "limit.usdc");
	EXPECT_TRUE(limit.read) << limit.errors;
	EXPECT_NE(limit.layer.find("/Deep"), nullptr);

	const auto past = readBytes(writeCrate(scratch, nested(Reader::MaxNestingDepth + 1), "past"), "past.usdc");
	EXPECT_FALSE(past.read);
	// The message spells out 1024, so a change to MaxNestingDepth needs this text changed as well.
	EXPECT_EQ(past.errors, "past.usdc: nesting deeper than 1024 levels\n");
}

TEST(USDCReaderHostile, DamagedCratesAreRefusedWithTheirReason)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;
	// Entry 2 is "mesh". Reading it undamaged first makes sure that the refusals below come from
	// the damage.
	const auto good = writeCrate(scratch, Crates[2].second, "mesh");
	ASSERT_FALSE(good.empty());
	ASSERT_TRUE(readBytes(good, "mesh.usdc").read);

	/* Where each section lies, from the table of contents. */
	uint64_t tocOffset = 0;
	// The offset of the table of contents is the 8 bytes at position 16 of the bootstrap. memcpy
	// is used because nothing guarantees alignment inside a string.
	std::memcpy(&tocOffset, good.data() + 16, 8);
	std::map< std::string, std::pair< uint64_t, uint64_t > > sections;
	uint64_t sectionCount = 0;
	std::memcpy(&sectionCount, good.data() + tocOffset, 8);

	for ( uint64_t index = 0; index < sectionCount; ++index )
	{
		// The table starts with an 8-byte count, followed by entries of 32 bytes: 16 for the name,
		// 8 for the start, 8 for the size.
		const auto * entry = good.data() + tocOffset + 8 + index * 32;
		uint64_t start = 0;
		uint64_t size = 0;
		std::memcpy(&start, entry + 16, 8);
		std::memcpy(&size, entry + 24, 8);
		// A name may fill its 16 bytes without a terminator, so the length is bounded by strnlen.
		sections[std::string{entry, strnlen(entry, 16)}] = {start, size};
	}

	// Fixes the width of the written value at 64 bits, which is what the counts, sizes and offsets
	// patched in this test occupy.
	const auto patched = [&good] (uint64_t offset, uint64_t value) { return Tests::USDTesting::patchedCopy(good, offset, value); };

	struct Case
	{
		std::string label;
		std::string bytes;
		// An empty string means that some reason is required but its wording is left open, as for
		// the field count.
		std::string error;
	};

	// In this section the token count comes first, the inflated size 8 bytes on and the compressed
	// size 16 bytes on. The cases below patch the first two and read the others back for the
	// expected message.
	const auto tokens = sections.at("TOKENS").first;
	const auto strings = sections.at("STRINGS").first;
	const auto fields = sections.at("FIELDS").first;
	// The version is one byte per part, so 0x100 is major 0, minor 1. 2^40 appears in its message
	// as 1099511627776 and 2^33 as 8589934592.
	const std::vector< Case > cases{
		{"bootstrap", good.substr(0, 40), "mesh.usdc: a crate of 40 bytes is shorter than its bootstrap\n"},
		{"version", patched(8, 0x0000000000000100), "mesh.usdc: crate version 0.1 is not read (0.4 to 0.10 are)\n"},
		{"table past the end", patched(16, good.size() + 8), "mesh.usdc: the table of contents lies outside the crate\n"},
		{"2^31 tokens", patched(tokens, uint64_t{1} << 31), "mesh.usdc: the TOKENS section states 2147483648 tokens in " + std::to_string(*reinterpret_cast< const uint64_t * >(good.data() + tokens + 8)) + " bytes from " + std::to_string(*reinterpret_cast< const uint64_t * >(good.data() + tokens + 16)) + " compressed bytes, which its bytes cannot hold\n"},
		{"lying inflated size", patched(tokens + 8, uint64_t{1} << 40), "mesh.usdc: the TOKENS section states " + std::to_string(*reinterpret_cast< const uint64_t * >(good.data() + tokens)) + " tokens in 1099511627776 bytes from " + std::to_string(*reinterpret_cast< const uint64_t * >(good.data() + tokens + 16)) + " compressed bytes, which its bytes cannot hold\n"},
		{"2^31 strings", patched(strings, uint64_t{1} << 31), "mesh.usdc: 2147483648 strings do not fit the STRINGS section\n"},
		{"2^31 fields", patched(fields, uint64_t{1} << 31), ""},
		{"lying compressed size", patched(fields + 8, uint64_t{1} << 33), "mesh.usdc: the field names: 8589934592 compressed bytes run past their section\n"}};

	for ( const auto & entry : cases )
	{
		const auto result = readBytes(entry.bytes, "mesh.usdc");

		EXPECT_FALSE(result.read) << entry.label;

		if ( !entry.error.empty() )
		{
			EXPECT_EQ(result.errors, entry.error) << entry.label;
		}
		else
		{
			EXPECT_FALSE(result.errors.empty()) << entry.label;
		}
	}

	/* An array count of 2^31 on a few bytes: refused before anything is sized on it. */
	const auto points = good.find(std::string{"\x04\0\0\0\0\0\0\0", 8});
	// The searched pattern is the number 4 as eight bytes, the element count of points. Its length
	// is given explicitly because a C string would end at the first zero byte.
	ASSERT_NE(points, std::string::npos);
	const auto hugeArray = readBytes(patched(points, uint64_t{1} << 31), "mesh.usdc");
	// Refusing the crate and dropping the value are both acceptable. What must not come out is an
	// array that claims 2^31 elements.
	EXPECT_FALSE(hugeArray.read && hugeArray.layer.find("/World/Box") != nullptr && hugeArray.layer.find("/World/Box")->property("points")->value.has_value() && hugeArray.layer.find("/World/Box")->property("points")->value->elementCount() == (size_t{1} << 31));

	/* Every truncation is refused, never read past. */
	for ( size_t length = 0; length < good.size(); ++length )
	{
		const auto result = readBytes(good.substr(0, length), "mesh.usdc");

		// The check binds for cuts ahead of the table of contents. For longer cuts it holds either
		// way, and the read has to come back without a crash.
		EXPECT_FALSE(result.read && length < tocOffset) << length;
	}

	/* Random damage is read or refused with a reason, within the budget. */
	std::mt19937 random{84};

	// The seed is fixed and the output of mt19937 is defined by the standard, so a round number
	// reported as failing names the same damage on the next run.
	for ( int round = 0; round < 500; ++round )
	{
		auto damaged = good;

		for ( int edit = 0; edit < 4; ++edit )
		{
			// Positions run from 8 to the last byte. The first eight stay intact so that the
			// damage reaches the code behind the check of the file's opening bytes.
			damaged[8 + random() % (damaged.size() - 8)] = static_cast< char >(random());
		}

		const auto result = readBytes(damaged, "mesh.usdc", 16);

		// Damage may hit bytes that do not matter, so success is allowed. A failure without a
		// message is not.
		EXPECT_TRUE(result.read || !result.errors.empty()) << round;
	}
}

TEST(USDCReaderHostile, DamagedDictionariesAreRefusedWithTheirReason)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	/* Custom data of 13 entries (a count found nowhere else in the crate), one a nested dictionary, and a reference's. */
	const Tests::ScratchDirectory scratch;
	// The keys run from a to m, which makes 13. The reference adds a second dictionary with a
	// single entry.
	const auto good = writeCrate(scratch, R"({"prims": [{"name": "Tagged", "references": [["./part.usda", "/Part", {"from": "library"}]],
 "customData": {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": 8, "i": 9, "j": "ten", "k": 11.5, "l": true, "m": {"n": {"o": "p"}}}}]})", "tagged");
	ASSERT_FALSE(good.empty());
	ASSERT_TRUE(readBytes(good, "tagged.usdc").read);

	const std::string thirteen{"\x0d\0\0\0\0\0\0\0", 8};
	const auto count = good.find(thirteen);
	ASSERT_NE(count, std::string::npos);
	// First and last match being the same proves the pattern unique, so the patches below hit the
	// dictionary and not some unrelated number.
	ASSERT_EQ(good.rfind(thirteen), count);

	struct Case
	{
		std::string label;
		std::string bytes;
		// Offsets in the cases are relative to the entry count: 8 bytes of count, then a 4-byte
		// string index at +8, then an 8-byte signed offset at +12. 2^60 entries of 12 bytes come
		// to about 1.4e19, past the signed 64-bit range, so a bound computed by plain
		// multiplication could be fooled. Offsets of 0 and -64 would lead back to bytes already
		// read and could make the reader loop.
		std::string error;
	};

	/* The first entry: its key (a string index), then the offset from there to its value. */
	const std::vector< Case > cases{
		{"2^31 entries on a few bytes", Tests::USDTesting::patchedCopy(good, count, uint64_t{1} << 31), "tagged.usdc: a dictionary of 2147483648 entries runs past the crate\n"},
		{"2^60 entries", Tests::USDTesting::patchedCopy(good, count, uint64_t{1} << 60), "tagged.usdc: a dictionary of 1152921504606846976 entries runs past the crate\n"},
		{"key out of range", Tests::USDTesting::patchedCopy(good, count + 8, uint32_t{0xFFFFFFFF}), "tagged.usdc: a dictionary key names string 4294967295, out of range\n"},
		{"value past the crate", Tests::USDTesting::patchedCopy(good, count + 12, int64_t{1} << 40), "tagged.usdc: a dictionary value offset of 1099511627776 does not lie ahead within the crate\n"},
		{"value offset pointing at itself", Tests::USDTesting::patchedCopy(good, count + 12, int64_t{0}), "tagged.usdc: a dictionary value offset of 0 does not lie ahead within the crate\n"},
		{"value offset backwards", Tests::USDTesting::patchedCopy(good, count + 12, int64_t{-64}), "tagged.usdc: a dictionary value offset of -64 does not lie ahead within the crate\n"}};

	for ( const auto & entry : cases )
	{
		const auto result = readBytes(entry.bytes, "tagged.usdc");

		EXPECT_FALSE(result.read) << entry.label;
		EXPECT_EQ(result.errors, entry.error) << entry.label;
	}

	/* Every truncation of it and of a crate of variant sets, selections and API schemas is refused; random damage is
	 * read or refused with a reason, within the budget. */
	const auto variants = writeCrate(scratch, Tests::USDTesting::VariantsDescription, "variants");
	// The variants crate is checked undamaged as well, so both starting points are known to read.
	ASSERT_TRUE(readBytes(variants, "variants.usdc").read);
	std::mt19937 random{85};

	for ( const auto * crate : {&good, &variants} )
	{
		for ( size_t length = 0; length < crate->size(); ++length )
		{
			// Stricter than the truncation check on the mesh crate: here a cut at any length must
			// be refused, down to the loss of the last byte.
			EXPECT_FALSE(readBytes(crate->substr(0, length), "damaged.usdc").read) << length;
		}

		for ( int round = 0; round < 500; ++round )
		{
			// Starts from the intact crate in each round, so damage does not pile up and a failing
			// round depends on its own four edits.
			auto damaged = *crate;

			for ( int edit = 0; edit < 4; ++edit )
			{
				damaged[8 + random() % (damaged.size() - 8)] = static_cast< char >(random());
			}

			// The small budget bounds what a damaged count can make the reader allocate across the
			// 500 rounds per crate.
			const auto result = readBytes(damaged, "damaged.usdc", 16);

			EXPECT_TRUE(result.read || !result.errors.empty()) << round;
		}
	}
}
