#pragma once

#include <cstdint>
#include <string_view>

namespace Ovl::Graphics
{
	/**
	 * @brief Converts one frame of width × height 8-bit pixels (rows without padding) into the three I420 planes with the
	 * BT.709 studio-range matrix of VideoColor: Y of width × height bytes, U and V of (width / 2) × (height / 2) bytes
	 * (row strides width and width / 2). Alpha is ignored; nothing is allocated; any thread.
	 * @note Width and height must be even and non-zero (the recorder rounds the recording size down before a session
	 * exists). Luma is identical in every form. Chroma averages each 2 × 2 block with truncation in the scalar form; the
	 * vector forms round the block sums once in their main loops (one code value above for some blocks) and average the
	 * columns left at the right end of each row pair.
	 */
	using I420ConversionFunction = void (*) (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV);

	/* Sources in the order blue, green, red, alpha (the B8G8R8A8 swap-chain formats). */

	void BGRAToI420_Scalar (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept;

	/** @brief The SSE4.1 form: 8 pixels per luma step, 4 chroma samples per chroma step. Needs SSE4.1. */
	void BGRAToI420_SSE41 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept;

	/** @brief The AVX2 form: 16 pixels per luma step, 8 chroma samples per chroma step. Needs AVX2. */
	void BGRAToI420_AVX2 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept;

	/* Sources in the order red, green, blue, alpha (the R8G8B8A8 swap-chain formats): the same forms, channels swapped. */

	void RGBAToI420_Scalar (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept;

	void RGBAToI420_SSE41 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept;

	void RGBAToI420_AVX2 (const uint8_t * source, uint32_t width, uint32_t height, uint8_t * planeY, uint8_t * planeU, uint8_t * planeV) noexcept;

	/** @brief The implementations of the conversion, fastest last. */
	enum class I420ConversionPath : uint8_t
	{
		Scalar,
		SSE41,
		AVX2
	};

	/** @brief The fastest path the processor runs (cpu_features): AVX2, else SSE4.1, else scalar. Any thread. */
	[[nodiscard]]
	I420ConversionPath bestI420ConversionPath () noexcept;

	/** @brief Whether the processor runs this path. Any thread. */
	[[nodiscard]]
	bool supportsI420ConversionPath (I420ConversionPath path) noexcept;

	/** @brief The function of a path, for BGRA sources or (redFirst) RGBA sources. */
	[[nodiscard]]
	I420ConversionFunction i420ConversionFunction (I420ConversionPath path, bool redFirst) noexcept;

	/** @brief The name of a path in the selection trace ("AVX2", "SSE4.1", "scalar"). */
	[[nodiscard]]
	std::string_view i420ConversionPathName (I420ConversionPath path) noexcept;
}
