/*
 * Checks the 2, 3 and 4 dimensional float matrices: layout, conversions, products, determinants,
 * inverses, comparisons, view and projection builders, and text output. Random inputs are
 * converted with toGlm and compared with what GLM computes, while fixed tables cover singular,
 * overflowing, denormal and NaN cases. Several tests rest on others: the inverse relies on the
 * determinant agreeing bit for bit, and exact element checks are used wherever the epsilon of
 * operator== would hide a difference.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Matrix.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using Ovl::Base::Math::Matrix;
	using Ovl::Base::Math::Vector;
	using Matrix2 = Matrix< 2, float >;
	using Matrix3 = Matrix< 3, float >;
	using Matrix4 = Matrix< 4, float >;
	using Vector3 = Vector< 3, float >;
	using Vector4 = Vector< 4, float >;
	using Ovl::Tests::fromGlm;
	using Ovl::Tests::matricesNear;
	using Ovl::Tests::toGlm;

	constexpr auto Infinity = std::numeric_limits< float >::infinity();

	Matrix4
	fromRows (const std::array< float, 16 > & rows)
	{
		// The array constructor reads column by column, so the transpose lets callers write a
		// matrix the way it looks on paper.
		return Matrix4{rows}.transposed();
	}

	TEST(MatrixTest, StorageIsColumnMajorWithIdentityByDefault)
	{
		Matrix4 value;
		EXPECT_TRUE(value.isIdentity());

		value(1, 3) = 7.0F;
		// Element (row, column) is stored at column · 4 + row, so (1, 3) is index 13.
		EXPECT_EQ(value[3 * 4 + 1], 7.0F);
		EXPECT_EQ(value.column(3), Vector4(0.0F, 7.0F, 0.0F, 1.0F));
		EXPECT_EQ(value.row(1), Vector4(0.0F, 1.0F, 0.0F, 7.0F));

		/* The translation sits at 12, 13, 14 and moves points, not directions. */
		const auto move = Matrix4::translation({1.0F, 2.0F, 3.0F});
		EXPECT_EQ(move[12], 1.0F);
		EXPECT_EQ(move[13], 2.0F);
		EXPECT_EQ(move[14], 3.0F);
		EXPECT_EQ(move.transformPoint({1.0F, 1.0F, 1.0F}), Vector3(2.0F, 3.0F, 4.0F));
		EXPECT_EQ(move.transformDirection({1.0F, 1.0F, 1.0F}), Vector3(1.0F, 1.0F, 1.0F));

		/* In A·B, B applies first. */
		const auto scale = Matrix4::scaling({2.0F, 2.0F, 2.0F});
		// The point is first scaled to (2, 0, 0), then moved to (3, 2, 3). The next line moves
		// first, to (2, 2, 3), and scales that to (4, 4, 6).
		EXPECT_EQ((move * scale).transformPoint({1.0F, 0.0F, 0.0F}), Vector3(3.0F, 2.0F, 3.0F));
		EXPECT_EQ((scale * move).transformPoint({1.0F, 0.0F, 0.0F}), Vector3(4.0F, 4.0F, 6.0F));
	}

	TEST(MatrixTest, DimensionConversionsKeepTheUpperLeftBlock)
	{
		const auto rotation = Matrix3::rotation(0.4F, Vector3{0.0F, 0.0F, 1.0F});
		// Growing a matrix fills the new row and column from the identity, so the result is a
		// usable affine transform.
		const Matrix4 embedded{rotation};
		EXPECT_TRUE(embedded == Matrix4::rotation(0.4F, Vector3{0.0F, 0.0F, 1.0F}));
		EXPECT_EQ(embedded.row(3), Vector4(0.0F, 0.0F, 0.0F, 1.0F));
		EXPECT_EQ(embedded.column(3), Vector4(0.0F, 0.0F, 0.0F, 1.0F));

		auto transform = Matrix4::translation({5.0F, 6.0F, 7.0F}) * embedded;
		// Puts a value in the bottom row too, to show that shrinking drops the last row as well as
		// the translation column.
		transform(3, 0) = 9.0F;
		EXPECT_TRUE(Matrix3{transform} == rotation);
		// The extra parentheses keep the commas of the template arguments from splitting the macro
		// argument.
		EXPECT_TRUE((Matrix< 2, float >{transform} == Matrix< 2, float >{rotation}));
	}

	// Runs the same comparisons for one dimension. The generator comes in by reference, so
	// successive calls continue one random sequence instead of repeating it.
	template< size_t dim_t >
	void
	checkProductsAgainstReference (Ovl::Tests::RandomMath & random)
	{
		for ( int iteration = 0; iteration < 300; ++iteration )
		{
			const auto a = random.matrix< dim_t >();
			const auto b = random.matrix< dim_t >();
			const auto v = random.vector< dim_t >();

			EXPECT_TRUE(matricesNear(a * b, toGlm(a) * toGlm(b), 1e-6F));

			auto accumulated = a;
			// Must multiply on the right, giving a·b and not b·a.
			accumulated *= b;
			EXPECT_TRUE(matricesNear(accumulated, toGlm(a) * toGlm(b), 1e-6F));

			const auto product = a * v;
			const auto reference = toGlm(a) * toGlm(v);
			for ( size_t index = 0; index < dim_t; ++index )
			{
				// GLM indexes with its own signed length type, hence the cast.
				EXPECT_NEAR(product[index], reference[static_cast< glm::length_t >(index)], 1e-4F);
			}

			// Transposing only moves elements, so no tolerance is allowed.
			EXPECT_TRUE(matricesNear(a.transposed(), glm::transpose(toGlm(a)), 0.0F));
			// A determinant sums products of dim_t elements, so its rounding error grows with the
			// dimension: the tolerance is 1e-3, 1e-2 and 1e-1 for 2, 3 and 4.
			EXPECT_NEAR(a.determinant(), glm::determinant(toGlm(a)), 1e-5F * std::pow(10.0F, static_cast< float >(dim_t)));
		}
	}

	TEST(MatrixTest, ProductsTransposesAndDeterminantsMatchTheReference)
	{
		Ovl::Tests::RandomMath random;
		checkProductsAgainstReference< 2 >(random);
		checkProductsAgainstReference< 3 >(random);
		checkProductsAgainstReference< 4 >(random);
	}

	TEST(MatrixTest, DeterminantSkipsZeroElements)
	{
		/* The minor of the zero element (0, 0) holds an infinity: multiplying it would give NaN. */
		const auto value = fromRows({
			0.0F, 1.0F, 0.0F, 0.0F,
			1.0F, 0.0F, 1.0F, 0.0F,
			0.0F, Infinity, 1.0F, 0.0F,
			0.0F, 0.0F, 0.0F, 1.0F,
		});
		// Along row 0 only the 1 at (0, 1) counts: its sign is negative and its minor is 1, hence
		// −1. The skipped minor is 0 · 1 − 1 · ∞.
		EXPECT_EQ(value.determinant(), -1.0F);
		EXPECT_EQ(Matrix4::diagonal({2.0F, 3.0F, 4.0F, 5.0F}).determinant(), 120.0F);
	}

	// A NaN in expected means that the result must be NaN; other values are compared exactly, sign
	// of zero included.
	struct DeterminantCase
	{
		const char * name;
		Matrix4 input;
		float expected;
	};

	TEST(MatrixTest, DeterminantOfKnownSingularAndExtremeMatrices)
	{
		constexpr auto NaN = std::numeric_limits< float >::quiet_NaN();
		// Its square, 1e-40, lies below the smallest normal float, about 1.18e-38, but is still
		// representable as a denormal. The 1e-30 pair would give 1e-60, which is not.
		const float tiny = 1e-20F;

		const std::vector< DeterminantCase > cases{
			/* Small integers: every product and sum is exact. */
			{"integers", fromRows({2.0F, 0.0F, 1.0F, 3.0F, 1.0F, -1.0F, 0.0F, 2.0F, 0.0F, 3.0F, 1.0F, -1.0F, 4.0F, 1.0F, -2.0F, 0.0F}), -10.0F},
			{"other integers", fromRows({3.0F, -2.0F, 5.0F, 1.0F, 0.0F, 4.0F, -1.0F, 2.0F, 7.0F, 1.0F, 0.0F, -3.0F, 2.0F, 2.0F, 6.0F, 5.0F}), 15.0F},
			{"row swap", fromRows({0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F}), -1.0F},
			{"affine", Matrix4::translation({7.0F, -3.0F, 2.0F}) * Matrix4::scaling({2.0F, 0.5F, -4.0F}), -4.0F},
			/* Singular: zero, never −0. */
			{"zero matrix", Matrix4::zero(), 0.0F},
			{"equal rows", fromRows({1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, 7.0F, 8.0F, 1.0F, 2.0F, 3.0F, 4.0F, 9.0F, 1.0F, 2.0F, 3.0F}), 0.0F},
			/* Every row-0 term is a zero and the plain sum of them is −0. */
			{"negative zeros in row 0", fromRows({-0.0F, 0.0F, -0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 1.0F}), 0.0F},
			{"underflow to zero", Matrix4::diagonal({1e-30F, 1e-30F, 1.0F, 1.0F}), 0.0F},
			/* A denormal determinant is kept, not taken for zero. */
			{"denormal", Matrix4::diagonal({tiny, tiny, 1.0F, 1.0F}), tiny * tiny},
			/* Non-finite results that no skipped term explains stay non-finite. */
			{"overflow", Matrix4::diagonal({1e30F, 1e30F, 1.0F, 1.0F}), Infinity},
			{"infinite diagonal", Matrix4::diagonal({Infinity, 1.0F, 1.0F, 1.0F}), Infinity},
			{"NaN element", Matrix4::diagonal({1.0F, NaN, 1.0F, 1.0F}), NaN},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			const auto determinant = test.input.determinant();

			// NaN differs from itself, so an equality check would fail even on the right result.
			if ( std::isnan(test.expected) )
			{
				EXPECT_TRUE(std::isnan(determinant)) << determinant;
				continue;
			}

			EXPECT_EQ(determinant, test.expected);
			// Equality takes 0 and −0 as the same, so the sign bit needs its own check.
			EXPECT_EQ(std::signbit(determinant), std::signbit(test.expected));

			/* The transpose has the same determinant, exactly when the arithmetic is. */
			if ( std::isfinite(test.expected) && std::round(test.expected) == test.expected )
			{
				// Whole-number results only: the transpose multiplies in another order, and
				// rounding could then change the last bits.
				EXPECT_EQ(test.input.transposed().determinant(), test.expected);
			}
		}
	}

	TEST(MatrixTest, DeterminantAgreesWithTheInverseAndAtCompileTime)
	{
		/* inverse() computes its determinant from the adjugate: it must be the value determinant() gives,
		 * so that inverseFromDeterminant(determinant()) is the inverse, bit for bit. */
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 500; ++iteration )
		{
			auto general = random.matrix< 4 >(-1.0F, 1.0F);
			// Moves the diagonal to the range 1 to 3, which makes a near-singular matrix unlikely
			// but does not exclude it; the assertion below stops the test if one turns up.
			general += Matrix4::diagonal(Vector4::fill(2.0F));

			const auto inverse = general.tryInverse();
			ASSERT_TRUE(inverse.has_value());
			// Both paths must divide by the same value: a determinant one bit off would show up in
			// the elements compared below.
			const auto fromDeterminant = general.inverseFromDeterminant(general.determinant());

			/* Element by element: operator== allows an epsilon. */
			for ( size_t index = 0; index < 16; ++index )
			{
				ASSERT_EQ(fromDeterminant[index], inverse.value()[index]) << "element " << index << " of\n" << general;
			}
		}

		/* Usable in constant expressions, with the value of a run-time call. */
		static constexpr Matrix4 Constant{std::array< float, 16 >{
			0.3F, -1.7F, 2.9F, 0.1F,
			4.3F, 0.7F, -0.2F, 1.9F,
			-2.3F, 3.1F, 0.6F, -0.8F,
			1.1F, 0.4F, -3.7F, 2.2F,
		}};
		constexpr auto AtCompileTime = Constant.determinant();
		// The volatile read keeps the compiler from folding the second determinant into a constant
		// too, so the comparison really sets run time against compile time.
		volatile float element = Constant[0];
		auto copy = Constant;
		copy[0] = element;
		const auto atRunTime = copy.determinant();
		EXPECT_EQ(AtCompileTime, atRunTime);
		EXPECT_NEAR(atRunTime, glm::determinant(toGlm(Constant)), 1e-4F);
	}

	TEST(MatrixTest, InversesMatchTheReference)
	{
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 500; ++iteration )
		{
			/* General matrices, kept away from singular ones by a dominant diagonal. */
			auto general = random.matrix< 4 >(-1.0F, 1.0F);
			// The diagonal now lies between 3 and 5, while the other three elements of a row add
			// up to at most 3.
			general += Matrix4::diagonal(Vector4::fill(4.0F));
			EXPECT_TRUE(matricesNear(general.inverse(), glm::inverse(toGlm(general)), 1e-5F));
			// isIdentity() tolerates less than 1e-6 per element, which the rounding of an inverse
			// and a product can exceed; the comparison with the GLM identity then decides.
			EXPECT_TRUE((general.inverse() * general).isIdentity() || matricesNear(general.inverse() * general, glm::mat4{1.0F}, 1e-5F));

			/* Rigid transforms with a scale. */
			const auto transform = Matrix4::translation(random.vector< 3 >(-100.0F, 100.0F)) *
				Matrix4::rotation(random.scalar(-3.0F, 3.0F), random.direction()) *
				Matrix4::scaling(random.vector< 3 >(0.1F, 10.0F));
			EXPECT_TRUE(matricesNear(transform.inverse(), glm::inverse(toGlm(transform)), 1e-5F));
			// The determinant is the product of the three scales, from 0.001 to 1000, and none of
			// these may be taken for singular.
			const auto inverted = transform.tryInverse();
			ASSERT_TRUE(inverted.has_value());
			EXPECT_TRUE(matricesNear(inverted.value(), glm::inverse(toGlm(transform)), 1e-5F));

			auto general3 = random.matrix< 3 >(-1.0F, 1.0F);
			// Two other elements per row add up to at most 2, so a diagonal of 2 to 4 is enough
			// here.
			general3 += Matrix3::diagonal(Vector3::fill(3.0F));
			const auto inverse3 = general3.tryInverse();
			ASSERT_TRUE(inverse3.has_value());
			EXPECT_TRUE(matricesNear(inverse3.value(), glm::inverse(toGlm(general3)), 1e-5F));

			auto general2 = random.matrix< 2 >(-1.0F, 1.0F);
			general2 += Matrix2::diagonal({3.0F, 3.0F});
			EXPECT_TRUE(matricesNear(general2.inverse(), glm::inverse(toGlm(general2)), 1e-5F));
		}
	}

	struct InverseCase
	{
		const char * name;
		Matrix4 input;
		bool invertible;
	};

	TEST(MatrixTest, SingularityTestIsRelativeToTheColumns)
	{
		auto collapsed = Matrix4::scaling({1.0F, 0.0F, 1.0F});
		// Index 13 is the y translation. It must not hide that column 1 is zero, which alone makes
		// the matrix singular.
		collapsed[13] = 5.0F;

		auto projective = Matrix4::perspectiveProjection(1.0F, 1.5F, 0.1F, 100.0F);
		auto flattened = projective;
		// Column 1 becomes three times column 0: neither is zero, yet the determinant is. This
		// case has a bottom row other than (0, 0, 0, 1), so it is not an affine matrix.
		flattened.setColumn(1, flattened.column(0) * 3.0F);

		// A fixed threshold on the determinant could not sort these: the tiny scale has 1e-15 and
		// the huge one 1e36, yet both have perpendicular columns and invert well. What counts is
		// the determinant compared with the size of the columns.
		const std::vector< InverseCase > cases{
			{"zero matrix", Matrix4::zero(), false},
			{"tiny uniform scale", Matrix4::diagonal({1e-5F, 1e-5F, 1e-5F, 1.0F}), true},
			{"huge uniform scale", Matrix4::diagonal({1e12F, 1e12F, 1e12F, 1.0F}), true},
			{"far translation", Matrix4::translation({1e6F, -1e6F, 1e6F}) * Matrix4::rotation(0.7F, Vector3{0.0F, 0.6F, 0.8F}), true},
			{"collapsed axis", collapsed, false},
			{"projection", projective, true},
			{"projection with parallel columns", flattened, false},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			const auto inverse = test.input.inverse();
			// inverse() gives no sign of failure, so only tryInverse() tells a caller whether the
			// matrix was singular.
			EXPECT_EQ(test.input.tryInverse().has_value(), test.invertible);

			if ( test.invertible )
			{
				EXPECT_TRUE(matricesNear(inverse, glm::inverse(toGlm(test.input)), 1e-5F));
			}
			else
			{
				/* A singular matrix comes back unchanged, element for element. */
				for ( size_t index = 0; index < 16; ++index )
				{
					EXPECT_EQ(inverse[index], test.input[index]);
				}
			}
		}

		/* The caller-tested form uses the given determinant as is. */
		const auto diagonal = Matrix4::diagonal({2.0F, 4.0F, 8.0F, 1.0F});
		// The determinant is 64. Passing 128 on the next line halves each element of the result,
		// the last one included, which shows that the argument is not recomputed.
		EXPECT_TRUE(diagonal.inverseFromDeterminant(diagonal.determinant()) == Matrix4::diagonal({0.5F, 0.25F, 0.125F, 1.0F}));
		EXPECT_TRUE(diagonal.inverseFromDeterminant(2.0F * diagonal.determinant()) == Matrix4::diagonal({0.25F, 0.125F, 0.0625F, 0.5F}));
	}

	TEST(MatrixTest, TryInverseOfThreeByThreeIsEmptyWhenSingular)
	{
		// The constructor takes columns; the first two are equal, so the determinant is zero
		// though no column is.
		const Matrix3 equalColumns{Vector3{1.0F, 2.0F, 3.0F}, Vector3{1.0F, 2.0F, 3.0F}, Vector3{0.0F, 1.0F, 5.0F}};
		EXPECT_FALSE(equalColumns.tryInverse().has_value());
		EXPECT_FALSE(Matrix3::zero().tryInverse().has_value());

		// The determinant is only 1e-18, but the columns are just as small, so the matrix is
		// invertible.
		const auto tiny = Matrix3::diagonal({1e-6F, 1e-6F, 1e-6F}).tryInverse();
		ASSERT_TRUE(tiny.has_value());
		// An absolute tolerance of 1 on 1e6 is a relative one of 1e-6.
		EXPECT_NEAR(tiny.value()(1, 1), 1e6F, 1.0F);
	}

	TEST(MatrixTest, ComparisonsUseAnAbsoluteEpsilonAndIgnoreNaN)
	{
		auto nearIdentity = Matrix4::identity();
		// The epsilon lies between this value, which passes, and the 1e-6 tried next, which does
		// not.
		nearIdentity(0, 2) = 1e-7F;
		EXPECT_TRUE(nearIdentity.isIdentity());
		nearIdentity(0, 2) = 1e-6F;
		EXPECT_FALSE(nearIdentity.isIdentity());

		auto a = Matrix4::diagonal({1000.0F, 1.0F, 1.0F, 1.0F});
		auto b = a;
		// Floats near 1000 are about 6e-5 apart, more than the epsilon, so even the closest
		// neighbour counts as different. For large elements the comparison is in effect exact.
		b(0, 0) = std::nextafter(1000.0F, 2000.0F);
		EXPECT_FALSE(a == b);
		EXPECT_TRUE(a == a);
		b(0, 0) = 1000.0F;
		b(2, 1) = 1e-8F;
		EXPECT_TRUE(a == b);

		auto withNaN = Matrix4::identity();
		withNaN(3, 0) = std::numeric_limits< float >::quiet_NaN();
		// A difference involving NaN is never greater than the epsilon, so no mismatch is found.
		// Neither check can therefore serve to detect a NaN.
		EXPECT_TRUE(withNaN.isIdentity());
		EXPECT_TRUE(withNaN == Matrix4::identity());
	}

	TEST(MatrixTest, LookAtLooksDownNegativeZ)
	{
		// The default view: eye at the origin, looking along −Z with +Y up, needs no change at
		// all.
		EXPECT_TRUE(Matrix4::lookAt({0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}).isIdentity());

		/* The target ends up straight ahead on −Z. */
		const Vector3 eye{3.0F, 4.0F, 5.0F};
		const Vector3 target{-2.0F, 1.0F, 0.5F};
		const auto view = Matrix4::lookAt(eye, target, {0.0F, 1.0F, 0.0F});
		const auto seen = view.transformPoint(target);
		EXPECT_NEAR(seen.x(), 0.0F, 1e-5F);
		EXPECT_NEAR(seen.y(), 0.0F, 1e-5F);
		// The offset is (5, 3, 4.5), so the target is seen at z of about −7.37: a view matrix
		// keeps distances.
		EXPECT_NEAR(seen.z(), -Vector3::distance(eye, target), 1e-5F);

		/* An up vector along the view direction collapses the first two rows. */
		const auto degenerate = Matrix4::lookAt({0.0F, 0.0F, 0.0F}, {0.0F, 5.0F, 0.0F}, {0.0F, 1.0F, 0.0F});
		// The view direction and up are parallel, so their cross product is zero, and so is the
		// corrected up made from it. Normalizing them must leave zeros rather than NaN.
		EXPECT_EQ(degenerate.row(0), Vector4(0.0F, 0.0F, 0.0F, 0.0F));
		EXPECT_EQ(degenerate.row(1), Vector4(0.0F, 0.0F, 0.0F, 0.0F));
		// Row 2 holds the negated view direction and survives, since it does not depend on up.
		EXPECT_EQ(degenerate.row(2), Vector4(0.0F, -1.0F, 0.0F, 0.0F));

		Ovl::Tests::RandomMath random;
		for ( int iteration = 0; iteration < 300; ++iteration )
		{
			const auto from = random.vector< 3 >();
			const auto to = random.vector< 3 >();
			const auto up = random.direction();
			// The RH variant is named outright, so the result does not hang on GLM's configured
			// handedness.
			const auto reference = glm::lookAtRH(toGlm(from), toGlm(to), toGlm(up));
			EXPECT_TRUE(matricesNear(Matrix4::lookAt(from, to, up), reference, 1e-5F));
		}
	}

	TEST(MatrixTest, ProjectionsAndRotationsMatchTheReference)
	{
		Ovl::Tests::RandomMath random;

		for ( int iteration = 0; iteration < 300; ++iteration )
		{
			const auto fov = random.scalar(0.2F, 2.5F);
			const auto aspect = random.scalar(0.5F, 3.0F);
			const auto near = random.scalar(0.01F, 1.0F);
			// Keeps far at least 1 beyond near, since both projections divide by their difference.
			// The field of view above likewise stays below π, and the side planes below lie on
			// opposite sides of zero.
			const auto far = near + random.scalar(1.0F, 1000.0F);
			// RH_ZO means right-handed with depth from 0 to 1, the convention both projections
			// must follow.
			EXPECT_TRUE(matricesNear(Matrix4::perspectiveProjection(fov, aspect, near, far), glm::perspectiveRH_ZO(fov, aspect, near, far), 1e-5F));

			const auto left = random.scalar(-100.0F, -1.0F);
			const auto right = random.scalar(1.0F, 100.0F);
			const auto bottom = random.scalar(-100.0F, -1.0F);
			const auto top = random.scalar(1.0F, 100.0F);
			EXPECT_TRUE(matricesNear(Matrix4::orthographicProjection(left, right, bottom, top, near, far), glm::orthoRH_ZO(left, right, bottom, top, near, far), 1e-5F));

			const auto angle = random.scalar(-6.0F, 6.0F);
			const auto axis = random.direction();
			EXPECT_TRUE(matricesNear(Matrix4::rotation(angle, axis), glm::rotate(glm::mat4{1.0F}, angle, toGlm(axis)), 1e-5F));
			// The 3×3 form must equal the upper left block of the 4×4 rotation.
			EXPECT_TRUE(matricesNear(Matrix3::rotation(angle, axis), glm::mat3{glm::rotate(glm::mat4{1.0F}, angle, toGlm(axis))}, 1e-5F));
		}

		/* Depth: 0 at the near plane, 1 at the far plane. */
		const auto projection = Matrix4::perspectiveProjection(1.0F, 1.0F, 0.5F, 50.0F);
		// The view looks down −Z, so a point on the near plane has z = −0.5. Depth is only
		// meaningful after the division by w, which is the distance in front of the eye: 0.5 here
		// and 50 for the far point.
		const auto nearPoint = projection * Vector4{0.0F, 0.0F, -0.5F, 1.0F};
		const auto farPoint = projection * Vector4{0.0F, 0.0F, -50.0F, 1.0F};
		EXPECT_NEAR(nearPoint.z() / nearPoint.w(), 0.0F, 1e-6F);
		EXPECT_NEAR(farPoint.z() / farPoint.w(), 1.0F, 1e-6F);
	}

	TEST(MatrixTest, TextFormPrintsRowByRow)
	{
		// Filled in storage order, so the first printed row reads 0, 4, 8, 12; printing in memory
		// order would give 0, 1, 2, 3.
		Matrix4 value{std::array< float, 16 >{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
		std::ostringstream out;
		out << value;

		// Each number takes 16 characters with 8 decimals, which keeps the columns aligned, and
		// the last row ends with a newline too.
		const std::string expected =
			"Matrix4X4\n"
			"[      0.00000000][      4.00000000][      8.00000000][     12.00000000]\n"
			"[      1.00000000][      5.00000000][      9.00000000][     13.00000000]\n"
			"[      2.00000000][      6.00000000][     10.00000000][     14.00000000]\n"
			"[      3.00000000][      7.00000000][     11.00000000][     15.00000000]\n";
		EXPECT_EQ(out.str(), expected);

		std::ostringstream out2;
		// The braces hold columns, so −3 appears at the end of the first printed row.
		out2 << Matrix2{{1.0F, 2.0F}, {-3.0F, 4.0F}};
		EXPECT_EQ(out2.str(), "Matrix2X2\n[      1.00000000][     -3.00000000]\n[      2.00000000][      4.00000000]\n");

		std::ostringstream out3;
		out3 << Matrix3{};
		// Only the heading is compared: nine characters and the newline.
		EXPECT_EQ(out3.str().substr(0, 10), "Matrix3X3\n");
	}
}
