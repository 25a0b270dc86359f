/* The CPU conversion of 8-bit BGRA (or RGBA) frames to I420, BT.709 studio range, in a scalar and two vector forms. */

#include "I420Conversion.hpp"

#include <cstddef>
#include <cstring>

#include <cpuinfo_x86.h>
#include <immintrin.h>

#include "VideoColor.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* Byte offsets of the channels within a pixel. */
		template< bool redFirst >
		struct Channels
		{
			static constexpr size_t Red{redFirst ? 0U : 2U};
			static constexpr size_t Green{1};
			static constexpr size_t Blue{redFirst ? 2U : 0U};
		};

		[[nodiscard]]
		inline
		uint8_t
		lumaOf (int32_t red, int32_t green, int32_t blue) noexcept
		{
			/* 16..235 for any input: no clamp. */
			return static_cast< uint8_t >(((VideoColor::YCoefR * red + VideoColor::YCoefG * green + VideoColor::YCoefB * blue + 128) >> 8) + VideoColor::YOffset);
		}

		template< bool redFirst >
		inline
		void
		lumaRun (const uint8_t * pixels, uint32_t count, uint8_t * planeY) noexcept
		{
			using C = Channels< redFirst >;

			for ( uint32_t index = 0; index < count; ++index )
			{
				const auto * pixel = pixels + static_cast< size_t >(index) * 4;

				planeY[index] = lumaOf(pixel[C::Red], pixel[C::Green], pixel[C::Blue]);
			}
		}

		/* The averaged form for the chroma samples [first, end) of a row pair: each channel averaged with truncation,
		 * then the matrix (arithmetic shifts round toward minus infinity; 16..240, no clamp). */
		template< bool redFirst >
		inline
		void
		averagedChromaRun (const uint8_t * top, const uint8_t * bottom, uint32_t first, uint32_t end, uint8_t * planeU, uint8_t * planeV) noexcept
		{
			using C = Channels< redFirst >;

			for ( uint32_t sample = first; sample < end; ++sample )
			{
				const auto * upper = top + static_cast< size_t >(sample) * 8;
				const auto * lower = bottom + static_cast< size_t >(sample) * 8;

				const int32_t red = (upper[C::Red] + upper[4 + C::Red] + lower[C::Red] + lower[4 + C::Red]) >> 2;
				const int32_t green = (upper[C::Green] + upper[4 + C::Green] + lower[C::Green] + lower[4 + C::Green]) >> 2;
				const int32_t blue = (upper[C::Blue] + upper[4 + C::Blue] + lower[C::Blue] + lower[4 + C::Blue]) >> 2;

				planeU[sample] = static_cast< uint8_t >(((VideoColor::UCoefR * red + VideoColor::UCoefG * green + VideoColor::UCoefB * blue + 128) >> 8) + VideoColor::ChromaOffset);
				planeV[sample] = static_cast< uint8_t >(((VideoColor::VCoefR * red + VideoColor::VCoefG * green + VideoColor::VCoefB * blue + 128) >> 8) + VideoColor::ChromaOffset);
			}
		}

		/* ---- Scalar: row pairs, then column pairs, each block's four luma and two chroma samples. ---- */

		template< bool redFirst >
		void
		convertScalar (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
		{
			const size_t rowBytes = static_cast< size_t >(width) * 4;
			const uint32_t chromaWidth = width / 2;

			for ( uint32_t row = 0; row < height; row += 2 )
			{
				const auto * top = source + static_cast< size_t >(row) * rowBytes;
				const auto * bottom = top + rowBytes;
				auto * lumaTop = planeY + static_cast< size_t >(row) * width;
				auto * lumaBottom = lumaTop + width;
				const size_t chromaRow = static_cast< size_t >(row / 2) * chromaWidth;

				for ( uint32_t sample = 0; sample < chromaWidth; ++sample )
				{
					lumaRun< redFirst >(top + static_cast< size_t >(sample) * 8, 2, lumaTop + static_cast< size_t >(sample) * 2);
					lumaRun< redFirst >(bottom + static_cast< size_t >(sample) * 8, 2, lumaBottom + static_cast< size_t >(sample) * 2);
					averagedChromaRun< redFirst >(top, bottom, sample, sample + 1, planeU + chromaRow, planeV + chromaRow);
				}
			}
		}

		/* ---- SSE4.1: 8 pixels per luma step, 4 chroma samples (8 source pixels) per chroma step. ---- */

		template< bool redFirst >
		__attribute__((target("sse4.1")))
		inline
		__m128i
		weightsSSE (int32_t redWeight, int32_t greenWeight, int32_t blueWeight) noexcept
		{
			const auto red = static_cast< int16_t >(redWeight);
			const auto green = static_cast< int16_t >(greenWeight);
			const auto blue = static_cast< int16_t >(blueWeight);

			return redFirst ? _mm_setr_epi16(red, green, blue, 0, red, green, blue, 0) : _mm_setr_epi16(blue, green, red, 0, blue, green, red, 0);
		}

		/* Four pixels' luma as 32-bit lanes: widened to 16 bits, multiplied pairwise, added horizontally. */
		__attribute__((target("sse4.1")))
		inline
		__m128i
		lumaOf4 (__m128i pixels, __m128i weights) noexcept
		{
			const auto low = _mm_madd_epi16(_mm_cvtepu8_epi16(pixels), weights);
			const auto high = _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_srli_si128(pixels, 8)), weights);
			const auto sums = _mm_hadd_epi32(low, high);

			return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(128)), 8), _mm_set1_epi32(VideoColor::YOffset));
		}

		/* The summed form on four block sums (16-bit B, G, R, A per block; two blocks per vector): 32-bit results. */
		__attribute__((target("sse4.1")))
		inline
		__m128i
		summedChromaSSE (__m128i blocks01, __m128i blocks23, __m128i weights) noexcept
		{
			const auto sums = _mm_hadd_epi32(_mm_madd_epi16(blocks01, weights), _mm_madd_epi16(blocks23, weights));

			return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(512)), 10), _mm_set1_epi32(VideoColor::ChromaOffset));
		}

		/* Two vertical pixel-pair sums (16 bits) of two pixels each → the block sums of both pairs. */
		__attribute__((target("sse4.1")))
		inline
		__m128i
		blockSumsSSE (__m128i pixels01, __m128i pixels23) noexcept
		{
			return _mm_add_epi16(_mm_unpacklo_epi64(pixels01, pixels23), _mm_unpackhi_epi64(pixels01, pixels23));
		}

		template< bool redFirst >
		__attribute__((target("sse4.1")))
		void
		convertSSE41 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
		{
			const size_t rowBytes = static_cast< size_t >(width) * 4;
			const auto lumaWeights = weightsSSE< redFirst >(VideoColor::YCoefR, VideoColor::YCoefG, VideoColor::YCoefB);
			const auto uWeights = weightsSSE< redFirst >(VideoColor::UCoefR, VideoColor::UCoefG, VideoColor::UCoefB);
			const auto vWeights = weightsSSE< redFirst >(VideoColor::VCoefR, VideoColor::VCoefG, VideoColor::VCoefB);

			/* Row pair by row pair: the luma of both rows, then their chroma while the pixels are still in cache. */
			const uint32_t chromaWidth = width / 2;

			for ( uint32_t pair = 0; pair < height; pair += 2 )
			{
				for ( uint32_t row = pair; row < pair + 2; ++row )
				{
					const auto * pixels = source + static_cast< size_t >(row) * rowBytes;
					auto * luma = planeY + static_cast< size_t >(row) * width;
					uint32_t column = 0;

					for ( ; column + 8 <= width; column += 8 )
					{
						const auto * step = pixels + static_cast< size_t >(column) * 4;
						const auto first = lumaOf4(_mm_loadu_si128(reinterpret_cast< const __m128i * >(step)), lumaWeights);
						const auto second = lumaOf4(_mm_loadu_si128(reinterpret_cast< const __m128i * >(step + 16)), lumaWeights);

						_mm_storel_epi64(reinterpret_cast< __m128i * >(luma + column), _mm_packus_epi16(_mm_packs_epi32(first, second), _mm_setzero_si128()));
					}

					lumaRun< redFirst >(pixels + static_cast< size_t >(column) * 4, width - column, luma + column);
				}

				const uint32_t row = pair;
				const auto * top = source + static_cast< size_t >(row) * rowBytes;
				const auto * bottom = top + rowBytes;
				auto * chromaU = planeU + static_cast< size_t >(row / 2) * chromaWidth;
				auto * chromaV = planeV + static_cast< size_t >(row / 2) * chromaWidth;
				uint32_t sample = 0;

				for ( ; sample * 2 + 8 <= width; sample += 4 )
				{
					const auto * upper = top + static_cast< size_t >(sample) * 8;
					const auto * lower = bottom + static_cast< size_t >(sample) * 8;
					const auto upper0 = _mm_loadu_si128(reinterpret_cast< const __m128i * >(upper));
					const auto upper1 = _mm_loadu_si128(reinterpret_cast< const __m128i * >(upper + 16));
					const auto lower0 = _mm_loadu_si128(reinterpret_cast< const __m128i * >(lower));
					const auto lower1 = _mm_loadu_si128(reinterpret_cast< const __m128i * >(lower + 16));

					/* Vertical sums of pixels 0-1, 2-3, 4-5, 6-7. */
					const auto pixels01 = _mm_add_epi16(_mm_cvtepu8_epi16(upper0), _mm_cvtepu8_epi16(lower0));
					const auto pixels23 = _mm_add_epi16(_mm_cvtepu8_epi16(_mm_srli_si128(upper0, 8)), _mm_cvtepu8_epi16(_mm_srli_si128(lower0, 8)));
					const auto pixels45 = _mm_add_epi16(_mm_cvtepu8_epi16(upper1), _mm_cvtepu8_epi16(lower1));
					const auto pixels67 = _mm_add_epi16(_mm_cvtepu8_epi16(_mm_srli_si128(upper1, 8)), _mm_cvtepu8_epi16(_mm_srli_si128(lower1, 8)));

					/* Blocks 0 and 1, then 2 and 3. */
					const auto blocks01 = blockSumsSSE(pixels01, pixels23);
					const auto blocks23 = blockSumsSSE(pixels45, pixels67);

					const auto u = summedChromaSSE(blocks01, blocks23, uWeights);
					const auto v = summedChromaSSE(blocks01, blocks23, vWeights);

					/* Saturating packs clamp to 0..255: bytes U0-U3, V0-V3. */
					const auto packed = _mm_packus_epi16(_mm_packs_epi32(u, v), _mm_setzero_si128());
					const auto uBytes = static_cast< uint32_t >(_mm_cvtsi128_si32(packed));
					const auto vBytes = static_cast< uint32_t >(_mm_extract_epi32(packed, 1));

					std::memcpy(chromaU + sample, &uBytes, 4);
					std::memcpy(chromaV + sample, &vBytes, 4);
				}

				averagedChromaRun< redFirst >(top, bottom, sample, chromaWidth, chromaU, chromaV);
			}
		}

		/* ---- AVX2: 16 pixels per luma step, 8 chroma samples (16 source pixels) per chroma step. ---- */

		template< bool redFirst >
		__attribute__((target("avx2")))
		inline
		__m256i
		weightsAVX (int32_t redWeight, int32_t greenWeight, int32_t blueWeight) noexcept
		{
			const auto red = static_cast< int16_t >(redWeight);
			const auto green = static_cast< int16_t >(greenWeight);
			const auto blue = static_cast< int16_t >(blueWeight);

			return redFirst
				? _mm256_setr_epi16(red, green, blue, 0, red, green, blue, 0, red, green, blue, 0, red, green, blue, 0)
				: _mm256_setr_epi16(blue, green, red, 0, blue, green, red, 0, blue, green, red, 0, blue, green, red, 0);
		}

		__attribute__((target("avx2")))
		inline
		__m128i
		load128 (const uint8_t * address) noexcept
		{
			return _mm_loadu_si128(reinterpret_cast< const __m128i * >(address));
		}

		/* Eight pixels' two partial luma sums each, 16-bit: the byte products of both weight sets added. */
		__attribute__((target("avx2")))
		inline
		__m256i
		lumaPairs (const uint8_t * address, __m256i firstWeights, __m256i secondWeights) noexcept
		{
			const auto pixels = _mm256_loadu_si256(reinterpret_cast< const __m256i * >(address));

			return _mm256_add_epi16(_mm256_maddubs_epi16(pixels, firstWeights), _mm256_maddubs_epi16(pixels, secondWeights));
		}

		template< bool redFirst >
		__attribute__((target("avx2")))
		void
		convertAVX2 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
		{
			const size_t rowBytes = static_cast< size_t >(width) * 4;
			const auto lumaWeights = weightsAVX< redFirst >(VideoColor::YCoefR, VideoColor::YCoefG, VideoColor::YCoefB);
			const auto uWeights = weightsAVX< redFirst >(VideoColor::UCoefR, VideoColor::UCoefG, VideoColor::UCoefB);
			const auto vWeights = weightsAVX< redFirst >(VideoColor::VCoefR, VideoColor::VCoefG, VideoColor::VCoefB);
			const auto byteWeightsFirst = redFirst
				? _mm256_set1_epi32(static_cast< int32_t >(47U | (78U << 8) | (16U << 16)))
				: _mm256_set1_epi32(static_cast< int32_t >(16U | (78U << 8) | (47U << 16)));
			const auto byteWeightsSecond = _mm256_set1_epi32(static_cast< int32_t >(79U << 8));
			const auto byteRound = _mm256_set1_epi16(128);
			const auto byteOffset = _mm256_set1_epi16(static_cast< int16_t >(VideoColor::YOffset));
			static_assert(VideoColor::YCoefG == 78 + 79 && VideoColor::YCoefR == 47 && VideoColor::YCoefB == 16, "The byte weights split the luma coefficients.");
			const auto lumaRound = _mm256_set1_epi32(128);
			const auto lumaOffset = _mm256_set1_epi32(VideoColor::YOffset);
			const auto chromaRound = _mm256_set1_epi32(512);
			const auto chromaOffset = _mm256_set1_epi32(VideoColor::ChromaOffset);

			/* Row pair by row pair: the luma of both rows, then their chroma while the pixels are still in cache. Each 128-bit load of 4 pixels widens to lanes (p0, p1 | p2, p3). */
			const uint32_t chromaWidth = width / 2;

			for ( uint32_t pair = 0; pair < height; pair += 2 )
			{
				for ( uint32_t row = pair; row < pair + 2; ++row )
				{
					const auto * pixels = source + static_cast< size_t >(row) * rowBytes;
					auto * luma = planeY + static_cast< size_t >(row) * width;
					uint32_t column = 0;

					/* 32 pixels per step on the bytes themselves: the weights split so that each fits a signed byte
					 * (157 = 78 + 79); the pair sums stay below 2^16 and are taken as unsigned. */
					for ( ; column + 32 <= width; column += 32 )
					{
						const auto * step = pixels + static_cast< size_t >(column) * 4;

						/* Sums in the order (0-3 8-11 | 4-7 12-15) and (16-19 24-27 | 20-23 28-31). */
						auto sums01 = _mm256_hadd_epi16(lumaPairs(step, byteWeightsFirst, byteWeightsSecond), lumaPairs(step + 32, byteWeightsFirst, byteWeightsSecond));
						auto sums23 = _mm256_hadd_epi16(lumaPairs(step + 64, byteWeightsFirst, byteWeightsSecond), lumaPairs(step + 96, byteWeightsFirst, byteWeightsSecond));
						sums01 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(sums01, byteRound), 8), byteOffset);
						sums23 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(sums23, byteRound), 8), byteOffset);

						/* Groups of four bytes (0-3 8-11 16-19 24-27 | 4-7 12-15 20-23 28-31), put in order. */
						const auto bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(sums01, sums23), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));

						_mm256_storeu_si256(reinterpret_cast< __m256i * >(luma + column), bytes);
					}

					for ( ; column + 16 <= width; column += 16 )
					{
						const auto * step = pixels + static_cast< size_t >(column) * 4;
						const auto sums0 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(load128(step)), lumaWeights);
						const auto sums1 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(load128(step + 16)), lumaWeights);
						const auto sums2 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(load128(step + 32)), lumaWeights);
						const auto sums3 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(load128(step + 48)), lumaWeights);

						/* Lanes (p0 p1 p4 p5 | p2 p3 p6 p7) and (p8 p9 p12 p13 | p10 p11 p14 p15). */
						auto luma0 = _mm256_hadd_epi32(sums0, sums1);
						auto luma1 = _mm256_hadd_epi32(sums2, sums3);
						luma0 = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(luma0, lumaRound), 8), lumaOffset);
						luma1 = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(luma1, lumaRound), 8), lumaOffset);

						/* Bytes (p0 p1 p4 p5 p8 p9 p12 p13 | p2 p3 p6 p7 p10 p11 p14 p15): interleave the lanes' pairs. */
						const auto bytes = _mm256_packus_epi16(_mm256_packs_epi32(luma0, luma1), _mm256_setzero_si256());
						const auto ordered = _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));

						_mm_storeu_si128(reinterpret_cast< __m128i * >(luma + column), ordered);
					}

					lumaRun< redFirst >(pixels + static_cast< size_t >(column) * 4, width - column, luma + column);
				}

				const uint32_t row = pair;
				const auto * top = source + static_cast< size_t >(row) * rowBytes;
				const auto * bottom = top + rowBytes;
				auto * chromaU = planeU + static_cast< size_t >(row / 2) * chromaWidth;
				auto * chromaV = planeV + static_cast< size_t >(row / 2) * chromaWidth;
				uint32_t sample = 0;

				for ( ; sample * 2 + 16 <= width; sample += 8 )
				{
					const auto * upper = top + static_cast< size_t >(sample) * 8;
					const auto * lower = bottom + static_cast< size_t >(sample) * 8;

					/* Vertical sums; lanes (p4k p4k+1 | p4k+2 p4k+3), i.e. (block 2k | block 2k+1). */
					const auto pixels0 = _mm256_add_epi16(_mm256_cvtepu8_epi16(load128(upper)), _mm256_cvtepu8_epi16(load128(lower)));
					const auto pixels1 = _mm256_add_epi16(_mm256_cvtepu8_epi16(load128(upper + 16)), _mm256_cvtepu8_epi16(load128(lower + 16)));
					const auto pixels2 = _mm256_add_epi16(_mm256_cvtepu8_epi16(load128(upper + 32)), _mm256_cvtepu8_epi16(load128(lower + 32)));
					const auto pixels3 = _mm256_add_epi16(_mm256_cvtepu8_epi16(load128(upper + 48)), _mm256_cvtepu8_epi16(load128(lower + 48)));

					/* Block sums, lanes (b0 b2 | b1 b3) and (b4 b6 | b5 b7). */
					const auto blocksA = _mm256_add_epi16(_mm256_unpacklo_epi64(pixels0, pixels1), _mm256_unpackhi_epi64(pixels0, pixels1));
					const auto blocksB = _mm256_add_epi16(_mm256_unpacklo_epi64(pixels2, pixels3), _mm256_unpackhi_epi64(pixels2, pixels3));

					/* Lanes (b0 b2 b4 b6 | b1 b3 b5 b7). */
					auto u = _mm256_hadd_epi32(_mm256_madd_epi16(blocksA, uWeights), _mm256_madd_epi16(blocksB, uWeights));
					auto v = _mm256_hadd_epi32(_mm256_madd_epi16(blocksA, vWeights), _mm256_madd_epi16(blocksB, vWeights));
					u = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(u, chromaRound), 10), chromaOffset);
					v = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(v, chromaRound), 10), chromaOffset);

					/* Saturating packs clamp to 0..255: bytes (U0 U2 U4 U6 V0 V2 V4 V6 | U1 U3 U5 U7 V1 V3 V5 V7). */
					const auto bytes = _mm256_packus_epi16(_mm256_packs_epi32(u, v), _mm256_setzero_si256());
					const auto ordered = _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));

					_mm_storel_epi64(reinterpret_cast< __m128i * >(chromaU + sample), ordered);
					_mm_storel_epi64(reinterpret_cast< __m128i * >(chromaV + sample), _mm_srli_si128(ordered, 8));
				}

				averagedChromaRun< redFirst >(top, bottom, sample, chromaWidth, chromaU, chromaV);
			}
		}
	}

	void
	BGRAToI420_Scalar (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
	{
		convertScalar< false >(source, width, height, planeY, planeU, planeV);
	}

	void
	BGRAToI420_SSE41 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
	{
		convertSSE41< false >(source, width, height, planeY, planeU, planeV);
	}

	void
	BGRAToI420_AVX2 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
	{
		convertAVX2< false >(source, width, height, planeY, planeU, planeV);
	}

	void
	RGBAToI420_Scalar (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
	{
		convertScalar< true >(source, width, height, planeY, planeU, planeV);
	}

	void
	RGBAToI420_SSE41 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
	{
		convertSSE41< true >(source, width, height, planeY, planeU, planeV);
	}

	void
	RGBAToI420_AVX2 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept
	{
		convertAVX2< true >(source, width, height, planeY, planeU, planeV);
	}

	bool
	supportsI420ConversionPath (I420ConversionPath path) noexcept
	{
		static const auto features = cpu_features::GetX86Info().features;

		switch ( path )
		{
			case I420ConversionPath::AVX2 :
				return features.avx2 != 0;

			case I420ConversionPath::SSE41 :
				return features.sse4_1 != 0;

			case I420ConversionPath::Scalar :
				return true;
		}

		return false;
	}

	I420ConversionPath
	bestI420ConversionPath () noexcept
	{
		if ( supportsI420ConversionPath(I420ConversionPath::AVX2) )
		{
			return I420ConversionPath::AVX2;
		}

		if ( supportsI420ConversionPath(I420ConversionPath::SSE41) )
		{
			return I420ConversionPath::SSE41;
		}

		return I420ConversionPath::Scalar;
	}

	I420ConversionFunction
	i420ConversionFunction (I420ConversionPath path, bool redFirst) noexcept
	{
		switch ( path )
		{
			case I420ConversionPath::AVX2 :
				return redFirst ? &RGBAToI420_AVX2 : &BGRAToI420_AVX2;

			case I420ConversionPath::SSE41 :
				return redFirst ? &RGBAToI420_SSE41 : &BGRAToI420_SSE41;

			case I420ConversionPath::Scalar :
				break;
		}

		return redFirst ? &RGBAToI420_Scalar : &BGRAToI420_Scalar;
	}

	std::string_view
	i420ConversionPathName (I420ConversionPath path) noexcept
	{
		switch ( path )
		{
			case I420ConversionPath::AVX2 :
				return "AVX2";

			case I420ConversionPath::SSE41 :
				return "SSE4.1";

			case I420ConversionPath::Scalar :
				break;
		}

		return "scalar";
	}
}
