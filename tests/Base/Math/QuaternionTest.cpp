/*
 * Compares quaternion algebra, matrix conversion, interpolation and transform decomposition with
 * GLM, and adds fixed cases for the branches that random input seldom reaches. Random unit
 * rotations are converted by `toGlm`, processed by both libraries and compared. Because a
 * quaternion and its negation describe one rotation, most comparisons go through `sameRotation`;
 * where the sign itself is part of the result, `componentsNear` is used instead.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "Base/Math/Quaternion.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using Ovl::Base::Math::Matrix;
	using Ovl::Base::Math::Vector;
	using Quaternion = Ovl::Base::Math::Quaternion< float >;
	using Matrix3 = Matrix< 3, float >;
	using Matrix4 = Matrix< 4, float >;
	using Vector3 = Vector< 3, float >;
	using Ovl::Tests::matricesNear;
	using Ovl::Tests::toGlm;
	using Ovl::Tests::vectorsNear;

	constexpr float Pi = std::numbers::pi_v< float >;

	// Reorders the components: this library stores the scalar last, while the GLM constructor used
	// here takes it first. It overloads the helper imported from the support header.
	glm::quat
	toGlm (const Quaternion & value)
	{
		return glm::quat{value.w(), value.x(), value.y(), value.z()};
	}

	/** q and −q stand for the same rotation. */
	::testing::AssertionResult
	sameRotation (const Quaternion & actual, const glm::quat & expected, float tolerance)
	{
		// A negative dot product means the two lie in opposite hemispheres, so the expected value
		// is negated before the components are compared. Without this, a correct result of the
		// opposite sign would fail.
		const float sign = actual.x() * expected.x + actual.y() * expected.y + actual.z() * expected.z + actual.w() * expected.w < 0.0F ? -1.0F : 1.0F;

		if ( std::abs(actual.x() - sign * expected.x) <= tolerance && std::abs(actual.y() - sign * expected.y) <= tolerance &&
			std::abs(actual.z() - sign * expected.z) <= tolerance && std::abs(actual.w() - sign * expected.w) <= tolerance )
		{
			return ::testing::AssertionSuccess();
		}

		return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ", " << actual.z() << ", " << actual.w() << ") against (" <<
			expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w << ")";
	}

	::testing::AssertionResult
	componentsNear (const Quaternion & actual, const Quaternion & expected, float tolerance)
	{
		// The rotation check alone would accept a negated quaternion. For nearly equal unit
		// quaternions the dot product is close to 1, for negated ones close to -1, so requiring it
		// to be non-negative pins the sign as well.
		return sameRotation(actual, toGlm(expected), tolerance) && Quaternion::dotProduct(actual, expected) >= 0.0F ?
			::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the quaternions differ (or only by their sign)";
	}

	// The generator is taken by reference so that successive calls advance one sequence and give
	// different rotations. The axis has to be of unit length, since the tests rely on unit
	// quaternions, for instance when they use the conjugate as the inverse.
	Quaternion
	randomRotation (Ovl::Tests::RandomMath & random)
	{
		return Quaternion::fromAxisAngle(random.scalar(-Pi, Pi), random.direction());
	}

	TEST(QuaternionTest, DefaultIsTheIdentityWithTheScalarLast)
	{
		const Quaternion identity;
		EXPECT_EQ(identity, Quaternion(0.0F, 0.0F, 0.0F, 1.0F));
		EXPECT_TRUE(identity.toMatrix4().isIdentity());

		const auto quarterTurn = Quaternion::fromAxisAngle(Pi / 2.0F, {0.0F, 0.0F, 1.0F});
		// The quaternion holds the half angle: 90 degrees gives sin 45° in z and cos 45° in w,
		// both √0.5.
		EXPECT_NEAR(quarterTurn.z(), std::sqrt(0.5F), 1e-7F);
		EXPECT_NEAR(quarterTurn.w(), std::sqrt(0.5F), 1e-7F);
		/* Right-hand rule: +X turns to +Y about +Z. */
		EXPECT_TRUE(vectorsNear(quarterTurn * Vector3{1.0F, 0.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}, 1e-6F));
	}

	TEST(QuaternionTest, RotationMatricesAndProductsMatchTheReference)
	{
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 500; ++iteration )
		{
			const auto a = randomRotation(random);
			const auto b = randomRotation(random);
			const auto v = random.vector< 3 >();

			EXPECT_TRUE(matricesNear(a.toMatrix3(), glm::mat3_cast(toGlm(a)), 1e-6F));
			EXPECT_TRUE(matricesNear(a.toMatrix4(), glm::mat4_cast(toGlm(a)), 1e-6F));
			EXPECT_TRUE(sameRotation(a * b, toGlm(a) * toGlm(b), 1e-6F));

			/* The product applies its right operand first, like the matrices. */
			EXPECT_TRUE(matricesNear((a * b).toMatrix3(), toGlm(a.toMatrix3() * b.toMatrix3()), 1e-5F));
			EXPECT_TRUE(vectorsNear(a * v, a.toMatrix3() * v, 1e-5F));
			// For a unit quaternion the conjugate is the inverse rotation, so turning the vector
			// forward and back must restore it.
			EXPECT_TRUE(vectorsNear(a.conjugate() * (a * v), v, 1e-5F));
			EXPECT_TRUE(sameRotation(a * a.inverse(), glm::quat{1.0F, 0.0F, 0.0F, 0.0F}, 1e-6F));

			/* Back from the matrix: q or −q. Near a half turn the trace branch divides by a small
			 * square root, which costs float precision (up to about 1e-4 on a component). */
			Quaternion fromMatrix;
			fromMatrix = a.toMatrix4();
			// |w| below 0.05 means that the turn is within about 0.1 radian of a half turn, as w
			// is the cosine of half the angle.
			const float tolerance = std::abs(a.w()) < 0.05F ? 5e-4F : 1e-5F;
			EXPECT_TRUE(sameRotation(fromMatrix, glm::quat_cast(glm::mat3_cast(toGlm(a))), tolerance));
			// The matrix made by this library must lead back to the starting rotation,
			// independently of the GLM conversion checked just before.
			EXPECT_TRUE(sameRotation(fromMatrix, toGlm(a), tolerance));
		}
	}

	struct MatrixConversionCase
	{
		const char * name;
		float angle;
		Vector3 axis;
		Quaternion expected;
	};

	TEST(QuaternionTest, MatrixConversionCoversEveryBranch)
	{
		const float half = std::sqrt(0.5F);
		// A half turn about X has the matrix diagonal (1, -1, -1), so 1 + trace is 0 and w cannot
		// serve as the divisor; one of x, y or z must take over. The diagonal axis makes x and y
		// tie for that role. The cases 0.01 radian short of a half turn keep w near 0.005, which
		// also checks the relative sign of w and the axis, and the Z case uses a negative axis for
		// the same reason.
		const std::vector< MatrixConversionCase > cases{
			{"identity (positive trace)", 0.0F, {1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F, 1.0F}},
			{"half turn about X", Pi, {1.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F, 0.0F}},
			{"half turn about Y", Pi, {0.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 0.0F}},
			{"half turn about Z", Pi, {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F, 0.0F}},
			{"half turn about a diagonal", Pi, {half, half, 0.0F}, {half, half, 0.0F, 0.0F}},
			{"near half turn about X", Pi - 0.01F, {1.0F, 0.0F, 0.0F}, {std::sin((Pi - 0.01F) / 2.0F), 0.0F, 0.0F, std::cos((Pi - 0.01F) / 2.0F)}},
			{"near half turn about Y", Pi - 0.01F, {0.0F, 1.0F, 0.0F}, {0.0F, std::sin((Pi - 0.01F) / 2.0F), 0.0F, std::cos((Pi - 0.01F) / 2.0F)}},
			{"near half turn about Z", Pi - 0.01F, {0.0F, 0.0F, -1.0F}, {0.0F, 0.0F, -std::sin((Pi - 0.01F) / 2.0F), std::cos((Pi - 0.01F) / 2.0F)}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			// Starts from a quaternion of length 0.6, so that any component the assignment failed
			// to write would upset the comparison or the length check.
			Quaternion value{0.3F, 0.3F, 0.3F, 0.3F};
			value = Matrix4::rotation(test.angle, test.axis);
			EXPECT_TRUE(sameRotation(value, toGlm(test.expected), 1e-5F));
			EXPECT_NEAR(value.length(), 1.0F, 1e-6F);
		}

		/* Only the upper-left 3×3 is read. */
		auto withTranslation = Matrix4::rotation(0.5F, {0.0F, 1.0F, 0.0F});
		// Elements 12 and 15 both lie outside the rotation part, so changing them must leave the
		// converted quaternion exactly equal, not merely close.
		withTranslation[12] = 100.0F;
		withTranslation[15] = 7.0F;
		EXPECT_EQ(Quaternion{withTranslation}, Quaternion{Matrix4::rotation(0.5F, {0.0F, 1.0F, 0.0F})});
	}

	struct NormalizeCase
	{
		const char * name;
		Quaternion input;
		Quaternion expected;
	};

	TEST(QuaternionTest, NormalizeLeavesZeroAndNearUnitQuaternionsAlone)
	{
		const float nearOne = std::sqrt(1.0F + 1e-7F);
		// A zero quaternion has no direction and must come back as zero, not NaN. The tiny one, of
		// length 1e-4, is also returned unchanged, so lengths this small are not scaled up to 1.
		const std::vector< NormalizeCase > cases{
			{"zero", {0.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F, 0.0F}},
			{"tiny", {1e-4F, 0.0F, 0.0F, 0.0F}, {1e-4F, 0.0F, 0.0F, 0.0F}},
			{"double length", {0.0F, 0.0F, 0.0F, 2.0F}, {0.0F, 0.0F, 0.0F, 1.0F}},
			{"all ones", {1.0F, 1.0F, 1.0F, 1.0F}, {0.5F, 0.5F, 0.5F, 0.5F}},
			{"unit within rounding", {0.0F, nearOne, 0.0F, 0.0F}, {0.0F, nearOne, 0.0F, 0.0F}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			// The table entry is const while `normalize` works on the object itself, hence the
			// copy.
			auto value = test.input;
			EXPECT_EQ(value.normalize(), test.expected);
		}
	}

	TEST(QuaternionTest, SlerpTakesTheShorterArc)
	{
		const auto quarterTurnY = Quaternion::fromAxisAngle(Pi / 2.0F, {0.0F, 1.0F, 0.0F});
		// Half of a 90 degree turn is 45 degrees, stored as sin 22.5° ≈ 0.3827 in y and cos 22.5°
		// ≈ 0.9239 in w.
		EXPECT_TRUE(componentsNear(Quaternion::slerp({}, quarterTurnY, 0.5F, 0.05F), {0.0F, 0.38268343F, 0.0F, 0.92387953F}, 1e-6F));

		/* q and −q: the straight blend of −q with itself. */
		const Quaternion q{0.1F, 0.7F, -0.1F, 0.7F};
		// The dot product of q and -q is -1, so the first operand is negated and both ends become
		// -q. The result must then equal -q exactly for each t, with no division by the sine of a
		// zero angle.
		for ( const float t : {0.0F, 0.3F, 1.0F} )
		{
			EXPECT_EQ(Quaternion::slerp(q, -q, t, 0.05F), -q);
		}

		/* t = 0 gives a, or −a when the dot product is negative. */
		const auto b = Quaternion::fromAxisAngle(2.0F, {0.0F, 0.0F, 1.0F});
		const Quaternion a{0.0F, 0.0F, 0.0F, 1.0F};
		EXPECT_TRUE(componentsNear(Quaternion::slerp(a, b, 0.0F, 0.05F), a, 1e-6F));
		// The dot product of -a and b is -cos(1) ≈ -0.54, so the start is flipped to a. The
		// sign-sensitive comparison makes sure that this flip really happens.
		EXPECT_TRUE(componentsNear(Quaternion::slerp(-a, b, 0.0F, 0.05F), a, 1e-6F));
		EXPECT_TRUE(componentsNear(Quaternion::slerp(a, b, 1.0F, 0.05F), b, 1e-6F));

		Ovl::Tests::RandomMath random;
		for ( int iteration = 0; iteration < 500; ++iteration )
		{
			const auto from = randomRotation(random);
			const auto to = randomRotation(random);
			const auto t = random.scalar(0.0F, 1.0F);

			// The cut-off equals 1 minus the 0.05 passed to `slerp`. Nearly parallel pairs may be
			// blended in a straight line there, which is not the spherical result that GLM
			// computes, so they are left out.
			if ( std::abs(Quaternion::dotProduct(from, to)) > 0.95F )
			{
				continue;
			}

			const auto result = Quaternion::slerp(from, to, t, 0.05F);
			EXPECT_TRUE(sameRotation(result, glm::slerp(toGlm(from), toGlm(to), t), 1e-5F));
			EXPECT_NEAR(result.length(), 1.0F, 1e-5F);
		}
	}

	TEST(QuaternionTest, ComposeAndDecomposeMatchTheReference)
	{
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 500; ++iteration )
		{
			const auto translation = random.vector< 3 >(-100.0F, 100.0F);
			const auto rotation = randomRotation(random);
			// Scale factors stay positive because a decomposition reports column lengths; a
			// negative factor could not be recovered, as the mirror case in the next test shows.
			const auto scale = random.vector< 3 >(0.05F, 20.0F);

			const auto composed = Ovl::Base::Math::composeTRS(translation, rotation, scale);
			// The reference order is translation, rotation, scale, so a point is scaled first and
			// moved last.
			const auto reference = glm::translate(glm::mat4{1.0F}, toGlm(translation)) * glm::mat4_cast(toGlm(rotation)) * glm::scale(glm::mat4{1.0F}, toGlm(scale));
			EXPECT_TRUE(matricesNear(composed, reference, 1e-6F));

			const auto parts = Ovl::Base::Math::decomposeTRS(composed);
			// The tolerance is 0: the translation must come back exactly, while scale and rotation
			// have been multiplied together and pick up rounding.
			EXPECT_TRUE(vectorsNear(parts.translation, translation, 0.0F));
			EXPECT_TRUE(vectorsNear(parts.scale, scale, 1e-4F));
			EXPECT_TRUE(sameRotation(parts.rotation, toGlm(rotation), 1e-5F));

			glm::vec3 glmScale;
			glm::quat glmRotation;
			glm::vec3 glmTranslation;
			glm::vec3 skew;
			glm::vec4 perspective;
			ASSERT_TRUE(glm::decompose(reference, glmScale, glmRotation, glmTranslation, skew, perspective));
			EXPECT_TRUE(vectorsNear(parts.scale, Vector3{glmScale.x, glmScale.y, glmScale.z}, 1e-4F));
			// Either direction of the GLM rotation is accepted here. The earlier comparison with
			// the input rotation is the one that fixes the direction.
			EXPECT_TRUE(matricesNear(parts.rotation.toMatrix3(), glm::mat3_cast(glmRotation), 1e-4F) ||
				matricesNear(parts.rotation.toMatrix3(), glm::mat3_cast(glm::conjugate(glmRotation)), 1e-4F));
		}
	}

	TEST(QuaternionTest, DecompositionEdgeCases)
	{
		/* Unit scale: the rotation matrix with the translation in the fourth column. */
		const auto rotation = Quaternion::fromAxisAngle(1.2F, {0.0F, 0.6F, 0.8F});
		const auto composed = Ovl::Base::Math::composeTRS(Vector3{1.0F, 2.0F, 3.0F}, rotation, Vector3{1.0F, 1.0F, 1.0F});
		auto expected = rotation.toMatrix4();
		expected.setColumn(3, {1.0F, 2.0F, 3.0F, 1.0F});
		EXPECT_TRUE(composed == expected);

		const auto diagonal = Ovl::Base::Math::decomposeTRS(Matrix4::diagonal({2.0F, 3.0F, 4.0F, 1.0F}));
		EXPECT_EQ(diagonal.scale, Vector3(2.0F, 3.0F, 4.0F));
		// With a diagonal matrix of positive factors, dividing each column by its length leaves
		// the identity, so exact equality is expected.
		EXPECT_EQ(diagonal.rotation, Quaternion());
		EXPECT_EQ(diagonal.translation, Vector3(0.0F, 0.0F, 0.0F));

		/* A mirror is not detected: the scale stays positive. */
		const auto mirrored = Ovl::Base::Math::decomposeTRS(Matrix4::diagonal({-2.0F, 3.0F, 4.0F, 1.0F}));
		EXPECT_EQ(mirrored.scale, Vector3(2.0F, 3.0F, 4.0F));

		/* A collapsed axis keeps its column unscaled. */
		const auto collapsed = Ovl::Base::Math::decomposeTRS(Matrix4::diagonal({0.0F, 3.0F, 4.0F, 1.0F}));
		EXPECT_EQ(collapsed.scale, Vector3(0.0F, 3.0F, 4.0F));
	}
}
