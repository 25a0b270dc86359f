#pragma once

#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "Base/PixelFactory/Pixmap.hpp"

/*
 * Portable float maps (PFM, "PF": three 32-bit floats a pixel, the rows from the bottom up, little-endian when the
 * scale is negative): the lossless float format of the stored reference images. The alpha of an RGBA image is not
 * kept; a map read back has an opaque alpha (1).
 */
namespace Ovl::Tests
{
	using FloatMap = Base::PixelFactory::Pixmap< float >;

	/** @brief The PFM bytes of an RGBA float image (alpha dropped), little-endian, scale -1; empty for an image that is not RGBA. */
	[[nodiscard]]
	inline std::string
	encodePFM (const FloatMap & image)
	{
		if ( !image.isValid() || image.channelMode() != Base::PixelFactory::ChannelMode::RGBA )
		{
			return {};
		}

		static_assert(std::endian::native == std::endian::little);

		std::string bytes = "PF\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n-1.0\n";
		const auto header = bytes.size();
		bytes.resize(header + static_cast< size_t >(image.width()) * image.height() * 3 * sizeof(float));
		auto * cursor = bytes.data() + header;

		for ( uint32_t row = image.height(); row-- > 0; )
		{
			for ( uint32_t x = 0; x < image.width(); ++x )
			{
				std::memcpy(cursor, image.data().data() + (static_cast< size_t >(row) * image.width() + x) * 4, 3 * sizeof(float));
				cursor += 3 * sizeof(float);
			}
		}

		return bytes;
	}

	/**
	 * @brief An RGBA float image (alpha 1, top row first) from PFM bytes of either byte order; an empty image, with the
	 * reason in `problem`, for a map that is not "PF" (the one-channel "Pf" included), is cut short or has bytes past its end.
	 */
	[[nodiscard]]
	inline FloatMap
	decodePFM (std::string_view bytes, std::string & problem)
	{
		/* The header: three tokens after the magic, each ended by one white-space character (the last one by a newline). */
		size_t cursor = 0;
		const auto token = [&] {
			while ( cursor < bytes.size() && std::isspace(static_cast< unsigned char >(bytes[cursor])) != 0 )
			{
				++cursor;
			}

			const auto start = cursor;

			while ( cursor < bytes.size() && std::isspace(static_cast< unsigned char >(bytes[cursor])) == 0 )
			{
				++cursor;
			}

			return std::string{bytes.substr(start, cursor - start)};
		};

		if ( token() != "PF" )
		{
			problem = "not a three-channel portable float map (no \"PF\" magic)";

			return {};
		}

		uint32_t width = 0;
		uint32_t height = 0;
		double scale = 0.0;
		/* One token after the other: the operands of a + are not read in order. */
		std::string fields = token();
		fields += " " + token();
		fields += " " + token();
		std::istringstream header{fields};
		header.imbue(std::locale::classic());

		if ( !(header >> width >> height >> scale) || width == 0 || height == 0 || scale == 0.0 || !std::isfinite(scale) || cursor >= bytes.size() )
		{
			problem = "the header does not give a size and a non-zero scale";

			return {};
		}

		++cursor;

		const auto payload = static_cast< uint64_t >(width) * height * 3 * sizeof(float);

		if ( bytes.size() - cursor != payload )
		{
			problem = "the map holds " + std::to_string(bytes.size() - cursor) + " bytes of texels, not the " + std::to_string(payload) + " of " + std::to_string(width) + "x" + std::to_string(height);

			return {};
		}

		FloatMap image{width, height, Base::PixelFactory::ChannelMode::RGBA};
		const bool swapped = scale > 0.0;

		for ( uint32_t row = 0; row < height; ++row )
		{
			/* The first row of the file is the bottom one. */
			const auto * source = bytes.data() + cursor + static_cast< size_t >(height - 1 - row) * width * 3 * sizeof(float);

			for ( uint32_t x = 0; x < width; ++x )
			{
				for ( size_t channel = 0; channel < 3; ++channel )
				{
					uint32_t word = 0;
					std::memcpy(&word, source + (static_cast< size_t >(x) * 3 + channel) * sizeof(float), sizeof(word));
					image.data()[(static_cast< size_t >(row) * width + x) * 4 + channel] = std::bit_cast< float >(swapped ? __builtin_bswap32(word) : word);
				}
			}
		}

		return image;
	}
}
