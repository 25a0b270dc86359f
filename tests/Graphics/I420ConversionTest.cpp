/*
 * Converts four-byte pixel frames, in RGBA or BGRA order, to separate luma and chroma planes and
 * checks the bytes for each conversion path the processor supports. A parameterised test fills a
 * Frame, passes it to convert and compares the resulting Planes with fixed values, an integer
 * reference or floating-point equations. Luma follows one formula in all forms, while chroma has
 * two: takesSummedForm decides from the form's step size and the frame width which one a sample
 * must match. Frame contents and the redFirst flag have to agree from filling through conversion
 * to reading back. A separate test checks the path selection without converting anything.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Graphics/I420Conversion.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		struct Form
		{
			const char * name;
			I420ConversionPath path;
			/* The columns of chroma samples covered by one vector step (0: every sample in the averaged form). */
			uint32_t samplesPerStep;
		};

		// One chroma sample spans two pixel columns, so a step of 4 samples covers 8 columns and a
		// step of 8 covers 16. takesSummedForm relies on these numbers, so a conversion that
		// changes its step needs the same change here.
		constexpr std::array< Form, 3 > Forms{{
			{"scalar", I420ConversionPath::Scalar, 0},
			{"SSE4.1", I420ConversionPath::SSE41, 4},
			{"AVX2", I420ConversionPath::AVX2, 8}
		}};

		struct Colour
		{
			uint8_t red;
			uint8_t green;
			uint8_t blue;
		};

		/* Guard bytes after each plane: a vector store past a plane's end shows there. */
		constexpr size_t Guard{32};
		// The planes are filled with this value from start to end, not just in their guards, so a
		// sample the conversion leaves unwritten reads as 165.
		constexpr uint8_t GuardByte{0xA5};

		/* The three planes of one conversion. */
		struct Planes
		{
			uint32_t width;
			uint32_t height;
			std::vector< uint8_t > y;
			std::vector< uint8_t > u;
			std::vector< uint8_t > v;

			// A frame of 18 × 10 gives 180 luma bytes and 45 bytes per chroma plane, plus the
			// guards. The vectors need parentheses to get the count-and-value constructor; braces
			// would ask for a list of elements. The tests pass even sizes, because the halving
			// drops an odd last column or row.
			Planes (uint32_t frameWidth, uint32_t frameHeight)
				: width{frameWidth}, height{frameHeight},
				y(static_cast< size_t >(frameWidth) * frameHeight + Guard, GuardByte),
				u(static_cast< size_t >(frameWidth / 2) * (frameHeight / 2) + Guard, GuardByte),
				v(static_cast< size_t >(frameWidth / 2) * (frameHeight / 2) + Guard, GuardByte)
			{

			}

			// Rows are packed without padding, so the stride is the width. The row is widened
			// first to keep the product from wrapping at 32 bits.
			[[nodiscard]]
			uint8_t lumaAt (uint32_t column, uint32_t row) const { return y[static_cast< size_t >(row) * width + column]; }

			// Takes chroma coordinates, not pixel coordinates: pixel (7, 4) belongs to sample (3,
			// 2), which in a frame 18 pixels wide is byte 2 × 9 + 3 = 21.
			[[nodiscard]]
			uint8_t uAt (uint32_t sample, uint32_t row) const { return u[static_cast< size_t >(row) * (width / 2) + sample]; }

			[[nodiscard]]
			uint8_t vAt (uint32_t sample, uint32_t row) const { return v[static_cast< size_t >(row) * (width / 2) + sample]; }

			[[nodiscard]]
			bool
			guardsIntact () const
			{
				// The check begins right after the last sample of the plane. A store past the end
				// of an inner row falls into the next row and is not seen here.
				const auto intact = [] (const std::vector< uint8_t > & plane) {
					for ( size_t index = plane.size() - Guard; index < plane.size(); ++index )
					{
						if ( plane[index] != GuardByte )
						{
							return false;
						}
					}

					return true;
				};

				return intact(y) && intact(u) && intact(v);
			}
		};

		/* A frame of pixels in either channel order. */
		struct Frame
		{
			uint32_t width;
			uint32_t height;
			std::vector< uint8_t > bytes;

			// All bytes start at 0, alpha included, until set writes the pixel.
			Frame (uint32_t frameWidth, uint32_t frameHeight) : width{frameWidth}, height{frameHeight}, bytes(static_cast< size_t >(frameWidth) * frameHeight * 4, 0) { }

			// Just red and blue trade places between the two orders; green stays at byte 1 and
			// alpha at byte 3. Pixel (1, 1) of a frame 18 pixels wide starts at byte (18 + 1) × 4
			// = 76.
			void
			set (uint32_t column, uint32_t row, Colour colour, uint8_t alpha, bool redFirst)
			{
				auto * pixel = bytes.data() + (static_cast< size_t >(row) * width + column) * 4;
				pixel[redFirst ? 0 : 2] = colour.red;
				pixel[1] = colour.green;
				pixel[redFirst ? 2 : 0] = colour.blue;
				pixel[3] = alpha;
			}

			// The caller must pass the same redFirst the frame was filled with, otherwise red and
			// blue come back exchanged.
			[[nodiscard]]
			Colour
			get (uint32_t column, uint32_t row, bool redFirst) const
			{
				const auto * pixel = bytes.data() + (static_cast< size_t >(row) * width + column) * 4;

				return {pixel[redFirst ? 0 : 2], pixel[1], pixel[redFirst ? 2 : 0]};
			}
		};

		Planes
		convert (const Frame & frame, I420ConversionPath path, bool redFirst)
		{
			// The planes are new for each call, so the results of two conversions can be compared
			// afterwards. The path must be one the processor runs, which SetUp ensures for the
			// parameterised tests.
			Planes planes{frame.width, frame.height};
			i420ConversionFunction(path, redFirst)(frame.bytes.data(), frame.width, frame.height, planes.y.data(), planes.u.data(), planes.v.data());

			return planes;
		}

		Frame
		randomFrame (uint32_t width, uint32_t height, uint32_t seed, bool redFirst)
		{
			std::mt19937 generator{seed};
			// The distribution works on int because the standard does not list uint8_t among its
			// permitted result types; the draws are narrowed where they are used.
			std::uniform_int_distribution< int > byte{0, 255};
			Frame frame{width, height};

			for ( uint32_t row = 0; row < height; ++row )
			{
				for ( uint32_t column = 0; column < width; ++column )
				{
					// The braces fix the order of the red, green and blue draws, but the alpha
					// draw is a separate argument and may come before or after them. The tests
					// compute their expected values from the finished frame, so they do not depend
					// on that order.
					frame.set(column, row, {static_cast< uint8_t >(byte(generator)), static_cast< uint8_t >(byte(generator)), static_cast< uint8_t >(byte(generator))},
						static_cast< uint8_t >(byte(generator)), redFirst);
				}
			}

			return frame;
		}

		/* ---- The reference: the integer formulas written out one sample at a time. ---- */

		int
		referenceLuma (Colour colour)
		{
			// The weights add up to 220, and 128 rounds to the nearest value before the shift.
			// White gives (220 × 255 + 128) >> 8 = 219, plus 16 is 235.
			return ((47 * colour.red + 157 * colour.green + 16 * colour.blue + 128) >> 8) + 16;
		}

		// Kept as int so that a reference value outside 0 to 255 would show as a mismatch instead
		// of wrapping into a byte.
		struct Chroma
		{
			int u;
			int v;
		};

		/* The 2 × 2 block of chroma sample (sample, row): averaged (truncated) or summed (rounded once, clamped). */
		Chroma
		referenceChroma (const Frame & frame, uint32_t sample, uint32_t row, bool summed, bool redFirst)
		{
			int red = 0;
			int green = 0;
			int blue = 0;

			for ( uint32_t dy = 0; dy < 2; ++dy )
			{
				for ( uint32_t dx = 0; dx < 2; ++dx )
				{
					// Sample (8, 0) reads columns 16 and 17 of rows 0 and 1.
					const auto colour = frame.get(sample * 2 + dx, row * 2 + dy, redFirst);
					red += colour.red;
					green += colour.green;
					blue += colour.blue;
				}
			}

			if ( summed )
			{
				// With byte inputs the results lie between 15 and 240, so the clamp leaves them
				// unchanged.
				const auto clamp = [] (int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); };

				// The sums are four times the size of a pixel value, hence a shift of 10 and a
				// rounding term of 512. Negative sums round down: white gives U (-1020 + 512) >>
				// 10 = -1, thus 127.
				return {clamp(((-26 * red - 87 * green + 112 * blue + 512) >> 10) + 128), clamp(((112 * red - 102 * green - 10 * blue + 512) >> 10) + 128)};
			}

			// Truncating before the weights apply is what separates the two forms: a red sum of
			// 1011 becomes 252, and V is ((112 × 252 + 128) >> 8) + 128 = 238.
			red >>= 2;
			green >>= 2;
			blue >>= 2;

			return {((-26 * red - 87 * green + 112 * blue + 128) >> 8) + 128, ((112 * red - 102 * green - 10 * blue + 128) >> 8) + 128};
		}

		/* Whether a form computes a chroma sample in the summed form: inside its vector steps. */
		bool
		takesSummedForm (const Form & form, uint32_t sample, uint32_t width)
		{
			// This must come before the division below, which would divide by zero for the scalar
			// form.
			if ( form.samplesPerStep == 0 )
			{
				return false;
			}

			// The division rounds down to whole steps. A width of 30 has 15 samples: steps of 4
			// cover 12 of them and steps of 8 cover 8, and the samples after those are averaged.
			const auto vectorSamples = (width / 2) / form.samplesPerStep * form.samplesPerStep;

			return sample < vectorSamples;
		}

		class I420ConversionTest : public ::testing::TestWithParam< Form >
		{
			protected:

				void
				SetUp () override
				{
					// An unsupported form would execute instructions the processor lacks and could
					// end the whole test program. A skip in SetUp keeps the test body from
					// running.
					if ( !supportsI420ConversionPath(GetParam().path) )
					{
						GTEST_SKIP() << "This processor does not run the " << GetParam().name << " form.";
					}
				}
		};

		/* The expected values of uniform colours (equal in both chroma forms: four equal values sum exactly). */
		struct UniformCase
		{
			const char * name;
			Colour colour;
			uint8_t y;
			uint8_t u;
			uint8_t v;
		};

		// Both chroma forms agree here because (4n + 512) >> 10 equals (n + 128) >> 8. White has U
		// 127, not 128, since the U weights -26, -87 and 112 add up to -1.
		constexpr std::array< UniformCase, 6 > UniformCases{{
			{"black", {0, 0, 0}, 16, 128, 128},
			{"white", {255, 255, 255}, 235, 127, 128},
			{"red", {255, 0, 0}, 63, 102, 240},
			{"green", {0, 255, 0}, 172, 41, 26},
			{"blue", {0, 0, 255}, 32, 240, 118},
			{"grey", {128, 128, 128}, 126, 128, 128}
		}};
	}

	TEST_P(I420ConversionTest, UniformColoursGiveTheirStudioRangeValuesInEitherChannelOrderAndEverySize)
	{
		/* 2 × 2 is one chroma sample, done entirely by the remaining-column paths; 18 × 10 and 34 × 4 mix vector steps
		 * and remaining columns; 8 × 2 and 16 × 2 are exactly one step of each vector form. */
		constexpr std::array< std::array< uint32_t, 2 >, 5 > Sizes{{{2, 2}, {8, 2}, {16, 2}, {18, 10}, {34, 4}}};

		for ( const auto & testCase : UniformCases )
		{
			for ( const auto & size : Sizes )
			{
				for ( const bool redFirst : {false, true} )
				{
					SCOPED_TRACE(std::string{testCase.name} + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + (redFirst ? " RGBA" : " BGRA"));

					Frame frame{size[0], size[1]};

					for ( uint32_t row = 0; row < frame.height; ++row )
					{
						for ( uint32_t column = 0; column < frame.width; ++column )
						{
							frame.set(column, row, testCase.colour, 255, redFirst);
						}
					}

					const auto planes = convert(frame, GetParam().path, redFirst);

					for ( uint32_t row = 0; row < frame.height; ++row )
					{
						for ( uint32_t column = 0; column < frame.width; ++column )
						{
							// A fatal assertion stops at the first wrong pixel, so a broken plane
							// does not print a message for each of its samples.
							ASSERT_EQ(planes.lumaAt(column, row), testCase.y) << column << "," << row;
						}
					}

					for ( uint32_t row = 0; row < frame.height / 2; ++row )
					{
						for ( uint32_t sample = 0; sample < frame.width / 2; ++sample )
						{
							ASSERT_EQ(planes.uAt(sample, row), testCase.u) << sample << "," << row;
							ASSERT_EQ(planes.vAt(sample, row), testCase.v) << sample << "," << row;
						}
					}

					EXPECT_TRUE(planes.guardsIntact());
				}
			}
		}
	}

	// Uniform colours cannot tell the two chroma forms apart, so this test uses a block where
	// truncating the average changes the result.
	TEST_P(I420ConversionTest, TheBlockWhoseAverageTruncatesGivesV238AveragedAnd239SummedByColumn)
	{
		/* Every 2 × 2 block has red 255, 255, 255, 246 (sum 1011, average 252.75): green and blue 0. At 18 pixels
		 * the vector forms sum the first 8 samples and average the ninth; the scalar form averages all. */
		for ( const auto & size : std::array< std::array< uint32_t, 2 >, 2 >{{{2, 2}, {18, 10}}} )
		{
			Frame frame{size[0], size[1]};

			for ( uint32_t row = 0; row < frame.height; ++row )
			{
				for ( uint32_t column = 0; column < frame.width; ++column )
				{
					// Picks the lower right pixel of each 2 × 2 block.
					const bool darker = (row % 2 == 1) && (column % 2 == 1);
					frame.set(column, row, {static_cast< uint8_t >(darker ? 246 : 255), 0, 0}, 255, false);
				}
			}

			const auto planes = convert(frame, GetParam().path, false);

			for ( uint32_t row = 0; row < frame.height / 2; ++row )
			{
				for ( uint32_t sample = 0; sample < frame.width / 2; ++sample )
				{
					const auto expected = takesSummedForm(GetParam(), sample, frame.width) ? 239 : 238;

					EXPECT_EQ(planes.vAt(sample, row), expected) << size[0] << "x" << size[1] << " sample " << sample << "," << row;
				}
			}

			EXPECT_TRUE(planes.guardsIntact());
		}
	}

	TEST_P(I420ConversionTest, RandomFramesMatchTheIntegerFormulasSampleBySampleAndAlphaChangesNothing)
	{
		/* Widths that leave 0, 1, 3 and 7 samples after the vector steps, 1920 a full-size row. */
		constexpr std::array< std::array< uint32_t, 2 >, 6 > Sizes{{{2, 2}, {18, 10}, {30, 6}, {46, 4}, {64, 8}, {1920, 4}}};

		for ( const auto & size : Sizes )
		{
			for ( const bool redFirst : {false, true} )
			{
				SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + (redFirst ? " RGBA" : " BGRA"));

				// The seed depends on the size alone, so both channel orders convert the same
				// colours; 2 × 2 uses 2 × 31 + 2 = 64.
				auto frame = randomFrame(size[0], size[1], size[0] * 31 + size[1], redFirst);
				const auto planes = convert(frame, GetParam().path, redFirst);

				for ( uint32_t row = 0; row < frame.height; ++row )
				{
					for ( uint32_t column = 0; column < frame.width; ++column )
					{
						ASSERT_EQ(planes.lumaAt(column, row), referenceLuma(frame.get(column, row, redFirst))) << column << "," << row;
					}
				}

				for ( uint32_t row = 0; row < frame.height / 2; ++row )
				{
					for ( uint32_t sample = 0; sample < frame.width / 2; ++sample )
					{
						const auto expected = referenceChroma(frame, sample, row, takesSummedForm(GetParam(), sample, frame.width), redFirst);

						ASSERT_EQ(planes.uAt(sample, row), expected.u) << sample << "," << row;
						ASSERT_EQ(planes.vAt(sample, row), expected.v) << sample << "," << row;
					}
				}

				EXPECT_TRUE(planes.guardsIntact());

				/* The same colours under other alpha values give the same bytes. */
				for ( size_t index = 3; index < frame.bytes.size(); index += 4 )
				{
					// An exclusive or with a nonzero constant changes each alpha byte, whereas one
					// fixed replacement could match some of the old values.
					frame.bytes[index] = static_cast< uint8_t >(frame.bytes[index] ^ 0x5A);
				}

				const auto otherAlpha = convert(frame, GetParam().path, redFirst);

				// The vectors include their guards, so these comparisons cover the guard bytes of
				// the second conversion too.
				EXPECT_EQ(otherAlpha.y, planes.y);
				EXPECT_EQ(otherAlpha.u, planes.u);
				EXPECT_EQ(otherAlpha.v, planes.v);
			}
		}
	}

	TEST_P(I420ConversionTest, AHundredThousandColoursStayWithinOneCodeValueOfTheFloatStudioRangeEquations)
	{
		/* 320 × 320 uniform 2 × 2 blocks, the eight corners of the cube first, the others random. */
		constexpr uint32_t Blocks{320};
		// A row has 320 chroma samples, a multiple of 4 and of 8, so the vector forms have no
		// remaining columns here.
		Frame frame{Blocks * 2, Blocks * 2};
		std::vector< Colour > colours;
		colours.reserve(static_cast< size_t >(Blocks) * Blocks);

		for ( uint32_t corner = 0; corner < 8; ++corner )
		{
			// Bits 0, 1 and 2 of the corner switch red, green and blue: corner 5 is red and blue
			// at 255.
			colours.push_back({static_cast< uint8_t >((corner & 1U) != 0 ? 255 : 0), static_cast< uint8_t >((corner & 2U) != 0 ? 255 : 0), static_cast< uint8_t >((corner & 4U) != 0 ? 255 : 0)});
		}

		std::mt19937 generator{709};
		std::uniform_int_distribution< int > byte{0, 255};

		while ( colours.size() < static_cast< size_t >(Blocks) * Blocks )
		{
			colours.push_back({static_cast< uint8_t >(byte(generator)), static_cast< uint8_t >(byte(generator)), static_cast< uint8_t >(byte(generator))});
		}

		for ( uint32_t block = 0; block < Blocks * Blocks; ++block )
		{
			// Blocks run row by row: block 321 starts at pixel column 2, row 2.
			const auto column = (block % Blocks) * 2;
			const auto row = (block / Blocks) * 2;

			for ( uint32_t dy = 0; dy < 2; ++dy )
			{
				for ( uint32_t dx = 0; dx < 2; ++dx )
				{
					frame.set(column + dx, row + dy, colours[block], 255, false);
				}
			}
		}

		const auto planes = convert(frame, GetParam().path, false);
		// The type is long because std::lround returns long and std::max needs both arguments to
		// have the same type.
		long worstLuma = 0;
		long worstChroma = 0;

		for ( uint32_t block = 0; block < Blocks * Blocks; ++block )
		{
			const auto & colour = colours[block];
			const double red = colour.red / 255.0;
			const double green = colour.green / 255.0;
			const double blue = colour.blue / 255.0;

			/* BT.709: Kr 0.2126, Kb 0.0722; studio range 16 + 219 Y', 128 + 224 Cb/Cr; each rounded to its code value. */
			const double luma = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
			const auto expectedY = std::lround(16.0 + 219.0 * luma);
			// The divisors are 2 × (1 - 0.0722) = 1.8556 and 2 × (1 - 0.2126) = 1.5748, which
			// scale the differences to ±0.5. Full blue gives 128 + 224 × 0.5 = 240.
			const auto expectedU = std::lround(128.0 + 224.0 * (blue - luma) / 1.8556);
			const auto expectedV = std::lround(128.0 + 224.0 * (red - luma) / 1.5748);

			const auto sample = block % Blocks;
			const auto chromaRow = block / Blocks;

			// The upper left pixel stands for its block, whose four pixels have the same colour.
			worstLuma = std::max(worstLuma, std::abs(planes.lumaAt(sample * 2, chromaRow * 2) - expectedY));
			worstChroma = std::max({worstChroma, std::abs(planes.uAt(sample, chromaRow) - expectedU), std::abs(planes.vAt(sample, chromaRow) - expectedV)});
		}

		EXPECT_LE(worstLuma, 1);
		EXPECT_LE(worstChroma, 1);
	}

	// Test name suffixes may hold just letters, digits and underscores, so the "SSE4.1" of the
	// form's name cannot be used.
	INSTANTIATE_TEST_SUITE_P(Forms, I420ConversionTest, ::testing::ValuesIn(Forms), [] (const auto & parameter) {
		return parameter.param.path == I420ConversionPath::Scalar ? std::string{"Scalar"} : (parameter.param.path == I420ConversionPath::SSE41 ? std::string{"SSE41"} : std::string{"AVX2"});
	});

	TEST(I420ConversionSelection, TheBestPathIsTheFastestTheProcessorRuns)
	{
		const auto best = bestI420ConversionPath();

		EXPECT_TRUE(supportsI420ConversionPath(best));

		// The fastest path is asked about first, since a processor with AVX2 also runs SSE4.1.
		// With neither available, the check above is the one that remains.
		if ( supportsI420ConversionPath(I420ConversionPath::AVX2) )
		{
			EXPECT_EQ(best, I420ConversionPath::AVX2);
		}
		else if ( supportsI420ConversionPath(I420ConversionPath::SSE41) )
		{
			EXPECT_EQ(best, I420ConversionPath::SSE41);
		}
	}
}
