#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Logging.hpp"
#include "FileFormatInterface.hpp"

namespace Ovl::Base::PixelFactory
{
	namespace Internal
	{
		/** @brief Reading and parsing helpers of the Radiance RGBE format, shared by both element types. */
		struct RadianceRGBE final
		{
			/** @brief The longest header line kept; the rest of a longer physical line is read as the next line. */
			static constexpr size_t MaxLineLength{256};

			/**
			 * @brief Reads bytes up to a line feed (not kept) or the end of the stream, at most MaxLineLength characters.
			 * @return The characters read, possibly none at the end of the stream.
			 */
			static std::string
			readLine (IO::ByteStream & stream)
			{
				std::string line;
				char character = 0;

				while ( line.size() < MaxLineLength && stream.read(&character, 1) )
				{
					if ( character == '\n' )
					{
						break;
					}

					line.push_back(character);
				}

				return line;
			}

			/** @brief Parses "-Y height +X width" (blanks optional); the pair (height, width), or nothing. */
			[[nodiscard]]
			static std::optional< std::pair< uint64_t, uint64_t > >
			parseResolutionLine (std::string_view line) noexcept
			{
				size_t cursor = 0;

				const auto skipBlanks = [&] {
					while ( cursor < line.size() && (line[cursor] == ' ' || line[cursor] == '\t' || line[cursor] == '\r' || line[cursor] == '\n') )
					{
						++cursor;
					}
				};

				const auto expect = [&] (std::string_view marker) {
					skipBlanks();

					if ( line.substr(cursor, marker.size()) != marker )
					{
						return false;
					}

					cursor += marker.size();

					return true;
				};

				const auto number = [&] () -> std::optional< uint64_t > {
					skipBlanks();

					uint64_t value = 0;
					const auto start = cursor;

					while ( cursor < line.size() && line[cursor] >= '0' && line[cursor] <= '9' )
					{
						const auto digit = static_cast< uint64_t >(line[cursor] - '0');

						if ( value > (std::numeric_limits< uint64_t >::max() - digit) / 10 )
						{
							return std::nullopt;
						}

						value = value * 10 + digit;
						++cursor;
					}

					if ( cursor == start )
					{
						return std::nullopt;
					}

					return value;
				};

				if ( !expect("-Y") )
				{
					return std::nullopt;
				}

				const auto height = number();

				if ( !height || !expect("+X") )
				{
					return std::nullopt;
				}

				const auto width = number();

				if ( !width )
				{
					return std::nullopt;
				}

				return std::make_pair(*height, *width);
			}

			/**
			 * @brief Reads one scanline in the new run-length, old run-length or flat form.
			 * @param buffer Receives width × 4 bytes: red, green, blue mantissas and the exponent of each pixel.
			 * @return False on a short read or a packet that would run past the width.
			 */
			static bool
			readScanline (IO::ByteStream & stream, std::vector< uint8_t > & buffer, uint32_t width)
			{
				buffer.resize(static_cast< size_t >(width) * 4);

				uint8_t first[4];

				if ( width == 0 || !stream.read(first, 4) )
				{
					return false;
				}

				if ( first[0] == 2 && first[1] == 2 && width >= 8 && width <= 32767 && ((static_cast< uint32_t >(first[2]) << 8) | first[3]) == width )
				{
					for ( size_t component = 0; component < 4; ++component )
					{
						size_t position = 0;

						while ( position < width )
						{
							uint8_t count = 0;

							if ( !stream.read(&count, 1) || count == 0 )
							{
								return false;
							}

							if ( count <= 128 )
							{
								if ( position + count > width )
								{
									return false;
								}

								uint8_t literals[128];

								if ( !stream.read(literals, count) )
								{
									return false;
								}

								for ( size_t index = 0; index < count; ++index, ++position )
								{
									buffer[position * 4 + component] = literals[index];
								}
							}
							else
							{
								const size_t run = count - 128U;
								uint8_t value = 0;

								if ( position + run > width || !stream.read(&value, 1) )
								{
									return false;
								}

								for ( size_t index = 0; index < run; ++index, ++position )
								{
									buffer[position * 4 + component] = value;
								}
							}
						}
					}

					return true;
				}

				std::memcpy(buffer.data(), first, 4);

				uint32_t shift = 0;
				uint64_t position = 1;

				while ( position < width )
				{
					uint8_t pixel[4];

					if ( !stream.read(pixel, 4) )
					{
						return false;
					}

					if ( pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1 )
					{
						if ( shift > 24 )
						{
							return false;
						}

						const uint64_t count = static_cast< uint64_t >(pixel[3]) << shift;

						if ( position + count > width )
						{
							return false;
						}

						for ( uint64_t index = 0; index < count; ++index, ++position )
						{
							std::memcpy(&buffer[position * 4], &buffer[(position - 1) * 4], 4);
						}

						shift += 8;
					}
					else
					{
						std::memcpy(&buffer[position * 4], pixel, 4);
						shift = 0;
						++position;
					}
				}

				return true;
			}

			/** @brief The radiance of one mantissa under an exponent byte (0 is black). */
			[[nodiscard]]
			static float
			decode (uint8_t mantissa, uint8_t exponent) noexcept
			{
				if ( exponent == 0 )
				{
					return 0.0F;
				}

				return std::ldexp(static_cast< float >(mantissa) + 0.5F, static_cast< int >(exponent) - 136);
			}

			/** @brief Encodes three non-negative channel values as mantissas and a shared exponent. */
			static void
			encode (float red, float green, float blue, uint8_t * pixel) noexcept
			{
				const auto value = std::max({red, green, blue});

				if ( !(value >= 1e-32F) )
				{
					pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;

					return;
				}

				int exponent = 0;
				const auto mantissa = std::frexp(value, &exponent);

				/* Beyond the largest exponent byte (and for infinity) the brightest value is written. */
				if ( !std::isfinite(value) || exponent > 127 )
				{
					pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;

					return;
				}

				const auto scale = mantissa * 256.0F / value;

				pixel[0] = static_cast< uint8_t >(std::max(red, 0.0F) * scale);
				pixel[1] = static_cast< uint8_t >(std::max(green, 0.0F) * scale);
				pixel[2] = static_cast< uint8_t >(std::max(blue, 0.0F) * scale);
				pixel[3] = static_cast< uint8_t >(exponent + 128);
			}
		};
	}

	/**
	 * @brief Radiance RGBE images (extension "hdr"): float pixmaps hold linear radiance; 8-bit pixmaps hold
	 * trunc(min(value, 1) × 255) per channel. Always read as RGB; written from RGB or RGBA (alpha dropped).
	 * @note Stateless; any thread, one stream and pixmap per call.
	 */
	template< PixelElement data_t, typename dimension_t = uint32_t >
	class FileFormatHDR final : public FileFormatInterface< data_t, dimension_t >
	{
		public:

			static constexpr auto ClassId{"PixelFactory::FileFormatHDR"};

			/** @brief Decodes a Radiance stream; a failed scanline leaves the rows decoded so far. */
			bool
			readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap) override
			{
				using Internal::RadianceRGBE;

				const auto magic = RadianceRGBE::readLine(stream);

				if ( magic.size() < 2 || magic.compare(0, 2, "#?") != 0 )
				{
					return fail("FileFormatHDR::readStream(), invalid magic (expected '#?RADIANCE' or '#?RGBE') !");
				}

				bool formatFound = false;

				for ( ;; )
				{
					const auto line = RadianceRGBE::readLine(stream);

					if ( line.empty() )
					{
						break;
					}

					if ( line.starts_with("FORMAT=") )
					{
						if ( line != "FORMAT=32-bit_rle_rgbe" )
						{
							return fail("FileFormatHDR::readStream(), unsupported format '" + line + "' !");
						}

						formatFound = true;
					}
				}

				if ( !formatFound )
				{
					return fail("FileFormatHDR::readStream(), no 'FORMAT=32-bit_rle_rgbe' declaration !");
				}

				const auto resolutionLine = RadianceRGBE::readLine(stream);
				const auto resolution = RadianceRGBE::parseResolutionLine(resolutionLine);

				if ( !resolution || resolution->first == 0 || resolution->second == 0 )
				{
					return fail("FileFormatHDR::readStream(), unsupported resolution line '" + resolutionLine + "' (expected '-Y h +X w') !");
				}

				if ( resolution->first > std::numeric_limits< uint32_t >::max() || resolution->second > std::numeric_limits< uint32_t >::max() )
				{
					return fail("FileFormatHDR::readStream(), resolution line '" + resolutionLine + "' exceeds the pixmap dimension type !");
				}

				const auto height = static_cast< uint32_t >(resolution->first);
				const auto width = static_cast< uint32_t >(resolution->second);
				const auto position = std::max< int64_t >(stream.tell(), 0);
				const auto size = stream.size();
				const uint64_t remaining = static_cast< uint64_t >(position) >= size ? 0 : size - static_cast< uint64_t >(position);
				const uint64_t pixels = static_cast< uint64_t >(width) * height;

				/* Every scanline costs at least 4 bytes; 128 pixels per byte is more than any encoding reaches. */
				if ( remaining < std::numeric_limits< uint64_t >::max() / 128 && remaining * 128 < pixels )
				{
					return fail("FileFormatHDR::readStream(), declared resolution " + std::to_string(width) + "x" + std::to_string(height) +
						" exceeds the stream payload (" + std::to_string(remaining) + " bytes) !");
				}

				if ( !this->admits(ClassId, width, height) )
				{
					return false;
				}

				if ( !pixmap.initialize(width, height, ChannelMode::RGB) )
				{
					return fail("FileFormatHDR::readStream(), unable to initialize the pixmap !");
				}

				std::vector< uint8_t > scanline;

				for ( uint32_t y = 0; y < height; ++y )
				{
					if ( this->stopRequested() )
					{
						return false;
					}

					if ( !RadianceRGBE::readScanline(stream, scanline, width) )
					{
						return fail("FileFormatHDR::readStream(), unable to read the scanline " + std::to_string(y) + " !");
					}

					auto * row = pixmap.row(y);

					for ( size_t x = 0; x < width; ++x )
					{
						const auto * pixel = scanline.data() + x * 4;

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							const auto value = RadianceRGBE::decode(pixel[channel], pixel[3]);

							if constexpr ( std::is_same_v< data_t, float > )
							{
								row[x * 3 + channel] = value;
							}
							else
							{
								row[x * 3 + channel] = static_cast< uint8_t >(std::min(value, 1.0F) * 255.0F);
							}
						}
					}
				}

				return true;
			}

			/** @brief Writes an RGB or RGBA pixmap (alpha dropped) as flat scanlines, top row first unless flipped. */
			bool
			writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const override
			{
				if ( !pixmap.isValid() )
				{
					return fail("FileFormatHDR::writeStream(), pixmap parameter is invalid !");
				}

				if ( pixmap.channelMode() != ChannelMode::RGB && pixmap.channelMode() != ChannelMode::RGBA )
				{
					return fail("FileFormatHDR::writeStream(), only RGB/RGBA pixmaps can be written (alpha is dropped) !");
				}

				const auto header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(pixmap.height()) + " +X " + std::to_string(pixmap.width()) + "\n";

				if ( !stream.write(header.data(), header.size()) )
				{
					return fail("FileFormatHDR::writeStream(), unable to write the header !");
				}

				const auto channels = pixmap.channelCount();
				std::vector< uint8_t > scanline(static_cast< size_t >(pixmap.width()) * 4);

				for ( uint32_t index = 0; index < pixmap.height(); ++index )
				{
					const auto * row = pixmap.row(options.flipVertically ? pixmap.height() - 1 - index : index);

					for ( size_t x = 0; x < pixmap.width(); ++x )
					{
						const auto * pixel = row + x * channels;

						if constexpr ( std::is_same_v< data_t, float > )
						{
							Internal::RadianceRGBE::encode(pixel[0], pixel[1], pixel[2], scanline.data() + x * 4);
						}
						else
						{
							Internal::RadianceRGBE::encode(pixel[0] / 255.0F, pixel[1] / 255.0F, pixel[2] / 255.0F, scanline.data() + x * 4);
						}
					}

					if ( !stream.write(scanline.data(), scanline.size()) )
					{
						return fail("FileFormatHDR::writeStream(), unable to write the scanline " + std::to_string(index) + " !");
					}
				}

				return true;
			}

			/** @copydoc Internal::RadianceRGBE::parseResolutionLine */
			[[nodiscard]]
			static std::optional< std::pair< uint64_t, uint64_t > >
			parseResolutionLine (std::string_view line) noexcept
			{
				return Internal::RadianceRGBE::parseResolutionLine(line);
			}

			/** @copydoc Internal::RadianceRGBE::readScanline */
			static bool
			readScanline (IO::ByteStream & stream, std::vector< uint8_t > & buffer, uint32_t width)
			{
				return Internal::RadianceRGBE::readScanline(stream, buffer, width);
			}

		private:

			static bool
			fail (std::string_view message)
			{
				return Internal::codecFailure(ClassId, message);
			}
	};
}
