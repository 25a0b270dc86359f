/*
 * Steps a NodeAnimation by hand and checks where it puts the node it drives. The helpers build
 * clips out of key channels, and the fixture binds the node "Arm" as target 0 and adds the clip
 * "Slide" before each test body. A test then picks a clip with play(), advances it with cycles()
 * and reads the node's local frame back. The expected values rest on one processLogics() call
 * being worth 1/60 s of clip time at speed 1, so 60 calls cover a one-second clip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/Severity.hpp"
#include "Scenes/Component/NodeAnimation.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Base::Animation::TargetPath;
		using Animations::PlaybackWrap;

		constexpr float Tolerance{1e-5F};

		void
		expectNear (const Vector3 & actual, const Vector3 & expected, const char * what)
		{
			// Axes are compared one by one, so a failure names the axis that is off as well as the
			// step of the test.
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(actual[axis], expected[axis], Tolerance) << what << ", axis " << axis;
			}
		}

		/* A linear channel of a target between two vector keys, at 0 s and at the end. */
		[[nodiscard]]
		Base::Animation::AnimationChannel< float >
		vectorChannel (int32_t target, TargetPath path, const Vector3 & from, const Vector3 & to, float end)
		{
			Base::Animation::AnimationChannel< float > channel;
			channel.targetJoint = target;
			channel.targetPath = path;
			// A key is its time, its value and two further fields left empty here. The last key
			// has to sit at the clip's duration for the motion to fill the whole clip, which is
			// why slide() passes one duration to both.
			channel.vectorKeys = {{0.0F, from, {}, {}}, {end, to, {}, {}}};

			return channel;
		}

		/* "Slide", 1 s: target 0 from the origin to (10, 0, 0), growing from 1 to 3; target 7 is bound to nothing. */
		[[nodiscard]]
		std::shared_ptr< const NodeAnimation::Clip >
		slide (const std::string & name = "Slide", float duration = 1.0F)
		{
			auto clip = std::make_shared< NodeAnimation::Clip >();
			clip->name = name;
			clip->duration = duration;
			clip->channels.push_back(vectorChannel(0, TargetPath::Translation, {0.0F, 0.0F, 0.0F}, {10.0F, 0.0F, 0.0F}, duration));
			clip->channels.push_back(vectorChannel(0, TargetPath::Scale, Vector3::fill(1.0F), Vector3::fill(3.0F), duration));
			// Playing the clip must pass over this channel and still move target 0, so the tests
			// that play "Slide" also cover a channel without a node.
			clip->channels.push_back(vectorChannel(7, TargetPath::Translation, {}, {5.0F, 5.0F, 5.0F}, duration));

			return clip;
		}

		/* A node at rest at (1, 2, 3), bound as target 0 of an animation held by another entity. */
		class NodeAnimationTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// The node is created in a member initializer, where a fatal assertion cannot
					// end the test, so it is checked here before it is bound.
					ASSERT_NE(m_arm, nullptr);
					m_animation->bindTarget(0, m_arm);
					m_animation->addClip(slide());
				}

				void
				cycles (int count)
				{
					for ( int cycle = 0; cycle < count; ++cycle )
					{
						// The animation is stepped directly, not through the scene's own cycle, so
						// the count given is exactly the number of steps it receives.
						m_animation->processLogics(m_scene);
					}
				}

				[[nodiscard]] Vector3 armPosition () const { return m_arm->localCoordinates().position(); }

				// The order of these members matters: the scene must exist before the node and the
				// holder made from it, and the holder before the animation that takes a reference
				// to it. Destruction runs the other way, so the scene goes last.
				Scene m_scene{Ovl::Tests::makeScene("AnimationScene")};
				std::shared_ptr< Node > m_arm{m_scene.root()->createChild("Arm", Frame{Vector3{1.0F, 2.0F, 3.0F}}, 0)};
				std::shared_ptr< Tests::EntityDouble > m_holder{std::make_shared< Tests::EntityDouble >(m_scene, "Puppeteer")};
				std::shared_ptr< NodeAnimation > m_animation{std::make_shared< NodeAnimation >("Moves", *m_holder)};
		};

		TEST_F(NodeAnimationTest, PlayAppliesTheFirstFrameAndThirtyCyclesAreHalfASecond)
		{
			// A refused play() must leave no trace: no active clip, and the node still on its rest
			// position.
			EXPECT_FALSE(m_animation->play("slide", PlaybackWrap::Loop)) << "names match exactly";
			EXPECT_EQ(m_animation->activeClipName(), "");
			expectNear(armPosition(), {1.0F, 2.0F, 3.0F}, "untouched");

			ASSERT_TRUE(m_animation->play("Slide", PlaybackWrap::Loop));
			EXPECT_TRUE(m_animation->isPlaying());
			EXPECT_EQ(m_animation->activeClipName(), "Slide");
			// No cycle has run yet: play() itself applies the keys at 0 s, which moves the node
			// from (1, 2, 3) to the origin.
			expectNear(armPosition(), {0.0F, 0.0F, 0.0F}, "first frame");

			cycles(30);

			// 30 cycles / 60 = 0.5 s, so x = 10 * 0.5 = 5 and the scale is 1 + (3 - 1) * 0.5 = 2.
			EXPECT_NEAR(m_animation->clipTime(), 0.5, 1e-9);
			expectNear(armPosition(), {5.0F, 0.0F, 0.0F}, "half way");
			expectNear(m_arm->localCoordinates().scalingFactor(), Vector3::fill(2.0F), "half grown");
		}

		TEST_F(NodeAnimationTest, TheWrapModeEndsOrTurnsTheClip)
		{
			struct Case
			{
				PlaybackWrap wrap;
				int cycles;
				float x;
				bool playing;
			};

			/* Once stops on its last frame and stays there; a loop starts again; a ping-pong comes back. */
			const std::vector< Case > cases{
				{PlaybackWrap::Once, 60, 10.0F, false},
				{PlaybackWrap::Once, 90, 10.0F, false},
				{PlaybackWrap::Loop, 75, 2.5F, true},
				{PlaybackWrap::PingPong, 75, 7.5F, true},
				{PlaybackWrap::PingPong, 135, 2.5F, true}
			};

			for ( const auto & [wrap, count, x, playing] : cases )
			{
				// The rows share one animation, so each play() has to restart the clip from 0 s.
				// 75 cycles are 1.25 s: a loop is then at 0.25 s (x = 2.5), a ping-pong at 0.75 s
				// on its way back (x = 7.5). 135 cycles are 2.25 s, where the ping-pong is going
				// forward again at 0.25 s.
				ASSERT_TRUE(m_animation->play("Slide", wrap));
				cycles(count);

				const auto label = std::to_string(static_cast< int >(wrap)) + " after " + std::to_string(count);
				EXPECT_NEAR(armPosition()[0], x, Tolerance) << label;
				EXPECT_EQ(m_animation->isPlaying(), playing) << label;
			}
		}

		TEST_F(NodeAnimationTest, StopPutsTheNodesBackOnTheirRestFrames)
		{
			ASSERT_TRUE(m_animation->play("Slide", PlaybackWrap::Loop));
			cycles(20);

			m_animation->stop();

			EXPECT_FALSE(m_animation->isPlaying());
			EXPECT_EQ(m_animation->activeClipName(), "");
			EXPECT_EQ(m_animation->clipTime(), 0.0);
			expectNear(armPosition(), {1.0F, 2.0F, 3.0F}, "rest position");
			// The rest frame includes the scale: the growth made by the Scale channel is undone
			// along with the movement.
			expectNear(m_arm->localCoordinates().scalingFactor(), Vector3::fill(1.0F), "rest scale");

			/* Stopped, the cycles move nothing. */
			cycles(10);
			expectNear(armPosition(), {1.0F, 2.0F, 3.0F}, "still at rest");
		}

		TEST_F(NodeAnimationTest, ARotationChannelTurnsTheNode)
		{
			/* A quarter turn about Y over 1 s: at 0.5 s the backward axis is 45° from +Z towards +X. */
			auto clip = std::make_shared< NodeAnimation::Clip >();
			clip->name = "Turn";
			clip->duration = 1.0F;
			auto & channel = clip->channels.emplace_back();
			channel.targetJoint = 0;
			channel.targetPath = TargetPath::Rotation;
			// The keys go from no rotation to pi/2 about Y, so half of the time gives half of the
			// angle, 45°.
			channel.rotationKeys = {{0.0F, {}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {1.0F, Base::Math::Quaternion< float >::fromAxisAngle(1.5707964F, {0.0F, 1.0F, 0.0F}), {0, 0, 0, 0}, {0, 0, 0, 0}}};
			m_animation->addClip(clip);

			ASSERT_TRUE(m_animation->play("Turn", PlaybackWrap::Once));
			cycles(30);

			// sin 45° = cos 45° = sqrt(0.5), about 0.7071, shared equally by X and Z.
			const float half = std::sqrt(0.5F);
			expectNear(m_arm->localCoordinates().backwardVector(), {half, 0.0F, half}, "backward");
			expectNear(m_arm->localCoordinates().upwardVector(), {0.0F, 1.0F, 0.0F}, "upward");
			expectNear(armPosition(), {1.0F, 2.0F, 3.0F}, "no translation channel: the position stays");
		}

		TEST_F(NodeAnimationTest, ClipsAreKeptByNameAndTheSpeedScalesTime)
		{
			m_animation->addClip(slide("Bounce"));
			m_animation->addClip(slide("Slide", 2.0F));
			// An empty pointer is ignored: it adds no name to the list and does not disturb the
			// clips already held.
			m_animation->addClip(std::shared_ptr< const NodeAnimation::Clip >{});

			EXPECT_EQ(m_animation->clipNames(), (std::vector< std::string >{"Bounce", "Slide"}));

			/* The second "Slide" (2 s) replaced the first; at double speed 30 cycles are 1 s of it. */
			ASSERT_TRUE(m_animation->setSpeed(2.0F));
			ASSERT_TRUE(m_animation->play("Slide", PlaybackWrap::Once));
			cycles(30);
			EXPECT_NEAR(m_animation->clipTime(), 1.0, 1e-9);
			// The replacement clip takes 2 s to cover 10 units, so 1 s of it gives x = 5. The
			// first "Slide" would have ended at 10.
			EXPECT_NEAR(armPosition()[0], 5.0F, Tolerance);

			// The capture has to exist before the refused call, or the trace that call emits would
			// not be counted.
			Tests::TraceCapture traces;
			EXPECT_FALSE(m_animation->setSpeed(NAN));
			EXPECT_EQ(traces.count(Base::Severity::Error, "NodeAnimation", "Component 'Moves': setSpeed() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U);
			EXPECT_FLOAT_EQ(m_animation->speed(), 2.0F);
		}

		TEST_F(NodeAnimationTest, NullNodesAndNegativeTargetsAreNotBound)
		{
			const auto other = m_scene.root()->createChild("Other", Frame{Vector3{4.0F, 0.0F, 0.0F}}, 0);
			m_animation->bindTarget(-1, other);
			// "Slide" has a channel for target 7, so a null node kept under that index would be
			// reached by the cycles below.
			m_animation->bindTarget(7, nullptr);

			ASSERT_TRUE(m_animation->play("Slide", PlaybackWrap::Loop));
			cycles(30);

			expectNear(other->localCoordinates().position(), {4.0F, 0.0F, 0.0F}, "never bound");
		}
	}
}
