#include "SceneRenderer.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <ranges>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Component/DirectionalLight.hpp"
#include "Component/LineLight.hpp"
#include "Component/PointLight.hpp"
#include "Component/SpotLight.hpp"
#include "InstanceRuns.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/MDI/BatchBuilder.hpp"
#include "Graphics/NearestLights.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	using Graphics::LightType;
	using Graphics::RenderPassType;
	using Graphics::RenderableInstance::RenderRequest;
	using Graphics::RenderableInstance::RenderStateTracker;
	using Graphics::RenderableInstance::TransformRange;

	namespace
	{
		using InstanceFlags = Graphics::RenderableInstance::Abstract;

		/** @brief A light as an instance's light pass binds it: its set and its block's offset in the frame's region. */
		class LightPassSource final : public Graphics::RenderableInstance::LightSource
		{
			public:

				LightPassSource (const Component::AbstractLightEmitter & light, uint32_t frameIndex) noexcept
					: m_light{light}, m_frameIndex{frameIndex}
				{

				}

				[[nodiscard]]
				const Vulkan::DescriptorSet * lightDescriptorSet (bool withShadowMap) const noexcept override { return m_light.descriptorSet(withShadowMap); }

				[[nodiscard]]
				uint32_t lightBlockOffset () const noexcept override { return m_light.dynamicOffset(m_frameIndex); }

			private:

				const Component::AbstractLightEmitter & m_light;
				uint32_t m_frameIndex;
		};

		/** @brief Whether a light is in a list sorted by ascending address. */
		[[nodiscard]]
		bool
		isListed (SceneRenderer::LightList lights, const Component::AbstractLightEmitter * light) noexcept
		{
			return std::binary_search(lights.begin(), lights.end(), light, std::less<>{});
		}

		/** @brief The lights of a set that are active in the slot, in the set's order. The caller holds the set's mutex. */
		template< typename light_t >
		void
		copyActiveLights (const std::set< std::shared_ptr< light_t > > & lights, uint32_t slot, std::vector< std::shared_ptr< light_t > > & active) noexcept
		{
			for ( const auto & light : lights )
			{
				if ( light->isActiveForRendering(slot) )
				{
					active.emplace_back(light);
				}
			}
		}

		/** @brief The lights of a list that are (listed true) or are not in another one sorted by address, order kept. */
		template< typename light_t >
		[[nodiscard]]
		std::vector< std::shared_ptr< light_t > >
		filterListed (const std::vector< std::shared_ptr< light_t > > & lights, SceneRenderer::LightList list, bool listed) noexcept
		{
			std::vector< std::shared_ptr< light_t > > kept;
			kept.reserve(lights.size());

			for ( const auto & light : lights )
			{
				if ( isListed(list, light.get()) == listed )
				{
					kept.emplace_back(light);
				}
			}

			return kept;
		}
	}

	RenderPassType
	SceneRenderer::lightPassType (LightType lightType, bool shadowsUsed, bool colorMap, bool cascaded) noexcept
	{
		switch ( lightType )
		{
			case LightType::DirectionalLight :
				if ( !shadowsUsed )
				{
					return colorMap ? RenderPassType::DirectionalLightPassColorMap : RenderPassType::DirectionalLightPass;
				}

				/* No pass combines the cascades with a colour map: the cascades win. */
				if ( cascaded )
				{
					return RenderPassType::DirectionalLightPassCSM;
				}

				return colorMap ? RenderPassType::DirectionalLightPassFull : RenderPassType::DirectionalLightPassShadowMap;

			case LightType::PointLight :
				if ( shadowsUsed )
				{
					return colorMap ? RenderPassType::PointLightPassFull : RenderPassType::PointLightPassShadowMap;
				}

				return colorMap ? RenderPassType::PointLightPassColorMap : RenderPassType::PointLightPass;

			case LightType::SpotLight :
				if ( shadowsUsed )
				{
					return colorMap ? RenderPassType::SpotLightPassFull : RenderPassType::SpotLightPassShadowMap;
				}

				return colorMap ? RenderPassType::SpotLightPassColorMap : RenderPassType::SpotLightPass;

			case LightType::LineLight :
				break;
		}

		return RenderPassType::LineLightPass;
	}

	SceneRenderer::PassFrame
	SceneRenderer::passFrame (uint32_t facePass) const noexcept
	{
		PassFrame frame;
		frame.facePass = facePass;
		frame.readStateIndex = m_sceneView.renderReadSlot();
		frame.frameIndex = m_renderer.currentFrameIndex();
		frame.instanceTransformsSet = m_instanceTransforms.descriptorSet(frame.frameIndex);

		if ( const auto & bindless = m_renderer.bindlessTextureManager(); bindless.usable() )
		{
			frame.bindlessSet = bindless.descriptorSet();
		}

		return frame;
	}

	bool
	SceneRenderer::drawBatch (const RenderBatch & item, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const PassFrame & frame, const Vulkan::CommandBuffer & commandBuffer, RenderPassType renderPassType, const Graphics::RenderableInstance::LightSource * light, RenderStateTracker * tracker, TransformRange transforms) noexcept
	{
		RenderRequest request;
		request.readStateIndex = frame.readStateIndex;
		request.renderTarget = renderTarget;
		request.frameIndex = frame.frameIndex;
		request.light = light;
		request.renderPassType = renderPassType;
		request.layerIndex = item.layerIndex;
		request.worldCoordinates = item.worldCoordinates;
		request.levelOfDetail = item.lodLevel;
		request.bindlessSet = frame.bindlessSet;
		request.instanceTransformsSet = frame.instanceTransformsSet;
		request.facePass = frame.facePass;
		request.transforms = transforms;

		return item.renderableInstance->render(request, commandBuffer, tracker);
	}

	void
	SceneRenderer::renderOpaque (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList deferredLights, LightList excludedLights, uint32_t facePass) noexcept
	{
		const auto frame = this->passFrame(facePass);

		if ( !m_renderListOpaque.empty() )
		{
			auto * batchBuilder = m_renderer.mdiBatchBuilder();

			/* A target drawn one pass per layer needs each draw to push its face: the items are drawn one by one. */
			if ( batchBuilder != nullptr && m_renderListOpaque.size() > 1 && m_renderer.isMDIEnabled() && renderTarget->layerPassCount() == 1 )
			{
				static_cast< void >(batchBuilder->buildBatches(m_renderListOpaque, frame.frameIndex, frame.readStateIndex));
				batchBuilder->dispatch(renderTarget, commandBuffer, frame.frameIndex, frame.readStateIndex, frame.bindlessSet);

				/* What the multi-draw program cannot draw (sprites, instances at infinity, adaptive or skinned
				 * geometries) is drawn here, in list order. */
				RenderStateTracker tracker{};

				for ( const auto * item : batchBuilder->skippedEntries() )
				{
					drawBatch(*item, renderTarget, frame, commandBuffer, RenderPassType::SimplePass, nullptr, &tracker);
				}
			}
			else
			{
				RenderStateTracker tracker{};

				for ( const auto & item : m_renderListOpaque | std::views::values )
				{
					drawBatch(item, renderTarget, frame, commandBuffer, RenderPassType::SimplePass, nullptr, &tracker);
				}
			}
		}

		/* Lit opaque items never go through the multi-draw builder. */
		if ( m_sceneView.lightSet().isEnabled() && !m_renderListOpaqueLighted.empty() )
		{
			this->renderLightedSelection(renderTarget, frame, commandBuffer, m_renderListOpaqueLighted, deferredLights, excludedLights, true);
		}
	}

	void
	SceneRenderer::renderTranslucentLists (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, const RenderBatch::List & unlitList, const RenderBatch::List & litList, LightList excludedLights, uint32_t facePass) const noexcept
	{
		const auto frame = this->passFrame(facePass);

		/* Farthest first; each draw binds what it needs (no tracker across blended items). */
		for ( const auto & item : unlitList | std::views::values )
		{
			drawBatch(item, renderTarget, frame, commandBuffer, RenderPassType::SimplePass, nullptr, nullptr);
		}

		if ( m_sceneView.lightSet().isEnabled() && !litList.empty() )
		{
			this->renderLightedSelection(renderTarget, frame, commandBuffer, litList, {}, excludedLights, false);
		}
	}

	void
	SceneRenderer::renderTranslucent (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList excludedLights, uint32_t facePass) noexcept
	{
		this->renderTranslucentLists(renderTarget, commandBuffer, m_renderListTranslucent, m_renderListTranslucentLighted, excludedLights, facePass);
	}

	void
	SceneRenderer::renderTranslucentGB (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, LightList excludedLights, uint32_t facePass) noexcept
	{
		this->renderTranslucentLists(renderTarget, commandBuffer, m_renderListTranslucentGB, m_renderListTranslucentGBLighted, excludedLights, facePass);
	}

	/**
	 * @brief The steps of one lit list (renderLightedSelection()): the lights of the slot, then per run its ambient
	 * pass, its directional lights and the punctual and line lights that reach its items. It holds the scratch of the
	 * runs from one run to the next.
	 */
	class SceneRenderer::LitSelection final
	{
		public:

			LitSelection (const SceneRenderer & sceneRenderer, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const PassFrame & frame, const Vulkan::CommandBuffer & commandBuffer, LightList deferredLights) noexcept
				: m_sceneRenderer{sceneRenderer},
				m_renderTarget{renderTarget},
				m_frame{frame},
				m_commandBuffer{commandBuffer},
				m_deferredLights{deferredLights},
				m_shadowMapping{sceneRenderer.m_renderer.shadowMappingEnabled()}
			{

			}

			/**
			 * @brief Takes the lights active in the slot, held by shared references (a light the logics thread removes
			 * meanwhile stays alive until the draws are recorded), without the excluded ones; and the punctual lights
			 * left to the forward passes on layers that the deferred lighting serves.
			 */
			void
			collectLights (LightList excludedLights) noexcept
			{
				const auto & lightSet = m_sceneRenderer.m_sceneView.lightSet();

				{
					const std::lock_guard< std::mutex > lock{lightSet.mutex()};

					copyActiveLights(lightSet.directionalLights(), m_frame.readStateIndex, m_directionalLights);
					copyActiveLights(lightSet.pointLights(), m_frame.readStateIndex, m_pointLights);
					copyActiveLights(lightSet.spotLights(), m_frame.readStateIndex, m_spotLights);
					copyActiveLights(lightSet.lineLights(), m_frame.readStateIndex, m_lineLights);
				}

				m_pointLights = filterListed(m_pointLights, excludedLights, false);
				m_spotLights = filterListed(m_spotLights, excludedLights, false);

				if ( !m_deferredLights.empty() )
				{
					m_forwardPointLights = filterListed(m_pointLights, m_deferredLights, false);
					m_forwardSpotLights = filterListed(m_spotLights, m_deferredLights, false);
				}
			}

			/**
			 * @brief The passes of the run [first, last): one item, or items sharing their draws (InstanceRuns). False,
			 * nothing recorded, for a run that cannot be drawn instanced: an instance listed twice, or a program that
			 * does not place its draws from the transforms (it refuses the first pass).
			 */
			bool
			drawRun (RenderBatch::List::const_iterator first, RenderBatch::List::const_iterator last) noexcept
			{
				this->beginRun(first, last);

				if ( m_run.instanced && !this->splitRun() )
				{
					return false;
				}

				if ( !this->drawAmbientPass() )
				{
					return false;
				}

				const bool receivesShadows = !m_run.instance->isFlagEnabled(InstanceFlags::DisableShadowReceiving);

				this->drawDirectionalLights(receivesShadows);

				if ( m_run.instance->isFlagEnabled(InstanceFlags::DirectionalLightsOnly) )
				{
					return true;
				}

				this->collectCullingSpheres();

				const bool eligible = this->deferredLightingEligible();
				const auto & points = eligible ? m_forwardPointLights : m_pointLights;
				const auto & spots = eligible ? m_forwardSpotLights : m_spotLights;

				this->chooseNearestLights(points, spots);
				this->drawPunctualLights(points, LightType::PointLight, receivesShadows, 0);
				this->drawPunctualLights(spots, LightType::SpotLight, receivesShadows, points.size());
				this->drawLineLights();

				return true;
			}

		private:

			/** @brief A point or spot light competing for the forward passes of one item. */
			struct ForwardCandidate
			{
				/** @brief From the light to the centre of the item's bounding sphere. */
				float distance{0.0F};
				/** @brief The light's creation order: the stable key of ties. */
				uint64_t order{0};
				/** @brief The light's place in the run's lists: the point lights, then the spot lights. */
				size_t index{0};
			};

			/**
			 * @brief Where more than MaxForwardPunctualLights of the point and spot lists reach an item of the run, chooses
			 * for each item the MaxForwardPunctualLights nearest to it (Graphics::keepNearestLights(): to the centre of its
			 * bounding sphere, ties to the earlier made light), drawn on it; the others are left out for that item (told
			 * once for the scene). A run within the budget chooses nothing: every light reaching an item lights it.
			 */
			template< typename point_t, typename spot_t >
			void
			chooseNearestLights (const std::vector< std::shared_ptr< point_t > > & points, const std::vector< std::shared_ptr< spot_t > > & spots) noexcept
			{
				m_choosing = false;

				const size_t lights = points.size() + spots.size();

				if ( lights <= MaxForwardPunctualLights )
				{
					return;
				}

				const auto slot = m_frame.readStateIndex;

				m_chosen.assign(lights * m_run.count, 0);

				for ( size_t item = 0; item < m_run.count; ++item )
				{
					const auto * coordinates = this->item(item).worldCoordinates;
					/* A scene-level visual (no placement) is reached by every light, from the origin of the world. */
					const Base::Math::Space3D::Sphere< float > sphere = m_run.culled ? m_spheres[item]
						: Base::Math::Space3D::Sphere< float >{coordinates != nullptr ? coordinates->position() : Base::Math::Vector< 3, float >{}, 0.0F};

					m_itemCandidates.clear();

					const auto compete = [&] (const auto & light, size_t index) {
						if ( m_run.culled && !light->touch(sphere, slot) )
						{
							return;
						}

						auto & candidate = m_itemCandidates.emplace_back();
						candidate.distance = Base::Math::Vector< 3, float >::distance(sphere.centre, light->positionForRendering(slot));
						candidate.order = light->creationOrder();
						candidate.index = index;
					};

					for ( size_t index = 0; index < points.size(); ++index )
					{
						compete(points[index], index);
					}

					for ( size_t index = 0; index < spots.size(); ++index )
					{
						compete(spots[index], points.size() + index);
					}

					const auto leftOut = Graphics::keepNearestLights(m_itemCandidates, MaxForwardPunctualLights);

					for ( auto candidate = m_itemCandidates.begin(); candidate != leftOut; ++candidate )
					{
						m_chosen[candidate->index * m_run.count + item] = 1;
					}

					if ( leftOut != m_itemCandidates.end() )
					{
						this->noteForwardBudget(m_itemCandidates.size());
					}
				}

				m_choosing = true;
			}

			/** @brief Tells once for the scene, at the first item reached by more lights drawn forward than the budget, what the budget took and left out. */
			void
			noteForwardBudget (size_t reaching) const noexcept
			{
				if ( m_sceneRenderer.m_forwardLightBudgetTold.exchange(true) )
				{
					return;
				}

				TraceWarning{TracerTag} << "A frame of scene '" << m_sceneRenderer.m_sceneView.sceneName() << "' has an object ('" << (m_run.renderable != nullptr ? m_run.renderable->name() : std::string{"?"}) << "') that " << reaching
					<< " point and spot lights drawn forward reach, past the " << MaxForwardPunctualLights << " that the forward passes draw on one object (one pass each): the "
					<< MaxForwardPunctualLights << " nearest to it light it, the other " << reaching - MaxForwardPunctualLights << " do not. The forward passes draw the "
					"lights of translucent objects and of materials the deferred resolve does not shade, the lights that cast a shadow or project a texture, and every "
					"light while the resolve is off; the resolve lights the other objects with every light that reaches them.";
			}

			/** @brief The run drawn: its first item and count, and what its head tells of all its items. */
			struct Run
			{
				RenderBatch::List::const_iterator first;
				const RenderBatch * head{nullptr};
				const Graphics::RenderableInstance::Abstract * instance{nullptr};
				const Graphics::Renderable::Abstract * renderable{nullptr};
				size_t count{0};
				bool instanced{false};
				/** @brief Whether the items are placed in the world and culled by each light's reach. */
				bool culled{false};
			};

			/** @brief Notes the run [first, last). */
			void
			beginRun (RenderBatch::List::const_iterator first, RenderBatch::List::const_iterator last) noexcept
			{
				m_run.first = first;
				m_run.head = &first->second;
				m_run.instance = m_run.head->renderableInstance.get();
				m_run.renderable = m_run.instance->renderable();
				m_run.count = static_cast< size_t >(last - first);
				m_run.instanced = m_run.count > 1;
				m_run.culled = false;
			}

			/** @brief The ranges of the instanced run's transforms; false when an instance is listed twice. */
			[[nodiscard]]
			bool
			splitRun () noexcept
			{
				m_entries.clear();

				for ( size_t index = 0; index < m_run.count; ++index )
				{
					m_entries.push_back(this->item(index).renderableInstance->transformIndex());
				}

				return InstanceRuns::splitIntoRanges(m_entries, m_runRanges);
			}

			/** @brief The item of the run at this index. */
			[[nodiscard]]
			const RenderBatch &
			item (size_t index) const noexcept
			{
				return m_run.first[static_cast< std::ptrdiff_t >(index)].second;
			}

			/** @brief The ambient pass of the run; false, nothing recorded, when an instanced run's program refuses it. */
			[[nodiscard]]
			bool
			drawAmbientPass () noexcept
			{
				if ( m_run.instanced )
				{
					return this->drawRanges(m_runRanges, RenderPassType::AmbientPass, nullptr);
				}

				this->drawPass(m_runRanges, nullptr, RenderPassType::AmbientPass, nullptr);

				return true;
			}

			/** @brief An instanced draw of the head per range of the run; false, nothing recorded, when the pass's program refuses it. */
			[[nodiscard]]
			bool
			drawRanges (const std::vector< TransformRange > & ranges, RenderPassType passType, const Graphics::RenderableInstance::LightSource * source) noexcept
			{
				if ( !drawBatch(*m_run.head, m_renderTarget, m_frame, m_commandBuffer, passType, source, &m_tracker, ranges.front()) )
				{
					return false;
				}

				for ( size_t index = 1; index < ranges.size(); ++index )
				{
					drawBatch(*m_run.head, m_renderTarget, m_frame, m_commandBuffer, passType, source, &m_tracker, ranges[index]);
				}

				InstanceRuns::countDraws(ranges.size(), false);

				return true;
			}

			/** @brief One pass over the run's items (those reached, when given): instanced, else a draw per item. */
			void
			drawPass (const std::vector< TransformRange > & ranges, const std::vector< uint8_t > * itemsReached, RenderPassType passType, const Graphics::RenderableInstance::LightSource * source) noexcept
			{
				if ( m_run.instanced && this->drawRanges(ranges, passType, source) )
				{
					return;
				}

				for ( size_t index = 0; index < m_run.count; ++index )
				{
					if ( itemsReached == nullptr || (*itemsReached)[index] != 0 )
					{
						drawBatch(this->item(index), m_renderTarget, m_frame, m_commandBuffer, passType, source, &m_tracker);
					}
				}
			}

			/** @brief Whether the light's shadow map is drawn with. */
			[[nodiscard]]
			bool
			castsShadows (const Component::AbstractLightEmitter & light) const noexcept
			{
				return m_shadowMapping && light.isShadowCastingEnabled() && light.shadowMapResolution() != 0 && light.shadowMap() != nullptr;
			}

			/**
			 * @brief The colour-projection passes exist only through the bindless texture table, which the pass types of
			 * the instances leave out: a projection texture is not drawn (traced once).
			 */
			void
			noteColorProjection (const Component::AbstractLightEmitter & light) const noexcept
			{
				if ( light.colorProjectionTexture() != nullptr && !m_sceneRenderer.m_colorProjectionIgnoredTraced.exchange(true) )
				{
					TraceWarning{TracerTag} << "The colour projection texture of the light '" << light.name() << "' is not drawn: the colour-projection light passes are not prepared.";
				}
			}

			/** @brief Whether the lit instances were readied for the pass: a light of a kind added after the population waits for the next one. */
			[[nodiscard]]
			bool
			readied (RenderPassType type) const noexcept
			{
				return (m_sceneRenderer.m_listsLitPasses & Graphics::RenderableInstance::Abstract::passBit(type)) != 0;
			}

			/** @brief A pass per directional light over the whole run. */
			void
			drawDirectionalLights (bool receivesShadows) noexcept
			{
				for ( const auto & light : m_directionalLights )
				{
					const auto passType = lightPassType(LightType::DirectionalLight, receivesShadows && this->castsShadows(*light), false, light->isUsingCascadedShadowMap());

					if ( !this->readied(passType) )
					{
						continue;
					}

					this->noteColorProjection(*light);

					const LightPassSource source{*light, m_frame.frameIndex};
					this->drawPass(m_runRanges, nullptr, passType, &source);
				}
			}

			/** @brief The culling spheres of items placed in the world; a scene-level visual is reached by every light. */
			void
			collectCullingSpheres () noexcept
			{
				m_run.culled = m_run.head->worldCoordinates != nullptr && m_run.renderable != nullptr && !m_run.instance->isFlagEnabled(InstanceFlags::DisableLightCulling);

				if ( !m_run.culled )
				{
					return;
				}

				m_spheres.clear();

				for ( size_t index = 0; index < m_run.count; ++index )
				{
					const auto & runItem = this->item(index);

					m_spheres.push_back({runItem.worldCoordinates->position(), boundingRadius(*m_run.renderable, runItem.worldCoordinates)});
				}
			}

			/** @brief Whether the deferred lighting serves the run's layer (its punctual lights then exclude the deferred ones). */
			[[nodiscard]]
			bool
			deferredLightingEligible () const noexcept
			{
				if ( m_deferredLights.empty() || m_run.renderable == nullptr )
				{
					return false;
				}

				const auto * material = m_run.renderable->material(m_run.head->layerIndex);

				return material != nullptr && material->deferredLightingEligible();
			}

			/**
			 * @brief A pass per point or spot light readied, over the items it reaches (and that chose it, when the run
			 * chose: chooseNearestLights()); first is the place of the list's first light in the run's lists.
			 */
			template< typename light_t >
			void
			drawPunctualLights (const std::vector< std::shared_ptr< light_t > > & lights, LightType lightType, bool receivesShadows, size_t first) noexcept
			{
				for ( size_t index = 0; index < lights.size(); ++index )
				{
					const auto & light = lights[index];
					const auto passType = lightPassType(lightType, receivesShadows && this->castsShadows(*light), false, false);

					if ( this->readied(passType) )
					{
						this->drawLight(*light, passType, true, m_choosing ? first + index : NotChosen);
					}
				}
			}

			/** @brief A pass per line light that has its set, over the items it reaches. */
			void
			drawLineLights () noexcept
			{
				for ( const auto & light : m_lineLights )
				{
					if ( this->readied(RenderPassType::LineLightPass) && light->descriptorSet(false) != nullptr )
					{
						this->drawLight(*light, RenderPassType::LineLightPass, false, NotChosen);
					}
				}
			}

			/**
			 * @brief A punctual light over the items it touches, or, given its place in the run's lists (chosen), over the
			 * items that chose it; noted, its colour projection is traced.
			 */
			template< typename light_t >
			void
			drawLight (const light_t & light, RenderPassType passType, bool noted, size_t chosen) noexcept
			{
				const LightPassSource source{light, m_frame.frameIndex};

				if ( !m_run.culled && chosen == NotChosen )
				{
					if ( noted )
					{
						this->noteColorProjection(light);
					}

					this->drawPass(m_runRanges, nullptr, passType, &source);

					return;
				}

				m_reached.assign(m_run.count, 0);
				m_entries.clear();

				for ( size_t index = 0; index < m_run.count; ++index )
				{
					const bool reached = chosen != NotChosen ? m_chosen[chosen * m_run.count + index] != 0 : light.touch(m_spheres[index], m_frame.readStateIndex);

					if ( reached )
					{
						m_reached[index] = 1;
						m_entries.push_back(this->item(index).renderableInstance->transformIndex());
					}
				}

				if ( m_entries.empty() )
				{
					return;
				}

				if ( noted )
				{
					this->noteColorProjection(light);
				}

				if ( m_entries.size() == m_run.count )
				{
					this->drawPass(m_runRanges, nullptr, passType, &source);
				}
				else
				{
					/* A part of a run whose entries do not repeat: its own ranges. */
					static_cast< void >(InstanceRuns::splitIntoRanges(m_entries, m_lightRanges));
					this->drawPass(m_lightRanges, &m_reached, passType, &source);
				}
			}

			const SceneRenderer & m_sceneRenderer;
			const std::shared_ptr< const Graphics::RenderTarget::Abstract > & m_renderTarget;
			const PassFrame & m_frame;
			const Vulkan::CommandBuffer & m_commandBuffer;
			LightList m_deferredLights;
			bool m_shadowMapping;
			std::vector< std::shared_ptr< Component::DirectionalLight > > m_directionalLights;
			std::vector< std::shared_ptr< Component::PointLight > > m_pointLights;
			std::vector< std::shared_ptr< Component::SpotLight > > m_spotLights;
			std::vector< std::shared_ptr< Component::LineLight > > m_lineLights;
			std::vector< std::shared_ptr< Component::PointLight > > m_forwardPointLights;
			std::vector< std::shared_ptr< Component::SpotLight > > m_forwardSpotLights;
			/* The per-item choice of the run's point and spot lights under the forward budget: whether the run chose, and
			 * per light of its lists (points, then spots) and item, whether the light reaches the item and is among its
			 * nearest. */
			static constexpr size_t NotChosen{static_cast< size_t >(-1)};
			bool m_choosing{false};
			std::vector< uint8_t > m_chosen;
			std::vector< ForwardCandidate > m_itemCandidates;
			RenderStateTracker m_tracker{};
			Run m_run;
			/* The scratch of the runs, kept from one run to the next. */
			std::vector< uint32_t > m_entries;
			std::vector< TransformRange > m_runRanges;
			std::vector< TransformRange > m_lightRanges;
			std::vector< uint8_t > m_reached;
			std::vector< Base::Math::Space3D::Sphere< float > > m_spheres;
	};

	void
	SceneRenderer::renderLightedSelection (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const PassFrame & frame, const Vulkan::CommandBuffer & commandBuffer, const RenderBatch::List & list, LightList deferredLights, LightList excludedLights, bool runs) const noexcept
	{
		LitSelection selection{*this, renderTarget, frame, commandBuffer, deferredLights};

		selection.collectLights(excludedLights);

		/* Runs only where the items are placed from the frame's transforms, and only in an opaque list: blended items
		 * keep their order. */
		const uint64_t frameSerial = m_instanceTransforms.frameSerial();
		const bool formsRuns = runs && frame.instanceTransformsSet != nullptr;

		for ( auto first = list.begin(); first != list.end(); )
		{
			auto last = std::next(first);

			if ( formsRuns && InstanceRuns::isRunnable(first->second, frameSerial) )
			{
				/* The items sharing the head's draws share its renderable and level: only their instances are asked. */
				while ( last != list.end() && InstanceRuns::joinsRun(last->second, frameSerial) && InstanceRuns::shareDraws(first->second, last->second) )
				{
					++last;
				}
			}

			/* A run refused is drawn item by item, each item taking all its passes before the next: the second ambient
			 * pass of an instance listed twice covers the lights of its first. */
			if ( !selection.drawRun(first, last) )
			{
				for ( auto item = first; item != last; ++item )
				{
					selection.drawRun(item, std::next(item));
				}
			}

			first = last;
		}
	}
}
