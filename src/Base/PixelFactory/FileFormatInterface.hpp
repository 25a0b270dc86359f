#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>
#include <utility>

#include "Base/ByteStream.hpp"
#include "Base/Logging.hpp"
#include "Pixmap.hpp"

namespace Ovl::Base::PixelFactory
{
	namespace Internal
	{
		/** @brief Logs a codec's refusal with the severity Error under its tag and returns false. */
		inline
		bool
		codecFailure (const char * tag, std::string_view message)
		{
			Logging::log(Severity::Error, tag, message);

			return false;
		}
	}

	/** @brief What is done to a freshly decoded pixmap; all zero changes nothing. */
	struct ReadOptions
	{
		/** @brief Reverses the row order. */
		bool flipVertically{false};
		/** @brief Multiplies the colour channels by alpha (pixmaps with 2 or 4 channels only). */
		bool premultiplyAlpha{false};
		/** @brief 0 keeps the decoded layout; a channel mode converts to it. */
		ChannelMode channelMode{0};
		/**
		 * @brief The load's stop token, handed to the codec (FileFormatInterface::setStopToken()): the readers that decode
		 * row by row look at it at each row and give up silently; FileIO::read() tells the read cancelled.
		 */
		std::stop_token stopToken{};
	};

	/** @brief Encoder settings; each writer reads only the fields of its format. */
	struct WriteOptions
	{
		/** @brief Rows are written bottom row first (Targa, Radiance HDR, PNG, JPEG). */
		bool flipVertically{false};
		/** @brief JPEG quality, clamped to 0..100. */
		int32_t jpegQuality{75};
		/** @brief JPEG chroma subsampling: 0 the library default, 1 = 4:4:4, 2 = 4:2:2, 3 = 4:2:0. */
		uint8_t jpegChromaSubsampling{0};
		/** @brief JPEG progressive scan script. */
		bool jpegProgressive{false};
		/** @brief JPEG optimised Huffman tables. */
		bool jpegOptimizeCoding{true};
		/** @brief PNG zlib level, clamped to 0..9. */
		int32_t pngCompressionLevel{6};
		/** @brief PNG filter: 0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth, any other value all filters (adaptive). */
		uint8_t pngFilter{5};
		/** @brief PNG Adam7 interlacing. */
		bool pngInterlace{false};
		/** @brief Targa run-length encoded image types. */
		bool targaRLE{false};
	};

	/**
	 * @brief The contract of an image codec. A codec holds no state: one is made for each call.
	 * @note readStream() reads the image from the stream's position (the stream is the whole image) into the
	 * pixmap, top row first, or logs and returns false. writeStream() appends the complete file to the stream
	 * or logs and returns false; it never changes the pixmap.
	 */
	template< PixelElement data_t, typename dimension_t = uint32_t >
	class FileFormatInterface
	{
		public:

			FileFormatInterface () noexcept = default;
			FileFormatInterface (const FileFormatInterface & copy) noexcept = default;
			FileFormatInterface (FileFormatInterface && other) noexcept = default;
			FileFormatInterface & operator= (const FileFormatInterface & copy) noexcept = default;
			FileFormatInterface & operator= (FileFormatInterface && other) noexcept = default;

			virtual ~FileFormatInterface () = default;

			/** @brief Decodes the stream into the pixmap; false (after a message) on failure. */
			virtual bool readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap) = 0;

			/** @brief Encodes the pixmap onto the stream; false (after a message) on failure. */
			virtual bool writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const = 0;

			/** @brief The stop token the next readStream() looks at (JPEG, PNG, Targa and Radiance HDR rows). */
			void setStopToken (std::stop_token stopToken) noexcept { m_stopToken = std::move(stopToken); }

		protected:

			/** @brief Whether the read was asked to stop. */
			[[nodiscard]]
			bool stopRequested () const noexcept { return m_stopToken.stop_requested(); }

		private:

			std::stop_token m_stopToken;
	};
}
