#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessaline/Generator/PostProcessingDrawing.hpp"

/*
 * The direct effects drawn through the post-processing program on lavapipe, over a frame the test gives, sampled as the
 * post-processor samples the chain's result (linear filtering, clamped to the edge), and the CPU side of their
 * references: the frame as the shaders read it, its bilinear taps and the GLSL functions the formulas use.
 */

namespace Ovl::Tests::DirectEffects
{
	using Colour = std::array< float, 4 >;

	/** @brief The frame the program reads, as floats (the 8-bit values over 255), top row first, and the time it is drawn at. */
	struct Frame
	{
		uint32_t width{0};
		uint32_t height{0};
		std::vector< Colour > texels;
		float time{0.0F};

		/** @brief A texel, its coordinates clamped to the frame. */
		[[nodiscard]]
		Colour
		texel (int64_t x, int64_t y) const
		{
			x = std::clamp< int64_t >(x, 0, width - 1);
			y = std::clamp< int64_t >(y, 0, height - 1);

			return texels[static_cast< size_t >(y) * width + static_cast< size_t >(x)];
		}

		/** @brief The bilinear tap at a texture coordinate, clamped to the edge: what texture() on the chain's input gives. */
		[[nodiscard]]
		Colour
		sample (float u, float v) const
		{
			const float x = u * static_cast< float >(width) - 0.5F;
			const float y = v * static_cast< float >(height) - 0.5F;
			const float x0 = std::floor(x);
			const float y0 = std::floor(y);
			const float fx = x - x0;
			const float fy = y - y0;
			const auto ix = static_cast< int64_t >(x0);
			const auto iy = static_cast< int64_t >(y0);

			Colour result{};
			const auto a = texel(ix, iy);
			const auto b = texel(ix + 1, iy);
			const auto c = texel(ix, iy + 1);
			const auto d = texel(ix + 1, iy + 1);

			for ( size_t channel = 0; channel < 4; ++channel )
			{
				const float top = a[channel] + (b[channel] - a[channel]) * fx;
				const float bottom = c[channel] + (d[channel] - c[channel]) * fx;
				result[channel] = top + (bottom - top) * fy;
			}

			return result;
		}

		/** @brief The texture coordinate of a pixel's centre. */
		[[nodiscard]] float u (uint32_t x) const noexcept { return (static_cast< float >(x) + 0.5F) / static_cast< float >(width); }
		[[nodiscard]] float v (uint32_t y) const noexcept { return (static_cast< float >(y) + 0.5F) / static_cast< float >(height); }
	};

	/* GLSL's functions, on the CPU. */

	[[nodiscard]] inline float fract (float x) noexcept { return x - std::floor(x); }

	[[nodiscard]] inline float glslMod (float x, float y) noexcept { return x - y * std::floor(x / y); }

	[[nodiscard]] inline float clamp01 (float x) noexcept { return std::clamp(x, 0.0F, 1.0F); }

	[[nodiscard]]
	inline float
	smoothstep (float edge0, float edge1, float x) noexcept
	{
		const float t = clamp01((x - edge0) / (edge1 - edge0));

		return t * t * (3.0F - 2.0F * t);
	}

	[[nodiscard]]
	inline float
	luma (const Colour & colour) noexcept
	{
		return 0.2126F * colour[0] + 0.7152F * colour[1] + 0.0722F * colour[2];
	}

	/**
	 * @brief The effects' noise hash of a seed with a multiplier; empty where a fract() of it lies so close to a wrap that
	 * the device's rounding may land on the other side (a value near 1 for one, near 0 for the other: such a pixel
	 * cannot be decided).
	 */
	[[nodiscard]]
	inline std::optional< float >
	hash (std::array< float, 3 > seed, std::array< float, 3 > multiplier)
	{
		const auto nearWrap = [] (float argument, float margin) {
			const float part = fract(argument);

			return part < margin || part > 1.0F - margin;
		};

		std::array< float, 3 > q{};

		for ( size_t index = 0; index < 3; ++index )
		{
			const float product = seed[index] * multiplier[index];

			if ( nearWrap(product, 1e-4F) )
			{
				return std::nullopt;
			}

			q[index] = fract(product);
		}

		const float dot = q[0] * (q[1] + 33.33F) + q[1] * (q[2] + 33.33F) + q[2] * (q[0] + 33.33F);

		for ( auto & component : q )
		{
			component += dot;
		}

		const float last = (q[0] + q[1]) * q[2];

		if ( nearWrap(last, 0.01F) )
		{
			return std::nullopt;
		}

		return fract(last);
	}

	/** @brief The hash of a scalar seed with the default multiplier. */
	[[nodiscard]]
	inline std::optional< float >
	hash (float seed)
	{
		return hash({seed, seed, seed}, {0.1031F, 0.1030F, 0.0973F});
	}

	/**
	 * @brief What one effect does to a pixel on the CPU: from the frame, the pixel and the colour the effects before it
	 * left, the colour it leaves; empty when the pixel cannot be decided (see hash()).
	 */
	using Stage = std::function< std::optional< Colour > (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) >;

	/** @brief The frame colour at a pixel, then each stage in turn: the CPU reference of a chain. */
	[[nodiscard]]
	inline std::optional< Colour >
	runStages (const std::vector< Stage > & stages, const Frame & frame, uint32_t x, uint32_t y)
	{
		std::optional< Colour > colour = frame.texel(x, y);

		for ( const auto & stage : stages )
		{
			colour = stage(frame, x, y, *colour);

			if ( !colour.has_value() )
			{
				break;
			}
		}

		return colour;
	}

	/** @brief The direct effects over a frame image, with the frame kept as floats for the references. */
	class DirectProgramTest : public GeneratorFixture::PostProcessingDrawingTest
	{
		protected:

			DirectProgramTest (uint32_t width, uint32_t height) noexcept : PostProcessingDrawingTest{width, height}, m_width{width}, m_height{height} { }

			/** @brief The frame image sampled with linear filtering clamped to the edge, as the grab pass's colour is. */
			void
			makeFrame (const std::vector< uint8_t > & rgba)
			{
				ASSERT_NO_FATAL_FAILURE(this->makeFrameImage(rgba, VK_FILTER_LINEAR));

				m_frame.width = m_width;
				m_frame.height = m_height;
				m_frame.texels.resize(static_cast< size_t >(m_width) * m_height);

				for ( size_t index = 0; index < m_frame.texels.size(); ++index )
				{
					for ( size_t channel = 0; channel < 4; ++channel )
					{
						m_frame.texels[index][channel] = static_cast< float >(rgba[index * 4 + channel]) / 255.0F;
					}
				}
			}

			/**
			 * @brief Each pixel of the frame drawn against the reference, channel by channel within the tolerance (in 8-bit
			 * steps); undecidable pixels are left out, but at most a tenth of them.
			 */
			void
			expectFrame (const Offscreen::Image & drawn, const std::vector< Stage > & stages, float tolerance) const
			{
				ASSERT_TRUE(drawn.isValid());

				size_t mismatches = 0;
				size_t undecided = 0;

				for ( uint32_t y = 0; y < m_height; ++y )
				{
					for ( uint32_t x = 0; x < m_width; ++x )
					{
						const auto expected = runStages(stages, m_frame, x, y);

						if ( !expected.has_value() )
						{
							++undecided;
							continue;
						}

						const auto got = Offscreen::pixelAt(drawn, x, y);

						for ( size_t channel = 0; channel < 4; ++channel )
						{
							const float want = clamp01((*expected)[channel]) * 255.0F;

							if ( std::abs(static_cast< float >(got[channel]) - want) > tolerance && mismatches++ < 8 )
							{
								ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << channel << ": " << static_cast< int >(got[channel]) << " instead of " << want;
							}
						}
					}
				}

				EXPECT_EQ(mismatches, 0U);
				EXPECT_LE(undecided * 10, static_cast< size_t >(m_width) * m_height) << undecided << " pixels could not be decided";
			}

			Frame m_frame;

		private:

			uint32_t m_width;
			uint32_t m_height;
	};
}
