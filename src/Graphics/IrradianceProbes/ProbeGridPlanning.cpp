/*
 * Computes the plain numbers behind a probe grid that follows the camera, without touching a GPU
 * object. Settings are corrected first, because the grid functions divide by the spacing and take
 * remainders by the probe counts. An eye position then becomes a cell, from which come both the
 * scroll plan and the world origin. Nothing is remembered here: the caller keeps the state
 * returned in a plan and passes it to the next call. The dispatch planning is separate and depends
 * only on grid size, rays and device limits.
 */
#include "ProbeGridPlanning.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Base/Math/Matrix.hpp"

namespace Ovl::Graphics::IrradianceProbes
{
	std::array< float, 3 >
	eyePositionFromView (const std::array< float, 16 > & view) noexcept
	{
		const Base::Math::Matrix< 4, float > matrix{view};
		const auto determinant = matrix.determinant();
		float largest = 0.0F;

		for ( const auto element : view )
		{
			largest = std::max(largest, std::abs(element));
		}

		/* 2^-23: the spacing of floats at 1. */
		if ( std::abs(determinant) > largest * 1.1920929e-7F )
		{
			const auto inverse = matrix.inverseFromDeterminant(determinant);

			return {inverse[12], inverse[13], inverse[14]};
		}

		return {view[12], view[13], view[14]};
	}

	namespace
	{
		constexpr StoredProbeSettings Defaults{};
		constexpr std::array< uint32_t, 3 > MaxProbeCounts{64, 32, 64};
		constexpr uint32_t MaxStoredRays{1024};
		constexpr float MinSpacing{0.01F};
		constexpr float MaxHysteresis{0.999F};

		/* The stored value when finite, else the default: a NaN must not survive a clamp. */
		float
		finiteOr (float value, float fallback) noexcept
		{
			return std::isfinite(value) ? value : fallback;
		}

		void
		correctProbeCounts (const StoredProbeSettings & stored, ProbeSettings & result)
		{
			constexpr std::array< char, 3 > AxisNames{'X', 'Y', 'Z'};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				auto count = stored.probeCounts[axis];

				// Out-of-range counts silently take the default, while a count of 1 is raised to 2
				// with a warning: 0 or 65 along X gives the default, 1 gives 2.
				if ( count < 1 || count > MaxProbeCounts[axis] )
				{
					count = Defaults.probeCounts[axis];
				}

				if ( count < 2 )
				{
					count = 2;
					result.warnings.emplace_back(std::string{"The probe count along "} + AxisNames[axis] + " must be at least 2, clamped.");
				}

				result.values.probeCounts[axis] = count;
			}
		}

		void
		correctRays (const StoredProbeSettings & stored, ProbeSettings & result)
		{
			auto rays = stored.raysPerProbe;

			// Two ranges apply in turn: 0 or 2000 rays fall back to the default without a warning,
			// whereas 4 or 600 are plausible and get clamped to 8 or 512 with one.
			if ( rays < 1 || rays > MaxStoredRays )
			{
				rays = Defaults.raysPerProbe;
			}

			if ( rays < MinRaysPerProbe || rays > MaxRaysPerProbe )
			{
				rays = std::clamp(rays, MinRaysPerProbe, MaxRaysPerProbe);
				result.warnings.emplace_back("The rays per probe must stay within [8, 512], clamped.");
			}

			result.values.raysPerProbe = rays;
		}

		void
		correctSpacing (const StoredProbeSettings & stored, ProbeSettings & result)
		{
			/* A NaN spacing fails the comparison below and is reset with the warning too. */
			if ( !(stored.probeSpacing > MinSpacing) || !std::isfinite(stored.probeSpacing) )
			{
				result.values.probeSpacing = Defaults.probeSpacing;
				result.warnings.emplace_back("The probe spacing must be positive, reset to the default.");

				return;
			}

			result.values.probeSpacing = stored.probeSpacing;
		}
	}

	ProbeSettings
	correctProbeSettings (const StoredProbeSettings & stored)
	{
		ProbeSettings result;
		// Copying everything first lets the fields without a correction, such as the enabled flag,
		// pass through unchanged.
		result.values = stored;

		correctProbeCounts(stored, result);
		correctRays(stored, result);
		correctSpacing(stored, result);

		result.values.hysteresis = std::clamp(finiteOr(stored.hysteresis, Defaults.hysteresis), 0.0F, MaxHysteresis);
		result.values.cameraHeightFraction = std::clamp(finiteOr(stored.cameraHeightFraction, Defaults.cameraHeightFraction), 0.0F, 1.0F);
		result.values.bounceFeedback = std::clamp(finiteOr(stored.bounceFeedback, Defaults.bounceFeedback), 0.0F, 1.0F);
		// The biases only have to be finite; negative values are kept.
		result.values.normalBias = finiteOr(stored.normalBias, Defaults.normalBias);
		result.values.viewBias = finiteOr(stored.viewBias, Defaults.viewBias);

		return result;
	}

	std::array< int32_t, 3 >
	cameraCell (const std::array< float, 3 > & eye, float spacing) noexcept
	{
		std::array< int32_t, 3 > cell{};

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			// Floor rather than truncation keeps cells equally wide across zero: with a spacing of
			// 1, -0.5 falls in cell -1 and 0.5 in cell 0, where a plain cast would put both in 0.
			cell[axis] = static_cast< int32_t >(std::floor(eye[axis] / spacing));
		}

		return cell;
	}

	ProbeScrollPlan
	planProbeScroll (const ProbeGridState & previous, const std::array< int32_t, 3 > & cell, const std::array< uint32_t, 3 > & counts) noexcept
	{
		ProbeScrollPlan plan;
		plan.state = previous;
		plan.resetAll = !previous.initialised;

		if ( previous.initialised )
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				const auto n = static_cast< int64_t >(counts[axis]);
				// Widened to 64 bits so that the difference of two distant cells cannot overflow.
				const auto delta = static_cast< int64_t >(cell[axis]) - previous.previousCell[axis];

				if ( delta == 0 )
				{
					continue;
				}

				if ( delta > 1 || delta < -1 )
				{
					plan.resetAll = true;

					continue;
				}

				// The scroll wraps within [0, n). Adding n before the second remainder is needed
				// because % keeps the sign: with n = 8, scroll 0 and delta -1, -1 becomes 7.
				const auto scroll = ((previous.scroll[axis] + delta) % n + n) % n;

				plan.state.scroll[axis] = static_cast< int32_t >(scroll);
				// The plane that left one side is reused for the side just entered, so only its
				// probes are stale. With n = 8, moving +1 from scroll 7 gives scroll 0 and resets
				// plane 7; moving back gives scroll 7 and resets plane 7 again. -1 means no plane.
				plan.resetPlanes[axis] = static_cast< int32_t >(delta < 0 ? scroll : (scroll + n - 1) % n);
			}
		}

		// Runs after the loop because a jump on one axis must also undo the scroll already planned
		// for another.
		if ( plan.resetAll )
		{
			plan.state.scroll = {0, 0, 0};
			plan.resetPlanes = {-1, -1, -1};
		}

		plan.state.previousCell = cell;
		plan.state.initialised = true;

		return plan;
	}

	std::array< float, 3 >
	gridOrigin (const std::array< int32_t, 3 > & cell, const std::array< uint32_t, 3 > & counts, float spacing, float cameraHeightFraction) noexcept
	{
		// Layers below the camera's cell: 8 layers at a fraction of 0.25 give floor(1.75) = 1. The
		// count must be at least 1, or the unsigned subtraction wraps.
		const auto below = static_cast< int32_t >(std::floor(static_cast< float >(counts[1] - 1) * cameraHeightFraction));

		// The origin is a whole multiple of the spacing, so probes keep their world positions
		// while the grid moves: cell 5, 32 probes and a spacing of 2 along X give 2 * (5 - 16) =
		// -22.
		return {
			spacing * static_cast< float >(cell[0] - static_cast< int32_t >(counts[0] / 2)),
			spacing * static_cast< float >(cell[1] - below),
			spacing * static_cast< float >(cell[2] - static_cast< int32_t >(counts[2] / 2))
		};
	}

	std::array< std::array< float, 3 >, 3 >
	randomRayRotation (float u1, float u2, float u3) noexcept
	{
		constexpr auto TwoPi = 2.0F * std::numbers::pi_v< float >;

		// Three uniform numbers in [0, 1] give a uniformly distributed unit quaternion, since a² +
		// b² = 1. The max() calls keep rounding from reaching a square root of a negative.
		const auto a = std::sqrt(std::max(0.0F, 1.0F - u1));
		const auto b = std::sqrt(std::max(0.0F, u1));
		const auto x = a * std::sin(TwoPi * u2);
		const auto y = a * std::cos(TwoPi * u2);
		const auto z = b * std::sin(TwoPi * u3);
		const auto w = b * std::cos(TwoPi * u3);

		/* The columns of the unit quaternion's matrix. */
		return {{
			{1.0F - 2.0F * (y * y + z * z), 2.0F * (x * y + w * z), 2.0F * (x * z - w * y)},
			{2.0F * (x * y - w * z), 1.0F - 2.0F * (x * x + z * z), 2.0F * (y * z + w * x)},
			{2.0F * (x * z + w * y), 2.0F * (y * z - w * x), 1.0F - 2.0F * (x * x + y * y)}
		}};
	}

	std::optional< ProbeDispatch >
	splitDispatch (uint64_t groups, uint32_t maxGroupsX, uint32_t maxGroupsY) noexcept
	{
		if ( groups == 0 || maxGroupsX == 0 || maxGroupsY == 0 )
		{
			return std::nullopt;
		}

		const auto rowLength = std::min< uint64_t >(groups, maxGroupsX);
		// Rounded up, so the rectangle can hold more groups than asked: 10 groups with at most 4
		// per row make 3 rows, 12 groups in all.
		const auto rows = (groups + rowLength - 1) / rowLength;

		if ( rows > maxGroupsY )
		{
			return std::nullopt;
		}

		return ProbeDispatch{static_cast< uint32_t >(rowLength), static_cast< uint32_t >(rows)};
	}

	std::optional< ProbeDispatchPlan >
	planProbeDispatches (const std::array< uint32_t, 3 > & counts, uint32_t raysPerProbe, uint32_t maxGroupsX, uint32_t maxGroupsY, std::string * refusal)
	{
		// Widening the first factor makes the whole product 64-bit.
		const auto probes = static_cast< uint64_t >(counts[0]) * counts[1] * counts[2];
		const auto traceGroups = (probes * raysPerProbe + TraceLocalSize - 1) / TraceLocalSize;

		const auto trace = splitDispatch(traceGroups, maxGroupsX, maxGroupsY);
		const auto perProbe = splitDispatch(probes, maxGroupsX, maxGroupsY);

		if ( !trace || !perProbe )
		{
			// The text is written only on refusal, and names the trace's group count when the
			// trace does not fit, else the per-probe one.
			if ( refusal != nullptr )
			{
				*refusal = "The probe grid needs " + std::to_string(trace ? probes : traceGroups) + " work groups, more than the device dispatches (" +
					std::to_string(maxGroupsX) + " x " + std::to_string(maxGroupsY) + ") !";
			}

			return std::nullopt;
		}

		return ProbeDispatchPlan{*trace, *perProbe};
	}
}
