#include "Scene.hpp"

#include <ranges>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Resources/Manager.hpp"
#include "StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	void
	Scene::enableCompassDisplay (Resources::Manager & resources) noexcept
	{
		if ( m_compass.isCreated() )
		{
			return;
		}

		auto * renderer = resources.graphicsRenderer();

		if ( renderer == nullptr || !m_compass.create(*renderer, resources, renderer->mainRenderTarget()) )
		{
			TraceError{TracerTag} << "Unable to create the debug compass !";
		}
	}

	void
	Scene::disableCompassDisplay () noexcept
	{
		m_compass.destroy();
	}

	bool
	Scene::toggleCompassDisplay (Resources::Manager & resources) noexcept
	{
		if ( m_compass.isCreated() )
		{
			m_compass.destroy();

			return false;
		}

		this->enableCompassDisplay(resources);

		return m_compass.isCreated();
	}

	void
	Scene::renderDebugOverlay (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		if ( !m_compass.isCreated() )
		{
			return;
		}

		/* The snapshot is taken under the views' mutex, which is released before drawing. */
		const auto views = this->viewTargets();

		if ( views.empty() )
		{
			return;
		}

		/* The view as published for this frame: the logics thread is writing its next state meanwhile. */
		m_compass.render(commandBuffer, views.front()->viewMatrices(), this->renderReadSlot());
	}

	void
	Scene::forEachStaticEntity (const std::function< void (const std::shared_ptr< StaticEntity > &) > & function) const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		for ( const auto & entity : m_staticEntities | std::views::values )
		{
			function(entity);
		}
	}
}
