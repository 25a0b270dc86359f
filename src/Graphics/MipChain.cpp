/*
 * Produces the mip levels of a pixmap one by one and passes each to a callback, stopping at the
 * first failure or refusal. Each level is reduced from the untreated level before it, while normal
 * renormalisation and alpha rescaling work on copies made for the callback, so no treatment feeds
 * into the next reduction. The alpha path measures the base coverage once, fills colour under
 * transparent texels, then searches for an alpha scale at each later level that brings the
 * coverage back. No state is kept between calls.
 */
#include "MipChain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "Base/PixelFactory/Processor.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	using namespace Base::PixelFactory;

	namespace
	{
		constexpr auto TracerTag{MipChain::TracerTag};

		/* Alphas at or below this, or at or above the next, count as binary. */
		constexpr uint8_t BinaryLow{5};
		constexpr uint8_t BinaryHigh{250};
		/* The share of binary alphas that makes a mask. */
		constexpr float BinaryShare{0.9F};
		/* The alpha that passes the test at the 0.5 reference the chain uses. */
		constexpr uint8_t CoverageAlpha{127};
		constexpr float AlphaReference{0.5F};

		bool
		isAcceptedPixmap (const MipChain::Pixmap & pixmap) noexcept
		{
			// Two-channel pixmaps are refused here although hasAlpha() knows them, so inside
			// build() alpha exists only with four channels.
			return pixmap.isValid() && (pixmap.channelCount() == 1 || pixmap.channelCount() == 4);
		}

		bool
		hasAlpha (const MipChain::Pixmap & pixmap) noexcept
		{
			// Alpha is taken to be the last channel, which is why the readers index it as texel *
			// channels + channels - 1.
			return pixmap.channelCount() == 2 || pixmap.channelCount() == 4;
		}

		/* The base coverage when the base is a binary alpha mask (not fully opaque, 90 % of alphas near 0 or 255). */
		std::optional< float >
		detectBinaryMask (const MipChain::Pixmap & base) noexcept
		{
			if ( !hasAlpha(base) || !base.isValid() )
			{
				return std::nullopt;
			}

			const auto channels = base.channelCount();
			const auto & data = base.data();
			const size_t texels = base.pixelCount();
			size_t binary = 0;
			size_t opaque = 0;
			size_t covered = 0;

			for ( size_t texel = 0; texel < texels; ++texel )
			{
				const auto alpha = data[texel * channels + channels - 1];

				// For 100 texels with 60 alphas at 255, 35 at 0 and 5 at 128, binary is 95, opaque
				// 60 and covered 65: the share 0.95 makes it a mask with coverage 0.65.
				binary += (alpha <= BinaryLow || alpha >= BinaryHigh) ? 1 : 0;
				opaque += alpha >= BinaryHigh ? 1 : 0;
				covered += alpha >= CoverageAlpha ? 1 : 0;
			}

			// The zero test comes first so that the division is never reached without texels. A
			// fully opaque image is also 100 % binary, but it has no holes to preserve, hence its
			// own test.
			if ( texels == 0 || opaque == texels || static_cast< float >(binary) / static_cast< float >(texels) < BinaryShare )
			{
				return std::nullopt;
			}

			const auto coverage = static_cast< float >(covered) / static_cast< float >(texels);

			TraceInfo{TracerTag} << "Binary alpha mask detected (base coverage " << coverage * 100.0F << " %): preserving coverage across the mip chain.";

			return coverage;
		}

		/* Pulls colour under the texels whose alpha is below the threshold from their opaque neighbours, on a copy. */
		void
		dilateColour (MipChain::Pixmap & base, uint8_t threshold)
		{
			// The fixed stride of 4 needs RGBA data; build() checks the channel count before
			// calling.
			const auto & data = base.data();
			bool transparent = false;

			for ( size_t texel = 0; texel < base.pixelCount() && !transparent; ++texel )
			{
				transparent = data[texel * 4 + 3] < threshold;
			}

			if ( !transparent )
			{
				return;
			}

			// Working on a copy leaves the base untouched when the fill fails, and the scan above
			// spares that copy for images without a texel below the threshold.
			auto dilated = base;

			if ( !Processor< uint8_t >::fillTransparentColour(dilated, threshold) )
			{
				TraceWarning{TracerTag} << "Unable to dilate the colour under the transparent pixels: the mip chain may darken the edges.";

				return;
			}

			base = std::move(dilated);
		}
	}

	uint32_t
	MipChain::fullLevelCount (uint32_t width, uint32_t height) noexcept
	{
		const auto largest = std::max(width, height);

		// The bit width counts the halvings down to 1, plus the base: 256 gives 9, 300 also gives
		// 9, and 1 gives 1.
		return largest == 0 ? 0 : static_cast< uint32_t >(std::bit_width(largest));
	}

	bool
	MipChain::build (const Pixmap & pixmap, uint32_t levelCount, const Treatment & treatment, const LevelCallback & callback)
	{
		if ( !isAcceptedPixmap(pixmap) )
		{
			TraceError{TracerTag} << "Invalid pixmap: must be valid RGBA8 or one-channel (grey-scale) data.";

			return false;
		}

		/* The working base: a grey normal map becomes RGBA so that it can be renormalised. */
		Pixmap base = treatment.normalMap && pixmap.channelCount() == 1 ? Processor< uint8_t >::toRGBA(pixmap, 1.0F) : pixmap;

		if ( !base.isValid() )
		{
			TraceError{TracerTag} << "The " << pixmap.width() << "x" << pixmap.height() << " normal map cannot be made RGBA: no mip chain !";

			return false;
		}

		const auto fullCount = fullLevelCount(base.width(), base.height());
		// A 256 × 256 base has 9 levels, so a request for 20 gives 9, a request for 4 gives 4 and
		// 0 gives 9.
		const auto count = levelCount == 0 ? fullCount : std::min(levelCount, fullCount);

		std::optional< float > maskCoverage;

		if ( treatment.preserveAlphaCoverage )
		{
			maskCoverage = detectBinaryMask(base);

			if ( base.channelCount() == 4 )
			{
				// With a mask, colour is filled under every alpha that fails the 0.5 test (127 and
				// below). Otherwise only alpha 0 counts, so that the colour of half-transparent
				// texels stays as it was given.
				dilateColour(base, maskCoverage.has_value() ? 128 : 1);
			}
		}

		// Level 0 goes out without alpha rescaling, since it is the level the coverage was
		// measured on. The renormalised version is a temporary, so the reductions below still
		// start from the plain base.
		if ( !callback(0, treatment.normalMap ? renormalizedNormals(base) : base) )
		{
			return false;
		}

		// Normal components are not light, so the sRGB flag is ignored for them: decoding them as
		// colour would bend the vectors.
		const bool linearLight = treatment.sRGB && !treatment.normalMap;
		Pixmap current = std::move(base);

		for ( uint32_t level = 1; level < count; ++level )
		{
			Pixmap next;
			// Halving rounds down and stops at 1 on each axis by itself: 5 × 3 gives 2 × 1, then 1
			// × 1, which agrees with the 3 levels fullLevelCount() gives for 5.
			const auto width = std::max(1U, current.width() / 2);
			const auto height = std::max(1U, current.height() / 2);

			if ( !Processor< uint8_t >::downsample(current, width, height, next, ReductionFilter::Kaiser, linearLight) || !next.isValid() )
			{
				TraceError{TracerTag} << "Failed to generate mip level " << level << " !";

				return false;
			}

			current = std::move(next);

			bool accepted = false;

			if ( treatment.normalMap )
			{
				accepted = callback(level, renormalizedNormals(current));
			}
			else if ( maskCoverage.has_value() )
			{
				/* The copy handed out is rescaled; the next level is still made from the plain one. */
				auto rescaled = current;
				AlphaCoverage::rescaleToCoverage(rescaled, *maskCoverage, AlphaReference);

				accepted = callback(level, rescaled);
			}
			else
			{
				accepted = callback(level, current);
			}

			if ( !accepted )
			{
				return false;
			}
		}

		return true;
	}

	MipChain::Pixmap
	MipChain::renormalizedNormals (const Pixmap & pixmap)
	{
		// Four channels are needed by the stride below; a pixmap that already has them is simply
		// copied, and the argument is never modified.
		auto result = pixmap.channelCount() == 4 ? pixmap : Processor< uint8_t >::toRGBA(pixmap, 1.0F);
		auto & data = result.data();

		for ( size_t texel = 0; texel < result.pixelCount(); ++texel )
		{
			auto * element = data.data() + texel * 4;
			float vector[3]{};
			float lengthSquared = 0.0F;

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				// Byte 0 becomes −1 and 255 becomes 1; 128 becomes about 0.004.
				vector[channel] = static_cast< float >(element[channel]) / 255.0F * 2.0F - 1.0F;
				lengthSquared += vector[channel] * vector[channel];
			}

			/* No byte triple maps to the zero vector (128 / 255 × 2 − 1 is not 0), but stay safe. */
			if ( lengthSquared <= 0.0F )
			{
				continue;
			}

			const float inverseLength = 1.0F / std::sqrt(lengthSquared);

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const float value = std::clamp((vector[channel] * inverseLength + 1.0F) * 0.5F * 255.0F, 0.0F, 255.0F);

				// Rounding matters because the cast truncates: the bytes (128, 128, 192) give
				// about (128.49, 128.49, 254.99), stored as (128, 128, 255) and not 254.
				element[channel] = static_cast< uint8_t >(std::round(value));
			}
		}

		result.markEverythingUpdated();

		return result;
	}

	float
	AlphaCoverage::coverage (const MipChain::Pixmap & pixmap, float scale, float alphaReference) noexcept
	{
		if ( !hasAlpha(pixmap) || !pixmap.isValid() )
		{
			return 0.0F;
		}

		const auto channels = pixmap.channelCount();
		const auto & data = pixmap.data();
		const float threshold = alphaReference * 255.0F;
		size_t passing = 0;

		for ( size_t texel = 0; texel < pixmap.pixelCount(); ++texel )
		{
			// The scaled alpha is compared as a float without being capped: with a reference of
			// 0.5 the threshold is 127.5, so alpha 64 passes at scale 2 (128) and fails at scale
			// 1.
			passing += static_cast< float >(data[texel * channels + channels - 1]) * scale >= threshold ? 1 : 0;
		}

		return static_cast< float >(passing) / static_cast< float >(pixmap.pixelCount());
	}

	void
	AlphaCoverage::rescaleToCoverage (MipChain::Pixmap & pixmap, float targetCoverage, float alphaReference) noexcept
	{
		// The negated comparison also turns away a NaN target, which a plain "<= 0" would let
		// through.
		if ( !hasAlpha(pixmap) || !pixmap.isValid() || !(targetCoverage > 0.0F) )
		{
			return;
		}

		// Coverage can only grow with the scale, which is what makes halving the interval valid.
		// After 16 rounds it is 32 / 65536, about 0.0005, wide. With the 0.5 reference, alphas of
		// 3 or less cannot pass even at 32.
		float low = 0.0F;
		float high = 32.0F;

		for ( int round = 0; round < 16; ++round )
		{
			const float middle = (low + high) * 0.5F;

			if ( coverage(pixmap, middle, alphaReference) < targetCoverage )
			{
				low = middle;
			}
			else
			{
				high = middle;
			}
		}

		// Coverage moves in steps of one texel, so both ends are compared: with 4 texels and a
		// target of 0.6, low gives 0.5 and high 0.75, and low wins. If even 32 falls short of the
		// target, the right-hand difference is negative and high is taken.
		const float scale = (targetCoverage - coverage(pixmap, low, alphaReference)) <= (coverage(pixmap, high, alphaReference) - targetCoverage) ? low : high;

		if ( scale > 0.99F && scale < 1.01F )
		{
			return;
		}

		const auto channels = pixmap.channelCount();
		auto & data = pixmap.data();

		for ( size_t texel = 0; texel < pixmap.pixelCount(); ++texel )
		{
			auto & alpha = data[texel * channels + channels - 1];

			// The cap comes before the cast because converting a float above 255 to a byte is
			// undefined: 200 × 1.5 is stored as 255.
			alpha = static_cast< uint8_t >(std::min(255.0F, static_cast< float >(alpha) * scale));
		}

		pixmap.markEverythingUpdated();
	}
}
