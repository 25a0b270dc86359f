#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Font.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief A bitmap font for writing text into pixmaps, in the "Fonts" store: the glyphs of character codes 0 to 255
	 * per loaded pixel size. "Default" is the built-in glyph sheet at the sizes 16, 24 and 32; a file is a TrueType font or
	 * an image glyph sheet of 16 × 16 cells, read at size 16 with fixed-width cells. The glyphs are never released.
	 * @note Messages go under "FontResource" (the glyph reading under the pixel factory's font). Read-only once loaded:
	 * any thread may read the font of a loaded resource.
	 */
	class FontResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("FontResource");
			static constexpr uint8_t Complexity{0};

			/** @brief The side of the built-in glyph sheet: 16 × 16 cells of 16 × 16 pixels. */
			static constexpr uint32_t SheetSize{256};
			/** @brief The pixel sizes of the default font, in loading order. */
			static constexpr std::array< uint32_t, 3 > DefaultSizes{16, 24, 32};
			/** @brief The pixel size a font file is read at. */
			static constexpr uint32_t FileSize{16};

			FontResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: ResourceTrait{serviceProvider, std::move(name), flags}
			{

			}

			/** @brief The built-in glyph sheet at the sizes 16, 24 and 32 (proportional glyphs); false at the first size that fails. */
			bool load () override;

			/** @brief A TrueType file or an image glyph sheet at size 16, fixed width; false (with the reader's Error) when it cannot be read. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Refused with a Warning: fonts are not described inline. */
			bool load (const Json::Value & data) override;

			/** @brief The object and every glyph of every loaded size. */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The font (no size loaded before a successful load). */
			[[nodiscard]]
			const Base::PixelFactory::Font & font () const noexcept { return m_font; }

			/**
			 * @brief The built-in glyph sheet: 256 × 256 pixels, one channel, every pixel 0 or 255; the cell of code c is at
			 * column c % 16, row c / 16. Printable ASCII has its own glyphs; accented Latin-1 small letters carry their accent
			 * over their base letter, accented capitals show their base letter; other codes of the upper half show a hollow
			 * box; control codes and spaces are blank.
			 */
			[[nodiscard]]
			static Base::PixelFactory::Pixmap< uint8_t > builtInGlyphSheet ();

		private:

			Base::PixelFactory::Font m_font;
	};
}
