/*
 * Checks the skinning matrices of the skeletal animator against the same arm composed
 * independently with GLM. The engine's skeleton, its skin and the GLM reference share the rest
 * values below, so a change to one side must be made on the other. A test picks a clip, advances
 * the animator cycle by cycle and compares every skin slot with the reference for the elbow angle
 * expected at that time. Other tests follow the pose revision, and the errors traced for input
 * that does not fit.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Animations/AnimationClipResource.hpp"
#include "Animations/SkeletalAnimator.hpp"
#include "Animations/SkeletonResource.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/MathReference.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Animations
{
	namespace
	{
		using Matrix4 = SkeletalAnimator::Matrix4;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Quaternion = Base::Math::Quaternion< float >;
		using Skeleton = Base::Animation::Skeleton< float >;
		using Skin = Base::Animation::Skin< float >;
		using Clip = Base::Animation::AnimationClip< float >;

		constexpr float HalfPi{1.57079632679489661923F};
		// The largest difference accepted for a single matrix element, as an absolute value.
		constexpr float Tolerance{1e-5F};

		/* The arm's rest values, shared by the engine's skeleton and GLM's reference. */
		const Vector3 ShoulderAt{1.0F, 2.0F, 0.0F};
		// The factors differ on purpose: a uniform scale gives the same matrix whether it is
		// applied before or after the rotation, so a wrong order would go unseen.
		const Vector3 ShoulderScale{2.0F, 1.0F, 0.5F};
		const Vector3 ElbowAt{0.0F, 1.5F, 0.0F};
		const Vector3 WristAt{0.0F, 1.0F, 0.25F};
		// Reaches the animator as the skin's root transform and GLM as the leftmost factor of the
		// chain.
		const Vector3 RootOffset{0.0F, 0.0F, -3.0F};

		[[nodiscard]] glm::vec3 toGlm3 (const Vector3 & vector) { return {vector[0], vector[1], vector[2]}; }

		/** @brief T · R · S with GLM. */
		[[nodiscard]]
		glm::mat4
		glmLocal (const Vector3 & translation, float angle, const glm::vec3 & axis, const Vector3 & scale)
		{
			// GLM transforms column vectors, so the rightmost factor acts first: scale, then
			// rotation, then translation.
			return glm::translate(glm::mat4{1.0F}, toGlm3(translation)) * glm::mat4_cast(glm::angleAxis(angle, axis)) * glm::scale(glm::mat4{1.0F}, toGlm3(scale));
		}

		/** @brief The arm's joints in model space with GLM, the elbow turned by an angle about Z. */
		[[nodiscard]]
		std::vector< glm::mat4 >
		glmArm (float elbowAngle)
		{
			const auto root = glm::translate(glm::mat4{1.0F}, toGlm3(RootOffset));
			// The 0.3 radians about X must match the shoulder in arm(), or even the rest pose
			// would no longer come out as identity.
			const auto shoulder = root * glmLocal(ShoulderAt, 0.3F, {1.0F, 0.0F, 0.0F}, ShoulderScale);
			const auto elbow = shoulder * glmLocal(ElbowAt, elbowAngle, {0.0F, 0.0F, 1.0F}, Vector3::fill(1.0F));
			// Multiplying on the right of the elbow is what makes the wrist follow its turn. The
			// wrist's own angle is zero, so the axis given has no effect.
			const auto wrist = elbow * glmLocal(WristAt, 0.0F, {0.0F, 1.0F, 0.0F}, Vector3::fill(1.0F));

			return {shoulder, elbow, wrist};
		}

		/** @brief Shoulder, elbow and wrist, with a rotated and non-uniformly scaled shoulder. */
		[[nodiscard]]
		Skeleton
		arm ()
		{
			Skeleton skeleton;
			skeleton.joints.resize(3);
			skeleton.joints[0].name = "Shoulder";
			skeleton.joints[0].localTranslation = ShoulderAt;
			skeleton.joints[0].localRotation = Quaternion::fromAxisAngle(0.3F, {1.0F, 0.0F, 0.0F});
			skeleton.joints[0].localScale = ShoulderScale;
			// The elbow and the wrist set no rotation or scale, which the reference matches with a
			// zero angle and a scale of one.
			skeleton.joints[1].name = "Elbow";
			skeleton.joints[1].parentIndex = 0;
			skeleton.joints[1].localTranslation = ElbowAt;
			skeleton.joints[2].name = "Wrist";
			skeleton.joints[2].parentIndex = 1;
			skeleton.joints[2].localTranslation = WristAt;

			return skeleton;
		}

		/** @brief The skin of the arm bound at rest, its slots in another order than the joints: wrist, shoulder, elbow. */
		[[nodiscard]]
		Skin
		restSkin ()
		{
			const auto rest = glmArm(0.0F);
			Skin skin;
			// Slot 0 holds joint 2, slot 1 joint 0 and slot 2 joint 1. With slots in joint order,
			// code that mixed up the two kinds of index would still pass.
			skin.joints = {2, 0, 1};
			skin.rootTransform = Matrix4::translation(RootOffset);

			for ( const auto joint : skin.joints )
			{
				// Pushed in slot order, so the first matrix is the inverse of the wrist. The rest
				// matrices already include the root offset, hence the skin must carry it too.
				skin.inverseBindMatrices.push_back(Tests::fromGlm(glm::inverse(rest[static_cast< size_t >(joint)])));
			}

			return skin;
		}

		/** @brief The elbow turning from rest to a quarter turn about Z over one second. */
		[[nodiscard]]
		Clip
		bend (const std::string & name)
		{
			Base::Animation::AnimationChannel< float > channel;
			channel.targetJoint = 1;
			channel.targetPath = Base::Animation::TargetPath::Rotation;
			channel.rotationKeys.resize(2);
			channel.rotationKeys[0].time = 0.0F;
			// The clip lasts one second, so its time is also the share of the quarter turn done:
			// 0.5 s puts the elbow at 45 degrees.
			channel.rotationKeys[1].time = 1.0F;
			channel.rotationKeys[1].value = Quaternion::fromAxisAngle(HalfPi, {0.0F, 0.0F, 1.0F});

			/* A channel naming no joint of the skeleton is left out. */
			Base::Animation::AnimationChannel< float > stray;
			// The arm's indices end at 2. The large offset would throw a joint far off if this
			// channel were applied by mistake.
			stray.targetJoint = 7;
			stray.vectorKeys.resize(1);
			stray.vectorKeys[0].value = {100.0F, 100.0F, 100.0F};

			return Clip{name, {channel, stray}, 1.0F};
		}

		::testing::AssertionResult
		near (const Matrix4 & got, const glm::mat4 & expected)
		{
			// Both matrices are read as 16 flat values, so they must share one layout; GLM stores
			// its columns one after another.
			const auto * values = glm::value_ptr(expected);

			for ( size_t index = 0; index < 16; ++index )
			{
				if ( std::abs(got[index] - values[index]) > Tolerance )
				{
					return ::testing::AssertionFailure() << "element " << index << " is " << got[index] << ", expected " << values[index];
				}
			}

			return ::testing::AssertionSuccess();
		}

		class SkeletalAnimatorTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					m_skeleton = std::make_shared< SkeletonResource >(Tests::FakeServiceProvider::instance(), "Arm");
					ASSERT_TRUE(m_skeleton->load(arm()));

					// Both clips hold the same motion and differ only in name. Their order here is
					// the one clipNames() is expected to give back.
					for ( const auto * name : {"Wave", "Bend"} )
					{
						auto clip = std::make_shared< AnimationClipResource >(Tests::FakeServiceProvider::instance(), name);
						ASSERT_TRUE(clip->load(bend(name)));
						m_clips.push_back(std::move(clip));
					}
				}

				[[nodiscard]]
				std::vector< Matrix4 >
				matrices (const SkeletalAnimator & animator) const
				{
					// Starts empty, so a result that is still empty means the animator had no pose
					// to copy.
					std::vector< Matrix4 > result;
					animator.copySkinningMatrices(result);

					return result;
				}

				/** @brief The skinning matrices GLM gives for an elbow angle, slot by slot. */
				static void
				expectPose (const std::vector< Matrix4 > & got, float elbowAngle)
				{
					// The expected matrix of a slot is its joint's posed matrix times the inverse
					// of the same joint's rest matrix. At an angle of zero the two cancel out, so
					// the same check also covers the rest pose.
					const auto joints = glmArm(elbowAngle);
					const auto rest = glmArm(0.0F);
					const auto skin = restSkin();
					// Must be fatal: the loop below uses the size of the result to index the
					// skin's slots.
					ASSERT_EQ(got.size(), skin.joints.size());

					for ( size_t slot = 0; slot < got.size(); ++slot )
					{
						const auto joint = static_cast< size_t >(skin.joints[slot]);
						EXPECT_TRUE(near(got[slot], joints[joint] * glm::inverse(rest[joint]))) << "slot " << slot << " (joint " << joint << ")";
					}
				}

				std::shared_ptr< SkeletonResource > m_skeleton;
				std::vector< std::shared_ptr< AnimationClipResource > > m_clips;
		};
	}

	TEST_F(SkeletalAnimatorTest, TheRestPoseOfASkinBoundAtRestIsIdentityInEverySlot)
	{
		// Nothing is played, so this reads the pose the animator holds right after construction.
		const SkeletalAnimator animator{m_skeleton, restSkin(), m_clips};

		const auto pose = this->matrices(animator);
		ASSERT_EQ(pose.size(), 3U);

		for ( size_t slot = 0; slot < pose.size(); ++slot )
		{
			EXPECT_TRUE(near(pose[slot], glm::mat4{1.0F})) << "slot " << slot;
		}

		EXPECT_FALSE(animator.isPlaying());
		EXPECT_EQ(animator.clipNames(), (std::vector< std::string >{"Wave", "Bend"}));
	}

	TEST_F(SkeletalAnimatorTest, APlayingClipPosesTheChainAsGLMComposesIt)
	{
		SkeletalAnimator animator{m_skeleton, restSkin(), m_clips};
		ASSERT_TRUE(animator.play("Bend", PlaybackWrap::Loop));
		EXPECT_EQ(animator.activeClipName(), "Bend");

		/* Half a second: the elbow is half-way, and the wrist follows it under the scaled shoulder. */
		for ( int cycle = 0; cycle < 30; ++cycle )
		{
			// A cycle is a sixtieth of a second at normal speed, so 30 of them give 0.5 s.
			animator.advance();
		}

		EXPECT_NEAR(animator.clipTime(), 0.5, 1e-9);
		expectPose(this->matrices(animator), HalfPi * 0.5F);

		/* A quarter of a second more at double speed, then a loop past the end: 1.1 s wraps to 0.1 s. */
		ASSERT_TRUE(animator.setSpeed(2.0F));

		// At double speed 18 cycles add 18 * 2 / 60 = 0.6 s to the 0.5 s already played.
		for ( int cycle = 0; cycle < 18; ++cycle )
		{
			animator.advance();
		}

		EXPECT_NEAR(animator.clipTime(), 0.1, 1e-6);
		EXPECT_TRUE(animator.isPlaying());
		// The angle is derived from the clip's own time, so the small error allowed in that time
		// does not count against the pose. It is close to 9 degrees.
		expectPose(this->matrices(animator), HalfPi * static_cast< float >(animator.clipTime()));
	}

	TEST_F(SkeletalAnimatorTest, PlayStopAndTheEndOfAOnceClipChangeThePoseAsTheySay)
	{
		SkeletalAnimator animator{m_skeleton, restSkin(), m_clips};
		// The revision tells whether the pose has changed, without comparing matrices.
		const auto atRest = animator.poseRevision();

		/* Unknown names change nothing; nothing playing, a cycle leaves the pose alone. */
		EXPECT_FALSE(animator.play("bend", PlaybackWrap::Loop)) << "names match exactly";
		EXPECT_FALSE(animator.play("", PlaybackWrap::Loop));
		animator.advance();
		EXPECT_EQ(animator.poseRevision(), atRest);
		EXPECT_EQ(animator.activeClipName(), "");

		ASSERT_TRUE(animator.play("Bend", PlaybackWrap::Once));
		// Starting a clip raises the revision by itself, before the first cycle.
		EXPECT_GT(animator.poseRevision(), atRest);

		/* 61 cycles: the clip ends on its last frame on the 60th and stands there. */
		for ( int cycle = 0; cycle < 61; ++cycle )
		{
			animator.advance();
		}

		EXPECT_FALSE(animator.isPlaying());
		// The last frame stays in place after the end; only stop() below brings the arm back to
		// rest.
		expectPose(this->matrices(animator), HalfPi);

		const auto ended = animator.poseRevision();
		animator.advance();
		EXPECT_EQ(animator.poseRevision(), ended) << "an ended clip poses nothing more";

		animator.stop();
		EXPECT_EQ(animator.activeClipName(), "");
		EXPECT_EQ(animator.clipTime(), 0.0);
		expectPose(this->matrices(animator), 0.0F);

		const Tests::TraceCapture traces;
		// The value is refused and the error says the previous speed stays in force.
		EXPECT_FALSE(animator.setSpeed(std::nanf("")));
		EXPECT_EQ(traces.count(Base::Severity::Error, SkeletalAnimator::TracerTag, "setSpeed() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U);
	}

	TEST_F(SkeletalAnimatorTest, ASkinThatDoesNotFitTheSkeletonOrNoSkeletonPosesNothing)
	{
		auto outside = restSkin();
		// Joint 3 is one past the last index of the arm.
		outside.joints[0] = 3;
		auto short_ = restSkin();
		// Leaves two matrices for three slots.
		short_.inverseBindMatrices.pop_back();

		struct Case
		{
			const char * name;
			std::shared_ptr< const SkeletonResource > skeleton;
			Skin skin;
		};

		for ( const auto & [name, skeleton, skin] : {Case{"a slot past the joints", m_skeleton, outside}, Case{"a missing inverse bind matrix", m_skeleton, short_}, Case{"no skeleton", nullptr, restSkin()}} )
		{
			SCOPED_TRACE(name);
			const Tests::TraceCapture traces;
			// The capture is already running, so an error traced by the constructor is counted
			// too.
			SkeletalAnimator animator{skeleton, skin, m_clips};
			EXPECT_TRUE(this->matrices(animator).empty());

			/* Playing is allowed, and still poses nothing. */
			EXPECT_TRUE(animator.play("Bend", PlaybackWrap::Loop));
			animator.advance();
			EXPECT_TRUE(this->matrices(animator).empty());

			size_t errors = 0;

			for ( const auto & entry : traces.entries() )
			{
				// Filters on the animator's own tag, so traces from elsewhere do not disturb the
				// count.
				errors += entry.severity == Base::Severity::Error && entry.tag == SkeletalAnimator::TracerTag ? 1 : 0;
			}

			// One error for the whole sequence: neither the cycle nor the repeated reads of the
			// matrices may report the misfit again.
			EXPECT_EQ(errors, 1U);
		}
	}
}
