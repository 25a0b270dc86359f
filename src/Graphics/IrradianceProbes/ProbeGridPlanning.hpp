#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ovl::Graphics::IrradianceProbes
{
	/** @brief The most rays a probe traces per frame (the blends share them through arrays of this size). */
	constexpr uint32_t MaxRaysPerProbe{512};
	/** @brief The fewest rays a probe traces per frame. */
	constexpr uint32_t MinRaysPerProbe{8};
	/** @brief The local size of the trace program (one invocation per ray). */
	constexpr uint32_t TraceLocalSize{64};

	/** @brief The volume's settings as stored, before any correction. */
	struct StoredProbeSettings
	{
		bool enabled{true};
		std::array< uint32_t, 3 > probeCounts{16, 8, 16};
		float probeSpacing{1.5F};
		float cameraHeightFraction{0.35F};
		uint32_t raysPerProbe{128};
		float hysteresis{0.97F};
		float bounceFeedback{1.0F};
		float normalBias{0.1F};
		float viewBias{0.1F};
	};

	/** @brief The settings the volume runs with, and the warnings their correction gave (in check order). */
	struct ProbeSettings
	{
		StoredProbeSettings values;
		std::vector< std::string > warnings;
	};

	/**
	 * @brief Corrects stored settings: a value outside its accepted range falls back to its default (probe counts 1 to
	 * 64 along X and Z, 1 to 32 along Y; rays 1 to 1024), then counts below 2 become 2, rays are clamped into [8, 512],
	 * a spacing of 0.01 or less returns to 1.5 (each with a warning), the hysteresis is clamped to [0, 0.999], the camera
	 * height fraction and the bounce feedback to [0, 1]. A NaN falls back to its default. Pure: any thread.
	 */
	[[nodiscard]]
	ProbeSettings correctProbeSettings (const StoredProbeSettings & stored);

	/** @brief Where the grid stands: the camera's previous cell and the storage scroll per axis. */
	struct ProbeGridState
	{
		std::array< int32_t, 3 > previousCell{0, 0, 0};
		std::array< int32_t, 3 > scroll{0, 0, 0};
		bool initialised{false};
	};

	/** @brief One frame's decision: the new grid state, the storage plane to reset per axis (-1 = none) and whether every probe resets. */
	struct ProbeScrollPlan
	{
		ProbeGridState state;
		std::array< int32_t, 3 > resetPlanes{-1, -1, -1};
		bool resetAll{true};
	};

	/**
	 * @brief The eye position of a view matrix (16 floats, column-major): the translation of its inverse when it is
	 * invertible (|determinant| above its largest absolute element × 2^-23), else its own translation. Pure: any thread.
	 */
	[[nodiscard]]
	std::array< float, 3 > eyePositionFromView (const std::array< float, 16 > & view) noexcept;

	/** @brief The camera's grid cell: floor of its position over the spacing, per axis. */
	[[nodiscard]]
	std::array< int32_t, 3 > cameraCell (const std::array< float, 3 > & eye, float spacing) noexcept;

	/**
	 * @brief Follows the camera cell by cell: a one-cell move along an axis scrolls that axis's storage and resets only
	 * the plane of probes that entered; a longer jump, or the first frame, resets every probe and zeroes the scroll.
	 * Pure: any thread.
	 */
	[[nodiscard]]
	ProbeScrollPlan planProbeScroll (const ProbeGridState & previous, const std::array< int32_t, 3 > & cell, const std::array< uint32_t, 3 > & counts) noexcept;

	/**
	 * @brief The world position of grid probe (0, 0, 0): spacing × (cell - X/2, cell - floor((Y - 1) × fraction), cell - Z/2),
	 * with integer halving.
	 */
	[[nodiscard]]
	std::array< float, 3 > gridOrigin (const std::array< int32_t, 3 > & cell, const std::array< uint32_t, 3 > & counts, float spacing, float cameraHeightFraction) noexcept;

	/**
	 * @brief A uniformly distributed rotation from three uniform numbers in [0, 1] (Shoemake's method), as its three
	 * columns.
	 */
	[[nodiscard]]
	std::array< std::array< float, 3 >, 3 > randomRayRotation (float u1, float u2, float u3) noexcept;

	/** @brief A dispatch of work groups, spread over x and y where one row would exceed the device's limit. */
	struct ProbeDispatch
	{
		uint32_t groupsX{0};
		uint32_t groupsY{0};
	};

	/**
	 * @brief Spreads @p groups work groups over rows of at most @p maxGroupsX; the shaders rebuild the linear group as
	 * y × rows + x and drop the groups past the end. Empty when the rows would exceed @p maxGroupsY.
	 */
	[[nodiscard]]
	std::optional< ProbeDispatch > splitDispatch (uint64_t groups, uint32_t maxGroupsX, uint32_t maxGroupsY) noexcept;

	/** @brief The dispatches of one update: the trace (64 rays per group) and the blends and borders (one group per probe). */
	struct ProbeDispatchPlan
	{
		ProbeDispatch trace;
		ProbeDispatch perProbe;
	};

	/**
	 * @brief The update's dispatches for the corrected settings under the device's work-group count limits (x and y).
	 * Empty, with the reason in @p refusal, when even a split over y cannot hold them.
	 */
	[[nodiscard]]
	std::optional< ProbeDispatchPlan > planProbeDispatches (const std::array< uint32_t, 3 > & counts, uint32_t raysPerProbe, uint32_t maxGroupsX, uint32_t maxGroupsY, std::string * refusal = nullptr);
}
