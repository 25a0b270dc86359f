/*
 * Computes on the CPU the colour that each of several screen effects gives for one pixel. The
 * functions hold no state and don't call one another; they build on the frame's clamped texel and
 * bilinear reads and on the shared luma and clamp helpers. The edge filter works from the frame
 * alone, while the sharpening takes its centre colour from the caller and its neighbours from the
 * frame. The two grading functions need just a colour and the effect's settings, and the dither
 * threshold just a position. The filters that read neighbours return alpha 1, whereas the grading
 * functions pass the incoming alpha through.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "DirectEffectTesting.hpp"
#include "Graphics/Effects/Resolve/FXAA.hpp"
#include "Graphics/Effects/Style/BlackAndWhite.hpp"
#include "Graphics/Effects/Style/ColorGrading.hpp"
#include "Graphics/Effects/Style/Dithering.hpp"

/* The formulas of the resolve filters and of the heavier style effects, on the CPU, for the frame tests. */

namespace Ovl::Tests::DirectEffects
{
	/** @brief FXAA's result at a pixel (rgb; alpha 1), from the frame only. */
	[[nodiscard]]
	inline Colour
	fxaa (const Frame & frame, uint32_t x, uint32_t y, float subpixelQuality, float edgeThreshold, float edgeThresholdMin)
	{
		// Step lengths, in pixels, of the walk along the edge. The loop below reads them from
		// index 2; the walk's first two steps are one pixel each and written out directly.
		constexpr std::array< float, 12 > Quality{1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.5F, 2.0F, 2.0F, 2.0F, 2.0F, 4.0F, 8.0F};

		const float tx = 1.0F / static_cast< float >(frame.width);
		const float ty = 1.0F / static_cast< float >(frame.height);
		const float u = frame.u(x);
		const float v = frame.v(y);
		// Rows run downward, so v - ty is the row above. Taps past the border repeat the edge
		// texels.
		const auto lumaAt = [&] (float su, float sv) { return luma(frame.sample(su, sv)); };

		auto colourM = frame.sample(u, v);
		colourM[3] = 1.0F;
		const float lumaM = luma(colourM);
		const float lumaN = lumaAt(u, v - ty);
		const float lumaS = lumaAt(u, v + ty);
		const float lumaE = lumaAt(u + tx, v);
		const float lumaW = lumaAt(u - tx, v);
		const float lumaNW = lumaAt(u - tx, v - ty);
		const float lumaNE = lumaAt(u + tx, v - ty);
		const float lumaSW = lumaAt(u - tx, v + ty);
		const float lumaSE = lumaAt(u + tx, v + ty);
		const float lumaMin = std::min({lumaM, lumaN, lumaS, lumaE, lumaW});
		const float lumaMax = std::max({lumaM, lumaN, lumaS, lumaE, lumaW});
		const float range = lumaMax - lumaMin;

		// The contrast needed grows with the local brightness but has a floor: with lumaMax 0.8, a
		// threshold of 0.125 and a floor of 0.05, a range below 0.1 leaves the pixel as it is. A
		// positive floor also keeps range above zero for the division by it further down.
		if ( range < std::max(edgeThresholdMin, lumaMax * edgeThreshold) )
		{
			return colourM;
		}

		/* A horizontal edge: the luma changes across it in y (the second differences along columns). */
		const float edgeH = std::abs(lumaNW + lumaSW - 2.0F * lumaW) + 2.0F * std::abs(lumaN + lumaS - 2.0F * lumaM) + std::abs(lumaNE + lumaSE - 2.0F * lumaE);
		// The same measure along rows. A tie between the two counts as a horizontal edge.
		const float edgeV = std::abs(lumaNW + lumaNE - 2.0F * lumaN) + 2.0F * std::abs(lumaW + lumaE - 2.0F * lumaM) + std::abs(lumaSW + lumaSE - 2.0F * lumaS);
		const bool horizontal = edgeH >= edgeV;
		float stepLength = horizontal ? ty : tx;
		const float luma1 = horizontal ? lumaN : lumaW;
		const float luma2 = horizontal ? lumaS : lumaE;
		const float gradient1 = std::abs(luma1 - lumaM);
		const float gradient2 = std::abs(luma2 - lumaM);
		// A quarter of the steeper gradient is how far the luma must drift from the edge's average
		// for the walk to stop.
		const float gradientScaled = 0.25F * std::max(gradient1, gradient2);
		float localAverage;

		if ( gradient1 >= gradient2 )
		{
			// A negative step points up or left, towards luma1, the side with the steeper change;
			// both later uses of stepLength rely on this sign.
			stepLength = -stepLength;
			localAverage = 0.5F * (luma1 + lumaM);
		}
		else
		{
			localAverage = 0.5F * (luma2 + lumaM);
		}

		std::array< float, 2 > start{u, v};
		// Half a step across the edge lands on the border between the two pixels, where the
		// bilinear tap averages both sides and so compares directly with localAverage.
		start[horizontal ? 1 : 0] += stepLength * 0.5F;
		const std::array< float, 2 > offset{horizontal ? tx : 0.0F, horizontal ? 0.0F : ty};
		std::array< float, 2 > end1{start[0] - offset[0], start[1] - offset[1]};
		std::array< float, 2 > end2{start[0] + offset[0], start[1] + offset[1]};
		float lumaEnd1 = lumaAt(end1[0], end1[1]) - localAverage;
		float lumaEnd2 = lumaAt(end2[0], end2[1]) - localAverage;
		bool reached1 = std::abs(lumaEnd1) >= gradientScaled;
		bool reached2 = std::abs(lumaEnd2) >= gradientScaled;
		const auto move = [&] (std::array< float, 2 > & end, float sign, float scale) {
			end[0] += sign * offset[0] * scale;
			end[1] += sign * offset[1] * scale;
		};

		if ( !reached1 ) { move(end1, -1.0F, 1.0F); }
		if ( !reached2 ) { move(end2, 1.0F, 1.0F); }

		// Each side is sampled and moved until it reaches its own end; a finished side keeps its
		// position and luma while the other goes on. The steps grow, so long edges cost few taps.
		for ( size_t index = 2; index < Quality.size() && !(reached1 && reached2); ++index )
		{
			if ( !reached1 ) { lumaEnd1 = lumaAt(end1[0], end1[1]) - localAverage; }
			if ( !reached2 ) { lumaEnd2 = lumaAt(end2[0], end2[1]) - localAverage; }
			reached1 = std::abs(lumaEnd1) >= gradientScaled;
			reached2 = std::abs(lumaEnd2) >= gradientScaled;
			if ( !reached1 ) { move(end1, -1.0F, Quality[index]); }
			if ( !reached2 ) { move(end2, 1.0F, Quality[index]); }
		}

		const float distance1 = horizontal ? u - end1[0] : v - end1[1];
		const float distance2 = horizontal ? end2[0] - u : end2[1] - v;
		// Both distances are at least one pixel, so the sum is never zero. With the ends 1 and 3
		// pixels away the offset is 0.5 - 1/4 = 0.25; midway between them it is 0.
		const float pixelOffset = 0.5F - std::min(distance1, distance2) / (distance1 + distance2);
		const float nearerEnd = distance1 < distance2 ? lumaEnd1 : lumaEnd2;
		// The shift applies when the nearer end and the centre lie on opposite sides of the
		// average; otherwise it would move the pixel the wrong way.
		const float edgeBlend = ((nearerEnd < 0.0F) != (lumaM < localAverage)) ? pixelOffset : 0.0F;
		// Direct neighbours weigh twice as much as diagonal ones, and the weights sum to 1.
		const float average = (lumaN + lumaS + lumaE + lumaW) / 6.0F + (lumaNW + lumaNE + lumaSW + lumaSE) / 12.0F;
		const float subpixel = clamp01(std::abs(average - lumaM) / range);
		const float blend = (3.0F - 2.0F * subpixel) * subpixel * subpixel;
		const float finalOffset = std::max(edgeBlend, blend * blend * subpixelQuality);

		// A shift of 0.25 across the edge blends three quarters of this pixel with one quarter of
		// its neighbour through the bilinear tap.
		auto result = horizontal ? frame.sample(u, v + finalOffset * stepLength) : frame.sample(u + finalOffset * stepLength, v);
		result[3] = 1.0F;

		return result;
	}

	/** @brief The contrast-adaptive sharpening of a centre colour against the pixel's four neighbours in the frame; alpha 1. */
	[[nodiscard]]
	inline Colour
	sharpen (const Frame & frame, uint32_t x, uint32_t y, const Colour & centre, float sharpness)
	{
		// The casts come before the subtraction because an unsigned 0 - 1 would wrap to a huge
		// coordinate and clamp to the far border instead of the near one.
		const std::array< Colour, 4 > neighbours{frame.texel(x, static_cast< int64_t >(y) - 1), frame.texel(x, y + 1), frame.texel(x + 1, y), frame.texel(static_cast< int64_t >(x) - 1, y)};

		float lowest = luma(centre);
		float highest = lowest;

		for ( const auto & neighbour : neighbours )
		{
			lowest = std::min(lowest, luma(neighbour));
			highest = std::max(highest, luma(neighbour));
		}

		// Strong local contrast weakens the sharpening, which limits halos: a luma range of 0.2
		// gives 0.8 * 0.8 = 0.64 of the sharpness, a range of 1 gives none.
		const float peak = std::max(1.0F - (highest - lowest), 0.0F);
		const float weight = peak * peak * sharpness;
		Colour result{0.0F, 0.0F, 0.0F, 1.0F};

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			const float average = (neighbours[0][channel] + neighbours[1][channel] + neighbours[2][channel] + neighbours[3][channel]) * 0.25F;
			result[channel] = clamp01(centre[channel] + (centre[channel] - average) * weight);
		}

		return result;
	}

	/** @brief BlackAndWhite on a colour. */
	[[nodiscard]]
	inline Colour
	blackAndWhite (const Graphics::Effects::Style::BlackAndWhite & effect, const Colour & colour)
	{
		using Mode = Graphics::Effects::Style::BlackAndWhite::Mode;

		const float lowest = std::min({colour[0], colour[1], colour[2]});
		const float highest = std::max({colour[0], colour[1], colour[2]});
		const auto weighted = [&colour] (float r, float g, float b) { return colour[0] * r + colour[1] * g + colour[2] * b; };
		// Starts as the Rec709 grey, so that case below has nothing to do.
		float grey = weighted(0.2126F, 0.7152F, 0.0722F);

		switch ( effect.mode() )
		{
			case Mode::Rec601 : grey = weighted(0.2989F, 0.5866F, 0.1145F); break;
			case Mode::Average : grey = weighted(1.0F / 3.0F, 1.0F / 3.0F, 1.0F / 3.0F); break;
			case Mode::Lightness : grey = (lowest + highest) * 0.5F; break;
			case Mode::Minimum : grey = lowest; break;
			case Mode::Maximum : grey = highest; break;
			case Mode::Custom : grey = weighted(effect.customWeights()[0], effect.customWeights()[1], effect.customWeights()[2]); break;
			case Mode::Rec709 : break;
		}

		// Contrast pivots about mid-grey. The clamp keeps the base of the power below from being
		// negative.
		grey = clamp01((grey - 0.5F) * effect.contrast() + 0.5F + effect.brightness());

		if ( std::abs(effect.gamma() - 1.0F) > 0.001F )
		{
			grey = std::pow(grey, 1.0F / effect.gamma());
		}

		if ( effect.levels() != 0 )
		{
			// Rounds to the nearest of levels + 1 greys, both ends included: with 4 levels, 0.6
			// becomes floor(2.9) / 4 = 0.5.
			grey = std::floor(grey * static_cast< float >(effect.levels()) + 0.5F) / static_cast< float >(effect.levels());
		}

		return {grey * effect.tint()[0], grey * effect.tint()[1], grey * effect.tint()[2], colour[3]};
	}

	/** @brief ColorGrading on a colour. */
	[[nodiscard]]
	inline Colour
	colorGrading (const Graphics::Effects::Style::ColorGrading & effect, const Colour & colour)
	{
		std::array< float, 3 > c{colour[0], colour[1], colour[2]};

		if ( std::abs(effect.temperature() - 6500.0F) > 1.0F || std::abs(effect.tint()) > 0.001F )
		{
			// The multipliers come from the effect's own function, so this reference does not
			// check them independently.
			const auto multipliers = Graphics::Effects::Style::ColorGrading::whiteBalanceMultipliers(effect.temperature(), effect.tint());

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				// The gains apply in approximately linear light, between a 2.2 decode and its
				// inverse.
				c[channel] = std::pow(std::pow(std::max(c[channel], 0.0F), 2.2F) * multipliers[channel], 1.0F / 2.2F);
			}
		}

		// Taken once before the loop, since the loop overwrites the components it is computed
		// from. Saturation 0 turns them all into this grey.
		const float l = 0.2126F * c[0] + 0.7152F * c[1] + 0.0722F * c[2];

		for ( auto & component : c )
		{
			component = l + (component - l) * effect.saturation();
		}

		if ( std::abs(effect.hueShift()) > 0.001F )
		{
			/* RGB to YIQ, the I and Q turned by the shift about Y, and back. */
			const float yLuma = 0.299F * c[0] + 0.587F * c[1] + 0.114F * c[2];
			const float i = 0.595716F * c[0] - 0.274453F * c[1] - 0.321263F * c[2];
			const float q = 0.211456F * c[0] - 0.522591F * c[1] + 0.311135F * c[2];
			// The shift is in radians. A grey has a chroma near 0, so turning it changes next to
			// nothing.
			const float angle = std::atan2(q, i) + effect.hueShift();
			const float chroma = std::sqrt(q * q + i * i);
			const std::array< float, 3 > yiq{yLuma, chroma * std::cos(angle), chroma * std::sin(angle)};
			c = {yiq[0] + 0.9563F * yiq[1] + 0.6210F * yiq[2],
				yiq[0] - 0.2721F * yiq[1] - 0.6474F * yiq[2],
				yiq[0] - 1.107F * yiq[1] + 1.7046F * yiq[2]};
		}

		for ( auto & component : c )
		{
			float graded = (component - 0.5F) * effect.contrast() + 0.5F + effect.brightness();

			if ( graded >= 0.9F )
			{
				// Highlights roll off towards 1 instead of clipping: 1.0 becomes 0.9 + 0.1 * (1 -
				// 1/e), about 0.963. The curve meets the straight part at 0.9 with the same slope.
				graded = 0.9F + 0.1F * (1.0F - std::exp(-(graded - 0.9F) / 0.1F));
			}

			component = std::max(graded, 0.0F);

			if ( std::abs(effect.gamma() - 1.0F) > 0.001F )
			{
				component = std::pow(component, 1.0F / effect.gamma());
			}
		}

		return {c[0], c[1], c[2], colour[3]};
	}

	/** @brief The ordered dither's threshold at a pixel: the Bayer index over n², by the rule of the effect for n. */
	[[nodiscard]]
	inline float
	ditherThreshold (int32_t matrixSize, uint32_t x, uint32_t y)
	{
		/* M2 = (0, 2), (3, 1), grown by blocks 4M, 4M + 2, 4M + 3, 4M + 1: the lowest bits of the position pick the most
		 * significant base-4 digit. Built by bits here, apart from the effect's recursion. */
		const int32_t n = matrixSize == 2 || matrixSize == 8 ? matrixSize : 4;
		const auto ix = static_cast< int32_t >(x) % n;
		const auto iy = static_cast< int32_t >(y) % n;
		int32_t index = 0;

		for ( int32_t bit = 1; bit < n; bit *= 2 )
		{
			const bool right = (ix & bit) != 0;
			const bool bottom = (iy & bit) != 0;
			// For n = 4 at x = 2, y = 1, bit 1 gives 3 (bottom left) and bit 2 gives 2 (top
			// right), so the index is 3 * 4 + 2 = 14 and the threshold 14/16.
			index = index * 4 + (bottom ? (right ? 1 : 3) : (right ? 2 : 0));
		}

		// Thresholds start at 0 and stay below 1; for n = 4 the largest is 15/16.
		return static_cast< float >(index) / static_cast< float >(n * n);
	}
}
