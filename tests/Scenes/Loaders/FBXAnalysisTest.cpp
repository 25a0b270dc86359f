#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Scenes/Loaders/FBXTesting.hpp"

/* The analysis of source scenes built by the tests: meshes and their parts and weights, material values, nodes, skins,
 * the 30 Hz baking and its limits, and the clip-only baking onto a skeleton. */

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;

namespace
{
	constexpr auto Prefix{"FBX:/m/hero/"};

	/** @brief Appends a face of the given corner positions (each corner its own vertex) to a mesh's part. */
	void
	addFace (FBX::SourceMesh & mesh, size_t part, const std::vector< FBX::Vector3 > & corners, const std::vector< std::vector< FBX::Influence > > & influences = {})
	{
		if ( mesh.parts.size() <= part )
		{
			mesh.parts.resize(part + 1);
			mesh.materials.resize(part + 1);
		}

		mesh.parts[part].faces.push_back(static_cast< uint32_t >(mesh.faceCount()));

		for ( size_t corner = 0; corner < corners.size(); ++corner )
		{
			mesh.faceCorners.push_back(static_cast< uint32_t >(mesh.positions.size()));
			mesh.positions.push_back(corners[corner]);
			mesh.normals.push_back({0.0F, 0.0F, 1.0F});

			if ( !influences.empty() )
			{
				mesh.influences.push_back(influences[corner]);
			}
		}

		mesh.faceOffsets.push_back(static_cast< uint32_t >(mesh.faceCorners.size()));
	}

	const std::vector< FBX::Vector3 > Quad{{0.0F, 0.0F, 0.0F}, {100.0F, 0.0F, 0.0F}, {100.0F, 100.0F, 0.0F}, {0.0F, 100.0F, 0.0F}};
	const std::vector< FBX::Vector3 > Triangle{{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}};

	/** @brief A stack of a length over one node, translating it from (0, 0, 0) to (30, 60, 90) linearly. */
	[[nodiscard]]
	FBX::SourceStack
	linearStack (const std::string & name, double begin, double end, size_t node)
	{
		FBX::SourceStack stack;
		stack.name = name;
		stack.begin = begin;
		stack.end = end;
		FBX::NodeCurves curves;
		curves.translations = {{begin, {0.0F, 0.0F, 0.0F}}, {end, {30.0F, 60.0F, 90.0F}}};
		stack.curves.emplace_back(node, std::move(curves));

		return stack;
	}

	/** @brief A chain root → Rig → hip (bone) → helper → knee (bone), a skin of hip, knee and a cluster without bone. */
	[[nodiscard]]
	FBX::SourceScene
	riggedScene ()
	{
		FBX::SourceScene scene;
		scene.nodes = {
			{"root", 1, std::nullopt, {}, std::nullopt},
			{"Rig", 2, 0, {}, std::nullopt},
			{"hip", 3, 1, {{3.0F, 1.0F, 4.0F}, {0.0F, 0.0F, 0.0F, 1.0F}, {1.0F, 1.0F, 1.0F}}, std::nullopt},
			{"helper", 4, 2, {}, std::nullopt},
			{"knee", 5, 3, {}, std::nullopt},
			{"", 42, std::nullopt, {}, std::nullopt}
		};
		FBX::SourceSkin skin;
		skin.name = "body";
		skin.clusters = {{2, {}}, {4, {}}, {std::nullopt, {}}};
		scene.skins.push_back(skin);

		return scene;
	}
}

/* Triangle counts, corners and groups: a quad is two triangles of six vertices; parts of 4, 2 and 6 triangles make
 * the groups (0, 4), (4, 2), (6, 6); a lone two-corner face is refused. */
TEST(FBXAnalysis, MeshesBecomeShapesWithOneGroupPerPart)
{
	FBX::SourceScene scene;
	auto & quad = scene.meshes.emplace_back();
	quad.name = "quad";
	addFace(quad, 0, Quad);

	auto & parts = scene.meshes.emplace_back();
	parts.name = "parts";

	for ( const auto & [part, count] : std::vector< std::pair< size_t, size_t > >{{0, 4}, {1, 2}, {2, 6}} )
	{
		for ( size_t face = 0; face < count; ++face )
		{
			addFace(parts, part, Triangle);
		}
	}

	scene.materials.resize(1);
	scene.materials[0].doubleSided = true;
	parts.materials = {0U, std::nullopt, 7U};

	auto & line = scene.meshes.emplace_back();
	line.name = "line";
	addFace(line, 0, {{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}});

	LoaderOptions options;
	options.scale = 0.01F;
	const Tests::TraceCapture capture;
	const auto asset = FBX::analyse(scene, Prefix, "/m", options);
	ASSERT_EQ(asset.meshes.size(), 3U);

	const auto & first = asset.meshes[0];
	EXPECT_EQ(first.meshKey, "FBX:/m/hero/Mesh/quad-0");
	EXPECT_EQ(first.geometryKey, "FBX:/m/hero/Geometry/quad-0");
	ASSERT_NE(first.shape, nullptr);
	EXPECT_EQ(first.shape->triangles().size(), 2U);
	EXPECT_EQ(first.shape->vertices().size(), 6U);
	EXPECT_EQ(first.shape->groups().size(), 1U);
	EXPECT_FLOAT_EQ(first.shape->vertices()[1].position[0], 1.0F) << "positions take the scale";
	EXPECT_FLOAT_EQ(first.shape->vertices()[1].normal[2], 1.0F) << "normals do not";

	const auto & second = asset.meshes[1];
	ASSERT_NE(second.shape, nullptr);
	const std::vector< std::pair< uint32_t, uint32_t > > groups{{0, 4}, {4, 2}, {6, 6}};
	EXPECT_EQ(second.shape->groups(), groups);
	ASSERT_EQ(second.parts.size(), 3U);
	EXPECT_EQ(second.parts[0].materialIndex, 0U);
	EXPECT_TRUE(second.parts[0].doubleSided);
	EXPECT_FALSE(second.parts[1].materialIndex.has_value()) << "an empty slot";
	EXPECT_FALSE(second.parts[2].materialIndex.has_value()) << "an index past the materials";

	EXPECT_EQ(asset.meshes[2].shape, nullptr);
	EXPECT_TRUE(asset.meshes[2].parts.empty());
	EXPECT_EQ(capture.count(Base::Severity::Warning, FBX::TracerTag, "Mesh 'FBX:/m/hero/Mesh/line-2' has no valid triangle faces, using default."), 1U);
}

/* Skin weights: the first four influences, normalised above 1e-6; zero weights stay zero; ignoreAnimations drops them. */
TEST(FBXAnalysis, SkinWeightsTakeFourInfluencesNormalised)
{
	auto scene = riggedScene();
	scene.skins[0].clusters.resize(5, {2, {}});
	auto & mesh = scene.meshes.emplace_back();
	mesh.name = "body";
	mesh.skin = 0;
	addFace(mesh, 0, Triangle, {
		{{0, 0.5F}, {1, 0.3F}},
		{{0, 0.1F}, {1, 0.1F}, {2, 0.1F}, {3, 0.1F}, {4, 0.6F}},
		{{0, 0.0F}, {1, 0.0F}}
	});

	for ( const bool ignore : {false, true} )
	{
		LoaderOptions options;
		options.ignoreAnimations = ignore;
		const auto asset = FBX::analyse(scene, Prefix, "/m", options);
		ASSERT_NE(asset.meshes[0].shape, nullptr);
		const auto & vertices = asset.meshes[0].shape->vertices();

		if ( ignore )
		{
			EXPECT_FALSE(asset.meshes[0].skinIndex.has_value());
			EXPECT_TRUE(asset.skins.empty());
			EXPECT_TRUE(asset.jointNodes.empty());
			EXPECT_EQ(vertices[0].influences, (std::array< int32_t, 4 >{-1, -1, -1, -1}));

			continue;
		}

		EXPECT_EQ(asset.meshes[0].skinIndex, 0U);
		EXPECT_EQ(vertices[0].influences, (std::array< int32_t, 4 >{0, 1, -1, -1}));
		EXPECT_FLOAT_EQ(vertices[0].weights[0], 0.625F);
		EXPECT_FLOAT_EQ(vertices[0].weights[1], 0.375F);
		EXPECT_FLOAT_EQ(vertices[0].weights[2], 0.0F);
		EXPECT_EQ(vertices[1].influences, (std::array< int32_t, 4 >{0, 1, 2, 3}));
		EXPECT_FLOAT_EQ(vertices[1].weights[0], 0.25F);
		EXPECT_FLOAT_EQ(vertices[2].weights[0], 0.0F);
		EXPECT_FLOAT_EQ(vertices[2].weights[1], 0.0F);
	}
}

/* Material values: colours clamped, a zero emission is none, a Phong material keeps the default specular. */
TEST(FBXAnalysis, MaterialValuesAreClampedAndDefaulted)
{
	FBX::SourceScene scene;
	auto & clamped = scene.materials.emplace_back();
	clamped.name = "clamped";
	clamped.baseColor = std::array< float, 4 >{2.0F, -1.0F, 0.5F, 0.0F};
	clamped.emissionColor = std::array< float, 3 >{0.0F, 0.0F, 0.0F};
	clamped.baseColorTexture = 3;
	auto & phong = scene.materials.emplace_back();
	phong.specularColor = std::array< float, 3 >{0.2F, 0.3F, 0.4F};
	phong.specularFactor = 0.5F;
	auto pbr = phong;
	pbr.physicallyBased = true;
	pbr.emissionColor = std::array< float, 3 >{2.0F, 0.5F, 0.0F};
	pbr.emissionFactor = 3.0F;
	scene.materials.push_back(pbr);

	const auto asset = FBX::analyse(scene, Prefix, "/m", {});
	ASSERT_EQ(asset.materials.size(), 3U);
	EXPECT_EQ(asset.materials[0].name, "FBX:/m/hero/Material/clamped-0");
	EXPECT_EQ(asset.materials[1].name, "FBX:/m/hero/Material/1");
	EXPECT_EQ(asset.materials[0].baseColor, (std::array< float, 4 >{1.0F, 0.0F, 0.5F, 1.0F}));
	EXPECT_FALSE(asset.materials[0].hasEmission);
	EXPECT_FALSE(asset.materials[0].baseColorTexture.has_value()) << "a texture index past the textures";
	EXPECT_EQ(asset.materials[1].baseColor, (std::array< float, 4 >{1.0F, 1.0F, 1.0F, 1.0F}));
	EXPECT_EQ(asset.materials[1].specularColor, (std::array< float, 3 >{1.0F, 1.0F, 1.0F}));
	EXPECT_EQ(asset.materials[1].specularFactor, 1.0F);
	EXPECT_FLOAT_EQ(asset.materials[1].roughness, 0.5F);
	EXPECT_EQ(asset.materials[2].specularColor, (std::array< float, 3 >{0.2F, 0.3F, 0.4F}));
	EXPECT_EQ(asset.materials[2].specularFactor, 0.5F);
	EXPECT_TRUE(asset.materials[2].hasEmission);
	EXPECT_EQ(asset.materials[2].emissiveColor, (std::array< float, 4 >{1.0F, 0.5F, 0.0F, 1.0F}));
	EXPECT_EQ(asset.materials[2].emissiveStrength, 3.0F);
}

/* The format hint of embedded textures by the name's ending. */
TEST(FBXAnalysis, EmbeddedFormatHintsFollowTheNamesEnding)
{
	for ( const auto & [name, hint] : std::vector< std::pair< const char *, uint8_t > >{{"Wood.JPEG", 3}, {"a.jpg", 3}, {"skin.TGA", 1}, {"x.png", 2}, {"wood.bmp", 2}, {"a.b", 2}, {"", 2}} )
	{
		EXPECT_EQ(FBX::embeddedFormatHint(name), hint) << name;
	}
}

/* Nodes: an excluded name takes its subtree, the rest numbered without gaps; bones are joint nodes; an unnamed node is
 * named by its element identifier; a skin's parents skip the nodes that are not bones; a cluster without bone is a
 * "missing_bone_" joint. */
TEST(FBXAnalysis, NodesAndSkinsKeepTheHierarchy)
{
	const auto scene = riggedScene();

	{
		const auto asset = FBX::analyse(scene, Prefix, "/m", {});
		ASSERT_EQ(asset.nodes.size(), 6U);
		EXPECT_EQ(asset.nodes[5].name, "FBX:/m/hero/Node/42");
		EXPECT_EQ(asset.rootNodes, (std::vector< size_t >{0, 5}));
		EXPECT_EQ(asset.nodes[1].children, (std::vector< size_t >{2}));
		EXPECT_EQ(asset.jointNodes, (std::unordered_set< size_t >{2, 4}));

		ASSERT_EQ(asset.skins.size(), 1U);
		ASSERT_TRUE(asset.skins[0].has_value());
		const auto & joints = asset.skins[0]->skeleton.joints;
		ASSERT_EQ(joints.size(), 3U);
		EXPECT_EQ(asset.skins[0]->name, "FBX:/m/hero/Skeleton/body-0");
		EXPECT_EQ(joints[0].name, "hip");
		EXPECT_EQ(joints[0].parentIndex, -1);
		EXPECT_EQ(joints[1].name, "knee");
		EXPECT_EQ(joints[1].parentIndex, 0) << "through the helper node";
		EXPECT_EQ(joints[2].name, "missing_bone_2");
		EXPECT_EQ(asset.skins[0]->skin.joints, (std::vector< int32_t >{0, 1, 2}));
		EXPECT_EQ(asset.skins[0]->skeleton.findJoint("knee"), 1);
	}

	/* Clusters listing the knee before the hip: the skeleton puts the hip first, the skin's slots follow the joints. */
	{
		auto reversed = scene;
		reversed.skins[0].clusters = {{4, {}}, {2, {}}};
		reversed.stacks = {linearStack("Walk", 0.0, 1.0, 4)};
		const auto asset = FBX::analyse(reversed, Prefix, "/m", {});
		ASSERT_TRUE(asset.skins[0].has_value());
		const auto & skin = *asset.skins[0];
		ASSERT_EQ(skin.skeleton.joints.size(), 2U);
		EXPECT_EQ(skin.skeleton.joints[0].name, "hip");
		EXPECT_EQ(skin.skeleton.joints[1].name, "knee");
		EXPECT_EQ(skin.skeleton.joints[1].parentIndex, 0);
		EXPECT_TRUE(skin.skeleton.checkHierarchy());
		EXPECT_EQ(skin.skin.joints, (std::vector< int32_t >{1, 0})) << "slot 0 (the knee's cluster) names joint 1";
		ASSERT_EQ(asset.clips.size(), 1U);
		ASSERT_EQ(asset.clips[0].channels.size(), 6U);
		EXPECT_EQ(asset.clips[0].channels[3].targetJoint, 1);
		EXPECT_FLOAT_EQ(asset.clips[0].channels[3].vectorKeys.back().value[0], 30.0F) << "the knee's keys drive the knee's joint";
		EXPECT_FLOAT_EQ(asset.clips[0].channels[0].vectorKeys.back().value[0], 3.0F) << "the hip at rest";
	}

	LoaderOptions options;
	options.excludedNodeNames = {"Rig"};
	const auto asset = FBX::analyse(scene, Prefix, "/m", options);
	ASSERT_EQ(asset.nodes.size(), 2U);
	EXPECT_EQ(asset.nodes[0].name, "FBX:/m/hero/Node/root");
	EXPECT_TRUE(asset.nodes[0].children.empty());
	EXPECT_EQ(asset.nodes[1].name, "FBX:/m/hero/Node/42");
	EXPECT_EQ(asset.rootNodes, (std::vector< size_t >{0, 1}));
	EXPECT_TRUE(asset.jointNodes.empty());
}

/* The 30 Hz baking: 2 s give 61 keys at k/30 with the interpolated values, 0.01 s two keys, an empty range nothing; a
 * non-finite range and a range past the key limit (however long: no overflow) are skipped with their warnings. */
TEST(FBXAnalysis, StacksAreBakedAt30HzWithinTheKeyLimit)
{
	const auto scene = riggedScene();
	const std::vector< std::optional< size_t > > joints{2, std::nullopt};

	{
		const auto channels = FBX::sampleAnimStack(scene, linearStack("Walk", 1.0, 3.0, 2), joints, 0.5F);
		ASSERT_EQ(channels.size(), 3U) << "no channel for the empty slot";
		ASSERT_EQ(channels[0].vectorKeys.size(), 61U);
		EXPECT_EQ(channels[0].targetJoint, 0);
		EXPECT_EQ(channels[0].interpolation, Base::Animation::Interpolation::Linear);
		EXPECT_FLOAT_EQ(channels[0].vectorKeys[30].time, 1.0F);
		EXPECT_FLOAT_EQ(channels[0].vectorKeys[30].value[1], 15.0F) << "half of 60, times the scale";
		EXPECT_FLOAT_EQ(channels[0].vectorKeys[60].time, 2.0F);
		EXPECT_FLOAT_EQ(channels[2].vectorKeys[10].value[0], 1.0F) << "the node's rest scale";
		EXPECT_FLOAT_EQ(channels[1].rotationKeys[10].value.w(), 1.0F);
	}

	const auto short_ = FBX::sampleAnimStack(scene, linearStack("Blink", 0.0, 0.01, 2), joints, 1.0F);
	ASSERT_EQ(short_.size(), 3U);
	ASSERT_EQ(short_[0].vectorKeys.size(), 2U);
	EXPECT_FLOAT_EQ(short_[0].vectorKeys[1].time, 0.01F);

	const Tests::TraceCapture capture;
	EXPECT_TRUE(FBX::sampleAnimStack(scene, linearStack("Still", 2.0, 2.0, 2), joints, 1.0F).empty());
	EXPECT_TRUE(capture.entries().empty());

	EXPECT_TRUE(FBX::sampleAnimStack(scene, linearStack("Broken", 0.0, std::numeric_limits< double >::infinity(), 2), joints, 1.0F).empty());
	EXPECT_EQ(capture.count(Base::Severity::Warning, FBX::TracerTag, "Animation stack 'Broken' has a non-finite time range, skipped."), 1U);

	/* One joint: 1,398,101 samples (46,603.3 s) are the most three channels hold. */
	EXPECT_TRUE(FBX::sampleAnimStack(scene, linearStack("Long", 0.0, 46604.0, 2), joints, 1.0F).empty());
	EXPECT_EQ(capture.count(Base::Severity::Warning, FBX::TracerTag, "Animation stack 'Long' (46604 s, 1 joints) exceeds 4194304 keyframes, skipped."), 1U);
	EXPECT_TRUE(FBX::sampleAnimStack(scene, linearStack("Huge", 0.0, 1e300, 2), joints, 1.0F).empty());
	EXPECT_EQ(capture.count(Base::Severity::Warning, FBX::TracerTag, "Animation stack 'Huge' (1e+300 s, 1 joints) exceeds 4194304 keyframes, skipped."), 1U);
}

/* A full import bakes every stack for the first skin's joints; an unnamed stack is "clip_" + its index. */
TEST(FBXAnalysis, FullImportClipsAreNamedByTheirStacks)
{
	auto scene = riggedScene();
	scene.stacks = {linearStack("Walk", 0.0, 1.0, 2), linearStack("", 0.0, 0.5, 4)};
	const auto asset = FBX::analyse(scene, Prefix, "/m", {});
	ASSERT_EQ(asset.clips.size(), 2U);
	EXPECT_EQ(asset.clips[0].key, "FBX:/m/hero/Animation/Walk");
	EXPECT_EQ(asset.clips[1].name, "clip_1");
	EXPECT_EQ(asset.clips[1].key, "FBX:/m/hero/Animation/clip_1");
	EXPECT_FLOAT_EQ(asset.clips[0].duration, 1.0F);
	EXPECT_EQ(asset.clips[0].channels.size(), 6U) << "hip and knee, not the missing bone";
}

/* Clip-only baking onto a skeleton by joint names: two stacks give name_0 and name_1, one stack the name; stripping
 * root motion zeroes the root's X and Z only; no shared name is an error. */
TEST(FBXAnalysis, ClipsOnlyBakeOntoASkeletonByName)
{
	auto scene = riggedScene();
	Base::Animation::Skeleton< float > skeleton;
	skeleton.joints.resize(3);
	skeleton.joints[0].name = "hip";
	skeleton.joints[1].name = "knee";
	skeleton.joints[1].parentIndex = 0;
	skeleton.joints[2].name = "tail";
	skeleton.joints[2].parentIndex = 0;
	skeleton.buildNameIndex();

	scene.stacks = {linearStack("Walk", 0.0, 1.0, 2), linearStack("Run", 0.0, 1.0, 4)};
	LoaderOptions options;
	options.stripRootMotion = true;
	const Tests::TraceCapture capture;
	const auto clips = FBX::analyseClipsOnly(scene, skeleton, "hero", "FBX:/m/hero/", options);
	ASSERT_EQ(clips.size(), 2U);
	EXPECT_EQ(clips[0].name, "hero_0");
	EXPECT_EQ(clips[0].key, "FBX:/m/hero/Animation/hero_0");
	EXPECT_EQ(clips[1].key, "FBX:/m/hero/Animation/hero_1");
	EXPECT_EQ(capture.count(Base::Severity::Info, FBX::TracerTag, "Resolved 2 / 3 joints by name in 'hero'. Missing joints will hold their bind-pose value."), 1U);
	ASSERT_EQ(clips[0].channels.size(), 6U);

	/* hip (the root) at rest is (3, 1, 4) before its keys; its animated keys keep only Y. */
	const auto & rootTranslation = clips[0].channels[0];
	ASSERT_EQ(rootTranslation.targetJoint, 0);

	for ( const auto & key : rootTranslation.vectorKeys )
	{
		EXPECT_EQ(key.value[0], 0.0F);
		EXPECT_EQ(key.value[2], 0.0F);
	}

	EXPECT_FLOAT_EQ(rootTranslation.vectorKeys.back().value[1], 60.0F);
	EXPECT_FLOAT_EQ(clips[1].channels[3].vectorKeys.back().value[0], 30.0F) << "the knee keeps its X";

	scene.stacks.resize(1);
	const auto single = FBX::analyseClipsOnly(scene, skeleton, "hero", "FBX:/m/hero/", {});
	ASSERT_EQ(single.size(), 1U);
	EXPECT_EQ(single[0].name, "hero");
	EXPECT_FLOAT_EQ(single[0].channels[0].vectorKeys.back().value[0], 30.0F) << "no stripping without the option";

	Base::Animation::Skeleton< float > stranger;
	stranger.joints.resize(1);
	stranger.joints[0].name = "wing";
	EXPECT_TRUE(FBX::analyseClipsOnly(scene, stranger, "hero", "FBX:/m/hero/", {}).empty());
	EXPECT_EQ(capture.count(Base::Severity::Error, FBX::TracerTag, "Animation file 'hero' shares no joint names with its target skeleton. Aborting."), 1U);
}
