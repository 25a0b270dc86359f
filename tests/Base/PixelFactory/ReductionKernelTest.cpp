/*
 * Checks the tap lists that shrink a line of source pixels to fewer target pixels. Taps sit in one
 * flat list, and targetStarts holds one entry more than there are targets, so entries i and i + 1
 * bound the taps of target i. The box tests pin exact indices and weights on tiny sizes. The
 * Kaiser tests check properties over several sizes instead: weights summing to one, indices in
 * range and mirror symmetry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Base/PixelFactory/ReductionKernel.hpp"

using namespace Ovl::Base::PixelFactory;

TEST(ReductionKernelTest, BoxHalvingAveragesPairs)
{
	const ReductionKernel kernel{4, 2, ReductionFilter::Box};

	ASSERT_EQ(kernel.targetStarts, (std::vector< size_t >{0, 2, 4}));
	ASSERT_EQ(kernel.taps.size(), 4U);
	for ( size_t tap = 0; tap < 4; ++tap )
	{
		EXPECT_EQ(kernel.taps[tap].index, tap);
		EXPECT_FLOAT_EQ(kernel.taps[tap].weight, 0.5F);
	}
	EXPECT_EQ(kernel.maximumFootprint, 2U);
}

TEST(ReductionKernelTest, BoxWithAFractionalRatioSplitsBorderPixels)
{
	/* 3 → 2: target 0 covers [0, 1.5), target 1 covers [1.5, 3). */
	const ReductionKernel kernel{3, 2, ReductionFilter::Box};

	ASSERT_EQ(kernel.targetStarts, (std::vector< size_t >{0, 2, 4}));
	EXPECT_EQ(kernel.taps[0].index, 0U);
	// Target 0 is 1.5 pixels wide: pixel 0 lies wholly inside and weighs 1 / 1.5, while the half
	// of pixel 1 weighs 0.5 / 1.5.
	EXPECT_NEAR(kernel.taps[0].weight, 2.0F / 3.0F, 1e-6F);
	EXPECT_EQ(kernel.taps[1].index, 1U);
	EXPECT_NEAR(kernel.taps[1].weight, 1.0F / 3.0F, 1e-6F);
	// Pixel 1 comes back here because the border at 1.5 cuts it, so both targets own a tap on it.
	EXPECT_EQ(kernel.taps[2].index, 1U);
	EXPECT_EQ(kernel.taps[3].index, 2U);
}

TEST(ReductionKernelTest, IdentityAndEmptyKernels)
{
	const ReductionKernel identity{5, 5, ReductionFilter::Kaiser};
	ASSERT_EQ(identity.targetCount(), 5U);
	for ( size_t target = 0; target < 5; ++target )
	{
		ASSERT_EQ(identity.targetStarts[target + 1] - identity.targetStarts[target], 1U);
		EXPECT_EQ(identity.taps[target].index, target);
		// Exact equality on purpose: at equal sizes even the Kaiser filter must copy pixels
		// unchanged.
		EXPECT_EQ(identity.taps[target].weight, 1.0F);
	}
	EXPECT_EQ(identity.maximumFootprint, 1U);

	// A target of zero pixels, or one larger than its source (4 to 5), gives an empty kernel: this
	// code only reduces.
	EXPECT_TRUE((ReductionKernel{4, 0, ReductionFilter::Box}.isEmpty()));
	EXPECT_TRUE((ReductionKernel{4, 5, ReductionFilter::Kaiser}.isEmpty()));
}

TEST(ReductionKernelTest, KaiserWindowValues)
{
	EXPECT_DOUBLE_EQ(ReductionKernel::kaiser(0.0), 1.0);
	EXPECT_EQ(ReductionKernel::kaiser(3.5), 0.0);
	EXPECT_EQ(ReductionKernel::kaiser(-3.5), 0.0);
	// The function crosses zero at these whole offsets, as a sinc does; the tolerance absorbs the
	// rounding of the sine.
	for ( const double zero : {-2.0, -1.0, 1.0, 2.0} )
	{
		EXPECT_NEAR(ReductionKernel::kaiser(zero), 0.0, 1e-12) << zero;
	}
	EXPECT_DOUBLE_EQ(ReductionKernel::kaiser(0.7), ReductionKernel::kaiser(-0.7));
	/* I0(4) = 11.3019219521... */
	EXPECT_NEAR(ReductionKernel::besselI0(4.0), 11.3019219521, 2e-4);
}

TEST(ReductionKernelTest, KaiserTargetsAreNormalisedAndMirroredIntoRange)
{
	const std::pair< size_t, size_t > sizes[] = {{16, 8}, {17, 8}, {100, 3}, {7, 6}, {3, 1}, {1000, 999}};

	for ( const auto & [source, target] : sizes )
	{
		SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(target));
		const ReductionKernel kernel{source, target, ReductionFilter::Kaiser};
		ASSERT_EQ(kernel.targetCount(), target);

		for ( size_t index = 0; index < target; ++index )
		{
			double sum = 0.0;
			std::set< size_t > seen;

			for ( auto tap = kernel.targetStarts[index]; tap < kernel.targetStarts[index + 1]; ++tap )
			{
				ASSERT_LT(kernel.taps[tap].index, source);
				ASSERT_NE(kernel.taps[tap].weight, 0.0F);
				// Taps past an edge are folded back inside, so two can land on one pixel; they
				// must then be merged into a single tap.
				ASSERT_TRUE(seen.insert(kernel.taps[tap].index).second) << "repeated source index";
				sum += kernel.taps[tap].weight;
			}

			// A sum of one keeps a flat colour at its value after the reduction.
			EXPECT_NEAR(sum, 1.0, 1e-5);
		}

		EXPECT_LE(kernel.maximumFootprint, source);
	}
}

TEST(ReductionKernelTest, KaiserHalvingIsSymmetricAroundEachTarget)
{
	/* Far from the edges, a halving kernel is symmetric about the boundary between its two central pixels. */
	const ReductionKernel kernel{64, 32, ReductionFilter::Kaiser};
	const auto target = size_t{16};
	const auto first = kernel.targetStarts[target];
	const auto last = kernel.targetStarts[target + 1];
	// Target 16 covers pixels 32 and 33, so the centre is 32.5; the mirror of index i is 65 - i,
	// for example 30 and 35.
	const double centre = 2.0 * target + 0.5;

	for ( auto tap = first; tap < last; ++tap )
	{
		const auto mirrorIndex = static_cast< size_t >(2.0 * centre - static_cast< double >(kernel.taps[tap].index));
		bool found = false;

		for ( auto other = first; other < last; ++other )
		{
			if ( kernel.taps[other].index == mirrorIndex )
			{
				EXPECT_NEAR(kernel.taps[other].weight, kernel.taps[tap].weight, 1e-6F);
				found = true;
			}
		}

		EXPECT_TRUE(found) << kernel.taps[tap].index;
	}
}
