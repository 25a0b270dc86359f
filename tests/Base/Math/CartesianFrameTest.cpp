/*
 * Checks CartesianFrame, a position with three axes and a scaling, through its matrices,
 * rotations, translations, sprite matrices, interpolations and text form. Matrices are compared
 * with GLM on random frames, the rest with small cases worked out by hand. Most motion tests
 * contrast the local form (flag true), which uses the frame's own axes, with the form in the axes
 * of the space or of another frame. Exact comparisons mark values that must stay bit for bit the
 * same; tolerances mark those that pass through rounding.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using Frame = Ovl::Base::Math::CartesianFrame< float >;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Vector4 = Ovl::Base::Math::Vector< 4, float >;
	using Matrix3 = Ovl::Base::Math::Matrix< 3, float >;
	using Matrix4 = Ovl::Base::Math::Matrix< 4, float >;
	using Ovl::Tests::matricesNear;
	using Ovl::Tests::toGlm;
	using Ovl::Tests::vectorsNear;

	constexpr float Pi = std::numbers::pi_v< float >;

	/** A frame turned and moved at random, with a random scaling. */
	Frame
	randomFrame (Ovl::Tests::RandomMath & random)
	{
		// The scaling stays at 0.1 or more, because a zero factor would leave the model matrix
		// without an inverse.
		Frame frame{random.vector< 3 >(-50.0F, 50.0F), random.vector< 3 >(0.1F, 10.0F)};
		// Local turns change the axes only, so the position remains the one drawn above.
		frame.rotate(random.scalar(-Pi, Pi), random.direction(), true);
		frame.rotate(random.scalar(-Pi, Pi), random.direction(), true);

		return frame;
	}

	TEST(CartesianFrameTest, DefaultFrameGivesIdentities)
	{
		const Frame frame;
		EXPECT_TRUE(frame.getModelMatrix().isIdentity());
		EXPECT_TRUE(frame.getViewMatrix().isIdentity());
		EXPECT_TRUE(frame.getInvertedModelMatrix().isIdentity());
		EXPECT_EQ(frame.rightVector(), Vector3(1.0F, 0.0F, 0.0F));
		EXPECT_EQ(frame.upwardVector(), Vector3(0.0F, 1.0F, 0.0F));
		EXPECT_EQ(frame.backwardVector(), Vector3(0.0F, 0.0F, 1.0F));
		// The frame looks along -Z: the third axis it exposes is backward, and forward is its
		// negation.
		EXPECT_EQ(frame.forwardVector(), Vector3(0.0F, 0.0F, -1.0F));
		EXPECT_EQ(frame.scalingFactor(), Vector3(1.0F, 1.0F, 1.0F));
	}

	TEST(CartesianFrameTest, MatricesMatchTheReference)
	{
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 300; ++iteration )
		{
			const auto frame = randomFrame(random);
			const auto & scaling = frame.scalingFactor();

			// GLM takes its arguments as columns: right, upward, backward, then the position.
			const glm::mat4 axes{
				glm::vec4{toGlm(frame.rightVector()), 0.0F},
				glm::vec4{toGlm(frame.upwardVector()), 0.0F},
				glm::vec4{toGlm(frame.backwardVector()), 0.0F},
				glm::vec4{toGlm(frame.position()), 1.0F}};
			// The scaling stands on the right, so it acts first, along the frame's own axes, and
			// does not stretch the position.
			const auto model = axes * glm::scale(glm::mat4{1.0F}, toGlm(scaling));

			EXPECT_TRUE(matricesNear(frame.getModelMatrix(), model, 1e-6F));
			// The view matrix inverts the axes without the scaling; only the inverted model matrix
			// below undoes the scaling too.
			EXPECT_TRUE(matricesNear(frame.getViewMatrix(), glm::inverse(axes), 1e-5F));
			EXPECT_TRUE(matricesNear(frame.getInvertedModelMatrix(), glm::inverse(model), 1e-5F));
			/* Positions reach 50: the translation column rounds at about 50 · 2^-23 per operation. */
			EXPECT_TRUE(matricesNear(frame.getInvertedModelMatrix() * frame.getModelMatrix(), glm::mat4{1.0F}, 1e-4F));

			/* The view matrix of a frame looking at a target equals the look-at matrix. */
			const auto target = frame.position() + frame.forwardVector() * 5.0F;
			// The distance of 5 does not matter, since look-at uses only the direction to the
			// target.
			EXPECT_TRUE(matricesNear(frame.getViewMatrix(), glm::lookAtRH(toGlm(frame.position()), toGlm(target), toGlm(frame.upwardVector())), 1e-5F));

			// Zero tolerance: the rotation matrix must hold the very axes of the frame, free of
			// scaling.
			EXPECT_TRUE(matricesNear(frame.getRotationMatrix3(), glm::mat3{axes}, 0.0F));
			// The looser bound leaves room for the rounding of the trip through a quaternion and
			// back.
			EXPECT_TRUE(matricesNear(frame.toQuaternion().toMatrix3(), glm::mat3{axes}, 1e-4F));

			/* Back from the model matrix: the scale in its columns is dropped, the given scaling kept. */
			const Frame rebuilt{frame.getModelMatrix(), Vector3{2.0F, 2.0F, 2.0F}};
			EXPECT_TRUE(vectorsNear(rebuilt.position(), frame.position(), 1e-5F));
			EXPECT_TRUE(vectorsNear(rebuilt.upwardVector(), frame.upwardVector(), 1e-6F));
			EXPECT_TRUE(vectorsNear(rebuilt.backwardVector(), frame.backwardVector(), 1e-6F));
			EXPECT_EQ(rebuilt.scalingFactor(), Vector3(2.0F, 2.0F, 2.0F));
		}
	}

	TEST(CartesianFrameTest, FrameFromAScaledMatrixHasUnitAxes)
	{
		// The scaling makes each axis column 3 long, so the constructor has to normalize them to
		// give the unit lengths checked below.
		const auto matrix = Matrix4::translation({1.0F, 2.0F, 3.0F}) * Matrix4::rotation(0.3F, Vector3{1.0F, 0.0F, 0.0F}) * Matrix4::scaling({3.0F, 3.0F, 3.0F});
		const Frame frame{matrix, Vector3{1.0F, 0.5F, 1.0F}};
		EXPECT_NEAR(frame.upwardVector().length(), 1.0F, 1e-6F);
		EXPECT_NEAR(frame.backwardVector().length(), 1.0F, 1e-6F);
		EXPECT_EQ(frame.position(), Vector3(1.0F, 2.0F, 3.0F));
		EXPECT_EQ(frame.scalingFactor(), Vector3(1.0F, 0.5F, 1.0F));
	}

	// One input direction, which need not be of unit length, and the two axes setBackwardVector()
	// must derive from it.
	struct BackwardCase
	{
		const char * name;
		Vector3 direction;
		Vector3 backward;
		Vector3 upward;
	};

	TEST(CartesianFrameTest, SetBackwardVectorKeepsTheFrameUpright)
	{
		const float half = std::sqrt(0.5F);
		// At the poles the direction is parallel to world Y, which then cannot serve as a guide,
		// so upward becomes +Z for the up pole and -Z for the down pole. A zero direction must
		// give zero axes, not NaN.
		const std::vector< BackwardCase > cases{
			{"along +X", {1.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
			{"along -Z, scaled", {0.0F, 0.0F, -4.0F}, {0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}},
			{"up pole", {0.0F, 5.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{"down pole", {0.0F, -5.0F, 0.0F}, {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, -1.0F}},
			{"tilted up", {0.0F, 1.0F, 1.0F}, {0.0F, half, half}, {0.0F, half, -half}},
			{"zero", {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			Frame frame;
			frame.setBackwardVector(test.direction);
			EXPECT_TRUE(vectorsNear(frame.backwardVector(), test.backward, 1e-6F));
			// For "tilted up", upward is world Y without its part along backward: (0, 1, 0) - (0,
			// 0.5, 0.5) = (0, 0.5, -0.5), normalized to (0, half, -half).
			EXPECT_TRUE(vectorsNear(frame.upwardVector(), test.upward, 1e-6F));
		}

		/* Any direction: unit, perpendicular axes and a horizontal right axis (no roll). */
		Ovl::Tests::RandomMath random;
		for ( int iteration = 0; iteration < 200; ++iteration )
		{
			Frame frame;
			frame.setBackwardVector(random.vector< 3 >());
			EXPECT_NEAR(Vector3::dotProduct(frame.upwardVector(), frame.backwardVector()), 0.0F, 1e-6F);
			EXPECT_NEAR(frame.upwardVector().length(), 1.0F, 1e-6F);
			EXPECT_NEAR(frame.rightVector()[1], 0.0F, 1e-6F);
			EXPECT_GE(frame.upwardVector()[1], 0.0F);
		}
	}

	TEST(CartesianFrameTest, RotationsSwingAboutTheSpaceOriginUnlessLocal)
	{
		Frame global{Vector3{1.0F, 0.0F, 0.0F}};
		// A quarter turn about Y takes +X to -Z and +Z to +X; the position at (1, 0, 0) swings
		// along with the axes.
		global.rotate(Pi / 2.0F, Vector3{0.0F, 1.0F, 0.0F}, false);
		EXPECT_TRUE(vectorsNear(global.position(), Vector3{0.0F, 0.0F, -1.0F}, 1e-6F));
		EXPECT_TRUE(vectorsNear(global.backwardVector(), Vector3{1.0F, 0.0F, 0.0F}, 1e-6F));

		Frame local{Vector3{1.0F, 0.0F, 0.0F}};
		local.rotate(Pi / 2.0F, Vector3{0.0F, 1.0F, 0.0F}, true);
		// Compared exactly, since a local turn must not touch the position at all.
		EXPECT_EQ(local.position(), Vector3(1.0F, 0.0F, 0.0F));
		EXPECT_TRUE(vectorsNear(local.backwardVector(), Vector3{1.0F, 0.0F, 0.0F}, 1e-6F));

		/* A local axis is read in the frame's own axes: after a quarter yaw, local +X is world −Z. */
		Frame turned;
		turned.yaw(Pi / 2.0F, true);
		// The turn is therefore about world -Z, which takes the upward axis from +Y to +X.
		turned.rotate(Pi / 2.0F, Vector3{1.0F, 0.0F, 0.0F}, true);
		EXPECT_TRUE(vectorsNear(turned.upwardVector(), Vector3{1.0F, 0.0F, 0.0F}, 1e-6F));

		/* About another frame's origin; the other frame's axes play no part. */
		Frame other{Vector3{0.0F, 0.0F, 2.0F}};
		// The pitch is there to show that it has no effect: only the origin of this frame is used.
		other.pitch(0.7F, true);
		Frame swinging{Vector3{1.0F, 0.0F, 2.0F}};
		// The offset from the other origin is (1, 0, 0); half a turn makes it (-1, 0, 0), and
		// adding (0, 0, 2) back gives the expected position.
		swinging.rotate(Pi, Vector3{0.0F, 1.0F, 0.0F}, other);
		EXPECT_TRUE(vectorsNear(swinging.position(), Vector3{-1.0F, 0.0F, 2.0F}, 1e-6F));
		EXPECT_TRUE(vectorsNear(swinging.backwardVector(), Vector3{0.0F, 0.0F, -1.0F}, 1e-6F));
	}

	TEST(CartesianFrameTest, PitchYawAndRollTurnTheRightAxes)
	{
		Ovl::Tests::RandomMath random;
		const auto start = randomFrame(random);

		auto yawed = start;
		yawed.yaw(0.8F, true);
		// Yaw turns about the upward axis and roll about the backward one, so each must leave its
		// own axis exactly equal.
		EXPECT_EQ(yawed.upwardVector(), start.upwardVector());
		EXPECT_NE(yawed.backwardVector(), start.backwardVector());
		EXPECT_EQ(yawed.position(), start.position());

		auto rolled = start;
		rolled.roll(0.8F, true);
		EXPECT_EQ(rolled.backwardVector(), start.backwardVector());
		EXPECT_NE(rolled.upwardVector(), start.upwardVector());

		auto pitched = start;
		pitched.pitch(0.8F, true);
		EXPECT_NE(pitched.upwardVector(), start.upwardVector());
		EXPECT_NE(pitched.backwardVector(), start.backwardVector());
		// Pitch moves both the upward and backward axes, so the right axis is only expected to
		// match within rounding.
		EXPECT_TRUE(vectorsNear(pitched.rightVector(), start.rightVector(), 1e-5F));

		/* The non-local forms turn about the space's axes and move the position. */
		for ( int axis = 0; axis < 3; ++axis )
		{
			Vector3 direction;
			// Relies on a default-constructed vector being zero, which makes this the unit X, Y or
			// Z axis.
			direction[static_cast< size_t >(axis)] = 1.0F;

			auto expected = start;
			expected.rotate(0.8F, direction, false);

			auto actual = start;
			(axis == 0) ? actual.pitch(0.8F, false) : (axis == 1) ? actual.yaw(0.8F, false) : actual.roll(0.8F, false);
			// Equal without tolerance: the shorthand must give the same bits as rotate() about
			// that axis.
			EXPECT_EQ(actual.position(), expected.position());
			EXPECT_EQ(actual.upwardVector(), expected.upwardVector());
			EXPECT_EQ(actual.backwardVector(), expected.backwardVector());
		}
	}

	TEST(CartesianFrameTest, TranslationsFollowTheChosenAxes)
	{
		Frame frame;
		frame.yaw(Pi / 2.0F, true);

		// After the quarter yaw, local X points along world -Z and local Z along world +X.
		frame.translate(Vector3{1.0F, 0.0F, 0.0F}, true);
		EXPECT_TRUE(vectorsNear(frame.position(), Vector3{0.0F, 0.0F, -1.0F}, 1e-6F));

		frame.translate(Vector3{1.0F, 0.0F, 0.0F}, false);
		EXPECT_TRUE(vectorsNear(frame.position(), Vector3{1.0F, 0.0F, -1.0F}, 1e-6F));

		frame.translateX(2.0F, true);
		EXPECT_TRUE(vectorsNear(frame.position(), Vector3{1.0F, 0.0F, -3.0F}, 1e-6F));
		frame.translateX(2.0F, false);
		EXPECT_TRUE(vectorsNear(frame.position(), Vector3{3.0F, 0.0F, -3.0F}, 1e-6F));

		// Local Z is world +X here, so x goes from 3 to 4.
		frame.translate(0.0F, 0.0F, 1.0F, true);
		EXPECT_TRUE(vectorsNear(frame.position(), Vector3{4.0F, 0.0F, -3.0F}, 1e-6F));

		/* Along another frame's axes. */
		Frame other;
		other.roll(Pi / 2.0F, true);
		Frame moved;
		// The rolled frame has its X along world +Y and its Y along world -X, so (1, 2, 3) becomes
		// 1 * Y - 2 * X + 3 * Z = (-2, 1, 3).
		moved.translate(Vector3{1.0F, 2.0F, 3.0F}, other);
		EXPECT_TRUE(vectorsNear(moved.position(), Vector3{-2.0F, 1.0F, 3.0F}, 1e-6F));
		moved.translateX(1.0F, other);
		EXPECT_TRUE(vectorsNear(moved.position(), Vector3{-2.0F, 2.0F, 3.0F}, 1e-6F));
	}

	TEST(CartesianFrameTest, SpritesFaceTheCamera)
	{
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 200; ++iteration )
		{
			Frame frame{random.vector< 3 >(), random.vector< 3 >(0.5F, 3.0F)};
			frame.pitch(1.0F, true);
			const auto camera = random.vector< 3 >(-20.0F, 20.0F);
			const auto & scaling = frame.scalingFactor();

			const auto sprite = frame.getSpriteModelMatrix(camera);
			const auto toCamera = (camera - frame.position()).normalized();
			// The columns carry the scaling, so dividing by it recovers the unit direction to the
			// camera.
			EXPECT_TRUE(vectorsNear(Vector3{sprite.column(2)} / scaling[2], toCamera, 1e-5F));
			EXPECT_NEAR(Vector3{sprite.column(0)}[1], 0.0F, 1e-5F);
			EXPECT_EQ(Vector3{sprite.column(3)}, frame.position());

			// The upright form turns about the vertical only: its up column stays exactly vertical
			// and its facing column horizontal, pointing to the camera's side.
			const auto upright = frame.getUprightSpriteModelMatrix(camera);
			EXPECT_EQ(Vector3{upright.column(1)}, Vector3(0.0F, scaling[1], 0.0F));
			EXPECT_NEAR(Vector3{upright.column(2)}[1], 0.0F, 1e-7F);
			EXPECT_GT(Vector3::dotProduct(Vector3{upright.column(2)}, camera - frame.position()), 0.0F);
		}

		/* Straight above, or almost: the upright sprite keeps +Z, the full sprite uses (0, 0, 1) as up. */
		const Frame frame{Vector3{1.0F, 0.0F, 1.0F}};
		// The second camera is off the vertical by about 3e-4 at a height of 10, too little for a
		// steady horizontal direction, so it must take the same fallback as the first.
		for ( const auto & camera : {Vector3{1.0F, 10.0F, 1.0F}, Vector3{1.0F + 3e-4F, 10.0F, 1.0F - 1e-4F}} )
		{
			const auto upright = frame.getUprightSpriteModelMatrix(camera);
			EXPECT_EQ(Vector3{upright.column(2)}, Vector3(0.0F, 0.0F, 1.0F));
			EXPECT_EQ(Vector3{upright.column(0)}, Vector3(1.0F, 0.0F, 0.0F));
		}

		const auto above = frame.getSpriteModelMatrix({1.0F, 10.0F, 1.0F});
		EXPECT_EQ(Vector3{above.column(1)}, Vector3(0.0F, 0.0F, 1.0F));
		EXPECT_EQ(Vector3{above.column(2)}, Vector3(0.0F, 1.0F, 0.0F));
		// From below, the up column flips to -Z, matching the pole cases of setBackwardVector().
		EXPECT_EQ(Vector3{frame.getSpriteModelMatrix({1.0F, -10.0F, 1.0F}).column(1)}, Vector3(0.0F, 0.0F, -1.0F));

		/* A camera at the frame's position gives degenerate axes, not a failure. */
		const auto collapsed = frame.getSpriteModelMatrix(frame.position());
		EXPECT_EQ(Vector3{collapsed.column(2)}, Vector3(0.0F, 0.0F, 0.0F));
	}

	TEST(CartesianFrameTest, InterpolationsDoNotRenormalize)
	{
		// The arguments are position, upward, backward and scaling; the two frames face opposite
		// ways.
		const Frame a{Vector3{0.0F, 0.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{0.0F, 0.0F, 1.0F}, Vector3{1.0F, 1.0F, 1.0F}};
		const Frame b{Vector3{2.0F, 4.0F, 6.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{0.0F, 0.0F, -1.0F}, Vector3{3.0F, 3.0F, 3.0F}};

		const auto linear = Frame::linearInterpolation(a, b, 0.5F);
		EXPECT_EQ(linear.position(), Vector3(1.0F, 2.0F, 3.0F));
		// Halfway, 0.5 * (0, 0, 1) + 0.5 * (0, 0, -1) cancels out. A caller that needs unit axes
		// has to restore them itself.
		EXPECT_EQ(linear.backwardVector(), Vector3(0.0F, 0.0F, 0.0F));
		EXPECT_EQ(linear.scalingFactor(), Vector3(2.0F, 2.0F, 2.0F));

		const auto cosine = Frame::cosineInterpolation(a, b, 0.25F);
		// The cosine weight at 0.25 is (1 - cos(pi / 4)) / 2 = 0.14644661, so x is about 0.293 and
		// the backward z about 0.707.
		EXPECT_NEAR(cosine.position()[0], 2.0F * 0.14644661F, 1e-6F);
		EXPECT_NEAR(cosine.backwardVector()[2], 1.0F - 2.0F * 0.14644661F, 1e-6F);
	}

	TEST(CartesianFrameTest, TextFormListsPositionAndAxes)
	{
		// The scaling of 5 must not appear in the text: neither as a line of its own nor in the
		// printed axes, which stay of unit length.
		Frame frame{Vector3{1.0F, 2.0F, 3.0F}, Vector3{5.0F, 5.0F, 5.0F}};
		std::ostringstream out;
		out << frame;

		// The -0.00000000 entries are part of the format: left, downward and forward are negated
		// axes, and negating a floating-point zero keeps the sign.
		const std::string expected =
			"Cartesian frame data :\n"
			"Position : Vector3([      1.00000000,       2.00000000,       3.00000000])\n"
			"Right (X+) : Vector3([      1.00000000,       0.00000000,       0.00000000])\n"
			"Left (X-) : Vector3([     -1.00000000,      -0.00000000,      -0.00000000])\n"
			"Upward (Y+) : Vector3([      0.00000000,       1.00000000,       0.00000000])\n"
			"Downward (Y-) : Vector3([     -0.00000000,      -1.00000000,      -0.00000000])\n"
			"Backward (Z+) : Vector3([      0.00000000,       0.00000000,       1.00000000])\n"
			"Forward (Z-) : Vector3([     -0.00000000,      -0.00000000,      -1.00000000])\n";
		EXPECT_EQ(out.str(), expected);
	}
}
