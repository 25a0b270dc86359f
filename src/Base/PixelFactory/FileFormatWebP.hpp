#pragma once

#include <cstdint>

#include "FileFormatInterface.hpp"

namespace Ovl::Base::PixelFactory
{
	/**
	 * @brief WebP still images over libwebp: reads lossy and lossless files into RGB, or RGBA when the bitstream has alpha;
	 * writes RGB and RGBA pixmaps losslessly.
	 * @note Stateless; all library structures live on the calling thread's stack, so any thread may use one.
	 */
	template< PixelElement data_t = uint8_t, typename dimension_t = uint32_t >
	requires (std::is_same_v< data_t, uint8_t >)
	class FileFormatWebP final : public FileFormatInterface< data_t, dimension_t >
	{
		public:

			static constexpr auto ClassId{"PixelFactory::FileFormatWebP"};

			/** @copydoc FileFormatInterface::readStream */
			bool readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap) override;

			/** @copydoc FileFormatInterface::writeStream */
			bool writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const override;
	};

	extern template class FileFormatWebP< uint8_t, uint32_t >;
}
