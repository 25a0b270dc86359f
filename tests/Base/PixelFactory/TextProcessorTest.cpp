/*
 * Draws text into small pixmaps and compares the inked pixels with hand-made pictures. The fixture
 * feeds synthetic glyphs of known width, so the column of each character can be computed: the pen
 * moves by the glyph width plus one pixel of spacing. Wrapping, kerning, draw modes, refusals and
 * clipping are each checked this way. The last test uses a real font at three sizes, then writes
 * the page as PNG and reads it back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileIO.hpp"
#include "Base/PixelFactory/TextProcessor.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::PixelFactory;
using Ovl::Tests::CapturedLog;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;

	/**
	 * @brief Glyphs of height 2 whose width is 1 for '.', 3 for letters, 2 for the space; each glyph is full
	 * coverage, so every drawn pixel shows where a character went.
	 */
	class TextProcessorTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// The callback makes one glyph per character code. The space is a box of coverage
				// 0, which lets the draw modes be told apart.
				ASSERT_TRUE(m_glyphs.writeGlyphData([] (uint32_t code) {
					const uint32_t width = code == '.' ? 1 : (code == ' ' ? 2 : 3);
					BytePixmap glyph{width, 2, ChannelMode::Grayscale};
					glyph.fillChannel(Channel::Red, code == ' ' ? 0 : 255);
					return glyph;
				}, false, 1));

				m_target = BytePixmap{20, 6, ChannelMode::Grayscale};
				// The processor is given addresses of the fixture's own members, so what it draws
				// is what picture() reads back.
				m_processor.setPixmap(&m_target);
				m_processor.setGlyphArray(&m_glyphs);
				m_processor.setDrawPixelMode(DrawPixelMode::Normal);
			}

			/** @brief The pixmap's rows as text: '#' for ink, '.' for none. */
			std::vector< std::string >
			picture () const
			{
				std::vector< std::string > rows;
				for ( uint32_t y = 0; y < m_target.height(); ++y )
				{
					std::string row;
					for ( uint32_t x = 0; x < m_target.width(); ++x )
					{
						// Grayscale has one byte per pixel, so x indexes the row directly; any
						// value above 0 counts as ink, whatever its strength.
						row.push_back(m_target.row(y)[x] > 0 ? '#' : '.');
					}
					rows.push_back(row);
				}
				return rows;
			}

			// Declared before the processor, the glyphs and the target are destroyed after it, so
			// its pointers stay valid for its whole life.
			ASCIIGlyphArray m_glyphs{2};
			BytePixmap m_target;
			TextProcessor m_processor;
	};
}

TEST_F(TextProcessorTest, CharactersAdvanceByWidthAndSpacing)
{
	EXPECT_EQ(m_processor.lineHeight(), 2U);
	// With a pixmap and no explicit area, the whole pixmap is used: 6 rows / 2 per line = 3 lines.
	EXPECT_EQ(m_processor.maxLines(), 3U);

	ASSERT_TRUE(m_processor.write("a b"));
	/* a at 0..2, spacing, the space at 4..5, spacing, b at 7..9. */
	EXPECT_EQ(this->picture()[0], "###....###..........");
	EXPECT_EQ(this->picture()[2], "....................");
	// Spacing is counted between characters but not after the last one.
	EXPECT_EQ(m_processor.wordWidth("ab.", 0), 3U + 1U + 3U + 1U + 1U);
	// A word ends at a space, so measuring from a space gives zero.
	EXPECT_EQ(m_processor.wordWidth(" ab", 0), 0U);
}

TEST_F(TextProcessorTest, LineFeedsAndLeadingSpaces)
{
	// The two spaces after the line feed are dropped, which puts b in column 0.
	ASSERT_TRUE(m_processor.write("a\n  b\nc\nd"));
	const auto rows = this->picture();
	EXPECT_EQ(rows[0], "###.................");
	EXPECT_EQ(rows[2], "###.................");
	EXPECT_EQ(rows[4], "###.................");
	/* The fourth line does not fit in 6 rows of 2-pixel lines. */
	EXPECT_EQ(rows[5], "###.................");
}

TEST_F(TextProcessorTest, WordsWrapWholeAndLongWordsBreak)
{
	// The arguments are left, top, right and bottom, with right and bottom excluded.
	m_processor.setArea(0, 0, 11, 6);

	/* "aa" ends at 7; " bb" would need 2 + 1 + 7 more: bb moves to the next line, whole. */
	ASSERT_TRUE(m_processor.write("aa bb"));
	EXPECT_EQ(this->picture()[0], "###.###.............");
	EXPECT_EQ(this->picture()[2], "###.###.............");

	// A blank pixmap removes the ink of the first text, which would otherwise show through in the
	// next picture.
	m_target = BytePixmap{20, 6, ChannelMode::Grayscale};
	m_processor.setPixmap(&m_target);
	m_processor.setArea(0, 0, 11, 6);
	/* A word wider than the area is broken character by character. */
	ASSERT_TRUE(m_processor.write("aaaa"));
	// Three letters take 3 + 1 + 3 + 1 + 3 = 11 columns and fill the area exactly, so the fourth
	// starts the next line.
	EXPECT_EQ(this->picture()[0], "###.###.###.........");
	EXPECT_EQ(this->picture()[2], "###.................");
}

TEST_F(TextProcessorTest, NegativeKerningLargerThanThePenStartsAtZero)
{
	KerningTable kerning;
	// The key packs the pair with the left character in the high byte and the right one in the low
	// byte.
	kerning.tryEmplace(static_cast< uint16_t >('a' * 256 + 'b'), int16_t{-10});
	kerning.tryEmplace(static_cast< uint16_t >('b' * 256 + 'c'), int16_t{-2});
	m_glyphs.setKerning(std::move(kerning));

	m_processor.setDrawPixelMode(DrawPixelMode::Replace);
	m_processor.setColor(Color< float >{0.5F, 0.5F, 0.5F});
	ASSERT_TRUE(m_processor.write("abc"));
	/* b lands on a at 0; c at 4 - 2 = 2. */
	EXPECT_EQ(this->picture()[0], "#####...............");
	// The measure applies the same kerning and clamping as the drawing: b ends at 3, c runs from 2
	// to 5.
	EXPECT_EQ(m_processor.wordWidth("abc", 0), 5U);
}

TEST_F(TextProcessorTest, ReplacePaintsTheWholeBoxAndNormalBlendsByCoverage)
{
	m_processor.setDrawPixelMode(DrawPixelMode::Replace);
	m_processor.setColor(Color< float >{0.2F, 0.2F, 0.2F});
	ASSERT_TRUE(m_processor.write("a a"));
	/* The space's box (coverage 0) is painted too. */
	EXPECT_EQ(this->picture()[0], "###.##.###..........");
	// Column 4 belongs to the space's box and gets 0.2 * 255 = 51. Columns 3 and 6 are spacing,
	// outside any glyph box, and stay unpainted.
	EXPECT_EQ(m_target.row(0)[4], 51);

	m_target = BytePixmap{20, 6, ChannelMode::Grayscale};
	m_processor.setPixmap(&m_target);
	m_processor.setDrawPixelMode(DrawPixelMode::Normal);
	m_processor.setColor(Color< float >{1.0F, 1.0F, 1.0F, 0.5F});
	ASSERT_TRUE(m_processor.write("a a"));
	EXPECT_EQ(this->picture()[0], "###....###..........");
	// White at opacity 0.5 over black gives 127.5, rounded up to 128.
	EXPECT_EQ(m_target.row(0)[0], 128);
}

TEST_F(TextProcessorTest, RefusalsAndClipping)
{
	// Nothing is set on this processor, so both the area and the font are absent; the one entry
	// logged shows that the area is checked first and ends the call.
	TextProcessor processor;
	{
		CapturedLog capture;
		EXPECT_FALSE(processor.write("a"));
		ASSERT_EQ(capture.entries().size(), 1U);
		EXPECT_EQ(capture.entries()[0].message, "TextProcessor::write(), the area is not valid !");
		EXPECT_EQ(capture.entries()[0].tag, "PixelFactory::TextProcessor");
	}

	processor.setPixmap(&m_target);
	{
		// Setting the pixmap was enough to make the area valid, so the refusal now comes from the
		// font. The new capture holds only this call's entry.
		CapturedLog capture;
		EXPECT_FALSE(processor.write("a"));
		ASSERT_EQ(capture.entries().size(), 1U);
		EXPECT_EQ(capture.entries()[0].message, "TextProcessor::write(), there is no font selected !");
	}

	/* An area reaching outside the pixmap draws only the pixels inside. */
	m_processor.setArea(-2, -1, 40, 3);
	ASSERT_TRUE(m_processor.write("ab"));
	// The line covers rows -1 and 0, so only the lower half of the glyphs shows. a spans columns
	// -2 to 0 and leaves one pixel; b starts at 2.
	EXPECT_EQ(this->picture()[0], "#.###...............");
	EXPECT_EQ(this->picture()[1], "....................");
}

TEST(TextProcessorDejaVuTest, WrappedTextAtSeveralSizesSavedAsPNG)
{
	const std::filesystem::path fontPath{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(fontPath), "The DejaVu fonts");

	Font font;
	BytePixmap page{320, 240, ChannelMode::RGBA, Color< float >{0.1F, 0.1F, 0.2F}};
	TextProcessor processor;
	processor.setPixmap(&page);
	processor.setColor(Color< float >{1.0F, 0.9F, 0.3F});

	// The character after "Caf" is the single Latin-1 byte 0xE9, not UTF-8. The space behind it
	// also ends the hexadecimal escape, which would swallow a following hexadecimal digit such as
	// A.
	const std::string text = "The quick brown fox jumps over the lazy dog. Caf\xe9 AVA!";
	int32_t top = 4;

	for ( const uint32_t size : {10U, 14U, 20U} )
	{
		ASSERT_TRUE(font.readFile(fontPath, size, false));
		processor.setFont(font, size);
		processor.setArea(6, top, 200, top + static_cast< int32_t >(size) * 3);
		ASSERT_EQ(processor.maxLines(), 3U);
		ASSERT_TRUE(processor.write(text));
		// The blocks start at rows 4, 40 and 88; the last ends at 148, within the 240 rows of the
		// page.
		top += static_cast< int32_t >(size) * 3 + 6;
	}

	/* Ink stays inside the area's columns (6 to 200) and wraps onto several lines. */
	size_t inkRows = 0;
	for ( uint32_t y = 0; y < page.height(); ++y )
	{
		bool ink = false;
		for ( uint32_t x = 0; x < page.width(); ++x )
		{
			// RGBA takes four bytes per pixel. Red is about 26 in the background and 255 in full
			// ink, so 128 separates them.
			const auto red = page.row(y)[x * 4];
			if ( red > 128 )
			{
				ink = true;
				EXPECT_GE(x, 6U);
				EXPECT_LT(x, 200U);
			}
		}
		inkRows += ink ? 1 : 0;
	}
	// Three lines fit in three times the size, so one line per block could ink at most 10 + 14 +
	// 20 = 44 rows; more than 60 proves the wrapping.
	EXPECT_GT(inkRows, 60U);

	Ovl::Tests::ScratchDirectory scratch;
	const auto file = scratch / "text.png";
	ASSERT_TRUE(FileIO::write(page, file));
	if ( Ovl::Tests::toolAvailableForExtraCheck("pngcheck") )
	{
		EXPECT_EQ(Ovl::Tests::runTool({"pngcheck", "-q", file.string()}), 0);
	}

	BytePixmap decoded;
	ASSERT_TRUE(FileIO::read(file, decoded));
	// PNG is lossless, so every byte must survive the round trip.
	EXPECT_EQ(decoded.data(), page.data());
}
