/*
 * Feeds USD layers to the reader and compares what it builds, or the exact message it refuses
 * with, against expected values. Most tests pass text through one helper that loads it from memory
 * under a fixed name, then look prims up by path and properties by name. The hostile group uses
 * deep nesting, large arrays, long strings and random edits to exercise the nesting limit and the
 * memory budget. The last tests go through the file system, covering how asset paths resolve
 * beneath a stage directory and how whole files are loaded. Error and warning texts are compared
 * literally, so rewording a reader message means changing the expectations here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "Scenes/Loaders/USDReader.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl;
namespace Reader = Ovl::Scenes::Loaders::USD::Reader;

namespace
{
	// Gathers the return value and the three outputs of one load, so a test can show the reader's
	// errors when an assertion on the layer fails.
	struct ReadResult
	{
		bool read{false};
		Reader::Layer layer;
		std::string warnings;
		std::string errors;
	};

	// Loads text from memory and returns the outcome without asserting, which lets the same helper
	// serve layers that must be read and layers that must be refused. The budget is in MiB and
	// falls back to the reader's default.
	ReadResult
	readText (std::string_view text, uint32_t budgetMB = Reader::DefaultMemoryLimitMB)
	{
		ReadResult result;
		// A view over the caller's characters, not a copy, so the text has to stay alive during
		// the load. The size comes from the view and not from a terminator, so null bytes would be
		// passed on too.
		const std::span bytes{reinterpret_cast< const std::byte * >(text.data()), text.size()};
		// The name given here is the prefix of the messages that tests compare, as in
		// "test.usda:3: ...". Changing it breaks those expectations.
		result.read = Reader::loadLayerFromMemory(bytes, "test.usda", {budgetMB}, result.layer, result.warnings, result.errors);

		return result;
	}

	/** @brief A small stage of the shapes writers produce: metadata, an xform, a mesh, a material, arcs and variants. */
	constexpr auto Scene{R"(#usda 1.0
(
    """A scene"""
    defaultPrim = "World"
    metersPerUnit = 0.01
    upAxis = "Y"
    startTimeCode = 1
    endTimeCode = 48
    subLayers = [
        @./lights.usda@,
        @sub/extra.usda@ (offset = 10; scale = 2)
    ]
    customLayerData = { dictionary nested = { int depth = 2 } string note = "x" }
)

def Xform "World" (
    kind = "component"
    prepend apiSchemas = ["MaterialBindingAPI"]
)
{
    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:orient", "xformOp:transform"]
    double3 xformOp:translate = (1, -2.5, 3e2)
    quatf xformOp:orient = (1, 0, 0.5, 0)
    matrix4d xformOp:transform = ( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (4, 5, 6, 1) )
    float3 xformOp:scale.timeSamples = { 0: (1, 1, 1), 10: (2, 2, 2) }

    def Mesh "Box" # a comment after the header
    {
        int[] faceVertexCounts = [3, 3]
        int[] faceVertexIndices = [0, 1, 2, 2, 1, 3,]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]
        normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (
            interpolation = "vertex"
        )
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1), (1, 1)] (interpolation = "faceVarying"; elementSize = 1)
        uniform bool doubleSided = true
        color3f[] primvars:displayColor = None
        rel material:binding = </World/Looks/Red>
        custom string note = 'single \'quoted\''
    }

    def Scope "Looks"
    {
        def Material "Red"
        {
            token outputs:surface.connect = </World/Looks/Red/Surface.outputs:surface>

            def Shader "Surface"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = (0.8, 0.1, 0.1)
                float inputs:roughness = 0.25
                asset inputs:file = @textures/red.png@
                token outputs:surface
            }
        }
    }
}

def "Referencing" (
    prepend references = [@./geometry.usda@</Geometry>, </World/Box>]
    payload = @heavy.usdc@
    inherits = </_class_Base>
    variants = {
        string shading = "blue"
    }
    prepend variantSets = "shading"
)
{
    variantSet "shading" = {
        "blue" (doc = "the blue one") {
            color3f color = (0, 0, 1)
        }
        "red" {
            def Sphere "Ball" {}
        }
    }
}

class "_class_Base"
{
    over "Inner" { }
}
)"};
}

// Reads the whole sample stage once and walks it from metadata down to variants. Assertions guard
// the pointers and optionals that many later checks dereference.
TEST(USDReaderLayer, ReadsMetadataPrimsPropertiesAndArcs)
{
	const auto result = readText(Scene);

	ASSERT_TRUE(result.read) << result.errors;
	EXPECT_TRUE(result.errors.empty());

	const auto & metadata = result.layer.metadata;
	EXPECT_EQ(metadata.documentation, "A scene");
	EXPECT_EQ(metadata.defaultPrim, "World");
	EXPECT_EQ(metadata.metersPerUnit, 0.01);
	EXPECT_EQ(metadata.upAxis, "Y");
	EXPECT_EQ(metadata.startTimeCode, 1.0);
	EXPECT_EQ(metadata.endTimeCode, 48.0);
	// The sample never writes this field, so it must stay unset and not take on a default.
	EXPECT_FALSE(metadata.timeCodesPerSecond.has_value());
	// Only the asset paths are listed, in the order written. The offset and scale given with the
	// second sublayer do not become part of its entry.
	EXPECT_EQ(metadata.subLayers, (std::vector< std::string >{"./lights.usda", "sub/extra.usda"}));

	// Counts root prims only: World, Referencing and _class_Base. Nested prims hang below them and
	// are reached by path.
	ASSERT_EQ(result.layer.primSpecs.size(), 3U);
	const auto * world = result.layer.find("/World");
	ASSERT_NE(world, nullptr);
	EXPECT_EQ(world->typeName, "Xform");
	EXPECT_EQ(world->kind, "component");
	EXPECT_EQ(world->apiSchemas, std::vector< std::string >{"MaterialBindingAPI"});

	const auto * order = world->property("xformOpOrder");
	ASSERT_NE(order, nullptr);
	// The "uniform" keyword becomes a flag and is not left in the type name, which keeps its array
	// brackets.
	EXPECT_TRUE(order->uniform);
	EXPECT_EQ(order->typeName, "token[]");
	ASSERT_TRUE(order->value.has_value());
	EXPECT_EQ(order->value->texts, (std::vector< std::string >{"xformOp:translate", "xformOp:orient", "xformOp:transform"}));

	const auto * translate = world->property("xformOp:translate");
	ASSERT_TRUE(translate != nullptr && translate->value.has_value());
	EXPECT_EQ(translate->value->reals, (std::vector< double >{1.0, -2.5, 300.0}));

	/* Written (w, x, y, z), kept (x, y, z, w). */
	const auto * orient = world->property("xformOp:orient");
	ASSERT_TRUE(orient != nullptr && orient->value.has_value());
	EXPECT_EQ(orient->value->reals, (std::vector< double >{0.0, 0.5, 0.0, 1.0}));

	const auto * transform = world->property("xformOp:transform");
	ASSERT_TRUE(transform != nullptr && transform->value.has_value());
	// A matrix is stored flat, row after row, yet counts as one element. The fourth row (4, 5, 6,
	// 1) starts at index 3 * 4 = 12, so 4 sits at index 12 and 6 at index 14.
	ASSERT_EQ(transform->value->reals.size(), 16U);
	EXPECT_EQ(transform->value->elementCount(), 1U);
	EXPECT_EQ(transform->value->reals[12], 4.0);
	EXPECT_EQ(transform->value->reals[14], 6.0);

	const auto * scale = world->property("xformOp:scale");
	ASSERT_NE(scale, nullptr);
	// Time samples only raise a flag here. The ".timeSamples" suffix is dropped from the property
	// name, and with no default written the value stays empty.
	EXPECT_TRUE(scale->hasTimeSamples);
	EXPECT_FALSE(scale->value.has_value());

	const auto * box = result.layer.find("/World/Box");
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(box->typeName, "Mesh");
	const auto * indices = box->property("faceVertexIndices");
	ASSERT_TRUE(indices != nullptr && indices->value.has_value());
	// The source list ends in ", ]", so this also shows that a trailing comma adds no element.
	EXPECT_EQ(indices->value->integers, (std::vector< int64_t >{0, 1, 2, 2, 1, 3}));
	const auto * points = box->property("points");
	ASSERT_TRUE(points != nullptr && points->value.has_value());
	EXPECT_TRUE(points->value->isArray);
	// Twelve numbers are written as four triples, and the count is of points, not of numbers.
	EXPECT_EQ(points->value->elementCount(), 4U);
	EXPECT_EQ(box->property("normals")->metadata.at("interpolation"), "vertex");
	EXPECT_EQ(box->property("primvars:st")->metadata.at("interpolation"), "faceVarying");
	// Metadata values are kept as text, so the number 1 is found as "1".
	EXPECT_EQ(box->property("primvars:st")->metadata.at("elementSize"), "1");
	// Booleans are kept among the integers, with true as 1.
	EXPECT_EQ(box->property("doubleSided")->value->integers, std::vector< int64_t >{1});
	// Writing None blocks the attribute, which is told apart from one that merely has no value:
	// the flag is set and the value is empty.
	EXPECT_TRUE(box->property("primvars:displayColor")->blocked);
	EXPECT_FALSE(box->property("primvars:displayColor")->value.has_value());
	EXPECT_TRUE(box->property("material:binding")->isRelationship);
	// Target paths are stored without their angle brackets.
	EXPECT_EQ(box->property("material:binding")->targets, std::vector< std::string >{"/World/Looks/Red"});
	EXPECT_TRUE(box->property("note")->custom);
	EXPECT_EQ(box->property("note")->value->texts, std::vector< std::string >{"single 'quoted'"});

	const auto * material = result.layer.find("/World/Looks/Red");
	ASSERT_NE(material, nullptr);
	// A connection is filed under the attribute's own name, without the ".connect" suffix, and its
	// path goes into the same target list that relationships use.
	EXPECT_EQ(material->property("outputs:surface")->targets, std::vector< std::string >{"/World/Looks/Red/Surface.outputs:surface"});
	const auto * shader = result.layer.find("/World/Looks/Red/Surface");
	ASSERT_NE(shader, nullptr);
	EXPECT_EQ(shader->property("info:id")->value->texts, std::vector< std::string >{"UsdPreviewSurface"});
	// The type is color3f, so each number is rounded to float before being kept as a double.
	// Comparing with 0.8 instead of 0.8F would fail, because the two differ once widened.
	EXPECT_EQ(shader->property("inputs:diffuseColor")->value->reals, (std::vector< double >{0.8F, 0.1F, 0.1F}));
	EXPECT_EQ(shader->property("inputs:file")->value->texts, std::vector< std::string >{"textures/red.png"});
	// Declared without "=", so the property exists but holds no value.
	EXPECT_FALSE(shader->property("outputs:surface")->value.has_value());

	const auto * referencing = result.layer.find("/Referencing");
	ASSERT_NE(referencing, nullptr);
	EXPECT_TRUE(referencing->typeName.empty());
	// An arc is an asset and a prim path, in the order written. An empty asset means the path was
	// given alone, as in </World/Box>; an empty path means only the asset was given, as for the
	// payload below.
	EXPECT_EQ(referencing->references, (std::vector< Reader::Arc >{{"./geometry.usda", "/Geometry"}, {"", "/World/Box"}}));
	EXPECT_EQ(referencing->payloads, (std::vector< Reader::Arc >{{"heavy.usdc", ""}}));
	EXPECT_EQ(referencing->inherits, std::vector< std::string >{"/_class_Base"});
	EXPECT_EQ(referencing->variantSelections, (std::vector< std::pair< std::string, std::string > >{{"shading", "blue"}}));
	EXPECT_EQ(referencing->variantSetNames, std::vector< std::string >{"shading"});
	ASSERT_EQ(referencing->variantSets.size(), 1U);
	const auto & variants = referencing->variantSets[0];
	EXPECT_EQ(variants.name, "shading");
	ASSERT_EQ(variants.variants.size(), 2U);
	// Variants keep the order of the text, and each holds its own properties and children, so
	// "color" is looked up on the variant and not on the prim that owns the set.
	EXPECT_EQ(variants.variants[0].name, "blue");
	EXPECT_EQ(variants.variants[0].property("color")->value->reals, (std::vector< double >{0.0, 0.0, 1.0}));
	EXPECT_EQ(variants.variants[1].name, "red");
	ASSERT_EQ(variants.variants[1].children.size(), 1U);
	EXPECT_EQ(variants.variants[1].children[0].typeName, "Sphere");

	const auto * base = result.layer.find("/_class_Base/Inner");
	ASSERT_NE(base, nullptr);
	EXPECT_EQ(base->specifier, Reader::Specifier::Over);
	EXPECT_EQ(result.layer.find("/_class_Base")->specifier, Reader::Specifier::Class);
	EXPECT_EQ(result.layer.find("/World/Nothing"), nullptr);
	// Paths must start with a slash; without it even an existing root prim is not found.
	EXPECT_EQ(result.layer.find("World"), nullptr);
}

// Depth counts from 1 at the root prims: A is at 1, B at 2 and C at 3. The reference on B is
// therefore seen with a limit of 2 but not 1, and the inherit on C with 3 but not 2.
TEST(USDReaderLayer, UnresolvedArcQueriesHonourTheDepthLimit)
{
	const auto result = readText(R"(#usda 1.0
def "A" {
    def "B" (references = @x.usda@) {
        def "C" (inherits = </A>) { }
    }
}
def "D" (specializes = </A>) { variantSet "v" = { "one" { } } }
def "E" (payload = @p.usda@) { }
)");

	ASSERT_TRUE(result.read) << result.errors;
	const auto & layer = result.layer;
	EXPECT_TRUE(layer.hasUnresolvedReferences(2));
	EXPECT_FALSE(layer.hasUnresolvedReferences(1));
	EXPECT_TRUE(layer.hasUnresolvedInherits(3));
	EXPECT_FALSE(layer.hasUnresolvedInherits(2));
	EXPECT_TRUE(layer.hasUnresolvedSpecializes(1));
	// D carries a variant set with no selection, and that alone counts as unresolved.
	EXPECT_TRUE(layer.hasUnresolvedVariants(1));
	EXPECT_TRUE(layer.hasUnresolvedPayloads(1));

	const auto plain = readText("#usda 1.0\ndef \"A\" { def \"B\" { } }\n");
	ASSERT_TRUE(plain.read) << plain.errors;
	// A limit far beyond the two levels present must simply find nothing.
	EXPECT_FALSE(plain.layer.hasUnresolvedReferences(1048576));
	EXPECT_FALSE(plain.layer.hasUnresolvedPayloads(1048576));
	EXPECT_FALSE(plain.layer.hasUnresolvedInherits(1048576));
	EXPECT_FALSE(plain.layer.hasUnresolvedVariants(1048576));
	EXPECT_FALSE(plain.layer.hasUnresolvedSpecializes(1048576));
}

TEST(USDReaderLayer, ValuesOfEachKind)
{
	// One attribute declaration and what its value must hold. Lists that do not apply are left
	// empty, and the test checks that they stay empty.
	struct Case
	{
		std::string declaration;
		std::vector< double > reals;
		std::vector< int64_t > integers;
		std::vector< std::string > texts;
		size_t elements;
	};

	const auto infinity = std::numeric_limits< double >::infinity();
	// Some rows pin down conversions. 1e60 is beyond the range of float and becomes infinity,
	// while 0.1 is rounded only when the type is float. -9007199254740993 is -(2^53 + 1), which a
	// double cannot hold, so integers must not pass through one. Quaternions are reordered one by
	// one: (1, 2, 3, 4) becomes 2, 3, 4, 1.
	const std::vector< Case > cases{
		{"float a = -inf", {-infinity}, {}, {}, 1},
		{"double a = +1.5e3", {1500.0}, {}, {}, 1},
		{"float a = 0.1", {static_cast< double >(0.1F)}, {}, {}, 1},
		{"double a = 0.1", {0.1}, {}, {}, 1},
		{"half3 a = (1, 2, 3)", {1.0, 2.0, 3.0}, {}, {}, 1},
		{"float a = 1e60", {infinity}, {}, {}, 1},
		{"int64 a = -9007199254740993", {}, {-9007199254740993}, {}, 1},
		{"bool[] a = [true, false, 1, 0]", {}, {1, 0, 1, 0}, {}, 4},
		{"int2[] a = [(1, 2), (3, 4)]", {}, {1, 2, 3, 4}, {}, 2},
		{"string a = \"tab\\tand \\\"quote\\\"\"", {}, {}, {"tab\tand \"quote\""}, 1},
		{"string a = \"\"\"two\nlines\"\"\"", {}, {}, {"two\nlines"}, 1},
		{"asset[] a = [@a.png@, @@@odd@name.png@@@]", {}, {}, {"a.png", "odd@name.png"}, 2},
		{"matrix2d a = ((1, 2), (3, 4))", {1, 2, 3, 4}, {}, {}, 1},
		{"quatd[] a = [(1, 2, 3, 4), (5, 6, 7, 8)]", {2, 3, 4, 1, 6, 7, 8, 5}, {}, {}, 2},
		{"float[] a = []", {}, {}, {}, 0},
		{"timecode a = 24", {24.0}, {}, {}, 1}};

	for ( const auto & entry : cases )
	{
		const auto result = readText("#usda 1.0\ndef \"P\" {\n    " + entry.declaration + "\n}\n");

		ASSERT_TRUE(result.read) << entry.declaration << ": " << result.errors;
		const auto * property = result.layer.find("/P")->property("a");
		// An empty array must still have a value, one with zero elements, which differs from an
		// attribute without a value.
		ASSERT_TRUE(property != nullptr && property->value.has_value()) << entry.declaration;
		EXPECT_EQ(property->value->reals, entry.reals) << entry.declaration;
		EXPECT_EQ(property->value->integers, entry.integers) << entry.declaration;
		EXPECT_EQ(property->value->texts, entry.texts) << entry.declaration;
		EXPECT_EQ(property->value->elementCount(), entry.elements) << entry.declaration;
	}

	// Kept out of the table because NaN is unequal to itself, so comparing lists would fail even
	// on a correct result.
	const auto nan = readText("#usda 1.0\ndef \"P\" { double a = nan }\n");
	ASSERT_TRUE(nan.read) << nan.errors;
	EXPECT_TRUE(std::isnan(nan.layer.find("/P")->property("a")->value->reals.at(0)));
}

// The dictionary has to be skipped as a whole, nested braces included, or the attribute after it
// would not be read. The property itself stays, without a value, and the load succeeds with a
// warning.
TEST(USDReaderLayer, UnknownTypesAreSkippedWithAWarning)
{
	const auto result = readText("#usda 1.0\ndef \"P\" {\n    dictionary d = { string k = \"v\" }\n    float kept = 2\n}\n");

	ASSERT_TRUE(result.read) << result.errors;
	EXPECT_EQ(result.warnings, "test.usda:3: the value of 'd' has the unknown type 'dictionary' and is skipped\n");
	EXPECT_FALSE(result.layer.find("/P")->property("d")->value.has_value());
	EXPECT_EQ(result.layer.find("/P")->property("kept")->value->reals, std::vector< double >{2.0});
}

TEST(USDReaderLayer, MalformedLayersAreRefusedWithTheirLine)
{
	struct Case
	{
		std::string text;
		std::string error;
	};

	const std::vector< Case > cases{
		{"", "test.usda: neither USDA text (\"#usda\") nor a USDC crate (\"PXR-USDC\")\n"},
		{"#usda\n", "test.usda:1: the \"#usda\" header has no version\n"},
		{"PXR-USDC", "test.usda: a crate of 8 bytes is shorter than its bootstrap\n"},
		{"#usda 1.0\ndef \"A\" {\n", "test.usda:3: expected '}', found the end of the file\n"},
		{"#usda 1.0\ndef \"A\" {\n  string s = \"open\n}\n", "test.usda:3: a line break inside a string\n"},
		{"#usda 1.0\ndef \"A\" {\n  float f = 1.2.3\n}\n", "test.usda:3: malformed number '1.2.3'\n"},
		{"#usda 1.0\ndef \"A\" {\n  int i = 2.5\n}\n", "test.usda:3: malformed integer '2.5'\n"},
		{"#usda 1.0\ndef \"A\" {\n  float3 v = (1, 2)\n}\n", "test.usda:3: expected ',', found ')'\n"},
		{"#usda 1.0\ndef \"A\" {\n  int[] v = [1 2]\n}\n", "test.usda:3: expected ',' or ']', found '2'\n"},
		{"#usda 1.0\ndef \"A\" (references = @a.usda) {}\n", "test.usda:2: an unterminated asset path\n"},
		{"#usda 1.0\nfloat f = 1\n", "test.usda:2: expected 'def', 'over' or 'class', found 'float'\n"},
		{"#usda 1.0\ndef \"\" {}\n", "test.usda:2: a prim without a name\n"},
		{"#usda 1.0\n(\n  metersPerUnit = \"one\"\n)\n", "test.usda:3: expected a number, found '\"one\"'\n"},
		{"#usda 1.0\n(\n  subLayers = [</NotAnAsset>]\n)\n", "test.usda:3: a sublayer must be an asset path\n"},
		{"#usda 1.0\ndef \"A\" { customData = ] }\n", "test.usda:2: expected an attribute name, found '='\n"}};

	for ( const auto & entry : cases )
	{
		const auto result = readText(entry.text);

		EXPECT_FALSE(result.read) << entry.text;
		EXPECT_EQ(result.errors, entry.error) << entry.text;
	}
}

// Covers two ways to nest, prims inside prims and brackets inside a metadata value, and expects
// the same limit and message for both.
TEST(USDReaderHostile, NestingIsRefusedPastTheLimitWithoutRecursion)
{
	// Far above the limit of 1024. The prims are never closed, so a reader that went on to the end
	// would report a missing '}' instead.
	constexpr size_t Deep{100000};

	std::string prims{"#usda 1.0\n"};

	for ( size_t level = 0; level < Deep; ++level )
	{
		prims += "def \"P\" {";
	}

	const auto deepPrims = readText(prims);
	EXPECT_FALSE(deepPrims.read);
	EXPECT_EQ(deepPrims.errors, "test.usda:2: nesting deeper than 1024 levels\n");

	const auto deepBrackets = readText("#usda 1.0\ndef \"P\" (customData = " + std::string(Deep, '{') + ") {}\n");
	EXPECT_FALSE(deepBrackets.read);
	EXPECT_EQ(deepBrackets.errors, "test.usda:2: nesting deeper than 1024 levels\n");

	/* The limit itself is allowed: 1023 prims under the root frame. */
	std::string limit{"#usda 1.0\n"};

	for ( size_t level = 0; level < Reader::MaxNestingDepth - 1; ++level )
	{
		limit += "def \"P\" {";
	}

	// Closes exactly as many prims as were opened; one brace too few or too many would fail for
	// another reason than depth.
	limit += std::string(Reader::MaxNestingDepth - 1, '}');
	const auto atLimit = readText(limit);
	EXPECT_TRUE(atLimit.read) << atLimit.errors;
}

TEST(USDReaderHostile, ArraysAndTextsAreChargedToTheBudgetBeforeTheyGrow)
{
	std::string numbers;

	for ( size_t index = 0; index < 300000; ++index )
	{
		numbers += "1,";
	}

	/* 300,000 doubles need 2.4 MB: over a 1 MiB budget, under 256 MiB. */
	const auto text = "#usda 1.0\ndef \"P\" {\n    float[] a = [" + numbers + "]\n}\n";
	// 131072 elements of 8 bytes are 1048576 bytes, the whole 1 MiB. The message names that count
	// and not 300000, so the refusal comes while the array is growing.
	const auto refused = readText(text, 1);
	EXPECT_FALSE(refused.read);
	EXPECT_EQ(refused.errors, "test.usda:3: an array of 131072 elements exceeds the memory budget of 1 MiB\n");

	const auto accepted = readText(text);
	ASSERT_TRUE(accepted.read) << accepted.errors;
	EXPECT_EQ(accepted.layer.find("/P")->property("a")->value->elementCount(), 300000U);

	// 2 << 20 is 2097152 characters, twice the budget. The message gives the full length.
	const auto longString = readText("#usda 1.0\ndef \"P\" { string s = \"" + std::string(size_t{2} << 20, 'x') + "\" }\n", 1);
	EXPECT_FALSE(longString.read);
	EXPECT_EQ(longString.errors, "test.usda:2: a string of 2097152 bytes exceeds the memory budget of 1 MiB\n");
}

// A charge is a count times a size, and the product may not fit 64 bits. 2^62 * 16 is 2^66, which
// wraps to 0 and would look free if simply multiplied.
TEST(USDReaderHostile, TheBudgetRefusesWhatWouldOverflow)
{
	Reader::MemoryBudget budget{1000};

	EXPECT_FALSE(budget.charge(uint64_t{1} << 62U, 16));
	EXPECT_FALSE(budget.charge(std::numeric_limits< uint64_t >::max(), 2));
	// 100 * 10 fills the budget exactly, which is allowed, so the next single byte is refused. A
	// size of zero costs nothing whatever the count, even when the budget is full.
	EXPECT_TRUE(budget.charge(100, 10));
	EXPECT_FALSE(budget.charge(1, 1));
	EXPECT_TRUE(budget.charge(std::numeric_limits< uint64_t >::max(), 0));
	// Refused charges leave the total as it was.
	EXPECT_EQ(budget.used(), 1000U);
}

// Damages the sample stage in 500 rounds. A damaged text may still be valid, so either outcome
// passes, provided a refusal comes with a message.
TEST(USDReaderHostile, RandomMutationsAreReadOrRefusedWithAReason)
{
	// A fixed seed with this generator gives the same sequence on each run, so a failing round can
	// be reproduced.
	std::mt19937 random{84};
	const std::string original{Scene};
	// Mostly punctuation, digits and the letters of "def", which are likely to upset the structure
	// and not just alter a name.
	constexpr std::string_view Alphabet{"(){}[]<>@\"'#=,;:.-0123456789e \ndef"};
	size_t refused = 0;

	for ( int round = 0; round < 500; ++round )
	{
		auto text = original;
		const auto edits = 1 + random() % 4;

		for ( uint32_t edit = 0; edit < edits; ++edit )
		{
			// Starts at index 5 to leave "#usda" intact, so that edits reach the parser and are
			// not turned away as an unknown format. The size is read again for each edit because
			// the text grows and shrinks.
			const auto at = 5 + random() % (text.size() - 5);

			switch ( random() % 3 )
			{
				case 0 :
					text[at] = Alphabet[random() % Alphabet.size()];
					break;

				case 1 :
					// Removes up to 8 characters; erase stops at the end of the text when fewer
					// remain.
					text.erase(at, 1 + random() % 8);
					break;

				default :
					text.insert(at, 1, Alphabet[random() % Alphabet.size()]);
					break;
			}
		}

		const auto result = readText(text);

		if ( !result.read )
		{
			++refused;
			EXPECT_TRUE(result.errors.starts_with("test.usda:")) << result.errors;
		}
	}

	// Guards the test itself: if nearly everything were accepted, the check on messages would
	// hardly run.
	EXPECT_GT(refused, 100U);
}

TEST(USDReaderFormat, SniffsTheEncoding)
{
	const auto sniff = [] (std::string_view text) {
		return Reader::sniffFormat({reinterpret_cast< const std::byte * >(text.data()), text.size()});
	};

	EXPECT_EQ(sniff("#usda 1.0\n"), Reader::LayerFormat::USDA);
	// The length is given explicitly because the literal contains null bytes, where a view built
	// from the pointer alone would stop after 8 characters.
	EXPECT_EQ(sniff(std::string_view{"PXR-USDC\0\0", 10}), Reader::LayerFormat::USDC);
	// One character short of the marker, so a partial match must not count.
	EXPECT_EQ(sniff("#usd"), Reader::LayerFormat::Unknown);
	EXPECT_EQ(sniff("PK\x03\x04"), Reader::LayerFormat::Unknown);
	EXPECT_EQ(sniff(""), Reader::LayerFormat::Unknown);
}

// Puts one layer outside the stage directory and a link to it inside, then tries to reach it by a
// parent path, by its absolute path and through the link.
TEST(USDReaderResolver, FileAssetsStayBeneathTheStageDirectory)
{
	const Tests::ScratchDirectory scratch;
	const auto stage = scratch / "stage";
	std::filesystem::create_directories(stage / "sub");
	scratch.write("stage/sub/geometry.usda", "#usda 1.0\ndef \"Geometry\" {}\n");
	scratch.write("stage/textures.png", "png");
	scratch.write("secret.usda", "#usda 1.0\ndef \"Secret\" {}\n");
	// The target comes first and the link second: the link lies inside the stage and points out of
	// it.
	std::filesystem::create_symlink(scratch / "secret.usda", stage / "link.usda");

	Reader::AssetResolver resolver;
	resolver.setConfinementDirectory(stage);
	resolver.setSearchPaths({stage.string()});

	struct Case
	{
		std::string asset;
		std::string resolved;
	};

	// A ".." that remains inside the stage is folded away. Absolute paths from elsewhere, with
	// slashes or with a drive and backslashes, are found by their file name in the stage. The
	// secret layer exists but has no namesake there, so both of its paths resolve to nothing.
	const std::vector< Case > cases{
		{"sub/geometry.usda", (stage / "sub/geometry.usda").string()},
		{"./sub/../sub/geometry.usda", (stage / "sub/geometry.usda").string()},
		{"/elsewhere/textures.png", (stage / "textures.png").string()},
		{"C:\\art\\textures.png", (stage / "textures.png").string()},
		{"../secret.usda", ""},
		{(scratch / "secret.usda").string(), ""},
		{"missing.usda", ""}};

	for ( const auto & entry : cases )
	{
		std::string resolved;
		std::string error;
		const bool found = resolver.resolve(entry.asset, resolved, error);

		// The return value must agree with the output: the path stays empty when nothing is found.
		EXPECT_EQ(found, !entry.resolved.empty()) << entry.asset << ": " << error;
		EXPECT_EQ(resolved, entry.resolved) << entry.asset;
	}

	Reader::Layer layer;
	std::string warnings;
	std::string errors;
	ASSERT_TRUE(Reader::loadLayerFromAsset(resolver, "sub/geometry.usda", {}, layer, warnings, errors)) << errors;
	EXPECT_NE(layer.find("/Geometry"), nullptr);
	// The identifier is the asset path as requested, not the resolved location on disk.
	EXPECT_EQ(layer.identifier, "sub/geometry.usda");

	/* A link out of the stage's directory is not followed when the file is read. */
	errors.clear();
	EXPECT_FALSE(Reader::loadLayerFromAsset(resolver, "link.usda", {}, layer, warnings, errors));
	EXPECT_FALSE(errors.empty());

	/* No directory, no file. */
	std::string resolved;
	errors.clear();
	// A default resolver has neither a confinement directory nor search paths, so even a path that
	// resolved above is refused.
	EXPECT_FALSE(Reader::AssetResolver{}.resolve("sub/geometry.usda", resolved, errors));
	EXPECT_EQ(errors, "'sub/geometry.usda' cannot be looked up: no stage directory\n");
}

TEST(USDReaderResolver, LayerFilesAreReadWhole)
{
	const Tests::ScratchDirectory scratch;
	// The extension ".usd" does not tell text from crate, so the encoding has to come from the
	// content.
	const auto path = scratch.write("scene.usd", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef \"A\" {}\n");

	Reader::Layer layer;
	std::string warnings;
	std::string errors;
	ASSERT_TRUE(Reader::loadLayerFromFile(path, {}, layer, warnings, errors)) << errors;
	EXPECT_EQ(layer.metadata.upAxis, "Z");
	// Here the identifier is the file name without its directory, and the messages below start
	// with it too.
	EXPECT_EQ(layer.identifier, "scene.usd");

	// Emptied so that the comparison sees only the message of the next call.
	errors.clear();
	EXPECT_FALSE(Reader::loadLayerFromFile(scratch / "absent.usda", {}, layer, warnings, errors));
	EXPECT_EQ(errors, "absent.usda: unable to read the layer (No such file or directory)\n");

	const auto empty = scratch.write("empty.usda", "");
	errors.clear();
	// An empty file is refused as unreadable, with a different message from the one empty text in
	// memory gets.
	EXPECT_FALSE(Reader::loadLayerFromFile(empty, {}, layer, warnings, errors));
	EXPECT_EQ(errors, "empty.usda: unable to read the layer (an empty file)\n");
}
