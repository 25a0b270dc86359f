#pragma once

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
}
