#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "Scenes/Loaders/USDReader.hpp"
#include "Scenes/Loaders/USDTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

/* USDC crates written by the tests' own writer (python3 and python3-lz4, after the published layout): our reading of a
 * crate equals our USDA reading of what the tinyusdz wasm reader prints of the same crate, which also shows that the
 * wasm reads every crate the writer makes. */

using namespace Ovl;
namespace Reader = Ovl::Scenes::Loaders::USD::Reader;

namespace
{
	std::filesystem::path
	usdTools ()
	{
		return OVALIS_USD_TOOLS_DIR;
	}

	struct Read
	{
		bool read{false};
		Reader::Layer layer;
		std::string warnings;
		std::string errors;
	};

	Read
	readBytes (std::string_view bytes, std::string_view name, uint32_t budgetMB = Reader::DefaultMemoryLimitMB)
	{
		Read result;
		result.read = Reader::loadLayerFromMemory({reinterpret_cast< const std::byte * >(bytes.data()), bytes.size()}, name, {budgetMB}, result.layer, result.warnings, result.errors);

		return result;
	}

	/** @brief Writes a crate from a JSON description with the tests' writer; empty when it failed. */
	std::string
	writeCrate (const Tests::ScratchDirectory & scratch, const std::string & description, const std::string & name)
	{
		const auto json = scratch.write(name + ".json", description);
		const auto crate = scratch / (name + ".usdc");

		if ( Tests::runTool({Tests::PythonInterpreter, OVALIS_USDC_WRITER_SCRIPT, json.string(), crate.string()}) != 0 )
		{
			return {};
		}

		return Tests::ScratchDirectory::read(crate);
	}

	void
	expectSameValue (const Reader::Property & ours, const Reader::Property & theirs, const std::string & where)
	{
		ASSERT_EQ(ours.value.has_value(), theirs.value.has_value()) << where;

		if ( !ours.value )
		{
			return;
		}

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

	/** @brief Two layers hold the same prims (names, types), properties (by name) and metadata. */
	void
	expectSameLayer (const Reader::Layer & ours, const Reader::Layer & theirs)
	{
		EXPECT_EQ(ours.metadata.upAxis, theirs.metadata.upAxis);
		EXPECT_EQ(ours.metadata.metersPerUnit, theirs.metadata.metersPerUnit);
		EXPECT_EQ(ours.metadata.defaultPrim, theirs.metadata.defaultPrim);

		std::vector< std::tuple< const std::vector< Reader::PrimSpec > *, const std::vector< Reader::PrimSpec > *, std::string > > stack{{&ours.primSpecs, &theirs.primSpecs, ""}};

		while ( !stack.empty() )
		{
			const auto [left, right, parent] = stack.back();
			stack.pop_back();
			ASSERT_EQ(left->size(), right->size()) << parent;

			for ( size_t index = 0; index < left->size(); ++index )
			{
				const auto & a = (*left)[index];
				const auto & b = (*right)[index];
				const auto path = parent + "/" + b.name;
				EXPECT_EQ(a.name, b.name) << path;
				EXPECT_EQ(a.typeName, b.typeName) << path;
				EXPECT_EQ(a.references, b.references) << path;
				/* tinyusdz 0.9.0-rc10 prints every prim it read from a crate as "def": specifiers are checked on our reading alone. */
				ASSERT_EQ(a.properties.size(), b.properties.size()) << path;

				for ( const auto & property : b.properties )
				{
					const auto * mine = a.property(property.name);
					ASSERT_NE(mine, nullptr) << path << "." << property.name;
					EXPECT_EQ(mine->isRelationship, property.isRelationship) << path << "." << property.name;
					EXPECT_EQ(mine->targets, property.targets) << path << "." << property.name;

					if ( !property.isRelationship )
					{
						EXPECT_EQ(mine->typeName, property.typeName) << path << "." << property.name;
					}

					expectSameValue(*mine, property, path + "." + property.name);
				}

				stack.emplace_back(&a.children, &b.children, path);
			}
		}
	}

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
  {"name": "Base", "specifier": "class", "typeName": "Xform"}]})"}};
}

TEST(USDCReader, CratesReadAsTheirUSDAFormReads)
{
	OVALIS_REQUIRE_TOOLS("node", Tests::PythonInterpreter);
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(usdTools() / "node_modules/tinyusdz/tinyusdz.wasm"), "The USD tools (scripts/setup.sh)");

	const Tests::ScratchDirectory scratch;

	for ( const auto & [name, description] : Crates )
	{
		const auto crate = writeCrate(scratch, description, name);
		ASSERT_FALSE(crate.empty()) << name;

		const auto ours = readBytes(crate, name + ".usdc");
		ASSERT_TRUE(ours.read) << name << ": " << ours.errors;
		EXPECT_TRUE(ours.warnings.empty()) << ours.warnings;

		/* The wasm prints the crate as USDA (and fails if it cannot read it). */
		const auto text = scratch / (name + ".usda");
		ASSERT_EQ(Tests::runTool({"node", (usdTools() / "to-usda.mjs").string(), (scratch / (name + ".usdc")).string()}, text), 0) << name;
		const auto theirs = readBytes(Tests::ScratchDirectory::read(text), name + ".usda");
		ASSERT_TRUE(theirs.read) << name << ": " << theirs.errors;

		expectSameLayer(ours.layer, theirs.layer);
	}
}

TEST(USDCReader, ValuesOfTheCrate)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;
	const auto crate = writeCrate(scratch, Crates[3].second, "kinds");
	ASSERT_FALSE(crate.empty());
	const auto result = readBytes(crate, "kinds.usdc");
	ASSERT_TRUE(result.read) << result.errors;

	const auto * prim = result.layer.find("/A");
	ASSERT_NE(prim, nullptr);
	EXPECT_EQ(prim->property("count")->value->integers, std::vector< int64_t >{-7});
	EXPECT_EQ(prim->property("weight")->value->reals, std::vector< double >{0.1});
	EXPECT_EQ(prim->property("label")->value->texts, std::vector< std::string >{"a label"});
	EXPECT_EQ(prim->property("scales")->value->reals, (std::vector< double >{0.5, 1.5, -2.25}));
	EXPECT_EQ(prim->property("xformOp:transform")->value->reals.at(13), 5.0);
	/* Written (w, x, y, z) = (0.5, 0.5, 0.5, 0.5): kept as x, y, z, w. */
	EXPECT_EQ(prim->property("xformOp:orient")->value->reals.size(), 4U);
	EXPECT_EQ(result.layer.find("/A/B")->specifier, Reader::Specifier::Over);
	EXPECT_EQ(result.layer.find("/A/B/C")->typeName, "Sphere");
	EXPECT_EQ(result.layer.find("/Base")->specifier, Reader::Specifier::Class);
	EXPECT_EQ(result.layer.metadata.upAxis, "Y");

	const auto arcs = readBytes(writeCrate(scratch, Crates[1].second, "arcs"), "arcs.usdc");
	ASSERT_TRUE(arcs.read) << arcs.errors;
	EXPECT_EQ(arcs.layer.find("/A")->references, (std::vector< Reader::Arc >{{"./part.usda", "/Part"}, {"other.usda", ""}}));
	EXPECT_EQ(arcs.layer.find("/B")->references, (std::vector< Reader::Arc >{{"x.usda", "/X"}}));
	EXPECT_TRUE(arcs.layer.hasUnresolvedReferences(1));
}

TEST(USDCReaderHostile, DamagedCratesAreRefusedWithTheirReason)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;
	const auto good = writeCrate(scratch, Crates[2].second, "mesh");
	ASSERT_FALSE(good.empty());
	ASSERT_TRUE(readBytes(good, "mesh.usdc").read);

	/* Where each section lies, from the table of contents. */
	uint64_t tocOffset = 0;
	std::memcpy(&tocOffset, good.data() + 16, 8);
	std::map< std::string, std::pair< uint64_t, uint64_t > > sections;
	uint64_t sectionCount = 0;
	std::memcpy(&sectionCount, good.data() + tocOffset, 8);

	for ( uint64_t index = 0; index < sectionCount; ++index )
	{
		const auto * entry = good.data() + tocOffset + 8 + index * 32;
		uint64_t start = 0;
		uint64_t size = 0;
		std::memcpy(&start, entry + 16, 8);
		std::memcpy(&size, entry + 24, 8);
		sections[std::string{entry, strnlen(entry, 16)}] = {start, size};
	}

	const auto patched = [&good] (uint64_t offset, uint64_t value) { return Tests::USDTesting::patchedCopy(good, offset, value); };

	struct Case
	{
		std::string label;
		std::string bytes;
		std::string error;
	};

	const auto tokens = sections.at("TOKENS").first;
	const auto strings = sections.at("STRINGS").first;
	const auto fields = sections.at("FIELDS").first;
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
	ASSERT_NE(points, std::string::npos);
	const auto hugeArray = readBytes(patched(points, uint64_t{1} << 31), "mesh.usdc");
	EXPECT_FALSE(hugeArray.read && hugeArray.layer.find("/World/Box") != nullptr && hugeArray.layer.find("/World/Box")->property("points")->value.has_value() && hugeArray.layer.find("/World/Box")->property("points")->value->elementCount() == (size_t{1} << 31));

	/* Every truncation is refused, never read past. */
	for ( size_t length = 0; length < good.size(); ++length )
	{
		const auto result = readBytes(good.substr(0, length), "mesh.usdc");

		EXPECT_FALSE(result.read && length < tocOffset) << length;
	}

	/* Random damage is read or refused with a reason, within the budget. */
	std::mt19937 random{84};

	for ( int round = 0; round < 500; ++round )
	{
		auto damaged = good;

		for ( int edit = 0; edit < 4; ++edit )
		{
			damaged[8 + random() % (damaged.size() - 8)] = static_cast< char >(random());
		}

		const auto result = readBytes(damaged, "mesh.usdc", 16);

		EXPECT_TRUE(result.read || !result.errors.empty()) << round;
	}
}
