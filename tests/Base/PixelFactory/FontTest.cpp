#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Base/PixelFactory/Font.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::PixelFactory;
using Ovl::Tests::CapturedLog;

namespace
{
	using BytePixmap = Pixmap< uint8_t >;

	const std::filesystem::path DejaVuSans{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
	const std::filesystem::path DejaVuSansMono{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

	/** @brief A 16 × 16 sheet of cells; cell c has ink in columns [c % 4, c % 4 + 2) of every row, except the space (empty). */
	BytePixmap
	makeSheet (uint32_t cellWidth, uint32_t cellHeight)
	{
		BytePixmap sheet{cellWidth * 16, cellHeight * 16, ChannelMode::Grayscale};

		for ( uint32_t code = 0; code < 256; ++code )
		{
			if ( code == ' ' )
			{
				continue;
			}

			const auto left = (code % 16) * cellWidth + code % 4;
			const auto top = (code / 16) * cellHeight;

			for ( uint32_t row = 0; row < cellHeight; ++row )
			{
				sheet.row(top + row)[left] = 200;
				sheet.row(top + row)[left + 1] = 100;
			}
		}

		return sheet;
	}

	std::string
	onlyError (const CapturedLog & capture)
	{
		const auto entries = capture.entries();
		return entries.size() == 1 ? entries[0].message : std::to_string(entries.size()) + " messages";
	}

	bool
	hasInk (const BytePixmap & glyph)
	{
		for ( const auto value : glyph.data() )
		{
			if ( value != 0 )
			{
				return true;
			}
		}
		return false;
	}
}

TEST(FontTest, GlyphSheetsKeepOrResizeTheirCells)
{
	const auto sheet = makeSheet(16, 16);
	Font font;

	ASSERT_TRUE(font.parsePixmap(sheet, 16, true));
	const auto & fixed = font.getGlyphArray(16);
	EXPECT_EQ(fixed.glyph('A').width(), 16U);
	EXPECT_EQ(fixed.glyph('A').height(), 16U);
	EXPECT_EQ(fixed.width(), 16U);
	EXPECT_EQ(fixed.spacing(), 0U);
	EXPECT_EQ(fixed.advance('i'), 16U);
	/* Glyph 'A' (65) has ink in columns 1 and 2 of its cell. */
	EXPECT_EQ(fixed.glyph('A').row(3)[1], 200);

	ASSERT_TRUE(font.parsePixmap(sheet, 32, true));
	EXPECT_EQ(font.getGlyphArray(32).glyph('A').height(), 32U);
	EXPECT_EQ(font.getGlyphArray(32).glyph('A').width(), 32U);
}

TEST(FontTest, ProportionalSheetsTrimTheirGlyphs)
{
	const auto sheet = makeSheet(16, 16);
	Font font;

	ASSERT_TRUE(font.parsePixmap(sheet, 16, false));
	const auto & glyphs = font.getGlyphArray(16);
	/* Ink in two columns only; the empty space cell keeps half a cell. */
	EXPECT_EQ(glyphs.glyph('A').width(), 2U);
	EXPECT_EQ(glyphs.glyph('A').row(0)[0], 200);
	EXPECT_EQ(glyphs.glyph(' ').width(), 8U);
	EXPECT_EQ(glyphs.width(), 8U);

	struct Spacing
	{
		uint32_t size;
		uint32_t expected;
	};
	for ( const auto & entry : {Spacing{8, 1}, Spacing{15, 1}, Spacing{16, 1}, Spacing{32, 2}} )
	{
		ASSERT_TRUE(font.parsePixmap(sheet, entry.size, false));
		EXPECT_EQ(font.getGlyphArray(entry.size).spacing(), entry.expected) << entry.size;
	}

	/* Resized glyphs keep their aspect: 2 × 16 at size 8 becomes 1 × 8. */
	EXPECT_EQ(font.getGlyphArray(8).glyph('A').width(), 1U);
	EXPECT_EQ(font.getGlyphArray(8).glyph(' ').width(), 4U);
}

TEST(FontTest, SheetRefusals)
{
	Font font;
	const struct
	{
		BytePixmap sheet;
		const char * message;
	} cases[] = {
		{BytePixmap{}, "Font::parsePixmap(), the chars map is empty !"},
		{BytePixmap{256, 256, ChannelMode::RGB}, "Font::parsePixmap(), the chars map must be a grayscale !"},
		{BytePixmap{250, 256, ChannelMode::Grayscale}, "Font::parsePixmap(), invalid chars map dimensions !"},
	};

	for ( const auto & entry : cases )
	{
		CapturedLog capture;
		EXPECT_FALSE(font.parsePixmap(entry.sheet, 16, false));
		EXPECT_EQ(onlyError(capture), entry.message);
	}

	/* Cells taller than the size are resized; glyphs of an empty sheet of 1-pixel cells cannot be cut. */
	CapturedLog capture;
	EXPECT_FALSE(font.parsePixmap(BytePixmap{16, 16, ChannelMode::Grayscale}, 16, false));
	EXPECT_EQ(onlyError(capture), "ASCIIGlyphArray::writeGlyphData(), unable to read glyph #0");
}

TEST(FontTest, UsableWidthSpansTheInkedColumns)
{
	BytePixmap glyph{7, 2, ChannelMode::Grayscale};
	EXPECT_EQ(Font::getUsableWidth(glyph), (std::pair< uint32_t, uint32_t >{0, 3}));

	glyph.row(1)[2] = 1;
	glyph.row(0)[4] = 9;
	EXPECT_EQ(Font::getUsableWidth(glyph), (std::pair< uint32_t, uint32_t >{2, 5}));
	EXPECT_EQ(Font::getUsableWidth(BytePixmap{}), (std::pair< uint32_t, uint32_t >{0, 0}));
}

TEST(FontTest, ClosestLoadedSizes)
{
	Font font;
	{
		CapturedLog capture;
		EXPECT_EQ(font.glyphs(16), nullptr);
		EXPECT_EQ(onlyError(capture), "Font::glyphs(), the font size 16 is not loaded (no size is) !");
	}
	EXPECT_EQ(font.findClosestSize(16), 0U);

	const auto sheet = makeSheet(16, 16);
	ASSERT_TRUE(font.parsePixmap(sheet, 12, false));
	ASSERT_TRUE(font.parsePixmap(sheet, 20, false));

	EXPECT_EQ(font.findClosestSize(16), 12U);
	EXPECT_EQ(font.findClosestSize(17), 20U);
	EXPECT_EQ(font.findClosestSize(100), 20U);
	EXPECT_EQ(font.findClosestSize(1), 12U);
	EXPECT_EQ(font.glyphs(17)->size(), 20U);
	EXPECT_EQ(font.glyphs(12)->size(), 12U);
}

TEST(FontTest, FileKindsByExtension)
{
	EXPECT_EQ(Font::findFileType("a/b/Font.TTF"), FontFileType::TrueType);
	EXPECT_EQ(Font::findFileType("sheet.png"), FontFileType::GlyphSheet);
	EXPECT_EQ(Font::findFileType("sheet.BMP"), FontFileType::GlyphSheet);
	EXPECT_EQ(Font::findFileType("font.otf"), FontFileType::Unhandled);

	Ovl::Tests::ScratchDirectory scratch;
	ASSERT_TRUE(Ovl::Base::IO::filePutContents(scratch / "sheet.bmp", std::string{"BM"}));

	Font font;
	{
		CapturedLog capture;
		EXPECT_FALSE(font.readFile(scratch / "sheet.bmp", 16, false));
		const auto entries = capture.entries();
		ASSERT_FALSE(entries.empty());
		EXPECT_EQ(entries.back().message, "Font::readFile(), can't load pixel data from " + (scratch / "sheet.bmp").string() + " file !");
	}
	{
		CapturedLog capture;
		EXPECT_FALSE(font.readFile(scratch / "font.otf", 16, false));
		EXPECT_EQ(onlyError(capture), "Font::readFile(), the font file " + (scratch / "font.otf").string() + " is not handled !");
	}
}

TEST(FontTest, TrueTypeSizesOutOfRangeAreRefused)
{
	Font font;
	for ( const uint32_t size : {0U, 257U} )
	{
		CapturedLog capture;
		EXPECT_FALSE(font.readTrueTypeFile(DejaVuSans, size, false));
		EXPECT_EQ(onlyError(capture), "Font::readTrueTypeFile(), the font size " + std::to_string(size) + " is out of [1, 256] !");
	}
}

TEST(FontTest, DejaVuGlyphsAreRasterisedAtTheirSize)
{
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(DejaVuSans), "The DejaVu fonts");

	Font font;
	for ( const uint32_t size : {8U, 16U, 31U} )
	{
		SCOPED_TRACE(size);
		ASSERT_TRUE(font.readFile(DejaVuSans, size, false));
		const auto & glyphs = font.getGlyphArray(size);

		for ( uint32_t code = 0; code < 256; ++code )
		{
			ASSERT_EQ(glyphs.glyph(static_cast< uint8_t >(code)).height(), size) << code;
		}

		/* Control codes are blank glyphs of the space's width. */
		EXPECT_EQ(glyphs.glyph(7).width(), glyphs.glyph(' ').width());
		EXPECT_FALSE(hasInk(glyphs.glyph(7)));
		EXPECT_FALSE(hasInk(glyphs.glyph(130)));
		EXPECT_TRUE(hasInk(glyphs.glyph('W')));
		EXPECT_GT(glyphs.glyph('W').width(), glyphs.glyph('i').width());

		/* Code 233 is é: the e with ink above it. */
		const auto & eAcute = glyphs.glyph(233);
		const auto & e = glyphs.glyph('e');
		ASSERT_TRUE(hasInk(eAcute));
		EXPECT_NE(eAcute.data(), e.data());
	}

	/* DejaVu Sans kerns A and V together. */
	const auto & glyphs = font.getGlyphArray(31);
	EXPECT_LT(glyphs.kerning('A', 'V'), 0);
	EXPECT_EQ(glyphs.kerning('A', 7), 0);
	EXPECT_EQ(glyphs.spacing(), 0U);
}

TEST(FontTest, FixedWidthFontsCentreTheirGlyphs)
{
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(DejaVuSans), "The DejaVu fonts");

	Font font;
	ASSERT_TRUE(font.readTrueTypeFile(DejaVuSans, 16, true));
	const auto & glyphs = font.getGlyphArray(16);
	EXPECT_TRUE(glyphs.fixedWidth());
	EXPECT_EQ(glyphs.kerningTable().size(), 0U);

	for ( uint32_t code = 0; code < 256; ++code )
	{
		ASSERT_EQ(glyphs.glyph(static_cast< uint8_t >(code)).width(), glyphs.width()) << code;
	}
	EXPECT_EQ(glyphs.advance('i'), glyphs.advance('W'));

	/* The narrow i stands in the middle of its cell. */
	const auto [first, end] = Font::getUsableWidth(glyphs.glyph('i'));
	EXPECT_NEAR(static_cast< double >(first + end) / 2.0, static_cast< double >(glyphs.width()) / 2.0, 2.0);
}

TEST(FontTest, DamagedFontFilesAreRefusedWithoutCrashing)
{
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(DejaVuSansMono), "The DejaVu fonts");

	std::vector< uint8_t > file;
	ASSERT_TRUE(Ovl::Base::IO::fileGetContents(DejaVuSansMono, file));

	Ovl::Tests::ScratchDirectory scratch;
	const auto path = scratch / "damaged.ttf";

	const auto load = [&path] (const std::vector< uint8_t > & bytes) {
		EXPECT_TRUE(Ovl::Base::IO::filePutContents(path, bytes));
		CapturedLog capture;
		Font font;
		const auto result = font.readTrueTypeFile(path, 12, false);
		if ( !result )
		{
			EXPECT_FALSE(capture.entries().empty());
		}
		return result;
	};

	/* Cuts at the header, inside the table directory, and inside the tables. */
	for ( const size_t length : {size_t{0}, size_t{4}, size_t{11}, size_t{12}, size_t{40}, size_t{300}, file.size() / 3} )
	{
		const std::vector< uint8_t > truncated{file.begin(), file.begin() + static_cast< ptrdiff_t >(length)};
		EXPECT_FALSE(load(truncated)) << length;
	}

	/* The last byte may be padding: no result is required, only no crash. */
	static_cast< void >(load(std::vector< uint8_t >{file.begin(), file.end() - 1}));

	/* A table record pointing past the end. */
	auto hostile = file;
	hostile[12 + 8] = 0x7F;
	{
		CapturedLog capture;
		EXPECT_FALSE(load(hostile));
	}

	/* Hostile bytes elsewhere: a failure has a message, a success has glyphs of the size. */
	std::mt19937 engine{7};
	for ( int round = 0; round < 20; ++round )
	{
		auto damaged = file;
		for ( int change = 0; change < 8; ++change )
		{
			damaged[engine() % damaged.size()] = static_cast< uint8_t >(engine());
		}
		static_cast< void >(load(damaged));
	}
}
