/*
 * Turns a TrueType file or a 16 by 16 sheet of characters into 256 grayscale glyphs of one pixel
 * height, kept in one array per size. Both paths end alike: they hand writeGlyphData() a callable
 * that yields the pixmap of a code from 0 to 255. The TrueType path renders all glyphs and
 * collects the kerning before it touches the font's arrays, then sets the kerning last because
 * writeGlyphData() resets it. Lookups use the size order of the map to fall back to the nearest
 * loaded size.
 */
#include "Font.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Base/IO.hpp"
#include "Base/Logging.hpp"
#include "FileIO.hpp"
#include "Processor.hpp"

namespace Ovl::Base::PixelFactory
{
	namespace
	{
		using BytePixmap = Pixmap< uint8_t >;
		using ByteProcessor = Processor< uint8_t >;

		bool
		fail (const std::string & message)
		{
			Logging::log(Severity::Error, Font::ClassId, message);

			return false;
		}

		/** @brief Codes without a printable glyph: C0 controls, DEL and C1 controls. */
		constexpr bool
		isControlCode (uint32_t code) noexcept
		{
			return code < 32 || (code >= 127 && code <= 159);
		}

		// Assembles the value byte by byte, so neither alignment nor host byte order matters: 00
		// 01 00 00 gives 65536. The caller guarantees four readable bytes.
		uint32_t
		readBigEndian32 (const uint8_t * bytes) noexcept
		{
			return (static_cast< uint32_t >(bytes[0]) << 24) | (static_cast< uint32_t >(bytes[1]) << 16) | (static_cast< uint32_t >(bytes[2]) << 8) | bytes[3];
		}

		/** @brief True when every table record of an SFNT file (or of the first font of a collection) lies inside the file. */
		bool
		tableDirectoryFits (const std::vector< uint8_t > & file) noexcept
		{
			// Sums are made in 64 bits: adding two 32-bit fields of the file cannot wrap.
			const uint64_t fileSize = file.size();
			uint64_t start = 0;

			// A collection stores the offset of its first font in bytes 12 to 15, hence the
			// minimum of 16.
			if ( fileSize >= 16 && std::memcmp(file.data(), "ttcf", 4) == 0 )
			{
				start = readBigEndian32(file.data() + 12);

				// Without this test the subtraction below would wrap to a huge remaining size.
				if ( start > fileSize )
				{
					return false;
				}
			}

			if ( fileSize - start < 12 )
			{
				return false;
			}

			const auto remaining = fileSize - start;
			const uint64_t tableCount = (static_cast< uint32_t >(file[start + 4]) << 8) | file[start + 5];

			// Each record takes 16 bytes after the 12-byte header: 10 tables need 160 more bytes.
			// This keeps the reads of the loop inside the file.
			if ( tableCount * 16 > remaining - 12 )
			{
				return false;
			}

			for ( uint64_t table = 0; table < tableCount; ++table )
			{
				const auto * record = file.data() + start + 12 + table * 16;
				const uint64_t offset = readBigEndian32(record + 8);
				const uint64_t length = readBigEndian32(record + 12);

				// Table offsets count from the start of the file, in a collection too, so they are
				// compared with the file size and not with what remains.
				if ( offset + length > fileSize )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief FreeType's library and face, released on every exit. */
		struct FreeTypeFace
		{
			FT_Library library{nullptr};
			FT_Face face{nullptr};

			FreeTypeFace () = default;
			// A copy would release the same handles twice.
			FreeTypeFace (const FreeTypeFace &) = delete;
			FreeTypeFace & operator= (const FreeTypeFace &) = delete;

			~FreeTypeFace ()
			{
				// The face goes first: releasing the library destroys its faces, which would leave
				// this handle dangling.
				if ( face != nullptr )
				{
					FT_Done_Face(face);
				}

				if ( library != nullptr )
				{
					FT_Done_FreeType(library);
				}
			}
		};
	}

	// Asks the source for each code in order and stops at the first unusable glyph; the codes
	// before it are then already replaced. A glyph may be shorter than the array's size, but not
	// taller.
	bool
	ASCIIGlyphArray::writeGlyphData (const GlyphSource & glyphSource, bool fixedWidth, uint32_t spacing)
	{
		m_fixedWidth = fixedWidth;
		m_spacing = spacing;
		m_width = 0;
		m_kerning = KerningTable{};

		for ( uint32_t code = 0; code < 256; ++code )
		{
			auto glyph = glyphSource(code);

			if ( glyph.width() == 0 || glyph.height() == 0 || glyph.data().empty() || glyph.height() > m_size )
			{
				Logging::log(Severity::Error, ClassId, "ASCIIGlyphArray::writeGlyphData(), unable to read glyph #" + std::to_string(code));

				return false;
			}

			if ( !fixedWidth )
			{
				m_width = std::max(m_width, glyph.width());
			}

			m_glyphs[code] = std::move(glyph);
		}

		// Fixed-width sources give the same width for each code, so the first glyph speaks for
		// all; otherwise the width is that of the widest glyph.
		if ( fixedWidth )
		{
			m_width = m_glyphs[0].width();
		}

		return true;
	}

	bool
	Font::readFile (const std::filesystem::path & filepath, uint32_t size, bool fixedWidth)
	{
		switch ( findFileType(filepath) )
		{
			case FontFileType::TrueType :
				return this->readTrueTypeFile(filepath, size, fixedWidth);

			case FontFileType::GlyphSheet :
			{
				BytePixmap sheet;

				if ( !FileIO::read(filepath, sheet, ReadOptions{}) )
				{
					return fail("Font::readFile(), can't load pixel data from " + filepath.string() + " file !");
				}

				return this->parsePixmap(sheet, size, fixedWidth);
			}

			case FontFileType::Unhandled :
				break;
		}

		return fail("Font::readFile(), the font file " + filepath.string() + " is not handled !");
	}

	// Judges by the extension alone; the file is not opened.
	FontFileType
	Font::findFileType (const std::filesystem::path & filepath)
	{
		const auto extension = IO::getFileExtension(filepath, true);

		if ( extension == "ttf" )
		{
			return FontFileType::TrueType;
		}

		if ( extension == "bmp" || extension == "tga" || extension == "png" || extension == "jpg" || extension == "jpeg" )
		{
			return FontFileType::GlyphSheet;
		}

		return FontFileType::Unhandled;
	}

	bool
	Font::readTrueTypeFile (const std::filesystem::path & filepath, uint32_t size, bool fixedWidth)
	{
		if ( size < 1 || size > MaxTrueTypeSize )
		{
			return fail("Font::readTrueTypeFile(), the font size " + std::to_string(size) + " is out of [1, " + std::to_string(MaxTrueTypeSize) + "] !");
		}

		// FreeType reads from this buffer without copying it, so it must outlive the face.
		// Declared before the face holder, it is destroyed after it.
		std::vector< uint8_t > file;

		if ( !IO::fileGetContents(filepath, file) || file.empty() )
		{
			return fail("Font::readTrueTypeFile(), font file " + filepath.string() + " cannot be read !");
		}

		FreeTypeFace freeType;

		if ( FT_Init_FreeType(&freeType.library) != 0 )
		{
			// The destructor must not release a handle that a failed call may have left behind.
			freeType.library = nullptr;

			return fail("Font::readTrueTypeFile(), FreeType 2 init failed !");
		}

		if ( FT_New_Memory_Face(freeType.library, file.data(), static_cast< FT_Long >(file.size()), 0, &freeType.face) != 0 )
		{
			freeType.face = nullptr;

			return fail("Font::readTrueTypeFile(), font file " + filepath.string() + " is not a usable font !");
		}

		const auto face = freeType.face;

		// A successful open does not prove that each table is complete. Formats other than SFNT
		// have no such directory to check.
		if ( FT_IS_SFNT(face) && !tableDirectoryFits(file) )
		{
			return fail("Font::readTrueTypeFile(), font file " + filepath.string() + " is truncated (a table ends past the end of the file) !");
		}

		FT_Size_RequestRec request{};
		// Scales by ascender minus descender instead of the em square, so that a text line fits
		// the requested height. Sizes are in 1/64 pixel: 16 pixels give 1024.
		request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
		request.width = static_cast< FT_Long >(size) * 64;
		request.height = static_cast< FT_Long >(size) * 64;

		if ( FT_Request_Size(face, &request) != 0 )
		{
			return fail("Font::readTrueTypeFile(), the size " + std::to_string(size) + " is not available with this font !");
		}

		const auto pixelSize = static_cast< int64_t >(size);
		// The ascender is rounded up to whole pixels: 800/64 gives 13. The clamp keeps the
		// baseline within the cell.
		const auto baseline = std::clamp< int64_t >((static_cast< int64_t >(face->size->metrics.ascender) + 63) / 64, 0, pixelSize);
		const auto widest = pixelSize * 8;

		// A quarter of the size stands in when the font has no usable space glyph: 4 pixels at
		// size 16.
		int64_t blankWidth = size >= 4 ? pixelSize / 4 : 1;
		const auto spaceIndex = FT_Get_Char_Index(face, 32);

		if ( spaceIndex != 0 && FT_Load_Glyph(face, spaceIndex, FT_LOAD_DEFAULT) == 0 )
		{
			const auto advance = static_cast< int64_t >(face->glyph->advance.x);

			// Adding 32 rounds to the nearest pixel: an advance of 300 gives 5. The minimum of 1
			// matters because writeGlyphData() refuses empty glyphs.
			blankWidth = advance < 32 ? 1 : std::min((advance + 32) / 64, widest);
		}

		std::array< BytePixmap, 256 > glyphs;
		// Control codes keep index 0, which excludes them from the kerning pass.
		std::array< FT_UInt, 256 > indices{};
		uint32_t widestGlyph = 0;

		for ( uint32_t code = 0; code < 256; ++code )
		{
			if ( isControlCode(code) )
			{
				glyphs[code] = BytePixmap{static_cast< uint32_t >(blankWidth), size, ChannelMode::Grayscale};
				widestGlyph = std::max(widestGlyph, glyphs[code].width());

				continue;
			}

			// A character absent from the font gives index 0, whose glyph is rendered in its place
			// instead of failing the load.
			const auto glyphIndex = FT_Get_Char_Index(face, code);
			indices[code] = glyphIndex;

			if ( FT_Load_Glyph(face, glyphIndex, FT_LOAD_RENDER) != 0 )
			{
				return fail("Font::readTrueTypeFile(), glyph " + std::to_string(glyphIndex) + " (code " + std::to_string(code) + ") failed to render !");
			}

			// The next load overwrites this slot, so the pixels are copied out within the same
			// turn of the loop.
			const auto & slot = *face->glyph;
			const auto & bitmap = slot.bitmap;

			// Glyphs without pixels, such as the space, pass whatever their mode.
			if ( bitmap.rows > 0 && bitmap.width > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY )
			{
				return fail("Font::readTrueTypeFile(), glyph " + std::to_string(glyphIndex) + " has an unhandled pixel mode (" + std::to_string(bitmap.pixel_mode) + ") !");
			}

			const auto left = static_cast< int64_t >(slot.bitmap_left);
			const auto advance = std::max< int64_t >((static_cast< int64_t >(slot.advance.x) + 32) / 64, 0);
			// The cell covers both the advance and the ink. With left -2, advance 10 and a bitmap
			// 11 wide, the ink starts at column 0 and the width is max(12, 11, 1) = 12.
			const auto glyphWidth = std::max({advance + (left < 0 ? -left : 0), std::max< int64_t >(left, 0) + static_cast< int64_t >(bitmap.width), int64_t{1}});

			if ( glyphWidth > widest )
			{
				return fail("Font::readTrueTypeFile(), glyph " + std::to_string(glyphIndex) + " is " + std::to_string(glyphWidth) + " pixels wide (more than " + std::to_string(widest) + ") !");
			}

			BytePixmap glyph{static_cast< uint32_t >(glyphWidth), size, ChannelMode::Grayscale};
			const auto pitch = static_cast< int64_t >(bitmap.pitch);
			const auto rows = static_cast< int64_t >(bitmap.rows);
			const auto levels = static_cast< uint32_t >(bitmap.num_grays);
			// The cell is at least this column plus the bitmap's width wide, so the column loop
			// stays inside the row.
			const auto firstColumn = std::max< int64_t >(left, 0);

			for ( int64_t row = 0; row < rows; ++row )
			{
				// bitmap_top counts upwards from the baseline: with a baseline at 13 and a top of
				// 10, the first row lands on row 3.
				const auto targetRow = baseline - static_cast< int64_t >(slot.bitmap_top) + row;

				// Ink above or below the cell is cut off, not treated as an error.
				if ( targetRow < 0 || targetRow >= pixelSize )
				{
					continue;
				}

				/* An upward flow stores the bottom row first. */
				const auto * source = bitmap.buffer + (pitch >= 0 ? row * pitch : (rows - 1 - row) * -pitch);
				auto * target = glyph.row(static_cast< uint32_t >(targetRow)) + firstColumn;

				for ( uint32_t column = 0; column < bitmap.width; ++column )
				{
					uint8_t value = 0;

					if ( bitmap.pixel_mode == FT_PIXEL_MODE_MONO )
					{
						// Eight pixels per byte, leftmost in the highest bit: column 10 is bit 5
						// of byte 1.
						value = ((source[column >> 3] >> (7 - (column & 7))) & 1U) != 0 ? 255 : 0;
					}
					else
					{
						value = source[column];

						// Stretches other gray scales to 0..255: with 16 levels, 7 becomes 119 and
						// 15 becomes 255. Requiring more than one level avoids a division by zero.
						if ( levels != 256 && levels > 1 )
						{
							value = static_cast< uint8_t >(std::min< uint32_t >(255, value * 255U / (levels - 1)));
						}
					}

					target[column] = value;
				}
			}

			widestGlyph = std::max(widestGlyph, glyph.width());
			glyphs[code] = std::move(glyph);
		}

		KerningTable kerning;

		// Fixed-width text keeps an even step, so pairs are not adjusted there.
		if ( !fixedWidth && FT_HAS_KERNING(face) )
		{
			for ( uint32_t first = 0; first < 256; ++first )
			{
				if ( indices[first] == 0 )
				{
					continue;
				}

				for ( uint32_t second = 0; second < 256; ++second )
				{
					FT_Vector delta{};

					if ( indices[second] == 0 || FT_Get_Kerning(face, indices[first], indices[second], FT_KERNING_DEFAULT, &delta) != 0 )
					{
						continue;
					}

					const auto pixels = std::clamp< int64_t >(std::llround(static_cast< double >(delta.x) / 64.0), -widest, widest);

					if ( pixels != 0 )
					{
						// The key packs both codes into 16 bits: 65 then 86 gives 16726, and the
						// last pair gives 65535. Pairs that round to zero are left out.
						kerning.tryEmplace(static_cast< uint16_t >(first * 256 + second), static_cast< int16_t >(pixels));
					}
				}
			}
		}

		// Requested only after rendering has succeeded, so a font that fails above leaves the
		// loaded sizes untouched.
		auto & array = this->getGlyphArray(size);

		const auto source = [&glyphs, fixedWidth, widestGlyph] (uint32_t code) -> BytePixmap {
			auto & glyph = glyphs[code];

			if ( !fixedWidth || glyph.width() >= widestGlyph )
			{
				return glyph;
			}

			/* Fixed-width cells centre their glyph. */
			BytePixmap cell{widestGlyph, glyph.height(), ChannelMode::Grayscale};
			// An odd remainder goes to the right: a glyph 7 wide in a cell of 12 starts at column
			// 2.
			const auto offset = (widestGlyph - glyph.width()) / 2;

			for ( uint32_t row = 0; row < glyph.height(); ++row )
			{
				std::memcpy(cell.row(row) + offset, glyph.row(row), glyph.width());
			}

			return cell;
		};

		if ( !array.writeGlyphData(source, fixedWidth, 0) )
		{
			return false;
		}

		// Must follow writeGlyphData(), which empties the table.
		array.setKerning(std::move(kerning));

		return true;
	}

	bool
	Font::parsePixmap (const Pixmap< uint8_t > & sheet, uint32_t size, bool fixedWidth)
	{
		if ( !sheet.isValid() )
		{
			return fail("Font::parsePixmap(), the chars map is empty !");
		}

		if ( sheet.channelMode() != ChannelMode::Grayscale )
		{
			return fail("Font::parsePixmap(), the chars map must be a grayscale !");
		}

		// The sheet holds 16 by 16 equal cells: 256 by 256 pixels give cells of 16 by 16.
		if ( sheet.width() % 16 != 0 || sheet.height() % 16 != 0 )
		{
			return fail("Font::parsePixmap(), invalid chars map dimensions !");
		}

		const auto cellWidth = sheet.width() / 16;
		const auto cellHeight = sheet.height() / 16;
		// Trimmed glyphs lose their margins, so a gap replaces them: 1 pixel at size 12, 2 at size
		// 40. Fixed-width cells keep their margins and need none.
		const uint32_t spacing = fixedWidth ? 0 : (size < 16 ? size / 16 + 1 : size / 16);

		const auto source = [&sheet, size, fixedWidth, cellWidth, cellHeight] (uint32_t code) -> BytePixmap {
			// Codes run left to right, then down: code 65 is column 1 of row 4.
			const auto left = (code % 16) * cellWidth;
			const auto top = (code / 16) * cellHeight;
			BytePixmap glyph;

			if ( !ByteProcessor::crop(sheet, {left, top, left + cellWidth, top + cellHeight}, glyph) )
			{
				// An empty pixmap makes writeGlyphData() report this code and stop.
				return {};
			}

			if ( !fixedWidth )
			{
				const auto [first, end] = getUsableWidth(glyph);
				BytePixmap trimmed;

				if ( !ByteProcessor::crop(glyph, {first, 0, end, glyph.height()}, trimmed) )
				{
					return {};
				}

				glyph = std::move(trimmed);
			}

			if ( glyph.height() != size )
			{
				// Keeps the proportions: a glyph 10 wide and 32 high becomes 5 wide at size 16.
				// The minimum of 1 keeps a thin glyph from vanishing.
				const auto width = std::max< uint32_t >(1, static_cast< uint32_t >(std::round(static_cast< double >(size) * glyph.width() / glyph.height())));

				return ByteProcessor::resize(glyph, width, size, FilteringMode::Linear);
			}

			return glyph;
		};

		return this->getGlyphArray(size).writeGlyphData(source, fixedWidth, spacing);
	}

	ASCIIGlyphArray &
	Font::getGlyphArray (uint32_t size)
	{
		// The first argument is the key, the second goes to the array's constructor. A size
		// already present returns its existing array, which a reload then overwrites.
		return m_arrays.try_emplace(size, size).first->second;
	}

	// The array returned may have another size than the one asked for; null means that no size is
	// loaded.
	const ASCIIGlyphArray *
	Font::glyphs (uint32_t size) const
	{
		const auto exact = m_arrays.find(size);

		if ( exact != m_arrays.end() )
		{
			return &exact->second;
		}

		const auto closest = this->findClosestSize(size);

		if ( closest == 0 )
		{
			Logging::log(Severity::Error, ClassId, "Font::glyphs(), the font size " + std::to_string(size) + " is not loaded (no size is) !");

			return nullptr;
		}

		return &m_arrays.at(closest);
	}

	// Sizes come out in ascending order, the order of the map.
	std::vector< uint32_t >
	Font::loadedSizes () const
	{
		std::vector< uint32_t > sizes;
		sizes.reserve(m_arrays.size());

		for ( const auto & entry : m_arrays )
		{
			sizes.push_back(entry.first);
		}

		return sizes;
	}

	// With 12, 16 and 24 loaded, 21 gives 24, 14 gives 12, 8 gives 12 and 40 gives 24. Zero means
	// that nothing is loaded.
	uint32_t
	Font::findClosestSize (uint32_t size) const noexcept
	{
		if ( m_arrays.empty() )
		{
			return 0;
		}

		const auto above = m_arrays.lower_bound(size);

		if ( above == m_arrays.end() )
		{
			// Larger than all loaded sizes: the last one is the nearest, and it exists since the
			// map is not empty.
			return std::prev(above)->first;
		}

		// Besides the exact match, this handles a request below the smallest size, where no
		// previous entry exists to compare with.
		if ( above->first == size || above == m_arrays.begin() )
		{
			return above->first;
		}

		const auto below = std::prev(above);

		/* A tie goes to the smaller size. */
		return above->first - size < size - below->first ? above->first : below->first;
	}

	// Returns the inked columns as a half-open range: ink in columns 3 to 9 gives {3, 10}. Only
	// the first channel is examined.
	std::pair< uint32_t, uint32_t >
	Font::getUsableWidth (const Pixmap< uint8_t > & pixmap) noexcept
	{
		const auto width = pixmap.width();

		if ( width == 0 )
		{
			return {0, 0};
		}

		const auto channels = pixmap.channelCount();
		const auto columnEmpty = [&pixmap, channels] (uint32_t column) {
			for ( uint32_t row = 0; row < pixmap.height(); ++row )
			{
				if ( pixmap.row(row)[static_cast< size_t >(column) * channels] != 0 )
				{
					return false;
				}
			}

			return true;
		};

		uint32_t first = 0;

		while ( first < width && columnEmpty(first) )
		{
			++first;
		}

		if ( first == width )
		{
			// A blank cell, such as the space, keeps half its width instead of shrinking to
			// nothing: 16 columns give {0, 8}.
			return {0, width / 2};
		}

		uint32_t end = width;

		// Column first is known to hold ink, so the range keeps at least one column.
		while ( end > first && columnEmpty(end - 1) )
		{
			--end;
		}

		return {first, end};
	}
}
