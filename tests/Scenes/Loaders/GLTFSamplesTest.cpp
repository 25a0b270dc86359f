#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Scenes/Loaders/GLTFTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;
using Ovl::Tests::GLTFTesting::samples;

namespace
{
	/** @brief A sample parsed and analysed as the loader does, with what it traced. */
	struct Import
	{
		std::optional< GLTF::Asset > asset;
		bool analysed{false};
		std::vector< std::string > messages;

		[[nodiscard]]
		bool
		traced (std::string_view fragment) const
		{
			return std::any_of(messages.begin(), messages.end(), [fragment] (const auto & message) { return message.find(fragment) != std::string::npos; });
		}
	};

	Import
	import (const std::filesystem::path & relative)
	{
		const Tests::TraceCapture capture;
		Import result;
		result.asset = Tests::GLTFTesting::parseFile(samples() / relative);

		if ( result.asset )
		{
			result.analysed = GLTF::analyse(*result.asset, "glTF:" + (samples() / relative).replace_extension().lexically_normal().string() + "/", LoaderOptions{}, relative.string());
		}

		for ( const auto & entry : capture.entries() )
		{
			result.messages.push_back(entry.message);
		}

		return result;
	}

	/** @brief The faces "assimp info" counts in a file read raw (no post-processing drops degenerate triangles). */
	std::optional< uint64_t >
	assimpFaces (const std::filesystem::path & file, const Tests::ScratchDirectory & scratch)
	{
		const auto report = scratch.path() / "assimp-info.txt";

		if ( Tests::runTool({"assimp", "info", file.string(), "-r"}, report) != 0 )
		{
			return std::nullopt;
		}

		std::istringstream text{Tests::ScratchDirectory::read(report)};
		std::string line;

		while ( std::getline(text, line) )
		{
			if ( line.starts_with("Faces:") )
			{
				return std::stoull(line.substr(6));
			}
		}

		return std::nullopt;
	}

	/**
	 * @brief Checks that every triangle primitive's vertices in its mesh's shape span its POSITION accessor's min and max,
	 * within a fraction of the primitive's largest extent, and that each shape's bounds are those of its vertices; the shapes' triangle total.
	 */
	uint64_t
	checkPrimitiveBounds (const GLTF::Asset & asset, float tolerance, const std::string & file)
	{
		const auto & document = *asset.gltf;
		uint64_t shapeTriangles = 0;

		for ( size_t meshIndex = 0; meshIndex < document.meshes.size(); ++meshIndex )
		{
			const auto & shape = asset.meshes[meshIndex].shape;
			EXPECT_NE(shape, nullptr) << file << " mesh " << meshIndex;

			if ( shape == nullptr )
			{
				continue;
			}

			shapeTriangles += shape->triangles().size();
			uint64_t base = 0;

			/* The bounds gathered as the vertices were read are those the shape computes from its own vertices. */
			auto recomputed = *shape;
			recomputed.updateProperties();
			EXPECT_EQ(shape->boundingBox().minimum, recomputed.boundingBox().minimum) << file << " mesh " << meshIndex;
			EXPECT_EQ(shape->boundingBox().maximum, recomputed.boundingBox().maximum) << file << " mesh " << meshIndex;
			EXPECT_EQ(shape->boundingSphere().centre, recomputed.boundingSphere().centre) << file << " mesh " << meshIndex;
			EXPECT_EQ(shape->boundingSphere().radius, recomputed.boundingSphere().radius) << file << " mesh " << meshIndex;

			for ( const auto & primitive : document.meshes[meshIndex].primitives )
			{
				if ( primitive.mode != 4 )
				{
					continue;
				}

				const auto & positions = document.accessors[*primitive.attribute("POSITION")];
				EXPECT_EQ(positions.min.size(), 3U) << file;

				if ( positions.min.size() != 3 || positions.max.size() != 3 )
				{
					continue;
				}

				/* The bounds are in the accessor's components: normalised integers decode to [-1, 1] or [0, 1]. */
				const auto decoded = [&positions] (double value) {
					if ( !positions.normalized )
					{
						return value;
					}

					switch ( positions.componentType )
					{
						case 5120 : return std::max(value / 127.0, -1.0);
						case 5121 : return value / 255.0;
						case 5122 : return std::max(value / 32767.0, -1.0);
						case 5123 : return value / 65535.0;
						default : return value;
					}
				};

				double largestExtent = 1.0;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					largestExtent = std::max(largestExtent, decoded(positions.max[axis]) - decoded(positions.min[axis]));
				}

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					float low = INFINITY;
					float high = -INFINITY;

					for ( uint64_t vertex = base; vertex < base + positions.count; ++vertex )
					{
						low = std::min(low, shape->vertices()[vertex].position[axis]);
						high = std::max(high, shape->vertices()[vertex].position[axis]);
					}

					EXPECT_NEAR(low, decoded(positions.min[axis]), tolerance * largestExtent) << file << " mesh " << meshIndex << " axis " << axis;
					EXPECT_NEAR(high, decoded(positions.max[axis]), tolerance * largestExtent) << file << " mesh " << meshIndex << " axis " << axis;
				}

				base += positions.count;
			}
		}

		return shapeTriangles;
	}

	/** @brief The sum, over a document's triangle primitives, of their index counts (or vertex counts) divided by 3. */
	uint64_t
	documentTriangles (const GLTF::Document & document)
	{
		uint64_t total = 0;

		for ( const auto & mesh : document.meshes )
		{
			for ( const auto & primitive : mesh.primitives )
			{
				if ( primitive.mode == 4 && primitive.attribute("POSITION") )
				{
					total += (primitive.indices ? document.accessors[*primitive.indices].count : document.accessors[*primitive.attribute("POSITION")].count) / 3;
				}
			}
		}

		return total;
	}
}

TEST(GLTFSamplesTest, AssimpSamplesAreReadOrRefusedWithTheirReason)
{
	struct Case
	{
		const char * file;
		bool parses;
		bool meshesValid;
		std::vector< const char * > messages;
	};

	const std::vector< Case > cases{
		{"RecursiveNodes/RecursiveNodes.gltf", false, false, {"has an invalid node hierarchy, refused : 2 node(s) form a cycle."}},
		{"MissingBin/BoxTextured.gltf", false, false, {"is missing or shorter than its"}},
		{"IndexOutOfRange/IndexOutOfRange.gltf", true, false, {"could not be read"}},
		{"IndexOutOfRange/AllIndicesOutOfRange.gltf", true, false, {"could not be read"}},
		{"TestNoRootNode/NoScene.gltf", true, true, {"Default scene index is out of range !"}},
		{"BoxTextured-glTF-techniqueWebGL/BoxTextured.gltf", false, false, {"Required extension(s) this loader does not support : KHR_technique_webgl."}},
		{"wrongTypes/badArray.gltf", false, false, {"meshes[0].primitives is not an array"}},
		{"wrongTypes/badExtension.gltf", false, false, {"extensions.KHR_texture_transform is not an object"}},
		{"wrongTypes/badNumber.gltf", false, false, {"materials[0].normalTexture lacks its 'index'"}},
		{"wrongTypes/badObject.gltf", false, false, {"materials[0].pbrMetallicRoughness is not an object"}},
		{"wrongTypes/badString.gltf", false, false, {"name is not a string"}},
		{"wrongTypes/badUint.gltf", false, false, {"index is not an unsigned integer"}},
		{"BoxTextured-glTF/BoxTextured.gltf", true, true, {}},
		{"BoxTextured-glTF-Embedded/BoxTextured.gltf", true, true, {}},
		{"BoxTextured-glTF-Binary/BoxTextured.glb", true, true, {}},
		{"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", true, true, {}},
		{"draco/2CylinderEngine.gltf", true, true, {"Decoded 34 Draco-compressed primitive bitstream(s)."}},
		{"simple_skin/simple_skin.gltf", true, true, {}},
		{"cameras/Cameras.gltf", true, true, {}},
		{"textureTransform/TextureTransformTest.gltf", true, true, {}},
		{"ClearCoat-glTF/ClearCoatTest.gltf", true, true, {}},
	};

	for ( const auto & testCase : cases )
	{
		const auto result = import(testCase.file);

		EXPECT_EQ(result.asset.has_value(), testCase.parses) << testCase.file << ": " << (result.messages.empty() ? "" : result.messages.front());

		if ( result.asset )
		{
			EXPECT_TRUE(result.analysed) << testCase.file;
			EXPECT_EQ(result.asset->allMeshesValid, testCase.meshesValid) << testCase.file;
		}

		for ( const auto * message : testCase.messages )
		{
			EXPECT_TRUE(result.traced(message)) << testCase.file << " lacks \"" << message << "\"";
		}
	}

	/* The file without a scene keeps what it describes but has no node. */
	const auto noScene = import("TestNoRootNode/NoScene.gltf");
	ASSERT_TRUE(noScene.asset.has_value());
	EXPECT_TRUE(noScene.asset->sceneData.nodes.empty());
	EXPECT_TRUE(noScene.asset->sceneData.rootNodes.empty());
}

TEST(GLTFSamplesTest, OnlyTriangleListsMakeShapes)
{
	/* Mesh_PrimitiveMode: 06 and 13 to 15 are triangle lists; the others points, lines, strips and fans. */
	for ( int index = 0; index < 16; ++index )
	{
		char file[96];
		std::snprintf(file, sizeof(file), "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_%02d.gltf", index);
		const auto result = import(file);
		const bool triangles = index == 6 || index >= 13;

		ASSERT_TRUE(result.asset.has_value()) << file;
		EXPECT_EQ(result.asset->allMeshesValid, triangles) << file;
		EXPECT_EQ(result.traced("has no valid triangle primitives, using default."), !triangles) << file;
	}
}

TEST(GLTFSamplesTest, ShapesKeepEveryPrimitivesBoundsAndTriangleCount)
{
	const Tests::ScratchDirectory scratch;

	struct Case
	{
		const char * file;
		/* A fraction of the primitive's largest extent: Draco quantises positions over it (11 bits in this file). */
		float tolerance;
		uint64_t triangles;
	};

	const std::vector< Case > cases{
		{"BoxTextured-glTF-Binary/BoxTextured.glb", 1e-6F, 12},
		{"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 1e-5F, 0},
		{"draco/2CylinderEngine.gltf", 1.0F / 1024.0F, 65311},
		{"simple_skin/simple_skin.gltf", 1e-6F, 0},
		{"cameras/Cameras.gltf", 1e-6F, 0},
		{"ClearCoat-glTF/ClearCoatTest.gltf", 1e-5F, 0},
	};

	for ( const auto & testCase : cases )
	{
		const auto result = import(testCase.file);
		ASSERT_TRUE(result.asset.has_value()) << testCase.file;
		const auto & document = *result.asset->gltf;
		const auto shapeTriangles = checkPrimitiveBounds(*result.asset, testCase.tolerance, testCase.file);

		EXPECT_EQ(shapeTriangles, documentTriangles(document)) << testCase.file;

		if ( testCase.triangles != 0 )
		{
			EXPECT_EQ(shapeTriangles, testCase.triangles) << testCase.file;
		}

		/* assimp reads the same file on its own. */
		const auto independent = assimpFaces(samples() / testCase.file, scratch);
		ASSERT_TRUE(independent.has_value()) << "assimp info " << testCase.file;
		EXPECT_EQ(shapeTriangles, *independent) << testCase.file;
	}
}

TEST(GLTFSamplesTest, CamerasLightsAndNodesAreDescribed)
{
	const auto cameras = import("cameras/Cameras.gltf");
	ASSERT_TRUE(cameras.asset.has_value());
	const auto & sceneData = cameras.asset->sceneData;
	ASSERT_EQ(sceneData.cameras.size(), 2U);
	EXPECT_NEAR(sceneData.cameras[0].fieldOfView, 40.107044F, 1e-4F);
	EXPECT_FLOAT_EQ(sceneData.cameras[0].aspectRatio, 1.0F);
	EXPECT_FLOAT_EQ(sceneData.cameras[0].nearDistance, 0.01F);
	EXPECT_FLOAT_EQ(sceneData.cameras[0].farDistance, 100.0F);
	EXPECT_FALSE(sceneData.cameras[0].orthographic);
	EXPECT_TRUE(sceneData.cameras[1].orthographic);
	EXPECT_FLOAT_EQ(sceneData.cameras[1].xMagnification, 1.0F);
	EXPECT_FLOAT_EQ(sceneData.cameras[1].yMagnification, 1.0F);
	EXPECT_FLOAT_EQ(sceneData.cameras[1].fieldOfView, 0.0F);

	ASSERT_EQ(sceneData.nodes.size(), 3U);
	const auto prefix = "glTF:" + (samples() / "cameras/Cameras").string() + "/Node/";
	EXPECT_EQ(sceneData.nodes[0].name, prefix + "0");
	EXPECT_EQ(sceneData.nodes[0].meshIndex, 0U);
	EXPECT_EQ(sceneData.nodes[1].cameraIndex, 0U);
	EXPECT_EQ(sceneData.nodes[2].cameraIndex, 1U);
	EXPECT_FLOAT_EQ(sceneData.nodes[1].frame.position()[2], 3.0F);

	/* The first node turns about X by 2 acos(0.92375): its upward axis leans that far from Y. */
	const auto angle = 2.0F * std::acos(0.92375F);
	const auto upward = sceneData.nodes[0].frame.upwardVector();
	EXPECT_NEAR(upward[1], std::cos(angle), 2e-3F);
	EXPECT_NEAR(std::abs(upward[2]), std::sin(angle), 2e-3F);
}

TEST(GLTFSamplesTest, GltfpackCompressedFilesKeepTheirCountsAndBounds)
{
	const Tests::ScratchDirectory scratch;

	for ( const auto * file : {"BoxTextured-glTF-Binary/BoxTextured.glb", "2CylinderEngine-glTF-Binary/2CylinderEngine.glb"} )
	{
		const auto original = import(file);
		ASSERT_TRUE(original.asset.has_value()) << file;
		const auto originalTriangles = documentTriangles(*original.asset->gltf);

		/* gltfpack -c: meshopt-compressed views (EXT_meshopt_compression) and quantised attributes. */
		for ( const auto * output : {"packed.glb", "packed.gltf"} )
		{
			const auto packed = scratch.path() / output;
			ASSERT_EQ(Tests::runTool({"gltfpack", "-i", (samples() / file).string(), "-o", packed.string(), "-c"}), 0) << file;
			const Tests::TraceCapture capture;
			auto asset = Tests::GLTFTesting::parseFile(packed);
			ASSERT_TRUE(asset.has_value()) << file << " " << output;
			ASSERT_TRUE(GLTF::analyse(*asset, "glTF:packed/", LoaderOptions{}, packed.string()));

			EXPECT_FALSE(GLTF::buffersFailed(*asset)) << file;
			EXPECT_FALSE(asset->meshoptCache->decoded.empty()) << file;
			EXPECT_TRUE(asset->allMeshesValid) << file;
			/* Quantised positions are integers: their bounds are exact. gltfpack drops degenerate triangles, which the
			 * box has none of. */
			const auto triangles = checkPrimitiveBounds(*asset, 0.0F, packed.string());
			EXPECT_EQ(triangles, documentTriangles(*asset->gltf)) << file;
			EXPECT_TRUE(std::string_view{file}.find("Box") == std::string_view::npos || triangles == originalTriangles) << file;
			EXPECT_LE(triangles, originalTriangles) << file;

			GLTF::releaseBuffers(*asset);
			EXPECT_TRUE(capture.anyContains("MiB of decoded data from ")) << file;
			EXPECT_TRUE(GLTF::bufferView(*asset, 0).empty());
		}
	}
}

TEST(GLTFSamplesTest, DracoCountsMustMatchTheBitstreamBeforeAnythingIsSized)
{
	const Tests::ScratchDirectory scratch;
	const auto source = samples() / "draco";
	std::filesystem::copy_file(source / "2CylinderEngine.bin", scratch.path() / "2CylinderEngine.bin");
	std::string text;
	ASSERT_TRUE(Base::IO::fileGetContents(source / "2CylinderEngine.gltf", text));
	Json::Value document;
	ASSERT_TRUE(Json::Reader{}.parse(text, document));

	struct Case
	{
		const char * label;
		const char * attribute;
		Json::UInt64 count;
	};

	/* Counts no bytes back: the first as vertices, the second as indices (a multiple of 3 so that it makes triangles). */
	const std::vector< Case > cases{
		{"two billion vertices", "POSITION", Json::UInt64{1} << 31},
		{"three billion indices", "indices", Json::UInt64{3} << 30},
	};

	for ( const auto & testCase : cases )
	{
		auto damaged = document;
		auto & primitive = damaged["meshes"][0]["primitives"][0];

		if ( std::string_view{testCase.attribute} == "indices" )
		{
			damaged["accessors"][primitive["indices"].asInt()]["count"] = testCase.count;
		}
		else
		{
			/* Every attribute of the primitive keeps the POSITION count. */
			for ( const auto & name : primitive["attributes"].getMemberNames() )
			{
				damaged["accessors"][primitive["attributes"][name].asInt()]["count"] = testCase.count;
			}
		}

		const auto path = scratch.path() / "2CylinderEngine.gltf";
		ASSERT_TRUE(Base::IO::filePutContents(path, Json::FastWriter{}.write(damaged)));
		const Tests::TraceCapture capture;
		auto asset = Tests::GLTFTesting::parseFile(path);
		ASSERT_TRUE(asset.has_value()) << testCase.label;
		ASSERT_TRUE(GLTF::analyse(*asset, "glTF:draco/", LoaderOptions{}, path.string())) << testCase.label;

		EXPECT_FALSE(asset->allMeshesValid) << testCase.label;
		EXPECT_EQ(asset->meshes[0].shape, nullptr) << testCase.label;
		EXPECT_NE(asset->meshes[1].shape, nullptr) << testCase.label;
		EXPECT_TRUE(capture.anyContains("Mesh '" + damaged["meshes"][0]["name"].asString() + "' could not be read")) << testCase.label;
	}
}

/* glTF Transform's Draco and meshopt outputs decode to the same triangles within their quantisation; the same meshopt
 * writing with the vertex codec version 1, and colours stored with the COLOR filter (meshoptimizer's own encoders), are
 * refused at parse, naming what they use. The Khronos validator finds every output valid: what is refused is only what
 * this build cannot decode. */
TEST(GLTFSamplesTest, GltfTransformDracoAndMeshoptOutputsDecodeAndTheCodecVersionOneOrTheColorFilterAreRefused)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(Tests::GLTFTesting::gltfToolsInstalled(), "The glTF tools (scripts/setup.sh)");

	const Tests::ScratchDirectory scratch;
	const auto gltfTransform = (Tests::GLTFTesting::gltfTools() / "node_modules/.bin/gltf-transform").string();
	const auto meshoptScript = (Tests::GLTFTesting::gltfTools() / "meshopt.mjs").string();

	struct Case
	{
		const char * label;
		const char * file;
		std::function< std::vector< std::string > (const std::string &, const std::string &) > command;
		/* A fraction of the primitive's largest extent; negative: the file is refused. */
		float tolerance;
		/* The Draco encoder drops the degenerate triangles (as the package's Draco sample of the same engine has). */
		uint64_t triangles;
		const char * refusal;
	};

	const std::vector< Case > cases{
		/* Positions quantised over 14 bits of each primitive's extent (the command's default). */
		{"gltf-transform draco", "2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
			[&] (const auto & in, const auto & out) { return std::vector< std::string >{gltfTransform, "draco", in, out}; }, 1.0F / 8192.0F, 65311, nullptr},
		/* Positions quantised to normalised 16-bit integers (KHR_mesh_quantization): their bounds are the decoded bounds. */
		{"gltf-transform meshopt", "BoxTextured-glTF-Binary/BoxTextured.glb",
			[&] (const auto & in, const auto & out) { return std::vector< std::string >{gltfTransform, "meshopt", in, out}; }, 1e-6F, 12, nullptr},
		{"meshopt, vertex codec version 0", "BoxTextured-glTF-Binary/BoxTextured.glb",
			[&] (const auto & in, const auto & out) { return std::vector< std::string >{"node", meshoptScript, in, out, "0"}; }, 1e-6F, 12, nullptr},
		{"meshopt, vertex codec version 1", "BoxTextured-glTF-Binary/BoxTextured.glb",
			[&] (const auto & in, const auto & out) { return std::vector< std::string >{"node", meshoptScript, in, out, "1"}; }, -1.0F, 0,
			"uses the vertex codec version 1, which this build's meshoptimizer (0.18) does not decode."},
		/* Vertex colours stored with the COLOR filter of KHR_meshopt_compression (meshoptimizer's own filter encoder). */
		{"meshopt, COLOR filter", "BoxTextured-glTF-Binary/BoxTextured.glb",
			[&] (const auto & in, const auto & out) { return std::vector< std::string >{"node", meshoptScript, in, out, "color"}; }, -1.0F, 0,
			"uses the COLOR filter, which this build's meshoptimizer (0.18) does not decode."},
	};

	std::vector< std::filesystem::path > outputs;

	for ( size_t index = 0; index < cases.size(); ++index )
	{
		const auto & testCase = cases[index];
		const auto output = scratch.path() / ("output-" + std::to_string(index) + ".glb");
		ASSERT_EQ(Tests::runTool(testCase.command((samples() / testCase.file).string(), output.string())), 0) << testCase.label;
		outputs.push_back(output);

		const Tests::TraceCapture capture;
		auto asset = Tests::GLTFTesting::parseFile(output);

		if ( testCase.tolerance < 0.0F )
		{
			EXPECT_FALSE(asset.has_value()) << testCase.label;
			EXPECT_TRUE(capture.anyContains(testCase.refusal)) << testCase.label << ": " << (capture.entries().empty() ? std::string{"(nothing traced)"} : capture.entries().back().message);

			continue;
		}

		ASSERT_TRUE(asset.has_value()) << testCase.label;
		ASSERT_TRUE(GLTF::analyse(*asset, "glTF:transformed/", LoaderOptions{}, output.string())) << testCase.label;
		EXPECT_TRUE(asset->allMeshesValid) << testCase.label;
		EXPECT_FALSE(GLTF::buffersFailed(*asset)) << testCase.label;

		const auto original = import(testCase.file);
		ASSERT_TRUE(original.asset.has_value()) << testCase.file;
		const auto triangles = checkPrimitiveBounds(*asset, testCase.tolerance, testCase.label);
		EXPECT_EQ(triangles, testCase.triangles) << testCase.label;
		EXPECT_EQ(triangles, documentTriangles(*asset->gltf)) << testCase.label;
		EXPECT_LE(triangles, documentTriangles(*original.asset->gltf)) << testCase.label;
	}

	EXPECT_EQ(Tests::GLTFTesting::validatorErrors(outputs, scratch.path()), "");
}
