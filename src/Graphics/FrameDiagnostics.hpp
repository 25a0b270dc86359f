#pragma once

#include <cstdint>

#include "Graphics/OverflowCensusRecords.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief What the renderer measured of a frame after recording it: the overflow census, the camera tone mapper's
	 * metering, the pre-exposure, the frame count and the layout of the projection. A plain fixed-size value, copied whole; every
	 * member is zero (the pre-exposure 1) until a frame publishes one. Members whose source does not run keep those values.
	 */
	struct FrameDiagnostics
	{
		/** @brief The overflow census at the end of the frame; all zeros (not available) without a census. */
		OverflowCensusSnapshot census{};
		/** @brief Average scene luminance of the tone mapper's last read-back, in nits. */
		float meteredLuminance{0.0F};
		/** @brief Sensitivity (ISO) the metering chose. */
		float meteredSensitivity{0.0F};
		/** @brief Shutter time the metering chose, in seconds. */
		float meteredShutterSpeed{0.0F};
		/** @brief Luminance read-backs the tone mapper rejected since it was created. */
		uint32_t rejected{0};
		/** @brief The camera's tone mapper was enabled and created in this frame (the metering members are valid only then). */
		bool toneMapper{false};
		/** @brief The pre-exposure latched for the frame (scene colour = nits × pre-exposure). */
		float preExposure{1.0F};
		/** @brief A pre-exposure override is in force. */
		bool preExposureOverridden{false};
		/** @brief The resolved exposure is automatic and the tone mapper has luminance targets. */
		bool autoMetering{false};
		/** @brief The renderer's rendered-frames count when the record was made. */
		uint64_t renderedFrame{0};
		/** @brief The frame's projection has the sparse layout (see ViewReconstructionGLSL::isSparseProjection()). */
		bool sparseProjection{false};
	};
}
