/*
 * Exercises the parameter rules of the style effects on plain objects, without generating a
 * program. Refusals run through one table: a case binds an effect, a setter and a getter into
 * closures, and a single loop reads the field, tries the value, reads again and counts the traced
 * warnings. The remaining tests work on the objects directly, covering accepted limits, clamped
 * white balance, randomly drawn channel offsets and the dithering matrices. Trace captures are
 * opened before the calls they observe.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "Graphics/Effects/Style/BlackAndWhite.hpp"
#include "Graphics/Effects/Style/CRTPhosphor.hpp"
#include "Graphics/Effects/Style/ChromaBleeding.hpp"
#include "Graphics/Effects/Style/ChromaticAberration.hpp"
#include "Graphics/Effects/Style/ColorGrading.hpp"
#include "Graphics/Effects/Style/Dithering.hpp"
#include "Graphics/Effects/Style/DustAndHair.hpp"
#include "Graphics/Effects/Style/FilmGrain.hpp"
#include "Graphics/Effects/Style/Flicker.hpp"
#include "Graphics/Effects/Style/FrameMasking.hpp"
#include "Graphics/Effects/Style/PhosphorBloom.hpp"
#include "Graphics/Effects/Style/Pixelation.hpp"
#include "Graphics/Effects/Style/Retro.hpp"
#include "Graphics/Effects/Style/Scanlines.hpp"
#include "Graphics/Effects/Style/SignalGhosting.hpp"
#include "Graphics/Effects/Style/VHSAberration.hpp"
#include "Graphics/Effects/Style/VerticalJitter.hpp"
#include "Graphics/Effects/Style/Vignetting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Effects::Style
{
	namespace
	{
		/**
		 * @brief One setter given one value: whether it is taken, and the warning it traces when not. `read` gives the
		 * field; a refused value must leave it as it was.
		 */
		struct SetterCase
		{
			const char * name;
			// Calls the setter with the value bound when the case was built and passes on its
			// result, true when the value was taken.
			std::function< bool () > set;
			// Reads the same object that `set` acts on. Integer fields are converted to float so
			// that one table can hold both kinds.
			std::function< float () > read;
			// Kept as a pointer to the effect class's ClassId, under which the warning must be
			// traced.
			const char * tag;
			const char * refusal;
		};

		// value_t is deduced from the setter and from the value, and both must agree: a double
		// literal such as -0.1 for a float setter would not compile, hence the F suffixes in the
		// table.
		template< typename effect_t, typename value_t >
		SetterCase
		setterCase (const char * name, std::shared_ptr< effect_t > effect, bool (effect_t::* setter) (value_t), value_t value, float (effect_t::* getter) () const noexcept, const char * refusal)
		{
			// Both closures copy the shared pointer, so the effect lives as long as the case and
			// the two act on one object.
			return {name, [effect, setter, value] { return ((*effect).*setter)(value); }, [effect, getter] { return ((*effect).*getter)(); }, effect_t::ClassId, refusal};
		}

		// Separate from setterCase() because the getter returns an integer here. The conversion to
		// float is exact for values of this size, such as 2 to 256, so comparing before and after
		// stays reliable.
		template< typename effect_t >
		SetterCase
		integerCase (const char * name, std::shared_ptr< effect_t > effect, bool (effect_t::* setter) (int32_t), int32_t value, int32_t (effect_t::* getter) () const noexcept, const char * refusal)
		{
			return {name, [effect, setter, value] { return ((*effect).*setter)(value); }, [effect, getter] { return static_cast< float >(((*effect).*getter)()); }, effect_t::ClassId, refusal};
		}
	}

	TEST(DirectEffectsSetters, OutOfRangeValuesAreRefusedWithTheirWarningAndTheFieldKept)
	{
		// Ordered comparisons with NaN are false, so a check written as "value < 0" would let it
		// through. The contrast case requires it to be refused like a negative number.
		const auto nan = std::numeric_limits< float >::quiet_NaN();

		// A case builds its own effect, so no case depends on another. Excluded limits are tried
		// exactly (0 for a gamma that must be > 0) and included ones just past the end: 0.51 for
		// (0, 0.5], 1 and 257 for [2, 256].
		const std::vector< SetterCase > cases{
			setterCase("BlackAndWhite contrast", std::make_shared< BlackAndWhite >(), &BlackAndWhite::setContrast, -0.1F, &BlackAndWhite::contrast, "Contrast must be >= 0 !"),
			setterCase("BlackAndWhite gamma", std::make_shared< BlackAndWhite >(), &BlackAndWhite::setGamma, 0.0F, &BlackAndWhite::gamma, "Gamma must be > 0 !"),
			setterCase("CRTPhosphor scale", std::make_shared< CRTPhosphor >(), &CRTPhosphor::setScale, 0.0F, &CRTPhosphor::scale, "Scale must be > 0 !"),
			setterCase("ChromaBleeding spread", std::make_shared< ChromaBleeding >(0.5F), &ChromaBleeding::setSpread, -1.0F, &ChromaBleeding::spread, "Spread must be > 0 !"),
			setterCase("ChromaticAberration intensity", std::make_shared< ChromaticAberration >(0.1F), &ChromaticAberration::setIntensity, 0.0F, &ChromaticAberration::intensity, "Intensity must be > 0 !"),
			setterCase("ChromaticAberration barrel strength", std::make_shared< ChromaticAberration >(0.1F), &ChromaticAberration::setBarrelStrength, -0.01F, &ChromaticAberration::barrelStrength, "Barrel strength must be >= 0 !"),
			setterCase("ColorGrading saturation", std::make_shared< ColorGrading >(), &ColorGrading::setSaturation, -1.0F, &ColorGrading::saturation, "Saturation must be >= 0 !"),
			setterCase("ColorGrading contrast", std::make_shared< ColorGrading >(), &ColorGrading::setContrast, nan, &ColorGrading::contrast, "Contrast must be >= 0 !"),
			setterCase("ColorGrading gamma", std::make_shared< ColorGrading >(), &ColorGrading::setGamma, -2.0F, &ColorGrading::gamma, "Gamma must be > 0 !"),
			integerCase("Dithering matrix size 3", std::make_shared< Dithering >(), &Dithering::setMatrixSize, 3, &Dithering::matrixSize, "Matrix size must be 2, 4, or 8 !"),
			integerCase("Dithering matrix size 16", std::make_shared< Dithering >(), &Dithering::setMatrixSize, 16, &Dithering::matrixSize, "Matrix size must be 2, 4, or 8 !"),
			setterCase("DustAndHair dust", std::make_shared< DustAndHair >(0.5F), &DustAndHair::setDustCount, -1.0F, &DustAndHair::dustCount, "Dust count must be >= 0 !"),
			setterCase("DustAndHair hair", std::make_shared< DustAndHair >(0.5F), &DustAndHair::setHairCount, -0.5F, &DustAndHair::hairCount, "Hair count must be >= 0 !"),
			setterCase("FilmGrain size", std::make_shared< FilmGrain >(0.1F), &FilmGrain::setSize, 0.0F, &FilmGrain::size, "Grain size must be > 0 !"),
			setterCase("Flicker speed", std::make_shared< Flicker >(0.1F), &Flicker::setSpeed, 0.0F, &Flicker::speed, "Speed must be > 0 !"),
			setterCase("FrameMasking radius 0", std::make_shared< FrameMasking >(0.1F), &FrameMasking::setCornerRadius, 0.0F, &FrameMasking::cornerRadius, "Corner radius must be in range (0, 0.5] !"),
			setterCase("FrameMasking radius 0.51", std::make_shared< FrameMasking >(0.1F), &FrameMasking::setCornerRadius, 0.51F, &FrameMasking::cornerRadius, "Corner radius must be in range (0, 0.5] !"),
			setterCase("FrameMasking softness", std::make_shared< FrameMasking >(0.1F), &FrameMasking::setEdgeSoftness, 0.0F, &FrameMasking::edgeSoftness, "Edge softness must be > 0 !"),
			setterCase("PhosphorBloom spread", std::make_shared< PhosphorBloom >(0.5F, 0.5F), &PhosphorBloom::setSpread, 0.0F, &PhosphorBloom::spread, "Spread must be > 0 !"),
			setterCase("Pixelation size", std::make_shared< Pixelation >(), &Pixelation::setPixelSize, -4.0F, &Pixelation::pixelSize, "Pixel size must be > 0 !"),
			integerCase("Retro levels 1", std::make_shared< Retro >(), &Retro::setLevels, 1, &Retro::levels, "Levels must be in range [2, 256] !"),
			integerCase("Retro levels 257", std::make_shared< Retro >(), &Retro::setLevels, 257, &Retro::levels, "Levels must be in range [2, 256] !"),
			setterCase("Scanlines line", std::make_shared< Scanlines >(0.5F), &Scanlines::setLineWidth, 0.0F, &Scanlines::lineWidth, "Line width must be > 0 !"),
			setterCase("Scanlines gap", std::make_shared< Scanlines >(0.5F), &Scanlines::setGapWidth, -1.0F, &Scanlines::gapWidth, "Gap width must be > 0 !"),
			setterCase("SignalGhosting offset", std::make_shared< SignalGhosting >(), &SignalGhosting::setOffset, -0.01F, &SignalGhosting::offset, "Offset must be >= 0 !"),
			setterCase("VHSAberration band 0", std::make_shared< VHSAberration >(0.5F), &VHSAberration::setBandHeight, 0.0F, &VHSAberration::bandHeight, "Band height must be in range (0, 1] !"),
			setterCase("VHSAberration band 1.5", std::make_shared< VHSAberration >(0.5F), &VHSAberration::setBandHeight, 1.5F, &VHSAberration::bandHeight, "Band height must be in range (0, 1] !"),
			setterCase("VHSAberration displacement", std::make_shared< VHSAberration >(0.5F), &VHSAberration::setDisplacement, -0.1F, &VHSAberration::displacement, "Displacement must be >= 0 !"),
			setterCase("VHSAberration head switch height", std::make_shared< VHSAberration >(0.5F), &VHSAberration::setHeadSwitchHeight, 2.0F, &VHSAberration::headSwitchHeight, "Head switch height must be in range (0, 1] !"),
			setterCase("VerticalJitter speed", std::make_shared< VerticalJitter >(0.01F), &VerticalJitter::setSpeed, 0.0F, &VerticalJitter::speed, "Speed must be > 0 !"),
			setterCase("Vignetting softness", std::make_shared< Vignetting >(0.5F, 0.5F), &Vignetting::setSoftness, 0.0F, &Vignetting::softness, "Softness must be > 0 !"),
			setterCase("Vignetting roundness", std::make_shared< Vignetting >(0.5F, 0.5F), &Vignetting::setRoundness, -1.0F, &Vignetting::roundness, "Roundness must be > 0 !")
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);
			// A new capture per case keeps the counts apart. Matrix sizes 3 and 16 give the same
			// tag and text, so a capture shared by the loop would count 2 at the second.
			Tests::TraceCapture traces;

			// Read before the attempt, so the table does not have to know the default values.
			const auto before = entry.read();

			EXPECT_FALSE(entry.set());
			// Exact equality is right for floats here, as a refused value must leave the field
			// untouched rather than nearly the same.
			EXPECT_EQ(entry.read(), before);
			EXPECT_EQ(traces.count(Base::Severity::Warning, entry.tag, entry.refusal), 1U);
		}
	}

	TEST(DirectEffectsSetters, TheBoundsOfTheRangesAreTaken)
	{
		// One capture spans the whole test, because the check at the end covers all the setters
		// called before it.
		Tests::TraceCapture traces;

		// Both ends of [2, 256] belong to the range; their neighbours 1 and 257 are refused in the
		// table above.
		Retro retro;
		EXPECT_TRUE(retro.setLevels(256));
		EXPECT_EQ(retro.levels(), 256);
		EXPECT_TRUE(retro.setLevels(2));
		EXPECT_EQ(retro.levels(), 2);

		Dithering dithering;
		EXPECT_TRUE(dithering.setMatrixSize(8));
		EXPECT_EQ(dithering.matrixSize(), 8);

		// 0.5 is the included upper limit and has an exact float representation.
		FrameMasking masking{0.2F};
		EXPECT_TRUE(masking.setCornerRadius(0.5F));
		EXPECT_EQ(masking.cornerRadius(), 0.5F);

		VHSAberration tracking{0.5F};
		EXPECT_TRUE(tracking.setBandHeight(1.0F));
		EXPECT_TRUE(tracking.setHeadSwitchHeight(1.0F));
		EXPECT_TRUE(tracking.setDisplacement(0.0F));

		// Zero is a valid contrast, unlike a gamma of zero, which is refused.
		BlackAndWhite blackAndWhite;
		EXPECT_TRUE(blackAndWhite.setContrast(0.0F));
		EXPECT_EQ(blackAndWhite.contrast(), 0.0F);

		// Entries of other severities are allowed; a single warning would mean that an accepted
		// value was also reported.
		EXPECT_TRUE(std::ranges::none_of(traces.entries(), [] (const auto & entry) { return entry.severity == Base::Severity::Warning; }));
	}

	TEST(DirectEffectsSetters, TheWhiteBalanceIsClampedAndSixFiveHundredKelvinIsNeutral)
	{
		ColorGrading grading;
		// Unlike the setters above, this one takes out-of-range values and moves them to the
		// nearest limit: 1000 K becomes 1667 K and a tint of 2 becomes 1.
		grading.setWhiteBalance(1000.0F, 2.0F);
		EXPECT_EQ(grading.temperature(), 1667.0F);
		EXPECT_EQ(grading.tint(), 1.0F);

		// The opposite sides, so that temperature and tint are each checked at both limits: 40000
		// K becomes 25000 K and -3 becomes -1.
		grading.setWhiteBalance(40000.0F, -3.0F);
		EXPECT_EQ(grading.temperature(), 25000.0F);
		EXPECT_EQ(grading.tint(), -1.0F);

		/* 6500 K without tint multiplies by nothing; a warmer light raises red over blue, a positive tint lowers green. */
		const auto neutral = ColorGrading::whiteBalanceMultipliers(6500.0F, 0.0F);

		for ( const auto multiplier : neutral )
		{
			// The multipliers are computed, so neutral means 1 within a small tolerance rather
			// than exactly.
			EXPECT_NEAR(multiplier, 1.0F, 1e-4F);
		}

		// The multipliers are ordered red, green, blue: index 0 is compared with index 2.
		const auto warm = ColorGrading::whiteBalanceMultipliers(3000.0F, 0.0F);
		EXPECT_GT(warm[0], warm[2]);

		const auto tinted = ColorGrading::whiteBalanceMultipliers(6500.0F, 0.5F);
		EXPECT_LT(tinted[1], tinted[0]);

		/* Each set of multipliers keeps the luminance of a white. */
		for ( const auto & multipliers : {neutral, warm, tinted} )
		{
			// The luminance weights add up to 1, so neutral multipliers give 0.2126 + 0.7152 +
			// 0.0722 = 1. Keeping that sum means that when a tint lowers green, red or blue has to
			// rise to make up for it.
			EXPECT_NEAR(0.2126F * multipliers[0] + 0.7152F * multipliers[1] + 0.0722F * multipliers[2], 1.0F, 1e-5F);
		}
	}

	TEST(DirectEffectsSetters, ChromaticAberrationDrawsItsOffsetsWithinTheIntensity)
	{
		// The bound itself counts as within, on both the negative and the positive side.
		const auto within = [] (const ChromaticAberration & effect, float bound) {
			return std::ranges::all_of(effect.channelOffsets(), [bound] (float offset) { return offset >= -bound && offset <= bound; });
		};

		// The constructor accepts an intensity of 0, which setIntensity() refuses, and then has no
		// range to draw from, so the offsets must be exactly 0.
		ChromaticAberration still{0.0F};
		EXPECT_TRUE(std::ranges::all_of(still.channelOffsets(), [] (float offset) { return offset == 0.0F; }));

		ChromaticAberration first{0.02F};
		ChromaticAberration second{0.02F};
		EXPECT_TRUE(within(first, 0.02F));
		// Equal intensities must still give different draws. The offsets are compared as a whole,
		// so one differing channel is enough.
		EXPECT_NE(first.channelOffsets(), second.channelOffsets());

		/* A refused intensity keeps the offsets; an accepted one draws new ones within it. */
		const auto drawn = first.channelOffsets();
		EXPECT_FALSE(first.setIntensity(-1.0F));
		// `drawn` is a copy taken before the attempt, so a redraw made during the refusal would
		// show up here.
		EXPECT_EQ(first.channelOffsets(), drawn);

		EXPECT_TRUE(first.setIntensity(0.5F));
		EXPECT_TRUE(within(first, 0.5F));
		// Needed besides the bound check: the old offsets, at most 0.02 in size, would also pass
		// as within 0.5.
		EXPECT_NE(first.channelOffsets(), drawn);
	}

	TEST(DirectEffectsSetters, TheBayerMatricesHoldEachIndexOnce)
	{
		// The parentheses around the expected vector keep the macro from splitting its arguments
		// at the commas inside the braces.
		EXPECT_EQ(Dithering::bayerMatrix(2), (std::vector< int32_t >{0, 2, 3, 1}));
		EXPECT_EQ(Dithering::bayerMatrix(4), (std::vector< int32_t >{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5}));
		// bayerMatrix() falls back to the 4 by 4 matrix for a size of 3, while setMatrixSize()
		// refuses that size.
		EXPECT_EQ(Dithering::bayerMatrix(3), Dithering::bayerMatrix(4));

		auto eight = Dithering::bayerMatrix(8);
		ASSERT_EQ(eight.size(), 64U);
		// Checked before the sort, which discards the positions. In the recursive Bayer
		// construction this entry is four times its 4 by 4 counterpart, 4 * 8 + 0 = 32.
		EXPECT_EQ(eight[1], 32);
		std::ranges::sort(eight);
		std::vector< int32_t > indexes(64);
		std::iota(indexes.begin(), indexes.end(), 0);
		// Equality with 0 to 63 in order rules out both a repeated and a missing index.
		EXPECT_EQ(eight, indexes);
	}
}
