/*
 * Lays text out in a rectangle of a pixmap and draws it glyph by glyph. The setters for target,
 * glyphs, area and line spacing all refresh the line height and line count, which write() relies
 * on. write() walks the bytes with a pen measured from the left of the area, asks wordWidth() at a
 * space whether to wrap, and hands each character to blitCharacter(), which turns pen and line
 * into pixmap coordinates.
 */
#include "TextProcessor.hpp"

#include <algorithm>

#include "Base/Logging.hpp"

namespace Ovl::Base::PixelFactory
{
	void
	TextProcessor::setPixmap (Pixmap< uint8_t > * pixmap) noexcept
	{
		m_pixmap = pixmap;

		// This overwrites an earlier setArea(), so a custom area has to be set after the pixmap.
		// Null leaves the area as it was.
		if ( pixmap != nullptr )
		{
			m_left = 0;
			m_top = 0;
			m_right = static_cast< int32_t >(std::min< uint32_t >(pixmap->width(), std::numeric_limits< int32_t >::max()));
			m_bottom = static_cast< int32_t >(std::min< uint32_t >(pixmap->height(), std::numeric_limits< int32_t >::max()));
		}

		this->updateLines();
	}

	void
	TextProcessor::setFont (const Font & font, uint32_t size)
	{
		this->setGlyphArray(font.glyphs(size));
	}

	void
	TextProcessor::setGlyphArray (const ASCIIGlyphArray * glyphs) noexcept
	{
		m_glyphs = glyphs;

		this->updateLines();
	}

	void
	TextProcessor::setArea (int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept
	{
		m_left = left;
		m_top = top;
		m_right = right;
		m_bottom = bottom;

		this->updateLines();
	}

	void
	TextProcessor::setLineSpacing (uint32_t lineSpacing) noexcept
	{
		m_lineSpacing = lineSpacing;

		this->updateLines();
	}

	void
	TextProcessor::updateLines () noexcept
	{
		// The previous line height and count stay in place here; write() tests the same conditions
		// before it uses them.
		if ( m_right <= m_left || m_bottom <= m_top || m_glyphs == nullptr )
		{
			return;
		}

		m_lineHeight = m_glyphs->size() + m_lineSpacing;
		// Widened first because bottom minus top can exceed 32 bits. Only whole lines count:
		// height 100 with a line height of 18 gives 5.
		m_maxLines = m_lineHeight == 0 ? 0 : static_cast< uint32_t >((static_cast< int64_t >(m_bottom) - m_top) / m_lineHeight);
	}

	bool
	TextProcessor::write (const std::string & text)
	{
		if ( m_pixmap == nullptr || m_right <= m_left || m_bottom <= m_top )
		{
			Logging::log(Severity::Error, ClassId, "TextProcessor::write(), the area is not valid !");

			return false;
		}

		if ( m_glyphs == nullptr )
		{
			Logging::log(Severity::Error, ClassId, "TextProcessor::write(), there is no font selected !");

			return false;
		}

		if ( m_maxLines == 0 )
		{
			return true;
		}

		const auto areaWidth = static_cast< int64_t >(m_right) - m_left;
		const auto & glyphs = *m_glyphs;
		const auto spacing = static_cast< int64_t >(glyphs.spacing());
		size_t position = 0;

		for ( uint32_t line = 0; position < text.size() && line < m_maxLines; ++line )
		{
			int64_t x = 0;
			bool hasPrevious = false;
			uint8_t previous = 0;

			while ( position < text.size() )
			{
				const auto code = static_cast< uint8_t >(text[position]);

				if ( code == '\n' )
				{
					++position;

					break;
				}

				if ( code == ' ' )
				{
					// A wrap leaves its space unread, so the next line starts on it and drops it
					// here.
					if ( x == 0 )
					{
						++position;

						continue;
					}

					const auto nextWord = static_cast< int64_t >(this->wordWidth(text, position + 1));

					// With width 100, pen 60, space advance 5 and spacing 1, a word of 34 stays
					// and one of 35 wraps. A word wider than the whole area starts here and is
					// split below, since a new line would not hold it either.
					if ( nextWord <= areaWidth && x + nextWord + static_cast< int64_t >(glyphs.advance(' ')) + spacing > areaWidth )
					{
						break;
					}
				}

				if ( !glyphs.fixedWidth() && hasPrevious )
				{
					const auto adjustment = static_cast< int64_t >(glyphs.kerning(previous, code));

					// The pen stops at 0 because it is cast to unsigned for drawing: pen 3 with
					// kerning -5 gives 0.
					x = adjustment < 0 && -adjustment >= x ? 0 : x + adjustment;
				}

				const auto advance = static_cast< int64_t >(glyphs.advance(code));

				// The first character of a line is drawn even when too wide; otherwise it would
				// use up all remaining lines.
				if ( x != 0 && x + advance > areaWidth )
				{
					break;
				}

				this->blitCharacter(static_cast< char >(code), static_cast< uint32_t >(x), line);
				x += advance + spacing;
				previous = code;
				hasPrevious = true;
				++position;
			}
		}

		return true;
	}

	uint32_t
	TextProcessor::wordWidth (const std::string & text, size_t position) const noexcept
	{
		if ( m_glyphs == nullptr )
		{
			return 0;
		}

		const auto & glyphs = *m_glyphs;
		const auto spacing = static_cast< int64_t >(glyphs.spacing());
		int64_t sum = 0;
		bool hasPrevious = false;
		uint8_t previous = 0;

		for ( ; position < text.size() && text[position] != ' ' && text[position] != '\n'; ++position )
		{
			const auto code = static_cast< uint8_t >(text[position]);

			if ( !glyphs.fixedWidth() && hasPrevious )
			{
				const auto adjustment = static_cast< int64_t >(glyphs.kerning(previous, code));

				sum = adjustment < 0 && -adjustment >= sum ? 0 : sum + adjustment;
			}

			sum += static_cast< int64_t >(glyphs.advance(code)) + spacing;
			previous = code;
			hasPrevious = true;
		}

		if ( !hasPrevious )
		{
			return 0;
		}

		// Spacing follows each character, so the last one is removed: three advances of 6 with
		// spacing 1 give 20.
		return static_cast< uint32_t >(std::max< int64_t >(sum - spacing, 0));
	}

	bool
	TextProcessor::blitCharacter (char code, uint32_t x, uint32_t line) noexcept
	{
		if ( m_pixmap == nullptr || m_glyphs == nullptr )
		{
			return true;
		}

		const auto & glyph = m_glyphs->glyph(static_cast< uint8_t >(code));

		if ( !glyph.isValid() )
		{
			return true;
		}

		auto & target = *m_pixmap;
		// Signed 64-bit, as the area may start left of or above the pixmap; the tests below then
		// skip only the hidden pixels.
		const auto originX = static_cast< int64_t >(m_left) + x;
		const auto originY = static_cast< int64_t >(m_top) + static_cast< int64_t >(line) * m_lineHeight;

		for ( uint32_t j = 0; j < glyph.height(); ++j )
		{
			const auto py = originY + j;

			if ( py < 0 || py >= target.height() )
			{
				continue;
			}

			const auto * coverage = glyph.row(j);

			for ( uint32_t i = 0; i < glyph.width(); ++i )
			{
				const auto px = originX + i;

				if ( px < 0 || px >= target.width() )
				{
					continue;
				}

				const auto index = static_cast< size_t >(py) * target.width() + static_cast< size_t >(px);

				if ( m_drawPixelMode == DrawPixelMode::Replace )
				{
					target.setPixel(index, m_color);

					continue;
				}

				const auto blended = Color< float >::blend(target.pixel(index), m_color, m_drawPixelMode, static_cast< float >(coverage[i]) / 255.0F);

				target.setPixel(index, blended);
			}
		}

		return true;
	}
}
