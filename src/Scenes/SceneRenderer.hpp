#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "BindlessTextureSet.hpp"
#include "Graphics/NearestLights.hpp"
#include "Graphics/RenderableInstance/RecordingContexts.hpp"
#include "Graphics/ShadowMapBudget.hpp"
#include "RenderBatch.hpp"
#include "Scene.hpp"
#include "SceneRenderView.hpp"
#include "SceneInstanceTransforms.hpp"
#include "SceneMetaData.hpp"

namespace Ovl::Graphics
{
	class BindlessTextureManager;
	class FramebufferPrecisions;
	class Renderer;
}

namespace Ovl::Graphics::RenderableInstance
{
	class LightSource;
	struct RenderStateTracker;
}

namespace Ovl::Scenes::Component
{
	class ParticlesEmitter;
}

namespace Ovl::Scenes
{
	class RenderStateSlots;
	class ViewCulling;

	/**
	 * @brief The render side of a scene: its render-target sets, its render lists with their population and their
	 * statistics, the shadow-casting list, the passes recorded from the lists and the frame upload, over the per-frame
	 * instance transforms, the ray-tracing metadata and the bindless texture set. The scene owns it and its entry points
	 * delegate here, with the same contracts (see Scene.hpp); it reads the scene's registry, octree walks, lights and
	 * scene-level visuals through the scene it is made for. Rendering thread, unless an operation says otherwise.
	 */
	class SceneRenderer final
	{
		public:

			/** @brief The render side traces under the scene's tag. */
			static constexpr auto TracerTag{Scene::TracerTag};

			using RenderListStatistics = Scene::RenderListStatistics;
			using RenderListKind = Scene::RenderListKind;
			using RenderPassTypes = Scene::RenderPassTypes;
			using RenderTargetSet = Scene::RenderTargetSet;
			using LightList = Scene::LightList;

			/**
			 * @brief The point and spot lights the forward passes draw on one object (a pass each, over the objects it
			 * reaches): past it, the nearest to the object (to its centre; ties to the stable order of lights) light it,
			 * the others are left out for it (told once for the scene). The renderer resolves the lights of the objects
			 * the deferred resolve shades whenever a frame has more of them, so this cut falls only on the others.
			 */
			static constexpr size_t MaxForwardPunctualLights{Graphics::MaxForwardPunctualLights};

			/** @brief The render side of a scene over the engine's renderer; start() readies it. Main thread, from the scene's constructor. */
			SceneRenderer (Scene & scene, Graphics::Renderer & renderer) noexcept;

			SceneRenderer (const SceneRenderer & copy) = delete;
			SceneRenderer (SceneRenderer && other) = delete;
			SceneRenderer & operator= (const SceneRenderer & copy) = delete;
			SceneRenderer & operator= (SceneRenderer && other) = delete;

			~SceneRenderer ();

			/**
			 * @brief The bindless set's capacities from the renderer's table, ray tracing when the renderer has a builder,
			 * the per-frame instance buffers over a started renderer, then the settings of the lists. Main thread, once.
			 */
			void start () noexcept;

			[[nodiscard]] BindlessTextureSet & bindlessTextureSet () noexcept { return m_bindlessTextureSet; }
			[[nodiscard]] SceneInstanceTransforms & instanceTransforms () noexcept { return m_instanceTransforms; }
			[[nodiscard]] SceneMetaData & sceneMetaData () noexcept { return m_sceneMetaData; }
			[[nodiscard]] const SceneMetaData & sceneMetaData () const noexcept { return m_sceneMetaData; }

			/** @brief Scene::useRayTracingAddressing(). */
			void useRayTracingAddressing (SceneMetaData::Addressing addressing) noexcept;

			[[nodiscard]] float LODScreenCoverageThreshold () const noexcept { return m_LODScreenCoverageThreshold; }
			[[nodiscard]] float cascadeBlendRatio () const noexcept { return m_cascadeBlendRatio; }
			[[nodiscard]] float TLASDistance () const noexcept { return m_TLASDistance; }

			/** @brief The ledger the lights charge their shadow maps to; its total is set by start(). Any thread. */
			[[nodiscard]] Graphics::ShadowMapBudget & shadowMapBudget () noexcept { return m_shadowMapBudget; }

			/* The render-target sets (SceneRenderer.RenderTargets.cpp); each set has its own mutex, taken before the
			 * console's, never while the console's lock is held. */

			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > shadowMapTargets () const noexcept;
			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > textureTargets () const noexcept;
			[[nodiscard]] std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > viewTargets () const noexcept;

			void signalOnDemandRenderTargets () noexcept { m_renderTargetsSignalRequested.store(true); }

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices2DUBO > > createRenderToShadowMap (const std::string & name, uint32_t resolution, float viewDistance, bool isOrthographicProjection) noexcept;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices3DUBO > > createRenderToCubicShadowMap (const std::string & name, uint32_t resolution, float viewDistance) noexcept;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ShadowMap< Graphics::ViewMatricesCascadedUBO > > createRenderToCascadedShadowMap (const std::string & name, uint32_t resolution, float viewDistance, uint32_t cascadeCount, float lambda) noexcept;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Texture< Graphics::ViewMatrices2DUBO > > createRenderToTexture2D (const std::string & name, uint32_t width, uint32_t height, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection) noexcept;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Texture< Graphics::ViewMatrices3DUBO > > createRenderToCubemap (const std::string & name, uint32_t size, uint32_t colorChannels, float viewDistance, bool isOrthographicProjection, uint32_t bitsPerChannel) noexcept;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ImposterBake > imposterBakeTarget (uint32_t resolution) noexcept;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::ImposterBake > existingImposterBakeTarget () const noexcept;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::View< Graphics::ViewMatrices2DUBO > > createRenderToView (const std::string & name, uint32_t width, uint32_t height, const Graphics::FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::View< Graphics::ViewMatrices3DUBO > > createRenderToCubicView (const std::string & name, uint32_t size, const Graphics::FramebufferPrecisions & precisions, float viewDistance, bool isOrthographicProjection, bool primaryDevice) noexcept;

			void initializeRenderTarget (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			/** @brief Files the console's primary video output in the views set. Any thread, outside the console's lock. */
			void addViewTarget (const std::shared_ptr< Graphics::RenderTarget::Abstract > & target) noexcept;

			/** @brief A removed render target leaves the view, texture and shadow-map sets. Any thread, outside the console's lock. */
			void forgetRenderTarget (const std::shared_ptr< Graphics::RenderTarget::Abstract > & target) noexcept;

			/** @brief Empties the three sets and destroys the imposter bake target's GPU side. As the scene goes. */
			void releaseRenderTargets () noexcept;

			/** @brief Drops the imposter bake jobs whose subject is an instance of the entity's components. Any thread. */
			void dropImposterBakesOf (const AbstractEntity & entity) const noexcept;

			/**
			 * @brief The frame start's share: the on-demand targets refreshed when content arrived since the last one, then
			 * the instance transforms' frame begun. Rendering thread, from Scene::beginRenderFrame().
			 */
			void beginFrame () noexcept;

			/* The frame upload and the instance walks (SceneRenderer.FrameUpload.cpp). */

			void updateVideoMemory (bool shadowMapsEnabled, bool renderToTexturesEnabled) noexcept;

			void renderTBNSpace (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer) noexcept;

			void forEachRenderableInstance (const std::function< void (const std::shared_ptr< Graphics::RenderableInstance::Abstract > &) > & function) const noexcept;

			/* The render lists (SceneRenderer.RenderLists.cpp). */

			[[nodiscard]]
			const RenderBatch::List & renderList (RenderListKind kind) const noexcept;

			[[nodiscard]]
			bool checkRenderableInstanceForRendering (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance) noexcept;

			[[nodiscard]]
			bool checkRenderableInstanceForRendering (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, Graphics::RenderableInstance::Abstract & renderableInstance) noexcept;

			bool getRenderableInstanceReadyForRendering (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			bool getRenderableInstanceReadyForRendering (Graphics::RenderableInstance::Abstract & renderableInstance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			/**
			 * @brief The pass types an instance is readied for: the simple pass unlit; lit, the ambient pass and the passes of
			 * the kinds of light the light set holds now (shadowed too where such a light may cast shadows). Rendering thread.
			 */
			[[nodiscard]]
			RenderPassTypes prepareRenderPassTypes (const Graphics::RenderableInstance::Abstract & renderableInstance) const noexcept;

			void insertIntoRenderLists (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance, const Base::Math::Vector< 3, float > & viewPosition, bool isViewTarget) noexcept;

			[[nodiscard]]
			uint32_t selectLODLevel (float distance, float radius) const noexcept;

			static void accumulateRenderStatistics (const RenderBatch::List & list, RenderListStatistics & statistics) noexcept;

			/** @brief Any thread. */
			[[nodiscard]]
			RenderListStatistics viewRenderStatistics () const noexcept;

			/** @brief Any thread. */
			[[nodiscard]]
			RenderListStatistics shadowRenderStatistics () const noexcept;

			/* The population of the lists (SceneRenderer.Population.cpp), against the read slot. */

			bool prepareRender (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			/** @brief Any thread. */
			[[nodiscard]]
			size_t particlesEmitterCount () const noexcept;

			/**
			 * @brief Tells the view populations that what they keep of the entities may be out of date: the rendering
			 * octree or its outside set changed (under the octree mutex), a static entity was published into a slot
			 * (before the slot is handed over), or an entity's renderable instances or HasRenderable flag changed (after
			 * the change, before the instances it replaced are retired). Any thread.
			 */
			void noteRenderingContentChanged () noexcept { m_renderingContentRevision.fetch_add(1, std::memory_order_acq_rel); }

			/** @brief Registers (the entity's code 25) or forgets (code 26) a particle emitter of the payload. The notifier's thread. */
			void updateParticlesEmitters (const Base::Any & data, bool added) noexcept;

			[[nodiscard]] const Vulkan::DescriptorSet * frameDescriptorSet () const noexcept { return m_frameDescriptorSet; }

			/** @brief Scene::retireRenderableInstances(). Any thread. */
			void retireRenderableInstances (std::span< std::shared_ptr< Graphics::RenderableInstance::Abstract > > instances) noexcept;

			/* The shadow-casting list (SceneRenderer.ShadowCasting.cpp). */

			void castShadows (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t cascadeIndex) noexcept;

			[[nodiscard]]
			bool checkRenderableInstanceForShadowCasting (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance) const noexcept;

			bool getRenderableInstanceReadyForShadowCasting (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) const noexcept;

			void insertIntoShadowCastingRenderList (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance) noexcept;

			[[nodiscard]] float currentViewDistance () const noexcept { return m_currentViewDistance; }

			/* The render passes (SceneRenderer.RenderPasses.cpp). */

			void renderOpaque (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList deferredLights, LightList excludedLights, uint32_t facePass) noexcept;

			void renderTranslucent (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList excludedLights, uint32_t facePass) noexcept;

			void renderTranslucentGB (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList excludedLights, uint32_t facePass) noexcept;

			[[nodiscard]]
			bool hasTranslucentGBObjects () const noexcept { return !m_renderListTranslucentGB.empty() || !m_renderListTranslucentGBLighted.empty(); }

			[[nodiscard]]
			static Graphics::RenderPassType lightPassType (Graphics::LightType lightType, bool shadowsUsed, bool colorMap, bool cascaded) noexcept;

		private:

			using SectorTest = SceneSectorTest;
			using CollectedEntity = SceneCollectedEntity;
			using EntityList = SceneEntityList;

			/** @brief The radius an item is culled and levelled with: the renderable's sphere, its mesh scale (not for sprites) and the largest absolute scale of the coordinates. */
			[[nodiscard]]
			static float boundingRadius (const Graphics::Renderable::Abstract & renderable, const Base::Math::CartesianFrame< float > * worldCoordinates) noexcept;

			/** @brief What every draw of a pass is recorded with: the slot, the frame and the per-frame sets. */
			struct PassFrame
			{
				uint32_t readStateIndex{0};
				uint32_t frameIndex{0};
				const Vulkan::DescriptorSet * bindlessSet{nullptr};
				const Vulkan::DescriptorSet * instanceTransformsSet{nullptr};
				/** @brief The face of a cube target drawn one pass per face; 0 otherwise. */
				uint32_t facePass{0};
			};

			/** @brief The frame the passes of the prepared target draw, in the pass of a face. */
			[[nodiscard]]
			PassFrame passFrame (uint32_t facePass) const noexcept;

			/**
			 * @brief A lit list: per item its ambient pass, then one additive pass per light that reaches it. With runs (an
			 * opaque list), the items of a run (InstanceRuns) take each of those passes together, one instanced draw per
			 * range of their transforms: the depth test keeps the nearest, which gets its passes in the same order.
			 */
			void renderLightedSelection (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const PassFrame & frame, const Vulkan::CommandBuffer & commandBuffer, const RenderBatch::List & list, LightList deferredLights, LightList excludedLights, bool runs) const noexcept;

			/** @brief The named steps of renderLightedSelection() and the scratch they share (SceneRenderer.RenderPasses.cpp). */
			class LitSelection;

			/** @brief An unlit translucent list in key order, then its lit list. */
			void renderTranslucentLists (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, const RenderBatch::List & unlitList, const RenderBatch::List & litList, LightList excludedLights, uint32_t facePass) const noexcept;

			/**
			 * @brief Records one item in a pass, with a light for a light pass; the tracker may be null. With a range of
			 * transforms, the item draws the run's instances of that range: false, nothing recorded, when its program
			 * cannot (RenderableInstance::Abstract::render()).
			 */
			static bool drawBatch (const RenderBatch & item, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const PassFrame & frame, const Vulkan::CommandBuffer & commandBuffer, Graphics::RenderPassType renderPassType, const Graphics::RenderableInstance::LightSource * light, Graphics::RenderableInstance::RenderStateTracker * tracker, Graphics::RenderableInstance::TransformRange transforms = {}) noexcept;

			/**
			 * @brief insertIntoRenderLists() with the lit lists already decided (isLit()), as a population decides once
			 * for all its items, of an instance kept alive until the lists' next clear by its entity's retirement
			 * (retireRenderableInstances()) or by m_viewListsHeld.
			 */
			void insertIntoRenderLists (Graphics::RenderableInstance::Abstract & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance, const Base::Math::Vector< 3, float > & viewPosition, bool isViewTarget, bool lit) noexcept;

			/**
			 * @brief What an insertion reads of a renderable but the keys, taken again for the next item of the same
			 * renderable (and level, for the triangles) rather than asked anew. Kept for one population (whose items keep
			 * the renderable alive), emptied at its start and by each insertion from outside one. Rendering thread.
			 */
			struct RenderableFacts
			{
				/** @brief The layers whose opacity is kept (opaqueLayers); the others are asked each time. */
				static constexpr uint32_t KeptLayers{32};

				const Graphics::Renderable::Abstract * renderable{nullptr};
				/** @brief The bounding sphere's radius, times the mesh scale unless a sprite. */
				float radius{0.0F};
				bool sprite{false};
				uint32_t layerCount{0};
				/** @brief Bit i: layer i is opaque. */
				uint32_t opaqueLayers{0};
				/** @brief The level trianglesPerInstance was counted at, or none. */
				uint32_t trianglesLevel{UINT32_MAX};
				/** @brief Sum over the layers of the triangles of the level's sub-geometry. */
				uint64_t trianglesPerInstance{0};
			};

			/** @brief The facts of a renderable, from m_renderableFacts when it holds them (taken inline: asked once per item). */
			[[nodiscard]]
			const RenderableFacts &
			renderableFacts (const Graphics::Renderable::Abstract & renderable) noexcept
			{
				return m_renderableFacts.renderable == &renderable ? m_renderableFacts : this->takeRenderableFacts(renderable);
			}

			/** @brief The facts of a renderable asked anew, kept in m_renderableFacts when items will hold the renderable. */
			const RenderableFacts & takeRenderableFacts (const Graphics::Renderable::Abstract & renderable) noexcept;

			/** @brief The triangles of one instance over every layer at a level, from m_renderableFacts when it holds them (taken inline). */
			[[nodiscard]]
			uint64_t
			trianglesPerInstance (const Graphics::Renderable::Abstract & renderable, uint32_t lodLevel) noexcept
			{
				return m_renderableFacts.renderable == &renderable && m_renderableFacts.trianglesLevel == lodLevel ? m_renderableFacts.trianglesPerInstance : this->countTrianglesPerInstance(renderable, lodLevel);
			}

			/** @brief The triangles of one instance at a level counted anew, kept in m_renderableFacts when it holds the renderable. */
			uint64_t countTrianglesPerInstance (const Graphics::Renderable::Abstract & renderable, uint32_t lodLevel) noexcept;

			/** @brief Adds the items of an instance's layers at a level of detail to the statistics, as accumulateRenderStatistics() counts them. */
			static void countRenderStatistics (uint64_t instanceCount, uint32_t lodLevel, uint32_t layerCount, uint64_t trianglesPerInstance, RenderListStatistics & statistics) noexcept;

			/** @brief Whether an instance's items go to the lit lists: it is lit and the light set is enabled. */
			[[nodiscard]]
			bool isLit (const Graphics::RenderableInstance::Abstract & renderableInstance) const noexcept;

			/**
			 * @brief What checkRenderableInstanceForRendering() reads of its target, taken once for all the instances a
			 * population checks: the target, its subject, its main render pass handle, and itself as a texture when it
			 * is a texture or a cube map (an instance never draws into what it samples).
			 */
			struct CheckedTarget
			{
				/** @brief The target's facts at this moment. Rendering thread. */
				[[nodiscard]]
				static CheckedTarget take (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

				const std::shared_ptr< const Graphics::RenderTarget::Abstract > * target{nullptr};
				const Graphics::RenderableInstance::Abstract * isolatedInstance{nullptr};
				const Vulkan::TextureInterface * drawnTexture{nullptr};
				uint64_t mainRenderPassHandle{0};
				/** @brief The lit pass types (RenderableInstance::Abstract::passMask()) a lit instance must be ready for; 0: any. */
				uint32_t litPasses{0};
				/** @brief Whether the target excludes any instance (its list is closed once it has rendered). */
				bool hasExclusions{false};
			};

			/** @brief prepareRenderPassTypes() of a lit instance, the light set's mutex held by the caller. */
			[[nodiscard]]
			RenderPassTypes litPassTypesUnlocked () const noexcept;

			/** @brief checkRenderableInstanceForRendering() with its target's facts taken once (CheckedTarget::take()). */
			[[nodiscard]]
			bool checkRenderableInstanceForRendering (const CheckedTarget & checked, Graphics::RenderableInstance::Abstract & renderableInstance) noexcept;

			/** @brief What one population reads of its target. */
			struct ViewPopulation;

			/** @brief What one shadow-list population reads of its shadow map. */
			struct ShadowPopulation;

			/** @brief Ray tracing on: the metadata's per-frame buffers (once, over a started renderer) and the lists' reach from the settings. */
			void startRayTracing () noexcept;

			/** @brief The list filling of prepareRender(); true when one of the six view lists holds an item. */
			bool populateRenderLists (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, uint32_t readSlot) noexcept;

			/** @brief The shadow list filling of castShadows(); true when the list holds an item. */
			bool populateShadowCastingRenderList (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, uint32_t readSlot, uint32_t cascadeIndex) noexcept;

			/**
			 * @brief Whether the shadow list may be cast in runs (a plain 2D map, the frame's instance transforms at hand);
			 * if so, stages the transforms of the listed casters not staged yet this frame.
			 */
			bool stageShadowRuns (const Graphics::RenderTarget::Abstract & renderTarget, const Base::Math::Vector< 3, float > & viewPosition, uint32_t readSlot) noexcept;

			/** @brief Casts the shadow list: the items that join no run one by one in list order, then each run (InstanceRuns). */
			void castShadowRuns (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, const std::function< bool (const RenderBatch &, Graphics::RenderableInstance::TransformRange) > & castItem) noexcept;

			/** @brief One run of casters: an instanced draw per range of their transforms, else (one item, an instance listed twice, no run variant) one draw per item. */
			void castShadowRun (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, std::span< const RenderBatch * const > run, const std::function< bool (const RenderBatch &, Graphics::RenderableInstance::TransformRange) > & castItem) noexcept;

			/**
			 * @brief Runs a visitor on each entity a target may see: those of the sectors passing the test and of the
			 * outside set (collected under the octree mutex, visited outside it), or every entity without rendering octree.
			 */
			void visitSeenEntities (const SectorTest & isSeen, const std::function< void (AbstractEntity &) > & visitor) noexcept;

			/** @brief The scene's walk of the rendering octree into m_collectedEntities and m_wholeSeenSectors (Scene::collectRenderingEntities()). */
			void collectRenderingEntities (const SectorTest & isSeen) noexcept;

			/** @brief Ends the visit of the collected entities: the scratch emptied, then the scene's visit ended. */
			void endWalkedEntitiesVisit () noexcept;

			/** @brief The renderable instances of an entity's components into m_entityInstances, the particle emitters left out when asked. */
			void gatherEntityInstances (const AbstractEntity & entity, bool withParticlesEmitters) noexcept;

			/** @brief The view visitor: an entity's instances into the view lists when it is in range and seen. */
			void visitEntityForView (const ViewPopulation & population, AbstractEntity & entity) noexcept;

			/** @brief An entity a view population keeps: the published frame its items point at and its distance to the view. */
			struct SeenForView
			{
				AbstractEntity * entity;
				const Base::Math::CartesianFrame< float > * coordinates;
				/** @brief The entity's one instance as its record keeps it, or null: the entity's set is read. */
				Graphics::RenderableInstance::Abstract * instance;
				float distance;
			};

			/**
			 * @brief visitSeenEntities() with the view visitor, over a scene with a rendering octree, in two passes over
			 * each block of the collected entities: their range and frustum tests into m_seenForView (no call per
			 * entity), then the insertion of the instances of those kept, in walk order. Rendering thread.
			 */
			void visitSeenEntitiesForView (const ViewPopulation & population, const SectorTest & isSeen) noexcept;

			/**
			 * @brief The first pass of visitSeenEntitiesForView() over the collected entities [first, last): those the
			 * culling keeps into m_seenForView.
			 */
			void cullCollectedForView (const ViewPopulation & population, const ViewCulling & culling, size_t first, size_t last) noexcept;

			/** @brief The instances of an entity in range and seen into the view lists, each within its draw range. */
			void insertEntityForView (const ViewPopulation & population, const AbstractEntity & entity, const Base::Math::CartesianFrame< float > & coordinates, float distance) noexcept;

			/** @brief One instance of an entity in range and seen into the view lists, when it is ready and within its draw range. */
			void insertInstanceForView (const ViewPopulation & population, Graphics::RenderableInstance::Abstract & instance, const Base::Math::CartesianFrame< float > & coordinates, float distance) noexcept;

			/**
			 * @brief The insertion pass over m_seenForView: each kept entity with a renderable has its instances
			 * inserted, in order (the one its record keeps, else those of its set).
			 */
			void insertSeenForView (const ViewPopulation & population) noexcept;

			/**
			 * @brief An entity as a view population finds it in the rendering octree, one cache line: a static entity's
			 * culling box and position as published in one slot (kept), or only where to read a node's (live).
			 */
			struct alignas(64) ViewRecord
			{
				/** @brief The slot's culling box and position (kept records only). */
				Base::Math::Space3D::AACuboid< float > box;
				Base::Math::Vector< 3, float > position;
				/** @brief Whether box is valid (kept records only). */
				bool boxValid{false};
				/** @brief Whether box and position are kept here rather than read from the entity at each population. */
				bool kept{false};
				/**
				 * @brief The entity draws nothing (no HasRenderable flag, or no instance but particle emitters'), as of the
				 * revision; else its instances are the one kept in instance, or read from the entity when it has several.
				 */
				bool drawsNothing{false};
				AbstractEntity * entity{nullptr};
				/** @brief The entity's render-state slots, or null (read through the entity's own operations). */
				const RenderStateSlots * slots{nullptr};
				/** @brief The entity's one instance, or null, kept alive as the view lists' (see m_retiredInstances). */
				Graphics::RenderableInstance::Abstract * instance{nullptr};
			};

			static_assert(sizeof(ViewRecord) == 64, "a view record is one cache line");

			/** @brief A sector of the rendering octree in walk order (depth first, sub-sectors in slot order): its records and where its subtree ends. */
			struct ViewRecordSector
			{
				Base::Math::Space3D::AACuboid< float > box;
				/**
				 * @brief The box enclosing the kept boxes of the subtree's records, when tight: each of them is kept with
				 * a valid box, and this one is valid. A frustum that does not see it sees none of them; one that holds it
				 * whole sees each (its tests are monotone in the corners).
				 */
				Base::Math::Space3D::AACuboid< float > bound;
				uint32_t firstRecord{0};
				uint32_t recordEnd{0};
				/** @brief The index of the first sector past this one's subtree. */
				uint32_t subtreeEnd{0};
				bool tight{false};
			};

			/**
			 * @brief The rendering octree of one slot laid out flat, the outside set's records after the sectors' ones,
			 * as of a content revision (noteRenderingContentChanged()); usable while that revision stands. Rendering thread.
			 */
			struct ViewRecords
			{
				/** @brief The revision laid out, none at first. */
				uint64_t revision{UINT64_MAX};
				bool usable{false};
				std::vector< ViewRecordSector > sectors;
				std::vector< ViewRecord > records;
				/** @brief The first record of the outside set. */
				uint32_t outsideFirst{0};
			};

			/**
			 * @brief The records of the read slot, built anew when the content revision has stood since the last
			 * population but they are older; null when the revision changed since (the scene is changing: the walk
			 * of the octree serves) or no record may stand for the tree (an entity filed twice). Takes the octree mutex
			 * and, with records, leaves it with the visit begun (Scene::collectRenderingEntities()). Rendering thread.
			 */
			const ViewRecords * takeViewRecords (uint32_t readSlot) noexcept;

			/** @brief Lays out the rendering octree and its outside set as of a revision, into records; under the octree mutex. */
			void buildViewRecords (ViewRecords & records, uint32_t readSlot, uint64_t revision) noexcept;

			/**
			 * @brief The culling of visitSeenEntitiesForView() over the records, as the walk and cullCollectedForView()
			 * answer: the sectors tested in walk order (none below a wholly seen one), then each record's range and
			 * frustum tests; the entities kept into m_seenForView, one block of records at a time, each block inserted.
			 */
			void cullRecordsForView (const ViewPopulation & population, const ViewRecords & records, const SectorTest & isSeen) noexcept;

			/**
			 * @brief The range and frustum tests of the records [first, last) (cullCollectedForView() for their entities),
			 * the frustum's left out when it holds their sector's bound whole: the entities kept into m_seenForView.
			 */
			void cullRecordsForView (const ViewPopulation & population, const ViewCulling & culling, std::span< const ViewRecord > records, uint32_t wholeSector, bool boundSeenWhole) noexcept;

			/** @brief The tests of cullRecordsForView() for a record read from its entity (not kept): true, seen written, when it is kept. */
			bool cullLiveRecordForView (const ViewPopulation & population, const ViewCulling & culling, const ViewRecord & record, uint32_t wholeSector, SeenForView & seen) const noexcept;

			/** @brief The ray-tracing visitor: an entity's instances (its particle emitters too) within the lists' reach into the ray-tracing lists. */
			void visitEntityForRayTracing (const ViewPopulation & population, AbstractEntity & entity) noexcept;

			/**
			 * @brief One item of an instance under a key into the lit or unlit ray-tracing list, when one of its renderable's
			 * layers has a material that needs no grab pass; nothing otherwise.
			 */
			void offerToRayTracing (const ViewPopulation & population, Graphics::RenderableInstance::Abstract & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint64_t key) noexcept;

			/** @brief The shadow visitor: an entity's instances into the shadow list when it can shade the map. */
			void visitEntityForShadows (const ShadowPopulation & population, AbstractEntity & entity) noexcept;

			/** @brief Refreshes m_particlesEmittersSnapshot with the live registered emitters, in registration order. */
			void snapshotParticlesEmitters () noexcept;

			/** @brief Clears the view and ray-tracing lists and their held references, then releases the instances retired before. Rendering thread. */
			void beginViewListsFill () noexcept;

			/** @brief What a creator of render targets says of its kind. */
			struct RenderTargetKind
			{
				/** @brief The words after "Render to " in the traces ("shadow map", "cubemap", "view", ...). */
				const char * words;
				/** @brief The views: "A virtual device named" in the clash trace, and the primary-device switch. */
				bool isView;
			};

			/**
			 * @brief The steps of the creators: the name checked against the console's video devices, the target made
			 * (make()), its GPU side created, its registration with the console and its filing in the set.
			 */
			template< typename target_t, typename make_t >
			std::shared_ptr< target_t > createRenderTarget (RenderTargetSet & targets, Base::Mutex & targetsMutex, const std::string & name, const RenderTargetKind & kind, bool primaryDevice, make_t make) noexcept;

			/* The scene's public interface, and what the render side reads beyond it. */
			Scene & m_scene;
			SceneRenderView m_sceneView;
			Graphics::Renderer & m_renderer;

			/* The thread contract of the view lists' instances. The view and ray-tracing lists hold plain pointers:
			 * an entity's instance is kept by the entity's set, then by m_retiredInstances from its retirement (on the
			 * thread changing the components) until the rendering thread's next beginViewListsFill(), which takes the
			 * retired ones under m_retiredInstancesMutex before clearing the lists and releases them after; a
			 * population that begins after a retirement reads the entity's new set. Other instances (scene visuals,
			 * particle emitters, insertions from outside a population) are held by m_viewListsHeld until that clear,
			 * and the shadow-casting list's by m_shadowCastingHeld until its own. The scene declares its render side
			 * before its entities, so that a set cleared while they are destroyed still finds these. */
			mutable Base::Mutex m_retiredInstancesMutex;
			std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > m_retiredInstances;
			/* Set (under m_retiredInstancesMutex) by the first population: until then no list points at an instance. */
			bool m_viewListsMayPoint{false};
			std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > m_viewListsHeld;
			std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > m_shadowCastingHeld;
			/* The scratch of the shadow runs, kept from one pass to the next. */
			std::vector< const RenderBatch * > m_shadowRunItems;
			std::vector< uint32_t > m_shadowRunEntries;
			std::vector< Graphics::RenderableInstance::TransformRange > m_shadowRunRanges;
			/* The renderables whose run variant of the shadow programs could not be made for a map: their runs are cast
			 * item by item from then on, without a new attempt each frame. */
			std::vector< std::pair< const Graphics::Renderable::Abstract *, const Graphics::RenderTarget::Abstract * > > m_shadowRunRefusals;

			BindlessTextureSet m_bindlessTextureSet;
			SceneInstanceTransforms m_instanceTransforms;
			SceneMetaData m_sceneMetaData;
			float m_TLASDistance{Scene::DefaultGraphicsRayTracingTLASDistance};
			Graphics::ShadowMapBudget m_shadowMapBudget{Graphics::shadowMapBudgetBytes(Graphics::DefaultShadowMapMemoryBudgetMiB, {})};
			float m_LODScreenCoverageThreshold{Scene::DefaultGraphicsLODScreenCoverageThreshold};
			float m_cascadeBlendRatio{Scene::DefaultGraphicsShadowMappingCascadeBlendRatio};

			/* The render-target sets, each under its own mutex; the imposter bake target under the texture set's. */
			RenderTargetSet m_shadowMapTargets;
			RenderTargetSet m_textureTargets;
			RenderTargetSet m_viewTargets;
			mutable Base::Mutex m_shadowMapTargetsMutex;
			mutable Base::Mutex m_textureTargetsMutex;
			std::shared_ptr< Graphics::RenderTarget::ImposterBake > m_imposterBakeTarget;
			mutable Base::Mutex m_viewTargetsMutex;
			std::atomic_bool m_renderTargetsSignalRequested{false};

			/* The render lists and their statistics (SceneRenderer.RenderLists.cpp). The lists are filled, sorted and
			 * emptied on the rendering thread only. */
			RenderBatch::List m_renderListOpaque;
			RenderBatch::List m_renderListTranslucent;
			RenderBatch::List m_renderListOpaqueLighted;
			RenderBatch::List m_renderListTranslucentLighted;
			RenderBatch::List m_renderListShadowCasting;
			RenderBatch::List m_renderListTranslucentGB;
			RenderBatch::List m_renderListTranslucentGBLighted;
			RenderBatch::List m_renderListTLAS;
			RenderBatch::List m_renderListTLASLighted;
			float m_currentViewDistance{1000.0F};
			/* Under m_renderStatisticsMutex, but the accumulator, which the rendering thread alone writes. */
			mutable Base::Mutex m_renderStatisticsMutex;
			RenderListStatistics m_viewRenderStatistics;
			RenderListStatistics m_shadowRenderStatistics;
			RenderListStatistics m_shadowRenderStatisticsAccumulating;
			/* The main view's statistics counted by insertIntoRenderLists() during a population; rendering thread alone. */
			RenderListStatistics m_viewRenderStatisticsCounting;

			/* The population (SceneRenderer.Population.cpp). Rendering thread. */
			uint32_t m_renderFrameSlot{0};
			/* The lit pass types the lit lists' instances were readied for by the last population: a light of another kind
			 * (added since) is drawn from the next population on. All bits until a population. */
			uint32_t m_listsLitPasses{~0U};
			Graphics::BindlessTextureManager * m_frameBindlessTextureManager{nullptr};
			const Vulkan::DescriptorSet * m_frameDescriptorSet{nullptr};
			/* Scratch of one walk and of one entity, kept from call to call so that a population allocates only when they grow. */
			EntityList m_collectedEntities;
			/* The boxes of the wholly seen sectors of the walk (copied: the octree may change during the visits), and the
			 * one the entity being visited was found in, or null: an entity whose box lies in it needs no test of its own. */
			std::vector< Base::Math::Space3D::AACuboid< float > > m_wholeSeenSectors;
			const Base::Math::Space3D::AACuboid< float > * m_visitedWholeSector{nullptr};
			/* The entities the first pass of a view population keeps, kept from call to call as the walk's scratch. */
			std::vector< SeenForView > m_seenForView;
			/* What the view populations keep of the rendering octree, one set per slot, and the content revision they
			 * are checked against: bumped by any thread, read under the octree mutex by the rendering thread, which
			 * alone reads and writes the rest. */
			std::atomic< uint64_t > m_renderingContentRevision{0};
			uint64_t m_lastPopulationRevision{UINT64_MAX};
			std::array< ViewRecords, RenderStateSlotCount > m_viewRecords;
			std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > m_entityInstances;
			/** @brief The last state key of the opaque lists, emptied at the start of each population (whose items keep
			 * its renderable alive) and by each insertion from outside one. Rendering thread. */
			RenderBatch::StateKeyMemo m_stateKeyMemo;
			RenderableFacts m_renderableFacts;
			/* The particle emitters registered by their entities' notifications (under their mutex), and the live ones a
			 * population takes. */
			std::vector< std::weak_ptr< Component::ParticlesEmitter > > m_particlesEmitters;
			mutable Base::Mutex m_particlesEmittersMutex;
			std::vector< std::shared_ptr< Component::ParticlesEmitter > > m_particlesEmittersSnapshot;
			/** @brief Whether the light set was seen without its colour-projection passes (traced once). */
			mutable std::atomic_bool m_colorProjectionAbsenceTraced{false};
			/** @brief Whether a light's colour projection texture was found left out of the light passes (traced once). */
			mutable std::atomic_bool m_colorProjectionIgnoredTraced{false};
			/* The forward budget's cut is told once for the scene. */
			mutable std::atomic_bool m_forwardLightBudgetTold{false};
			/* The frame upload (SceneRenderer.FrameUpload.cpp): the scene time in seconds of the previous upload. */
			float m_previousFrameTime{0.0F};
	};
}
