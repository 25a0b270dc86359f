/*
 * Fills a list of shadow casters for one shadow map, or one cascade of it, and records their depth
 * draws into a command buffer. castShadows() drives each pass: it has the list populated from
 * scene visuals, entities and particle emitters, then stages instance transforms, then casts item
 * by item or in instanced runs. Casters are culled by distance to the light, by the map's volume
 * and, for cascades, by the region the main camera sees. The list, the held references and the run
 * scratch are members reused from pass to pass, so passes must follow one another and not overlap.
 */
#include "SceneRenderer.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <ranges>
#include <span>
#include <utility>

#include "AbstractEntity.hpp"
#include "Component/Abstract.hpp"
#include "Component/ParticlesEmitter.hpp"
#include "Component/Visual.hpp"
#include "Graphics/Frustum.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "InstanceRuns.hpp"
#include "RenderListRules.hpp"
#include "ShadowCascadeRegion.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Box = Base::Math::Space3D::AACuboid< float >;
		using Instance = Graphics::RenderableInstance::Abstract;
		using Graphics::RenderableInstance::TransformRange;

		/** @brief The position of the main camera in a slot; the fallback without a main render target. */
		[[nodiscard]]
		Vector3
		cameraPosition (Graphics::Renderer & renderer, uint32_t readSlot, const Vector3 & fallback) noexcept
		{
			// Both population and casting use this, so the distance limits and the staged
			// transforms refer to the same eye. Their fallback is the map's own view position.
			const auto mainTarget = renderer.mainRenderTarget();

			return mainTarget != nullptr ? mainTarget->viewMatrices().position(readSlot) : fallback;
		}

		/** @brief The region of a cascade of a cascaded map in the main camera's view; none without a main render target. */
		[[nodiscard]]
		std::optional< ShadowCascadeRegion >
		cascadeRegionOf (const Graphics::RenderTarget::Abstract & shadowMap, Graphics::Renderer & renderer, uint32_t readSlot, uint32_t cascadeIndex, float blendRatio) noexcept
		{
			const auto * cascaded = dynamic_cast< const Graphics::ViewMatricesCascadedUBO * >(&shadowMap.viewMatrices());
			const auto mainTarget = renderer.mainRenderTarget();

			// Without a region the cascade test lets each box through, so a missing camera costs
			// extra casters and loses no shadow.
			if ( cascaded == nullptr || mainTarget == nullptr )
			{
				return std::nullopt;
			}

			const auto & camera = mainTarget->viewMatrices();
			const auto & frustum = camera.frustum(readSlot, 0);

			ShadowCascadeRegion::Inputs inputs;

			// The loop index is cast straight to a PlaneIndex, so the first values of that
			// enumeration must stay the side planes, in the order the region expects.
			for ( size_t index = 0; index < inputs.sidePlanes.size(); ++index )
			{
				inputs.sidePlanes[index] = frustum.plane(static_cast< Graphics::Frustum::PlaneIndex >(index));
			}

			inputs.cameraPosition = camera.position(readSlot);
			// The inverse view matrix holds the camera's axes in world space, and the view looks
			// down its negative Z. With an identity view, column 2 is (0, 0, 1) and the forward
			// direction comes out as (0, 0, -1).
			inputs.forward = (-camera.viewMatrix(readSlot, false, 0).inverse().column(2).xyz()).normalized();
			inputs.cascadeIndex = cascadeIndex;
			inputs.cascadeCount = cascaded->cascadeCount();

			// Bounded by both the input array and the cascade limit, so neither side is read or
			// written past its end if one of the two sizes changes.
			for ( size_t index = 0; index < std::min< size_t >(inputs.splitDistances.size(), Graphics::ViewMatricesCascadedUBO::MaxCascadeCount); ++index )
			{
				inputs.splitDistances[index] = cascaded->splitDistance(readSlot, index);
			}

			inputs.blendRatio = blendRatio;
			inputs.lightDirection = cascaded->lightDirection(readSlot);

			return ShadowCascadeRegion::of(inputs);
		}
	}

	/** @brief What one shadow-list population reads of its shadow map. */
	struct SceneRenderer::ShadowPopulation
	{
		std::shared_ptr< const Graphics::RenderTarget::Abstract > target;
		uint32_t readSlot{0};
		// The view position of the shadow map. It measures the light's reach and also picks the
		// level of detail and the sorting key of the casters.
		Vector3 lightPosition{};
		float shadowViewDistance{0.0F};
		bool isCascaded{false};
		bool isCubemap{false};
		// Built from the map's frustum, the current cascade's for a cascaded map. The entity and
		// sector tests ignore it for a cube map.
		Graphics::Frustum casterVolume;
		// The per-instance shadow and draw distances are measured from here, not from the light.
		Vector3 cameraPosition{};
		// Filled for cascaded maps only, and even then empty when there is no main render target.
		std::optional< ShadowCascadeRegion > cascadeRegion;

		/** @brief Whether a box can shade the cascade's region (always without a region). */
		[[nodiscard]]
		bool
		reachesCascade (const Box & box) const noexcept
		{
			return !cascadeRegion.has_value() || cascadeRegion->reaches(box);
		}
	};

	// The answer is inverted: true means the instance must be left out of the list. An instance
	// that is not ready yet is readied here on the spot, so the call may create resources and may
	// mark the instance broken.
	bool
	SceneRenderer::checkRenderableInstanceForShadowCasting (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const std::shared_ptr< Instance > & renderableInstance) const noexcept
	{
		if ( renderableInstance->isFlagEnabled(Instance::DisableShadowCasting) || renderableInstance->isFlagEnabled(Instance::BakeOnly) )
		{
			return true;
		}

		// Readiness is asked per target. Instances already prepared for this map leave here,
		// before the slower checks and the preparation below.
		if ( renderableInstance->isReadyToCastShadows(renderTarget) )
		{
			return false;
		}

		const auto * renderable = renderableInstance->renderable();

		// A renderable still loading is skipped without being marked broken, so a later pass tries
		// it again.
		if ( renderable == nullptr || !renderable->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation) )
		{
			return true;
		}

		/* Broken once, traced once: later passes leave it out without a word. */
		if ( renderableInstance->isFlagEnabled(Instance::BrokenState) )
		{
			return true;
		}

		if ( renderableInstance->getReadyForShadowCasting(renderTarget, m_renderer) )
		{
			return false;
		}

		renderableInstance->setBroken("Unable to get ready for shadow casting !");

		return true;
	}

	// Here true means ready, the opposite of checkRenderableInstanceForShadowCasting(). A failure
	// is only returned: the instance is not marked broken, and the caller decides what to do with
	// it.
	bool
	SceneRenderer::getRenderableInstanceReadyForShadowCasting (const std::shared_ptr< Instance > & renderableInstance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) const noexcept
	{
		if ( renderableInstance->isReadyToCastShadows(renderTarget) )
		{
			return true;
		}

		if ( renderableInstance->isFlagEnabled(Instance::BrokenState) )
		{
			return false;
		}

		return renderableInstance->getReadyForShadowCasting(renderTarget, m_renderer);
	}

	void
	SceneRenderer::insertIntoShadowCastingRenderList (const std::shared_ptr< Instance > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance) noexcept
	{
		const auto * renderable = renderableInstance->renderable();

		if ( renderable == nullptr )
		{
			return;
		}

		// The level comes from the distance to the light and the bounding radius, then is shifted
		// by the instance's shadow bias with the renderable's level count at hand.
		const uint32_t level = RenderListRules::biasedShadowLevel(this->selectLODLevel(distance, boundingRadius(*renderable, worldCoordinates)), renderableInstance->shadowLevelOfDetailBias(), renderable->levelOfDetailCount());
		const uint64_t key = RenderListRules::frontToBackKey(distance);

		/* The items point at it: held until the list's next clear. */
		if ( renderable->layerCount() > 0 )
		{
			// One reference serves all the layers. A renderable with three layers adds three items
			// with the same key and level, but a single held reference; one without layers adds
			// neither.
			m_shadowCastingHeld.push_back(renderableInstance);
		}

		for ( uint32_t layerIndex = 0; layerIndex < renderable->layerCount(); ++layerIndex )
		{
			m_renderListShadowCasting.emplace(key, RenderBatch{renderableInstance, worldCoordinates, layerIndex, level});
		}
	}

	void
	SceneRenderer::visitEntityForShadows (const ShadowPopulation & population, AbstractEntity & entity) noexcept
	{
		// The tests run from cheap to costly, and all of them come before the instances are
		// gathered, so an early return leaves no scratch behind.
		if ( !entity.isFlagEnabled(AbstractEntity::HasRenderable) )
		{
			return;
		}

		const auto & coordinates = entity.getWorldCoordinatesStateForRendering(population.readSlot);
		const float distance = Vector3::distance(coordinates.position(), population.lightPosition);

		/* A cascade follows the view: only the other maps reach as far as their light. */
		if ( !population.isCascaded && distance > population.shadowViewDistance )
		{
			return;
		}

		// One frustum cannot cover the six faces of a cube map, so there the distance test above
		// decides alone.
		if ( !population.isCubemap && !entity.isVisibleToStateForRendering(population.casterVolume, population.readSlot) )
		{
			return;
		}

		// Drops casters that lie in the cascade's caster volume but whose shadow cannot land in
		// the part of the view this cascade serves.
		if ( !population.reachesCascade(entity.getWorldRenderBoundingBox()) )
		{
			return;
		}

		// Particle emitters are left out because the population handles them in its own loop, with
		// the box of their particles. Including them here would list them twice.
		this->gatherEntityInstances(entity, false);

		for ( const auto & instance : m_entityInstances )
		{
			if ( this->checkRenderableInstanceForShadowCasting(population.target, instance) )
			{
				continue;
			}

			/* The shadow disappears past its own distance; the instance still draws in the view. */
			const float cameraDistance = Vector3::distance(coordinates.position(), population.cameraPosition);

			// Zero means no limit. With a limit of 30, an instance 45 away from the camera casts
			// nothing, however close it is to the light.
			if ( instance->shadowCastingDistance() > 0.0F && cameraDistance > instance->shadowCastingDistance() )
			{
				continue;
			}

			// The shadow follows the draw range of the instance. A near distance of 10 with a far
			// distance of 0 casts from 10 onwards without an upper bound.
			if ( cameraDistance < instance->drawNearDistance() || (instance->drawFarDistance() > 0.0F && cameraDistance > instance->drawFarDistance()) )
			{
				continue;
			}

			// The item keeps the address of the slot's coordinates, not a copy, so they must stay
			// in place until the list has been cast.
			this->insertIntoShadowCastingRenderList(instance, &coordinates, distance);
		}

		// Releases the gathered references; the instances that were listed stay alive through
		// m_shadowCastingHeld.
		m_entityInstances.clear();
	}

	bool
	SceneRenderer::populateShadowCastingRenderList (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, uint32_t readSlot, uint32_t cascadeIndex) noexcept
	{
		// The items go before the references that keep their instances alive, so no item is left
		// pointing at a released instance.
		m_renderListShadowCasting.clear();
		m_shadowCastingHeld.clear();

		const auto & viewMatrices = renderTarget->viewMatrices();

		ShadowPopulation population;
		population.target = renderTarget;
		population.readSlot = readSlot;
		population.lightPosition = viewMatrices.position(readSlot);
		population.shadowViewDistance = renderTarget->viewDistance();
		population.isCascaded = renderTarget->isCascadedShadowMap();
		population.isCubemap = renderTarget->isCubemap();
		// Only a cascaded map has a frustum per cascade; the others use index 0 whatever cascade
		// the caller passes.
		population.casterVolume = viewMatrices.frustum(readSlot, population.isCascaded ? cascadeIndex : 0).shadowCasterVolume();
		population.cameraPosition = cameraPosition(m_renderer, readSlot, population.lightPosition);

		if ( population.isCascaded )
		{
			population.cascadeRegion = cascadeRegionOf(*renderTarget, m_renderer, readSlot, cascadeIndex, m_cascadeBlendRatio);
		}

		// Scene visuals have no world coordinates and skip each distance and volume test: once
		// ready, they are listed at distance zero.
		for ( const auto & visual : m_scene.sceneVisuals() )
		{
			if ( visual == nullptr )
			{
				continue;
			}

			if ( const auto instance = visual->getRenderableInstance(); instance != nullptr && !this->checkRenderableInstanceForShadowCasting(population.target, instance) )
			{
				this->insertIntoShadowCastingRenderList(instance, nullptr, 0.0F);
			}
		}

		/* A cube map collects by distance to its light only. */
		const SectorTest isSeen = population.isCubemap ? SectorTest{nullptr, {population.lightPosition, population.shadowViewDistance}} : SectorTest{&population.casterVolume, {}};
		// The sector test is coarse, and a scene without a rendering octree has all its entities
		// visited, which is why the visitor tests each entity again.
		this->visitSeenEntities(isSeen, [this, &population] (AbstractEntity & entity) { this->visitEntityForShadows(population, entity); });

		this->snapshotParticlesEmitters();

		for ( const auto & emitter : m_particlesEmittersSnapshot )
		{
			// The snapshot owns its emitters for the length of the loop, so one removed from the
			// scene meanwhile can still be read.
			auto & entity = emitter->parentEntity();
			const auto instance = emitter->getRenderableInstance();

			if ( !entity.isFlagEnabled(AbstractEntity::HasRenderable) || instance == nullptr || this->checkRenderableInstanceForShadowCasting(population.target, instance) )
			{
				continue;
			}

			const auto box = emitter->worldBoundingBoxForRendering(readSlot % RenderStateSlotCount);

			// Without a valid box there is nothing to cull with, and without instances there is
			// nothing to draw.
			if ( !box.isValid() || instance->instanceCount() == 0 )
			{
				continue;
			}

			// Particles can drift away from their entity, so distances are taken from the middle
			// of their box: corners (0, 0, 0) and (4, 2, 2) give (2, 1, 1).
			const Vector3 centre = (box.maximum + box.minimum) * 0.5F;
			const float distance = Vector3::distance(centre, population.lightPosition);

			if ( !population.isCascaded && distance > population.shadowViewDistance )
			{
				continue;
			}

			// The test that selects octree sectors is reused on the emitter's box: the light's
			// sphere for a cube map, the caster volume otherwise.
			if ( !isSeen(box) || !population.reachesCascade(box) )
			{
				continue;
			}

			if ( instance->shadowCastingDistance() > 0.0F && Vector3::distance(centre, population.cameraPosition) > instance->shadowCastingDistance() )
			{
				continue;
			}

			// The distance of the box's centre sets the key and the level, while the item still
			// points at the coordinates of the entity.
			this->insertIntoShadowCastingRenderList(instance, &entity.getWorldCoordinatesStateForRendering(readSlot), distance);
		}

		m_particlesEmittersSnapshot.clear();

		return !m_renderListShadowCasting.empty();
	}

	void
	SceneRenderer::castShadows (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t cascadeIndex) noexcept
	{
		{
			// The lock covers only the enabled check and is released before the long population
			// and recording.
			const std::lock_guard< std::mutex > lock{m_sceneView.lightSet().mutex()};

			if ( !m_sceneView.lightSet().isEnabled() )
			{
				return;
			}
		}

		if ( !this->populateShadowCastingRenderList(renderTarget, m_sceneView.renderReadSlot(), cascadeIndex) )
		{
			return;
		}

		// Counted from the list, before items are merged into runs. Passes that found no caster
		// returned above and are not counted.
		accumulateRenderStatistics(m_renderListShadowCasting, m_shadowRenderStatisticsAccumulating);
		m_shadowRenderStatisticsAccumulating.passCount += 1;

		const uint32_t frameIndex = m_renderer.currentFrameIndex();
		const uint32_t readSlot = m_sceneView.renderReadSlot();
		const auto viewPosition = cameraPosition(m_renderer, readSlot, renderTarget->viewMatrices().position(readSlot));

		/* Runs of casters need their transforms of this frame: staged before the set is taken, which a grown buffer
		 * replaces. */
		const bool runs = this->stageShadowRuns(*renderTarget, viewPosition, readSlot);

		Graphics::RenderableInstance::ShadowRequest request;
		request.readStateIndex = readSlot;
		request.renderTarget = renderTarget;
		request.frameIndex = frameIndex;
		request.viewPosition = viewPosition;
		request.cascadeIndex = cascadeIndex;
		request.instanceTransformsSet = m_instanceTransforms.descriptorSet(frameIndex);

		// The request is shared: each call overwrites the four fields that belong to the item and
		// keeps those of the pass. An empty range asks for an ordinary single draw, and the result
		// tells whether the draw was recorded.
		const auto castItem = [&] (const RenderBatch & item, TransformRange transforms) {
			request.layerIndex = item.layerIndex;
			request.worldCoordinates = item.worldCoordinates;
			request.levelOfDetail = item.lodLevel;
			request.transforms = transforms;

			return item.renderableInstance->castShadows(request, commandBuffer);
		};

		// Runs read their transforms through the descriptor set, so without it each caster is
		// drawn alone.
		if ( !runs || request.instanceTransformsSet == nullptr )
		{
			for ( const auto & item : m_renderListShadowCasting | std::views::values )
			{
				castItem(item, {});
			}

			return;
		}

		this->castShadowRuns(renderTarget, castItem);
	}

	bool
	SceneRenderer::stageShadowRuns (const Graphics::RenderTarget::Abstract & renderTarget, const Vector3 & viewPosition, uint32_t readSlot) noexcept
	{
		// Returning false is not an error for the caller: the list is then cast item by item.
		if ( m_instanceTransforms.frameCount() == 0 || renderTarget.isCubemap() || renderTarget.isCascadedShadowMap() )
		{
			return false;
		}

		const uint64_t frameSerial = m_instanceTransforms.frameSerial();
		bool staged = false;

		for ( const auto & item : m_renderListShadowCasting | std::views::values )
		{
			// An instance with several layers appears in several items. The first one stages it,
			// and the stamp lets the following items pass.
			auto & instance = *item.renderableInstance;

			/* Staged once a frame (the view stages it again for itself), and not committed: its previous world
			 * matrix stays the one of the view's last frame. */
			if ( instance.transformsStamp() != frameSerial && !instance.useModelVertexBufferObject() && instance.pathPoints() == nullptr )
			{
				instance.stageInstanceTransforms(m_instanceTransforms, item.worldCoordinates, viewPosition, readSlot, false);
				staged = true;
			}
		}

		/* The map is submitted before the view's upload: what it reads is flushed now. */
		if ( staged && !m_instanceTransforms.updateVideoMemory() )
		{
			TraceError{TracerTag} << "Unable to update the instance transforms SSBO to the video memory !";

			return false;
		}

		return true;
	}

	void
	SceneRenderer::castShadowRuns (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, const std::function< bool (const RenderBatch &, TransformRange) > & castItem) noexcept
	{
		const uint64_t frameSerial = m_instanceTransforms.frameSerial();

		/* A depth-only pass keeps the nearest depth whatever the order: the casters of one renderable, layer and level
		 * are drawn together, the others first, in the list's order. */
		m_shadowRunItems.clear();

		/* The renderable's half of the question, asked again only when the renderable or the level changes. */
		const Graphics::Renderable::Abstract * lastRenderable = nullptr;
		// With no renderable remembered at first, the first candidate that has one triggers the
		// question to InstanceRuns::drawsRuns().
		uint32_t lastLevel = 0;
		bool lastDrawsRuns = false;

		for ( const auto & item : m_renderListShadowCasting | std::views::values )
		{
			if ( InstanceRuns::joinsRun(item, frameSerial) )
			{
				const auto * renderable = item.renderableInstance->renderable();

				if ( renderable != lastRenderable || item.lodLevel != lastLevel )
				{
					lastRenderable = renderable;
					lastLevel = item.lodLevel;
					lastDrawsRuns = InstanceRuns::drawsRuns(renderable, item.lodLevel);
				}

				if ( lastDrawsRuns )
				{
					// Stores the address of the list's own entry, so the list must not change
					// before the scratch is cleared at the end.
					m_shadowRunItems.push_back(&item);

					continue;
				}
			}

			castItem(item, {});
		}

		/* A list of one renderable is in run order already. */
		const auto inRunOrder = [] (const RenderBatch * first, const RenderBatch * second) { return InstanceRuns::runOrder(*first, *second); };

		if ( !std::ranges::is_sorted(m_shadowRunItems, inRunOrder) )
		{
			// The stable sort keeps the list's front-to-back order among items that compare equal,
			// so the head of a run is its first listed item.
			std::ranges::stable_sort(m_shadowRunItems, inRunOrder);
		}

		// Cuts the sorted items into groups that share their draws. For A A A B, the first run
		// spans 0 to 3 and the next 3 to 4, a run of one that ends up as a single draw.
		for ( size_t first = 0; first < m_shadowRunItems.size(); )
		{
			size_t last = first + 1;

			while ( last < m_shadowRunItems.size() && InstanceRuns::shareDraws(*m_shadowRunItems[first], *m_shadowRunItems[last]) )
			{
				++last;
			}

			this->castShadowRun(renderTarget, std::span{m_shadowRunItems}.subspan(first, last - first), castItem);
			first = last;
		}

		m_shadowRunItems.clear();
	}

	void
	SceneRenderer::castShadowRun (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, std::span< const RenderBatch * const > run, const std::function< bool (const RenderBatch &, TransformRange) > & castItem) noexcept
	{
		// The head stands for the whole run in an instanced draw, since all items share what the
		// draw binds. The caller passes at least one item, which front() needs.
		const auto & head = *run.front();
		auto & instance = *head.renderableInstance;
		bool instanced = run.size() > 1;

		if ( instanced )
		{
			m_shadowRunEntries.clear();

			for ( const auto * item : run )
			{
				m_shadowRunEntries.push_back(item->renderableInstance->transformIndex());
			}

			// A false answer, as for an instance listed twice, sends the run to the single draws
			// at the end.
			instanced = InstanceRuns::splitIntoRanges(m_shadowRunEntries, m_shadowRunRanges);
		}

		/* The run variant of the casters' programs is made on the first run of their renderable; one that cannot be
		 * made leaves the run to the single draws. */
		if ( instanced && !instance.isReadyToCastShadows(renderTarget, true) )
		{
			// The refusal is tied to this renderable and this map, so the same renderable can
			// still be drawn in runs on another map.
			const std::pair< const Graphics::Renderable::Abstract *, const Graphics::RenderTarget::Abstract * > refusal{instance.renderable(), renderTarget.get()};

			if ( std::ranges::find(m_shadowRunRefusals, refusal) != m_shadowRunRefusals.end() )
			{
				instanced = false;
			}
			else if ( !instance.getReadyForShadowCasting(renderTarget, m_renderer, true) )
			{
				// Remembered so that later passes do not repeat a preparation that has already
				// failed.
				m_shadowRunRefusals.push_back(refusal);
				instanced = false;
			}
		}

		// The first range doubles as a probe: if it is refused, the whole run falls through to the
		// single draws. Once it is accepted, the loop starts at index 1 so that it is not drawn
		// twice.
		if ( instanced && castItem(head, m_shadowRunRanges.front()) )
		{
			for ( size_t index = 1; index < m_shadowRunRanges.size(); ++index )
			{
				castItem(head, m_shadowRunRanges[index]);
			}

			// Counts ranges, not casters: ten casters in two ranges count as two draws.
			InstanceRuns::countDraws(m_shadowRunRanges.size(), true);

			return;
		}

		// Reached by runs of one and by each refusal above; every item is then drawn with its own
		// coordinates.
		for ( const auto * item : run )
		{
			castItem(*item, {});
		}
	}
}
