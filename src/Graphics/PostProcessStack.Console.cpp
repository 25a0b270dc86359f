/* The stack's console object "PostProcess": the chain listed, an occupant selected, a concept switched off, the scene
 * effects bypassed and the lighting lane chosen. The commands read the chain snapshot the lists' thread publishes and
 * only write the one-byte choices the next frame applies. The status report is in PostProcessStack.StatusReport.cpp. */

#include "PostProcessStack.hpp"

#include <string>
#include <vector>

#include "Console/CommandResult.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Base::Severity;
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		// Ends the refusal of setLightingMode('RayTracing'). installLightingFamily() files
		// ray-traced occupants only when an acceleration structure builder exists, so the text
		// names both the device and the launch setting, and no command can bring the lane back
		// within the session.
		constexpr auto RayTracingNotResident{"The ray-traced lane is not resident this session: either this device cannot ray trace, or 'Core/Graphics/PostProcessing/LightingLane' was "
			"'ScreenSpace'/'None' at launch, in which case no acceleration structure was ever built. Set that key to 'Auto' and relaunch."};
		// installLightingFamily() files the four screen-space effects without any condition, which
		// is why a refusal of this lane is not put down to a setting.
		constexpr auto ScreenSpaceNotResident{"The screen-space lane should always be resident — this is a wiring defect, not a configuration one."};

		// These bounds are inclusive and rely on the lighting slots being consecutive in
		// EffectSlot, with ContactShadows first and AmbientOcclusion last. A lighting slot
		// declared outside that range would be missed by the report of setLightingMode.
		constexpr uint32_t FirstLightingSlot{static_cast< uint32_t >(EffectSlot::ContactShadows)};
		constexpr uint32_t LastLightingSlot{static_cast< uint32_t >(EffectSlot::AmbientOcclusion)};

		/** @brief The error naming a text that is not a slot of the chain. */
		[[nodiscard]]
		CommandResult
		notAChainSlot (const std::string & slot)
		{
			return CommandResult::error("'" + slot + "' is not a chain slot !");
		}

		/** @brief The two characters before an occupant's label: selected by the console, running in the last frame. */
		[[nodiscard]]
		std::string
		occupantMarker (const PostProcessChainSnapshot & snapshot, EffectSlot slot, const PostProcessChainSnapshot::Occupant & occupant)
		{
			/* The camera decides what runs in its slots: the selection plays no part there. */
			if ( isCameraEffectSlot(slot) )
			{
				// The first character stays blank here, so a camera effect never shows '>'. The
				// star asks for both flags: an enabled effect whose creation failed gets two
				// spaces.
				return occupant.enabled && occupant.created ? " *" : "  ";
			}

			// Occupants are matched by address, so the one passed in must be an element of this
			// very snapshot; a copy would never be marked. The braces build a string from two
			// characters: '>' with a blank means selected but not running in the last frame.
			return {snapshot.selected(slot) == &occupant ? '>' : ' ', snapshot.effective(slot) == &occupant ? '*' : ' '};
		}

		// A successful creation is tested first and wins over the failure flag; "not created" is
		// left for an occupant with neither flag set.
		[[nodiscard]]
		const char *
		stateWord (const PostProcessChainSnapshot::Occupant & occupant) noexcept
		{
			if ( occupant.created )
			{
				return "created";
			}

			return occupant.failed ? "CREATION FAILED" : "not created";
		}
	}

	// Finds a slot by walking the enum and comparing each printed name, so a slot added to the
	// enum becomes nameable as soon as to_cstring() knows it. The match is exact, case included:
	// 'Reflections' is found, 'reflections' gives no value.
	std::optional< EffectSlot >
	PostProcessStack::parseSlot (std::string_view name) noexcept
	{
		/* "Internal" is never a slot a console may name. */
		for ( uint32_t value = 1; value < EffectSlotCount; ++value )
		{
			if ( name == to_cstring(static_cast< EffectSlot >(value)) )
			{
				return static_cast< EffectSlot >(value);
			}
		}

		return std::nullopt;
	}

	// Builds the whole listing from the one snapshot it is given, so the selection and running
	// marks of a slot describe the same moment.
	CommandResult
	PostProcessStack::listEffectsAnswer (const PostProcessChainSnapshot & snapshot)
	{
		std::vector< Console::Output > lines;

		for ( uint32_t value = 1; value < EffectSlotCount; ++value )
		{
			const auto slot = static_cast< EffectSlot >(value);
			const auto & occupants = snapshot.occupants[value];

			// A slot without occupants gets no heading, which is also what lets an empty list of
			// lines mean an empty chain below.
			if ( occupants.empty() )
			{
				continue;
			}

			lines.emplace_back(Severity::Info, "[" + std::string{to_cstring(slot)} + "]" + (isCameraEffectSlot(slot) ? "  (camera-owned, not selectable)" : ""));

			// Taken by reference on purpose: occupantMarker() compares addresses with what the
			// snapshot returns.
			for ( const auto & occupant : occupants )
			{
				// For example, a selected and running occupant labelled 'RTGI' in the ray-traced
				// lane gives "  >* RTGI (RayTracing, created)".
				lines.emplace_back(Severity::Info, "  " + occupantMarker(snapshot, slot, occupant) + " " + occupant.label + " (" + (occupant.rayTracing ? "RayTracing" : "ScreenSpace") + ", " + stateWord(occupant) + ")");
			}
		}

		// Tested before the legend is added, since afterwards the list could no longer be empty.
		// This answer carries false where a real listing carries true.
		if ( lines.empty() )
		{
			return CommandResult{Console::Output{Severity::Warning, "The post-process stack holds no chain effect."}, false};
		}

		lines.emplace_back(Severity::Info, "Legend: '>' selected by you, '*' running in the last frame.");

		return CommandResult::fromOutputs(std::move(lines), true);
	}

	// Every command captures this stack by pointer, so none may run once the stack is gone. Names
	// are checked before a choice is written: a slot that does not parse leaves the chain as it
	// was.
	void
	PostProcessStack::onRegisterToConsole ()
	{
		this->bindCommand("listEffects", "List every slot of the chain, its occupants, which one is selected and which one actually runs.", CommandHint::ReadOnly, [this] () {
			return listEffectsAnswer(this->chainSnapshot());
		});

		this->bindCommand("getStatus", "Report, per slot, what runs and whether it is what you selected; then the tone mapper metering and the overflow census of the last frame.", CommandHint::ReadOnly, [this] () {
			/* The slot lines first: the diagnostics copy of one frame is taken after them. */
			const auto snapshot = this->chainSnapshot();

			return CommandResult::fromOutputs(statusReport(snapshot, this->frameDiagnostics()), true);
		});

		this->bindCommand("select", "Select the occupant of a slot (applied on the next frame). A concept switched off is turned back on for the session.", CommandHint::Idempotent,
			[this] (const std::string & slotName, const std::string & effect) {
				const auto slot = parseSlot(slotName);

				if ( !slot.has_value() )
				{
					return notAChainSlot(slotName);
				}

				// The slot is known by now, so a refusal concerns the effect name and the error
				// repeats both names.
				if ( !this->selectOccupant(*slot, effect) )
				{
					return CommandResult::error("The '" + slotName + "' slot holds no occupant named '" + effect + "' !");
				}

				return CommandResult::success("'" + effect + "' selected for the '" + slotName + "' slot (applied on the next frame).");
			},
			Parameter{"slot", "The slot name, e.g. 'IndirectDiffuse' (listEffects() lists them)."},
			Parameter{"effect", "The occupant to run in that slot, e.g. 'RTGI' (listEffects() lists them)."});

		this->bindCommand("disable", "Switch a whole concept off, for the session — a lane switch leaves it off.", CommandHint::Idempotent, [this] (const std::string & slotName) {
			const auto slot = parseSlot(slotName);

			if ( !slot.has_value() )
			{
				return notAChainSlot(slotName);
			}

			// This closes one concept, whereas the 'None' mode below turns the family off and
			// leaves the concept switches alone.
			this->selectNoOccupant(*slot);

			return CommandResult::success("The '" + slotName + "' concept is switched off (applied on the next frame). It stays off across lane switches; select(" + slotName + ", <effect>) turns it back on.");
		}, Parameter{"slot", "The slot name, e.g. 'Reflections' (listEffects() lists them)."});

		this->bindCommand("bypassSceneEffects",
			"Switch every SCENE effect off or back on, keeping the camera's exposure and tone mapping — the no-effect A/B. Selections, concept gates and lane are kept.",
			CommandHint::Idempotent, [this] (bool bypassed) {
				this->setSceneEffectsBypassed(bypassed);

				return CommandResult::success(bypassed
					? "Scene effects BYPASSED (applied on the next frame): lighting family, clouds, light shafts, fog, custom effects and TAA are off; the camera chain keeps running. Nothing selected was changed."
					: "Scene effects running again (applied on the next frame), exactly as selected before the bypass.");
			}, Parameter{"bypassed", "1 (true) switches every scene effect off, 0 (false) brings them back exactly as selected."});

		// The texts are compared exactly and 'Auto' is not among them: only the launch setting
		// accepts it, and here it gets the error that lists the three modes.
		this->bindCommand("setLightingMode", "Switch the whole lighting family to one lane, or off. A concept switched off stays off.", CommandHint::Idempotent, [this] (const std::string & mode) {
			// Handled apart and first, because 'None' is no LightingLane value: the family being
			// off is the absence of a lane.
			if ( mode == "None" )
			{
				this->selectNoLightingLane();

				return CommandResult::success("Lighting family switched OFF (applied on the next frame). The concepts keep their switches: the next lane selection brings back exactly those that were on.");
			}

			// Both are assigned together by each accepted mode, and any other text returns before
			// they are read. The reason is picked ahead but shown only if the selection is
			// refused.
			LightingLane lane{};
			const char * reason = nullptr;

			if ( mode == "RayTracing" )
			{
				lane = LightingLane::RayTracing;
				reason = RayTracingNotResident;
			}
			else if ( mode == "ScreenSpace" )
			{
				lane = LightingLane::ScreenSpace;
				reason = ScreenSpaceNotResident;
			}
			else
			{
				return CommandResult::error("'" + mode + "' is not a lighting mode. Expected 'ScreenSpace', 'RayTracing' or 'None'.");
			}

			// Refused when no lighting slot has an occupant in that lane. Without an acceleration
			// structure builder, for instance, installLightingFamily() files none for
			// 'RayTracing', and the answer ends here before any slot is reported.
			if ( !this->selectLightingLane(lane) )
			{
				return CommandResult::error("No lighting slot has an occupant in the '" + mode + "' lane, so nothing was changed. " + reason);
			}

			/* The lighting slots the lane leaves empty, switched off by the console or for want of an occupant. */
			const auto snapshot = this->chainSnapshot();
			std::vector< Console::Output > lines;

			for ( uint32_t value = FirstLightingSlot; value <= LastLightingSlot; ++value )
			{
				const auto slot = static_cast< EffectSlot >(value);
				const std::string name{to_cstring(slot)};

				// Nothing to tell about a slot that has no occupant in any lane, or about one that
				// has a selection.
				if ( snapshot.occupants[value].empty() || snapshot.selected(slot) != nullptr )
				{
					continue;
				}

				// The gate is looked at before blaming the lane: a closed gate is the user's own
				// choice and gets an information line, even if the lane also lacks an occupant.
				// With the gate open, the missing selection comes from the lane, hence the
				// warning.
				if ( !snapshot.conceptGates[value] )
				{
					lines.emplace_back(Severity::Info, "The '" + name + "' concept stays OFF: it is switched off (setting or disable()); select(" + name + ", <effect>) turns it back on.");
				}
				else
				{
					lines.emplace_back(Severity::Warning, "The '" + name + "' slot has no occupant in the '" + mode + "' lane: it is now OFF.");
				}
			}

			// Added last and in all cases, so the answer has at least this line and ends on the
			// outcome after the slots that stay off.
			lines.emplace_back(Severity::Success, "Lighting lane '" + mode + "' selected (applied on the next frame).");

			return CommandResult::fromOutputs(std::move(lines), true);
		}, Parameter{"mode", "'ScreenSpace', 'RayTracing' (refused when the traced lane is not resident this session) or 'None' (family off, concept switches kept)."});
	}
}
