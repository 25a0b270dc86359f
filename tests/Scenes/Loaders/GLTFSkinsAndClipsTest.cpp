/*
 * Checks how the glTF parser and analyser turn skins and animation samplers into skeletons,
 * skeletal clips and node clips. One case reads a sample model from disk and compares its keys
 * with those a python3 script decodes separately from the same file. The others edit the JSON of a
 * one-triangle document, embed its buffer and run it through the same parse and analyse steps.
 * Analysis fills the parsed asset in place, so the skins and clips are read only after it has
 * succeeded.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Scenes/Loaders/GLTFTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;
using Ovl::Tests::GLTFTesting::Triangle;

namespace
{
	/* Prints the times, then the values, of the first animation sampler of a glTF file, read by python3 alone. */
	constexpr auto SamplerDump{R"(
import base64, json, struct, sys
path = sys.argv[1]
document = json.load(open(path))
def data(buffer):
    uri = buffer['uri']
    if uri.startswith('data:'):
        return base64.b64decode(uri.split(',', 1)[1])
    return open(path.rsplit('/', 1)[0] + '/' + uri, 'rb').read()
def floats(index, width):
    accessor = document['accessors'][index]
    view = document['bufferViews'][accessor['bufferView']]
    raw = data(document['buffers'][view['buffer']])
    offset = view.get('byteOffset', 0) + accessor.get('byteOffset', 0)
    count = accessor['count'] * width
    return struct.unpack_from('<%df' % count, raw, offset)
sampler = document['animations'][0]['samplers'][0]
print(' '.join(repr(v) for v in floats(sampler['input'], 1)))
print(' '.join(repr(v) for v in floats(sampler['output'], 4)))
)"};

	std::vector< float >
	numbers (const std::string & line)
	{
		// A stream starts with the global locale; the classic one keeps the point as the decimal
		// separator whatever that locale is.
		std::istringstream stream{line};
		stream.imbue(std::locale::classic());
		std::vector< float > values;
		float value = 0;

		// Reading stops at the end of the line or at the first token that is not a number, without
		// an error, so callers must check the count.
		while ( stream >> value )
		{
			values.push_back(value);
		}

		return values;
	}

	/** @brief The triangle document (buffer embedded) with extra nodes, analysed. */
	std::optional< GLTF::Asset >
	analyseTriangle (Triangle triangle, const std::function< void (Json::Value &) > & change)
	{
		// The change runs first and edits this by-value copy only. The uri set next replaces the
		// document's "triangle.bin", so nothing has to exist in "/nowhere". Extra bytes must
		// already be in the triangle's buffer when it is passed in, as the change sees only the
		// JSON.
		change(triangle.document);
		triangle.document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base::String::encodeBase64(triangle.buffer);
		const auto text = Tests::GLTFTesting::bytesOf(triangle.text());
		auto asset = GLTF::parse(text, "/nowhere", false, "t.gltf");

		// A failed parse skips this branch and returns its own empty optional, so a value means
		// that both steps succeeded.
		if ( asset && !GLTF::analyse(*asset, "glTF:/m/t/", LoaderOptions{}, "t.gltf") )
		{
			return std::nullopt;
		}

		return asset;
	}
}

TEST(GLTFSkinsAndClipsTest, SimpleSkinKeepsItsSkeletonBindsAndKeys)
{
	const auto path = Tests::GLTFTesting::samples() / "simple_skin" / "simple_skin.gltf";
	auto asset = Tests::GLTFTesting::parseFile(path);
	ASSERT_TRUE(asset.has_value());
	ASSERT_TRUE(GLTF::analyse(*asset, "glTF:/s/simple_skin/", LoaderOptions{}, path.string()));

	ASSERT_EQ(asset->skins.size(), 1U);
	const auto & skin = asset->skins[0];
	// The prefix passed to the analyser ends in a slash and the suffix starts with one, hence the
	// double slash in the expected names.
	EXPECT_EQ(skin.name, "glTF:/s/simple_skin//skeleton/skin_0");
	ASSERT_EQ(skin.skeleton.joints.size(), 2U);
	EXPECT_EQ(skin.skeleton.joints[0].parentIndex, -1);
	EXPECT_EQ(skin.skeleton.joints[1].parentIndex, 0);
	EXPECT_FLOAT_EQ(skin.skeleton.joints[0].localTranslation[1], 1.0F);
	// Entry i is the skeleton index of the file's i-th joint; here both orders agree.
	EXPECT_EQ(skin.skin.joints, (std::vector< int32_t >{0, 1}));
	ASSERT_EQ(skin.skin.inverseBindMatrices.size(), 2U);

	for ( const auto & inverseBind : skin.skin.inverseBindMatrices )
	{
		// The matrices are column-major: elements 12 and 13 are the x and y translation, and 15 is
		// the bottom-right 1.
		EXPECT_FLOAT_EQ(inverseBind[12], -0.5F);
		EXPECT_FLOAT_EQ(inverseBind[13], -1.0F);
		EXPECT_FLOAT_EQ(inverseBind[15], 1.0F);
	}

	EXPECT_EQ(asset->meshSkins.at(0), 0U);
	/* The mesh node is the skeleton's root: the skeleton sits at the mesh's own origin. */
	EXPECT_EQ(asset->meshRootTransforms.at(0), (Base::Math::Matrix< 4, float >{}));
	// These are node indices of the file, not positions in the skeleton, which are 0 and 1.
	EXPECT_EQ(asset->sceneData.jointNodes, (std::unordered_set< size_t >{1, 2}));

	/* One skeletal clip driving joint 1 (node 2), its keys as python3 reads them from the file. */
	ASSERT_EQ(asset->skeletalClips.size(), 1U);
	EXPECT_TRUE(asset->nodeClips.empty());
	const auto & clip = asset->skeletalClips[0];
	EXPECT_EQ(clip.resourceName, "glTF:/s/simple_skin//animation/clip_0");
	ASSERT_EQ(clip.clip.channels.size(), 1U);
	const auto & channel = clip.clip.channels[0];
	EXPECT_EQ(channel.targetJoint, 1);
	EXPECT_EQ(channel.targetPath, Base::Animation::TargetPath::Rotation);

	const Tests::ScratchDirectory scratch;
	const auto script = scratch.path() / "dump.py";
	ASSERT_TRUE(Base::IO::filePutContents(script, SamplerDump));
	// The script's standard output lands in keys.txt, times on the first line and values on the
	// second, so the two reads below must keep that order.
	ASSERT_EQ(Tests::runTool({"python3", script.string(), path.string()}, scratch.path() / "keys.txt"), 0);
	std::istringstream dump{Tests::ScratchDirectory::read(scratch.path() / "keys.txt")};
	std::string timesLine;
	std::string valuesLine;
	std::getline(dump, timesLine);
	std::getline(dump, valuesLine);
	const auto times = numbers(timesLine);
	const auto values = numbers(valuesLine);
	// Twelve keys of four components make 48 values. These checks must be fatal: the loop indexes
	// up to values[11 * 4 + 3], which is 47, and times.back() needs at least one time.
	ASSERT_EQ(times.size(), 12U);
	ASSERT_EQ(values.size(), 48U);
	ASSERT_EQ(channel.rotationKeys.size(), times.size());

	for ( size_t key = 0; key < times.size(); ++key )
	{
		EXPECT_FLOAT_EQ(channel.rotationKeys[key].time, times[key]) << key;

		const auto & value = channel.rotationKeys[key].value;
		// The script prints the quaternions flat in glTF's x, y, z, w order, so key 2 starts at
		// value 8.
		EXPECT_FLOAT_EQ(value.x(), values[key * 4]) << key;
		EXPECT_FLOAT_EQ(value.y(), values[key * 4 + 1]) << key;
		EXPECT_FLOAT_EQ(value.z(), values[key * 4 + 2]) << key;
		EXPECT_FLOAT_EQ(value.w(), values[key * 4 + 3]) << key;
	}

	EXPECT_FLOAT_EQ(clip.clip.duration, times.back());
}

TEST(GLTFSkinsAndClipsTest, JointsListedChildFirstAreOrderedParentFirst)
{
	/* Node 0 holds the mesh and the skin; joints [2, 1] where 1 is the parent of 2. */
	const auto asset = analyseTriangle(Triangle{}, [] (Json::Value & d) {
		d["nodes"][0]["skin"] = 0;
		d["nodes"][0]["children"][0] = 1;
		d["nodes"][1]["children"][0] = 2;
		d["nodes"][1]["name"] = "upper";
		d["nodes"][2]["name"] = "lower";
		// The file lists the child before its parent, so its order cannot serve as the skeleton's,
		// where a parent comes first.
		d["skins"][0]["joints"][0] = 2;
		d["skins"][0]["joints"][1] = 1;
	});
	ASSERT_TRUE(asset.has_value());
	const auto & skeleton = asset->skins.at(0).skeleton;

	ASSERT_EQ(skeleton.joints.size(), 2U);
	EXPECT_EQ(skeleton.joints[0].name, "upper");
	EXPECT_EQ(skeleton.joints[1].name, "lower");
	EXPECT_EQ(skeleton.joints[1].parentIndex, 0);
	// The remapping follows the reordering: the file's joint 0 is node 2, "lower", now at skeleton
	// index 1, and its joint 1 is "upper", at index 0.
	EXPECT_EQ(asset->skins[0].skin.joints, (std::vector< int32_t >{1, 0}));
	EXPECT_EQ(skeleton.findJoint("lower"), 1);
}

TEST(GLTFSkinsAndClipsTest, ClipsStartAtTheirFirstKeyAndDropUnsortedChannels)
{
	Triangle triangle;
	/* From offset 44 (after two bytes of padding): the times 1.5, 2.5, 2.0, then the values from offset 56. */
	Tests::GLTFTesting::append(triangle.buffer, uint16_t{0});

	for ( const float value : {1.5F, 2.5F, 2.0F, 0.0F, 0.0F, 0.0F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F} )
	{
		Tests::GLTFTesting::append(triangle.buffer, value);
	}

	// The 42 original bytes, 2 of padding and 12 floats of 4 bytes make 92.
	const auto bytes = triangle.buffer.size();
	// The capture must exist before the analysis, or the warning counted below would not be
	// recorded.
	const Tests::TraceCapture capture;
	const auto asset = analyseTriangle(triangle, [bytes] (Json::Value & d) {
		// The declared length must grow from 42 to 92, because the new view spans bytes 44 to 92.
		d["buffers"][0]["byteLength"] = Json::UInt64{bytes};
		d["bufferViews"][2] = Triangle::view(44, 48);
		// Offsets are relative to view 2: offset 12 is byte 56 of the buffer. Accessors 2 and 3
		// overlap on purpose, sharing the 2.5 at offset 4.
		const auto scalars = [&d] (int index, uint64_t offset, int count, const char * type) {
			auto & accessor = d["accessors"][index];
			accessor["bufferView"] = 2;
			accessor["byteOffset"] = Json::UInt64{offset};
			accessor["componentType"] = 5126;
			accessor["count"] = count;
			accessor["type"] = type;
		};
		scalars(2, 0, 2, "SCALAR");   /* 1.5, 2.5 */
		scalars(3, 4, 2, "SCALAR");   /* 2.5, 2.0: goes back */
		scalars(4, 12, 2, "VEC3");    /* (0, 0, 0), (1, 2, 3) */
		d["nodes"][1]["name"] = "moved";
		d["nodes"][0]["children"][0] = 1;
		auto & animation = d["animations"][0];
		animation["name"] = "Walk";
		animation["samplers"][0]["input"] = 2;
		animation["samplers"][0]["output"] = 4;
		// Both samplers share output 4, so only their times set them apart.
		animation["samplers"][1]["input"] = 3;
		animation["samplers"][1]["output"] = 4;
		animation["channels"][0]["sampler"] = 0;
		animation["channels"][0]["target"]["node"] = 1;
		animation["channels"][0]["target"]["path"] = "translation";
		animation["channels"][1]["sampler"] = 1;
		animation["channels"][1]["target"]["node"] = 1;
		animation["channels"][1]["target"]["path"] = "scale";
	});
	ASSERT_TRUE(asset.has_value());

	EXPECT_EQ(capture.count(Base::Severity::Warning, GLTF::TracerTag,
		"The channel #1 of the animation 'Walk' has key times that are not finite and non-decreasing, or data that cannot be read: dropped."), 1U);
	EXPECT_TRUE(asset->skeletalClips.empty());
	// Dropping one channel keeps the clip and its other channel. Node 1 is no joint, so the clip
	// is a node clip.
	ASSERT_EQ(asset->nodeClips.size(), 1U);
	const auto & clip = asset->nodeClips[0];
	EXPECT_EQ(clip.resourceName, "glTF:/m/t//node-animation/Walk");
	ASSERT_EQ(clip.clip.channels.size(), 1U);
	const auto & keys = clip.clip.channels[0].vectorKeys;
	ASSERT_EQ(keys.size(), 2U);
	// The first time is subtracted from each key: 1.5 and 2.5 become 0 and 1, and the duration is
	// 1 rather than 2.5. The values are untouched.
	EXPECT_FLOAT_EQ(keys[0].time, 0.0F);
	EXPECT_FLOAT_EQ(keys[1].time, 1.0F);
	EXPECT_FLOAT_EQ(keys[1].value[2], 3.0F);
	EXPECT_FLOAT_EQ(clip.clip.duration, 1.0F);
	// In a node clip this field holds the node's index, here node 1, "moved".
	EXPECT_EQ(clip.clip.channels[0].targetJoint, 1);
}
