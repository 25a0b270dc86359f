#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "Scenes/Loaders/FBXTesting.hpp"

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
		const auto dump = Tests::FBXTesting::assimpDump(path, scratch);
		ASSERT_TRUE(dump.has_value()) << sample.file;
		const auto triangles = Tests::FBXTesting::runPython(scratch, Tests::FBXTesting::DumpTriangles, {dump->string()});
		ASSERT_TRUE(triangles.has_value()) << sample.file;
		EXPECT_EQ(triangleCount(result.asset), std::stoull(*triangles)) << sample.file;
		EXPECT_FALSE(result.asset.meshes.empty()) << sample.file;

		for ( const auto & mesh : result.asset.meshes )
		{
			EXPECT_NE(mesh.shape, nullptr) << sample.file << " " << mesh.meshKey;
			EXPECT_FALSE(mesh.parts.empty()) << sample.file << " " << mesh.meshKey;
		}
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
