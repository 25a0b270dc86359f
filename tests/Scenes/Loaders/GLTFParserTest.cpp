#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "Scenes/Loaders/GLTFImages.hpp"
#include "Scenes/Loaders/GLTFParser.Internal.hpp"
#include "Scenes/Loaders/GLTFTesting.hpp"
#include "Support/ProcessStatus.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;
using Ovl::Tests::GLTFTesting::Triangle;

namespace
{
	/** @brief Parses a triangle document written to the directory; the errors traced under the loader's tag. */
	struct Outcome
	{
		std::optional< GLTF::Asset > asset;
		std::vector< std::string > errors;
	};

	Outcome
	parseWritten (const Triangle & triangle, const std::filesystem::path & directory)
	{
		const Tests::TraceCapture capture;
		const auto path = triangle.write(directory);
		Outcome outcome;
		outcome.asset = Tests::GLTFTesting::parseFile(path);

		for ( const auto & entry : capture.entries() )
		{
			if ( entry.tag == GLTF::TracerTag && entry.severity == Base::Severity::Error )
			{
				outcome.errors.push_back(entry.message);
			}
		}

		return outcome;
	}

	Json::Value
	sparseBlock (uint64_t count)
	{
		Json::Value sparse;
		sparse["count"] = Json::UInt64{count};
		sparse["indices"]["bufferView"] = 1;
		sparse["indices"]["componentType"] = 5123;
		sparse["values"]["bufferView"] = 0;

		return sparse;
	}

	Json::Value
	meshoptView (const std::string & mode, const std::string & filter, uint64_t stride, uint64_t count)
	{
		Json::Value view;
		view["buffer"] = 0;
		view["byteLength"] = Json::UInt64{stride * count};
		view["byteStride"] = Json::UInt64{stride};
		auto & extension = view["extensions"]["EXT_meshopt_compression"];
		extension["buffer"] = 0;
		extension["byteLength"] = 36;
		extension["byteStride"] = Json::UInt64{stride};
		extension["count"] = Json::UInt64{count};
		extension["mode"] = mode;

		if ( !filter.empty() )
		{
			extension["filter"] = filter;
		}

		return view;
	}
}

TEST(GLTFParserTest, TheTriangleParsesWithItsBytesFromEveryKindOfSource)
{
	const Tests::ScratchDirectory scratch;
	Triangle triangle;

	const auto fromFile = parseWritten(triangle, scratch.path());
	ASSERT_TRUE(fromFile.asset.has_value());
	EXPECT_TRUE(fromFile.errors.empty());
	EXPECT_EQ(fromFile.asset->gltf->buffers[0].bytes, triangle.buffer);

	/* A data URI holds the same bytes. */
	auto embedded = triangle;
	embedded.document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base::String::encodeBase64(triangle.buffer);
	const auto fromDataURI = parseWritten(embedded, scratch.path());
	ASSERT_TRUE(fromDataURI.asset.has_value());
	EXPECT_EQ(fromDataURI.asset->gltf->buffers[0].bytes, triangle.buffer);

	/* So does the BIN chunk of a GLB container. */
	const auto glb = triangle.glb();
	const auto fromGLB = GLTF::parse(glb, scratch.path(), true, "triangle.glb");
	ASSERT_TRUE(fromGLB.has_value());
	EXPECT_EQ(fromGLB->gltf->buffers[0].bytes, triangle.buffer);

	/* Handed the GLB's bytes, the parse reads the chunk in place: the same bytes, no copy of them. */
	auto handed = GLTF::parse(std::vector< std::byte >{glb}, scratch.path(), true, "triangle.glb");
	ASSERT_TRUE(handed.has_value());
	EXPECT_TRUE(handed->gltf->buffers[0].bytes.empty());
	EXPECT_TRUE(std::ranges::equal(handed->gltf->bufferBytes(0), triangle.buffer));
	EXPECT_EQ(handed->gltf->bufferBytes(0).data(), handed->gltf->container.data() + *handed->gltf->binaryChunkOffset);
	auto moved = std::move(handed);
	EXPECT_TRUE(std::ranges::equal(moved->gltf->bufferBytes(0), triangle.buffer));

	/* A percent-escaped name reaches its file; an empty buffer reads no file at all. */
	auto escaped = triangle;
	escaped.document["buffers"][0]["uri"] = "tri%61ngle.bin";
	EXPECT_TRUE(parseWritten(escaped, scratch.path()).asset.has_value());

	auto empty = triangle;
	empty.document["buffers"][1]["byteLength"] = 0;
	empty.document["buffers"][1]["uri"] = "never-written.bin";
	const auto withEmpty = parseWritten(empty, scratch.path());
	ASSERT_TRUE(withEmpty.asset.has_value());
	EXPECT_TRUE(withEmpty.asset->gltf->buffers[1].bytes.empty());
}

/* The triangle the other cases damage is a valid document for the Khronos validator as a ".gltf" with its buffer file,
 * with its buffer as a data URI and as a GLB container: what they refuse is only what they damage. */
TEST(GLTFParserTest, TheTriangleIsValidForTheKhronosValidatorInEveryForm)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(Tests::GLTFTesting::gltfToolsInstalled(), "The glTF tools (scripts/setup.sh)");

	const Tests::ScratchDirectory scratch;
	Triangle triangle;
	std::filesystem::create_directories(scratch.path() / "file");
	std::filesystem::create_directories(scratch.path() / "embedded");
	const auto file = triangle.write(scratch.path() / "file");

	auto embedded = triangle;
	embedded.document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base::String::encodeBase64(triangle.buffer);
	const auto embeddedFile = embedded.write(scratch.path() / "embedded");
	std::filesystem::remove(scratch.path() / "embedded" / "triangle.bin");

	const auto glb = scratch.path() / "triangle.glb";
	ASSERT_TRUE(Base::IO::filePutContents(glb, triangle.glb()));

	EXPECT_EQ(Tests::GLTFTesting::validatorErrors({file, embeddedFile, glb}, scratch.path()), "");
}

TEST(GLTFParserTest, HostileDocumentsAreRefusedWithTheirReason)
{
	const Tests::ScratchDirectory scratch;
	const Tests::ScratchDirectory outside;
	Base::IO::filePutContents(outside.path() / "triangle.bin", Triangle{}.buffer, false, true);
	ASSERT_EQ(::symlink((outside.path() / "triangle.bin").c_str(), (scratch.path() / "link.bin").c_str()), 0);
	const auto name = (scratch.path() / "triangle.gltf").string();
	const auto extents = "The glTF '" + name + "' has inconsistent data extents, refused : ";
	const auto outsideURI = [&name] (const std::string & uri) { return "The buffer #0 of '" + name + "' has a uri outside of the asset's directory ('" + uri + "'), refused !"; };
	const auto missing = [&name] (const std::string & uri) { return "The buffer #0 of '" + name + "' ('" + uri + "') is missing or shorter than its 42 bytes, refused !"; };

	struct Case
	{
		const char * label;
		std::function< void (Json::Value &) > damage;
		std::string error;
	};

	const std::vector< Case > cases{
		{"climbing URI", [] (Json::Value & d) { d["buffers"][0]["uri"] = "../triangle.bin"; }, outsideURI("../triangle.bin")},
		{"climbing escaped URI", [] (Json::Value & d) { d["buffers"][0]["uri"] = "%2E%2E/triangle.bin"; }, outsideURI("%2E%2E/triangle.bin")},
		{"absolute URI", [] (Json::Value & d) { d["buffers"][0]["uri"] = "/etc/passwd"; }, outsideURI("/etc/passwd")},
		{"another scheme", [] (Json::Value & d) { d["buffers"][0]["uri"] = "https://example.com/triangle.bin"; }, outsideURI("https://example.com/triangle.bin")},
		{"file scheme", [] (Json::Value & d) { d["buffers"][0]["uri"] = "file:///etc/passwd"; }, outsideURI("file:///etc/passwd")},
		{"non-UTF-8 escape", [] (Json::Value & d) { d["buffers"][0]["uri"] = "tri%FFangle.bin"; },
			"The glTF '" + name + "' has a uri that is not UTF-8 once percent-decoded ('tri%FFangle.bin'), refused !"},
		{"non-UTF-8 image escape, the buffer fine", [] (Json::Value & d) { d["images"][0]["uri"] = "%C3%28.png"; },
			"The glTF '" + name + "' has a uri that is not UTF-8 once percent-decoded ('%C3%28.png'), refused !"},
		{"the buffer's bad URI is reported before the image's", [] (Json::Value & d) { d["images"][0]["uri"] = "%FE.png"; d["buffers"][0]["uri"] = "%FF.bin"; },
			"The glTF '" + name + "' has a uri that is not UTF-8 once percent-decoded ('%FF.bin'), refused !"},
		{"link out of the directory", [] (Json::Value & d) { d["buffers"][0]["uri"] = "link.bin"; }, missing("link.bin")},
		{"missing file", [] (Json::Value & d) { d["buffers"][0]["uri"] = "absent.bin"; }, missing("absent.bin")},
		{"file shorter than declared", [] (Json::Value & d) { d["buffers"][0]["byteLength"] = 43; },
			"The buffer #0 of '" + name + "' ('triangle.bin') is missing or shorter than its 43 bytes, refused !"},
		{"short data URI", [] (Json::Value & d) { d["buffers"][0]["uri"] = "data:application/octet-stream;base64,AAAA"; },
			"The buffer #0 of '" + name + "' ('data:application/octet-stream;base64,AAAA') is missing or shorter than its 42 bytes, refused !"},
		{"image out of the directory", [] (Json::Value & d) { d["images"][0]["uri"] = "../texture.png"; },
			"The image #0 of '" + name + "' has a uri outside of the asset's directory ('../texture.png'), refused !"},
		{"view past its buffer", [] (Json::Value & d) { d["bufferViews"][1]["byteLength"] = 7; }, extents + "the buffer view #1 is out of its buffer."},
		{"view offset overflowing", [] (Json::Value & d) { d["bufferViews"][1]["byteOffset"] = Json::UInt64{0xFFFFFFFFFFFFFFF0ULL}; }, extents + "the buffer view #1 is out of its buffer."},
		{"view of a missing buffer", [] (Json::Value & d) { d["bufferViews"][1]["buffer"] = 5; }, extents + "the buffer view #1 is out of its buffer."},
		{"accessor past its view", [] (Json::Value & d) { d["accessors"][0]["byteOffset"] = 4; }, extents + "the accessor #0 is out of its buffer view."},
		{"stride 0", [] (Json::Value & d) { d["bufferViews"][0]["byteStride"] = 0; }, extents + "the buffer view #0 has the byte stride 0, not a multiple of 4 from 4 to 252."},
		{"stride below the element", [] (Json::Value & d) { d["bufferViews"][0]["byteStride"] = 8; }, extents + "the accessor #0 is out of its buffer view."},
		{"count overflow", [] (Json::Value & d) { d["accessors"][0]["count"] = Json::UInt64{uint64_t{1} << 62}; }, extents + "the accessor #0 is out of its buffer view."},
		{"unbacked count bomb", [] (Json::Value & d) { d["accessors"][0].removeMember("bufferView"); d["accessors"][0]["count"] = Json::UInt64{uint64_t{1} << 40}; },
			extents + "the accessor #0 declares 1099511627776 elements that no buffer view backs."},
		{"sparse past count", [] (Json::Value & d) { d["accessors"][1]["sparse"] = sparseBlock(4); }, extents + "the sparse data of the accessor #1 is out of its buffer views."},
		{"sparse past its views", [] (Json::Value & d) { d["accessors"][0]["count"] = 1; d["accessors"][1]["count"] = 3; d["accessors"][0]["sparse"] = sparseBlock(1); d["accessors"][0]["sparse"]["indices"]["byteOffset"] = 6; },
			extents + "the sparse data of the accessor #0 is out of its buffer views."},
		{"sparse of a missing view", [] (Json::Value & d) { d["accessors"][1]["sparse"] = sparseBlock(1); d["accessors"][1]["sparse"]["values"]["bufferView"] = 9; },
			"The glTF '" + name + "' is invalid, refused : the sparse data of the accessor #1 uses an out-of-range buffer view."},
		{"attribute count", [] (Json::Value & d) { d["accessors"][2] = d["accessors"][0]; d["accessors"][2]["count"] = 2; d["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 2; },
			extents + "the attribute 'NORMAL' of the mesh #0 does not have the POSITION count."},
		{"index not scalar", [] (Json::Value & d) { d["meshes"][0]["primitives"][0]["indices"] = 0; }, extents + "the index accessor of the mesh #0 is not SCALAR."},
		{"mesh accessor out of range", [] (Json::Value & d) { d["meshes"][0]["primitives"][0]["indices"] = 7; },
			"The glTF '" + name + "' is invalid, refused : the mesh #0 uses an out-of-range accessor."},
		{"sampler out of range", [] (Json::Value & d) {
			d["animations"][0]["channels"][0]["sampler"] = 1;
			d["animations"][0]["channels"][0]["target"]["path"] = "translation";
			d["animations"][0]["samplers"][0]["input"] = 1;
			d["animations"][0]["samplers"][0]["output"] = 0;
		}, "The glTF '" + name + "' is invalid, refused : a channel of the animation #0 uses an out-of-range sampler."},
		{"keys of the wrong type", [] (Json::Value & d) {
			d["animations"][0]["channels"][0]["sampler"] = 0;
			d["animations"][0]["channels"][0]["target"]["path"] = "rotation";
			d["animations"][0]["samplers"][0]["input"] = 1;
			d["animations"][0]["samplers"][0]["output"] = 0;
		}, extents + "a sampler of the animation #0 has the wrong accessor type for its path."},
		{"cycle", [] (Json::Value & d) { d["nodes"][1]["children"][0] = 2; d["nodes"][2]["children"][0] = 1; },
			"The glTF '" + name + "' has an invalid node hierarchy, refused : 2 node(s) form a cycle."},
		{"two parents", [] (Json::Value & d) { d["nodes"][0]["children"][0] = 2; d["nodes"][1]["children"][0] = 2; d["nodes"][2]["name"] = "x"; },
			"The glTF '" + name + "' has an invalid node hierarchy, refused : node #2 has more than one parent (or is its own ancestor)."},
		{"child out of range", [] (Json::Value & d) { d["nodes"][0]["children"][0] = 40; },
			"The glTF '" + name + "' has an invalid node hierarchy, refused : node #0 has an out-of-range child #40."},
		{"skin joint out of range", [] (Json::Value & d) { d["skins"][0]["joints"][0] = 9; }, extents + "the skin #0 has an out-of-range joint node #9."},
		{"inverse binds too few", [] (Json::Value & d) { d["skins"][0]["joints"][0] = 0; d["skins"][0]["inverseBindMatrices"] = 0; },
			extents + "the inverse bind matrices of the skin #0 are not at least one MAT4 FLOAT per joint."},
		{"unknown component type", [] (Json::Value & d) { d["accessors"][0]["componentType"] = 5124; },
			"Failed to parse '" + name + "' : accessors[0].componentType is not a glTF component type (5124)"},
		{"unknown element type", [] (Json::Value & d) { d["accessors"][0]["type"] = "VEC5"; },
			"Failed to parse '" + name + "' : accessors[0].type is not a glTF element type ('VEC5')"},
		{"negative index", [] (Json::Value & d) { d["nodes"][0]["mesh"] = -1; }, "Failed to parse '" + name + "' : nodes[0].mesh is not an unsigned integer"},
		/* A refusal names where the value lies: a member, an element of an array, members under members. */
		{"name not a string", [] (Json::Value & d) { d["nodes"][1]["name"] = 3; }, "Failed to parse '" + name + "' : nodes[1].name is not a string"},
		{"child not an index", [] (Json::Value & d) { d["nodes"][0]["children"][0] = 1; d["nodes"][0]["children"][1] = -3; },
			"Failed to parse '" + name + "' : nodes[0].children[1] is not an unsigned integer"},
		{"matrix element not a number", [] (Json::Value & d) {
			for ( int k = 0; k < 16; ++k )
			{
				d["nodes"][0]["matrix"][k] = k % 5 == 0 ? 1.0 : 0.0;
			}

			d["nodes"][0]["matrix"][5] = "x";
		}, "Failed to parse '" + name + "' : nodes[0].matrix[5] is not a number"},
		{"rotation element not a number", [] (Json::Value & d) {
			d["nodes"][2]["rotation"][0] = 0;
			d["nodes"][2]["rotation"][1] = 0;
			d["nodes"][2]["rotation"][2] = "z";
			d["nodes"][2]["rotation"][3] = 1;
		}, "Failed to parse '" + name + "' : nodes[2].rotation[2] is not a number"},
		{"translation of two numbers", [] (Json::Value & d) { d["nodes"][0]["translation"][0] = 1; d["nodes"][0]["translation"][1] = 2; },
			"Failed to parse '" + name + "' : nodes[0].translation does not hold 3 numbers"},
		{"accessor bound not a number", [] (Json::Value & d) { d["accessors"][0]["min"][1] = "low"; }, "Failed to parse '" + name + "' : accessors[0].min[1] is not a number"},
		/* Past the float range a number would become an infinity once narrowed: refused as a non-finite one is. */
		{"matrix element past the float range", [] (Json::Value & d) {
			for ( int k = 0; k < 16; ++k )
			{
				d["nodes"][0]["matrix"][k] = k % 5 == 0 ? 1.0 : 0.0;
			}

			d["nodes"][0]["matrix"][12] = 1e39;
		}, "Failed to parse '" + name + "' : nodes[0].matrix[12] is not a number"},
		{"translation far past the float range", [] (Json::Value & d) { d["nodes"][2]["translation"] = Triangle::triple(0, -1e308, 0); },
			"Failed to parse '" + name + "' : nodes[2].translation[1] is not a number"},
		{"accessor bound past the float range", [] (Json::Value & d) { d["accessors"][0]["max"][0] = 1e308; }, "Failed to parse '" + name + "' : accessors[0].max[0] is not a number"},
		{"accessor bound below the float range", [] (Json::Value & d) { d["accessors"][0]["min"][2] = -1e39; }, "Failed to parse '" + name + "' : accessors[0].min[2] is not a number"},
		{"extension factor past the float range", [] (Json::Value & d) { d["materials"][0]["extensions"]["KHR_materials_sheen"]["sheenRoughnessFactor"] = -1e39; },
			"Failed to parse '" + name + "' : materials[0].extensions.KHR_materials_sheen.sheenRoughnessFactor is not a number"},
		{"metallic factor past the float range", [] (Json::Value & d) { d["materials"][0]["pbrMetallicRoughness"]["metallicFactor"] = 1e308; },
			"Failed to parse '" + name + "' : materials[0].pbrMetallicRoughness.metallicFactor is not a number"},
		{"attribute not an index", [] (Json::Value & d) { d["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = "p"; },
			"Failed to parse '" + name + "' : meshes[0].primitives[0].attributes.POSITION is not an unsigned integer"},
		{"unknown alpha mode", [] (Json::Value & d) { d["materials"][0]["alphaMode"] = "SHINY"; }, "Failed to parse '" + name + "' : materials[0].alphaMode is not OPAQUE, MASK or BLEND"},
		{"base colour of three numbers", [] (Json::Value & d) { d["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = Triangle::triple(1, 1, 1); },
			"Failed to parse '" + name + "' : materials[0].pbrMetallicRoughness.baseColorFactor does not hold 4 numbers"},
		{"extension factor not a number", [] (Json::Value & d) { d["materials"][0]["extensions"]["KHR_materials_sheen"]["sheenRoughnessFactor"] = "rough"; },
			"Failed to parse '" + name + "' : materials[0].extensions.KHR_materials_sheen.sheenRoughnessFactor is not a number"},
		{"texture sampler not an index", [] (Json::Value & d) { d["textures"][0]["sampler"] = 1.5; }, "Failed to parse '" + name + "' : textures[0].sampler is not an unsigned integer"},
		{"basisu source not an index", [] (Json::Value & d) { d["textures"][0]["extensions"]["KHR_texture_basisu"]["source"] = "a"; },
			"Failed to parse '" + name + "' : textures[0].extensions.KHR_texture_basisu.source is not an unsigned integer"},
		{"required extension we lack", [] (Json::Value & d) { d["extensionsRequired"][0] = "KHR_texture_transform"; d["extensionsRequired"][1] = "KHR_materials_unlit"; d["extensionsRequired"][2] = "EXT_mesh_gpu_instancing"; },
			"Required extension(s) this loader does not support : KHR_materials_unlit, EXT_mesh_gpu_instancing."},
		{"meshopt COLOR filter", [] (Json::Value & d) { d["bufferViews"][2] = meshoptView("ATTRIBUTES", "COLOR", 4, 3); },
			extents + "the meshopt-compressed buffer view #2 uses the COLOR filter, which this build's meshoptimizer (0.18) does not decode."},
		{"meshopt vertex stride", [] (Json::Value & d) { d["bufferViews"][2] = meshoptView("ATTRIBUTES", "", 6, 3); },
			extents + "the meshopt-compressed buffer view #2 has a byte stride of 6 that its mode and filter do not allow."},
		{"meshopt index stride", [] (Json::Value & d) { d["bufferViews"][2] = meshoptView("TRIANGLES", "", 8, 3); },
			extents + "the meshopt-compressed buffer view #2 has a byte stride of 8 that its mode and filter do not allow."},
		{"meshopt quaternion stride", [] (Json::Value & d) { d["bufferViews"][2] = meshoptView("ATTRIBUTES", "QUATERNION", 4, 3); },
			extents + "the meshopt-compressed buffer view #2 has a byte stride of 4 that its mode and filter do not allow."},
		{"meshopt declared size", [] (Json::Value & d) { d["bufferViews"][2] = meshoptView("ATTRIBUTES", "", 4, 3); d["bufferViews"][2]["byteLength"] = 16; },
			extents + "the meshopt-compressed buffer view #2 is out of its buffer or of its declared size."},
	};

	for ( const auto & testCase : cases )
	{
		Triangle triangle;
		/* Room for the cases that name a second node, a second buffer or a skin. */
		triangle.document["nodes"][1]["name"] = "a";
		triangle.document["nodes"][2]["name"] = "b";
		testCase.damage(triangle.document);
		const auto outcome = parseWritten(triangle, scratch.path());

		EXPECT_FALSE(outcome.asset.has_value()) << testCase.label;
		EXPECT_NE(std::find(outcome.errors.begin(), outcome.errors.end(), testCase.error), outcome.errors.end())
			<< testCase.label << ": " << (outcome.errors.empty() ? std::string{"(no error)"} : outcome.errors.front());
	}
}

TEST(GLTFParserTest, MeshoptVertexCodecVersionOneIsNamed)
{
	const Tests::ScratchDirectory scratch;
	Triangle triangle;
	/* The vertex codec's header byte: 0xA1 is version 1. */
	triangle.buffer[0] = std::byte{0xA1};
	triangle.document["bufferViews"][2] = meshoptView("ATTRIBUTES", "", 4, 3);
	const auto outcome = parseWritten(triangle, scratch.path());

	EXPECT_FALSE(outcome.asset.has_value());
	ASSERT_FALSE(outcome.errors.empty());
	EXPECT_EQ(outcome.errors.back(), "The glTF '" + (scratch.path() / "triangle.gltf").string() +
		"' has inconsistent data extents, refused : the meshopt-compressed buffer view #2 uses the vertex codec version 1, which this build's meshoptimizer (0.18) does not decode.");
}

TEST(GLTFParserTest, AccessorsConvertNormalisedComponentsPadMatricesAndApplySparseValues)
{
	const Tests::ScratchDirectory scratch;
	Triangle triangle;
	/* Bytes 36..41 are the indices 0, 1, 2 as 16-bit values: read them as other types. */
	struct Case
	{
		const char * label;
		uint32_t componentType;
		const char * type;
		bool normalized;
		uint64_t offset;
		uint64_t length;
		uint64_t count;
		std::vector< float > expected;
	};

	const std::vector< Case > cases{
		{"unsigned bytes", 5121, "SCALAR", false, 36, 6, 4, {0, 0, 1, 0}},
		{"normalised unsigned shorts", 5123, "VEC3", true, 36, 6, 1, {0, 1.0F / 65535.0F, 2.0F / 65535.0F}},
		{"normalised signed bytes", 5120, "VEC2", true, 36, 6, 2, {0, 0, 1.0F / 127.0F, 0}},
		/* The high half of -1.0F, 0x80 0xBF: -128 is held at -1, -65 is -65 / 127. */
		{"normalised signed bytes at the lower end", 5120, "VEC2", true, 34, 2, 1, {-1.0F, -65.0F / 127.0F}},
		/* A MAT2 of bytes pads each 2-byte column to 4: bytes 0, 1 (the high half of -1.0F) then 4, 5 (the index 1). */
		{"padded matrix columns", 5121, "MAT2", false, 34, 8, 1, {128, 191, 1, 0}},
	};

	for ( const auto & testCase : cases )
	{
		auto copy = triangle;
		auto & accessor = copy.document["accessors"][2];
		accessor["bufferView"] = 2;
		accessor["componentType"] = testCase.componentType;
		accessor["type"] = testCase.type;
		accessor["normalized"] = testCase.normalized;
		accessor["count"] = Json::UInt64{testCase.count};
		copy.document["bufferViews"][2] = Triangle::view(testCase.offset, testCase.length);
		auto outcome = parseWritten(copy, scratch.path());
		ASSERT_TRUE(outcome.asset.has_value()) << testCase.label << ": " << (outcome.errors.empty() ? "" : outcome.errors.front());

		std::vector< float > got;
		const auto components = GLTF::componentCount(outcome.asset->gltf->accessors[2].type);
		EXPECT_TRUE(GLTF::readAccessor< float >(*outcome.asset->gltf, *outcome.asset->meshoptCache, 2, 16, [&] (uint64_t, const float * values) {
			got.insert(got.end(), values, values + components);
		}));
		EXPECT_EQ(got, testCase.expected) << testCase.label;
	}

	/* Sparse: index 2 of the positions takes the first position (0, 0, 0); an accessor without a view reads zeros under it. */
	auto sparse = triangle;
	sparse.document["accessors"][0]["sparse"] = sparseBlock(1);
	sparse.document["accessors"][0]["sparse"]["indices"]["bufferView"] = 2;
	sparse.document["bufferViews"][2] = Triangle::view(40, 2);
	sparse.document["meshes"][0]["primitives"][0].removeMember("indices");
	auto outcome = parseWritten(sparse, scratch.path());
	ASSERT_TRUE(outcome.asset.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());
	std::vector< float > got;
	EXPECT_TRUE(GLTF::readAccessor< float >(*outcome.asset->gltf, *outcome.asset->meshoptCache, 0, 3, [&] (uint64_t, const float * values) { got.insert(got.end(), values, values + 3); }));
	EXPECT_EQ(got, (std::vector< float >{0, 0, 0, 2, 0, 0, 0, 0, 0}));

	/* A sparse index at or past the count is refused when read (index 2 of a 2-element accessor). */
	sparse.document["accessors"][0]["count"] = 2;
	outcome = parseWritten(sparse, scratch.path());
	ASSERT_TRUE(outcome.asset.has_value());
	const Tests::TraceCapture capture;
	EXPECT_FALSE(GLTF::readAccessor< float >(*outcome.asset->gltf, *outcome.asset->meshoptCache, 0, 3, [] (uint64_t, const float *) {}));
	EXPECT_TRUE(capture.anyContains("reach past its 2 elements"));
}

/* A long accessor arrives in ordered runs of at most 1024 elements, each element as the bytes say, sparse values taken
 * on both sides of a run's boundary and at the last element; readAccessor() hands over the same values one by one. */
TEST(GLTFParserTest, LongAccessorsArriveInOrderedRunsWithTheirSparseValues)
{
	constexpr uint64_t Count{2500};
	constexpr uint64_t Stride{8};
	constexpr uint64_t ElementsOffset{44};
	const std::vector< uint16_t > substituted{1023, 1024, Count - 1};
	const auto raw = [] (uint64_t element, uint64_t component) { return static_cast< uint16_t >((element * 3 + component) * 7919 % 65536); };
	const auto substitute = [] (uint64_t position, uint64_t component) { return static_cast< uint16_t >(60000 + position * 3 + component); };

	/* The elements after the triangle's 42 bytes (padded to 44), 6 bytes of VEC3 each 8 bytes apart; then the sparse
	 * indices and their packed values. */
	Triangle triangle;
	triangle.buffer.resize(ElementsOffset);

	for ( uint64_t element = 0; element < Count; ++element )
	{
		for ( uint64_t component = 0; component < 3; ++component )
		{
			Tests::GLTFTesting::append(triangle.buffer, raw(element, component));
		}

		Tests::GLTFTesting::append(triangle.buffer, uint16_t{0xFFFF});
	}

	const auto indicesOffset = triangle.buffer.size();

	for ( const auto index : substituted )
	{
		Tests::GLTFTesting::append(triangle.buffer, index);
	}

	const auto valuesOffset = triangle.buffer.size();

	for ( uint64_t position = 0; position < substituted.size(); ++position )
	{
		for ( uint64_t component = 0; component < 3; ++component )
		{
			Tests::GLTFTesting::append(triangle.buffer, substitute(position, component));
		}
	}

	triangle.document["buffers"][0]["byteLength"] = Json::UInt64{triangle.buffer.size()};
	triangle.document["bufferViews"][2] = Triangle::view(ElementsOffset, Count * Stride);
	triangle.document["bufferViews"][2]["byteStride"] = Json::UInt64{Stride};
	triangle.document["bufferViews"][3] = Triangle::view(indicesOffset, substituted.size() * 2);
	triangle.document["bufferViews"][4] = Triangle::view(valuesOffset, substituted.size() * 6);
	auto & accessor = triangle.document["accessors"][2];
	accessor["bufferView"] = 2;
	accessor["componentType"] = 5123;
	accessor["normalized"] = true;
	accessor["type"] = "VEC3";
	accessor["count"] = Json::UInt64{Count};

	for ( const bool sparse : {false, true} )
	{
		SCOPED_TRACE(sparse ? "sparse" : "dense");

		if ( sparse )
		{
			accessor["sparse"] = sparseBlock(substituted.size());
			accessor["sparse"]["indices"]["bufferView"] = 3;
			accessor["sparse"]["values"]["bufferView"] = 4;
		}

		const Tests::ScratchDirectory scratch;
		auto outcome = parseWritten(triangle, scratch.path());
		ASSERT_TRUE(outcome.asset.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());

		std::vector< float > expected;

		for ( uint64_t element = 0; element < Count; ++element )
		{
			const auto found = std::find(substituted.begin(), substituted.end(), element);

			for ( uint64_t component = 0; component < 3; ++component )
			{
				const auto value = sparse && found != substituted.end() ? substitute(static_cast< uint64_t >(found - substituted.begin()), component) : raw(element, component);
				expected.push_back(static_cast< float >(value) / 65535.0F);
			}
		}

		/* Four components wanted of a VEC3: the fourth of each element is 0. */
		std::vector< float > runs;
		uint64_t next = 0;
		EXPECT_TRUE(GLTF::readAccessorRuns< float >(*outcome.asset->gltf, *outcome.asset->meshoptCache, 2, 4, [&] (uint64_t first, uint64_t count, const float * values) {
			EXPECT_EQ(first, next);
			EXPECT_GE(count, 1U);
			EXPECT_LE(count, 1024U);
			next = first + count;

			for ( uint64_t element = 0; element < count; ++element )
			{
				runs.insert(runs.end(), values + element * 4, values + element * 4 + 3);
				EXPECT_EQ(values[element * 4 + 3], 0.0F) << first + element;
			}
		}));
		EXPECT_EQ(next, Count);
		EXPECT_EQ(runs, expected);

		std::vector< float > single;
		EXPECT_TRUE(GLTF::readAccessor< float >(*outcome.asset->gltf, *outcome.asset->meshoptCache, 2, 3, [&] (uint64_t index, const float * values) {
			EXPECT_EQ(index, single.size() / 3);
			single.insert(single.end(), values, values + 3);
		}));
		EXPECT_EQ(single, expected);
	}
}

TEST(GLTFParserTest, GLBContainersAreCheckedChunkByChunk)
{
	const Tests::ScratchDirectory scratch;
	const auto glb = Triangle{}.glb();

	struct Case
	{
		const char * label;
		size_t offset;
		uint32_t value;
		const char * error;
	};

	const std::vector< Case > cases{
		{"magic", 0, 0x12345678, "the file is not a GLB container of version 2"},
		{"version", 4, 1, "the file is not a GLB container of version 2"},
		{"total beyond the file", 8, 0xFFFFFFF0, "the GLB container declares 4294967280 bytes where the file holds"},
		{"chunk beyond the file", 12, 0xFFFFFFFC, "the chunk #0 of the GLB container declares 4294967292 bytes where "},
		{"chunk not aligned", 12, 5, "the chunk #0 of the GLB container (5 bytes) is not 4-byte aligned within the file"},
		{"first chunk not JSON", 16, 0x004E4942, "the first chunk of the GLB container is not JSON"},
	};

	for ( const auto & testCase : cases )
	{
		auto damaged = glb;
		std::memcpy(damaged.data() + testCase.offset, &testCase.value, sizeof(testCase.value));
		const Tests::TraceCapture capture;

		EXPECT_FALSE(GLTF::parse(damaged, scratch.path(), true, "t.glb").has_value()) << testCase.label;
		EXPECT_TRUE(capture.anyContains(std::string{"Failed to parse 't.glb' : "} + testCase.error)) << testCase.label;
	}
}

/* A buffer's file is held against the cap by its size on disk and by its declared length before a byte of it is read
 * (sparse files of gigabytes cost nothing), then read only as far as the views that something reads reach; a buffer
 * that nothing reads is not opened at all, and a view nothing reads still lies within what its buffer declares. */
TEST(GLTFParserTest, ABufferFileIsCappedThenReadOnlyAsFarAsItsViewsReach)
{
	const Tests::ScratchDirectory scratch;
	constexpr uint64_t GiB{uint64_t{1} << 30};
	const auto bin = (scratch.path() / "triangle.bin").string();

	struct Case
	{
		const char * label;
		/* The buffer file's size on disk (sparse past the triangle's bytes), its declared length, the cap. */
		uint64_t fileBytes;
		uint64_t declared;
		uint64_t cap;
		/* An extra buffer and view that nothing reads, its view's end, and whether its file exists. */
		bool unreadBuffer;
		uint64_t unreadViewEnd;
		/* The bytes read of buffer #0, or the Error refusing the document. */
		uint64_t bytesRead;
		std::string error;
	};

	const std::string capText{" above the cap of 1073741824 bytes (Core/Import/GLTFMaxFileSize), refused !"};
	const std::vector< Case > cases{
		{"8 GiB declared and on disk", 8 * GiB, 8 * GiB, GLTF::DefaultMaxFileSize, false, 0, 0, "The glTF buffer '" + bin + "' is 8589934592 bytes," + capText},
		{"2 GiB on disk for a triangle", 2 * GiB, 42, GLTF::DefaultMaxFileSize, false, 0, 0, "The glTF buffer '" + bin + "' is 2147483648 bytes," + capText},
		{"2 GiB declared over 42 bytes", 42, 2 * GiB, GLTF::DefaultMaxFileSize, false, 0, 0, "The glTF buffer '" + bin + "' is 2147483648 bytes," + capText},
		{"a lowered cap", 4096, 4096, 1000, false, 0, 0, "The glTF buffer '" + bin + "' is 4096 bytes, above the cap of 1000 bytes (Core/Import/GLTFMaxFileSize), refused !"},
		{"shorter than declared", 42, 4096, GLTF::DefaultMaxFileSize, false, 0, 0, "is missing or shorter than its 4096 bytes, refused !"},
		{"within the cap", 1 << 20, 1 << 20, GLTF::DefaultMaxFileSize, false, 0, 42, {}},
		{"a buffer nothing reads", 42, 42, GLTF::DefaultMaxFileSize, true, 16, 42, {}},
		{"an unread view past its buffer", 42, 42, GLTF::DefaultMaxFileSize, true, 17, 0, "the buffer view #2 is out of its buffer"},
	};

	for ( const auto & testCase : cases )
	{
		Triangle triangle;
		triangle.document["buffers"][0]["byteLength"] = Json::UInt64{testCase.declared};

		if ( testCase.unreadBuffer )
		{
			triangle.document["buffers"][1]["byteLength"] = 16;
			triangle.document["buffers"][1]["uri"] = "never-written.bin";
			auto unread = Triangle::view(0, testCase.unreadViewEnd);
			unread["buffer"] = 1;
			triangle.document["bufferViews"][2] = unread;
		}

		const auto path = triangle.write(scratch.path());
		std::filesystem::resize_file(bin, testCase.fileBytes);
		const auto text = triangle.text();
		const Tests::TraceCapture capture;
		const auto asset = GLTF::parse(Tests::GLTFTesting::bytesOf(text), scratch.path(), false, path.string(), testCase.cap);

		if ( testCase.error.empty() )
		{
			ASSERT_TRUE(asset.has_value()) << testCase.label;
			EXPECT_EQ(asset->gltf->bufferBytes(0).size(), testCase.bytesRead) << testCase.label;
			EXPECT_TRUE(std::ranges::equal(asset->gltf->bufferBytes(0), triangle.buffer)) << testCase.label;
			EXPECT_FALSE(capture.anyContains("never-written.bin")) << testCase.label;
		}
		else
		{
			EXPECT_FALSE(asset.has_value()) << testCase.label;
			EXPECT_TRUE(capture.anyContains(testCase.error)) << testCase.label;
		}
	}

	/* A view nothing reads, of a buffer the document does not have. */
	Triangle triangle;
	triangle.document["bufferViews"][2] = Triangle::view(0, 4);
	triangle.document["bufferViews"][2]["buffer"] = 7;
	const auto path = triangle.write(scratch.path());
	const Tests::TraceCapture capture;
	EXPECT_FALSE(GLTF::parse(Tests::GLTFTesting::bytesOf(triangle.text()), scratch.path(), false, path.string()).has_value());
	EXPECT_TRUE(capture.anyContains("buffer view #2"));
}

/* A picture a model names beside itself is held against its cap before it is read, the refusal naming the file. */
TEST(GLTFParserTest, AConfinedFilePastItsCapIsRefusedNamingIt)
{
	const Tests::ScratchDirectory scratch;
	const auto picture = scratch.path() / "big.png";
	Base::IO::filePutContents(picture, std::string{"\x89PNG"});
	std::filesystem::resize_file(picture, uint64_t{8} << 30);
	std::vector< std::byte > bytes;
	const Tests::TraceCapture capture;

	EXPECT_FALSE(GLTF::readConfinedFile(scratch.path(), "big.png", GLTF::MaxImageFileBytes, bytes, "glTF image"));
	EXPECT_TRUE(bytes.empty());
	EXPECT_TRUE(capture.anyContains("The glTF image '" + picture.string() + "' is 8589934592 bytes, above the cap of 536870912 bytes, refused !"));
}

/* A model file is read whole as it is on disk, and parsed in place; what is not a regular file is refused, a FIFO
 * without waiting for a writer. */
TEST(GLTFParserTest, AModelFileIsReadWholeOrRefused)
{
	const Tests::ScratchDirectory scratch;
	const auto glb = Triangle{}.glb();
	Base::IO::filePutContents(scratch.path() / "triangle.glb", glb, false, true);
	Base::IO::filePutContents(scratch.path() / "empty.glb", std::vector< std::byte >{}, false, true);
	std::filesystem::create_directory(scratch.path() / "folder.glb");
	ASSERT_EQ(::mkfifo((scratch.path() / "fifo.glb").c_str(), 0600), 0);

	struct Case
	{
		const char * file;
		bool read;
		size_t bytes;
	};

	const std::vector< Case > cases{
		{"triangle.glb", true, glb.size()},
		{"empty.glb", true, 0},
		{"missing.glb", false, 0},
		{"folder.glb", false, 0},
		{"fifo.glb", false, 0},
	};

	for ( const auto & testCase : cases )
	{
		GLTF::UninitializedBytes bytes;
		ASSERT_EQ(GLTF::readModelFile(scratch.path() / testCase.file, bytes), testCase.read) << testCase.file;

		if ( testCase.read )
		{
			EXPECT_EQ(bytes.size(), testCase.bytes) << testCase.file;
		}
	}

	GLTF::UninitializedBytes bytes;
	ASSERT_TRUE(GLTF::readModelFile(scratch.path() / "triangle.glb", bytes));
	EXPECT_TRUE(std::ranges::equal(bytes, glb));
	const auto * first = bytes.data();
	const auto parsed = GLTF::parse(std::move(bytes), scratch.path(), true, "triangle.glb");
	ASSERT_TRUE(parsed.has_value());
	EXPECT_TRUE(std::ranges::equal(parsed->gltf->bufferBytes(0), Triangle{}.buffer));
	EXPECT_EQ(parsed->gltf->bufferBytes(0).data(), first + *parsed->gltf->binaryChunkOffset);
}

/* What one model file may cost is bounded before anything is allocated on it: a file above the cap, sparse ones of
 * 6 and 64 GiB included, is refused at once, and a GLB's header is read before its body, whose declared length alone
 * is read. */
TEST(GLTFParserTest, AModelFileAboveTheCapOrWithARefusedGLBHeaderIsNotRead)
{
	const Tests::ScratchDirectory scratch;
	const Tests::TraceCapture traces;
	const auto glb = Triangle{}.glb();
	const auto write = [&scratch] (const char * file, const std::vector< std::byte > & bytes) {
		Base::IO::filePutContents(scratch.path() / file, bytes, false, true);

		return scratch.path() / file;
	};

	/* A GLB followed by bytes it does not declare, one that declares more than the file holds, one of another magic. */
	auto padded = glb;
	padded.resize(glb.size() + 100, std::byte{0x55});
	auto overlong = glb;
	const uint32_t more = static_cast< uint32_t >(glb.size() + 1);
	std::memcpy(overlong.data() + 8, &more, sizeof(more));
	auto foreign = glb;
	foreign[0] = std::byte{'x'};

	GLTF::UninitializedBytes bytes;
	ASSERT_TRUE(GLTF::readModelFile(write("padded.GLB", padded), bytes));
	EXPECT_TRUE(std::ranges::equal(bytes, glb)) << "only the declared bytes are read";

	const auto overlongPath = write("overlong.glb", overlong);
	EXPECT_FALSE(GLTF::readModelFile(overlongPath, bytes));
	EXPECT_TRUE(traces.anyContains("The GLB '" + overlongPath.string() + "' is refused before its body is read : its header declares " + std::to_string(more) + " bytes where the file holds " + std::to_string(glb.size()) + " !"));

	const auto foreignPath = write("foreign.glb", foreign);
	EXPECT_FALSE(GLTF::readModelFile(foreignPath, bytes));
	EXPECT_TRUE(traces.anyContains("The GLB '" + foreignPath.string() + "' is refused before its body is read : the file is not a GLB container of version 2 !"));

	/* The cap itself, given and by default. */
	const auto small = write("small.glb", glb);
	EXPECT_FALSE(GLTF::readModelFile(small, bytes, glb.size() - 1));
	EXPECT_TRUE(traces.anyContains("The glTF '" + small.string() + "' is " + std::to_string(glb.size()) + " bytes, above the cap of " + std::to_string(glb.size() - 1) + " bytes (Core/Import/GLTFMaxFileSize), refused !"));
	EXPECT_TRUE(GLTF::readModelFile(small, bytes, glb.size()));

	for ( const auto & [file, size] : {std::pair{"huge.glb", uint64_t{64} << 30U}, std::pair{"large.gltf", uint64_t{6} << 30U}} )
	{
		const auto path = scratch.path() / file;
		ASSERT_EQ(::truncate(write(file, {}).c_str(), static_cast< off_t >(size)), 0) << file;

		EXPECT_FALSE(GLTF::readModelFile(path, bytes)) << file;
		EXPECT_TRUE(traces.anyContains("The glTF '" + path.string() + "' is " + std::to_string(size) + " bytes, above the cap of 1073741824 bytes")) << file;
	}
}

/*
 * A model file costs its size to read and parse, not a copy more, whatever it holds: a 32 MiB glTF raises the peak
 * resident memory by less than 1.25 times its size while it is read and parsed as the loader does. The text was copied
 * into a padded buffer for the parse, which doubled the cost (2.2 GB for a 1000 MiB file under the 1 GiB cap); the
 * parser copied each string value it met, which doubled the cost of a file holding one large string; a data URI was
 * copied, decoded aside, then copied again (3.5 times the file).
 */
TEST(GLTFParserTest, AModelFileCostsItsSizeToReadAndParse)
{
	struct Case
	{
		const char * label;
		/* The text before and after the filler, and the filler's block (repeated to Filler bytes). */
		std::string head;
		std::string tail;
		std::string block;
		/* The bytes of the buffer the document holds once parsed. */
		uint64_t buffer;
	};

	constexpr uint64_t Filler{uint64_t{32} << 20U};
	/* 32 MiB of base64 text decode to 24 MiB. */
	constexpr uint64_t Decoded{Filler / 4 * 3};
	const std::string assetMember{R"("asset": {"version": "2.0", "generator": "spacious"},)"};
	const std::string scenes{R"("scenes": [{"nodes": []}], "scene": 0})"};
	const std::vector< Case > cases{
		/* White space between members, which the parser's tape does not grow on. */
		{"white space", "{" + assetMember, scenes, std::string(1024, ' '), 0},
		/* One string member the reader does not know. */
		{"one large string", "{" + assetMember + R"("extras": {"notes": ")", R"("}, )" + scenes, std::string(1024, 'a'), 0},
		/* Many strings of a kilobyte the reader does not know. */
		{"many strings", "{" + assetMember + R"("extras": {"notes": [)", R"("last"]}, )" + scenes, "\"" + std::string(1000, 'a') + "\", ", 0},
		/* An image embedded as a base64 data URI, read later where the file's text holds it. */
		{"an image's data URI", "{" + assetMember + R"("images": [{"uri": "data:image/png;base64,)", R"("}], )" + scenes, std::string(1024, 'A'), 0},
		/* A buffer embedded as a base64 data URI, decoded where the file's text holds it. */
		{"a data URI", "{" + assetMember + R"("buffers": [{"byteLength": )" + std::to_string(Decoded) + R"(, "uri": "data:application/octet-stream;base64,)", R"("}], )" + scenes, std::string(1024, 'A'), Decoded},
	};

	for ( const auto & testCase : cases )
	{
		const Tests::ScratchDirectory scratch;
		const auto path = scratch.path() / "spacious.gltf";
		{
			std::ofstream file{path, std::ios::binary};
			file << testCase.head;
			for ( uint64_t written = 0; written < Filler; written += testCase.block.size() )
			{
				file << testCase.block;
			}

			file << testCase.tail;
			ASSERT_TRUE(file.good()) << testCase.label;
		}

		/*
		 * The peak is reset to what the process holds now (Linux 4.0 on), so that it measures this read and parse alone;
		 * the free memory earlier cases left resident is handed back first, else its reuse would not show.
		 */
		::malloc_trim(0);
		ASSERT_TRUE(static_cast< bool >(std::ofstream{"/proc/self/clear_refs"} << "5")) << "the peak resident size cannot be reset";
		const auto before = Tests::processStatusBytes("VmHWM");
		ASSERT_GT(before, 0U);

		GLTF::UninitializedBytes bytes;
		ASSERT_TRUE(GLTF::readModelFile(path, bytes)) << testCase.label;
		const auto size = bytes.size();
		EXPECT_EQ(size, std::filesystem::file_size(path)) << testCase.label;
		const auto asset = GLTF::parse(std::move(bytes), scratch.path(), false, "spacious.gltf");
		ASSERT_TRUE(asset.has_value()) << testCase.label;
		EXPECT_EQ(asset->gltf->scenes.size(), 1U) << testCase.label;
		const auto peak = Tests::processStatusBytes("VmHWM") - before;

		if ( testCase.buffer != 0 )
		{
			ASSERT_EQ(asset->gltf->buffers.size(), 1U) << testCase.label;
			/* "AAAA" decodes to three zeros. */
			const auto buffer = asset->gltf->bufferBytes(0);
			EXPECT_EQ(buffer.size(), testCase.buffer) << testCase.label;
			EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [] (std::byte value) { return value == std::byte{0}; })) << testCase.label;
		}

#if defined(__SANITIZE_ADDRESS__)
		/* AddressSanitizer's red zones and the quarantine of freed blocks hold up to about 1.25 of the file beside it (2.25
		 * times measured on a loaded machine): a second copy of the text would take more than 3. */
		constexpr double PeakBound{2.75};
#elif defined(__SANITIZE_THREAD__)
		/* ThreadSanitizer keeps a shadow of four times the bytes the file is read into (the read writes them): a second
		 * copy of the text would take five times more again. */
		constexpr double PeakBound{6.25};
#else
		constexpr double PeakBound{1.25};
#endif
		EXPECT_LT(static_cast< double >(peak), PeakBound * static_cast< double >(size)) << testCase.label << ": peak " << peak << " bytes for a file of " << size << " (" << static_cast< double >(peak) / static_cast< double >(size) << " times)";
		EXPECT_GT(peak, size / 2) << testCase.label << ": the file was not read whole";
	}
}

/* The large string values kept out of the parse read as the parser would have read them: their escapes decoded, the
 * values beside them untouched, and a value that is not valid JSON text refused. */
TEST(GLTFParserTest, LargeStringValuesReadAsTheParserReadsThem)
{
	const std::string large(GLTF::Internal::LiftedStringBytes + 1, 'x');
	const auto parseText = [] (const std::string & text) {
		return GLTF::parse(Tests::GLTFTesting::bytesOf(text), "/nowhere", false, "large.gltf");
	};

	/* Escapes in a large name; a short name that starts with an escaped NUL beside it; a large unknown member. */
	const auto escaped = parseText(R"({"asset": {"version": "2.0", "extras": ")" + large + R"("}, "meshes": [{"name": "\u00e9\ud83d\ude00\n\"\\\/)" + large +
		R"(", "primitives": []}, {"name": "\u00001", "primitives": []}], "scenes": [{"name": "S"}]})");
	ASSERT_TRUE(escaped.has_value());
	ASSERT_EQ(escaped->gltf->meshes.size(), 2U);
	EXPECT_EQ(escaped->gltf->meshes[0].name, "\u00e9\U0001F600\n\"\\/" + large);
	EXPECT_EQ(escaped->gltf->meshes[1].name, std::string("\0" "1", 2));
	EXPECT_EQ(escaped->gltf->scenes.at(0).name, "S");

	/* A large data URI decodes where the text lies when the document holds it (else aside), its buffer keeping only its
	 * header; what it decodes to is whatever its place in the text. */
	const auto base64 = "AAEC/w" + std::string(4 * (GLTF::Internal::LiftedStringBytes / 4), 'A') + "==";
	const std::vector< std::byte > expected{std::byte{0x00}, std::byte{0x01}, std::byte{0x02}, std::byte{0xFF}};

	for ( const auto * header : {"data:application/octet-stream;base64,", "data:;base64,", "data:a;base64,", "data:ab;base64,"} )
	{
		const auto document = R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 4, "uri": ")" + std::string{header} + base64 + R"("}]})";
		const auto bytes = Tests::GLTFTesting::bytesOf(document);
		const auto held = parseText(document);
		const auto aside = GLTF::parse(std::span< const std::byte >{bytes}, "/nowhere", false, "large.gltf");

		for ( const auto * embedded : {&held, &aside} )
		{
			ASSERT_TRUE(embedded->has_value()) << header;
			EXPECT_EQ((*embedded)->gltf->buffers.at(0).uri, header);
			const auto read = (*embedded)->gltf->bufferBytes(0);
			EXPECT_EQ(std::vector< std::byte >(read.begin(), read.end()), expected) << header;
			/* The accessors' values stay aligned as the file's bytes are. */
			EXPECT_EQ(reinterpret_cast< uintptr_t >(read.data()) % 4, 0U) << header;
		}

		EXPECT_TRUE(held->gltf->buffers.at(0).bytes.empty()) << header << ": decoded aside";
		EXPECT_FALSE(aside->gltf->buffers.at(0).bytes.empty()) << header;
	}

	/* A data URI shorter than its byteLength is refused, in place as aside. */
	{
		const Tests::TraceCapture capture;
		EXPECT_FALSE(parseText(R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 999999, "uri": "data:;base64,)" + base64 + R"("}]})").has_value());
		EXPECT_TRUE(capture.anyContains("The buffer #0 of 'large.gltf' ('data:;base64,') is missing or shorter than its 999999 bytes, refused !"));
	}

	/* Text the parser refuses: a raw control character, a bad escape, a lone surrogate, a byte that is not UTF-8. */
	for ( const auto & bad : {large + "\t", large + R"(\q)", large + R"(\udc00)", large + "\xff"} )
	{
		const Tests::TraceCapture capture;
		EXPECT_FALSE(parseText(R"({"asset": {"version": "2.0", "extras": ")" + bad + R"("}})").has_value());
		EXPECT_TRUE(capture.anyContains("is not valid JSON text")) << bad.substr(large.size());
	}
}

/* A JSON text of more values than the parser may hold is refused before the parse allocates for them (its tape and
 * index cost 13 times a text of small numbers: 1.25 GB for 100 MB); the commas and brackets of strings do not count. */
TEST(GLTFParserTest, AJSONTextOfTooManyValuesIsRefusedBeforeItIsParsed)
{
	struct Case
	{
		const char * text;
		uint64_t values;
	};

	const std::vector< Case > cases{
		{"[0,0,0]", 5},
		{R"({"a,[{": "x,[{,", "b": [1,2]})", 7},
		/* An escaped quote does not end its string; an escaped backslash before a quote does. */
		{R"({"a\",[": "\\", "c": 1})", 4},
		{R"([0, "abc,,,)", 4},
		{"", 1},
	};

	for ( const auto & testCase : cases )
	{
		GLTF::Internal::LiftedText lifted;
		std::string error;
		EXPECT_TRUE(GLTF::Internal::liftLargeStrings(testCase.text, lifted, error)) << testCase.text;
		EXPECT_EQ(lifted.values, testCase.values) << testCase.text;
	}

	const std::string text{R"({"asset": {"version": "2.0"}, "extras": [0,0,0,0]})"};
	std::string error;
	GLTF::Document refused;
	EXPECT_FALSE(GLTF::Internal::readDocument(text, text.size(), refused, error, 10));
	EXPECT_EQ(error, "the JSON text holds some 11 values, more than the 10 a glTF may hold, refused before it is parsed");
	GLTF::Document accepted;
	EXPECT_TRUE(GLTF::Internal::readDocument(text, text.size(), accepted, error, 11)) << error;
}

/* The scan that counts a text's values and finds its large strings (sixteen bytes at a time) agrees with a plain
 * character-by-character reading on random texts of quotes, escapes, separators and runs of all lengths. */
TEST(GLTFParserTest, TheTextScanAgreesWithAPlainReading)
{
	struct Reading
	{
		uint64_t values{1};
		std::vector< std::string_view > strings;
	};

	const auto plainReading = [] (std::string_view text) {
		Reading reading;
		size_t liftedBytes = 0;
		size_t placeholderBytes = 0;

		for ( size_t index = 0; index < text.size(); )
		{
			const auto character = text[index];

			if ( character != '"' )
			{
				reading.values += static_cast< uint64_t >(character == ',') + 2 * static_cast< uint64_t >(character == '[' || character == '{');
				++index;

				continue;
			}

			auto end = index + 1;

			while ( end < text.size() && text[end] != '"' )
			{
				end += text[end] == '\\' ? 2 : 1;
			}

			if ( end >= text.size() )
			{
				break;
			}

			const auto raw = text.substr(index + 1, end - index - 1);
			auto next = end + 1;

			while ( next < text.size() && text[next] == ' ' )
			{
				++next;
			}

			if ( raw.size() >= GLTF::Internal::LiftedStringBytes && (next >= text.size() || text[next] != ':') )
			{
				placeholderBytes += 6 + std::to_string(reading.strings.size()).size();
				reading.strings.push_back(raw);
				liftedBytes += raw.size();
			}

			index = end + 1;
		}

		/* Lifted only when the copy of the rest is smaller. */
		if ( liftedBytes <= text.size() - liftedBytes + placeholderBytes )
		{
			reading.strings.clear();
		}

		return reading;
	};

	std::mt19937 generator{2027};
	const std::string alphabet{"\"\\,[{: a"};
	std::uniform_int_distribution< size_t > pick{0, alphabet.size() - 1};
	std::uniform_int_distribution< int > runLength{0, 700};
	int liftingRounds = 0;

	for ( int round = 0; round < 300; ++round )
	{
		std::string text;

		while ( text.size() < 4000 )
		{
			const auto character = alphabet[pick(generator)];

			/* A backslash escapes a quote or a backslash: the lifted strings stay valid JSON text. */
			if ( character == '\\' )
			{
				text += pick(generator) % 2 == 0 ? "\\\"" : "\\\\";
			}
			else if ( character == 'a' )
			{
				text.append(static_cast< size_t >(runLength(generator)), 'a');
			}
			else
			{
				text += character;
			}
		}

		GLTF::Internal::LiftedText lifted;
		std::string error;
		ASSERT_TRUE(GLTF::Internal::liftLargeStrings(text, lifted, error)) << error;
		const auto expected = plainReading(text);
		ASSERT_EQ(lifted.values, expected.values) << "round " << round;
		ASSERT_EQ(lifted.strings, expected.strings) << "round " << round;
		liftingRounds += expected.strings.empty() ? 0 : 1;
	}

	/* Both outcomes met: texts lifted and texts parsed whole. */
	EXPECT_GT(liftingRounds, 30);
	EXPECT_LT(liftingRounds, 270);
}

TEST(GLTFParserTest, EveryTruncationOfASampleGLBIsRefused)
{
	const auto path = Tests::GLTFTesting::samples() / "BoxTextured-glTF-Binary" / "BoxTextured.glb";
	std::vector< std::byte > bytes;
	ASSERT_TRUE(Base::IO::fileGetContents(path, bytes)) << path;
	ASSERT_TRUE(GLTF::parse(bytes, path.parent_path(), true, "whole").has_value());
	const Tests::TraceCapture capture;

	for ( size_t length = 0; length < bytes.size(); ++length )
	{
		/* A copy of exactly the length, so that a read past it is seen by the address sanitizer. */
		const std::vector< std::byte > truncated(bytes.begin(), bytes.begin() + static_cast< std::ptrdiff_t >(length));

		EXPECT_FALSE(GLTF::parse(truncated, path.parent_path(), true, "truncated").has_value()) << length;
		EXPECT_FALSE(GLTF::parse(std::vector< std::byte >{truncated}, path.parent_path(), true, "truncated").has_value()) << length;
		EXPECT_FALSE(GLTF::parse(GLTF::UninitializedBytes{truncated.begin(), truncated.end()}, path.parent_path(), true, "truncated").has_value()) << length;
	}
}

TEST(GLTFParserTest, RandomDamageNeverCrashesTheImport)
{
	const auto path = Tests::GLTFTesting::samples() / "BoxTextured-glTF-Binary" / "BoxTextured.glb";
	std::vector< std::byte > bytes;
	ASSERT_TRUE(Base::IO::fileGetContents(path, bytes));
	std::mt19937 random{20261220};
	const Tests::TraceCapture capture;
	size_t accepted = 0;

	for ( int round = 0; round < 3000; ++round )
	{
		auto damaged = bytes;
		const auto changes = 1 + random() % 4;

		for ( uint32_t change = 0; change < changes; ++change )
		{
			/* Digits of the JSON text matter most: they are the counts, offsets and indices. */
			const auto at = random() % damaged.size();
			damaged[at] = random() % 2 == 0 ? static_cast< std::byte >(random() % 256) : static_cast< std::byte >('0' + random() % 10);
		}

		/* Read in place (from either kind of storage) or copied, the same bytes are accepted or refused alike. */
		auto asset = GLTF::parse(damaged, path.parent_path(), true, "damaged");
		auto handed = GLTF::parse(std::vector< std::byte >{damaged}, path.parent_path(), true, "damaged");
		auto read = GLTF::parse(GLTF::UninitializedBytes{damaged.begin(), damaged.end()}, path.parent_path(), true, "damaged");
		EXPECT_EQ(asset.has_value(), handed.has_value()) << "round " << round;
		EXPECT_EQ(asset.has_value(), read.has_value()) << "round " << round;

		for ( auto * parsed : {&asset, &handed, &read} )
		{
			if ( *parsed )
			{
				LoaderOptions options;
				GLTF::analyse(**parsed, "glTF:damaged/", options, "damaged");
				GLTF::releaseBuffers(**parsed);
			}
		}

		accepted += asset ? 1 : 0;
	}

	/* Damage that leaves a valid file (in an image's bytes, a name) is analysed like any file. */
	EXPECT_GT(accepted, 0U);
}

TEST(GLTFParserTest, AMeshoptViewThatFailsToDecodeReadsAsZerosOnce)
{
	const Tests::ScratchDirectory scratch;
	Triangle triangle;
	/* The positions' bytes are no meshopt stream: their first byte is not a vertex codec header. */
	triangle.document["bufferViews"][2] = meshoptView("ATTRIBUTES", "", 4, 3);
	auto outcome = parseWritten(triangle, scratch.path());
	ASSERT_TRUE(outcome.asset.has_value());
	auto & asset = *outcome.asset;
	const Tests::TraceCapture capture;

	const auto first = GLTF::bufferView(asset, 2);
	const auto second = GLTF::bufferView(asset, 2);

	ASSERT_EQ(first.size(), 12U);
	EXPECT_TRUE(std::all_of(first.begin(), first.end(), [] (std::byte value) { return value == std::byte{0}; }));
	EXPECT_EQ(second.data(), first.data());
	EXPECT_TRUE(GLTF::buffersFailed(asset));
	EXPECT_EQ(capture.count(Base::Severity::Error, GLTF::TracerTag, "Unable to decode the meshopt-compressed buffer view 2 !"), 1U);

	/* An uncompressed view is served from its buffer until the buffers are released. */
	EXPECT_EQ(GLTF::bufferView(asset, 1).size(), 6U);
	GLTF::releaseBuffers(asset);
	EXPECT_TRUE(GLTF::bufferView(asset, 1).empty());
	EXPECT_FALSE(GLTF::buffersFailed(asset));
}
