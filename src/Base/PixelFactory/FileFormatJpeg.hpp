#pragma once

#include <cstdint>

#include "FileFormatInterface.hpp"

namespace Ovl::Base::PixelFactory
{
	/**
	 * @brief JPEG images over libjpeg-turbo: reads baseline and progressive files into Grayscale or RGB (CMYK and YCCK
	 * files, taken as Adobe's inverted CMYK as every decoder does, into RGB); writes Grayscale and RGB pixmaps.
	 * @note Stateless; all library structures live on the calling thread's stack, so any thread may use one.
	 */
	template< PixelElement data_t = uint8_t, typename dimension_t = uint32_t >
	requires (std::is_same_v< data_t, uint8_t >)
	class FileFormatJpeg final : public FileFormatInterface< data_t, dimension_t >
	{
		public:

			static constexpr auto ClassId{"PixelFactory::FileFormatJpeg"};

			/** @copydoc FileFormatInterface::readStream */
			bool readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap) override;

			/** @copydoc FileFormatInterface::writeStream */
			bool writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const override;
	};

	extern template class FileFormatJpeg< uint8_t, uint32_t >;
}
