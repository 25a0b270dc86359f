#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

/* What the USD reader tests share. */

namespace Ovl::Tests::USDTesting
{
	/** @brief A copy of bytes with a little-endian value written over them at an offset (the offset must fit). */
	template< typename value_t >
	[[nodiscard]]
	std::string
	patchedCopy (const std::string & bytes, size_t offset, value_t value)
	{
		auto copy = bytes;
		std::memcpy(copy.data() + offset, &value, sizeof(value));

		return copy;
	}

	/** @brief Writes a crate from a JSON description with the tests' writer (usdc_writer.py); empty when it failed. */
	[[nodiscard]]
	inline
	std::string
	writeCrate (const ScratchDirectory & scratch, const std::string & description, const std::string & name)
	{
		const auto json = scratch.write(name + ".json", description);
		const auto crate = scratch / (name + ".usdc");

		if ( runTool({PythonInterpreter, OVALIS_USDC_WRITER_SCRIPT, json.string(), crate.string()}) != 0 )
		{
			return {};
		}

		return ScratchDirectory::read(crate);
	}

	/* Variant sets (one nested in a variant's prim) and an API schema, as a crate description and as the USDA text it stands for. */

	inline const std::string VariantsDescription{R"({"metadata": {"upAxis": "Z", "defaultPrim": "World"}, "prims": [{"name": "World", "typeName": "Xform",
 "apiSchemas": ["GeomModelAPI"], "variants": {"shape": "tall"},
 "variantSets": [{"name": "shape", "variants": [
   {"name": "tall", "attributes": [{"name": "xformOp:translate", "type": "double3", "value": [0, 0, 2]}, {"name": "xformOpOrder", "type": "token[]", "value": ["xformOp:translate"]}],
    "children": [{"name": "Body", "typeName": "Mesh", "variants": {"lod": "high"}, "attributes": [
      {"name": "faceVertexCounts", "type": "int[]", "value": [4, 3]}, {"name": "faceVertexIndices", "type": "int[]", "value": [0, 1, 2, 3, 0, 2, 4]},
      {"name": "points", "type": "point3f[]", "value": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0.5, 2, 1]]}],
     "variantSets": [{"name": "lod", "variants": [
       {"name": "high", "children": [{"name": "Extra", "typeName": "Mesh", "attributes": [
         {"name": "faceVertexCounts", "type": "int[]", "value": [3]}, {"name": "faceVertexIndices", "type": "int[]", "value": [0, 1, 2]},
         {"name": "points", "type": "point3f[]", "value": [[0, 0, 1], [1, 0, 1], [0, 1, 1]]}]}]},
       {"name": "low"}]}]}]},
   {"name": "flat", "children": [{"name": "Body", "typeName": "Mesh", "attributes": [
      {"name": "faceVertexCounts", "type": "int[]", "value": [3]}, {"name": "faceVertexIndices", "type": "int[]", "value": [0, 1, 2]},
      {"name": "points", "type": "point3f[]", "value": [[0, 0, 0], [3, 0, 0], [0, 3, 0]]}]}]}]},
  {"name": "tint", "variants": [{"name": "red"}]}],
 "children": [{"name": "Base", "typeName": "Mesh", "attributes": [
   {"name": "faceVertexCounts", "type": "int[]", "value": [3]}, {"name": "faceVertexIndices", "type": "int[]", "value": [0, 1, 2]},
   {"name": "points", "type": "point3f[]", "value": [[0, 0, -1], [1, 0, -1], [0, 1, -1]]}]}]}]})"};

	inline const std::string VariantsText{R"(#usda 1.0
(
    upAxis = "Z"
    defaultPrim = "World"
)
def Xform "World" (
    prepend apiSchemas = ["GeomModelAPI"]
    variants = {
        string shape = "tall"
    }
    prepend variantSets = ["shape", "tint"]
)
{
    variantSet "shape" = {
        "tall" {
            double3 xformOp:translate = (0, 0, 2)
            token[] xformOpOrder = ["xformOp:translate"]
            def Mesh "Body" (
                variants = {
                    string lod = "high"
                }
                prepend variantSets = "lod"
            )
            {
                int[] faceVertexCounts = [4, 3]
                int[] faceVertexIndices = [0, 1, 2, 3, 0, 2, 4]
                point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 2, 1)]
                variantSet "lod" = {
                    "high" {
                        def Mesh "Extra" {
                            int[] faceVertexCounts = [3]
                            int[] faceVertexIndices = [0, 1, 2]
                            point3f[] points = [(0, 0, 1), (1, 0, 1), (0, 1, 1)]
                        }
                    }
                    "low" {
                    }
                }
            }
        }
        "flat" {
            def Mesh "Body" {
                int[] faceVertexCounts = [3]
                int[] faceVertexIndices = [0, 1, 2]
                point3f[] points = [(0, 0, 0), (3, 0, 0), (0, 3, 0)]
            }
        }
    }
    variantSet "tint" = {
        "red" {
        }
    }
    def Mesh "Base" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, -1), (1, 0, -1), (0, 1, -1)]
    }
}
)"};

	/** @brief One archive three.js's exporter wrote and what three.js says of its scene, in its own Y-up axes. */
	struct ThreeArchive
	{
		std::string name;
		size_t triangles{0};
		std::array< double, 3 > minimum{};
		std::array< double, 3 > maximum{};
	};

	/** @brief The lines "file <name> <triangles> <min x y z> <max x y z>" that three-usdz.mjs printed into a file. */
	[[nodiscard]]
	inline
	std::vector< ThreeArchive >
	readThreeFigures (const std::filesystem::path & figures)
	{
		std::ifstream lines{figures};
		std::string line;
		std::vector< ThreeArchive > archives;

		while ( std::getline(lines, line) )
		{
			std::istringstream fields{line};
			std::string kind;
			auto & archive = archives.emplace_back();
			fields >> kind >> archive.name >> archive.triangles >> archive.minimum[0] >> archive.minimum[1] >> archive.minimum[2] >> archive.maximum[0] >> archive.maximum[1] >> archive.maximum[2];
		}

		return archives;
	}
}
