/*
 * Checks that two fresh randomizers report a device and do not share a seed, and that draws stay
 * inside their bounds.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Base/Randomizer.hpp"

TEST(RandomizerTest, SeedsFromTheSystemDeviceOnEveryConstruction)
{
	Ovl::Base::Randomizer<> first;
	Ovl::Base::Randomizer<> second;

	EXPECT_TRUE(first.hasDevice());
	EXPECT_TRUE(second.hasDevice());

	/* Two fresh 32-bit seeds; eight equal outputs in a row would mean equal seeds. */
	int equal = 0;
	for ( int index = 0; index < 8; ++index )
	{
		equal += first.engine()() == second.engine()() ? 1 : 0;
	}
	EXPECT_LT(equal, 8);
}

TEST(RandomizerTest, DrawsStayWithinTheirBounds)
{
	Ovl::Base::Randomizer< uint32_t > integers;
	Ovl::Base::Randomizer< float > reals;

	for ( int index = 0; index < 1000; ++index )
	{
		// The bounds are passed in reverse, so draw() must order them itself; both 10 and 20 are
		// allowed results.
		const auto value = integers.draw(20, 10);
		ASSERT_GE(value, 10U);
		ASSERT_LE(value, 20U);

		const auto real = reals.draw(-0.5F, 0.25F);
		ASSERT_GE(real, -0.5F);
		ASSERT_LT(real, 0.25F);
	}
}
