#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "Scenes/Loaders/FBXTesting.hpp"
#include "Scenes/Loaders/GLTFTesting.hpp"

/* assimp-testmodels' FBX files read and analysed as the loader does, checked against assimp's own tool and against a
 * python3 walk of "assimp dump -xml" with the axis and unit settings read from the files. */

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;
using Ovl::Tests::FBXTesting::samples;

namespace
{
	struct SampleCase
	{
		const char * file;
		/** @brief Empty: the file is refused with this fragment of the parse error. */
		bool loads;
	};

	constexpr std::array< SampleCase, 19 > Samples{{
		{"animation_with_skeleton.fbx", true},
		{"box.fbx", true},
		{"box_orphant_embedded_texture.fbx", true},
		{"boxWithCompressedCTypeArray.FBX", true},
		{"boxWithUncompressedCTypeArray.FBX", true},
		{"close_to_identity_transforms.fbx", true},
		{"cubes_nonames.fbx", true},
		{"cubes_with_mirroring_and_pivot.fbx", true},
		{"cubes_with_names.fbx", true},
		{"cubes_with_outofrange_float.fbx", true},
		{"embedded_ascii/box.FBX", true},
		{"embedded_ascii/box_embedded_texture_fragmented.fbx", true},
		{"global_settings.fbx", true},
		{"huesitos.fbx", true},
		{"maxPbrMaterial_metalRough.fbx", true},
		{"maxPbrMaterial_specGloss.fbx", true},
		{"phong_cube.fbx", true},
		{"spider.fbx", true},
		{"transparentTest.fbx", false}
	}};

	[[nodiscard]]
	uint64_t
	triangleCount (const FBX::Asset & asset)
	{
		uint64_t triangles = 0;

		for ( const auto & mesh : asset.meshes )
		{
			triangles += mesh.shape != nullptr ? mesh.shape->triangles().size() : 0;
		}

		return triangles;
	}

	/** @brief The bounds python3 computes from "assimp dump -xml" of a file and its settings. */
	[[nodiscard]]
	std::optional< Tests::FBXTesting::Bounds >
	referenceBounds (const std::filesystem::path & file, const Tests::ScratchDirectory & scratch)
	{
		const auto dump = Tests::FBXTesting::assimpDump(file, scratch);

		if ( !dump )
		{
			return std::nullopt;
		}

		const auto output = Tests::FBXTesting::runPython(scratch, std::string{Tests::FBXTesting::GlobalSettingsReader} + std::string{Tests::FBXTesting::DumpBounds}, {file.string(), dump->string()});

		if ( !output )
		{
			return std::nullopt;
		}

		std::istringstream text{*output};
		Tests::FBXTesting::Bounds bounds;
		text >> bounds.low[0] >> bounds.low[1] >> bounds.low[2] >> bounds.high[0] >> bounds.high[1] >> bounds.high[2];

		return text ? std::optional< Tests::FBXTesting::Bounds >{bounds} : std::nullopt;
	}
}

/* Every file loads with the triangles of assimp's faces (its dump, each face of n corners n - 2 triangles: "assimp
 * info" counts after merging identical meshes and dropping degenerate triangles, which the import keeps), or is
 * refused with the parse error. */
TEST(FBXSamples, TrianglesEqualAssimpFaces)
{
	const Tests::ScratchDirectory scratch;
	std::vector< std::string > dumps;
	std::vector< uint64_t > counts;

	for ( const auto & sample : Samples )
	{
		const auto path = samples() / sample.file;
		const auto result = Tests::FBXTesting::import(path);

		if ( !sample.loads )
		{
			EXPECT_FALSE(result.scene.has_value()) << sample.file;
			EXPECT_TRUE(result.traced("Failed to parse '" + path.string() + "' :\n")) << sample.file;

			continue;
		}

		ASSERT_TRUE(result.scene.has_value()) << sample.file;
		EXPECT_FALSE(result.asset.meshes.empty()) << sample.file;

		for ( const auto & mesh : result.asset.meshes )
		{
			EXPECT_NE(mesh.shape, nullptr) << sample.file << " " << mesh.meshKey;
			EXPECT_FALSE(mesh.parts.empty()) << sample.file << " " << mesh.meshKey;
		}

		const auto dump = Tests::FBXTesting::assimpDump(path, scratch, "dump-" + std::to_string(dumps.size()) + ".xml");
		ASSERT_TRUE(dump.has_value()) << sample.file;
		dumps.push_back(dump->string());
		counts.push_back(triangleCount(result.asset));
	}

	/* One python3 run reads every dump. */
	const auto triangles = Tests::FBXTesting::runPython(scratch, Tests::FBXTesting::DumpTriangles, dumps);
	ASSERT_TRUE(triangles.has_value());
	std::istringstream lines{*triangles};

	for ( size_t index = 0; index < counts.size(); ++index )
	{
		uint64_t expected = 0;
		ASSERT_TRUE(lines >> expected) << dumps[index];
		EXPECT_EQ(counts[index], expected) << dumps[index];
	}
}

/* Node frames times vertices give the world bounds python3 computes from assimp's dump with the file's own axes and
 * unit (a Z-up Blender file in metres, a mirrored and pivoted one, near-identity transforms). */
TEST(FBXSamples, BoundsEqualTheDumpWalkConverted)
{
	const Tests::ScratchDirectory scratch;

	for ( const auto * file : {"global_settings.fbx", "cubes_with_mirroring_and_pivot.fbx", "close_to_identity_transforms.fbx"} )
	{
		const auto path = samples() / file;
		const auto result = Tests::FBXTesting::import(path);
		ASSERT_TRUE(result.scene.has_value()) << file;
		const auto expected = referenceBounds(path, scratch);
		ASSERT_TRUE(expected.has_value()) << file;
		const auto actual = Tests::FBXTesting::Bounds::of(result.asset);

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual.low[axis], expected->low[axis], 1e-4) << file << " axis " << axis;
			EXPECT_NEAR(actual.high[axis], expected->high[axis], 1e-4) << file << " axis " << axis;
		}
	}
}

/* glTF samples exported by assimp as ASCII FBX (UnitScaleFactor 1: centimetres) import with their glTF triangles and
 * their glTF bounds times 0.01. */
TEST(FBXSamples, GLTFFilesExportedAsFBXKeepTheirTrianglesAndBoundsInCentimetres)
{
	const Tests::ScratchDirectory scratch;

	for ( const auto * file : {"BoxTextured-glTF/BoxTextured.gltf", "2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "simple_skin/simple_skin.gltf"} )
	{
		SCOPED_TRACE(file);
		const auto source = Tests::GLTFTesting::samples() / file;
		auto gltf = Tests::GLTFTesting::parseFile(source);
		ASSERT_TRUE(gltf.has_value());
		ASSERT_TRUE(GLTF::analyse(*gltf, "glTF:x/", LoaderOptions{}, file));

		const auto exported = scratch.path() / "exported.fbx";
		ASSERT_EQ(Tests::runTool({"assimp", "export", source.string(), exported.string(), "-ffbxa"}), 0);
		const auto result = Tests::FBXTesting::import(exported);
		ASSERT_TRUE(result.scene.has_value());

		uint64_t gltfTriangles = 0;

		for ( const auto & mesh : gltf->meshes )
		{
			gltfTriangles += mesh.shape != nullptr ? mesh.shape->triangles().size() : 0;
		}

		EXPECT_EQ(triangleCount(result.asset), gltfTriangles);
		const auto expected = Tests::FBXTesting::Bounds::of(gltf->sceneData.nodes, gltf->sceneData.rootNodes, gltf->meshes);
		const auto actual = Tests::FBXTesting::Bounds::of(result.asset);

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			const auto tolerance = 1e-4 * std::max(1.0, expected.high[axis] - expected.low[axis]);
			EXPECT_NEAR(actual.low[axis], expected.low[axis] * 0.01, tolerance) << "axis " << axis;
			EXPECT_NEAR(actual.high[axis], expected.high[axis] * 0.01, tolerance) << "axis " << axis;
		}
	}
}
