/*
 * Checks the ranges that console arguments are held to: which values they contain, how they are
 * put into words, and what a refusal says. The ranges defined first cover included, excluded and
 * missing ends, with and without a unit, and are shared by the tables of the tests. Each table row
 * runs through the same loop, and its text or description identifies it when it fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Console/ArgumentRange.hpp"

using namespace Ovl::Console;

namespace
{
	constexpr auto Lens{ArgumentRange::between(1.0F, 10000.0F, "mm")};
	constexpr auto Fraction{ArgumentRange::between(0.0F, 1.0F)};
	constexpr auto Positive{ArgumentRange::moreThan(0.0F, "m")};
	constexpr auto Power{ArgumentRange::atLeast(0.0F, "lm")};
	constexpr auto Tube{ArgumentRange::aboveUpTo(0.0F, 100.0F, "m")};
	constexpr auto Shutter{ArgumentRange::between(0.000125F, 1.0F, "s")};
	constexpr auto HalfOpen{ArgumentRange{-1.0F, ArgumentRange::End::Included, 1.0F, ArgumentRange::End::Excluded}};
	// The missing lower end is marked as excluded, which keeps minus infinity itself out of the
	// range.
	constexpr auto Below{ArgumentRange{-ArgumentRange::Unbounded, ArgumentRange::End::Excluded, 0.0F, ArgumentRange::End::Excluded}};

	constexpr auto Infinity{std::numeric_limits< double >::infinity()};
	constexpr auto NaN{std::numeric_limits< double >::quiet_NaN()};
	// Larger than any 64-bit integer, yet a power of two and so exact as a float and as a double.
	constexpr auto TwoToThe64{18446744073709551616.0};
}

/* The value taken is the float the argument becomes: every case is checked as a double and, when it narrows to a
 * finite float, as that float too (an adapter's function receives the float). */
TEST(ArgumentRangeTest, ContainsAtTheBoundsOpenEndsAndNarrowing)
{
	struct Case
	{
		const char * what;
		ArgumentRange range;
		double value;
		bool inside;
	};

	// Several values sit on either side of a rounding to float. The float step above 1 is about
	// 1.2e-7, so 1.0000001 rounds up to the next float and is refused, while 1.00000001 rounds to
	// 1 and is accepted. 5e-324 becomes 0, which an included 0 takes and an excluded 0 does not.
	const std::vector< Case > cases{
		{"the lower bound included", Lens, 1.0, true},
		{"the upper bound included", Lens, 10000.0, true},
		{"just below the lower bound", Lens, 0.99999, false},
		{"just past the upper bound", Lens, 10000.01, false},
		{"2^64 past a lens", Lens, TwoToThe64, false},
		{"0 inside a fraction", Fraction, 0.0, true},
		{"negative zero is zero", Fraction, -0.0, true},
		{"1 inside a fraction", Fraction, 1.0, true},
		{"past 1 by a float step", Fraction, 1.0000001, false},
		{"a double narrowed onto 1 is 1", Fraction, 1.00000001, true},
		{"the open end left out", Positive, 0.0, false},
		{"negative zero at the open end", Positive, -0.0, false},
		{"the smallest float above an open 0", Positive, static_cast< double >(std::numeric_limits< float >::denorm_min()), true},
		{"a double narrowed to 0 at an open 0", Positive, 5e-324, false},
		{"no upper bound", Positive, 3.0e38, true},
		{"a double narrowed to an infinity", Positive, 1e300, false},
		{"a double narrowed to 0 at an included 0", Power, 5e-324, true},
		{"below an included 0", Power, -1e-30, false},
		{"the upper end of an open-below range", Tube, 100.0, true},
		{"the open lower end of it", Tube, 0.0, false},
		{"the shutter's fastest bound, a float", Shutter, static_cast< double >(0.000125F), true},
		{"an included lower end", HalfOpen, -1.0, true},
		{"an excluded upper end", HalfOpen, 1.0, false},
		{"under an excluded upper end", HalfOpen, 0.99999, true},
		{"below 0 without a lower bound", Below, -3.0e38, true},
		{"0 at an excluded upper end", Below, 0.0, false},
		{"NaN", Fraction, NaN, false},
		{"plus infinity without an upper bound", Power, Infinity, false},
		{"minus infinity without a lower bound", Below, -Infinity, false},
	};

	for ( const auto & [what, range, value, inside] : cases )
	{
		EXPECT_EQ(range.contains(value), inside) << what;

		const auto narrowed = static_cast< float >(value);

		// Values that narrow to an infinity or NaN are left out, and so is 5e-324, which would
		// become a plain 0. Real zeros stay in, as value == 0.0 holds for 0.0 and -0.0 alike.
		if ( std::isfinite(narrowed) && (narrowed != 0.0F || value == 0.0) )
		{
			EXPECT_EQ(range.contains(narrowed), inside) << what << " (as a float)";
		}
	}
}

TEST(ArgumentRangeTest, PhrasesWriteEachKindOfEndWithItsUnit)
{
	struct Case
	{
		ArgumentRange range;
		const char * phrase;
	};

	// A unit is repeated at each end that is written, and a range without one leaves no trailing
	// space. Large bounds appear in plain digits, not with an exponent. With both ends missing the
	// phrase still says finite, because infinities are refused even there.
	const std::vector< Case > cases{
		{Lens, "1 mm to 10000 mm"},
		{Fraction, "0 to 1"},
		{Positive, "more than 0 m"},
		{Power, "0 lm or more"},
		{Tube, "more than 0 m, up to 100 m"},
		{Shutter, "0.000125 s to 1 s"},
		{HalfOpen, "-1 or more, below 1"},
		{Below, "less than 0"},
		{ArgumentRange::between(0.0F, 1e10F, "nits"), "0 nits to 10000000000 nits"},
		{ArgumentRange{-ArgumentRange::Unbounded, ArgumentRange::End::Excluded, ArgumentRange::Unbounded, ArgumentRange::End::Excluded}, "any finite number"},
	};

	for ( const auto & [range, phrase] : cases )
	{
		EXPECT_EQ(range.phrase(), phrase);
	}
}

TEST(ArgumentRangeTest, RefusalNamesTheArgumentTheRangeAndTheValue)
{
	struct Case
	{
		ArgumentRange range;
		double value;
		const char * refusal;
	};

	// The value is quoted as the double that was given, not as the float it narrows to: 5e-324 is
	// reported as such and not as 0, which would hide what was typed.
	const std::vector< Case > cases{
		{Lens, TwoToThe64, "Argument 'focal' must be 1 mm to 10000 mm, got '18446744073709551616'."},
		{Lens, 0.5, "Argument 'focal' must be 1 mm to 10000 mm, got '0.5'."},
		{Positive, 5e-324, "Argument 'focal' must be more than 0 m, got '5e-324'."},
		{Power, 1e300, "Argument 'focal' must be 0 lm or more, got '1e+300'."},
		{Fraction, NaN, "Argument 'focal' must be 0 to 1, got 'nan'."},
	};

	for ( const auto & [range, value, refusal] : cases )
	{
		EXPECT_EQ(range.refusal("focal", value), refusal);

		// A known text, so the comparison after check() proves that it was replaced by the same
		// wording refusal() returns.
		std::string error{"untouched"};
		EXPECT_FALSE(range.check("focal", value, error));
		EXPECT_EQ(error, refusal);
	}

	// On success the caller's text must survive, so an error string can be passed through several
	// checks without being cleared.
	std::string error{"untouched"};
	EXPECT_TRUE(Lens.check("focal", 50.0, error));
	EXPECT_EQ(error, "untouched");
}
