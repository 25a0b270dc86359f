/*
 * Checks the fixed-size vector template in float and double form: layout, conversions, products,
 * normalization, triangle normals, tangents and text output. Exact expectations use EXPECT_EQ,
 * while rounded results go through vectorsNear with a tolerance chosen per test. Random inputs are
 * compared with glm, and hand-picked tables cover zero, denormal, huge, infinite and NaN input.
 * The table tests walk their rows in one loop and attach the row's name or input to the failure
 * text.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Vector.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using Ovl::Base::Math::Vector;
	using Vector2 = Vector< 2, float >;
	using Vector3 = Vector< 3, float >;
	using Vector4 = Vector< 4, float >;
	using Ovl::Tests::vectorsNear;

	constexpr auto NaN = std::numeric_limits< float >::quiet_NaN();
	constexpr auto Infinity = std::numeric_limits< float >::infinity();

	TEST(VectorTest, ComponentsKeepTheirOrderAndArraysArePacked)
	{
		constexpr Vector4 value{1.0F, 2.0F, 3.0F, 4.0F};
		EXPECT_EQ(value.x(), 1.0F);
		EXPECT_EQ(value.y(), 2.0F);
		EXPECT_EQ(value.z(), 3.0F);
		EXPECT_EQ(value.w(), 4.0F);
		// Value initialization must give zeros, since later tests compare with such vectors.
		EXPECT_EQ(Vector3{}, Vector3(0.0F, 0.0F, 0.0F));

		/* A run of 3-component vectors is a run of floats with a stride of three. */
		const std::vector< Vector3 > run{{1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 6.0F}};
		// The pointer comes from the first element yet is read up to index 5, so index 3 must land
		// on the second vector's x, 4.0. Padding or an extra member in Vector3 would break this.
		const auto * floats = run.front().data();
		for ( int index = 0; index < 6; ++index )
		{
			EXPECT_EQ(floats[index], static_cast< float >(index + 1));
		}

		// Narrowing drops w, widening fills the absent components with zero, and the extra scalar
		// sets w, as for a point with w = 1.
		EXPECT_EQ(Vector3(Vector4{1.0F, 2.0F, 3.0F, 4.0F}), Vector3(1.0F, 2.0F, 3.0F));
		EXPECT_EQ(Vector4(Vector2{1.0F, 2.0F}), Vector4(1.0F, 2.0F, 0.0F, 0.0F));
		EXPECT_EQ(Vector4(Vector3{1.0F, 2.0F, 3.0F}, 1.0F), Vector4(1.0F, 2.0F, 3.0F, 1.0F));
	}

	TEST(VectorTest, CrossProductIsRightHanded)
	{
		// The three cyclic pairs x*y=z, y*z=x and z*x=y fix the sign of each output component.
		// Swapped operands would negate the results, and zeros and ones multiply exactly, so no
		// tolerance is needed.
		EXPECT_EQ(Vector3::crossProduct({1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}), Vector3(0.0F, 0.0F, 1.0F));
		EXPECT_EQ(Vector3::crossProduct({0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}), Vector3(1.0F, 0.0F, 0.0F));
		EXPECT_EQ(Vector3::crossProduct({0.0F, 0.0F, 1.0F}, {1.0F, 0.0F, 0.0F}), Vector3(0.0F, 1.0F, 0.0F));
	}

	TEST(VectorTest, ProductsAndLengthsMatchTheReference)
	{
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 500; ++iteration )
		{
			const auto a = random.vector< 3 >();
			const auto b = random.vector< 3 >();
			const auto ga = Ovl::Tests::toGlm(a);
			const auto gb = Ovl::Tests::toGlm(b);

			const auto cross = glm::cross(ga, gb);
			// Products are sums of component products and can cancel, so their absolute error is
			// larger than that of a length. Hence 1e-4 here and 1e-5 for lengths.
			EXPECT_TRUE(vectorsNear(Vector3::crossProduct(a, b), Vector3{cross.x, cross.y, cross.z}, 1e-4F));
			EXPECT_NEAR(Vector3::dotProduct(a, b), glm::dot(ga, gb), 1e-4F);
			EXPECT_NEAR(a.length(), glm::length(ga), 1e-5F);
			EXPECT_NEAR(Vector3::distance(a, b), glm::distance(ga, gb), 1e-5F);

			const auto unit = glm::normalize(ga);
			EXPECT_TRUE(vectorsNear(a.normalized(), Vector3{unit.x, unit.y, unit.z}, 1e-6F));

			const auto a4 = random.vector< 4 >();
			// Four components are checked by property instead of against glm: the result must have
			// length one.
			EXPECT_NEAR(a4.normalized().length(), 1.0F, 1e-6F);
		}
	}

	// One row of the normalization table, with separate expectations for normalize() and
	// normalized(). They part on infinite input: the in-place form leaves the vector as it was,
	// while the copy comes back as zero.
	struct NormalizationCase
	{
		const char * name;
		Vector3 input;
		Vector3 inPlace;
		Vector3 asNew;
	};

	TEST(VectorTest, NormalizationRescalesExtremesAndRefusesDegenerateVectors)
	{
		const float inverseSqrt2 = 1.0F / std::sqrt(2.0F);
		// A plain squared length fails at both ends of float: 1e-30 squared is 1e-60, which rounds
		// to zero, and 3e30 squared is 9e60, which overflows to infinity. Those rows pass only if
		// the components are rescaled first. At the border, 2^-63 squares to 2^-126 and 2^64
		// squares to 2^128, just past the largest float.
		const std::vector< NormalizationCase > cases{
			{"ordinary", {3.0F, 0.0F, 4.0F}, {0.6F, 0.0F, 0.8F}, {0.6F, 0.0F, 0.8F}},
			{"tiny", {1e-30F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}},
			{"denormal", {0.0F, -1e-42F, 1e-42F}, {0.0F, -inverseSqrt2, inverseSqrt2}, {0.0F, -inverseSqrt2, inverseSqrt2}},
			{"huge", {3e30F, 3e30F, 0.0F}, {inverseSqrt2, inverseSqrt2, 0.0F}, {inverseSqrt2, inverseSqrt2, 0.0F}},
			{"largest floats", {-3e38F, 0.0F, 3e38F}, {-inverseSqrt2, 0.0F, inverseSqrt2}, {-inverseSqrt2, 0.0F, inverseSqrt2}},
			{"zero", {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}},
			{"negative zeros", {-0.0F, 0.0F, -0.0F}, {-0.0F, 0.0F, -0.0F}, {0.0F, 0.0F, 0.0F}},
			{"infinite", {Infinity, 1.0F, 0.0F}, {Infinity, 1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}},
			{"negative infinity", {0.0F, -Infinity, 1.0F}, {0.0F, -Infinity, 1.0F}, {0.0F, 0.0F, 0.0F}},
			{"negative components", {-3.0F, 0.0F, -4.0F}, {-0.6F, 0.0F, -0.8F}, {-0.6F, 0.0F, -0.8F}},
			/* Around the ends of the directly scaled range: squared lengths of 2^-126 (the smallest normal)
			 * and just below it, just below the largest float and just above it (overflow). */
			{"squared length smallest normal", {0.0F, 0x1p-63F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
			{"squared length under smallest normal", {0.0F, 0.0F, 0x1.fffffep-64F}, {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F}},
			{"squared length near overflow", {-0x1.fffffep63F, 0.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}},
			{"squared length overflowing", {0x1p64F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			// Works on a copy, because the untouched input is needed again for normalized().
			auto inPlace = test.input;
			inPlace.normalize();
			EXPECT_TRUE(vectorsNear(inPlace, test.inPlace, 1e-6F));
			EXPECT_TRUE(vectorsNear(test.input.normalized(), test.asNew, 1e-6F));
		}

		/* NaN: the in-place form keeps the value, the new vector is zero. */
		Vector3 notANumber{NaN, 0.0F, 0.0F};
		// tryNormalize() reports the refusal through its result. The component is then tested with
		// isnan, as NaN compares unequal even to itself.
		EXPECT_FALSE(notANumber.tryNormalize());
		EXPECT_TRUE(std::isnan(notANumber.x()));
		EXPECT_EQ(notANumber.normalized(), Vector3(0.0F, 0.0F, 0.0F));
	}

	TEST(VectorTest, NormalizationOfDoubleVectorsRescalesExtremes)
	{
		using Vector3d = Vector< 3, double >;
		constexpr auto InfinityD = std::numeric_limits< double >::infinity();
		const double inverseSqrt2 = 1.0 / std::sqrt(2.0);

		// The same limits for double: 1e-160 squared is 1e-320, a denormal with few significant
		// bits left, 1e160 squared is above the largest double, and 2^-511 squared is exactly the
		// smallest normal, 2^-1022.
		const std::vector< std::pair< Vector3d, Vector3d > > cases{
			{{3.0, 0.0, -4.0}, {0.6, 0.0, -0.8}},
			{{1e-160, 1e-160, 0.0}, {inverseSqrt2, inverseSqrt2, 0.0}},
			{{0.0, 0.0, 0x1p-511}, {0.0, 0.0, 1.0}},
			{{0.0, -4e-320, 0.0}, {0.0, -1.0, 0.0}},
			{{1e160, 0.0, -1e160}, {inverseSqrt2, 0.0, -inverseSqrt2}},
			{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
			{{InfinityD, 0.0, 0.0}, {0.0, 0.0, 0.0}},
			{{std::numeric_limits< double >::quiet_NaN(), 1.0, 0.0}, {0.0, 0.0, 0.0}},
		};

		for ( const auto & [input, expected] : cases )
		{
			// These rows carry no name, so the input itself labels a failure.
			SCOPED_TRACE(::testing::Message() << input);
			// 1e-15 is a few double epsilons. A computation that passed through float would be off
			// by roughly 1e-8 and fail.
			EXPECT_TRUE(vectorsNear(input.normalized(), expected, 1e-15));
		}
	}

	TEST(VectorTest, NormalizedCopyAndInPlaceAgreeAtRunAndCompileTime)
	{
		/* normalized() has its own fast path: it must give the very values of normalize(). */
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 500; ++iteration )
		{
			// The power of ten spreads lengths over some forty decades. Squared, they run from
			// about 1e-40 to 1e40, past both ends of the normal float range, so the loop reaches
			// ordinary and rescaled inputs alike.
			const auto input = random.vector< 3 >() * std::pow(10.0F, random.scalar(-20.0F, 20.0F));
			auto inPlace = input;
			inPlace.normalize();
			// Compared exactly, because a tolerance would hide a last-bit difference between the
			// two paths.
			EXPECT_EQ(input.normalized(), inPlace) << input;
		}

		/* Constant evaluation takes the portable square root, which must round the same way. */
		static constexpr Vector3 Constant{0.3F, -1.7F, 2.9F};
		constexpr auto AtCompileTime = Constant.normalized();
		// The volatile read keeps the compiler from folding the second normalization into a
		// constant, which would compare the compile-time result with itself.
		volatile float component = Constant.x();
		const Vector3 atRunTime = Vector3{component, Constant.y(), Constant.z()}.normalized();
		EXPECT_EQ(AtCompileTime, atRunTime);
	}

	// Exercises magnitudeWithin for one number type: the sign is ignored, both bounds are
	// inclusive, and NaN is outside. Written as a template so that float and double, with their
	// different bit layouts, meet the same table.
	template< typename number_t >
	void
	checkMagnitudeRange ()
	{
		using limits = std::numeric_limits< number_t >;
		using Ovl::Base::Math::Internal::magnitudeWithin;
		// For floating types min() is the smallest positive normal value, not the most negative
		// one, so [low, high] is the range of normal magnitudes.
		const auto low = limits::min();
		const auto high = limits::max();

		// nextafter steps one representable value below low, to the largest denormal, which must
		// already be outside. With the sign bit removed, the patterns of infinity and NaN sort
		// above the largest finite value, which is why one upper bound can reject both.
		const std::vector< std::pair< number_t, bool > > cases{
			{number_t(1), true},
			{number_t(-1), true},
			{low, true},
			{-low, true},
			{high, true},
			{-high, true},
			{std::nextafter(low, number_t(0)), false},
			{-std::nextafter(low, number_t(0)), false},
			{limits::denorm_min(), false},
			{number_t(0), false},
			{-number_t(0), false},
			{limits::infinity(), false},
			{-limits::infinity(), false},
			{limits::quiet_NaN(), false},
			{-limits::quiet_NaN(), false},
		};

		for ( const auto & [value, inside] : cases )
		{
			EXPECT_EQ(magnitudeWithin(value, low, high), inside) << value;
		}

		/* Bounds inside the range of positive values. */
		EXPECT_TRUE(magnitudeWithin(number_t(-2), number_t(2), number_t(3)));
		EXPECT_TRUE(magnitudeWithin(number_t(3), number_t(2), number_t(3)));
		// The first value above 3 is refused while 3 itself is accepted, which pins the upper
		// bound as inclusive.
		EXPECT_FALSE(magnitudeWithin(std::nextafter(number_t(3), number_t(4)), number_t(2), number_t(3)));
		EXPECT_FALSE(magnitudeWithin(number_t(-1.5), number_t(2), number_t(3)));
		// Denormals are refused above because of the bound, not for being denormal: with
		// denorm_min as the lower bound, the same value is inside.
		EXPECT_TRUE(magnitudeWithin(limits::denorm_min(), limits::denorm_min(), high));
		// Also requires the function to be usable in constant evaluation.
		static_assert(magnitudeWithin(number_t(-2.5), number_t(2), number_t(3)));
	}

	TEST(VectorTest, MagnitudeRangeTestOfBitPatterns)
	{
		checkMagnitudeRange< float >();
		checkMagnitudeRange< double >();
	}

	// Three vertices in winding order and the unit normal expected for them, or zero when no
	// normal can be given.
	struct TriangleCase
	{
		const char * name;
		Vector3 a;
		Vector3 b;
		Vector3 c;
		Vector3 normal;
	};

	TEST(VectorTest, TriangleNormalIsCounterClockwiseOrZero)
	{
		// The limit concerns the angle, not the area. The tiny triangle has a cross product of
		// only 1e-20 but a right angle, so it gets a normal. The sliver's cross product is 1e-6
		// with edges of length 1 and 2, a sine of 5e-7, and is refused.
		const std::vector< TriangleCase > cases{
			{"unit triangle", {0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{"clockwise", {0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, -1.0F}},
			{"large", {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1e6F}, {1e6F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},
			{"tiny", {0.0F, 0.0F, 0.0F}, {1e-10F, 0.0F, 0.0F}, {0.0F, 1e-10F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{"repeated vertex", {1.0F, 2.0F, 3.0F}, {1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 7.0F}, {0.0F, 0.0F, 0.0F}},
			{"collinear", {0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}, {2.0F, 2.0F, 2.0F}, {0.0F, 0.0F, 0.0F}},
			{"sliver below the angle limit", {0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {2.0F, 1e-6F, 0.0F}, {0.0F, 0.0F, 0.0F}},
			{"thin but valid", {0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1e-4F, 0.0F}, {0.0F, 0.0F, 1.0F}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			EXPECT_TRUE(vectorsNear(Vector3::normal(test.a, test.b, test.c), test.normal, 1e-6F));
		}
	}

	TEST(VectorTest, TangentFollowsTheSecondTextureCoordinate)
	{
		const Vector3 p0{0.0F, 0.0F, 0.0F};
		const Vector3 p1{1.0F, 0.0F, 0.0F};
		const Vector3 p2{0.0F, 1.0F, 0.0F};

		// Only p2 raises v, from 0 to 1, and the expected tangent is the edge from p0 to p1
		// negated, so this call pins the sign convention as well as the axis.
		EXPECT_TRUE(vectorsNear(Vector3::tangent(p0, {0.0F, 0.0F, 0.0F}, p1, {1.0F, 0.0F, 0.0F}, p2, {0.0F, 1.0F, 0.0F}), Vector3{-1.0F, 0.0F, 0.0F}, 1e-6F));
		/* Equal v coordinates give no direction. */
		EXPECT_EQ(Vector3::tangent(p0, {0.0F, 0.5F, 0.0F}, p1, {1.0F, 0.5F, 0.0F}, p2, {0.3F, 0.5F, 0.0F}), Vector3(0.0F, 0.0F, 0.0F));
		/* The first texture coordinate is never read. */
		EXPECT_EQ(Vector3::tangent(p0, {7.0F, 0.0F, 0.0F}, p1, {-3.0F, 0.0F, 0.0F}, p2, {9.0F, 1.0F, 0.0F}),
			Vector3::tangent(p0, {0.0F, 0.0F, 0.0F}, p1, {1.0F, 0.0F, 0.0F}, p2, {0.0F, 1.0F, 0.0F}));
	}

	TEST(VectorTest, TextFormUsesFixedFieldsOfSixteen)
	{
		// Each size gets its own stream, because str() returns everything written so far and the
		// number format persists between insertions.
		std::ostringstream out;
		out << Vector3{1.0F, 2.0F, 3.0F};
		// The field of sixteen includes the sign: 1.00000000 takes ten characters and six blanks,
		// -1.50000000 takes eleven and five. The comma and its blank come on top.
		EXPECT_EQ(out.str(), "Vector3([      1.00000000,       2.00000000,       3.00000000])");

		std::ostringstream out4;
		out4 << Vector4{-1.5F, 0.0F, 0.25F, 100.0F};
		EXPECT_EQ(out4.str(), "Vector4([     -1.50000000,       0.00000000,       0.25000000,     100.00000000])");

		std::ostringstream out2;
		out2 << Vector2{1.0F, -2.0F};
		EXPECT_EQ(out2.str(), "Vector2([      1.00000000,      -2.00000000])");

		/* The stream stays in fixed notation with eight decimals. */
		out2 << ' ' << 0.5;
		// The width does not persist, unlike the notation: a field width is reset after each
		// formatted number, so 0.5 appears without padding.
		EXPECT_EQ(out2.str(), "Vector2([      1.00000000,      -2.00000000]) 0.50000000");
	}
}
