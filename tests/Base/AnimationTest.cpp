/*
 * Exercises keyframe sampling and the checks on channels, skeletons and skins. The sampling tests
 * fill a channel's keys, choose an interpolation and compare samples with values worked out by
 * hand. The validation tests feed tables of good and bad data while a captured log is alive, and
 * expect one error for bad data and silence for good data. Vector and rotation keys live in
 * separate lists of the same channel, and the target path decides which list validation looks at.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "Base/Animation.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base::Animation;
using Ovl::Base::Severity;

namespace
{
	using Channel = AnimationChannel< float >;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Quaternion = Ovl::Base::Math::Quaternion< float >;
	using Matrix4 = Ovl::Base::Math::Matrix< 4, float >;

	// Absolute, per component. It suits the values here, which stay around 10 or below.
	constexpr float Tolerance = 1e-5F;
	constexpr float NaN = std::numeric_limits< float >::quiet_NaN();
	constexpr float Infinity = std::numeric_limits< float >::infinity();

	::testing::AssertionResult
	near (const Vector3 & actual, const Vector3 & expected)
	{
		for ( size_t index = 0; index < 3; ++index )
		{
			// The comparison is negated on purpose: any comparison with NaN is false, so a NaN
			// component fails here, whereas testing for > Tolerance would let it through.
			if ( !(std::abs(actual[index] - expected[index]) <= Tolerance) )
			{
				return ::testing::AssertionFailure() << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << "), expected (" << expected[0] << ", "
													 << expected[1] << ", " << expected[2] << ")";
			}
		}

		return ::testing::AssertionSuccess();
	}

	/* q and −q stand for the same rotation (the spherical blend may flip the sign of its start key). */
	::testing::AssertionResult
	sameRotation (const Quaternion & actual, const Quaternion & expected)
	{
		// The sign applies to all four components at once, so a quaternion with only some signs
		// flipped is still rejected.
		for ( const float sign : {1.0F, -1.0F} )
		{
			if ( std::abs(actual.x() - sign * expected.x()) <= Tolerance && std::abs(actual.y() - sign * expected.y()) <= Tolerance &&
				std::abs(actual.z() - sign * expected.z()) <= Tolerance && std::abs(actual.w() - sign * expected.w()) <= Tolerance )
			{
				return ::testing::AssertionSuccess();
			}
		}

		return ::testing::AssertionFailure() << "got (" << actual.x() << ", " << actual.y() << ", " << actual.z() << ", " << actual.w() << "), expected (" << expected.x()
											 << ", " << expected.y() << ", " << expected.z() << ", " << expected.w() << ")";
	}

	// Builds the unit quaternion (0, 0, sin(a/2), cos(a/2)) for a turn of a radians about Z. The
	// half angle means that a half turn gives about (0, 0, 1, 0), and that blending two such keys
	// along the arc simply averages their angles.
	Quaternion
	aboutZ (float angle)
	{
		return {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
	}

	/* Three keys at 0, 1 and 3 s. The tangents that no segment reads (the first key's incoming one,
	 * the last key's outgoing one) are poisoned (100), so that reading the wrong tangent shows. */
	class VectorChannelTest : public ::testing::Test
	{
		protected:

			// Each key lists its time, value, incoming tangent and outgoing tangent. The segments
			// last 1 s and 2 s; the unequal lengths matter because Hermite tangents are scaled by
			// the segment duration, which a 1 s segment alone would not reveal.
			Channel
			channel (Interpolation interpolation) const
			{
				Channel result;
				result.targetJoint = 2;
				result.targetPath = TargetPath::Translation;
				result.interpolation = interpolation;
				result.vectorKeys = {
					{0.0F, Vector3{0, 0, 0}, Vector3{100, 100, 100}, Vector3{0, 0, 0}},
					{1.0F, Vector3{2, 4, 6}, Vector3{0, 0, 0}, Vector3{1, 0, 0}},
					{3.0F, Vector3{6, 8, 10}, Vector3{0, 1, 0}, Vector3{100, 100, 100}},
				};

				return result;
			}
	};
}

TEST_F(VectorChannelTest, SamplesAtBeforeBetweenAndAfterKeys)
{
	// The times cover both clamped ends, the exact key times and points inside each segment. Step
	// must hold the earlier key until the next time is reached, so 0.99 still gives the first key
	// and 1.0 already gives the second.
	struct Case
	{
		Interpolation interpolation;
		float time;
		Vector3 expected;
	};

	/* Hermite on the segment [1, 3] (duration 2) at u = 0.5: h00 = h01 = 0.5, h10 = 0.125, h11 = −0.125,
	 * so the point is the midpoint (4, 6, 8) + 2·0.125·(1, 0, 0) − 2·0.125·(0, 1, 0). */
	const std::vector< Case > cases{
		{Interpolation::Linear, -5.0F, {0, 0, 0}},
		{Interpolation::Linear, 0.0F, {0, 0, 0}},
		{Interpolation::Linear, 0.25F, {0.5F, 1, 1.5F}},
		{Interpolation::Linear, 1.0F, {2, 4, 6}},
		{Interpolation::Linear, 2.0F, {4, 6, 8}},
		{Interpolation::Linear, 2.5F, {5, 7, 9}},
		{Interpolation::Linear, 3.0F, {6, 8, 10}},
		{Interpolation::Linear, 1000.0F, {6, 8, 10}},
		{Interpolation::Step, -1.0F, {0, 0, 0}},
		{Interpolation::Step, 0.99F, {0, 0, 0}},
		{Interpolation::Step, 1.0F, {2, 4, 6}},
		{Interpolation::Step, 2.99F, {2, 4, 6}},
		{Interpolation::Step, 3.0F, {6, 8, 10}},
		{Interpolation::Step, 7.0F, {6, 8, 10}},
		{Interpolation::CubicSpline, -1.0F, {0, 0, 0}},
		{Interpolation::CubicSpline, 1.0F, {2, 4, 6}},
		{Interpolation::CubicSpline, 2.0F, {4.25F, 5.75F, 8}},
		{Interpolation::CubicSpline, 3.0F, {6, 8, 10}},
		{Interpolation::CubicSpline, 4.0F, {6, 8, 10}},
		/* Values outside the three named ones sample as Linear. */
		{static_cast< Interpolation >(7), 2.0F, {4, 6, 8}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE("interpolation " + std::to_string(static_cast< int >(testCase.interpolation)) + " at " + std::to_string(testCase.time));

		EXPECT_TRUE(near(this->channel(testCase.interpolation).sampleVector(testCase.time), testCase.expected));
	}
}

TEST_F(VectorChannelTest, CubicSplineReadsTheSegmentStartsOutgoingAndEndsIncomingTangent)
{
	// A local copy, so the tangents can be changed between samples without touching the fixture.
	auto channel = this->channel(Interpolation::CubicSpline);

	/* First segment (duration 1), both tangents zero: the midpoint at u = 0.5. */
	EXPECT_TRUE(near(channel.sampleVector(0.5F), Vector3{1, 2, 3}));

	/* h10(0.5) = 0.125 weighs the start's outgoing tangent, h11(0.5) = −0.125 the end's incoming one. */
	channel.vectorKeys[0].outTangent = Vector3{0, 0, 8};
	// The two tangents act on different axes, so a mix-up shows at once. From the midpoint (1, 2,
	// 3), the start adds 0.125·8 = 1 to z and the end takes 0.125·8 = 1 from x, giving (0, 2, 4).
	channel.vectorKeys[1].inTangent = Vector3{8, 0, 0};
	EXPECT_TRUE(near(channel.sampleVector(0.5F), Vector3{0, 2, 4}));
}

TEST(AnimationChannelTest, EmptyAndSingleKeyChannels)
{
	for ( const auto interpolation : {Interpolation::Step, Interpolation::Linear, Interpolation::CubicSpline} )
	{
		// Without keys, sampling falls back to the zero vector and the identity rotation at every
		// time tried, NaN and infinity included.
		Channel channel;
		channel.interpolation = interpolation;

		for ( const float time : {-1.0F, 0.0F, 5.0F, NaN, Infinity} )
		{
			SCOPED_TRACE(std::to_string(static_cast< int >(interpolation)) + " at " + std::to_string(time));

			EXPECT_EQ(channel.sampleVector(time), (Vector3{0, 0, 0}));
			EXPECT_EQ(channel.sampleQuaternion(time), (Quaternion{0, 0, 0, 1}));
		}

		// One key leaves no segment to blend, so its value comes back unchanged whatever the time.
		// The tangents are deliberately large: if the cubic path used them, the exact comparisons
		// would fail.
		channel.vectorKeys = {{2.0F, Vector3{1, 2, 3}, Vector3{9, 9, 9}, Vector3{9, 9, 9}}};
		channel.rotationKeys = {{2.0F, Quaternion{0, 0, 0.6F, 0.8F}, Quaternion{1, 1, 1, 1}, Quaternion{1, 1, 1, 1}}};

		for ( const float time : {-1.0F, 2.0F, 5.0F, NaN} )
		{
			SCOPED_TRACE(std::to_string(static_cast< int >(interpolation)) + " at " + std::to_string(time));

			EXPECT_EQ(channel.sampleVector(time), (Vector3{1, 2, 3}));
			EXPECT_EQ(channel.sampleQuaternion(time), (Quaternion{0, 0, 0.6F, 0.8F}));
		}
	}
}

TEST(AnimationChannelTest, RotationSampling)
{
	constexpr float Pi = std::numbers::pi_v< float >;

	Channel channel;
	channel.targetPath = TargetPath::Rotation;
	channel.rotationKeys = {
		{0.0F, aboutZ(0), {}, {}},
		{1.0F, aboutZ(Pi / 2), {}, {}},
		/* The same rotation as a quarter turn more, written with the opposite sign: the blend takes the short way. */
		{2.0F, -aboutZ(Pi), {}, {}},
	};
	// Setting the tangents to zero explicitly makes the cubic cases depend on the key values
	// alone. At u = 0.5 the curve is then half of each key, and rescaling that sum to unit length
	// gives the rotation halfway between them.
	for ( auto & key : channel.rotationKeys )
	{
		key.inTangent = Quaternion{0, 0, 0, 0};
		key.outTangent = Quaternion{0, 0, 0, 0};
	}

	struct Case
	{
		Interpolation interpolation;
		float time;
		Quaternion expected;
	};

	// The keys are a quarter turn apart, so the expected angle grows linearly: 0.25 s gives Pi/8
	// and 1.5 s gives 3·Pi/4. That last case crosses the sign change in the third key; blending
	// without flipping a sign would go the long way round and end at another rotation.
	const std::vector< Case > cases{
		{Interpolation::Linear, -1.0F, aboutZ(0)},
		{Interpolation::Linear, 0.5F, aboutZ(Pi / 4)},
		{Interpolation::Linear, 0.25F, aboutZ(Pi / 8)},
		{Interpolation::Linear, 1.0F, aboutZ(Pi / 2)},
		{Interpolation::Linear, 1.5F, aboutZ(3 * Pi / 4)},
		{Interpolation::Linear, 9.0F, -aboutZ(Pi)},
		{Interpolation::Step, 1.5F, aboutZ(Pi / 2)},
		{Interpolation::Step, 2.0F, -aboutZ(Pi)},
		/* Zero tangents: the midpoint of the two keys, brought back to unit length. */
		{Interpolation::CubicSpline, 0.5F, aboutZ(Pi / 4)},
		{Interpolation::CubicSpline, 1.0F, aboutZ(Pi / 2)},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE("interpolation " + std::to_string(static_cast< int >(testCase.interpolation)) + " at " + std::to_string(testCase.time));

		channel.interpolation = testCase.interpolation;

		// The comparison has to ignore the overall sign, since the sample at 1.5 s may come out as
		// either q or −q.
		EXPECT_TRUE(sameRotation(channel.sampleQuaternion(testCase.time), testCase.expected));
	}
}

TEST(AnimationChannelTest, CubicSplineRotationsHaveUnitLength)
{
	Channel channel;
	channel.targetPath = TargetPath::Rotation;
	channel.interpolation = Interpolation::CubicSpline;
	// Neither key has length exactly 1 and the tangents are arbitrary, so the raw curve leaves the
	// unit sphere. A unit result therefore shows that the sampler rescales it.
	channel.rotationKeys = {
		{0.0F, Quaternion{0.1F, 0.2F, 0.3F, 0.9F}, {}, Quaternion{0.5F, -0.4F, 0.3F, 0.2F}},
		{0.7F, Quaternion{-0.3F, 0.5F, 0.1F, 0.8F}, Quaternion{-0.2F, 0.6F, 0.1F, -0.5F}, {}},
	};

	// Samples from about 0.05 to 0.65, strictly between the two keys, so each one goes through the
	// Hermite blend and none through the clamped ends.
	for ( float time = 0.05F; time < 0.7F; time += 0.1F )
	{
		EXPECT_NEAR(channel.sampleQuaternion(time).length(), 1.0F, 1e-5F) << time;
	}

	/* A point at the origin has no direction: it stays as it is rather than turning into NaN. */
	channel.rotationKeys = {
		{0.0F, Quaternion{0, 0, 0, 1}, Quaternion{0, 0, 0, 0}, Quaternion{0, 0, 0, 0}},
		{1.0F, Quaternion{0, 0, 0, -1}, Quaternion{0, 0, 0, 0}, Quaternion{0, 0, 0, 0}},
	};
	// With zero tangents the middle is 0.5·(0, 0, 0, 1) + 0.5·(0, 0, 0, −1), which is exactly
	// zero. Dividing by its length would be 0/0.
	EXPECT_EQ(channel.sampleQuaternion(0.5F), (Quaternion{0, 0, 0, 0}));
}

TEST(AnimationChannelTest, LinearRotationIsNotNormalisedWhenKeysAreClose)
{
	/* Keys this close take the straight blend; a key of length 2 shows that nothing rescales it. */
	Channel channel;
	channel.targetPath = TargetPath::Rotation;
	// The interpolation is left at its default, which the expected value shows to be linear. The
	// straight blend gives w = (1 + 2) / 2 = 1.5; a rescaled result would have w = 1.
	channel.rotationKeys = {{0.0F, Quaternion{0, 0, 0, 1}, {}, {}}, {1.0F, Quaternion{0, 0, 0, 2}, {}, {}}};

	EXPECT_TRUE(sameRotation(channel.sampleQuaternion(0.5F), Quaternion{0, 0, 0, 1.5F}));
}

TEST(AnimationChannelTest, DuplicateKeyTimesJumpToTheLaterKey)
{
	Channel channel;
	// Three keys share the time 1.0. A search that landed between two of them would have a segment
	// of zero duration to divide by, so the sampler has to step past all three.
	channel.vectorKeys = {
		{0.0F, Vector3{0, 0, 0}, {}, {}},
		{1.0F, Vector3{1, 1, 1}, {}, {}},
		{1.0F, Vector3{5, 5, 5}, {}, {}},
		{1.0F, Vector3{7, 7, 7}, {}, {}},
		{2.0F, Vector3{9, 9, 9}, {}, {}},
	};

	for ( const auto interpolation : {Interpolation::Step, Interpolation::Linear, Interpolation::CubicSpline} )
	{
		SCOPED_TRACE(static_cast< int >(interpolation));

		channel.interpolation = interpolation;

		// At exactly 1.0 the last of the equal keys wins in all three modes.
		EXPECT_TRUE(near(channel.sampleVector(1.0F), Vector3{7, 7, 7}));
	}

	channel.interpolation = Interpolation::Linear;
	// Before the jump the segment ends at the first of the equal keys, halfway from 0 to 1. After
	// it the segment starts at the last one, and halfway from 7 to 9 is 8. The key holding 5
	// contributes to neither.
	EXPECT_TRUE(near(channel.sampleVector(0.5F), Vector3{0.5F, 0.5F, 0.5F}));
	EXPECT_TRUE(near(channel.sampleVector(1.5F), Vector3{8, 8, 8}));
}

TEST(AnimationChannelTest, HostileKeyTimesStayWithinTheKeys)
{
	/* Unsorted, repeated and non-finite times: the segment found is unspecified, but the search stays in
	 * the array and a finite time between finite keys blends two of the given values. */
	const std::vector< std::vector< float > > timeSets{
		{3.0F, 1.0F, 2.0F, 0.0F, 4.0F},
		{0.0F, 5.0F, 1.0F, 5.0F, 2.0F, 9.0F},
		{4.0F, 3.0F, 2.0F, 1.0F, 0.0F},
		{0.0F, NaN, 1.0F, NaN, 2.0F},
		{-Infinity, 0.0F, Infinity, 1.0F},
		{NaN, NaN, NaN},
	};

	for ( const auto & times : timeSets )
	{
		Channel channel;

		for ( size_t index = 0; index < times.size(); ++index )
		{
			// The value of each key is its index, so a blend of any two keys lies between 0 and
			// size − 1. That gives a bound to check without knowing which segment the search
			// picked.
			const auto value = static_cast< float >(index);

			channel.vectorKeys.push_back({times[index], Vector3{value, value, value}, Vector3{1, 1, 1}, Vector3{1, 1, 1}});
			channel.rotationKeys.push_back({times[index], aboutZ(value), Quaternion{0, 0, 0, 0}, Quaternion{0, 0, 0, 0}});
		}

		for ( const auto interpolation : {Interpolation::Step, Interpolation::Linear, Interpolation::CubicSpline} )
		{
			channel.interpolation = interpolation;

			for ( const float time : {-10.0F, 0.0F, 0.5F, 1.0F, 2.5F, 4.0F, 100.0F, NaN, Infinity, -Infinity} )
			{
				const auto sample = channel.sampleVector(time);
				// The result is discarded: the call is there to run the search and the quaternion
				// blend on these times, and nothing is promised about the value.
				static_cast< void >(channel.sampleQuaternion(time));

				// Only linear samples are bounded. The cubic tangents of 1 can carry the curve
				// beyond its keys, and infinite or NaN key times can turn the blend factor, and so
				// the sample, into NaN.
				if ( interpolation == Interpolation::Linear && std::isfinite(time) && std::isfinite(sample[0]) )
				{
					EXPECT_GE(sample[0], 0.0F);
					EXPECT_LE(sample[0], static_cast< float >(times.size() - 1));
				}
			}
		}
	}
}

TEST(AnimationChannelTest, ValidationOfKeyTimes)
{
	struct Case
	{
		const char * label;
		TargetPath path;
		std::vector< float > times;
		bool valid;
		std::string message;
	};

	// Order is checked as non-decreasing, so equal times pass. The message names the later key of
	// the offending pair: in 0, 2, 1 that is key 2. NaN needs its own check, because comparing it
	// with a neighbour is false both ways and would not show as going back.
	const std::vector< Case > cases{
		{"no keys", TargetPath::Translation, {}, true, ""},
		{"increasing", TargetPath::Scale, {0.0F, 0.5F, 2.0F}, true, ""},
		{"repeated time", TargetPath::Rotation, {0.0F, 1.0F, 1.0F, 2.0F}, true, ""},
		{"going back", TargetPath::Translation, {0.0F, 2.0F, 1.0F}, false, "the key 2 of the channel comes before the previous key in time."},
		{"going back (rotation)", TargetPath::Rotation, {1.0F, 0.0F}, false, "the key 1 of the channel comes before the previous key in time."},
		{"not a number", TargetPath::Scale, {0.0F, NaN, 1.0F}, false, "the key 1 of the channel has a time that is not finite."},
		{"infinite", TargetPath::Translation, {0.0F, Infinity}, false, "the key 1 of the channel has a time that is not finite."},
		{"unknown path", static_cast< TargetPath >(3), {0.0F}, false, "the channel has the unknown target path 3."},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		Channel channel;
		channel.targetPath = testCase.path;

		/* The keys of the other kind are out of order: only the keys the path uses count. */
		const std::vector< float > unused{2.0F, 1.0F, 0.0F};
		// For the unknown path 3 the tested times go into the vector keys, and the error must be
		// about the path itself.
		const auto & vectorTimes = testCase.path == TargetPath::Rotation ? unused : testCase.times;
		const auto & rotationTimes = testCase.path == TargetPath::Rotation ? testCase.times : unused;

		for ( const float time : vectorTimes )
		{
			channel.vectorKeys.emplace_back().time = time;
		}

		for ( const float time : rotationTimes )
		{
			channel.rotationKeys.emplace_back().time = time;
		}

		// Created before validate is called so that it catches the message, and inside the loop so
		// that each case starts with an empty log.
		const Ovl::Tests::CapturedLog log;

		EXPECT_EQ(channel.validate(), testCase.valid);

		if ( testCase.valid )
		{
			EXPECT_EQ(log.size(), 0U);
		}
		else
		{
			// The total is checked as well as the matching entry, so a second, different message
			// would also fail.
			EXPECT_EQ(log.size(), 1U);
			EXPECT_EQ(log.count(Severity::Error, "Animation", testCase.message), 1U);
		}
	}
}

TEST(SkeletonTest, DefaultJointIsANamelessRootAtRest)
{
	// The parent index -1 marks a root. The other defaults leave points where they are: no
	// translation, identity rotation and a scale of one, since a zero scale would collapse
	// everything attached to the joint.
	const Joint< float > joint;

	EXPECT_TRUE(joint.name.empty());
	EXPECT_EQ(joint.parentIndex, -1);
	EXPECT_EQ(joint.localTranslation, (Vector3{0, 0, 0}));
	EXPECT_EQ(joint.localRotation, (Quaternion{0, 0, 0, 1}));
	EXPECT_EQ(joint.localScale, (Vector3{1, 1, 1}));
	EXPECT_EQ(joint.matrix, Matrix4{});
}

TEST(SkeletonTest, NameIndexLookUps)
{
	Skeleton< float > skeleton;

	for ( const char * name : {"hips", "spine", "", "hand", "spine", ""} )
	{
		skeleton.joints.emplace_back().name = name;
	}

	// The index is a snapshot of the names: look-ups use what the last build stored, so it must be
	// rebuilt after joints are renamed, added or removed.
	skeleton.buildNameIndex();

	struct Case
	{
		const char * name;
		int32_t expected;
	};

	const std::vector< Case > cases{
		{"hips", 0},
		/* Two joints named alike: the later one wins. */
		{"spine", 4},
		{"hand", 3},
		/* Nameless joints are not indexed. */
		{"", -1},
		{"Hips", -1},
		{"foot", -1},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		EXPECT_EQ(skeleton.findJoint(testCase.name), testCase.expected);
	}

	// Six joints give three entries: the two called spine share one, and the two nameless ones
	// have none.
	EXPECT_EQ(skeleton.nameIndex.size(), 3U);
	EXPECT_EQ(skeleton.nameIndex.count(""), 0U);

	/* Rebuilding drops the names that no joint carries any more. */
	skeleton.joints[0].name = "pelvis";
	// Removes the last nameless joint and the second spine, leaving pelvis, spine, a nameless
	// joint and hand. The name spine must now lead back to joint 1 instead of the removed joint 4.
	skeleton.joints.pop_back();
	skeleton.joints.pop_back();
	skeleton.buildNameIndex();

	EXPECT_EQ(skeleton.findJoint("hips"), -1);
	EXPECT_EQ(skeleton.findJoint("pelvis"), 0);
	EXPECT_EQ(skeleton.findJoint("spine"), 1);
	EXPECT_EQ(skeleton.nameIndex.size(), 3U);

	skeleton.joints.clear();
	skeleton.buildNameIndex();
	EXPECT_TRUE(skeleton.nameIndex.empty());
}

TEST(SkeletonTest, RootJointsInIncreasingOrder)
{
	Skeleton< float > skeleton;

	// Joints 0 and 3 have the parent -1; the others hang below them.
	for ( const int32_t parent : {-1, 0, 1, -1, 3, 0} )
	{
		skeleton.joints.emplace_back().parentIndex = parent;
	}

	EXPECT_EQ(skeleton.rootJoints(), (std::vector< uint64_t >{0, 3}));
	EXPECT_TRUE(Skeleton< float >{}.rootJoints().empty());
}

TEST(SkeletonTest, HierarchyCheck)
{
	struct Case
	{
		std::vector< int32_t > parents;
		bool valid;
		std::string message;
	};

	// A parent must come before its child, which lets one forward pass over the joints compute
	// parents first and also rules out cycles. The cases break this with a joint that is its own
	// parent, a later parent, a negative index other than -1 and an index past the end.
	const std::vector< Case > cases{
		{{}, true, ""},
		{{-1, 0, 1, -1, 3}, true, ""},
		{{-1, 1}, false, "the joint 1 has the parent 1, which is neither -1 nor an earlier joint."},
		{{-1, 2, -1}, false, "the joint 1 has the parent 2, which is neither -1 nor an earlier joint."},
		{{-1, -2}, false, "the joint 1 has the parent -2, which is neither -1 nor an earlier joint."},
		{{5}, false, "the joint 0 has the parent 5, which is neither -1 nor an earlier joint."},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testing::PrintToString(testCase.parents));

		Skeleton< float > skeleton;

		for ( const auto parent : testCase.parents )
		{
			skeleton.joints.emplace_back().parentIndex = parent;
		}

		const Ovl::Tests::CapturedLog log;

		EXPECT_EQ(skeleton.checkHierarchy(), testCase.valid);
		// A broken hierarchy gives a single error, naming the offending joint.
		EXPECT_EQ(log.size(), testCase.valid ? 0U : 1U);

		if ( !testCase.valid )
		{
			EXPECT_EQ(log.count(Severity::Error, "Animation", testCase.message), 1U);
		}
	}
}

TEST(SkinTest, ValidationAgainstASkeleton)
{
	struct Case
	{
		const char * label;
		std::vector< int32_t > joints;
		size_t matrixCount;
		size_t skeletonJointCount;
		bool valid;
		std::string message;
	};

	// There must be one inverse bind matrix per skin slot, and each slot must name a joint from 0
	// to count − 1. Slots may list joints in any order, as 2, 0, 1 does. In a skeleton of 3, joint
	// 3 is the first index out of range.
	const std::vector< Case > cases{
		{"empty", {}, 0, 0, true, ""},
		{"matching", {2, 0, 1}, 3, 3, true, ""},
		{"fewer matrices", {0, 1, 2}, 2, 3, false, "the skin has 2 inverse bind matrices for 3 joints."},
		{"more matrices", {0}, 2, 3, false, "the skin has 2 inverse bind matrices for 1 joints."},
		{"joint past the end", {0, 3}, 2, 3, false, "the skin slot 1 names the joint 3, outside a skeleton of 3 joints."},
		{"negative joint", {-1}, 1, 3, false, "the skin slot 0 names the joint -1, outside a skeleton of 3 joints."},
		{"no skeleton", {0}, 1, 0, false, "the skin slot 0 names the joint 0, outside a skeleton of 0 joints."},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		Skin< float > skin;
		skin.joints = testCase.joints;
		skin.inverseBindMatrices.resize(testCase.matrixCount);

		const Ovl::Tests::CapturedLog log;

		EXPECT_EQ(skin.validate(testCase.skeletonJointCount), testCase.valid);
		EXPECT_EQ(log.size(), testCase.valid ? 0U : 1U);

		if ( !testCase.valid )
		{
			EXPECT_EQ(log.count(Severity::Error, "Animation", testCase.message), 1U);
		}
	}
}

TEST(SkinTest, CopyKeepsEveryMember)
{
	Skin< float > skin;
	skin.joints = {4, 1};
	skin.inverseBindMatrices = {Matrix4{}, Matrix4{}};
	// Changing one element in the second matrix and one in the root transform makes them differ
	// from fresh matrices, so a copy that left a member at its default would be noticed.
	skin.inverseBindMatrices[1][12] = 5.0F;
	skin.rootTransform[13] = -2.0F;

	const Skin< float > copy{skin};

	EXPECT_EQ(copy.joints, skin.joints);
	EXPECT_EQ(copy.inverseBindMatrices, skin.inverseBindMatrices);
	EXPECT_EQ(copy.rootTransform, skin.rootTransform);
}
