#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "Base/FlatHashMap.hpp"
#include "Pixmap.hpp"

namespace Ovl::Base::PixelFactory
{
	/** @brief The kerning table of a glyph array: (first code × 256 + second code) → horizontal adjustment in pixels. */
	using KerningTable = FlatHashMap< uint16_t, int16_t, PortableHash >;

	/**
	 * @brief 256 grey glyphs of one pixel size (the coverage of each pixel, 0 to 255), indexed by character code,
	 * with a kerning table. Every loaded glyph is exactly size pixels high.
	 * @note Filled once while loading, then only read (any thread may read).
	 */
	class ASCIIGlyphArray final
	{
		public:

			static constexpr auto ClassId{"PixelFactory::Font"};

			/** @brief Yields the glyph of a character code. */
			using GlyphSource = std::function< Pixmap< uint8_t > (uint32_t code) >;

			/** @brief An array of empty glyphs for a pixel size. */
			explicit ASCIIGlyphArray (uint32_t size = 0) noexcept : m_size{size} { }

			/**
			 * @brief Fills the 256 glyphs from a source, in code order.
			 * @return False (after a message) at the first glyph that is empty or higher than the size; the glyphs
			 * stored before it stay.
			 */
			bool writeGlyphData (const GlyphSource & glyphSource, bool fixedWidth, uint32_t spacing);

			/** @brief Takes over a kerning table. */
			void setKerning (KerningTable && kerning) noexcept { m_kerning = std::move(kerning); }

			/** @brief The glyph of a character code. */
			[[nodiscard]] const Pixmap< uint8_t > & glyph (uint8_t code) const noexcept { return m_glyphs[code]; }

			/** @brief The adjustment between two characters; 0 when none is stored. */
			[[nodiscard]]
			int32_t
			kerning (uint8_t first, uint8_t second) const noexcept
			{
				const auto * value = m_kerning.find(static_cast< uint16_t >(first * 256U + second));

				return value == nullptr ? 0 : *value;
			}

			/** @brief How far the pen moves for a character: the common width of a fixed-width array, else the glyph's width. */
			[[nodiscard]]
			uint32_t
			advance (uint8_t code) const noexcept
			{
				return m_fixedWidth ? m_width : m_glyphs[code].width();
			}

			[[nodiscard]] const KerningTable & kerningTable () const noexcept { return m_kerning; }
			/** @brief The widest glyph (proportional) or the common cell width (fixed width). */
			[[nodiscard]] uint32_t width () const noexcept { return m_width; }
			/** @brief Extra pixels after every character. */
			[[nodiscard]] uint32_t spacing () const noexcept { return m_spacing; }
			/** @brief The pixel size: the height of every glyph. */
			[[nodiscard]] uint32_t size () const noexcept { return m_size; }
			[[nodiscard]] bool fixedWidth () const noexcept { return m_fixedWidth; }

		private:

			std::array< Pixmap< uint8_t >, 256 > m_glyphs{};
			KerningTable m_kerning;
			uint32_t m_width{0};
			uint32_t m_spacing{0};
			uint32_t m_size{0};
			bool m_fixedWidth{false};
	};

	/** @brief The kinds of font files, by extension. */
	enum class FontFileType : uint8_t
	{
		Unhandled = 0,
		TrueType = 1,
		GlyphSheet = 2
	};

	/**
	 * @brief A font: one glyph array per loaded pixel size, from a TrueType file (rasterised with FreeType)
	 * or from a grey glyph sheet of 16 × 16 cells.
	 * @note Loaded on one thread, then only read. Failures log under "PixelFactory::Font".
	 */
	class Font final
	{
		public:

			static constexpr auto ClassId{"PixelFactory::Font"};
			static constexpr uint32_t MaxTrueTypeSize{256};

			/** @brief Loads the glyph array of a size from a TrueType file or a glyph-sheet image, by extension. */
			bool readFile (const std::filesystem::path & filepath, uint32_t size, bool fixedWidth);

			/** @brief "ttf" is TrueType; "bmp", "tga", "png", "jpg", "jpeg" are glyph sheets (any letter case). */
			[[nodiscard]]
			static FontFileType findFileType (const std::filesystem::path & filepath);

			/** @brief Rasterises codes 0 to 255 of a TrueType file at a pixel size of 1 to 256. */
			bool readTrueTypeFile (const std::filesystem::path & filepath, uint32_t size, bool fixedWidth);

			/** @brief Cuts a Grayscale sheet of 16 × 16 cells into the glyphs of a size (resized when the cells differ). */
			bool parsePixmap (const Pixmap< uint8_t > & sheet, uint32_t size, bool fixedWidth);

			/** @brief The array of a size, created empty when missing. */
			ASCIIGlyphArray & getGlyphArray (uint32_t size);

			/** @brief The array of a size, else of the closest loaded size; null (after a message) when none is loaded. */
			[[nodiscard]]
			const ASCIIGlyphArray * glyphs (uint32_t size) const;

			/** @brief The pixel sizes loaded so far, in increasing order. */
			[[nodiscard]]
			std::vector< uint32_t > loadedSizes () const;

			/** @brief The loaded size closest to a size (a tie goes to the smaller); 0 when none is loaded. */
			[[nodiscard]]
			uint32_t findClosestSize (uint32_t size) const noexcept;

			/** @brief The (first, end) span of the non-empty columns; (0, width / 2) when every column is empty. */
			[[nodiscard]]
			static std::pair< uint32_t, uint32_t > getUsableWidth (const Pixmap< uint8_t > & pixmap) noexcept;

		private:

			std::map< uint32_t, ASCIIGlyphArray > m_arrays;
	};
}
