/*
 * Decides which instances a render target draws and sorts them into the lists it draws from. A
 * check first leaves out what the target must not show and gets the instance's programs ready when
 * they are missing. The insertion then stages the transforms, picks a level of detail and puts one
 * item per layer into a list chosen by opacity, lighting and grab pass need. Facts about the last
 * renderable and the last state key stay in members between insertions, so their validity depends
 * on the renderable staying alive. Reads of the lights go through the light set's mutex, which is
 * not recursive, so some methods lock it and others expect it held.
 */
#include "SceneRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ranges>
#include <utility>

#include "Component/DirectionalLight.hpp"
#include "Component/LineLight.hpp"
#include "Component/PointLight.hpp"
#include "Component/SpotLight.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "RenderListRules.hpp"
#include "Tessaline/Generator/SceneRendering.hpp"
#include "Tracer.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Instance = Graphics::RenderableInstance::Abstract;
		using Graphics::LightType;
		using Graphics::RenderPassType;

		/** @brief The instance flags that give an instance its own pipeline states: never state-sorted nor batched. */
		constexpr uint32_t SpecialRenderStates{Instance::UseInfinityView | Instance::DisableDepthTest | Instance::DisableDepthWrite};

		/** @brief Whether a light may cast shadows (its shadow map may still be on its way). */
		[[nodiscard]]
		bool
		mayCastShadows (const Component::AbstractLightEmitter & light) noexcept
		{
			// A resolution of zero means no shadow, even when shadow casting is enabled on the
			// light.
			return light.isShadowCastingEnabled() && light.shadowMapResolution() != 0;
		}

		/** @brief Appends a pass type once. */
		void
		addPassType (SceneRenderer::RenderPassTypes & passTypes, RenderPassType type) noexcept
		{
			if ( std::ranges::find(passTypes, type) == passTypes.end() )
			{
				passTypes.emplace_back(type);
			}
		}

		[[nodiscard]]
		bool
		isSprite (const Graphics::Renderable::Abstract & renderable) noexcept
		{
			return renderable.isFlagEnabled(Graphics::Renderable::Abstract::IsSprite);
		}

		/** @brief SceneRenderer::countRenderStatistics(), which a population's insertion takes inline. */
		void
		addRenderStatistics (uint64_t instanceCount, uint32_t lodLevel, uint32_t layerCount, uint64_t trianglesPerInstance, SceneRenderer::RenderListStatistics & statistics) noexcept
		{
			// Each layer draws the instances again, so batches and instances are multiplied by the
			// layers. Triangles are not, as trianglesPerInstance is already the sum over the
			// layers. With 10 instances, 2 layers and 300 triangles per instance, the row gains 2
			// batches, 20 instances and 3000 triangles.
			const auto row = RenderListRules::statisticsRow(lodLevel);

			statistics.batchCount[row] += layerCount;
			statistics.instanceCount[row] += instanceCount * layerCount;
			statistics.triangleCount[row] += instanceCount * trianglesPerInstance;
		}

		/** @brief Whether a material of the renderable samples the texture (an object never draws into what it samples). */
		[[nodiscard]]
		bool
		samplesTexture (const Graphics::Renderable::Abstract & renderable, const Vulkan::TextureInterface & texture) noexcept
		{
			// One sampling layer is enough to answer true; a layer without material is skipped.
			for ( uint32_t layerIndex = 0; layerIndex < renderable.layerCount(); ++layerIndex )
			{
				if ( const auto * material = renderable.material(layerIndex); material != nullptr && material->samplesTexture(&texture) )
				{
					return true;
				}
			}

			return false;
		}
	}

	const RenderBatch::List &
	SceneRenderer::renderList (RenderListKind kind) const noexcept
	{
		switch ( kind )
		{
			case RenderListKind::Opaque :
				return m_renderListOpaque;

			case RenderListKind::Translucent :
				return m_renderListTranslucent;

			case RenderListKind::OpaqueLighted :
				return m_renderListOpaqueLighted;

			case RenderListKind::TranslucentLighted :
				return m_renderListTranslucentLighted;

			case RenderListKind::ShadowCasting :
				return m_renderListShadowCasting;

			case RenderListKind::TranslucentGB :
				return m_renderListTranslucentGB;

			case RenderListKind::TranslucentGBLighted :
				return m_renderListTranslucentGBLighted;

			case RenderListKind::TLAS :
				return m_renderListTLAS;

			// Leaves the switch for the last return, so every path returns a list, a value outside
			// the enumeration included.
			case RenderListKind::TLASLighted :
				break;
		}

		return m_renderListTLASLighted;
	}

	bool
	SceneRenderer::checkRenderableInstanceForRendering (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const std::shared_ptr< Instance > & renderableInstance) noexcept
	{
		// Dereferenced without a test: the pointer must hold an instance.
		return this->checkRenderableInstanceForRendering(renderTarget, *renderableInstance);
	}

	// Asks the target once for what the check of each instance needs, so that many instances can
	// be checked against one target. The lit passes are not filled in here: the caller sets them,
	// under the light set's mutex.
	SceneRenderer::CheckedTarget
	SceneRenderer::CheckedTarget::take (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept
	{
		CheckedTarget checked;
		// Keeps the address of the caller's shared pointer, not a share of its ownership: that
		// very pointer must outlive the result.
		checked.target = &renderTarget;
		checked.isolatedInstance = renderTarget->isolatedInstance();
		checked.mainRenderPassHandle = Instance::mainRenderPassHandle(*renderTarget);
		checked.hasExclusions = !renderTarget->exclusions().empty();

		if ( const auto type = renderTarget->renderTargetType(); type == Graphics::RenderTargetType::Texture || type == Graphics::RenderTargetType::Cubemap )
		{
			// The cast gives null for a target that is no texture interface, and the sampling test
			// is then skipped.
			checked.drawnTexture = dynamic_cast< const Vulkan::TextureInterface * >(renderTarget.get());
		}

		return checked;
	}

	bool
	SceneRenderer::checkRenderableInstanceForRendering (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, Instance & renderableInstance) noexcept
	{
		// Form for a single instance: it takes the target's facts and the lit passes anew at each
		// call, which the overload below receives ready made.
		auto checked = CheckedTarget::take(renderTarget);

		{
			// Held for this block only. The check below may reach prepareRenderPassTypes(), which
			// locks the same mutex: still holding it there would deadlock.
			const std::lock_guard< std::mutex > lock{m_sceneView.lightSet().mutex()};

			if ( m_sceneView.lightSet().isEnabled() )
			{
				checked.litPasses = Instance::passMask(this->litPassTypesUnlocked());
			}
		}

		return this->checkRenderableInstanceForRendering(checked, renderableInstance);
	}

	// Returns true when the instance must be left out and false when it can be drawn, the opposite
	// sense of getRenderableInstanceReadyForRendering(). The tests that need no preparation come
	// first, so an instance that is left out never has programs built for this target.
	bool
	SceneRenderer::checkRenderableInstanceForRendering (const CheckedTarget & checked, Instance & renderableInstance) noexcept
	{
		const auto & renderTarget = *checked.target;
		auto * instance = &renderableInstance;

		if ( checked.hasExclusions && renderTarget->isExcluded(instance) )
		{
			return true;
		}

		/* A target with a subject (an imposter bake) draws that instance only; a subject-only instance draws nowhere else. */
		if ( checked.isolatedInstance != nullptr && checked.isolatedInstance != instance )
		{
			return true;
		}

		// Past the test above, the subject is either null or this instance, so this refuses a
		// bake-only instance on targets without a subject.
		if ( instance->isFlagEnabled(Instance::BakeOnly) && checked.isolatedInstance != instance )
		{
			return true;
		}

		const auto * renderable = instance->renderable();

		if ( renderable != nullptr && checked.drawnTexture != nullptr && samplesTexture(*renderable, *checked.drawnTexture) )
		{
			return true;
		}

		/* Instances along path points are left out of cube maps here once path points exist. */

		if ( instance->isReadyToRender(renderable, renderTarget, checked.mainRenderPassHandle, instance->isFlagEnabled(Instance::EnableLighting) ? checked.litPasses : 0) )
		{
			return false;
		}

		if ( renderable == nullptr || !renderable->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation) )
		{
			// A renderable still on its way is no failure: the instance is left out without being
			// marked as broken, and a later check tries again.
			return true;
		}

		/* Broken once, traced once: later checks leave it out without a word. */
		const bool wasBroken = instance->isFlagEnabled(Instance::BrokenState);

		if ( this->getRenderableInstanceReadyForRendering(renderableInstance, renderTarget) )
		{
			return false;
		}

		if ( !wasBroken )
		{
			renderableInstance.setBroken("Unable to get ready the renderable instance (Renderable:" + renderable->name() + "') for rendering with render-target '" + renderTarget->id() + "'");
		}

		return true;
	}

	bool
	SceneRenderer::getRenderableInstanceReadyForRendering (const std::shared_ptr< Instance > & renderableInstance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept
	{
		return this->getRenderableInstanceReadyForRendering(*renderableInstance, renderTarget);
	}

	// Returns true once the instance can be drawn on the target, building what is missing. It
	// locks the light set's mutex through prepareRenderPassTypes(), so it must not be called with
	// that mutex held.
	bool
	SceneRenderer::getRenderableInstanceReadyForRendering (Instance & instance, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept
	{
		auto * renderableInstance = &instance;

		/* The background's own environment cubemap replaces the default one here once backgrounds exist. */

		const auto passTypes = this->prepareRenderPassTypes(*renderableInstance);

		if ( renderableInstance->isReadyToRender(renderTarget, Instance::mainRenderPassHandle(*renderTarget), Instance::passMask(passTypes)) )
		{
			return true;
		}

		// Looked at after the readiness test: a broken instance that answers ready is still
		// accepted, any other is refused without a new attempt at building.
		if ( renderableInstance->isFlagEnabled(Instance::BrokenState) )
		{
			return false;
		}

		const Tessaline::Generator::SceneData sceneData{&m_sceneView.lightSet(), &m_instanceTransforms};

		if ( !renderableInstance->getReadyForRender(sceneData, renderTarget, passTypes, m_renderer) )
		{
			return false;
		}

		// Raised only after something was newly prepared; the early return for an instance already
		// ready leaves it alone.
		m_renderTargetsSignalRequested.store(true);

		const auto * renderable = renderableInstance->renderable();

		// Multi-draw is tried only for unlit instances with ordinary states whose renderable is no
		// sprite. Its outcome does not change the result, as the instance is already drawable by
		// now.
		if ( m_renderer.isMDIEnabled() && !renderableInstance->isFlagEnabled(Instance::EnableLighting) && renderable != nullptr && !isSprite(*renderable) && (renderableInstance->flags() & SpecialRenderStates) == 0 )
		{
			/* Without its multi-draw program the instance is drawn item by item. */
			static_cast< void >(renderableInstance->getReadyForMDI(sceneData, renderTarget, m_renderer));
		}

		return true;
	}

	// Gives the light passes when both the light set and the instance's lighting are enabled, and
	// the simple pass alone otherwise, so the result is never empty. It takes the light set's
	// mutex itself: code already holding it calls litPassTypesUnlocked() instead.
	SceneRenderer::RenderPassTypes
	SceneRenderer::prepareRenderPassTypes (const Instance & renderableInstance) const noexcept
	{
		{
			const std::lock_guard< std::mutex > lock{m_sceneView.lightSet().mutex()};

			if ( m_sceneView.lightSet().isEnabled() && renderableInstance.isFlagEnabled(Instance::EnableLighting) )
			{
				return this->litPassTypesUnlocked();
			}
		}

		RenderPassTypes passTypes;
		passTypes.emplace_back(RenderPassType::SimplePass);

		return passTypes;
	}

	// The caller must hold the light set's mutex, since the lists of lights are walked here
	// without locking.
	SceneRenderer::RenderPassTypes
	SceneRenderer::litPassTypesUnlocked () const noexcept
	{
		// The exchange gives back the former value, so only the first caller traces, even when
		// several threads arrive together.
		if ( !m_colorProjectionAbsenceTraced.exchange(true) )
		{
			TraceInfo{TracerTag} << "The colour-projection light passes need the bindless texture table: lit instances are readied without them.";
		}

		/* Only the kinds of light present: each program is a pipeline the driver compiles, and most scenes hold two or
		 * three kinds. The unshadowed pass serves the instances that receive no shadow. */
		RenderPassTypes passTypes;
		// Present even when the set holds no light, so an instance lit by nothing else still has a
		// pass.
		passTypes.emplace_back(RenderPassType::AmbientPass);

		const bool shadowMapping = m_renderer.shadowMappingEnabled();
		const auto & lights = m_sceneView.lightSet();

		// Handled apart from the other kinds because the shadowed pass also depends on the
		// cascades: one light with cascades and one without can each ask for their own type.
		for ( const auto & light : lights.directionalLights() )
		{
			addPassType(passTypes, RenderPassType::DirectionalLightPass);

			if ( shadowMapping && mayCastShadows(*light) )
			{
				addPassType(passTypes, lightPassType(LightType::DirectionalLight, true, false, light->isUsingCascadedShadowMap()));
			}
		}

		// Walks every light, but addPassType() drops repeats: fifty point lights, ten of them
		// casting shadows, add no more than two types.
		const auto addKind = [&] (const auto & set, LightType type) {
			for ( const auto & light : set )
			{
				addPassType(passTypes, lightPassType(type, false, false, false));

				if ( shadowMapping && mayCastShadows(*light) )
				{
					addPassType(passTypes, lightPassType(type, true, false, false));
				}
			}
		};

		addKind(lights.pointLights(), LightType::PointLight);
		addKind(lights.spotLights(), LightType::SpotLight);
		addKind(lights.lineLights(), LightType::LineLight);

		return passTypes;
	}

	uint32_t
	SceneRenderer::selectLODLevel (float distance, float radius) const noexcept
	{
		// The view distance and the coverage threshold are members, so the same distance and
		// radius can give another level once either changes.
		return RenderListRules::levelOfDetail(distance, radius, m_currentViewDistance, m_LODScreenCoverageThreshold);
	}

	float
	SceneRenderer::boundingRadius (const Graphics::Renderable::Abstract & renderable, const Base::Math::CartesianFrame< float > * worldCoordinates) noexcept
	{
		float radius = renderable.boundingSphere().radius;

		// The mesh scale is left out for sprites.
		if ( !isSprite(renderable) )
		{
			radius *= renderable.meshScale();
		}

		if ( worldCoordinates != nullptr )
		{
			const auto & scale = worldCoordinates->scalingFactor();

			// The largest axis is taken so that the sphere still encloses a mesh scaled unevenly,
			// and the absolute value because a mirrored axis has a negative factor. A radius of 2
			// with a mesh scale of 1.5 and factors of 1, -3 and 2 gives 2 * 1.5 * 3 = 9.
			radius *= std::max({std::abs(scale[0]), std::abs(scale[1]), std::abs(scale[2])});
		}

		return radius;
	}

	void
	SceneRenderer::insertIntoRenderLists (const std::shared_ptr< Instance > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance, const Base::Math::Vector< 3, float > & viewPosition, bool isViewTarget) noexcept
	{
		/* Outside a population the renderable of the last key may be gone, another one at its address. */
		m_stateKeyMemo = {};
		m_renderableFacts = {};

		/* The lists point at it: held until their next clear. */
		m_viewListsHeld.push_back(renderableInstance);

		// isLit() may lock the light set's mutex, so this form must not be called with it held.
		this->insertIntoRenderLists(*renderableInstance, worldCoordinates, distance, viewPosition, isViewTarget, this->isLit(*renderableInstance));
	}

	// Form for a population: it neither resets the kept facts and key nor adds the instance to
	// m_viewListsHeld. The caller must keep the instances and their renderables alive while the
	// lists and the memos refer to them, and passes the lit answer it has asked beforehand.
	void
	SceneRenderer::insertIntoRenderLists (Instance & instance, const Base::Math::CartesianFrame< float > * worldCoordinates, float distance, const Base::Math::Vector< 3, float > & viewPosition, bool isViewTarget, bool lit) noexcept
	{
		auto * const reference = &instance;

		/* What the item's keys and transforms need of the instance, asked once. */
		const auto * renderable = instance.renderable();
		const bool modelVertexBuffer = instance.useModelVertexBufferObject();

		if ( !modelVertexBuffer )
		{
			// Comes before the test for a null renderable, so the transforms are staged even for
			// an instance that then enters no list.
			instance.stageInstanceTransforms(m_instanceTransforms, renderable, worldCoordinates, viewPosition, m_sceneView.renderReadSlot(), isViewTarget);
		}

		/* The instance's own per-slot visibility is asked here once instances publish it. */

		if ( renderable == nullptr )
		{
			return;
		}

		const auto & facts = this->renderableFacts(*renderable);
		const uint32_t layerCount = facts.layerCount;
		// Copied, because the kept radius is shared by the instances of the renderable and must
		// stay free of the world scale, which differs for each.
		float radius = facts.radius;

		if ( worldCoordinates != nullptr )
		{
			const auto & scale = worldCoordinates->scalingFactor();

			radius *= std::max({std::abs(scale[0]), std::abs(scale[1]), std::abs(scale[2])});
		}

		const uint32_t level = RenderListRules::levelOfDetail(distance, radius, m_currentViewDistance, m_LODScreenCoverageThreshold);
		const uint32_t flags = instance.flags();
		const bool disableDepthTest = (flags & Instance::DisableDepthTest) != 0;
		// Sprites and instances with special states are sorted by distance alone.
		const bool stateSorted = !facts.sprite && (flags & SpecialRenderStates) == 0;
		const auto isOpaque = [&facts, renderable] (uint32_t layerIndex) {
			// The first KeptLayers layers are read from a bit mask, the later ones asked of the
			// renderable. With a mask of 5 (binary 101), layer 1 gives 5 >> 1 & 1 = 0, not opaque,
			// and layer 2 gives 5 >> 2 & 1 = 1, opaque.
			return layerIndex < RenderableFacts::KeptLayers ? (facts.opaqueLayers >> layerIndex & 1U) != 0 : renderable->isOpaque(layerIndex);
		};

		/* A main view's statistics are counted as its items go in, while the instance is at hand. */
		if ( isViewTarget )
		{
			addRenderStatistics(instance.instanceCount(), level, layerCount, this->trianglesPerInstance(*renderable, level), m_viewRenderStatisticsCounting);
		}

		/* A state-sorted item whose renderable, layer, level and state word are those of the last key takes that key's
		 * fields but the distance (createStateSorted() with the state word at hand). */
		const uint16_t stateWord = stateSorted ? RenderListRules::stateWord(modelVertexBuffer, (flags & Instance::EnableLighting) != 0, disableDepthTest, (flags & Instance::DisableDepthWrite) != 0) : uint16_t{0};

		// Each layer goes into exactly one list, with the level and the distance of the whole
		// instance, so the layers of one instance can end up in different lists.
		for ( uint32_t layerIndex = 0; layerIndex < layerCount; ++layerIndex )
		{
			const bool opaque = isOpaque(layerIndex);

			/* An opaque layer is opaque even when its material asks for a grab pass. */
			if ( opaque && disableDepthTest )
			{
				/* Drawn without depth test (debug grids), among the opaque items it would be covered by whatever they
				 * draw after it: it joins the blended items, which come after every opaque list. */
				(lit ? m_renderListTranslucentLighted : m_renderListTranslucent).emplace(RenderListRules::backToFrontKey(distance), RenderBatch{reference, worldCoordinates, layerIndex, level});
			}
			else if ( opaque )
			{
				auto & list = lit ? m_renderListOpaqueLighted : m_renderListOpaque;

				if ( !stateSorted )
				{
					// Nearer items come first, so that the depth test can reject what they hide.
					list.emplace(RenderListRules::frontToBackKey(distance), RenderBatch{reference, worldCoordinates, layerIndex, level});
				}
				else
				{
					RenderBatch::createStateSorted(list, RenderListRules::stateKeyWithoutRenderable(distance), reference, worldCoordinates, layerIndex, level, *renderable, stateWord, m_stateKeyMemo);
				}
			}
			else if ( renderable->requiresGrabPass(layerIndex) )
			{
				(lit ? m_renderListTranslucentGBLighted : m_renderListTranslucentGB).emplace(RenderListRules::backToFrontKey(distance), RenderBatch{reference, worldCoordinates, layerIndex, level});
			}
			else
			{
				(lit ? m_renderListTranslucentLighted : m_renderListTranslucent).emplace(RenderListRules::backToFrontKey(distance), RenderBatch{reference, worldCoordinates, layerIndex, level});
			}
		}
	}

	// Replaces the kept facts by those of this renderable. The returned reference is to the member
	// itself, so its content changes at the next replacement.
	const SceneRenderer::RenderableFacts &
	SceneRenderer::takeRenderableFacts (const Graphics::Renderable::Abstract & renderable) noexcept
	{
		// Starting from a fresh object also drops the triangle count kept for the previous
		// renderable.
		RenderableFacts facts;
		facts.radius = boundingRadius(renderable, nullptr);
		facts.sprite = isSprite(renderable);
		facts.layerCount = renderable.layerCount();

		// Bounded by KeptLayers, as the mask has no bits for further layers; the insertion asks
		// the renderable about those.
		for ( uint32_t layerIndex = 0; layerIndex < std::min(facts.layerCount, RenderableFacts::KeptLayers); ++layerIndex )
		{
			facts.opaqueLayers |= renderable.isOpaque(layerIndex) ? 1U << layerIndex : 0U;
		}

		/* Kept only when items will hold the renderable alive (a renderable without layers gets none). */
		if ( facts.layerCount > 0 )
		{
			// This address is what tells whether the kept facts belong to a renderable. Left
			// unset, the facts serve the current call but are not taken for this renderable's
			// later.
			facts.renderable = &renderable;
		}

		m_renderableFacts = facts;

		return m_renderableFacts;
	}

	// Sums the triangles of all layers at one level; a level without geometry counts as zero.
	// Layers with range lengths of 300 and 36 give 100 + 12 = 112.
	uint64_t
	SceneRenderer::countTrianglesPerInstance (const Graphics::Renderable::Abstract & renderable, uint32_t lodLevel) noexcept
	{
		// The count is stored only when the kept facts are those of this renderable; otherwise it
		// would be attached to another one.
		const bool kept = m_renderableFacts.renderable == &renderable;
		uint64_t triangles = 0;

		if ( const auto * geometry = renderable.geometry(lodLevel); geometry != nullptr )
		{
			for ( uint32_t layerIndex = 0; layerIndex < renderable.layerCount(); ++layerIndex )
			{
				triangles += geometry->subGeometryRange(layerIndex)[1] / 3;
			}
		}

		if ( kept )
		{
			// The level is stored with the count, because only one level is kept at a time and the
			// count holds for no other.
			m_renderableFacts.trianglesLevel = lodLevel;
			m_renderableFacts.trianglesPerInstance = triangles;
		}

		return triangles;
	}

	bool
	SceneRenderer::isLit (const Instance & renderableInstance) const noexcept
	{
		// Tested before locking, so unlit instances never wait on the light set's mutex.
		if ( !renderableInstance.isFlagEnabled(Instance::EnableLighting) )
		{
			return false;
		}

		const std::lock_guard< std::mutex > lock{m_sceneView.lightSet().mutex()};

		return m_sceneView.lightSet().isEnabled();
	}

	void
	SceneRenderer::countRenderStatistics (uint64_t instanceCount, uint32_t lodLevel, uint32_t layerCount, uint64_t trianglesPerInstance, RenderListStatistics & statistics) noexcept
	{
		addRenderStatistics(instanceCount, lodLevel, layerCount, trianglesPerInstance, statistics);
	}

	// Counts a list already filled, where each item stands for one layer, so it adds one batch per
	// item instead of multiplying by the layers. It adds to what the statistics already hold: the
	// caller resets them when a new count begins.
	void
	SceneRenderer::accumulateRenderStatistics (const RenderBatch::List & list, RenderListStatistics & statistics) noexcept
	{
		/* Each item waits on its instance's memory: the one a few places ahead is asked for meanwhile. */
		constexpr size_t PrefetchDistance{8};
		const auto end = list.end();

		for ( auto entry = list.begin(); entry != end; ++entry )
		{
			// Keeps the item ahead inside the list, since reading its pointer dereferences it. In
			// a list of 10, items 0 and 1 ask for items 8 and 9; from item 2 on, the place ahead
			// would be the end or beyond.
			if ( end - entry > static_cast< std::ptrdiff_t >(PrefetchDistance) )
			{
				__builtin_prefetch((entry + PrefetchDistance)->second.renderableInstance.get());
			}

			const auto & item = entry->second;

			if ( item.renderableInstance == nullptr )
			{
				continue;
			}

			const auto row = RenderListRules::statisticsRow(item.lodLevel);
			const uint64_t count = item.renderableInstance->instanceCount();

			statistics.batchCount[row] += 1;
			statistics.instanceCount[row] += count;

			const auto * renderable = item.renderableInstance->renderable();

			if ( renderable == nullptr )
			{
				// The batch and its instances are already counted by now; only the triangles are
				// left out.
				continue;
			}

			if ( const auto * geometry = renderable->geometry(item.lodLevel); geometry != nullptr )
			{
				statistics.triangleCount[row] += count * (geometry->subGeometryRange(item.layerIndex)[1] / 3);
			}
		}
	}

	SceneRenderer::RenderListStatistics
	SceneRenderer::viewRenderStatistics () const noexcept
	{
		// The copy is made under the lock, so a reader gets figures that belong together. The
		// insertion counts into m_viewRenderStatisticsCounting, a separate member, so a count
		// under way does not show here.
		const Base::MutexLock lock{m_renderStatisticsMutex};

		return m_viewRenderStatistics;
	}

	SceneRenderer::RenderListStatistics
	SceneRenderer::shadowRenderStatistics () const noexcept
	{
		// Same mutex as for the view's figures; each getter locks it on its own, so two calls in a
		// row may straddle an update.
		const Base::MutexLock lock{m_renderStatisticsMutex};

		return m_shadowRenderStatistics;
	}
}
