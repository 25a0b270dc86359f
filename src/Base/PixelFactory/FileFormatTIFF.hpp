#pragma once

#include <cstdint>

#include "FileFormatInterface.hpp"

namespace Ovl::Base::PixelFactory
{
	/**
	 * @brief TIFF images over libtiff, read only: whatever the library reads as RGBA becomes an RGBA pixmap
	 * with straight alpha, whether the file stores its alpha associated (premultiplied) or unassociated.
	 * @note Stateless; all library structures live on the calling thread's stack, so any thread may use one.
	 */
	template< PixelElement data_t = uint8_t, typename dimension_t = uint32_t >
	requires (std::is_same_v< data_t, uint8_t >)
	class FileFormatTIFF final : public FileFormatInterface< data_t, dimension_t >
	{
		public:

			static constexpr auto ClassId{"PixelFactory::FileFormatTIFF"};

			/** @copydoc FileFormatInterface::readStream */
			bool readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap) override;

			/** @brief Always refuses (after a message): TIFF is read only. */
			bool writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const override;
	};

	extern template class FileFormatTIFF< uint8_t, uint32_t >;
}
