/*
 * Pins random helpers to exact values, so that a seed gives the same numbers with every standard
 * library. The C++ standard fixes the output of mt19937 but not that of its distributions or of
 * std::shuffle, hence the helpers. Expected values are worked out from the raw engine outputs. The
 * number of outputs consumed matters as much as the values, since one draw more or less shifts all
 * that follows; a scripted engine and a draw counter check it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "Base/PortableRandom.hpp"

namespace PortableRandom = Ovl::Base::PortableRandom;

namespace
{
	/* The first raw outputs of MT19937 seeded with 5489 (the reference default seed). */
	constexpr std::array< uint32_t, 5 > ReferenceOutputs{3499211612U, 581869302U, 3890346734U, 3586334585U, 545404204U};

	/* An engine that replays given raw outputs and counts the draws. */
	class ScriptedEngine
	{
		public:

			// The list needs at least one output, because the replay index is taken modulo its
			// size.
			explicit ScriptedEngine (std::vector< uint32_t > outputs) : m_outputs{std::move(outputs)} { }

			uint32_t
			operator() ()
			{
				// The script starts again at its end, so a single value serves any number of
				// draws.
				const auto value = m_outputs.at(m_next % m_outputs.size());
				++m_next;

				return value;
			}

			// Counts all calls, including those after the script has wrapped.
			[[nodiscard]]
			size_t draws () const noexcept { return m_next; }

		private:

			std::vector< uint32_t > m_outputs;
			size_t m_next{0};
	};

	/* Number of raw outputs a call consumed, measured on a copy of a reference engine. */
	template< typename function_t >
	size_t
	consumedDraws (std::mt19937 engine, function_t function)
	{
		// The engine comes in by value, so the caller's one does not move. The probe runs ahead,
		// then the original is stepped until both states are equal.
		std::mt19937 probe = engine;
		function(probe);

		for ( size_t count = 0; count < 64; ++count )
		{
			// Comparing before stepping makes a call that draws nothing count as 0.
			if ( engine == probe )
			{
				return count;
			}

			engine.discard(1);
		}

		// No match within 63 steps: a value no test expects, so the comparison fails instead of
		// looping on.
		return std::numeric_limits< size_t >::max();
	}
}

TEST(PortableRandomTest, EngineMatchesTheReferenceSequence)
{
	std::mt19937 engine{5489U};

	for ( const auto expected : ReferenceOutputs )
	{
		EXPECT_EQ(PortableRandom::draw32(engine), expected);
	}
}

TEST(PortableRandomTest, UniformIntegerFollowsTheRejectionFormula)
{
	std::mt19937 engine{5489U};

	/* Range 0..9: threshold (2^32 - 10) mod 10 = 6, every reference output is kept. */
	EXPECT_EQ(PortableRandom::uniformInteger< uint32_t >(engine, 0, 9), 3499211612U % 10);
	// Swapped bounds describe the same range, so the formula is unchanged: 581869302 mod 10 = 2.
	EXPECT_EQ(PortableRandom::uniformInteger< uint32_t >(engine, 9, 0), 581869302U % 10);
	EXPECT_EQ(PortableRandom::uniformInteger< uint32_t >(engine, 100, 109), 100 + 3890346734U % 10);

	/* Range 0..2^31: threshold 2^31 - 1 rejects the second reference output. */
	std::mt19937 rejecting{5489U};
	constexpr uint32_t Half = 1U << 31;
	EXPECT_EQ(PortableRandom::uniformInteger< uint32_t >(rejecting, 0, Half), 3499211612U % (Half + 1U));
	// 581869302 is below the threshold 2147483647 and is skipped, so the third output serves the
	// second call.
	EXPECT_EQ(PortableRandom::uniformInteger< uint32_t >(rejecting, 0, Half), 3890346734U % (Half + 1U));
	// Two results used three outputs, the rejected one included; the fourth must come next.
	EXPECT_EQ(PortableRandom::draw32(rejecting), ReferenceOutputs[3]);
}

TEST(PortableRandomTest, ReversedBoundsGiveTheSameSequence)
{
	std::mt19937 forward{77U};
	std::mt19937 backward{77U};

	for ( int index = 0; index < 200; ++index )
	{
		// Both engines run through all four kinds of draw in the same order, so a different
		// consumption in one of them would also upset the later comparisons.
		ASSERT_EQ(PortableRandom::uniformInteger< uint8_t >(forward, 3, 200), PortableRandom::uniformInteger< uint8_t >(backward, 200, 3));
		ASSERT_EQ(PortableRandom::uniformInteger< uint32_t >(forward, 10, 1000000), PortableRandom::uniformInteger< uint32_t >(backward, 1000000, 10));
		ASSERT_EQ(PortableRandom::uniformInteger< uint64_t >(forward, 5, 1ULL << 40), PortableRandom::uniformInteger< uint64_t >(backward, 1ULL << 40, 5));
		ASSERT_EQ(PortableRandom::uniformReal(forward, -2.5F, 7.0F), PortableRandom::uniformReal(backward, 7.0F, -2.5F));
	}
}

TEST(PortableRandomTest, FullRangesReturnRawOutputs)
{
	std::mt19937 engine{5489U};

	/* 8 bits over 0..255: never rejects, the low byte of each output. */
	EXPECT_EQ(PortableRandom::uniformInteger< uint8_t >(engine, 0, 255), static_cast< uint8_t >(ReferenceOutputs[0] & 0xFFU));
	/* 32 bits over the whole range: the output itself. */
	EXPECT_EQ(PortableRandom::uniformInteger< uint32_t >(engine, 0, std::numeric_limits< uint32_t >::max()), ReferenceOutputs[1]);
	/* 64 bits: two outputs, the first one as the high half. */
	const uint64_t expected = (uint64_t{ReferenceOutputs[2]} << 32) | ReferenceOutputs[3];
	EXPECT_EQ(PortableRandom::uniformInteger< uint64_t >(engine, 0, std::numeric_limits< uint64_t >::max()), expected);
	// The three calls took 1 + 1 + 2 outputs, so the fifth is next.
	EXPECT_EQ(PortableRandom::draw32(engine), ReferenceOutputs[4]);
}

TEST(PortableRandomTest, EqualBoundsStillConsumeOneDraw)
{
	const std::mt19937 engine{1234U};

	// Even a range of one value draws, so the engine's position does not depend on whether the
	// bounds happen to be equal.
	EXPECT_EQ(consumedDraws(engine, [] (auto & e) { EXPECT_EQ(PortableRandom::uniformInteger< uint8_t >(e, 17, 17), 17); }), 1U);
	EXPECT_EQ(consumedDraws(engine, [] (auto & e) { EXPECT_EQ(PortableRandom::uniformInteger< uint32_t >(e, 9, 9), 9U); }), 1U);
	// A 64-bit value is built from two 32-bit outputs, hence two draws.
	EXPECT_EQ(consumedDraws(engine, [] (auto & e) { EXPECT_EQ(PortableRandom::uniformInteger< uint64_t >(e, 5, 5), 5U); }), 2U);
}

TEST(PortableRandomTest, UniformRealFollowsTheUnitFormula)
{
	std::mt19937 engine{5489U};

	/* u = (output >> 8) * 2^-24 */
	const float first = static_cast< float >(ReferenceOutputs[0] >> 8) / 16777216.0F;
	EXPECT_FLOAT_EQ(first, 0.81472361F);
	// Exact comparison is possible: 24 bits fit a float without rounding, and dividing by 2^24
	// only changes the exponent.
	EXPECT_EQ(PortableRandom::uniformReal(engine, 0.0F, 1.0F), first);

	const float second = static_cast< float >(ReferenceOutputs[1] >> 8) / 16777216.0F;
	// Reversed bounds are put in order first, so the value grows from -1 over a span of 2.
	EXPECT_EQ(PortableRandom::uniformReal(engine, 1.0F, -1.0F), -1.0F + 2.0F * second);
}

TEST(PortableRandomTest, UniformRealNeverReturnsTheUpperBound)
{
	/* The largest unit value, 1 - 2^-24, rounds 1 + u up to 2 in float. */
	ScriptedEngine engine{{0xFFFFFFFFU}};

	const float value = PortableRandom::uniformReal(engine, 1.0F, 2.0F);
	EXPECT_LT(value, 2.0F);
	// The rounded result is brought back to the largest float below the bound, which keeps the
	// range half open.
	EXPECT_EQ(value, std::nextafter(2.0F, 1.0F));

	EXPECT_LT(PortableRandom::uniformReal(engine, -1.0F, 1e-8F), 1e-8F);
}

TEST(PortableRandomTest, UniformRealSurvivesAnOverflowingSpan)
{
	std::mt19937 engine{99U};
	constexpr float Max = std::numeric_limits< float >::max();

	for ( int index = 0; index < 1000; ++index )
	{
		// Max - (-Max) is infinite in float, so a span computed that way would give infinities or
		// NaN.
		const float value = PortableRandom::uniformReal(engine, -Max, Max);
		ASSERT_TRUE(std::isfinite(value));
		ASSERT_LT(value, Max);
	}

	// Random draws would rarely reach the top of the range; the scripted maximum tests it
	// directly.
	ScriptedEngine top{{0xFFFFFFFFU}};
	EXPECT_LT(PortableRandom::uniformReal(top, -Max, Max), Max);
}

TEST(PortableRandomTest, DegenerateRealRangesReturnTheLowerBoundWithoutDrawing)
{
	constexpr float Inf = std::numeric_limits< float >::infinity();
	constexpr float NaN = std::numeric_limits< float >::quiet_NaN();

	struct Case
	{
		float a;
		float b;
		float expected;
	};

	// An empty or infinite range has no uniform value to give. In the last row the bounds are
	// reversed, so the lower one returned is the second argument.
	const Case cases[] = {
		{3.0F, 3.0F, 3.0F},
		{-Inf, 1.0F, -Inf},
		{1.0F, Inf, 1.0F},
		{2.0F, -Inf, -Inf},
	};

	ScriptedEngine engine{{42U}};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(PortableRandom::uniformReal(engine, entry.a, entry.b), entry.expected) << entry.a << " " << entry.b;
	}

	// NaN has no order, so the bounds are not swapped and the first argument is returned, NaN or
	// not.
	EXPECT_TRUE(std::isnan(PortableRandom::uniformReal(engine, NaN, 1.0F)));
	EXPECT_EQ(PortableRandom::uniformReal(engine, 1.0F, NaN), 1.0F);
	// No draw for any of these calls, unlike the integer version, which consumes outputs even when
	// its bounds are equal.
	EXPECT_EQ(engine.draws(), 0U);
}

TEST(PortableRandomTest, ShuffleIsAFixedPermutation)
{
	std::array< uint32_t, 256 > values{};
	std::iota(values.begin(), values.end(), 0U);

	std::mt19937 engine{5489U};
	PortableRandom::shuffle(engine, values);

	/* Still a permutation. */
	auto sorted = values;
	// After sorting, a lost or repeated value would show as an entry that differs from its index.
	std::sort(sorted.begin(), sorted.end());
	for ( uint32_t index = 0; index < sorted.size(); ++index )
	{
		ASSERT_EQ(sorted[index], index);
	}

	/* The first swaps by hand: 255 <-> 3499211612 mod 256 = 92, then 254 <-> 581869302 mod 255 = 102. */
	std::array< uint32_t, 256 > firstSteps{};
	std::iota(firstSteps.begin(), firstSteps.end(), 0U);
	std::swap(firstSteps[255], firstSteps[92]);
	std::swap(firstSteps[254], firstSteps[102]);
	// The shuffle works from the end down, so the last two places are final after the first two
	// swaps; later steps touch lower places only.
	EXPECT_EQ(values[255], firstSteps[255]);
	EXPECT_EQ(values[254], firstSteps[254]);

	/* Pinned permutation for seed 5489. */
	const std::array< uint32_t, 16 > expectedHead{32, 129, 4, 155, 90, 127, 220, 126, 50, 228, 42, 56, 158, 192, 66, 242};
	for ( size_t index = 0; index < expectedHead.size(); ++index )
	{
		EXPECT_EQ(values[index], expectedHead[index]) << index;
	}

	// The digest depends on the order of all 256 values and so covers those after the pinned head.
	// Unsigned overflow wraps modulo 2^64, which gives the same number everywhere.
	uint64_t digest = 0;
	for ( const auto value : values )
	{
		digest = digest * 1000003U + value;
	}
	EXPECT_EQ(digest, 1893276056382863494ULL);
}

TEST(PortableRandomTest, ShuffleOfShortSequencesDrawsNothing)
{
	ScriptedEngine engine{{1U}};
	std::vector< int > empty;
	std::array< int, 1 > single{5};

	PortableRandom::shuffle(engine, empty);
	PortableRandom::shuffle(engine, single);
	EXPECT_EQ(single[0], 5);
	EXPECT_EQ(engine.draws(), 0U);

	std::vector< int > pair{1, 2};
	PortableRandom::shuffle(engine, pair);
	// Two elements need one choice, made for the last place; the first then has nothing left to
	// swap with.
	EXPECT_EQ(engine.draws(), 1U);
	/* 1 mod 2 = 1: the swap of element 1 with itself. */
	EXPECT_EQ(pair, (std::vector< int >{1, 2}));
}
