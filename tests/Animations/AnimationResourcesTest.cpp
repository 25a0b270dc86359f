/*
 * Checks how skeletons and animation clips are taken in, kept or refused as engine resources. The
 * fixture starts a test environment whose manager declares both containers, and the tests either
 * go through a container or build a resource directly when they need to see the state a refused
 * load leaves. Two helpers make valid data, and the refusal tests spoil one value at a time. The
 * traces captured by the fixture show which error a refusal reports.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Animations/AnimationClipResource.hpp"
#include "Animations/Containers.hpp"
#include "Animations/SkeletonResource.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Animations
{
	namespace
	{
		using Skeleton = Base::Animation::Skeleton< float >;
		using Clip = Base::Animation::AnimationClip< float >;

		// Builds a chain of three joints in which each parent stands before its child: 0, then 1
		// under 0, then 2 under 1. The shoulder keeps the default parent index. Tests that need a
		// broken hierarchy change one index of this result.
		Skeleton
		makeArm ()
		{
			Skeleton skeleton;
			skeleton.joints.resize(3);
			skeleton.joints[0].name = "Shoulder";
			skeleton.joints[1].name = "Elbow";
			skeleton.joints[1].parentIndex = 0;
			skeleton.joints[2].name = "Wrist";
			skeleton.joints[2].parentIndex = 1;

			return skeleton;
		}

		// Builds a translation channel with two keys on joint 1. Only the key times are set, as
		// they are what the clip tests vary: 1.0 and 0.5, for example, give keys that run
		// backwards.
		Base::Animation::AnimationChannel< float >
		makeChannel (float firstTime, float secondTime)
		{
			Base::Animation::AnimationChannel< float > channel;
			channel.targetJoint = 1;
			channel.targetPath = Base::Animation::TargetPath::Translation;
			channel.vectorKeys.resize(2);
			channel.vectorKeys[0].time = firstTime;
			channel.vectorKeys[1].time = secondTime;

			return channel;
		}

		/* The manager of a test engine with the two animation containers, as the core declares them. */
		class AnimationResources : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure here leaves SetUp() before the environment starts, and
					// GoogleTest then skips the test body but still calls TearDown().
					ASSERT_TRUE(m_environment.servicesUp());
					m_environment.start([] (Resources::Manager & manager) { declareContainers(manager); });
				}

				void TearDown () override { m_environment.stop(); }

				// Usable only once SetUp() has declared the containers, since the pointer is
				// dereferenced as it comes. The same holds for clips().
				[[nodiscard]]
				Resources::Container< SkeletonResource > & skeletons () const { return *m_environment.manager().container< SkeletonResource >(); }

				[[nodiscard]]
				Resources::Container< AnimationClipResource > & clips () const { return *m_environment.manager().container< AnimationClipResource >(); }

				// Declared before the environment, so it is built first and destroyed last, and is
				// there for the whole life of the environment.
				Tests::TraceCapture m_traces;
				Tests::ResourcesEnvironment m_environment;
		};
	}

	TEST_F(AnimationResources, TheContainersAreNamedAndServeTheirClasses)
	{
		auto & manager = m_environment.manager();

		ASSERT_NE(manager.container< SkeletonResource >(), nullptr);
		ASSERT_NE(manager.container< AnimationClipResource >(), nullptr);
		EXPECT_EQ(skeletons().name(), "Skeleton manager");
		EXPECT_EQ(clips().name(), "Animation clip manager");

		// The lambda is called on the spot, so the filled list can be const.
		const auto names = [&manager] {
			std::vector< std::string > result;

			for ( const auto * container : manager.containers() )
			{
				result.push_back(container->name());
			}

			return result;
		}();
		const auto skeletonAt = std::ranges::find(names, "Skeleton manager");
		const auto clipAt = std::ranges::find(names, "Animation clip manager");
		ASSERT_NE(skeletonAt, names.end());
		ASSERT_NE(clipAt, names.end());
		// The two must be neighbours: a container declared between them would fail this. The
		// iterator can be advanced because it was just checked not to be the end.
		EXPECT_EQ(std::next(skeletonAt), clipAt) << "the clip container follows the skeleton container";
	}

	TEST_F(AnimationResources, AnImportedSkeletonIsKeptWithItsNameIndex)
	{
		const auto skeleton = skeletons().getOrCreateResourceSync("Arm", [] (SkeletonResource & resource) {
			return resource.load(makeArm());
		});

		ASSERT_NE(skeleton, nullptr);
		EXPECT_EQ(skeleton->name(), "Arm");
		ASSERT_TRUE(skeleton->isLoaded());
		ASSERT_EQ(skeleton->jointCount(), 3U);
		// The index is the joint's position in the list, so the third joint answers 2.
		EXPECT_EQ(skeleton->skeleton().findJoint("Wrist"), 2);
		EXPECT_EQ(skeleton->skeleton().joints[1].parentIndex, 0);

		/* The same name answers the same resource without running a loader. */
		bool loaderRan = false;
		const auto again = skeletons().getOrCreateResourceSync("Arm", [&loaderRan] (SkeletonResource &) {
			loaderRan = true;

			return false;
		});
		// This compares pointers: the second call must give the very same object, not an equal
		// copy.
		EXPECT_EQ(again, skeleton);
		EXPECT_FALSE(loaderRan);
	}

	TEST_F(AnimationResources, UnusableSkeletonsAreRefused)
	{
		struct Case
		{
			const char * name;
			Skeleton skeleton;
		};

		Skeleton forward = makeArm();
		// The first joint now names the last one as its parent, which breaks the order of parents
		// before children and also closes a loop: 0 under 2, 2 under 1, 1 under 0.
		forward.joints[0].parentIndex = 2;
		Skeleton outside = makeArm();
		// With three joints the highest index is 2, so 7 points at nothing.
		outside.joints[2].parentIndex = 7;

		std::vector< Case > cases;
		cases.push_back({"Empty", Skeleton{}});
		cases.push_back({"ParentAfterChild", std::move(forward)});
		cases.push_back({"ParentOutside", std::move(outside)});

		// The entries are not const because each skeleton is moved into its resource, so a case
		// can be loaded only once.
		for ( auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			// Built outside the container, so that the failed resource itself can be looked at.
			auto resource = std::make_shared< SkeletonResource >(m_environment.manager(), entry.name);

			EXPECT_FALSE(resource->load(std::move(entry.skeleton)));
			EXPECT_EQ(resource->status(), Resources::Status::Failed);
			EXPECT_EQ(resource->jointCount(), 0U) << "nothing of a refused skeleton is kept";
		}

		EXPECT_EQ(m_traces.count(Base::Severity::Error, "SkeletonResource", "The skeleton 'Empty' has no joint !"), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "SkeletonResource", "The joints of the skeleton 'ParentAfterChild' do not form a hierarchy !"), 1U);
	}

	TEST_F(AnimationResources, DefaultsAreUsableAndJSONIsRefused)
	{
		// No loader is given and nothing was loaded under this name before: the container provides
		// the default itself.
		const auto skeleton = skeletons().getResource("Default");
		ASSERT_NE(skeleton, nullptr);
		ASSERT_TRUE(skeleton->isLoaded());
		ASSERT_EQ(skeleton->jointCount(), 1U);
		// An index of -1 stands for a joint without a parent.
		EXPECT_EQ(skeleton->skeleton().joints[0].parentIndex, -1);
		EXPECT_EQ(skeleton->skeleton().findJoint("Root"), 0);

		const auto clip = clips().getResource("Default");
		ASSERT_NE(clip, nullptr);
		ASSERT_TRUE(clip->isLoaded());
		EXPECT_TRUE(clip->clip().channels.empty());
		EXPECT_EQ(clip->duration(), 0.0F);

		// An empty JSON object is enough here: both classes take their data from a ready structure
		// and refuse this form of load.
		auto fromJSON = std::make_shared< SkeletonResource >(m_environment.manager(), "FromJSON");
		EXPECT_FALSE(fromJSON->load(Json::Value{Json::objectValue}));
		EXPECT_EQ(fromJSON->status(), Resources::Status::Failed);

		auto clipFromJSON = std::make_shared< AnimationClipResource >(m_environment.manager(), "FromJSON");
		EXPECT_FALSE(clipFromJSON->load(Json::Value{Json::objectValue}));
		EXPECT_EQ(clipFromJSON->status(), Resources::Status::Failed);
	}

	TEST_F(AnimationResources, AClipKeepsItsChannelsAndDuration)
	{
		// The resource name and the name stored in the clip are separate: the first is the key in
		// the container, the second travels with the clip data.
		const auto clip = clips().getOrCreateResourceSync("Walk@Arm", [] (AnimationClipResource & resource) {
			Clip walk;
			walk.name = "Walk";
			walk.duration = 1.5F;
			walk.channels.push_back(makeChannel(0.0F, 1.5F));

			return resource.load(std::move(walk));
		});

		ASSERT_NE(clip, nullptr);
		ASSERT_TRUE(clip->isLoaded());
		EXPECT_EQ(clip->name(), "Walk@Arm");
		EXPECT_EQ(clip->clipName(), "Walk");
		EXPECT_EQ(clip->duration(), 1.5F);
		ASSERT_EQ(clip->clip().channels.size(), 1U);
		EXPECT_EQ(clip->clip().channels[0].vectorKeys[1].time, 1.5F);
	}

	TEST_F(AnimationResources, UnusableClipsAreRefused)
	{
		// One clip to refuse: its duration and the times of the two keys in its only channel.
		struct Case
		{
			const char * name;
			float duration;
			float firstKey;
			float secondKey;
		};

		// Each row has one fault and is otherwise valid: the first three in the duration, the last
		// two in the key times. NaN needs its own rows because every ordering comparison with it
		// is false, so a plain test for a negative duration or for keys in the wrong order would
		// let it pass.
		const std::vector< Case > cases{
			{"NegativeDuration", -1.0F, 0.0F, 1.0F},
			{"NaNDuration", std::numeric_limits< float >::quiet_NaN(), 0.0F, 1.0F},
			{"InfiniteDuration", std::numeric_limits< float >::infinity(), 0.0F, 1.0F},
			{"KeysBackwards", 1.0F, 1.0F, 0.5F},
			{"KeyNotFinite", 1.0F, 0.0F, std::numeric_limits< float >::quiet_NaN()},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			Clip clip;
			clip.name = entry.name;
			clip.duration = entry.duration;
			clip.channels.push_back(makeChannel(entry.firstKey, entry.secondKey));

			auto resource = std::make_shared< AnimationClipResource >(m_environment.manager(), entry.name);

			EXPECT_FALSE(resource->load(std::move(clip)));
			EXPECT_EQ(resource->status(), Resources::Status::Failed);
			// The clip was loaded with one channel, so an empty list shows that a refused load
			// keeps none of it.
			EXPECT_TRUE(resource->clip().channels.empty());
		}

		/* Through the container, a refused clip answers the default clip. */
		const auto fallback = clips().getOrCreateResourceSync("Broken", [] (AnimationClipResource & resource) {
			Clip clip;
			// The negative duration makes load() answer false, and the loader hands that answer on
			// to the container.
			clip.duration = -2.0F;

			return resource.load(std::move(clip));
		});
		EXPECT_EQ(fallback, clips().getResource("Default"));
	}
}
