#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Graphics/PostProcessStack.hpp"

/*
 * The texts of the post-process stack's console over chain snapshots and frame diagnostics made by hand: the slot names
 * a console may give, the listing and its markers, and the status report line by line (lanes, bypass, each slot against
 * its selection, the metering, the pre-exposure, the overflow census with its window and self-test, the view).
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Base::Severity;
		using Occupant = PostProcessChainSnapshot::Occupant;
		using Strings = std::vector< std::string >;

		constexpr int8_t None{PostProcessChainSnapshot::NoIndex};

		constexpr auto ScreenSpaceOnly{"Lanes resident: ScreenSpace ONLY — the ray-traced lane is unavailable FOR THIS WHOLE SESSION: either this device cannot ray trace, or "
			"'Core/Graphics/PostProcessing/LightingLane' was set to 'ScreenSpace'/'None' at launch, in which case no acceleration structure was ever built and the geometries already "
			"loaded cannot gain one. setLightingMode(\"RayTracing\") cannot help; set the key to 'Auto' and relaunch."};
		constexpr auto NoLane{"Lane selected: none — the lighting family is off (setLightingMode(\"ScreenSpace\"|\"RayTracing\") brings it back, concepts as they were)."};
		constexpr auto NoFrame{"Metering / overflow census: no frame rendered with this stack yet."};
		constexpr auto ConceptOffNote{"  (concept switched off — a lane switch leaves it off; select(<slot>, <effect>) turns it back on)"};
		constexpr auto CannotRun{" (it cannot run in this frame: ray tracing unavailable or not ready, or no main directional light)"};
		constexpr auto MatrixView{"View reconstruction: Matrix — the projection is not sparse, the marching effects record their matrix variants."};
		constexpr auto NoSelfTest{"Overflow census: a clean count is meaningful only after Core.RendererService.testOverflowCensus() answered PASS on this machine."};

		/** @brief A snapshot as a new stack gives it: no occupant, nothing selected or running, every gate on. */
		[[nodiscard]]
		PostProcessChainSnapshot
		emptySnapshot ()
		{
			PostProcessChainSnapshot snapshot;
			snapshot.selections.fill(None);
			snapshot.running.fill(None);
			snapshot.conceptGates.fill(true);

			return snapshot;
		}

		[[nodiscard]]
		Occupant
		occupant (const char * label, bool created = true, bool failed = false, bool rayTracing = false)
		{
			return {label, rayTracing, created, created, failed};
		}

		/** @brief Files the occupants in the slot, selecting and running those indices. */
		void
		fill (PostProcessChainSnapshot & snapshot, EffectSlot slot, std::vector< Occupant > occupants, int8_t selected, int8_t running)
		{
			const auto value = static_cast< size_t >(slot);
			snapshot.occupants[value] = std::move(occupants);
			snapshot.selections[value] = selected;
			snapshot.running[value] = running;
		}

		[[nodiscard]]
		Strings
		messagesOf (const std::vector< Console::Output > & outputs)
		{
			Strings messages;

			for ( const auto & output : outputs )
			{
				messages.push_back(output.message);
			}

			return messages;
		}

		/** @brief The name field of a census channel. */
		[[nodiscard]]
		OverflowCensusWindowChannel
		windowChannel (const char * name, uint32_t counted, uint32_t overflowing, uint32_t maxOverflow, uint64_t maxFrame, float peak)
		{
			return {overflowCensusName(name), maxFrame, counted, overflowing, maxOverflow, peak};
		}

		/** @brief The diagnostics of a rendered frame whose census exists, disarmed, and never self-tested. */
		[[nodiscard]]
		FrameDiagnostics
		renderedFrame (uint64_t frame)
		{
			FrameDiagnostics diagnostics;
			diagnostics.renderedFrame = frame;
			diagnostics.census.available = true;

			return diagnostics;
		}

		/** @brief The lines of the report after the slot lines of an empty stack (the two lane lines). */
		[[nodiscard]]
		Strings
		diagnosticLines (const FrameDiagnostics & diagnostics, std::vector< Severity > * severities = nullptr)
		{
			const auto report = PostProcessStack::statusReport(emptySnapshot(), diagnostics);
			Strings lines;

			for ( size_t index = 2; index < report.size(); ++index )
			{
				lines.push_back(report[index].message);

				if ( severities != nullptr )
				{
					severities->push_back(report[index].severity);
				}
			}

			return lines;
		}
	}

	/* Only the names of slots 1 to 18, byte for byte. */
	TEST(PostProcessStackReportTest, ASlotIsNamedExactlyAndNeverInternal)
	{
		const std::vector< std::pair< std::string, std::optional< EffectSlot > > > cases{
			{"ContactShadows", EffectSlot::ContactShadows},
			{"Reflections", EffectSlot::Reflections},
			{"ToneMapping", EffectSlot::ToneMapping},
			{"PostToneMapping", EffectSlot::PostToneMapping},
			{"reflections", std::nullopt},
			{"Reflections ", std::nullopt},
			{"Internal", std::nullopt},
			{"Unknown", std::nullopt},
			{"", std::nullopt},
			{std::string{"Fog\0", 4}, std::nullopt},
		};

		for ( const auto & [text, slot] : cases )
		{
			EXPECT_EQ(PostProcessStack::parseSlot(text), slot) << text;
		}
	}

	/* A slot's marker: '>' on the selection, '*' on what ran; in a camera slot '*' on the enabled and created occupant,
	 * whatever is selected. The lane and the state of each occupant follow its label, and the legend ends the answer. */
	TEST(PostProcessStackReportTest, TheListingMarksTheSelectionAndWhatRanInEverySlotHoldingOccupants)
	{
		auto snapshot = emptySnapshot();
		fill(snapshot, EffectSlot::Reflections, {occupant("SSR"), occupant("RTR", false, true, true)}, 1, 0);
		fill(snapshot, EffectSlot::AmbientOcclusion, {occupant("SSAO"), occupant("RTAO", false, false, true)}, 0, 0);
		fill(snapshot, EffectSlot::Fog, {occupant("AtmosphericFog", false)}, 0, None);
		fill(snapshot, EffectSlot::ToneMapping, {occupant("ToneMapping"), occupant("Retired", true)}, 1, None);
		snapshot.occupants[static_cast< size_t >(EffectSlot::ToneMapping)][1].enabled = false;

		const auto answer = PostProcessStack::listEffectsAnswer(snapshot);

		EXPECT_TRUE(answer.isSuccess());
		EXPECT_EQ(messagesOf(answer.outputs()), (Strings{
			"[Reflections]",
			"   * SSR (ScreenSpace, created)",
			"  >  RTR (RayTracing, CREATION FAILED)",
			"[AmbientOcclusion]",
			"  >* SSAO (ScreenSpace, created)",
			"     RTAO (RayTracing, not created)",
			"[Fog]",
			"  >  AtmosphericFog (ScreenSpace, not created)",
			"[ToneMapping]  (camera-owned, not selectable)",
			"   * ToneMapping (ScreenSpace, created)",
			"     Retired (ScreenSpace, created)",
			"Legend: '>' selected by you, '*' running in the last frame.",
		}));

		for ( const auto & output : answer.outputs() )
		{
			EXPECT_EQ(output.severity, Severity::Info) << output.message;
		}

		/* Nothing in slots 1 to 18: a warning, and the command fails. */
		const auto empty = PostProcessStack::listEffectsAnswer(emptySnapshot());
		EXPECT_FALSE(empty.isSuccess());
		EXPECT_EQ(messagesOf(empty.outputs()), Strings{"The post-process stack holds no chain effect."});
		EXPECT_EQ(empty.outputs().front().severity, Severity::Warning);
	}

	/* A stack never rendered: the lane lines, the bypass, the slot lines, then only the no-frame line. With the bypass
	 * slots 1 to 12 read as bypassed whatever runs; the lens flare, the post-tone-mapping slot and the camera's do not. */
	TEST(PostProcessStackReportTest, ANeverRenderedStackReportsItsSlotsThenNoFrame)
	{
		auto snapshot = emptySnapshot();
		fill(snapshot, EffectSlot::Reflections, {occupant("SSR"), occupant("RTR", true, false, true)}, 1, 1);
		fill(snapshot, EffectSlot::Custom, {occupant("Tint")}, None, None);
		fill(snapshot, EffectSlot::LensFlare, {occupant("LensFlare")}, 0, 0);
		fill(snapshot, EffectSlot::ToneMapping, {occupant("ToneMapping")}, None, None);
		fill(snapshot, EffectSlot::PostToneMapping, {occupant("Grade", false)}, None, None);
		snapshot.lightingLane = LightingLane::RayTracing;
		snapshot.sceneEffectsBypassed = true;

		const auto report = PostProcessStack::statusReport(snapshot, FrameDiagnostics{});

		EXPECT_EQ(messagesOf(report), (Strings{
			"Lanes resident: ScreenSpace + RayTracing.",
			"Lane selected: RayTracing.",
			"Scene effects: BYPASSED — every scene slot is off, the camera chain (exposure, tone mapping) still runs; bypassSceneEffects(0) brings back exactly what ran before.",
			"Reflections: off  (bypassed; selected RTR)",
			"Custom: off  (bypassed; selected off)",
			"LensFlare: LensFlare",
			"ToneMapping: ToneMapping (camera-owned)",
			"PostToneMapping: off",
			NoFrame,
		}));
		EXPECT_EQ(report[2].severity, Severity::Warning);

		/* Without a ray-traced occupant, no lane and no bypass. */
		snapshot.occupants[static_cast< size_t >(EffectSlot::Reflections)].pop_back();
		snapshot.lightingLane.reset();
		snapshot.sceneEffectsBypassed = false;

		const auto plain = PostProcessStack::statusReport(snapshot, FrameDiagnostics{});
		ASSERT_GE(plain.size(), 3U);
		EXPECT_EQ(plain[0].message, ScreenSpaceOnly);
		EXPECT_EQ(plain[0].severity, Severity::Warning);
		EXPECT_EQ(plain[1].message, NoLane);
		EXPECT_EQ(plain[2].message, "Reflections: off") << "indices past the list are no selection and nothing running";
		EXPECT_EQ(plain.back().message, NoFrame);
	}

	/* One slot's line against its selection: the same object (or nothing) reads plainly, a lighting slot whose concept is off
	 * takes the note, anything else is a fallback whose reason tells a failed creation from a selection that cannot run. */
	TEST(PostProcessStackReportTest, ASlotLineComparesWhatRunsWithWhatWasSelected)
	{
		struct SlotCase
		{
			const char * name;
			EffectSlot slot;
			int8_t selected;
			int8_t running;
			bool conceptGate;
			bool selectedFailed;
			std::string line;
			Severity severity;
		};

		const std::vector< SlotCase > cases{
			{"selected and running", EffectSlot::Reflections, 0, 0, true, false, "Reflections: SSR", Severity::Info},
			{"nothing at all", EffectSlot::Reflections, None, None, true, false, "Reflections: off", Severity::Info},
			{"switched off", EffectSlot::Reflections, None, None, false, false, std::string{"Reflections: off"} + ConceptOffNote, Severity::Info},
			{"a gate past the lighting family has no note", EffectSlot::Fog, None, None, false, false, "Fog: off", Severity::Info},
			{"a stand-in", EffectSlot::Reflections, 1, 0, true, false, std::string{"Reflections: SSR  <- FALLBACK, you selected RTR"} + CannotRun, Severity::Warning},
			{"a failed selection", EffectSlot::Reflections, 1, None, true, true, "Reflections: off  <- FALLBACK, you selected RTR (its creation failed)", Severity::Warning},
			{"nothing selected, one running", EffectSlot::Fog, None, 0, true, false, std::string{"Fog: SSR  <- FALLBACK, you selected off"} + CannotRun, Severity::Warning},
		};

		for ( const auto & slotCase : cases )
		{
			auto snapshot = emptySnapshot();
			fill(snapshot, slotCase.slot, {occupant("SSR"), occupant("RTR", false, slotCase.selectedFailed, true)}, slotCase.selected, slotCase.running);
			snapshot.conceptGates[static_cast< size_t >(slotCase.slot)] = slotCase.conceptGate;

			const auto report = PostProcessStack::statusReport(snapshot, FrameDiagnostics{});
			ASSERT_EQ(report.size(), 4U) << slotCase.name;
			EXPECT_EQ(report[2].message, slotCase.line) << slotCase.name;
			EXPECT_EQ(report[2].severity, slotCase.severity) << slotCase.name;
		}
	}

	/* The window summaries: none, a clean window and one with overflows. */
	TEST(PostProcessStackReportTest, AWindowSummaryTellsItsWorstFrameOrItsPeak)
	{
		const auto clean = windowChannel("SceneColour", 120, 0, 0, 0, 3.5F);
		const auto overflowing = windowChannel("ToneMapInput", 120, 3, 40, 812, 9.0F);

		EXPECT_EQ(PostProcessStack::windowSummary(nullptr), "| window: not counted");
		EXPECT_EQ(PostProcessStack::windowSummary(&clean), "| window max 0 over 120 frames, peak 3.5");
		EXPECT_EQ(PostProcessStack::windowSummary(&overflowing), "| window max 40 (frame 812), 3/120 frames");
	}

	/* The metering line of each state of the tone mapper, and the pre-exposure in scientific notation. */
	TEST(PostProcessStackReportTest, TheMeteringLineFollowsTheToneMapperAndThePreExposureItsOverride)
	{
		struct MeteringCase
		{
			const char * name;
			bool toneMapper;
			bool autoMetering;
			float luminance;
			float shutter;
			const char * line;
		};

		constexpr auto Rejected{"2 measurement(s) rejected since the tone mapper was created (counted only with a camera)"};

		const std::vector< MeteringCase > cases{
			{"no tone mapper", false, true, 180.0F, 0.01F, "Metering: no tone mapper in this chain (nothing is metered, the chain is not tone mapped)."},
			{"manual", true, false, 180.0F, 0.01F, "Metering: manual — the camera's APEX triad exposes the frame, nothing is metered — "},
			{"before the first read-back", true, true, 0.0F, 0.01F, "Metering: auto — no measurement read back yet — "},
			{"metered", true, true, 180.46F, 1.0F / 125.0F, "Metering: auto — scene average 180.5 nits — ISO 400 at 1/125 s (aperture priority: the shutter shortens once the ISO sits at its floor) — "},
			{"no shutter", true, true, 12.0F, 0.0F, "Metering: auto — scene average 12.0 nits — ISO 400 at 1/0 s (aperture priority: the shutter shortens once the ISO sits at its floor) — "},
		};

		for ( const auto & meteringCase : cases )
		{
			auto diagnostics = renderedFrame(7);
			diagnostics.toneMapper = meteringCase.toneMapper;
			diagnostics.autoMetering = meteringCase.autoMetering;
			diagnostics.meteredLuminance = meteringCase.luminance;
			diagnostics.meteredSensitivity = 400.0F;
			diagnostics.meteredShutterSpeed = meteringCase.shutter;
			diagnostics.rejected = 2;

			const auto lines = diagnosticLines(diagnostics);
			ASSERT_GE(lines.size(), 2U) << meteringCase.name;
			EXPECT_EQ(lines[0], meteringCase.toneMapper ? std::string{meteringCase.line} + Rejected + "." : std::string{meteringCase.line}) << meteringCase.name;
			EXPECT_EQ(lines[1], "Pre-exposure: E_pre 1.000e+00 (scene colour = nits × E_pre) — automatic.") << meteringCase.name;
		}

		auto forced = renderedFrame(7);
		forced.preExposure = 0.000123456F;
		forced.preExposureOverridden = true;
		EXPECT_EQ(diagnosticLines(forced)[1], "Pre-exposure: E_pre 1.235e-04 (scene colour = nits × E_pre) — FORCED, Core.RendererService.setPreExposureOverride(0) gives it back.");
	}

	/* The census of each state, its self-test verdict and the view line that always ends a rendered frame's report. */
	TEST(PostProcessStackReportTest, TheCensusLinesFollowItsStateAndItsSelfTest)
	{
		const auto tail = [] (const FrameDiagnostics & diagnostics, std::vector< Severity > * severities = nullptr) {
			auto lines = diagnosticLines(diagnostics, severities);
			lines.erase(lines.begin(), lines.begin() + 2);

			if ( severities != nullptr )
			{
				severities->erase(severities->begin(), severities->begin() + 2);
			}

			return lines;
		};

		/* Not created: a warning, no self-test line, the view. */
		FrameDiagnostics unavailable;
		unavailable.renderedFrame = 3;
		unavailable.sparseProjection = true;
		std::vector< Severity > severities;
		EXPECT_EQ(tail(unavailable, &severities), (Strings{"Overflow census: unavailable (creation failed, see the log).",
			"View reconstruction: Sparse — the projection has the sparse layout, the marching effects record their FAST variants (graphics doc 13-12 § 41)."}));
		EXPECT_EQ(severities, (std::vector< Severity >{Severity::Warning, Severity::Info}));

		EXPECT_EQ(tail(renderedFrame(3)), (Strings{"Overflow census: disarmed — Core.RendererService.setOverflowCensus(1) (or 'Core/Graphics/PostProcessing/OverflowCensus/Enabled' at launch).",
			NoSelfTest, MatrixView}));

		auto armed = renderedFrame(9);
		armed.census.armed = true;
		armed.census.selfTest = {{}, 4, true, true};
		EXPECT_EQ(tail(armed), (Strings{"Overflow census: ARMED — no frame counted yet (rendered 9; only the HDR chain is counted).",
			"Overflow census: self-test PASSED on frame 4 this session.", MatrixView}));

		armed.census.selfTest.passed = false;
		severities.clear();
		const auto blind = tail(armed, &severities);
		ASSERT_EQ(blind.size(), 3U);
		EXPECT_EQ(blind[1], "Overflow census: self-test FAILED on frame 4 — the census is BLIND on this machine, no count it reports can be trusted.");
		EXPECT_EQ(severities[1], Severity::Warning);
	}

	/* A counted frame: the header with its window, one line per entry (a 20-character name printed whole pushes the rest
	 * of its line 4 characters on; an invalid entry is a warning) beside its window channel matched on all 24 name bytes,
	 * then the window channels the frame did not count. */
	TEST(PostProcessStackReportTest, ACountedFrameListsItsEntriesBesideTheirWindowAndTheChannelsItMissed)
	{
		auto diagnostics = renderedFrame(1000);
		auto & census = diagnostics.census;
		census.armed = true;
		census.lastReport.valid = true;
		census.lastReport.frame = 998;
		census.lastReport.toneMapped = true;
		census.lastReport.channelCount = 3;
		census.lastReport.entries[0] = {overflowCensusName("SceneColour"), 4096, 4096, 0, 0, 0, 3.26F, false};
		census.lastReport.entries[1] = {overflowCensusName("CloudsRadianceTarget"), 4096, 1024, 1, 2, 3, 70.0F, true};
		census.lastReport.entries[2] = {overflowCensusName("ToneMapInput"), 4096, 4096, 0, 0, 0, 1.0F, false};
		census.window.firstFrame = 880;
		census.window.frames = 119;
		census.window.framesWithOverflow = 3;
		census.window.staleSlots = 1;
		census.window.channelCount = 3;
		census.window.channels[0] = windowChannel("SceneColour", 119, 0, 0, 0, 3.5F);
		census.window.channels[1] = windowChannel("CloudsRadianceTarget", 119, 3, 40, 812, 70.0F);
		census.window.channels[2] = windowChannel("PlantedRadiance", 12, 0, 0, 0, 2.0F);

		std::vector< Severity > severities;
		auto lines = diagnosticLines(diagnostics, &severities);
		ASSERT_EQ(lines.size(), 9U);

		EXPECT_EQ(lines[2], "Overflow census: ARMED — last counted frame 998 (rendered 1000); window from frame 880: 119 frames counted, 3 with an overflow, 1 stale");
		EXPECT_EQ(lines[3], "  SceneColour      4096/4096 texels  NaN 0  Inf 0  ceiling 0  peak 3.3  | window max 0 over 119 frames, peak 3.5");
		EXPECT_EQ(lines[4], "  CloudsRadianceTarget 1024/4096 texels  NaN 1  Inf 2  ceiling 3  peak 70.0  | window max 40 (frame 812), 3/119 frames"
			"  <- INVALID: the census did not test the whole image, these counts cannot be trusted");
		EXPECT_EQ(lines[5], "  ToneMapInput     4096/4096 texels  NaN 0  Inf 0  ceiling 0  peak 1.0  | window: not counted");
		EXPECT_EQ(lines[6], "  PlantedRadiance  not counted in that frame (the effect did not run)  | window max 0 over 12 frames, peak 2.0");
		EXPECT_EQ(lines[7], NoSelfTest);
		EXPECT_EQ(lines[8], MatrixView);
		EXPECT_EQ(severities, (std::vector< Severity >{Severity::Info, Severity::Info, Severity::Info, Severity::Info, Severity::Warning, Severity::Info, Severity::Info, Severity::Info, Severity::Info}));

		/* A window opened after the counted frame, a frame without a tone mapper, and a name differing past its text. */
		census.window.frames = 0;
		census.window.startsAfterFrame = 998;
		census.lastReport.toneMapped = false;
		census.window.channels[0].name[20] = 'x';
		lines = diagnosticLines(diagnostics);
		EXPECT_EQ(lines[2], "Overflow census: ARMED — last counted frame 998 (rendered 1000); window opened after frame 998, nothing counted in it yet, 1 stale"
			" — NO tone mapper ran: ToneMapInput is the chain output");
		EXPECT_TRUE(lines[3].ends_with("| window: not counted")) << lines[3];
		EXPECT_EQ(lines[6], "  SceneColour      not counted in that frame (the effect did not run)  | window max 0 over 119 frames, peak 3.5");
	}
}
