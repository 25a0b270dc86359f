#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Support/ExternalTool.hpp"

/* Test pictures for the texture compressor and the mip chains: ImageMagick's built-in photographs and a normal map made
 * from a smooth height field. */
namespace Ovl::Tests::TextureImages
{
	using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;

	/** @brief An ImageMagick source, the name it is reported under and the BC7 quality it must keep (PSNR of RGB, dB). */
	struct Photograph
	{
		const char * name;
		std::vector< std::string > source;
		double minimumPSNR;
	};

	/**
	 * @brief Photo-like pictures ImageMagick carries, and its plasma fractal with a fixed seed: per-texel noise, which
	 * no BC7 encoder keeps at 40 dB (bc7enc at its highest quality stays below 40 dB on it too), so it must keep 38.
	 */
	inline std::vector< Photograph >
	photographs ()
	{
		return {
			{"rose", {"rose:"}, 40.0},
			{"wizard", {"wizard:"}, 40.0},
			{"logo", {"logo:"}, 40.0},
			{"plasma", {"-seed", "7", "-size", "320x320", "plasma:fractal"}, 38.0}
		};
	}

	/**
	 * @brief Renders an ImageMagick source resized to width × height as RGBA8 into a pixmap through a raw file in the
	 * directory; an empty pixmap when ImageMagick fails.
	 */
	inline Pixmap
	render (const std::vector< std::string > & source, uint32_t width, uint32_t height, const std::filesystem::path & directory)
	{
		const auto raw = directory / ("picture-" + std::to_string(width) + "x" + std::to_string(height) + ".rgba");
		std::vector< std::string > arguments{"convert"};
		arguments.insert(arguments.end(), source.begin(), source.end());
		arguments.insert(arguments.end(), {"-resize", std::to_string(width) + "x" + std::to_string(height) + "!", "-alpha", "opaque", "-depth", "8", "rgba:" + raw.string()});

		Pixmap pixmap;

		if ( runTool(arguments) != 0 )
		{
			return pixmap;
		}

		std::ifstream file{raw, std::ios::binary};
		const std::vector< uint8_t > bytes{std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{}};
		std::filesystem::remove(raw);

		static_cast< void >(pixmap.initialize(width, height, Base::PixelFactory::ChannelMode::RGBA, bytes));

		return pixmap;
	}

	/**
	 * @brief A tangent-space normal map (RGB from [−1, 1], alpha 255) of a smooth height field: a few overlapping waves and
	 * bumps, its normals from central differences with wrap-around.
	 */
	inline Pixmap
	normalMap (uint32_t size, float strength = 6.0F)
	{
		std::vector< float > heights(static_cast< size_t >(size) * size);
		const float pi = 3.14159265F;

		for ( uint32_t y = 0; y < size; ++y )
		{
			for ( uint32_t x = 0; x < size; ++x )
			{
				const float u = static_cast< float >(x) / static_cast< float >(size);
				const float v = static_cast< float >(y) / static_cast< float >(size);

				heights[static_cast< size_t >(y) * size + x] =
					0.50F * std::sin(2.0F * pi * (2.0F * u + v)) +
					0.30F * std::cos(2.0F * pi * (3.0F * v - u)) +
					0.15F * std::sin(2.0F * pi * 7.0F * u) * std::cos(2.0F * pi * 5.0F * v) +
					0.05F * std::sin(2.0F * pi * (11.0F * u + 13.0F * v));
			}
		}

		std::vector< uint8_t > bytes(static_cast< size_t >(size) * size * 4);

		const auto heightAt = [&] (int64_t x, int64_t y) {
			const auto side = static_cast< int64_t >(size);

			return heights[static_cast< size_t >(((y % side + side) % side) * side + (x % side + side) % side)];
		};

		for ( uint32_t y = 0; y < size; ++y )
		{
			for ( uint32_t x = 0; x < size; ++x )
			{
				const float dx = (heightAt(x + 1, y) - heightAt(static_cast< int64_t >(x) - 1, y)) * strength;
				const float dy = (heightAt(x, y + 1) - heightAt(x, static_cast< int64_t >(y) - 1)) * strength;
				const float length = std::sqrt(dx * dx + dy * dy + 1.0F);
				const float normal[3]{-dx / length, -dy / length, 1.0F / length};
				auto * texel = &bytes[(static_cast< size_t >(y) * size + x) * 4];

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					texel[channel] = static_cast< uint8_t >(std::lround(std::clamp((normal[channel] + 1.0F) * 0.5F * 255.0F, 0.0F, 255.0F)));
				}

				texel[3] = 255;
			}
		}

		Pixmap pixmap;
		static_cast< void >(pixmap.initialize(size, size, Base::PixelFactory::ChannelMode::RGBA, bytes));

		return pixmap;
	}
}
