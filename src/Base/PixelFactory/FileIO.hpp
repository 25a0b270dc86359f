#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Base/FileStream.hpp"
#include "Base/IO.hpp"
#include "Base/Logging.hpp"
#include "Base/MemoryStream.hpp"
#include "FileFormatHDR.hpp"
#include "FileFormatInterface.hpp"
#include "FileFormatJpeg.hpp"
#include "FileFormatPNG.hpp"
#include "FileFormatTIFF.hpp"
#include "FileFormatTarga.hpp"
#include "FileFormatWebP.hpp"
#include "Pixmap.hpp"
#include "Processor.hpp"

namespace Ovl::Base::PixelFactory
{
	/**
	 * @brief Applies read options to a decoded pixmap, in order: flip, channel conversion, alpha premultiplication.
	 * @return False (without a message) for an empty pixmap, or for a conversion whose size the pixmap refused (after its message).
	 */
	template< PixelElement data_t, typename dimension_t >
	bool
	applyReadOptions (Pixmap< data_t, dimension_t > & pixmap, const ReadOptions & options)
	{
		using ProcessorType = Processor< data_t, dimension_t >;

		if ( !pixmap.isValid() )
		{
			return false;
		}

		if ( options.flipVertically )
		{
			ProcessorType::flipRows(pixmap);
		}

		const auto requested = static_cast< size_t >(options.channelMode);

		if ( requested >= 1 && requested <= 4 && requested != pixmap.channelCount() )
		{
			switch ( options.channelMode )
			{
				case ChannelMode::Grayscale :
					pixmap = ProcessorType::toGrayscale(pixmap, GrayscaleConversionMode::Average, 0, nullptr);
					break;

				case ChannelMode::GrayscaleAlpha :
					pixmap = ProcessorType::toGrayscaleAlpha(pixmap, GrayscaleConversionMode::Average, 0);
					break;

				case ChannelMode::RGB :
					pixmap = ProcessorType::toRGB(pixmap);
					break;

				case ChannelMode::RGBA :
					pixmap = ProcessorType::toRGBA(pixmap, 1.0F);
					break;
			}

			/* The pixmap refused the converted size (and said so): nothing is left to work on. */
			if ( !pixmap.isValid() )
			{
				return false;
			}
		}

		const auto channels = pixmap.channelCount();

		if ( options.premultiplyAlpha && (channels == 2 || channels == 4) )
		{
			auto & elements = pixmap.data();

			for ( size_t index = 0; index < elements.size(); index += channels )
			{
				const auto alpha = elements[index + channels - 1];

				for ( size_t channel = 0; channel + 1 < channels; ++channel )
				{
					if constexpr ( std::is_same_v< data_t, uint8_t > )
					{
						elements[index + channel] = static_cast< uint8_t >(static_cast< uint32_t >(elements[index + channel]) * alpha / 255U);
					}
					else
					{
						elements[index + channel] *= alpha;
					}
				}
			}
		}

		return true;
	}

	namespace FileIO
	{
		inline constexpr auto ClassId{"PixelFactory::FileIO"};

		/**
		 * @brief The largest JPEG and WebP files read(), refused before they are read: their codecs read the file whole
		 * before decoding it. 1 GiB: a quarter of the largest pixmap (Pixmap::MaxElements bytes), far beyond any photograph.
		 * The other formats are read in pieces, bounded by the pixmap their header declares, itself checked against the file.
		 */
		inline constexpr uint64_t MaxJPEGFileBytes{uint64_t{1} << 30};
		inline constexpr uint64_t MaxWebPFileBytes{uint64_t{1} << 30};

		/**
		 * @brief Reads an image file, chosen by its extension in any letter case, then applies the read options.
		 * @note 8-bit pixmaps: jpg, jpeg, png, tga, webp, tif, tiff, hdr. Float pixmaps: hdr only. A picture past
		 * options.maxPixels (or past what options.account has left) is refused from its header, naming the file.
		 * @return False after one message; the pixmap is then unusable. A read the options' stop token cancelled says so
		 * in one Info message naming the file. Any thread.
		 */
		template< PixelElement data_t, typename dimension_t >
		bool
		read (const std::filesystem::path & filepath, Pixmap< data_t, dimension_t > & pixmap, const ReadOptions & options = {})
		{
			const auto pathText = filepath.string();

			if ( !IO::fileExists(filepath) )
			{
				Logging::log(Severity::Error, ClassId, "PixelFactory::FileIO::read(), the file '" + pathText + "' doesn't exist !");

				return false;
			}

			IO::FileStream stream{filepath, IO::FileStream::Mode::Read};

			if ( !stream.isOpen() )
			{
				Logging::log(Severity::Error, ClassId, "PixelFactory::FileIO::read(), unable to open '" + pathText + "' !");

				return false;
			}

			const auto extension = IO::getFileExtension(filepath, true);

			const auto decode = [&] (auto && codec) {
				codec.setBudget({options.maxPixels, options.account, pathText});
				codec.setStopToken(options.stopToken);

				if ( !codec.readStream(stream, pixmap) )
				{
					/* A read given up because its load was asked to stop is no fault of the file. */
					if ( options.stopToken.stop_requested() )
					{
						Logging::log(Severity::Info, ClassId, "PixelFactory::FileIO::read(), the read of '" + pathText + "' is cancelled: its load was asked to stop.");
					}

					return false;
				}

				return applyReadOptions(pixmap, options);
			};

			const auto refuse = [] (const char * format) {
				Logging::log(Severity::Error, ClassId, std::string{"PixelFactory::FileIO::read(), "} + format + " requires an 8-bit pixmap !");

				return false;
			};

			if constexpr ( std::is_same_v< data_t, uint8_t > )
			{
				if ( extension == "jpg" || extension == "jpeg" )
				{
					return IO::withinReadLimit(filepath, stream.size(), {"JPEG file", MaxJPEGFileBytes}, ClassId) && decode(FileFormatJpeg< data_t, dimension_t >{});
				}

				if ( extension == "png" )
				{
					return decode(FileFormatPNG< data_t, dimension_t >{});
				}

				if ( extension == "tga" )
				{
					return decode(FileFormatTarga< data_t, dimension_t >{});
				}

				if ( extension == "webp" )
				{
					return IO::withinReadLimit(filepath, stream.size(), {"WebP file", MaxWebPFileBytes}, ClassId) && decode(FileFormatWebP< data_t, dimension_t >{});
				}

				if ( extension == "tif" || extension == "tiff" )
				{
					return decode(FileFormatTIFF< data_t, dimension_t >{});
				}
			}
			else
			{
				if ( extension == "jpg" || extension == "jpeg" )
				{
					return refuse("JPEG");
				}

				if ( extension == "png" )
				{
					return refuse("PNG");
				}

				if ( extension == "tga" )
				{
					return refuse("Targa");
				}

				if ( extension == "webp" )
				{
					return refuse("WebP");
				}

				if ( extension == "tif" || extension == "tiff" )
				{
					return refuse("TIFF");
				}
			}

			if ( extension == "hdr" )
			{
				return decode(FileFormatHDR< data_t, dimension_t >{});
			}

			Logging::log(Severity::Error, ClassId, "PixelFactory::FileIO::read(), the file '" + pathText + "' format is not handled !");

			return false;
		}

		/**
		 * @brief Encodes an 8-bit pixmap by the file's extension (jpg, jpeg, png, tga, webp, hdr) and replaces the file
		 * in one rename, so a reader sees the old file or the whole new one.
		 * @param overwrite False refuses an existing file, before encoding and again when the new file takes its name
		 * (a file that appeared meanwhile is never replaced).
		 * @return False after a message; the target is then untouched. Any thread.
		 */
		template< typename dimension_t >
		bool
		write (const Pixmap< uint8_t, dimension_t > & pixmap, const std::filesystem::path & filepath, bool overwrite = false, const WriteOptions & options = {})
		{
			const auto pathText = filepath.string();

			if ( !overwrite && IO::fileExists(filepath) )
			{
				Logging::log(Severity::Error, ClassId, "PixelFactory::FileIO::write(), the file '" + pathText + "' already exists !");

				return false;
			}

			std::vector< std::byte > bytes;
			IO::MemoryStream stream{bytes};
			const auto extension = IO::getFileExtension(filepath, true);

			const auto encode = [&] (const auto & codec) {
				if ( !codec.writeStream(stream, pixmap, options) )
				{
					return false;
				}

				return overwrite ? IO::filePutContentsAside(filepath, bytes, false) : IO::filePutContentsNew(filepath, bytes);
			};

			if ( extension == "jpg" || extension == "jpeg" )
			{
				return encode(FileFormatJpeg< uint8_t, dimension_t >{});
			}

			if ( extension == "png" )
			{
				return encode(FileFormatPNG< uint8_t, dimension_t >{});
			}

			if ( extension == "tga" )
			{
				return encode(FileFormatTarga< uint8_t, dimension_t >{});
			}

			if ( extension == "webp" )
			{
				return encode(FileFormatWebP< uint8_t, dimension_t >{});
			}

			if ( extension == "hdr" )
			{
				return encode(FileFormatHDR< uint8_t, dimension_t >{});
			}

			Logging::log(Severity::Error, ClassId, "PixelFactory::FileIO::write(), the file '" + pathText + "' format is not handled !");

			return false;
		}
	}

	namespace StreamIO
	{
		inline constexpr auto ClassId{"PixelFactory::StreamIO"};

		/**
		 * @brief Decodes an image held in memory (Targa, PNG, JPEG or WebP; no copy of the bytes), then applies the read options.
		 * @param source What holds the picture, named by a refusal past the budget of the options (may be empty).
		 * @return False after a message for an empty buffer, an unhandled format, a picture past the budget or a decoding failure. Any thread.
		 */
		template< typename dimension_t >
		bool
		read (const void * data, size_t size, typename Pixmap< uint8_t, dimension_t >::Format format, Pixmap< uint8_t, dimension_t > & pixmap, const ReadOptions & options = {}, std::string_view source = {})
		{
			using Format = typename Pixmap< uint8_t, dimension_t >::Format;

			if ( data == nullptr || size == 0 )
			{
				Logging::log(Severity::Error, ClassId, "PixelFactory::StreamIO::read(), empty input buffer !");

				return false;
			}

			IO::MemoryStream stream{static_cast< const std::byte * >(data), size};

			const auto decode = [&] (auto && codec) {
				codec.setBudget({options.maxPixels, options.account, std::string{source}});

				if ( !codec.readStream(stream, pixmap) )
				{
					return false;
				}

				return applyReadOptions(pixmap, options);
			};

			switch ( format )
			{
				case Format::Targa :
					return decode(FileFormatTarga< uint8_t, dimension_t >{});

				case Format::PNG :
					return decode(FileFormatPNG< uint8_t, dimension_t >{});

				case Format::Jpeg :
					return decode(FileFormatJpeg< uint8_t, dimension_t >{});

				case Format::WebP :
					return decode(FileFormatWebP< uint8_t, dimension_t >{});

				default :
					break;
			}

			Logging::log(Severity::Error, ClassId, "PixelFactory::StreamIO::read(), unhandled format !");

			return false;
		}
	}
}
