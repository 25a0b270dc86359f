/*
 * Checks linear, cosine and cubic spline interpolation on scalars, vectors, quaternions and
 * matrices. The first test compares results with tabulated weights, the second checks the spline
 * at its ends, at its midpoint and for its scaling by the key interval. Both also pin down what
 * the functions leave to the caller: clamping the parameter and normalizing quaternions.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Interpolation.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Quaternion.hpp"
#include "Base/Math/Vector.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using Ovl::Base::Math::cosineInterpolation;
	using Ovl::Base::Math::cubicSplineInterpolation;
	using Ovl::Base::Math::linearInterpolation;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Quaternion = Ovl::Base::Math::Quaternion< float >;
	using Matrix4 = Ovl::Base::Math::Matrix< 4, float >;
	using Ovl::Tests::vectorsNear;

	// Expected share of the second value at t, so a result is a + (b − a) · weight.
	struct WeightCase
	{
		float t;
		float linear;
		float cosine;
	};

	TEST(InterpolationTest, LinearAndCosineWeights)
	{
		// The cosine weight is (1 − cos(πt)) / 2: t = 0.25 gives (1 − 0.7071) / 2 = 0.1464. Beyond
		// the range it swings back, so t = 2 returns the first value, while the linear form runs
		// on to 30 for the pair 10, 20.
		const std::vector< WeightCase > cases{
			{0.0F, 0.0F, 0.0F},
			{0.25F, 0.25F, 0.14644661F},
			{0.5F, 0.5F, 0.5F},
			{1.0F, 1.0F, 1.0F},
			/* No clamping. */
			{2.0F, 2.0F, 0.0F},
			{-0.5F, -0.5F, 0.5F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.t);
			EXPECT_NEAR(linearInterpolation(10.0F, 20.0F, test.t), 10.0F + 10.0F * test.linear, 1e-5F);
			EXPECT_NEAR(cosineInterpolation(10.0F, 20.0F, test.t), 10.0F + 10.0F * test.cosine, 1e-5F);
			EXPECT_TRUE(vectorsNear(linearInterpolation(Vector3{0.0F, 2.0F, -4.0F}, Vector3{4.0F, 2.0F, 0.0F}, test.t),
				Vector3{4.0F * test.linear, 2.0F, -4.0F + 4.0F * test.linear}, 1e-5F));
		}

		/* Any type with +, − and a scalar product: quaternions and matrices too. */
		const auto blended = linearInterpolation(Quaternion{0.0F, 0.0F, 0.0F, 1.0F}, Quaternion{1.0F, 0.0F, 0.0F, 0.0F}, 0.5F);
		// The length here is about 0.707: the blend is componentwise, not a spherical one.
		EXPECT_EQ(blended, Quaternion(0.5F, 0.0F, 0.0F, 0.5F));
		const auto matrix = cosineInterpolation(Matrix4::zero(), Matrix4::diagonal({2.0F, 2.0F, 2.0F, 2.0F}), 0.5F);
		EXPECT_TRUE(matrix.isIdentity());
	}

	TEST(InterpolationTest, CubicSplineMeetsTheKeysWhateverTheTangents)
	{
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 100; ++iteration )
		{
			const auto p0 = random.vector< 3 >();
			const auto m0 = random.vector< 3 >(-100.0F, 100.0F);
			const auto p1 = random.vector< 3 >();
			const auto m1 = random.vector< 3 >(-100.0F, 100.0F);
			const auto duration = random.scalar(0.1F, 5.0F);

			EXPECT_TRUE(vectorsNear(cubicSplineInterpolation(p0, m0, p1, m1, duration, 0.0F), p0, 1e-6F));
			// At t = 1 the tangent weights t³ − 2t² + t and t³ − t² vanish by cancellation, with
			// tangent terms as large as 100 · 5 = 500, hence a looser tolerance than at t = 0,
			// where each power is zero.
			EXPECT_TRUE(vectorsNear(cubicSplineInterpolation(p0, m0, p1, m1, duration, 1.0F), p1, 1e-4F));
		}

		/* Midpoint: (p0 + p1) / 2 + duration·(m0 − m1) / 8. */
		EXPECT_NEAR(cubicSplineInterpolation(0.0F, 1.0F, 1.0F, 3.0F, 2.0F, 0.5F), 0.5F + 2.0F * (1.0F - 3.0F) / 8.0F, 1e-6F);

		/* Tangents scale with the key interval: a straight line at unit speed over 4 time units. */
		EXPECT_NEAR(cubicSplineInterpolation(0.0F, 1.0F, 4.0F, 1.0F, 4.0F, 0.25F), 1.0F, 1e-6F);

		/* Quaternion results are not normalized. */
		const auto halfway = cubicSplineInterpolation(Quaternion{0.0F, 0.0F, 0.0F, 1.0F}, Quaternion{0.0F, 0.0F, 0.0F, 0.0F},
			Quaternion{1.0F, 0.0F, 0.0F, 0.0F}, Quaternion{0.0F, 0.0F, 0.0F, 0.0F}, 1.0F, 0.5F);
		// With zero tangents only the two keys count, each weighted 0.5 at the middle.
		EXPECT_EQ(halfway, Quaternion(0.5F, 0.0F, 0.0F, 0.5F));
	}
}
