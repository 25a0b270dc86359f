/*
 * Keeps the post-process effects in one list per slot and decides, frame by frame, which of them
 * runs. Filing changes the lists and ends in rebuildOrderedEffects(), which renews the flat chain
 * and the published snapshot. The select methods merely store indices and gates in atomics,
 * looking up occupants in the snapshot under the mutex; syncSlotSelection() later applies those
 * wishes, creates what is missing, and falls back when the chosen effect cannot run. Creation,
 * resizing and destruction share a single wait for the work in flight, while the query methods
 * walk the flat chain.
 */
#include "PostProcessStack.hpp"

#include <algorithm>
#include <functional>

#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Scenes/CloudSet.hpp"
#include "Scenes/LightSet.hpp"
#include "Vulkan/Device.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The slots the scene-effects bypass switches off. */
		constexpr size_t FirstSceneEffectSlot{static_cast< size_t >(EffectSlot::ContactShadows)};
		// These bounds make the slots a contiguous range of enumerator values. The lighting family
		// starts at the same slot and ends at AmbientOcclusion, so the bypass covers the lighting
		// slots along with the scene's other effects.
		constexpr size_t LastSceneEffectSlot{static_cast< size_t >(EffectSlot::LightGlints)};

		/* The lighting family. */
		constexpr size_t FirstLightingSlot{static_cast< size_t >(EffectSlot::ContactShadows)};
		constexpr size_t LastLightingSlot{static_cast< size_t >(EffectSlot::AmbientOcclusion)};

		// The one slot whose occupants run together; selection, sibling disabling and creation
		// each treat it apart.
		constexpr size_t CustomSlot{static_cast< size_t >(EffectSlot::Custom)};

		[[nodiscard]]
		constexpr size_t
		slotIndex (EffectSlot slot) noexcept
		{
			return static_cast< size_t >(slot);
		}

		// Guards the indexing of the per-slot arrays against a value outside them. It does not
		// single out Internal, which addEffect() and the select methods test separately.
		[[nodiscard]]
		constexpr bool
		isChainSlot (EffectSlot slot) noexcept
		{
			return slotIndex(slot) < EffectSlotCount;
		}

		/**
		 * @brief Waits once, before the first effect whose GPU objects are released, for the frames and uploads in flight:
		 * an effect's destroy() frees them at once, and those may still use them. The other submissions go on meanwhile.
		 */
		class FramesInFlightWait final
		{
			public:

				void
				before (const IndirectPostProcessEffect & effect) noexcept
				{
					if ( m_done )
					{
						return;
					}

					// Set before the wait, so the later effects of the same pass return at once.
					// The object is local to one pass, and a new pass waits again.
					m_done = true;

					effect.renderer().waitForFramesAndUploads();
				}

			private:

				bool m_done{false};
		};

		/* An unfiled effect may still be read by the frames in flight: its holders may drop it at once, so the stack's
		 * reference goes through the deferred destructor and its GPU objects outlive those frames. */
		void
		retireUnfiled (const std::shared_ptr< IndirectPostProcessEffect > & effect)
		{
			// The back pointer goes first, since other holders may keep the effect longer than the
			// stack keeps it filed.
			effect->setOwnerStack(nullptr);

			if ( effect->isCreated() )
			{
				// The shared_ptr< void > shares ownership with the original and keeps its deleter,
				// so the effect is still destroyed as its own type. An effect without GPU objects
				// needs no delay and is just released.
				effect->renderer().deferredDestructor().retireObject(std::shared_ptr< void >{effect});
			}
		}

		/* The position of an effect in its slot's list, by identity; -1 when absent. */
		[[nodiscard]]
		int8_t
		positionIn (const std::vector< std::shared_ptr< IndirectPostProcessEffect > > & list, const IndirectPostProcessEffect * effect) noexcept
		{
			const auto found = std::ranges::find_if(list, [effect] (const auto & entry) {
				return entry.get() == effect;
			});

			// Position 0 is a valid answer, so callers test for >= 0. The narrowing to eight bits
			// relies on the occupant cap that addEffect() enforces.
			return found == list.end() ? int8_t{-1} : static_cast< int8_t >(found - list.begin());
		}
	}

	PostProcessStack::PostProcessStack () noexcept
		: ControllableTrait{ConsoleName}
	{
		// The gates start open and the indices at NoIndex: no concept is switched off, yet nothing
		// is selected. Relaxed stores suffice while no other thread can know the object.
		for ( size_t slot = 0; slot < EffectSlotCount; ++slot )
		{
			m_selections[slot].store(NoIndex, std::memory_order_relaxed);
			m_runningIndices[slot].store(NoIndex, std::memory_order_relaxed);
			m_conceptGates[slot].store(true, std::memory_order_relaxed);
		}

		// Without this the snapshot taken before the first publication could name position 0 as
		// running.
		m_chainSnapshot.running.fill(PostProcessChainSnapshot::NoIndex);
	}

	PostProcessStack::~PostProcessStack ()
	{
		// Runs while the chain is still filled, because destroyAll() walks m_orderedEffects to
		// find what to free.
		this->destroyAll();

		for ( const auto & list : m_occupants )
		{
			for ( const auto & effect : list )
			{
				// The effects are shared and may outlive the stack; their owner pointer would
				// dangle otherwise.
				effect->setOwnerStack(nullptr);
			}
		}
	}

	// Files an effect in the slot it declares, after refusing null, camera-owned, internal and
	// out-of-range slots. Filing the same object twice is silently ignored, while a full slot is
	// an error. A disabled effect is filed without touching the selection, so it waits until it is
	// chosen or serves as a fallback.
	void
	PostProcessStack::addEffect (const std::shared_ptr< IndirectPostProcessEffect > & effect)
	{
		if ( effect == nullptr )
		{
			return;
		}

		const auto slot = effect->slot();

		if ( isCameraEffectSlot(slot) )
		{
			TraceError{TracerTag} << "The '" << to_cstring(slot) << "' slot belongs to the active camera: declare it on the camera (enableDepthOfField(), enableHDR(), ...), never on the stack !";

			return;
		}

		if ( slot == EffectSlot::Internal )
		{
			TraceError{TracerTag} << "The effect '" << effect->label() << "' declares EffectSlot::Internal: it is a component owned by an effect, it does not belong to a chain !";

			return;
		}

		if ( !isChainSlot(slot) )
		{
			TraceError{TracerTag} << "The effect '" << effect->label() << "' declares the slot value " << slotIndex(slot) << ", which is not a slot of the chain !";

			return;
		}

		const auto index = slotIndex(slot);
		auto & list = m_occupants[index];

		// Checked before the capacity, so filing an occupant of a full slot again is not reported
		// as an error.
		if ( positionIn(list, effect.get()) >= 0 )
		{
			return;
		}

		if ( list.size() >= MaxSlotOccupants )
		{
			TraceError{TracerTag} << "The '" << to_cstring(slot) << "' slot already holds " << MaxSlotOccupants << " effects: the effect '" << effect->label() << "' is refused !";

			return;
		}

		effect->setOwnerStack(this);
		list.push_back(effect);

		// An enabled newcomer takes over its slot: its siblings are disabled, the selection moves
		// to its index and the gate opens. As third occupant it gets index 2. Custom is left out,
		// since its occupants do not exclude one another.
		if ( index != CustomSlot && effect->isEnabled() )
		{
			this->disableSlotSiblings(*effect);
			m_selections[index].store(static_cast< int8_t >(list.size() - 1), std::memory_order_relaxed);
			m_conceptGates[index].store(true, std::memory_order_relaxed);
		}

		this->rebuildOrderedEffects();
	}

	void
	PostProcessStack::removeEffect (const std::shared_ptr< IndirectPostProcessEffect > & effect)
	{
		if ( effect == nullptr || !isChainSlot(effect->slot()) )
		{
			return;
		}

		const auto index = slotIndex(effect->slot());
		auto & list = m_occupants[index];
		const auto position = positionIn(list, effect.get());

		if ( position < 0 )
		{
			return;
		}

		// Must precede the erase: the argument refers to the list element itself, which the erase
		// overwrites or destroys.
		retireUnfiled(list[static_cast< size_t >(position)]);
		list.erase(list.begin() + position);

		/* The later entries moved up one place. */
		const auto selection = m_selections[index].load(std::memory_order_relaxed);

		// Selections are positions, not identities, so they must follow the list. With selection
		// 2, removing position 0 makes it 1, removing position 2 clears it, and removing position
		// 3 leaves it alone.
		if ( selection == position )
		{
			m_selections[index].store(NoIndex, std::memory_order_relaxed);
		}
		else if ( selection > position )
		{
			m_selections[index].store(static_cast< int8_t >(selection - 1), std::memory_order_relaxed);
		}

		this->rebuildOrderedEffects();
	}

	// Empties every slot and returns the selections, gates and lane to their initial state.
	// Created effects are retired rather than destroyed here, so no wait for the frames in flight
	// is needed.
	void
	PostProcessStack::clearEffects ()
	{
		for ( auto & list : m_occupants )
		{
			for ( const auto & effect : list )
			{
				retireUnfiled(effect);
			}

			list.clear();
		}

		m_directEffects.clear();

		for ( size_t slot = 0; slot < EffectSlotCount; ++slot )
		{
			m_selections[slot].store(NoIndex, std::memory_order_relaxed);
			m_conceptGates[slot].store(true, std::memory_order_relaxed);
		}

		m_lightingLane.store(NoLane, std::memory_order_relaxed);

		this->rebuildOrderedEffects();
	}

	// Flattens the lists by slot value, then by filing order within a slot. It must follow each
	// change of a list: resizing, destruction and the chain queries read this copy, and the select
	// methods find positions in the snapshot published at the end.
	void
	PostProcessStack::rebuildOrderedEffects ()
	{
		m_orderedEffects.clear();

		for ( const auto & list : m_occupants )
		{
			m_orderedEffects.insert(m_orderedEffects.end(), list.begin(), list.end());
		}

		// The release store makes the rebuilt chain visible to a thread that reads the flag with
		// acquire.
		m_chainHeld.store(!m_orderedEffects.empty(), std::memory_order_release);

		this->publishIndirectDiffuseProvision();
		this->publishChainSnapshot();
	}

	// Leaves the given effect as the only enabled one of its slot, without changing the selection.
	// In Custom it does nothing, because several occupants may be enabled there.
	void
	PostProcessStack::disableSlotSiblings (const IndirectPostProcessEffect & effect) const noexcept
	{
		const auto slot = effect.slot();

		if ( !isChainSlot(slot) || slot == EffectSlot::Custom )
		{
			return;
		}

		for ( const auto & occupant : m_occupants[slotIndex(slot)] )
		{
			if ( occupant.get() != &effect && occupant->isEnabled() )
			{
				occupant->enable(false);
			}
		}
	}

	// Clears the enabled flags only: selections and GPU objects stay, which lets the end of a
	// bypass bring back the same occupant without creating it again.
	void
	PostProcessStack::disableSlotOccupants (EffectSlot slot) const noexcept
	{
		if ( !isChainSlot(slot) )
		{
			return;
		}

		for ( const auto & occupant : m_occupants[slotIndex(slot)] )
		{
			if ( occupant->isEnabled() )
			{
				occupant->enable(false);
			}
		}
	}

	// Records a wish by label; the switch itself happens at the next syncSlotSelection(). An
	// unknown label returns false and changes nothing, and the first match wins when two occupants
	// share a label.
	bool
	PostProcessStack::selectOccupant (EffectSlot slot, std::string_view label) noexcept
	{
		if ( slot == EffectSlot::Internal || !isChainSlot(slot) )
		{
			return false;
		}

		const auto index = slotIndex(slot);
		const std::lock_guard< std::mutex > lock{m_diagnosticsMutex};
		// The search uses the snapshot instead of the lists, which are not guarded by this mutex.
		// Its positions match theirs because rebuildOrderedEffects() publishes it after each
		// change.
		const auto & list = m_chainSnapshot.occupants[index];

		for ( size_t position = 0; position < list.size(); ++position )
		{
			if ( list[position].label == label )
			{
				m_selections[index].store(static_cast< int8_t >(position), std::memory_order_relaxed);
				// Choosing an effect explicitly turns its concept back on, so a later lane switch
				// will fill this slot again.
				m_conceptGates[index].store(true, std::memory_order_relaxed);

				return true;
			}
		}

		return false;
	}

	// Unlike selectNoLightingLane(), this also closes the gate, so the slot stays off through lane
	// switches until an effect is selected in it, an enabled one is filed, or the gate is
	// reopened.
	void
	PostProcessStack::selectNoOccupant (EffectSlot slot) noexcept
	{
		if ( slot == EffectSlot::Internal || !isChainSlot(slot) )
		{
			return;
		}

		m_selections[slotIndex(slot)].store(NoIndex, std::memory_order_relaxed);
		m_conceptGates[slotIndex(slot)].store(false, std::memory_order_relaxed);
	}

	std::shared_ptr< IndirectPostProcessEffect >
	PostProcessStack::selectedOccupant (EffectSlot slot) const noexcept
	{
		if ( !isChainSlot(slot) )
		{
			return {};
		}

		const auto & list = m_occupants[slotIndex(slot)];
		const auto selection = m_selections[slotIndex(slot)].load(std::memory_order_relaxed);

		// The range test covers NoIndex as well as an index that the list no longer reaches.
		return selection >= 0 && static_cast< size_t >(selection) < list.size() ? list[static_cast< size_t >(selection)] : nullptr;
	}

	// Answers with the occupant that syncSlot() last recorded as running, which differs from
	// selectedOccupant() during a wait or a fallback.
	std::shared_ptr< IndirectPostProcessEffect >
	PostProcessStack::effectiveOccupant (EffectSlot slot) const noexcept
	{
		if ( !isChainSlot(slot) )
		{
			return {};
		}

		const auto & list = m_occupants[slotIndex(slot)];
		const auto running = m_runningIndices[slotIndex(slot)].load(std::memory_order_relaxed);

		return running >= 0 && static_cast< size_t >(running) < list.size() ? list[static_cast< size_t >(running)] : nullptr;
	}

	// Goes by the enabled flag alone, so the effect returned may not be created yet;
	// syncSlotPairings() therefore tests isCreated() itself. With several enabled occupants the
	// first filed is returned.
	std::shared_ptr< IndirectPostProcessEffect >
	PostProcessStack::enabledEffect (EffectSlot slot) const noexcept
	{
		if ( !isChainSlot(slot) )
		{
			return {};
		}

		const auto & list = m_occupants[slotIndex(slot)];
		const auto found = std::ranges::find_if(list, [] (const auto & effect) {
			return effect->isEnabled();
		});

		return found != list.end() ? *found : nullptr;
	}

	// Points each lighting slot at its first occupant of the requested lane. It proceeds in two
	// steps: candidates are gathered under the lock, and the selections are written only if the
	// lane has an occupant somewhere, so a refused switch leaves everything as it was.
	bool
	PostProcessStack::selectLightingLane (LightingLane lane) noexcept
	{
		const bool rayTraced = lane == LightingLane::RayTracing;
		std::array< int8_t, LastLightingSlot + 1 > candidates{};
		bool resident = false;

		{
			const std::lock_guard< std::mutex > lock{m_diagnosticsMutex};

			for ( size_t slot = FirstLightingSlot; slot <= LastLightingSlot; ++slot )
			{
				const auto & list = m_chainSnapshot.occupants[slot];
				const auto found = std::ranges::find_if(list, [rayTraced] (const auto & occupant) {
					return occupant.rayTracing == rayTraced;
				});

				// Residency ignores the gates: a lane whose concepts are all switched off is still
				// accepted, with every lighting slot empty.
				resident = resident || found != list.end();
				// A slot goes off when its gate is closed or when it has no occupant of this lane.
				// If the matching effect is second in the list and the gate is open, the candidate
				// is 1.
				candidates[slot] = found != list.end() && m_conceptGates[slot].load(std::memory_order_relaxed) ? static_cast< int8_t >(found - list.begin()) : NoIndex;
			}
		}

		if ( !resident )
		{
			return false;
		}

		for ( size_t slot = FirstLightingSlot; slot <= LastLightingSlot; ++slot )
		{
			m_selections[slot].store(candidates[slot], std::memory_order_relaxed);
		}

		m_lightingLane.store(static_cast< uint8_t >(lane), std::memory_order_relaxed);

		return true;
	}

	// Leaves the gates as they are, which is how the next selectLightingLane() brings back the
	// same concepts.
	void
	PostProcessStack::selectNoLightingLane () noexcept
	{
		for ( size_t slot = FirstLightingSlot; slot <= LastLightingSlot; ++slot )
		{
			m_selections[slot].store(NoIndex, std::memory_order_relaxed);
		}

		m_lightingLane.store(NoLane, std::memory_order_relaxed);
	}

	bool
	PostProcessStack::isLightingLaneResident (LightingLane lane) const noexcept
	{
		const bool rayTraced = lane == LightingLane::RayTracing;
		const std::lock_guard< std::mutex > lock{m_diagnosticsMutex};

		for ( size_t slot = FirstLightingSlot; slot <= LastLightingSlot; ++slot )
		{
			if ( std::ranges::any_of(m_chainSnapshot.occupants[slot], [rayTraced] (const auto & occupant) { return occupant.rayTracing == rayTraced; }) )
			{
				return true;
			}
		}

		return false;
	}

	std::optional< LightingLane >
	PostProcessStack::lightingLane () const noexcept
	{
		// NoLane is a reserved value of the stored byte, so it has to be turned into an empty
		// optional before the cast to the enumeration.
		const auto lane = m_lightingLane.load(std::memory_order_relaxed);

		if ( lane == NoLane )
		{
			return std::nullopt;
		}

		return static_cast< LightingLane >(lane);
	}

	bool
	PostProcessStack::isConceptEnabled (EffectSlot slot) const noexcept
	{
		return isChainSlot(slot) && m_conceptGates[slotIndex(slot)].load(std::memory_order_relaxed);
	}

	// Changes the gate but not the selection: an effect already selected keeps running, and the
	// gate counts at the next selectLightingLane().
	void
	PostProcessStack::setConceptEnabled (EffectSlot slot, bool state) noexcept
	{
		if ( isChainSlot(slot) )
		{
			m_conceptGates[slotIndex(slot)].store(state, std::memory_order_relaxed);
		}
	}

	// Gathers what the occupants may depend on, so that one pass judges all slots by the same
	// facts. Ray tracing needs a device, its feature and a ready renderer; the light set counts
	// only with a main directional light.
	PostProcessStack::RunConditions
	PostProcessStack::runConditions (const Renderer & renderer, const Scenes::LightSet * lightSet, const Scenes::CloudSet * cloudSet) noexcept
	{
		const auto & device = renderer.device();

		return {
			.rayTracing = device != nullptr && device->rayTracingEnabled() && renderer.isRayTracingReady(),
			.lightSet = lightSet != nullptr && lightSet->mainDirectionalLight() != nullptr,
			.clouds = cloudSet != nullptr && !cloudSet->empty()
		};
	}

	// True when the effect has not failed and each requirement it declares is met. Requirements it
	// does not declare are ignored, so an effect with none can run under any conditions.
	bool
	PostProcessStack::canOccupantRun (const IndirectPostProcessEffect & effect, const RunConditions & conditions) noexcept
	{
		if ( effect.hasFailed() )
		{
			return false;
		}

		if ( effect.requiresRayTracing() && !conditions.rayTracing )
		{
			return false;
		}

		if ( effect.requiresLightSet() && !conditions.lightSet )
		{
			return false;
		}

		return !effect.requiresCloudVolumes() || conditions.clouds;
	}

	bool
	PostProcessStack::canOccupantRun (const IndirectPostProcessEffect & effect, const Renderer & renderer, const Scenes::LightSet * lightSet, const Scenes::CloudSet * cloudSet) noexcept
	{
		return canOccupantRun(effect, runConditions(renderer, lightSet, cloudSet));
	}

	// Creates the effect at the size of the main target unless it already exists, and tells
	// whether it is usable afterwards.
	bool
	PostProcessStack::materializeOccupant (IndirectPostProcessEffect & effect, const Renderer & renderer)
	{
		if ( effect.isCreated() )
		{
			return true;
		}

		const auto mainTarget = renderer.mainRenderTarget();

		// No target is not a failure of the effect: it is not marked, so a later frame tries
		// again.
		if ( mainTarget == nullptr )
		{
			return false;
		}

		effect.setCreated(effect.create(mainTarget->width(), mainTarget->height()));

		if ( effect.isCreated() )
		{
			return true;
		}

		// The mark makes canOccupantRun() refuse the effect from now on, which prevents a costly
		// attempt and an error message in each frame. resizeAll() lifts it.
		effect.setFailed(true);

		TraceError{TracerTag} << "Failed to materialize the '" << effect.label() << "' effect selected for the '" << to_cstring(effect.slot()) << "' slot !";

		return false;
	}

	void
	PostProcessStack::syncSlotSelection (const Renderer & renderer, const Scenes::LightSet * lightSet, const Scenes::CloudSet * cloudSet)
	{
		this->syncSlotSelection(renderer, runConditions(renderer, lightSet, cloudSet));
	}

	void
	PostProcessStack::syncSlotSelection (const Renderer & renderer, const RunConditions & conditions)
	{
		// Comes first because a resize clears the failure marks, which lets a failed effect
		// compete again in this same pass. The result can be dropped, as each failed resize is
		// already marked and traced.
		static_cast< void >(this->applyPendingResize());

		for ( size_t slot = 1; slot < EffectSlotCount; ++slot )
		{
			/* The camera decides its own slots. */
			if ( isCameraEffectSlot(static_cast< EffectSlot >(slot)) )
			{
				continue;
			}

			/* Every enabled occupant of "Custom" runs once created, which the selection never does. */
			if ( slot == CustomSlot )
			{
				this->syncMultiOccupantBypass(EffectSlot::Custom, this->isSceneEffectsBypassed());

				continue;
			}

			this->syncSlot(slot, renderer, conditions);
		}

		// Enabled flags may have changed above, so the published provision is refreshed before it
		// is read for the frame.
		this->publishIndirectDiffuseProvision();
	}

	// Picks the occupant a slot should run: the selected one if it can, after a wait any other
	// that can, or none. A result with hold set asks syncSlot() to leave the slot unchanged.
	PostProcessStack::Candidate
	PostProcessStack::chooseCandidate (size_t slot, const RunConditions & conditions) noexcept
	{
		const auto & list = m_occupants[slot];
		const auto selection = m_selections[slot].load(std::memory_order_relaxed);
		auto & waited = m_waitCounters[slot];

		if ( selection < 0 || static_cast< size_t >(selection) >= list.size() )
		{
			waited = 0;

			return {};
		}

		if ( canOccupantRun(*list[static_cast< size_t >(selection)], conditions) )
		{
			waited = 0;

			return {.index = selection};
		}

		/* Whatever ran keeps running while the selected one may still become ready. */
		if ( waited < FallbackWaitFrames )
		{
			++waited;

			return {.hold = true};
		}

		/* The counter stays past the wait: the stand-in is chosen afresh each frame until the selected one can run. */
		for ( size_t position = 0; position < list.size(); ++position )
		{
			if ( position != static_cast< size_t >(selection) && canOccupantRun(*list[position], conditions) )
			{
				return {.index = static_cast< int8_t >(position)};
			}
		}

		return {};
	}

	// Brings the enabled flags and the running index of one slot in line with its candidate. The
	// index is stored only once an outcome is settled, so after a hold or a failed creation it
	// still names the earlier occupant.
	void
	PostProcessStack::syncSlot (size_t slot, const Renderer & renderer, const RunConditions & conditions)
	{
		const auto & list = m_occupants[slot];
		auto & running = m_runningIndices[slot];

		if ( list.empty() )
		{
			return;
		}

		if ( slot >= FirstSceneEffectSlot && slot <= LastSceneEffectSlot && this->isSceneEffectsBypassed() )
		{
			// The selection is kept, so when the bypass ends chooseCandidate() finds it again. The
			// wait restarts from zero.
			this->disableSlotOccupants(static_cast< EffectSlot >(slot));
			m_waitCounters[slot] = 0;
			running.store(NoIndex, std::memory_order_relaxed);

			return;
		}

		const auto candidate = this->chooseCandidate(slot, conditions);

		if ( candidate.hold )
		{
			return;
		}

		const auto current = std::ranges::find_if(list, [] (const auto & effect) {
			return effect->isEnabled();
		});
		const auto currentIndex = current != list.end() ? static_cast< int8_t >(current - list.begin()) : NoIndex;

		// The candidate may already be enabled yet not created, for instance when it was filed
		// enabled or its resize failed. That case falls through to the creation below; the others
		// are settled here.
		if ( candidate.index == currentIndex )
		{
			if ( candidate.index < 0 )
			{
				running.store(NoIndex, std::memory_order_relaxed);

				return;
			}

			if ( list[static_cast< size_t >(candidate.index)]->isCreated() )
			{
				running.store(candidate.index, std::memory_order_relaxed);

				return;
			}
		}
		else if ( candidate.index < 0 )
		{
			this->disableSlotOccupants(static_cast< EffectSlot >(slot));
			running.store(NoIndex, std::memory_order_relaxed);

			return;
		}

		/* The newcomer is created lazily; on a failure the previous occupant keeps running this frame. */
		auto & effect = *list[static_cast< size_t >(candidate.index)];

		if ( !materializeOccupant(effect, renderer) )
		{
			return;
		}

		effect.enable(true);
		running.store(candidate.index, std::memory_order_relaxed);
	}

	// Switches off the enabled occupants of a slot while bypassed, remembering them, and enables
	// them again afterwards. The stash is needed because such a slot has no selection from which
	// to restore them.
	void
	PostProcessStack::syncMultiOccupantBypass (EffectSlot slot, bool bypassed)
	{
		if ( !isChainSlot(slot) )
		{
			return;
		}

		const auto & list = m_occupants[slotIndex(slot)];

		if ( bypassed )
		{
			/* Repeated each frame: an occupant enabled during the bypass is stashed too. */
			for ( const auto & effect : list )
			{
				if ( effect->isEnabled() )
				{
					effect->enable(false);
					m_bypassStash.push_back(effect);
				}
			}

			return;
		}

		if ( m_bypassStash.empty() )
		{
			return;
		}

		for ( const auto & effect : m_bypassStash )
		{
			// An effect removed during the bypass is still in the stash but no longer in the list,
			// and must not be enabled.
			if ( positionIn(list, effect.get()) >= 0 )
			{
				effect->enable(true);
			}
		}

		// Without this, the same effects would be enabled again in each following frame, undoing a
		// later wish to disable one of them.
		m_bypassStash.clear();
	}

	// Creates the selected occupant of each slot and all those of Custom. The rest stay uncreated
	// until syncSlot() needs them. One failure does not stop the others; it makes the result
	// false.
	bool
	PostProcessStack::createAll (uint32_t width, uint32_t height) const
	{
		FramesInFlightWait wait;
		bool success = true;

		for ( size_t slot = 1; slot < EffectSlotCount; ++slot )
		{
			const auto & list = m_occupants[slot];
			const auto selection = m_selections[slot].load(std::memory_order_relaxed);

			for ( size_t position = 0; position < list.size(); ++position )
			{
				if ( slot != CustomSlot && static_cast< int8_t >(position) != selection )
				{
					continue;
				}

				auto & effect = *list[position];

				/* Created again, it would leak the objects it holds. */
				if ( effect.isCreated() )
				{
					wait.before(effect);
					effect.destroy();
					// Records the release before create() is called, so the flag matches the state
					// of the effect.
					effect.setCreated(false);
				}

				effect.setCreated(effect.create(width, height));

				if ( !effect.isCreated() )
				{
					effect.setFailed(true);
					success = false;

					TraceError{TracerTag} << "Failed to create the '" << effect.label() << "' effect of the post-process stack !";
				}
			}
		}

		return success;
	}

	// Resizes what exists, enabled or not, so an occupant switched on later already has the right
	// size. Uncreated effects need nothing, since materializeOccupant() takes the current target
	// size.
	bool
	PostProcessStack::resizeAll (uint32_t width, uint32_t height) const
	{
		FramesInFlightWait wait;
		bool success = true;

		for ( const auto & effect : m_orderedEffects )
		{
			/* A failed occupant gets another chance at the new size. */
			effect->setFailed(false);

			if ( !effect->isCreated() )
			{
				continue;
			}

			wait.before(*effect);
			// A failed resize leaves the effect uncreated as well as failed, and the chain goes on
			// with the next one.
			effect->setCreated(effect->resize(width, height));

			if ( !effect->isCreated() )
			{
				effect->setFailed(true);
				success = false;

				TraceError{TracerTag} << "Failed to resize the '" << effect->label() << "' effect of the post-process stack !";
			}
		}

		return success;
	}

	// Frees the GPU objects but keeps the effects filed and selected. Calling it twice is
	// harmless: the second pass finds nothing created and does not wait.
	void
	PostProcessStack::destroyAll () const noexcept
	{
		FramesInFlightWait wait;

		for ( const auto & effect : m_orderedEffects )
		{
			if ( effect->isCreated() )
			{
				wait.before(*effect);
				effect->destroy();
				effect->setCreated(false);
			}
		}
	}

	void
	PostProcessStack::requestResize (uint32_t width, uint32_t height) noexcept
	{
		// Zero is also what marks an empty request, and an image without width or height cannot be
		// created.
		if ( width == 0 || height == 0 )
		{
			return;
		}

		// Both sizes share one atomic value so that a reader cannot pair the width of one request
		// with the height of another. For 1920 by 1080 this stores 0x0000078000000438; a newer
		// request replaces an older one.
		m_pendingSize.store((static_cast< uint64_t >(width) << 32) | height, std::memory_order_release);
	}

	bool
	PostProcessStack::applyPendingResize ()
	{
		// The exchange takes the request and clears it in one step, so a request arriving during
		// the resize is kept for the next call.
		const auto packed = m_pendingSize.exchange(0, std::memory_order_acq_rel);

		if ( packed == 0 )
		{
			return true;
		}

		return this->resizeAll(static_cast< uint32_t >(packed >> 32), static_cast< uint32_t >(packed & 0xFFFFFFFFU));
	}

	template< typename predicate_t >
	bool
	PostProcessStack::anyInChain (bool onlyEnabled, predicate_t predicate) const noexcept
	{
		return std::ranges::any_of(m_orderedEffects, [onlyEnabled, &predicate] (const auto & effect) {
			// std::invoke() accepts both the member function pointers and the lambda used by the
			// queries below. An empty chain answers false.
			return (!onlyEnabled || effect->isEnabled()) && std::invoke(predicate, *effect);
		});
	}

	bool
	PostProcessStack::requiresDepth () const noexcept
	{
		// Passing false counts disabled occupants too, here and in the queries down to
		// requiresLightSet(): an effect merely waiting in its slot already keeps its input
		// required.
		return this->anyInChain(false, &IndirectPostProcessEffect::requiresDepth);
	}

	bool
	PostProcessStack::requiresHDR () const noexcept
	{
		return this->anyInChain(false, &IndirectPostProcessEffect::requiresHDR);
	}

	bool
	PostProcessStack::requiresNormals () const noexcept
	{
		return this->anyInChain(false, &IndirectPostProcessEffect::requiresNormals);
	}

	bool
	PostProcessStack::requiresMaterialProperties () const noexcept
	{
		return this->anyInChain(false, &IndirectPostProcessEffect::requiresMaterialProperties);
	}

	bool
	PostProcessStack::requiresAlbedo () const noexcept
	{
		return this->anyInChain(false, &IndirectPostProcessEffect::requiresAlbedo);
	}

	bool
	PostProcessStack::requiresVelocity () const noexcept
	{
		return this->anyInChain(false, &IndirectPostProcessEffect::requiresVelocity);
	}

	bool
	PostProcessStack::requiresLightSet () const noexcept
	{
		return this->anyInChain(false, &IndirectPostProcessEffect::requiresLightSet);
	}

	bool
	PostProcessStack::requiresJitter () const noexcept
	{
		// Jitter goes by the enabled effects alone, so the answer changes as soon as the last
		// effect asking for it is switched off.
		return this->anyInChain(true, &IndirectPostProcessEffect::requiresJitter);
	}

	bool
	PostProcessStack::hasEnabledReflectionProvider () const noexcept
	{
		return this->anyInChain(true, &IndirectPostProcessEffect::providesReflections);
	}

	bool
	PostProcessStack::hasEnabledPreTranslucencyEffect () const noexcept
	{
		// True with an enabled occupant in either of the two slots, whichever effect it is.
		return this->anyInChain(true, [] (const IndirectPostProcessEffect & effect) {
			return effect.slot() == EffectSlot::ContactShadows || effect.slot() == EffectSlot::IndirectDiffuse;
		});
	}

	bool
	PostProcessStack::hasEnabledIndirectDiffuseProvider () const noexcept
	{
		return this->anyInChain(true, &IndirectPostProcessEffect::providesIndirectDiffuse);
	}

	void
	PostProcessStack::publishIndirectDiffuseProvision () noexcept
	{
		// The release store lets another thread read the answer without walking the chain, which
		// this thread may be rebuilding.
		m_indirectDiffuseProvided.store(this->hasEnabledIndirectDiffuseProvider(), std::memory_order_release);
	}

	void
	PostProcessStack::publishFrameDiagnostics (const FrameDiagnostics & diagnostics)
	{
		const std::lock_guard< std::mutex > lock{m_diagnosticsMutex};

		m_frameDiagnostics = diagnostics;

		// The mutex is not recursive and is already held, so the locked variant must be called;
		// publishChainSnapshot() would lock it again.
		this->publishChainSnapshotLocked();
	}

	FrameDiagnostics
	PostProcessStack::frameDiagnostics () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_diagnosticsMutex};

		return m_frameDiagnostics;
	}

	void
	PostProcessStack::publishChainSnapshot ()
	{
		const std::lock_guard< std::mutex > lock{m_diagnosticsMutex};

		this->publishChainSnapshotLocked();
	}

	// The caller must hold m_diagnosticsMutex. Copies the state of the occupants into plain
	// values, so readers of the snapshot do not touch the effects themselves.
	void
	PostProcessStack::publishChainSnapshotLocked ()
	{
		/* The entries and their labels are assigned in place: a frame that changes nothing allocates nothing. */
		for ( size_t slot = 0; slot < EffectSlotCount; ++slot )
		{
			const auto & list = m_occupants[slot];
			auto & copies = m_chainSnapshot.occupants[slot];

			copies.resize(list.size());

			for ( size_t position = 0; position < list.size(); ++position )
			{
				const auto & effect = *list[position];
				auto & copy = copies[position];
				const char * label = effect.label();

				// Assigning a null pointer to a string is undefined, so an effect without a label
				// gets an empty one.
				copy.label.assign(label != nullptr ? label : "");
				copy.rayTracing = effect.requiresRayTracing();
				copy.enabled = effect.isEnabled();
				copy.created = effect.isCreated();
				copy.failed = effect.hasFailed();
			}

			m_chainSnapshot.running[slot] = m_runningIndices[slot].load(std::memory_order_relaxed);
		}
	}

	PostProcessChainSnapshot
	PostProcessStack::chainSnapshot () const
	{
		// The occupants and running indices are copied under the lock. The selections, gates, lane
		// and bypass are read afterwards from their own state, so they may be newer than the
		// occupants beside them.
		PostProcessChainSnapshot snapshot;

		{
			const std::lock_guard< std::mutex > lock{m_diagnosticsMutex};

			snapshot.occupants = m_chainSnapshot.occupants;
			snapshot.running = m_chainSnapshot.running;
		}

		for ( size_t slot = 0; slot < EffectSlotCount; ++slot )
		{
			snapshot.selections[slot] = m_selections[slot].load(std::memory_order_relaxed);
			snapshot.conceptGates[slot] = m_conceptGates[slot].load(std::memory_order_relaxed);
		}

		snapshot.lightingLane = this->lightingLane();
		snapshot.sceneEffectsBypassed = this->isSceneEffectsBypassed();

		return snapshot;
	}

	// The span views the stored list without copying it, so it is valid only until an effect is
	// filed in or removed from that slot. An out-of-range slot gives an empty span.
	std::span< const std::shared_ptr< IndirectPostProcessEffect > >
	PostProcessStack::occupants (EffectSlot slot) const noexcept
	{
		if ( !isChainSlot(slot) )
		{
			return {};
		}

		return m_occupants[slotIndex(slot)];
	}
}
