/*
 * Checks the font resource against its built-in glyph sheet, its default font, font files and the
 * font store. Small helpers cut one character's cell out of the sheet, count inked pixels and add
 * up glyph bytes, so expectations are worked out from pixels rather than from stored pictures. The
 * sheet is checked on its own first; the file test then writes the same sheet as a PNG and expects
 * the same cells back. The parts that use DejaVu or ImageMagick ask for them before touching them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/IO.hpp"
#include "Graphics/FontResource.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;

		const std::filesystem::path DejaVuSans{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

		/* The 16 × 16 cell of a character code in the built-in sheet. */
		Pixmap8
		cell (const Pixmap8 & sheet, uint32_t code)
		{
			Pixmap8 result{16, 16, Base::PixelFactory::ChannelMode::Grayscale};
			// The low four bits of the code give the column and the high four the row: 0xE9 is
			// column 9, row 14, so its cell starts at x 144, y 224. The code must stay below 256,
			// or the rows would run past the end of the 256-row sheet.
			const auto left = (code % 16) * 16;
			const auto top = (code / 16) * 16;

			for ( uint32_t y = 0; y < 16; ++y )
			{
				std::copy_n(sheet.row(top + y) + left, 16, result.row(y));
			}

			return result;
		}

		/* The inked pixels of a pixmap. */
		size_t
		ink (const Pixmap8 & pixmap)
		{
			// Counts every value but zero, so the grey edge of a smoothed glyph weighs as much as
			// full white.
			return static_cast< size_t >(std::ranges::count_if(pixmap.data(), [] (uint8_t value) { return value != 0; }));
		}

		/* The inked pixels of some rows of a pixmap. */
		size_t
		ink (const Pixmap8 & pixmap, uint32_t firstRow, uint32_t endRow)
		{
			// The range is half open: 14 and 16 select rows 14 and 15, the last two of a cell.
			size_t count = 0;

			for ( uint32_t y = firstRow; y < endRow; ++y )
			{
				count += static_cast< size_t >(std::count_if(pixmap.row(y), pixmap.row(y) + pixmap.width(), [] (uint8_t value) { return value != 0; }));
			}

			return count;
		}

		/* What memoryOccupied() must say of a font: the object and every byte of every glyph. */
		size_t
		glyphBytes (const FontResource & resource)
		{
			// With no size loaded the loop adds nothing, and the bare object size is what an
			// unloaded font must report.
			size_t bytes = sizeof(FontResource);

			for ( const auto size : resource.font().loadedSizes() )
			{
				// The counter is wider than the code it stands for: a uint8_t would wrap from 255
				// to 0 and the loop would never end.
				for ( uint32_t code = 0; code < 256; ++code )
				{
					const auto & glyph = resource.font().glyphs(size)->glyph(static_cast< uint8_t >(code));
					// Summed glyph by glyph because proportional glyphs differ in width, so no
					// single cell size could be multiplied by 256.
					bytes += static_cast< size_t >(glyph.width()) * glyph.height() * glyph.channelCount();
				}
			}

			return bytes;
		}
	}

	TEST(FontResourceTest, TheBuiltInSheetHasAGlyphPerCodeInBlackAndWhite)
	{
		const auto sheet = FontResource::builtInGlyphSheet();
		ASSERT_EQ(sheet.width(), 256U);
		ASSERT_EQ(sheet.height(), 256U);
		ASSERT_EQ(sheet.channelCount(), 1U);
		EXPECT_TRUE(std::ranges::all_of(sheet.data(), [] (uint8_t value) { return value == 0 || value == 255; }));

		/* Blank: the control codes, the space, DEL, the C1 controls and the no-break space. */
		for ( const uint32_t code : {0U, 10U, 31U, 32U, 127U, 128U, 159U, 160U} )
		{
			EXPECT_EQ(ink(cell(sheet, code)), 0U) << code;
		}

		/* Every printable ASCII character is drawn, and no two alike. */
		std::vector< std::vector< uint8_t > > seen;

		for ( uint32_t code = 33; code < 127; ++code )
		{
			const auto glyph = cell(sheet, code);
			EXPECT_GT(ink(glyph), 0U) << code;
			// The search runs before the glyph is added, so it compares with the earlier codes
			// only and a glyph cannot match itself.
			EXPECT_EQ(std::ranges::find(seen, glyph.data()), seen.end()) << "code " << code << " repeats a glyph";
			seen.push_back(glyph.data());
		}

		/* Capitals and digits stand on the baseline under row 13; descenders go below it, and only they. */
		for ( const char code : {'A', 'Z', '0', 'a', 'x'} )
		{
			// For 'A', code 65, this looks at rows 78 and 79 of the sheet: its cell starts at row
			// 64.
			EXPECT_EQ(ink(cell(sheet, static_cast< uint8_t >(code)), 14, 16), 0U) << code;
		}

		for ( const char code : {'g', 'j', 'p', 'q', 'y', '_'} )
		{
			EXPECT_GT(ink(cell(sheet, static_cast< uint8_t >(code)), 14, 16), 0U) << code;
		}

		/* Accented capitals show their base letter; accented small letters carry a mark above theirs; the rest is a box. */
		EXPECT_EQ(cell(sheet, 0xC9).data(), cell(sheet, 'E').data()) << "É";
		EXPECT_EQ(cell(sheet, 0xD1).data(), cell(sheet, 'N').data()) << "Ñ";

		const auto eAcute = cell(sheet, 0xE9);
		const auto e = cell(sheet, 'e');
		// The plain letter has to leave rows 0 to 3 blank, otherwise ink found there in the
		// accented one would prove nothing about an accent.
		EXPECT_EQ(ink(e, 0, 4), 0U);
		EXPECT_GT(ink(eAcute, 0, 4), 0U) << "é has its accent";
		EXPECT_EQ(ink(eAcute, 4, 16), ink(e, 4, 16)) << "over the body of e";
		EXPECT_NE(cell(sheet, 0xE8).data(), eAcute.data()) << "è and é differ";
		// Two unrelated codes with identical pixels show that they share the replacement box; the
		// next check makes sure that the box is not simply blank.
		EXPECT_EQ(cell(sheet, 0xA9).data(), cell(sheet, 0xFE).data()) << "© and þ have no glyph of their own";
		EXPECT_GT(ink(cell(sheet, 0xA9)), 0U);
	}

	TEST(FontResourceTest, TheDefaultFontHasThreeSizesOfProportionalGlyphs)
	{
		Tests::ResourceProviderDouble provider;
		FontResource font{provider, "Default"};
		EXPECT_EQ(font.classUID(), Resources::ResourceTrait::getClassUID("FontResource"));
		EXPECT_TRUE(font.is(FontResource::ClassUID));
		EXPECT_STREQ(font.classLabel(), "FontResource");
		EXPECT_EQ(font.memoryOccupied(), sizeof(FontResource)) << "nothing loaded";

		ASSERT_TRUE(font.load());
		EXPECT_TRUE(font.isLoaded());
		EXPECT_FALSE(font.releasesLocalData());
		// The comparison covers order as well as content: the sizes must be listed in ascending
		// order.
		ASSERT_EQ(font.font().loadedSizes(), (std::vector< uint32_t >{16, 24, 32}));

		for ( const uint32_t size : {16U, 24U, 32U} )
		{
			const auto * glyphs = font.font().glyphs(size);
			ASSERT_NE(glyphs, nullptr);
			EXPECT_FALSE(glyphs->fixedWidth());

			for ( uint32_t code = 0; code < 256; ++code )
			{
				// Only the width follows the ink; the height stays the full size even for blank
				// codes, so the glyphs of a line share one row grid.
				ASSERT_EQ(glyphs->glyph(static_cast< uint8_t >(code)).height(), size) << code;
			}

			EXPECT_LT(glyphs->advance('i'), glyphs->advance('m')) << size;
			EXPECT_GT(ink(glyphs->glyph('W')), 0U) << size;
		}

		/* At 16 pixels a glyph is its cell trimmed to its ink: 'l' is 3 × 2 columns wide. */
		EXPECT_EQ(font.font().glyphs(16)->glyph('l').width(), 6U);
		// Covers 3 sizes × 256 codes, 768 glyphs in all.
		EXPECT_EQ(font.memoryOccupied(), glyphBytes(font));

		/* A loaded font does not load again. */
		EXPECT_FALSE(font.load());
	}

	TEST(FontResourceTest, FilesAreReadAtSixteenPixelsWithFixedWidthCells)
	{
		Tests::ResourceProviderDouble provider;
		Tests::TraceCapture traces;

		{
			OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(DejaVuSans), "The DejaVu fonts");

			FontResource dejaVu{provider, "DejaVuSans"};
			ASSERT_TRUE(dejaVu.load(DejaVuSans));
			ASSERT_EQ(dejaVu.font().loadedSizes(), (std::vector< uint32_t >{16}));
			const auto * glyphs = dejaVu.font().glyphs(16);
			EXPECT_TRUE(glyphs->fixedWidth());
			// DejaVu Sans is a proportional face, so equal advances for 'i' and 'm' come from the
			// way files are loaded, not from the font's design.
			EXPECT_EQ(glyphs->advance('i'), glyphs->advance('m'));
			EXPECT_GT(ink(glyphs->glyph('g')), ink(glyphs->glyph('.')));
			EXPECT_EQ(dejaVu.memoryOccupied(), glyphBytes(dejaVu));
		}

		/* The built-in sheet written by ImageMagick as a PNG reads back glyph for glyph. */
		{
			OVALIS_REQUIRE_TOOL("convert");

			const Tests::ScratchDirectory scratch;
			const auto sheet = FontResource::builtInGlyphSheet();
			// The length is passed explicitly because the pixels are full of zero bytes, at which
			// a plain C string would stop.
			const auto raw = scratch.write("sheet.gray", std::string_view{reinterpret_cast< const char * >(sheet.data().data()), sheet.data().size()});
			const auto png = scratch.path() / "sheet.png";
			// Raw grey data has no header, so the size and depth must be given on the command
			// line: 256 × 256 at 8 bits is exactly the 65536 bytes written.
			ASSERT_EQ(Tests::runTool({"convert", "-size", "256x256", "-depth", "8", "gray:" + raw.string(), png.string()}), 0);

			FontResource fromImage{provider, "sheet"};
			ASSERT_TRUE(fromImage.load(png));
			const auto * glyphs = fromImage.font().glyphs(16);
			ASSERT_NE(glyphs, nullptr);

			for ( const uint32_t code : {65U, 103U, 0xE9U, 0xA9U, 32U} )
			{
				// Whole 16 × 16 cells are compared, so a glyph read from a file must keep its
				// blank columns, unlike the default font's trimmed 'l'. The blank code 32 is
				// included to show that empty cells survive too.
				EXPECT_EQ(glyphs->glyph(static_cast< uint8_t >(code)).data(), cell(sheet, code).data()) << code;
			}
		}

		/* Refusals: a missing file, a font kind that is not read, an inline description. */
		FontResource missing{provider, "missing"};
		EXPECT_FALSE(missing.load(std::filesystem::path{"/nowhere/font.ttf"}));
		EXPECT_EQ(missing.status(), Resources::Status::Failed);

		FontResource unhandled{provider, "unhandled"};
		EXPECT_FALSE(unhandled.load(std::filesystem::path{"/nowhere/font.pcf"}));
		EXPECT_TRUE(unhandled.font().loadedSizes().empty());

		FontResource inline_{provider, "inline"};
		EXPECT_FALSE(inline_.load(Json::Value{Json::objectValue}));
		// The JSON overload only warns and refuses; the count of one covers everything captured
		// since the start of the test, so the earlier loads must not have raised this warning.
		EXPECT_EQ(traces.count(Base::Severity::Warning, FontResource::ClassId, "FIXME: This function is not available yet !"), 1U);
		EXPECT_EQ(inline_.memoryOccupied(), sizeof(FontResource));
	}

	TEST(FontResourceTest, TheFontStoreGivesTheDefaultAndItsFiles)
	{
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(DejaVuSans), "The DejaVu fonts");

		Tests::ResourcesEnvironment environment;
		ASSERT_TRUE(environment.servicesUp());

		std::string bytes;
		ASSERT_TRUE(Base::IO::fileGetContents(DejaVuSans, bytes));
		// The file has to be in the data directory before start(), and its name without the
		// extension becomes the resource name requested below.
		environment.writeData("Fonts/Sans.ttf", bytes);

		auto & manager = environment.start([] (Resources::Manager & resources) {
			resources.declareContainer< FontResource >("Font manager", "Fonts");
		});

		auto * fonts = manager.container< FontResource >();
		ASSERT_NE(fonts, nullptr);

		const auto fallback = fonts->getResource("Default", false);
		ASSERT_NE(fallback, nullptr);
		EXPECT_TRUE(fallback->isLoaded());
		EXPECT_EQ(fallback->font().loadedSizes().size(), 3U);

		const auto sans = fonts->getResource("Sans", false);
		// The name and the single size tell this font from the default one, which has three sizes.
		ASSERT_EQ(sans->name(), "Sans");
		ASSERT_TRUE(sans->isLoaded());
		EXPECT_EQ(sans->font().loadedSizes(), (std::vector< uint32_t >{16}));
	}
}
