#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "Color.hpp"
#include "Font.hpp"
#include "Pixmap.hpp"

namespace Ovl::Base::PixelFactory
{
	/**
	 * @brief Writes text into a rectangular area of an 8-bit pixmap with a selected glyph array: wraps at spaces,
	 * kerns pairs and blends each glyph with the text colour.
	 * @note Holds plain pointers to the target pixmap and the glyph array: their owner keeps them alive and
	 * reselects them when they change. Not for use from two threads at once.
	 */
	class TextProcessor final
	{
		public:

			static constexpr auto ClassId{"PixelFactory::TextProcessor"};

			/** @brief Selects the target pixmap (not owned); the area becomes the whole pixmap. Null deselects. */
			void setPixmap (Pixmap< uint8_t > * pixmap) noexcept;

			/** @brief Selects the glyph array of a size (or of the closest loaded size) of a font. */
			void setFont (const Font & font, uint32_t size);

			/** @brief Selects a glyph array directly (not owned); null deselects. */
			void setGlyphArray (const ASCIIGlyphArray * glyphs) noexcept;

			/** @brief The area written into: left and top included, right and bottom excluded (it does not clip). */
			void setArea (int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept;

			void setColor (const Color< float > & color) noexcept { m_color = color; }

			void setDrawPixelMode (DrawPixelMode mode) noexcept { m_drawPixelMode = mode; }

			/** @brief Extra pixels between lines. */
			void setLineSpacing (uint32_t lineSpacing) noexcept;

			/**
			 * @brief Writes text from the top-left of the area, line after line, wrapping before words that no longer fit.
			 * @return False (after a message) without a target, with an empty area or without a glyph array; text beyond
			 * the last line that fits is dropped.
			 */
			bool write (const std::string & text);

			/** @brief The width of the word starting at position (up to a space, a line feed or the end), kerning included. */
			[[nodiscard]]
			uint32_t wordWidth (const std::string & text, size_t position) const noexcept;

			/** @brief Draws one character at pen x of a line; pixels outside the target are skipped. Always true. */
			bool blitCharacter (char code, uint32_t x, uint32_t line) noexcept;

			[[nodiscard]] uint32_t lineHeight () const noexcept { return m_lineHeight; }
			[[nodiscard]] uint32_t maxLines () const noexcept { return m_maxLines; }

		private:

			void updateLines () noexcept;

			Pixmap< uint8_t > * m_pixmap{nullptr};
			int32_t m_left{std::numeric_limits< int32_t >::max()};
			int32_t m_top{std::numeric_limits< int32_t >::max()};
			int32_t m_right{std::numeric_limits< int32_t >::min()};
			int32_t m_bottom{std::numeric_limits< int32_t >::min()};
			const ASCIIGlyphArray * m_glyphs{nullptr};
			Color< float > m_color{1.0F, 1.0F, 1.0F, 1.0F};
			DrawPixelMode m_drawPixelMode{DrawPixelMode::Normal};
			uint32_t m_lineHeight{0};
			uint32_t m_lineSpacing{0};
			uint32_t m_maxLines{0};
	};
}
