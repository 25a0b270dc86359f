/* The answer of the stack's "getStatus": the lanes, the bypass, what runs in each slot against what was selected, then
 * the metering, the pre-exposure, the overflow census and the view reconstruction of the last published frame. */

#include "PostProcessStack.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace Ovl::Graphics
{
	namespace
	{
		using Base::Severity;
		using Console::Output;

		// The report compares raw slot values with these two bounds, so it depends on the order of
		// the enumerators in EffectSlot: reordering them changes which slots count as lighting or
		// scene slots.
		constexpr uint32_t LastLightingSlot{static_cast< uint32_t >(EffectSlot::AmbientOcclusion)};
		constexpr uint32_t LastSceneEffectSlot{static_cast< uint32_t >(EffectSlot::LightGlints)};

		/** @brief A number in fixed-point with that many decimals. */
		[[nodiscard]]
		std::string
		fixed (double value, int decimals)
		{
			std::ostringstream stream;
			// With one decimal, 12.34 becomes 12.3; with none, 249.8 becomes 250.
			stream << std::fixed << std::setprecision(decimals) << value;

			return stream.str();
		}

		/** @brief A census channel name left-aligned in 16 characters (a longer one whole). */
		[[nodiscard]]
		std::string
		channelColumn (const OverflowCensusName & name)
		{
			std::ostringstream stream;
			// The width applies to the next insertion only, so setw() must stand directly before
			// the name. A name of 12 characters gets 4 spaces after it.
			stream << std::left << std::setw(16) << overflowCensusNameText(name);

			return stream.str();
		}

		[[nodiscard]]
		std::string
		labelOr (const PostProcessChainSnapshot::Occupant * occupant)
		{
			// Null stands for nothing selected or nothing running, which lets slotLine() pass both
			// lookups of the snapshot without testing them first.
			return occupant != nullptr ? occupant->label : "off";
		}

		/** @brief The line of one slot: what runs there against what was selected. */
		void
		slotLine (const PostProcessChainSnapshot & snapshot, EffectSlot slot, std::vector< Output > & lines)
		{
			const auto value = static_cast< uint32_t >(slot);
			const std::string name{to_cstring(slot)};

			if ( isCameraEffectSlot(slot) )
			{
				const auto & occupants = snapshot.occupants[value];
				// A camera slot is not compared with a selection: the first occupant that is both
				// enabled and created is reported as the running one.
				const auto running = std::ranges::find_if(occupants, [] (const auto & occupant) { return occupant.enabled && occupant.created; });

				lines.emplace_back(Severity::Info, name + ": " + (running != occupants.end() ? running->label : std::string{"off"}) + " (camera-owned)");

				return;
			}

			const auto * selected = snapshot.selected(slot);
			const auto * effective = snapshot.effective(slot);

			// Tested before the comparison below: during the bypass nothing runs in these slots,
			// so a selected effect would otherwise be reported as a fallback.
			if ( value <= LastSceneEffectSlot && snapshot.sceneEffectsBypassed )
			{
				lines.emplace_back(Severity::Info, name + ": off  (bypassed; selected " + labelOr(selected) + ")");

				return;
			}

			// The comparison is by address within one snapshot. Two nulls are equal as well, and
			// give a plain "off" line rather than a warning.
			if ( selected == effective )
			{
				// The note appears for a lighting slot whose gate is closed. An open gate with
				// nothing selected prints "off" without it, as after the whole family was switched
				// off.
				const bool conceptOff = value <= LastLightingSlot && !snapshot.conceptGates[value];

				lines.emplace_back(Severity::Info, name + ": " + labelOr(effective) + (conceptOff ? "  (concept switched off — a lane switch leaves it off; select(<slot>, <effect>) turns it back on)" : ""));

				return;
			}

			// A failed creation is told apart from unmet run conditions. The warning also covers
			// the frames in which the stack still waits for the selected effect and keeps the
			// earlier occupant running.
			const char * reason = selected != nullptr && selected->failed ? " (its creation failed)" : " (it cannot run in this frame: ray tracing unavailable or not ready, or no main directional light)";

			lines.emplace_back(Severity::Warning, name + ": " + labelOr(effective) + "  <- FALLBACK, you selected " + labelOr(selected) + reason);
		}

		/** @brief The metering line of the tone mapper. */
		[[nodiscard]]
		std::string
		meteringLine (const FrameDiagnostics & diagnostics)
		{
			// The cases are ordered from the least to the most information: no tone mapper, manual
			// exposure, nothing read back yet, then the full measurement. The later values are
			// used only once the earlier tests have passed.
			if ( !diagnostics.toneMapper )
			{
				return "Metering: no tone mapper in this chain (nothing is metered, the chain is not tone mapped).";
			}

			const auto rejected = std::to_string(diagnostics.rejected) + " measurement(s) rejected since the tone mapper was created (counted only with a camera)";

			if ( !diagnostics.autoMetering )
			{
				return "Metering: manual — the camera's APEX triad exposes the frame, nothing is metered — " + rejected + ".";
			}

			// Written as a negated comparison so that NaN, which compares false with everything,
			// lands here together with zero and negative values.
			if ( !(diagnostics.meteredLuminance > 0.0F) )
			{
				return "Metering: auto — no measurement read back yet — " + rejected + ".";
			}

			// The line shows the inverse of the shutter speed: 0.004 gives 250 and prints as
			// "1/250 s". The test keeps a zero speed from being a divisor.
			const double shutter = diagnostics.meteredShutterSpeed > 0.0F ? 1.0 / static_cast< double >(diagnostics.meteredShutterSpeed) : 0.0;

			return "Metering: auto — scene average " + fixed(diagnostics.meteredLuminance, 1) + " nits — ISO " + fixed(diagnostics.meteredSensitivity, 0) + " at 1/" + fixed(shutter, 0) +
				" s (aperture priority: the shutter shortens once the ISO sits at its floor) — " + rejected + ".";
		}

		/** @brief The window channel of that name (all 24 bytes compared); null when none. */
		[[nodiscard]]
		const OverflowCensusWindowChannel *
		windowChannelNamed (const OverflowCensusWindow & window, const OverflowCensusName & name) noexcept
		{
			// The count is clamped to the number of channels the array is made for, so a larger
			// count cannot lead the loop past its end.
			const auto count = std::min(window.channelCount, OverflowCensusChannelCount);

			for ( uint32_t index = 0; index < count; ++index )
			{
				if ( window.channels[index].name == name )
				{
					// Points into the window passed by the caller, so the result must not outlive
					// it.
					return &window.channels[index];
				}
			}

			return nullptr;
		}

		/** @brief The census lines of an armed census with a counted frame: the header, each entry, each window channel not counted in that frame. */
		void
		countedCensusLines (const FrameDiagnostics & diagnostics, std::vector< Output > & lines)
		{
			const auto & report = diagnostics.census.lastReport;
			const auto & window = diagnostics.census.window;

			std::string header = "Overflow census: ARMED — last counted frame " + std::to_string(report.frame) + " (rendered " + std::to_string(diagnostics.renderedFrame) + ")";

			// An opened window may not have counted a frame yet; its first frame and its totals
			// then mean nothing, so the frame after which it opened is given instead.
			if ( window.frames == 0 )
			{
				header += "; window opened after frame " + std::to_string(window.startsAfterFrame) + ", nothing counted in it yet, ";
			}
			else
			{
				header += "; window from frame " + std::to_string(window.firstFrame) + ": " + std::to_string(window.frames) + " frames counted, " + std::to_string(window.framesWithOverflow) + " with an overflow, ";
			}

			header += std::to_string(window.staleSlots) + " stale";

			if ( !report.toneMapped )
			{
				header += " — NO tone mapper ran: ToneMapInput is the chain output";
			}

			lines.emplace_back(Severity::Info, std::move(header));

			// This clamped count bounds both the loop below and the search for window channels
			// that the frame did not count.
			const auto entries = std::min(report.channelCount, OverflowCensusChannelCount);

			for ( uint32_t index = 0; index < entries; ++index )
			{
				const auto & entry = report.entries[index];
				// The fraction is tested over expected texels: an image of 1920 by 1080 tested
				// whole reads 2073600/2073600. The window part is looked up by name, since a
				// channel may sit at different positions in the report and in the window.
				std::string line = "  " + channelColumn(entry.name) + " " + std::to_string(entry.testedTexels) + "/" + std::to_string(entry.expectedTexels) + " texels  NaN " + std::to_string(entry.nanTexels) +
					"  Inf " + std::to_string(entry.infTexels) + "  ceiling " + std::to_string(entry.ceilingTexels) + "  peak " + fixed(entry.peakFinite, 1) + "  " +
					PostProcessStack::windowSummary(windowChannelNamed(window, entry.name));

				// The counts are still printed, but the severity rises to a warning so that an
				// incomplete test does not pass for a clean frame.
				if ( entry.invalid )
				{
					line += "  <- INVALID: the census did not test the whole image, these counts cannot be trusted";
				}

				lines.emplace_back(entry.invalid ? Severity::Warning : Severity::Info, std::move(line));
			}

			const auto channels = std::min(window.channelCount, OverflowCensusChannelCount);

			for ( uint32_t index = 0; index < channels; ++index )
			{
				const auto & channel = window.channels[index];
				// The search stops after the entries of this report, because elements beyond its
				// count are not part of it.
				const auto counted = std::any_of(report.entries.begin(), report.entries.begin() + entries, [&channel] (const auto & entry) { return entry.name == channel.name; });

				if ( !counted )
				{
					lines.emplace_back(Severity::Info, "  " + channelColumn(channel.name) + " not counted in that frame (the effect did not run)  " + PostProcessStack::windowSummary(&channel));
				}
			}
		}

		/** @brief The census lines and, when the census exists, its self-test line. */
		void
		censusLines (const FrameDiagnostics & diagnostics, std::vector< Output > & lines)
		{
			const auto & census = diagnostics.census;

			// Each test relies on the previous one: without a census there is no state to
			// describe, and without a valid report countedCensusLines() would print counts of no
			// frame.
			if ( !census.available )
			{
				lines.emplace_back(Severity::Warning, "Overflow census: unavailable (creation failed, see the log).");

				return;
			}

			if ( !census.armed )
			{
				lines.emplace_back(Severity::Info, "Overflow census: disarmed — Core.RendererService.setOverflowCensus(1) (or 'Core/Graphics/PostProcessing/OverflowCensus/Enabled' at launch).");
			}
			else if ( !census.lastReport.valid )
			{
				lines.emplace_back(Severity::Info, "Overflow census: ARMED — no frame counted yet (rendered " + std::to_string(diagnostics.renderedFrame) + "; only the HDR chain is counted).");
			}
			else
			{
				countedCensusLines(diagnostics, lines);
			}

			// The self-test result follows whether the census is armed or not, since it tells how
			// far any count can be relied on. Only an unavailable census returned before this
			// point.
			const auto & selfTest = census.selfTest;

			if ( !selfTest.ran )
			{
				lines.emplace_back(Severity::Info, "Overflow census: a clean count is meaningful only after Core.RendererService.testOverflowCensus() answered PASS on this machine.");
			}
			else if ( selfTest.passed )
			{
				lines.emplace_back(Severity::Info, "Overflow census: self-test PASSED on frame " + std::to_string(selfTest.frame) + " this session.");
			}
			else
			{
				lines.emplace_back(Severity::Warning, "Overflow census: self-test FAILED on frame " + std::to_string(selfTest.frame) + " — the census is BLIND on this machine, no count it reports can be trusted.");
			}
		}
	}

	// Sums up one channel over the window, for counted and uncounted channels alike. A maximum of
	// 12 on frame 340 with 3 overflowing frames out of 60 gives "| window max 12 (frame 340), 3/60
	// frames".
	std::string
	PostProcessStack::windowSummary (const OverflowCensusWindowChannel * channel)
	{
		if ( channel == nullptr )
		{
			return "| window: not counted";
		}

		if ( channel->maxOverflow > 0 )
		{
			return "| window max " + std::to_string(channel->maxOverflow) + " (frame " + std::to_string(channel->maxOverflowFrame) + "), " + std::to_string(channel->framesOverflowing) + "/" +
				std::to_string(channel->framesCounted) + " frames";
		}

		// Without an overflow the peak is shown instead, which tells how high the finite values
		// went in the window.
		return "| window max 0 over " + std::to_string(channel->framesCounted) + " frames, peak " + fixed(channel->maxPeakFinite, 1);
	}

	// Builds the whole answer from the two copies it is given, so it neither takes the stack's
	// mutex nor sees a change made while the lines are being written.
	std::vector< Output >
	PostProcessStack::statusReport (const PostProcessChainSnapshot & snapshot, const FrameDiagnostics & diagnostics)
	{
		std::vector< Output > lines;

		// The ray-traced lane counts as resident when one occupant of a lighting slot is marked
		// so, running or not. The range starts at 1, like the slot loop below, and its end is one
		// past the last lighting slot.
		const bool rayTracingResident = std::any_of(snapshot.occupants.begin() + 1, snapshot.occupants.begin() + LastLightingSlot + 1, [] (const auto & occupants) {
			return std::ranges::any_of(occupants, [] (const auto & occupant) { return occupant.rayTracing; });
		});

		if ( rayTracingResident )
		{
			lines.emplace_back(Severity::Info, "Lanes resident: ScreenSpace + RayTracing.");
		}
		else
		{
			lines.emplace_back(Severity::Warning, "Lanes resident: ScreenSpace ONLY — the ray-traced lane is unavailable FOR THIS WHOLE SESSION: either this device cannot ray trace, or "
				"'Core/Graphics/PostProcessing/LightingLane' was set to 'ScreenSpace'/'None' at launch, in which case no acceleration structure was ever built and the geometries already "
				"loaded cannot gain one. setLightingMode(\"RayTracing\") cannot help; set the key to 'Auto' and relaunch.");
		}

		// An empty optional means that the family was switched off or that no lane was ever
		// selected; dereferencing it is left to the other branch.
		if ( !snapshot.lightingLane.has_value() )
		{
			lines.emplace_back(Severity::Info, "Lane selected: none — the lighting family is off (setLightingMode(\"ScreenSpace\"|\"RayTracing\") brings it back, concepts as they were).");
		}
		else
		{
			lines.emplace_back(Severity::Info, "Lane selected: " + std::string{to_cstring(*snapshot.lightingLane)} + ".");
		}

		if ( snapshot.sceneEffectsBypassed )
		{
			lines.emplace_back(Severity::Warning, "Scene effects: BYPASSED — every scene slot is off, the camera chain (exposure, tone mapping) still runs; bypassSceneEffects(0) brings back exactly what ran before.");
		}

		// Slots are listed in the order of their values, and a slot without occupants gets no
		// line.
		for ( uint32_t value = 1; value < EffectSlotCount; ++value )
		{
			if ( !snapshot.occupants[value].empty() )
			{
				slotLine(snapshot, static_cast< EffectSlot >(value), lines);
			}
		}

		// Before the first rendered frame the diagnostics hold no measurement, so the report ends
		// here with the lane and slot lines alone.
		if ( diagnostics.renderedFrame == 0 )
		{
			lines.emplace_back(Severity::Info, "Metering / overflow census: no frame rendered with this stack yet.");

			return lines;
		}

		lines.emplace_back(Severity::Info, meteringLine(diagnostics));

		std::ostringstream preExposure;
		// The value is written in scientific notation with three decimals, as in 1.250e-03 for
		// 0.00125, because fixed-point would lose the digits of a small factor.
		preExposure << "Pre-exposure: E_pre " << std::scientific << std::setprecision(3) << diagnostics.preExposure << " (scene colour = nits × E_pre) — "
			<< (diagnostics.preExposureOverridden ? "FORCED, Core.RendererService.setPreExposureOverride(0) gives it back." : "automatic.");
		lines.emplace_back(Severity::Info, preExposure);

		censusLines(diagnostics, lines);

		lines.emplace_back(Severity::Info, diagnostics.sparseProjection
			? "View reconstruction: Sparse — the projection has the sparse layout, the marching effects record their FAST variants (graphics doc 13-12 § 41)."
			: "View reconstruction: Matrix — the projection is not sparse, the marching effects record their matrix variants.");

		return lines;
	}
}
