#include "SceneRenderer.hpp"

#include <algorithm>
#include <utility>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"

namespace Ovl::Scenes
{
	SceneRenderer::SceneRenderer (Scene & scene, Graphics::Renderer & renderer) noexcept
		: m_scene{scene},
		m_sceneView{scene},
		m_renderer{renderer},
		m_instanceTransforms{renderer.device(), &renderer.deferredDestructor()},
		m_sceneMetaData{renderer.device(), renderer.accelerationStructureBuilder(), &renderer.deferredDestructor()}
	{

	}

	SceneRenderer::~SceneRenderer () = default;

	void
	SceneRenderer::start () noexcept
	{
		/* The bindless set hands out the indices of the renderer's table. Without the table (a device without descriptor
		 * indexing, whose manager said so at start) the set keeps its defaults: nothing copies it to the GPU. */
		if ( auto & bindless = m_renderer.bindlessTextureManager(); bindless.usable() )
		{
			m_bindlessTextureSet.setCapacities(BindlessTextureSet::capacitiesOf(bindless.capacities()));
		}

		if ( m_sceneMetaData.accelerationStructureBuilder() != nullptr )
		{
			this->startRayTracing();
		}

		/* Over a renderer that is not started there is no device to make them on. */
		if ( m_renderer.usable() )
		{
			static_cast< void >(m_instanceTransforms.initializePerFrameBuffers(m_renderer));
		}

		auto & settings = m_renderer.primaryServices().settings();

		m_LODScreenCoverageThreshold = settings.getOrSetDefault< float >(Scene::LODScreenCoverageThresholdKey, Scene::DefaultGraphicsLODScreenCoverageThreshold);
		m_cascadeBlendRatio = std::clamp(settings.getOrSetDefault< float >(Scene::CascadeBlendRatioKey, Scene::DefaultGraphicsShadowMappingCascadeBlendRatio), 0.0F, 0.5F);

		/* The shadow maps of the scene share the setting's memory, never more than the device's heaps allow. */
		const auto budgetMiB = settings.getOrSetDefault< uint32_t >(Graphics::ShadowMapMemoryBudgetKey, Graphics::DefaultShadowMapMemoryBudgetMiB);
		const auto heaps = m_renderer.usable() ? m_renderer.device()->memoryBudgets() : std::vector< Vulkan::Device::MemoryHeapBudget >{};

		m_shadowMapBudget.setFromSetting(m_sceneView.sceneName(), budgetMiB, heaps);
	}

	void
	SceneRenderer::startRayTracing () noexcept
	{
		/* The metadata's per-frame buffers (over a started renderer) and the reach of the ray-tracing lists. */
		if ( m_renderer.usable() && m_sceneMetaData.meshMetaDataBuffer(0) == nullptr )
		{
			static_cast< void >(m_sceneMetaData.initializePerFrameBuffers(m_renderer.framesInFlight()));
		}

		m_TLASDistance = m_renderer.primaryServices().settings().getOrSetDefault< float >(Scene::RayTracingTLASDistanceKey, Scene::DefaultGraphicsRayTracingTLASDistance);
	}

	void
	SceneRenderer::useRayTracingAddressing (SceneMetaData::Addressing addressing) noexcept
	{
		m_sceneMetaData.useAddressing(std::move(addressing));

		if ( m_sceneMetaData.isEnabled() )
		{
			this->startRayTracing();
		}
	}

	void
	SceneRenderer::beginFrame () noexcept
	{
		/* Content arrived: the targets drawn on demand draw again. */
		if ( m_renderTargetsSignalRequested.exchange(false) )
		{
			for ( const auto & targets : {this->textureTargets(), this->viewTargets()} )
			{
				for ( const auto & target : targets )
				{
					if ( target->isRefreshedWhenContentArrives() && !target->isRenderedEveryFrame() )
					{
						target->requestRefresh();
					}
				}
			}
		}

		m_instanceTransforms.beginFrame(m_renderer.currentFrameIndex());
	}
}
