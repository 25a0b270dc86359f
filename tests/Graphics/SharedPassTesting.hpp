#pragma once

/* What the suites of the post-processor's shared passes share: images made texel by texel, the samplers a generated
 * program declares, the read-back of a target and the tolerance of an RGBA16F one. */

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Support/EffectDrawing.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Tests::SharedPassTesting
{
	using Offscreen::FloatImage;
	using RGBA = std::array< float, 4 >;

	/** @brief An RGBA16F target against a float reference: half a step of a half float, plus the GPU's rounding. */
	inline constexpr Offscreen::FloatTolerance HalfFloatTarget{.absolute = 1e-3F, .relative = 1e-3F};

	/** @brief A width × height RGBA image, each texel from its coordinates. */
	[[nodiscard]]
	inline FloatImage
	imageOf (uint32_t width, uint32_t height, const std::function< RGBA (uint32_t, uint32_t) > & texel)
	{
		FloatImage image{width, height, Base::PixelFactory::ChannelMode::RGBA};

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				const auto value = texel(x, y);
				std::ranges::copy(value, image.data().begin() + static_cast< std::ptrdiff_t >((static_cast< size_t >(y) * width + x) * 4));
			}
		}

		return image;
	}

	/** @brief One texel of an RGBA image (unchecked). */
	[[nodiscard]]
	inline RGBA
	texelOf (const FloatImage & image, uint32_t x, uint32_t y)
	{
		const auto * values = image.data().data() + (static_cast< size_t >(y) * image.width() + x) * 4;

		return {values[0], values[1], values[2], values[3]};
	}

	/** @brief The samplers a program declares in set 0, by name, with their bindings, in the order declared. */
	[[nodiscard]]
	inline std::vector< std::pair< std::string, int > >
	samplerBindings (const std::string & source)
	{
		static const std::regex declaration{R"(layout\(set = 0, binding = (\d+)\) uniform sampler2D (\w+);)"};
		std::vector< std::pair< std::string, int > > bindings;

		for ( auto match = std::sregex_iterator{source.begin(), source.end(), declaration}; match != std::sregex_iterator{}; ++match )
		{
			bindings.emplace_back((*match)[2].str(), std::stoi((*match)[1].str()));
		}

		return bindings;
	}

	/** @brief A target (RGBA16F or RGBA32F, made with the transfer-source usage) read back in the layout it rests in. */
	[[nodiscard]]
	inline FloatImage
	readBack (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue, const Graphics::IntermediateRenderTarget & target)
	{
		return Offscreen::readFloatImage(pool, queue, *target.image(), target.image()->currentLayout());
	}
}
