#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Console/CommandResult.hpp"
#include "Console/ControllableTrait.hpp"
#include "Graphics/EffectSlot.hpp"
#include "Graphics/FrameDiagnostics.hpp"
#include "Graphics/PostProcessChainSnapshot.hpp"

namespace Ovl::Scenes
{
	class CloudSet;
	class LightSet;

	namespace Component
	{
		class Camera;
	}
}

namespace Ovl::Graphics::Effects::Camera
{
	class DepthOfField;
	class MotionBlur;
	class ToneMapping;
	class VeilingGlare;
}

namespace Ovl::Graphics
{
	class DirectPostProcessEffect;
	class IndirectPostProcessEffect;
	class Renderer;

	namespace RenderTarget
	{
		class Abstract;
	}

	/**
	 * @brief A scene's chain of indirect post-process effects, filed under the nineteen slots. Per slot it keeps the
	 * occupants in insertion order, the one selected and the one that ran last; once per frame it decides which occupant
	 * of each slot runs and creates only that one. The stack shares ownership of its occupants.
	 * @note Creation, resizing, destruction and the per-frame decisions run on the rendering thread. The selection
	 * operations (selections, concept gates, lane, bypass flag) may be called from the main thread: they only write
	 * one-byte values that the next frame applies. Filing and unfiling effects runs on the main thread under the scene's
	 * exclusive access, or on the rendering thread. Failures are traced under "PostProcessStack".
	 * The console object "PostProcess" (commands listEffects, getStatus, select, disable, bypassSceneEffects and
	 * setLightingMode) reads the chain through chainSnapshot(), which the thread changing the lists publishes.
	 */
	class PostProcessStack final : public Console::ControllableTrait
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"PostProcessStack"};

			/** @brief The name of the stack's console object. */
			static constexpr auto ConsoleName{"PostProcess"};

			/** @brief The most occupants one slot holds: selections and running indices are signed bytes. */
			static constexpr size_t MaxSlotOccupants{127};

			/** @brief The frames a selected occupant that cannot run keeps its slot unchanged before a sibling stands in. */
			static constexpr uint16_t FallbackWaitFrames{120};

			/** @brief What a frame offers the occupants, worked out once for the frame's selection. */
			struct RunConditions
			{
				/** @brief The device supports ray tracing and the renderer's ray-tracing state is ready. */
				bool rayTracing{false};
				/** @brief A light set with a live main directional light. */
				bool lightSet{false};
				/** @brief A cloud set holding at least one volume. */
				bool clouds{false};
			};

			/** @brief An empty stack: selections and running indices none, concept gates on, no lane, no diagnostics yet. */
			PostProcessStack () noexcept;

			/** @brief Destroys the created effects of the chain (destroyAll()), then clears the owner of every occupant. */
			~PostProcessStack () override;

			/** @name Filing */
			/** @{ */

			/**
			 * @brief Files the effect under its slot(); an enabled effect becomes the slot's selection (but in "Custom") and
			 * disables its siblings. Empty pointers and an effect already filed are ignored. Refused with an Error: a camera
			 * slot, "Internal", a value that is not a slot, and a slot that already holds MaxSlotOccupants effects.
			 */
			void addEffect (const std::shared_ptr< IndirectPostProcessEffect > & effect);

			/**
			 * @brief Unfiles the effect (found by identity) and fixes its slot's selection; anything not filed is ignored.
			 * A created effect stays alive in the renderer's deferred destructor until the frames in flight are done.
			 */
			void removeEffect (const std::shared_ptr< IndirectPostProcessEffect > & effect);

			/**
			 * @brief Empties every slot (created effects retired as by removeEffect()) and the direct effects; selections
			 * none, concept gates on, lane unset. The camera keeps its effects: the next syncCameraEffects() files them again.
			 */
			void clearEffects ();

			/** @brief Rebuilds the chain: every occupant, slot 0 to 18, each slot in insertion order. */
			void rebuildOrderedEffects ();

			/** @brief Disables every occupant of the effect's slot but the effect itself (the flag only); nothing in "Custom". */
			void disableSlotSiblings (const IndirectPostProcessEffect & effect) const noexcept;

			/** @brief Disables every occupant of the slot (the flag only); nothing for a value that is not a slot. */
			void disableSlotOccupants (EffectSlot slot) const noexcept;

			/** @} */

			/** @name Selection (any thread: applied at the next frame) */
			/** @{ */

			/**
			 * @brief Selects the slot's first occupant of that label (exact bytes) and switches its concept on; false, nothing
			 * changed, when none matches or for "Internal". The labels are matched in the published chain snapshot.
			 */
			bool selectOccupant (EffectSlot slot, std::string_view label) noexcept;

			/** @brief Selects no occupant and switches the slot's concept off; "Internal" is ignored. */
			void selectNoOccupant (EffectSlot slot) noexcept;

			/** @brief The selected occupant; empty when none or out of range. */
			[[nodiscard]]
			std::shared_ptr< IndirectPostProcessEffect > selectedOccupant (EffectSlot slot) const noexcept;

			/** @brief The occupant that ran in the last frame; empty when none. */
			[[nodiscard]]
			std::shared_ptr< IndirectPostProcessEffect > effectiveOccupant (EffectSlot slot) const noexcept;

			/** @brief The first enabled occupant of the slot; empty when none. */
			[[nodiscard]]
			std::shared_ptr< IndirectPostProcessEffect > enabledEffect (EffectSlot slot) const noexcept;

			/**
			 * @brief Selects in slots 1 to 4 the first occupant serving the lane (none where the concept is off) and sets
			 * the lane; false, nothing changed, when no lighting slot holds an occupant of that lane. Reads the published
			 * chain snapshot.
			 */
			bool selectLightingLane (LightingLane lane) noexcept;

			/** @brief Selects nothing in slots 1 to 4 and unsets the lane; the concept gates stay. */
			void selectNoLightingLane () noexcept;

			/** @brief Whether an occupant of slots 1 to 4 serves the lane (in the published chain snapshot). */
			[[nodiscard]]
			bool isLightingLaneResident (LightingLane lane) const noexcept;

			/** @brief The lane selected last; empty when unset. */
			[[nodiscard]]
			std::optional< LightingLane > lightingLane () const noexcept;

			/** @brief Whether the slot's concept gate is on; false for a value that is not a slot. */
			[[nodiscard]]
			bool isConceptEnabled (EffectSlot slot) const noexcept;

			/** @brief Switches the slot's concept gate; a value that is not a slot is ignored. */
			void setConceptEnabled (EffectSlot slot, bool state) noexcept;

			/** @brief Switches the scene-effects bypass: slots 1 to 12 run nothing while it is set. */
			void setSceneEffectsBypassed (bool state) noexcept { m_sceneEffectsBypassed.store(state, std::memory_order_relaxed); }

			[[nodiscard]]
			bool isSceneEffectsBypassed () const noexcept { return m_sceneEffectsBypassed.load(std::memory_order_relaxed); }

			/** @} */

			/** @name The per-frame decision (rendering thread) */
			/** @{ */

			/** @brief The conditions of the frame: the renderer's ray-tracing state, the light set's sun, the clouds. */
			[[nodiscard]]
			static RunConditions runConditions (const Renderer & renderer, const Scenes::LightSet * lightSet, const Scenes::CloudSet * cloudSet) noexcept;

			/** @brief Whether the effect can run under the conditions: not failed, and what it requires is there. */
			[[nodiscard]]
			static bool canOccupantRun (const IndirectPostProcessEffect & effect, const RunConditions & conditions) noexcept;

			/** @brief The same under the conditions of the renderer, the light set and the cloud set (both may be null). */
			[[nodiscard]]
			static bool canOccupantRun (const IndirectPostProcessEffect & effect, const Renderer & renderer, const Scenes::LightSet * lightSet, const Scenes::CloudSet * cloudSet) noexcept;

			/**
			 * @brief Creates the effect at the main render target's size unless it is created. False without a main render
			 * target (nothing marked), and when the creation fails (the effect marked failed, an Error).
			 */
			static bool materializeOccupant (IndirectPostProcessEffect & effect, const Renderer & renderer);

			/**
			 * @brief Decides what runs in each slot for this frame and creates the newcomers; first applies a size that
			 * requestResize() noted. The light set and the cloud set may be null.
			 */
			void syncSlotSelection (const Renderer & renderer, const Scenes::LightSet * lightSet, const Scenes::CloudSet * cloudSet);

			/** @brief The same under conditions already worked out for the frame. */
			void syncSlotSelection (const Renderer & renderer, const RunConditions & conditions);

			/** @brief Bypassed: stashes and disables the slot's enabled occupants; else enables the stashed ones still filed there again. */
			void syncMultiOccupantBypass (EffectSlot slot, bool bypassed);

			/** @} */

			/** @name GPU resources */
			/** @{ */

			/**
			 * @brief Creates the selected occupant of slots 1 to 18 (every one in "Custom") at that size; one already created
			 * is destroyed first, the device idle. False when a creation failed (the effect marked failed, an Error; the
			 * others are still created). Rendering thread.
			 */
			bool createAll (uint32_t width, uint32_t height) const;

			/**
			 * @brief Resizes every created effect of the chain, the device idle, and clears every failed mark (a failed
			 * occupant is tried again). False when a resize failed (that effect not created and marked failed, an Error).
			 * Rendering thread: from any other, requestResize().
			 */
			bool resizeAll (uint32_t width, uint32_t height) const;

			/**
			 * @brief Releases the GPU objects of every created effect of the chain, the device idle. Rendering thread, or
			 * the main thread under the scene's exclusive access.
			 */
			void destroyAll () const noexcept;

			/**
			 * @brief Notes a new size of the main render target, applied by resizeAll() at the next syncSlotSelection() or
			 * applyPendingResize() on the rendering thread (the last size noted wins). A zero side is ignored. Any thread.
			 */
			void requestResize (uint32_t width, uint32_t height) noexcept;

			/** @brief Resizes the chain to the size requestResize() noted, if any; resizeAll()'s answer, true when none was noted. Rendering thread. */
			bool applyPendingResize ();

			/** @} */

			/** @name What the chain needs (rendering thread) */
			/** @{ */

			/** @brief True when an effect of the chain, enabled or not, requires it. */
			[[nodiscard]] bool requiresDepth () const noexcept;
			[[nodiscard]] bool requiresHDR () const noexcept;
			[[nodiscard]] bool requiresNormals () const noexcept;
			[[nodiscard]] bool requiresMaterialProperties () const noexcept;
			[[nodiscard]] bool requiresAlbedo () const noexcept;
			[[nodiscard]] bool requiresVelocity () const noexcept;
			[[nodiscard]] bool requiresLightSet () const noexcept;

			/** @brief True when an enabled effect of the chain requires a jittered projection. */
			[[nodiscard]] bool requiresJitter () const noexcept;

			/** @brief An enabled effect of the chain provides reflections. */
			[[nodiscard]] bool hasEnabledReflectionProvider () const noexcept;

			/** @brief An enabled effect of the chain runs before the translucent pass (slot ContactShadows or IndirectDiffuse). */
			[[nodiscard]] bool hasEnabledPreTranslucencyEffect () const noexcept;

			/** @brief An enabled effect of the chain provides the indirect diffuse light. */
			[[nodiscard]] bool hasEnabledIndirectDiffuseProvider () const noexcept;

			/**
			 * @brief hasEnabledIndirectDiffuseProvider() as the rendering thread saw it at the last per-frame decision or
			 * rebuild of the chain: what the scene's logic reads. Any thread.
			 */
			[[nodiscard]]
			bool isIndirectDiffuseProvided () const noexcept { return m_indirectDiffuseProvided.load(std::memory_order_acquire); }

			/** @} */

			/** @name Frame diagnostics */
			/** @{ */

			/**
			 * @brief Stores a copy of the renderer's record of the last frame and publishes the chain snapshot of that frame,
			 * both under the diagnostics mutex. Rendering thread.
			 */
			void publishFrameDiagnostics (const FrameDiagnostics & diagnostics);

			/** @brief A copy of the last published record (zeros, pre-exposure 1, before the first), under the diagnostics mutex. Any thread. */
			[[nodiscard]]
			FrameDiagnostics frameDiagnostics () const noexcept;

			/**
			 * @brief The occupants, their states and the running occupants as last published (by the last change of the
			 * lists, or the last frame's diagnostics), under the diagnostics mutex; the selections, concept gates, lane and
			 * bypass flag as they stand now. Any thread.
			 */
			[[nodiscard]]
			PostProcessChainSnapshot chainSnapshot () const;

			/** @} */

			/** @name The console's texts */
			/** @{ */

			/** @brief The slot of that name among slots 1 to 18 (exact bytes); empty for any other text, "Internal" included. */
			[[nodiscard]]
			static std::optional< EffectSlot > parseSlot (std::string_view name) noexcept;

			/** @brief The answer of "listEffects" over the snapshot: a Warning and failure when no slot holds an occupant. */
			[[nodiscard]]
			static Console::CommandResult listEffectsAnswer (const PostProcessChainSnapshot & snapshot);

			/** @brief The lines of "getStatus" over the snapshot and the frame diagnostics. */
			[[nodiscard]]
			static std::vector< Console::Output > statusReport (const PostProcessChainSnapshot & snapshot, const FrameDiagnostics & diagnostics);

			/** @brief The summary of a census channel over its window; the channel may be null (not counted). */
			[[nodiscard]]
			static std::string windowSummary (const OverflowCensusWindowChannel * channel);

			/** @} */

			/** @name The chain's content */
			/** @{ */

			/** @brief Whether the chain held an effect at its last rebuild. Any thread. */
			[[nodiscard]]
			bool holdsChain () const noexcept { return m_chainHeld.load(std::memory_order_acquire); }

			/** @brief The chain: every occupant in slot order, enabled or not. */
			[[nodiscard]]
			const std::vector< std::shared_ptr< IndirectPostProcessEffect > > & orderedEffects () const noexcept { return m_orderedEffects; }

			/** @brief The occupants of a slot in insertion order; empty for a value that is not a slot. */
			[[nodiscard]]
			std::span< const std::shared_ptr< IndirectPostProcessEffect > > occupants (EffectSlot slot) const noexcept;

			/** @brief The direct effects the final pass composes (filled by the host; the stack only empties it in clearEffects()). */
			[[nodiscard]]
			std::vector< std::shared_ptr< DirectPostProcessEffect > > & directEffects () noexcept { return m_directEffects; }

			[[nodiscard]]
			const std::vector< std::shared_ptr< DirectPostProcessEffect > > & directEffects () const noexcept { return m_directEffects; }

			/** @brief The active camera's effects of the slots DepthOfField, MotionBlur, Glare and ToneMapping; empty when none. */
			[[nodiscard]]
			std::shared_ptr< Effects::Camera::DepthOfField > cameraDepthOfField () const noexcept { return m_cameraDepthOfField; }

			[[nodiscard]]
			std::shared_ptr< Effects::Camera::MotionBlur > cameraMotionBlur () const noexcept { return m_cameraMotionBlur; }

			[[nodiscard]]
			std::shared_ptr< Effects::Camera::VeilingGlare > cameraVeilingGlare () const noexcept { return m_cameraVeilingGlare; }

			[[nodiscard]]
			std::shared_ptr< Effects::Camera::ToneMapping > cameraToneMapping () const noexcept { return m_cameraToneMapping; }

			/**
			 * @brief Mirrors the active camera into its slots: a depth of field and a motion blur while both the renderer's
			 * switch and the camera's are on, a veiling glare while its bloom is on (made with its bloom threshold and
			 * intensity), a tone mapper while its HDR is on (made again when the glare comes or goes, taking it as its glare
			 * source); effects it stops wanting are retired behind the frames in flight. Nothing changes without a main
			 * render target (retried next frame); a failed creation is retried next frame, traced once until one succeeds.
			 * A camera slot emptied by the host (clearEffects()) gets the camera's effect back.
			 * @return true when the occupant of a camera slot changed (the chain's needs may have); false when every slot
			 * holds what it held, a creation that failed again included. Rendering thread.
			 */
			bool syncCameraEffects (const Scenes::Component::Camera * camera, Renderer & renderer);

			/** @brief How a camera effect is created at a size: its own create() unless a test hands another. */
			using CameraEffectCreation = std::function< bool (IndirectPostProcessEffect & effect, uint32_t width, uint32_t height) >;

			/** @brief Replaces the creation of the camera effects (an empty one restores their own create()), for tests of the stack's decisions. Rendering thread. */
			void setCameraEffectCreation (CameraEffectCreation creation) noexcept { m_cameraEffectCreation = std::move(creation); }

			/**
			 * @brief Creates a camera effect at the target's size (through that creation when given) and marks it created;
			 * false, the effect destroyed, when the creation fails. The failure is traced (an Error of that text) only while
			 * failureTraced is false, which it then sets; a success clears it. Rendering thread.
			 */
			static bool materializeCameraEffect (IndirectPostProcessEffect & effect, const RenderTarget::Abstract & target, const char * failure, bool & failureTraced, const CameraEffectCreation & creation = {});

			/** @} */

			/** @name Scene effects and pairings (rendering thread) */
			/** @{ */

			/** @brief The setting that files the scene's volumetric clouds (default false). */
			static constexpr auto CloudsEnabledKey{"Core/Graphics/PostProcessing/Clouds/Enabled"};

			/** @brief The filed clouds' march steps (1 to 512), light steps (1 to 64) and ground albedo; read only when they are filed. */
			static constexpr auto CloudStepCountKey{"Core/Graphics/PostProcessing/Clouds/StepCount"};
			static constexpr auto CloudLightStepCountKey{"Core/Graphics/PostProcessing/Clouds/LightStepCount"};
			static constexpr auto CloudGroundAlbedoKey{"Core/Graphics/PostProcessing/Clouds/GroundAlbedo"};

			/** @brief The setting that files the scene's star field (default true). */
			static constexpr auto StarsEnabledKey{"Core/Graphics/PostProcessing/Stars/Enabled"};

			/** @brief The setting that files the light glints (default true). */
			static constexpr auto LightGlintsEnabledKey{"Core/Graphics/PostProcessing/LightGlints/Enabled"};

			/**
			 * @brief Files, once each in the stack's life, the effects the scene calls for: volumetric clouds when the set
			 * holds a volume, the aerial perspective under a physical sky, a star field when the physical sky draws a star
			 * catalogue, light glints when a light has a visible source. Each is considered once (its latch
			 * set first), also when its setting is false (an Info line) or its slot already holds the host's effect.
			 * @return true when one joined the chain (the chain's needs changed).
			 */
			bool syncSceneEffects (const Scenes::CloudSet * cloudSet, bool hasPhysicalSky, bool drawsStarCatalogue, bool hasVisibleLightSource, Renderer & renderer);

			/** @brief Files VolumetricClouds in slot "Clouds" unless the slot is occupied or its setting is false (an Info line); true when it joined. */
			bool fileCloudEffect (Renderer & renderer);

			/** @brief Files an AerialPerspective in slot "AerialPerspective" unless the slot is occupied or its setting is false (an Info line); true when it joined. */
			bool fileAerialPerspectiveEffect (Renderer & renderer);

			/** @brief Files a StarField in slot "Stars" unless the slot is occupied or its setting is false (an Info line); true when it joined. */
			bool fileStarFieldEffect (Renderer & renderer);

			/** @brief Files LightGlints in slot "LightGlints" unless the slot is occupied or its setting is false (an Info line); true when it joined. */
			bool fileLightGlintsEffect (Renderer & renderer);

			/**
			 * @brief Wires, every frame, the clouds' view transmittance into the enabled consumers of slots VolumetricLight,
			 * Stars and LensFlare (none unless the cloud occupant is created and the set holds volumes, none for a consumer
			 * not created), and the occlusion lane from the indirect-diffuse occupant into the ambient-occlusion one (switched
			 * off on the provider, and no source for the consumer, unless both are created and answer for it).
			 */
			void syncSlotPairings (const Scenes::CloudSet * cloudSet) const;

			/** @} */

			/** @name The lighting family */
			/** @{ */

			/** @brief The lighting lane's setting: "Auto", "RayTracing", "ScreenSpace" or "None" (default "ScreenSpace"). */
			static constexpr auto LightingLaneKey{"Core/Graphics/PostProcessing/LightingLane"};

			/** @brief The concept gates' settings of slots 1 to 4 (contact shadows and ambient occlusion on by default). */
			static constexpr auto ContactShadowsEnabledKey{"Core/Graphics/PostProcessing/ContactShadows/Enabled"};
			static constexpr auto IndirectDiffuseEnabledKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Enabled"};
			static constexpr auto ReflectionsEnabledKey{"Core/Graphics/PostProcessing/Reflections/Enabled"};
			static constexpr auto AmbientOcclusionEnabledKey{"Core/Graphics/PostProcessing/AmbientOcclusion/Enabled"};

			/**
			 * @brief Files the lighting family in slots 1 to 4 (the screen-space indirect diffuse, reflections, ambient
			 * occlusion and contact shadows; their ray-traced siblings only where the renderer has an acceleration-structure
			 * builder), then sets the four concept gates and the lane from the settings. A lane setting that is no lane word
			 * behaves as "Auto" and a ray-traced lane asked without a builder takes the screen-space one, each with a
			 * Warning. Meant to be called once per stack, on the main thread under the scene's exclusive access or on the
			 * rendering thread.
			 */
			void installLightingFamily (Renderer & renderer);

			/** @} */

		private:

			/** @brief The scene-driven effects, each filed at most once: clouds, aerial perspective, star field, light glints. */
			enum SceneEffectLatch : uint8_t
			{
				CloudsLatch = 0,
				AerialPerspectiveLatch = 1,
				StarFieldLatch = 2,
				LightGlintsLatch = 3
			};

			/** @brief Files the effect that make() builds in its slot, after the slot's setting (read with its default); the two Info lines of the filing. */
			bool fileSceneEffect (EffectSlot slot, const char * key, bool enabledByDefault, const char * filed, const std::string & refused, Renderer & renderer,
				std::shared_ptr< IndirectPostProcessEffect > (*make) (Renderer &));

			/** @brief The four camera slots with the camera effect each should hold (null when none), in slot order. */
			[[nodiscard]]
			std::array< std::pair< EffectSlot, std::shared_ptr< IndirectPostProcessEffect > >, 4 > cameraSlotEffects () const;

			/** @brief Whether each camera slot lists exactly its camera effect (nothing when none). */
			[[nodiscard]]
			bool cameraSlotsHoldCameraEffects () const;

			/** @brief Files the ray-traced occupants of slots 1 to 4; called only where the renderer has an acceleration-structure builder. */
			void addRayTracedLightingFamily (Renderer & renderer);

			/** @brief No selection (and no running occupant). */
			static constexpr int8_t NoIndex{-1};

			/** @brief The lane byte while no lane is selected. */
			static constexpr uint8_t NoLane{0xFF};

			/** @brief What the selection offers a slot this frame: hold it as it is, or run the occupant at index (none: -1). */
			struct Candidate
			{
				bool hold{false};
				int8_t index{NoIndex};
			};

			/** @brief Binds the six commands, at the first attachment. */
			void onRegisterToConsole () override;

			/** @brief Copies the slot lists, the occupants' states and the running indices for chainSnapshot(). Thread owning the lists. */
			void publishChainSnapshot ();

			/** @brief publishChainSnapshot() with the diagnostics mutex held. */
			void publishChainSnapshotLocked ();

			/** @brief One slot's share of syncSlotSelection(). */
			void syncSlot (size_t slot, const Renderer & renderer, const RunConditions & conditions);

			/** @brief The selected occupant when it can run; after the wait, the first sibling that can; or hold the slot. */
			[[nodiscard]]
			Candidate chooseCandidate (size_t slot, const RunConditions & conditions) noexcept;

			/** @brief Whether any effect of the chain (only the enabled ones with onlyEnabled) answers true to the question (an operation of the effect or a callable). */
			template< typename predicate_t >
			[[nodiscard]]
			bool
			anyInChain (bool onlyEnabled, predicate_t predicate) const noexcept;

			/** @brief Stores hasEnabledIndirectDiffuseProvider() for the other threads. */
			void publishIndirectDiffuseProvision () noexcept;

			std::array< std::vector< std::shared_ptr< IndirectPostProcessEffect > >, EffectSlotCount > m_occupants;
			std::array< std::atomic< int8_t >, EffectSlotCount > m_selections;
			std::array< std::atomic< int8_t >, EffectSlotCount > m_runningIndices;
			/** @brief Consecutive frames in which the selected occupant could not run. Rendering thread. */
			std::array< uint16_t, EffectSlotCount > m_waitCounters{};
			std::atomic< uint8_t > m_lightingLane{NoLane};
			std::array< std::atomic_bool, EffectSlotCount > m_conceptGates;
			std::vector< std::shared_ptr< IndirectPostProcessEffect > > m_orderedEffects;
			std::vector< std::shared_ptr< DirectPostProcessEffect > > m_directEffects;
			std::shared_ptr< Effects::Camera::DepthOfField > m_cameraDepthOfField;
			std::shared_ptr< Effects::Camera::MotionBlur > m_cameraMotionBlur;
			std::shared_ptr< Effects::Camera::VeilingGlare > m_cameraVeilingGlare;
			std::shared_ptr< Effects::Camera::ToneMapping > m_cameraToneMapping;
			/** @brief Whether the last failed creation of each camera effect (depth of field, motion blur, glare, tone mapping) was traced. Rendering thread. */
			std::array< bool, 4 > m_cameraFailureTraced{};
			CameraEffectCreation m_cameraEffectCreation;
			mutable std::mutex m_diagnosticsMutex;
			FrameDiagnostics m_frameDiagnostics;
			/** @brief The lists and states the console reads (its choice members unused). Under the diagnostics mutex. */
			PostProcessChainSnapshot m_chainSnapshot;
			/** @brief The "Custom" occupants the bypass switched off. Rendering thread. */
			std::vector< std::shared_ptr< IndirectPostProcessEffect > > m_bypassStash;
			std::atomic_bool m_sceneEffectsBypassed{false};
			/** @brief The size requestResize() noted (width in the high half), 0 when none. */
			std::atomic< uint64_t > m_pendingSize{0};
			std::atomic_bool m_indirectDiffuseProvided{false};
			std::atomic_bool m_chainHeld{false};
			/** @brief Whether each scene-driven effect was considered (SceneEffectLatch). Rendering thread; never cleared. */
			std::array< bool, 4 > m_sceneEffectLatches{};
	};
}
