#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/StaticVector.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/Thread.hpp"
#include "Graphics/SelectionSource.hpp"
#include "Base/ScopedRegistration.hpp"
#include "BackgroundLightingOptions.hpp"
#include "CloudSet.hpp"
#include "Graphics/Compute/StarMask.hpp"
#include "LightSet.hpp"
#include "NameOrderIndex.hpp"
#include "ParticipatingMedium.hpp"
#include "OctreeSector.hpp"
#include "PhysicsRecorder.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Graphics/Types.hpp"
#include "RenderStateSlotCount.hpp"
#include "SceneDeclarations.hpp"
#include "SceneOctreeOptions.hpp"
#include "SceneRecords.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief One world: the node tree under its root node, the static entities by name, their octrees, its audio-video
	 * console, its lights, its render targets and the render state handed to the rendering thread.
	 * @note Built so far: the node tree, the static-entity registry with its statistics texts, the two octrees with the
	 * outside set, the logic cycle and its clock, the hand-off, the notification handling, the boundaries, the physics
	 * recorder, the console with the default devices of enable(), the light set's register, the modifier set, the
	 * render-target sets, the highlights, the render lists with their population and the shadow-casting list.
	 * Main-thread writers create and remove nodes and static entities under the
	 * scene manager's exclusive access; the logics thread walks them under m_nodeTreeMutex and m_staticEntitiesMutex,
	 * which are never held together. The log tag is "Scene". The render side (the render-target sets, the render lists
	 * and their population, the passes, the frame upload) is a class of its own, SceneRenderer, that the scene owns
	 * behind a forward declaration: the render entry points here delegate to it.
	 */
	class Scene final : public Base::NameableTrait, public Base::ObserverTrait, public Graphics::SelectionSource
	{
		public:

			static constexpr auto TracerTag{"Scene"};

			/** @brief The node count and the deepest level of the tree (SceneRecords.hpp). */
			using NodeStatistics = SceneNodeStatistics;

			using RenderingOctree = OctreeSector< AbstractEntity, false >;
			using PhysicsOctree = OctreeSector< AbstractEntity, true >;

			/** @brief The settings read at construction, with their defaults. */
			static constexpr auto LODScreenCoverageThresholdKey{"Core/Graphics/LOD/ScreenCoverageThreshold"};
			static constexpr auto RayTracingTLASDistanceKey{"Core/Graphics/RayTracing/TLASDistance"};
			static constexpr float DefaultGraphicsLODScreenCoverageThreshold{0.75F};
			static constexpr auto CascadeBlendRatioKey{"Core/Graphics/ShadowMapping/CascadeBlendRatio"};
			static constexpr float DefaultGraphicsShadowMappingCascadeBlendRatio{0.1F};
			static constexpr float DefaultGraphicsRayTracingTLASDistance{1000.0F};

			/** @brief The names of the default devices enable() makes for a scene without camera or microphone. */
			static constexpr auto DefaultCameraNodeName{"DefaultCameraNode"};
			static constexpr auto DefaultCameraName{"DefaultCamera"};
			static constexpr auto DefaultMicrophoneNodeName{"DefaultMicrophoneNode"};
			static constexpr auto DefaultMicrophoneName{"DefaultMicrophone"};

			/**
			 * @brief A scene of a name over the engine's renderer and audio manager, spanning −boundary to boundary on every
			 * axis, with its root node, its audio-video console and, when the boundary is positive, its two octrees (an
			 * error is traced otherwise). The background, the ground and the sea level may be null; a background with a
			 * cubemap gives the environment cubemap. Over a renderer that is not started the scene has no GPU side (no
			 * per-frame instance transforms). Main thread.
			 */
			Scene (Graphics::Renderer & renderer, Audio::Manager & audioManager, std::string name, float boundary = 0.0F, std::shared_ptr< Graphics::Renderable::AbstractBackground > background = {}, std::shared_ptr< GroundLevelInterface > groundLevel = {}, std::shared_ptr< SeaLevelInterface > seaLevel = {}, const SceneOctreeOptions & octreeOptions = {}) noexcept;

			Scene (const Scene & copy) = delete;
			Scene (Scene && other) = delete;
			Scene & operator= (const Scene & copy) = delete;
			Scene & operator= (Scene && other) = delete;

			/**
			 * @brief Empties the render-target sets, releases the octrees, the lights and the console's devices, the
			 * scene-level renderables and the static entities, then destroys the node tree and releases the root.
			 */
			~Scene () override;

			/* Enabling (Scene.cpp). Main thread, under the scene manager's exclusive access. */

			/**
			 * @brief The first time: the default camera ("DefaultCamera" on "DefaultCameraNode") and microphone when the
			 * scene has none, the renderer's main render target as primary video output (and view target), the primary
			 * routes and the light set's initialization. Every time: the environment cubemap to the bindless set, then every
			 * entity wakes up. False, traced, at the first failing step; the first-time work then runs again next time.
			 * The node controller then listens to the input manager's keyboard and the orbit controller to its pointer.
			 */
			bool enable (Input::Manager & inputManager, Settings & settings) noexcept;

			/**
			 * @brief Drops both controllers' input registrations, their nodes, the node controller's gamepad and a drag in
			 * progress, then suspends every entity; the first-time work stays done.
			 */
			void disable () noexcept;

			/** @brief The keypad and gamepad controller of one chosen node. Main thread (its update() runs in the tick). */
			[[nodiscard]] NodeController & nodeController () noexcept;

			/** @brief The pointer controller orbiting a camera node around a target. Main thread. */
			[[nodiscard]] OrbitController & orbitController () noexcept;

			/** @brief Whether the first-time work of enable() was done. */
			[[nodiscard]] bool isInitialized () const noexcept { return m_initialized; }

			/** @brief The scene's audio-video console: its cameras, microphones, targets and speakers. Any thread. */
			[[nodiscard]] AVConsole::Manager & AVConsoleManager () noexcept;
			[[nodiscard]] const AVConsole::Manager & AVConsoleManager () const noexcept;

			[[nodiscard]] Graphics::Renderer & renderer () const noexcept { return m_renderer; }

			/** @brief The camera the scene is seen from, null when none or gone. Any thread. */
			[[nodiscard]]
			std::shared_ptr< Component::Camera > activeCamera () const noexcept;

			void setActiveCamera (const std::shared_ptr< Component::Camera > & camera) noexcept;

			/** @brief Routes a camera to the primary video output and makes it the active one; false for null or when the console refuses. */
			bool switchToCamera (const std::shared_ptr< Component::Camera > & camera) noexcept;

			/** @brief The background the scene stands before; null without one. */
			[[nodiscard]] const std::shared_ptr< Graphics::Renderable::AbstractBackground > & background () const noexcept { return m_background; }

			/**
			 * @brief Replaces the background: the environment moves on, the on-demand targets are signalled, a background
			 * with a cubemap gives the environment cubemap, the ambient light is refreshed at the next cycle and the
			 * "Background" visual is made anew. Main thread, while no logic cycle or frame runs (the scene manager's
			 * exclusive access).
			 */
			void setBackground (std::shared_ptr< Graphics::Renderable::AbstractBackground > background) noexcept;

			/** @brief The ground the scene stands on; null without one. */
			[[nodiscard]] const std::shared_ptr< GroundLevelInterface > & groundLevel () const noexcept { return m_groundLevel; }

			/**
			 * @brief Replaces the ground level (null removes it); a ground that is also a renderable is drawn as the
			 * "SceneGround" visual, with its detail renderable beside it. Main thread, as setBackground().
			 */
			void setGroundLevel (std::shared_ptr< GroundLevelInterface > groundLevel) noexcept;

			/**
			 * @brief Makes the scene-level visuals on the root node. The background: drawn without the scene's lights,
			 * casting and receiving no shadow, at the far plane, depth-tested, unwritten (only where no geometry is); a
			 * colour background, which draws nothing, gets none. The ground and its detail: lit without light culling. Main thread, as
			 * setBackground().
			 */
			void registerSceneVisualComponents () noexcept;

			/** @brief The scene-level visuals: "Background", "SceneGround", "SeaLevel", "SceneGroundDetail"; each may be null. */
			[[nodiscard]] const std::array< std::shared_ptr< Component::Visual >, 4 > & sceneVisuals () const noexcept { return m_sceneVisuals; }

			/** @brief The environment cubemap of the image-based lighting: the renderer's default one until a background gives its own. */
			[[nodiscard]] const std::shared_ptr< Graphics::TextureResource::TextureCubemap > & environmentCubemap () const noexcept { return m_environmentCubemap; }

			/** @brief The textures the scene hands to the renderer's bindless table. */
			[[nodiscard]] BindlessTextureSet & bindlessTextureSet () noexcept;
			/** @brief The per-frame instance transforms of the drawn instances. */
			[[nodiscard]] SceneInstanceTransforms & instanceTransforms () noexcept;

			/** @brief The ray-tracing tables and top-level structure; off (doing nothing) without the renderer's builder. Rendering thread. */
			[[nodiscard]] SceneMetaData & sceneMetaData () noexcept;
			[[nodiscard]] const SceneMetaData & sceneMetaData () const noexcept;

			/**
			 * @brief Turns ray tracing on through an addressing of the caller's in place of the renderer's builder (off when
			 * it lacks an operation): each population then gathers the two ray-tracing lists and the metadata walks them
			 * into its tables, with nothing recorded. Makes the metadata's per-frame buffers and reads the lists' reach as a
			 * builder would. Rendering thread, before the first frame or between two.
			 */
			void useRayTracingAddressing (SceneMetaDataAddressing addressing) noexcept;

			[[nodiscard]] float LODScreenCoverageThreshold () const noexcept;
			[[nodiscard]] float cascadeBlendRatio () const noexcept;
			[[nodiscard]] float TLASDistance () const noexcept;

			/* The render targets the scene draws into, by kind; each set has its own mutex. A render-target creator locks
			 * a set before the console: the scene never locks a set while it holds the console's lock. */

			using RenderTargetSet = std::set< std::weak_ptr< Graphics::RenderTarget::Abstract >, std::owner_less< std::weak_ptr< Graphics::RenderTarget::Abstract > > >;

			/** @brief The live targets of a set, in set order; the caller holds the set's mutex. The kind names the set in traces only. */
			[[nodiscard]]
			static std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > liveRenderTargets (const RenderTargetSet & targets, const char * kind) noexcept;

			/** @brief Copies of the live targets of each set, each taken under its mutex. Any thread. */
			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > shadowMapTargets () const noexcept;
			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > textureTargets () const noexcept;
			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > viewTargets () const noexcept;

			/** @brief Asks the next frame start to re-render the targets refreshed when content arrives. Any thread. */
			void signalOnDemandRenderTargets () noexcept;

			/*
			 * The creators of the targets that draw the scene (SceneRenderer.RenderTargets.cpp). Each makes the target and
			 * its GPU side, registers it with the console as a video device named as asked and files it in its kind's set;
			 * the caller owns it. Null, traced, when a video device of that name exists, the GPU side cannot be made or the
			 * console refuses it. Each holds its set's mutex, then takes the console's. Any thread that may make GPU objects.
			 */

			/**
			 * @brief The ledger of the scene's shadow-map memory ("Core/Graphics/ShadowMapping/MemoryBudget", at most what
			 * the device's heaps allow): a light charges its map there before it asks for it. Any thread.
			 */
			[[nodiscard]]
			Graphics::ShadowMapBudget & shadowMapBudget () noexcept;

			/** @brief A 2D shadow map: orthographic for directional lights, in perspective for spot lights. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices2DUBO > > createRenderToShadowMap (const std::string & name, uint32_t resolution, float viewDistance, bool isOrthographicProjection) noexcept;

			/** @brief A depth cubemap (point lights). */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices3DUBO > > createRenderToCubicShadowMap (const std::string & name, uint32_t resolution, float viewDistance) noexcept;

			/** @brief A map of cascades that follow the view (directional lights); its success is traced. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatricesCascadedUBO > > createRenderToCascadedShadowMap (const std::string & name, uint32_t resolution, float viewDistance, uint32_t cascadeCount, float lambda) noexcept;

			/** @brief A 2D texture rendered every frame from its first one. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Texture< Graphics::ViewMatrices2DUBO > > createRenderToTexture2D (const std::string & name, uint32_t width, uint32_t height, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection) noexcept;

			/**
			 * @brief A cubemap rendered every frame from its first one (once only while a reflection provider stands in),
			 * with the mip chain of a probe convolution.
			 */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Texture< Graphics::ViewMatrices3DUBO > > createRenderToCubemap (const std::string & name, uint32_t size, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection, uint32_t bitsPerChannel) noexcept;

			/**
			 * @brief The scene's one imposter bake target (named after the scene with "/ImposterBake"), made and created on
			 * the first call and filed with the texture targets; the scene owns it for its whole life. It is no video device.
			 * @return Null, with an error, when the target exists at another resolution or its GPU side cannot be made.
			 * Any thread that may make GPU objects; holds the texture set's mutex.
			 */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ImposterBake > imposterBakeTarget (uint32_t resolution) noexcept;

			/** @brief The scene's imposter bake target if one was made, never making one; null otherwise. Any thread; holds the texture set's mutex. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ImposterBake > existingImposterBakeTarget () const noexcept;

			/** @brief A view, filed in the views set; with primaryDevice, the console's primary video output. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::View< Graphics::ViewMatrices2DUBO > > createRenderToView (const std::string & name, uint32_t width, uint32_t height, const Graphics::FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept;

			/** @brief A cubic view, as createRenderToView(). */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::View< Graphics::ViewMatrices3DUBO > > createRenderToCubicView (const std::string & name, uint32_t size, const Graphics::FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept;

			/**
			 * @brief Readies every renderable instance of the scene for a target: for a shadow map (2D, cube or cascaded)
			 * those that cast shadows and are not ready yet, for the other kinds each instance (those along path points
			 * left out of a cube target). An instance that cannot be readied is traced and left unready, and the others
			 * go on; one whose renderable is still loading is left to the lists, which ready it when it is drawn. The
			 * thread that makes GPU programs.
			 */
			void initializeRenderTarget (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			/* Highlight and selection: the highlighted entities, published with their world boxes per render-state slot. */

			/** @brief A highlighted entity as a slot holds it, with its world render box at publication (SceneRecords.hpp). */
			using PublishedHighlight = ScenePublishedHighlight;

			/** @brief The set becomes this entity alone, or empty for null. Any thread. */
			void setHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept;

			/** @brief The set becomes these entities, nulls and duplicates dropped, order kept. Any thread. */
			void setHighlightedEntities (const std::vector< std::shared_ptr< AbstractEntity > > & entities) noexcept;

			/** @brief False for null or an entity already highlighted. Any thread. */
			bool addHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept;

			/** @brief True when the entity was highlighted. Any thread. */
			bool removeHighlightedEntity (const std::shared_ptr< AbstractEntity > & entity) noexcept;

			void clearHighlightedEntities () noexcept;

			/** @brief The live highlighted entities, in order. Any thread. */
			[[nodiscard]]
			std::vector< std::shared_ptr< AbstractEntity > > highlightedEntities () const noexcept;

			/** @brief One box per live highlighted entity from the read slot's entries; the empty box for one highlighted since. Rendering thread. */
			[[nodiscard]]
			std::vector< Base::Math::Space3D::AACuboid< float > > highlightedWorldBoundingBoxes () const noexcept override;

			/**
			 * @brief Records, into the selection-depth target's begun pass, the depth of every layer that writes the
			 * geometry buffer of the highlighted entities' live instances, at level of detail 0 and the read slot's
			 * frames. An instance whose shadow programs cannot be made is skipped silently. True when a draw was
			 * recorded. Rendering thread.
			 */
			bool renderSelectionDepth (Graphics::RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer) noexcept override;

			/* The debug compass (Scene.Debug.cpp): switched on the main thread under the scene manager's exclusive access,
			 * drawn on the rendering thread. */

			/** @brief Creates the compass for the renderer's main target unless it is created; traced when that fails. Main thread. */
			void enableCompassDisplay (Resources::Manager & resources) noexcept;

			/** @brief Destroys the compass (nothing when it is off). Main thread. */
			void disableCompassDisplay () noexcept;

			/** @brief Whether the compass is created. */
			[[nodiscard]]
			bool compassDisplayEnabled () const noexcept;

			/** @brief Switches the compass; true when it turned it on, false when it turned it off (or failed to turn it on). Main thread. */
			bool toggleCompassDisplay (Resources::Manager & resources) noexcept;

			/** @brief Draws the compass with the first live view's matrices; nothing when it is off or no view lives. Rendering thread, inside the frame's last pass. */
			void renderDebugOverlay (const Vulkan::CommandBuffer & commandBuffer) const noexcept;

			/* The debug planes (Scene.Debug.cpp): static entities named "+GroundZeroPlane" and "+BoundaryPlane0" to
			 * "+BoundaryPlane5" (Debug/ScenePlanes.hpp), each a wireframe grid 2 × boundary wide with one Visual that is
			 * unlit and drawn without depth test. Their meshes (named with their size) and material stay in the resource
			 * manager. Main thread, under the scene manager's exclusive access, like every registry change. */

			/** @brief Builds the ground-zero grid (white, through the origin) unless "+GroundZeroPlane" is registered; traced when the scene has no boundary or its mesh cannot be made. */
			void enableGroundZeroDisplay (Resources::Manager & resources) noexcept;

			/** @brief Removes "+GroundZeroPlane" (nothing when it is off). */
			void disableGroundZeroDisplay () noexcept;

			/** @brief Whether "+GroundZeroPlane" is registered. Any thread. */
			[[nodiscard]]
			bool groundZeroDisplayEnabled () const noexcept;

			/** @brief Disables the ground-zero grid when it is on, enables it otherwise. */
			void toggleGroundZeroDisplay (Resources::Manager & resources) noexcept;

			/**
			 * @brief Builds the six coloured boundary grids unless "+BoundaryPlane0" is registered (the only one looked at):
			 * a plane whose name is taken is refused by the registry and the others are still built. Traced like the ground grid.
			 */
			void enableBoundaryPlanesDisplay (Resources::Manager & resources) noexcept;

			/** @brief Removes "+BoundaryPlane0" to "+BoundaryPlane5" (those that are registered). */
			void disableBoundaryPlanesDisplay () noexcept;

			/** @brief Whether "+BoundaryPlane0" is registered. Any thread. */
			[[nodiscard]]
			bool boundaryPlanesDisplayEnabled () const noexcept;

			/** @brief Disables the boundary grids when "+BoundaryPlane0" is registered, enables them otherwise. */
			void toggleBoundaryPlanesDisplay (Resources::Manager & resources) noexcept;

			/**
			 * @brief Calls the function once per static entity, in name order, with the static-entity mutex held for the
			 * whole walk: the function must not call back into the registry. Any thread.
			 */
			void forEachStaticEntity (const std::function< void (const std::shared_ptr< StaticEntity > &) > & function) const noexcept;

			/**
			 * @brief Calls function(const NameOrderIndex< std::shared_ptr< StaticEntity > > &) once with the registry's
			 * entries in name order, side by side, the static-entity mutex held for the call: the function must not call
			 * back into the registry nor keep the index. Any thread.
			 */
			template< typename function_t >
			void
			withStaticEntitiesInOrder (function_t && function) const
			{
				const Base::MutexLock lock{m_staticEntitiesMutex};

				function(m_staticEntityOrder);
			}

			/* The frame upload and the instance walks (SceneRenderer.FrameUpload.cpp). */

			/**
			 * @brief Uploads what the read slot holds for the frame being recorded: the view matrices of the live shadow
			 * maps (when asked), of the live texture targets (when asked) and of the live views (always), the light set,
			 * the wind and time fields of the instance transforms' head, then the instance transforms. Each failure is
			 * traced and the rest goes on. Rendering thread, once per frame, after beginRenderFrame().
			 */
			void updateVideoMemory (bool shadowMapsEnabled, bool renderToTexturesEnabled) noexcept;

			/**
			 * @brief Records the tangent-space display of every instance that asks for it (and whose display is neither
			 * refused nor impossible on the target): the static entities', then the nodes'. Rendering thread, inside the
			 * target's pass.
			 */
			void renderTBNSpace (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer) noexcept;

			/**
			 * @brief Calls the function once per renderable instance of the static entities (name order), then of the
			 * nodes (crawler order). The instances are collected under the scene's locks and the function runs after
			 * they are released, so it may take any of them. Any thread.
			 */
			void forEachRenderableInstance (const std::function< void (const std::shared_ptr< Graphics::RenderableInstance::Abstract > &) > & function) const noexcept;

			/** @brief The wind (direction xyz, strength w) the frame upload hands to the instance transforms. Any thread before the frames. */
			void setWind (const Base::Math::Vector< 4, float > & directionStrength) noexcept { m_wind = directionStrength; }
			[[nodiscard]] const Base::Math::Vector< 4, float > & wind () const noexcept { return m_wind; }

			/** @brief The amplitude of the gust, sin(0.23 t) times it. */
			void setWindGustStrength (float strength) noexcept { m_windGustStrength = strength; }
			[[nodiscard]] float windGustStrength () const noexcept { return m_windGustStrength; }

			/* The render lists (SceneRenderer.RenderLists.cpp): the draw items of the last prepared target, sorted per
			 * kind of pass. Everything here runs on the rendering thread, between beginRenderFrame() and the passes of a
			 * target, except the statistics copies, which any thread may take. */

			/** @brief What the lists held, per level of detail (SceneRecords.hpp). */
			using RenderListStatistics = SceneRenderListStatistics;
			/** @brief The nine lists, to name one in renderList() (SceneRecords.hpp). */
			using RenderListKind = SceneRenderListKind;

			using RenderPassTypes = Base::StaticVector< Graphics::RenderPassType, 17 >;

			/** @brief One of the lists as the last population left it; its items' instances live until the next population's clear. Rendering thread. */
			[[nodiscard]]
			const RenderBatchList & renderList (RenderListKind kind) const noexcept;

			/**
			 * @brief Whether an instance is to be left out of a target this frame: excluded by the target, not its subject,
			 * subject-only, sampling the texture it would draw into, or not ready and not readied now. An instance that
			 * cannot be readied is marked broken with one trace; later checks leave it out silently.
			 */
			[[nodiscard]]
			bool checkRenderableInstanceForRendering (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance) noexcept;

			/** @brief checkRenderableInstanceForRendering() of an instance its caller keeps alive. */
			[[nodiscard]]
			bool checkRenderableInstanceForRendering (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, Graphics::RenderableInstance::Abstract & renderableInstance) noexcept;

			/**
			 * @brief Readies an instance's programs for a target with the pass types it needs; true when it is ready. A
			 * success asks for the on-demand targets' refresh and readies the multi-draw program where it applies.
			 */
			bool getRenderableInstanceReadyForRendering (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			/** @brief getRenderableInstanceReadyForRendering() of an instance its caller keeps alive. */
			bool getRenderableInstanceReadyForRendering (Graphics::RenderableInstance::Abstract & renderableInstance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			/**
			 * @brief The pass types of an instance: the ambient and light passes (with their shadow-map variants while
			 * shadow mapping is on) when the light set is enabled and the instance is lit, else the simple pass. The
			 * colour-projection variants are left out: they exist only through the bindless texture table.
			 */
			[[nodiscard]]
			RenderPassTypes prepareRenderPassTypes (const Graphics::RenderableInstance::Abstract & renderableInstance) const noexcept;

			/**
			 * @brief Stages the instance's transforms, then adds one item per layer of its renderable to the opaque, the
			 * translucent or the grab-pass translucent list, lit or not, under its key; the world coordinates may be null
			 * (identity placement). The lists hold a reference to the instance until their next clear.
			 */
			void insertIntoRenderLists (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance, const Base::Math::Vector< 3, float > & viewPosition, bool isViewTarget) noexcept;

			/** @brief The level of detail of an item of a radius at a distance, under the view distance of the last population. */
			[[nodiscard]]
			uint32_t selectLODLevel (float distance, float radius) const noexcept;

			/** @brief Adds a list's items to the statistics. */
			static void accumulateRenderStatistics (const RenderBatchList & list, RenderListStatistics & statistics) noexcept;

			/** @brief A copy of the statistics of the last main view. Any thread. */
			[[nodiscard]]
			RenderListStatistics viewRenderStatistics () const noexcept;

			/** @brief A copy of the statistics of the shadow passes that preceded the last main view. Any thread. */
			[[nodiscard]]
			RenderListStatistics shadowRenderStatistics () const noexcept;

			/* The population of the lists (SceneRenderer.Population.cpp). Rendering thread, against the read slot. */

			/**
			 * @brief Fills the lists with what a target sees: the scene visuals, the entities a walk of the rendering
			 * octree finds (every entity without an octree) and the live particle emitters; for a main view, publishes
			 * the statistics and the previous camera matrices; then uploads the staged instance transforms.
			 * @return bool True when one of the six view lists holds an item.
			 */
			bool prepareRender (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			/** @brief The particle emitters registered by their entities' notifications and still alive. Any thread. */
			[[nodiscard]]
			size_t particlesEmitterCount () const noexcept;

			/** @brief The instance-transforms set of the frame prepared last; null when its index has none. */
			[[nodiscard]] const Vulkan::DescriptorSet * frameDescriptorSet () const noexcept;

			/* The shadow-casting list (SceneRenderer.ShadowCasting.cpp). Rendering thread. */

			/**
			 * @brief Fills the shadow list with the casters of a shadow map (of one cascade of a cascaded map), counts it
			 * into the shadow statistics and records their shadow draws, nearest to the light first. Nothing while the
			 * light set is disabled or without a caster.
			 */
			void castShadows (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t cascadeIndex) noexcept;

			/**
			 * @brief Whether an instance is to be left out of a shadow map: it casts no shadow, is subject-only, or is not
			 * ready and cannot be readied (then broken, traced once).
			 */
			[[nodiscard]]
			bool checkRenderableInstanceForShadowCasting (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance) const noexcept;

			/** @brief True when the instance is ready to cast shadows into the target or could be readied; false when broken. */
			bool getRenderableInstanceReadyForShadowCasting (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) const noexcept;

			/**
			 * @brief Adds one item per layer (opaque or not) to the shadow list under the distance to the light, at the
			 * level the distance chooses raised by the instance's shadow bias.
			 */
			void insertIntoShadowCastingRenderList (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance) noexcept;

			/** @brief The view distance of the target whose lists were filled last. Rendering thread. */
			[[nodiscard]] float currentViewDistance () const noexcept;

			/*
			 * The render passes (SceneRenderer.RenderPasses.cpp): the draws of the lists the last prepared target left,
			 * recorded inside the render pass the renderer opened on that target. Rendering thread. The light lists come
			 * from the renderer, each sorted by ascending address (membership is found by bisection): the first names the
			 * point and spot lights not drawn forward on layers whose material is eligible for deferred lighting, the
			 * second those not drawn forward at all; directional and line lights are never filtered.
			 */

			using LightList = std::span< const Component::AbstractLightEmitter * const >;

			/**
			 * @brief The unlit opaque list in the simple pass (through the renderer's multi-draw-indirect builder for two
			 * items or more when it has an enabled one, drawing itself what the builder leaves aside), then, with the
			 * light set enabled, the lit opaque list in the multi-pass scheme. On a cube target drawn one pass per face,
			 * facePass is the face of the open pass (the multi-draw builder is then left aside: its draws push no face).
			 */
			void renderOpaque (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList deferredLights, LightList excludedLights, uint32_t facePass = 0) noexcept;

			/** @brief The unlit translucent list without grab pass, farthest first, then its lit list; facePass as renderOpaque(). */
			void renderTranslucent (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList excludedLights, uint32_t facePass = 0) noexcept;

			/** @brief The same for the translucent lists that need the grab pass. */
			void renderTranslucentGB (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList excludedLights, uint32_t facePass = 0) noexcept;

			/** @brief Whether a grab-pass translucent list holds an item: the renderer then grabs the colour buffer. */
			[[nodiscard]]
			bool hasTranslucentGBObjects () const noexcept;

			/**
			 * @brief The pass type of a light pass: by the light's type, whether shadows are used (the light casts them
			 * and the instance receives them), whether it projects a colour map and, for a directional light, whether its
			 * shadow map is cascaded. A cascaded map takes the cascaded pass, colour map or not.
			 */
			[[nodiscard]]
			static Graphics::RenderPassType lightPassType (Graphics::LightType lightType, bool shadowsUsed, bool colorMap, bool cascaded) noexcept;

			/* The post-process stack (Scene.PostProcess.cpp). */

			/**
			 * @brief Sets the weight from the post-process stack (0 while an enabled effect of its chain provides the
			 * indirect diffuse light, else 1) and refreshes the views when it changed. Logics thread.
			 */
			void updateIBLDiffuseOwnership () noexcept;

			/**
			 * @brief The scene's post-process stack, made on the first call. Rendering thread (the renderer, while it
			 * renders a frame of the scene), or the main thread under exclusive access.
			 */
			[[nodiscard]]
			Graphics::PostProcessStack & requirePostProcessStack ();

			/**
			 * @brief The scene's post-process stack; null until one is made, then the same until the scene goes. Any thread (the
			 * pointer is read under the scene's lock); the stack's own operations say their threads.
			 */
			[[nodiscard]]
			Graphics::PostProcessStack * postProcessStack () const noexcept;

			/**
			 * @brief Replaces the post-process stack (null: the next requirePostProcessStack() makes a new one), after
			 * releasing the GPU objects of the old one's effects. Main thread under exclusive access.
			 */
			void setPostProcessStack (std::unique_ptr< Graphics::PostProcessStack > stack);

			/* The notification handling (Scene.Notifications.cpp). Notifications arrive on the notifier's thread; the
			 * handlers take only the scene's fine-grained locks, never the node-tree or the static-entities mutex. A
			 * handled code whose payload is empty or of another type is traced and changes nothing. */

			/**
			 * @brief Routes the notifications of the root node (which re-emits the whole tree's), of the static entities,
			 * of the scene's console and of the renderer. False, so that the observable detaches the scene, for any other
			 * observable.
			 */
			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			/** @brief The scene's lights. */
			[[nodiscard]] LightSet & lightSet () noexcept { return m_lightSet; }
			[[nodiscard]] const LightSet & lightSet () const noexcept { return m_lightSet; }

			/* The lighting (Scene.Lighting.cpp): the background's lights and ambience, the ambient light of the views, the
			 * shadow cascades and cloud shadows that follow the main view, the image-based lighting. The logic cycle
			 * drives it; the rendering thread reads the effective ambient illuminance, the star mask and records the
			 * clouds' shadow map. */

			/** @brief The scene's cloud volumes and their shadow map. */
			[[nodiscard]] CloudSet & cloudSet () noexcept { return m_cloudSet; }
			[[nodiscard]] const CloudSet & cloudSet () const noexcept { return m_cloudSet; }

			/**
			 * @brief Asks the next logic cycle to derive the lighting from the background (its lights are enabled now).
			 * @return false, with a warning, when the scene has no background. Main thread.
			 */
			bool applyBackgroundLighting (const BackgroundLightingOptions & options) noexcept;

			/** @brief The work of applyBackgroundLighting(), on a scene with a background. Logics thread. */
			void applyBackgroundLightingNow () noexcept;

			/** @brief The options of the last applyBackgroundLighting(). */
			[[nodiscard]] const BackgroundLightingOptions & backgroundLightingOptions () const noexcept { return m_backgroundLightingOptions; }

			/** @brief The static entities the last background lighting made, one per celestial body. Logics thread. */
			[[nodiscard]] const std::vector< std::string > & backgroundLightNames () const noexcept { return m_backgroundLightNames; }

			/** @brief Whether a background-lighting request waits for the logic cycle. Any thread. */
			[[nodiscard]] bool isBackgroundLightingPending () const noexcept { return m_backgroundLightingPending.load(); }

			/**
			 * @brief The ambient illuminance the passes add: 0 while the background's irradiance lights the scene, else the
			 * light set's ambient intensity. Any thread.
			 */
			[[nodiscard]]
			float effectiveAmbientIlluminance () const noexcept;

			/**
			 * @brief Writes the ambient emission, the effective illuminance, the background luminance (1 without one) and
			 * the image-based diffuse weight into the view matrices of the main render target, then of every live view
			 * and texture target. Logics thread, or the main thread while no logic cycle runs.
			 */
			void refreshAmbientLightProperties () const noexcept;

			/** @brief The weight of the image-based diffuse light: 1 unless a post-process effect provides it. */
			[[nodiscard]] float IBLDiffuseWeight () const noexcept { return m_IBLDiffuseWeight; }

			/**
			 * @brief Fits the cascades of every shadow-casting directional light with a cascaded map to the frustum of a
			 * render target's view; nothing without a target. Logics thread.
			 */
			void updateCSMCascades (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget) const noexcept;

			/** @brief Gives the main directional light the clouds' shadow around the primary camera while the set has clouds and a map; takes it from the others. Logics thread. */
			void updateCloudShadows () const noexcept;

			/** @brief Records the clouds' shadow map for the frame, when the scene has clouds and an enabled main light. Rendering thread. */
			void recordCloudShadowMap (const Vulkan::CommandBuffer & commandBuffer, Graphics::Renderer & renderer) noexcept;

			/** @brief Takes the dynamic sky's image-based lighting; false when the background is no dynamic sky. Logics thread. */
			bool updateDynamicSkyIBL () noexcept;

			/**
			 * @brief Follows the environment cubemap with the image-based lighting, then publishes the irradiance: the
			 * dynamic sky's bakes, else one bake of each new environment cubemap where the device has the bindless table
			 * (without it nothing reads a bake: traced once, nothing baked). Logics thread.
			 */
			void updateEnvironmentIBL () noexcept;

			/**
			 * @brief Bakes a cubemap into new irradiance and prefiltered cubemaps of the scene (GGX, the background's
			 * brightest in-texture body masked out) and waits for the GPU; they replace the previous bake. Logics thread,
			 * or a caller holding the scene exclusively.
			 * @return false, with an Error, when the textures cannot be made or the bake fails (the previous bake stays).
			 */
			bool bakeEnvironmentIBL (const std::shared_ptr< Graphics::TextureResource::TextureCubemap > & cubemap) noexcept;

			/** @brief The cubemaps of the last successful environment bake; null before one. */
			[[nodiscard]] const std::shared_ptr< Graphics::IBLTexture > & bakedIrradiance () const noexcept { return m_bakedIrradiance; }
			[[nodiscard]] const std::shared_ptr< Graphics::IBLTexture > & bakedPrefiltered () const noexcept { return m_bakedPrefiltered; }

			/** @brief Hands the irradiance cubemap to the bindless set while the background's ambience lights the scene, withdraws it otherwise. */
			void publishBakedIrradiance () noexcept;

			/** @brief The brightest celestial body drawn in the background's texture, as a bake masks it; all zero without one. Any thread. */
			[[nodiscard]]
			Graphics::Compute::StarMask environmentStarMask () const noexcept;

			/** @brief The scene's fog or atmosphere medium; disabled by default. Main thread, before the frames read it. */
			void setParticipatingMedium (const ParticipatingMedium & medium) noexcept { m_participatingMedium = medium; }
			[[nodiscard]] const ParticipatingMedium & participatingMedium () const noexcept { return m_participatingMedium; }

			/* The registry. */

			/** @brief The root of the node tree. */
			[[nodiscard]] const std::shared_ptr< Node > & root () const noexcept { return m_rootNode; }

			/**
			 * @brief The first node of a name in the walk order of NodeCrawler (the root is not a candidate), or null.
			 * @note Takes no lock: call it while no logic cycle runs (the scene manager's exclusive access).
			 */
			[[nodiscard]]
			std::shared_ptr< Node > findNode (const std::string & name) const noexcept;

			/** @brief Destroys the tree under the root, under the node-tree mutex. */
			void resetNodeTree () const noexcept;

			/**
			 * @brief Creates a static entity at a world frame, born at the scene's current time, and observes it.
			 * @return std::shared_ptr< StaticEntity > Null, with an error, when the name is taken (the first one stays).
			 */
			std::shared_ptr< StaticEntity > createStaticEntity (const std::string & name, const Base::Math::CartesianFrame< float > & coordinates) noexcept;

			/**
			 * @brief Clears a static entity's components, stops observing it and drops it; false when no entity has the name.
			 * The imposter bakes queued for its instances are dropped: an instance still held elsewhere is never drawn again.
			 */
			bool removeStaticEntity (const std::string & name) noexcept;

			/** @brief The static entity of a name, or null. Any thread. */
			[[nodiscard]]
			std::shared_ptr< StaticEntity > findStaticEntity (const std::string & name) const noexcept;

			/** @brief The names of the static entities, in name order. Any thread. */
			[[nodiscard]]
			std::vector< std::string > staticEntityNames () const noexcept;

			/** @brief The number of static entities. Any thread. */
			[[nodiscard]]
			size_t staticEntityCount () const noexcept;

			/**
			 * @brief Asks for a static entity of the scene to be run in the next logic cycle and published into every
			 * render-state slot, having changed; an entity the scene no longer holds is left alone at the next cycle.
			 * The static entities that did not change since and have no cycle work (StaticEntity::hasCycleWork()) sleep:
			 * neither their logic nor their publication runs, and their slots keep what they last published. Any thread.
			 */
			void wakeStaticEntity (StaticEntity & entity) noexcept;

			/** @brief The static entities whose logic the next cycle runs (those woken since then included). Any thread. */
			[[nodiscard]]
			size_t awakeStaticEntityCount () const noexcept;

			/* The statistics texts; the node walks take the node-tree mutex, so a debug key may print them at any time. */

			[[nodiscard]]
			NodeStatistics getNodeStatistics () const noexcept;

			/** @brief "Node system: " with the count and depth, and one entry per node when asked. */
			[[nodiscard]]
			std::string getNodeSystemStatistics (bool showTree) const noexcept;

			/** @brief "Static entity system: " with the count, and one entry per entity in name order when asked. */
			[[nodiscard]]
			std::string getStaticEntitySystemStatistics (bool showList) const noexcept;

			/* The render-state hand-off (Scene.HandOff.cpp): three slots of everything the renderer reads. The logics
			 * thread fills one and publishes it; the rendering thread takes the latest at the start of a frame. The two
			 * meet only through one atomic exchange, and neither waits for the other. */

			/** @brief The hand-off's measures since the last reset; a copy (SceneRecords.hpp). */
			using StateSyncStatistics = SceneStateSyncStatistics;

			static constexpr uint32_t RenderStateSlotCount{Scenes::RenderStateSlotCount};

			/**
			 * @brief Fills the logics thread's slot with the state of the awake static entities and of those that ran or
			 * changed since they last wrote this slot (a sleeping entity's slots keep their state), in name order, then of the nodes
			 * (crawler order, the root excepted), each entity before its components, and publishes it as the latest slot.
			 * Logics thread, after the logic cycle and the host's hook.
			 */
			void publishStateForRendering () noexcept;

			/**
			 * @brief Takes the latest published slot when one is fresh (otherwise the frame redraws the slot it holds) and
			 * latches the slot's generation, the publication count and the time. Rendering thread, at the start of a frame.
			 * @note Calling it again before endRenderFrame() is a contract violation (the process ends).
			 */
			void beginRenderFrame () noexcept;

			/**
			 * @brief Adds the frame to the statistics: whether its slot was written meanwhile, the publications made during
			 * it and its duration since the latch. Rendering thread, at the end of a frame begun by beginRenderFrame() (a
			 * frame not begun is a contract violation).
			 */
			void endRenderFrame () noexcept;

			/** @brief A copy of the hand-off's statistics, all set to zero afterwards when asked. Any thread. */
			[[nodiscard]]
			StateSyncStatistics stateSyncStatistics (bool reset) noexcept;

			/** @brief The slot the rendering thread draws from (0 before the first frame). Rendering thread. */
			[[nodiscard]] uint32_t renderReadSlot () const noexcept override { return m_renderReadSlot; }

			/** @brief The publications made so far; the core draws no scene while this is 0. Any thread. */
			[[nodiscard]] uint64_t publicationCount () const noexcept { return m_publicationCount.load(); }

			/**
			 * @brief The environment revision published in the read slot: a change between two frames means the
			 * environment or the lighting changed. Rendering thread.
			 */
			[[nodiscard]] uint64_t publishedEnvironmentRevision () const noexcept { return m_publishedEnvironmentRevision[m_renderReadSlot]; }

			/**
			 * @brief The sky the scene's celestial clock published into a slot; the default (not valid) state without a
			 * clock or once it is gone. Rendering thread, for its read slot.
			 */
			[[nodiscard]]
			SkyState skyStateForRendering (uint32_t slot) const noexcept;

			/* The octrees (SceneOctrees.cpp). Each tree has its own mutex; code holding both takes the rendering one first. */

			/**
			 * @brief Builds the two octrees over the scene's cube, pre-expanded as the options say; an existing tree is kept
			 * (warning). Any thread.
			 * @return bool False, with an error, for a boundary of 0 or less.
			 */
			bool buildOctrees (const SceneOctreeOptions & options) noexcept;

			/**
			 * @brief Replaces the rendering octree by a new root with the old one's settings, holding again, when asked,
			 * its renderable entities and those of the outside set. Any thread.
			 * @return bool False, with an error, for a boundary of 0 or less or (traced) without a rendering octree.
			 */
			bool rebuildRenderingOctree (bool keepElements) noexcept;

			/** @brief The same for the physics octree and its entities that take part in physics. */
			bool rebuildPhysicsOctree (bool keepElements) noexcept;

			/** @brief Releases both octrees and empties the outside set. Any thread. */
			void destroyOctrees () noexcept;

			/**
			 * @brief Places an entity again in both octrees after it moved or changed: a renderable one in the rendering
			 * octree, or in the outside set when it lies wholly outside the cube; one with a valid collision box in the
			 * physics octree unless it is excluded from physics. Takes each tree's mutex in turn. Logics thread.
			 */
			void checkEntityLocationInOctrees (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/**
			 * @brief Whether an entity's world frame left its last octree placement: never placed, or a component of its
			 * position, upward or backward vector off by more than 2^-23. Logics thread.
			 */
			[[nodiscard]]
			static bool isDisplacedSinceOctreePlacement (const AbstractEntity & entity) noexcept;

			/**
			 * @brief checkEntityLocationInOctrees(), then the entity's world frame recorded as its last octree placement.
			 * The logic cycle re-homes this way what moved, nodes and static entities alike. Logics thread.
			 */
			void rehomeEntity (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/**
			 * @brief Erases an entity from both octrees and the outside set, as it leaves the scene. Once a population has
			 * run, the scene keeps the entity until the rendering thread begins its next frame (releaseLeftEntities()):
			 * the lists of the frame being drawn point at its published frame. Any thread.
			 */
			void eraseFromOctrees (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/** @brief Notes, under the rendering octree mutex, that a population may now list entities by plain pointer. */
			void noteEntitiesListed () const noexcept;

			/** @brief Releases the entities that left the scene before this frame (see eraseFromOctrees()). Rendering thread, as a frame begins, or as the scene goes. */
			void releaseLeftEntities () noexcept;

			/** @brief True when each coordinate lies in [−boundary, boundary]. Any thread, no lock. */
			[[nodiscard]]
			bool contains (const Base::Math::Vector< 3, float > & position) const noexcept;

			/* The scene boundaries (Scene.Boundaries.cpp): the cube [−boundary, boundary] on every axis. Each operation
			 * treats the axes in the order X, Y, Z and tests the positive face first, so a shape larger than the cube on
			 * an axis is corrected on that positive face only. A collision model whose world box is empty counts as the
			 * entity's position. */

			/**
			 * @brief Where a proposed world position must be moved for the entity's collision box (taken at its current
			 * frame, shifted to the proposed position) to fit the cube; the position itself without a model. Changes
			 * nothing. Logics thread (or the main thread under the scene manager's exclusive access).
			 */
			[[nodiscard]]
			Base::Math::Vector< 3, float > insideBoundaries (const AbstractEntity & entity, const Base::Math::Vector< 3, float > & position) const noexcept;

			/**
			 * @brief Moves an entity back inside the cube in world space: a point (no model, or a point model) is clamped
			 * to the faces, a sphere's centre to the faces less its radius, a box, capsule or mesh moved by what its world
			 * box sticks out; a model of an unknown type is left alone. Same threads as insideBoundaries().
			 */
			void clipInsideBoundaries (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/**
			 * @brief Adds to correction how far the entity's collision shape sticks out of the cube (negated, per axis),
			 * and replaces normal (the outward unit axis of the face crossed) and depth when one penetration is deeper
			 * than depth. An entity without a model, or with a model of an unknown type, adds nothing. Logics thread.
			 */
			void accumulateBoundaryCorrection (const std::shared_ptr< AbstractEntity > & entity, Base::Math::Vector< 3, float > & correction, Base::Math::Vector< 3, float > & normal, float & depth) const noexcept;

			/**
			 * @brief The collision pass's boundary step for one awake body with its movable trait: pushes it back inside,
			 * reflects the outward part of its velocity with (1 + bounciness), grounds it on Boundary when it crossed
			 * the floor and is not rising faster than 0.1 m/s, and appends it to moved unless listed there already.
			 * @return bool True when the body stuck out and was corrected. Logics thread, in the collision pass.
			 */
			bool keepBodyInsideBoundaries (const std::shared_ptr< AbstractEntity > & entity, Physics::MovableTrait & movable, std::vector< std::shared_ptr< AbstractEntity > > & moved) const noexcept;

			/** @brief The depth, sector count and root element count of each octree, and their entities when asked. Any thread. */
			[[nodiscard]]
			std::string getSectorSystemStatistics (bool showElements) const noexcept;

			/** @brief The rendering octree's root (null without one); hold renderingOctreeMutex() while using it. */
			[[nodiscard]] const std::shared_ptr< RenderingOctree > & renderingOctree () const noexcept { return m_renderingOctree; }
			[[nodiscard]] const std::shared_ptr< PhysicsOctree > & physicsOctree () const noexcept { return m_physicsOctree; }
			[[nodiscard]] Base::Mutex & renderingOctreeMutex () const noexcept { return m_renderingOctreeMutex; }
			[[nodiscard]] Base::Mutex & physicsOctreeMutex () const noexcept { return m_physicsOctreeMutex; }

			/** @brief Whether the rendering octree refused an entity (it lies outside the cube). Any thread. */
			[[nodiscard]]
			bool isOutsideRenderingOctree (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/* The logic cycle (Scene.Logic.cpp). */

			/** @brief A contact the collision pass hands to the entity's movable trait (SceneRecords.hpp). */
			using PhysicsImpact = ScenePhysicsImpact;

			/**
			 * @brief The physics pass of one logic cycle (1/60 s, four solver sub-steps): the entities of the physics octree
			 * in creation order become solver bodies (characters stepped first, vehicles on their cast wheels), meet each
			 * other and the ground, are swept when fast, written back, kept inside the cube and put to sleep in islands. Both lists are emptied, then filled with the entities moved
			 * (one may be listed twice) and the impacts to deliver. Holds the physics octree mutex throughout; does nothing
			 * more without a physics octree. Logics thread only.
			 */
			void resolveCollisions (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities, std::vector< PhysicsImpact > & physicsImpacts) const noexcept;

			/** @brief The character controllers stepped by the last pass, in entity order. Logics thread, between passes. */
			[[nodiscard]]
			const std::vector< std::shared_ptr< Component::CharacterController > > & steppedCharacterControllers () const noexcept;

			/** @brief The solver manifolds of the last pass, sorted by their keys. Logics thread, between passes. */
			[[nodiscard]]
			const std::vector< Physics::SoftStepManifold > & physicsManifolds () const noexcept;

			/** @brief The wheel records of the last pass, in body order then wheel order. Logics thread, between passes. */
			[[nodiscard]]
			const std::vector< Physics::SoftStepWheel > & physicsWheels () const noexcept;

			/** @brief The body table of the last pass (index 0: the world body). Logics thread, between passes. */
			[[nodiscard]]
			const std::vector< Physics::SoftStepBody > & physicsBodies () const noexcept;

			/** @brief Whether the calling thread runs the collision pass now (notifications from it are deferred). Any thread. */
			[[nodiscard]]
			bool isPhysicsThread () const noexcept;

			/**
			 * @brief One logic cycle: advances the clock by a sixtieth of a second, takes the live modifiers, ticks the awake static
			 * entities then the nodes (the engine cycle handed to each; the modifiers push the nodes and the particles), re-homes in the octrees what moved or was carried, trims the discarded
			 * nodes, and with the simulation switch on works off the collision pass. Logics thread, on the active scene.
			 */
			void processLogics (uint64_t engineCycle, bool physicalSimulation) noexcept;

			/** @brief Suspends the ambience, gives back every world sound's source, then suspends every static entity in name order and every node of the tree. Main thread (disable). */
			void suspendAllEntities () noexcept;

			/** @brief Wakes the ambience, then every static entity in name order and every node of the tree. Main thread (enable). */
			void wakeupAllEntities () noexcept;

			/* The modifiers (Scene.Logic.cpp): the push modifiers the entities announced (codes 3 and 4), as weak
			 * references under their own lock. Each logic cycle takes the live ones once, before the entities are ticked,
			 * and lets them go after the node walk, before the discarded nodes are trimmed. */

			/** @brief The modifiers registered and still alive, in set order. Any thread. */
			[[nodiscard]]
			std::vector< std::shared_ptr< Component::AbstractModifier > > modifiers () const noexcept;

			/**
			 * @brief The modifiers alive when the running cycle started, in set order; empty outside the entities' ticks.
			 * The nodes take their pushes from them. Logics thread.
			 */
			[[nodiscard]]
			std::span< const std::shared_ptr< Component::AbstractModifier > > cycleModifiers () const noexcept { return m_cycleModifiers; }

			/** @brief The same modifiers as force fields, as the particle emitters take them. Logics thread. */
			[[nodiscard]]
			std::span< const Physics::ForceFieldInterface * const > cycleForceFields () const noexcept { return m_cycleForceFields; }

			/** @brief The logic cycles started, kept while the scene is disabled. */
			[[nodiscard]] uint64_t cycle () const noexcept { return m_cycle; }
			/** @brief The scene time in microseconds, from the cycle count alone. */
			[[nodiscard]] uint64_t lifetimeUS () const noexcept { return m_lifetimeUS.load(std::memory_order_relaxed); }

		private:

			/**
			 * @brief One static entity with a directional light per celestial body of the background, named after the
			 * background, the body's kind and its index ("SkySun0"); a body whose entity or light cannot be made is
			 * skipped with an error. Logics thread.
			 */
			void createBackgroundLights (const Graphics::Renderable::AbstractBackground & background, const DirectionalShadowOptions & shadow) noexcept;

			/* The records of the rendering walks (SceneRecords.hpp). */
			using SectorTest = SceneSectorTest;
			using CollectedEntity = SceneCollectedEntity;
			using EntityList = SceneEntityList;

			/* The walks the render side makes of the rendering octree and of the registry (Scene.RenderingWalks.cpp). */

			/**
			 * @brief Collects the entities of the sectors whose box passes the test, each once per stamp (the entity's walk
			 * stamp). A sector wholly seen is not tested again below: its box goes to wholeSectors, and its entities (and
			 * those below it) name it. The caller holds the rendering octree mutex.
			 */
			static void walkRenderingSector (const RenderingOctree & sector, const SectorTest & isSeen, uint64_t stamp, EntityList & output, std::vector< Base::Math::Space3D::AACuboid< float > > & wholeSectors, uint32_t wholeSector) noexcept;

			/** @brief Whether the scene has a rendering octree, asked under its mutex. */
			[[nodiscard]]
			bool hasRenderingOctree () const noexcept;

			/**
			 * @brief A walk of the rendering octree with a new stamp, then the outside set, into the emptied output and
			 * wholeSectors; under the octree mutex, which it leaves with the visit begun (keepWhileVisited() holds what the
			 * octree drops). Rendering thread.
			 */
			void collectRenderingEntities (const SectorTest & isSeen, EntityList & output, std::vector< Base::Math::Space3D::AACuboid< float > > & wholeSectors) noexcept;

			/** @brief Ends the visit of the collected entities: what the octree dropped meanwhile is released here. Rendering thread. */
			void endWalkedEntitiesVisit () noexcept;

			/** @brief Keeps an entity the octree drops until the visit in progress ends, if one is; under the octree mutex. */
			void keepWhileVisited (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/**
			 * @brief Runs a visitor on each static entity in name order under the static-entities mutex, then on each node
			 * of the tree under the node-tree mutex: the walk of a scene without rendering octree.
			 */
			void visitEveryEntity (const std::function< void (AbstractEntity &) > & visitor) noexcept;

			/** @brief The manager's code 1: a removed render target leaves the view, texture and shadow-map sets. */
			/** @brief Releases the node controller's node when it is the leaving node or lies below it. */
			void releaseControlledNodeBelow (const std::shared_ptr< Node > & leaving) noexcept;

			void checkAVConsoleNotification (int32_t notificationCode, const Base::Any & data) noexcept;

			/** @brief A camera or microphone of the payload's type joins the console (primary or not) or leaves it. */
			template< typename device_t >
			void updateAVConsole (const Base::Any & data, bool added, bool primary) noexcept;

			/** @brief The default camera's or microphone's node and component, made for the console's enable. */
			template< typename device_t >
			std::shared_ptr< AVConsole::AbstractVirtualDevice > createDefaultDevice (const char * nodeName, const char * componentName) noexcept;

			/** @brief The node-tree codes: a node being deleted leaves both octrees. True for the codes 37 to 40. */
			bool checkRootNodeNotification (int32_t notificationCode, const Base::Any & data) noexcept;

			/** @brief The component codes of an entity: cameras and microphones, lights, the celestial clock. True when the code is handled. */
			bool checkEntityNotification (int32_t notificationCode, const Base::Any & data) noexcept;

			/** @brief An entity changed: out of the physics octree when excluded from it, then placed again in both. */
			void onEntityContentModified (const std::shared_ptr< AbstractEntity > & entity) const noexcept;

			/** @brief Codes 35 and 36: the clock becomes the scene's, or is forgotten when it is the scene's. */
			void updateCelestialClock (const Base::Any & data, bool added) noexcept;

			/** @brief Adds a cloud volume to the cloud set or removes it. */
			void updateCloudSet (const Base::Any & data, bool added) noexcept;

			/** @brief Runs the light set's add or remove with a light of the payload's type. */
			template< typename light_t >
			void updateLightSet (const Base::Any & data, bool added) noexcept;

			/** @brief Runs the awake static entities' logic (name order), re-homes those that moved or whose frame changed, and lets sleep those without cycle work. */
			void processStaticEntitiesLogics (uint64_t engineCycle) noexcept;

			/** @brief The entities woken since the last call, their requests cleared. Logics thread, without m_staticEntitiesMutex (the last reference to a removed entity may go with the list). */
			[[nodiscard]]
			std::vector< std::shared_ptr< StaticEntity > > takeWokenStaticEntities () noexcept;

			/**
			 * @brief Adds the woken entities that the scene still holds to the awake list and marks every slot of theirs
			 * unpublished. Logics thread, under m_staticEntitiesMutex.
			 */
			void admitWokenStaticEntities (const std::vector< std::shared_ptr< StaticEntity > > & woken) noexcept;

			/** @brief Sorts a list of static entities by name unless it is in that order. */
			static void putInNameOrder (std::vector< std::shared_ptr< StaticEntity > > & entities) noexcept;

			/** @brief Marks every slot of an entity unpublished, listing it for the publications. Under m_staticEntitiesMutex. */
			void markUnpublished (const std::shared_ptr< StaticEntity > & entity) noexcept;

			/** @brief Runs the nodes' logic, re-homes the moved or carried renderable ones, then trims the tree. */
			void processNodesLogics (uint64_t engineCycle) noexcept;

			/** @brief Runs an operation on every static entity in name order, then on every node of the walk. */
			void applyToAllEntities (void (AbstractEntity::*operation) () noexcept) noexcept;

			/** @brief A modifier of the payload joins the set (code 3) or leaves it (code 4). */
			void updateModifiers (const Base::Any & data, bool added) noexcept;

			/** @brief Takes the live modifiers for the cycle, dropping the expired entries of the set. */
			void gatherCycleModifiers () noexcept;

			/** @brief Lets the cycle's modifiers go, so that none outlives its entity once the tree is trimmed. */
			void releaseCycleModifiers () noexcept;

			/** @brief Re-homes the entities the collision pass moved and delivers its impacts; empties both lists. */
			/**
			 * @brief Re-homes the entities the collision pass moved, places again those whose content changed during it,
			 * delivers the events of its character controllers and its impacts; empties the lists.
			 */
			void processCollisionPassResults () noexcept;

			/* The steps of the collision pass (Scene.Collisions.cpp, Scene.ContinuousCollisions.cpp), in their order. */

			/** @brief The physics octree's entities with a collision model, in creation order. */
			void collectPhysicsEntities () const noexcept;

			/** @brief Steps each character controller of the pass's entities through the world of the others and the ground. */
			void stepCharacters (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities, const Base::Math::Vector< 3, float > & up, float gravity) const noexcept;

			/** @brief The body of each entity of slots 1 to N, after the world body. */
			void buildBodyTable () const noexcept;

			/** @brief The body of one entity at its world frame: solved, kinematic or mapped to the world body. */
			void appendBody (const AbstractEntity & entity, const Base::Math::CartesianFrame< float > & frame) const noexcept;

			/**
			 * @brief The vehicle stage: wakes a sleeping vehicle whose controller wants to move, prepares each awake
			 * vehicle's step and casts its wheels against the ground and the other entities into wheel records.
			 */
			void castVehicleWheels () const noexcept;

			/** @brief The wheel record of one wheel of the awake vehicle of a slot, cast from the frame of the pass. */
			void castWheel (uint32_t vehicleSlot, const Component::Vehicle & vehicle, size_t wheelIndex) const noexcept;

			/** @brief Copies the solved wheel records back into their vehicles' wheel states and finishes each vehicle's step. */
			void readBackWheels () const noexcept;

			/** @brief Lifts the awake bodies whose centre sank below the ground. */
			void liftBodiesOutOfGround (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities) const noexcept;

			/**
			 * @brief The contacts of the pairs of the octree walk (the elements of a sector with each other and with those of its
			 * ancestors) whose grown boxes overlap, found by a sweep and tested in the walk's order.
			 */
			void collidePairs () const noexcept;

			/** @brief The contacts of the entities of two slots of the pass, A the older. */
			void collidePair (uint32_t firstSlot, uint32_t secondSlot) const noexcept;

			/** @brief The ground manifolds of the awake bodies. */
			void collectGroundContacts () const noexcept;

			/** @brief Sweeps the fast awake bodies along their step and pulls them back before the first hit. */
			void sweepFastBodies (std::vector< PhysicsImpact > & physicsImpacts) const noexcept;

			/** @brief The obstacles of the sweeps and the order of the moving ones along X. */
			void collectContinuousObstacles () const noexcept;

			/** @brief Sweeps one body; the margin grows with each pull-back. */
			void sweepBody (uint32_t bodyIndex, float & margin, std::vector< PhysicsImpact > & physicsImpacts) const noexcept;

			/** @brief Writes the solved motion back to the entities. */
			void writeBackBodies (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities) const noexcept;

			/** @brief The impacts of the step's contact impulses and the grounding of the bodies that rest on something. */
			void reportImpactsAndGrounding (std::vector< PhysicsImpact > & physicsImpacts) const noexcept;

			/** @brief Keeps the awake bodies inside the scene cube. */
			void keepBodiesInsideBoundaries (std::vector< std::shared_ptr< AbstractEntity > > & movedEntities) const noexcept;

			/** @brief Wakes the islands of the sleepers whose island has an awake body. */
			void propagateWaking () const noexcept;

			/** @brief Joins the awake bodies in contact into islands and puts the islands still long enough to sleep. */
			void putStillIslandsToSleep () const noexcept;

			/** @brief Wakes the sleepers around the entities that left the pass since the last one, and all of them on a new ground. */
			void wakeAroundDepartedBodies () const noexcept;

			/** @brief Keeps the world box of each entity of the pass for the next pass's departures. */
			void rememberBodyBoxes () const noexcept;

			/** @brief Wakes a sleeping solved body of the pass: awake, still counter 0, simulation resumed (its island key stays). */
			void wakeBody (uint32_t bodyIndex) const noexcept;

			/** @brief An impact report of an entity's body: mass × approach speed ÷ the step. */
			static void reportImpact (const std::shared_ptr< AbstractEntity > & entity, float approachSpeed, std::vector< PhysicsImpact > & physicsImpacts) noexcept;

			/* The workspace of the collision pass (its solver and tables), made with the scene and kept for its whole
			 * life. Under m_physicsOctreeMutex. */
			std::unique_ptr< CollisionPassWorkspace > m_collisionPass;

			/** @brief The entities whose content changed on the collision pass's thread during the pass, placed again after it. */
			mutable std::vector< std::shared_ptr< AbstractEntity > > m_deferredContentChanges;
			mutable Base::Mutex m_deferredContentChangesMutex;

			/* The lists the collision pass fills; they keep their storage from cycle to cycle. */
			std::vector< std::shared_ptr< AbstractEntity > > m_movedEntities;
			std::vector< PhysicsImpact > m_physicsImpacts;
			std::set< std::weak_ptr< Component::AbstractModifier >, std::owner_less< std::weak_ptr< Component::AbstractModifier > > > m_modifiers;
			mutable Base::Mutex m_modifiersMutex;
			/* Logics thread: the modifiers of the running cycle, and the same as force fields; they keep their storage. */
			std::vector< std::shared_ptr< Component::AbstractModifier > > m_cycleModifiers;
			std::vector< const Physics::ForceFieldInterface * > m_cycleForceFields;
			/* The wind the frame upload hands to the instance transforms. */
			Base::Math::Vector< 4, float > m_wind{1.0F, 0.0F, 0.0F, 0.0F};
			float m_windGustStrength{0.35F};
			uint64_t m_cycle{0};
			/* Written by the logic cycle, read by the rendering thread's frame upload (the wind's time). */
			std::atomic< uint64_t > m_lifetimeUS{0};

		public:

			/* The clock and the environment the entities read. */

			[[nodiscard]] float boundary () const noexcept { return m_boundary; }
			/** @brief The scene time in milliseconds: the birth time of the entities created now. */
			[[nodiscard]] uint32_t lifetimeMS () const noexcept { return m_lifetimeMS.load(std::memory_order_relaxed); }
			/** @brief The logic cycles completed: the cycle the entities' animations play. */
			[[nodiscard]] uint64_t processedCycles () const noexcept { return m_processedCycles; }
			[[nodiscard]] const Physics::EnvironmentPhysicalProperties & environmentPhysicalProperties () const noexcept { return m_environmentPhysicalProperties; }
			/** @brief The recorder of named nodes' physics state, sampled at each logic cycle after the collisions. Any thread. */
			[[nodiscard]] PhysicsRecorder & physicsRecorder () noexcept { return m_physicsRecorder; }
			[[nodiscard]] const PhysicsRecorder & physicsRecorder () const noexcept { return m_physicsRecorder; }
			/** @brief Replaces the environment as a whole (a scene definition's "Properties"). Main thread, before the scene is enabled. */
			void setEnvironmentPhysicalProperties (const Physics::EnvironmentPhysicalProperties & properties) noexcept { m_environmentPhysicalProperties = properties; }

			/* World sounds and the ambience (Scene.WorldSounds.cpp). */

			/** @brief The voices of the world sounds: beyond this many sounding at once, the oldest slots are taken over in turn. */
			static constexpr size_t WorldSoundVoiceCount{16};

			/**
			 * @brief Plays a loaded sound once at a point of the world, on a voice of the scene, at |gain| and this pitch.
			 * A null sound or a non-finite argument is refused (an error), a sound not loaded yet too (a warning, no load
			 * started); without a free pooled source nothing plays, silently. Any thread.
			 */
			void playSoundAt (const Base::Math::Vector< 3, float > & position, const std::shared_ptr< Audio::SoundResource > & sound, float gain = 1.0F, float pitch = 1.0F) noexcept;

			/** @brief The voices whose source is playing or paused. Any thread. */
			[[nodiscard]]
			size_t activeWorldSoundCount () const noexcept;

			/** @brief Gives back the sources of the finished voices (onlyFinished), or of every voice. Any thread. */
			void releaseWorldSounds (bool onlyFinished) noexcept;

			/** @brief The source a voice holds (0 to 15); null for an empty voice. Diagnostics and tests: the pointer is valid until the voice is emptied. */
			[[nodiscard]]
			Audio::Source * worldSoundSource (size_t voice) const noexcept;

			/** @brief The scene's ambience, created over the audio manager at the first call. Main or logics thread. */
			[[nodiscard]]
			Audio::Ambience & ambience () noexcept;

			/** @brief Loads a sound set into the ambience (created when absent): the ambience's own result and messages. */
			bool loadAmbience (Resources::Manager & resources, const std::filesystem::path & filepath);

			/** @brief Starts, stops or empties the ambience; nothing before the ambience exists. */
			void startAmbience () const noexcept;
			void stopAmbience () const noexcept;
			void resetAmbience () const noexcept;

		private:

			/** @brief Drops the imposter bake jobs whose subject is an instance of the entity's components. */
			void dropImposterBakesOf (const AbstractEntity & entity) const noexcept;

			/** @brief Notes the main render target's size in the post-process stack, which resizes at its next frame. Any thread. */
			void notePostProcessResize () const noexcept;

			friend class AbstractEntity;

			/**
			 * @brief Takes the instances an entity's set no longer holds (a set replaced, a component removed, the
			 * components cleared as the entity leaves): the view and ray-tracing lists and a population's scratch point
			 * at instances without owning them, so each is kept until the rendering thread's next clear of those lists
			 * (beginViewListsFill()), then released there; released at once while no population has begun. Any thread
			 * (the one changing the entity's components, under its components lock); the instances are moved from.
			 */
			void retireRenderableInstances (std::span< std::shared_ptr< Graphics::RenderableInstance::Abstract > > instances) noexcept;

			/**
			 * @brief Tells the render side that an entity's renderable instances or its HasRenderable flag changed (the
			 * view records keep both). Any thread (the one making the change, once it is made).
			 */
			void noteRenderableContentChanged () noexcept;

			/* The render side (SceneRenderer.hpp): the render-target sets, the render lists and their population, the
			 * passes and the frame upload. Beyond the public interface, it reads only what its view names (the light set,
			 * the read slot, the registry under its locks, the octree walks, the console and the wind). Declared before
			 * the entities: the instances their sets retire while they are destroyed are kept there (see SceneRenderer's
			 * view lists). */
			friend class SceneRenderView;
			std::unique_ptr< SceneRenderer > m_sceneRenderer;

			/* The render-state hand-off. m_latestSlot holds the waiting slot in bits 0 to 30 and, in bit 31, whether
			 * the logics thread deposited it since the rendering thread last took it. The three slot indices are always
			 * a permutation of 0, 1 and 2. */
			static constexpr uint32_t FreshSlotBit{0x80000000U};

			/** @brief The slot the logics thread fills next. Logics thread. */
			uint32_t m_writeSlot{1};
			std::atomic< uint32_t > m_latestSlot{2};
			/** @brief The slot the rendering thread draws from. Rendering thread. */
			uint32_t m_renderReadSlot{0};
			/** @brief Per slot, incremented when the logics thread starts filling it. */
			std::array< std::atomic< uint64_t >, RenderStateSlotCount > m_slotGenerations{};
			std::atomic< uint64_t > m_publicationCount{0};
			/** @brief Changes of the environment the scene is drawn in (the sky, the ambience). */
			std::atomic< uint64_t > m_environmentRevision{0};
			/** @brief Per slot, written with the slot by the logics thread. */
			std::array< uint64_t, RenderStateSlotCount > m_publishedEnvironmentRevision{};
			/* Rendering thread: what beginRenderFrame() latched for endRenderFrame(). */
			uint64_t m_latchedSlotGeneration{0};
			uint64_t m_latchedPublicationCount{0};
			std::chrono::steady_clock::time_point m_latchTime;
			bool m_renderFrameBegun{false};
			StateSyncStatistics m_stateSyncStatistics;
			/* Guards m_stateSyncStatistics: the rendering thread adds to it, any thread copies it. */
			mutable Base::Mutex m_stateSyncStatisticsMutex;

			/** @brief The node count and depth, the walk's lock held by the caller. */
			[[nodiscard]]
			NodeStatistics nodeStatisticsNoLock () const noexcept;

			/**
			 * @brief The voice for a new world sound: the first idle one, else the first empty one given a pooled source,
			 * else the next one taken over in turn; null when an empty voice gets no source. The caller holds m_worldSoundsMutex.
			 */
			[[nodiscard]]
			Audio::SourceRequest * acquireWorldSoundVoice () noexcept;

			/* Declared first: the other members may use them while they are built and destroyed. */
			Graphics::Renderer & m_renderer;
			Audio::Manager & m_audioManager;
			std::shared_ptr< Node > m_rootNode;
			std::shared_ptr< Graphics::Renderable::AbstractBackground > m_background;
			std::shared_ptr< Graphics::TextureResource::TextureCubemap > m_environmentCubemap;
			std::shared_ptr< GroundLevelInterface > m_groundLevel;
			std::shared_ptr< SeaLevelInterface > m_seaLevel;
			/* Made with the scene (it needs the scene's name) and kept for its whole life, as the members below that are held
			 * by pointer only so that this header does not include their classes. */
			std::unique_ptr< AVConsole::Manager > m_AVConsoleManager;
			LightSet m_lightSet;
			CloudSet m_cloudSet;
			BackgroundLightingOptions m_backgroundLightingOptions;
			std::vector< std::string > m_backgroundLightNames;
			/** @brief The irradiance cubemap of the scene (from the sky or the last bake) and the one last handed to the bindless set. */
			std::shared_ptr< Vulkan::TextureInterface > m_environmentIrradiance;
			std::shared_ptr< Vulkan::TextureInterface > m_publishedIrradiance;
			std::atomic_bool m_backgroundLightingPending{false};
			/** @brief The ambient option of the last applied background lighting; read by the rendering thread. */
			std::atomic_bool m_backgroundAmbient{false};
			float m_IBLDiffuseWeight{1.0F};
			/* Made by the renderer's thread while the logics thread reads it: the pointer is guarded. */
			std::unique_ptr< Graphics::PostProcessStack > m_postProcessStack;
			mutable Base::Mutex m_postProcessStackMutex;
			ParticipatingMedium m_participatingMedium;
			/* The absent neighbours of the lighting, each traced once. */
			std::atomic_bool m_skyIBLAbsenceTraced{false};
			/** @brief The sun of the dynamic sky's publication that last signalled the views; logics thread. */
			Base::Math::Vector< 3, float > m_skySunDirection{0.0F, 1.0F, 0.0F};
			bool m_skySunDirectionValid{false};
			std::atomic_bool m_IBLBakeAbsenceTraced{false};
			/** @brief The environment bake: its two cubemaps and the cubemap last given to it (baked once, even when it failed). Logics thread. */
			std::shared_ptr< Graphics::IBLTexture > m_bakedIrradiance;
			std::shared_ptr< Graphics::IBLTexture > m_bakedPrefiltered;
			std::shared_ptr< Graphics::TextureResource::TextureCubemap > m_bakedEnvironmentCubemap;
			std::atomic_bool m_ambientRefreshRequested{false};
			std::vector< std::weak_ptr< AbstractEntity > > m_highlightedEntities;
			mutable Base::Mutex m_highlightMutex;
			/** @brief Per slot, written with the slot by the logics thread. */
			std::array< std::vector< PublishedHighlight >, RenderStateSlotCount > m_publishedHighlights;
			mutable Base::Mutex m_activeCameraMutex;
			std::weak_ptr< Component::Camera > m_activeCamera;
			/** @brief The clock whose sky the scene hands to the renderer: the last one linked. */
			mutable Base::Mutex m_celestialClockMutex;
			std::weak_ptr< Component::CelestialClock > m_celestialClock;
			bool m_initialized{false};
			std::map< std::string, std::shared_ptr< StaticEntity > > m_staticEntities;
			NameOrderIndex< std::shared_ptr< StaticEntity > > m_staticEntityOrder;
			/* The static entities run each cycle and those with slots left to publish, each listed once
			 * (StaticEntity::m_awake, m_unpublishedSlots) and walked in name order; under m_staticEntitiesMutex. */
			std::vector< std::shared_ptr< StaticEntity > > m_awakeStaticEntities;
			std::vector< std::shared_ptr< StaticEntity > > m_unpublishedStaticEntities;
			/* The static entities woken from any thread since the logics thread last took them; a leaf lock (nothing is
			 * taken under it). */
			std::vector< std::weak_ptr< StaticEntity > > m_wokenStaticEntities;
			mutable Base::Mutex m_wokenStaticEntitiesMutex;
			std::shared_ptr< RenderingOctree > m_renderingOctree;
			/* Placements are const operations of the scene, under the rendering octree mutex. */
			mutable std::unordered_set< std::shared_ptr< AbstractEntity > > m_entitiesOutsideRenderingOctree;
			/* The stamp of the last walk of the rendering octree (collectRenderingEntities()). Rendering thread. */
			uint64_t m_octreeWalkStamp{0};
			/* While the entities of a walk are visited (outside the octree lock), what the octree drops of them waits
			 * here until the visits end, so that a walk holds them without a reference count each. Under the
			 * rendering octree mutex. */
			mutable bool m_walkedEntitiesInVisit{false};
			mutable std::vector< std::shared_ptr< AbstractEntity > > m_entitiesLeftDuringVisit;
			/* The entities that left the scene since the rendering thread began its frame, once a population may have
			 * listed them: the frame's lists point at their published frames until it ends. Under the rendering octree
			 * mutex. */
			mutable bool m_entitiesMayBeListed{false};
			mutable std::vector< std::shared_ptr< AbstractEntity > > m_entitiesLeftSinceFrame;
			std::shared_ptr< PhysicsOctree > m_physicsOctree;
			Physics::EnvironmentPhysicalProperties m_environmentPhysicalProperties;
			/** @brief The creation number of the next entity (AbstractEntity::allocateCreationNumber). */
			std::atomic< uint64_t > m_nextCreationNumber{0};
			float m_boundary;
			std::atomic< uint32_t > m_lifetimeMS{0};
			uint64_t m_processedCycles{0};
			PhysicsRecorder m_physicsRecorder;
			std::unique_ptr< Audio::Ambience > m_ambience;
			mutable Base::Mutex m_worldSoundsMutex;
			/** @brief Each voice holds a borrowed source from its first sound until the cycle after its last one ended. */
			std::unique_ptr< std::array< Audio::SourceRequest, WorldSoundVoiceCount > > m_worldSoundVoices;
			/** @brief The voice taken over next when every voice is busy. */
			uint64_t m_nextStolenVoice{0};
			mutable Base::Mutex m_nodeTreeMutex;
			mutable Base::Mutex m_staticEntitiesMutex;
			mutable Base::Mutex m_renderingOctreeMutex;
			std::unique_ptr< Debug::Compass > m_compass;
			mutable Base::Mutex m_physicsOctreeMutex;
			/* The scene visuals ("Background", "SceneGround", "SeaLevel", "SceneGroundDetail"), drawn first; each may be
			 * absent. */
			std::array< std::shared_ptr< Component::Visual >, 4 > m_sceneVisuals;
			static constexpr size_t BackgroundVisualSlot{0};
			static constexpr size_t GroundVisualSlot{1};
			static constexpr size_t GroundDetailVisualSlot{3};
			std::unique_ptr< NodeController > m_nodeController;
			std::unique_ptr< OrbitController > m_orbitController;
			/* Declared after the controllers: dropped first, so the input manager never holds a destroyed listener. */
			Base::ScopedRegistration m_keyboardRegistration;
			Base::ScopedRegistration m_pointerRegistration;
	};
}
