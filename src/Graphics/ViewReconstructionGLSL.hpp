#pragma once

#include <cstdint>
#include <string>

#include "Base/Math/Matrix.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The frame's view-reconstruction block as post-process effects declare it (std140 `OvViewReconstruction`,
	 * instance `ovView`, 256 bytes: projection, inverseProjection, inverseRelativeViewProjection, cameraPosition,
	 * depthCoefficients, perspectiveScale, perspectiveOffset) and the functions converting between a screen coordinate
	 * with its depth and a view-space or camera-relative position ("ov…"). Screen coordinates are [0, 1] texture
	 * coordinates, clip space is Vulkan's, the camera looks down −Z. Pure text and value functions: any thread.
	 */
	class ViewReconstructionGLSL final
	{
		public:

			/** @brief The byte size of the uniform block. */
			static constexpr uint32_t UniformBlockBytes{256};

			/** @brief How close to 0, relative to the larger of P00 and P11, the entries a sparse projection lacks must be. */
			static constexpr float SparseTolerance{1e-6F};

			ViewReconstructionGLSL () = delete;

			/** @brief The std140 uniform block `OvViewReconstruction` at that set and binding, instance `ovView`, followed by an empty line. */
			[[nodiscard]]
			static std::string uniformBlockGLSL (uint32_t set, uint32_t binding);

			/**
			 * @brief The seven conversion functions (ovViewPosition, ovViewDepth, ovRelativePosition, ovViewDistance,
			 * ovClipFromView, ovUVFromView, ovDepthFromView), each followed by an empty line. They read `ovView`.
			 */
			[[nodiscard]]
			static std::string conversionFunctionsGLSL ();

			/** @brief The matrix form of the three fast functions (ovViewDepthFast, ovViewPositionFast, ovUVFromViewFast), valid for any projection. */
			[[nodiscard]]
			static std::string matrixFastFunctionsGLSL ();

			/**
			 * @brief The sparse form of the three fast functions, headed by the clip-space identity it relies on: exact only
			 * for a sparse projection (isSparseProjection()), whose depth coefficients, perspective scale and offset the block carries.
			 */
			[[nodiscard]]
			static std::string sparseFastFunctionsGLSL ();

			/** @brief The block, a comment naming the view reconstruction, the conversion functions and the matrix fast form. */
			[[nodiscard]]
			static std::string sourceGLSL (uint32_t set, uint32_t binding);

			/** @brief The same with the sparse fast form in place of the matrix one: for a variant used only while the projection is sparse. */
			[[nodiscard]]
			static std::string sparseSourceGLSL (uint32_t set, uint32_t binding);

			/**
			 * @brief Whether the projection has the sparse layout: P00 and P11 non-zero, m = max(|P00|, |P11|) finite, and
			 * P10, P01, P02, P12, P03, P13 each at most m × SparseTolerance in magnitude (Pcr: column c, row r).
			 */
			[[nodiscard]]
			static bool isSparseProjection (const Base::Math::Matrix< 4, float > & projection) noexcept;
	};
}
