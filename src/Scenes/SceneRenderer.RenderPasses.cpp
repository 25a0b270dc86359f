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
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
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

		/** @brief The lights of a list that are not in the excluded one, order kept. */
		template< typename light_t >
		[[nodiscard]]
		std::vector< std::shared_ptr< light_t > >
		withoutListed (const std::vector< std::shared_ptr< light_t > > & lights, SceneRenderer::LightList excluded) noexcept
		{
			std::vector< std::shared_ptr< light_t > > kept;
			kept.reserve(lights.size());

			for ( const auto & light : lights )
			{
				if ( !isListed(excluded, light.get()) )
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
		frame.readStateIndex = m_scene.m_renderReadSlot;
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
		if ( m_scene.m_lightSet.isEnabled() && !m_renderListOpaqueLighted.empty() )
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

		if ( m_scene.m_lightSet.isEnabled() && !litList.empty() )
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

	void
	SceneRenderer::renderLightedSelection (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const PassFrame & frame, const Vulkan::CommandBuffer & commandBuffer, const RenderBatch::List & list, LightList deferredLights, LightList excludedLights, bool runs) const noexcept
	{
		const bool shadowMapping = m_renderer.shadowMappingEnabled();

		/* The lights active in the slot, held by shared references: a light the logics thread removes meanwhile stays
		 * alive until the draws are recorded. */
		std::vector< std::shared_ptr< Component::DirectionalLight > > directionalLights;
		std::vector< std::shared_ptr< Component::PointLight > > pointLights;
		std::vector< std::shared_ptr< Component::SpotLight > > spotLights;
		std::vector< std::shared_ptr< Component::LineLight > > lineLights;

		{
			const std::lock_guard< std::mutex > lock{m_scene.m_lightSet.mutex()};

			copyActiveLights(m_scene.m_lightSet.directionalLights(), frame.readStateIndex, directionalLights);
			copyActiveLights(m_scene.m_lightSet.pointLights(), frame.readStateIndex, pointLights);
			copyActiveLights(m_scene.m_lightSet.spotLights(), frame.readStateIndex, spotLights);
			copyActiveLights(m_scene.m_lightSet.lineLights(), frame.readStateIndex, lineLights);
		}

		pointLights = withoutListed(pointLights, excludedLights);
		spotLights = withoutListed(spotLights, excludedLights);

		/* The lights left to the forward passes on layers that the deferred lighting serves. */
		const auto forwardPointLights = deferredLights.empty() ? decltype(pointLights){} : withoutListed(pointLights, deferredLights);
		const auto forwardSpotLights = deferredLights.empty() ? decltype(spotLights){} : withoutListed(spotLights, deferredLights);

		const auto castsShadows = [shadowMapping] (const Component::AbstractLightEmitter & light) {
			return shadowMapping && light.isShadowCastingEnabled() && light.shadowMapResolution() != 0 && light.shadowMap() != nullptr;
		};

		/* The colour-projection passes exist only through the bindless texture table, which the pass types of the
		 * instances leave out: a projection texture is not drawn (traced once). */
		const auto noteColorProjection = [this] (const Component::AbstractLightEmitter & light) {
			if ( light.colorProjectionTexture() != nullptr && !m_colorProjectionIgnoredTraced.exchange(true) )
			{
				TraceWarning{TracerTag} << "The colour projection texture of the light '" << light.name() << "' is not drawn: the colour-projection light passes are not prepared.";
			}
		};

		/* A light of a kind the lit instances were not readied for (added after the population) waits for the next one. */
		const auto readied = [this] (RenderPassType type) {
			return (m_listsLitPasses & Graphics::RenderableInstance::Abstract::passBit(type)) != 0;
		};

		RenderStateTracker tracker{};

		/* The scratch of the runs, kept from one run to the next. */
		std::vector< uint32_t > entries;
		std::vector< TransformRange > runRanges;
		std::vector< TransformRange > lightRanges;
		std::vector< uint8_t > reached;
		std::vector< Base::Math::Space3D::Sphere< float > > spheres;

		/* The passes of the run [first, last): one item, or items sharing their draws (InstanceRuns). False, nothing
		 * recorded, for a run that cannot be drawn instanced: an instance listed twice, or a program that does not
		 * place its draws from the transforms (it refuses the first pass). */
		const auto drawRun = [&] (RenderBatch::List::const_iterator first, RenderBatch::List::const_iterator last) {
			const auto & head = first->second;
			const auto & instance = *head.renderableInstance;
			const auto * renderable = instance.renderable();
			const auto count = static_cast< size_t >(last - first);
			const bool instanced = count > 1;

			if ( instanced )
			{
				entries.clear();

				for ( auto item = first; item != last; ++item )
				{
					entries.push_back(item->second.renderableInstance->transformIndex());
				}

				if ( !InstanceRuns::splitIntoRanges(entries, runRanges) )
				{
					return false;
				}
			}

			/* An instanced draw per range of the run; false, nothing recorded, when the pass's program refuses it. */
			const auto drawRanges = [&] (const std::vector< TransformRange > & ranges, RenderPassType passType, const Graphics::RenderableInstance::LightSource * source) {
				if ( !drawBatch(head, renderTarget, frame, commandBuffer, passType, source, &tracker, ranges.front()) )
				{
					return false;
				}

				for ( size_t index = 1; index < ranges.size(); ++index )
				{
					drawBatch(head, renderTarget, frame, commandBuffer, passType, source, &tracker, ranges[index]);
				}

				InstanceRuns::countDraws(ranges.size(), false);

				return true;
			};

			/* One pass over the run's items (those reached, when given): instanced, else a draw per item. */
			const auto drawPass = [&] (const std::vector< TransformRange > & ranges, const std::vector< uint8_t > * itemsReached, RenderPassType passType, const Graphics::RenderableInstance::LightSource * source) {
				if ( instanced && drawRanges(ranges, passType, source) )
				{
					return;
				}

				for ( size_t index = 0; index < count; ++index )
				{
					if ( itemsReached == nullptr || (*itemsReached)[index] != 0 )
					{
						drawBatch(first[static_cast< std::ptrdiff_t >(index)].second, renderTarget, frame, commandBuffer, passType, source, &tracker);
					}
				}
			};

			if ( instanced )
			{
				if ( !drawRanges(runRanges, RenderPassType::AmbientPass, nullptr) )
				{
					return false;
				}
			}
			else
			{
				drawPass(runRanges, nullptr, RenderPassType::AmbientPass, nullptr);
			}

			const bool receivesShadows = !instance.isFlagEnabled(InstanceFlags::DisableShadowReceiving);

			for ( const auto & light : directionalLights )
			{
				const auto passType = lightPassType(LightType::DirectionalLight, receivesShadows && castsShadows(*light), false, light->isUsingCascadedShadowMap());

				if ( !readied(passType) )
				{
					continue;
				}

				noteColorProjection(*light);

				const LightPassSource source{*light, frame.frameIndex};
				drawPass(runRanges, nullptr, passType, &source);
			}

			if ( instance.isFlagEnabled(InstanceFlags::DirectionalLightsOnly) )
			{
				return true;
			}

			/* The culling spheres of items placed in the world; a scene-level visual is reached by every light. */
			const bool culled = head.worldCoordinates != nullptr && renderable != nullptr && !instance.isFlagEnabled(InstanceFlags::DisableLightCulling);

			if ( culled )
			{
				spheres.clear();

				for ( auto item = first; item != last; ++item )
				{
					spheres.push_back({item->second.worldCoordinates->position(), boundingRadius(*renderable, item->second.worldCoordinates)});
				}
			}

			bool eligible = false;

			if ( !deferredLights.empty() && renderable != nullptr )
			{
				const auto * material = renderable->material(head.layerIndex);
				eligible = material != nullptr && material->deferredLightingEligible();
			}

			/* A punctual light over the items it touches. */
			const auto drawLight = [&] (const auto & light, RenderPassType passType, bool noted) {
				const LightPassSource source{light, frame.frameIndex};

				if ( !culled )
				{
					if ( noted )
					{
						noteColorProjection(light);
					}

					drawPass(runRanges, nullptr, passType, &source);

					return;
				}

				reached.assign(count, 0);
				entries.clear();

				for ( size_t index = 0; index < count; ++index )
				{
					if ( light.touch(spheres[index], frame.readStateIndex) )
					{
						reached[index] = 1;
						entries.push_back(first[static_cast< std::ptrdiff_t >(index)].second.renderableInstance->transformIndex());
					}
				}

				if ( entries.empty() )
				{
					return;
				}

				if ( noted )
				{
					noteColorProjection(light);
				}

				if ( entries.size() == count )
				{
					drawPass(runRanges, nullptr, passType, &source);
				}
				else
				{
					/* A part of a run whose entries do not repeat: its own ranges. */
					static_cast< void >(InstanceRuns::splitIntoRanges(entries, lightRanges));
					drawPass(lightRanges, &reached, passType, &source);
				}
			};

			const auto drawLights = [&] (const auto & lights, LightType lightType) {
				for ( const auto & light : lights )
				{
					const auto passType = lightPassType(lightType, receivesShadows && castsShadows(*light), false, false);

					if ( readied(passType) )
					{
						drawLight(*light, passType, true);
					}
				}
			};

			drawLights(eligible ? forwardPointLights : pointLights, LightType::PointLight);
			drawLights(eligible ? forwardSpotLights : spotLights, LightType::SpotLight);

			for ( const auto & light : lineLights )
			{
				if ( readied(RenderPassType::LineLightPass) && light->descriptorSet(false) != nullptr )
				{
					drawLight(*light, RenderPassType::LineLightPass, false);
				}
			}

			return true;
		};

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
			if ( !drawRun(first, last) )
			{
				for ( auto item = first; item != last; ++item )
				{
					drawRun(item, std::next(item));
				}
			}

			first = last;
		}
	}
}
