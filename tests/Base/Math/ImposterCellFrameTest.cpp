/*
 * Checks two functions: one turns a grid cell into a unit direction on the upper hemisphere, the
 * other turns a direction into a right, up, back frame. Cell directions are compared with known
 * points, then encoded back to the cell they came from. Frames are compared with fixed axes, then
 * tested for orthonormality and handedness over random directions.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/ImposterCellFrame.hpp"
#include "Support/MathReference.hpp"

namespace
{
	using Ovl::Base::Math::hemiOctahedralCellDirection;
	using Ovl::Base::Math::imposterCellFrame;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Ovl::Tests::vectorsNear;

	struct CellCase
	{
		uint32_t x;
		uint32_t y;
		uint32_t gridSize;
		Vector3 direction;
	};

	TEST(ImposterCellFrameTest, CellsMapOntoTheUpperHemisphere)
	{
		// With u = 2x / (gridSize − 1) − 1 and v likewise from y, the direction before normalizing
		// is ((u − v) / 2, the rest of an absolute sum of 1, (u + v) / 2). Cell (6, 2) of 9 has u
		// = 0.5 and v = −0.5, hence (0.5, 0.5, 0). Sizes 0 and 1 leave no interval to divide by
		// and must give straight up.
		const std::vector< CellCase > cases{
			{0, 0, 1, {0.0F, 1.0F, 0.0F}},
			{5, 5, 0, {0.0F, 1.0F, 0.0F}},
			{4, 4, 9, {0.0F, 1.0F, 0.0F}},
			{8, 0, 9, {1.0F, 0.0F, 0.0F}},
			{8, 8, 9, {0.0F, 0.0F, 1.0F}},
			{0, 0, 9, {0.0F, 0.0F, -1.0F}},
			{0, 8, 9, {-1.0F, 0.0F, 0.0F}},
			/* Past the last cell: clamped to it. */
			{20, 0, 9, {1.0F, 0.0F, 0.0F}},
			{20, 99, 9, {0.0F, 0.0F, 1.0F}},
			/* Half way to a corner. */
			{6, 2, 9, Vector3{0.5F, 0.5F, 0.0F}.normalized()},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(testing::Message() << test.x << ", " << test.y << " of " << test.gridSize);
			EXPECT_TRUE(vectorsNear(hemiOctahedralCellDirection(test.x, test.y, test.gridSize), test.direction, 1e-6F));
		}
	}

	TEST(ImposterCellFrameTest, ShaderEncodingInvertsEveryCell)
	{
		// A size of 1 would prove nothing: last would be 0 and the encoding 0 for whatever
		// direction.
		for ( const uint32_t gridSize : {2U, 5U, 8U, 16U} )
		{
			for ( uint32_t y = 0; y < gridSize; ++y )
			{
				for ( uint32_t x = 0; x < gridSize; ++x )
				{
					const auto d = hemiOctahedralCellDirection(x, y, gridSize);
					EXPECT_NEAR(d.length(), 1.0F, 1e-6F);
					EXPECT_GE(d.y(), 0.0F);

					const float h = std::max(d.y(), 0.0F);
					const float n = std::abs(d.x()) + h + std::abs(d.z());
					const float last = static_cast< float >(gridSize - 1);
					// Dividing by the absolute sum undoes the normalization. Cell (1, 0) of 2
					// gives (1, 0, 0), so n = 1 and the two lines yield 1 and 0.
					EXPECT_NEAR(((d.x() + d.z()) / n * 0.5F + 0.5F) * last, static_cast< float >(x), 1e-4F);
					EXPECT_NEAR(((d.z() - d.x()) / n * 0.5F + 0.5F) * last, static_cast< float >(y), 1e-4F);
				}
			}
		}
	}

	struct FrameCase
	{
		const char * name;
		Vector3 direction;
		Vector3 right;
		Vector3 up;
		Vector3 back;
	};

	TEST(ImposterCellFrameTest, FramesAreOrthonormalWithAPoleFallback)
	{
		// Away from the poles, right is +Y × back; at the poles that product vanishes and −Z takes
		// the place of +Y. A zero direction keeps up at +Y while right and back stay zero, with no
		// NaN.
		const std::vector< FrameCase > cases{
			{"straight down onto the object", {0.0F, 1.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}},
			{"from below, same reference", {0.0F, -3.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, -1.0F}, {0.0F, -1.0F, 0.0F}},
			{"horizontal along +X", {1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}, {1.0F, 0.0F, 0.0F}},
			{"horizontal along +Z", {0.0F, 0.0F, 2.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
			{"zero", {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			const auto frame = imposterCellFrame(test.direction);
			EXPECT_TRUE(vectorsNear(frame.right, test.right, 1e-6F));
			EXPECT_TRUE(vectorsNear(frame.up, test.up, 1e-6F));
			EXPECT_TRUE(vectorsNear(frame.back, test.back, 1e-6F));
		}

		Ovl::Tests::RandomMath random;
		for ( int iteration = 0; iteration < 300; ++iteration )
		{
			// The random length must not matter: back has to come out normalized.
			const auto frame = imposterCellFrame(random.direction() * random.scalar(0.1F, 100.0F));
			EXPECT_NEAR(frame.right.length(), 1.0F, 1e-5F);
			EXPECT_NEAR(frame.up.length(), 1.0F, 1e-5F);
			EXPECT_NEAR(Vector3::dotProduct(frame.up, frame.back), 0.0F, 1e-5F);
			EXPECT_NEAR(Vector3::dotProduct(frame.right, frame.back), 0.0F, 1e-5F);
			/* Right-handed: right × up = back. */
			EXPECT_TRUE(vectorsNear(Vector3::crossProduct(frame.right, frame.up), frame.back, 1e-5F));
		}
	}
}
