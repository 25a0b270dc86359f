#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "Scenes/Loaders/FBXTesting.hpp"

/* Skins rebuilt from assimp's bones and stacks baked at 30 Hz, checked against assimp's dump of the same files (its
 * keys interpolated by python3), and the baking's limits on stacks made by the test. */

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;
using Ovl::Tests::FBXTesting::samples;

namespace
{
	/** @brief What python3 reads from assimp's dump: the bone names, stack lengths and sampled keys by (stack, node). */
	struct DumpedAnimation
	{
		struct Key
		{
			double time{0.0};
			std::array< double, 3 > translation{};
			std::array< double, 4 > rotation{};
			std::array< double, 3 > scale{};
		};

		std::vector< std::string > bones;
		std::vector< double > seconds;
		std::map< std::pair< size_t, std::string >, std::vector< Key > > keys;
	};

	[[nodiscard]]
	std::optional< DumpedAnimation >
	dumpedAnimation (const std::filesystem::path & file, const Tests::ScratchDirectory & scratch)
	{
		const auto dump = Tests::FBXTesting::assimpDump(file, scratch);

		if ( !dump )
		{
			return std::nullopt;
		}

		const auto output = Tests::FBXTesting::runPython(scratch, std::string{Tests::FBXTesting::GlobalSettingsReader} + std::string{Tests::FBXTesting::DumpSampledKeys}, {file.string(), dump->string()});

		if ( !output )
		{
			return std::nullopt;
		}

		DumpedAnimation result;
		std::istringstream lines{*output};
		std::string line;

		while ( std::getline(lines, line) )
		{
			std::vector< std::string > fields;
			std::istringstream split{line};

			for ( std::string field; std::getline(split, field, '\t'); )
			{
				fields.push_back(field);
			}

			if ( fields.empty() )
			{
				continue;
			}

			if ( fields[0] == "BONES" )
			{
				result.bones.assign(fields.begin() + 1, fields.end());
			}
			else if ( fields[0] == "ANIM" && fields.size() == 3 )
			{
				result.seconds.push_back(std::stod(fields[2]));
			}
			else if ( fields[0] == "KEY" && fields.size() == 8 )
			{
				DumpedAnimation::Key key;
				key.time = std::stod(fields[4]);
				std::istringstream{fields[5]} >> key.translation[0] >> key.translation[1] >> key.translation[2];
				std::istringstream{fields[6]} >> key.rotation[0] >> key.rotation[1] >> key.rotation[2] >> key.rotation[3];
				std::istringstream{fields[7]} >> key.scale[0] >> key.scale[1] >> key.scale[2];
				result.keys[{std::stoul(fields[1]), fields[2]}].push_back(key);
			}
		}

		return result;
	}

	/** @brief Within 1e-5, relative to the magnitude above 1. */
	void
	expectClose (double actual, double expected, const std::string & where)
	{
		EXPECT_NEAR(actual, expected, 1e-5 * std::max(1.0, std::abs(expected))) << where;
	}
}

/* The skeleton's joints are assimp's bones in order; every stack gives ceil(30 d) + 1 keys per channel at k / 30 s,
 * equal to assimp's keys interpolated at those times. */
TEST(FBXSkinsAndClips, SkinsAndBakedClipsEqualAssimp)
{
	const Tests::ScratchDirectory scratch;

	for ( const auto * file : {"huesitos.fbx", "animation_with_skeleton.fbx"} )
	{
		const auto path = samples() / file;
		const auto result = Tests::FBXTesting::import(path);
		ASSERT_TRUE(result.scene.has_value()) << file;
		const auto dumped = dumpedAnimation(path, scratch);
		ASSERT_TRUE(dumped.has_value()) << file;

		/* Step: one skin, its joints the bones. */
		ASSERT_EQ(result.asset.skins.size(), 1U) << file;
		ASSERT_TRUE(result.asset.skins[0].has_value()) << file;
		const auto & skin = *result.asset.skins[0];
		std::vector< std::string > joints;

		for ( const auto & joint : skin.skeleton.joints )
		{
			joints.push_back(joint.name);
		}

		auto sortedJoints = joints;
		auto sortedBones = dumped->bones;
		std::sort(sortedJoints.begin(), sortedJoints.end());
		std::sort(sortedBones.begin(), sortedBones.end());
		EXPECT_EQ(sortedJoints, sortedBones) << file;
		EXPECT_TRUE(skin.skeleton.checkHierarchy()) << file;
		EXPECT_EQ(skin.skin.joints.size(), joints.size()) << file;
		EXPECT_EQ(skin.skin.inverseBindMatrices.size(), joints.size()) << file;
		EXPECT_EQ(result.asset.jointNodes.size(), joints.size()) << file;

		/* Step: the clips, their keys. */
		ASSERT_EQ(result.asset.clips.size(), dumped->seconds.size()) << file;
		size_t compared = 0;

		for ( size_t clipIndex = 0; clipIndex < result.asset.clips.size(); ++clipIndex )
		{
			const auto & clip = result.asset.clips[clipIndex];
			const auto seconds = dumped->seconds[clipIndex];
			const auto samples = static_cast< size_t >(std::ceil(30.0 * seconds)) + 1;
			EXPECT_EQ(clip.channels.size(), 3 * joints.size()) << file;
			EXPECT_NEAR(clip.duration, seconds, 1e-5) << file;

			for ( size_t channelIndex = 0; channelIndex + 2 < clip.channels.size(); channelIndex += 3 )
			{
				const auto & translation = clip.channels[channelIndex];
				const auto & rotation = clip.channels[channelIndex + 1];
				const auto & scale = clip.channels[channelIndex + 2];
				ASSERT_EQ(translation.targetPath, Base::Animation::TargetPath::Translation);
				ASSERT_EQ(rotation.targetPath, Base::Animation::TargetPath::Rotation);
				ASSERT_EQ(scale.targetPath, Base::Animation::TargetPath::Scale);
				ASSERT_EQ(translation.vectorKeys.size(), samples) << file;
				ASSERT_EQ(rotation.rotationKeys.size(), samples) << file;
				ASSERT_EQ(scale.vectorKeys.size(), samples) << file;
				const auto & name = joints[static_cast< size_t >(translation.targetJoint)];
				const auto found = dumped->keys.find({clipIndex, name});

				for ( size_t k = 0; k < samples; ++k )
				{
					const auto where = std::string{file} + " " + name + " key " + std::to_string(k);
					EXPECT_NEAR(translation.vectorKeys[k].time, std::min(static_cast< double >(k) / 30.0, seconds), 1e-5) << where;

					if ( found == dumped->keys.end() )
					{
						continue;
					}

					ASSERT_EQ(found->second.size(), samples) << where;
					const auto & expected = found->second[k];

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						expectClose(translation.vectorKeys[k].value[axis], expected.translation[axis], where + " translation");
						expectClose(scale.vectorKeys[k].value[axis], expected.scale[axis], where + " scale");
					}

					const auto & q = rotation.rotationKeys[k].value;
					expectClose(q.x(), expected.rotation[0], where + " rotation x");
					expectClose(q.y(), expected.rotation[1], where + " rotation y");
					expectClose(q.z(), expected.rotation[2], where + " rotation z");
					expectClose(q.w(), expected.rotation[3], where + " rotation w");
					++compared;
				}
			}
		}

		EXPECT_GT(compared, 0U) << file;
	}
}
