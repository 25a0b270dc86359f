/*
 * Checks two ways that the USD loader's composition and analysis agree with outside readers. The
 * first test writes small text stages and the second has a Node script export archives. In both, a
 * root layer goes through the same compose-then-analyse helper the loader's steps are built on.
 * The results of both readers are flattened into one neutral structure, so that a single
 * comparison can match meshes and nodes by prim path. The external tools have to run before
 * anything is compared, since their text output supplies the expected values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "Scenes/Loaders/USDParser.hpp"
#include "Scenes/Loaders/USDZArchive.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "USDTesting.hpp"

/* Our reading of USD files against outside readers: three.js's own figures for the archives its exporter writes, and
 * the tinyusdz wasm reader's render scene for the same files (its referenced layers handed in by name). */

using namespace Ovl;
namespace USD = Ovl::Scenes::Loaders::USD;
namespace Reader = Ovl::Scenes::Loaders::USD::Reader;
using Base::Severity;

namespace
{
	/** @brief The folder of three.js and the tinyusdz wasm reader (its node_modules installed by scripts/setup.sh). */
	std::filesystem::path
	usdTools ()
	{
		return OVALIS_USD_TOOLS_DIR;
	}

	// Looks for one file of each package, the wasm binary and the exporter script, so a
	// half-finished install counts as not installed.
	bool
	usdToolsInstalled ()
	{
		return std::filesystem::exists(usdTools() / "node_modules/tinyusdz/tinyusdz.wasm") && std::filesystem::exists(usdTools() / "node_modules/three/examples/jsm/exporters/USDZExporter.js");
	}

	/** @brief What a reader found: meshes by path, the preview values each binds, the node tree in pre-order. */
	struct Reading
	{
		struct Mesh
		{
			size_t points{0};
			// Triangle corners after triangulation, compared element by element, so both readers
			// must split a quad along the same diagonal and list the faces in the same order.
			std::vector< uint32_t > indices;
			/** @brief diffuse r, g, b, roughness, metallic, opacity of the bound material; empty when none. */
			std::vector< double > material;
		};

		struct Node
		{
			std::string path;
			std::string type;
			// Global matrix flattened row by row: element 6 is row 1, column 2.
			std::array< double, 16 > matrix{};
		};

		// Carried along for the caller; expectSameReading does not compare it.
		size_t passes{0};
		// Stays true unless the reader prints an "unconverted" line, in which case meshes and
		// nodes are not to be compared.
		bool converted{true};
		std::map< std::string, Mesh > meshes;
		std::vector< Node > nodes;
	};

	/** @brief The wasm reader's lines (see read.mjs) for a root layer and the layers it names. */
	std::optional< Reading >
	readWithTinyUSDZ (const Tests::ScratchDirectory & scratch, const std::filesystem::path & root, const std::vector< std::pair< std::string, std::filesystem::path > > & assets)
	{
		std::vector< std::string > arguments{"node", (usdTools() / "read.mjs").string(), root.string()};

		for ( const auto & [name, path] : assets )
		{
			arguments.push_back(name + "=" + path.string());
		}

		const auto output = scratch / "tinyusdz.txt";

		// A non-zero exit gives an empty optional, which the tests tell apart from a run that
		// succeeded but found nothing.
		if ( Tests::runTool(arguments, output) != 0 )
		{
			return std::nullopt;
		}

		Reading reading;
		// Material ids are kept aside until the whole output is read, so a mesh line may come
		// before the material line it refers to.
		std::vector< std::pair< std::string, int64_t > > meshMaterials;
		std::vector< std::vector< double > > materials;
		std::ifstream lines{output};
		std::string line;

		while ( std::getline(lines, line) )
		{
			std::istringstream fields{line};
			std::string kind;
			// The first word selects the branch; a line starting with some other word is skipped
			// without an error.
			fields >> kind;

			if ( kind == "pass" )
			{
				fields >> reading.passes;
			}
			else if ( kind == "unconverted" )
			{
				reading.converted = false;
			}
			else if ( kind == "mesh" )
			{
				std::string path;
				int64_t materialId = 0;
				size_t indexCount = 0;
				Reading::Mesh mesh;
				// Extraction stops at white space, so prim paths must not contain any. The index
				// count comes before the indices because it sizes the vector that the loop below
				// fills.
				fields >> path >> materialId >> mesh.points >> indexCount;
				mesh.indices.resize(indexCount);

				for ( auto & index : mesh.indices )
				{
					fields >> index;
				}

				meshMaterials.emplace_back(path, materialId);
				reading.meshes[path] = std::move(mesh);
			}
			else if ( kind == "material" )
			{
				// Six numbers in the order of Mesh::material: three for diffuse, then roughness,
				// metallic and opacity.
				std::vector< double > values(6);

				for ( auto & value : values )
				{
					fields >> value;
				}

				// A material has no id of its own in the output: its position among the material
				// lines is the id that mesh lines use, so the order must be kept.
				materials.push_back(std::move(values));
			}
			else if ( kind == "node" )
			{
				Reading::Node node;
				int64_t content = 0;
				// The content number is read just to step over it, so that the next sixteen fields
				// land in the matrix.
				fields >> node.path >> node.type >> content;

				for ( auto & value : node.matrix )
				{
					fields >> value;
				}

				reading.nodes.push_back(std::move(node));
			}
		}

		for ( const auto & [path, materialId] : meshMaterials )
		{
			// A negative id means no bound material. That mesh, like one whose id is past the
			// list, keeps its empty vector.
			if ( materialId >= 0 && static_cast< size_t >(materialId) < materials.size() )
			{
				reading.meshes[path].material = materials[static_cast< size_t >(materialId)];
			}
		}

		return reading;
	}

	/** @brief Our reading of a composed, analysed stage, in the same terms. */
	Reading
	ourReading (const USD::Asset & asset, size_t passes)
	{
		Reading reading;
		reading.passes = passes;
		// The asset must carry a render scene, as the optional or pointer is dereferenced without
		// a test.
		const auto & scene = *asset.renderScene;

		for ( const auto & mesh : scene.meshes )
		{
			auto & entry = reading.meshes[mesh.absolutePath];
			entry.points = mesh.points.size();
			entry.indices = mesh.triangulatedFaceVertexIndices;

			if ( mesh.materialId >= 0 )
			{
				// A bound material without a surface shader yields the default preview values, not
				// an empty vector, so it still differs from an unbound mesh. The const reference
				// extends the life of the temporary that value_or returns.
				const auto & surface = scene.materials[static_cast< size_t >(mesh.materialId)].surfaceShader.value_or(Reader::PreviewSurface{});
				entry.material = {surface.diffuseColor.value[0], surface.diffuseColor.value[1], surface.diffuseColor.value[2], surface.roughness.value[0], surface.metallic.value[0], surface.opacity.value[0]};
			}
		}

		// An explicit stack replaces recursion. It holds pointers into the const scene, whose
		// vectors do not change during the walk, so they stay valid.
		std::vector< const Reader::RenderNode * > stack;

		// Roots are pushed last to first so that the first one is popped first, which gives
		// pre-order.
		for ( auto node = scene.nodes.rbegin(); node != scene.nodes.rend(); ++node )
		{
			stack.push_back(&*node);
		}

		while ( !stack.empty() )
		{
			const auto & node = *stack.back();
			stack.pop_back();
			// Two type names are enough here: a kind other than Mesh is reported as "xform", the
			// word that has to match the wasm reader's.
			Reading::Node entry{node.absolutePath, node.kind == Reader::RenderNode::Kind::Mesh ? "mesh" : "xform", {}};

			for ( size_t index = 0; index < 16; ++index )
			{
				entry.matrix[index] = node.globalMatrix[index / 4][index % 4];
			}

			reading.nodes.push_back(std::move(entry));

			// Same reversal as for the roots: for children B then C, C is pushed first, so B and
			// its whole subtree come out before C.
			for ( auto child = node.children.rbegin(); child != node.children.rend(); ++child )
			{
				stack.push_back(&*child);
			}
		}

		return reading;
	}

	// Must return void because the ASSERT macros leave the function with a plain return. Such a
	// failure ends this comparison but not the calling test, so the label has to say which case
	// failed.
	void
	expectSameReading (const Reading & ours, const Reading & theirs, const std::string & label)
	{
		// Equal counts, together with finding each of their paths in ours, prove that the two sets
		// of paths are the same, so no second loop over ours is needed.
		ASSERT_EQ(ours.meshes.size(), theirs.meshes.size()) << label;

		for ( const auto & [path, mesh] : theirs.meshes )
		{
			const auto found = ours.meshes.find(path);
			ASSERT_NE(found, ours.meshes.end()) << label << ": " << path;
			EXPECT_EQ(found->second.points, mesh.points) << label << ": " << path;
			EXPECT_EQ(found->second.indices, mesh.indices) << label << ": " << path;
			// Sizes are asserted before the loop indexes both vectors. This also catches a
			// material bound on one side and missing on the other, six values against none.
			ASSERT_EQ(found->second.material.size(), mesh.material.size()) << label << ": " << path;

			for ( size_t index = 0; index < mesh.material.size(); ++index )
			{
				EXPECT_NEAR(found->second.material[index], mesh.material[index], 1e-6) << label << ": " << path << " preview value " << index;
			}
		}

		/* The order of root prims brought in by sublayers differs between the readers: nodes are matched by path. */
		ASSERT_EQ(ours.nodes.size(), theirs.nodes.size()) << label;
		// Points into ours.nodes, which outlives the map. For a repeated path, emplace keeps the
		// first node.
		std::map< std::string, const Reading::Node * > ourNodes;

		for ( const auto & node : ours.nodes )
		{
			ourNodes.emplace(node.path, &node);
		}

		for ( const auto & node : theirs.nodes )
		{
			const auto found = ourNodes.find(node.path);
			ASSERT_NE(found, ourNodes.end()) << label << ": " << node.path;
			EXPECT_EQ(found->second->type, node.type) << label << ": " << node.path;

			for ( size_t element = 0; element < 16; ++element )
			{
				EXPECT_NEAR(found->second->matrix[element], node.matrix[element], 1e-6) << label << ": " << node.path << " element " << element;
			}
		}
	}

	/** @brief Composes and analyses a root layer as the loader does; the number of arc passes is read from the trace. */
	std::optional< USD::Asset >
	analyseLayer (const Reader::AssetResolver & resolver, const Reader::Layer & root, bool composeArcs, const std::string & fileName, Reader::Stage & stage)
	{
		// Filled by composeStage and then read by analyse, so the two calls cannot be swapped. The
		// stage itself belongs to the caller and outlives this call.
		USD::StageMetrics metrics;

		if ( !USD::composeStage(resolver, root, composeArcs, fileName, stage, metrics) )
		{
			return std::nullopt;
		}

		return USD::analyse(stage, resolver, {}, fileName, metrics, "usd:" + fileName + "/", fileName);
	}

	struct LayerCase
	{
		std::string label;
		/** @brief The files, the root first. */
		std::vector< std::pair< std::string, std::string > > files;
		// Arc passes the wasm reader should report. The value 16 also marks the case whose arcs
		// stay unresolved, and both the warning check and the unconverted branch test for it.
		size_t passes;
	};
}

TEST(USDCrossRead, LayersReadAsTinyUSDZReadsThem)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(usdToolsInstalled(), "The USD tools (scripts/setup.sh)");

	// A quad and a triangle over five shared points. The 4 and 3 corners become 2 + 1 triangles,
	// so nine indices per mesh show how each reader splits faces.
	const std::string mesh{"int[] faceVertexCounts = [4, 3]\n int[] faceVertexIndices = [0, 1, 2, 3, 0, 2, 4]\n point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 2, 1)]"};
	// The surface connection is an absolute path, so this text works just inside a root prim named
	// Looks. Its six values all differ, so two swapped inputs would show up in the comparison.
	const std::string material{R"(def Material "Paint" {
    token outputs:surface.connect = </Looks/Paint/Surface.outputs:surface>
    def Shader "Surface" { uniform token info:id = "UsdPreviewSurface"  color3f inputs:diffuseColor = (0.8, 0.25, 0.1)  float inputs:roughness = 0.3  float inputs:metallic = 0.6  float inputs:opacity = 0.75  token outputs:surface }
})"};

	// Each case aims at one feature. In "transforms", Shape lies under two transformed parents,
	// and Child's quaternion (0.9238795, 0, 0.3826834, 0) is a 45 degree turn about Y, since the
	// first number is cos 22.5°. Sublayers expect 0 passes while one reference expects 1. The
	// absent file can never resolve, so its case expects the limit of 16.
	const std::vector< LayerCase > cases{
		{"transforms", {{"scene.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Xform \"World\" {\n double3 xformOp:translate = (1, 2, 3)\n double3 xformOp:rotateXYZ = (10, 20, 30)\n float3 xformOp:scale = (1, 2, 0.5)\n uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\", \"xformOp:scale\"]\n"
			" def Xform \"Child\" {\n  quatf xformOp:orient = (0.9238795, 0, 0.3826834, 0)\n  matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (4, 5, 6, 1))\n  uniform token[] xformOpOrder = [\"xformOp:transform\", \"xformOp:orient\"]\n"
			"  def Mesh \"Shape\" {\n " + mesh + "\n  }\n }\n def Mesh \"Plain\" {\n " + mesh + "\n }\n}\n"}}, 0},
		{"materials", {{"scene.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Scope \"Looks\" {\n" + material + "\n}\ndef Xform \"World\" {\n def Mesh \"Bound\" {\n rel material:binding = </Looks/Paint>\n " + mesh + "\n }\n}\ndef Mesh \"Unbound\" {\n " + mesh + "\n}\n"}}, 0},
		{"sublayers", {{"scene.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n    subLayers = [@strong.usda@, @weak.usda@]\n)\ndef Xform \"World\" {\n double3 xformOp:translate = (1, 0, 0)\n uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n"},
			{"strong.usda", "#usda 1.0\nover \"World\" {\n def Mesh \"FromStrong\" {\n " + mesh + "\n }\n}\n"},
			{"weak.usda", "#usda 1.0\ndef Xform \"Extra\" {\n def Mesh \"FromWeak\" {\n " + mesh + "\n }\n}\n"}}, 0},
		{"references", {{"scene.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Xform \"World\" {\n def Xform \"Placed\" (\n  prepend references = @./part.usda@</Part>\n ) {\n  double3 xformOp:translate = (0, 0, 2)\n  uniform token[] xformOpOrder = [\"xformOp:translate\"]\n }\n}\n"},
			{"part.usda", "#usda 1.0\n(\n    defaultPrim = \"Part\"\n)\ndef \"Part\" {\n def Mesh \"Body\" {\n " + mesh + "\n }\n}\n"}}, 1},
		{"missing reference", {{"scene.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Xform \"World\" (\n prepend references = @./absent.usda@\n) {\n def Mesh \"Own\" {\n " + mesh + "\n }\n}\n"}}, 16}};

	for ( const auto & entry : cases )
	{
		// A fresh directory for each case, since they all name their root scene.usda and one
		// case's layers must not be found by another.
		const Tests::ScratchDirectory scratch;
		std::vector< std::pair< std::string, std::filesystem::path > > assets;

		for ( size_t index = 0; index < entry.files.size(); ++index )
		{
			const auto path = scratch.write(entry.files[index].first, entry.files[index].second);

			if ( index > 0 )
			{
				// Registered both bare and with "./", because the sublayer case writes
				// @strong.usda@ and the reference case @./part.usda@.
				assets.emplace_back(entry.files[index].first, path);
				assets.emplace_back("./" + entry.files[index].first, path);
			}
		}

		const auto theirs = readWithTinyUSDZ(scratch, scratch / entry.files[0].first, assets);
		ASSERT_TRUE(theirs.has_value()) << entry.label;
		EXPECT_EQ(theirs->passes, entry.passes) << entry.label;

		Reader::AssetResolver resolver;
		// Our resolver gets the scratch directory as both its limit and its search path, so it
		// sees the same files that were handed to the wasm reader.
		resolver.setConfinementDirectory(scratch.path());
		resolver.setSearchPaths({scratch.path().string()});
		Reader::Layer root;
		std::string warnings;
		std::string errors;
		ASSERT_TRUE(Reader::loadLayerFromFile(scratch / entry.files[0].first, {}, root, warnings, errors)) << errors;

		// Starts before composition, so that the warnings it traces are captured.
		const Tests::TraceCapture capture;
		Reader::Stage stage;
		const auto asset = analyseLayer(resolver, root, true, entry.files[0].first, stage);
		ASSERT_TRUE(asset.has_value()) << entry.label;
		// The expected text contains 'scene.usda' and the number 16, so it must follow the root's
		// file name and the loader's wording. A changed wording would fail just the
		// missing-reference case, as the others expect a count of zero.
		EXPECT_EQ(capture.count(Severity::Warning, "USDLoader", "'scene.usda' still has unresolved arcs after 16 composition passes (a missing asset, or a deeper nesting)."), entry.passes == 16 ? 1U : 0U) << entry.label;

		/* tinyusdz makes no render scene of a layer whose references failed; ours is built from what was found. */
		if ( theirs->converted )
		{
			expectSameReading(ourReading(*asset, entry.passes), *theirs, entry.label);
		}
		else
		{
			// Failing to convert is accepted from the missing-reference case alone. Our side must
			// still place its one local mesh, Own.
			EXPECT_EQ(entry.passes, 16U) << entry.label;
			EXPECT_EQ(asset->placements.size(), 1U) << entry.label;
		}
	}
}

TEST(USDCrossRead, ThreeJSArchivesMatchThreeJSAndTinyUSDZ)
{
	OVALIS_REQUIRE_TOOLS("node", Tests::PythonInterpreter);
	OVALIS_REQUIRE_INSTALLED(usdToolsInstalled(), "The USD tools (scripts/setup.sh)");

	const Tests::ScratchDirectory scratch;
	const auto figures = scratch / "three.txt";
	// The script writes the archives into the scratch directory and prints their names and
	// figures, from which the loop below takes its list.
	ASSERT_EQ(Tests::runTool({"node", (usdTools() / "three-usdz.mjs").string(), scratch.path().string()}, figures), 0);

	const auto archives = Tests::USDTesting::readThreeFigures(figures);

	for ( const auto & [name, triangles, minimum, maximum] : archives )
	{

		/* Composition on: every mesh comes in through the archive's references. */
		Scenes::Loaders::USDZArchive archive;
		ASSERT_TRUE(archive.open(scratch / name)) << name;
		Reader::AssetResolver resolver;
		// The resolver must be equipped first, because even the root layer is loaded through it.
		// The archive is declared earlier and so is destroyed later than the resolver.
		archive.equip(resolver);
		Reader::Layer root;
		std::string warnings;
		std::string errors;
		ASSERT_TRUE(Reader::loadLayerFromAsset(resolver, archive.rootLayer(), {}, root, warnings, errors)) << errors;

		const Tests::TraceCapture capture;
		Reader::Stage stage;
		const auto asset = analyseLayer(resolver, root, true, name, stage);
		ASSERT_TRUE(asset.has_value()) << name;
		// An empty prefix matches any warning under this tag. The count is read here, before the
		// uncomposed run below, which shares the capture.
		EXPECT_EQ(capture.countStarting(Severity::Warning, "USDLoader", ""), 0U) << name;

		size_t bakedTriangles = 0;
		// Opposite extremes, so that the first mesh replaces both. If no mesh came, they would
		// remain and fail the box check.
		std::array< float, 3 > low{FLT_MAX, FLT_MAX, FLT_MAX};
		std::array< float, 3 > high{-FLT_MAX, -FLT_MAX, -FLT_MAX};

		// Boxes are merged without applying a node transform, so this relies on the shapes having
		// their placement already baked into their points.
		USD::forEachMesh(*asset, [&] (USD::Mesh mesh) {
			bakedTriangles += mesh.shape->triangles().size();

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				low[axis] = std::min(low[axis], mesh.shape->boundingBox().minimum[axis]);
				high[axis] = std::max(high[axis], mesh.shape->boundingBox().maximum[axis]);
			}
		});

		/* three.js's box in its Y-up axes, the engine's own, at 1 m per unit. */
		EXPECT_EQ(bakedTriangles, triangles) << name;
		const auto & expectedLow = minimum;
		const auto & expectedHigh = maximum;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(low[axis], expectedLow[axis], 1e-5) << name << " axis " << axis;
			EXPECT_NEAR(high[axis], expectedHigh[axis], 1e-5) << name << " axis " << axis;
		}

		/* Composition off: the meshes stay behind their arcs. */
		Reader::Stage flat;
		// Reuses the same root and resolver with a new stage, so the composition flag is the one
		// setting that differs from the run above.
		const auto uncomposed = analyseLayer(resolver, root, false, name, flat);
		ASSERT_TRUE(uncomposed.has_value()) << name;
		EXPECT_TRUE(uncomposed->placements.empty()) << name;

		/*
		 * tinyusdz reads the same archive with its referenced layers handed in by name. In the hierarchy, a prim that
		 * references a geometry also holds a child of its own (the nested mesh): tinyusdz 0.9.0-rc10 drops that local
		 * child when it composes the reference, so three.js's own figures above stand alone for that file.
		 */
		if ( name == "hierarchy.usdz" )
		{
			continue;
		}

		// The suffix keeps the folder from clashing with the archive of the same name: box.usdz
		// unpacks into box.usdz.d.
		const auto extracted = scratch / (name + ".d");
		ASSERT_EQ(Tests::runTool({Tests::PythonInterpreter, "-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", (scratch / name).string(), extracted.string()}), 0);
		std::vector< std::pair< std::string, std::filesystem::path > > assets;

		for ( const auto & file : std::filesystem::recursive_directory_iterator{extracted} )
		{
			// The root is passed separately and so is left out of the assets. The comparison uses
			// the bare file name, which relies on the root layer sitting at the top of the
			// archive.
			if ( file.is_regular_file() && file.path().filename() != archive.rootLayer() )
			{
				// Relative to the extraction folder and with forward slashes, the form in which
				// USD layers write their asset paths.
				const auto relative = file.path().lexically_relative(extracted).generic_string();
				assets.emplace_back("./" + relative, file.path());
				assets.emplace_back(relative, file.path());
			}
		}

		const auto theirs = readWithTinyUSDZ(scratch, extracted / archive.rootLayer(), assets);
		ASSERT_TRUE(theirs.has_value()) << name;
		// The pass count is taken from the wasm reader because this test has no expected number
		// for it.
		expectSameReading(ourReading(*asset, theirs->passes), *theirs, name);
	}

	// Without this, an empty list of figures would skip the loop and let the test pass having
	// compared nothing.
	EXPECT_EQ(archives.size(), 4U);
}
