#pragma once

/* What the outline suites share: the screen read back as colours and its comparison with a CPU reference. */

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Tests::SelectionOutlineTesting
{
	using Colour = std::array< float, 3 >;

	/** @brief The RGB pixels of a square target's first layer, row 0 first, in 0 to 1; empty (a test failure) when it cannot be read. */
	[[nodiscard]]
	inline std::vector< Colour >
	capturedColours (const Graphics::RenderTarget::Abstract & target, Vulkan::TransferManager & transferManager, uint32_t size)
	{
		Graphics::RenderTarget::Abstract::CapturePixmaps pixmaps;

		if ( !target.capture(transferManager, 0, false, false, false, pixmaps) )
		{
			ADD_FAILURE() << "the frame could not be read back";

			return {};
		}

		std::vector< Colour > pixels;
		pixels.reserve(static_cast< size_t >(size) * size);

		for ( uint32_t y = 0; y < size; ++y )
		{
			for ( uint32_t x = 0; x < size; ++x )
			{
				const auto * rgb = pixmaps[0].row(y) + static_cast< size_t >(x) * 3;
				pixels.push_back({rgb[0] / 255.0F, rgb[1] / 255.0F, rgb[2] / 255.0F});
			}
		}

		return pixels;
	}

	/** @brief Every pixel of a square image against the reference within two steps of 8 bits (blending rounds); the first misses named. */
	inline void
	expectImage (const std::vector< Colour > & actual, const std::vector< Colour > & expected, uint32_t size)
	{
		ASSERT_EQ(actual.size(), expected.size());

		size_t misses = 0;

		for ( size_t index = 0; index < actual.size(); ++index )
		{
			for ( size_t channel = 0; channel < 3; ++channel )
			{
				if ( std::abs(actual[index][channel] - expected[index][channel]) > 2.0F / 255.0F && ++misses <= 8 )
				{
					ADD_FAILURE() << "pixel (" << index % size << ", " << index / size << ") channel " << channel << ": " << actual[index][channel] * 255.0F << " instead of " << expected[index][channel] * 255.0F;
				}
			}
		}

		EXPECT_EQ(misses, 0U);
	}
}
