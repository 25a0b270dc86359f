/*
 * Draws chains of post-processing effects with the direct program and compares the picture with
 * formulas evaluated on the CPU. Overloads of one function turn an effect object into a stage, a
 * closure that computes the expected colour of a texel from the input frame and the colour handed
 * on so far. A chain keeps the effects and their stages in the same order, so that both sides
 * apply the same steps with the same parameters. The fixture uploads a small picture, and the time
 * has to be set on the frame before the comparison because the timed stages read it there. A
 * second fixture checks dust specks on a white frame by their places instead of texel by texel,
 * with the places hashed again on the CPU.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DirectEffectReferences.hpp"
#include "DirectEffectTesting.hpp"
#include "Graphics/Effects/Resolve/FXAA.hpp"
#include "Graphics/Effects/Resolve/FXAASharpen.hpp"
#include "Graphics/Effects/Resolve/Sharpen.hpp"
#include "Graphics/Effects/Style/BlackAndWhite.hpp"
#include "Graphics/Effects/Style/CRTPhosphor.hpp"
#include "Graphics/Effects/Style/ChromaBleeding.hpp"
#include "Graphics/Effects/Style/ChromaticAberration.hpp"
#include "Graphics/Effects/Style/ColorGrading.hpp"
#include "Graphics/Effects/Style/Dithering.hpp"
#include "Graphics/Effects/Style/DustAndHair.hpp"
#include "Graphics/Effects/Style/FilmGrain.hpp"
#include "Graphics/Effects/Style/Flicker.hpp"
#include "Graphics/Effects/Style/FrameMasking.hpp"
#include "Graphics/Effects/Style/PhosphorBloom.hpp"
#include "Graphics/Effects/Style/Pixelation.hpp"
#include "Graphics/Effects/Style/Retro.hpp"
#include "Graphics/Effects/Style/Scanlines.hpp"
#include "Graphics/Effects/Style/SignalGhosting.hpp"
#include "Graphics/Effects/Style/VHSAberration.hpp"
#include "Graphics/Effects/Style/VerticalJitter.hpp"
#include "Graphics/Effects/Style/Vignetting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/PNGPixels.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/FragmentShader.hpp"

namespace Ovl::Tests::DirectEffects
{
	namespace
	{
		using namespace Graphics::Effects::Resolve;
		using namespace Graphics::Effects::Style;

		/* A frame wider than high, so that the effects' aspect handling shows: eight colour bars over a grey ramp. */
		constexpr uint32_t Width{48};
		// The picture is 32 rows high: 20 rows of bars and the remaining 12 rows of ramp. The
		// width has to stay a multiple of 8, because the bars are Width / 8 texels wide in integer
		// division: 48 gives 6.
		constexpr uint32_t Height{32};
		constexpr uint32_t BarRows{20};

		/* The alpha of every input texel: "alpha kept" and "alpha 1" differ. */
		constexpr uint8_t InputAlpha{128};

		/* The time pushed to the program, away from the instants the timed effects change their draw. */
		constexpr float DrawTime{1.3F};

		// Blends the three colour channels linearly and takes the alpha from the first colour, so
		// the argument order decides which alpha survives. The weight is not clamped.
		[[nodiscard]] Colour
		mix (const Colour & a, const Colour & b, float t) noexcept
		{
			return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3]};
		}

		// Multiplies the colour channels and leaves the alpha alone. Nothing is clamped, so a
		// factor above 1 can push a channel past 1.
		[[nodiscard]] Colour
		scaled (const Colour & colour, float factor) noexcept
		{
			return {colour[0] * factor, colour[1] * factor, colour[2] * factor, colour[3]};
		}

		/* One CPU stage per effect class: the effect's formula with the parameters the object holds. */

		Stage
		stageOf (const std::shared_ptr< FXAA > & effect)
		{
			// The closure shares ownership of the effect and reads its parameters at each call, so
			// the stage stays usable after the caller drops the object. The incoming colour is
			// ignored and the filter reads the frame again, which is why an earlier stage's result
			// is lost here.
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour &) -> std::optional< Colour > {
				return fxaa(frame, x, y, effect->subpixelQuality(), effect->edgeThreshold(), effect->edgeThresholdMin());
			};
		}

		Stage
		stageOf (const std::shared_ptr< FXAASharpen > & effect)
		{
			// The anti-aliased colour takes the place of the incoming one as the colour to
			// sharpen, so this stage drops the result of earlier stages as well.
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour &) -> std::optional< Colour > {
				return sharpen(frame, x, y, fxaa(frame, x, y, effect->subpixelQuality(), effect->edgeThreshold(), effect->edgeThresholdMin()), effect->sharpness());
			};
		}

		Stage
		stageOf (const std::shared_ptr< Sharpen > & effect)
		{
			// Unlike the two stages above, this one sharpens the incoming colour and so builds on
			// what an earlier stage returned.
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				return sharpen(frame, x, y, colour, effect->sharpness());
			};
		}

		Stage
		stageOf (const std::shared_ptr< BlackAndWhite > & effect)
		{
			return [effect] (const Frame &, uint32_t, uint32_t, const Colour & colour) -> std::optional< Colour > { return blackAndWhite(*effect, colour); };
		}

		Stage
		stageOf (const std::shared_ptr< ColorGrading > & effect)
		{
			return [effect] (const Frame &, uint32_t, uint32_t, const Colour & colour) -> std::optional< Colour > { return colorGrading(*effect, colour); };
		}

		Stage
		stageOf (const std::shared_ptr< CRTPhosphor > & effect)
		{
			return [effect] (const Frame &, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				// The mask repeats over a cell 3 units wide and 2 high, a unit being the effect's
				// scale in pixels. The added 0.5 measures from the texel's centre.
				const float cx = glslMod((static_cast< float >(x) + 0.5F) / effect->scale(), 3.0F);
				const float cy = glslMod((static_cast< float >(y) + 0.5F) / effect->scale(), 2.0F);
				// The gap darkens the cell's top and bottom edges down to 0.85 and is 1 between
				// them: cy of 0.5 gives 0.85 + 0.15 × 1 × 1 = 1, while cy close to 0 gives 0.85.
				const float gap = 0.85F + 0.15F * smoothstep(0.0F, 0.3F, cy) * (1.0F - smoothstep(1.7F, 2.0F, cy));
				const std::array< float, 3 > mask{
					(1.0F - smoothstep(0.8F, 1.0F, cx) * (1.0F - smoothstep(2.0F, 2.2F, cx))) * gap,
					(1.0F - smoothstep(-0.2F, 0.0F, cx - 1.0F) * (1.0F - smoothstep(0.8F, 1.0F, cx - 1.0F))) * gap,
					(1.0F - smoothstep(-0.2F, 0.0F, cx - 2.0F) * (1.0F - smoothstep(0.8F, 1.0F, cx - 2.0F))) * gap};

				// The intensity fades the mask in: 0 returns the incoming colour and 1 the fully
				// masked one.
				return mix(colour, {colour[0] * mask[0], colour[1] * mask[1], colour[2] * mask[2], colour[3]}, effect->intensity());
			};
		}

		Stage
		stageOf (const std::shared_ptr< ChromaBleeding > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				// The spread counts texels; dividing by the width turns it into a step in frame
				// coordinates, so a spread of 1 on 48 columns is 1/48.
				const float step = effect->spread() / static_cast< float >(frame.width);
				const float u = frame.u(x);
				const float v = frame.v(y);
				std::array< Colour, 4 > taps{frame.sample(u - 2.0F * step, v), frame.sample(u - step, v), frame.sample(u + step, v), frame.sample(u + 2.0F * step, v)};
				std::array< float, 3 > blur{};

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					// The weights 1, 2, 4, 2 and 1 add up to 10, so a flat area keeps its colour.
					// The centre is the incoming colour while the four neighbours come from the
					// frame.
					blur[channel] = (taps[0][channel] + 2.0F * taps[1][channel] + 4.0F * colour[channel] + 2.0F * taps[2][channel] + taps[3][channel]) / 10.0F;
				}

				// Brightness comes from the unblurred colour and only the two chroma parts come
				// from the blur. Colours therefore run sideways while edges in brightness stay
				// sharp.
				const float luma = 0.299F * colour[0] + 0.587F * colour[1] + 0.114F * colour[2];
				const float chromaU = -0.14713F * blur[0] - 0.28886F * blur[1] + 0.436F * blur[2];
				const float chromaV = 0.615F * blur[0] - 0.51499F * blur[1] - 0.10001F * blur[2];
				const Colour result{luma + 1.13983F * chromaV, luma - 0.39465F * chromaU - 0.58060F * chromaV, luma + 2.03211F * chromaU, colour[3]};

				return mix(colour, result, effect->intensity());
			};
		}

		Stage
		stageOf (const std::shared_ptr< ChromaticAberration > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour &) -> std::optional< Colour > {
				const float cu = frame.u(x) - 0.5F;
				const float cv = frame.v(y) - 0.5F;
				// The barrel factor grows with the squared distance from the centre. With a
				// strength of 0.3, a corner at (0.5, 0.5) gives 1 + 0.3 × 0.5 = 1.15 and lands at
				// 1.075, so sample coordinates can leave the range 0 to 1.
				const float barrel = effect->barrelDistortion() ? 1.0F + effect->barrelStrength() * (cu * cu + cv * cv) : 1.0F;
				const float bu = cu * barrel + 0.5F;
				const float bv = cv * barrel + 0.5F;

				if ( effect->radial() )
				{
					// The small offset keeps the length above 0 when both coordinates are 0, where
					// the direction would otherwise be 0 divided by 0.
					const float length = std::hypot(cu + 0.0001F, cv + 0.0001F);
					const float du = (cu + 0.0001F) / length;
					const float dv = (cv + 0.0001F) / length;
					// The doubled length is 1 at the middle of a side and about 1.41 at a corner.
					// Squared, it makes the shift equal to the intensity at the former and twice
					// that at the latter.
					const float distance = 2.0F * std::hypot(cu, cv);
					const float scale = distance * distance * effect->intensity();

					// Red is read further out, blue further in by 0.8 of that shift, and green at
					// the barrel position. The alpha becomes 1 instead of the input's.
					return Colour{frame.sample(bu + du * scale, bv + dv * scale)[0], frame.sample(bu, bv)[1], frame.sample(bu - du * scale * 0.8F, bv - dv * scale * 0.8F)[2], 1.0F};
				}

				// This is reached only without the radial mode, so a barrel alone bends the
				// picture and ignores the channel offsets. The sample is returned whole, with its
				// own alpha.
				if ( effect->barrelDistortion() )
				{
					return frame.sample(bu, bv);
				}

				// The six values are pairs of horizontal and vertical offsets for red, green and
				// blue, in that order.
				const auto & offsets = effect->channelOffsets();

				return Colour{frame.sample(bu + offsets[0], bv + offsets[1])[0], frame.sample(bu + offsets[2], bv + offsets[3])[1], frame.sample(bu + offsets[4], bv + offsets[5])[2], 1.0F};
			};
		}

		Stage
		stageOf (const std::shared_ptr< Dithering > & effect)
		{
			return [effect] (const Frame &, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				// Subtracting 0.5 lets the pattern both brighten and darken: at an intensity of
				// 0.3, a threshold of 0.75 adds 0.075 and one of 0.25 takes 0.075 away. The three
				// channels get the same shift.
				const float shift = (ditherThreshold(effect->matrixSize(), x, y) - 0.5F) * effect->intensity();

				return Colour{colour[0] + shift, colour[1] + shift, colour[2] + shift, colour[3]};
			};
		}

		/* Only loops without a turn are drawn here: the specks' places are hashes a device's rounding moves. */
		Stage
		stageOf (const std::shared_ptr< DustAndHair > & effect)
		{
			return [effect] (const Frame &, uint32_t, uint32_t, const Colour & colour) -> std::optional< Colour > {
				// These expectations guard the shortcut of returning the colour unchanged: a chain
				// that sets a count of 1 or more fails here instead of being compared with a
				// reference that draws no specks.
				EXPECT_LT(effect->dustCount(), 1.0F);
				EXPECT_LT(effect->hairCount(), 1.0F);

				return colour;
			};
		}

		Stage
		stageOf (const std::shared_ptr< FilmGrain > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				// The grain holds still for 1/24 of a second. At 1.3 seconds the index is
				// floor(31.2) = 31, which moves the fine pattern by 31 × 64 = 1984 texels and the
				// coarse one by 31 × 37 = 1147 cells.
				const float frameIndex = std::floor(frame.time * 24.0F);
				const float fx = static_cast< float >(x) + 0.5F + frameIndex * 64.0F;
				const float fy = static_cast< float >(y) + 0.5F + frameIndex * 64.0F;
				// Texels are grouped into square cells of the grain size: with a size of 3,
				// columns 0 to 2 share cell 0 and column 3 starts cell 1.
				const float cx = std::floor((static_cast< float >(x) + 0.5F) / effect->size()) + frameIndex * 37.0F;
				const float cy = std::floor((static_cast< float >(y) + 0.5F) / effect->size()) + frameIndex * 37.0F;
				const auto fine = hash({fx, fy, fx}, {0.1031F, 0.1031F, 0.1031F});
				const auto coarse = hash({cx, cy, cx}, {0.1031F, 0.1031F, 0.1031F});

				// A hash without a value is passed on as an empty result, so no expected colour is
				// made from noise that is not known.
				if ( !fine.has_value() || !coarse.has_value() )
				{
					return std::nullopt;
				}

				// The noise is 70 percent fine and 30 percent coarse.
				const float noise = *fine + (*coarse - *fine) * 0.3F;
				const float l = luma(colour);
				// The grain is strongest in the mid-tones: the last factor is 1 at a luma of 0.5
				// and falls to 0.3 at black and at white.
				const float grain = (noise - 0.5F) * effect->intensity() * (0.3F + 0.7F * 4.0F * l * (1.0F - l));

				return Colour{clamp01(colour[0] + grain), clamp01(colour[1] + grain), clamp01(colour[2] + grain), colour[3]};
			};
		}

		Stage
		stageOf (const std::shared_ptr< Flicker > & effect)
		{
			return [effect] (const Frame & frame, uint32_t, uint32_t, const Colour & colour) -> std::optional< Colour > {
				// The hash depends on time alone, so the whole frame gets one factor, which
				// changes when time × speed passes a whole number.
				const auto noise = hash(std::floor(frame.time * effect->speed()));

				if ( !noise.has_value() )
				{
					return std::nullopt;
				}

				// Noise of 0.5 leaves the brightness as it is. At an intensity of 0.5, noise of
				// 0.9 gives a factor of 1.2.
				return scaled(colour, 1.0F + (*noise - 0.5F) * effect->intensity());
			};
		}

		Stage
		stageOf (const std::shared_ptr< FrameMasking > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				const float aspect = static_cast< float >(frame.width) / static_cast< float >(frame.height);
				// Scaling by the aspect measures both axes in units of the frame's height, so the
				// corners are circular rather than stretched.
				const float px = (frame.u(x) - 0.5F) * aspect;
				const float py = frame.v(y) - 0.5F;
				const float radius = effect->cornerRadius();
				const float qx = std::abs(px) - (aspect * 0.5F - radius);
				const float qy = std::abs(py) - (0.5F - radius);
				// This is the signed distance to a rounded rectangle, negative inside. With an
				// aspect of 1.5 and a radius of 0.5, the centre gives -0.5, and the corner (0.75,
				// 0.5) gives 0.707 - 0.5 = 0.207, which lies outside.
				const float distance = std::hypot(std::max(qx, 0.0F), std::max(qy, 0.0F)) + std::min(std::max(qx, qy), 0.0F) - radius;

				// The fade lies wholly inside the outline: with a softness of 0.1, a distance of
				// -0.05 halves the brightness, and 0 or more gives black.
				return scaled(colour, 1.0F - smoothstep(-effect->edgeSoftness(), 0.0F, distance));
			};
		}

		Stage
		stageOf (const std::shared_ptr< PhosphorBloom > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				const float su = effect->spread() / static_cast< float >(frame.width);
				const float sv = effect->spread() / static_cast< float >(frame.height);
				const float u = frame.u(x);
				const float v = frame.v(y);
				Colour result = colour;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					// The blur reads all nine taps from the frame, the centre included, so an
					// earlier stage's colour enters only through the sum below.
					const auto at = [&] (float du, float dv) { return frame.sample(u + du, v + dv)[channel]; };
					const float blur = (4.0F * at(0.0F, 0.0F) + 2.0F * (at(su, 0.0F) + at(-su, 0.0F) + at(0.0F, sv) + at(0.0F, -sv))
						+ at(su, sv) + at(-su, sv) + at(su, -sv) + at(-su, -sv)) / 20.0F;

					// Only the part of the blur above the threshold is added. A blur at or below
					// it leaves the channel unchanged apart from the clamp.
					result[channel] = clamp01(colour[channel] + std::max(blur - effect->threshold(), 0.0F) * effect->intensity());
				}

				return result;
			};
		}

		Stage
		stageOf (const std::shared_ptr< Pixelation > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour &) -> std::optional< Colour > {
				const float cu = effect->pixelSize() / static_cast< float >(frame.width);
				const float cv = effect->pixelSize() / static_cast< float >(frame.height);

				// The coordinate is snapped to its cell and moved to the cell's middle. With
				// 4-texel cells on 48 columns, u of 0.11 falls in cell 1 and is read at 0.125. The
				// incoming colour is ignored.
				return frame.sample(std::floor(frame.u(x) / cu) * cu + cu * 0.5F, std::floor(frame.v(y) / cv) * cv + cv * 0.5F);
			};
		}

		Stage
		stageOf (const std::shared_ptr< Retro > & effect)
		{
			return [effect] (const Frame &, uint32_t, uint32_t, const Colour & colour) -> std::optional< Colour > {
				const float step = 1.0F / static_cast< float >(effect->levels());
				Colour result = colour;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					// Adding 0.5 before the floor rounds to the nearest multiple of the step: with
					// 8 levels, 0.3 / 0.125 + 0.5 = 2.9 becomes 2 and gives 0.25.
					result[channel] = clamp01(std::floor(colour[channel] / step + 0.5F) * step);
				}

				return result;
			};
		}

		Stage
		stageOf (const std::shared_ptr< Scanlines > & effect)
		{
			return [effect] (const Frame &, uint32_t, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				// The phase is the row's place within one line and gap, in pixels. With a line of
				// 2 and a gap of 1.5, row 2 has phase 2.5 and is fully in the gap, and row 3 wraps
				// to 0 and is lit again.
				const float phase = glslMod(static_cast< float >(y) + 0.5F, effect->lineWidth() + effect->gapWidth());

				// The edge is one pixel wide, centred on the line's width. An intensity of 0.8
				// leaves 0.2 of the brightness deep in the gap.
				return scaled(colour, 1.0F - smoothstep(effect->lineWidth() - 0.5F, effect->lineWidth() + 0.5F, phase) * effect->intensity());
			};
		}

		Stage
		stageOf (const std::shared_ptr< SignalGhosting > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				auto result = mix(colour, frame.sample(frame.u(x) + effect->offset(), frame.v(y)), effect->intensity());

				if ( effect->secondGhost() )
				{
					// The second ghost is mixed over the first result, further out and weaker: an
					// offset of 0.05 and an intensity of 0.5 put it at 0.125 with a weight of
					// 0.175.
					result = mix(result, frame.sample(frame.u(x) + effect->offset() * 2.5F, frame.v(y)), effect->intensity() * 0.35F);
				}

				return result;
			};
		}

		Stage
		stageOf (const std::shared_ptr< VHSAberration > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				const float t = frame.time;
				const float px = frame.u(x);
				const float py = frame.v(y);
				const float centre = fract(t * effect->speed());
				// The band's centre runs from 0 to 1 and starts over, so the distance also counts
				// the copies of the band one frame above and below. With the centre at 0.98, a row
				// at 0.01 is 0.03 away, not 0.97.
				const float distance = std::min({std::abs(py - centre), std::abs(py - centre + 1.0F), std::abs(py - centre - 1.0F)});
				const float mask = 1.0F - smoothstep(0.0F, effect->bandHeight() * 0.5F, distance);
				// Four rows share a seed, and time moves it on 30 times a second. At 0.98 seconds,
				// rows 0 to 3 have seed 29 and rows 4 to 7 have seed 30.
				const float seed = std::floor((static_cast< float >(y) + 0.5F) * 0.25F) + std::floor(t * 30.0F);
				const auto shift = hash(seed);
				const auto noise = hash(seed * 7.13F + px * 431.0F);
				Colour result = colour;

				/* Outside the band both hashes are multiplied by 0: no pixel there depends on them. */
				if ( mask > 0.0F && effect->intensity() != 0.0F )
				{
					// An empty hash matters only inside the band, so the texels outside it are
					// still compared.
					if ( !shift.has_value() || !noise.has_value() )
					{
						return std::nullopt;
					}

					// Subtracting 0.5 and doubling turns noise between 0 and 1 into a shift to
					// either side. The intensity counts here and again as the blend weight below.
					const float offset = mask * (*shift - 0.5F) * 2.0F * effect->displacement() * effect->intensity();
					const float lumaNoise = (*noise - 0.5F) * 0.3F * mask * effect->intensity();
					result = mix(colour, frame.sample(clamp01(px + offset), py), mask * effect->intensity());

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						// The same amount goes to the three channels, so the noise changes
						// brightness without adding a tint.
						result[channel] += lumaNoise;
					}
				}

				// This part has its own intensity and works on the band's result, so it shows even
				// when the aberration's intensity is 0.
				if ( effect->headSwitching() )
				{
					const float jitter = std::sin(t * 17.3F) * 0.004F + std::sin(t * 31.7F) * 0.002F;
					const float stepPosition = 0.72F + std::sin(t * 2.3F) * 0.06F + std::sin(t * 5.7F) * 0.03F;
					const float headStep = smoothstep(stepPosition - 0.04F, stepPosition + 0.04F, px) * 0.007F;
					// The switch line sits the head switch height above the bottom edge, at about
					// 0.8 for a height of 0.2. It trembles by at most 0.006 and sinks by up to
					// 0.007 towards the right.
					const float switchY = 1.0F - effect->headSwitchHeight() + jitter + headStep;
					const float tear = smoothstep(switchY - 0.003F, switchY + 0.025F, py);
					const float syncShift = (std::sin(t * 4.3F) * 0.5F + std::sin(t * 9.7F) * 0.25F + 0.35F) * effect->headSwitchIntensity();
					// The torn rows wrap around sideways through fract, where the band above
					// clamps at the edge. They are read from the frame, so a full tear replaces
					// the band's colour.
					result = mix(result, frame.sample(fract(px + tear * syncShift * 0.12F), py), tear);

					const float glow = smoothstep(switchY - 0.002F, switchY, py) * (1.0F - smoothstep(switchY, switchY + 0.003F, py));
					const float dodge = glow * (0.7F + 0.3F * std::sin(px * 6.0F + t * 3.0F)) * effect->headSwitchIntensity() * 0.99F;

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						// Dividing by 1 - dodge brightens a thin line at the switch: a dodge of
						// 0.5 doubles the channel. The lower bound of 0.01 prevents a division by
						// 0 or less. Texels with a dodge of 0 are still clamped.
						result[channel] = clamp01(result[channel] / std::max(1.0F - dodge, 0.01F));
					}
				}

				return result;
			};
		}

		Stage
		stageOf (const std::shared_ptr< VerticalJitter > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour &) -> std::optional< Colour > {
				// One hash moves the whole frame up or down. The added 171 gives it another
				// argument than the flicker stage has at the same time and speed.
				const auto noise = hash(std::floor(frame.time * effect->speed()) + 171.0F);

				if ( !noise.has_value() )
				{
					return std::nullopt;
				}

				return frame.sample(frame.u(x), frame.v(y) + (*noise - 0.5F) * effect->amplitude());
			};
		}

		Stage
		stageOf (const std::shared_ptr< Vignetting > & effect)
		{
			return [effect] (const Frame & frame, uint32_t x, uint32_t y, const Colour & colour) -> std::optional< Colour > {
				const float vx = (frame.u(x) - 0.5F) * static_cast< float >(frame.width) / static_cast< float >(frame.height);
				const float vy = frame.v(y) - 0.5F;
				// A roundness of 1 gives the exponent 2, a plain circle, and higher values
				// approach a square: (0.5, 0.5) measures 0.707 at exponent 2 and about 0.595 at 4.
				// A roundness of 0 would divide by 0 in the next line.
				const float exponent = 2.0F * effect->roundness();
				const float distance = std::pow(std::pow(std::abs(vx), exponent) + std::pow(std::abs(vy), exponent), 1.0F / exponent);

				return scaled(colour, 1.0F - smoothstep(effect->radius(), effect->radius() + effect->softness(), distance) * effect->intensity());
			};
		}

		/** @brief A chain of effects and its CPU reference, stage by stage. */
		struct Chain
		{
			std::string name;
			Tessaline::Generator::PostProcessing::Effects effects;
			// The stage at an index is the reference for the effect at the same index.
			std::vector< Stage > stages;
			float time{DrawTime};
		};

		// Both packs expand in the same order over the same objects, so a parameter cannot differ
		// between the drawn effect and its reference. The overload is picked by the pointer's
		// static type: pass pointers to the concrete class, and add an overload for each new
		// effect.
		template< typename... effects_t >
		Chain
		chain (std::string name, const std::shared_ptr< effects_t > &... effects)
		{
			return {std::move(name), {effects...}, {stageOf(effects)...}};
		}

		/** @brief The chain drawn at another time. */
		Chain
		at (float time, Chain drawn)
		{
			// The chain was taken by value, so only this copy gets the new time.
			drawn.time = time;

			return drawn;
		}

		/** @brief An effect made and set up by the caller's lambda. */
		template< typename effect_t, typename setup_t, typename... arguments_t >
		std::shared_ptr< effect_t >
		made (setup_t setup, arguments_t... arguments)
		{
			// The constructor's arguments come first and the setup runs on the finished object, so
			// a setter overrides what the constructor set. In the calls, the arguments follow the
			// lambda.
			auto effect = std::make_shared< effect_t >(arguments...);
			setup(*effect);

			return effect;
		}

		/** @brief The direct program over colour bars and a grey ramp, drawn by ImageMagick as a PNG. */
		class DirectEffectsFrameTest : public DirectProgramTest
		{
			protected:

				DirectEffectsFrameTest () noexcept : DirectProgramTest{Width, Height} { }

				void
				SetUp () override
				{
					DirectProgramTest::SetUp();

					// A fatal assertion in the base only leaves the base's own function, so its
					// failure has to be checked before going on.
					if ( this->HasFatalFailure() )
					{
						return;
					}

					OVALIS_REQUIRE_TOOL("convert");

					const ScratchDirectory directory;
					const auto png = (directory / "bars.png").string();
					const auto barSize = std::to_string(Width / 8) + "x" + std::to_string(BarRows);
					// The ramp is made standing, 12 wide and 48 high, because the gradient runs
					// from top to bottom. The quarter turn below lays it down to 48 by 12, black
					// on the left.
					const auto rampSize = std::to_string(Height - BarRows) + "x" + std::to_string(Width);

					// The eight bars are joined side by side and the ramp is stacked under them.
					// The parentheses limit the rotation to the ramp, and PNG24 forces three
					// colour channels even for a picture that could be stored with fewer.
					ASSERT_EQ(runTool({"convert", "-size", barSize, "xc:#ffffff", "xc:#ffff00", "xc:#00ffff", "xc:#00ff00", "xc:#ff00ff", "xc:#ff0000", "xc:#0000ff", "xc:#000000", "+append",
						"(", "-size", rampSize, "gradient:black-white", "-rotate", "-90", ")", "-append", "-depth", "8", "PNG24:" + png}), 0);

					const auto rgb = readRGB(png, Width, Height);
					ASSERT_FALSE(rgb.empty());

					std::vector< uint8_t > rgba;
					rgba.reserve(static_cast< size_t >(Width) * Height * 4);

					// The picture has no alpha, so each group of three bytes gets the fixed input
					// alpha as its fourth.
					for ( size_t index = 0; index < rgb.size(); index += 3 )
					{
						rgba.insert(rgba.end(), {rgb[index], rgb[index + 1], rgb[index + 2], InputAlpha});
					}

					ASSERT_NO_FATAL_FAILURE(this->makeFrame(rgba));
				}

				/** @brief Draws the chain and compares it with its reference within 2 steps. */
				void
				expectChain (const Chain & chain)
				{
					SCOPED_TRACE(chain.name);

					// The stages read the time from the frame and the drawing gets it as an
					// argument. Both have to be the same, or the timed effects are compared at
					// different instants.
					m_frame.time = chain.time;
					this->expectFrame(this->generateAndDraw(chain.effects, chain.time), chain.stages, 2.0F);
				}
		};
	}

	TEST_F(DirectEffectsFrameTest, EachEffectMatchesItsFormulaOverBarsAndARamp)
	{
		const std::vector< Chain > chains{
			chain("FXAA", std::make_shared< FXAA >()),
			chain("FXAA without sub-pixel blend", std::make_shared< FXAA >(0.0F)),
			chain("FXAASharpen", std::make_shared< FXAASharpen >()),
			chain("Sharpen 0.5", std::make_shared< Sharpen >()),
			chain("Sharpen 0 clamps and writes alpha 1", std::make_shared< Sharpen >(0.0F)),
			chain("FXAA after Retro discards Retro", std::make_shared< Retro >(), std::make_shared< FXAA >()),
			chain("BlackAndWhite initial", std::make_shared< BlackAndWhite >()),
			chain("BlackAndWhite graded", made< BlackAndWhite >([] (BlackAndWhite & effect) {
				effect.setMode(BlackAndWhite::Mode::Lightness);
				effect.setContrast(1.5F);
				effect.setBrightness(0.1F);
				effect.setGamma(2.2F);
				effect.setLevels(4);
				// The tint differs per channel, so a swap of channels would show although the
				// picture is grey before it.
				effect.setTint({1.0F, 0.9F, 0.7F});
			})),
			chain("BlackAndWhite custom", made< BlackAndWhite >([] (BlackAndWhite & effect) {
				effect.setMode(BlackAndWhite::Mode::Custom);
				// The weights add up to 1, so white stays white, and the unequal red weight tells
				// the channels apart.
				effect.setCustomWeights({0.5F, 0.25F, 0.25F});
			})),
			chain("ColorGrading initial", std::make_shared< ColorGrading >()),
			chain("ColorGrading graded", made< ColorGrading >([] (ColorGrading & effect) {
				effect.setWhiteBalance(3200.0F, 0.3F);
				effect.setSaturation(0.6F);
				effect.setHueShift(0.8F);
				effect.setContrast(1.2F);
				effect.setBrightness(-0.05F);
				effect.setGamma(1.4F);
			})),
			chain("ColorGrading half a turn of hue", made< ColorGrading >([] (ColorGrading & effect) { effect.setHueShift(3.14159F); })),
			chain("CRTPhosphor 0", made< CRTPhosphor >([] (CRTPhosphor & effect) { effect.setIntensity(0.0F); })),
			chain("CRTPhosphor 1", made< CRTPhosphor >([] (CRTPhosphor & effect) { effect.setIntensity(1.0F); })),
			chain("ChromaBleeding", std::make_shared< ChromaBleeding >(1.0F)),
			chain("ChromaticAberration 0", std::make_shared< ChromaticAberration >(0.0F)),
			chain("ChromaticAberration linear", std::make_shared< ChromaticAberration >(0.03F)),
			chain("ChromaticAberration radial on a barrel", made< ChromaticAberration >([] (ChromaticAberration & effect) {
				// Radial and barrel are set together here, which checks that the radial shift
				// starts from the bent coordinates.
				effect.setRadial(true);
				effect.setBarrelDistortion(true);
				effect.setBarrelStrength(0.3F);
			}, 0.05F)),
			chain("ChromaticAberration barrel only", made< ChromaticAberration >([] (ChromaticAberration & effect) { effect.setBarrelDistortion(true); }, 0.05F)),
			chain("Dithering 4", std::make_shared< Dithering >()),
			chain("Dithering 8", made< Dithering >([] (Dithering & effect) { effect.setMatrixSize(8); effect.setIntensity(0.3F); })),
			chain("Dithering 2", made< Dithering >([] (Dithering & effect) { effect.setMatrixSize(2); })),
			chain("DustAndHair empty loops", made< DustAndHair >([] (DustAndHair & effect) { effect.setDustCount(0.9F); effect.setHairCount(0.0F); }, 1.0F)),
			chain("FilmGrain", made< FilmGrain >([] (FilmGrain & effect) { effect.setSize(3.0F); }, 0.4F)),
			chain("Flicker", std::make_shared< Flicker >(0.5F)),
			chain("FrameMasking 0.5", std::make_shared< FrameMasking >(0.5F)),
			chain("FrameMasking soft", made< FrameMasking >([] (FrameMasking & effect) { effect.setEdgeSoftness(0.1F); }, 0.15F)),
			chain("PhosphorBloom above the brightest", std::make_shared< PhosphorBloom >(1.0F, 1.5F)),
			chain("PhosphorBloom", std::make_shared< PhosphorBloom >(0.8F, 0.4F)),
			chain("Pixelation 1", made< Pixelation >([] (Pixelation & effect) { effect.setPixelSize(1.0F); })),
			chain("Pixelation 4", std::make_shared< Pixelation >()),
			chain("Retro 8", std::make_shared< Retro >()),
			chain("Retro 3", made< Retro >([] (Retro & effect) { effect.setLevels(3); })),
			chain("Scanlines 1/1", std::make_shared< Scanlines >(0.6F)),
			chain("Scanlines 2/1.5", made< Scanlines >([] (Scanlines & effect) { effect.setLineWidth(2.0F); effect.setGapWidth(1.5F); }, 0.8F)),
			chain("SignalGhosting offset 0", made< SignalGhosting >([] (SignalGhosting & effect) { effect.setOffset(0.0F); effect.setIntensity(1.0F); })),
			chain("SignalGhosting two ghosts", made< SignalGhosting >([] (SignalGhosting & effect) { effect.setSecondGhost(true); effect.setIntensity(0.5F); effect.setOffset(0.05F); })),
			chain("VHSAberration 0", std::make_shared< VHSAberration >(0.0F)),
			chain("VHSAberration 0 with head switching", made< VHSAberration >([] (VHSAberration & effect) {
				// With the aberration's intensity at 0 the band adds nothing, so a difference in
				// this chain points to the head switching.
				effect.setHeadSwitching(true);
				effect.setHeadSwitchHeight(0.2F);
			}, 0.0F)),
			at(2.1F, chain("VHSAberration band", made< VHSAberration >([] (VHSAberration & effect) {
				effect.setBandHeight(0.5F);
				effect.setDisplacement(0.1F);
			}, 0.6F))),
			chain("VerticalJitter", std::make_shared< VerticalJitter >(0.2F)),
			chain("Vignetting 0", std::make_shared< Vignetting >(0.0F, 0.3F)),
			chain("Vignetting 1 from 0.5", std::make_shared< Vignetting >(1.0F, 0.5F)),
			chain("Vignetting square", made< Vignetting >([] (Vignetting & effect) { effect.setRoundness(2.0F); effect.setSoftness(0.2F); }, 0.9F, 0.3F)),
			/* The tracking band wraps: centred at 0.98 of the frame's height, it reaches the top rows too. */
			at(0.98F, chain("VHSAberration wrapping", made< VHSAberration >([] (VHSAberration & effect) {
				// A speed of 1 makes the band's centre equal to the time, 0.98. Half of the band's
				// height is 0.15, so it reaches past the bottom edge to about 0.13 at the top,
				// some four of the 32 rows.
				effect.setSpeed(1.0F);
				effect.setBandHeight(0.3F);
				effect.setDisplacement(0.1F);
			}, 0.6F))),
			chain("Two Scanlines", std::make_shared< Scanlines >(0.5F), std::make_shared< Scanlines >(0.5F)),
			chain("FXAA then FXAASharpen", std::make_shared< FXAA >(), std::make_shared< FXAASharpen >()),
			chain("Scanlines then BlackAndWhite", std::make_shared< Scanlines >(0.5F), std::make_shared< BlackAndWhite >())
		};

		for ( const auto & entry : chains )
		{
			this->expectChain(entry);
		}

	}
}

namespace Ovl::Tests::DirectEffects
{
	namespace
	{
		/* A white frame large enough for the dust specks to span pixels (radii of 3 to 8 pixels). */
		constexpr uint32_t DustFrameSide{1024};

		// Relies on the base's setup alone, so it needs no external tool. The test uploads its own
		// frame.
		class DustFrameTest : public DirectProgramTest
		{
			protected:

				DustFrameTest () noexcept : DirectProgramTest{DustFrameSide, DustFrameSide} { }
		};

		/** @brief One dust speck as the effect places it at a time: its centre and radius in screen units. */
		struct Speck
		{
			float x;
			float y;
			float radius;
		};

		// Repeats the effect's hash on the CPU. The places depend on the time only through its
		// half-second step, so 1.3 seconds gives the seed 2, the same as any time from 1.0 up to
		// 1.5. A count of 0 gives an empty list.
		[[nodiscard]]
		std::vector< Speck >
		specksAt (float time, int32_t count)
		{
			std::vector< Speck > specks;
			const float seed = std::floor(time * 2.0F);

			for ( int32_t index = 0; index < count; ++index )
			{
				const float s = static_cast< float >(index) * 73.13F + seed * 37.7F;
				std::array< float, 3 > q{fract(s * 0.1031F), fract(s * 0.1030F), fract(s * 0.0973F)};
				// The sum has to be taken from the three unchanged parts, before the loop adds it
				// to each of them.
				const float dot = q[0] * (q[1] + 33.33F) + q[1] * (q[2] + 33.33F) + q[2] * (q[0] + 33.33F);

				for ( auto & component : q )
				{
					component += dot;
				}

				// The radius lies between 0.003 and 0.008 of the frame, about 3 to 8 pixels at a
				// side of 1024.
				specks.push_back({fract((q[0] + q[1]) * q[2]), fract((q[1] + q[2]) * q[0]), 0.003F + fract(s * 0.0517F) * 0.005F});
			}

			return specks;
		}
	}

	/* Dust without hairs on white: each speck darkens the pixels about its hashed place, by 0.4 × intensity at its core,
	 * and every pixel clear of all specks keeps its colour. The places are hashes of large arguments, which a device's
	 * rounding moves by up to a pixel here: the checks keep that margin. */
	TEST_F(DustFrameTest, DustSpecksDarkenTheirPlacesAndNothingElse)
	{
		ASSERT_NO_FATAL_FAILURE(this->makeFrame(std::vector< uint8_t >(static_cast< size_t >(DustFrameSide) * DustFrameSide * 4, 255)));

		auto dust = std::make_shared< Graphics::Effects::Style::DustAndHair >(1.0F);
		dust->setHairCount(0.0F);

		const auto frame = this->generateAndDraw({dust}, DrawTime);
		ASSERT_TRUE(frame.isValid());

		// The time has to match the drawing's, and 8 has to match the effect's own dust count,
		// which is not set here. With fewer specks drawn, a listed place would stay white; with
		// more, the extra ones would count as mismatches.
		const auto specks = specksAt(DrawTime, 8);
		const float pixel = 1.0F / static_cast< float >(DustFrameSide);
		size_t mismatches = 0;

		for ( const auto & speck : specks )
		{
			// The coordinate comes from fract and is below 1, so the index stays within 0 to 1023.
			const auto x = static_cast< uint32_t >(speck.x * static_cast< float >(DustFrameSide));
			const auto y = static_cast< uint32_t >(speck.y * static_cast< float >(DustFrameSide));

			// At full intensity the core of a speck drops from 255 to about 153. The limit of 230
			// leaves room for a place that is slightly off.
			EXPECT_LT(Offscreen::pixelAt(frame, x, y)[0], 230) << "the speck at (" << x << ", " << y << ") of radius " << speck.radius / pixel << " pixels";
		}

		for ( uint32_t y = 0; y < DustFrameSide; ++y )
		{
			for ( uint32_t x = 0; x < DustFrameSide; ++x )
			{
				const float u = (static_cast< float >(x) + 0.5F) * pixel;
				const float v = (static_cast< float >(y) + 0.5F) * pixel;
				// A pixel counts as clear only when it is more than the radius plus two pixels
				// away from each speck, so soft edges and moved places are left out.
				const bool clear = std::ranges::all_of(specks, [&] (const Speck & speck) {
					return std::hypot(u - speck.x, v - speck.y) > speck.radius + 2.0F * pixel;
				});

				// The order of the conditions matters: the counter goes up for each clear pixel
				// that is too dark, but only the first 8 are reported one by one. A value of 254
				// still passes as rounding.
				if ( clear && Offscreen::pixelAt(frame, x, y)[0] < 254 && mismatches++ < 8 )
				{
					ADD_FAILURE() << "pixel (" << x << ", " << y << ") away from every speck darkened to " << static_cast< int >(Offscreen::pixelAt(frame, x, y)[0]);
				}
			}
		}

		// Gives the full number of darkened pixels, including those beyond the 8 reported above.
		EXPECT_EQ(mismatches, 0U);
	}
}
