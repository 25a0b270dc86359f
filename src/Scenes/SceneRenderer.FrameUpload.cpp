#include "SceneRenderer.hpp"

#include <cmath>
#include <optional>
#include <ranges>

#include "Component/Abstract.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Node.hpp"
#include "NodeCrawler.hpp"
#include "StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief The gust's angular frequency, in radians per second of scene time. */
		constexpr float WindGustFrequency{0.23F};

		/**
		 * @brief Uploads the view matrices of each target for the slot and frame; a failure is traced with the kind's
		 * word and the other targets are still updated.
		 */
		void
		updateTargetsVideoMemory (const std::vector< std::shared_ptr< Graphics::RenderTarget::Abstract > > & targets, uint32_t slot, uint32_t frameIndex, const char * kind) noexcept
		{
			for ( const auto & target : targets )
			{
				if ( !target->viewMatrices().updateVideoMemory(slot, frameIndex) )
				{
					TraceError{SceneRenderer::TracerTag} << "Failed to update the video memory of the render target (" << kind << ") from readStateIndex #" << slot << " !";
				}
			}
		}

		/** @brief Appends the renderable instances of an entity's components, in component order. */
		void
		collectInstances (const AbstractEntity & entity, std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > & instances) noexcept
		{
			if ( !entity.isFlagEnabled(AbstractEntity::HasRenderable) )
			{
				return;
			}

			for ( const auto & component : entity.components() )
			{
				if ( auto instance = component->getRenderableInstance(); instance != nullptr )
				{
					instances.emplace_back(std::move(instance));
				}
			}
		}
	}

	void
	SceneRenderer::updateVideoMemory (bool shadowMapsEnabled, bool renderToTexturesEnabled) noexcept
	{
		const uint32_t slot = m_sceneView.renderReadSlot();
		const uint32_t frameIndex = m_renderer.currentFrameIndex();

		/* Each set is copied under its mutex (liveRenderTargets drops the dead targets) and uploaded without it. */
		if ( shadowMapsEnabled )
		{
			updateTargetsVideoMemory(this->shadowMapTargets(), slot, frameIndex, "Shadow map");
		}

		if ( renderToTexturesEnabled )
		{
			updateTargetsVideoMemory(this->textureTargets(), slot, frameIndex, "Texture");
		}

		updateTargetsVideoMemory(this->viewTargets(), slot, frameIndex, "View");

		std::optional< Base::Math::Vector< 3, float > > cameraPosition;

		if ( const auto mainTarget = m_renderer.mainRenderTarget(); mainTarget != nullptr )
		{
			cameraPosition = mainTarget->viewMatrices().position(slot);
		}

		if ( !m_sceneView.lightSet().updateVideoMemory(slot, frameIndex, cameraPosition) )
		{
			TraceError{TracerTag} << "Unable to update the light set data to the video memory !";
		}

		/* The scene time from the cycle count alone, so that a replay gives the same wind. */
		const float time = static_cast< float >(m_scene.lifetimeUS()) * 0.000001F;

		m_instanceTransforms.setWind(m_sceneView.wind(), {time, m_previousFrameTime, std::sin(time * WindGustFrequency) * m_sceneView.windGustStrength(), 0.0F});

		m_previousFrameTime = time;

		if ( !m_instanceTransforms.updateVideoMemory() )
		{
			TraceError{TracerTag} << "Unable to update the instance transforms SSBO to the video memory !";
		}
	}

	void
	SceneRenderer::renderTBNSpace (const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer) noexcept
	{
		using Graphics::RenderableInstance::Abstract;

		const uint32_t slot = m_sceneView.renderReadSlot();
		std::vector< std::shared_ptr< Abstract > > instances;

		const auto renderEntity = [&] (const AbstractEntity & entity) {
			instances.clear();
			collectInstances(entity, instances);

			if ( instances.empty() )
			{
				return;
			}

			const auto & coordinates = entity.getWorldCoordinatesStateForRendering(slot);

			for ( const auto & instance : instances )
			{
				if ( !instance->isFlagEnabled(Abstract::DisplayTBNSpace) || instance->isTBNSpaceRefused() || !instance->getReadyForTBNSpace(renderTarget, m_renderer) )
				{
					continue;
				}

				const auto * renderable = instance->renderable();
				const uint32_t layerCount = renderable != nullptr ? renderable->layerCount() : 0;

				for ( uint32_t layerIndex = 0; layerIndex < layerCount; ++layerIndex )
				{
					instance->renderTBNSpace(slot, renderTarget, layerIndex, &coordinates, commandBuffer);
				}
			}
		};

		/* The scene-level visuals (background, grounds, sea) come first, without coordinates, once the scene has them. */

		{
			const Base::MutexLock lock = m_sceneView.lockStaticEntities();

			for ( const auto & entity : m_sceneView.staticEntities() | std::views::values )
			{
				renderEntity(*entity);
			}
		}

		{
			const Base::MutexLock lock = m_sceneView.lockNodeTree();

			NodeCrawler< Node > crawler{m_sceneView.rootNode()};

			while ( crawler.fetchNextNode() )
			{
				renderEntity(*crawler.currentNode());
			}
		}
	}

	void
	SceneRenderer::forEachRenderableInstance (const std::function< void (const std::shared_ptr< Graphics::RenderableInstance::Abstract > &) > & function) const noexcept
	{
		std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > instances;

		/* The scene-level visuals' instances come first once the scene has them. The two mutexes are never held
		 * together, and neither while the function runs. */
		{
			const Base::MutexLock lock = m_sceneView.lockStaticEntities();

			for ( const auto & entity : m_sceneView.staticEntities() | std::views::values )
			{
				collectInstances(*entity, instances);
			}
		}

		{
			const Base::MutexLock lock = m_sceneView.lockNodeTree();

			NodeCrawler< Node > crawler{m_sceneView.rootNode()};

			while ( crawler.fetchNextNode() )
			{
				collectInstances(*crawler.currentNode(), instances);
			}
		}

		for ( const auto & instance : instances )
		{
			function(instance);
		}
	}
}
