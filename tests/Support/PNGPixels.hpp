#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

/* The pixels of a PNG the engine wrote, read by another program than the engine (ImageMagick). */
namespace Ovl::Tests
{
	/** @brief The 8-bit RGB pixels of a PNG, row by row from the top, read back by ImageMagick; empty, with a failure, when it cannot. */
	[[nodiscard]]
	inline std::vector< uint8_t >
	readRGB (const std::string & path, uint32_t width, uint32_t height)
	{
		const ScratchDirectory scratch;
		const auto raw = scratch / "pixels.rgb";

		if ( runTool({"convert", path, "-depth", "8", "rgb:" + raw.string()}) != 0 )
		{
			ADD_FAILURE() << "ImageMagick could not read " << path;

			return {};
		}

		const auto bytes = ScratchDirectory::read(raw);

		if ( bytes.size() != static_cast< size_t >(width) * height * 3 )
		{
			ADD_FAILURE() << path << " is not a " << width << "x" << height << " image";

			return {};
		}

		return {bytes.begin(), bytes.end()};
	}

	/** @brief The mean of each channel over the 3 × 3 pixels around (column, row) of RGB pixels of a square frame, clamped to its edges. */
	[[nodiscard]]
	inline std::array< double, 3 >
	meanAround (const std::vector< uint8_t > & pixels, uint32_t frameSize, float column, float row)
	{
		std::array< double, 3 > mean{};
		const auto last = static_cast< int >(frameSize) - 1;

		for ( int dy = -1; dy <= 1; ++dy )
		{
			for ( int dx = -1; dx <= 1; ++dx )
			{
				const auto x = static_cast< size_t >(std::clamp(static_cast< int >(column) + dx, 0, last));
				const auto y = static_cast< size_t >(std::clamp(static_cast< int >(row) + dy, 0, last));

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					mean[channel] += pixels[(y * frameSize + x) * 3 + channel] / 9.0;
				}
			}
		}

		return mean;
	}
}
