/*
 * Reads binary Netpbm images into interleaved 8-bit samples and writes such samples back to disk.
 * The reader loads the whole file, then moves a single cursor through it: header tokens first, one
 * separator byte, then the raster, whose size is checked before any sample is stored. An unknown
 * magic or a short raster gives a default image, which valid() rejects. The writer picks the
 * format from the depth alone and declares a maximum of 255.
 */
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace Ovl::Tests
{
	/** @brief An image read from a Netpbm file (P4, P5, P6 or P7); 16-bit samples are rounded to 8 bits, smaller ranges scaled. */
	struct NetpbmImage
	{
		uint32_t width{0};
		uint32_t height{0};
		uint32_t depth{0};
		// For P5, P6 and P7 this keeps the maximum from the header, even though the samples have
		// been converted to 8 bits.
		uint32_t maxValue{0};
		std::string tupleType;
		std::vector< uint8_t > samples;

		// The cast makes the whole product size_t arithmetic rather than 32-bit.
		[[nodiscard]] bool valid () const noexcept { return width > 0 && height > 0 && depth > 0 && samples.size() == static_cast< size_t >(width) * height * depth; }
	};

	/** @brief Reads a binary Netpbm file written by a reference tool; an invalid image when it cannot. */
	inline
	NetpbmImage
	readNetpbm (const std::filesystem::path & path)
	{
		// A file that fails to open yields no bytes, so the magic is empty and matches no format.
		std::ifstream file{path, std::ios::binary};
		const std::string bytes{std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{}};
		NetpbmImage image;
		size_t cursor = 0;

		const auto skipSpaceAndComments = [&] {
			while ( cursor < bytes.size() )
			{
				if ( bytes[cursor] == '#' )
				{
					while ( cursor < bytes.size() && bytes[cursor] != '\n' )
					{
						++cursor;
					}
				}
				else if ( std::isspace(static_cast< unsigned char >(bytes[cursor])) != 0 )
				{
					++cursor;
				}
				else
				{
					break;
				}
			}
		};

		// Stops on the whitespace after the token without consuming it. The raster start relies on
		// this: raster bytes may look like spaces or '#', so only one byte may be skipped there.
		const auto token = [&] {
			skipSpaceAndComments();
			const auto start = cursor;
			while ( cursor < bytes.size() && std::isspace(static_cast< unsigned char >(bytes[cursor])) == 0 )
			{
				++cursor;
			}
			return bytes.substr(start, cursor - start);
		};

		const auto magic = token();

		if ( magic == "P4" )
		{
			/* A bitmap: rows padded to whole bytes, a set bit is black. */
			image.depth = 1;
			image.maxValue = 255;
			image.width = static_cast< uint32_t >(std::stoul(token()));
			image.height = static_cast< uint32_t >(std::stoul(token()));
			++cursor;

			// Width 10 gives 2 bytes per row; pixel x = 9 is then bit 6 of the second byte, as the
			// highest bit comes first.
			const size_t rowBytes = (image.width + 7) / 8;
			if ( cursor + rowBytes * image.height > bytes.size() )
			{
				return {};
			}

			image.samples.resize(static_cast< size_t >(image.width) * image.height);
			for ( size_t y = 0; y < image.height; ++y )
			{
				for ( size_t x = 0; x < image.width; ++x )
				{
					const auto byte = static_cast< uint8_t >(bytes[cursor + y * rowBytes + x / 8]);
					image.samples[y * image.width + x] = ((byte >> (7 - x % 8)) & 1U) != 0 ? 0 : 255;
				}
			}

			return image;
		}

		if ( magic == "P5" || magic == "P6" )
		{
			image.depth = magic == "P5" ? 1 : 3;
			image.width = static_cast< uint32_t >(std::stoul(token()));
			image.height = static_cast< uint32_t >(std::stoul(token()));
			image.maxValue = static_cast< uint32_t >(std::stoul(token()));
		}
		else if ( magic == "P7" )
		{
			// Header lines may come in any order, and an unrecognised word is passed over. The
			// cursor test ends the loop when ENDHDR is absent.
			for ( auto key = token(); key != "ENDHDR" && cursor < bytes.size(); key = token() )
			{
				if ( key == "WIDTH" ) image.width = static_cast< uint32_t >(std::stoul(token()));
				else if ( key == "HEIGHT" ) image.height = static_cast< uint32_t >(std::stoul(token()));
				else if ( key == "DEPTH" ) image.depth = static_cast< uint32_t >(std::stoul(token()));
				else if ( key == "MAXVAL" ) image.maxValue = static_cast< uint32_t >(std::stoul(token()));
				else if ( key == "TUPLTYPE" ) image.tupleType = token();
			}
		}
		else
		{
			return {};
		}

		/* One whitespace byte separates the header from the raster. */
		++cursor;

		const size_t count = static_cast< size_t >(image.width) * image.height * image.depth;
		const size_t bytesPerSample = image.maxValue > 255 ? 2 : 1;

		if ( cursor + count * bytesPerSample > bytes.size() )
		{
			return {};
		}

		image.samples.resize(count);
		for ( size_t index = 0; index < count; ++index )
		{
			/* 16-bit samples are big-endian, rounded to 8 bits as the reference decoders do. Smaller ranges are scaled to 0..255. */
			const auto sample = static_cast< uint8_t >(bytes[cursor + index * bytesPerSample]);

			if ( bytesPerSample == 2 )
			{
				const auto wide = (static_cast< uint32_t >(sample) << 8) | static_cast< uint8_t >(bytes[cursor + index * bytesPerSample + 1]);
				// Adding half the divisor rounds to nearest: 200 becomes 83767 / 65535 = 1, where
				// truncation would give 0. The largest sum still fits 32 bits.
				image.samples[index] = static_cast< uint8_t >((wide * 255U + 32767U) / 65535U);
			}
			else
			{
				// Scaling truncates: sample 10 of maximum 31 becomes 2550 / 31 = 82. A maximum of
				// 0 skips the division.
				image.samples[index] = image.maxValue < 255 && image.maxValue > 0 ? static_cast< uint8_t >(sample * 255U / image.maxValue) : sample;
			}
		}

		return image;
	}

	/** @brief Writes a P6 (3 channels), P5 (1 channel) or P7 RGB_ALPHA / GRAYSCALE_ALPHA file. */
	inline
	bool
	writeNetpbm (const std::filesystem::path & path, uint32_t width, uint32_t height, uint32_t depth, const std::vector< uint8_t > & samples)
	{
		std::ofstream file{path, std::ios::binary};
		std::ostringstream header;

		switch ( depth )
		{
			case 1 : header << "P5\n" << width << ' ' << height << "\n255\n"; break;
			case 3 : header << "P6\n" << width << ' ' << height << "\n255\n"; break;
			// P5 and P6 fix the channel count at 1 and 3, so images with alpha need P7.
			case 2 :
			case 4 :
				header << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH " << depth << "\nMAXVAL 255\nTUPLTYPE "
					   << (depth == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") << "\nENDHDR\n";
				break;
			default : return false;
		}

		const auto text = header.str();
		// The header's final newline is the one separator byte the reader skips. Samples follow
		// unchecked, so the caller must pass width * height * depth of them.
		file.write(text.data(), static_cast< std::streamsize >(text.size()));
		file.write(reinterpret_cast< const char * >(samples.data()), static_cast< std::streamsize >(samples.size()));

		return file.good();
	}
}
