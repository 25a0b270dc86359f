/*
 * Feeds short USDA texts through reading, composition and analysis, then compares the resulting
 * asset and the logged messages with exact expectations. Text becomes a Reader::Layer,
 * composeStage turns the layer into a stage with its metrics, and analyse turns those into an
 * optional asset, which is empty when the file is refused. The Analysis fixture runs the three
 * steps in that order for the tests of valid stages, while the refusal tests call the steps
 * themselves so that they can tell where a file was stopped. Message wording counts as part of the
 * expected result, so rewording a message in the loader means changing these tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Scenes/Loaders/USDParser.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "USDTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
namespace USD = Ovl::Scenes::Loaders::USD;
namespace Reader = Ovl::Scenes::Loaders::USD::Reader;
using Base::Severity;
using Scenes::Loaders::LightType;

namespace
{
	// Lookups in the captured messages match on this tag as well as on severity and text, so a
	// message sent under another tag would not be counted.
	constexpr auto Tag{"USDLoader"};

	/** @brief USDA text read as a layer named "scene.usda"; a failure is added when it cannot be read. */
	Reader::Layer
	readLayer (const std::string & text)
	{
		// The three output arguments start empty. On failure the layer is returned as the reader
		// left it, with the failure already recorded against the running test.
		Reader::Layer layer;
		std::string warnings;
		std::string errors;

		// The span borrows the characters of text, which outlives the call because the caller
		// holds it by reference.
		if ( !Reader::loadLayerFromMemory({reinterpret_cast< const std::byte * >(text.data()), text.size()}, "scene.usda", {}, layer, warnings, errors) )
		{
			// ASSERT macros return without a value, so they cannot be used in a function that
			// returns a layer. ADD_FAILURE records the error and lets the function reach its
			// return.
			ADD_FAILURE() << errors;
		}

		return layer;
	}

	/** @brief USDA text read, composed with its arcs and analysed as the loader does, its messages captured. */
	struct Analysis
	{
		// A constructor cannot use ASSERT macros either. A failed step adds a failure and returns
		// early, which leaves asset empty; the ASSERT_TRUE on has_value() at the start of the
		// tests then stops them before they dereference it.
		explicit Analysis (const std::string & text)
		{
			Reader::Layer layer;
			std::string warnings;
			std::string errors;
			const std::span bytes{reinterpret_cast< const std::byte * >(text.data()), text.size()};

			if ( !Reader::loadLayerFromMemory(bytes, "scene.usda", {}, layer, warnings, errors) )
			{
				ADD_FAILURE() << errors;

				return;
			}

			// A resolver without a confinement directory is enough here, since the texts given to
			// this fixture arrive from memory and reference no other layer. Texture paths are
			// compared as strings.
			const Reader::AssetResolver resolver;
			USD::StageMetrics metrics;

			if ( !USD::composeStage(resolver, layer, true, "scene.usda", stage, metrics) )
			{
				ADD_FAILURE() << "composition failed";

				return;
			}

			// The last two arguments show up in the results. "usd:/models/scene/" is the prefix of
			// material and mesh names, and because "/material/" follows a prefix that already ends
			// in a slash, the expected names hold a double slash, as in
			// "usd:/models/scene//material/Glass-0".
			asset = USD::analyse(stage, resolver, {}, "/models/scene.usda", metrics, "usd:/models/scene/", "scene.usda");
		}

		// Members are constructed before the constructor body runs, so the capture is already in
		// place when the text is read, composed and analysed.
		Tests::TraceCapture capture;
		Reader::Stage stage;
		// Empty when reading or composition failed, and also when analyse refused the stage.
		std::optional< USD::Asset > asset;
	};

	// Header shared by the stages that keep the default unit. With Z up, a stage point (x, y, z)
	// is expected at (x, z, -y) in engine axes, so (1, 2, 3) becomes (1, 3, -2).
	constexpr auto ZUp{"#usda 1.0\n(\n    upAxis = \"Z\"\n)\n"};

	// Builds a stage of count prims, the root included: manyPrims(80) gives "Root" and the scopes
	// S1 to S79. A count of 0 or 1 gives the root alone.
	std::string
	manyPrims (size_t count)
	{
		std::string text{ZUp};
		text += "def Xform \"Root\" {\n";

		// Starts at 1 because the root already takes one place in the count.
		for ( size_t index = 1; index < count; ++index )
		{
			text += "    def Scope \"S" + std::to_string(index) + "\" { }\n";
		}

		return text + "}\n";
	}

	// Compares axis by axis with an absolute tolerance of 1e-5, which absorbs the rounding of
	// float rotations such as those built from 0.70710677. EXPECT rather than ASSERT lets one call
	// report several wrong axes.
	void
	expectNear (const Base::Math::Vector< 3, float > & actual, std::array< float, 3 > expected, const std::string & what)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual[axis], expected[axis], 1e-5F) << what << " axis " << axis;
		}
	}
}

TEST(USDAnalysis, TheInventoryAndTheTreeOfSmallStages)
{
	// 80 prims is the largest stage whose tree is expected in the log, one line per prim, next to
	// the inventory of types.
	const Analysis small{manyPrims(80)};
	ASSERT_TRUE(small.asset.has_value());
	// Depth 2 counts the root as level 1 and its scopes as level 2. The count of exactly 1 also
	// fails if the summary is logged twice.
	EXPECT_EQ(small.capture.count(Severity::Info, Tag, "scene.usda stage composed: 1 root prims, 80 prims total, depth 2, 0 meshes, 0 materials, 0 point instancers, 0 sublayers."), 1U);
	// The text authors neither a unit nor time codes, so this line shows the values that stand in
	// for them.
	EXPECT_EQ(small.capture.count(Severity::Info, Tag, "Stage metrics: upAxis Z, metersPerUnit 1, timeCodes 0 to inf at 24 per second."), 1U);
	EXPECT_EQ(small.capture.count(Severity::Info, Tag, "  79 x Scope"), 1U);
	EXPECT_EQ(small.capture.count(Severity::Info, Tag, "  1 x Xform"), 1U);
	EXPECT_EQ(small.capture.count(Severity::Info, Tag, "/Root  [Xform]"), 1U);
	EXPECT_EQ(small.capture.count(Severity::Info, Tag, "  /S79  [Scope]"), 1U);
	// Children are indented by two spaces and the root is not, so this prefix matches the 79
	// scopes and leaves "/Root" out.
	EXPECT_EQ(small.capture.countStarting(Severity::Info, Tag, "  /S"), 79U);

	// One prim more crosses the limit: the inventory still appears, now with 80 scopes, but no
	// line of the tree does.
	const Analysis large{manyPrims(81)};
	ASSERT_TRUE(large.asset.has_value());
	EXPECT_EQ(large.capture.count(Severity::Info, Tag, "  80 x Scope"), 1U);
	EXPECT_EQ(large.capture.count(Severity::Info, Tag, "/Root  [Xform]"), 0U);
	EXPECT_EQ(large.capture.countStarting(Severity::Info, Tag, "  /S"), 0U);
}

TEST(USDAnalysis, DomeLightsAndPunctualLights)
{
	const Analysis analysis{std::string{"#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 0.5\n)\n"} + R"(
def DomeLight "Sky" { float inputs:intensity = 2  float inputs:exposure = 1  asset inputs:texture:file = @./sky.hdr@  color3f inputs:color = (1, 0, 0) }
def Xform "Lights"
{
    double3 xformOp:translate = (2, 4, 6)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def SphereLight "Bulb" { float inputs:radius = 2  float inputs:intensity = 10  color3f inputs:color = (2, 0.5, -1) }
    def RectLight "Panel" { float inputs:shaping:cone:angle = 60  float inputs:shaping:cone:softness = 0.25  float inputs:width = 2  float inputs:height = 4 }
    def RectLight "Wide" { float inputs:shaping:cone:angle = 180 }
    def DistantLight "Sun" { float inputs:intensity = 3  float inputs:exposure = 2 }
}
)"};

	ASSERT_TRUE(analysis.asset.has_value());
	const auto & data = analysis.asset->sceneData;
	// Five lights in document order: Sky, Bulb, Panel, Wide, Sun. The indices used below depend on
	// that order.
	ASSERT_EQ(data.lights.size(), 5U);

	const auto & dome = data.lights[0];
	EXPECT_EQ(dome.name, "Sky");
	EXPECT_EQ(dome.type, LightType::Environment);
	// Exposure counts in powers of two: 2 × 2^1 = 4.
	EXPECT_FLOAT_EQ(dome.intensity, 4.0F);
	EXPECT_EQ(dome.imagePath, "./sky.hdr");
	// The text authors (1, 0, 0), yet green is expected to be 1 as well: this dome, which has an
	// image, comes out white instead of taking the authored colour.
	EXPECT_EQ(dome.color.red(), 1.0F);
	EXPECT_EQ(dome.color.green(), 1.0F);

	/* Radius 2 units at 0.5 m per unit: 1 m, so intensity 10 × 1². */
	const auto & bulb = data.lights[1];
	EXPECT_EQ(bulb.type, LightType::Point);
	EXPECT_FLOAT_EQ(bulb.intensity, 10.0F);
	// The authored colour (2, 0.5, -1) is clamped per channel to the range 0 to 1, giving (1, 0.5,
	// 0).
	EXPECT_EQ(bulb.color.red(), 1.0F);
	EXPECT_EQ(bulb.color.green(), 0.5F);
	EXPECT_EQ(bulb.color.blue(), 0.0F);

	const auto & panel = data.lights[2];
	// A cone angle of 60 makes this rectangular light a spot, whereas "Wide", with 180, becomes a
	// point light.
	EXPECT_EQ(panel.type, LightType::Spot);
	EXPECT_FLOAT_EQ(panel.outerConeAngle, 60.0F);
	// Softness takes its share off the outer angle: 60 × (1 - 0.25) = 45.
	EXPECT_FLOAT_EQ(panel.innerConeAngle, 45.0F);
	// 2 by 4 units at 0.5 m per unit is 1 m by 2 m. With no intensity authored, the result is the
	// area of 2 m² over 4π, about 0.159.
	EXPECT_FLOAT_EQ(panel.intensity, 1.0F * 1.0F * 2.0F / 12.566371F);
	EXPECT_EQ(data.lights[3].type, LightType::Point);

	const auto & sun = data.lights[4];
	EXPECT_EQ(sun.type, LightType::Directional);
	// 3 × 2^2 = 12. A distant light has no size here, so no area or radius enters the result.
	EXPECT_FLOAT_EQ(sun.intensity, 12.0F);

	EXPECT_EQ(analysis.asset->punctualLightCount, 4U);
	// The dome gets no node, so nodes and lights are one apart: node 0 belongs to light 1 and node
	// 3 to light 4.
	ASSERT_EQ(data.nodes.size(), 4U);
	EXPECT_EQ(data.rootNodes, (std::vector< size_t >{0, 1, 2, 3}));
	// The number ending the name is the index of the light, not of the node: Bulb is node 0 but
	// light 1.
	EXPECT_EQ(data.nodes[0].name, "usd:light/Bulb-1");
	EXPECT_EQ(data.nodes[3].name, "usd:light/Sun-4");
	EXPECT_EQ(data.nodes[3].lightIndex, std::optional< size_t >{4});
	/* (2, 4, 6) units at 0.5 m: (1, 3, -2) in engine axes. */
	expectNear(data.nodes[0].frame.position(), {1.0F, 3.0F, -2.0F}, "position");
	/* A distant light with an identity rotation shines along -Z: the node's backward is (0, 1, 0). */
	expectNear(data.nodes[3].frame.backwardVector(), {0.0F, 1.0F, 0.0F}, "backward");
	// The same transform places the bulb, but a point light has no direction to convert, so its
	// node keeps the engine's default backward vector.
	expectNear(data.nodes[0].frame.backwardVector(), {0.0F, 0.0F, 1.0F}, "point lights keep the identity");
	EXPECT_EQ(analysis.capture.count(Severity::Info, Tag, "4 punctual light(s) translated and placed."), 1U);
}

TEST(USDAnalysis, PointInstancers)
{
	const Analysis analysis{std::string{ZUp} + R"(
def PointInstancer "Forest"
{
    point3f[] positions = [(1, 2, 3), (4, 5, 6), (7, 8, 9), (0, 0, 1)]
    quath[] orientations = [(0.70710677, 0.70710677, 0, 0)]
    int[] protoIndices = [0, 1, 0, -1]
    rel prototypes = [</Forest/Tree>, </Forest/Rock>]
    def Xform "Tree" { double3 xformOp:translate = (0, 0, 1)  uniform token[] xformOpOrder = ["xformOp:translate"] }
    def Xform "Rock" { }
}
def PointInstancer "Scaled"
{
    point3f[] positions = [(0, 0, 0)]
    float3[] scales = [(1, 2, 3)]
    rel prototypes = </Forest/Tree>
}
def PointInstancer "Animated"
{
    point3f[] positions.timeSamples = { 0: [(0, 0, 0)] }
}
)"};

	ASSERT_TRUE(analysis.asset.has_value());
	const auto & instancers = analysis.asset->instancers;
	// "Animated" is left out because its positions exist only as time samples; "Forest" and
	// "Scaled" remain, in document order.
	ASSERT_EQ(instancers.size(), 2U);

	const auto & forest = instancers[0];
	EXPECT_EQ(forest.path, "/Forest");
	EXPECT_EQ(forest.prototypes, (std::vector< std::string >{"/Forest/Tree", "/Forest/Rock"}));
	// The index -1, which names no prototype, is kept as authored, so indices and frames stay
	// aligned entry by entry.
	EXPECT_EQ(forest.protoIndices, (std::vector< int32_t >{0, 1, 0, -1}));
	// The positions decide the number of frames: four, although a single orientation is authored.
	ASSERT_EQ(forest.frames.size(), 4U);
	expectNear(forest.frames[0].position(), {1.0F, 3.0F, -2.0F}, "position");
	/* 90° about the stage's x axis (engine x too): the stage's y turns to z, which is the engine's up. */
	expectNear(forest.frames[0].rightVector(), {1.0F, 0.0F, 0.0F}, "rotated right");
	// Engine up is the stage's z axis. Turned by 90° about x it points along the stage's -y, which
	// is +z in engine axes.
	expectNear(forest.frames[0].upwardVector(), {0.0F, 0.0F, 1.0F}, "rotated up");
	// Frame 1 lies past the end of the orientations array and is expected to stay unrotated.
	expectNear(forest.frames[1].upwardVector(), {0.0F, 1.0F, 0.0F}, "unrotated up");
	expectNear(forest.frames[1].scalingFactor(), {1.0F, 1.0F, 1.0F}, "unscaled");

	// Scales follow the axis change without its sign: (1, 2, 3) becomes (1, 3, 2), with y and z
	// exchanged and nothing negated.
	expectNear(instancers[1].frames[0].scalingFactor(), {1.0F, 3.0F, 2.0F}, "scales");
	// The paths come sorted and without duplicates: Tree is named by both "Forest" and "Scaled"
	// but is listed once, after Rock.
	EXPECT_EQ(analysis.asset->prototypePaths, (std::vector< std::string >{"/Forest/Rock", "/Forest/Tree"}));

	EXPECT_EQ(analysis.capture.count(Severity::Warning, Tag, "Instancer '/Animated' has time-sampled positions, which are not read."), 1U);
	EXPECT_EQ(analysis.capture.count(Severity::Warning, Tag, "Instancer '/Animated' declares no usable position."), 1U);
	// Reported once although two instancers use the prototype. Rock has no transform and must
	// produce no such warning.
	EXPECT_EQ(analysis.capture.count(Severity::Warning, Tag, "Prototype '/Forest/Tree' carries a transform of its own, which this pass does not factor out: its instances will be offset by it."), 1U);
	EXPECT_EQ(analysis.capture.count(Severity::Warning, Tag, "Prototype '/Forest/Rock' carries a transform of its own, which this pass does not factor out: its instances will be offset by it."), 0U);
}

TEST(USDAnalysis, MaterialsFromPreviewSurfaces)
{
	const Analysis analysis{std::string{ZUp} + R"(
def Scope "Looks"
{
    def Material "Glass" {
        token outputs:surface.connect = </Looks/Glass/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor = (1.5, -0.2, 0.3)
            float inputs:opacity = 0.5
            float inputs:roughness = 1.5
            float inputs:metallic = -1
            token outputs:surface
        }
    }
    def Material "Leaf" {
        token outputs:surface.connect = </Looks/Leaf/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            float inputs:opacity = 0.5
            float inputs:opacityThreshold = 0.5
            color3f inputs:diffuseColor.connect = </Looks/Leaf/Texture.outputs:rgb>
            normal3f inputs:normal.connect = </Looks/Leaf/Normals.outputs:rgb>
        }
        def Shader "Texture" { uniform token info:id = "UsdUVTexture"  asset inputs:file = @textures/leaf.png@ }
        def Shader "Normals" { uniform token info:id = "UsdUVTexture"  asset inputs:file = @textures/leaf_n.png@ }
    }
    def Material "Plain" { }
}
def Mesh "Pane" (prepend apiSchemas = ["MaterialBindingAPI"]) { rel material:binding = </Looks/Glass> }
)"};

	ASSERT_TRUE(analysis.asset.has_value());
	const auto & materials = analysis.asset->materials;
	// Plain, which has no surface shader, still counts, so the material indices follow the
	// document: Glass 0, Leaf 1, Plain 2.
	ASSERT_EQ(materials.size(), 3U);

	const auto & glass = materials[0];
	EXPECT_EQ(glass.name, "usd:/models/scene//material/Glass-0");
	// The diffuse colour (1.5, -0.2, 0.3) is clamped to (1, 0, 0.3), and the opacity becomes the
	// fourth component.
	EXPECT_EQ(glass.baseColor, (std::array< float, 4 >{1.0F, 0.0F, 0.3F, 0.5F}));
	// Unlike the colour, roughness and metallic pass through as authored, outside the range 0 to 1
	// included.
	EXPECT_EQ(glass.roughness, 1.5F);
	EXPECT_EQ(glass.metallic, -1.0F);
	// An opacity of 0.5 with no threshold means blending. Leaf has the same opacity, but its
	// threshold of 0.5 makes it a cutout instead, and the two flags exclude each other in both
	// materials.
	EXPECT_TRUE(glass.translucent);
	EXPECT_FALSE(glass.cutout);
	EXPECT_TRUE(glass.baseColorTexture.empty());

	const auto & leaf = materials[1];
	EXPECT_TRUE(leaf.cutout);
	EXPECT_FALSE(leaf.translucent);
	// The path stays as written in the file; it is not joined to the directory of the scene.
	EXPECT_EQ(leaf.baseColorTexture, "textures/leaf.png");
	EXPECT_EQ(leaf.normalTexture, "textures/leaf_n.png");
	EXPECT_TRUE(leaf.roughnessTexture.empty());
	/* The schema's defaults where nothing is authored. */
	EXPECT_NEAR(leaf.baseColor[0], 0.18F, 1e-6F);
	EXPECT_EQ(leaf.roughness, 0.5F);

	const auto & plain = materials[2];
	// A material without a surface gets a plain grey of 0.5, which differs from the 0.18 a preview
	// surface falls back to when its colour is not authored.
	EXPECT_EQ(plain.baseColor, (std::array< float, 4 >{0.5F, 0.5F, 0.5F, 1.0F}));
	EXPECT_EQ(plain.roughness, 0.5F);
	EXPECT_FALSE(plain.translucent || plain.cutout);

	// The mesh refers to its material by index into the list checked above: Glass is 0.
	EXPECT_EQ(analysis.asset->renderScene->meshes.at(0).materialId, 0);
	EXPECT_EQ(analysis.capture.count(Severity::Info, Tag, "Material 'usd:/models/scene//material/Glass-0' is TRANSLUCENT \u2014 opacity 0.5, threshold 0."), 1U);
	EXPECT_EQ(analysis.capture.count(Severity::Info, Tag, "Material 'usd:/models/scene//material/Leaf-1' is a CUTOUT (alpha test) \u2014 opacity 0.5, threshold 0.5."), 1U);
	EXPECT_EQ(analysis.capture.count(Severity::Info, Tag, "3 materials translated."), 1U);
}

TEST(USDAnalysis, MeshesArePlacedAndBakedThroughTheirTransforms)
{
	const Analysis analysis{std::string{"#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 0.01\n)\n"} + R"(
def Xform "World"
{
    double3 xformOp:translate = (1, 2, 3)
    float3 xformOp:scale = (2, 2, 2)
    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:scale"]

    def Mesh "Quad"
    {
        float xformOp:rotateZ = 90
        uniform token[] xformOpOrder = ["xformOp:rotateZ"]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (interpolation = "vertex")
    }
}
def Xform "_class_Tree" { def Mesh "Leaf" { int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)] } }
class Xform "Hidden" { def Mesh "Never" { } }
)"};

	ASSERT_TRUE(analysis.asset.has_value());
	const auto & asset = *analysis.asset;
	// Neither the mesh under "_class_Tree" nor the one under the class prim "Hidden" is placed, so
	// the quad is the single placement. The message below counts one skipped subtree for the two.
	ASSERT_EQ(asset.placements.size(), 1U);
	EXPECT_EQ(asset.placements[0].path, "/World/Quad");
	EXPECT_EQ(analysis.capture.count(Severity::Info, Tag, "1 mesh placements collected from the node hierarchy (1 class subtrees skipped, 0 instancer prototypes declared)."), 1U);

	const auto & mesh = asset.renderScene->meshes.at(asset.placements[0].meshIndex);
	// The quad is split as a fan around its first corner: (0, 1, 2) and (0, 2, 3). From there on
	// the face counts describe triangles.
	EXPECT_EQ(mesh.triangulatedFaceVertexIndices, (std::vector< uint32_t >{0, 1, 2, 0, 2, 3}));
	EXPECT_EQ(mesh.triangulatedFaceVertexCounts, (std::vector< uint32_t >{3, 3}));
	// -1 stands for a mesh without a material binding.
	EXPECT_EQ(mesh.materialId, -1);

	std::vector< USD::Mesh > baked;
	// The callback receives each baked mesh by value and may move it away. The return value is the
	// number of meshes handed over.
	EXPECT_EQ(USD::forEachMesh(asset, [&baked] (USD::Mesh entry) { baked.push_back(std::move(entry)); }), 1U);
	ASSERT_EQ(baked.size(), 1U);
	EXPECT_EQ(baked[0].name, "usd:/models/scene//mesh/Quad-0");
	EXPECT_TRUE(baked[0].shape->hasTextureCoordinates());
	ASSERT_EQ(baked[0].shape->triangles().size(), 2U);

	/* (1, 0, 0): turned to (0, 1, 0), scaled to (0, 2, 0), moved to (1, 4, 3); at 0.01 m in engine axes (0.01, 0.03, -0.04). */
	expectNear(baked[0].shape->vertices()[1].position, {0.01F, 0.03F, -0.04F}, "baked");
}

TEST(USDAnalysis, TransformOperationsCompose)
{
	struct Case
	{
		std::string operations;
		// Expected in stage axes and stage units, since localTransform is called without
		// composition or analysis: no metres, no change of axes.
		std::array< double, 3 > point;
	};

	/* Where (1, 0, 0) lands. */
	const std::vector< Case > cases{
		{"double3 xformOp:translate = (1, 2, 3)\n uniform token[] xformOpOrder = [\"xformOp:translate\"]", {2, 2, 3}},
		{"double3 xformOp:rotateXYZ = (0, 0, 90)\n uniform token[] xformOpOrder = [\"xformOp:rotateXYZ\"]", {0, 1, 0}},
		{"double3 xformOp:rotateXYZ = (0, 90, 90)\n uniform token[] xformOpOrder = [\"xformOp:rotateXYZ\"]", {0, 0, -1}},
		{"double3 xformOp:rotateZYX = (0, 90, 90)\n uniform token[] xformOpOrder = [\"xformOp:rotateZYX\"]", {0, 1, 0}},
		{"quatf xformOp:orient = (0.70710677, 0, 0, 0.70710677)\n uniform token[] xformOpOrder = [\"xformOp:orient\"]", {0, 1, 0}},
		{"double3 xformOp:translate = (5, 0, 0)\n uniform token[] xformOpOrder = [\"!invert!xformOp:translate\"]", {-4, 0, 0}},
		{"double3 xformOp:translate:pivot = (1, 0, 0)\n float xformOp:rotateZ = 90\n uniform token[] xformOpOrder = [\"xformOp:translate:pivot\", \"xformOp:rotateZ\", \"!invert!xformOp:translate:pivot\"]", {1, 0, 0}},
		{"matrix4d xformOp:transform = ((0, 1, 0, 0), (-1, 0, 0, 0), (0, 0, 1, 0), (7, 8, 9, 1))\n uniform token[] xformOpOrder = [\"xformOp:transform\"]", {7, 9, 9}}};

	// The last operation of the order acts on the point first. With the pivot, (1, 0, 0) moves to
	// the origin, turns in place and moves back. rotateXYZ by (0, 90, 90) turns about y first and
	// gives (0, 0, -1), which z leaves alone; rotateZYX turns about z first and gives (0, 1, 0),
	// which y leaves alone.
	for ( const auto & entry : cases )
	{
		Reader::Layer layer;
		std::string warnings;
		std::string errors;
		const auto text = "#usda 1.0\ndef Xform \"X\" {\n " + entry.operations + "\n}\n";
		ASSERT_TRUE(Reader::loadLayerFromMemory({reinterpret_cast< const std::byte * >(text.data()), text.size()}, "t.usda", {}, layer, warnings, errors)) << errors;

		Reader::Matrix4d matrix;
		bool resets = false;
		std::string error;
		ASSERT_TRUE(Reader::localTransform(layer.primSpecs[0], matrix, resets, error)) << entry.operations << ": " << error;

		for ( size_t column = 0; column < 3; ++column )
		{
			// Points are row vectors, so (1, 0, 0) lands on row 0 plus the translation in row 3.
			// For the authored matrix that is (0, 1, 0) + (7, 8, 9) = (7, 9, 9).
			EXPECT_NEAR(matrix[0][column] + matrix[3][column], entry.point[column], 1e-6) << entry.operations << " column " << column;
		}
	}
}

/*
 * A number the import reads that the engine cannot keep as a float (NaN, an infinity, past the float range) refuses
 * the file, naming the prim and the attribute, whether it sits in the geometry, a transform, an instancer, a light or
 * a shader, or in the stage's metrics; 0 is a number everywhere, but not a length per unit. "@" stands for the value.
 */
TEST(USDAnalysis, ANumberThatIsNotOneRefusesTheFileNamingTheAttributeAndThePrim)
{
	// Left open on purpose: a case appends further attributes and then the closing brace, so a
	// string built on it must end in "}".
	const std::string mesh{"def Mesh \"M\" { int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]  "};
	// Closes the mesh and its parent, then leaves the instancer open in the same way. Its two
	// prototype indices match the two entries of positions below.
	const std::string instancer{"def Xform \"Protos\" { " + mesh + "} }\ndef PointInstancer \"I\" { rel prototypes = </Protos/M>  int[] protoIndices = [0, 0]  "};
	const std::string positions{"point3f[] positions = [(0, 0, 0), (1, 0, 0)]  "};
	const struct
	{
		// Start of the expected refusal: the prim path, the attribute and, for arrays, the element
		// index, or the name of a stage metric.
		std::string where;
		std::string metadata;
		std::string body;
	} attributes[]{
		{"/M.points[2]", {}, "def Mesh \"M\" { int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(0, 0, 0), (1, 0, 0), (0, @, 0)] }"},
		{"/M.normals[1]", {}, mesh + "normal3f[] normals = [(0, 0, 1), (0, @, 1), (0, 0, 1)] (interpolation = \"vertex\") }"},
		{"/M.primvars:normals[0]", {}, mesh + "normal3f[] primvars:normals = [(@, 0, 1), (0, 0, 1), (0, 0, 1)] (interpolation = \"vertex\") }"},
		{"/M.primvars:st[2]", {}, mesh + "texCoord2f[] primvars:st = [(0, 0), (1, 0), (@, 1)] (interpolation = \"vertex\") }"},
		{"/X.xformOp:translate", {}, "def Xform \"X\" { double3 xformOp:translate = (0, @, 0)  uniform token[] xformOpOrder = [\"xformOp:translate\"]  " + mesh + "} }"},
		{"/X.xformOp:transform", {}, "def Xform \"X\" { matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, @, 1))  uniform token[] xformOpOrder = [\"xformOp:transform\"]  " + mesh + "} }"},
		{"/X.xformOp:scale", {}, "def Xform \"X\" { float3 xformOp:scale = (1, @, 1)  uniform token[] xformOpOrder = [\"xformOp:scale\"]  " + mesh + "} }"},
		{"/X.xformOp:rotateXYZ", {}, "def Xform \"X\" { float3 xformOp:rotateXYZ = (@, 0, 0)  uniform token[] xformOpOrder = [\"xformOp:rotateXYZ\"]  " + mesh + "} }"},
		{"/X.xformOp:orient", {}, "def Xform \"X\" { quatf xformOp:orient = (1, 0, 0, @)  uniform token[] xformOpOrder = [\"xformOp:orient\"]  " + mesh + "} }"},
		{"/I.positions[1]", {}, instancer + "point3f[] positions = [(0, 0, 0), (1, @, 0)] }"},
		{"/I.orientations[0]", {}, instancer + positions + "quath[] orientations = [(1, 0, 0, @), (1, 0, 0, 0)] }"},
		{"/I.scales[1]", {}, instancer + positions + "float3[] scales = [(1, 1, 1), (1, 1, @)] }"},
		{"/L.inputs:intensity", {}, "def SphereLight \"L\" { float inputs:intensity = @ }"},
		{"/L.inputs:radius", {}, "def SphereLight \"L\" { float inputs:radius = @ }"},
		{"/L.inputs:color", {}, "def SphereLight \"L\" { color3f inputs:color = (1, @, 1) }"},
		{"/Sky.inputs:exposure", {}, "def DomeLight \"Sky\" { float inputs:exposure = @ }"},
		{"/Looks/Paint/Surface.inputs:roughness", {}, "def Scope \"Looks\" { def Material \"Paint\" { token outputs:surface.connect = </Looks/Paint/Surface.outputs:surface>  def Shader \"Surface\" { uniform token info:id = \"UsdPreviewSurface\"  float inputs:roughness = @ } } }"},
		{"the stage's metersPerUnit", "    metersPerUnit = @\n", mesh + "}"},
		{"the stage's startTimeCode", "    startTimeCode = @\n", mesh + "}"},
		{"the stage's endTimeCode", "    endTimeCode = @\n", mesh + "}"},
		{"the stage's timeCodesPerSecond", "    timeCodesPerSecond = @\n", mesh + "}"},
		{"the stage's framesPerSecond", "    framesPerSecond = @\n", mesh + "}"},
	};
	// Works on its own copy of the text, and resumes the search after the inserted value, so
	// inserted characters are not scanned again.
	const auto substituted = [] (std::string text, const std::string & value) {
		for ( auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + value.size()) )
		{
			text.replace(at, 1, value);
		}

		return text;
	};

	for ( const auto & [where, metadata, body] : attributes )
	{
		// 1e308 is finite as a double and -1e39 lies just outside the float range of about 3.4e38,
		// so both test the narrowing to float. 0 is the control value that must be accepted.
		for ( const std::string value : {"nan", "inf", "-inf", "1e308", "-1e39", "0"} )
		{
			SCOPED_TRACE(where + " = " + value);
			// The layer is read before the capture starts. These values are legal USDA, so a
			// failure here is a fault of the case, and the messages counted below come from
			// composition and analysis.
			const auto layer = readLayer("#usda 1.0\n(\n    upAxis = \"Z\"\n" + substituted(metadata, value) + ")\n" + substituted(body, value) + "\n");
			const Tests::TraceCapture capture;
			const Reader::AssetResolver resolver;
			Reader::Stage stage;
			USD::StageMetrics metrics;
			const auto composed = USD::composeStage(resolver, layer, true, "scene.usda", stage, metrics);
			// Either step may refuse the file. A failed composition is folded into an empty asset,
			// so the checks below treat both alike.
			const auto asset = composed ? USD::analyse(stage, resolver, {}, "/models/scene.usda", metrics, "usd:/models/scene/", "scene.usda") : std::nullopt;
			const auto unitOfZero = value == "0" && where == "the stage's metersPerUnit";

			if ( value == "0" && !unitOfZero )
			{
				EXPECT_TRUE(asset.has_value());
				EXPECT_EQ(capture.countStarting(Severity::Error, Tag, ""), 0U);

				continue;
			}

			EXPECT_FALSE(asset.has_value());
			const auto refusal = unitOfZero ? where + " is not a positive length (0)" : where + " is not a number";
			EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to load 'scene.usda' : " + refusal), 1U);
			// The empty prefix matches any error under the tag: the refusal must be reported once,
			// with no second error following from it.
			EXPECT_EQ(capture.countStarting(Severity::Error, Tag, ""), 1U);
		}
	}

	/* A unit below zero, or so small that it is 0 as a float, bakes nothing visible either. */
	for ( const std::string value : {"-1", "1e-50"} )
	{
		SCOPED_TRACE(value);
		const auto layer = readLayer("#usda 1.0\n(\n    metersPerUnit = " + value + "\n)\n" + mesh + "}\n");
		const Tests::TraceCapture capture;
		const Reader::AssetResolver resolver;
		Reader::Stage stage;
		USD::StageMetrics metrics;
		// The unit is refused by composeStage itself, before analysis. 1e-50 is positive as a
		// double but rounds to 0 as a float, so a sign check on the double alone would let it
		// through.
		EXPECT_FALSE(USD::composeStage(resolver, layer, true, "scene.usda", stage, metrics));
		EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to load 'scene.usda' : the stage's metersPerUnit is not a positive length (" + (value == "-1" ? value : std::string{"1e-50"}) + ")"), 1U);
	}
}

/* The numbers of a USDC crate are refused alike: a NaN among a mesh's points and an infinity in a double transform. */
TEST(USDAnalysis, ACrateOfNumbersThatAreNotOnesIsRefusedAlike)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);
	const Tests::ScratchDirectory scratch;
	// POINT is a placeholder filled in per case. Both descriptions embed this mesh, so the search
	// for it below succeeds in both.
	const std::string mesh{R"({"name": "M", "typeName": "Mesh", "attributes": [{"name": "faceVertexCounts", "type": "int[]", "value": [3]},
 {"name": "faceVertexIndices", "type": "int[]", "value": [0, 1, 2]}, {"name": "points", "type": "point3f[]", "value": [[0, 0, 0], [1, POINT, 0], [0, 1, 0]]}]})"};
	const struct
	{
		std::string name;
		std::string description;
		std::string refusal;
	} crates[]{
		{"points", R"({"metadata": {"upAxis": "Z"}, "prims": [)" + mesh + "]}", "/M.points[1] is not a number"},
		{"transform", R"({"metadata": {"upAxis": "Z"}, "prims": [{"name": "X", "typeName": "Xform", "attributes": [
 {"name": "xformOp:translate", "type": "double3", "value": [0, 0, Infinity]}, {"name": "xformOpOrder", "type": "token[]", "value": ["xformOp:translate"]}],
 "children": [)" + mesh + "]}]}", "/X.xformOp:translate is not a number"},
	};

	for ( const auto & [name, description, refusal] : crates )
	{
		SCOPED_TRACE(name);
		auto text = description;
		// The transform case gets an ordinary 0 here, which leaves the infinity in its translation
		// as the one number to refuse.
		text.replace(text.find("POINT"), 5, name == "points" ? "NaN" : "0");
		const auto crate = Tests::USDTesting::writeCrate(scratch, text, name);
		ASSERT_FALSE(crate.empty());

		Reader::Layer layer;
		std::string warnings;
		std::string errors;
		// Reading must succeed: the reader keeps such numbers as they are, and refusing them is
		// left to the analysis.
		ASSERT_TRUE(Reader::loadLayerFromMemory({reinterpret_cast< const std::byte * >(crate.data()), crate.size()}, "scene.usdc", {}, layer, warnings, errors)) << errors;

		const Tests::TraceCapture capture;
		const Reader::AssetResolver resolver;
		Reader::Stage stage;
		USD::StageMetrics metrics;
		// Composition must succeed too, so the refusal below is shown to come from analyse.
		ASSERT_TRUE(USD::composeStage(resolver, layer, true, "scene.usdc", stage, metrics));
		EXPECT_FALSE(USD::analyse(stage, resolver, {}, "/models/scene.usdc", metrics, "usd:/models/scene/", "scene.usdc").has_value());
		EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to load 'scene.usdc' : " + refusal), 1U);
	}
}
