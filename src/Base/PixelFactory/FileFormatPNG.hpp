#pragma once

#include <cstdint>

#include "FileFormatInterface.hpp"

namespace Ovl::Base::PixelFactory
{
	/**
	 * @brief PNG images over libpng: reads every colour type and depth into 8-bit Grayscale, GrayscaleAlpha, RGB or RGBA
	 * (16-bit samples rounded, a transparent colour (tRNS) as an alpha channel, no gamma or profile correction); writes 1 to 4 channels at 8 bits.
	 * @note Stateless; all library structures live on the calling thread's stack, so any thread may use one.
	 */
	template< PixelElement data_t = uint8_t, typename dimension_t = uint32_t >
	requires (std::is_same_v< data_t, uint8_t >)
	class FileFormatPNG final : public FileFormatInterface< data_t, dimension_t >
	{
		public:

			static constexpr auto ClassId{"PixelFactory::FileFormatPNG"};

			/** @copydoc FileFormatInterface::readStream */
			bool readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap) override;

			/** @copydoc FileFormatInterface::writeStream */
			bool writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const override;
	};

	extern template class FileFormatPNG< uint8_t, uint32_t >;
}
